/*
 * Keeps sound data and the emitters that play it in keyed maps, hands out counted handles to both,
 * and moves everything along in two calls, PreUpdate and Update. New objects enter pending maps
 * (lockB_ for data, lockD_ for emitters), and the next step merges them into the main maps (lockA_
 * and lockC_). PreUpdate works a queue that loads waiting data and destroys data nothing holds.
 * Update advances the gains, gives the driver changed parameters, steps the emitters, destroys
 * finished ones and then runs the state callbacks. A per-slot generation counter tells a handle
 * whether its cached pointer still counts. Priority banks limit how many emitters play at once.
 */
#include "sonra/core/SonraEngineInternal.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>

namespace sonra {

namespace {

// The format a decoder reads from a source (channels 0 when it cannot).
AudioFormat ReadFormat(StreamSource* source, DecoderFactory* decoder) {
    AudioFormat format;
    StreamCursor* stream = source->CreateCursor();
    if (!stream) return format;
    if (DecoderCursor* cursor = decoder->CreateCursor(stream)) {
        format = cursor->GetFormat();
        // The decoder cursor was made on top of the stream cursor, so it goes first. DecodeInto
        // and MakeEmitter keep the same order.
        decoder->DestroyCursor(cursor);
    }
    source->DestroyCursor(stream);
    return format;
}

// The product is formed in 64 bits and then checked: 2 channels, 44100 frames and 16 bits give 2 *
// 44100 * 2 = 176400. Zero, negative or larger than INT32_MAX all come back as 0, which callers
// treat as "cannot decode".
int32_t PcmBytes(const AudioFormat& format) {
    const int64_t bytes = int64_t(format.channels) * format.totalFrames * (format.bitsPerSample / 8);
    return bytes > 0 && bytes <= INT32_MAX ? int32_t(bytes) : 0;
}

// Decodes from the start of the sound into buffer; bytes written.
int32_t DecodeInto(StreamSource* source, DecoderFactory* decoder, void* buffer, int32_t bytes) {
    StreamCursor* stream = source->CreateCursor();
    if (!stream) return 0;
    int32_t written = 0;
    if (DecoderCursor* cursor = decoder->CreateCursor(stream)) {
        const int32_t frame = cursor->GetFormat().FrameBytes();
        // Stops once a whole frame no longer fits: with 4-byte frames, a 10-byte buffer and 8
        // bytes written, 8 + 4 > 10 ends the loop. A frame size of 0 skips decoding altogether. An
        // end or an error from Decode just ends the loop, so a short result is the caller's to
        // judge.
        while (frame > 0 && written + frame <= bytes) {
            const int32_t got = cursor->Decode(static_cast<uint8_t*>(buffer) + written, bytes - written);
            if (got <= 0) break;
            written += got;
        }
        decoder->DestroyCursor(cursor);
    }
    source->DestroyCursor(stream);
    return written;
}

// A memory source over a buffer it takes, and the raw decoder of the given format.
bool AdoptPcm(DataObject* object, void* pcm, int32_t bytes, const AudioFormat& format) {
    // Takes over pcm however it ends: it is freed here if no source can be made, and from then on
    // it belongs to the source. Callers must not free it after a false return.
    MemoryStreamDesc desc;
    desc.data = pcm;
    desc.size = bytes;
    desc.adopt = true;
    StreamSource* source = MakeMemorySource(&desc);
    if (!source) {
        SonraFree(pcm);
        return false;
    }
    DecoderFactory* decoder = MakeRawDecoder(&format);
    if (!decoder) {
        delete source;
        return false;
    }
    // The old pair is deleted only when both replacements exist, so a failure leaves the object as
    // it was.
    delete object->decoder;
    delete object->source;
    object->source = source;
    object->decoder = decoder;
    return true;
}

} // namespace

namespace {
// Incremented before use, so the first engine gets serial 1. Handles carry the serial of the
// engine that made them, and Resolve turns away those with another one.
std::atomic<uint32_t> g_coreSerial{0};
} // namespace

// Runs admitted while the bank mutex is still held, so no other thread can steal the place between
// winning it and recording the play request. The lock order is the bank mutex first, then an
// emitter's mutex; code that holds an emitter's mutex must therefore not call into the banks.
template <class Admitted>
bool SonraPriorityBanks::Admit(SonraEmitter* e, Admitted&& admitted) {
    SonraLockGuard guard(mutex_);
    if (!AdmitLocked(e)) return false;
    e->inBank = true;
    admitted(e);
    return true;
}

SonraEngineInternal::SonraEngineInternal() : serial_(++g_coreSerial) {
    // Gives GetEffectiveGroupGain a neutral answer of 1 until the first update works out real
    // values.
    std::fill(effective_, effective_ + kGroupCount, 1.0f);
    for (auto& g : generations_) g.store(0, std::memory_order_relaxed);
    killList_.reserve(128);
    callbacks_.reserve(128);
}

SonraEngineInternal::~SonraEngineInternal() {
    // Data objects take their emitters with them; the voices go before the driver.
    for (auto* map : {&data_, &pending_}) {
        // Each object leaves its map before it is destroyed, so the map does not keep a freed
        // pointer and the loop comes to an end. lockA_ is not held, because DestroyEmitter takes
        // it for reading on the way.
        while (!map->empty()) {
            DataObject* o = map->begin()->second;
            map->erase(map->begin());
            DestroyData(o);
        }
    }
    if (driver_) driver_->Shutdown();
    delete driver_;
    // The core pointer is already cleared: the records' handles let go of nothing.
    callbacks_.clear();
}

// Supplies no driver. With driver_ null, data can still be loaded and decoded, but MakeEmitter
// returns an empty handle for every request.
SonraOutputDriver* SonraEngineInternal::CreateDriver() {
    return nullptr;
}

void SonraEngineInternal::Init() {
    SonraLockGuard guard(engineMutex_);
    if (driver_) return;
    driver_ = CreateDriver();
    if (driver_) driver_->Init();
}

// Calls nest, and the driver hears only of the first Suspend and the matching last Resume: after
// two Suspends and one Resume the count is 1 and the engine is still suspended. While the count is
// above zero, both GenericPreUpdate and GenericUpdate return early. Without a driver the count
// does not move.
void SonraEngineInternal::Suspend() {
    SonraLockGuard guard(engineMutex_);
    if (!driver_) return;
    if (suspendCount_ == 0) driver_->Suspend();
    ++suspendCount_;
}

void SonraEngineInternal::Resume() {
    SonraLockGuard guard(engineMutex_);
    // An extra Resume is ignored, so the count cannot drop below zero and swallow a later Suspend.
    if (!driver_ || suspendCount_ == 0) return;
    if (suspendCount_ == 1) driver_->Resume();
    --suspendCount_;
}

bool SonraEngineInternal::IsSuspended() {
    SonraLockGuard guard(engineMutex_);
    return suspendCount_ > 0;
}

bool SonraEngineInternal::SetBankParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour) {
    return banks_.SetParameters(bank, threshold, maxPlaybacks, behaviour);
}

