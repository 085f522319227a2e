// Game table files: a generated table (ints, floats, strings, nested lists) read through the
// table reader against a hand-written memcpy-per-field parse of the same bytes into the same
// records, from 1 to 16 MiB. "Buffer" parses bytes already in memory; "WholeFile" adds the
// loading of the file through the engine file system (FileBufferStream) on the reader's side
// and a plain read() of the file on the hand-written side.
#include "IO/DataStream/TableReader.h"

#include "DeviceApplication.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// In the table a Sub takes at least 8 bytes, a name length and a value count that may both be 0;
// readTable passes that 8 to ReadTableList.
struct Sub {
    std::string name;
    std::vector<float> values;
};

// Both parsers fill these same records. The key that precedes each row in the table has no field
// here.
struct Row {
    int32_t id = 0;
    float x = 0.0f, y = 0.0f;
    bool flag = false;
    std::string name;
    std::vector<int32_t> numbers;
    std::vector<Sub> subs;
};

// --- the table, generated --------------------------------------------------------------------

void putInt(std::vector<uint8_t>& out, int32_t v) {
    // The bytes go out in the machine's own order, the one in which HandParser copies them back.
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
void putFloat(std::vector<uint8_t>& out, float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    putInt(out, bits);
}
void putString(std::vector<uint8_t>& out, const std::string& s) {
    // The length comes first and no terminator follows, so an empty string is just four zero
    // bytes.
    putInt(out, int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

std::vector<uint8_t> makeTable(size_t bytes) {
    // The fixed seed makes every run parse the same bytes.
    std::mt19937 random(121);
    std::vector<uint8_t> rows;
    int32_t count = 0;
    // The size is tested before a row is added, so the table ends with a whole row. It exceeds the
    // requested size by less than one row, plus the 4 bytes of the count.
    while (rows.size() < bytes) {
        // The order of the fields from here on is shared with readTable and HandParser::parse. A
        // field added, removed or moved must change in all three.
        putInt(rows, count);                               // key
        putInt(rows, int32_t(random()));                   // id
        putFloat(rows, float(random() % 1000) * 0.5f);
        putFloat(rows, float(random() % 1000) * 0.25f);
        rows.push_back(uint8_t(random() & 1));
        std::string name = "row_";
        name += std::to_string(count);
        name.append(random() % 24, 'n');
        putString(rows, name);
        const int32_t numbers = int32_t(random() % 12);
        putInt(rows, numbers);
        for (int32_t i = 0; i < numbers; ++i) putInt(rows, int32_t(random()));
        const int32_t subs = int32_t(random() % 3);
        putInt(rows, subs);
        for (int32_t s = 0; s < subs; ++s) {
            std::string sub = "sub";
            sub.append(random() % 12, 's');
            putString(rows, sub);
            const int32_t values = int32_t(random() % 8);
            putInt(rows, values);
            for (int32_t v = 0; v < values; ++v) putFloat(rows, float(random() % 100));
        }
        ++count;
    }
    // The row count stands at the front but is known only at the end, so the rows are collected on
    // their own and copied in behind it.
    std::vector<uint8_t> table(4 + rows.size());
    std::memcpy(table.data(), &count, 4);
    std::memcpy(table.data() + 4, rows.data(), rows.size());
    return table;
}

// --- the two parsers ---------------------------------------------------------------------------

void readTable(TableReader& r, std::vector<Row>& table) {
    // The last argument, 25, is the size of the smallest row without its key: id, x and y, one
    // flag byte, and three zero counts for the name, the numbers and the subs.
    ReadKeyedTableList(
        r, table,
        [](TableReader& rr, Row& row) {
            row.id = rr.ReadInt();
            row.x = rr.ReadFloat();
            row.y = rr.ReadFloat();
            row.flag = rr.ReadBool();
            rr.ReadString(row.name);
            ReadIntList(rr, row.numbers);
            ReadTableList(
                rr, row.subs,
                [](TableReader& r3, Sub& sub) {
                    r3.ReadString(sub.name);
                    ReadFloatList(r3, sub.values);
                },
                8);
        },
        4 + 4 + 4 + 1 + 4 + 4 + 4);
}

// Trusts the bytes: no checks but the end of the buffer, one memcpy per field.
struct HandParser {
    const uint8_t* p;
    const uint8_t* end;
    int32_t i32() {
        int32_t v = 0;
        // With fewer than four bytes left the result is 0, and p moves on regardless.
        if (end - p >= 4) std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    float f32() {
        float v = 0;
        if (end - p >= 4) std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    void str(std::string& s) {
        const int32_t n = i32();
        // When n is zero, negative or more than what is left, s keeps its content, which is empty
        // for a newly made record.
        if (n > 0 && end - p >= n) s.assign(reinterpret_cast<const char*>(p), size_t(n));
        p += n > 0 ? n : 0;
    }
    void parse(std::vector<Row>& table) {
        // The vector takes its full size from the count and is then filled in place; numbers, subs
        // and values are handled the same way.
        table.resize(size_t(i32()));
        for (Row& row : table) {
            // Steps over the key, which makeTable sets to the row's index.
            p += 4;
            row.id = i32();
            row.x = f32();
            row.y = f32();
            row.flag = *p++ != 0;
            str(row.name);
            row.numbers.resize(size_t(i32()));
            for (int32_t& n : row.numbers) n = i32();
            row.subs.resize(size_t(i32()));
            for (Sub& sub : row.subs) {
                str(sub.name);
                sub.values.resize(size_t(i32()));
                for (float& v : sub.values) v = f32();
            }
        }
    }
};

// --- benchmarks --------------------------------------------------------------------------------

const std::vector<uint8_t>& tableOf(int64_t mib) {
    // The index is the size in MiB, so 16 is the largest allowed. The array is static and never
    // grows, so returned references stay valid.
    static std::vector<uint8_t> tables[17];
    std::vector<uint8_t>& t = tables[mib];
    if (t.empty()) t = makeTable(size_t(mib) << 20);
    return t;
}

void BM_TableReaderBuffer(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tableOf(state.range(0));
    for (auto _ : state) {
        // A new vector each time, so growing and freeing the records is part of the measured time,
        // as it is in BM_HandParseBuffer.
        std::vector<Row> table;
        TableReader reader(bytes.data(), int32_t(bytes.size()), "bench");
        readTable(reader, table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_HandParseBuffer(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tableOf(state.range(0));
    for (auto _ : state) {
        std::vector<Row> table;
        HandParser{bytes.data(), bytes.data() + bytes.size()}.parse(table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

gametest::DeviceApplication* g_app = nullptr;

std::string fileOf(int64_t mib) {
    const std::string name = "table" + std::to_string(mib) + ".gmap";
    const std::string path = g_app->data() + "/" + name;
    // The file is written only if it is absent, so both whole-file benchmarks share it. The bare
    // name is returned because LoadTable is given just that; the hand-written side adds the data
    // folder itself.
    if (access(path.c_str(), F_OK) != 0) {
        const std::vector<uint8_t>& bytes = tableOf(mib);
        kztest::writeFile(path, bytes.data(), bytes.size());
    }
    return name;
}

void BM_TableReaderWholeFile(benchmark::State& state) {
    const std::string name = fileOf(state.range(0));
    for (auto _ : state) {
        std::vector<Row> table;
        LoadTable(name.c_str(), TableReader::Path::kWholeFile, [&table](TableReader& r) { readTable(r, table); });
        benchmark::DoNotOptimize(table.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tableOf(state.range(0)).size()));
}

void BM_HandParseWholeFile(benchmark::State& state) {
    const std::string path = g_app->data() + "/" + fileOf(state.range(0));
    for (auto _ : state) {
        // Allocated and zeroed inside the loop, so this cost counts as part of loading the file by
        // hand.
        std::vector<uint8_t> bytes(tableOf(state.range(0)).size());
        const int fd = open(path.c_str(), O_RDONLY);
        size_t got = 0;
        // One read may deliver less than was asked for, so it repeats until the buffer is full,
        // the file ends or an error comes back.
        while (fd >= 0 && got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        if (fd >= 0) close(fd);
        std::vector<Row> table;
        // The end is set by got, the bytes really read. After a failed open that is 0, the row
        // count reads as 0 and the table stays empty.
        HandParser{bytes.data(), bytes.data() + got}.parse(table);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tableOf(state.range(0)).size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int mib : {1, 2, 4, 8, 16}) b->Arg(mib);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_TableReaderBuffer)->Apply(sizes);
BENCHMARK(BM_HandParseBuffer)->Apply(sizes);
BENCHMARK(BM_TableReaderWholeFile)->Apply(sizes);
BENCHMARK(BM_HandParseWholeFile)->Apply(sizes);
// bench-pair: BM_TableReaderWholeFile/16 vs BM_HandParseBuffer/16 >= 1/4

} // namespace

int main(int argc, char** argv) {
    // Runs before benchmark::Initialize, which takes its own options out of the same argv.
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    {
        // The application lives in an inner scope, so it is destroyed before the main thread is
        // released. The whole-file benchmarks use g_app and can run only within this scope.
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
