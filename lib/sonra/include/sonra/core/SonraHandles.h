#pragma once
// Counted handles that name a data object or an emitter of the engine core by a 64-bit key. A
// handle keeps the address of the process-wide core pointer, so that it notices when the engine
// is gone; a stale or empty handle makes every operation a no-op.
#include <atomic>
#include <cstdint>

namespace sonra {

class SonraEngineInternal;

struct SonraKey {
    uint32_t id = 0xFFFFFFFFu;
    int32_t serial = -1;
    uint64_t Value() const { return uint64_t(id) << 32 | uint32_t(serial); }
    bool IsEmpty() const { return id == 0xFFFFFFFFu && serial == -1; }
    bool operator==(const SonraKey& other) const { return id == other.id && serial == other.serial; }
};

// The process-wide core pointer (null until the first SonraEngine::GetInstance and after the
// engine is destroyed).
using CorePointer = std::atomic<SonraEngineInternal*>;
const CorePointer* CorePointerAddress();

class DataHandle {
public:
    DataHandle() = default;
    // Takes a reference of the object the key names (the core makes handles).
    explicit DataHandle(SonraKey key);
    DataHandle(const DataHandle& other);
    DataHandle& operator=(const DataHandle& other);
    virtual ~DataHandle();

    uint64_t GetKey() const { return key_.Value(); }
    const SonraKey& Key() const { return key_; }
    bool IsEmpty() const { return key_.IsEmpty(); }
    void Reset();

private:
    SonraKey key_;
    const CorePointer* core_ = nullptr;
};

class EmitterHandle {
public:
    EmitterHandle() = default;
    virtual ~EmitterHandle() = default;

    uint64_t GetKey() const { return key_.Value(); }
    const SonraKey& Key() const { return key_; }
    bool IsEmpty() const { return key_.IsEmpty(); }

private:
    SonraKey key_;
    const CorePointer* core_ = nullptr;
};

} // namespace sonra
