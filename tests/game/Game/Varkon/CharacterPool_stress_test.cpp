// Characters spawning and despawning on eight threads at once (level objects are made on
// workers) while another thread trims the pool and the game thread flushes the scene-node
// manager: no instance is ever handed to two holders, and instances grown under pressure are
// trimmed back afterwards.
#include "CharacterPoolKit.h"

#include "Game/Render/SceneNodeManager.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using quarra::ISceneNode;
using quarra::RefPtr;

using PoolStress = poolkit::Pool;

TEST_F(PoolStress, GrabsAndReleasesWhileTrimmingNeverShareAnInstance) {
    buildCharacterPool();
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    const char* const names[] = {"char_cop", "char_thug", "char_nurse", "char_hero"};
    std::mutex heldLock;
    std::set<const ISceneNode*> held;
    std::atomic<bool> shared{false};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            RefPtr<ISceneNode> holder(new quarra::CEmptySceneNode(-1));
            for (int round = 0; round < kRounds; ++round) {
                RefPtr<ISceneNode> root = (round + t) % 7 == 0 ? grabAnyCharacterNode()
                                                              : GrabCharacterNode(names[size_t(round + t) % 4]);
                if (!root) continue;
                {
                    std::lock_guard<std::mutex> guard(heldLock);
                    if (!held.insert(root.get()).second) shared = true;
                }
                holder->addChild(root.get());
                std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> guard(heldLock);
                    held.erase(root.get());
                }
                // Given back directly, or through the scene-node manager.
                if (round % 2)
                    ReleaseNodeChildren(holder.get());
                else
                    SceneNodeManager::GetInstance()->GiveBack(0, holder.get());
            }
            running.fetch_sub(1);
        });
    std::thread trimmer([&] {
        while (running.load() > 0) {
            trimAllInOnes();
            std::this_thread::yield();
        }
    });
    while (running.load() > 0) {
        SceneNodeManager::GetInstance()->Flush();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) thread.join();
    trimmer.join();
    EXPECT_FALSE(shared.load()) << "an instance was handed to two holders";
    trimAllInOnes();
    const CharacterModelEntry* table = GetCharacterModelTable();
    for (int row = 0; row < 3; ++row) {
        EXPECT_LE(table[row].instances.size(), size_t(std::max(table[row].keepCount, 0))) << row;
        for (const AllInOneInfo* instance : table[row].instances) EXPECT_FALSE(instance->inUse.load());
    }
}

} // namespace
