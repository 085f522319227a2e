// Table files written by tools/table_file.py, read through the whole-file path (FileBufferStream)
// and the stream path (FileSystemBase::Open) of the table reader and its list loader.
#include "IO/DataStream/TableReader.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "../DeviceApplication.h"
#include "../GameDataKit.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Path = TableReader::Path;

struct Sub {
    std::string name;
    std::vector<float> values;
    bool operator==(const Sub&) const = default;
};

// One record with a field of each kind the reader knows. Comparison is exact, floats included, so
// the test data uses values such as 0.5 and 3.25 that a float holds without rounding.
struct Row {
    int32_t id = 0;
    float weight = 0.0f;
    bool flag = false;
    uint8_t byte = 0;
    std::string name;
    std::vector<std::string> tags;
    std::vector<Sub> subs;
    bool operator==(const Row&) const = default;

    // The fewest bytes a row can take: the scalars, and a count of 0 for the name and each of the
    // two lists, 22 in all. List readers divide the bytes left by this to limit a count, so a
    // value too large would drop valid rows.
    static constexpr int32_t kMinBytes = 4 + 4 + 1 + 1 + 4 + 4 + 4;
    // The calls must follow the order of the fields in the file, since nothing in the data marks
    // where a field begins.
    void Read(TableReader& r) {
        id = r.ReadInt();
        weight = r.ReadFloat();
        flag = r.ReadBool();
        byte = r.ReadByte();
        r.ReadString(name);
        ReadStringList(r, tags);
        // The closing 8 is the least a Sub takes: four bytes for the name's count and four for the
        // float list's.
        ReadTableList(
            r, subs,
            [](TableReader& rr, Sub& s) {
                rr.ReadString(s.name);
                ReadFloatList(rr, s.values);
            },
            8);
    }
};

// A file of the rows (keyed) and then a list of int32 values.
struct Table {
    std::vector<Row> rows;
    std::vector<int32_t> numbers;
    bool found = false;
    bool operator==(const Table& o) const { return rows == o.rows && numbers == o.numbers && found == o.found; }
};

Table readTable(TableReader& r) {
    Table t;
    t.found = r.IsOpen();
    // The key before each record is read by the list reader and does not reach the Row. In
    // kTwoRows the keys are 7 and 8 while the ids are 1 and -5.
    ReadKeyedTableList(r, t.rows, [](TableReader& rr, Row& row) { row.Read(rr); }, Row::kMinBytes);
    ReadIntList(r, t.numbers);
    return t;
}

// The callback replaces the whole Table, found included, and only afterwards is found set from
// LoadTable's own result.
Table loadTable(const char* name, Path how) {
    Table t;
    t.found = LoadTable(name, how, [&t](TableReader& r) { t = readTable(r); });
    return t;
}

class TableFiles : public ::testing::Test {
protected:
    // Writes the description into the data folder under the name; the file's bytes.
    std::vector<uint8_t> write(const std::string& name, const std::string& json) {
        const std::string path = app_.data() + "/" + name;
        // EXPECT is used because ASSERT can only stand in a function that returns void. On failure
        // the test goes on with whatever bytes the file has.
        EXPECT_TRUE(gametest::RunTool("table_file.py", "write " + kztest::shellQuote(path) + " -", json)) << json;
        return kztest::readFile(path);
    }
    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/" + name, bytes.data(), bytes.size()));
    }

    // Built before fileSystem_ and destroyed after it, so the application exists for as long as
    // the file system does.
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

// Two rows: every kind, a string of count 0 in the middle of a record, nested lists.
const char* kTwoRows = R"([
  {"keyed": [
    [7, {"record": [{"raw": "01000000"}, {"raw": "0000803F"}, {"bool": 2}, {"byte": 200},
                    {"string": "first"}, {"strings": ["a", "", "ccc"]},
                    {"list": [{"record": [{"string": "s"}, {"floats": [0.5, -2.0]}]},
                              {"record": [{"string": ""}, {"floats": []}]}]}]}],
    [8, {"record": [{"int": -5}, {"float": 3.25}, {"bool": false}, {"byte": 0},
                    {"string": ""}, {"strings": []}, {"list": []}]}]
  ]},
  {"ints": [1, -1, 2147483647]}
])";