SonraBank SonraEngineInternal::GetBank(int bank) {
    return banks_.Get(bank);
}

void SonraEngineInternal::SetMasterGain(float gain, float fade) {
    gain = std::clamp(gain, 0.0f, 1.0f);
    SonraLockGuard guard(engineMutex_);
    // The added 0.001 keeps the fade length above zero when the caller passes a fade of 0.
    master_.Restart(gain, fade + 0.001f);
}

void SonraEngineInternal::SetGroupGain(uint32_t mask, float gain, float fade) {
    ApplyGroupGain(mask, gain, fade);
}

// Bit i of the mask stands for group i, so a mask of 5 (binary 101) changes groups 0 and 2. Bits
// at or above kGroupCount have no effect.
void SonraEngineInternal::ApplyGroupGain(uint32_t mask, float gain, float fade) {
    if (!mask) return;
    gain = std::clamp(gain, 0.0f, 1.0f);
    SonraLockGuard guard(engineMutex_);
    for (int i = 0; i < kGroupCount; ++i)
        if (mask & (1u << i)) groups_[i].Restart(gain, fade + 0.001f);
}

// Returns the gain the group is heading for, even in the middle of a fade. GetEffectiveGroupGain
// gives the faded value instead.
float SonraEngineInternal::GetGroupGain(int group) {
    if (group < 0 || group >= kGroupCount) return 0.0f;
    SonraLockGuard guard(engineMutex_);
    return groups_[group].target;
}

// The product of master and group gain as of the last update that was not suspended: a master at
// 0.5 and a group at 0.8 give 0.4. A gain set since then does not show yet.
float SonraEngineInternal::GetEffectiveGroupGain(int group) {
    if (group < 0 || group >= kGroupCount) return 0.0f;
    SonraLockGuard guard(engineMutex_);
    return effective_[group];
}

float SonraEngineInternal::GetMasterGainValue() {
    SonraLockGuard guard(engineMutex_);
    return master_.Value();
}

// Only stores the values and marks them changed; GenericUpdate passes them to the driver. Several
// calls between two updates reach the driver as one, with the last position.
void SonraEngineInternal::SetListenerPosition(float x, float y, float z) {
    SonraLockGuard guard(engineMutex_);
    listenerPosition_[0] = x, listenerPosition_[1] = y, listenerPosition_[2] = z;
    dirty_[kParamListenerPosition] = true;
}

void SonraEngineInternal::SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz) {
    SonraLockGuard guard(engineMutex_);
    const float values[6] = {fx, fy, fz, ux, uy, uz};
    std::copy(values, values + 6, listenerOrientation_);
    dirty_[kParamListenerOrientation] = true;
}

template <class T>
void SonraEngineInternal::SetGlobal(int id, T value, int firstId, T* first, T* second) {
    // Serves a pair of neighbouring ids: firstId writes to first, firstId + 1 writes to second,
    // and other ids are ignored. The id is also the index into dirty_, so it must match the order
    // of the value table in GenericUpdate.
    if (id != firstId && id != firstId + 1) return;
    SonraLockGuard guard(engineMutex_);
    *(id == firstId ? first : second) = value;
    dirty_[id] = true;
}

void SonraEngineInternal::SetDoppler(int id, float value) {
    SetGlobal(id, value, kParamDopplerFactor, &dopplerFactor_, &speedOfSound_);
}

void SonraEngineInternal::SetDistanceModel(int id, int32_t value) {
    SetGlobal(id, value, kParamDistanceModel, &distanceModel_, &reserved_);
}

void SonraEngineInternal::PreUpdate() {
    GenericPreUpdate();
}

// The raw dt is stored, but the engine steps by at most 0.1: after a hitch of 0.5 the fades move
// by 0.1, and a negative dt counts as 0. Callbacks come last, when engineMutex_ and lockC_ have
// been released.
void SonraEngineInternal::Update(float dt) {
    lastDt_.store(dt, std::memory_order_relaxed);
    GenericUpdate(std::clamp(dt, 0.0f, 0.1f));
    RunCallbacks();
}

void SonraEngineInternal::GenericUpdate(float dt) {
    // A local copy of the gains lets UpdateEmitters run without engineMutex_, so the emitter locks
    // are not taken inside it.
    float gains[kGroupCount];
    {
        SonraLockGuard guard(engineMutex_);
        if (suspendCount_ > 0) return;
        if (driver_) {
            // Indexed by parameter id, like dirty_. The order of the entries must follow the ids,
            // or the driver gets a value under the wrong one.
            const void* values[kDriverParamCount] = {&dopplerFactor_,     &speedOfSound_,     &distanceModel_,
                                                     &reserved_,          listenerPosition_, listenerVelocity_,
                                                     listenerOrientation_};
            for (int id = 0; id < kDriverParamCount; ++id) {
                // A flag is cleared only after the driver was given the value. With no driver the
                // flags stay set, so values set early are delivered once one exists.
                if (!dirty_[id]) continue;
                driver_->SetParam(id, values[id]);
                dirty_[id] = false;
            }
            driver_->Update(dt);
        }
        master_.Advance(dt);
        const float master = master_.Value();
        for (int i = 0; i < kGroupCount; ++i) {
            groups_[i].Advance(dt);
            effective_[i] = master * groups_[i].Value();
        }
        std::copy(effective_, effective_ + kGroupCount, gains);
    }
    UpdateEmitters(dt, gains);
}

void SonraEngineInternal::UpdateEmitters(float dt, const float* groupGains) {
    // Merging changes both maps, so both locks are held for writing, lockC_ before lockD_ as
    // elsewhere. Extracting and inserting moves the map nodes themselves, so the emitters keep
    // their addresses. An emitter made after this point waits for the next update to be stepped.
    lockC_.WriteLock();
    lockD_.WriteLock();
    while (!pendingEmitters_.empty()) emitters_.insert(pendingEmitters_.extract(pendingEmitters_.begin()));
    lockD_.WriteUnlock();
    lockC_.WriteUnlock();

    lockC_.ReadLock();
    for (auto& [key, e] : emitters_) {
        // Masking with kGroupCount - 1 keeps the index inside the array whatever the group number
        // is. ForEachOfGroups masks the same way, so both agree on an emitter's group.
        e->Step(dt, groupGains[e->group & (kGroupCount - 1)]);
        QueueCallback(e);
    }
    for (auto& [key, e] : emitters_) {
        SonraLockGuard guard(e->mutex);
        // Without references, an emitter goes if it was never asked to play or if it has come to a
        // stop; one that still plays is left to finish. An error or the kill flag ends it even
        // while handles refer to it, and those handles then resolve to nothing.
        const bool unreferenced = e->references <= 0;
        if ((unreferenced && e->state == kEmitterInitial && e->request == kRequestNone) ||
            (unreferenced && e->state == kEmitterStopped && e->request == kRequestStop) ||
            e->state == kEmitterError || e->kill)
            killList_.push_back(e);
    }
    // Run after the steps, so places of emitters that have just finished are free for the next
    // Play. It locks each emitter in turn, which is why it stands outside the guard of the loop
    // above.
    banks_.DropFinished();
    lockC_.ReadUnlock();

    if (killList_.empty()) return;
    // Destruction needs the write lock, so the read lock was given up first. The map entry is
    // erased before DestroyEmitter, because the key is read from the emitter and that call deletes
    // it.
    lockC_.WriteLock();
    for (auto it = killList_.rbegin(); it != killList_.rend(); ++it) {
        emitters_.erase((*it)->key);
        DestroyEmitter(*it);
    }
    lockC_.WriteUnlock();
    killList_.clear();
}

