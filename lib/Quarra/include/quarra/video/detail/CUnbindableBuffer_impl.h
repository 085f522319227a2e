#pragma once
#include "quarra/video/IBuffer.h"

namespace quarra {

// A buffer that only ever has its client copy: nothing is bound, mapped or uploaded on a GPU.
class CUnbindableBuffer : public IBuffer {
public:
    CUnbindableBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool ownsData)
        : IBuffer(type, usage, size, data, ownsData ? EBF_OWNS_DATA : 0) {}

    void bind(uint32_t, uint32_t) override {}
    void releaseGpuStorage() override {}
    void* mapGpu(uint32_t) override { return nullptr; }
    void unmapGpu() override {}
    void* getGpuMapping() const override { return nullptr; }
    // A new buffer of the same type, usage and size; owned bytes are duplicated so that each
    // buffer frees only its own.
    RefPtr<IBuffer> createCopy() override;
    void updateGpu(uint32_t, uint32_t, const void*, uint32_t, uint32_t) override {}
};

} // namespace quarra
