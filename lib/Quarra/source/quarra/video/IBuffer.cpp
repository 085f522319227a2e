/*
 * Keeps a buffer's bytes in step between a client copy and the storage a driver holds. Flags
 * records which side is newer, who owns the client memory and whether the GPU storage needs a
 * reload; setData and writeData set those bits, and map consults them to choose the copy a caller
 * gets. Mappings nest through a count in MapState, so an inner unmap just lowers the count. The
 * driver is reached through updateGpu, mapGpu and unmapGpu.
 */
#include "quarra/video/IBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quarra {

const char* getBufferUsageName(uint32_t usage) {
    static const char* const names[] = {"Static", "Dynamic", "Stream", "System"};
    return usage < 4 ? names[usage] : nullptr;
}

IBuffer::IBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, uint8_t flags)
    : Data(data), Size(size), Type(type), Usage(usage), Flags(flags) {
    if (Usage != EBU_CLIENT) markDirty();
}

IBuffer::~IBuffer() { reset(); }

void IBuffer::markDirty() {
    if (!(Flags & EBF_GPU_STORAGE)) Flags |= EBF_RELOAD_GPU;
    if (Data) Flags |= EBF_CLIENT_NEWER;
}

// Separate writes merge into one span: 0 to 16 and then 64 to 80 leave a span reaching from 0 to
// 80, with the untouched bytes between them included.
void IBuffer::addDirtyRange(uint32_t begin, uint32_t end) {
    DirtyBegin = std::min(DirtyBegin, begin);
    DirtyEnd = std::max(DirtyEnd, end);
}

// Data still holds the old address afterwards, so the caller has to overwrite it at once, as reset
// and setData do.
void IBuffer::freeData() {
    if ((Flags & EBF_OWNS_DATA) && Data) delete[] static_cast<uint8_t*>(Data);
}

void IBuffer::reset() {
    if ((Flags & EBF_OWNS_DATA) && Data) {
        freeData();
        // Marked while Data is still set, so that the client copy counts as changed.
        if (Usage != EBU_CLIENT) markDirty();
    }
    Data = nullptr;
    Size = 0;
    Flags = uint8_t((Flags & ~EBF_GPU_NEWER) | EBF_OWNS_DATA);
}

uint8_t IBuffer::setData(uint32_t size, void* data, bool owns) {
    if (size == 0) {
        reset();
        return Flags;
    }
    // Passing the pointer already held skips the free, so size and ownership can be changed
    // without losing the bytes.
    if (data != Data) {
        freeData();
        Data = data;
        if (Usage != EBU_CLIENT) {
            // Storage of the same size can take the new bytes as an update.
            if (!((Flags & EBF_GPU_STORAGE) && size == Size)) Flags |= EBF_RELOAD_GPU;
            if (data) Flags |= EBF_CLIENT_NEWER;
        }
    }
    Size = size;
    if (owns || !data)
        Flags |= EBF_OWNS_DATA;
    else
        Flags &= uint8_t(~EBF_OWNS_DATA);
    // With no client copy there is nothing a newer GPU copy could be fetched into.
    if (!data) Flags &= uint8_t(~EBF_GPU_NEWER);
    return Flags;
}

void IBuffer::writeData(uint32_t offset, uint32_t length, const void* source, uint32_t where, uint32_t flags,
                        uint32_t timeout) {
    // Bit 0 of where selects the client copy and bit 1 the GPU. With both set the two sides
    // receive the same bytes, so neither is flagged as newer.
    if ((where & 1) && Data) {
        std::memcpy(static_cast<uint8_t*>(Data) + offset, source, length);
        if (!(where & 2)) {
            Flags |= EBF_CLIENT_NEWER;
            addDirtyRange(offset, offset + length);
        }
    }
    if (where & 2) {
        if (Usage != EBU_CLIENT) updateGpu(offset, length, source, flags, timeout);
        if (!(where & 1)) Flags |= EBF_GPU_NEWER;
    }
}

