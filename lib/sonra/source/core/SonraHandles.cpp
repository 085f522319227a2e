#include "sonra/core/SonraHandles.h"

#include "sonra/core/SonraEngineInternal.h"

namespace sonra {

SonraEngineInternal* SonraHandle::Core() const {
    return core_ && !key_.IsEmpty() ? core_->load(std::memory_order_acquire) : nullptr;
}

void SonraHandle::CopyFields(const SonraHandle& other) {
    key_ = other.key_;
    int32_t generation = 0, slot = 0;
    other.GetCacheStamp(&generation, &slot);
    SetCacheStamp(generation, slot, other.GetCachedObject(), other.GetStampCore());
    core_ = other.core_;
    created_ = other.created_;
}

void SonraHandle::Clear() {
    key_ = SonraKey();
    SetCacheStamp(0, 0, nullptr, 0);
    core_ = nullptr;
    created_ = nullptr;
}

namespace {

// The fields of a handle the core makes for an object it holds safely.
template <class Handle>
void Stamp(Handle& handle, SonraKey& key, const CorePointer*& core, SonraCounted*& created, SonraCounted* object,
           int32_t generation, uint32_t coreSerial) {
    key = object->key;
    core = CorePointerAddress();
    created = object;
    handle.SetCacheStamp(generation, object->slot, object, coreSerial);
    object->AddRef();
}

} // namespace

// --- data handles -------------------------------------------------------------------------------

DataHandle::DataHandle(SonraCounted* object, int32_t generation, uint32_t coreSerial) {
    Stamp(*this, key_, core_, created_, object, generation, coreSerial);
}

DataHandle::DataHandle(const DataHandle& other) : SonraHandle(other) {
    if (SonraEngineInternal* core = Core()) core->AddRef(*this);
}

DataHandle& DataHandle::operator=(const DataHandle& other) {
    if (this == &other || *this == other) return *this;
    Reset();
    SonraHandle::operator=(other);
    if (SonraEngineInternal* core = Core()) core->AddRef(*this);
    return *this;
}

DataHandle::~DataHandle() {
    Reset();
}

void DataHandle::Reset() {
    // A handle that outlives the engine finds no core and lets go of nothing.
    if (SonraEngineInternal* core = Core()) core->Release(*this);
    Clear();
}

// --- emitter handles ----------------------------------------------------------------------------

EmitterHandle::EmitterHandle(SonraCounted* object, int32_t generation, uint32_t coreSerial) {
    Stamp(*this, key_, core_, created_, object, generation, coreSerial);
}

EmitterHandle::EmitterHandle(const EmitterHandle& other) : SonraHandle(other) {
    if (SonraEngineInternal* core = Core()) core->AddRef(*this);
}

EmitterHandle& EmitterHandle::operator=(const EmitterHandle& other) {
    if (this == &other || *this == other) return *this;
    Reset();
    SonraHandle::operator=(other);
    if (SonraEngineInternal* core = Core()) core->AddRef(*this);
    return *this;
}

EmitterHandle::~EmitterHandle() {
    Reset();
}

void EmitterHandle::Reset() {
    if (SonraEngineInternal* core = Core()) core->Release(*this);
    Clear();
}

} // namespace sonra
