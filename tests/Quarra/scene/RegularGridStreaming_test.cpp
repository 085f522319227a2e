// The regular grid streaming processor over files written by tools/stream_files.py: the camera
// cell and radii, the ring walk, removals and adds, aborts, broken files and records.
#include "quarra/scene/CRegularGridStreaming.h"

#include "RecordingLogger.h"
#include "StreamingTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace quarra;
using streamtest::RecordingTarget;
using streamtest::World;

namespace {

// A grid of n x n x 1 cells of 10 units over [0, 10n] x [0, 10n] x [0, 10], with one object per
// cell whose id is x + n y, plus the extra objects given (JSON objects, ids from n n on).
World cellGrid(int n, const std::vector<std::string>& extra = {}) {
    // An object's id is its position in this list, so the loops must run row by row: with n = 4,
    // the object of x = 1, y = 2 comes tenth and gets id 9.
    std::string objects;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            objects += objects.empty() ? "" : ", ";
            // The box is inset two units from its cell on the x and y sides, so it touches no
            // neighbour: for x = 1, y = 0 it spans 12 to 18 by 2 to 8 inside the cell from 10 to
            // 20 by 0 to 10.
            objects += "{\"box\": [" + std::to_string(x * 10 + 2) + ", " + std::to_string(y * 10 + 2) + ", 1, " +
                       std::to_string(x * 10 + 8) + ", " + std::to_string(y * 10 + 8) +
                       ", 9], \"vertices\": 3, \"indices\": 3}";
        }
    // The extras must follow the cell objects, because that order is what gives them their ids.
    // The leading comma relies on n being at least 1.
    for (const std::string& e : extra) objects += ", " + e;
    const std::string size = std::to_string(10 * n);
    return streamtest::generate("{\"seed\": 5, \"grid\": {\"min\": [0, 0, 0], \"max\": [" + size + ", " + size +
                                ", 10], \"cells\": [" + std::to_string(n) + ", " + std::to_string(n) +
                                ", 1]}, \"objects\": [" + objects + "]}");
}

// Keeps the generated files, the processor opened on them, the recording target and the work
// buffer together for one test. The processor is handed the address of the target member, so a
// Grid has to stay where it was built.
struct Grid {
    World world;
    std::unique_ptr<CRegularGridStreaming> grid;
    RecordingTarget target;
    std::vector<uint8_t> buffer;

    // The radii are left at the processor's own defaults, so a test that depends on particular
    // ones sets both before its first pass.
    explicit Grid(World w) : world(std::move(w)) {
        grid = std::make_unique<CRegularGridStreaming>(world.open("bih_struct.bin").get(),
                                                       world.open("bih_data.bin").get(), false);
        grid->setTarget(&target);
        buffer.resize(world.workBuffer());
    }
    // Runs one whole pass on the calling thread. The calls are cleared first, so ids() and kinds()
    // describe this pass alone, while the target's records are left as they stand. The default z
    // of 5 lies halfway up the single layer of cellGrid.
    void pass(float x, float y, float z = 5.f) {
        target.calls.clear();
        grid->setCameraPosition(vector3d(x, y, z));
        grid->process(buffer.data(), uint32_t(buffer.size()));
    }
    // Asks the processor about every id instead of reading the target, so it shows the processor's
    // own view of what is loaded.
    std::set<uint32_t> loaded() const {
        std::set<uint32_t> s;
        for (uint32_t i = 0; i < grid->getObjectCount(); ++i)
            if (grid->isLoaded(i)) s.insert(i);
        return s;
    }
};

// Uses the one-by-one walk, which the bulk decoder is later measured against.
std::vector<uint32_t> decode(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> ids;
    CRegularGridStreaming::forEachCellId(bytes.data(), bytes.data() + bytes.size(),
                                         [&](uint32_t id) { ids.push_back(id); });
    return ids;
}