// Captures callback, user pointer and state code together under the mutex. Several state changes
// between two updates therefore reach the callback once, with the state found here. With no
// callback set, this method leaves the pending flag as it is, so one installed later can still
// learn of the change.
void SonraEngineInternal::QueueCallback(SonraEmitter* e) {
    EmitterStateCallback callback = nullptr;
    void* user = nullptr;
    int32_t code = 0;
    {
        SonraLockGuard guard(e->mutex);
        if (!e->callbackPending || !e->stateCallback) return;
        e->callbackPending = false;
        callback = e->stateCallback;
        user = e->callbackUser;
        code = CallbackCode(e->state);
    }
    // The handle takes its reference under the emitter's mutex: made after it is released.
    callbacks_.push_back({EmitterHandle(e, generations_[e->slot].load(), serial_), callback, user, code});
}

void SonraEngineInternal::RunCallbacks() {
    // Only this thread adds records; a callback may call anything of the engine.
    for (size_t i = 0; i < callbacks_.size(); ++i) {
        CallbackRecord& r = callbacks_[i];
        r.callback(r.handle, r.user, r.code);
    }
    // The records stay until every callback has run, so the handles they hold last through the
    // whole loop.
    callbacks_.clear();
}

// --- handles ------------------------------------------------------------------------------------

template <class T>
T* SonraEngineInternal::Resolve(const SonraHandle& handle, std::map<SonraKey, T*>& main,
                                std::map<SonraKey, T*>& pending, SonraRWLock& pendingLock) {
    // Keys start again at 1 in every engine: a handle made by an engine destroyed since would
    // otherwise find an object of this one under its old key.
    if (handle.IsEmpty() || handle.GetStampCore() != serial_) return nullptr;
    // The caller holds the main map's lock (lockA_ for data, lockC_ for emitters), so the object
    // cannot be destroyed while the returned pointer is in use. The pending lock is taken here
    // when it is needed.
    int32_t generation = 0, slot = 0;
    handle.GetCacheStamp(&generation, &slot);
    SonraCounted* cached = handle.GetCachedObject();
    // The cached pointer is used only if its slot still has the generation it was stamped with. A
    // stamp of slot 5 at generation 3 fails once an object in slot 5 is destroyed and the counter
    // reads 4. Objects may share a slot, so a mismatch does not prove this one is gone; it only
    // leads to the search below.
    if (cached && slot >= 0 && slot < kGenerationSlots &&
        generations_[slot].load(std::memory_order_acquire) == generation)
        return static_cast<T*>(cached);
    searches_.fetch_add(1, std::memory_order_relaxed);
    T* found = nullptr;
    // A merge needs the main lock for writing, so an object cannot move from one map to the other
    // between the two lookups.
    auto it = main.find(handle.Key());
    if (it != main.end()) {
        found = it->second;
    } else {
        pendingLock.ReadLock();
        auto p = pending.find(handle.Key());
        if (p != pending.end()) found = p->second;
        pendingLock.ReadUnlock();
    }
    // Stamps the handle so that the next lookup can skip the maps. The generation is read while
    // the lock still keeps the object alive.
    if (found) handle.SetCacheStamp(generations_[found->slot].load(std::memory_order_acquire), found->slot, found, serial_);
    return found;
}

DataObject* SonraEngineInternal::ResolveData(const SonraHandle& handle) {
    return Resolve(handle, data_, pending_, lockB_);
}

SonraEmitter* SonraEngineInternal::ResolveEmitter(const SonraHandle& handle) {
    return Resolve(handle, emitters_, pendingEmitters_, lockD_);
}

template <class Work>
bool SonraEngineInternal::WithData(const DataHandle& handle, Work&& work) {
    // Runs work with the object's mutex held, under the read side of lockA_, so work must not call
    // anything that takes lockA_ for writing, such as Publish. The result says that the object was
    // found, not that work achieved something; callers report that through captured variables.
    if (handle.IsEmpty()) return false;
    lockA_.ReadLock();
    DataObject* o = ResolveData(handle);
    if (o) {
        o->mutex.Lock();
        work(o);
        o->mutex.Unlock();
    }
    lockA_.ReadUnlock();
    return o != nullptr;
}

void SonraEngineInternal::AddRef(const DataHandle& handle) {
    lockA_.ReadLock();
    if (DataObject* o = ResolveData(handle)) o->AddRef();
    lockA_.ReadUnlock();
}

void SonraEngineInternal::Release(const DataHandle& handle) {
    lockA_.ReadLock();
    if (DataObject* o = ResolveData(handle)) {
        // Dropping a reference queues the object for a check, whether or not others still hold it;
        // the pre-update step decides. The queued flag keeps it in the list once: the list runs
        // through the object's own nextQueued, so a second entry would break the chain. The read
        // lock keeps the object alive after its count reaches zero.
        o->Release();
        bool queue = false;
        {
            SonraLockGuard guard(o->mutex);
            queue = !o->queued;
            o->queued = true;
        }
        // Destroyed by a pre-update step once nothing holds it.
        if (queue) Enqueue(o);
    }
    lockA_.ReadUnlock();
}

void SonraEngineInternal::AddRef(const EmitterHandle& handle) {
    lockC_.ReadLock();
    if (SonraEmitter* e = ResolveEmitter(handle)) e->AddRef();
    lockC_.ReadUnlock();
}

void SonraEngineInternal::Release(const EmitterHandle& handle) {
    lockC_.ReadLock();
    // Nothing is queued here, unlike for data: UpdateEmitters looks at the reference count of each
    // merged emitter anyway.
    if (SonraEmitter* e = ResolveEmitter(handle)) e->Release();
    lockC_.ReadUnlock();
}

// Hands out slots in a circle, with 0 following kGenerationSlots - 1. If another thread got in
// first, compare_exchange_weak reloads slot and the loop tries again. Slots are not reserved, so
// long-lived objects may end up sharing one.
int32_t SonraEngineInternal::NextSlot() {
    int32_t slot = nextSlot_.load(std::memory_order_relaxed);
    while (!nextSlot_.compare_exchange_weak(slot, (slot + 1) % kGenerationSlots, std::memory_order_relaxed)) {
    }
    return slot;
}

// --- data objects -----------------------------------------------------------------------------

