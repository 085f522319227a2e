// GL buffers used from many threads at once: threads without a context post their binds,
// updates and deletions to the frame thread and wait for them, a loader thread with a shared
// context works directly, and the frame thread drains the queue meanwhile. Every byte must land
// and every GL object made must be deleted.
#include "quarra/video/CGLBuffer.h"

#include "GLDriverTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#if defined(KZ_TSAN)
// Mesa's software renderer is not built with ThreadSanitizer: its contexts and threads meet
// through synchronisation the sanitizer cannot see (the buffer names of a share group among
// them), so what it reports inside the renderer is noise. One definition for the whole
// quarra_stress executable.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n"
           "race:libLLVM\n";
}
#endif

using namespace quarra;
using gltest::GLBufferRig;

namespace {

struct Result {
    RefPtr<CGLBuffer> buffer;
    std::vector<uint8_t> expected;
};

// Builds, fills, updates and drops buffers; keeps every fifth for the frame thread to check.
void work(GLBufferRig& rig, uint32_t seed, int rounds, std::mutex& lock, std::vector<Result>& results) {
    for (int round = 0; round < rounds; ++round) {
        const uint32_t size = 64 + 16 * ((seed + round) % 8);
        RefPtr<CGLBuffer> buffer = rig.makeBuffer(uint8_t(round & 1), EBU_DYNAMIC, size);
        std::vector<uint8_t> expected = GLBufferRig::clientBytes(*buffer);
        buffer->bind(2 | (round % 3 == 0 ? 1 : 0), 0);
        uint8_t patch[8];
        for (uint8_t& b : patch) b = uint8_t(seed * 31 + round);
        buffer->updateGpu(16, 8, patch, 2, 0);
        std::copy(patch, patch + 8, expected.begin() + 16);
        if (round % 4 == 1) {
            // Gone again: the next bind builds a new object from the client copy (if any is
            // left; otherwise storage of unknown contents, not checked).
            buffer->releaseGpuStorage();
            if (buffer->Data) buffer->bind(2, 0);
            if (!buffer->Data) continue;
            expected = GLBufferRig::clientBytes(*buffer);
        }
        if (round % 5 == 0) {
            std::lock_guard<std::mutex> guard(lock);
            results.push_back({buffer, expected});
        }
    }
}

} // namespace

TEST(GLBufferThreads, WorkFromEveryKindOfThreadLands) {
    GLBufferRig rig;
    ASSERT_TRUE(rig.ok) << kztest::GLTestContext::get().error();
    auto recorder = std::make_unique<gltest::GLCallRecorder>();

    std::mutex lock;
    std::vector<Result> results;
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    constexpr int kPosting = 4;
    for (int t = 0; t < kPosting; ++t) {
        ++running;
        threads.emplace_back([&, t] {
            work(rig, uint32_t(t + 1), 40, lock, results);
            --running;
        });
    }
    ++running;
    threads.emplace_back([&] {
        if (kztest::GLTestContext::get().makeSharedCurrent()) {
            work(rig, 99, 40, lock, results);
            kztest::GLTestContext::get().releaseShared();
        } else {
            ADD_FAILURE() << "no shared context";
        }
        --running;
    });
    EXPECT_TRUE(rig.drainUntil([&] { return running.load() == 0; }));
    for (std::thread& thread : threads) thread.join();
    rig.drain();

    ASSERT_FALSE(results.empty());
    for (const Result& r : results) {
        ASSERT_NE(r.buffer->getName(), 0u);
        EXPECT_EQ(GLBufferRig::readBack(r.buffer->getName(), r.buffer->Size), r.expected);
    }
    results.clear();
    rig.drain();
    EXPECT_EQ(recorder->count("glGenBuffers"), recorder->count("glDeleteBuffers"));
    recorder.reset();
}
