/*
 * Mixes all voices into 16-bit output with two samples per frame and keeps the listener and
 * distance settings they are mixed with. Init puts the defaults in place before it starts the
 * unit, so the first block already finds them. Setters and voice calls change the driver's own
 * fields under the mutex. Each block takes the same mutex, copies the settings into the shared
 * mixer state and runs the voices, so changes take effect between blocks and not within one.
 */
#include "sonra/mixer/SonraOutputDriver.h"

#include <algorithm>
#include <cstring>

namespace sonra {

SonraOutputDriver::SonraOutputDriver() = default;

// Takes no lock, so no block may still be mixing when the driver is destroyed. Voices that were
// not destroyed before are deleted here.
SonraOutputDriver::~SonraOutputDriver() {
    for (int32_t i = 0; i < voiceCount_; ++i) delete voices_[i];
    SonraFree(voices_);
}

void SonraOutputDriver::Init() {
    InitLocked();
    // The unit is set up and started without the driver mutex: a render callback holds the
    // device's own lock while it waits for that mutex, and starting or stopping a device waits
    // for the device's lock.
    SetUpAndMeasure();
    StartUnit();
}

void SonraOutputDriver::InitLocked() {
    SonraLockGuard guard(mutex_);
    ResetMixerBuffers();
    MixerState& mixer = Mixer();
    mixer.outputRate.store(kMixerRate, std::memory_order_relaxed);
    dopplerFactor_ = 1.0f;
    speedOfSound_ = 343.3f;
    distanceModel_ = 2;
    reserved_ = 0;
    std::fill(listenerPosition_, listenerPosition_ + 3, 0.0f);
    std::fill(listenerVelocity_, listenerVelocity_ + 3, 0.0f);
    const float orientation[6] = {0, 0, -1, 0, 1, 0};
    std::copy(orientation, orientation + 6, listenerOrientation_);
}

void SonraOutputDriver::SetUpAndMeasure() {
    MixerState& mixer = Mixer();
    SetUpUnit();
    double duration = IoBufferDuration();
    // Duration times hardware rate is the number of frames in one buffer: 0.01 s at 48000 Hz is
    // 480. Dividing by kMixerRate gives the time those frames last at the mixer's rate. An unknown
    // hardware rate leaves the duration as it is.
    if (HardwareRate() > 0.0) duration *= HardwareRate() / kMixerRate;
    mixer.period.store(int32_t(duration * kQ14), std::memory_order_relaxed);
}

// The id decides how value is read: one float, one int32_t, or as many floats as the listener
// field holds. The caller must supply that much data. Unknown ids are ignored.
void SonraOutputDriver::SetParam(int id, const void* value) {
    if (!value) return;
    SonraLockGuard guard(mutex_);
    const float* f = static_cast<const float*>(value);
    switch (id) {
    case kParamDopplerFactor: dopplerFactor_ = *f; break;
    case kParamSpeedOfSound: speedOfSound_ = *f; break;
    case kParamDistanceModel: distanceModel_ = *static_cast<const int32_t*>(value); break;
    case kParamReserved: reserved_ = *static_cast<const int32_t*>(value); break;
    case kParamListenerPosition: std::memcpy(listenerPosition_, f, sizeof listenerPosition_); break;
    case kParamListenerVelocity: std::memcpy(listenerVelocity_, f, sizeof listenerVelocity_); break;
    case kParamListenerOrientation: std::memcpy(listenerOrientation_, f, sizeof listenerOrientation_); break;
    default: break;
    }
}

// Returns null while the unit is not ready or the limit is reached. The driver owns the voice, so
// it must be released through DestroyVoice. A null bufferCount means 3 buffers.
SonraVoice* SonraOutputDriver::CreateVoice(const VoiceFormat& format, const int32_t* bufferCount) {
    SonraLockGuard guard(mutex_);
    if (!IsUnitReady() || voiceCount_ >= voiceLimit_) return nullptr;
    if (voiceCount_ == voiceCapacity_) {
        const int32_t capacity = voiceCapacity_ ? voiceCapacity_ * 2 : 16;
        auto** grown = static_cast<SonraVoice**>(SonraAlloc(sizeof(SonraVoice*) * size_t(capacity)));
        if (!grown) return nullptr;
        if (voiceCount_) std::memcpy(grown, voices_, sizeof(SonraVoice*) * size_t(voiceCount_));
        SonraFree(voices_);
        voices_ = grown;
        voiceCapacity_ = capacity;
    }
    SonraVoice* voice = new SonraVoice(format, bufferCount ? *bufferCount : 3, nextVoiceId_);
    if (!voice) return nullptr;
    voice->Init();
    voices_[voiceCount_++] = voice;
    ++nextVoiceId_;
    return voice;
}

// A negative limit becomes 0. Lowering the limit removes no voices; it only refuses new ones until
// the count falls below it.
void SonraOutputDriver::SetVoiceLimit(int32_t limit) {
    SonraLockGuard guard(mutex_);
    voiceLimit_ = std::max(limit, 0);
}

int32_t SonraOutputDriver::GetVoiceLimit() {
    SonraLockGuard guard(mutex_);
    return voiceLimit_;
}

void SonraOutputDriver::DestroyVoice(SonraVoice* voice) {
    if (!voice) return;
    SonraLockGuard guard(mutex_);
    for (int32_t i = 0; i < voiceCount_; ++i) {
        if (voices_[i] != voice) continue;
        // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers. The mutex
        // keeps a block from mixing the voice while it is deleted.
        std::memmove(voices_ + i, voices_ + i + 1, sizeof(SonraVoice*) * size_t(voiceCount_ - i - 1));
        --voiceCount_;
        delete voice;
        return;
    }
}

int32_t SonraOutputDriver::VoiceCount() {
    SonraLockGuard guard(mutex_);
    return voiceCount_;
}

void SonraOutputDriver::FillBuffer(int16_t* output, int32_t frames) {
    if (IsUnitReady()) MixBlock(output, frames);
    // Counts frames even when nothing was mixed, so the total follows what was requested of the
    // driver.
    if (frames > 0) framesOut_.fetch_add(frames, std::memory_order_acq_rel);
}

bool SonraOutputDriver::MixBlock(int16_t* output, int32_t frames) {
    if (frames <= 0) return true;
    SonraLockGuard guard(mutex_);
    MixerState& mixer = Mixer();
    std::memcpy(mixer.listenerPosition, listenerPosition_, sizeof listenerPosition_);
    std::memcpy(mixer.listenerVelocity, listenerVelocity_, sizeof listenerVelocity_);
    std::memcpy(mixer.listenerOrientation, listenerOrientation_, sizeof listenerOrientation_);
    mixer.dopplerFactor = dopplerFactor_;
    // A larger Doppler factor lowers the effective speed of sound: 343.3 with factor 2 gives
    // 171.65. A factor of 0 or less keeps the plain speed and avoids a division by zero.
    mixer.speedOfSound = dopplerFactor_ > 0.0f ? speedOfSound_ / dopplerFactor_ : speedOfSound_;
    mixer.distanceModel = distanceModel_;
    mixer.reserved = reserved_;
    if (frames > mixer.accumulatorFrames) {
        // The shared buffers only grow: after the first blocks a mix allocates nothing.
        auto* grown = static_cast<int32_t*>(SonraAlloc(sizeof(int32_t) * 2 * size_t(frames)));
        if (!grown) return false;
        // The old contents need no copy, since the accumulator is cleared for each block.
        SonraFree(mixer.accumulator);
        mixer.accumulator = grown;
        mixer.accumulatorFrames = frames;
    }
    int32_t* acc = mixer.accumulator;
    std::memset(acc, 0, sizeof(int32_t) * 2 * size_t(frames));
    for (int32_t i = 0; i < voiceCount_; ++i) voices_[i]->Mix(acc, frames);
    // The sum is held in 32 bits and clamped at the end: 20000 plus 20000 gives 32767, where a
    // plain cast would wrap to -25536.
    for (int32_t i = 0; i < 2 * frames; ++i) output[i] = int16_t(std::clamp(acc[i], -32768, 32767));
    return true;
}

} // namespace sonra
