#include "sonra/core/SonraEngineInternal.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>

namespace sonra {

// One loaded sound: a stream source and a decoder over it.
class DataObject : public SonraObject {
public:
    SonraKey key;
    StreamSource* source = nullptr;
    DecoderFactory* decoder = nullptr;
    AudioFormat format;
    int32_t loadState = kDataReady;
    int32_t loadingMode = kLoadStream;
    int32_t group = 0;
    int32_t bank = 0;
    int32_t uid = -1;
    int32_t references = 0;
    bool queued = false;
    SonraMutex mutex;
    DataObject* next = nullptr;        // in the data map or the pending map
    DataObject* nextQueued = nullptr;  // in the load-and-release queue

    ~DataObject() {
        delete decoder;
        delete source;
    }
};

namespace {

// The format a decoder reads from a source (channels 0 when it cannot).
AudioFormat ReadFormat(StreamSource* source, DecoderFactory* decoder) {
    AudioFormat format;
    StreamCursor* stream = source->CreateCursor();
    if (!stream) return format;
    if (DecoderCursor* cursor = decoder->CreateCursor(stream)) {
        format = cursor->GetFormat();
        decoder->DestroyCursor(cursor);
    }
    source->DestroyCursor(stream);
    return format;
}

bool Unlink(DataObject** list, DataObject* object) {
    for (DataObject** link = list; *link; link = &(*link)->next) {
        if (*link != object) continue;
        *link = object->next;
        return true;
    }
    return false;
}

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
    delete object->decoder;
    delete object->source;
    object->source = source;
    object->decoder = decoder;
    return true;
}

} // namespace

SonraEngineInternal::SonraEngineInternal() {
    std::fill(effective_, effective_ + kGroupCount, 1.0f);
}

SonraEngineInternal::~SonraEngineInternal() {
    if (driver_) driver_->Shutdown();
    delete driver_;
    for (DataObject* list : {data_, pending_}) {
        while (list) {
            DataObject* next = list->next;
            delete list;
            list = next;
        }
    }
}

SonraOutputDriver* SonraEngineInternal::CreateDriver() {
    return nullptr;
}

void SonraEngineInternal::Init() {
    SonraLockGuard guard(engineMutex_);
    if (driver_) return;
    driver_ = CreateDriver();
    if (driver_) driver_->Init();
}

void SonraEngineInternal::Suspend() {
    SonraLockGuard guard(engineMutex_);
    if (!driver_) return;
    if (suspendCount_ == 0) driver_->Suspend();
    ++suspendCount_;
}

void SonraEngineInternal::Resume() {
    SonraLockGuard guard(engineMutex_);
    if (!driver_ || suspendCount_ == 0) return;
    if (suspendCount_ == 1) driver_->Resume();
    --suspendCount_;
}

bool SonraEngineInternal::IsSuspended() {
    SonraLockGuard guard(engineMutex_);
    return suspendCount_ > 0;
}

bool SonraEngineInternal::SetBankParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour) {
    // More places than this could not be reserved; the sound pack uses a handful.
    if (bank < 0 || bank >= kBankCount || maxPlaybacks > 536870911) return false;
    SonraLockGuard guard(bankMutex_);
    banks_[bank] = {threshold, maxPlaybacks, behaviour};
    return true;
}

SonraBank SonraEngineInternal::GetBank(int bank) {
    SonraLockGuard guard(bankMutex_);
    return bank >= 0 && bank < kBankCount ? banks_[bank] : SonraBank{};
}

void SonraEngineInternal::SetMasterGain(float gain, float fade) {
    gain = std::clamp(gain, 0.0f, 1.0f);
    SonraLockGuard guard(engineMutex_);
    master_.Restart(gain, fade + 0.001f);
}

void SonraEngineInternal::SetGroupGain(uint32_t mask, float gain, float fade) {
    ApplyGroupGain(mask, gain, fade);
}

void SonraEngineInternal::ApplyGroupGain(uint32_t mask, float gain, float fade) {
    if (!mask) return;
    gain = std::clamp(gain, 0.0f, 1.0f);
    SonraLockGuard guard(engineMutex_);
    for (int i = 0; i < kGroupCount; ++i)
        if (mask & (1u << i)) groups_[i].Restart(gain, fade + 0.001f);
}

