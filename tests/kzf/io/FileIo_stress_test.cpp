/*
 * Puts the file layer under load from several threads at once: checksummed opens against registry
 * changes, asynchronous reads against closes, streams deleted from their own callbacks, and path
 * lookups against changing redirections. Worker threads count problems in an atomic failures
 * counter, which the main thread compares with zero after joining them. Random choices come from
 * generators seeded by thread number, so each thread asks for the same sequence on every run while
 * the interleaving varies. The registry and the redirection table are shared by the whole process,
 * so the tests that set a list path or redirections clear them before they end.
 */
#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"
#include "kzf/io/FileSystem.h"
#include "kzf/thread/Time.h"

#include "IoTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kAsIs = kzf::kFileLocationNone;

// Worker threads open checksummed files while other threads add entries and carry dynamic
// checksums forward (each update saving the list).
TEST(FileIoStress, ChecksummedOpensRunWhileEntriesAreAddedAndUpdated) {
    kztest::TempDir dir;
    // The shared registry is used because the opens below look up their checksums there.
    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    constexpr int kFiles = 6;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        std::vector<uint8_t> data = kziotest::RandomBytes(20000 + 1000 * i, uint32_t(i));
        files.push_back(dir.file("f" + std::to_string(i)));
        ASSERT_TRUE(kztest::writeFile(files.back(), data.data(), data.size()));
        registry.AddChecksum(files.back().c_str(), kzf::Crc32(0, data.data(), data.size()), false);
    }
    std::string list = dir.file("stress.dyn.crc");
    registry.SetDynamicListPath(list.c_str());
    // Clears the list path on every way out, including a failed ASSERT that returns early. It is
    // declared after the temporary folder, so it runs first and the registry no longer names a
    // file in that folder.
    struct Restore {
        ~Restore() { kzf::ChecksumRegistry::Get().SetDynamicListPath(""); }
    } restore;

    constexpr int kUpdaters = 2, kUpdates = 40;
    std::vector<std::string> dynamicKeys;
    for (int u = 0; u < kUpdaters; ++u) {
        dynamicKeys.push_back(dir.file("dyn" + std::to_string(u) + ".sav"));
        // Zero is the CRC of no bytes, so each key starts as if its file were empty and the
        // updates build up from there.
        registry.AddChecksum(dynamicKeys.back().c_str(), 0, true);
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 150; ++i) {
                const std::string& path = files[rng() % kFiles];
                kzf::FileStream f;
                // Every file's entry is right and never changes, so an open that fails here means
                // a lookup was disturbed by the adds and updates running beside it.
                if (f.Open(path.c_str(), kzf::kFileRead | kzf::kFileChecksum | kAsIs) != 1) failures++;
                if (!registry.HasChecksum(path.c_str())) failures++;
            }
        });
    }
    for (int u = 0; u < kUpdaters; ++u) {
        // Each updater owns one key. A CRC depends on the order of its bytes, so two threads
        // appending to the same key would have no single expected result.
        threads.emplace_back([&, u] {
            for (int i = 0; i < kUpdates; ++i) {
                uint8_t piece[16];
                // The fill byte differs per key, 0 to 39 for the first and 1 to 40 for the second,
                // so mixing up the two keys would show in the final values.
                std::memset(piece, i + u, sizeof piece);
                registry.UpdateChecksum(dynamicKeys[u].c_str(), piece, sizeof piece);
            }
        });
    }
    threads.emplace_back([&] {
        // These adds make the registry grow while other threads search it. They are static, so
        // they must not turn up in the saved list.
        for (int i = 0; i < 300; ++i) registry.AddChecksum(dir.file("added" + std::to_string(i)).c_str(), uint32_t(i), false);
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);

    kzf::ChecksumRegistry back;
    // Only the two dynamic keys are in the list, although hundreds of static entries share the
    // registry.
    EXPECT_EQ(back.LoadChecksumList(list.c_str(), true), kUpdaters);
    for (int u = 0; u < kUpdaters; ++u) {
        uint32_t expected = 0;
        for (int i = 0; i < kUpdates; ++i) {
            uint8_t piece[16];
            std::memset(piece, i + u, sizeof piece);
            // Repeats the updater's 40 pieces of 16 bytes in order, each result being the start of
            // the next.
            expected = kzf::Crc32(expected, piece, sizeof piece);
        }
        kzf::ChecksumRegistry::Entry live, saved;
        ASSERT_TRUE(registry.GetChecksum(dynamicKeys[u].c_str(), &live));
        // The file must match the last state of both keys. If one thread's save could replace a
        // newer list with an older copy, the saved value would lag behind the live one.
        ASSERT_TRUE(back.GetChecksum(dynamicKeys[u].c_str(), &saved));
        EXPECT_EQ(live.checksum, expected);
        EXPECT_EQ(saved.checksum, expected);
    }
}