void SonraEngineInternal::Enqueue(DataObject* object) {
    // Callers set the object's queued flag before they come here. The link is cleared first, since
    // the object may have been in the queue before.
    SonraLockGuard guard(queueMutex_);
    object->nextQueued = nullptr;
    if (queueTail_) queueTail_->nextQueued = object;
    else queueHead_ = object;
    queueTail_ = object;
}

// Gives a finished object its key, its slot and its first handle. It takes lockA_ for writing, so
// the caller must not hold that lock; DecodeData therefore calls it after WithData has returned.
DataHandle SonraEngineInternal::Publish(DataObject* object, bool queue) {
    lockA_.WriteLock();   // the key counter lives with the data map
    object->key = SonraKey::FromCounter(nextDataKey_++);
    lockA_.WriteUnlock();
    object->slot = NextSlot();
    if (queue) object->queued = true;
    // The handle's reference comes first: a queued object without one may go at any pre-update.
    DataHandle handle(object, generations_[object->slot].load(std::memory_order_acquire), serial_);
    // The object enters the map before the queue, because the step that takes it from the queue
    // may destroy it and looks in the maps for the entry to erase.
    lockB_.WriteLock();
    pending_[object->key] = object;
    lockB_.WriteUnlock();
    if (queue) Enqueue(object);
    return handle;
}

DataObject* SonraEngineInternal::MakeData(int streamType, const void* streamParams, int decoderType,
                                          const void* decoderParams, int group) {
    // Each part is made only if the one before it succeeded. On failure, the deletes cover
    // whatever was made, as deleting a null pointer does nothing.
    StreamSource* source = sources_.Make(streamType, streamParams);
    DecoderFactory* decoder = source ? decoders_.Make(decoderType, decoderParams) : nullptr;
    DataObject* object = decoder ? new DataObject() : nullptr;
    if (!object) {
        delete decoder;
        delete source;
        return nullptr;
    }
    object->source = source;
    object->decoder = decoder;
    object->group = group;
    return object;
}

DataHandle SonraEngineInternal::LoadData(int streamType, const void* streamParams, int decoderType,
                                         const void* decoderParams, int group) {
    DataObject* object = MakeData(streamType, streamParams, decoderType, decoderParams, group);
    if (!object) return DataHandle();
    // The object is in no map yet, so its format is read without locks, and a sound that cannot be
    // read is simply deleted.
    object->format = ReadFormat(object->source, object->decoder);
    if (object->format.channels < 1) {
        delete object;
        return DataHandle();
    }
    return Publish(object, false);
}

DataHandle SonraEngineInternal::LoadDataAsync(int streamType, const void* streamParams, int decoderType,
                                              const void* decoderParams, int group, int loadingMode) {
    DataObject* object = MakeData(streamType, streamParams, decoderType, decoderParams, group);
    if (!object) return DataHandle();
    // The handle is returned before anything has been read. A bad source shows up later through
    // GetDataLoadState, and MakeEmitter returns empty handles until the state is kDataReady.
    object->loadState = kDataWaiting;
    object->loadingMode = loadingMode;
    return Publish(object, true);
}

DataHandle SonraEngineInternal::DecodeData(const DataHandle& handle) {
    AudioFormat format;
    void* pcm = nullptr;
    int32_t bytes = 0;
    // Decodes through cursors of its own while the source object's mutex is held. The result
    // becomes a separate object, and the original keeps its source and decoder.
    WithData(handle, [&](DataObject* o) {
        if (o->loadState != kDataReady) return;
        format = o->format;
        const int32_t size = PcmBytes(format);
        if (size <= 0 || !(pcm = SonraAlloc(size_t(size)))) return;
        bytes = DecodeInto(o->source, o->decoder, pcm, size);
    });
    if (!pcm) return DataHandle();
    if (bytes <= 0) {
        SonraFree(pcm);
        return DataHandle();
    }
    DataObject* object = new DataObject();
    if (!object) {
        SonraFree(pcm);
        return DataHandle();
    }
    // AdoptPcm has already disposed of pcm when it fails, so only the new object is left to
    // delete.
    if (!AdoptPcm(object, pcm, bytes, format)) {
        delete object;
        return DataHandle();
    }
    object->format = format;
    // Counts the frames really decoded, not those announced: 88200 bytes in 4-byte frames make
    // 22050 frames, even if the format promised 44100.
    object->format.totalFrames = format.FrameBytes() > 0 ? bytes / format.FrameBytes() : 0;
    return Publish(object, false);
}

void SonraEngineInternal::SetDataHandleBank(const DataHandle& handle, int bank) {
    WithData(handle, [&](DataObject* o) { o->bank = bank; });
}

void SonraEngineInternal::SetDataHandleSound(const DataHandle& handle, int uid) {
    WithData(handle, [&](DataObject* o) { o->uid = uid; });
}

int32_t SonraEngineInternal::GetDataLoadState(const DataHandle& handle) {
    // Stays at -2 when the handle finds no object, which includes data destroyed after a failed
    // load.
    int32_t state = -2;
    WithData(handle, [&](DataObject* o) { state = o->loadState; });
    return state;
}

int32_t SonraEngineInternal::DecodeAll(const DataHandle& handle, void* buffer, int32_t bytes, AudioFormat* format) {
    // Stays at -1 when there is no such object or it is not ready. From 0 upwards the result is
    // the number of bytes written, which may be fewer than the buffer holds.
    int32_t written = -1;
    WithData(handle, [&](DataObject* o) {
        if (o->loadState != kDataReady) return;
        if (format) *format = o->format;
        written = DecodeInto(o->source, o->decoder, buffer, bytes);
    });
    return written;
}

void SonraEngineInternal::GetCounters(SonraCounters* counters) {
    if (!counters) return;
    *counters = {};
    // Counts merged objects only: data and emitters still in the pending maps appear after the
    // next step. An emitter that has been asked to play counts as playing before its state
    // changes.
    lockA_.ReadLock();
    counters->data = int32_t(data_.size());
    lockA_.ReadUnlock();
    lockC_.ReadLock();
    counters->emitters = int32_t(emitters_.size());
    for (auto& [key, e] : emitters_) {
        SonraLockGuard guard(e->mutex);
        if (e->state == kEmitterPlaying || e->request == kRequestPlay) ++counters->playing;
    }
    lockC_.ReadUnlock();
}

