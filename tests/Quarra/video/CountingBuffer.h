/*
 * Plays a driver buffer without a graphics context: the Flags bits inherited from IBuffer decide
 * what each call does. In bind, client bytes flow to the block, whole or by dirty range, and the
 * range and upload marks are then settled; updateGpu writes to the block and leaves the client
 * copy alone. Counters rise on entry, before an early return, so calls without effect are counted
 * too.
 */
#pragma once
// A buffer whose GPU side is a private block that counts the driver calls made on it: storage
// is created by the first bind (for vertex and index buffers), uploads copy the reload or the
// dirty range, mappings hand out the block.
#include "quarra/video/IBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace bufftest {

using namespace quarra;

class CCountingBuffer : public IBuffer {
public:
    struct Calls {
        int bind = 0, releaseGpuStorage = 0, mapGpu = 0, unmapGpu = 0, updateGpu = 0;
        uint32_t lastMapGpuAccess = 0xFF;
        // The range of the last partial upload.
        uint32_t uploadBegin = 0, uploadEnd = 0;
    };

    CCountingBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool owns)
        : IBuffer(type, usage, size, data, owns ? EBF_OWNS_DATA : 0) {}
    ~CCountingBuffer() override {
        // Members outlive the destructor body, so the block still exists here; unmapping comes
        // before the storage goes.
        if (Flags & EBF_GPU_MAPPED) unmapGpu();
        if (Flags & EBF_GPU_STORAGE) releaseGpuStorage();
    }

    void bind(uint32_t flags, uint32_t) override {
        ++calls.bind;
        if (!(Flags & EBF_GPU_STORAGE)) {
            // Returns with the dirty range and marks untouched, since nothing was uploaded.
            if (Type > EBT_INDEX || Usage == EBU_CLIENT) return;
            // The block is still empty here, so the first bind must take the full reload path,
            // which sizes it.
            Flags |= EBF_GPU_STORAGE | EBF_RELOAD_GPU;
        }
        if (Flags & EBF_RELOAD_GPU) {
            gpu.assign(Size, 0);
            if (Data) std::memcpy(gpu.data(), Data, Size);
        } else if ((Flags & EBF_CLIENT_NEWER) && Data) {
            uint32_t begin = DirtyBegin, end = std::min(DirtyEnd, Size);
            // The idle range is 0xFFFFFFFF to 0, so begin above end means no range was noted and
            // the whole buffer is copied. A range of 16 to 48 copies 32 bytes.
            if (begin > end) begin = 0, end = Size;
            std::memcpy(gpu.data() + begin, static_cast<uint8_t*>(Data) + begin, end - begin);
            calls.uploadBegin = begin;
            calls.uploadEnd = end;
        }
        DirtyBegin = 0xFFFFFFFF;
        DirtyEnd = 0;
        Flags &= uint8_t(~(EBF_CLIENT_NEWER | EBF_RELOAD_GPU));
        // Bit 0 gives up the client copy once it is uploaded; the block then holds the only bytes
        // and must not count as outdated.
        if ((flags & 1) && Data) {
            setData(Size, nullptr, true);
            Flags &= uint8_t(~EBF_CLIENT_NEWER);
        }
    }
    void releaseGpuStorage() override {
        ++calls.releaseGpuStorage;
        gpu.clear();
        Flags &= uint8_t(~(EBF_GPU_STORAGE | EBF_DRIVER));
        // With the block gone, the client side is the one to upload at the next bind.
        if (Size) Flags = uint8_t((Flags & ~EBF_GPU_NEWER) | EBF_CLIENT_NEWER);
    }
    void* mapGpu(uint32_t access) override {
        ++calls.mapGpu;
        calls.lastMapGpuAccess = access;
        if (!(Flags & EBF_GPU_STORAGE)) return nullptr;
        Flags |= EBF_GPU_MAPPED;
        setMapState(access);
        return gpu.data();
    }
    void unmapGpu() override {
        ++calls.unmapGpu;
        Flags &= uint8_t(~EBF_GPU_MAPPED);
    }
    void* getGpuMapping() const override {
        return (Flags & EBF_GPU_MAPPED) ? const_cast<uint8_t*>(gpu.data()) : nullptr;
    }
    RefPtr<IBuffer> createCopy() override {
        // The copy starts with no storage and zero counters.
        SCopyData d = getCopyData();
        return RefPtr<IBuffer>(new CCountingBuffer(Type, Usage, Size, d.Data, d.Owns));
    }
    void updateGpu(uint32_t offset, uint32_t length, const void* source, uint32_t, uint32_t) override {
        ++calls.updateGpu;
        if (Flags & EBF_GPU_STORAGE) std::memcpy(gpu.data() + offset, source, length);
    }

    // An owned client copy of the bytes, as a driver's createBuffer gets it.
    static RefPtr<CCountingBuffer> owning(const std::vector<uint8_t>& bytes, uint8_t usage = EBU_STATIC,
                                          uint8_t type = EBT_VERTEX) {
        uint8_t* data = new uint8_t[bytes.size()];
        std::memcpy(data, bytes.data(), bytes.size());
        return RefPtr<CCountingBuffer>(new CCountingBuffer(type, usage, uint32_t(bytes.size()), data, true));
    }

    const uint8_t* bytes() const { return static_cast<const uint8_t*>(Data); }

    Calls calls;
    std::vector<uint8_t> gpu;
};

} // namespace bufftest
