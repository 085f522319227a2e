// Loading a generated 64 MiB scene file with one relocation entry per 64 bytes (a million slots)
// through SResFile::load and the engine's read file, beside a plain open/read/close of the same
// file into one buffer. Both allocate their memory afresh each time (the loader's image and
// blocks; the plain read's buffer) and free it afterwards. Two more plain reads show what the
// fresh memory costs: one into a buffer whose pages are mapped in one request first (as the
// loader does), one into a buffer kept across runs. The ratios are printed at the end (above 1
// means the loader is faster). A second file holds one visual scene of some 37,000 nodes (a tree
// eight wide and six deep): loading it shows what building the scene graph's records costs.
#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include "quarra/collada/SColladaRoot.h"
#include "quarra/collada/SResFile.h"
#include "quarra/io/IReadFile.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kFileSize = 64u << 20;
constexpr uint32_t kSlots = kFileSize / 64;

std::string g_dir;
std::string g_path;
std::vector<uint8_t> g_kept;
std::string g_graphPath;

constexpr uint32_t kGraphWidth = 8;
constexpr uint32_t kGraphDepth = 6;
uint32_t g_graphNodes = 0;

bool built(scenefile::CSceneFileWriter& w, scenefile::SSceneFile& file) {
    std::string error;
    if (w.build(file, &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

scenefile::SNodeDesc graphNode(uint32_t depth) {
    scenefile::SNodeDesc n;
    char id[16];
    std::snprintf(id, sizeof id, "n%u", g_graphNodes++);
    n.Id = id;
    n.Position = {float(g_graphNodes % 97), 0, float(depth)};
    if (depth + 1 < kGraphDepth)
        for (uint32_t i = 0; i < kGraphWidth; ++i) n.Children.push_back(graphNode(depth + 1));
    return n;
}

bool makeGraphFile() {
    g_graphPath = g_dir + "/graph.bdae";
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.addVisualScene("graph", "graph", {graphNode(0)});
    b.addSceneInstance(6, "#graph");
    b.finish();
    scenefile::SSceneFile file;
    if (!built(w, file)) return false;
    std::fprintf(stderr, "scene graph file: %zu bytes, %u nodes\n", file.Bytes.size(), g_graphNodes);
    return file.save(g_graphPath);
}

bool makeFile() {
    char templ[] = "/tmp/kzbench.XXXXXX";
    if (!mkdtemp(templ)) return false;
    g_dir = templ;
    g_path = g_dir + "/city.bdae";

    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.finish();
    // The root (its record, the version text, the relocation entries of both and entry 0) and
    // one large record of slots: every 60 bytes of it (64 bytes of file, counting its entry) a
    // pointer to a place further on.
    const uint32_t fixed = 60 + 4 * 3 + 180 + 12;
    const uint32_t data = kFileSize - fixed - 4 * kSlots;
    const scenefile::SPlace big = w.addRecord(scenefile::kResident, data);
    const uint32_t stride = data / kSlots;
    for (uint32_t i = 0; i < kSlots; ++i)
        w.setPointer(big + i * stride, big + ((i * 2654435761u) % kSlots) * stride + 4);
    scenefile::SSceneFile file;
    if (!built(w, file)) return false;
    std::fprintf(stderr, "scene file: %zu bytes, %u relocation entries\n", file.Bytes.size(), file.RelocationCount);
    g_kept.resize(file.Bytes.size());
    return file.save(g_path);
}

// Opens and loads the file through the engine's read file; false when it has no root.
bool load(const std::string& path, quarra::SResFile& f) {
    quarra::RefPtr<quarra::IReadFile> in = quarra::createReadFile(path.c_str());
    if (!in) return false;
    quarra::CResReadFileStream stream(in.get());
    return f.load(stream) == 0 && f.getRoot();
}

void BM_SceneFileLoad(benchmark::State& state) {
    for (auto _ : state) {
        quarra::SResFile f;
        if (!load(g_path, f) || f.getResImage()->getResolvedSlotCount() != kSlots + 2) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(f.getRoot());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_SceneGraphRecordsLoad(benchmark::State& state) {
    for (auto _ : state) {
        quarra::SResFile f;
        const quarra::SColladaRoot* root = load(g_graphPath, f) ? f.getRoot() : nullptr;
        if (!root || root->VisualScenes.Count != 1 || root->VisualScenes[0].Nodes.Count != 1) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * g_graphNodes);
}

bool plainRead(uint8_t* buffer) {
    const int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < kFileSize) {
        const ssize_t n = read(fd, buffer + done, kFileSize - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    return done == kFileSize;
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kFileSize));
        const bool ok = buffer && plainRead(buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        std::free(buffer);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

// The same with the buffer's pages mapped in one request before the read, as the loader asks.
void BM_PlainReadPopulated(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kFileSize));
#ifdef MADV_POPULATE_WRITE
        if (buffer) {
            const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + 4095) & ~uintptr_t(4095);
            const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + kFileSize) & ~uintptr_t(4095);
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
        }
#endif
        const bool ok = buffer && plainRead(buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        std::free(buffer);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_PlainReadKeptBuffer(benchmark::State& state) {
    for (auto _ : state) {
        if (!plainRead(g_kept.data())) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                seconds_[name] = run.GetAdjustedRealTime();
                means_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !means_[name]) {
                seconds_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* what, const char* peer, const char* label) {
            if (!seconds_.count(what) || !seconds_.count(peer)) return;
            std::printf("%-62s %.3f\n", label, seconds_[peer] / seconds_[what]);
        };
        std::printf("\nspeed ratios (loader / plain read, above 1 = loader faster)\n");
        ratio("BM_SceneFileLoad", "BM_PlainRead", "load vs read() into a fresh buffer (need >= 0.6)");
        ratio("BM_SceneFileLoad", "BM_PlainReadPopulated", "load vs read() into a fresh buffer mapped before the read");
        ratio("BM_SceneFileLoad", "BM_PlainReadKeptBuffer", "load vs read() into a buffer kept across runs");
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> means_;
};

} // namespace

BENCHMARK(BM_SceneFileLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainReadPopulated)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainReadKeptBuffer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SceneGraphRecordsLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, {interleave, repetitions});
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (!makeFile() || !makeGraphFile()) {
        std::fprintf(stderr, "the benchmark scene file could not be made\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::system(("rm -rf " + g_dir).c_str());
    platform.Threads().ReleaseMainThread();
    return 0;
}
