// The shared gearbox table: every box's gear count and shift time, the boxes that never shift,
// the drive floor, spot values of the curves, and the indices outside the table.
#include "Game/Vehicles/Gearbox.h"

#include "../../LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(GearboxTest, TableRowsAsPrinted) {
    const int32_t gears[kGearboxCount] = {5, 5, 6, 5, 5, 5, 5, 5, 4, 1, 1, 3, 4, 1, 1};
    const int32_t shiftMs[kGearboxCount] = {150, 130, 250, 150, 100, 150, 300, 300, 300, 300, 500, 500, 150, 500, 500};
    for (int32_t i = 0; i < kGearboxCount; ++i) {
        SCOPED_TRACE(i);
        const GearboxEntry* g = GetGearbox(i);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->gearCount, gears[i]);
        EXPECT_EQ(g->shiftMs, shiftMs[i]);
        EXPECT_TRUE(g->curveA && g->curveB && g->drive);
        // Only the one-gear boxes 10, 13 and 14 have no up-shift fractions; the others end at 1.
        const bool neverShifts = i == 10 || i == 13 || i == 14;
        EXPECT_EQ(g->upShift == nullptr, neverShifts);
        if (g->upShift) {
            EXPECT_FLOAT_EQ(g->upShift[g->gearCount - 1], 1.0f);
        }
        EXPECT_FLOAT_EQ(g->driveFloor, i == 14 ? 1.0f : 0.0f);
    }
    const float drive3[] = {2.1f, 1.3f, 0.5f, 0.13f, 0.08f};
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(GetGearbox(3)->drive[k], drive3[k]) << k;
    EXPECT_FLOAT_EQ(GetGearbox(7)->upShift[2], 0.775f);
    EXPECT_FLOAT_EQ(GetGearbox(12)->drive[3], 0.025f);
    EXPECT_FLOAT_EQ(GetGearbox(14)->curveB[0], 0.93f);
    EXPECT_FLOAT_EQ(GetGearbox(2)->curveA[5], 0.48f);
}

TEST(GearboxTest, IndicesOutsideTheTableHaveNoEntry) {
    for (int32_t index : {-1, 15, -2147483647 - 1, 2147483647}) EXPECT_EQ(GetGearbox(index), nullptr) << index;
    EXPECT_EQ(GetGearbox(kFallbackGearbox)->gearCount, 1);
    EXPECT_EQ(GetGearbox(kFallbackGearbox)->upShift, nullptr);
}

// A vehicle whose index is outside the table drives on the fallback box and says so once; one
// whose index is in the table gets its own box and no line.
TEST(GearboxTest, UnusableIndicesFallBackWithOneLinePerVehicle) {
    gametest::LogCapture log;
    bool warned = false;
    for (int step = 0; step < 3; ++step) EXPECT_EQ(&GearboxOrFallback(-1, "car_red", warned), GetGearbox(13));
    EXPECT_TRUE(warned);
    EXPECT_EQ(log.count("car_red: gearbox -1 is not in the table; gearbox 13 is used"), 1u) << log.text();
    bool otherWarned = false;
    EXPECT_EQ(&GearboxOrFallback(15, "van", otherWarned), GetGearbox(13));
    EXPECT_EQ(log.count("van: gearbox 15"), 1u) << "a second vehicle says so too";
    bool fine = false;
    EXPECT_EQ(&GearboxOrFallback(3, "bike", fine), GetGearbox(3));
    EXPECT_FALSE(fine);
    EXPECT_FALSE(log.contains("bike"));
}

} // namespace
