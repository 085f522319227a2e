// The scene-node pool with its threads at once: one thread registers and loads one entry while
// three others grab and release instances of another, one of them trimming and registering more
// entries as it goes.
#include "SceneNodePoolKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;
using scenepooltest::ScenePool;

namespace {

// One thread's entry loads slowly while others grab, release and trim another entry and
// register more files; every grab gets an instance of its own file and no instance is handed
// to two holders at once.
TEST_F(ScenePool, LoadsOfOneEntryWhileAnotherIsGrabbed) {
    std::atomic<bool> slowStarted{false};
    pool_->SetModelMaker([&](const std::string& file) {
        if (file == "slow.bdae") {
            slowStarted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return RefPtr<ISceneNode>(new LoadedModelNode(file.c_str()));
    });
    const int32_t fast = pool_->addSceneFile("fast.bdae", 2, nullptr);
    std::atomic<bool> bad{false};
    std::thread loader([&] {
        for (int i = 1; i <= 20; ++i) {
            const int32_t slow = pool_->addSceneFile("slow.bdae", i, nullptr);
            RefPtr<ISceneNode> node = pool_->grab(slow, nullptr, 0, nullptr, 0, nullptr);
            if (!node || std::string(node->getName()) != "slow.bdae") bad = true;
            pool_->release(slow, node.get());
        }
    });
    std::vector<std::thread> grabbers;
    std::mutex heldLock;
    std::set<ISceneNode*> held;
    for (int t = 0; t < 3; ++t)
        grabbers.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                if (t == 2 && round % 10 == 0) {
                    pool_->trim(1);
                    pool_->addSceneFile("extra_" + std::to_string(round) + ".bdae", 0, nullptr);
                }
                RefPtr<ISceneNode> node = pool_->grab(fast, nullptr, 1, nullptr, 0, nullptr);
                if (!node || std::string(node->getName()) != "fast.bdae") {
                    bad = true;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> guard(heldLock);
                    if (!held.insert(node.get()).second) bad = true;
                }
                std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> guard(heldLock);
                    held.erase(node.get());
                }
                if (!pool_->release(fast, node.get())) bad = true;
            }
        });
    loader.join();
    for (std::thread& thread : grabbers) thread.join();
    EXPECT_TRUE(slowStarted);
    EXPECT_FALSE(bad);
    EXPECT_EQ(pool_->GetFreeInstances(uint8_t(fast)), pool_->GetInstanceCount(fast));
}

} // namespace
