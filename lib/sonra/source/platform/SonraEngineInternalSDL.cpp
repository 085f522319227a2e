/*
 * Runs the engine core on SDL: creates the one core object, steps it, and stops and restarts the
 * output around suspends, interruptions and lost devices. engineMutex_ guards the shared counters,
 * while the semaphore interruptionLock_ is held either by an update pass or for the length of an
 * interruption. No thread may block on the semaphore while it holds the mutex. When the player's
 * own music starts or stops, the library's callback only sets a flag, and the next update fades
 * the game's music groups out or back in.
 */
#include "sonra/platform/SonraEngineInternalSDL.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace sonra {

// --- the process-wide core ----------------------------------------------------------------------

namespace {
CorePointer g_core{nullptr};
std::mutex g_coreCreation;

// Used while no library is set, so SonraUserMusic::GetInstance never returns null.
SonraUserMusic g_noMusicLibrary;
std::atomic<SonraUserMusic*> g_musicLibrary{nullptr};
} // namespace

// Gives the address of the atomic itself, so a holder sees the core come and go.
const CorePointer* CorePointerAddress() {
    return &g_core;
}

// Once the core exists, the first load answers without the mutex. The second load catches a core
// that another thread made while this one waited. The release store pairs with the acquire load,
// so a reader sees a fully built object.
SonraEngineInternal* SonraEngineInternal::GetInstance() {
    if (SonraEngineInternal* core = g_core.load(std::memory_order_acquire)) return core;
    std::lock_guard<std::mutex> lock(g_coreCreation);
    SonraEngineInternal* core = g_core.load(std::memory_order_acquire);
    if (!core) {
        core = new SonraEngineInternalSDL();
        g_core.store(core, std::memory_order_release);
    }
    return core;
}

// Pointers got from GetInstance must no longer be in use. A later GetInstance builds a new core;
// without a core this does nothing.
void SonraEngineInternal::DestroyInstance() {
    std::lock_guard<std::mutex> lock(g_coreCreation);
    SonraEngineInternal* core = g_core.exchange(nullptr, std::memory_order_acq_rel);
    delete core;
}

SonraUserMusic* SonraUserMusic::GetInstance() {
    SonraUserMusic* library = g_musicLibrary.load(std::memory_order_acquire);
    return library ? library : &g_noMusicLibrary;
}

// Keeps the bare pointer without owning it; null brings back the default library. A core takes its
// library in Init, so set it before that.
void SonraUserMusic::SetInstanceForTest(SonraUserMusic* library) {
    g_musicLibrary.store(library, std::memory_order_release);
}

// --- the platform core --------------------------------------------------------------------------

namespace {
// How long a suspend waits for the faded buffer to reach the device before pausing it.
constexpr int kFadeWaitMs = 100;
} // namespace

SonraEngineInternalSDL::SonraEngineInternalSDL() {
    // Starts free. The lock may be taken on one thread and given back on another, which a
    // semaphore allows and a mutex does not.
    sem_init(&interruptionLock_, 0, 1);
    std::fill(savedGains_, savedGains_ + kGroupCount, 1.0f);
}

SonraEngineInternalSDL::~SonraEngineInternalSDL() {
    // The library holds this object as its callback argument and may outlive it.
    if (library_) library_->SetStateCallback(nullptr, nullptr);
    sem_destroy(&interruptionLock_);
}

SonraOutputDriver* SonraEngineInternalSDL::CreateDriver() {
    return new SonraOutputDriverSDL();
}

void SonraEngineInternalSDL::Init() {
    {
        SonraLockGuard guard(engineMutex_);
        if (driver_) return;
        library_ = SonraUserMusic::GetInstance();
    }
    if (library_->HasPlayer()) library_->SetStateCallback(&SonraEngineInternalSDL::StateForwarder, this);
    // The session is SDL's audio subsystem, which the driver opens with its device.
    SonraEngineInternal::Init();
}

// Only sets the atomic flag; fades and the game's callback follow in Update. Seeking counts as
// playing, and a state out of range leaves the flag as it was.
void SonraEngineInternalSDL::StateForwarder(void* self, int32_t playerState) {
    if (playerState < 0 || playerState > kPlayerSeekingBackward) return;
    const bool playing = playerState == kPlayerPlaying || playerState == kPlayerSeekingForward ||
                         playerState == kPlayerSeekingBackward;
    static_cast<SonraEngineInternalSDL*>(self)->userMusicPlaying_.store(playing);
}

