#pragma once
// The movie host the game's menus derive from: the ten host natives a movie calls by name
// (sounds, localised strings, language, key and cursor state, game data, input behaviour, glyph
// preloading), each turned into an overridable operation with a default answer; the
// notifications of cursor presses and language changes to the movie; and a script object per
// cursor with its position and state. It listens to itself, takes plain Flash button input and
// lets only cursor 0 produce events.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/host/FlashMovieHost.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class ASObject;

struct SoundRequest {
    const char* name = nullptr;
    float volume = 1.0f;
    uint8_t loop = 0;
};

struct KeyStateRequest {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
};

class FlashGameHost : public FlashMovieHost, public FlashHostListener {
public:
    // The natives, in the order they are registered.
    static constexpr int32_t kNativeCount = 10;
    static const char* const kNativeNames[kNativeCount];

    FlashGameHost();
    ~FlashGameHost() override;

    // Drops the cursor objects and interned names of the player it replaces.
    void loadMovie(const char* path, PlayerContext* context) override;
    // Drops the cursor objects and interned names first.
    void unload() override;
    void update(int32_t elapsedMilliseconds, bool catchUp) override { FlashMovieHost::update(elapsedMilliseconds, catchUp); }
    // The base, then "onReceiveCursorState"(index, pressed) on the root when the press changed.
    void receiveCursorState(const FlashCursorState& state, int32_t cursorIndex) override;

    // What the natives ask of the game; the defaults answer false, null or 0.
    virtual bool playSound(const SoundRequest& request);
    virtual bool stopSound(const SoundRequest& request);
    virtual const char* getString(const char* first, const char* second);
    // True makes the native tell every clip "onChangeLanguage".
    virtual bool setLanguage(const char* language);
    virtual int32_t getKeyState(const KeyStateRequest& request);
    // The cursor's object with x and y (movie pixels) and state; null for an index outside 0..3.
    virtual ASObject* getCursorState(int32_t index);
    virtual bool getGameData(const char* name, const ASValue& value);
    virtual bool setGameData(const char* name, const ASValue& value);
    // True saves the flags and takes plain Flash buttons; false gives back saved flags.
    virtual void forceFlashInputBehavior(bool force);
    virtual void spare1() {}
    virtual void spare2() {}
    virtual bool spare3() { return true; }

    // The listener the host installs on itself.
    void onEvent(FlashInputEvent&) override {}
    void onFSCommand(const char*, const char*) override {}
    bool acceptEvent(const FlashInputEvent&) override { return true; }

    // The live game host of a native's call, or null (no environment, a dead player, a host
    // of another kind).
    static FlashGameHost* hostOf(const NativeCallInfo& fn);
    // Calls "onChangeLanguage"(language) on every clip of the movie.
    void notifyLanguage(const char* language);

    uint32_t getSavedInputFlags() const { return savedInputFlags_; }

private:
    void dropCursorObjects();

    SwfArray<SwfPtr<ASObject>> cursorObjects_;
    SwfString* nameX_ = nullptr;
    SwfString* nameY_ = nullptr;
    SwfString* nameState_ = nullptr;
    uint32_t savedInputFlags_ = 0;
};

} // namespace swfplayer
