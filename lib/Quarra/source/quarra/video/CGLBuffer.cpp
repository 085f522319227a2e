#include "quarra/video/CGLBuffer.h"

#include "quarra/core/Log.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/video/CCommonGLDriverBase.h"
#include "quarra/video/detail/GLEnums.h"
#include "quarra/video/detail/GLFunctions.h"

#include "detail/GLThreads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace quarra {

namespace {

class BufferEventScope {
public:
    explicit BufferEventScope(int32_t kind) : debugger_(CDebugger::getInstance()) {
        if (debugger_) debugger_->beginEvent(kind);
    }
    ~BufferEventScope() {
        if (debugger_) debugger_->endEvent();
    }
    BufferEventScope(const BufferEventScope&) = delete;
    BufferEventScope& operator=(const BufferEventScope&) = delete;

private:
    CDebugger* debugger_;
};

// Errors left by earlier calls would be taken for the next call's.
void drainGLErrors() {
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

GLenum glUsage(uint8_t usage) {
    // "System" buffers have no GL usage of their own; they change as rarely as static ones.
    return usage < 3 ? glenum::kBufferUsage[usage] : GL_STATIC_DRAW;
}

} // namespace

CGLBuffer::CGLBuffer(CCommonGLDriverBase* driver, uint8_t type, uint8_t usage, uint32_t size, void* data,
                     bool ownsData)
    : IBuffer(type, usage, size, data, ownsData ? EBF_OWNS_DATA : 0), Driver(driver) {
    if (CDebugger* debugger = CDebugger::getInstance()) debugger->registerBuffer(this);
}

CGLBuffer::~CGLBuffer() {
    if (CDebugger* debugger = CDebugger::getInstance()) debugger->unregisterBuffer(this);
    if (Flags & EBF_GPU_MAPPED) unmapGpu();
    if (Flags & EBF_GPU_STORAGE) releaseGpuStorage();
}

uint32_t CGLBuffer::target() const {
    return Type == EBT_INDEX ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

bool CGLBuffer::bindForWork() {
    if (detail::isFrameThread()) {
        Driver->bindBuffer(Type, Name);
        return false;
    }
    gl.glBindBuffer(target(), Name);
    return true;
}

void CGLBuffer::unbindAfterWork(bool unbind) {
    if (unbind) gl.glBindBuffer(target(), 0);
}

// --- bind and upload -------------------------------------------------------------------------------

void CGLBuffer::bind(uint32_t flags, uint32_t timeout) {
    if (!detail::hasCurrentGLContext()) {
        RefPtr<CGLBuffer> self(this);
        const uint32_t posted = flags & ~2u;
        detail::postToFrameThread(
            [self, posted, timeout] {
                if (detail::hasCurrentGLContext())
                    self->bind(posted, timeout);
                else
                    printLog("GL buffer: the frame thread has no GL context", ELL_ERROR);
            },
            (flags & 2) != 0, timeout);
        return;
    }
    if (Name != 0) {
        if (Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU)) upload();
    } else if (Type <= EBT_INDEX && Usage != EBU_CLIENT) {
        GLuint name = 0;
        gl.glGenBuffers(1, &name);
        if (name != 0) {
            Name = name;
            Flags |= EBF_GPU_STORAGE;
            // A new object has no storage yet, whatever the flags say about the client copy.
            Flags |= EBF_RELOAD_GPU;
            upload();
        }
    }
    if ((Flags & EBF_GPU_STORAGE) && (flags & 1) && Data) {
        setData(Size, nullptr, true);
        Flags &= uint8_t(~EBF_CLIENT_NEWER);
    }
}

void CGLBuffer::upload() {
    if (Name == 0) return;
    const bool unbind = bindForWork();
    const GLenum glTarget = target();
    if ((Flags & EBF_RELOAD_GPU) || StorageSize != Size) {
        drainGLErrors();
        gl.glBufferData(glTarget, GLsizeiptr(Size), Data, glUsage(Usage));
        if (gl.glGetError() != GL_NO_ERROR) {
            // GL refuses the storage: the buffer lives in client memory from now on.
            releaseGpuStorage();
            if (Usage != EBU_CLIENT) {
                Flags |= EBF_RELOAD_GPU | EBF_DRIVER;
                if (Data) Flags |= EBF_CLIENT_NEWER;
                Usage = EBU_CLIENT;
            }
            unbindAfterWork(unbind);
            return;
        }
        StorageSize = Size;
    } else if (Data) {
        uint32_t begin = DirtyBegin;
        uint32_t end = std::min(DirtyEnd, Size);
        if (begin > end) {
            begin = 0;
            end = Size;
        }
        if (end > begin)
            gl.glBufferSubData(glTarget, GLintptr(begin), GLsizeiptr(end - begin), static_cast<const uint8_t*>(Data) + begin);
    }
    DirtyBegin = 0xFFFFFFFF;
    DirtyEnd = 0;
    Flags &= uint8_t(~(EBF_CLIENT_NEWER | EBF_RELOAD_GPU));
    unbindAfterWork(unbind);
}

void CGLBuffer::updateGpu(uint32_t offset, uint32_t length, const void* source, uint32_t flags, uint32_t timeout) {
    if (length == 0 || !source) return;
    if (!detail::hasCurrentGLContext()) {
        // The caller's memory may be gone by the time the frame thread writes.
        std::shared_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
        if (!bytes) {
            printLogf(ELL_ERROR, "GL buffer: no memory for a %u-byte update", length);
            return;
        }
        std::memcpy(bytes.get(), source, length);
        RefPtr<CGLBuffer> self(this);
        detail::postToFrameThread(
            [self, offset, length, bytes] {
                if (detail::hasCurrentGLContext()) self->writeData(offset, length, bytes.get(), 2);
            },
            (flags & 2) != 0, timeout);
        return;
    }
    // A write into storage that does not exist yet makes it first.
    if (Name == 0) bind(0, 0);
    if (Name == 0) return;
    const bool unbind = bindForWork();
    gl.glBufferSubData(target(), GLintptr(offset), GLsizeiptr(length), source);
    if (unbind) {
        gl.glBindBuffer(target(), 0);
        gl.glFinish();
    }
}

// --- mapping -----------------------------------------------------------------------------------------

void* CGLBuffer::mapGpu(uint32_t access) {
    BufferEventScope event(CDebugger::EEK_BUFFER_MAP);
    const bool throughGL = access == EBA_WRITE_ONLY || (access == EBA_READ_WRITE && !Data);
    if (throughGL && Type <= EBT_INDEX && Name != 0 && gl.glMapBufferOES && detail::hasCurrentGLContext()) {
        const bool unbind = bindForWork();
        void* mapping = gl.glMapBufferOES(target(), glenum::kBufferMapAccess[access]);
        if (!mapping) drainGLErrors();
        unbindAfterWork(unbind);
        if (mapping) {
            GpuMapping = mapping;
            setMapState(access);
            Flags |= EBF_GPU_MAPPED;
            return mapping;
        }
    }
    if (Data) setMapState(access < EBA_READ_WRITE ? EBA_READ : access == EBA_READ_WRITE ? 5 : access);
    return Data;
}

void CGLBuffer::unmapGpu() {
    BufferEventScope event(CDebugger::EEK_BUFFER_UNMAP);
    if ((Flags & EBF_GPU_MAPPED) && Name != 0 && gl.glUnmapBufferOES) {
        if (detail::hasCurrentGLContext()) {
            const bool unbind = bindForWork();
            gl.glUnmapBufferOES(target());
            unbindAfterWork(unbind);
        } else {
            // GL keeps the buffer mapped until a context unmaps it; the next map would fail. The
            // frame thread unmaps the name (the buffer itself may be gone by then).
            const GLenum glTarget = target();
            const uint32_t type = Type;
            const GLuint name = Name;
            RefPtr<CCommonGLDriverBase> driver;
            if (Driver->getReferenceCount() > 0) driver = Driver;
            detail::postToFrameThread(
                [driver, glTarget, type, name] {
                    if (!detail::hasCurrentGLContext()) return;
                    // Bound through the driver's cache, which then holds what GL has bound.
                    if (driver) driver->bindBuffer(type, name);
                    else gl.glBindBuffer(glTarget, name);
                    gl.glUnmapBufferOES(glTarget);
                    if (!driver) gl.glBindBuffer(glTarget, 0);
                },
                false, 0);
        }
    }
    GpuMapping = nullptr;
    Flags &= uint8_t(~EBF_GPU_MAPPED);
}

// --- storage and copies ---------------------------------------------------------------------------

void CGLBuffer::releaseGpuStorage() {
    if (Name != 0) {
        const uint32_t type = Type;
        const uint32_t name = Name;
        if (detail::isFrameThread() && detail::hasCurrentGLContext()) {
            Driver->deleteBuffer(type, name);
        } else {
            // Only the frame thread may look at its buffer cache, and a name deleted while the
            // cache still holds it could come back for another buffer that a skipped bind then
            // misses: the frame thread forgets and deletes it. A driver already on its way out
            // has no cache left to mind.
            RefPtr<CCommonGLDriverBase> driver;
            if (Driver->getReferenceCount() > 0) driver = Driver;
            detail::postToFrameThread(
                [driver, type, name] {
                    if (!detail::hasCurrentGLContext()) return;
                    if (driver) {
                        driver->deleteBuffer(type, name);
                    } else {
                        const GLuint glName = name;
                        gl.glDeleteBuffers(1, &glName);
                    }
                },
                false, 0);
        }
    }
    Name = 0;
    StorageSize = 0;
    Flags &= uint8_t(~(EBF_GPU_STORAGE | EBF_DRIVER));
    if (Size != 0) {
        Flags &= uint8_t(~EBF_GPU_NEWER);
        Flags |= EBF_CLIENT_NEWER;
    }
}

RefPtr<IBuffer> CGLBuffer::createCopy() {
    SCopyData copy = getCopyData();
    return RefPtr<IBuffer>(new CGLBuffer(Driver, Type, Usage, Size, copy.Data, copy.Owns));
}

} // namespace quarra
