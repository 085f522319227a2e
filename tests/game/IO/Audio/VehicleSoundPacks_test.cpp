// The engine-sound pack tables as tools/vehicle_tables.py writes them: read back field by
// field, looked up by id through the sound manager from the data folder, and damaged counts
// and bytes that end the table instead of sizing anything.
#include "IO/Audio/SoundManager.h"
#include "IO/Audio/VehicleSoundPacks.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Three records for the writer tool: the first sets the fields the round trip reads back, the
// second gives only its id so that its lists stay empty, and the third repeats id 7 so that a
// lookup has two rows to choose from. The second test also cuts this text just before the id 8
// record, so that record's spelling and place matter there.
const char* kPacks = R"([
  {"id": 7, "pitchRamp": 0.05, "startSound": "car_start", "priority": 3, "positional": true,
   "intensityScale": 2.5, "switches": [true, true, false, true, true, false, false, false, true],
   "minRpm": 800, "maxRpm": 7000, "margin": 150,
   "onLayers": [{"sound": "car_on_low", "reference": 1500, "lower": 700, "upper": 3000},
                {"sound": "car_on_high", "reference": 4500, "lower": 2500, "upper": 7000}],
   "onGain": 0.9,
   "offLayers": [{"sound": "car_off", "reference": 2000, "lower": 700, "upper": 7000}], "offGain": 0.7,
   "topPitch": 7000, "idlePitch": 900, "pitchRange": 6100, "startPitch": 1200, "cutoff": 0.4,
   "changeReference": 3000, "changeSound": "car_change", "changeGain": 0.6, "shiftSound": "car_shift",
   "changeLower": 1000, "changeUpper": 6000,
   "pops": [{"sound": "pop_a", "value": 4}, {"sound": "pop_b", "value": 5}], "popGain": 0.3,
   "whineSound": "car_whine", "whineGain": 0.2, "changeFadeIn": 1500, "changeThresholds": [300, 800],
   "whineSound2": "car_whine2", "whinePitchDrop": 0.25, "whineGain2": 0.15, "shotGains": [90, 80]},
  {"id": 8},
  {"id": 7, "startSound": "later_duplicate"}
])";

// The sound manager is a singleton that outlives the test, so the destructor frees the pack
// tables. Otherwise tables loaded from this test's data folder would still be held when the next
// test looks up an id.
struct SoundPacks : ::testing::Test {
    gametest::DeviceApplication app;
    std::string path(const char* file) const { return app.data() + "/" + file; }
    // Writes the table under the name the sound manager looks for in the data folder, and returns
    // the file's bytes for direct reading. Each call replaces the file, but bytes returned earlier
    // are a separate copy. The check is an EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    std::vector<uint8_t> write(const char* json) {
        const std::string out = path("VehicleSoundPacks.gmap");
        EXPECT_TRUE(gametest::RunTool("vehicle_tables.py", "sound-packs " + kztest::shellQuote(out) + " -", json));
        return kztest::readFile(out);
    }
    ~SoundPacks() override { SoundManager::GetInstance()->freeVehicleSoundPacks(); }
};

} // namespace

