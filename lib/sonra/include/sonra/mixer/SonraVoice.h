#pragma once
// A software voice: a ring of queued 16-bit PCM buffers (not owned) that the mixer resamples,
// attenuates, pans and adds into the output, in 14-bit fixed point (16384 = 1.0).
#include "sonra/SonraObject.h"
#include "sonra/core/SonraThread.h"

#include <atomic>
#include <cstdint>

namespace sonra {

inline constexpr int32_t kQ14 = 16384;
inline constexpr int32_t kMixerRate = 32000;
// A voice queues at most this many buffers (more would only hold memory a stream never needs).
inline constexpr int32_t kMaxVoiceBuffers = 256;

// What a voice plays: the decoder's output format.
struct VoiceFormat {
    int32_t channels = 1;
    int32_t sampleRate = kMixerRate;
    int32_t bitsPerSample = 16;
    int32_t sampleCount = 0;
};

// The mixer's process-wide state. The listener and global values and the shared buffers are
// only touched inside a mix, under the driver's mutex; the rate and period are read by voices
// outside it, hence atomics.
struct MixerState {
    std::atomic<int32_t> outputRate{kMixerRate};
    std::atomic<int32_t> period{0};   // Q14 seconds of one device buffer
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerOrientation[6] = {0, 0, -1, 0, 1, 0};
    float dopplerFactor = 1.0f;
    float speedOfSound = 343.3f;      // divided by the Doppler factor
    int32_t distanceModel = 2;
    int32_t reserved = 0;
    int32_t* accumulator = nullptr;
    int32_t accumulatorFrames = 0;
    int16_t* scratch = nullptr;
    int32_t scratchBytes = 0;
};
MixerState& Mixer();
// Drops the shared buffers (the driver's start begins from none).
void ResetMixerBuffers();

enum VoiceState : int32_t { kVoiceError = -1, kVoiceInitial = 0, kVoicePlaying = 1, kVoicePaused = 2, kVoiceStopped = 3 };

// Parameter ids of SonraVoice::SetParam.
enum VoiceParam : int {
    kVoiceRelative = 0,
    kVoiceMaxDistance = 1,
    kVoiceReferenceDistance = 2,
    kVoiceRolloff = 3,
    kVoiceConeInner = 4,
    kVoiceConeOuter = 5,
    kVoiceConeOuterGain = 6,
    kVoicePosition = 8,
    kVoiceVelocity = 9,
    kVoiceDirection = 10,
};

class SonraVoice : public SonraObject {
public:
    SonraVoice(const VoiceFormat& format, int32_t bufferCount, int32_t id);
    virtual ~SonraVoice();
    SonraVoice(const SonraVoice&) = delete;
    SonraVoice& operator=(const SonraVoice&) = delete;

    virtual void Play();
    virtual void Stop();
    virtual void Pause();
    virtual void Flush();
    virtual int32_t GetState();
    virtual int32_t GetPlayedBytes();
    virtual void SetPlayedBytes(int32_t bytes);
    virtual bool NeedsData();
    // Queues bytes at data (kept, not copied) when the next ring slot is free.
    virtual void QueueBuffer(const void* data, int32_t bytes);
    virtual void SetGain(float gain);
    virtual void SetPitch(float pitch);
    virtual float GetGain();
    virtual float GetPitch();
    virtual void SetParam(int id, const void* value);
    virtual void SetBus(const char*) {}
    // dt in seconds between two engine updates.
    virtual void Update(float dt);
    virtual bool SupportsQueueing() const { return true; }
    // Drops queued data from the newest end, at most limit bytes, keeping what the voice plays
    // within about three mixer periods.
    virtual void TrimQueue(int32_t limit, int32_t* droppedBuffers, int32_t* droppedBytes);
    virtual int32_t GetBufferCount() const { return bufferCount_; }
    virtual void Init();
    virtual void ClearBuffers();
    // Adds this voice's next frames into a stereo int32 accumulator (driver mutex held).
    virtual void Mix(int32_t* accumulator, int32_t frames);

    int32_t GetId() const { return id_; }
    // Q14 values as the next mix uses them (tests).
    int32_t GetTargetPitchQ14();
    int32_t GetCurrentPitchQ14();
    int32_t GetPitchRampStep();

private:
    struct Buffer {
        const int16_t* data = nullptr;
        int32_t size = 0;        // bytes
        int32_t sizeAgain = 0;
        int32_t fraction = 0;    // Q14 fraction of a frame
        int32_t position = 0;    // frames
        bool free = true;
    };

    void ResetRing();
    int32_t Frames(const Buffer& b) const { return b.size / bytesPerFrame_; }
    // Frames queued and not played, in play order from the read index.
    int64_t QueuedFrames() const;
    // Moves the play position on by frames (with the fraction left), freeing played buffers.
    void Advance(int64_t frames, int32_t fraction);
    void SpatialGains(int32_t* left, int32_t* right);

    int32_t smoothedPeriod_ = 16;
    SonraMutex mutex_;
    int32_t baseStep_ = kQ14;
    VoiceFormat format_;
    int32_t rampLength_ = 0;
    bool rampStarted_ = false;
    int32_t gain_ = kQ14;
    int32_t previousLeft_ = 0;
    int32_t previousRight_ = 0;
    int32_t targetPitch_ = kQ14;
    int32_t currentPitch_ = kQ14;
    int32_t pitchRampStep_ = 0;
    int32_t step_ = kQ14;
    int32_t bufferCount_;
    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    int32_t state_ = kVoiceInitial;
    int32_t id_;
    int32_t playedBytes_ = 0;
    int32_t bytesPerFrame_;
    Buffer* buffers_ = nullptr;
    float position_[3] = {0, 0, 0};
    float velocity_[3] = {0, 0, 0};
    float direction_[3] = {0, 0, 0};
    int32_t relative_ = 0;
    float maxDistance_ = 3.40282347e38f;
    float referenceDistance_ = 1.0f;
    float rolloff_ = 1.0f;
    float coneInner_ = 360.0f;
    float coneOuter_ = 360.0f;
    float coneOuterGain_ = 0.0f;
    int32_t doppler_ = kQ14;
};

// The spatial factors of a mono voice, Q14, as the mix works them out (shared with tests).
struct SpatialInput {
    const float* position;
    const float* velocity;
    const float* direction;
    bool relative;
    float maxDistance, referenceDistance, rolloff;
    float coneInner, coneOuter, coneOuterGain;
};
int32_t DistanceGainQ14(const MixerState& mixer, const SpatialInput& in);
int32_t ConeGainQ14(const MixerState& mixer, const SpatialInput& in);
void PanGainsQ14(const MixerState& mixer, const SpatialInput& in, int32_t* left, int32_t* right);
int32_t DopplerQ14(const MixerState& mixer, const SpatialInput& in);

} // namespace sonra
