#pragma once
// The core on this platform: the "audio session" is SDL's audio subsystem and device. A device
// that goes away (SDL reports it stopped) is an interruption, which ends when a device opens
// again; the application's suspend and resume fade the output; while the player's own music
// plays the game's music groups fade out and come back when it stops.
#include "sonra/core/SonraEngineInternal.h"
#include "sonra/platform/SonraOutputDriverSDL.h"
#include "sonra/platform/SonraUserMusic.h"

#include <semaphore.h>

#include <atomic>

namespace sonra {

class SonraEngineInternalSDL : public SonraEngineInternal {
public:
    using UserMusicCallback = void (*)(int code);

    SonraEngineInternalSDL();
    ~SonraEngineInternalSDL() override;

    void Init() override;
    void PreUpdate() override;
    void Update(float dt) override;
    void Suspend() override;
    void Resume() override;
    bool IsSuspended() override;
    void SetGroupGain(uint32_t mask, float gain, float fade) override;
    void AfterUpdate(float dt) override { WatchDevice(dt); }

    // 1 when an interruption begins, 0 when it ends.
    void InterruptionListener(int state);
    // Between two update passes: a lost device begins an interruption, and while the device
    // is gone a new one is tried every second; one that opens ends the interruption.
    void WatchDevice(float dt);

    // The player's own music.
    void PlayUserMusic();
    void PauseUserMusic();
    void SkipUserMusicItem();
    void SetUserMusicStateCallback(UserMusicCallback callback);
    void SetUserMusicSilencedGroups(uint32_t mask);
    int32_t GetUserPlaylistCount();
    const char* GetUserPlaylistName(int32_t index);
    void SelectUserPlaylist(int32_t index);
    // 0 playing, 1 paused, 2 stopped, 3 unavailable.
    int32_t GetUserMusicState();
    void SetUserMusicRepeatMode(int32_t mode);

    // State for tests.
    int32_t GetInterruptionCount();
    bool IsInterrupted();
    bool IsMusicDucked() const { return ducked_.load(); }
    bool IsUserMusicPlaying() const { return userMusicPlaying_.load(); }

protected:
    SonraOutputDriver* CreateDriver() override;

private:
    static void StateForwarder(void* self, int32_t playerState);
    // Opens the device again when it was lost (the session's activation).
    void ActivateSession();
    void ResumeEmitters();
    SonraOutputDriverSDL* Driver() const { return static_cast<SonraOutputDriverSDL*>(driver_); }

    int32_t interruptions_ = 0;
    bool interrupted_ = false;
    float recoveryTimer_ = 0.0f;
    int32_t recoveryTicks_ = 0;
    // Held by each update pass and by an interruption from its begin to its end; the recovery
    // step releases it for the interruption on another thread, so a semaphore of one unit.
    sem_t interruptionLock_;
    int32_t pauseCount_ = 0;
    SonraUserMusic* library_ = nullptr;
    std::atomic<bool> userMusicPlaying_{false};
    std::atomic<bool> ducked_{false};
    uint32_t musicGroups_ = 0;
    float savedGains_[kGroupCount];
    UserMusicCallback userMusicCallback_ = nullptr;
    bool playlistsCached_ = false;
    int32_t playlistCount_ = 0;
    float deviceRetry_ = 0.0f;
    bool deviceLost_ = false;
};

} // namespace sonra
