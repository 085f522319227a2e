// The scene file cache shared between threads: eight threads asking at once for a path nobody
// loaded yet get one file, loaded once; threads opening handles on cached files run while others
// load, unload and sum up the cache.
#include "ColladaTestKit.h"

#include <barrier>
#include <thread>

using namespace coltest;

namespace {

constexpr int kThreads = 8;

struct ResFileManagerStress : testing::Test, CacheFixture {};

SSceneFile fileWithEffect(const std::string& id) {
    return writeFile([id](CSceneFileWriter&, CColladaFileBuilder& b) {
        SEffectDesc e;
        e.Id = id;
        e.Name = id;
        b.addEffect(e);
        SNodeDesc n;
        n.Id = "n";
        b.addVisualScene("v", "v", {n});
    });
}

} // namespace

TEST_F(ResFileManagerStress, EightThreadsAskingForOneNewPathGetOneFileLoadedOnce) {
    constexpr int kRounds = 24;
    std::vector<std::string> paths;
    for (int r = 0; r < kRounds; ++r)
        paths.push_back(save("round" + std::to_string(r) + ".bdae", fileWithEffect("e" + std::to_string(r))));
    std::vector<CColladaResFile*> seen(size_t(kRounds) * kThreads, nullptr);
    std::vector<RefPtr<CColladaResFile>> kept(size_t(kRounds) * kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                start.arrive_and_wait();
                // Half the threads come through a database handle, half through the cache;
                // the cache's half keeps what it got, so that the handles' release never
                // unloads a round's file.
                const size_t slot = size_t(r) * kThreads + size_t(t);
                if (t % 2) {
                    CColladaDatabase db(paths[size_t(r)].c_str());
                    seen[slot] = db.isLoaded() && db.findNode("n") ? db.getFile() : nullptr;
                    start.arrive_and_wait();
                } else {
                    kept[slot] = Cache->get(paths[size_t(r)].c_str(), true);
                    seen[slot] = kept[slot].get();
                    start.arrive_and_wait();
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Every thread of a round saw the same object: one load.
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(r);
        const CColladaResFile* first = seen[size_t(r) * kThreads];
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Cache->get(paths[size_t(r)].c_str(), false).get(), first);
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[size_t(r) * kThreads + size_t(t)], first);
    }
}

TEST_F(ResFileManagerStress, HitsOnCachedPathsRunWhileOtherThreadsLoadUnloadAndSum) {
    constexpr int kCached = 16;
    constexpr int kIterations = 600;
    std::vector<std::string> cached;
    std::vector<RefPtr<CColladaResFile>> held;
    uint64_t cachedSize = 0;
    for (int i = 0; i < kCached; ++i) {
        const SSceneFile f = fileWithEffect("cached" + std::to_string(i));
        cached.push_back(save("cached" + std::to_string(i) + ".bdae", f));
        held.push_back(Cache->get(cached.back().c_str(), true));
        ASSERT_TRUE(held.back());
        cachedSize += f.Bytes.size();
    }
    const SSceneFile transientFile = fileWithEffect("transient");
    const std::string transient = save("transient.bdae", transientFile);

    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    // Six readers: handles on cached paths, and lookups through them.
    for (int t = 0; t < kThreads - 2; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kIterations; ++i) {
                const size_t k = size_t(i * 7 + t) % kCached;
                CColladaDatabase db(cached[k].c_str());
                if (!db.isLoaded() || db.getFile() != held[k].get() ||
                    !db.getEffect(("cached" + std::to_string(k)).c_str()))
                    wrong.fetch_add(1);
                RefPtr<CColladaResFile> again = Cache->get(cached[k].c_str(), false);
                if (again.get() != held[k].get()) wrong.fetch_add(1);
            }
        });
    // One thread loads and unloads a file of its own again and again.
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kIterations / 4; ++i) {
            {
                CColladaDatabase db(transient.c_str());
                if (!db.isLoaded()) wrong.fetch_add(1);
            }
            // The handle unloaded it; a second unload finds nothing.
            if (Cache->unload(transient.c_str(), false) != 3) wrong.fetch_add(1);
        }
        done.store(true);
    });
    // One thread sums and searches the cache meanwhile.
    threads.emplace_back([&] {
        start.arrive_and_wait();
        while (!done.load()) {
            // The cached files, with the transient one or without it: never a size in between.
            const uint64_t total = Cache->getTotalBdaeSize();
            if (total != cachedSize && total != cachedSize + transientFile.Bytes.size()) wrong.fetch_add(1);
            if (Cache->findFileDefiningEffect("cached3") != cached[3].c_str()) wrong.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Cache->getFileCount(), uint32_t(kCached));
    EXPECT_EQ(Cache->getTotalBdaeSize(), cachedSize);
    for (int k = 0; k < kCached; ++k) EXPECT_EQ(held[size_t(k)]->getReferenceCount(), 2) << k;
}
