// The framework's file streams on a 64 MiB file in the page cache, each beside its peer on the
// same file:
//   FileStreamRead  (1 MiB blocks)            vs PreadLoop (1 MiB blocks)
//   ReadASync       (one request, 16 KiB chunks and yields) vs PreadLoop, and vs the same
//                   chunks (with and without yields) read on the calling thread
//   OpenWithChecksum (whole-file CRC check)   vs ReadPlusCrc32 (open, pread + zlib crc32 by chunk)
//   AsyncIdleStart: from queuing a small read on an idle reader to its callback.
#include "kzf/app/AppPlatform.h"
#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr size_t kBlock = 1u << 20;
constexpr size_t kCrcPiece = 256u << 10;
constexpr uint32_t kAsIs = kzf::kFileLocationNone;

std::string g_path;
std::vector<uint8_t> g_buffer;

void MakeFile() {
    const char* base = std::getenv("TMPDIR");
    g_path = std::string(base && *base ? base : "/tmp") + "/kzf_filestream_bench.bin";
    std::vector<uint8_t> data(kFileSize);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
    std::fclose(f);
    kzf::ChecksumRegistry::Get().AddChecksum(g_path.c_str(), kzf::Crc32(0, data.data(), data.size()), false);
    // The destination is touched once so that page faults are not measured.
    g_buffer.assign(kFileSize, 1);
}

void BM_PreadLoop(benchmark::State& state) {
    int fd = open(g_path.c_str(), O_RDONLY);
    for (auto _ : state) {
        for (size_t at = 0; at < kFileSize; at += kBlock)
            if (pread(fd, g_buffer.data() + at, kBlock, off_t(at)) != ssize_t(kBlock)) state.SkipWithError("pread");
        benchmark::ClobberMemory();
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// The reader's own pattern on the calling thread: 16 KiB preads with a yield between them.
void BM_PreadChunksYield(benchmark::State& state) {
    int fd = open(g_path.c_str(), O_RDONLY);
    for (auto _ : state) {
        for (size_t at = 0; at < kFileSize; at += 16384) {
            if (pread(fd, g_buffer.data() + at, 16384, off_t(at)) != 16384) state.SkipWithError("pread");
            if (state.range(0)) sched_yield();
        }
        benchmark::ClobberMemory();
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_FileStreamRead(benchmark::State& state) {
    kzf::FileStream f(g_path.c_str(), kzf::kFileRead | kAsIs);
    for (auto _ : state) {
        f.Seek(0, 0);
        for (size_t at = 0; at < kFileSize; at += kBlock)
            if (f.Read(g_buffer.data() + at, kBlock) != int32_t(kBlock)) state.SkipWithError("Read");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_ReadASync(benchmark::State& state) {
    kzf::FileStream f(g_path.c_str(), kzf::kFileRead | kAsIs);
    std::atomic<int32_t> result{0};
    auto callback = [](int32_t r, kzf::IOStream*, void* user) {
        auto* done = static_cast<std::atomic<int32_t>*>(user);
        done->store(r, std::memory_order_release);
        done->notify_one();
    };
    for (auto _ : state) {
        result.store(0);
        f.ReadASync(g_buffer.data(), uint32_t(kFileSize), 0, callback, &result);
        // Sleeps, so that the waiter takes no processor from the reader.
        result.wait(0, std::memory_order_acquire);
        if (result.load() != int32_t(kFileSize)) state.SkipWithError("ReadASync");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_ReadPlusCrc32(benchmark::State& state) {
    std::vector<uint8_t> piece(kCrcPiece);
    uint32_t expected = 0;
    for (auto _ : state) {
        int fd = open(g_path.c_str(), O_RDONLY);
        uLong crc = crc32(0, nullptr, 0);
        for (size_t at = 0; at < kFileSize; at += kCrcPiece) {
            if (pread(fd, piece.data(), kCrcPiece, off_t(at)) != ssize_t(kCrcPiece)) state.SkipWithError("pread");
            crc = crc32(crc, piece.data(), uInt(kCrcPiece));
        }
        close(fd);
        expected = uint32_t(crc);
        benchmark::DoNotOptimize(expected);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_OpenWithChecksum(benchmark::State& state) {
    for (auto _ : state) {
        kzf::FileStream f;
        if (f.Open(g_path.c_str(), kzf::kFileRead | kzf::kFileChecksum | kAsIs) != 1) state.SkipWithError("checksum");
        f.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_AsyncIdleStart(benchmark::State& state) {
    kzf::FileStream f(g_path.c_str(), kzf::kFileRead | kAsIs);
    std::atomic<int32_t> result{0};
    auto callback = [](int32_t r, kzf::IOStream*, void* user) {
        static_cast<std::atomic<int32_t>*>(user)->store(r, std::memory_order_release);
    };
    uint8_t small[64];
    for (auto _ : state) {
        // Let the reader go back to waiting on its condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        result.store(0);
        auto start = std::chrono::steady_clock::now();
        f.ReadASync(small, sizeof small, 0, callback, &result);
        while (result.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

} // namespace

// Wall-clock times: the asynchronous reads run on the reader's thread, and reads may wait.
BENCHMARK(BM_PreadLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PreadChunksYield)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FileStreamRead)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadASync)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadPlusCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_OpenWithChecksum)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// bench-pair: BM_FileStreamRead vs BM_PreadLoop >= 1
// bench-pair: BM_ReadASync vs BM_PreadLoop >= 0.9
// bench-pair: BM_ReadASync vs BM_PreadChunksYield/0
// bench-pair: BM_ReadASync vs BM_PreadChunksYield/1
// bench-pair: BM_OpenWithChecksum vs BM_ReadPlusCrc32 >= 1/1.1
BENCHMARK(BM_AsyncIdleStart)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    benchmark::Initialize(&argc, argv);
    MakeFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_path.c_str());
    platform.Threads().ReleaseMainThread();
    return 0;
}
