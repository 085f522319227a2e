#pragma once
// The engine core: the output driver, group and master gains with their fades, the priority
// banks, the suspend counter, the listener and global parameters pushed to the driver when they
// change, and the data objects and emitters behind the handles with the update pass that drives
// them.
#include "sonra/SonraObject.h"
#include "sonra/core/SonraEmitter.h"
#include "sonra/core/SonraHandles.h"
#include "sonra/core/SonraThread.h"
#include "sonra/decoders/CodecRegistry.h"
#include "sonra/mixer/SonraOutputDriver.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace sonra {

inline constexpr int kGroupCount = 32;
inline constexpr int kBankCount = 20;

inline constexpr int kGenerationSlots = 16;
// More places than this could never be reserved.
inline constexpr int32_t kMaxBankPlaybacks = 536870911;

struct SonraBank {
    int32_t threshold = -2147483647;
    int32_t maxPlaybacks = 2147483647;
    int32_t behaviour = 3;   // 0 steal the oldest, 1 the lowest priority, 2 that or the oldest of it; else refuse
};

// The priority banks: how many emitters of a kind may play at once.
class SonraPriorityBanks {
public:
    SonraPriorityBanks();
    bool SetParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour);
    SonraBank Get(int bank);
    // Admits the emitter (and runs admitted under the bank mutex, before any later admission
    // can steal its place) or refuses it; a victim is stopped at once.
    template <class Admitted>
    bool Admit(SonraEmitter* emitter, Admitted&& admitted);
    // Gives up the emitter's place when it holds one.
    void Leave(SonraEmitter* emitter);
    // Drops the places of emitters that neither play nor are asked to play.
    void DropFinished();
    int32_t Entries(int bank);

private:
    struct Entry {
        SonraEmitter* emitter;
        int32_t priority;
    };
    struct Bank {
        SonraBank parameters;
        std::vector<Entry> entries;   // oldest first
    };
    bool AdmitLocked(SonraEmitter* emitter);
    Bank banks_[20];
    SonraMutex mutex_;
};

// Loading modes of an asynchronous load.
enum LoadingMode : int32_t { kLoadStream = 0, kLoadToMemory = 1, kLoadAndDecode = 2 };
// Stream types: the source registry's indices.
enum StreamType : int32_t { kStreamMemory = 0, kStreamFile = 1 };

struct SonraCounters {
    int32_t data = 0;       // in the data map
    int32_t emitters = 0;   // in the emitter map
    int32_t playing = 0;    // of those, playing or asked to play
    int32_t reserved = -1;
};

using EmitterStateCallback = void (*)(const EmitterHandle& emitter, void* user, int32_t code);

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

    // Emitters.
    EmitterHandle CreateEmitter(const DataHandle& data, int32_t priority, const int32_t* bufferCount);
    EmitterHandle CreateEmitterSync(const DataHandle& data, int32_t priority, const int32_t* bufferCount);
    int32_t GetEmittersOfData(const DataHandle& data, EmitterHandle* out, int32_t capacity);
    void SetGain(const EmitterHandle& emitter, float gain, float fade);
    float GetGain(const EmitterHandle& emitter);
    // The emitter's own gain as SetGain asked for it (its fade's end), without the group's gain
    // or the play fade (0 for a handle the core does not know).
    float GetEmitterGain(const EmitterHandle& emitter);
    void SetPitch(const EmitterHandle& emitter, float pitch, float fade);
    // The pitch as the last update left it (1 for a handle the core does not know).
    float GetPitch(const EmitterHandle& emitter);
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
    // kVoicePosition, kVoiceVelocity or kVoiceDirection.
    void SetEmitterVector(const EmitterHandle& emitter, int which, float x, float y, float z);
    void SetSpatialParams(const EmitterHandle& emitter, const SonraSpatialParams& params);
    void SetEmitterParameters(const EmitterHandle& emitter, const SonraEmitterParameters& params);
    void Set3DParameter(const EmitterHandle& emitter, int index, float value);
    void SetRelative(const EmitterHandle& emitter, int index, int32_t value);
    void SetBusName(const EmitterHandle& emitter, int slot, const char* name);
    // False when refused (no interactive-music cursor, or a name longer than 31 characters).
    bool SelectEventItem(const EmitterHandle& emitter, const char* name);
    void SetStateCallback(const EmitterHandle& emitter, EmitterStateCallback callback, void* user);
    // Runs work on the emitter under its mutex (C held as reader); false for a stale handle.
    template <class Work>
    bool WithEmitter(const EmitterHandle& handle, Work&& work);

    // Handles' references (found through the handle's cache).
    void AddRef(const DataHandle& handle);
    void Release(const DataHandle& handle);
    void AddRef(const EmitterHandle& handle);
    void Release(const EmitterHandle& handle);
    uint32_t GetSerial() const { return serial_; }
    // Map searches made for handles whose cache could not be used.
    int64_t GetHandleSearches() const { return searches_.load(std::memory_order_relaxed); }
    SonraPriorityBanks& Banks() { return banks_; }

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
    // The emitter passes of an update (steps 7 to 10), no engine lock held.
    void UpdateEmitters(float dt, const float* groupGains);
    // Calls the state callbacks the last pass queued (no engine lock held).
    void RunCallbacks();
    // Emitters of the main map through their step as an interruption's end resumes them (C
    // held as reader inside): group gain 0, one-shots stopped, every fade run to its end.
    void FinishEmittersAfterInterruption();

    SonraMutex engineMutex_;
    SonraOutputDriver* driver_ = nullptr;
    SonraFade master_;
    SonraFade groups_[kGroupCount];
    float effective_[kGroupCount];
    int32_t suspendCount_ = 0;
    // The polling locks: A the data map, B the pending data map, C the emitter map, D the
    // pending emitter map.
    SonraRWLock lockA_, lockB_, lockC_, lockD_;
    friend class SonraPriorityBanks;
    std::atomic<float> lastDt_{0.0f};