// Takes two hex digits per byte, so "ff00" gives 255 and 0. A single digit left at the end is
// ignored, and an empty string gives no bytes.
std::vector<uint8_t> hexBytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The ids go to the shell unquoted on purpose, so that "0 1 7" reaches the tool as three
// arguments. Line ends are stripped from the output so that it compares equal to plain hex.
std::string encodeWithTool(const std::string& ids) {
    std::string out = kztest::runOutput(std::string(kztest::python3()) + " " +
                                        kztest::shellQuote(streamtest::toolPath()) + " encode " + ids);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Both ends are included here, unlike the half-open SCellBox: square(7, 1, 1, 5, 5) holds 25 ids,
// from 8 to 40.
std::set<uint32_t> square(int n, int x0, int y0, int x1, int y1) {
    std::set<uint32_t> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert(uint32_t(x + n * y));
    return s;
}

} // namespace

// A list stores gaps: each id is the one before it plus the gap plus 1, and the first id is its
// gap itself. So 03 00 01 reads as 3, then 3 + 0 + 1 = 4, then 4 + 1 + 1 = 6. A gap up to 254 is
// one byte; FF leads a two-byte gap, and FF FF FF a four-byte one, high byte first. The decoder
// also takes a longer code than needed, as ff0005 for 5.
TEST(RegularGridStreaming, GapCodesDecodeAndTheGeneratorWritesTheShortest) {
    struct Case {
        const char* hex;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"ffffff00010000", {65536}},
        {"030001", {3, 4, 6}},
        {"ff00ff", {255}},
        {"ff0005", {5}},
        {"00ff00ff", {0, 256}},
        {"feff00", {254}},                     // a 3-byte code cut by the end ends the list
        {"05ff00", {5}},
        {"ffffff000100", {}},                  // a 7-byte code cut short
        {"ffffffffffffff00", {0xFFFFFFFF, 0}}, // the id after the largest wraps to 0
    };
    for (const Case& c : cases) EXPECT_EQ(decode(hexBytes(c.hex)), c.ids) << c.hex;

    // The generator's codes: 254 fits a byte, 255 needs three, 0xFFFF needs seven.
    EXPECT_EQ(encodeWithTool("254"), "fe");
    // FF is the lead byte of the longer codes, so 255 cannot stand as a single byte. In the same
    // way 65535 would put FF FF after the lead byte and read as the start of a seven-byte code,
    // which is why 65534 is the last value with three bytes.
    EXPECT_EQ(encodeWithTool("255"), "ff00ff");
    EXPECT_EQ(encodeWithTool("65534"), "fffffe");
    EXPECT_EQ(encodeWithTool("65535"), "ffffff0000ffff");
    // This list needs all three code lengths: 7 to 300 is a gap of 292 and takes three bytes, 301
    // to 70000 is a gap of 69698 and takes seven. It ends at the largest id there is.
    const std::string ids = "0 1 7 300 301 70000 70001 5000000 4294967295";
    EXPECT_EQ(decode(hexBytes(encodeWithTool(ids))),
              (std::vector<uint32_t>{0, 1, 7, 300, 301, 70000, 70001, 5000000, 4294967295u}));
}

