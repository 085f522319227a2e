#pragma once
// The owner of one movie and the player that runs it, through which the game drives the movie:
// it loads the file, advances it every frame, turns up to four cursors (touches) into button and
// focus events with their frame-label animations, and finds characters by dotted name.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/display/CharacterHandle.h"

#include <cstdint>

namespace swfplayer {

class DisplayCharacter;
class PlayerContext;
class RootMovie;
class SwfPlayer;

// What the listener and the script dispatch receive.
struct FlashInputEvent {
    enum Type : int32_t {
        FOCUS_IN = 0,
        FOCUS_OUT = 1,
        PRESS = 3,
        MOVE = 4,
        RELEASE = 5,
        RELEASE_OUTSIDE = 6,
        ROLL_OVER = 7,
        ROLL_OUT = 8,
        DRAG_OVER = 9,
        DRAG_OUT = 10,
        CLICKED = 11,
    };
    int32_t type = 0;
    DisplayCharacter* character = nullptr;
    int32_t cursorIndex = 0;
    // A listener sets it to stop the script call.
    uint8_t consumed = 0;
    // The cursor in the character's local coordinates (twips).
    float x = 0;
    float y = 0;
    int32_t pressed = 0;
};

// The script method an event type calls, or null.
const char* flashEventMethodName(int32_t type);

class FlashHostListener {
public:
    virtual ~FlashHostListener() = default;
    // Told of every event before its script method runs.
    virtual void onEvent(FlashInputEvent& event) = 0;
    // A get-URL action of a script whose URL starts with "FSCommand:".
    virtual void onFSCommand(const char* command, const char* arguments) = 0;
    // Asked before roll, drag, release and focus-in events are dispatched.
    virtual bool acceptEvent(const FlashInputEvent& event) = 0;
};

// A cursor as the host reports it: screen pixels and whether it is down.
struct FlashCursorState {
    float x = 0;
    float y = 0;
    uint8_t pressed = 0;
};

class FlashMovieHost {
public:
    enum InputFlags : uint32_t {
        PRESS_ANYWHERE = 0x01,
        PICK_FROM_ROOT_SPRITE = 0x02,
        FOCUS_ON_PRESS = 0x08,
        FLASH_BUTTONS = 0x10,
        FOCUS_FOLLOWS_DRAG = 0x20,
        WAIT_FOR_CLICK = 0x40,
    };
    static constexpr int32_t kCursorCount = 4;
    // What collectCharacters tests.
    enum CollectFlags : uint32_t {
        COLLECT_VISIBLE = 1,
        COLLECT_ENABLED = 2,
        COLLECT_NAMED = 4,
        COLLECT_SPRITES = 8,
        COLLECT_ALL = 16,
    };

    struct Cursor {
        float x = 0;
        float y = 0;
        uint8_t pressed = 0;
        SwfPtr<DisplayCharacter> focus;
        SwfPtr<DisplayCharacter> hovered;
        // Waits for its "released" or "clicked" animation to stop before its click fires.
        SwfPtr<DisplayCharacter> pendingClick;
        SwfPtr<DisplayCharacter> pressedCharacter;
        uint8_t enabled = 1;
    };

    FlashMovieHost();
    virtual ~FlashMovieHost();
    FlashMovieHost(const FlashMovieHost&) = delete;
    FlashMovieHost& operator=(const FlashMovieHost&) = delete;

    // A new player (in the context; null: the process's) plays the movie of the path. A movie
    // that cannot be made leaves the root movie null and the root handle empty.
    virtual void loadMovie(const char* path, PlayerContext* context);
    // Lets go of the movie and its player; pending clicks stay.
    virtual void unload();
    // Advances the movie, then fires the clicks whose characters have stopped (those even
    // without a movie).
    virtual void update(int32_t elapsedMilliseconds, bool catchUp);
    // One cursor's report in screen pixels; indexes above 3 are ignored.
    virtual void receiveCursorState(const FlashCursorState& state, int32_t cursorIndex);

    CharacterHandle getRootHandle() const;
    // The character a dotted name finds: as a path from the start, then from the top clip,
    // then breadth-first by exact instance names, from the start and then from the top clip.
    DisplayCharacter* findCharacter(const char* dottedName, DisplayCharacter* start);
    CharacterHandle makeHandle(const char* dottedName, const CharacterHandle& relativeTo);
    // Handles on the characters below the handle's (itself first, depth first) that pass the
    // flags and contain the pattern (case-sensitive; null or empty: any name). The count added.
    int32_t collectCharacters(SwfArray<CharacterHandle>* result, const CharacterHandle& from, const char* pattern,
                              uint32_t flags);
    // The glyphs of every text field below the handle's character (empty: the root's).
    void preloadGlyphs(const CharacterHandle& handle);
    // Every bitmap of the movie lets go of its engine texture.
    void releaseBitmapTextures();
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void setViewportFitted(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fitMode);
    void display(int32_t tag = 0);
    void processPendingDisplays();
    // Hands a script's fscommand to the listener.
    void onFSCommand(const char* command, const char* arguments);
    void setListener(FlashHostListener* listener) { listener_ = listener; }
    FlashHostListener* getListener() const { return listener_; }
    void setInputFlags(uint32_t flags) { inputFlags_ = flags; }
    uint32_t getInputFlags() const { return inputFlags_; }
    void setCursorEnabled(int32_t index, bool enabled);

    // Moves a cursor's focus to the handle's character (empty: none), with the focus-out and
    // focus-in animations and events unless plain buttons are on.
    void setFocus(const CharacterHandle& handle, int32_t cursorIndex);
    // The listener first; then, unless it consumed the event, the type's script method.
    void dispatchEvent(FlashInputEvent& event);

    SwfPlayer* getPlayer() const { return player_.get(); }
    RootMovie* getRootMovie() const { return rootMovie_.get(); }
    const SwfString& getMoviePath() const { return moviePath_; }
    const Cursor& cursor(int32_t index) const { return cursors_[index]; }

protected:
    Cursor cursors_[kCursorCount];
    SwfPtr<SwfPlayer> player_;
    SwfPtr<RootMovie> rootMovie_;

private:
    struct SearchEntry {
        DisplayCharacter* character;
        const char* rest;
    };

    DisplayCharacter* searchByName(DisplayCharacter* root, const char* name);
    DisplayCharacter* topSprite() const;
    void collectBelow(SwfArray<CharacterHandle>* result, DisplayCharacter* character, const char* pattern,
                      uint32_t flags, int32_t* added);
    // Plays the frame label when the character is a clip that has it.
    static bool playLabel(DisplayCharacter* character, const char* label);
    bool accepts(const FlashInputEvent& event);
    void dispatchSimple(int32_t type, DisplayCharacter* character, int32_t cursorIndex, float x, float y,
                        int32_t pressed, bool ask);

    SwfArray<int32_t> searchLevels_;
    SwfArray<SearchEntry> searchEntries_;
    CharacterHandle rootHandle_;
    SwfString moviePath_;
    uint32_t inputFlags_ = 0;
    FlashHostListener* listener_ = nullptr;
};

} // namespace swfplayer
