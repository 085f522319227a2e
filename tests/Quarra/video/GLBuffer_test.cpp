// GL buffer objects on a real headless GLES context: lazy creation, dirty-range uploads, the
// fall-back to client memory, mappings, copies, and work from threads with a shared context or
// with none. GL calls are counted through the GL function table; contents are read back from GL.
#include "quarra/video/CGLBuffer.h"

#include "GLDriverTestKit.h"
#include "GLRigTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <thread>

using namespace quarra;
using gltest::GLBufferRig;
using gltest::GLCall;

namespace {

class GLBuffers : public gltest::RecordedRigTest<GLBufferRig> {};

using Names = std::vector<std::string>;

} // namespace

TEST_F(GLBuffers, TheFirstBindMakesAndFillsTheObjectASecondDoesNothing) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 256);
    EXPECT_EQ(buffer->getName(), 0u);
    EXPECT_EQ(recorder->total(), 0u);

    buffer->bind(0, 0);
    EXPECT_EQ(names(), (Names{"glGenBuffers", "glBindBuffer", "glGetError", "glBufferData", "glGetError"}));
    const GLCall data = recorder->calls("glBufferData")[0];
    EXPECT_EQ(data.arg(0), GL_ARRAY_BUFFER);
    EXPECT_EQ(data.arg(1), 256);
    EXPECT_EQ(data.arg(2), int64_t(reinterpret_cast<uintptr_t>(buffer->Data)));
    EXPECT_EQ(data.arg(3), GL_STATIC_DRAW);
    EXPECT_NE(buffer->getName(), 0u);
    EXPECT_EQ(buffer->Flags & (EBF_GPU_STORAGE | EBF_CLIENT_NEWER | EBF_RELOAD_GPU), EBF_GPU_STORAGE);
    EXPECT_EQ(rig->driver->getBoundBuffer(0), buffer->getName());
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 256), GLBufferRig::clientBytes(*buffer));

    recorder->clear();
    buffer->bind(0, 0);
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
}

TEST_F(GLBuffers, ChangedBytesGoOutAsTheirRange) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_INDEX, EBU_DYNAMIC, 256);
    buffer->bind(0, 0);
    EXPECT_EQ(recorder->calls("glBufferData")[0].arg(3), GL_DYNAMIC_DRAW);

    uint8_t bytes[16];
    std::iota(bytes, bytes + 16, uint8_t(200));
    buffer->writeData(64, 16, bytes, 1);
    recorder->clear();
    buffer->bind(0, 0);
    // Bound already through the cache: only the range goes out.
    EXPECT_EQ(names(), Names{"glBufferSubData"});
    GLCall sub = recorder->calls("glBufferSubData")[0];
    EXPECT_EQ(sub.arg(0), GL_ELEMENT_ARRAY_BUFFER);
    EXPECT_EQ(sub.arg(1), 64);
    EXPECT_EQ(sub.arg(2), 16);
    EXPECT_EQ(sub.arg(3), int64_t(reinterpret_cast<uintptr_t>(buffer->Data) + 64));
    EXPECT_GT(buffer->DirtyBegin, buffer->DirtyEnd);
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 256), GLBufferRig::clientBytes(*buffer));

    // New bytes of the same size count as changed throughout: without a range, all of it.
    auto* fresh = new uint8_t[256];
    std::memset(fresh, 0x5A, 256);
    buffer->setData(256, fresh, true);
    recorder->clear();
    buffer->bind(0, 0);
    sub = recorder->calls("glBufferSubData").at(0);
    EXPECT_EQ(sub.arg(1), 0);
    EXPECT_EQ(sub.arg(2), 256);
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 256), std::vector<uint8_t>(256, 0x5A));

    // A range reaching past a buffer that shrank is cut at its end; a new size needs new storage.
    buffer->setData(100, buffer->Data, true);
    buffer->markDirty();
    recorder->clear();
    buffer->bind(0, 0);
    EXPECT_EQ(recorder->calls("glBufferData").at(0).arg(1), 100);
    buffer->addDirtyRange(90, 400);
    buffer->markDirty();
    recorder->clear();
    buffer->bind(0, 0);
    sub = recorder->calls("glBufferSubData").at(0);
    EXPECT_EQ(sub.arg(1), 90);
    EXPECT_EQ(sub.arg(2), 10);
}