// The bulk decoder against the one-by-one walk: random lists of one-, three- and seven-byte
// codes in runs long and short, cut at every length.
TEST(RegularGridStreaming, BulkDecodingMatchesTheCodeWalk) {
    // The fixed seed makes every run build the same lists, so a reported round and cut can be
    // repeated.
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes;
        const int codes = 1 + int(rng() % 80);
        for (int i = 0; i < codes; ++i) {
            // About one code in ten is a long one, so the single bytes form runs of varying length
            // between them.
            const uint32_t kind = rng() % 20;
            if (kind == 0) {
                // The value lies between 255 and 0xFFFE. 0xFFFF is left out because its two bytes
                // would turn this into the lead of a seven-byte code.
                const uint32_t v = 255 + rng() % (0xFFFF - 255);
                bytes.insert(bytes.end(), {0xFF, uint8_t(v >> 8), uint8_t(v)});
            } else if (kind == 1) {
                // Any 32-bit gap is allowed here, so the ids may wrap around; both decoders have
                // to wrap alike.
                const uint32_t v = rng();
                bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                           uint8_t(v)});
            } else {
                // The remainder stops at 254, because 255 would start a longer code.
                bytes.push_back(uint8_t(rng() % 255));
            }
        }
        // The cuts run from the empty list to the full one, so they also fall inside the long
        // codes, where both decoders must stop at the same id.
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
            // An id takes at least one byte, so there can be no more ids than bytes. The spare
            // entry gives the decoder a real array even for an empty list.
            std::vector<uint32_t> bulk(part.size() + 1);
            // The decoder returns how many ids it wrote. It has finished writing before the vector
            // shrinks to that count.
            bulk.resize(CRegularGridStreaming::decodeCellIds(part.data(), part.data() + part.size(), bulk.data()));
            ASSERT_EQ(bulk, decode(part)) << "round " << round << " cut " << cut;
        }
    }
}

TEST(RegularGridStreaming, ReadsTheGridAndKeepsTheGivenData) {
    Grid g(cellGrid(4));
    ASSERT_TRUE(g.grid->isUsable());
    EXPECT_EQ(g.grid->getType(), 0x43524547u);
    EXPECT_EQ(g.grid->getObjectCount(), 16u);
    int32_t counts[3];
    g.grid->getCellCounts(counts);
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{4, 4, 1}));
    for (uint32_t cell = 0; cell < 16; ++cell) {
        const uint8_t *begin, *end;
        g.grid->getCellData(cell, begin, end);
        std::vector<uint32_t> ids;
        CRegularGridStreaming::forEachCellId(begin, end, [&](uint32_t id) { ids.push_back(id); });
        EXPECT_EQ(ids, g.world.cells[cell]);
    }
    const uint8_t *begin, *end;
    // Cells are numbered 0 to 15, so 16 is the first index outside; it yields a null range instead
    // of the bytes of some other cell.
    g.grid->getCellData(16, begin, end);
    EXPECT_EQ(begin, nullptr);
    // Before the first pass the stored box lies far outside the grid and is empty, so that pass
    // finds no cell that was left and has nothing to remove.
    EXPECT_EQ(g.grid->getKeepBoxPrev(), (SCellBox{-10000, -10000, -10000, -10000, -10000, -10000}));
}

// A load radius under two cells gives one cell, and rings stop one short of the keep radius:
// from a corner only the corner cell is visited.
TEST(RegularGridStreaming, CornersMapToBorderCellsAndSmallRadiiToOneCell) {
    // Cells count x first, then y. A position of 40 gives index 4, which is clamped to 3, so (40,
    // 40) is cell 3 + 4 * 3 = 15. The second case clamps to column 0 and row 3, cell 12, and a NaN
    // coordinate lands in column 0 as well.
    struct Case {
        float x, y;
        uint32_t cell;
    } cases[] = {{40.f, 40.f, 15}, {0.f, 0.f, 0}, {-500.f, 1e30f, 12}, {NAN, 40.f, 12}, {39.99f, 0.5f, 3}};
    for (const Case& c : cases) {
        // Each case needs a new grid: a pass queues only what is not loaded yet, so objects left
        // from an earlier case would hide its result.
        Grid g(cellGrid(4));
        g.grid->setLoadRadius(19.f);
        g.grid->setKeepRadius(19.f);
        g.pass(c.x, c.y);
        EXPECT_EQ(g.target.ids('S'), std::vector<uint32_t>{c.cell}) << c.x << " " << c.y;
        EXPECT_EQ(g.target.ids('B'), std::vector<uint32_t>{0});
        EXPECT_EQ(g.target.kinds(), "PABSEA");
    }
    Grid g(cellGrid(4));
    g.grid->setLoadRadius(19.f);
    g.grid->setKeepRadius(19.f);
    g.pass(40.f, 40.f, 10.f);
    g.grid->lock();
    // The camera is in cell (3, 3, 0) with a radius of one cell. The boxes run from 3 - 1 to 3 +
    // 1, end excluded, and are clipped to the grid, so they cover cells 2 and 3 on each axis
    // although only cell 3 was visited.
    EXPECT_EQ(g.grid->getLoadBoxPrev(), (SCellBox{2, 2, 0, 4, 4, 1}));
    EXPECT_EQ(g.grid->getKeepBoxPrev(), (SCellBox{2, 2, 0, 4, 4, 1}));
    g.grid->unlock();
}

