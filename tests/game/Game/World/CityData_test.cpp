// City part archives packed by tools/city_data.py with Debian zip: the engine's zip reader and
// grid streaming read them, stored and deflated alike, and the archive check reports each
// consistency break of a damaged one.
#include "quarra/io/CZipReader.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CRegularGridStreaming.h"

#include "../../GameDataKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fragment of the tool's JSON spec, without outer braces, which Pack completes. The tests depend
// on its counts: two listed objects plus 40 random ones make the 42 the grid reports, and two
// batches, one selector and one LOD object decide which patched indices are out of range.
const char* const kStreams = R"("streams": {"grid": {"min": [0, 0, 0], "max": [100, 100, 10], "cells": [4, 4, 1]},
    "batches": [{}, {}],
    "objects": [{"box": [1, 1, 0, 20, 20, 5]}, {"box": [50, 50, 0, 90, 90, 5], "batch": 1}],
    "random_objects": {"count": 40, "batches": [0, 1]},
    "lod": {"selectors": [{"kind": "rang", "first": [100], "second": [10], "name": "tree#1"}],
            "objects": [{"selector": 0, "box": [1, 1, 0, 5, 5, 5], "base": [0],
                         "levels": [{"segments": [{"batch": 1, "box": [1, 1, 0, 5, 5, 5]}]}]}]}})";

class CityArchives : public ::testing::Test {
protected:
    // The extra text is pasted in after the streams, so it has to begin with a comma. Every call
    // packs to the same path, so an archive has to be examined before the next call. EXPECT_TRUE
    // is used because ASSERT_TRUE can't be used in a function that returns a value.
    std::string Pack(const std::string& extra) {
        const std::string out = dir_.file("city_in.bdae");
        const std::string spec =
            std::string(R"({"scene": "city_in", "materials": ")") + materials_ + "\", " + kStreams + extra + "}";
        std::string printed;
        EXPECT_TRUE(gametest::RunTool("city_data.py", "pack " + kztest::shellQuote(out) + " -", spec, &printed)) << printed;
        return out;
    }
    // The check's exit status and lines.
    bool Check(const std::string& archive, std::string* lines) {
        return gametest::RunTool("city_data.py", "check " + kztest::shellQuote(archive) + " city_in", "", lines);
    }
    void SetUp() override {
        // Pack names this file in its spec, so it has to exist before the first archive is packed.
        ASSERT_TRUE(kztest::writeFile(materials_, std::string("record t\n  f32 1\nend\nroot t\n")));
    }
    kztest::TempDir dir_;
    // Members are initialised in the order they are declared, so this has to stay below dir_,
    // which it uses.
    std::string materials_ = dir_.file("materials.txt");
};

} // namespace

TEST_F(CityArchives, StoredAndDeflatedArchivesReadAlike) {
    std::vector<uint8_t> grids[2];
    for (int deflated = 0; deflated < 2; ++deflated) {
        const std::string archive = Pack(deflated ? R"(, "method": "deflate")" : R"(, "method": "store")");
        std::string lines;
        EXPECT_TRUE(Check(archive, &lines)) << lines;
        // A sound archive makes the check succeed and also print nothing.
        EXPECT_EQ(lines, "");
        quarra::RefPtr<quarra::IReadFile> file = quarra::createReadFile(archive.c_str());
        ASSERT_NE(file, nullptr);
        quarra::RefPtr<quarra::CZipReader> zip(new quarra::CZipReader(file.get(), false, false));
        EXPECT_EQ(zip->getFileCount(), 8);
        for (const char* name : {"stream_info.bin", "batch_info.bin", "bih_struct.bin", "bih_data.bin", "lod_selector.bin",
                                 "lod_table.bin", "lod_data.bin", "city_in_materials.bdae"})
            EXPECT_GE(zip->findFile(name), 0) << name;
        // Method 0 means stored in the zip format. Without this check both passes could be reading
        // the same kind of archive and still agree.
        EXPECT_EQ(zip->getFileInfo(zip->findFile("bih_data.bin"))->header.compressionMethod != 0, deflated == 1);
        quarra::RefPtr<quarra::IReadFile> structure = zip->createAndOpenFile("bih_struct.bin");
        quarra::RefPtr<quarra::IReadFile> data = zip->createAndOpenFile("bih_data.bin");
        ASSERT_NE(structure, nullptr);
        ASSERT_NE(data, nullptr);
        // The grid gets raw pointers, so the two files are held in references declared before it
        // and outlive it.
        quarra::CRegularGridStreaming grid(structure.get(), data.get(), false);
        EXPECT_EQ(grid.getObjectCount(), 42u);
    }
}

