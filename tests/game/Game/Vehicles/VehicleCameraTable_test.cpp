// The vehicles' camera values on tables written by tools/vehicle_tables.py: a loaded vehicle
// takes the values of its model (a model the table does not name keeps the defaults); damaged
// tables keep what came whole.
#include "Game/Varkon/Vehicle/VehicleCameraTable.h"

#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The table in use belongs to the class and not to a test, so it is freed before and after each
// test; one left loaded would answer in place of the next test's file. Both calls run while app_
// and fileSystem_ exist.
class VehicleCameraTableTest : public leveltest::LevelObjects {
protected:
    VehicleCameraTableTest() { VehicleCameraTable::Free(); }
    ~VehicleCameraTableTest() override { VehicleCameraTable::Free(); }

    // Passes the JSON to the tool, which writes the table into the application's data folder, then
    // drops the loaded table so that the new file gets read. A failed ASSERT_TRUE leaves only this
    // helper, and the calling test goes on.
    void Write(const std::string& json) {
        ASSERT_TRUE(gametest::RunTool("vehicle_tables.py",
                                      "cameras " + kztest::shellQuote(app_.data() + "/VehicleCameras.gmap") + " -", json));
        VehicleCameraTable::Free();
    }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

void PutInt(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// A record is the name's length, the name without a terminator and four integers: 4 + 6 + 16 = 26
// bytes for "a.bdae".
void PutRecord(std::vector<uint8_t>& out, const std::string& model, int32_t distance, int32_t elevation) {
    PutInt(out, int32_t(model.size()));
    out.insert(out.end(), model.begin(), model.end());
    for (int32_t v : {distance, elevation, 50, 10}) PutInt(out, v);
}

} // namespace

TEST_F(VehicleCameraTableTest, ALoadedVehicleTakesItsModelsValues) {
    Write(R"([{"model": "taxi.bdae", "distance": 400, "elevation": 240, "lookAtHeight": 90, "lookAtDepth": 30},
              {"model": "plane.bdae", "distance": 1100, "elevation": 300, "lookAtHeight": 150}])");
    struct Case {
        const char* model;
        int32_t distance, elevation, height, depth;
    };
    // The defaults where the table does not name the model.
    const Case cases[] = {{"taxi.bdae", 400, 240, 90, 30}, {"plane.bdae", 1100, 300, 150, 0}, {"bus.bdae", 650, 180, 120, 0}};
    for (const Case& c : cases) {
        VehicleSpawnRecord r;
        r.modelFile = c.model;
        r.mass = 1000;
        r.health = 100;
        TestVehicle v;
        v.Load(r);
        EXPECT_EQ(v.m_cameraDistance, c.distance) << c.model;
        EXPECT_EQ(v.m_cameraElevation, c.elevation) << c.model;
        EXPECT_EQ(v.m_lookAtHeight, c.height) << c.model;
        EXPECT_EQ(v.m_lookAtDepth, c.depth) << c.model;
    }
}

TEST_F(VehicleCameraTableTest, DamagedTablesKeepTheRecordsThatCameWhole) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t count;
        const char* logged;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b;
        PutInt(b, 2);
        PutRecord(b, "a.bdae", 500, 100);
        PutRecord(b, "b.bdae", 600, 100);
        // The count and two records make 4 + 26 + 26 = 56 bytes. Cutting 6 takes the last integer
        // and half of the one before it, so record 1 still has its name and distance but must be
        // dropped whole.
        b.resize(b.size() - 6);
        cases.push_back({"the second record cut short", b, 1, "record 1 is cut short"});
    }
    {
        std::vector<uint8_t> b;
        PutInt(b, 1000000);
        PutRecord(b, "a.bdae", 500, 100);
        cases.push_back({"a count far beyond the bytes", b, 1, "vehicle camera"});
    }
    {
        std::vector<uint8_t> b;
        PutInt(b, -3);
        cases.push_back({"a negative count", b, 0, "negative"});
    }
    {
        // The cameras take the root of distance² - elevation², and divide by the distance.
        std::vector<uint8_t> b;
        // 500² - 600² = -110000 has no real root, a distance of 0 cannot divide, and -501 fails
        // like 501 would (-1001). An elevation of -500 gives exactly 0 and is kept, hence the
        // count of 1.
        PutInt(b, 4);
        PutRecord(b, "a.bdae", 500, 600);
        PutRecord(b, "b.bdae", 0, 0);
        PutRecord(b, "c.bdae", 500, -501);
        PutRecord(b, "d.bdae", 500, -500);
        cases.push_back({"an elevation beyond the distance, a distance of 0", b, 1, "record 0 (a.bdae): distance 500, elevation 600"});
    }
    {
        std::vector<uint8_t> b;
        PutInt(b, 1);
        // Only 20 bytes follow this length. Added to the offset of 8 behind it, it would overflow
        // 32 signed bits.
        PutInt(b, 0x7fffffff);
        b.insert(b.end(), 20, 'x');
        cases.push_back({"a model name longer than the file", b, 0, "cut short"});
    }
    for (const Case& c : cases) {
        gametest::LogCapture log;
        // Damage gives a shorter or empty table, not null, and the caller has to delete it.
        VehicleCameraTable* table = VehicleCameraTable::Read(c.bytes.data(), int32_t(c.bytes.size()), "cameras.gmap");
        ASSERT_NE(table, nullptr) << c.what;
        EXPECT_EQ(table->GetCount(), c.count) << c.what;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << "\n" << log.text();
        delete table;
    }
    // A missing file reads as an empty table: every vehicle keeps its defaults.
    const VehicleCameraTable* missing = VehicleCameraTable::Get();
    // This test wrote no file. The table from Get is not deleted here; the fixture's destructor
    // frees it.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetCount(), 0);
    EXPECT_EQ(missing->Find("a.bdae"), nullptr);
}