TEST(RegularGridStreaming, OneLayerRingsVisitEveryCellNearestFirst) {
    Grid g(cellGrid(7));
    // 45 units are 4.5 cells; one is taken off and the fraction dropped, which leaves 3. That
    // means rings 0, 1 and 2 around cell (3, 3), so columns and rows 1 to 5.
    g.grid->setLoadRadius(45.f);  // 3 cells
    g.grid->setKeepRadius(45.f);
    g.pass(35.f, 35.f);
    const std::vector<uint32_t> added = g.target.ids('S');
    EXPECT_EQ(std::set<uint32_t>(added.begin(), added.end()), square(7, 1, 1, 5, 5));
    // The set above would swallow an id that was added twice; only the length of the list shows
    // it.
    ASSERT_EQ(added.size(), 25u) << "each once";
    std::vector<int> rings;
    // The ring of a cell is the larger of its x and y distances from the camera cell. Id 8 is cell
    // (1, 1) and lies in ring 2. Order within a ring is left open here.
    for (uint32_t id : added) rings.push_back(std::max(std::abs(int(id % 7) - 3), std::abs(int(id / 7) - 3)));
    EXPECT_TRUE(std::is_sorted(rings.begin(), rings.end()));
    EXPECT_EQ(std::count(rings.begin(), rings.end(), 1), 8);
    EXPECT_EQ(g.loaded(), square(7, 1, 1, 5, 5));
    // The record reaches the target as stored.
    const SStreamedSegmentRecord& r = g.target.records[0];
    // The camera's own cell comes first, so the first record is that of id 3 + 7 * 3 = 24, whose
    // box starts at x = 3 * 10 + 2 = 32.
    EXPECT_EQ(r.SegmentId, 24u);
    EXPECT_EQ(r.Box.MinEdge.X, 32.f);
    EXPECT_EQ(r.Box.MaxEdge.Z, 9.f);
    EXPECT_EQ(r.VertexBytes, 3 * 24u) << "default layout: 24-byte vertices";
    EXPECT_EQ(r.IndexBytes, 6u);
    EXPECT_EQ(g.target.lastGrowHint, 6u);
    EXPECT_EQ(g.target.lastNoNotify, 0);
}

TEST(RegularGridStreaming, MovingOneCellRemovesOnlyTheColumnThatLeft) {
    // Object 64 spans columns 1 to 3 of row 2.
    Grid g(cellGrid(8, {"{\"box\": [12, 22, 1, 38, 28, 9], \"cells\": [[1, 2, 0], [2, 2, 0], [3, 2, 0]]}"}));
    g.grid->setLoadRadius(35.f);  // 2 cells: rings 0 and 1
    g.grid->setKeepRadius(35.f);
    g.pass(35.f, 35.f);
    // The rings reach columns 2 to 4 while the keep box already starts at column 1, so nothing in
    // column 1 is loaded apart from object 64.
    std::set<uint32_t> first = square(8, 2, 2, 4, 4);
    first.insert(64);
    EXPECT_EQ(g.loaded(), first);

    g.pass(45.f, 35.f);
    // The keep box moved from [1,5) to [2,6) in x: column 1 left. Object 64 lies in it too, but
    // was met in cell (3, 2) this pass.
    const std::vector<uint32_t> removed = g.target.ids('R');
    // None of these four was ever loaded. The target is told to remove every id listed in a cell
    // that was left, unless the pass met it, so it must accept removals of objects it does not
    // hold.
    EXPECT_EQ(std::set<uint32_t>(removed.begin(), removed.end()), (std::set<uint32_t>{9, 17, 25, 33}));
    // Column 2 is no longer visited from the new camera cell, but the keep box still covers it, so
    // its objects stay loaded.
    std::set<uint32_t> second = square(8, 2, 2, 5, 4);
    second.insert(64);
    EXPECT_EQ(g.loaded(), second);
    EXPECT_EQ(g.target.ids('S'), (std::vector<uint32_t>{21, 29, 37})) << "ring 1's new column";
    EXPECT_EQ(g.target.kinds().substr(0, 1), "P");
}

