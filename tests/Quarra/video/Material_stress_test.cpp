// Materials shared between threads: counted references, scratch copies with their texture and
// matrix references, and technique lookups through the registry while its maps change.
#include "quarra/video/CMaterial.h"

#include "quarra/video/CMaterialRendererManager.h"

#include "MaterialTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quarra;
using namespace materialtest;

TEST_F(MaterialTest, SharedMaterialsCopyCountAndLookUpTechniquesFromManyThreads) {
    AllTypes t(driver.get());
    ASSERT_TRUE(t.r);
    RefPtr<CMaterial> shared = CMaterial::allocate(t.r.get(), "shared");
    ASSERT_TRUE(shared->setParameterTexture(t.flat, 0, flat.get()));
    ASSERT_TRUE(shared->setParameterMatrix(t.matrix, 1, moved(2)));
    ASSERT_TRUE(shared->setParameterLight(t.light, 0, light.get()));
    shared->setTechnique(1);

    CMaterialRendererManager* manager = driver->getMaterialRendererManager();
    const uint16_t id = manager->addRenderer(t.r.get());
    ASSERT_NE(id, 0xFFFF);
    t.r->setID(id);
    static const uint8_t identity[2] = {0, 1};
    static const uint8_t swapped[2] = {1, 0};
    const uint32_t offsets[1] = {0};
    driver->setTechniqueMapOffsets(offsets, 1);
    const size_t matrices = matricesInUse();

    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<bool> start{false};
    std::atomic<int> badTechniques{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&] {
            while (!start.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                RefPtr<CMaterial> held = shared;
                const uint8_t technique = held->getTechnique();
                if (technique > 1) ++badTechniques;
                if (i % 8 == 0) {
                    CMaterial* copy = held->cloneToScratch();
                    if (copy) CMaterial::destroyScratchCopy(copy);
                }
            }
        });
    }
    start = true;
    for (int i = 0; i < kRounds; ++i) manager->setTechniqueMap(id, i % 2 ? swapped : identity);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(badTechniques.load(), 0);
    EXPECT_EQ(shared->getReferenceCount(), 1);
    EXPECT_EQ(flat->getReferenceCount(), 2);
    EXPECT_EQ(light->getReferenceCount(), 2);
    EXPECT_EQ(matricesInUse(), matrices);
    driver->setTechniqueMapOffsets(nullptr, 0);
}