TEST_F(GLBuffers, RefusedStorageFallsBackToClientMemory) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 64);
    const std::vector<uint8_t> before = GLBufferRig::clientBytes(*buffer);
    recorder->failNext("glBufferData", GL_OUT_OF_MEMORY);
    buffer->bind(1, 0);
    EXPECT_EQ(buffer->Usage, EBU_CLIENT);
    EXPECT_EQ(buffer->getName(), 0u);
    EXPECT_EQ(recorder->count("glDeleteBuffers"), 1u);
    EXPECT_EQ(buffer->Flags & (EBF_GPU_STORAGE | EBF_DRIVER | EBF_RELOAD_GPU | EBF_CLIENT_NEWER),
              EBF_DRIVER | EBF_RELOAD_GPU | EBF_CLIENT_NEWER);
    EXPECT_EQ(rig->driver->getBoundBuffer(0), 0u);
    // The client copy stays (flag 1 drops it only when the GL object holds the bytes) and is
    // what draws read; no GL object is ever made again.
    EXPECT_EQ(GLBufferRig::clientBytes(*buffer), before);
    recorder->clear();
    buffer->bind(0, 0);
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    EXPECT_EQ(buffer->map(EBA_READ), buffer->Data);
    buffer->unmap();
}

TEST_F(GLBuffers, BindingWithFlagOneDropsTheClientCopy) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 48);
    const std::vector<uint8_t> bytes = GLBufferRig::clientBytes(*buffer);
    buffer->bind(1, 0);
    EXPECT_EQ(buffer->Data, nullptr);
    EXPECT_EQ(buffer->Size, 48u);
    EXPECT_TRUE(buffer->Flags & EBF_OWNS_DATA);
    EXPECT_FALSE(buffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU));
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 48), bytes);
}

TEST_F(GLBuffers, IndexBuffersMapThroughGLForWritingOnly) {
    ASSERT_TRUE(kztest::GLTestContext::get().hasExtension("GL_OES_mapbuffer"));
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_INDEX, EBU_STATIC, 32);
    buffer->bind(0, 0);

    auto* mapping = static_cast<uint8_t*>(buffer->mapGpu(EBA_WRITE_ONLY));
    ASSERT_NE(mapping, nullptr);
    EXPECT_NE(mapping, buffer->Data);
    EXPECT_EQ(buffer->getGpuMapping(), mapping);
    EXPECT_TRUE(buffer->Flags & EBF_GPU_MAPPED);
    EXPECT_EQ(buffer->getMapAccess(), EBA_WRITE_ONLY);
    EXPECT_EQ(buffer->getMapCount(), 1u);
    EXPECT_EQ(recorder->calls("glMapBufferOES").at(0).arg(1), GL_WRITE_ONLY_OES);
    std::memset(mapping, 0xC3, 32);
    buffer->unmapGpu();
    EXPECT_EQ(recorder->count("glUnmapBufferOES"), 1u);
    EXPECT_EQ(buffer->getGpuMapping(), nullptr);
    EXPECT_FALSE(buffer->Flags & EBF_GPU_MAPPED);
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 32), std::vector<uint8_t>(32, 0xC3));

    // Read-write with a client copy: that copy, recorded as access 5; below 3 as access 1.
    struct Case {
        uint32_t access;
        uint32_t recorded;
    };
    for (Case c : {Case{EBA_READ_WRITE, 5}, Case{EBA_PLAIN, EBA_READ}, Case{EBA_READ, EBA_READ},
                   Case{EBA_CLIENT_WRITE, EBA_CLIENT_WRITE}}) {
        buffer->MapState = 0;
        recorder->clear();
        EXPECT_EQ(buffer->mapGpu(c.access), buffer->Data) << c.access;
        EXPECT_EQ(buffer->getMapAccess(), c.recorded) << c.access;
        EXPECT_EQ(recorder->count("glMapBufferOES"), 0u);
    }
    buffer->MapState = 0;

    // Without a client copy, read-write goes to GL, which maps ES buffers for writing only: no
    // mapping, and no GL error is left behind.
    buffer->setData(32, nullptr, true);
    EXPECT_EQ(buffer->mapGpu(EBA_READ_WRITE), nullptr);
    EXPECT_EQ(recorder->calls("glMapBufferOES").at(0).arg(1), 0x88BA /* GL_READ_WRITE */);
    EXPECT_FALSE(buffer->Flags & EBF_GPU_MAPPED);
    EXPECT_EQ(buffer->MapState, 0);
}

