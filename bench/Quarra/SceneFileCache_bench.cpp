// Hits of the scene file cache from 8 threads: CColladaResFileManager::get of 1,000 cached paths
// (read lock, map lookup, bank registration, a counted reference taken and dropped) beside a
// std::map under a std::shared_mutex looked up with the same paths. Both sides make the path
// absolute through the same file system first, as the cache does.
#include "BenchMain.h"
#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/io/CKzfFileSystem.h"

#include "kzf/app/AppPlatform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 1000;

// Members are destroyed in reverse order, which matters here: the references in Held go first,
// then the cache, then the file system whose raw pointer the cache was given.
struct Setup {
    std::string Dir;
    std::vector<std::string> Paths;
    quarra::RefPtr<quarra::CKzfFileSystem> FileSystem;
    quarra::RefPtr<quarra::CColladaResFileManager> Cache;
    // One counted reference per path, in the order of Paths, kept until the Setup is deleted. A
    // benchmark thread dropping its own reference therefore never drops a file's last one.
    std::vector<quarra::RefPtr<quarra::CColladaResFile>> Held;
    // The peer: the same files' absolute paths to a shared object.
    std::shared_mutex PeerLock;
    std::map<std::string, std::shared_ptr<int>> Peer;
};

// Set only when makeSetup succeeds. The benchmark threads use it without a null check, so they
// must not run before that.
Setup* g_setup = nullptr;

bool makeSetup() {
    auto* s = new Setup;
    char templ[] = "/tmp/kzbench.XXXXXX";
    // mkdtemp writes the final name over the X's, so templ has to be a writable array and not a
    // pointer to a literal.
    if (!mkdtemp(templ)) return false;
    s->Dir = templ;
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.finish();
    scenefile::SSceneFile file;
    std::string error;
    if (!w.build(file, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    s->FileSystem = quarra::RefPtr<quarra::CKzfFileSystem>(new quarra::CKzfFileSystem(nullptr));
    s->Cache = quarra::RefPtr<quarra::CColladaResFileManager>(
        new quarra::CColladaResFileManager(nullptr, s->FileSystem.get()));
    // The one small scene built above is saved under every path, so the entries differ by path and
    // not by content. Getting each path here keeps the first load out of the timed loops.
    for (int i = 0; i < kPaths; ++i) {
        const std::string path = s->Dir + "/scenes/part" + std::to_string(i) + ".bdae";
        std::filesystem::create_directories(s->Dir + "/scenes");
        if (!file.save(path)) return false;
        s->Paths.push_back(path);
        s->Held.push_back(s->Cache->get(path.c_str(), true));
        if (!s->Held.back()) return false;
        s->Peer.emplace(s->FileSystem->getAbsolutePath(path.c_str()).c_str(), std::make_shared<int>(i));
    }
    g_setup = s;
    return true;
}

// Each thread walks the paths in an order of its own.
std::vector<int> order(int thread) {
    std::vector<int> o(kPaths);
    for (int i = 0; i < kPaths; ++i) o[size_t(i)] = i;
    // The seed depends only on the thread index (thread 0 uses 1, thread 7 uses 8), so both
    // benchmarks walk the same eight sequences.
    std::shuffle(o.begin(), o.end(), std::mt19937(uint32_t(thread) + 1));
    return o;
}

void BM_CacheGet(benchmark::State& state) {
    Setup& s = *g_setup;
    const std::vector<int> o = order(state.thread_index());
    size_t k = 0;
    for (auto _ : state) {
        quarra::RefPtr<quarra::CColladaResFile> file = s.Cache->get(s.Paths[size_t(o[k])].c_str(), false);
        benchmark::DoNotOptimize(file.get());
        // After position 999, k becomes 1000 and returns to 0, so a thread can run more iterations
        // than there are paths.
        if (++k == o.size()) k = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PeerSharedMutexMap(benchmark::State& state) {
    Setup& s = *g_setup;
    const std::vector<int> o = order(state.thread_index());
    size_t k = 0;
    for (auto _ : state) {
        const quarra::EngineString key = s.FileSystem->getAbsolutePath(s.Paths[size_t(o[k])].c_str());
        // Declared outside the locked block, so the count is raised under the lock but dropped
        // after it is released.
        std::shared_ptr<int> found;
        {
            std::shared_lock<std::shared_mutex> guard(s.PeerLock);
            auto it = s.Peer.find(std::string(key.data(), key.size()));
            if (it != s.Peer.end()) found = it->second;
        }
        benchmark::DoNotOptimize(found.get());
        if (++k == o.size()) k = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// UseRealTime bases the rates on wall-clock time and adds "real_time" to the benchmark's name,
// which the pair line below spells out.
BENCHMARK(BM_CacheGet)->Threads(8)->UseRealTime();
BENCHMARK(BM_PeerSharedMutexMap)->Threads(8)->UseRealTime();
// bench-pair: BM_CacheGet/real_time/threads:8 vs BM_PeerSharedMutexMap/real_time/threads:8 >= 1

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    quarra::engineDeviceStarted();
    if (!makeSetup()) {
        std::fprintf(stderr, "could not write the scene files\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Copied because deleting the Setup destroys its Dir, while the directory is removed only
    // after the cache and its files are released.
    const std::string dir = g_setup->Dir;
    delete g_setup;
    std::filesystem::remove_all(dir);
    quarra::engineDeviceEnded();
    return 0;
}