// Calls nest: the first fades out and pauses the device, later ones only count.
void SonraEngineInternalSDL::Suspend() {
    SonraOutputDriverSDL* pauseDevice = nullptr;
    {
        SonraLockGuard guard(engineMutex_);
        if (driver_) {
            if (suspendCount_ == 0) {
                driver_->FadeOutNext();
                pauseDevice = Driver();
            }
            ++suspendCount_;
        }
        if (library_) {
            if (pauseCount_ == 0) {
                library_->DropCaches();
                playlistsCached_ = false;
            }
            ++pauseCount_;
        }
    }
    if (!pauseDevice) return;
    // Unlike a phone's, this device keeps asking for sound while the game is away: let the
    // faded buffer out, then pause it.
    for (int waited = 0; waited < kFadeWaitMs && pauseDevice->IsRunning() && pauseDevice->FadeOutPending(); ++waited)
        usleep(1000);
    SonraLockGuard guard(engineMutex_);
    // The mutex was free during the wait. If Resume ran meanwhile, the count is back at 0 and the
    // device must keep running.
    if (suspendCount_ > 0) pauseDevice->Suspend();
}

// Only the call that ends the last suspend starts the device, and surplus calls leave the counts
// at 0. Clearing interrupted_ lets the recovery in Update run even if the end of an interruption
// never arrives.
void SonraEngineInternalSDL::Resume() {
    SonraLockGuard guard(engineMutex_);
    // The device's start fades the next buffer in.
    if (driver_ && suspendCount_ == 1) driver_->Resume();
    if (suspendCount_ >= 1) --suspendCount_;
    if (pauseCount_ >= 1) --pauseCount_;
    interrupted_ = false;
}

bool SonraEngineInternalSDL::IsSuspended() {
    SonraLockGuard guard(engineMutex_);
    return suspendCount_ > 0;
}

void SonraEngineInternalSDL::PreUpdate() {
    {
        SonraLockGuard guard(engineMutex_);
        // Nonzero includes -1, an ended interruption that still waits for its recovery.
        if (interruptions_ != 0) return;
    }
    GenericPreUpdate();
}

// Called with the engine mutex held, just before the driver resumes.
void SonraEngineInternalSDL::ActivateSession() {
    if (driver_) Driver()->ReopenLostDevice();
}

// A pass holds the interruption lock from sem_trywait to sem_post, so an interruption that begins
// meanwhile waits for the pass to end. The engine mutex is released much earlier.
void SonraEngineInternalSDL::Update(float dt) {
    engineMutex_.Lock();
    if (suspendCount_ > 0) {
        engineMutex_.Unlock();
        return;
    }
    // A long stall counts as at most 0.1 s, and a negative step as 0.
    dt = std::clamp(dt, 0.0f, 0.1f);
    if (sem_trywait(&interruptionLock_) != 0) {
        // An interruption holds the output.
        recoveryTimer_ += dt;
        // The timer also grows while interrupted_ is set. After an interruption of 3 seconds the
        // first pass past its end therefore ticks at once, and two more ticks, about 0.5 s apart,
        // bring the output back.
        if (interrupted_ || recoveryTimer_ <= 0.5f) {
            engineMutex_.Unlock();
            return;
        }
        recoveryTimer_ = 0.0f;
        // Its end arrived while it was still marked: the output comes back about a second later.
        if (recoveryTicks_++ >= 2 && suspendCount_ == 0) {
            recoveryTicks_ = 0;
            if (interruptions_ != 0) {
                interrupted_ = false;
                interruptions_ = 0;
                ActivateSession();
                if (driver_) driver_->Resume();
                sem_post(&interruptionLock_);
            }
        }
        engineMutex_.Unlock();
        return;
    }
    lastDt_.store(dt, std::memory_order_relaxed);
    // Copied under the mutex so that the callback can run without it and may call methods that
    // lock it.
    UserMusicCallback callback = userMusicCallback_;
    const uint32_t musicGroups = musicGroups_;
    engineMutex_.Unlock();

    const bool playing = userMusicPlaying_.load();
    if (!playing && ducked_.load()) {
        ducked_.store(false);
        float saved[kGroupCount];
        {
            SonraLockGuard guard(engineMutex_);
            std::copy(savedGains_, savedGains_ + kGroupCount, saved);
        }
        // Restores all groups, not just the silenced ones, so a mask changed in the meantime
        // leaves no group silent.
        for (int i = 0; i < kGroupCount; ++i) ApplyGroupGain(1u << i, saved[i], 0.5f);
        // Playing is tracked only as yes or no, so 2 does not tell a pause from a stop.
        if (callback) callback(2);
    } else if (playing && !ducked_.load()) {
        ducked_.store(true);
        {
            SonraLockGuard guard(engineMutex_);
            // Targets are saved rather than levels, so a fade under way is restored to its end
            // value.
            for (int i = 0; i < kGroupCount; ++i) savedGains_[i] = groups_[i].target;
        }
        ApplyGroupGain(musicGroups, 0.0f, 0.5f);
        if (callback) callback(0);
    }
    GenericUpdate(dt);
    // Given back before the callbacks run, so a callback that begins an interruption does not wait
    // for its own pass.
    sem_post(&interruptionLock_);
    RunCallbacks();
}