void SonraEngineInternal::GenericPreUpdate() {
    {
        SonraLockGuard guard(engineMutex_);
        // While suspended, nothing is merged, loaded or destroyed. Handles to new objects still
        // work, because Resolve also searches the pending map.
        if (suspendCount_ > 0) return;
    }
    lockA_.WriteLock();
    lockB_.WriteLock();
    while (!pending_.empty()) data_.insert(pending_.extract(pending_.begin()));
    lockB_.WriteUnlock();
    lockA_.WriteUnlock();

    // The length is fixed before the loop starts, so objects queued during it wait for the next
    // step. If the second of three loads fails, it is queued again behind the third and not
    // reached this time, which leaves a span in which GetDataLoadState can report the failure.
    int32_t count = 0;
    queueMutex_.Lock();
    for (DataObject* o = queueHead_; o; o = o->nextQueued) ++count;
    queueMutex_.Unlock();
    for (int32_t n = 0; n < count; ++n) {
        // The write lock covers the decision below. No thread can then be between resolving a
        // handle and adding its reference, so an object found unreferenced cannot gain a holder
        // before it leaves the maps.
        lockA_.WriteLock();
        queueMutex_.Lock();
        DataObject* o = queueHead_;
        if (o) {
            queueHead_ = o->nextQueued;
            if (!queueHead_) queueTail_ = nullptr;
        }
        queueMutex_.Unlock();
        if (!o) {
            lockA_.WriteUnlock();
            break;
        }
        o->mutex.Lock();
        bool gone = false;
        {
            SonraLockGuard state(o->loadMutex);
            // Data goes when it has neither emitters nor references, or when its load failed,
            // whatever refers to it in that case.
            gone = (o->emitters.empty() && o->references <= 0) || o->loadState == kDataFailed;
        }
        if (gone) {
            o->mutex.Unlock();
            // Its slot moves on while no handle can be looking at it.
            generations_[o->slot].fetch_add(1, std::memory_order_acq_rel);
            if (!data_.erase(o->key)) {
                // Made since this step merged the maps: still in the pending map.
                lockB_.WriteLock();
                pending_.erase(o->key);
                lockB_.WriteUnlock();
            }
            lockA_.WriteUnlock();
            // The object is out of the maps by now, so it is deleted with no map lock held.
            DestroyData(o);
            continue;
        }
        // Cleared under the object's mutex, so that a Release from now on can queue it again.
        o->queued = false;
        o->mutex.Unlock();
        lockA_.WriteUnlock();
        // Loading can be slow, so it runs under the read lock and lets other threads go on
        // resolving handles. The object survives the gap between the two locks because data is
        // destroyed only by this method and by the engine's destructor.
        lockA_.ReadLock();
        o->mutex.Lock();
        bool failed = false;
        {
            SonraLockGuard state(o->loadMutex);
            if (o->loadState == kDataWaiting) {
                LoadQueued(o);
                failed = o->loadState == kDataFailed;
                // The next pre-update destroys it, whatever holds it.
                if (failed) o->queued = true;
            }
        }
        o->mutex.Unlock();
        if (failed) Enqueue(o);
        lockA_.ReadUnlock();
    }
}

// Called with both the object's mutex and its loadMutex held, so MakeEmitter waits for a load in
// progress instead of seeing half of it. Every path out sets the load state to ready or failed. A
// mode other than the two tested here only reads the format.
void SonraEngineInternal::LoadQueued(DataObject* o) {
    if (o->loadingMode == kLoadToMemory) {
        const int32_t size = o->source->GetSize();
        void* bytes = size > 0 ? SonraAlloc(size_t(size)) : nullptr;
        int32_t read = 0;
        if (bytes) {
            if (StreamCursor* stream = o->source->CreateCursor()) {
                // Read may return less than was asked for, so it is called until the whole size is
                // in. A source that ends early makes the load fail below, as read no longer equals
                // size.
                while (read < size) {
                    const int32_t got = stream->Read(static_cast<uint8_t*>(bytes) + read, size - read);
                    if (got <= 0) break;
                    read += got;
                }
                o->source->DestroyCursor(stream);
            }
        }
        MemoryStreamDesc desc;
        desc.data = bytes;
        desc.size = size;
        desc.adopt = true;
        StreamSource* memory = bytes && read == size ? MakeMemorySource(&desc) : nullptr;
        // When no source was made, the buffer still belongs to this method and has to be freed
        // here.
        if (!memory) {
            SonraFree(bytes);
            o->loadState = kDataFailed;
            return;
        }
        delete o->source;
        o->source = memory;
    }
    // Read after any switch to memory, so the format comes from the source that will be used from
    // now on.
    o->format = ReadFormat(o->source, o->decoder);
    if (o->format.channels < 1) {
        o->loadState = kDataFailed;
        return;
    }
    if (o->loadingMode == kLoadAndDecode) {
        const int32_t size = PcmBytes(o->format);
        void* pcm = size > 0 ? SonraAlloc(size_t(size)) : nullptr;
        const int32_t bytes = pcm ? DecodeInto(o->source, o->decoder, pcm, size) : 0;
        if (bytes <= 0) {
            SonraFree(pcm);
            o->loadState = kDataFailed;
            return;
        }
        // No free on this failure: AdoptPcm has already dealt with the buffer.
        if (!AdoptPcm(o, pcm, bytes, o->format)) {
            o->loadState = kDataFailed;
            return;
        }
        o->format.totalFrames = bytes / o->format.FrameBytes();
    }
    // Set last, because from this point on MakeEmitter accepts the object.
    o->loadState = kDataReady;
}

void SonraEngineInternal::DestroyData(DataObject* object) {
    // Handles that cached this object stop matching before its memory goes away.
    generations_[object->slot].fetch_add(1, std::memory_order_acq_rel);
    // Only the engine's end finds emitters here: a queued object with emitters stays.
    if (!object->emitters.empty()) {
        object->queued = true;   // its emitters' ends must not queue it again
        lockC_.WriteLock();
        lockD_.WriteLock();
        // DestroyEmitter removes the emitter's key from this list, so the front moves on with each
        // turn. A key found in neither map is removed by hand; otherwise the loop would not end.
        while (!object->emitters.empty()) {
            const SonraKey key = object->emitters.front();
            SonraEmitter* e = nullptr;
            if (auto it = emitters_.find(key); it != emitters_.end()) {
                e = it->second;
                emitters_.erase(it);
            } else if (auto p = pendingEmitters_.find(key); p != pendingEmitters_.end()) {
                e = p->second;
                pendingEmitters_.erase(p);
            }
            if (e)
                DestroyEmitter(e);
            else
                object->emitters.erase(object->emitters.begin());
        }
        lockD_.WriteUnlock();
        lockC_.WriteUnlock();
    }
    delete object;
}

// --- emitters -----------------------------------------------------------------------------------

void SonraEngineInternal::DestroyEmitter(SonraEmitter* e) {
    // The caller has already taken the emitter out of its map. Moving the generation on stops
    // handles from using their cached pointer, and leaving the bank keeps its entries from
    // pointing to a deleted emitter.
    generations_[e->slot].fetch_add(1, std::memory_order_acq_rel);
    banks_.Leave(e);
    DataObject* data = e->data;
    bool queue = false;
    // Keeps the data alive to the end of this block: once the emitter's key is off the list, only
    // this lock holds back the pre-update step. Resources are released before that, while the data
    // still lists the emitter.
    lockA_.ReadLock();
    e->ReleaseResources(driver_);
    {
        SonraLockGuard guard(data->mutex);
        auto& list = data->emitters;
        list.erase(std::remove(list.begin(), list.end(), e->key), list.end());
        // This may have been the last emitter, so the data is queued for another look unless it is
        // already in the queue.
        queue = !data->queued;
        data->queued = true;
    }
    if (queue) Enqueue(data);
    lockA_.ReadUnlock();
    delete e;
}

