// The doors-and-seats table read on first use by two workers loading vehicles at once while the
// game thread reads the layouts of vehicles already made: one read, one table, the same layout
// everywhere.
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"

#include "IO/FileSystem/FileSystemBase.h"

#include "VehicleKit.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(VehicleDoorsAndSeatsStress, TwoWorkersLoadingVehiclesReadTheTableOnce) {
    gametest::DeviceApplication app;
    DataFileSystem fileSystem;
    ASSERT_TRUE(gametest::RunTool(
        "vehicle_tables.py",
        "doors-and-seats " + kztest::shellQuote(app.data() + "/VehicleDoorsAndSeats.gmap") + " -",
        R"([{"doors": [{"node": "d0", "seats": [0]}, {"node": "d1", "seats": [1]}],
             "seats": [{"node": "s0", "doors": [0, 0]}, {"node": "s1", "doors": [1, 1]}]},
            {"seats": [{"node": "b0"}, {"node": "b1"}, {"node": "b2"}]}])"));
    for (int round = 0; round < 20; ++round) {
        VehicleDoorsAndSeats::Free();
        const int32_t readsBefore = VehicleDoorsAndSeats::GetReadCount();
        std::atomic<bool> go{false};
        std::atomic<int32_t> wrong{0};
        auto worker = [&](int32_t layout) {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                TestVehicle v;
                v.BuildSeatsAndDoors(layout);
                const int32_t seats = layout == 0 ? 2 : 3, doors = layout == 0 ? 2 : 0;
                if (v.GetSeatCount() != seats || v.GetDoorCount() != doors) ++wrong;
            }
        };
        std::thread a(worker, 0), b(worker, 1);
        go = true;
        // The game thread meanwhile asks for records of the table it finds.
        for (int i = 0; i < 50; ++i) {
            const DoorsAndSeatsRecord* record = VehicleDoorsAndSeats::Get()->GetRecord(i % 2);
            if (!record || record->GetSeatCount() != (i % 2 == 0 ? 2 : 3)) ++wrong;
        }
        a.join();
        b.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(VehicleDoorsAndSeats::GetReadCount() - readsBefore, 1);
    }
    VehicleDoorsAndSeats::Free();
}
