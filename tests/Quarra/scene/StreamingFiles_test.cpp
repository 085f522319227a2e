// The streaming file generator (tools/stream_files.py): the files it writes keep the rules the
// streaming code relies on, read back here by a reader of the tests' own and, for the batch
// records' layouts, by the engine's stream header reader.
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/video/CVertexStreams.h"

#include "StreamingTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace quarra;
using streamtest::World;

namespace {

// Generates one small city part from a JSON description and walks its binary files byte by byte,
// comparing them with the description, with the generator's manifest and with what the engine's
// own decoders return. The cursor below has a sticky failure flag: a read past the end yields 0,
// leaves the position alone and makes later reads yield 0 as well. It refers to the vector without
// owning it, so the vector must outlive it. The first test gathers the largest read across items
// and level segments, so its final check depends on both loops.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool ok = true;
    bool has(size_t n) {
        ok = ok && at + n <= b.size();
        return ok;
    }
    uint32_t u32() {
        if (!has(4)) return 0;
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    uint16_t u16() {
        if (!has(2)) return 0;
        uint16_t v;
        std::memcpy(&v, b.data() + at, 2);
        at += 2;
        return v;
    }
    float f32() {
        const uint32_t w = u32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    uint8_t u8() { return has(1) ? b[at++] : 0; }
    void skip(size_t n) {
        if (has(n)) at += n;
    }
};

// Skips one extension block the way its reader walks it; false when it runs past the bytes.
bool skipExtension(Reader& r) {
    // A zero first byte is a complete block of one byte. A failed read also gives 0, and then r.ok
    // turns the result into false.
    if (!r.u8()) return r.ok;
    r.skip(2 + 2 + 4);
    if (r.u8()) {
        r.skip(12);
        if (r.u8()) r.skip(12);
        const uint32_t fixtures = r.u32();
        for (uint32_t i = 0; i < fixtures && r.ok; ++i) {
            const uint8_t kind = r.u8();
            if (kind == 1) r.skip(20);
            // A kind 2 fixture is counted: with three 16-byte vertices it takes 1 + 4 + 48 + 12 =
            // 65 bytes, the kind byte and the tail included.
            if (kind == 2) r.skip(16 * size_t(r.u32()));
            r.skip(12);
        }
    }
    if (r.u8()) r.skip(9 * size_t(r.u16()));
    return r.ok;
}

// Numbers the first test relies on: 2 fixed and 60 random objects make 62 items, 8 x 8 x 2 cells
// make 128, and batch ids 0 and 4 leave 1 to 3 without a description. The two level-of-detail
// objects take items 0, 5 and 7 as their base and add 2 + 0 + 1 = 3 segments of their own.
// Changing an entry here means changing the matching constants below.
const char* kSpec = R"({"seed": 21,
  "grid": {"min": [-100, -100, 0], "max": [100, 100, 40], "cells": [8, 8, 2]},
  "batches": [{"material": 3},
              {"id": 4, "material": 1, "passes": 2,
               "streams": [{"attribute": 0, "type": 2, "components": 3}, {"attribute": 1, "type": 3, "components": 2},
                           {"attribute": 17, "type": 0, "components": 4}],
               "normalizers": [[0.5, 0.5, 0.5, 1, 2, 3], [0.25, 0.25, 1, 0, 0, 0]]}],
  "objects": [{"box": [-90, -90, 1, -60, -60, 30], "batch": 4, "vertices": 7, "indices": 9,
               "ext": {"kind": 5, "flags": 16, "body": {"fixtures": [{"shape": "polygon",
                       "vertices": [[0, 0, 1, 0], [1, 0, 1, 0], [1, 1, 1, 0]]}]}, "entries": [[1, 2, 3, 4, 1]]}},
              {"box": [50, 50, 0, 99, 99, 39], "vertices": 300, "indices": 600, "layer": -2, "visible": 0}],
  "random_objects": {"count": 60, "batches": [0, 4], "ext_probability": 0.5, "max_cells": 3},
  "lod": {"selectors": [{"kind": "rang", "first": [10, 20], "second": [1, 2], "name": "trees#a"},
                        {"kind": "proj", "first": [], "second": [], "name": "props"}],
          "objects": [{"selector": 1, "box": [0, 0, 0, 10, 10, 10], "word": 77, "base": [0, 5],
                       "ext": {"kind": 2},
                       "levels": [{"segments": [{"box": [0, 0, 0, 1, 1, 1], "vertices": 500, "indices": 900},
                                                {"box": [1, 1, 1, 2, 2, 2], "batch": 4}], "ext": {"kind": -1}},
                                  {"segments": []}]},
                      {"selector": 0, "box": [5, 5, 5, 6, 6, 6], "base": [7],
                       "levels": [{"segments": [{"box": [5, 5, 5, 6, 6, 6]}]}]}]}})";

} // namespace