private:
    template <class T>
    void SetGlobal(int id, T value, int firstId, T* first, T* second);
    // A data object over a new source and decoder (null when either cannot be made).
    DataObject* MakeData(int streamType, const void* streamParams, int decoderType, const void* decoderParams,
                         int group);
    // The object a handle names (its map's lock held as reader by the caller), or null.
    DataObject* ResolveData(const SonraHandle& handle);
    SonraEmitter* ResolveEmitter(const SonraHandle& handle);
    template <class T>
    T* Resolve(const SonraHandle& handle, std::map<SonraKey, T*>& main, std::map<SonraKey, T*>& pending,
               SonraRWLock& pendingLock);
    // Finds an object (A held as reader) and runs work under its mutex.
    template <class Work>
    bool WithData(const DataHandle& handle, Work&& work);
    // Under lock A as writer.
    SonraKey NextDataKey();
    int32_t NextSlot();
    DataHandle Publish(DataObject* object, bool queue);
    void Enqueue(DataObject* object);
    void LoadQueued(DataObject* object);
    void DestroyData(DataObject* object);
    // C (and D) held as writer.
    void DestroyEmitter(SonraEmitter* emitter);
    EmitterHandle MakeEmitter(const DataHandle& data, int32_t priority, const int32_t* bufferCount, bool sync);
    void StopEmitter(SonraEmitter* emitter, float fadeOut);
    void QueueCallback(SonraEmitter* emitter);
    template <class Each>
    void ForEachOfGroups(uint32_t mask, Each&& each);

    SourceRegistry sources_;
    DecoderRegistry decoders_;
    SonraPriorityBanks banks_;
    float dopplerFactor_ = 1.0f;
    float speedOfSound_ = 343.3f;
    int32_t distanceModel_ = 2;
    int32_t reserved_ = 0;
    float listenerPosition_[3] = {0, 0, 0};
    float listenerVelocity_[3] = {0, 0, 0};
    float listenerOrientation_[6] = {0, 0, 0, 0, 0, 0};
    bool dirty_[kDriverParamCount] = {};

    std::map<SonraKey, DataObject*> data_;              // lock A
    std::map<SonraKey, DataObject*> pending_;           // lock B
    std::map<SonraKey, SonraEmitter*> emitters_;        // lock C
    std::map<SonraKey, SonraEmitter*> pendingEmitters_; // lock D
    std::vector<SonraEmitter*> killList_;
    struct CallbackRecord {
        EmitterHandle handle;
        EmitterStateCallback callback;
        void* user;
        int32_t code;
    };
    std::vector<CallbackRecord> callbacks_;
    SonraMutex queueMutex_;
    DataObject* queueHead_ = nullptr;
    DataObject* queueTail_ = nullptr;
    uint64_t nextDataKey_ = 1;      // lock A
    uint64_t nextEmitterKey_ = 1;   // lock C
    std::atomic<int32_t> generations_[kGenerationSlots];
    std::atomic<int32_t> nextSlot_{0};
    uint32_t serial_;
    std::atomic<int64_t> searches_{0};
};

template <class Work>
bool SonraEngineInternal::WithEmitter(const EmitterHandle& handle, Work&& work) {
    if (handle.IsEmpty()) return false;
    lockC_.ReadLock();
    SonraEmitter* e = ResolveEmitter(handle);
    if (e) {
        e->mutex.Lock();
        work(e);
        e->mutex.Unlock();
    }
    lockC_.ReadUnlock();
    return e != nullptr;
}

// The allocation pair the engine keeps for the Musepack adapter's memory: tagged with the
// caller's source file, released through the engine allocator.
void* SonraMpcAlloc(size_t size, const char* sourceFile, const char* name);
void SonraMpcFree(void* pointer);

} // namespace sonra
