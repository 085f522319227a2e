#pragma once
#include "quarra/video/IBuffer.h"

#include <cstdint>

namespace quarra {

class CCommonGLDriverBase;

// A buffer whose GPU storage is a GL buffer object: made on first bind, brought up to date from
// the client copy's dirty range before drawing, mapped through GL_OES_mapbuffer, and deleted on
// the frame thread. When GL refuses the storage the buffer falls back to client memory for good
// (usage EBU_CLIENT): draws then read its client copy.
//
// GL work follows the thread that asks. On the frame thread it goes through the driver's buffer
// cache; on a thread with a shared context of its own the buffer is bound directly and unbound
// afterwards; a thread without a context posts the work to the frame thread.
class CGLBuffer : public IBuffer {
public:
    // Not counted: the driver outlives its buffers.
    CGLBuffer(CCommonGLDriverBase* driver, uint8_t type, uint8_t usage, uint32_t size, void* data, bool ownsData);
    // Ends a GL mapping and releases the GL object.
    ~CGLBuffer() override;

    // Makes the GL object exist and be up to date. Flag 0x1 then drops the client copy; flag 0x2
    // waits (at most `timeout` milliseconds, 0 without limit) for work posted to the frame
    // thread.
    void bind(uint32_t flags, uint32_t timeout) override;
    // Deletes the GL object (on the frame thread; other threads post the deletion). The client
    // copy then counts as newer.
    void releaseGpuStorage() override;
    // Access 2 (and access 3 without a client copy) maps the GL object; otherwise, or when GL
    // gives no mapping, the client copy is returned (null without one) and the mapping recorded
    // on it: access 1 for accesses below 3, 5 for access 3, the access itself above.
    void* mapGpu(uint32_t access) override;
    void unmapGpu() override;
    void* getGpuMapping() const override { return GpuMapping; }
    // A new buffer of the same type, usage, size and contents, over bytes of its own (borrowed
    // bytes stay borrowed).
    RefPtr<IBuffer> createCopy() override;
    // Writes straight into the GL object. Without a context the bytes are copied and written
    // by the frame thread later; flag 0x2 waits for that.
    void updateGpu(uint32_t offset, uint32_t length, const void* source, uint32_t flags, uint32_t timeout) override;

    // Sends the pending changes of the client copy to the existing GL object: storage anew
    // (EBF_RELOAD_GPU), otherwise the dirty range. A refusal of the storage makes the buffer a
    // client-memory buffer. Needs a current context.
    void upload();

    uint32_t getName() const { return Name; }
    CCommonGLDriverBase* getDriver() const { return Driver; }

private:
    // GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER.
    uint32_t target() const;
    // Binds the object for work on this thread: through the driver's cache on the frame thread,
    // directly elsewhere. Returns whether it must be unbound afterwards.
    bool bindForWork();
    void unbindAfterWork(bool unbind);

    CCommonGLDriverBase* Driver;
    uint32_t Name = 0;
    // The size the GL storage was last given.
    uint32_t StorageSize = 0;
    void* GpuMapping = nullptr;
};

} // namespace quarra