EmitterHandle SonraEngineInternal::MakeEmitter(const DataHandle& handle, int32_t priority, const int32_t* bufferCount,
                                               bool sync) {
    if (handle.IsEmpty()) return EmitterHandle();
    EmitterHandle made;
    // Held until the emitter is registered, so the data cannot be destroyed while cursors and a
    // voice are being made from it.
    lockA_.ReadLock();
    DataObject* d = ResolveData(handle);
    bool ready = false;
    if (d) {
        SonraLockGuard state(d->loadMutex);
        ready = d->loadState == kDataReady && d->source && d->decoder;
    }
    if (!ready) {
        lockA_.ReadUnlock();
        return made;
    }
    VoiceFormat format{d->format.channels, d->format.sampleRate, d->format.bitsPerSample, d->format.totalFrames};
    StreamCursor* stream = nullptr;
    DecoderCursor* cursor = nullptr;
    // Undoes the cursors on the failure paths. Both pointers are null if none were opened, so it
    // can be called for either kind of emitter.
    auto closeCursors = [&] {
        if (cursor) d->decoder->DestroyCursor(cursor);
        if (stream) d->source->DestroyCursor(stream);
        cursor = nullptr;
        stream = nullptr;
    };
    // A sync emitter gets its own cursor now and takes the voice's format from it. Otherwise the
    // format stored with the data is enough, and the emitter starts without a cursor.
    if (sync) {
        stream = d->source->CreateCursor();
        cursor = stream ? d->decoder->CreateCursor(stream) : nullptr;
        const AudioFormat f = cursor ? cursor->GetFormat() : AudioFormat();
        format = {f.channels, f.sampleRate, f.bitsPerSample, f.totalFrames};
    }
    SonraVoice* voice = nullptr;
    if ((!sync || cursor) && format.channels >= 1 && driver_) voice = driver_->CreateVoice(format, bufferCount);
    if (!voice) {
        closeCursors();
        lockA_.ReadUnlock();
        return made;
    }
    lockC_.WriteLock();
    const SonraKey key = SonraKey::FromCounter(nextEmitterKey_++);
    lockC_.WriteUnlock();
    SonraEmitter* e = new SonraEmitter(key, priority, d, voice, cursor, sync ? RingBufferSize(voice, cursor) : 0);
    if (!e) {
        driver_->DestroyVoice(voice);
        closeCursors();
        lockA_.ReadUnlock();
        return made;
    }
    {
        SonraLockGuard guard(d->mutex);
        e->group = d->group;
        // From here on the data's list names the emitter, which stops the pre-update step from
        // destroying the data even after its last handle is gone.
        d->emitters.push_back(key);
    }
    e->slot = NextSlot();
    // The handle exists before the emitter can be found in a map. Without a reference, the next
    // update would see an idle, unreferenced emitter and destroy it.
    made = EmitterHandle(e, generations_[e->slot].load(std::memory_order_acquire), serial_);
    lockD_.WriteLock();
    pendingEmitters_[key] = e;
    lockD_.WriteUnlock();
    lockA_.ReadUnlock();
    return made;
}

EmitterHandle SonraEngineInternal::CreateEmitter(const DataHandle& data, int32_t priority, const int32_t* bufferCount) {
    return MakeEmitter(data, priority, bufferCount, false);
}

EmitterHandle SonraEngineInternal::CreateEmitterSync(const DataHandle& data, int32_t priority,
                                                     const int32_t* bufferCount) {
    return MakeEmitter(data, priority, bufferCount, true);
}

int32_t SonraEngineInternal::GetEmittersOfData(const DataHandle& data, EmitterHandle* out, int32_t capacity) {
    if (data.IsEmpty() || !out || capacity <= 0) return 0;
    lockA_.ReadLock();
    DataObject* d = ResolveData(data);
    lockA_.ReadUnlock();
    if (!d) return 0;
    // Counts the handles written, at most capacity, so a full array does not tell whether there
    // were more. Emitters not merged yet are included.
    int32_t written = 0;
    lockC_.ReadLock();
    lockD_.ReadLock();
    for (auto* map : {&emitters_, &pendingEmitters_})
        for (auto& [key, e] : *map)
            if (e->data == d && written < capacity)
                out[written++] = EmitterHandle(e, generations_[e->slot].load(std::memory_order_acquire), serial_);
    lockD_.ReadUnlock();
    lockC_.ReadUnlock();
    return written;
}

void SonraEngineInternal::SetGain(const EmitterHandle& emitter, float gain, float fade) {
    WithEmitter(emitter, [&](SonraEmitter* e) { e->userGain.Restart(gain, fade); });
}

float SonraEngineInternal::GetGain(const EmitterHandle& emitter) {
    float gain = 0.0f;
    // Reads the emitter's targetGain, while GetEmitterGain returns the value last given to
    // SetGain. Both give 0 for a handle that finds nothing.
    WithEmitter(emitter, [&](SonraEmitter* e) { gain = e->targetGain; });
    return gain;
}

float SonraEngineInternal::GetEmitterGain(const EmitterHandle& emitter) {
    float gain = 0.0f;
    WithEmitter(emitter, [&](SonraEmitter* e) { gain = e->userGain.target; });
    return gain;
}

void SonraEngineInternal::SetPitch(const EmitterHandle& emitter, float pitch, float fade) {
    WithEmitter(emitter, [&](SonraEmitter* e) { e->pitchFade.Restart(pitch, fade); });
}

float SonraEngineInternal::GetPitch(const EmitterHandle& emitter) {
    float pitch = 1.0f;
    // Reads targetPitch, not the fade that SetPitch starts, and gives 1 for a handle that finds
    // nothing.
    WithEmitter(emitter, [&](SonraEmitter* e) { pitch = e->targetPitch; });
    return pitch;
}

void SonraEngineInternal::Play(const EmitterHandle& emitter, bool loop, float fadeIn) {
    if (emitter.IsEmpty()) return;
    lockC_.ReadLock();
    if (SonraEmitter* e = ResolveEmitter(emitter)) {
        // AdmitLocked refuses an emitter that is already in a bank, so playing again first gives
        // up the old place. If admitted, it joins at the back as the newest entry.
        banks_.Leave(e);
        const bool admitted = banks_.Admit(e, [&](SonraEmitter* em) {
            SonraLockGuard guard(em->mutex);
            // Playing again starts the sound from its beginning.
            if (em->state == kEmitterPlaying || em->request == kRequestPlay) em->restart = true;
            // After a pause, only the new target is given to the fade; otherwise it starts from
            // silence.
            if (em->request == kRequestPause)
                em->playFade.Restart(1.0f, fadeIn);
            else
                em->playFade.Restart(0.0f, 1.0f, fadeIn);
            em->request = kRequestPlay;
            em->requestedLoop = loop;
        });
        // A refused emitter is stopped at once. It may have been playing from an earlier call, and
        // it has already given up its place.
        if (!admitted) {
            SonraLockGuard guard(e->mutex);
            e->StopLocked(0.0f);
        }
    }
    lockC_.ReadUnlock();
}