TEST_F(GLBuffers, AfterReleaseTheNextBindSpecifiesStorageFirst) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STREAM, 128);
    buffer->bind(0, 0);
    const GLuint first = buffer->getName();
    buffer->releaseGpuStorage();
    EXPECT_EQ(recorder->calls("glDeleteBuffers").size(), 1u);
    EXPECT_EQ(rig->driver->getBoundBuffer(0), 0u);
    EXPECT_EQ(buffer->Flags & (EBF_GPU_STORAGE | EBF_CLIENT_NEWER), EBF_CLIENT_NEWER);
    EXPECT_FALSE(glIsBuffer(first));

    // Only 16 bytes changed meanwhile, but the new object has no storage: all of it goes out.
    uint8_t bytes[16] = {9, 9, 9};
    buffer->writeData(32, 16, bytes, 1);
    recorder->clear();
    buffer->bind(0, 0);
    EXPECT_EQ(names(), (Names{"glGenBuffers", "glBindBuffer", "glGetError", "glBufferData", "glGetError"}));
    EXPECT_EQ(recorder->calls("glBufferData")[0].arg(1), 128);
    EXPECT_EQ(recorder->calls("glBufferData")[0].arg(3), GL_STREAM_DRAW);
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 128), GLBufferRig::clientBytes(*buffer));
}

TEST_F(GLBuffers, CopiesHoldTheirOwnBytes) {
    // Owned bytes are duplicated: each buffer frees only its own.
    RefPtr<CGLBuffer> owner = rig->makeBuffer(EBT_VERTEX, EBU_DYNAMIC, 40);
    RefPtr<IBuffer> copy = owner->createCopy();
    ASSERT_NE(copy->Data, nullptr);
    EXPECT_NE(copy->Data, owner->Data);
    EXPECT_TRUE(copy->Flags & EBF_OWNS_DATA);
    EXPECT_EQ(GLBufferRig::clientBytes(*copy), GLBufferRig::clientBytes(*owner));
    EXPECT_EQ(copy->Usage, EBU_DYNAMIC);
    EXPECT_EQ(copy->Type, EBT_VERTEX);
    EXPECT_NE(dynamic_cast<CGLBuffer*>(copy.get()), nullptr);
    owner = nullptr;
    copy = nullptr;

    // Borrowed bytes stay borrowed by both.
    static uint8_t borrowed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RefPtr<IBuffer> lender = rig->driver->createBuffer(EBT_INDEX, EBU_STATIC, 8, borrowed, false);
    copy = lender->createCopy();
    EXPECT_EQ(copy->Data, borrowed);
    EXPECT_FALSE(copy->Flags & EBF_OWNS_DATA);
    copy = nullptr;
    lender = nullptr;

    // Without a client copy the GL storage cannot be read back (mappings are for writing):
    // the copy starts zero-filled and nothing is read through a mapping.
    RefPtr<CGLBuffer> gpuOnly = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 24);
    gpuOnly->bind(1, 0);
    ASSERT_EQ(gpuOnly->Data, nullptr);
    recorder->clear();
    copy = gpuOnly->createCopy();
    EXPECT_EQ(copy->Size, 24u);
    EXPECT_EQ(GLBufferRig::clientBytes(*copy), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(recorder->count("glMapBufferOES"), 0u);
    EXPECT_EQ(gpuOnly->getMapCount(), 0u);
}

