#pragma once
// The engine core: the output driver, group and master gains with their fades, the suspend
// counter, the listener and global parameters pushed to the driver when they change, and the
// data objects behind DataHandle. Emitters and priority banks' admission join it later; until
// then the emitter operations answer as for a handle the core does not know.
#include "sonra/SonraObject.h"
#include "sonra/core/SonraHandles.h"
#include "sonra/core/SonraThread.h"
#include "sonra/decoders/CodecRegistry.h"
#include "sonra/mixer/SonraOutputDriver.h"

#include <atomic>
#include <cstdint>

namespace sonra {

inline constexpr int kGroupCount = 32;
inline constexpr int kBankCount = 20;

// A value that moves linearly from start to target over duration seconds.
struct SonraFade {
    float start = 0.0f;
    float target = 1.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    bool done = false;

    float Value() const {
        if (elapsed < duration) return duration > 0.0f ? start + (target - start) * elapsed / duration : start;
        return target;
    }
    void Restart(float to, float seconds) {
        start = Value();
        target = to;
        elapsed = 0.0f;
        duration = seconds;
        done = false;
    }
    void Advance(float dt) {
        if (elapsed < duration)
            elapsed += dt;
        else
            done = true;
    }
};

struct SonraBank {
    int32_t threshold = -2147483647;
    int32_t maxPlaybacks = 2147483647;
    int32_t behaviour = 3;
};

// Data-object load states.
enum DataLoadState : int32_t { kDataReady = 0, kDataWaiting = 3, kDataFailed = -1 };
// Loading modes of an asynchronous load.
enum LoadingMode : int32_t { kLoadStream = 0, kLoadToMemory = 1, kLoadAndDecode = 2 };
// Stream types: the source registry's indices.
enum StreamType : int32_t { kStreamMemory = 0, kStreamFile = 1 };

struct SonraCounters {
    int32_t data = 0;
    int32_t pendingData = 0;
    int32_t emitters = 0;
    int32_t pendingEmitters = 0;
};

class DataObject;

class SonraEngineInternal : public SonraObject {
public:
    // The core, made on first use (the platform variant over SDL2).
    static SonraEngineInternal* GetInstance();
    // Destroys the core and clears the process-wide pointer that handles watch.
    static void DestroyInstance();

    SonraEngineInternal();
    virtual ~SonraEngineInternal();
    SonraEngineInternal(const SonraEngineInternal&) = delete;
    SonraEngineInternal& operator=(const SonraEngineInternal&) = delete;

    // Makes the output driver and starts it.
    virtual void Init();
    // Merges new data objects and loads or releases queued ones.
    virtual void PreUpdate();
    virtual void Update(float dt);
    virtual void Suspend();
    virtual void Resume();
    virtual bool IsSuspended();
    // Runs on the update thread after each pass, with no engine lock held.
    virtual void AfterUpdate(float) {}

    SourceRegistry& Sources() { return sources_; }
    DecoderRegistry& Decoders() { return decoders_; }
    SonraOutputDriver* GetDriver() const { return driver_; }

    // Groups and banks.
    bool SetBankParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour);
    SonraBank GetBank(int bank);
    void SetMasterGain(float gain, float fade);
    virtual void SetGroupGain(uint32_t mask, float gain, float fade);
    float GetGroupGain(int group);
    // Master value × group value as the last update worked it out.
    float GetEffectiveGroupGain(int group);
    float GetMasterGainValue();

