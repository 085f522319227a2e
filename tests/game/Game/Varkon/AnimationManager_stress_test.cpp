// The animation manager made on first use by several threads at the same moment (spawn records
// are read on workers): every thread gets the one instance, each then reading the tables in its
// own way, and the game thread's destroy between rounds leaves no second manager behind.
#include "Game/Varkon/AnimationManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(AnimationManagerStress, ThreadsTouchingItFirstTogetherMakeOneInstance) {
    constexpr int kThreads = 4;
    for (int round = 0; round < 200; ++round) {
        AnimationManager::destroy();
        std::atomic<int> waiting{kThreads};
        AnimationManager* seen[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                AnimationManager* m = AnimationManager::GetInstance();
                seen[t] = m;
                AnimationSet set;
                AnimationOwner owner;
                owner.currentSet = &set;
                switch (t % 3) {
                case 0: m->resetToBaseSet(owner); break;
                case 1: EXPECT_EQ(m->getClipId(set, Anim::Idle), -1); break;
                default: EXPECT_EQ(m->GetCount(), 235); break;
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t], seen[0]) << "round " << round;
        ASSERT_EQ(AnimationManager::GetInstance(), seen[0]);
    }
    AnimationManager::destroy();
}