// Several threads queue asynchronous reads on their own streams and close them at once; every
// callback must have come, with the right bytes, when Close returns.
TEST(FileIoStress, AsyncReadsAndClosesFromManyThreads) {
    kztest::TempDir dir;
    constexpr uint32_t kSize = 80000;
    std::vector<uint8_t> data = kziotest::RandomBytes(kSize, 99);
    std::string path = dir.file("shared.bin");
    ASSERT_TRUE(kztest::writeFile(path, data.data(), data.size()));

    struct Read {
        std::vector<uint8_t> out;
        uint32_t offset = 0;
        uint32_t size = 0;
        // Starts at -2, which is neither a byte count nor the -1 of a failed read, so a callback
        // that never came is told apart from both.
        std::atomic<int32_t> result{-2};
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            for (int round = 0; round < 25; ++round) {
                kzf::FileStream f(path.c_str(), kzf::kFileRead | kAsIs);
                if (!f.IsOpen()) {
                    failures++;
                    continue;
                }
                // The requests and their buffers live on this thread's stack for one round only.
                // Close has to wait for all three callbacks, or the reader would write into memory
                // that is gone.
                Read reads[3];
                for (Read& r : reads) {
                    // The offset runs from 0 to 79999 and the size from 1 to what is left, so no
                    // read passes the end. An offset of 79999, for instance, always gives a size
                    // of 1.
                    r.offset = rng() % kSize;
                    r.size = 1 + rng() % (kSize - r.offset);
                    r.out.resize(r.size);
                    f.ReadASync(r.out.data(), r.size, r.offset,
                                [](int32_t result, kzf::IOStream*, void* user) {
                                    static_cast<Read*>(user)->result.store(result);
                                },
                                &r);
                }
                f.Close();
                for (Read& r : reads) {
                    if (r.result.load() != int32_t(r.size) ||
                        std::memcmp(r.out.data(), data.data() + r.offset, r.size) != 0)
                        failures++;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// A read's callback destroys its own stream while more reads of that stream wait in the
// queue: the reader touches nothing of the stream afterwards and drops the waiting reads (no
// callback reaches a destroyed stream), and it goes on serving other streams.
TEST(FileIoStress, ACallbackThatDestroysItsStreamDropsItsQueuedReads) {
    kztest::TempDir dir;
    constexpr uint32_t kSize = 60000;
    std::vector<uint8_t> data = kziotest::RandomBytes(kSize, 7);
    std::string path = dir.file("self.bin");
    ASSERT_TRUE(kztest::writeFile(path, data.data(), data.size()));

    // Shared by one round's thread and the reader. It outlives the stream it points to, so the
    // flags can still be read after the callback has deleted that stream.
    struct Round {
        kzf::FileStream* stream = nullptr;
        std::atomic<bool> queued{false};
        std::atomic<bool> destroyed{false};
        std::atomic<int> laterCalls{0};
        std::vector<uint8_t> out = std::vector<uint8_t>(kSize);
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 60; ++i) {
                Round round;
                round.stream = new kzf::FileStream(path.c_str(), kzf::kFileRead | kAsIs);
                if (!round.stream->IsOpen()) {
                    failures++;
                    delete round.stream;
                    continue;
                }
                round.stream->ReadASync(round.out.data(), 20000, 0,
                                        [](int32_t result, kzf::IOStream* stream, void* user) {
                                            // The callback holds the reader here until the other
                                            // three reads are queued. Without this wait the stream
                                            // could be deleted while this thread is still calling
                                            // ReadASync on it.
                                            Round* r = static_cast<Round*>(user);
                                            while (!r->queued.load()) kzf::Yield();
                                            // A wrong result for the first read is reported
                                            // through the same counter; adding 100 keeps it apart
                                            // from the three calls the later reads could make.
                                            if (result != 20000) r->laterCalls += 100;
                                            delete static_cast<kzf::FileStream*>(stream);
                                            // Set only once the delete has returned, so a
                                            // destructor that waited for its own callback would
                                            // hang here.
                                            r->destroyed = true;
                                        },
                                        &round);
                // Three more reads cover bytes 10000 to 39999. Their callbacks must not run at
                // all, so each call is counted as an error.
                for (int k = 1; k < 4; ++k)
                    round.stream->ReadASync(round.out.data() + 10000 * k, 10000, 10000 * uint32_t(k),
                                            [](int32_t, kzf::IOStream*, void* user) { static_cast<Round*>(user)->laterCalls++; },
                                            &round);
                round.queued = true;
                // A read of another stream queued now is served after everything before it.
                kzf::FileStream other(path.c_str(), kzf::kFileRead | kAsIs);
                std::atomic<int32_t> otherResult{-2};
                std::vector<uint8_t> otherOut(100);
                other.ReadASync(otherOut.data(), 100, 5,
                                [](int32_t result, kzf::IOStream*, void* user) {
                                    static_cast<std::atomic<int32_t>*>(user)->store(result);
                                },
                                &otherResult);
                // Close waits for this stream's callback. The queue is served in order, so by then
                // the first read has run its callback and the three waiting reads have been passed
                // over.
                other.Close();
                if (!round.destroyed.load() || round.laterCalls.load() != 0 || otherResult.load() != 100 ||
                    std::memcmp(otherOut.data(), data.data() + 5, 100) != 0)
                    failures++;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

// Redirections come and go (the debugger's side) while other threads resolve paths.
TEST(FileIoStress, RedirectionsChangeWhilePathsResolve) {
    kzf::FileSystem root(false);
    // None of these folders is made by the test; only the resolved names are compared.
    ASSERT_TRUE(root.SetFolders("/data", "/docs", "/tmp"));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread debugger([&] {
        for (int i = 0; i < 2000; ++i) {
            kzf::AddPathRedirection("a.bin", "/served/a.bin");
            kzf::RemovePathRedirection("a.bin");
        }
        // Raised after the last removal, so the resolvers keep looking up until all 2000 changes
        // are through.
        stop = true;
    });
    std::vector<std::thread> resolvers;
    for (int t = 0; t < 3; ++t) {
        resolvers.emplace_back([&] {
            char out[kzf::kMaxPath];
            while (!stop.load()) {
                uint32_t flags = root.ResolvePath("a.bin", kzf::kFileRead, out, sizeof out);
                // The path and the flag must agree. A served path without kFileRedirected, or the
                // plain path with it, counts as a failure just like a half-written name.
                bool redirected = std::strcmp(out, "/served/a.bin") == 0 && flags == (kzf::kFileRead | kzf::kFileRedirected);
                bool plain = std::strcmp(out, "/data/a.bin") == 0 && flags == kzf::kFileRead;
                if (!redirected && !plain) failures++;
            }
        });
    }
    // The changing thread is joined first because the resolvers only leave their loop once it has
    // set stop.
    debugger.join();
    for (std::thread& t : resolvers) t.join();
    kzf::ClearPathRedirections();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
