// Threads sharing the asynchronous request pool, and pooled zip handles used from several
// threads, also while others open deflated entries of the same archive.
#include "quarra/io/CZipReader.h"
#include "quarra/io/IReadFile.h"

#include "ArchiveTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using quarra::IReadFile;
using quarra::RefPtr;

namespace {

struct Pending {
    std::atomic<int> done{0};
    std::atomic<int> wrong{0};
};

struct Request {
    Pending* pending;
    const std::string* content;
    std::string buffer;
    int32_t offset;
};

void completed(int32_t bytes, bool failed, IReadFile*, void* user) {
    Request* r = static_cast<Request*>(user);
    if (failed || bytes != int32_t(r->buffer.size()) ||
        r->content->compare(size_t(r->offset), r->buffer.size(), r->buffer) != 0)
        r->pending->wrong.fetch_add(1);
    r->pending->done.fetch_add(1, std::memory_order_release);
}

TEST(ReadFileStress, ThreadsShareTheAsyncRequestPool) {
    kztest::TempDir dir;
    const std::string content = iotest::mixedBytes(1 << 20, 21);
    const std::string path = dir.file("shared.bin");
    ASSERT_TRUE(kztest::writeFile(path, content));
    constexpr int kThreads = 8, kRequests = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t x = uint32_t(t) * 7919u + 1;
            for (int round = 0; round < 3; ++round) {
                RefPtr<IReadFile> f = quarra::createReadFile(path.c_str());
                if (!f) {
                    failures.fetch_add(1);
                    return;
                }
                Pending pending;
                std::vector<Request> requests(kRequests);
                for (Request& r : requests) {
                    x = x * 1664525u + 1013904223u;
                    uint32_t size = 1 + (x >> 8) % 40000;
                    r = Request{&pending, &content, std::string(size, '\0'), int32_t((x >> 4) % (content.size() - size))};
                    if (!f->readAsyncAt(&r.buffer[0], size, r.offset, completed, &r)) failures.fetch_add(1);
                }
                // The last round lets the file go with its reads in flight: that waits for them.
                if (round == 2) f = nullptr;
                bool all = kztest::waitFor([&] { return pending.done.load(std::memory_order_acquire) == kRequests; },
                                           std::chrono::seconds(60));
                if (!all || pending.wrong.load() != 0) failures.fetch_add(1);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ReadFileStress, PooledZipHandlesServeOneEntryFileEach) {
    kztest::TempDir dir;
    std::vector<std::string> names, contents;
    for (int i = 0; i < 6; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        contents.push_back(iotest::mixedBytes(50000 + size_t(i) * 1000, uint32_t(30 + i)));
        ASSERT_TRUE(iotest::put(dir.file("tree"), names.back(), contents.back()));
    }
    ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(dir.file("tree")) + " && zip -q -0 ../s.zip *.bin"), 0);
    RefPtr<IReadFile> archive = quarra::createReadFile(dir.file("s.zip").c_str());
    ASSERT_TRUE(archive);
    RefPtr<quarra::CZipReader> zip(new quarra::CZipReader(archive.get(), false, false, 1));
    ASSERT_EQ(zip->getFileCount(), 6);

    // Open three, close the third and the first, open one: the two open entry files must have
    // handles of their own, which two threads reading at once show.
    RefPtr<IReadFile> f[4];
    for (int i = 0; i < 3; ++i) f[i] = zip->createAndOpenFile(names[size_t(i)].c_str());
    f[2] = nullptr;
    f[0] = nullptr;
    f[3] = zip->createAndOpenFile(names[3].c_str());
    ASSERT_TRUE(f[1] && f[3]);
    std::string r1, r3;
    std::thread a([&] { r1 = iotest::readInPieces(f[1].get(), 512); });
    std::thread b([&] { r3 = iotest::readInPieces(f[3].get(), 512); });
    a.join();
    b.join();
    EXPECT_TRUE(r1 == contents[1]);
    EXPECT_TRUE(r3 == contents[3]);
    f[1] = f[3] = nullptr;

    // Threads open under one lock (as the file system does), read and close on their own.
    std::mutex archiveLock;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                size_t k = size_t(t + i) % names.size();
                RefPtr<IReadFile> e;
                {
                    std::lock_guard<std::mutex> lock(archiveLock);
                    e = zip->createAndOpenFile(names[k].c_str());
                    if (i % 7 == 0) zip->releaseSpareHandles();
                }
                if (!e || iotest::readInPieces(e.get(), 4096) != contents[k]) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(zip->getOpenCount(), 0);
}

// One thread reads a stored entry on the archive's own handle while others open deflated
// entries (whose input comes from that same file) and stored ones on further handles: every
// read is the entry's exact bytes, as unzip gives them.
TEST(ReadFileStress, MixedEntriesReadExactlyWhileOthersOpenDeflatedOnes) {
    kztest::TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back((i % 2 ? "deflated" : "stored") + std::to_string(i) + ".bin");
        ASSERT_TRUE(iotest::put(dir.file("tree"), names.back(), iotest::mixedBytes(30000 + size_t(i) * 3001, uint32_t(60 + i))));
    }
    const std::string path = dir.file("mixed.zip");
    ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(dir.file("tree")) + " && zip -q -0 " + kztest::shellQuote(path) +
                          " stored*.bin && zip -q -9 " + kztest::shellQuote(path) + " deflated*.bin"),
              0);
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        int status = -1;
        expected.push_back(kztest::runOutput("unzip -p " + kztest::shellQuote(path) + " " + name, &status));
        ASSERT_EQ(status, 0);
    }
    RefPtr<IReadFile> archive = quarra::createReadFile(path.c_str());
    ASSERT_TRUE(archive);
    RefPtr<quarra::CZipReader> zip(new quarra::CZipReader(archive.get(), false, false, 4));
    ASSERT_EQ(zip->getFileCount(), 6);

    std::mutex openLock;
    auto open = [&](size_t k) {
        std::lock_guard<std::mutex> lock(openLock);
        return zip->createAndOpenFile(names[k].c_str());
    };
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Thread 0 keeps to stored entries (the first open takes handle 0); the others
                // mix deflated opens with stored ones.
                const size_t k = t == 0 ? size_t(i % 3) * 2 : size_t(t + i) % names.size();
                RefPtr<IReadFile> e = open(k);
                if (!e) {
                    wrong.fetch_add(1);
                    continue;
                }
                const std::string got = (i % 2) ? iotest::readAll(e.get()) : iotest::readInPieces(e.get(), 1000);
                if (got != expected[k]) wrong.fetch_add(1);
            }
            done.fetch_add(1);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(zip->getOpenCount(), 0);
}

} // namespace
