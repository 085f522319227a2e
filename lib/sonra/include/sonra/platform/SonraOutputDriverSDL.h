#pragma once
// The output driver on SDL2's audio device: signed 16-bit stereo asked at the mixer's rate; when
// the device runs at another rate the mixer's blocks are converted by linear interpolation.
#include "sonra/mixer/SonraOutputDriver.h"

#include <atomic>
#include <cstdint>

namespace sonra {

class SonraOutputDriverSDL : public SonraOutputDriver {
public:
    SonraOutputDriverSDL();
    ~SonraOutputDriverSDL() override;

    void Shutdown() override;
    void Suspend() override;
    void Resume() override;
    void FadeOutNext() override { fadeOutNext_.store(true, std::memory_order_release); }
    void FadeInNext() override { fadeInNext_.store(true, std::memory_order_release); }
    // Retries a missing device or a stopped start once a second, up to five failures.
    void Update(float dt) override;
    void FillBuffer(int16_t* output, int32_t frames) override;

    // The device went away under a running output (SDL reports it stopped).
    bool DeviceLost();
    // Opens a new device in place of a lost one; true when output can start again.
    bool ReopenLostDevice();

    // A fade-out asked for and not yet rendered.
    bool FadeOutPending() const { return fadeOutNext_.load(std::memory_order_acquire); }
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    bool IsSuspended() const { return suspended_.load(std::memory_order_acquire); }
    int32_t GetFailures() const { return failures_.load(std::memory_order_acquire); }
    int32_t GetSetUpAttempts() const { return setUpAttempts_.load(std::memory_order_acquire); }
    // The device's buffer in frames (0 before it opened).
    int32_t GetDeviceFrames() const { return deviceFrames_.load(std::memory_order_acquire); }
    int32_t GetDeviceRate() const { return int32_t(hardwareRate_); }

protected:
    void SetUpUnit() override;
    void StartUnit() override;
    double IoBufferDuration() const override;
    double HardwareRate() const override { return hardwareRateKnown_ ? hardwareRate_ : 0.0; }

private:
    static void Callback(void* self, uint8_t* stream, int bytes);
    bool StartDevice();
    void CloseDevice();

    double hardwareRate_ = 0.0;
    bool hardwareRateKnown_ = false;
    int16_t* conversion_ = nullptr;
    int32_t conversionBytes_ = 0;
    int32_t conversionPosition_ = 0;
    int16_t previous_[2] = {0, 0};
    uint32_t device_ = 0;
    bool audioSubsystem_ = false;
    std::atomic<bool> running_{false};
    bool unitCreated_ = false;
    std::atomic<bool> suspended_{false};
    std::atomic<int32_t> failures_{0};
    std::atomic<int32_t> setUpAttempts_{0};
    std::atomic<int32_t> deviceFrames_{0};
    float retryTimer_ = 0.0f;
    std::atomic<bool> fadeOutNext_{false};
    std::atomic<bool> fadeInNext_{false};
    // Guards the device's state (open, started, failures). The render callback never takes it,
    // so SDL's device lock, which the callback holds, cannot wait on it.
    SonraMutex unitMutex_;
};

} // namespace sonra
