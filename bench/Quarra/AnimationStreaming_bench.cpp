// Animation block streaming: acquireBlock in steady playback for 1,000 animators (each call
// advances its animator by one millisecond, crossing a block every 100 calls) beside a
// std::map of blocks looked up under a std::mutex per call; and the load of a 1 MiB key block
// (open, read, relocation, key data table and the keyed animations' check, then freed again)
// beside pread of the same bytes into a buffer made once.
#include "BenchMain.h"
#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/io/CKzfFileSystem.h"

#include "kzf/app/AppPlatform.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Times the streaming manager on two throwaway animation libraries, one of ten small blocks and
// one of a single 1 MiB block, against plain peers doing comparable work. main starts the platform
// and the engine, then makeSetup writes the files and opens them in the one Setup behind g_setup.
// The playback pair steps the same keys through both sides, and the load pair reads the same bytes
// of the large file. The manager's cache limit is shared between the benchmarks: the load sets it
// to zero and puts it back afterwards.
constexpr int kAnimators = 1000;
constexpr int32_t kBlockKeys = 100;
constexpr int32_t kBlocks = 10;

// Packs a sampler record by hand: the first seven words fill bytes 0 to 27 and the two 16-bit
// numbers take bytes 28 to 31, so the eighth word is never copied. The stride of 12 covers three
// 4-byte components per key. timeArray and valueArray are positions in the block's table of
// arrays.
std::array<uint8_t, 32> sampler(uint32_t timeArray, uint32_t valueArray) {
    std::array<uint8_t, 32> s{};
    const uint32_t words[8] = {1, 4, 0, timeArray, 6, 3, valueArray, 0};
    std::memcpy(s.data(), words, 28);
    const uint16_t offset = 0, stride = 12;
    std::memcpy(s.data() + 28, &offset, 2);
    std::memcpy(s.data() + 30, &stride, 2);
    return s;
}