TEST(StreamingFiles, TheGeneratorKeepsTheFilesConsistent) {
    const World w = streamtest::generate(kSpec);
    // generate returns a world without files when the generator fails, and at() below would then
    // throw.
    ASSERT_FALSE(w.files.empty());
    Reader info{w.files.at("stream_info.bin")};
    EXPECT_EQ(w.files.at("stream_info.bin").size(), 32u);
    EXPECT_FLOAT_EQ(info.f32(), -100.f);
    // Six floats fill the first 24 bytes; after the one just read, 20 remain. The work buffer size
    // then stands at byte 24 and the batch stride at byte 28.
    info.skip(20);
    const uint32_t work = info.u32();
    const uint32_t stride = info.u32();

    // Batch records: the stride at the start of both files, a record per batch id up to the
    // largest, the pass maps, then a layout the engine's reader reads back.
    const std::vector<uint8_t>& batches = w.files.at("batch_info.bin");
    Reader bi{batches};
    EXPECT_EQ(bi.u32(), stride);
    ASSERT_EQ((batches.size() - 4) % stride, 0u);
    EXPECT_EQ((batches.size() - 4) / stride, 5u) << "batch ids 0 to 4";
    // The first batch names no streams, so the values for id 0 are the generator's defaults. For
    // id 4 the offsets follow from the sizes: 3 components of 2 bytes end at 6, 2 more of 2 bytes
    // end at 10, and 4 single bytes give the vertex stride of 14.
    struct Expected {
        uint32_t id;
        int16_t material;
        uint32_t passes;
        std::vector<uint32_t> attributes, types, components, offsets;
        uint32_t vertexStride;
    } expected[] = {{0, 3, 1, {0, 1, 18}, {6, 6, 1}, {3, 2, 4}, {0, 12, 20}, 24},
                    {4, 1, 2, {0, 1, 17}, {2, 3, 0}, {3, 2, 4}, {0, 6, 10}, 14}};
    for (const Expected& e : expected) {
        const size_t at = 4 + size_t(e.id) * stride;
        Reader r{batches, at};
        EXPECT_EQ(int16_t(r.u16()), e.material);
        for (uint32_t p = 0; p < e.passes; ++p) {
            // Each pass holds 30 signed bytes, one per attribute, giving the stream's index or -1.
            // For id 4, attribute 17 maps to 2 in both passes.
            for (uint32_t a = 0; a < 30; ++a) {
                const int8_t stream = int8_t(r.u8());
                const auto found = std::find(e.attributes.begin(), e.attributes.end(), a);
                EXPECT_EQ(stream, found == e.attributes.end() ? -1 : int8_t(found - e.attributes.begin())) << a;
            }
        }
        // r.at now stands behind the material and the pass maps. The copy runs to the end of the
        // fixed-size record, so bytes after the layout may be left over and are not checked.
        std::vector<uint8_t> layout(batches.begin() + ptrdiff_t(r.at), batches.begin() + ptrdiff_t(at + stride));
        RefPtr<IReadFile> file = World::open("batch_info.bin", layout);
        RefPtr<CVertexStreams> streams;
        uint32_t index[6];
        ASSERT_TRUE(readStreamHeader(streams, file.get(), index, false)) << e.id;
        ASSERT_EQ(uint32_t(streams->getStreamsEnd() - streams->getStreams()), e.attributes.size());
        for (size_t k = 0; k < e.attributes.size(); ++k) {
            const SVertexStream& s = streams->getStreams()[k];
            EXPECT_EQ(s.Attribute, e.attributes[k]);
            EXPECT_EQ(s.ValueType, e.types[k]);
            EXPECT_EQ(s.ComponentCount, e.components[k]);
            EXPECT_EQ(s.Offset, e.offsets[k]);
            EXPECT_EQ(s.Stride, e.vertexStride);
        }
        EXPECT_EQ(index[0], 6u) << "triangle lists";
        EXPECT_EQ(index[1], 1u) << "16-bit indices";
        EXPECT_EQ(index[2], 0u);
    }
    {
        // Skips the stride field, the four records before id 4, its material and two maps of 30
        // bytes, which lands on the layout with the normalizers. In the description each
        // normalizer lists three scales and then three offsets, so the first one's Offset.Y is 2.
        RefPtr<IReadFile> file = World::open("batch_info.bin", std::vector<uint8_t>(batches.begin() + 4 + 4 * stride + 2 + 60,
                                                                                 batches.end()));
        RefPtr<CVertexStreams> streams;
        uint32_t index[6];
        ASSERT_TRUE(readStreamHeader(streams, file.get(), index, false));
        EXPECT_FLOAT_EQ(streams->getNormalizers()[0].Offset.Y, 2.f);
        EXPECT_FLOAT_EQ(streams->getNormalizers()[1].Scale.X, 0.25f);
        EXPECT_TRUE(streams->Flags & CVertexStreams::EVSF_NORMALIZED_POSITION);
    }

    // Items: the segment id is the item id, every length adds up, every batch has a record, and
    // the work buffer holds every record but its size field.
    const std::vector<uint8_t>& data = w.files.at("bih_data.bin");
    Reader d{data};
    const uint32_t items = d.u32();
    ASSERT_EQ(items, 62u);
    ASSERT_EQ(w.items.size(), items);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < items; ++i) {
        Reader t{data, 4 + 8 * size_t(i)};
        const uint32_t offset = t.u32();
        const uint32_t batch = t.u32();
        EXPECT_TRUE(batch == 0 || batch == 4);
        Reader r{data, offset};
        const uint32_t length = r.u32();
        EXPECT_EQ(r.u32(), i) << "segment id = item id";
        r.skip(24);
        const uint32_t v = r.u32(), x = r.u32();
        r.skip(3);
        const uint32_t e = r.u32();
        // The fixed part is 4 + 4 + 24 + 4 + 4 + 3 + 4 = 47 bytes, and the length counts its own
        // field as well.
        EXPECT_EQ(length, 47 + e + v + x);
        EXPECT_LE(size_t(offset) + length, data.size());
        EXPECT_EQ(v % (batch == 4 ? 14 : 24), 0u) << "whole vertices";
        EXPECT_EQ(x % 2, 0u);
        EXPECT_EQ(e, w.items[i].extBytes);
        // A size of 0 means the block is absent altogether, without even its flag byte.
        if (e) {
            Reader ext{data, offset + 47};
            EXPECT_TRUE(skipExtension(ext));
            EXPECT_EQ(ext.at, offset + 47 + e) << "the block fills its bytes exactly";
        }
        largest = std::max(largest, length - 4);
    }

    // Cells: offsets inside the blob, increasing ids below the item count, shortest codes.
    const std::vector<uint8_t>& grid = w.files.at("bih_struct.bin");
    Reader g{grid, 24};
    const int32_t nx = g.i32(), ny = g.i32(), nz = g.i32();
    ASSERT_EQ(nx * ny * nz, 128);
    std::vector<uint32_t> offsets;
    // One offset more than there are cells, so that the last cell has an end too; the blob starts
    // right after them.
    for (int c = 0; c <= nx * ny * nz; ++c) offsets.push_back(g.u32());
    const uint8_t* blob = grid.data() + g.at;
    const size_t blobSize = grid.size() - g.at;
    for (size_t c = 0; c + 1 < offsets.size(); ++c) {
        ASSERT_LE(offsets[c], offsets[c + 1]);
        ASSERT_LE(offsets[c + 1], blobSize);
        std::vector<uint32_t> ids;
        CRegularGridStreaming::forEachCellId(blob + offsets[c], blob + offsets[c + 1],
                                             [&](uint32_t id) { ids.push_back(id); });
        // The manifest names non-empty cells only, so a cell missing there must decode to no ids.
        const auto it = w.cells.find(uint32_t(c));
        EXPECT_EQ(ids, it == w.cells.end() ? std::vector<uint32_t>{} : it->second) << c;
        for (uint32_t id : ids) EXPECT_LT(id, items);
        // Walks the raw codes, each branch moving p by its own length. Values up to 254 take one
        // byte, 300 takes FF 01 2C, and 65535 needs the seven-byte form because FF FF FF announces
        // it.
        for (size_t p = offsets[c]; p < offsets[c + 1];) {
            if (blob[p] != 0xFF) {
                ++p;
            } else if (blob[p + 1] != 0xFF || blob[p + 2] != 0xFF) {
                EXPECT_GE(blob[p + 1] << 8 | blob[p + 2], 255) << "three bytes only for 255 and above";
                p += 3;
            } else {
                EXPECT_GE(uint32_t(blob[p + 3]) << 24 | blob[p + 4] << 16 | blob[p + 5] << 8 | blob[p + 6], 0xFFFFu);
                p += 7;
            }
        }
    }

    // Levels of detail: selectors, the object table, one entry per grid item, and level
    // segments with ids above the items', their data inside the file.
    const std::vector<uint8_t>& selectors = w.files.at("lod_selector.bin");
    Reader s{selectors};
    EXPECT_EQ(std::string(selectors.begin(), selectors.begin() + 4), "rang");
    s.skip(4);
    // Two entries in each list give the count 3 and 16 bytes of values; the empty lists of the
    // second selector give 1 and no bytes. The name length includes the terminating zero, 8 for
    // trees#a and 6 for props.
    EXPECT_EQ(s.i32(), 3);
    s.skip(16);
    EXPECT_EQ(s.i32(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(selectors.data() + s.at)), "trees#a");
    s.skip(8);
    EXPECT_EQ(std::string(selectors.begin() + ptrdiff_t(s.at), selectors.begin() + ptrdiff_t(s.at) + 4), "proj");
    s.skip(4);
    EXPECT_EQ(s.i32(), 1);
    EXPECT_EQ(s.i32(), 6);
    s.skip(6);
    EXPECT_EQ(s.at, selectors.size());

    const std::vector<uint8_t>& table = w.files.at("lod_table.bin");
    const std::vector<uint8_t>& lod = w.files.at("lod_data.bin");
    // The table is 4 + 2 * 8 + 4 + 62 * 4 = 272 bytes: an offset and a word per object, then the
    // object of each item or -1.
    Reader lt{table};
    ASSERT_EQ(lt.u32(), 2u);
    uint32_t objectOffsets[2], words[2];
    for (int k = 0; k < 2; ++k) {
        objectOffsets[k] = lt.u32();
        words[k] = lt.u32();
    }
    EXPECT_EQ(words[0], 77u);
    ASSERT_EQ(lt.u32(), items);
    std::vector<int32_t> objectOf;
    for (uint32_t i = 0; i < items; ++i) objectOf.push_back(lt.i32());
    EXPECT_EQ(lt.at, table.size());
    EXPECT_EQ(objectOf[0], 0);
    EXPECT_EQ(objectOf[5], 0);
    EXPECT_EQ(objectOf[7], 1);
    EXPECT_EQ(std::count(objectOf.begin(), objectOf.end(), -1), int(items) - 3);
    std::set<uint32_t> lodIds;
    // The levels of the description plus the base level, which is stored last.
    const uint32_t levelsOf[2] = {3, 2};
    for (int k = 0; k < 2; ++k) {
        Reader o{lod, objectOffsets[k]};
        EXPECT_LT(o.u32(), 2u) << "selector index";
        o.skip(24);
        ASSERT_EQ(o.u32(), levelsOf[k]);
        ASSERT_TRUE(skipExtension(o));
        for (uint32_t level = 0; level < levelsOf[k]; ++level) {
            const uint32_t count = o.u32();
            for (uint32_t n = 0; n < count; ++n) {
                const uint32_t id = o.u32(), batch = o.u32();
                o.skip(24);
                const uint32_t at = o.u32(), e = o.u32(), v = o.u32(), x = o.u32();
                o.skip(2);
                EXPECT_TRUE(batch == 0 || batch == 4);
                EXPECT_LE(size_t(at) + e + v + x, lod.size());
                EXPECT_LE(e + v + x, work) << "the work buffer holds every level segment";
                // A level segment has no size field in front of its data, so e + v + x counts in
                // full here, whereas an item's length was reduced by 4.
                largest = std::max(largest, e + v + x);
                if (level + 1 == levelsOf[k]) {
                    EXPECT_LT(id, items) << "the base level lists grid items";
                    EXPECT_EQ(objectOf[id], k);
                } else {
                    EXPECT_GE(id, items) << "level-only ids follow the items'";
                    EXPECT_TRUE(lodIds.insert(id).second);
                }
            }
            ASSERT_TRUE(skipExtension(o));
        }
    }
    EXPECT_EQ(lodIds, (std::set<uint32_t>{items, items + 1, items + 2}));
    EXPECT_EQ(work, largest) << "the work buffer is exactly the largest read";
}

TEST(StreamingFiles, OutputDependsOnTheSpecOnly) {
    const World a = streamtest::generate(kSpec);
    const World b = streamtest::generate(kSpec);
    std::string other = kSpec;
    // The pattern is 10 characters long, the length given to replace. It must stay spelled this
    // way in kSpec, or find gives npos and replace throws.
    other.replace(other.find("\"seed\": 21"), 10, "\"seed\": 22");
    const World c = streamtest::generate(other);
    // Two failed runs would compare equal, both being empty.
    ASSERT_FALSE(a.files.empty());
    EXPECT_EQ(a.files, b.files);
    EXPECT_NE(a.files.at("bih_data.bin"), c.files.at("bih_data.bin"));
}