float SonraEngineInternal::GetGroupGain(int group) {
    if (group < 0 || group >= kGroupCount) return 0.0f;
    SonraLockGuard guard(engineMutex_);
    return groups_[group].target;
}

float SonraEngineInternal::GetEffectiveGroupGain(int group) {
    if (group < 0 || group >= kGroupCount) return 0.0f;
    SonraLockGuard guard(engineMutex_);
    return effective_[group];
}

float SonraEngineInternal::GetMasterGainValue() {
    SonraLockGuard guard(engineMutex_);
    return master_.Value();
}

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

void SonraEngineInternal::Update(float dt) {
    lastDt_.store(dt, std::memory_order_relaxed);
    GenericUpdate(std::clamp(dt, 0.0f, 0.1f));
}

void SonraEngineInternal::GenericUpdate(float dt) {
    SonraLockGuard guard(engineMutex_);
    if (suspendCount_ > 0) return;
    if (driver_) {
        const void* values[kDriverParamCount] = {&dopplerFactor_,     &speedOfSound_,     &distanceModel_,
                                                 &reserved_,          listenerPosition_, listenerVelocity_,
                                                 listenerOrientation_};
        for (int id = 0; id < kDriverParamCount; ++id) {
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
}

// --- data objects -----------------------------------------------------------------------------

DataObject* SonraEngineInternal::FindLocked(const SonraKey& key, DataObject* list) {
    for (DataObject* o = list; o; o = o->next)
        if (o->key == key) return o;
    return nullptr;
}

template <class Work>
bool SonraEngineInternal::WithData(const SonraKey& key, Work&& work) {
    if (key.IsEmpty()) return false;
    lockA_.ReadLock();
    if (DataObject* o = FindLocked(key, data_)) {
        o->mutex.Lock();
        work(o);
        o->mutex.Unlock();
        lockA_.ReadUnlock();
        return true;
    }
    lockA_.ReadUnlock();
    lockB_.ReadLock();
    DataObject* o = FindLocked(key, pending_);
    if (o) {
        o->mutex.Lock();
        work(o);
        o->mutex.Unlock();
    }
    lockB_.ReadUnlock();
    return o != nullptr;
}

void SonraEngineInternal::AddDataRef(const SonraKey& key) {
    WithData(key, [](DataObject* o) { ++o->references; });
}

void SonraEngineInternal::ReleaseDataRef(const SonraKey& key) {
    DataObject* unreferenced = nullptr;
    WithData(key, [&](DataObject* o) {
        if (--o->references == 0 && !o->queued) {
            o->queued = true;
            unreferenced = o;
        }
    });
    // Destroyed by the next pre-update step, on the update thread.
    if (unreferenced) Enqueue(unreferenced);
}

void SonraEngineInternal::Enqueue(DataObject* object) {
    SonraLockGuard guard(queueMutex_);
    object->nextQueued = nullptr;
    if (queueTail_) queueTail_->nextQueued = object;
    else queueHead_ = object;
    queueTail_ = object;
}

DataHandle SonraEngineInternal::Publish(DataObject* object, bool queue) {
    lockA_.WriteLock();   // the key counter lives with the data map
    object->key = {nextKey_++, 0};
    lockA_.WriteUnlock();
    if (queue) object->queued = true;
    lockB_.WriteLock();
    object->next = pending_;
    pending_ = object;
    lockB_.WriteUnlock();
    if (queue) Enqueue(object);
    return DataHandle(object->key);
}

DataObject* SonraEngineInternal::MakeData(int streamType, const void* streamParams, int decoderType,
                                          const void* decoderParams, int group) {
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
    object->loadState = kDataWaiting;
    object->loadingMode = loadingMode;
    return Publish(object, true);
}

DataHandle SonraEngineInternal::DecodeData(const DataHandle& handle) {
    AudioFormat format;
    void* pcm = nullptr;
    int32_t bytes = 0;
    WithData(handle.Key(), [&](DataObject* o) {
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
    if (!AdoptPcm(object, pcm, bytes, format)) {
        delete object;
        return DataHandle();
    }
    object->format = format;
    object->format.totalFrames = format.FrameBytes() > 0 ? bytes / format.FrameBytes() : 0;
    return Publish(object, false);
}

void SonraEngineInternal::SetDataHandleBank(const DataHandle& handle, int bank) {
    WithData(handle.Key(), [&](DataObject* o) { o->bank = bank; });
}

void SonraEngineInternal::SetDataHandleSound(const DataHandle& handle, int uid) {
    WithData(handle.Key(), [&](DataObject* o) { o->uid = uid; });
}

int32_t SonraEngineInternal::GetDataLoadState(const DataHandle& handle) {
    int32_t state = -2;
    WithData(handle.Key(), [&](DataObject* o) { state = o->loadState; });
    return state;
}

int32_t SonraEngineInternal::DecodeAll(const DataHandle& handle, void* buffer, int32_t bytes, AudioFormat* format) {
    int32_t written = -1;
    WithData(handle.Key(), [&](DataObject* o) {
        if (o->loadState != kDataReady) return;
        if (format) *format = o->format;
        written = DecodeInto(o->source, o->decoder, buffer, bytes);
    });
    return written;
}

void SonraEngineInternal::GetCounters(SonraCounters* counters) {
    if (!counters) return;
    *counters = {};
    lockA_.ReadLock();
    for (DataObject* o = data_; o; o = o->next) ++counters->data;
    lockA_.ReadUnlock();
    lockB_.ReadLock();
    for (DataObject* o = pending_; o; o = o->next) ++counters->pendingData;
    lockB_.ReadUnlock();
}

void SonraEngineInternal::GenericPreUpdate() {
    {
        SonraLockGuard guard(engineMutex_);
        if (suspendCount_ > 0) return;
    }
    lockA_.WriteLock();
    lockB_.WriteLock();
    while (pending_) {
        DataObject* o = pending_;
        pending_ = o->next;
        o->next = data_;
        data_ = o;
    }
    lockB_.WriteUnlock();
    lockA_.WriteUnlock();

    int32_t count = 0;
    queueMutex_.Lock();
    for (DataObject* o = queueHead_; o; o = o->nextQueued) ++count;
    queueMutex_.Unlock();
    for (int32_t n = 0; n < count; ++n) {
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
        if (o->references == 0 || o->loadState == kDataFailed) {
            o->mutex.Unlock();
            bool unlinked = Unlink(&data_, o);
            lockA_.WriteUnlock();
            // Made since this step merged the maps: still in the pending map.
            if (!unlinked) {
                lockB_.WriteLock();
                Unlink(&pending_, o);
                lockB_.WriteUnlock();
            }
            DestroyData(o);
            continue;
        }
        o->queued = false;
        o->mutex.Unlock();
        lockA_.WriteUnlock();
        lockA_.ReadLock();
        o->mutex.Lock();
        if (o->loadState == kDataWaiting) LoadQueued(o);
        o->mutex.Unlock();
        lockA_.ReadUnlock();
    }
}

void SonraEngineInternal::LoadQueued(DataObject* o) {
    if (o->loadingMode == kLoadToMemory) {
        const int32_t size = o->source->GetSize();
        void* bytes = size > 0 ? SonraAlloc(size_t(size)) : nullptr;
        int32_t read = 0;
        if (bytes) {
            if (StreamCursor* stream = o->source->CreateCursor()) {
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
        if (!memory) {
            SonraFree(bytes);
            o->loadState = kDataFailed;
            return;
        }
        delete o->source;
        o->source = memory;
    }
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
        if (!AdoptPcm(o, pcm, bytes, o->format)) {
            o->loadState = kDataFailed;
            return;
        }
        o->format.totalFrames = bytes / o->format.FrameBytes();
    }
    o->loadState = kDataReady;
}

void SonraEngineInternal::DestroyData(DataObject* object) {
    delete object;
}

void* SonraMpcAlloc(size_t size, const char* sourceFile, const char*) {
    return MemAllocTagged(size, sourceFile ? sourceFile : "mpc");
}

void SonraMpcFree(void* pointer) {
    SonraFree(pointer);
}

} // namespace sonra
