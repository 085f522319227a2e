// Textures loaded by a worker's loading tasks while the main thread looks them up and uses
// them, as the driver does before drawing: proxies until the data are in, refused tasks
// retried, and textures dropped and loaded again.
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/ITexture.h"

#include "RecordingLogger.h"
#include "TextureLoadingKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace quarra;
using namespace texturetest;
using namespace loadtest;
using namespace std::chrono;

namespace {

// Refuses every third request for room, so that some tasks fail and are started again.
class RefusingPolicy : public ScriptedPolicy {
public:
    using ScriptedPolicy::ScriptedPolicy;
    bool makeRoom(uint32_t bytes) override { return ++calls % 3 != 0 && ScriptedPolicy::makeRoom(bytes); }
    std::atomic<int> calls{0};
};

} // namespace

TEST(TextureLoadingStress, AWorkerLoadsWhileTheMainThreadLooksUpAndUses) {
    kztest::ScopedEngine engine;
    kztest::ScopedLogger log;
    DataFolder data;
    ASSERT_TRUE(data.dds("t0.dds", 64, 64, "-rgb"));
    constexpr int kFiles = 8;
    for (int i = 1; i < kFiles; ++i)
        ASSERT_TRUE(data.make("t" + std::to_string(i) + ".dds", "cp t0.dds t" + std::to_string(i) + ".dds"));
    RefPtr<TextureDriver> driver(new TextureDriver());
    CTextureManager* manager = driver->getTextureManager();
    manager->setFileSystem(data.fileSystem());
    auto* policy = new RefusingPolicy(manager);
    manager->PolicyHolder.reset(new CTextureMemoryPolicyHolder(policy));
    CCpuTaskHandler::setWorkerCount(1, 49152);

    int proxiesDrawn = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<RefPtr<ITexture>> held;
        const auto end = steady_clock::now() + seconds(60);
        bool allComplete = false;
        while (!allComplete && steady_clock::now() < end) {
            allComplete = true;
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "t" + std::to_string(i) + ".dds";
                RefPtr<ITexture> t = manager->getTexture(name.c_str());
                ASSERT_TRUE(t) << name;
                if (held.size() < size_t(kFiles)) held.push_back(t);
                EXPECT_EQ(held[size_t(i)], t) << "one texture per name";
                RefPtr<ITexture> current = t;
                manager->ensureLoaded(current);
                ASSERT_TRUE(current);
                if (current != t) {
                    ++proxiesDrawn;
                    EXPECT_EQ(current, t->getProxy());
                    EXPECT_EQ(current->getWidth(), 2u);
                    allComplete = false;
                } else {
                    EXPECT_TRUE(t->isComplete());
                    EXPECT_TRUE(t->isBound());
                }
            }
        }
        ASSERT_TRUE(allComplete) << "round " << round;
        // The textures go with the last outside references; the next round loads them again.
        held.clear();
        ASSERT_TRUE(kztest::waitFor([&] { return manager->getTextureCount() == 0; }, seconds(20)));
    }
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_GT(proxiesDrawn, 0);
    EXPECT_GT(policy->calls.load(), 6 * kFiles);
    EXPECT_TRUE(log->contains("- TASK: not enough memory to load texture"));
}