// State 1 begins an interruption, anything else ends one. interruptions_ counts the begins, and -1
// means ended but not yet recovered: a plain run goes 0, 1 at the begin, -1 at the end, and 0 once
// Update has recovered. The semaphore stays taken from the first begin until the output is back.
void SonraEngineInternalSDL::InterruptionListener(int state) {
    if (state == 1) {
        engineMutex_.Lock();
        const bool first = interruptions_ == 0;
        engineMutex_.Unlock();
        // The interruption's lock before the engine mutex, as an update pass takes them: the
        // other order waits for a pass that waits for the engine mutex.
        if (first) sem_wait(&interruptionLock_);
        SonraLockGuard guard(engineMutex_);
        if (first && interruptions_ != 0) {
            sem_post(&interruptionLock_);   // another begin took it meanwhile
        } else if (first || interruptions_ < 0) {
            // A new interruption, or one that begins while the last still waits for its
            // recovery (which keeps holding the lock for both).
            interruptions_ = 0;
            interrupted_ = true;
            recoveryTimer_ = 0.0f;
            if (driver_) driver_->Suspend();
        }
        ++interruptions_;
        recoveryTicks_ = 0;
        return;
    }
    SonraLockGuard guard(engineMutex_);
    // The usual end leaves the output paused and the lock held for Update to recover. It drops the
    // whole count, nested begins included.
    if (interrupted_) {
        interrupted_ = false;
        interruptions_ = -1;
        return;
    }
    if (interruptions_ <= 0) return;   // nothing begun: nothing to end
    // Reached when Resume has cleared interrupted_ before the end came. The last end then restores
    // the output at once.
    if (--interruptions_ == 0) {
        interrupted_ = false;
        ActivateSession();
        if (driver_) driver_->Resume();
        ResumeEmitters();
        sem_post(&interruptionLock_);
    }
}

void SonraEngineInternalSDL::ResumeEmitters() {
    // The game fades back in over half a second (engine mutex held); loops go on where they
    // were, one-shots end.
    master_.Restart(0.0f, 1.0f, 0.5f);
    FinishEmittersAfterInterruption();
}

// Treats a lost device as an interruption: begins one on the loss, tries to reopen about once a
// second, and ends it on success. deviceLost_ keeps one loss from beginning twice.
void SonraEngineInternalSDL::WatchDevice(float dt) {
    if (!driver_) return;
    SonraOutputDriverSDL* driver = Driver();
    if (!deviceLost_) {
        if (!driver->DeviceLost()) return;
        deviceLost_ = true;
        deviceRetry_ = 0.0f;
        Log("the audio device went away");
        InterruptionListener(1);
        return;
    }
    deviceRetry_ += dt;
    if (deviceRetry_ < 1.0f) return;
    deviceRetry_ = 0.0f;
    if (!driver->ReopenLostDevice()) return;
    deviceLost_ = false;
    Log("an audio device opened again");
    InterruptionListener(0);
}