TEST(RegularGridStreaming, RefusedAddsComeBackNextPass) {
    Grid g(cellGrid(5));
    g.grid->setLoadRadius(35.f);
    g.grid->setKeepRadius(35.f);
    int refusals = 0;
    // The counter moves only when id 7 is asked for, because the right side of the condition is
    // skipped for other ids. The first request for 7 returns 0, a refusal, and later ones return
    // 1.
    g.target.onAdd = [&](const SStreamedSegmentRecord& r) { return r.SegmentId == 7 && refusals++ == 0 ? 0 : 1; };
    g.pass(25.f, 25.f);
    EXPECT_FALSE(g.grid->isLoaded(7));
    EXPECT_EQ(g.loaded().size(), 8u);
    g.pass(25.f, 25.f);
    // The other eight objects of the 3 x 3 block are loaded and are not asked for again; a refused
    // id simply stays unloaded and is queued anew.
    EXPECT_EQ(g.target.ids('S'), std::vector<uint32_t>{7});
    EXPECT_TRUE(g.grid->isLoaded(7));
    g.pass(25.f, 25.f);
    EXPECT_TRUE(g.target.ids('S').empty());
    // With the camera still and everything loaded, the B and S calls drop out of the sequence.
    EXPECT_EQ(g.target.kinds(), "PAEA");
}

TEST(RegularGridStreaming, AbortsSkipOrStopTheAdds) {
    Grid g(cellGrid(5));
    g.grid->setLoadRadius(35.f);
    g.grid->setKeepRadius(35.f);
    g.pass(5.f, 5.f);
    const SCellBox keep = g.grid->getKeepBoxPrev();
    // Radius 2 around cell (0, 0) is clipped at the grid's edge, so objects 0, 1, 5 and 6 are
    // loaded.
    ASSERT_EQ(keep, (SCellBox{0, 0, 0, 2, 2, 1}));

    // Requested from preClean: removals still run, adds do not, the boxes stay.
    g.target.onPreClean = [&] { g.grid->requestAbort(); };
    g.pass(45.f, 45.f);
    // The new keep box starts at column and row 2, so all four old cells were left, which gives
    // the four R calls.
    EXPECT_EQ(g.target.kinds(), "PRRRRA");
    // Removals are worked out against this stored box, so the aborted pass must not move it to the
    // new position.
    EXPECT_EQ(g.grid->getKeepBoxPrev(), keep);
    EXPECT_FALSE(g.grid->isProcessing());
    // Left in place, the hook would abort the following passes too.
    g.target.onPreClean = nullptr;

    // Requested during an add: that add completes, the next id is not read.
    g.target.onAdd = [&](const SStreamedSegmentRecord& r) {
        if (r.SegmentId == 18) g.grid->requestAbort();
        return 1;
    };
    g.pass(45.f, 45.f);
    // Ring 0 (24), then the x faces of ring 1 column by column: 18, 23, then 19.
    EXPECT_EQ(g.target.ids('S'), (std::vector<uint32_t>{24, 18}));
    EXPECT_EQ(g.target.kinds().back(), 'A');
    // The next pass adds the rest and no abort is left over.
    g.target.onAdd = nullptr;
    // No pass is running here, so the request has nothing to stop, and the pass that starts
    // afterwards must still do its full work.
    g.grid->requestAbort();
    g.pass(45.f, 45.f);
    // 24 and 18 were loaded before the abort, so only the other two are queued, still in ring
    // order.
    EXPECT_EQ(g.target.ids('S'), (std::vector<uint32_t>{23, 19}));
    EXPECT_EQ(g.loaded(), (std::set<uint32_t>{18, 19, 23, 24}));
}

