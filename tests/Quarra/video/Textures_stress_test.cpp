// Texture budget and texture tables under several threads.
#include "quarra/core/Timer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CTextureMemoryPolicy.h"
#include "quarra/video/ITexture.h"

#include "../core/EngineTestSupport.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;
using namespace texturetest;

namespace {

TEST(TextureStress, BudgetUsedStaysTheSumOfTheListedSizes) {
    kztest::ScopedEngine engine;
    // The driver is declared before the budget and the textures, so on leaving the test it is
    // destroyed after both.
    RefPtr<TextureDriver> driver(new TextureDriver());
    constexpr uint32_t kLimit = 600;
    CTextureMemoryBudget budget(driver->getTextureManager(), kLimit);
    std::vector<RefPtr<ITexture>> textures;
    // Widths of 10 to 160 at one byte a texel come to 10 * (1 + ... + 16) = 1360 bytes, more than
    // twice the limit of 600, so the workers cannot list them all and keep running into the limit.
    for (uint32_t i = 1; i <= 16; ++i) textures.push_back(driver->createTexture("t", desc2D(i * 10, 1, video::EPF_A8)));

    std::atomic<bool> done{false};
    std::atomic<bool> overLimit{false};
    // Touching runs alongside the adds and removes and picks textures whether or not they are
    // listed at that moment. Every thread owns its generator, because std::mt19937 must not be
    // shared without a lock. The fixed seeds repeat each thread's choices, though not the
    // interleaving.
    std::thread toucher([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            budget.touch(textures[random() % textures.size()].get());
            if (random() % 8 == 0) Timer::tick();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            std::mt19937 random(uint32_t(100 + w));
            for (int i = 0; i < 4000; ++i) {
                ITexture* t = textures[random() % textures.size()].get();
                switch (random() % 3) {
                case 0: budget.tryAdd(t); break;
                case 1: budget.remove(t); break;
                default: budget.makeRoom(random() % 200); break;
                }
                // The limit has to hold at every moment a thread can look, not just at the end. A
                // flag records a breach, so it is reported once after the joins instead of
                // thousands of times.
                if (budget.getUsed() > kLimit) overLimit = true;
            }
        });
    }
    // The toucher loops until done is set, so the workers are joined first and the flag is raised
    // before the toucher's own join, which would otherwise never return.
    for (std::thread& t : workers) t.join();
    done = true;
    toucher.join();

    EXPECT_FALSE(overLimit.load());
    // The list holds plain pointers, which stay valid because the textures vector still owns every
    // one. With all threads joined, the list and the used total are read in the same state.
    const std::vector<ITexture*> listed = budget.getListedTextures();
    uint32_t sum = 0;
    for (ITexture* t : listed) sum += t->getSize();
    EXPECT_EQ(budget.getUsed(), sum);
    EXPECT_EQ(std::set<ITexture*>(listed.begin(), listed.end()).size(), listed.size()) << "each listed once";
}

// References handed from registering threads to releasing threads.
class Handover {
public:
    void put(RefPtr<ITexture> t) {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(t));
        cv_.notify_one();
    }
    // Null once closed and empty.
    RefPtr<ITexture> take() {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate covers spurious wake-ups as well as a close or a put that came before the
        // wait. Emptiness is tested again afterwards, so a closed queue is still drained to the
        // last texture.
        cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return nullptr;
        RefPtr<ITexture> t = std::move(queue_.front());
        queue_.pop_front();
        return t;
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        // Several releasers may be waiting at once and each has to see the close, so waking a
        // single one would leave the others blocked.
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<RefPtr<ITexture>> queue_;
    bool closed_ = false;
};

TEST(TextureStress, ReleasesOnWorkersDuringRegistrationsKeepTheTablesConsistent) {
    kztest::ScopedEngine engine;
    RefPtr<TextureDriver> driver(new TextureDriver());
    CTextureManager* manager = driver->getTextureManager();
    constexpr int kPerProducer = 600;
    Handover handover;
    std::mutex keptLock;
    std::vector<RefPtr<ITexture>> kept;

    std::vector<std::thread> producers;
    for (int p = 0; p < 2; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // All 1200 main textures are requested under just two names, "p0" and "p1". The
                // lookup by name at the end can find each kept texture only if the manager has
                // told them apart.
                RefPtr<ITexture> t = manager->addTexture(("p" + std::to_string(p)).c_str(), desc2D(4, 4));
                ASSERT_TRUE(t);
                if (i % 10 == 0) {
                    std::lock_guard<std::mutex> lock(keptLock);
                    kept.push_back(t);
                }
                // Some go with a companion that only the texture holds afterwards.
                if (i % 7 == 0) {
                    RefPtr<ITexture> alpha = manager->addTexture((std::string(t->getName().c_str()) + "-alpha").c_str(),
                                                                 desc2D(4, 4));
                    t->setAlphaTexture(alpha.get(), 3);
                }
                // Moving hands over the producer's own reference. Unless the texture was kept, its
                // last release therefore happens on a releasing thread.
                handover.put(std::move(t));
            }
        });
    }
    std::vector<std::thread> releasers;
    for (int r = 0; r < 4; ++r) {
        releasers.emplace_back([&] {
            while (RefPtr<ITexture> t = handover.take()) {
                RefPtr<ITexture> copy = t;
                t = nullptr;
                copy = nullptr;
            }
        });
    }
    for (std::thread& t : producers) t.join();
    // Closing comes after the producers are joined. Closed earlier, the queue could run empty, the
    // releasers would leave, and later textures would stay in it.
    handover.close();
    for (std::thread& t : releasers) t.join();

    // What stays registered is what is still held, each under its own name and index.
    uint32_t companions = 0;
    for (const RefPtr<ITexture>& t : kept) {
        EXPECT_EQ(manager->getTexture(nullptr, t->getName().c_str()), t);
        EXPECT_EQ(manager->getTextureByIndex(t->getId()), t);
        if (t->getAlphaTexture()) {
            ++companions;
            EXPECT_EQ(manager->getTextureByIndex(t->getAlphaTexture()->getId()).get(), t->getAlphaTexture());
        }
    }
    EXPECT_EQ(manager->getTextureCount(), kept.size() + companions);
    kept.clear();
    EXPECT_EQ(manager->getTextureCount(), 0u);
    // Each producer makes 600 textures and a companion for i = 0, 7, ..., 595, which is 606 / 7 =
    // 86 rounded down. Together that is 1200 + 172 = 1372, each destroyed exactly once.
    const int made = 2 * kPerProducer + 2 * ((kPerProducer + 6) / 7);
    EXPECT_EQ(driver->destroyed.load(), made);
}

} // namespace