Table twoRows() {
    Table t;
    t.found = true;
    Row a;
    a.id = 1;
    a.weight = 1.0f;
    a.flag = true;
    a.byte = 200;
    a.name = "first";
    a.tags = {"a", "", "ccc"};
    a.subs = {Sub{"s", {0.5f, -2.0f}}, Sub{"", {}}};
    Row b;
    b.id = -5;
    b.weight = 3.25f;
    t.rows = {a, b};
    t.numbers = {1, -1, 2147483647};
    return t;
}

TEST_F(TableFiles, EncodingsReadTheSameOnBothPaths) {
    struct Case {
        const char* what;
        const char* json;
        Table expected;
    };
    // An empty table still counts as found, which sets it apart from a missing file.
    Table empty;
    empty.found = true;
    Table numbersOnly = empty;
    numbersOnly.numbers = {4, 5};
    const Case cases[] = {
        {"every kind, nested lists", kTwoRows, twoRows()},
        {"a first count of 0 gives an empty table", R"([{"int": 0}])", empty},
        {"an empty file gives an empty table", R"([])", empty},
        {"the next list starts right after an empty one", R"([{"int": 0}, {"ints": [4, 5]}])", numbersOnly},
    };
    // Each case overwrites the same file and is read on both paths against one expected table, so
    // the paths are also held to each other.
    for (const Case& c : cases) {
        write("t.gmap", c.json);
        EXPECT_EQ(loadTable("t.gmap", Path::kWholeFile), c.expected) << c.what;
        EXPECT_EQ(loadTable("t.gmap", Path::kStream), c.expected) << c.what;
    }

    // The encodings byte for byte.
    const std::vector<uint8_t> bytes = write("v.bin", R"([{"raw": "01000000"}, {"raw": "0000803F"}, {"raw": "02"},
        {"raw": "00000000"}, {"int": 9}, {"raw": "03000000"}, {"raw": "616263"}, {"raw": "FF"}])");
    ASSERT_EQ(bytes.size(), 4u + 4 + 1 + 4 + 4 + 4 + 3 + 1);
    for (Path how : {Path::kWholeFile, Path::kStream}) {
        TableReader r("v.bin", how);
        ASSERT_TRUE(r.IsOpen());
        EXPECT_EQ(r.ReadInt(), 1);
        EXPECT_EQ(r.ReadFloat(), 1.0f);
        EXPECT_TRUE(r.ReadBool());
        // The text is set beforehand because a count of 0 does not clear the string. Code that
        // reuses a string for several reads sees the old value.
        std::string s = "kept";
        EXPECT_TRUE(r.ReadString(s));
        EXPECT_EQ(s, "kept") << "a count of 0 leaves the string as it was";
        EXPECT_EQ(r.ReadInt(), 9) << "the next value starts right after the count";
        EXPECT_TRUE(r.ReadString(s));
        EXPECT_EQ(s, "abc");
        // Bytes are unsigned in this reader, so 0xFF is 255 and not -1.
        EXPECT_EQ(r.ReadByte(), 0xFF);
        EXPECT_EQ(r.GetRemaining(), 0);
    }
}

TEST_F(TableFiles, AMissingFileGivesAnEmptyTableOnBothPaths) {
    for (Path how : {Path::kWholeFile, Path::kStream}) {
        Table t = loadTable("nothing.gmap", how);
        EXPECT_FALSE(t.found);
        EXPECT_TRUE(t.rows.empty());
        EXPECT_TRUE(t.numbers.empty());
        // A reader that found no file can still be used: ints come out as 0, and a string's count
        // is then 0 too, which leaves the text alone and counts as success.
        TableReader r("nothing.gmap", how);
        std::string s = "kept";
        EXPECT_EQ(r.ReadInt(), 0);
        EXPECT_TRUE(r.ReadString(s));
        EXPECT_EQ(s, "kept");
    }
}

