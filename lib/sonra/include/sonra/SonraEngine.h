#pragma once
// The audio engine's single entry point. Every operation forwards to the engine core; without a
// core (before the first GetInstance or after the engine is destroyed) it does nothing and
// answers a neutral value. The facade owns the engine's update thread, which runs one update
// pass of the core and then sleeps a millisecond.
#include "sonra/SonraObject.h"
#include "sonra/core/SonraEngineInternal.h"
#include "sonra/core/SonraHandles.h"
#include "sonra/core/SonraThread.h"

#include <cstdint>

namespace sonra {

using UserMusicStateCallback = void (*)(int code);

class SonraEngine : public SonraObject {
public:
    static SonraEngine* GetInstance();
    static void DestroyInstance();

    virtual ~SonraEngine();
    // Once: starts the core (the output device), registers the stream sources and decoders and
    // starts the update thread "SonraEngine::Update".
    virtual void Initialize();
    virtual void StopUpdateThread();
    virtual void SuspendEngine();
    virtual void ResumeEngine();
    virtual bool IsSuspended();

    bool IsInitialized() const { return initialised_.load(std::memory_order_acquire); }
    // One pass of the update thread's body: the core's pre-update step, then its update with the
    // time since the last pass (0 when the clock went back).
    void UpdatePass();
    SonraThread* GetUpdateThread() const { return thread_; }
    void SetLastUpdateTime(double seconds) { lastUpdate_ = seconds; }

    bool SetBankParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour);
    DataHandle LoadData(int streamType, const void* streamParams, int decoderType, const void* decoderParams,
                        int group);
    DataHandle LoadDataAsync(int streamType, const void* streamParams, int decoderType, const void* decoderParams,
                             int group, int loadingMode);
    DataHandle DecodeData(const DataHandle& data);
    void SetDataHandleBank(const DataHandle& data, int bank);
    void SetDataHandleSound(const DataHandle& data, int uid);
    int32_t GetEmittersOfData(const DataHandle& data, EmitterHandle* out, int32_t capacity);
    EmitterHandle CreateEmitter(const DataHandle& data, int32_t priority, const int32_t* bufferCount = nullptr);
    EmitterHandle CreateEmitterSync(const DataHandle& data, int32_t priority, const int32_t* bufferCount = nullptr);
    // An emitter placed in the world: its position counts from the world's origin (CreateEmitter
    // leaves the placement to the caller). Empty when no voice is free or no engine runs.
    EmitterHandle CreatePositionalEmitter(const DataHandle& data, int32_t priority);
    // The most voices the output keeps at once: emitters beyond it are not made (empty handles)
    // until voices end. Unlimited at start.
    void SetVoiceLimit(int32_t limit);
    int32_t GetVoiceLimit();
    // Stereo frames the output has handed to its device so far (0 without an output).
    int64_t GetFramesOut();
    void SetGain(const EmitterHandle& emitter, float gain, float fade);
    // Group gain × play fade × the emitter's gain, as the last update worked it out.
    float GetGain(const EmitterHandle& emitter);
    // The emitter's own gain as SetGain asked for it: what a later SetGain of it replaces.
    float GetEmitterGain(const EmitterHandle& emitter);
    // The pitch moves linearly to its new value over fade seconds (its ramp).
    void SetPitch(const EmitterHandle& emitter, float pitch, float fade);
    float GetPitch(const EmitterHandle& emitter);
    // Fades the emitter out over the given seconds, then stops it.
    void FadeOut(const EmitterHandle& emitter, float seconds);
    void SetEmitterParameters(const EmitterHandle& emitter, const SonraEmitterParameters& params);
    void Play(const EmitterHandle& emitter, bool loop, float fadeIn);
    void Stop(const EmitterHandle& emitter, float fadeOut);
    void Pause(const EmitterHandle& emitter, float fadeOut);
    void Resume(const EmitterHandle& emitter, float fadeIn);
    void StopGroups(uint32_t mask, float fadeOut);
    void PauseGroups(uint32_t mask, float fadeOut);
    void ResumeGroups(uint32_t mask, float fadeIn);
    bool IsValid(const EmitterHandle& emitter);
    bool IsPlaying(const EmitterHandle& emitter);
    bool IsDone(const EmitterHandle& emitter);
    int32_t GetState(const EmitterHandle& emitter);
    void SetMasterGain(float gain, float fade);
    void SetGroupGain(uint32_t mask, float gain, float fade);
    float GetGroupGain(int group);
    void SetPosition(const EmitterHandle& emitter, float x, float y, float z);
    void SetVelocity(const EmitterHandle& emitter, float x, float y, float z);
    void SetSpatialParams(const EmitterHandle& emitter, const SonraSpatialParams& params);
    void Set3DParameter(const EmitterHandle& emitter, int parameter, float value);
    void SetRelative(const EmitterHandle& emitter, int parameter, int32_t value);
    void SetListenerPosition(float x, float y, float z);
    void SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz);
    // 0 Doppler factor, 1 speed of sound.
    void SetDoppler(int parameter, float value);
    // 2 distance model, 3 the reserved integer.
    void SetDistanceModel(int parameter, int32_t value);
    void SetBusName(const EmitterHandle& emitter, int slot, const char* bus);
    // False when refused: no interactive-music emitter, or a name beyond 31 characters.
    bool SelectEventItem(const EmitterHandle& emitter, const char* entry);
    void SetStateCallback(const EmitterHandle& emitter, EmitterStateCallback callback, void* user);
    void GetCounters(SonraCounters* counters);

    // The player's own music (none on this platform: state 3, no playlists).
    void PlayUserMusic();
    void PauseUserMusic();
    void SkipUserMusicItem();
    void SetUserMusicStateCallback(UserMusicStateCallback callback);
    void SetUserMusicSilencedGroups(uint32_t mask);
    int32_t GetUserPlaylistCount();
    const char* GetUserPlaylistName(int32_t index);
    void SelectUserPlaylist(int32_t index);
    int32_t GetUserMusicState();
    void SetUserMusicRepeatMode(int32_t mode);

protected:
    SonraEngine();

private:
    static void UpdateBody(void* self, int argument);

    SonraThread* thread_ = nullptr;
    double lastUpdate_ = 0.0;
    SonraMutex* mutex_ = nullptr;
    std::atomic<bool> initialised_{false};
};

// The sound manager's loader: flag 65536 loads asynchronously (mode = flags & 0xFFFF), flag 1
// reads the whole file into memory first, flags 2 decodes it at once, otherwise it streams.
DataHandle LoadSound(const char* file, int decoderType, int flags, int group);

} // namespace sonra
