#include "Core/StandInCalls.h"

#include "Game/Vehicles/VehicleState.h"
#include "Game/World/LevelObject.h"

#include <gtest/gtest.h>

namespace {

// Recording off keeps no call, the vehicles' physics frame's included, and leaves what was
// recorded before for the next take; on again, calls are recorded as before.
TEST(StandInCalls, RecordingOffKeepsNoCallUntilItIsOnAgain) {
    ASSERT_TRUE(StandInCallsRecorded()) << "on from the start";
    TakeStandInCalls();
    LevelObject car(false);
    car.name = "car";
    RecordStandInCall("before");
    SetStandInCallsRecorded(false);
    RecordStandInCall("while off");
    vehicle::PhysicsPreStep(&car, 1.0f / 60.0f);
    vehicle::PhysicsPostStep(&car);
    vehicle::PostPhysicsUpdate(&car);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"before"});
    SetStandInCallsRecorded(true);
    RecordStandInCall("after");
    vehicle::PhysicsPostStep(&car);
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"after", "Vehicle::PostStep car"}));
}

} // namespace
