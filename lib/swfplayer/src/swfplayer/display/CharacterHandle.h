#pragma once
// What the game keeps instead of a pointer into a running movie: a weak reference to a display
// character, the movie host it belongs to and, when asked to track it, the character's target
// path, so that a handle whose clip the timeline replaced finds the new clip under that path.
// Every operation on a handle whose character is gone does nothing and answers false or null.
// Game thread only.
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/display/DisplayCharacter.h"

#include <cstdint>

namespace swfplayer {

class ASValue;
class FlashMovieHost;

class CharacterHandle {
public:
    explicit CharacterHandle(DisplayCharacter* character = nullptr);
    CharacterHandle(const CharacterHandle& other);
    ~CharacterHandle() = default;
    // The other's host and path, and the character it resolves to now.
    CharacterHandle& operator=(const CharacterHandle& other);

    // Refers to the character (null empties the handle); the host is the one of the
    // character's player, and with path tracking the character's target path is kept.
    void set(DisplayCharacter* character);
    // The live character: a removed one is looked up again by the tracked path (when there is
    // one), else it stays the answer while something keeps it alive.
    DisplayCharacter* resolve() const;
    bool refersTo(DisplayCharacter* character) const { return resolve() == character; }
    // Both resolve to the same character (two empty handles are equal).
    bool operator==(const CharacterHandle& other) const { return resolve() == other.resolve(); }
    bool isValid() const { return resolve() != nullptr; }

    void setTrackPath(bool on) { trackPath_ = on; }
    bool tracksPath() const { return trackPath_; }
    const SwfString& path() const { return path_; }
    FlashMovieHost* host() const { return host_; }

    // The character's setMember (a null name is the empty one); nothing without a character.
    void setMember(const char* name, const ASValue& value);
    // Calls the script method of that name on the character (callMethod); false without one.
    bool invokeMethod(const char* name, const ASValue* arguments, int32_t count);
    void setDisplayCallback(DisplayCallback callback, void* userData);
    // For a movie clip only: goes to the label and plays; false when it has no such label.
    bool gotoLabelAndPlay(const char* label);
    bool isVisible() const;
    bool isEnabled() const;
    // Text fields only (false for any other character): the text as plain text, and the
    // field's glyphs brought into the glyph caches.
    bool setText(const ASValue& value);
    bool preloadGlyphs();

private:
    FlashMovieHost* host_ = nullptr;
    mutable SwfWeakPtr<DisplayCharacter> target_;
    SwfString path_;
    bool trackPath_ = false;
};

// Calls the named script method on the character with it as this, in the character's own
// environment when it is a movie clip, else in its live parent clip's; the result is dropped.
// False (nothing called) without such an environment or once the character's player is gone. A name the character lacks calls nothing
// and still answers true.
bool callMethod(DisplayCharacter* character, const char* name, const ASValue* arguments, int32_t count);

} // namespace swfplayer