TEST_F(CityArchives, TheCheckReportsEachBreak) {
    struct Case {
        const char* extra;
        const char* line;
    };
    // Most cases overwrite one 32-bit value at a byte offset and name the line the check must
    // print. In bih_data.bin, for instance, offset 0 holds the item count, offset 4 the position
    // of item 0's record and offset 8 that item's batch. Batch 40 is reported because the spec has
    // only two.
    const Case cases[] = {
        {R"(, "patch": [{"file": "stream_info.bin", "offset": 28, "int32": 0}])", "stream_info.bin: batch record size 0"},
        {R"(, "patch": [{"file": "bih_data.bin", "offset": 0, "int32": 1000000}])", "bih_data.bin: 1000000 items do not fit"},
        {R"(, "patch": [{"file": "bih_data.bin", "offset": 4, "int32": 100000000}])", "item 0's record at 100000000 lies outside"},
        {R"(, "patch": [{"file": "bih_data.bin", "offset": 8, "int32": 40}])", "batch_info.bin: no record for batch 40 of item 0"},
        {R"(, "patch": [{"file": "bih_struct.bin", "offset": 24, "int32": 1000}])", "1000 x 4 x 1 cells do not fit"},
        {R"(, "patch": [{"file": "bih_struct.bin", "offset": 40, "int32": 1000000}])", "cell 0's bytes 0 to 1000000 lie outside"},
        {R"(, "patch": [{"file": "lod_selector.bin", "offset": 4, "int32": 1000}])", "selector 0's 1000 levels do not fit"},
        {R"(, "patch": [{"file": "lod_table.bin", "offset": 0, "int32": -3}])", "lod_table.bin: -3 LOD objects do not fit"},
        {R"(, "patch": [{"file": "lod_table.bin", "offset": 16, "int32": 9}])", "segment 0 names LOD object 9 of 1"},
        {R"(, "omit": ["bih_struct.bin"])", "bih_struct.bin: missing"},
        {R"(, "omit": ["city_in_materials.bdae"])", "city_in_materials.bdae: missing"},
        {R"(, "empty": ["stream_info.bin"])", "stream_info.bin: 0 bytes, 32 needed"},
    };
    for (const Case& c : cases) {
        std::string lines;
        EXPECT_FALSE(Check(Pack(c.extra), &lines)) << c.extra;
        // The expected text only has to appear somewhere in the output, since one damaged value
        // may cause several lines.
        EXPECT_NE(lines.find(c.line), std::string::npos) << c.extra << "\n" << lines;
    }
    // The LOD files are optional once the selector file is absent or empty.
    for (const char* extra : {R"(, "omit": ["lod_selector.bin", "lod_table.bin", "lod_data.bin"])",
                              R"(, "empty": ["lod_selector.bin"], "omit": ["lod_table.bin"])"}) {
        std::string lines;
        // In the second case lod_data.bin is still in the archive: an empty selector file is
        // enough to make the missing table acceptable.
        EXPECT_TRUE(Check(Pack(extra), &lines)) << extra << "\n" << lines;
    }
    std::string lines;
    // Nothing was ever packed under this name, so this covers a file that can't be opened at all.
    EXPECT_FALSE(Check(dir_.file("none.bdae"), &lines));
    EXPECT_NE(lines.find("not a readable zip archive"), std::string::npos) << lines;
}