namespace {

// Writes each word low byte first, whatever the host's own order: 100 becomes 64 00 00 00.
std::vector<uint8_t> u32le(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// Copies the bit pattern of each float, so NaN and infinity reach the file unchanged.
std::vector<uint8_t> floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float f : values) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    }
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(RegularGridStreaming, InconsistentFilesLeaveAnUnusableGrid) {
    const World w = cellGrid(2);
    // A structure file holds this box as six floats, then three cell counts, one offset more than
    // there are cells, and the bytes of the id lists.
    const auto box = floats({0, 0, 0, 20, 20, 10});
    const auto goodData = w.files.at("bih_data.bin");
    // Each entry breaks one rule. Counts of 0x10000, 0x10000 and 2 multiply to 2^33, which would
    // wrap to 0 in 32 bits. A 2 x 2 x 1 grid needs five offsets and gets three. Offsets 0 and 4
    // over three list bytes end one byte too far. A data file that claims 100 objects has room for
    // one table entry.
    struct Case {
        const char* what;
        std::vector<uint8_t> structure, data;
    } cases[] = {
        {"a cell count is below 1", cat({box, u32le({2, 0, 1})}), goodData},
        {"a cell count is below 1", cat({box, u32le({2, 0xFFFFFFFF, 1})}), goodData},
        {"too many cells", cat({box, u32le({0x10000, 0x10000, 2})}), goodData},
        {"the cell table runs past", cat({box, u32le({2, 2, 1, 0, 0, 0})}), goodData},
        {"cell offsets decrease", cat({box, u32le({1, 1, 1, 3, 1}), {0, 1, 2}}), goodData},
        {"lies past the id lists", cat({box, u32le({1, 1, 1, 0, 4}), {0, 1, 2}}), goodData},
        {"empty or not finite", cat({floats({0, 0, 0, 20, 0, 10}), u32le({1, 1, 1, 0, 0})}), goodData},
        {"empty or not finite", cat({floats({0, 0, 0, 20, INFINITY, 10}), u32le({1, 1, 1, 0, 0})}), goodData},
        {"empty or not finite", cat({floats({0, NAN, 0, 20, 20, 10}), u32le({1, 1, 1, 0, 0})}), goodData},
        {"header cut short", std::vector<uint8_t>(box.begin(), box.end() - 1), goodData},
        {"the object table runs past", w.files.at("bih_struct.bin"), u32le({100, 8, 0})},
        {"object count cut short", w.files.at("bih_struct.bin"), {1, 0}},
    };
    for (const Case& c : cases) {
        // A new logger per case lets the test demand exactly one line from each file.
        kztest::ScopedLogger log;
        CRegularGridStreaming grid(World::open("bih_struct.bin", c.structure).get(),
                                   World::open("bih_data.bin", c.data).get(), false);
        EXPECT_FALSE(grid.isUsable()) << c.what;
        ASSERT_EQ(log->lines().size(), 1u) << c.what;
        EXPECT_NE(log->lines()[0].text.find(c.what), std::string::npos) << log->lines()[0].text;
        EXPECT_NE(log->lines()[0].text.find(".bin"), std::string::npos) << "names the file";
        RecordingTarget target;
        grid.setTarget(&target);
        // The radii would cover the whole grid, so an empty call list can only mean that process
        // did nothing on the unusable grid.
        grid.setLoadRadius(100.f);
        grid.setKeepRadius(100.f);
        uint8_t buffer[256];
        grid.process(buffer, sizeof buffer);
        EXPECT_TRUE(target.calls.empty());
    }
}

