// The streamed batch mesh's per-byte work against memcpy of the same bytes: rebasing 64k
// indices of a segment whose vertices lie in one piece, the index reorder of a dirty batch of
// 1 MiB of indices, and the upload of 4 MiB of vertices (placed and flushed). A whole add and removal
// of a 64k-index segment is measured too, without a pair.
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/thread/Time.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

constexpr uint32_t kIndices = 65536;
constexpr uint32_t kStride = 4;

template <class T>
void put(std::vector<uint8_t>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

RefPtr<IReadFile> memoryFile(const std::vector<uint8_t>& bytes, const char* name) {
    uint8_t* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    return createMemoryReadFile(copy, int32_t(bytes.size()), name, true);
}

// Runs the frame queue (batch materials are made there) while it lives.
class ContextThread {
public:
    ContextThread() : thread_([this] {
        while (!stop_)
            if (!consumer_.consume(false)) kzf::Yield();
    }) {}
    ~ContextThread() {
        stop_ = true;
        thread_.join();
    }

private:
    CFrameTaskConsumer consumer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A mesh with batch 0 of 4-byte vertices (built-in material 0) over 8 MiB of 1 KiB pages.
struct Setup {
    bool started = engineDeviceStarted();
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    CColladaDatabase materials{"bench_materials.bdae"};
    std::unique_ptr<CStreamedBatchMesh> mesh;

    Setup() {
        std::vector<uint8_t> info;
        for (float f : {0.f, 0.f, 0.f, 100.f, 100.f, 100.f}) put(info, f);
        put(info, int32_t(1 << 20));
        put(info, int32_t(128));
        std::vector<uint8_t> record;
        put(record, int16_t(0));
        for (int a = 0; a < 30; ++a) put(record, int8_t(a == 0 ? 0 : -1));
        put(record, uint8_t(0));
        put(record, uint32_t(1));
        put(record, uint32_t(0));
        for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(4), uint16_t(kStride)}) put(record, v);
        for (float f : {1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) put(record, f);
        put(record, uint32_t(0));
        for (uint32_t v : {6u, 1u, 0u, 0u, 0u, 0u}) put(record, v);
        std::vector<uint8_t> batches;
        put(batches, uint32_t(128));
        record.resize(128);
        batches.insert(batches.end(), record.begin(), record.end());
        ContextThread context;
        mesh = std::make_unique<CStreamedBatchMesh>(driver.get(), memoryFile(info, "stream_info.bin").get(),
                                                    memoryFile(batches, "batch_info.bin").get(), &materials, 1024,
                                                    8192);
        mesh->AddBatch(0);
    }
    ~Setup() {
        mesh.reset();
        driver = nullptr;
        engineDeviceEnded();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

struct Segment {
    SStreamedSegmentRecord record;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    Segment(uint32_t id, uint32_t vertexCount, uint32_t indexCount) : vertices(size_t(vertexCount) * kStride) {
        for (uint32_t i = 0; i < indexCount; ++i) indices.push_back(uint16_t(i % vertexCount));
        record.SegmentId = id;
        record.BatchId = 0;
        record.VertexBytes = uint32_t(vertices.size());
        record.IndexBytes = uint32_t(indices.size() * 2);
        record.Visible = 1;
    }
};

void BM_MemcpyIndices(benchmark::State& state) {
    std::vector<uint16_t> in(kIndices, 7), out(kIndices);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kIndices * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndices * 2);
}

void BM_RebaseIndices(benchmark::State& state) {
    std::vector<uint16_t> in(kIndices, 7), out(kIndices);
    for (auto _ : state) {
        CStreamedBatchMesh::rebaseIndices(out.data(), reinterpret_cast<const uint8_t*>(in.data()), kIndices, 1234);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndices * 2);
}

// The whole add (check, placement, rebase, upload record) and removal of the segment.
void BM_AddAndRemoveSegment(benchmark::State& state) {
    CStreamedBatchMesh& mesh = *setup().mesh;
    const Segment s(1, 250, kIndices);
    for (auto _ : state) {
        mesh.AddSegment(s.record, s.vertices.data(), s.indices.data(), 1, s.record.IndexBytes);
        mesh.RemoveSegment(1, 1);
        mesh.flushVertexUploads();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndices * 2);
}

void BM_Memcpy1MiB(benchmark::State& state) {
    std::vector<uint8_t> in(1 << 20, 3), out(1 << 20);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}

// 256 segments of 2048 indices each (1 MiB), half of them visible in the frame; every
// iteration changes one segment's visibility, so the batch is dirty.
void BM_IndexReorder1MiB(benchmark::State& state) {
    CStreamedBatchMesh& mesh = *setup().mesh;
    std::vector<Segment> segments;
    for (uint32_t i = 0; i < 256; ++i) {
        segments.emplace_back(100 + i, 64, 2048);
        mesh.AddSegment(segments.back().record, segments.back().vertices.data(), segments.back().indices.data(), 1,
                        2048 * 2);
        mesh.getSegment(100 + i)->FrameStamp = i % 2 ? 1 : 2;
    }
    bool flag = false;
    mesh.lockBatch(0, false, 0);
    for (auto _ : state) {
        state.PauseTiming();
        mesh.unlockBatch(0, false);
        mesh.setSegmentVisible(100, flag = !flag);
        mesh.lockBatch(0, false, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mesh.indexReorder(0, false, 1));
    }
    mesh.unlockBatch(0, false);
    for (uint32_t i = 0; i < 256; ++i) mesh.RemoveSegment(100 + i, 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}

void BM_Memcpy4MiB(benchmark::State& state) {
    std::vector<uint8_t> in(4 << 20, 3), out(4 << 20);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}

// 4 MiB of vertices in segments of 16 KiB uploaded: placing a segment copies its vertices into
// the vertex buffer's memory (the copy the pair names) and queues their range, the flush marks
// the ranges for the driver. Both are timed; the removals are not.
void BM_FlushVertexUploads4MiB(benchmark::State& state) {
    CStreamedBatchMesh& mesh = *setup().mesh;
    std::vector<Segment> segments;
    for (uint32_t i = 0; i < 256; ++i) segments.emplace_back(1000 + i, 4096, 3);
    for (auto _ : state) {
        for (const Segment& s : segments) mesh.AddSegment(s.record, s.vertices.data(), s.indices.data(), 1, 6);
        mesh.flushVertexUploads();
        state.PauseTiming();
        for (const Segment& s : segments) mesh.RemoveSegment(s.record.SegmentId, 1);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}

} // namespace

BENCHMARK(BM_MemcpyIndices);
BENCHMARK(BM_RebaseIndices);
BENCHMARK(BM_AddAndRemoveSegment);
BENCHMARK(BM_Memcpy1MiB);
BENCHMARK(BM_IndexReorder1MiB);
BENCHMARK(BM_Memcpy4MiB);
BENCHMARK(BM_FlushVertexUploads4MiB);
// bench-pair: BM_RebaseIndices vs BM_MemcpyIndices >= 1/1.5
// bench-pair: BM_AddAndRemoveSegment vs BM_MemcpyIndices
// bench-pair: BM_IndexReorder1MiB vs BM_Memcpy1MiB >= 1/1.5
// bench-pair: BM_FlushVertexUploads4MiB vs BM_Memcpy4MiB >= 1/1.2

BENCHMARK_MAIN();
