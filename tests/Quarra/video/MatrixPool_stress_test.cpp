// Threads taking and returning matrix entries through the pool directly, through lights and
// through renderer defaults at once: no entry may be handed to two holders.
#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterialRenderer.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 300;
constexpr int kHeld = 40;  // more than the pool's first block

// A matrix only this thread and round would write.
matrix4 stamp(int thread, int round, int index) {
    matrix4 m = matrix4::translation(vector3d(float(thread), float(round), float(index)));
    m[15] = 2;
    return m;
}

} // namespace

TEST(MatrixPoolStress, ConcurrentHoldersNeverShareAnEntry) {
    kztest::ScopedEngine engine;
    const size_t before = getRecordPoolUseCount(ERecordPool::Matrix);
    std::atomic<int> failures{0};

    auto work = [&](int t) {
        // A renderer without techniques: one float4x4 parameter of kHeld elements.
        SShaderParameterDef def("stressMatrices", ESPT_CONSTANT, ESPVT_FLOAT4X4, kHeld, 0, 255);
        const uint32_t block = uint32_t(kHeld * sizeof(void*));
        RefPtr<CMaterialRenderer> renderer =
            CMaterialRenderer::allocate(nullptr, 0xFFFF, "stress", nullptr, 0, 1, &def, block, 0, nullptr);
        if (!renderer) {
            ++failures;
            return;
        }
        std::vector<matrix4*> direct(kHeld);
        std::vector<RefPtr<CLight>> lights(kHeld / 4);
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kHeld; ++i) {
                direct[i] = allocPooledMatrix();
                if (!direct[i]) {
                    ++failures;
                    return;
                }
                *direct[i] = stamp(t, round, i);
                renderer->setParameterMatrix(0, uint16_t(i), stamp(t, round, -i));
            }
            for (auto& light : lights) CLight::allocate(light);
            std::this_thread::yield();
            for (int i = 0; i < kHeld; ++i) {
                matrix4 fromRenderer;
                renderer->getParameterMatrix(0, uint16_t(i), fromRenderer);
                if (!direct[i]->equals(stamp(t, round, i)) || !fromRenderer.equals(stamp(t, round, -i))) ++failures;
            }
            for (auto& light : lights)
                if (!light || !light->getTransformation()->getDefinitelyIdentityMatrix()) ++failures;
            for (matrix4* m : direct) freePooledMatrix(m);
            for (auto& light : lights) light = nullptr;
            if (round % 2) renderer->resetParameterDefaults();
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), before) << "every entry went back";
}