TEST(RegularGridStreaming, BrokenRecordsAreSkippedAndLoggedOnce) {
    World w = cellGrid(3);
    std::vector<uint8_t>& data = w.files["bih_data.bin"];
    // The data file starts with a 4-byte count, followed by 8-byte table entries that begin with
    // the record's offset. The entry of id 4 is therefore at byte 36.
    auto recordAt = [&](uint32_t id) {
        uint32_t offset;
        std::memcpy(&offset, data.data() + 4 + 8 * id, 4);
        return offset;
    };
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); };
    put(recordAt(1), 46);                           // shorter than its header
    put(recordAt(2) + 32, 1000);                    // vertex bytes that do not add up
    put(recordAt(3) + 4, 9);                        // segment id beyond the object count
    put(recordAt(4) + 4, 8);                        // another object's id: loaded under 8, removed under 4
    put(4 + 8 * 5, uint32_t(data.size()) + 100);    // record offset past the file
    put(recordAt(6), 5000);                         // longer than the work buffer
    // The Grid takes a copy of the world, so every change to the bytes has to be made before this.
    Grid g(w);
    ASSERT_TRUE(g.grid->isUsable());
    // Installed after the grid is opened, so the six lines counted below come from the passes
    // alone.
    kztest::ScopedLogger log;
    g.grid->setLoadRadius(100.f);
    g.grid->setKeepRadius(100.f);
    g.pass(15.f, 15.f);
    EXPECT_EQ(g.loaded(), (std::set<uint32_t>{0, 7, 8}));
    EXPECT_EQ(log->lines().size(), 6u);
    for (const auto& line : log->lines()) EXPECT_NE(line.text.find("bih_data.bin"), std::string::npos);
    EXPECT_TRUE(log->contains("the record of object 4 names segment 8"));
    g.pass(15.f, 15.f);
    EXPECT_EQ(log->lines().size(), 6u) << "once per record";
    // A broken record is not queued again, unlike an add that the target refused.
    EXPECT_TRUE(g.target.ids('S').empty());
}

TEST(RegularGridStreaming, CellListsWithForeignIdsOrCutCodes) {
    // One cell listing 0, 1 and 5 (past the count of 2), then a cut code.
    const auto structure = cat({floats({0, 0, 0, 10, 10, 10}), u32le({1, 1, 1, 0, 6}), {0, 0, 3, 0xFF, 0xFF, 0xFF}});
    World w = cellGrid(1, {"{\"box\": [1, 1, 1, 2, 2, 2]}"});
    Grid g(w);
    g.grid = std::make_unique<CRegularGridStreaming>(World::open("bih_struct.bin", structure).get(),
                                                     w.open("bih_data.bin").get(), false);
    // The replaced processor took its target setting with it, so the new one has to be given the
    // target again.
    g.grid->setTarget(&g.target);
    ASSERT_TRUE(g.grid->isUsable());
    g.pass(5.f, 5.f);
    EXPECT_EQ(g.target.ids('S'), (std::vector<uint32_t>{0, 1}));
}

