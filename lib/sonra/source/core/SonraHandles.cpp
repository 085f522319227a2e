/*
 * Handles to engine objects: a handle holds its object's key, a cached slot, generation and object
 * pointer, and the address of the core pointer. Data and emitter handles share their steps through
 * templates: copying adds a reference through the core, while resetting or destroying gives it
 * back and then blanks the fields. The core is looked up anew for each such step, because it may
 * be gone by then.
 */
#include "sonra/core/SonraHandles.h"

#include "sonra/core/SonraEngineInternal.h"

namespace sonra {

SonraEngineInternal* SonraHandle::Core() const {
    // An empty key or unset address yields null, which the reference helpers take as nothing to
    // count.
    return core_ && !key_.IsEmpty() ? core_->load(std::memory_order_acquire) : nullptr;
}

// Takes no reference; the derived handle adds its own once the fields are in place, since the core
// finds the object through them.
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
    // The first reference is taken on the object directly; copies of the handle go through the
    // core instead.
    object->AddRef();
}

// Both handle kinds count their object the same way; only the core's map differs.
template <class Handle>
void TakeReference(Handle& handle) {
    if (SonraEngineInternal* core = handle.Core()) core->AddRef(handle);
}

template <class Handle>
void DropReference(Handle& handle) {
    // A handle that outlives the engine finds no core and lets go of nothing.
    if (SonraEngineInternal* core = handle.Core()) core->Release(handle);
}

} // namespace

// --- data handles -------------------------------------------------------------------------------

DataHandle::DataHandle(SonraCounted* object, int32_t generation, uint32_t coreSerial) {
    Stamp(*this, key_, core_, created_, object, generation, coreSerial);
}

DataHandle::DataHandle(const DataHandle& other) : SonraHandle(other) {
    TakeReference(*this);
}

DataHandle& DataHandle::operator=(const DataHandle& other) {
    // Without the self test, Reset would blank the source before it is copied. Equal handles keep
    // the reference already held.
    if (this == &other || *this == other) return *this;
    Reset();
    SonraHandle::operator=(other);
    TakeReference(*this);
    return *this;
}

DataHandle::~DataHandle() {
    Reset();
}

void DataHandle::Reset() {
    // The release needs the key and core address, so it comes before Clear. Afterwards Core()
    // yields null, which makes a second Reset harmless.
    DropReference(*this);
    Clear();
}

// --- emitter handles ----------------------------------------------------------------------------

EmitterHandle::EmitterHandle(SonraCounted* object, int32_t generation, uint32_t coreSerial) {
    Stamp(*this, key_, core_, created_, object, generation, coreSerial);
}

EmitterHandle::EmitterHandle(const EmitterHandle& other) : SonraHandle(other) {
    TakeReference(*this);
}

EmitterHandle& EmitterHandle::operator=(const EmitterHandle& other) {
    if (this == &other || *this == other) return *this;
    Reset();
    SonraHandle::operator=(other);
    TakeReference(*this);
    return *this;
}

EmitterHandle::~EmitterHandle() {
    Reset();
}

void EmitterHandle::Reset() {
    DropReference(*this);
    Clear();
}

} // namespace sonra