    // Listener and global parameters (marked for the next update).
    void SetListenerPosition(float x, float y, float z);
    void SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz);
    void SetDoppler(int id, float value);
    void SetDistanceModel(int id, int32_t value);

    // Data objects.
    DataHandle LoadData(int streamType, const void* streamParams, int decoderType, const void* decoderParams,
                        int group);
    DataHandle LoadDataAsync(int streamType, const void* streamParams, int decoderType, const void* decoderParams,
                             int group, int loadingMode);
    DataHandle DecodeData(const DataHandle& handle);
    void SetDataHandleBank(const DataHandle& handle, int bank);
    void SetDataHandleSound(const DataHandle& handle, int uid);
    // -1 failed, 0 ready, 3 waiting; -2 for a handle the core does not know.
    int32_t GetDataLoadState(const DataHandle& handle);
    // Decodes a ready data object's sound from its start into buffer (at most bytes); the
    // bytes written, -1 for a handle without a ready object.
    int32_t DecodeAll(const DataHandle& handle, void* buffer, int32_t bytes, AudioFormat* format);
    void GetCounters(SonraCounters* counters);

    // Emitters are not built yet: every emitter operation answers as for a handle the core does
    // not know, the values a stale handle gets.
    EmitterHandle CreateEmitter(const DataHandle&, int32_t, const int32_t*) { return EmitterHandle(); }
    int32_t GetEmittersOfData(const DataHandle&, EmitterHandle*, int32_t) { return 0; }
    void SetGain(const EmitterHandle&, float, float) {}
    float GetGain(const EmitterHandle&) { return 0.0f; }
    void SetPitch(const EmitterHandle&, float, float) {}
    void Play(const EmitterHandle&, bool, float) {}
    void Stop(const EmitterHandle&, float) {}
    void Pause(const EmitterHandle&, float) {}
    void Resume(const EmitterHandle&, float) {}
    void StopGroups(uint32_t, float) {}
    void PauseGroups(uint32_t, float) {}
    void ResumeGroups(uint32_t, float) {}
    bool IsValid(const EmitterHandle&) { return false; }
    bool IsPlaying(const EmitterHandle&) { return false; }
    bool IsDone(const EmitterHandle&) { return true; }
    int32_t GetState(const EmitterHandle&) { return 0; }
    void SetEmitterVector(const EmitterHandle&, int, float, float, float) {}
    void SetSpatialParams(const EmitterHandle&, const float*) {}
    void Set3DParameter(const EmitterHandle&, int, float) {}
    void SetRelative(const EmitterHandle&, int, int32_t) {}
    void SetBusName(const EmitterHandle&, int, const char*) {}
    void SelectEventItem(const EmitterHandle&, const char*) {}
    void SetStateCallback(const EmitterHandle&, void (*)(const EmitterHandle&, int32_t, void*), void*) {}

    // Handles' references.
    void AddDataRef(const SonraKey& key);
    void ReleaseDataRef(const SonraKey& key);

    // dt of the last update pass as the core took it (before clamping).
    float GetLastUpdateDt() const { return lastDt_.load(std::memory_order_relaxed); }

protected:
    // Makes the output driver (SDL's device here).
    virtual SonraOutputDriver* CreateDriver();
    // The generic group gain, without the platform's user-music rules.
    void ApplyGroupGain(uint32_t mask, float gain, float fade);
    // The generic pass (steps under the engine mutex); dt already clamped.
    void GenericUpdate(float dt);
    void GenericPreUpdate();

    SonraMutex engineMutex_;
    SonraOutputDriver* driver_ = nullptr;
    SonraFade master_;
    SonraFade groups_[kGroupCount];
    float effective_[kGroupCount];
    int32_t suspendCount_ = 0;
    // The polling locks: A the data map, B the pending data map, C the emitter map, D the
    // pending emitter map.
    SonraRWLock lockA_, lockB_, lockC_, lockD_;
    std::atomic<float> lastDt_{0.0f};

private:
    template <class T>
    void SetGlobal(int id, T value, int firstId, T* first, T* second);
    // A data object over a new source and decoder (null when either cannot be made).
    DataObject* MakeData(int streamType, const void* streamParams, int decoderType, const void* decoderParams,
                         int group);
    DataObject* FindLocked(const SonraKey& key, DataObject* list);
    // Finds an object (A, then B, as reader) and runs work under its mutex.
    template <class Work>
    bool WithData(const SonraKey& key, Work&& work);
    DataHandle Publish(DataObject* object, bool queue);
    void Enqueue(DataObject* object);
    void LoadQueued(DataObject* object);
    void DestroyData(DataObject* object);

    SourceRegistry sources_;
    DecoderRegistry decoders_;
    SonraBank banks_[kBankCount];
    SonraMutex bankMutex_;
    float dopplerFactor_ = 1.0f;
    float speedOfSound_ = 343.3f;
    int32_t distanceModel_ = 2;
    int32_t reserved_ = 0;
    float listenerPosition_[3] = {0, 0, 0};
    float listenerVelocity_[3] = {0, 0, 0};
    float listenerOrientation_[6] = {0, 0, 0, 0, 0, 0};
    bool dirty_[kDriverParamCount] = {};

    DataObject* data_ = nullptr;      // lock A
    DataObject* pending_ = nullptr;   // lock B
    SonraMutex queueMutex_;
    DataObject* queueHead_ = nullptr;
    DataObject* queueTail_ = nullptr;
    uint32_t nextKey_ = 0;
};

// The allocation pair the engine keeps for the Musepack adapter's memory: tagged with the
// caller's source file, released through the engine allocator.
void* SonraMpcAlloc(size_t size, const char* sourceFile, const char* name);
void SonraMpcFree(void* pointer);

} // namespace sonra