TEST_F(SoundPacks, WriterRoundTripAndLookups) {
    const std::vector<uint8_t> bytes = write(kPacks);
    const auto table = VehicleSoundPacks::Read(bytes.data(), int32_t(bytes.size()), "packs");
    // Reading keeps the duplicate id as a row of its own; choosing between the two is left to the
    // lookup.
    ASSERT_EQ(table.size(), 3u);
    const VehicleSoundPack& p = table[0];
    EXPECT_FLOAT_EQ(p.pitchRamp, 0.05f);
    EXPECT_EQ(p.startSound, "car_start");
    EXPECT_EQ(p.priority, 3);
    EXPECT_TRUE(p.positional);
    EXPECT_FLOAT_EQ(p.intensityScale, 2.5f);
    const bool switches[9] = {true, true, false, true, true, false, false, false, true};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.switches[i], switches[i]) << i;
    // Not all of these come from fields of the JSON record: between maxRpm and margin stand the
    // list lengths, here 2 on layers, 1 off layer and 2 pops.
    const int32_t ranges[6] = {800, 7000, 2, 1, 2, 150};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.ranges[i], ranges[i]) << i;
    EXPECT_EQ(p.listA, (std::vector<std::string>{"car_on_low", "car_on_high"}));
    // The layers are stored by column: references, then lower bounds, then upper bounds. Index 1
    // of each column belongs to listA[1], so car_on_high has 4500, 2500 and 7000.
    EXPECT_EQ(p.listAValues[0], (std::vector<int32_t>{1500, 4500}));
    EXPECT_EQ(p.listAValues[1], (std::vector<int32_t>{700, 2500}));
    EXPECT_EQ(p.listAValues[2], (std::vector<int32_t>{3000, 7000}));
    EXPECT_FLOAT_EQ(p.gainA, 0.9f);
    EXPECT_EQ(p.listB, (std::vector<std::string>{"car_off"}));
    EXPECT_EQ(p.listBValues[1], (std::vector<int32_t>{700}));
    EXPECT_FLOAT_EQ(p.gainB, 0.7f);
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.values14[0], 7000);
    EXPECT_EQ(p.values14[3], 1200);
    EXPECT_FLOAT_EQ(p.cutoff, 0.4f);
    EXPECT_EQ(p.changeReference, 3000);
    EXPECT_EQ(p.changeSound, "car_change");
    EXPECT_EQ(p.shiftSound, "car_shift");
    EXPECT_EQ(p.changeBounds[1], 6000);
    EXPECT_EQ(p.popValues, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(p.pops, (std::vector<std::string>{"pop_a", "pop_b"}));
    EXPECT_FLOAT_EQ(p.popGain, 0.3f);
    EXPECT_EQ(p.whineSound, "car_whine");
    // The fade-in time and the two thresholds share this row, so index 2 is the second threshold,
    // 800.
    EXPECT_EQ(p.values26[2], 800);
    EXPECT_EQ(p.whineSound2, "car_whine2");
    EXPECT_FLOAT_EQ(p.values28[0], 0.25f);
    EXPECT_EQ(p.values29[1], 80);
    {
        SCOPED_TRACE("lists of count 0 are empty");
        const VehicleSoundPack& empty = table[1];
        EXPECT_TRUE(empty.listA.empty());
        EXPECT_TRUE(empty.listB.empty());
        EXPECT_TRUE(empty.pops.empty());
        for (const auto& l : empty.listAValues) EXPECT_TRUE(l.empty());
        EXPECT_EQ(empty.ranges[2], 0);
    }
    {
        SCOPED_TRACE("through the sound manager from the data folder: the earlier of two ids");
        const std::string npc = path("NPCVehicleSoundPacks.gmap");
        // The same cases for the other table: a repeated id 2, and an id 5 without sound names,
        // which must come back as empty strings.
        ASSERT_TRUE(gametest::RunTool(
            "vehicle_tables.py", "npc-sound-packs " + kztest::shellQuote(npc) + " -",
            R"([{"idle": "npc_idle", "id": 2, "drive": "npc_drive"}, {"id": 2, "idle": "second"}, {"id": 5}])"));
        SoundManager* sound = SoundManager::GetInstance();
        // Tables already held by the singleton have to go first, so that the lookups below read
        // the files just written.
        sound->freeVehicleSoundPacks();
        // Ids 7 and 8 exist and 9 does not. For 7 the first row wins, so the start sound is
        // car_start and not later_duplicate.
        const VehicleSoundPack* found = sound->findVehicleSoundPack(7);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->startSound, "car_start");
        EXPECT_NE(sound->findVehicleSoundPack(8), nullptr);
        EXPECT_EQ(sound->findVehicleSoundPack(9), nullptr);
        const NpcVehicleSoundPack* traffic = sound->findNpcVehicleSoundPack(2);
        ASSERT_NE(traffic, nullptr);
        EXPECT_EQ(traffic->idleSound, "npc_idle");
        EXPECT_EQ(traffic->driveSound, "npc_drive");
        ASSERT_NE(sound->findNpcVehicleSoundPack(5), nullptr);
        EXPECT_EQ(sound->findNpcVehicleSoundPack(5)->idleSound, "");
    }
    {
        SCOPED_TRACE("missing files give empty tables");
        std::remove(path("VehicleSoundPacks.gmap").c_str());
        std::remove(path("NPCVehicleSoundPacks.gmap").c_str());
        SoundManager* sound = SoundManager::GetInstance();
        // Without this the tables loaded in the block above would still be held, and the removed
        // files would not be noticed.
        sound->freeVehicleSoundPacks();
        EXPECT_EQ(sound->findVehicleSoundPack(7), nullptr);
        EXPECT_EQ(sound->findNpcVehicleSoundPack(2), nullptr);
        EXPECT_TRUE(VehicleSoundPacks::Read(nullptr, 0, "none").empty());
    }
}

