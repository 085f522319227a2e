// Level objects: a point at a distance along a 100,000-point path against std::upper_bound
// plus the same interpolation over the same arrays, and common spawn records read through the
// typed stream against a hand-written loop copying the same fields out of the same 10 MB.
#include "Game/World/LevelObjectData.h"
#include "Game/World/Path.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

Path& longPath() {
    static Path* path = [] {
        auto* p = new Path(false);
        std::mt19937 random(100000);
        std::uniform_real_distribution<float> step(-5.0f, 5.0f);
        vector3d at;
        for (int i = 0; i < 100000; ++i) {
            at += vector3d(step(random), step(random), step(random) * 0.1f);
            p->AddPoint(at);
        }
        return p;
    }();
    return *path;
}

std::vector<float> queries() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(0.0f, longPath().distances.back());
    std::vector<float> out(4096);
    for (float& q : out) q = d(random);
    return out;
}

void BM_PathPointAtDistance(benchmark::State& state) {
    const Path& path = longPath();
    const std::vector<float> ds = queries();
    size_t i = 0;
    for (auto _ : state) {
        int32_t segment;
        bool atEnd;
        benchmark::DoNotOptimize(path.GetPointAtDistance(ds[i++ & 4095], segment, atEnd));
        benchmark::DoNotOptimize(segment);
    }
}

void BM_UpperBoundPoint(benchmark::State& state) {
    const Path& path = longPath();
    const std::vector<float> ds = queries();
    const std::vector<float>& distances = path.distances;
    const std::vector<vector3d>& points = path.points;
    size_t i = 0;
    for (auto _ : state) {
        const float d = ds[i++ & 4095];
        const size_t hi = size_t(std::upper_bound(distances.begin(), distances.end(), d) - distances.begin());
        const size_t lo = hi ? hi - 1 : 0;
        vector3d p = points[lo];
        if (hi < points.size() && hi > 0) {
            const float t = (d - distances[lo]) / (distances[hi] - distances[lo]);
            p = points[lo] + (points[hi] - points[lo]) * t;
        }
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(lo);
    }
}

BENCHMARK(BM_PathPointAtDistance);
BENCHMARK(BM_UpperBoundPoint);
// bench-pair: BM_PathPointAtDistance vs BM_UpperBoundPoint >= 0.8

struct Records {
    std::vector<uint8_t> bytes;
    int32_t count = 0;
};

const Records& records() {
    static const Records r = [] {
        Records out;
        BufferStream buffer(BufferStream::kModeWritable, 0);
        DataStream stream(&buffer, 0);
        std::mt19937 random(10);
        while (buffer.GetLength() < 10 * 1024 * 1024) {
            LevelObjectData d;
            d.kind = int32_t(random() % 44);
            d.name = "object_" + std::to_string(out.count);
            d.blips.assign(random() % 3, int32_t(random() % 9));
            d.flags = int32_t(random());
            d.lodClassName = random() % 2 ? "small" : "";
            d.modelFile = random() % 2 ? "models/prop_" + std::to_string(random() % 100) + ".bdae" : "";
            for (int32_t& p : d.position) p = int32_t(random() % 100000);
            d.rotation[0] = 2147483647;
            d.Write(stream);
            ++out.count;
        }
        out.bytes.assign(buffer.GetData(), buffer.GetData() + buffer.GetLength());
        return out;
    }();
    return r;
}

void BM_LevelObjectDataRead(benchmark::State& state) {
    const Records& r = records();
    std::vector<uint8_t> bytes = r.bytes;
    for (auto _ : state) {
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        LevelObjectData d;
        for (int32_t i = 0; i < r.count; ++i) {
            d.Read(stream);
            benchmark::DoNotOptimize(d.flags);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same fields, copied with memcpy from the bytes into the same record.
struct HandReader {
    const uint8_t* p;
    const uint8_t* end;
    int32_t i32() {
        int32_t v = 0;
        if (end - p >= 4) std::memcpy(&v, p, 4);
        p += std::min<ptrdiff_t>(4, end - p);
        return v;
    }
    void str(std::string& s) {
        const int32_t n = i32();
        const ptrdiff_t take = std::min<ptrdiff_t>(std::max(n, 0), end - p);
        s.assign(reinterpret_cast<const char*>(p), size_t(take));
        p += take;
    }
};

void BM_HandReadRecords(benchmark::State& state) {
    const Records& r = records();
    for (auto _ : state) {
        HandReader h{r.bytes.data(), r.bytes.data() + r.bytes.size()};
        LevelObjectData d;
        for (int32_t i = 0; i < r.count; ++i) {
            d.kind = h.i32();
            h.str(d.name);
            d.param0 = h.i32();
            const int32_t n = h.i32();
            d.blips.resize(size_t(std::max(n, 0)));
            for (int32_t& b : d.blips) b = h.i32();
            d.flags = h.i32();
            d.listIndex = h.i32();
            d.param1 = h.i32();
            d.isVehicle = h.p < h.end && *h.p++ != 0;
            h.str(d.lodClassName);
            d.mapIcon = h.i32();
            h.str(d.modelFile);
            h.str(d.sceneName);
            d.poolCount = h.i32();
            d.param2 = h.i32();
            for (int32_t& v : d.position) v = h.i32();
            d.param3 = h.i32();
            for (int32_t& v : d.rotation) v = h.i32();
            d.param4 = h.i32();
            benchmark::DoNotOptimize(d.flags);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes.size()));
}

BENCHMARK(BM_LevelObjectDataRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandReadRecords)->Unit(benchmark::kMillisecond);
// bench-pair: BM_LevelObjectDataRead vs BM_HandReadRecords >= 0.5

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