// The byte range each value of the full file takes, found by reading it; a file cut at any
// offset then reads the values that lie wholly before the cut as they are, and zeros and empty
// strings for those after it.
TEST_F(TableFiles, ACutFileReadsZerosAndEmptyStringsPastTheEnd) {
    // Each row takes 31 bytes: a key of 4, the 22 of kMinBytes and 5 letters. With the leading
    // count and the last list's count the file has 4 + 31 + 31 + 4 = 70.
    const std::vector<uint8_t> full = write("full.gmap", R"([{"keyed": [
        [1, {"record": [{"int": 11}, {"float": 2.5}, {"bool": true}, {"byte": 9}, {"string": "alpha"},
                        {"strings": []}, {"list": []}]}],
        [2, {"record": [{"int": 22}, {"float": -1.5}, {"bool": true}, {"byte": 3}, {"string": "beta!"},
                        {"strings": []}, {"list": []}]}]]}, {"ints": []}])");
    struct Value {
        // The half-open range [start, end) of one value in the file, its text, and the text it has
        // when it lies past the end.
        int64_t start, end;
        std::string text, zero;
        int32_t row = 0;
    };
    // Reads the rows' scalar fields and names as texts, with where each came from.
    auto readValues = [](TableReader& r) {
        std::vector<Value> values;
        const int64_t size = r.GetRemaining();
        // The least size of an entry is the row's plus 4 for its key, so ReadCount may return
        // fewer rows than the file claims.
        const int32_t count = r.ReadCount(Row::kMinBytes + 4);
        for (int32_t i = 0; i < count; ++i) {
            r.ReadInt();
            // Offsets come from the bytes left, so size has to be taken before the first read.
            auto at = [&] { return size - r.GetRemaining(); };
            int64_t s = at();
            values.push_back({s, 0, std::to_string(r.ReadInt()), "0"});
            // The end is known only after the value has been read, so the 0 stored with it is
            // replaced here.
            values.back().end = at();
            s = at();
            values.push_back({s, 0, std::to_string(r.ReadFloat()), std::to_string(0.0f)});
            values.back().end = at();
            s = at();
            values.push_back({s, 0, std::to_string(r.ReadBool()), "0"});
            values.back().end = at();
            s = at();
            values.push_back({s, 0, std::to_string(r.ReadByte()), "0"});
            values.back().end = at();
            s = at();
            std::string name;
            r.ReadString(name);
            values.push_back({s, at(), name, ""});
            for (size_t v = values.size() - 5; v < values.size(); ++v) values[v].row = i;
            // Steps over the counts of the two lists, 4 bytes each. This fits only rows whose
            // lists are empty, as they are in this file.
            r.Skip(8);
        }
        return values;
    };
    std::vector<Value> reference;
    {
        TableReader r("full.gmap", Path::kWholeFile);
        reference = readValues(r);
    }
    ASSERT_EQ(reference.size(), 10u);
    // The last round, with cut equal to the size, reads the complete file.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        writeBytes("cut.gmap", std::vector<uint8_t>(full.begin(), full.begin() + cut));
        std::vector<Value> got[2];
        int i = 0;
        for (Path how : {Path::kWholeFile, Path::kStream}) {
            TableReader r("cut.gmap", how);
            got[i++] = readValues(r);
        }
        // Has to stop the test on a mismatch, since the next loop uses the first size to index
        // both.
        ASSERT_EQ(got[0].size(), got[1].size()) << cut;
        for (size_t v = 0; v < got[0].size(); ++v) EXPECT_EQ(got[0][v].text, got[1][v].text) << cut;
        for (size_t v = 0; v < reference.size(); ++v) {
            const Value& ref = reference[v];
            // Rows that the shortened count left out have no values at all and are treated as
            // zeros.
            const std::string text = v < got[0].size() ? got[0][v].text : ref.zero;
            // A cut file holds no more rows than its bytes can: the count is cut to them.
            const int64_t rows = cut >= 4 ? std::min<int64_t>(2, int64_t(cut - 4) / (Row::kMinBytes + 4)) : 0;
            // An entry needs 26 bytes after the count. At cut 29 there are 25, so no row is read
            // although the first id is complete; at cut 30 there is one row. A value that
            // straddles the cut matches no branch: at 56 the second name, at 49 to 58, is only
            // compared between the two paths.
            if (ref.row >= rows) {
                EXPECT_EQ(text, ref.zero) << "cut " << cut << " value " << v;
            } else if (ref.end <= int64_t(cut)) {
                EXPECT_EQ(text, ref.text) << "cut " << cut << " value " << v;
            } else if (ref.start >= int64_t(cut)) {
                EXPECT_EQ(text, ref.zero) << "cut " << cut << " value " << v;
            }
        }
        EXPECT_EQ(loadTable("cut.gmap", Path::kWholeFile), loadTable("cut.gmap", Path::kStream)) << cut;
    }
}

