// Loading a level objects file of 20,000 model-less records against 600 metatypes, against a
// plain typed-stream loop reading the same records from the same file; and finding the last of
// 5,000 objects by name against a scan of the same names in a vector.
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObjectData.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"

#include "DeviceApplication.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Set by main while the application lives and null otherwise. LevelFile dereferences it without a
// check, so it may run only from a benchmark that main has started.
gametest::DeviceApplication* g_app = nullptr;

// Serialises the record through its own Write into a memory stream. The returned vector holds a
// copy, so it outlives the local buffer.
std::vector<uint8_t> BytesOf(const LevelObjectData& r) {
    BufferStream buffer(BufferStream::kModeWritable, 0);
    DataStream stream(&buffer, 0);
    r.Write(stream);
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// Appends the value's four bytes in the machine's own byte order, for the counts and sizes that
// BM_PlainRecordLoop takes back with ReadInt.
void PutInt(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// 600 templates "kind_NNN_" and 20,000 objects named after them, written once.
const char* LevelFile() {
    // Both loading benchmarks call this, and the library may enter each of them several times
    // while it settles the iteration count. Only the first call installs the templates and writes
    // the file.
    static bool written = false;
    if (!written) {
        GameObjectManager* m = GameObjectManager::GetInstance();
        m->metaTypes.clear();
        // The fixed seed gives every run the same records, so timings of different runs compare.
        std::mt19937 random(600);
        for (int i = 0; i < 600; ++i) {
            LevelObjectData t;
            t.kind = 16;
            // The closing underscore keeps one template name from being the start of another:
            // "kind_1" would also begin "kind_12_object_7", "kind_1_" does not.
            t.name = "kind_" + std::to_string(i) + "_";
            const std::vector<uint8_t> bytes = BytesOf(t);
            m->metaTypes.emplace_back();
            m->metaTypes.back().SetTemplate(bytes.data(), int32_t(bytes.size()));
        }
        m->IndexMetaTypes();
        std::vector<uint8_t> file;
        // File layout: the record count, then for each record its size in bytes followed by the
        // bytes themselves.
        PutInt(file, 20000);
        for (int i = 0; i < 20000; ++i) {
            LevelObjectData r;
            r.kind = int(random() % 2) ? 16 : 0;
            r.name = "kind_" + std::to_string(random() % 600) + "_object_" + std::to_string(i);
            r.flags = int32_t(random() % 4);
            r.listIndex = int32_t(random() % 4);
            for (int32_t& p : r.position) p = int32_t(random() % 10000);
            r.rotation[0] = 2147483647;
            const std::vector<uint8_t> bytes = BytesOf(r);
            PutInt(file, int32_t(bytes.size()));
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        kztest::writeFile(g_app->data() + "/bench_objects.bin", file.data(), file.size());
        written = true;
    }
    return "bench_objects.bin";
}

void BM_LoadLevelObjects(benchmark::State& state) {
    const char* file = LevelFile();
    GameObjectManager* m = GameObjectManager::GetInstance();
    for (auto _ : state) {
        m->LoadLevelObjects(file);
        // Clearing up stays out of the measured time, and each later load begins after a ClearAll
        // instead of piling onto the objects before it.
        state.PauseTiming();
        m->ClearAll();
        state.ResumeTiming();
    }
    // Repeats the record count LevelFile writes; change them together or the items per second come
    // out wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
}

void BM_PlainRecordLoop(benchmark::State& state) {
    const char* file = LevelFile();
    for (auto _ : state) {
        // Opened anew in each iteration, inside the timing, because LoadLevelObjects too is handed
        // only a file name.
        FileBufferStream buffer(file, 0);
        DataStream s(&buffer, 0);
        const int32_t count = s.ReadInt();
        LevelObjectData r;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t size = s.ReadInt();
            // Taken after the size has been read. For a first record of 100 bytes, count and size
            // fill offsets 0 to 7, so Tell gives 8 and end is 108, where the next size stands.
            const int32_t end = s.Tell() + size;
            // The record's fields one typed read after another (the record reader itself reads
            // records in memory in place).
            r.kind = s.ReadInt();
            s.ReadString(r.name);
            r.param0 = s.ReadInt();
            // A negative count becomes 0; cast to size_t unclamped, it would ask for an enormous
            // array.
            r.blips.resize(size_t(std::max(s.ReadInt(), 0)));
            for (int32_t& b : r.blips) b = s.ReadInt();
            r.flags = s.ReadInt();
            r.listIndex = s.ReadInt();
            r.param1 = s.ReadInt();
            r.isVehicle = s.ReadBool();
            s.ReadString(r.lodClassName);
            r.mapIcon = s.ReadInt();
            s.ReadString(r.modelFile);
            s.ReadString(r.sceneName);
            r.poolCount = s.ReadInt();
            r.param2 = s.ReadInt();
            for (int32_t& v : r.position) v = s.ReadInt();
            r.param3 = s.ReadInt();
            for (int32_t& v : r.rotation) v = s.ReadInt();
            r.param4 = s.ReadInt();
            // Lands on the next size even if the reads above stopped short of the record's end.
            s.Seek(end, 0);
            benchmark::DoNotOptimize(r.flags);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
}

BENCHMARK(BM_LoadLevelObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRecordLoop)->Unit(benchmark::kMillisecond);
// bench-pair: BM_LoadLevelObjects vs BM_PlainRecordLoop >= 0.25

void BM_FindObjectLast(benchmark::State& state) {
    GameObjectManager* m = GameObjectManager::GetInstance();
    // Leftovers from an earlier benchmark must not add to the lists being searched.
    m->ClearAll();
    for (int i = 0; i < 5000; ++i) {
        auto* o = new LevelObject(true);
        o->name = "object_number_" + std::to_string(i);
        // Integer division spreads the objects in blocks of 1,000 over lists 0 to 4: 999 gives
        // 4995 / 5000 = 0, 1000 gives 1, and 4999 gives 4. The wanted object is therefore the last
        // one added to the last list used.
        m->AddToList(o, i * 5 / 5000);
    }
    for (auto _ : state) benchmark::DoNotOptimize(m->FindObject("object_number_4999", false));
    m->ClearAll();
}

// The 4,000 names with four digits share the wanted one's length and first 14 characters, so
// telling them apart takes a look at the digits.
void BM_VectorScanLast(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) names.push_back("object_number_" + std::to_string(i));
    for (auto _ : state) {
        const char* wanted = "object_number_4999";
        const std::string* found = nullptr;
        for (const std::string& n : names)
            if (n == wanted) {
                found = &n;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_FindObjectLast);
BENCHMARK(BM_VectorScanLast);
// bench-pair: BM_VectorScanLast vs BM_FindObjectLast >= 1/3

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    {
        // The inner block destroys the application before the main thread is released and before
        // the platform goes.
        gametest::DeviceApplication app;
        g_app = &app;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_app = nullptr;
    }
    platform.Threads().ReleaseMainThread();
    return 0;
}
