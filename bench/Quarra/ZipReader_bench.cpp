// All entries of a generated 64 MiB archive (zip -9, and zip -0) through CZipReader beside
// libzip on the same archive, and the stored entries read through windows beside a plain pread
// loop over the same byte ranges.
#include "quarra/io/CZipReader.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes 32 generated files to a temporary directory, packs them with the zip command into a
// stored and a deflated archive, and times several ways of reading the entries back. main makes
// the archives before the benchmarks run, because the benchmarks find them only through the paths
// in g_archive, and it deletes the directory after the last one. The benchmarks read into the one
// shared g_buffer and compare byte counts, not contents. Throughput is given in unpacked bytes, 64
// MiB an iteration, so stored and deflated runs can be compared directly.
constexpr int kEntries = 32;
constexpr size_t kEntrySize = 2u << 20;  // 32 x 2 MiB = 64 MiB
constexpr uint32_t kPiece = 64u << 10;

std::string g_dir;
std::string g_archive[2];  // 0 stored, 1 deflated
// Room for exactly one unpacked entry; each entry overwrites the one before.
std::vector<uint8_t> g_buffer(kEntrySize);

// Text runs between pseudo-random stretches: deflate halves it or so.
std::string mixedBytes(size_t size, uint32_t seed) {
    std::string out;
    out.reserve(size);
    // The multiplier is odd, so different seeds give different starting values modulo 2^32, and
    // each entry gets its own content, the same in every run.
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so 10 draws in 16 append a text line and the other 6
        // append 64 noise bytes.
        if ((x >> 28) < 10) {
            out += "record " + std::to_string(x % 100000) + " of the benchmark data\n";
        } else {
            for (int i = 0; i < 64; ++i) {
                x = x * 1664525u + 1013904223u;
                out += char(x >> 24);
            }
        }
    }
    // The last piece can run past the wanted size; this cuts it so that each entry is exactly
    // kEntrySize long, which the read checks depend on.
    out.resize(size);
    return out;
}

bool makeArchives() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char templ[] = "/tmp/kzbench.XXXXXX";
    if (!mkdtemp(templ)) return false;
    g_dir = templ;
    std::string tree = g_dir + "/tree";
    if (std::system(("mkdir -p " + tree).c_str()) != 0) return false;
    for (int i = 0; i < kEntries; ++i) {
        std::string content = mixedBytes(kEntrySize, uint32_t(i + 1));
        FILE* f = std::fopen((tree + "/entry" + std::to_string(i) + ".bin").c_str(), "wb");
        if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size()) return false;
        // Closing flushes the buffered tail to the file; zip, a separate process, would not see it
        // otherwise.
        std::fclose(f);
    }
    g_archive[0] = g_dir + "/stored.zip";
    g_archive[1] = g_dir + "/deflated.zip";
    // zip runs inside the tree, so entry names carry no directory, and the shell expands *.bin to
    // the same order for both archives. The && chain makes a failure of any step the result of the
    // whole command.
    return std::system(("cd " + tree + " && zip -q -0 " + g_archive[0] + " *.bin && zip -q -9 " + g_archive[1] +
                        " *.bin")
                           .c_str()) == 0;
}

void BM_ZipReader(benchmark::State& state) {
    const std::string& path = g_archive[state.range(0)];
    for (auto _ : state) {
        // The archive is opened anew in each iteration, so reading its directory is part of the
        // time, just as zip_open is in BM_Libzip.
        quarra::RefPtr<quarra::IReadFile> file = quarra::createReadFile(path.c_str());
        quarra::RefPtr<quarra::CZipReader> zip(new quarra::CZipReader(file.get(), false, false, 0));
        if (zip->getFileCount() != kEntries) state.SkipWithError("entries missing");
        for (int32_t i = 0; i < zip->getFileCount(); ++i) {
            quarra::RefPtr<quarra::IReadFile> entry = zip->openFile(i);
            // One call must deliver the whole entry; a short count is a failure, not a reason to
            // read on.
            if (!entry || entry->read(g_buffer.data(), uint32_t(g_buffer.size())) != int32_t(kEntrySize))
                state.SkipWithError("read failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntrySize));
}

void BM_Libzip(benchmark::State& state) {
    const std::string& path = g_archive[state.range(0)];
    for (auto _ : state) {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!z) {
            state.SkipWithError("zip_open failed");
            // The rest of the body needs an open archive, so the loop must be left here.
            break;
        }
        zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
            if (!f || zip_fread(f, g_buffer.data(), g_buffer.size()) != zip_int64_t(kEntrySize))
                state.SkipWithError("read failed");
            // A failed zip_fopen_index gives null, which must not reach zip_fclose.
            if (f) zip_fclose(f);
        }
        zip_close(z);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntrySize));
}