TEST_F(TableFiles, DamagedCountsAreCutToWhatTheFileCanHold) {
    gametest::LogCapture log;
    // A list claiming a billion rows, a negative list, a string longer than the file.
    write("rows.gmap", R"([{"int": 1000000000}, {"int": 3}, {"record": [{"int": 1}]}])");
    write("negative.gmap", R"([{"int": -7}, {"ints": [1]}])");
    write("string.gmap", R"([{"int": 2147483647}, {"raw": "6869"}])");
    for (Path how : {Path::kWholeFile, Path::kStream}) {
        Table t = loadTable("rows.gmap", how);
        EXPECT_LE(t.rows.size() * (Row::kMinBytes + 4), 12u) << "never more rows than the bytes can hold";
        // After the count 8 of the file's 12 bytes are left, less than the 26 of one entry, so the
        // limit is 0. The log names the file and both counts.
        EXPECT_TRUE(log.contains("rows.gmap: list count 1000000000 cut to 0")) << log.text();

        TableReader negative("negative.gmap", how);
        std::vector<int32_t> list = {5, 6};
        ReadIntList(negative, list);
        EXPECT_TRUE(list.empty()) << "a negative count is an empty list";
        // The negative count used up only its own four bytes, so the same reader goes on with the
        // count 1 and its value.
        ReadIntList(negative, list);
        EXPECT_EQ(list, std::vector<int32_t>{1});

        TableReader string("string.gmap", how);
        std::string s;
        // A count cut to the bytes left still counts as success here, whereas
        // DataStream::ReadString returns false when the data ends early.
        EXPECT_TRUE(string.ReadString(s));
        EXPECT_EQ(s, "hi");
        EXPECT_TRUE(log.contains("string.gmap: string count 2147483647 cut to 2")) << log.text();
    }
}

// Mutations of a writer-made table (flipped bytes, planted counts, cuts): reading never crashes
// and never builds a list longer than the bytes left could hold.
TEST_F(TableFiles, MutatedTablesReadWithinTheFileSize) {
    const std::vector<uint8_t> base = write("base.gmap", kTwoRows);
    std::mt19937 random(50);
    // As signed counts these are -1, the largest and the smallest int, 65536 and a small count
    // that may well fit.
    const uint32_t planted[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00010000u, 3u};
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = base;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
            case 1: {
                const uint32_t v = planted[random() % 5];
                // Writes the value in little-endian order, as the file's counts are, and stops at
                // the end of the data.
                for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = uint8_t(v >> (8 * k));
                break;
            }
            default: bytes.resize(at); break;
            }
            // A cut at offset 0 leaves nothing, and the next edit would take a remainder by zero.
            if (bytes.empty()) break;
        }
        // Reads straight from memory, without a file for each round. The vector is not changed
        // while the reader is in use.
        TableReader r(bytes.data(), int32_t(bytes.size()), "mutated");
        Table t = readTable(r);
        // Every list and string the reader made fits in the file.
        const size_t size = bytes.size();
        // Each list is held to its entries' least size: 26 for a keyed row, 4 for an int, a float
        // or a tag's count, and 8 for a Sub.
        EXPECT_LE(t.rows.size() * (Row::kMinBytes + 4), size) << "round " << round;
        EXPECT_LE(t.numbers.size() * 4, size) << "round " << round;
        for (const Row& row : t.rows) {
            EXPECT_LE(row.name.size(), size);
            EXPECT_LE(row.tags.size() * 4, size);
            EXPECT_LE(row.subs.size() * 8, size);
            for (const std::string& tag : row.tags) EXPECT_LE(tag.size(), size);
            for (const Sub& sub : row.subs) EXPECT_LE(sub.values.size() * 4, size);
        }
    }
}

} // namespace