TEST_F(GLBuffers, DeletionOffTheFrameThreadIsPosted) {
    RefPtr<CGLBuffer> released = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 16);
    RefPtr<CGLBuffer> destroyed = rig->makeBuffer(EBT_INDEX, EBU_STATIC, 16);
    released->bind(0, 0);
    destroyed->bind(0, 0);
    const GLuint names[2] = {released->getName(), destroyed->getName()};
    ASSERT_EQ(rig->driver->getBoundBuffer(1), names[1]);
    recorder->clear();

    std::thread worker([&] {
        released->releaseGpuStorage();
        destroyed = nullptr;
    });
    worker.join();
    EXPECT_EQ(released->getName(), 0u);
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    // The frame thread's cache still holds the name until the frame thread forgets it.
    EXPECT_EQ(rig->driver->getBoundBuffer(1), names[1]);

    rig->drain();
    std::vector<GLCall> deletions = recorder->calls("glDeleteBuffers");
    ASSERT_EQ(deletions.size(), 2u);
    for (const GLCall& call : deletions) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(rig->driver->getBoundBuffer(0), 0u);
    EXPECT_EQ(rig->driver->getBoundBuffer(1), 0u);
    EXPECT_FALSE(glIsBuffer(names[0]));
    EXPECT_FALSE(glIsBuffer(names[1]));
}

// An unmap on a thread without the context clears the mapping at once and leaves the GL
// unmap to the frame thread: afterwards GL has the buffer unmapped (and holds the bytes written
// through the mapping), and the next map works.
TEST_F(GLBuffers, AnUnmapOffTheFrameThreadReachesGL) {
    ASSERT_TRUE(kztest::GLTestContext::get().hasExtension("GL_OES_mapbuffer"));
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 32);
    buffer->bind(0, 0);
    auto* mapping = static_cast<uint8_t*>(buffer->mapGpu(EBA_WRITE_ONLY));
    ASSERT_NE(mapping, nullptr);
    std::memset(mapping, 0x5A, 32);
    std::thread([&] { buffer->unmapGpu(); }).join();
    EXPECT_FALSE(buffer->Flags & EBF_GPU_MAPPED);
    EXPECT_EQ(buffer->getGpuMapping(), nullptr);

    rig->drain();
    GLint mapped = -1;
    glBindBuffer(GL_ARRAY_BUFFER, buffer->getName());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED_OES, &mapped);
    glBindBuffer(GL_ARRAY_BUFFER, rig->driver->getBoundBuffer(0));
    EXPECT_EQ(mapped, GL_FALSE) << "GL still has the buffer mapped";
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 32), std::vector<uint8_t>(32, 0x5A));
    buffer->MapState = 0;
    void* again = buffer->mapGpu(EBA_WRITE_ONLY);
    EXPECT_NE(again, nullptr) << "the next map works";
    if (again) buffer->unmapGpu();
}

TEST_F(GLBuffers, ABindWithoutAContextRunsOnTheFrameThread) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 64);
    ASSERT_TRUE(rig->runElsewhere([&] { buffer->bind(2 | 1, 0); }));
    EXPECT_NE(buffer->getName(), 0u);
    EXPECT_EQ(buffer->Data, nullptr);
    for (const GLCall& call : recorder->calls()) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;

    // Without the wait flag the call returns at once and the frame thread binds later.
    RefPtr<CGLBuffer> later = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 64);
    std::thread([&] { later->bind(0, 0); }).join();
    EXPECT_EQ(later->getName(), 0u);
    rig->drain();
    EXPECT_NE(later->getName(), 0u);
}

TEST_F(GLBuffers, AWaitThatTimesOutLeavesTheWorkToRunSafely) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 64);
    IBuffer* raw = buffer.get();
    // Nobody drains meanwhile: the wait ends after its limit, the task stays queued and holds
    // the buffer, which the caller then lets go.
    std::thread([&] {
        raw->bind(2, 20);
        buffer = nullptr;
    }).join();
    EXPECT_EQ(recorder->total(), 0u);
    rig->drain();
    EXPECT_EQ(recorder->count("glGenBuffers"), 1u);
    // The task's reference was the last one: the buffer is gone with its GL object.
    EXPECT_EQ(recorder->count("glDeleteBuffers"), 1u);
}