// The stored entries through their windows, in 64 KiB reads: each window on a clone of the
// archive (argument 0), or on the pooled handle that the game's archives use (argument 1).
void BM_StoredWindows(benchmark::State& state) {
    // Opened once outside the timed loop, unlike in BM_ZipReader, so that only opening the entries
    // and reading them is measured.
    quarra::RefPtr<quarra::IReadFile> file = quarra::createReadFile(g_archive[0].c_str());
    quarra::RefPtr<quarra::CZipReader> zip(new quarra::CZipReader(file.get(), false, false, int32_t(state.range(0))));
    for (auto _ : state) {
        for (int32_t i = 0; i < zip->getFileCount(); ++i) {
            quarra::RefPtr<quarra::IReadFile> entry = zip->openFile(i);
            size_t done = 0;
            // A 2 MiB entry takes 32 reads of 64 KiB and one more that returns 0 and ends the
            // loop. By then done equals kEntrySize, and the remainder turns the offset back to 0,
            // so that last call still gets a pointer to 64 KiB of valid buffer instead of its end.
            for (int32_t n; (n = entry->read(g_buffer.data() + done % kEntrySize, kPiece)) > 0;) done += size_t(n);
            if (done != kEntrySize) state.SkipWithError("read failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntrySize));
}

// The same byte ranges with pread on a descriptor opened once.
void BM_PreadLoop(benchmark::State& state) {
    quarra::RefPtr<quarra::IReadFile> file = quarra::createReadFile(g_archive[0].c_str());
    quarra::RefPtr<quarra::CZipReader> zip(new quarra::CZipReader(file.get(), false, false, 0));
    int fd = open(g_archive[0].c_str(), O_RDONLY);
    for (auto _ : state) {
        for (int32_t i = 0; i < zip->getFileCount(); ++i) {
            // The reader serves only to look up where the entry's data starts. The raw range
            // equals the content because this archive is stored, not deflated.
            const quarra::SZipFileEntry* e = zip->getFileInfo(i);
            size_t done = 0;
            while (done < kEntrySize) {
                size_t want = kEntrySize - done < kPiece ? kEntrySize - done : kPiece;
                // pread takes an explicit offset and leaves the descriptor's own position alone,
                // so no seek is needed between entries.
                ssize_t n = pread(fd, g_buffer.data() + done, want, off_t(e->dataPosition) + off_t(done));
                // End of file and errors both stop the entry here; the total below then falls
                // short and reports it.
                if (n <= 0) break;
                done += size_t(n);
            }
            if (done != kEntrySize) state.SkipWithError("read failed");
        }
        benchmark::ClobberMemory();
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntrySize));
}

} // namespace

// Wall-clock times: reads may wait on the file.
BENCHMARK(BM_ZipReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Libzip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// The argument here is the reader's last constructor parameter, not an index into g_archive as in
// the two benchmarks above.
BENCHMARK(BM_StoredWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PreadLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// bench-pair: BM_ZipReader/1 vs BM_Libzip/1 >= 1
// bench-pair: BM_ZipReader/0 vs BM_Libzip/0 >= 1
// bench-pair: BM_StoredWindows/0 vs BM_PreadLoop >= 0.95
// bench-pair: BM_StoredWindows/1 vs BM_PreadLoop >= 0.95

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    // Takes the library's own flags out of argv, so it gets argc by address.
    benchmark::Initialize(&argc, argv);
    if (!makeArchives()) {
        std::fprintf(stderr, "the benchmark archives could not be made\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only after the last benchmark, since they open the archives by path while running.
    std::system(("rm -rf " + g_dir).c_str());
    platform.Threads().ReleaseMainThread();
    return 0;
}