void SonraEngineInternal::StopEmitter(SonraEmitter* e, float fadeOut) {
    // Done before the emitter's mutex is taken, which keeps the order of bank mutex first.
    banks_.Leave(e);
    SonraLockGuard guard(e->mutex);
    e->StopLocked(fadeOut);
}

void SonraEngineInternal::Stop(const EmitterHandle& emitter, float fadeOut) {
    if (emitter.IsEmpty()) return;
    lockC_.ReadLock();
    if (SonraEmitter* e = ResolveEmitter(emitter)) StopEmitter(e, fadeOut);
    lockC_.ReadUnlock();
}

void SonraEngineInternal::Pause(const EmitterHandle& emitter, float fadeOut) {
    WithEmitter(emitter, [&](SonraEmitter* e) { e->PauseLocked(fadeOut); });
}

void SonraEngineInternal::Resume(const EmitterHandle& emitter, float fadeIn) {
    WithEmitter(emitter, [&](SonraEmitter* e) { e->ResumeLocked(fadeIn); });
}

template <class Each>
void SonraEngineInternal::ForEachOfGroups(uint32_t mask, Each&& each) {
    // Both maps are walked, so emitters made since the last update are reached as well. The
    // emitter's own mutex is not held when each is called, since StopEmitter locks it itself; each
    // must not create or destroy emitters while these locks are held.
    lockC_.ReadLock();
    lockD_.ReadLock();
    for (auto* map : {&emitters_, &pendingEmitters_})
        for (auto& [key, e] : *map)
            if (mask & (1u << (e->group & (kGroupCount - 1)))) each(e);
    lockD_.ReadUnlock();
    lockC_.ReadUnlock();
}

void SonraEngineInternal::StopGroups(uint32_t mask, float fadeOut) {
    ForEachOfGroups(mask, [&](SonraEmitter* e) { StopEmitter(e, fadeOut); });
}

void SonraEngineInternal::PauseGroups(uint32_t mask, float fadeOut) {
    ForEachOfGroups(mask, [&](SonraEmitter* e) {
        SonraLockGuard guard(e->mutex);
        e->PauseLocked(fadeOut);
    });
}

void SonraEngineInternal::ResumeGroups(uint32_t mask, float fadeIn) {
    ForEachOfGroups(mask, [&](SonraEmitter* e) {
        SonraLockGuard guard(e->mutex);
        e->ResumeLocked(fadeIn);
    });
}

bool SonraEngineInternal::IsValid(const EmitterHandle& emitter) {
    return WithEmitter(emitter, [](SonraEmitter*) {});
}

bool SonraEngineInternal::IsPlaying(const EmitterHandle& emitter) {
    bool playing = false;
    WithEmitter(emitter, [&](SonraEmitter* e) { playing = e->state == kEmitterPlaying || e->request == kRequestPlay; });
    return playing;
}

bool SonraEngineInternal::IsDone(const EmitterHandle& emitter) {
    // A handle whose emitter is already gone counts as done. The two tests match those by which
    // UpdateEmitters retires unreferenced emitters.
    bool done = true;
    WithEmitter(emitter, [&](SonraEmitter* e) {
        done = (e->state == kEmitterInitial && e->request == kRequestNone) ||
               (e->state == kEmitterStopped && e->request == kRequestStop);
    });
    return done;
}

int32_t SonraEngineInternal::GetState(const EmitterHandle& emitter) {
    // Stays 0 for a missing emitter or a state not listed. Playing has bit 0 set in all its forms:
    // 1 when the play fade is complete, 0x11 while it runs with play requested, and 0x21 while it
    // runs under another request.
    int32_t flags = 0;
    WithEmitter(emitter, [&](SonraEmitter* e) {
        switch (e->state) {
        case kEmitterInitial:
        case kEmitterStopped: flags = 4; break;
        case kEmitterPaused: flags = 2; break;
        case kEmitterPlaying: flags = e->playFade.done ? 1 : e->request == kRequestPlay ? 0x11 : 0x21; break;
        default: break;
        }
    });
    return flags;
}

void SonraEngineInternal::SetEmitterVector(const EmitterHandle& emitter, int which, float x, float y, float z) {
    WithEmitter(emitter, [&](SonraEmitter* e) {
        // The same index picks the vector and the flag, so which must be one of the three vector
        // ids; a value other than position or velocity selects the direction.
        float* target = which == kVoicePosition ? e->position : which == kVoiceVelocity ? e->velocity : e->direction;
        target[0] = x, target[1] = y, target[2] = z;
        e->dirty[which] = true;   // 8, 9 and 10
    });
}

void SonraEngineInternal::SetSpatialParams(const EmitterHandle& emitter, const SonraSpatialParams& params) {
    WithEmitter(emitter, [&](SonraEmitter* e) {
        e->spatial = params;
        // The first eight flags belong to the spatial values. Those of the vectors come after them
        // and stay as they are.
        std::fill(e->dirty, e->dirty + 8, true);
    });
}

void SonraEngineInternal::SetEmitterParameters(const EmitterHandle& emitter, const SonraEmitterParameters& params) {
    WithEmitter(emitter, [&](SonraEmitter* e) {
        std::copy(params.position, params.position + 3, e->position);
        e->spatial.referenceDistance = params.referenceDistance;
        e->spatial.maxDistance = params.maxDistance;
        e->spatial.rolloff = params.rolloff;
        e->spatial.relative = params.relative != 0;
        // Flags 0 to 3 stand for relative, maximum distance, reference distance and rolloff, as
        // numbered in Set3DParameter and SetRelative. The cone values are not touched, so they are
        // not marked.
        e->dirty[0] = e->dirty[1] = e->dirty[2] = e->dirty[3] = true;
        e->dirty[kVoicePosition] = true;
    });
}

void SonraEngineInternal::Set3DParameter(const EmitterHandle& emitter, int index, float value) {
    // Index 0 has a null place in the table below because it is the relative setting, which
    // SetRelative handles. This check keeps it from being written through.
    if (index < 1 || index > 7) return;
    WithEmitter(emitter, [&](SonraEmitter* e) {
        float* values[8] = {nullptr,
                            &e->spatial.maxDistance,
                            &e->spatial.referenceDistance,
                            &e->spatial.rolloff,
                            &e->spatial.coneInner,
                            &e->spatial.coneOuter,
                            &e->spatial.coneOuterGain,
                            &e->spatial.eighth};
        *values[index] = value;
        e->dirty[index] = true;
    });
}

void SonraEngineInternal::SetRelative(const EmitterHandle& emitter, int index, int32_t value) {
    if (index != 0) return;
    WithEmitter(emitter, [&](SonraEmitter* e) {
        e->spatial.relative = value;
        e->dirty[0] = true;
    });
}

