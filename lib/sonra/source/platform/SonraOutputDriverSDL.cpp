/*
 * Plays the mixer's output through an SDL audio device: control calls open, start, pause and close
 * it, while SDL calls back for samples that FillBuffer takes from MixBlock. The device and the
 * retry state change under unitMutex_; the callback is told of changes through atomics such as
 * running_ and the fade flags. SetUpUnit has to open a device before StartUnit or Resume can start
 * it. Update retries a failed open or start about once a second until failures_ reaches
 * kFailureLimit.
 */
#include "sonra/platform/SonraOutputDriverSDL.h"

#include <SDL.h>

#include <cstring>

namespace sonra {

namespace {
constexpr int kFailureLimit = 5;
// 16 ms at the mixer's rate: the device may choose another size.
constexpr int kDeviceFrames = 512;
} // namespace

SonraOutputDriverSDL::SonraOutputDriverSDL() = default;

SonraOutputDriverSDL::~SonraOutputDriverSDL() {
    // The device has to be closed before conversion_ is freed, as the callback reads and fills
    // that block.
    Shutdown();
    SonraFree(conversion_);
}

void SonraOutputDriverSDL::SetUpUnit() {
    SonraLockGuard unit(unitMutex_);
    // An open device is kept, so a repeated call changes nothing and is not counted as an attempt.
    if (device_) return;
    setUpAttempts_.fetch_add(1);
    if (!audioSubsystem_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log("no audio output: %s", SDL_GetError());
            return;
        }
        // Stays set when the open below fails: a retry then only opens the device, and Shutdown
        // quits the subsystem once.
        audioSubsystem_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = kMixerRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SonraOutputDriverSDL::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL converts format and channels itself; a device at another rate is converted here.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        Log("no audio output on SDL's driver %s: %s", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "(none)",
            SDL_GetError());
        return;
    }
    // SDL opens a device paused, so no callback reads the rate fields below before StartDevice
    // lets it run.
    device_ = device;
    hardwareRate_ = double(have.freq);
    hardwareRateKnown_ = have.freq > 0;
    deviceFrames_.store(have.samples, std::memory_order_release);
    Log("audio output on SDL's driver %s: %d Hz, %d frames a buffer", SDL_GetCurrentAudioDriver(), have.freq,
        int(have.samples));
    unitReady_.store(true, std::memory_order_release);
    unitCreated_ = true;
}

void SonraOutputDriverSDL::StartUnit() {
    SonraLockGuard unit(unitMutex_);
    // While suspended the device stays open and paused, and Resume starts it.
    if (!device_ || running_.load() || suspended_.load()) return;
    if (StartDevice()) return;
    // A device that does not start is given up, as one that does not open.
    CloseDevice();
    unitReady_.store(false, std::memory_order_release);
    // Cleared so that Update opens a device afresh instead of trying to start one that is gone.
    unitCreated_ = false;
}

// Seconds one device buffer lasts: 1024 frames at 48000 Hz give about 0.0213. The result is 0
// while the rate or the frame count is not known.
double SonraOutputDriverSDL::IoBufferDuration() const {
    const int32_t frames = deviceFrames_.load(std::memory_order_acquire);
    return hardwareRate_ > 0.0 && frames > 0 ? double(frames) / hardwareRate_ : 0.0;
}

// Called with unitMutex_ held. SDL's unpause call returns no result, so the device's status is
// read back to learn whether it plays.
bool SonraOutputDriverSDL::StartDevice() {
    if (!device_) return false;
    // Set before unpausing, or the first callbacks would find it false and write silence.
    running_.store(true, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING) return true;
    running_.store(false, std::memory_order_release);
    return false;
}