TEST_F(GLBuffers, UpdateGpuWithoutAContextReturnsAfterTheFrameThreadWrote) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_DYNAMIC, 128);
    buffer->bind(1, 0);
    std::vector<uint8_t> expected = GLBufferRig::readBack(buffer->getName(), 128);
    uint8_t bytes[16];
    std::iota(bytes, bytes + 16, uint8_t(100));
    std::memcpy(expected.data() + 64, bytes, 16);
    recorder->clear();

    bool wroteBeforeReturn = false;
    ASSERT_TRUE(rig->runElsewhere([&] {
        buffer->updateGpu(64, 16, bytes, 2, 0);
        wroteBeforeReturn = recorder->count("glBufferSubData") == 1;
    }));
    EXPECT_TRUE(wroteBeforeReturn);
    GLCall sub = recorder->calls("glBufferSubData").at(0);
    EXPECT_EQ(sub.thread, std::this_thread::get_id());
    EXPECT_EQ(sub.arg(1), 64);
    EXPECT_EQ(sub.arg(2), 16);
    // Written into the GPU copy only: that copy is now the newer one.
    EXPECT_TRUE(buffer->Flags & EBF_GPU_NEWER);
    EXPECT_EQ(GLBufferRig::readBack(buffer->getName(), 128), expected);
}

TEST_F(GLBuffers, APostedUpdateWithoutWaitTakesACopyOfTheBytes) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_VERTEX, EBU_DYNAMIC, 64);
    buffer->bind(0, 0);
    std::thread([&] {
        auto source = std::make_unique<uint8_t[]>(8);
        std::memset(source.get(), 0x77, 8);
        buffer->updateGpu(8, 8, source.get(), 0, 0);
        std::memset(source.get(), 0, 8);
    }).join();
    EXPECT_EQ(recorder->count("glBufferSubData"), 0u);
    rig->drain();
    const std::vector<uint8_t> back = GLBufferRig::readBack(buffer->getName(), 64);
    ASSERT_EQ(back.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 8, back.begin() + 16), std::vector<uint8_t>(8, 0x77));
}

TEST_F(GLBuffers, ASharedContextWorksDirectlyAndFinishes) {
    RefPtr<CGLBuffer> buffer = rig->makeBuffer(EBT_INDEX, EBU_DYNAMIC, 64);
    buffer->bind(0, 0);
    const GLuint name = buffer->getName();
    RefPtr<CGLBuffer> fresh = rig->makeBuffer(EBT_VERTEX, EBU_STATIC, 32);
    recorder->clear();

    std::thread::id workerId;
    bool current = false;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        current = kztest::GLTestContext::get().makeSharedCurrent();
        if (!current) return;
        const uint8_t bytes[4] = {0xAB, 0xCD, 0xEF, 0x01};
        buffer->updateGpu(4, 4, bytes, 0, 0);
        fresh->bind(0, 0);
        kztest::GLTestContext::get().releaseShared();
    });
    worker.join();
    ASSERT_TRUE(current);
    std::vector<GLCall> calls = recorder->calls();
    for (const GLCall& call : calls) EXPECT_EQ(call.thread, workerId) << call.name;
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ((Names{calls[0].name, calls[1].name, calls[2].name, calls[3].name}),
              (Names{"glBindBuffer", "glBufferSubData", "glBindBuffer", "glFinish"}));
    EXPECT_EQ(calls[0].arg(1), GLint(name));
    EXPECT_EQ(calls[2].arg(0), GL_ELEMENT_ARRAY_BUFFER);
    EXPECT_EQ(calls[2].arg(1), 0);
    // The new buffer was made there and unbound at the end.
    EXPECT_EQ(calls.back().name, std::string("glBindBuffer"));
    EXPECT_EQ(calls.back().arg(1), 0);
    EXPECT_NE(fresh->getName(), 0u);
    // The frame thread's cache was not touched.
    EXPECT_EQ(rig->driver->getBoundBuffer(1), name);
    EXPECT_EQ(rig->driver->getBoundBuffer(0), 0u);

    const std::vector<uint8_t> back = GLBufferRig::readBack(name, 64);
    EXPECT_EQ((std::vector<uint8_t>(back.begin() + 4, back.begin() + 8)), (std::vector<uint8_t>{0xAB, 0xCD, 0xEF, 0x01}));
    EXPECT_EQ(GLBufferRig::readBack(fresh->getName(), 32), GLBufferRig::clientBytes(*fresh));
}
