#pragma once
// Counted handles that name a data object or an emitter of the engine core by a 64-bit key. A
// handle keeps the address of the process-wide core pointer, so that it notices when the engine
// is gone; a stale or empty handle makes every operation a no-op. It also remembers where it last
// found its object and the generation of the object's slot then: while no object of that slot
// died since, the core uses the pointer without searching its maps.
#include <atomic>
#include <cstdint>

namespace sonra {

class SonraEngineInternal;

struct SonraKey {
    uint32_t id = 0xFFFFFFFFu;   // low word
    int32_t serial = -1;         // high word
    uint64_t Value() const { return uint64_t(uint32_t(serial)) << 32 | id; }
    bool IsEmpty() const { return id == 0xFFFFFFFFu && serial == -1; }
    bool operator==(const SonraKey& other) const { return id == other.id && serial == other.serial; }
    bool operator!=(const SonraKey& other) const { return !(*this == other); }
    // Ordered as (serial, id).
    bool operator<(const SonraKey& other) const {
        return serial != other.serial ? serial < other.serial : id < other.id;
    }
    static SonraKey FromCounter(uint64_t counter) { return {uint32_t(counter), int32_t(uint32_t(counter >> 32))}; }
};

// The process-wide core pointer (null until the first SonraEngine::GetInstance and after the
// engine is destroyed).
using CorePointer = std::atomic<SonraEngineInternal*>;
const CorePointer* CorePointerAddress();

class SonraCounted;

// What the two handle kinds share: the key, the cache stamp and the core they belong to.
class SonraHandle {
public:
    virtual ~SonraHandle() = default;

    uint64_t GetKey() const { return key_.Value(); }
    const SonraKey& Key() const { return key_; }
    bool IsEmpty() const { return key_.IsEmpty(); }
    SonraCounted* GetCachedObject() const { return cached_.load(std::memory_order_relaxed); }
    void GetCacheStamp(int32_t* generation, int32_t* slot) const {
        *generation = generation_.load(std::memory_order_relaxed);
        *slot = slot_.load(std::memory_order_relaxed);
    }
    // The core that stamped the handle comes with the stamp: a pointer of an engine destroyed
    // since is never used. Any stamp a thread writes is a true one (the pointer of the key's only
    // object, and a generation read while it lived), so threads sharing a handle may race here.
    void SetCacheStamp(int32_t generation, int32_t slot, SonraCounted* object, uint32_t coreSerial) const {
        generation_.store(generation, std::memory_order_relaxed);
        slot_.store(slot, std::memory_order_relaxed);
        cached_.store(object, std::memory_order_relaxed);
        coreSerial_.store(coreSerial, std::memory_order_relaxed);
    }
    uint32_t GetStampCore() const { return coreSerial_.load(std::memory_order_relaxed); }
    // The core the handle belongs to, or null when the engine is gone (or the handle is empty).
    SonraEngineInternal* Core() const;

    bool operator==(const SonraHandle& other) const { return key_ == other.key_; }
    bool operator!=(const SonraHandle& other) const { return !(key_ == other.key_); }

protected:
    SonraHandle() = default;
    SonraHandle(const SonraHandle& other) { CopyFields(other); }
    SonraHandle& operator=(const SonraHandle& other) {
        CopyFields(other);
        return *this;
    }
    void CopyFields(const SonraHandle& other);
    void Clear();

    SonraKey key_;
    // The cache may be refreshed by any operation, also through a const handle.
    mutable std::atomic<int32_t> generation_{0};
    mutable std::atomic<int32_t> slot_{0};
    mutable std::atomic<SonraCounted*> cached_{nullptr};
    mutable std::atomic<uint32_t> coreSerial_{0};
    const CorePointer* core_ = nullptr;
    SonraCounted* created_ = nullptr;   // the object at creation
};

class DataHandle : public SonraHandle {
public:
    DataHandle() = default;
    // Made by the core for an object it just found or made; takes a reference.
    DataHandle(SonraCounted* object, int32_t generation, uint32_t coreSerial);
    DataHandle(const DataHandle& other);
    DataHandle& operator=(const DataHandle& other);
    ~DataHandle() override;
    // Lets go of the object (the data object is queued for release) and becomes empty.
    void Reset();
};

class EmitterHandle : public SonraHandle {
public:
    EmitterHandle() = default;
    EmitterHandle(SonraCounted* object, int32_t generation, uint32_t coreSerial);
    EmitterHandle(const EmitterHandle& other);
    EmitterHandle& operator=(const EmitterHandle& other);
    ~EmitterHandle() override;
    void Reset();
};

} // namespace sonra