// A library of one position track whose blocks hold `valueBytes` bytes of values each.
bool writeLibrary(const std::string& path, int32_t blocks, uint32_t valueBytes) {
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setDefaultRange({"all", 0, blocks * kBlockKeys});
    for (int32_t i = 0; i < blocks; ++i) {
        // Neighbouring blocks share their border key: block 0 holds times 0 and 100, block 1 holds
        // 100 and 200. Playback can therefore interpolate up to the end of a block without the
        // next one.
        const int32_t times[2] = {i * kBlockKeys, (i + 1) * kBlockKeys};
        // Two keys of three floats need 24 bytes, which is what the playback library passes. The
        // large library passes 1 MiB for the same two keys, so only the amount to load differs.
        std::vector<uint8_t> values(valueBytes, 0);
        const scenefile::RegionId stream = w.addStream();
        // After its first word the table holds a byte size and a pointer per array: the times at 4
        // and 8, the values at 12 and 16. This order is what sampler(0, 1) below refers to.
        const scenefile::SPlace table = w.addRecord(stream, 4 + 16);
        w.setU32(table, 1);
        w.setU32(table + 4, 8);
        w.setPointer(table + 8, w.addBytes(stream, times, 8));
        w.setU32(table + 12, valueBytes);
        w.setPointer(table + 16, w.addBytes(stream, values.data(), valueBytes));
        b.addOnDemand(stream, times[0], times[1]);
    }
    scenefile::SAnimationDesc a;
    a.Name = "moved";
    a.Samplers = {sampler(0, 1)};
    a.Channels = {{"node", 1, "", 0}};
    b.addAnimation(a);
    b.finish();
    scenefile::SSceneFile file;
    std::string error;
    if (!w.build(file, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return file.save(path);
}

// Members are destroyed in reverse order, so both databases go before the streaming manager, the
// cache and the file system. Keep the databases last when adding members.
struct Setup {
    std::string Dir;
    quarra::RefPtr<quarra::CKzfFileSystem> FileSystem{new quarra::CKzfFileSystem(nullptr)};
    quarra::RefPtr<quarra::CColladaResFileManager> Cache{
        new quarra::CColladaResFileManager(nullptr, FileSystem.get())};
    quarra::CColladaAnimationStreamingManager Streaming;
    quarra::CColladaDatabase Playback;
    quarra::CColladaDatabase Large;
};

Setup* g_setup = nullptr;

// Returns false as soon as a folder, a file or a database cannot be made. The databases start out
// empty and are assigned only after both files are saved, since opening them needs the files on
// disk.
bool makeSetup() {
    auto* s = new Setup;
    g_setup = s;
    char templ[] = "/tmp/kzbench.XXXXXX";
    if (!mkdtemp(templ)) return false;
    s->Dir = templ;
    const std::string playback = s->Dir + "/playback.bdae", large = s->Dir + "/large.bdae";
    if (!writeLibrary(playback, kBlocks, 12 * 2) || !writeLibrary(large, 1, 1u << 20)) return false;
    s->Playback = quarra::CColladaDatabase(playback.c_str());
    s->Large = quarra::CColladaDatabase(large.c_str());
    s->Streaming.setMaximumCacheSize(0x140000);
    return s->Playback.isLoaded() && s->Large.isLoaded();
}

void BM_AcquireBlockPlayback(benchmark::State& state) {
    Setup& s = *g_setup;
    std::vector<quarra::SStreamedAnimationBlock*> handles(kAnimators, nullptr);
    std::vector<uint32_t> keys(kAnimators);
    const uint32_t end = uint32_t(kBlocks * kBlockKeys);
    // Starting keys are spread by 7 so that the animators do not cross blocks together: animator 1
    // starts at 7, animator 142 at 994, and animator 143 wraps round to 1.
    for (int i = 0; i < kAnimators; ++i) keys[size_t(i)] = uint32_t(i * 7) % end;
    size_t i = 0;
    for (auto _ : state) {
        uint32_t& key = keys[i];
        // Keys run from 0 to 1000 inclusive and then start again at 0, so the last block's end key
        // is requested too.
        key = key + 1 > end ? 0 : key + 1;
        s.Streaming.acquireBlock(quarra::SAnimationBlockRequest{&s.Playback, nullptr, key}, handles[i]);
        benchmark::DoNotOptimize(handles[i]);
        if (++i == handles.size()) i = 0;
    }
    // Each animator keeps its handle from one call to the next, so the blocks are given back only
    // here. In a run of fewer than 1,000 iterations the entries not reached yet are still null.
    for (quarra::SStreamedAnimationBlock* h : handles) s.Streaming.releaseBlock(h);
    state.SetItemsProcessed(state.iterations());
}

void BM_PeerMutexMapLookup(benchmark::State& state) {
    // Blocks by first key; the lookup takes the last block starting at or before the key.
    std::map<uint32_t, int> blocks;
    for (int b = 0; b < kBlocks; ++b) blocks.emplace(uint32_t(b * kBlockKeys), b);
    std::mutex lock;
    std::vector<int> handles(kAnimators, -1);
    std::vector<uint32_t> keys(kAnimators);
    const uint32_t end = uint32_t(kBlocks * kBlockKeys);
    for (int i = 0; i < kAnimators; ++i) keys[size_t(i)] = uint32_t(i * 7) % end;
    size_t i = 0;
    for (auto _ : state) {
        uint32_t& key = keys[i];
        key = key + 1 > end ? 0 : key + 1;
        {
            std::lock_guard<std::mutex> guard(lock);
            // upper_bound finds the first block starting after the key, and the one before it
            // holds the key: for 250 it finds 300 and steps back to block 2. Key 1000 finds the
            // end and steps back to block 9.
            auto it = blocks.upper_bound(key);
            handles[i] = it == blocks.begin() ? -1 : std::prev(it)->second;
        }
        benchmark::DoNotOptimize(handles[i]);
        if (++i == handles.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LoadBlock1MiB(benchmark::State& state) {
    Setup& s = *g_setup;
    s.Streaming.setMaximumCacheSize(0); // every load reads the file
    quarra::SStreamedAnimationBlock* handle = nullptr;
    for (auto _ : state) {
        s.Streaming.acquireBlock(quarra::SAnimationBlockRequest{&s.Large, nullptr, 0}, handle);
        if (!handle) {
            state.SkipWithError("the block did not load");
            break;
        }
        s.Streaming.releaseBlock(handle);
        handle = nullptr;
    }
    // The manager outlives this benchmark, so the limit from makeSetup is restored for whatever
    // runs next.
    s.Streaming.setMaximumCacheSize(0x140000);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.Large.getRoot()->OnDemand[0]->Size));
}

void BM_PeerPread1MiB(benchmark::State& state) {
    Setup& s = *g_setup;
    const quarra::SResOnDemand& record = *s.Large.getRoot()->OnDemand[0];
    const int fd = ::open(s.Large.getFile()->getStreamFileName(), O_RDONLY);
    std::vector<uint8_t> buffer(record.Size);
    // The relocation entries, 4 bytes each, stand before the block's data and are not part of
    // Size. With two of them the read would start 8 bytes after FileOffset.
    const off_t at = off_t(record.FileOffset) + 4 * off_t(record.RelocationCount);
    for (auto _ : state) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        // This also catches a failed open: pread on descriptor -1 returns -1, which never equals
        // the buffer size.
        if (got != ssize_t(buffer.size())) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(record.Size));
}

} // namespace

BENCHMARK(BM_AcquireBlockPlayback);
BENCHMARK(BM_PeerMutexMapLookup);
// Wall time is compared because waiting for the file does not count as CPU time. It also adds the
// /real_time suffix that the pair lines below name.
BENCHMARK(BM_LoadBlock1MiB)->UseRealTime();
BENCHMARK(BM_PeerPread1MiB)->UseRealTime();
// bench-pair: BM_AcquireBlockPlayback vs BM_PeerMutexMapLookup >= 5
// bench-pair: BM_LoadBlock1MiB/real_time vs BM_PeerPread1MiB/real_time >= 0.8

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    quarra::engineDeviceStarted();
    if (!makeSetup()) {
        std::fprintf(stderr, "could not write the animation libraries\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The folder name is copied first because deleting the setup destroys it. The databases are
    // closed before their files are removed, and the engine is ended last.
    const std::string dir = g_setup->Dir;
    delete g_setup;
    std::filesystem::remove_all(dir);
    quarra::engineDeviceEnded();
    return 0;
}
