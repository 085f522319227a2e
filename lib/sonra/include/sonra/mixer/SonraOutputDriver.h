#pragma once
// The output driver: owns the voices and mixes them into 16-bit stereo at the mixer's rate. The
// base mixes straight into whatever buffer it is given; a platform driver feeds a device.
#include "sonra/SonraObject.h"
#include "sonra/core/SonraThread.h"
#include "sonra/mixer/SonraVoice.h"

#include <atomic>
#include <cstdint>

namespace sonra {

// Parameter ids of SonraOutputDriver::SetParam (and of the engine's dirty marks).
enum DriverParam : int {
    kParamDopplerFactor = 0,
    kParamSpeedOfSound = 1,
    kParamDistanceModel = 2,
    kParamReserved = 3,
    kParamListenerPosition = 4,
    kParamListenerVelocity = 5,
    kParamListenerOrientation = 6,
    kDriverParamCount = 7,
};

class SonraOutputDriver : public SonraObject {
public:
    SonraOutputDriver();
    virtual ~SonraOutputDriver();
    SonraOutputDriver(const SonraOutputDriver&) = delete;
    SonraOutputDriver& operator=(const SonraOutputDriver&) = delete;

    // Defaults, the output unit, and the mixer period from the unit's buffer duration.
    virtual void Init();
    virtual void Shutdown() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual void FadeOutNext() {}
    virtual void FadeInNext() {}
    virtual void Update(float) {}
    virtual void SetParam(int id, const void* value);
    // Null while no output unit is ready. bufferCount null: 3 buffers.
    virtual SonraVoice* CreateVoice(const VoiceFormat& format, const int32_t* bufferCount);
    virtual void DestroyVoice(SonraVoice* voice);
    // frames stereo frames of interleaved int16.
    virtual void FillBuffer(int16_t* output, int32_t frames);

    bool IsUnitReady() const { return unitReady_.load(std::memory_order_acquire); }
    // Stereo frames handed to the output so far, silence included: where in the device's stream
    // (a file, on SDL's disk driver) what is set now starts to be heard, within a buffer.
    int64_t GetFramesOut() const { return framesOut_.load(std::memory_order_acquire); }
    int32_t VoiceCount();
    // The most voices that may exist at once (negative reads as 0); CreateVoice refuses beyond
    // it. Voices over a lowered limit stay until their emitters end.
    void SetVoiceLimit(int32_t limit);
    int32_t GetVoiceLimit();
    // Held by every mix: operations under it land between two mixed blocks.
    SonraMutex& GetMutex() { return mutex_; }

protected:
    // Opens the output unit, paused; sets unit ready on success. Neither this nor the start
    // runs under the driver mutex (a render callback waits for it while holding the device).
    virtual void SetUpUnit() {}
    // The unit, and the mixer period from its buffer.
    void SetUpAndMeasure();
    virtual void StartUnit() {}
    // Seconds of one device buffer, and the device's rate (0 when unknown).
    virtual double IoBufferDuration() const { return 0.0; }
    virtual double HardwareRate() const { return 0.0; }
    // Mixes frames at the mixer's rate into output (takes the driver mutex); false when the
    // accumulator could not be made (nothing written).
    bool MixBlock(int16_t* output, int32_t frames);

    SonraMutex mutex_;
    std::atomic<bool> unitReady_{false};
    std::atomic<int64_t> framesOut_{0};

private:
    void InitLocked();

    int32_t nextVoiceId_ = 1;
    SonraVoice** voices_ = nullptr;
    int32_t voiceCount_ = 0;
    int32_t voiceCapacity_ = 0;
    int32_t voiceLimit_ = 2147483647;
    float dopplerFactor_ = 1.0f;
    float speedOfSound_ = 343.3f;
    int32_t distanceModel_ = 2;
    int32_t reserved_ = 0;
    float listenerPosition_[3] = {0, 0, 0};
    float listenerVelocity_[3] = {0, 0, 0};
    float listenerOrientation_[6] = {0, 0, -1, 0, 1, 0};
};

} // namespace sonra