void SonraEngineInternal::SetBusName(const EmitterHandle& emitter, int slot, const char* name) {
    if (slot != 0 || !name || !*name) return;
    WithEmitter(emitter, [&](SonraEmitter* e) {
        // A name still waiting is freed before it is replaced, so the last call counts.
        SonraFree(e->pendingBusName);
        e->pendingBusName = CopyText(name);
    });
}

bool SonraEngineInternal::SelectEventItem(const EmitterHandle& emitter, const char* name) {
    // The name is kept in a field of 32 bytes: a longer one would not fit.
    if (!name || std::strlen(name) >= size_t(kSelectedEntrySize)) return false;
    // Stays false for a handle that finds nothing, for data that is not a music stream, and for an
    // emitter that has no cursor at the moment.
    bool selected = false;
    WithEmitter(emitter, [&](SonraEmitter* e) {
        if (e->decoderType != kDecoderMusicStream || !e->cursor) return;
        e->cursor->SetStateByName(name);
        e->selectionPending = true;
        std::strcpy(e->selectedEntry, name);
        selected = true;
    });
    return selected;
}

void SonraEngineInternal::SetStateCallback(const EmitterHandle& emitter, EmitterStateCallback callback, void* user) {
    WithEmitter(emitter, [&](SonraEmitter* e) {
        e->stateCallback = callback;
        e->callbackUser = user;
    });
}

void SonraEngineInternal::FinishEmittersAfterInterruption() {
    lockC_.ReadLock();
    for (auto& [key, e] : emitters_) {
        bool loops;
        {
            // The guard ends before StopEmitter, which takes the bank mutex and then this same
            // mutex itself.
            SonraLockGuard guard(e->mutex);
            loops = e->appliedLoop;
        }
        // One-shots do not come back after an interruption.
        if (!loops) StopEmitter(e, 0.0f);
        // A step of 100 at zero gain runs out shorter fades right here, so the stop need not wait
        // for later updates.
        e->Step(100.0f, 0.0f);
    }
    lockC_.ReadUnlock();
}

// --- priority banks -----------------------------------------------------------------------------

SonraPriorityBanks::SonraPriorityBanks() {
    // Room for as many places as a sound pack's bank asks for, so that playing a sound on the
    // game's thread does not allocate.
    for (Bank& b : banks_) b.entries.reserve(64);
}

bool SonraPriorityBanks::SetParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour) {
    // A refused call leaves the bank as it was. Lowering the limit does not throw anyone out: with
    // five playing and a new limit of two, the five stay until they stop or are stolen.
    if (bank < 0 || bank >= kBankCount || maxPlaybacks > kMaxBankPlaybacks) return false;
    SonraLockGuard guard(mutex_);
    Bank& b = banks_[bank];
    b.parameters = {threshold, maxPlaybacks, behaviour};
    // Room for the places the sound pack asks for; a bank of thousands grows as it fills.
    if (maxPlaybacks > 0) b.entries.reserve(size_t(std::min(maxPlaybacks, 64)));
    return true;
}

SonraBank SonraPriorityBanks::Get(int bank) {
    SonraLockGuard guard(mutex_);
    return bank >= 0 && bank < kBankCount ? banks_[bank].parameters : SonraBank{};
}

int32_t SonraPriorityBanks::Entries(int bank) {
    SonraLockGuard guard(mutex_);
    return bank >= 0 && bank < kBankCount ? int32_t(banks_[bank].entries.size()) : 0;
}

// Needs the bank mutex, which Admit holds. It only settles the entries; Admit sets inBank
// afterwards.
bool SonraPriorityBanks::AdmitLocked(SonraEmitter* e) {
    if (!e || e->bank < 0 || e->bank >= kBankCount || e->inBank) return false;
    Bank& b = banks_[e->bank];
    const int32_t p = e->priority;
    if (p < b.parameters.threshold) return false;
    auto& entries = b.entries;
    // Compared as signed 64-bit numbers: converted to an unsigned size, a limit of -1 would look
    // huge, whereas here it means there is no free place.
    if (int64_t(entries.size()) < int64_t(b.parameters.maxPlaybacks)) {
        entries.push_back({e, p});
        return true;
    }
    auto victim = entries.end();
    switch (b.parameters.behaviour) {
    // New entries go to the back, so the front one has been in the bank longest. It is taken
    // regardless of priority.
    case 0: victim = entries.begin(); break;
    case 1:
    case 2: {
        // Finds the lowest priority, and the oldest among equals because the comparison is strict.
        // With entries 3, 1, 1 and a newcomer of 1, behaviour 1 refuses it, as 1 < 1 is false,
        // while behaviour 2 takes the place of the first 1.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (victim == entries.end() || it->priority < victim->priority) victim = it;
        if (victim == entries.end()) return false;
        const bool below = b.parameters.behaviour == 1 ? victim->priority < p : victim->priority <= p;
        if (!below) return false;
        break;
    }
    default: return false;
    }
    if (victim != entries.end()) {
        if (SonraEmitter* stolen = victim->emitter) {
            // Cleared here because the entry is erased below; a later Leave for this emitter then
            // returns at once.
            stolen->inBank = false;
            SonraLockGuard guard(stolen->mutex);
            stolen->StopLocked(0.0f);
        }
        entries.erase(victim);
    }
    entries.push_back({e, p});
    return true;
}

void SonraPriorityBanks::Leave(SonraEmitter* e) {
    SonraLockGuard guard(mutex_);
    // Does nothing for an emitter without a place, so Play, StopEmitter and DestroyEmitter can
    // call it without asking first.
    if (!e->inBank || e->bank < 0 || e->bank >= kBankCount) return;
    auto& entries = banks_[e->bank].entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->emitter != e) continue;
        entries.erase(it);
        // One match is enough, since AdmitLocked does not let an emitter in twice.
        break;
    }
    e->inBank = false;
}

void SonraPriorityBanks::DropFinished() {
    SonraLockGuard guard(mutex_);
    for (Bank& b : banks_) {
        auto& entries = b.entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry& entry) {
                                         SonraEmitter* e = entry.emitter;
                                         if (!e) return true;
                                         SonraLockGuard hold(e->mutex);
                                         // An emitter keeps its place while it plays or has been
                                         // asked to. One that is paused, with no play request,
                                         // gives it up like a stopped one.
                                         if (e->state == kEmitterPlaying || e->request == kRequestPlay) return false;
                                         e->inBank = false;
                                         return true;
                                     }),
                      entries.end());
    }
}

void* SonraMpcAlloc(size_t size, const char* sourceFile, const char*) {
    // The caller's file name serves as the tag of the allocation, with a fixed one when there is
    // none. The last parameter is not used.
    return MemAllocTagged(size, sourceFile ? sourceFile : "mpc");
}

void SonraMpcFree(void* pointer) {
    SonraFree(pointer);
}

} // namespace sonra