bool IBuffer::ensureOwnData() {
    // True is returned just when a copy was made here; a buffer that already owns its data also
    // answers false.
    if (((Flags & EBF_OWNS_DATA) && Data) || Size == 0 || !Data) return false;
    uint8_t* copy = new (std::nothrow) uint8_t[Size];
    if (!copy) return false;
    std::memcpy(copy, Data, Size);
    Data = copy;
    Flags |= EBF_OWNS_DATA;
    return true;
}

void* IBuffer::map(uint32_t access) {
    if (getMapCount() != 0) {
        // A nested map ignores access and returns the pointer of the mapping already open.
        if (getMapCount() < 0x1F) ++MapState;
        return (Flags & EBF_GPU_MAPPED) ? getGpuMapping() : Data;
    }
    if (access == EBA_READ && Data) {
        if (Flags & EBF_GPU_NEWER) {
            const void* gpu = mapGpu(EBA_PLAIN);
            // A driver may answer with the client copy itself; there is nothing to fetch then.
            if (gpu && gpu != Data) std::memcpy(Data, gpu, Size);
            Flags &= uint8_t(~EBF_GPU_NEWER);
            if (Flags & EBF_GPU_MAPPED) unmapGpu();
            // mapGpu may have recorded its own mapping; clearing it lets the read mapping start
            // from a count of zero.
            MapState = 0;
        }
        setMapState(EBA_READ);
        return Data;
    }
    // While client changes or a reload are pending the GPU bytes are stale, so the caller gets the
    // client copy below.
    if ((Flags & EBF_GPU_STORAGE) && !(Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU))) {
        void* gpu = mapGpu(EBA_PLAIN);
        // Drivers record the mapping themselves; one that does not still gets nesting.
        if (gpu && getMapCount() == 0) setMapState(access);
        return gpu;
    }
    if (Data) setMapState(access);
    return Data;
}

void* IBuffer::mapRange(uint32_t access, uint32_t begin, uint32_t end) {
    uint8_t* mapping;
    if (getMapCount() != 0) {
        mapping = static_cast<uint8_t*>(map(access));
    } else if (!(Flags & EBF_GPU_STORAGE) || (access >= EBA_CLIENT_WRITE && Data)) {
        if (Data) setMapState(access);
        mapping = static_cast<uint8_t*>(Data);
    } else {
        mapping = static_cast<uint8_t*>(mapGpu((access & 1) | 2));
        if (mapping && getMapCount() == 0) setMapState(access);
    }
    addDirtyRange(begin, end);
    return mapping ? mapping + begin : nullptr;
}

void IBuffer::unmap() {
    if (getMapCount() >= 2) {
        --MapState;
        return;
    }
    // Writing through a client mapping goes unseen until here, so a mapping with write access
    // marks the buffer dirty and a read mapping does not.
    if (Flags & EBF_GPU_MAPPED)
        unmapGpu();
    else if (getMapCount() != 0 && getMapAccess() >= EBA_READ_WRITE && Usage != EBU_CLIENT)
        markDirty();
    MapState = 0;
}

// The second member tells the caller whether to delete[] the result. Foreign memory is passed
// through as it is with false, a fresh copy comes with true, and an empty buffer or a failed
// allocation gives null with false.
IBuffer::SCopyData IBuffer::getCopyData() {
    if (Size == 0) return {nullptr, false};
    if (Data && !(Flags & EBF_OWNS_DATA)) return {Data, false};
    uint8_t* copy = new (std::nothrow) uint8_t[Size];
    if (!copy) return {nullptr, false};
    if (Data) {
        std::memcpy(copy, Data, Size);
    } else {
        const uint32_t depth = getMapCount();
        const void* contents = map(EBA_PLAIN);
        if (contents)
            std::memcpy(copy, contents, Size);
        else
            std::memset(copy, 0, Size);
        // A failed map leaves the count alone; unmapping then would close a mapping that some
        // outer caller still uses.
        if (getMapCount() > depth) unmap();
    }
    return {copy, true};
}

} // namespace quarra