TEST_F(SoundPacks, CountsAreReadAsStoredAndBoundedByTheBytesLeft) {
    const std::vector<uint8_t> bytes = write(kPacks);
    // Returns a copy with four bytes replaced at a byte offset, leaving the original for the next
    // case. It uses memcpy because the offset need not be aligned for an int32_t. The offset is
    // not checked, so at + 4 must lie within the file.
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    {
        SCOPED_TRACE("the counts of row 7 are kept as stored, not taken from the lists");
        // Record 1 ({"id": 8}) starts where a file of record 0 alone ends; its row 7 lies 26
        // bytes in.
        const std::string first(kPacks, std::strstr(kPacks, "{\"id\": 8}") - kPacks);
        // Drops the comma after record 0 and closes the array, giving a valid table of one record.
        // The record count at the front takes the same room in both files, so this file's size is
        // the offset of record 1 in the full one. The call overwrites the file on disk, but bytes
        // was taken before it.
        const size_t start = write((first.substr(0, first.rfind(',')) + "]").c_str()).size();
        ASSERT_LT(start, bytes.size());
        // Row 7 is six 4-byte integers, so 8 bytes in is the third, ranges[2], the on-layer count.
        // The offset 26 holds only because this record's start sound is empty; a name there would
        // push the row further on.
        const auto changed = patched(start + 26 + 8, 5);
        const auto read = VehicleSoundPacks::Read(changed.data(), int32_t(changed.size()), "packs");
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[1].ranges[2], 5);
        // The list has a count of its own, right behind the 24 bytes of the row, and that one is
        // still 0. The 5 in the row is handed on without sizing anything.
        EXPECT_TRUE(read[1].listA.empty());
        struct Case {
            const char* what;
            size_t at;
            int32_t value;
            // How many records must survive: those read whole before the damaged one. A bad record
            // count leaves none, while damage in the second record leaves the first.
            size_t records;
        } cases[] = {
            {"huge record count", 0, 0x7FFFFFFF, 0},
            {"negative record count", 0, -1, 0},
            {"huge list A count of the second record", start + 26 + 24, 1 << 28, 1},
            {"negative list A count of the second record", start + 26 + 24, -4, 1},
            {"huge start sound length of the second record", start + 4, 1 << 30, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // A capture for each case, so that a message from an earlier case cannot satisfy the
            // check. The name given to Read must appear in the log, to tell which file was
            // damaged.
            gametest::LogCapture log;
            const auto damaged = patched(c.at, c.value);
            const auto t = VehicleSoundPacks::Read(damaged.data(), int32_t(damaged.size()), "damaged.gmap");
            EXPECT_EQ(t.size(), c.records);
            EXPECT_TRUE(log.contains("damaged.gmap")) << log.text();
        }
    }
    {
        SCOPED_TRACE("bounded fuzz: cut and flipped files never read past their bytes");
        // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
        std::mt19937 rng(126);
        for (int i = 0; i < 400; ++i) {
            std::vector<uint8_t> b = bytes;
            const int flips = 1 + int(rng() % 6);
            // One to six bytes get random values. The same byte can be hit twice, and the cut on
            // the next line can remove a changed byte again.
            for (int f = 0; f < flips; ++f) b[rng() % b.size()] = uint8_t(rng());
            // The + 1 lets the new length be anything from 0 to the full size, so both an empty
            // and an uncut file can occur.
            b.resize(rng() % (b.size() + 1));
            // A copy of exactly its size, so that the sanitizer sees any read beyond it.
            std::vector<uint8_t> exact(b.begin(), b.end());
            // An empty file is passed as null with size 0, the form a caller without data would
            // use.
            const auto t = VehicleSoundPacks::Read(exact.empty() ? nullptr : exact.data(), int32_t(exact.size()), "fuzz");
            EXPECT_LE(t.size(), 3u);
            const auto n = VehicleSoundPacks::ReadNpc(exact.empty() ? nullptr : exact.data(), int32_t(exact.size()), "fuzz");
            // The same bytes are also read as the other kind of table, which they were not written
            // as. A record there takes at least 12 bytes, an id and two string lengths, so 100
            // bytes can give at most 8 records, whatever the stored count says.
            EXPECT_LE(n.size() * 12, exact.size());
        }
    }
}