void SonraEngineInternalSDL::SetGroupGain(uint32_t mask, float gain, float fade) {
    uint32_t musicGroups;
    {
        SonraLockGuard guard(engineMutex_);
        musicGroups = musicGroups_;
    }
    if ((mask & musicGroups) && gain > 0.0f && library_) library_->Pause();   // the game's music takes over
    if (ducked_.load()) {
        SonraLockGuard guard(engineMutex_);
        const float clamped = std::clamp(gain, 0.0f, 1.0f);
        // Covers each group in the mask, music or not, because Update writes all saved gains back;
        // otherwise a gain set while ducked would be undone.
        for (int i = 0; i < kGroupCount; ++i)
            if (mask & (1u << i)) savedGains_[i] = clamped;
        // Ducked music groups stay silent and come back at the new gain.
        mask &= ~musicGroups;
    }
    ApplyGroupGain(mask, gain, fade);
}

// Can be -1, while an ended interruption waits for its recovery.
int32_t SonraEngineInternalSDL::GetInterruptionCount() {
    SonraLockGuard guard(engineMutex_);
    return interruptions_;
}

// Turns false as soon as the end arrives, although the output may stay paused for about another
// second.
bool SonraEngineInternalSDL::IsInterrupted() {
    SonraLockGuard guard(engineMutex_);
    return interrupted_;
}

// --- the player's own music ---------------------------------------------------------------------

void SonraEngineInternalSDL::PlayUserMusic() {
    // Before Init there is no library, and the call does nothing.
    if (library_) library_->Play();
}

void SonraEngineInternalSDL::PauseUserMusic() {
    if (library_) library_->Pause();
}

void SonraEngineInternalSDL::SkipUserMusicItem() {
    if (library_) library_->SkipToNextItem();
}

void SonraEngineInternalSDL::SetUserMusicStateCallback(UserMusicCallback callback) {
    SonraLockGuard guard(engineMutex_);
    userMusicCallback_ = callback;
}

// If the music groups are already ducked, newly added ones are not faded out until the player's
// music next starts.
void SonraEngineInternalSDL::SetUserMusicSilencedGroups(uint32_t mask) {
    SonraLockGuard guard(engineMutex_);
    musicGroups_ = mask;
}

// Fills the cache that GetUserPlaylistName and SelectUserPlaylist depend on, so call it before
// them, and again after a suspend has dropped it. A negative result from the library counts as 0.
int32_t SonraEngineInternalSDL::GetUserPlaylistCount() {
    SonraLockGuard guard(engineMutex_);
    if (!library_ || !library_->HasPlayer()) return 0;
    if (!playlistsCached_) {
        playlistCount_ = std::max(0, library_->FetchPlaylists());
        playlistsCached_ = true;
    }
    return playlistCount_;
}

// Never returns null: an unfilled cache, a bad index or a missing name gives an empty string.
const char* SonraEngineInternalSDL::GetUserPlaylistName(int32_t index) {
    SonraLockGuard guard(engineMutex_);
    if (!library_ || !playlistsCached_ || index < 0 || index >= playlistCount_) return "";
    const char* name = library_->PlaylistName(index);
    return name ? name : "";
}

// A negative index queues all songs, but even that needs the cache to be filled.
void SonraEngineInternalSDL::SelectUserPlaylist(int32_t index) {
    SonraLockGuard guard(engineMutex_);
    if (!library_ || !library_->HasPlayer() || !playlistsCached_ || index >= playlistCount_) return;
    if (index < 0)
        library_->QueueAllSongs();
    else
        library_->QueuePlaylist(index);
}

int32_t SonraEngineInternalSDL::GetUserMusicState() {
    // Without a library or a player, -1 falls through to 3, as does any state not listed.
    const int32_t state = library_ && library_->HasPlayer() ? library_->PlaybackState() : -1;
    switch (state) {
    case kPlayerPlaying:
    case kPlayerSeekingForward:
    case kPlayerSeekingBackward: return 0;
    case kPlayerPaused:
    case kPlayerInterrupted: return 1;
    case kPlayerStopped: return 2;
    default: return 3;
    }
}

void SonraEngineInternalSDL::SetUserMusicRepeatMode(int32_t mode) {
    // Modes outside 0 to 3 are dropped without reaching the library.
    if (library_ && mode >= 0 && mode <= 3) library_->SetRepeatMode(mode);
}

} // namespace sonra
