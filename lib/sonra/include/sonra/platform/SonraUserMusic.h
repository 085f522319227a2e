#pragma once
// The player's own music library and player, as the engine meets them. This platform has none:
// the default object answers as without a media framework (no playlists, empty names, state 3
// "unavailable") and its operations do nothing. A test installs a scripted one.
#include "sonra/SonraObject.h"

#include <cstdint>

namespace sonra {

// The player's playback states as the library reports them.
enum UserPlayerState : int32_t {
    kPlayerStopped = 0,
    kPlayerPlaying = 1,
    kPlayerPaused = 2,
    kPlayerInterrupted = 3,
    kPlayerSeekingForward = 4,
    kPlayerSeekingBackward = 5,
};

class SonraUserMusic : public SonraObject {
public:
    using StateCallback = void (*)(void* user, int32_t playerState);

    // The process-wide object, made on first use.
    static SonraUserMusic* GetInstance();
    // Replaces the process-wide object (null puts the platform's back); the caller keeps it.
    static void SetInstanceForTest(SonraUserMusic* library);

    virtual ~SonraUserMusic() = default;
    // Whether a music player exists at all.
    virtual bool HasPlayer() const { return false; }
    virtual void Play() {}
    virtual void Pause() {}
    virtual void Stop() {}
    virtual void SkipToNextItem() {}
    // 0 default, 1 none, 2 one, 3 all.
    virtual void SetRepeatMode(int) {}
    // The player's state (UserPlayerState), -1 without a player.
    virtual int32_t PlaybackState() const { return -1; }
    // Fetches the playlists once (until the caches are dropped); their count.
    virtual int32_t FetchPlaylists() { return 0; }
    // UTF-8 name of a fetched playlist, or empty.
    virtual const char* PlaylistName(int32_t) const { return ""; }
    virtual void QueuePlaylist(int32_t) {}
    virtual void QueueAllSongs() {}
    virtual void DropCaches() {}
    // The player calls back on every change of its state.
    virtual void SetStateCallback(StateCallback, void*) {}
};

} // namespace sonra