void SonraOutputDriverSDL::CloseDevice() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void SonraOutputDriverSDL::Shutdown() {
    // Cleared before waiting for the lock, so callbacks that start in the meantime already write
    // silence.
    running_.store(false, std::memory_order_release);
    SonraLockGuard unit(unitMutex_);
    unitReady_.store(false, std::memory_order_release);
    // Closing waits for a callback in progress, which never takes this lock.
    CloseDevice();
    if (audioSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioSubsystem_ = false;
}

void SonraOutputDriverSDL::Suspend() {
    SonraLockGuard unit(unitMutex_);
    // Set even without a running device, as it also keeps StartUnit and Update from starting one.
    suspended_.store(true, std::memory_order_release);
    if (IsUnitReady() && running_.load(std::memory_order_acquire)) {
        SDL_PauseAudioDevice(device_, 1);
        running_.store(false, std::memory_order_release);
    }
}

void SonraOutputDriverSDL::Resume() {
    SonraLockGuard unit(unitMutex_);
    if (IsUnitReady() && failures_.load() < kFailureLimit) {
        if (StartDevice())
            fadeInNext_.store(true, std::memory_order_release);
        else
            failures_.fetch_add(1);
    }
    // A failed start gets a full second before Update tries again; clearing suspended_ below is
    // what allows that try.
    retryTimer_ = 0.0f;
    suspended_.store(false, std::memory_order_release);
}

void SonraOutputDriverSDL::Update(float dt) {
    bool setUp = false;
    {
        SonraLockGuard unit(unitMutex_);
        retryTimer_ += dt;
        // With a limit of 5, the fifth failure ends the retries. The timer is not reset while the
        // device runs, so a unit later found stopped can be retried at the next call.
        if (failures_.load() > kFailureLimit - 1 || retryTimer_ <= 1.0f) return;
        if (!unitCreated_ && !suspended_.load()) {
            setUp = true;
        } else if (IsUnitReady() && !suspended_.load() && !running_.load()) {
            if (!StartDevice()) failures_.fetch_add(1);
            retryTimer_ = 0.0f;
        }
    }
    // The decision is taken under the lock but carried out after its release, because StartUnit
    // takes unitMutex_ itself.
    if (!setUp) return;
    // A device that could not be opened at start; the mixer period follows the new one.
    SetUpAndMeasure();
    StartUnit();
    SonraLockGuard unit(unitMutex_);
    // Counts one failure for the whole attempt, whether the open or the start failed, since
    // StartUnit clears unitReady_ too.
    if (!IsUnitReady()) failures_.fetch_add(1);
    retryTimer_ = 0.0f;
}

bool SonraOutputDriverSDL::DeviceLost() {
    SonraLockGuard unit(unitMutex_);
    // SDL reports a lost device as stopped; one that is merely paused has a status of its own and
    // does not count.
    return device_ && !suspended_.load() && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

bool SonraOutputDriverSDL::ReopenLostDevice() {
    SonraLockGuard unit(unitMutex_);
    // A device that still works is kept and reported as success.
    if (device_ && SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return true;
    running_.store(false, std::memory_order_release);
    CloseDevice();
    unitReady_.store(false, std::memory_order_release);
    unitCreated_ = false;
    // Released by hand for the set-up and taken again afterwards, because the guard unlocks the
    // mutex when it goes out of scope.
    unitMutex_.Unlock();
    SetUpAndMeasure();
    unitMutex_.Lock();
    // Opened paused, to be started by the resume that follows.
    return IsUnitReady();
}

void SonraOutputDriverSDL::Callback(void* self, uint8_t* stream, int bytes) {
    // A stereo frame of 16-bit samples is 4 bytes, so 2048 bytes are 512 frames.
    static_cast<SonraOutputDriverSDL*>(self)->FillBuffer(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

void SonraOutputDriverSDL::FillBuffer(int16_t* output, int32_t frames) {
    if (frames <= 0) return;
    // Counts every frame the device asks for, silent ones included.
    framesOut_.fetch_add(frames, std::memory_order_acq_rel);
    if (!running_.load(std::memory_order_acquire)) {
        std::memset(output, 0, size_t(frames) * 4);
        return;
    }
    if (!hardwareRateKnown_) {
        MixBlock(output, frames);
    } else {
        // conversionBytes_ is 0 before the first try and -1 after a refused allocation, which then
        // means silence without another try. The first callback fixes the block's size; later
        // callbacks may ask for other counts, as the loop mixes a new block whenever the old one
        // is used up.
        if (conversionBytes_ == 0) {
            conversion_ = static_cast<int16_t*>(SonraAlloc(size_t(frames) * 4));
            conversionBytes_ = conversion_ ? frames * 4 : -1;
            if (conversion_) MixBlock(conversion_, frames);
        }
        if (conversionBytes_ < 0) {
            std::memset(output, 0, size_t(frames) * 4);
            return;
        }
        const int32_t blockFrames = conversionBytes_ / 4;
        // Mixer frames advanced per device frame, in 1/16384 units. A device at 1.5 times the
        // mixer's rate gives 16384 / 1.5, cut to 10922.
        const int32_t step = int32_t((int64_t(kMixerRate) * kQ14) / int64_t(hardwareRate_));
        int32_t position = conversionPosition_;
        for (int32_t k = 0; k < frames; ++k) {
            const int32_t i = position >> 14;
            const int32_t f = position & (kQ14 - 1);
            const int16_t* x = conversion_ + 2 * i;
            // Interpolates from the frame before towards frame i. The product fits 32 bits: at
            // most 16383 * 65535, about 1.07 billion.
            output[2 * k] = int16_t(previous_[0] + ((f * (x[0] - previous_[0])) >> 14));
            output[2 * k + 1] = int16_t(previous_[1] + ((f * (x[1] - previous_[1])) >> 14));
            position += step;
            if ((position >> 14) != i) {
                previous_[0] = x[0];
                previous_[1] = x[1];
            }
            if ((position >> 14) >= blockFrames) {
                MixBlock(conversion_, blockFrames);
                // Keeps the fraction, so the phase runs on smoothly into the new block.
                position &= kQ14 - 1;
            }
        }
        conversionPosition_ = position;
    }
    // A fade lasts one buffer: of 512 frames, frame 0 is silent and frame 256 at half volume. A
    // fade-in also cancels a fade-out still waiting.
    if (fadeInNext_.exchange(false, std::memory_order_acq_rel)) {
        fadeOutNext_.store(false, std::memory_order_release);
        for (int32_t k = 0; k < frames; ++k) {
            output[2 * k] = int16_t(output[2 * k] * k / frames);
            output[2 * k + 1] = int16_t(output[2 * k + 1] * k / frames);
        }
    } else if (fadeOutNext_.exchange(false, std::memory_order_acq_rel)) {
        for (int32_t k = 0; k < frames; ++k) {
            output[2 * k] = int16_t(output[2 * k] * (frames - k) / frames);
            output[2 * k + 1] = int16_t(output[2 * k + 1] * (frames - k) / frames);
        }
    }
}

} // namespace sonra
