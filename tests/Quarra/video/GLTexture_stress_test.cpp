// GL textures used from many threads at once: threads without a context post their binds (some
// waiting, some with a time limit that runs out) and let go of textures the frame thread's unit
// cache holds; a loader thread with a shared context uploads directly; the frame thread drains
// the queue and binds textures to units meanwhile. Every texture must end up uploaded with its
// pixels, and every one dropped must be gone with its GL texture.
#include "quarra/video/CGLTexture.h"

#include "GLTextureTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace quarra;
using gltex::GLTextureRig;

namespace {

std::vector<uint8_t> pixelsOf(uint32_t seed) {
    std::vector<uint8_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(seed * 37 + i * 5);
    return pixels;
}

} // namespace

TEST(GLTextureStress, BindsFromThreadsWithAndWithoutContextsMeetOnTheFrameThread) {
    GLTextureRig rig;
    ASSERT_TRUE(rig.ok) << kztest::GLTestContext::get().error();
    constexpr int kWorkers = 3;
    constexpr int kPerWorker = 24;

    // Each worker owns its textures; the frame thread binds some of them into its unit cache
    // first, so that their last release happens off the frame thread.
    std::vector<std::vector<RefPtr<CGLTexture>>> owned(kWorkers + 1);
    std::vector<std::vector<GLuint>> cachedNames(kWorkers + 1);
    for (int w = 0; w <= kWorkers; ++w)
        for (int i = 0; i < kPerWorker; ++i) {
            const uint32_t seed = uint32_t(w * 100 + i);
            owned[w].push_back(rig.make("t", GLTextureRig::desc2D(video::EPF_R8G8B8A8, 4, 4), pixelsOf(seed)));
            ASSERT_TRUE(owned[w].back());
        }
    auto recorder = std::make_unique<gltest::GLCallRecorder>();
    for (int w = 0; w < kWorkers; ++w)
        for (int i = 0; i < 8; ++i) rig.driver->bindTextureToUnit(uint32_t(i), owned[w][i].get(), ETT_2D);

    std::mutex lock;
    std::vector<std::pair<RefPtr<CGLTexture>, uint32_t>> kept;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            std::vector<RefPtr<CGLTexture>> mine = std::move(owned[w]);
            for (int i = 0; i < kPerWorker; ++i) {
                RefPtr<CGLTexture> texture = std::move(mine[i]);
                switch (i % 3) {
                case 0: texture->bind(0, 0); break;
                case 1: texture->bind(ETBF_DRIVER, 1); break;
                default: texture->bind(ETBF_DRIVER, 0); break;
                }
                if (i % 4 == 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    kept.emplace_back(texture, uint32_t(w * 100 + i));
                }
                // Otherwise the last reference outside a queued task goes here.
            }
            ++done;
        });
    }
    // A loader with a shared context uploads its own textures directly.
    threads.emplace_back([&] {
        std::vector<RefPtr<CGLTexture>> mine = std::move(owned[kWorkers]);
        if (kztest::GLTestContext::get().makeSharedCurrent()) {
            for (int i = 0; i < kPerWorker; ++i) {
                mine[i]->bind(0, 0);
                if (i % 2) mine[i] = nullptr;
            }
            kztest::GLTestContext::get().releaseShared();
        }
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < kPerWorker; ++i)
            if (mine[i]) kept.emplace_back(mine[i], uint32_t(kWorkers * 100 + i));
        mine.clear();
        ++done;
    });

    // The frame thread: drains, and keeps binding textures of its own to units meanwhile.
    std::vector<RefPtr<CGLTexture>> frameOwn;
    for (int i = 0; i < 8; ++i)
        frameOwn.push_back(rig.make("f", GLTextureRig::desc2D(video::EPF_R8G8B8A8, 4, 4), pixelsOf(900 + i)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int round = 0;
    while (done.load() < kWorkers + 1 && std::chrono::steady_clock::now() < deadline) {
        rig.frame.consume(false);
        rig.driver->bindTextureToUnit(uint32_t(round % 8), frameOwn[round % 8].get(), ETT_2D);
        ++round;
    }
    for (std::thread& t : threads) t.join();
    rig.drain();
    ASSERT_EQ(done.load(), kWorkers + 1);

    // Every texture kept is in GL with its pixels.
    ASSERT_FALSE(kept.empty());
    for (auto& [texture, seed] : kept) {
        ASSERT_TRUE(texture->isBound()) << seed;
        EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), pixelsOf(seed)) << seed;
    }
    for (auto& [texture, seed] : kept) EXPECT_EQ(texture->getReferenceCount(), 1) << seed;

    // Once all are dropped, every GL texture made has been deleted.
    kept.clear();
    frameOwn.clear();
    rig.drain();
    EXPECT_EQ(recorder->count("glGenTextures"), recorder->count("glDeleteTextures"));
    EXPECT_GE(recorder->count("glGenTextures"), size_t((kWorkers + 1) * kPerWorker));
    recorder.reset();
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
}
