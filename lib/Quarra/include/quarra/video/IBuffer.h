#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// What a buffer holds.
enum E_BUFFER_TYPE : uint8_t { EBT_VERTEX = 0, EBT_INDEX = 1 };

// How often a buffer changes. EBU_CLIENT is the usage of the driver's scratch and batch
// buffers: the base never marks those dirty by itself, their users do.
enum E_BUFFER_USAGE : uint8_t { EBU_STATIC = 0, EBU_DYNAMIC = 1, EBU_STREAM = 2, EBU_SYSTEM = 3, EBU_CLIENT = 4 };

// The usage's name ("Static", "Dynamic", "Stream", "System"); null for the others.
const char* getBufferUsageName(uint32_t usage);

// The state bits of IBuffer::Flags.
enum E_BUFFER_FLAG : uint8_t {
    // Data is owned and freed with delete[] when it is replaced or the buffer is reset.
    EBF_OWNS_DATA = 0x01,
    // The client copy holds changes that the GPU copy lacks.
    EBF_CLIENT_NEWER = 0x02,
    // GPU storage must be created or completely reloaded.
    EBF_RELOAD_GPU = 0x04,
    // The GPU copy holds changes that the client copy lacks.
    EBF_GPU_NEWER = 0x08,
    EBF_GPU_STORAGE = 0x10,
    // Driver-specific; cleared together with EBF_GPU_STORAGE.
    EBF_DRIVER = 0x20,
    // Mapped through the GPU storage.
    EBF_GPU_MAPPED = 0x40,
};

// Accesses of map and mapRange. EBA_WRITE_ONLY and EBA_READ_WRITE may map the GPU storage
// directly; an access of EBA_READ_WRITE or above counts as a write when the mapping ends.
enum E_BUFFER_ACCESS : uint32_t {
    EBA_PLAIN = 0,
    EBA_READ = 1,
    EBA_WRITE_ONLY = 2,
    EBA_READ_WRITE = 3,
    // Writes through the client copy.
    EBA_CLIENT_WRITE = 4,
};

// A block of vertex or index data that may live in two places: a client copy in main memory
// and GPU storage. The base keeps the client copy, its ownership, the dirty range and the bits
// that say which copy is newer; a driver supplies the GPU side.
//
// Owned client data is freed with delete[] of uint8_t, so blocks handed over with ownership
// must come from new uint8_t[]. The base takes no lock.
class IBuffer : public virtual IRefCounted {
public:
    // The buffer starts over data (owned when flags has EBF_OWNS_DATA) with the whole buffer
    // dirty; unless the usage is EBU_CLIENT it is marked dirty.
    IBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, uint8_t flags);
    ~IBuffer() override;

    // Replaces the client copy. Size 0 resets the buffer (owned data is freed, nothing is
    // left); otherwise a new pointer frees the old owned data and is marked, and the same
    // pointer only updates size and ownership. Null data always counts as owned. Returns the
    // flags.
    virtual uint8_t setData(uint32_t size, void* data, bool owns);

    // Creates or reloads the GPU storage as the state bits require; flag 0x1 then drops the
    // client copy. The second argument is the driver's wait limit for posted work.
    virtual void bind(uint32_t flags, uint32_t timeout) = 0;
    // Destroys the GPU storage: clears EBF_GPU_STORAGE and EBF_DRIVER, and when Size is not 0
    // makes the client copy count as newer (clears EBF_GPU_NEWER, sets EBF_CLIENT_NEWER).
    virtual void releaseGpuStorage() = 0;
    // Maps the GPU storage and sets EBF_GPU_MAPPED; null when the driver cannot.
    virtual void* mapGpu(uint32_t access) = 0;
    // Ends a GPU mapping and clears EBF_GPU_MAPPED.
    virtual void unmapGpu() = 0;
    virtual void* getGpuMapping() const = 0;
    // A new buffer of the driver's kind with the same type, usage and size, over the data that
    // getCopyData gives.
    virtual RefPtr<IBuffer> createCopy() = 0;
    // Writes a byte range straight into the GPU storage.
    virtual void updateGpu(uint32_t offset, uint32_t length, const void* source, uint32_t flags,
                           uint32_t timeout) = 0;

    // Where bit 0 writes the range into the client copy (when there is one) and, unless bit 1
    // is given too, marks it newer and widens the dirty range; where bit 1 writes it into the
    // GPU storage through updateGpu (not for EBU_CLIENT) and, without bit 0, marks the GPU copy
    // newer. flags and timeout go to updateGpu. The range must lie inside the buffer.
    void writeData(uint32_t offset, uint32_t length, const void* source, uint32_t where, uint32_t flags = 0,
                   uint32_t timeout = 0);
    // Makes the buffer own its client copy by copying borrowed data; false when it already
    // owns it, when there is nothing to copy, or when memory is exhausted.
    bool ensureOwnData();

    // Maps the buffer for an access; nested calls share the outermost mapping. Null when there
    // is neither a client copy nor GPU storage.
    void* map(uint32_t access);
    // Maps the buffer and returns the mapping plus begin; the dirty range grows by
    // [begin, end].
    void* mapRange(uint32_t access, uint32_t begin, uint32_t end);
    // Ends one level of mapping; the outermost one unmaps the GPU storage or, after a write
    // access to the client copy, marks the buffer dirty (unless the usage is EBU_CLIENT).
    void unmap();

    // The marking rule that writers of the client copy follow: EBF_RELOAD_GPU when there is no
    // GPU storage, EBF_CLIENT_NEWER when there is a client copy. Users of EBU_CLIENT buffers
    // call it themselves.
    void markDirty();
    // Widens the dirty range to include [begin, end].
    void addDirtyRange(uint32_t begin, uint32_t end);

    uint32_t getMapCount() const { return MapState & 0x1F; }
    uint32_t getMapAccess() const { return uint32_t(MapState) >> 5; }
    // Records a mapping of the access with a nesting count of 1.
    void setMapState(uint32_t access) { MapState = uint8_t(((access & 7) << 5) | 1); }

    // The client copy, or null.
    void* Data = nullptr;
    uint32_t Size = 0;
    // The byte range of the client copy changed since the last upload; empty when the begin
    // lies above the end.
    uint32_t DirtyBegin = 0;
    uint32_t DirtyEnd = 0xFFFFFFFF;
    uint8_t Type = EBT_VERTEX;
    uint8_t Usage = EBU_STATIC;
    uint8_t Flags = 0;
    // Low 5 bits: nesting count of map calls; high 3 bits: access of the outermost mapping.
    uint8_t MapState = 0;

protected:
    struct SCopyData {
        void* Data;
        bool Owns;
    };
    // The client data a copy of this buffer starts with. Owned bytes are duplicated, so that
    // each buffer frees only its own block; borrowed bytes stay borrowed (same pointer, not
    // owned). Without a client copy the contents are read through map into a new owned block,
    // zero-filled when nothing can be read. Data is null when Size is 0 or memory is exhausted.
    SCopyData getCopyData();

private:
    // Frees owned data and leaves the buffer empty.
    void reset();
    void freeData();
};

} // namespace quarra