// Random camera walks over a generated one-layer grid, each pass against a model built from the
// generator's cell lists: after every pass the loaded set and the removals and adds match.
TEST(RegularGridStreaming, RandomWalksMatchAModelOfTheRings) {
    for (uint32_t seed : {11u, 12u}) {
        const int n = 12;
        World w = streamtest::generate(
            "{\"seed\": " + std::to_string(seed) +
            ", \"grid\": {\"min\": [-60, -60, 0], \"max\": [60, 60, 20], \"cells\": [12, 12, 1]},"
            "\"random_objects\": {\"count\": 300, \"max_cells\": 2.5, \"max_vertices\": 4, \"max_indices\": 6}}");
        ASSERT_EQ(w.items.size(), 300u);
        Grid g(w);
        std::mt19937 rng(seed);
        std::set<uint32_t> loaded;
        // Starts like the processor's own box, so that the first step removes nothing in the model
        // either.
        SCellBox prevKeep{-10000, -10000, -10000, -10000, -10000, -10000};
        float cx = 0.f, cy = 0.f;
        for (int step = 0; step < 120; ++step) {
            // One step in four jumps anywhere, up to 10 units outside the grid, so that old and
            // new boxes often have little in common; the others drift by at most 10 units per
            // axis.
            if (rng() % 4 == 0) {
                cx = float(int(rng() % 140) - 70);
                cy = float(int(rng() % 140) - 70);
            } else {
                cx += float(int(rng() % 21) - 10);
                cy += float(int(rng() % 21) - 10);
            }
            // The keep radius is never below the load radius, so every cell in the load rings is
            // also visited.
            const float loadR = float(10 + rng() % 40), keepR = loadR + float(rng() % 25);
            g.grid->setLoadRadius(loadR);
            g.grid->setKeepRadius(keepR);
            g.pass(cx, cy, 3.f);

            // The model: cells within the rings (Chebyshev distance below the ring count, inside
            // the grid) are met; those in the load box queue what is not loaded; cells of the
            // previous keep box outside the new one drop what was not met.
            auto cellOf = [&](float v) { return std::clamp(int(std::trunc((v + 60.f) / 10.f)), 0, n - 1); };
            const int x = cellOf(cx), y = cellOf(cy);
            auto radius = [&](float r) { return std::clamp(int(double(r / 10.f) - 1.0), 1, n); };
            const int rl = radius(loadR), rk = radius(keepR);
            const SCellBox load{std::clamp(x - rl, 0, n), std::clamp(y - rl, 0, n), 0,
                                std::clamp(x + rl, 0, n), std::clamp(y + rl, 0, n), 1};
            const SCellBox keep{std::clamp(x - rk, 0, n), std::clamp(y - rk, 0, n), 0,
                                std::clamp(x + rk, 0, n), std::clamp(y + rk, 0, n), 1};
            std::set<uint32_t> met, queued;
            for (const auto& [cell, ids] : w.cells) {
                const int px = int(cell) % n, py = int(cell) / n;
                if (std::max(std::abs(px - x), std::abs(py - y)) >= rk) continue;
                for (uint32_t id : ids) {
                    // A cell can be visited for keeping without lying in the load box. With x = 5,
                    // a load radius of 2 and a keep radius of 3, columns 3 to 7 are visited but
                    // the load box covers only 3 to 6, so column 7 queues nothing.
                    if (loaded.count(id)) met.insert(id);
                    else if (load.contains(px, py, 0)) queued.insert(id);
                }
            }
            // What has just been queued counts as met; otherwise an object that also lies in a
            // cell that was left would be removed and added in one pass.
            met.insert(queued.begin(), queued.end());
            std::set<uint32_t> removed;
            for (const auto& [cell, ids] : w.cells) {
                const int px = int(cell) % n, py = int(cell) / n;
                if (!prevKeep.contains(px, py, 0) || keep.contains(px, py, 0)) continue;
                for (uint32_t id : ids)
                    if (!met.count(id)) removed.insert(id);
            }
            for (uint32_t id : removed) loaded.erase(id);
            loaded.insert(queued.begin(), queued.end());
            prevKeep = keep;

            ASSERT_EQ(g.loaded(), loaded) << "seed " << seed << " step " << step;
            const auto r = g.target.ids('R');
            ASSERT_EQ(std::set<uint32_t>(r.begin(), r.end()), removed) << "step " << step;
            const auto s = g.target.ids('S');
            ASSERT_EQ(std::set<uint32_t>(s.begin(), s.end()), queued) << "step " << step;
            // Objects can lie in several cells, and the set comparison alone would not show one
            // that was queued from two of them.
            ASSERT_EQ(s.size(), queued.size()) << "each queued once";
            ASSERT_EQ(g.target.held, loaded);
        }
    }
}
