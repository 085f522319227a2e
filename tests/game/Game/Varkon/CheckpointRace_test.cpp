// The checkpoint race: the player's place among the racers, the ways a race ends, the markers
// moving along the path, rivals joining and the race stopping, the marker's turn against GLM,
// and the faults mended (a fourth rival, markers of an unloaded level, a rival's target past
// the path's end).
#include "../World/PresentationKit.h"

#include "Game/HUD/HudManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/CheckpointRace.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/Path.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <cmath>
#include <random>

using quarra::vector3d;

namespace {

// A character or a vehicle standing somewhere; counts its resets.
class Body : public Transformation {
public:
    explicit Body(const char* label) : Transformation(true) { name = label; }
    // Overrides the base Reset without calling it, so a reset has no effect here beyond the count.
    // The stop test uses that count to check that each rival is reset exactly once.
    void Reset() override { ++resets; }
    int resets = 0;
};

// Fixture for a race with the player seated in a car and both markers loaded but inactive. The
// race, HUD, map menu and state tables are reached through singletons or globals that outlive a
// single test, so they are wiped both before and after each one.
class Races : public presenttest::Presentation {
protected:
    Races() {
        Clear();
        player = Add(new Body("player"), 0);
        SetPlayerObject(player);
        playerCar = Add(new Body("playerCar"), 0);
        GetPlayerState().currentVehicle = playerCar;
        checkpoint = Marker(CheckpointRace::kCheckpointMarkerName, 500);
        finish = Marker(CheckpointRace::kFinishMarkerName, 500);
        // Drops the calls recorded during setup, so that a test comparing call lists sees only
        // what it caused itself.
        TakeStandInCalls();
    }
    ~Races() override {
        // Stop has to come first, while the racers, cars and markers still exist, because it
        // resets rivals and takes their map points away. The final Clear then drops whatever state
        // is still keyed by those objects.
        race().Stop();
        Clean();
        Clear();
    }
    void Clear() {
        // Overwrites the whole race, its pointers to racers and markers and its counters included,
        // without touching the objects they pointed to. This works even when those objects are
        // already gone, which Stop could not cope with.
        race() = CheckpointRace();
        character::ForgetAll();
        vehicle::ForgetAll();
        GroundStateTable().clear();
        CHudManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        // One marker variant, so that a rival's car can be seen marked.
        manager->markerSlots = {5};
        // Belongs to the single variant at index 0: a marked car is expected to get markerVariant
        // 0 and a map point with icon 33.
        manager->markerIcons = {33};
    }
    static CheckpointRace& race() { return StoryManager::GetInstance()->GetRace(); }

    template <class T>
    T* Add(T* o, int list) {
        manager->AddToList(o, list);
        return o;
    }
    // A checkpoint of that name and reach, loaded from its record into the inactive list.
    Checkpoint* Marker(const char* name, int32_t radius) {
        TriggerData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common(name, Checkpoint::kTypeId);
        r.mapIcon = 12;
        r.radius = radius;
        // The stream reads from this vector's memory, so the vector must live until LoadGameObject
        // has returned. The const_cast below only satisfies the buffer's parameter type, as the
        // bytes are only read.
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        auto* c = static_cast<Checkpoint*>(manager->LoadGameObject(stream));
        manager->AddToList(c, 2);
        return c;
    }
    Path* MakePath(const std::vector<vector3d>& points) {
        // Points keep the order given here, and a point's index is what nextPoint and lastPassed
        // refer to.
        auto* p = Add(new Path(true), 2);
        p->name = "route";
        for (const vector3d& v : points) p->AddPoint(v);
        return p;
    }
    // A rival at `at` driving its own car.
    Body* Rival(const char* label, const vector3d& at) {
        Body* r = Add(new Body(label), 0);
        r->SetPosition(at);
        Body* car = Add(new Body((std::string(label) + "Car").c_str()), 0);
        // This table entry is the link from a rival to its car. The tests look the car up here
        // again to check its flags, speed and marker.
        GroundStateTable()[r].vehicle = car;
        return r;
    }
    // Moves the driver and the car together, so that the two never disagree about where the player
    // is.
    void Drive(const vector3d& at) {
        player->SetPosition(at);
        playerCar->SetPosition(at);
    }
    // Finds the list by comparing the object's own list pointer with each of the manager's lists.
    // The result is -1 for an object that is in none of them; 0 holds active objects and 2
    // inactive ones.
    int ListOf(const LevelObject* o) const {
        for (int i = 0; i < GameObjectManager::kListCount; ++i)
            if (o->list == manager->GetList(i)) return i;
        return -1;
    }

    Body* player;
    Body* playerCar;
    Checkpoint* checkpoint;
    Checkpoint* finish;
};

// The place is one plus the number of rivals ahead, and a rival is ahead if it has passed more
// checkpoints or is nearer to the marker. Either is enough: in the last case the player has passed
// 2 against 1, yet rival a at 2000 beats the player's 2500 while b at 3000 does not, giving "2/3".
TEST_F(Races, ThePlaceCountsRacersWithMoreCheckpointsOrNearerToTheMarker) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}, {0, 20000, 0}});
    struct Case {
        const char* what;
        int playerPassed;
        float playerAt;
        int passed[2];
        float at[2];
        const char* text;
    };
    // Distances along y from the marker at point 0.
    const Case cases[] = {
        {"nearest, no fewer checkpoints", 1, 1000, {1, 0}, {2000, 3000}, "1/3"},
        {"a rival passed more", 1, 1000, {2, 0}, {2000, 3000}, "2/3"},
        {"both rivals nearer", 1, 4000, {1, 1}, {2000, 3000}, "3/3"},
        {"more checkpoints but farther still counts behind", 2, 2500, {1, 1}, {2000, 3000}, "2/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        race().Start(path);
        // One rival stands on the negative side of the marker and the other on the positive side,
        // so the place can only come out right if distance is taken without its sign.
        Body* a = Rival("a", {0, -c.at[0], 0});
        Body* b = Rival("b", {0, c.at[1], 0});
        ASSERT_EQ(race().AddRacer(a, path, 100.0f), 1);
        ASSERT_EQ(race().AddRacer(b, path, 100.0f), 1);
        character::State(player).passedCount = c.playerPassed;
        character::State(a).passedCount = c.passed[0];
        character::State(b).passedCount = c.passed[1];
        // Every player distance in the table is at least 1000, beyond the marker's reach of 500,
        // so the update passes no point for the player and the count set above stands.
        Drive({0, c.playerAt, 0});
        EXPECT_EQ(race().Update(), 1);
        EXPECT_EQ(CHudManager::GetInstance()->GetText(8), c.text);
        // Frees the racer slots for the next case. There are three, and the four cases together
        // add eight rivals.
        race().Stop();
    }
}

TEST_F(Races, LeavingTheVehicleLosesAtTheNextUpdate) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}, {0, 20000, 0}});
    race().Start(path);
    // About 7071 from both of the first two points, far outside the reach of 500, so only the lost
    // vehicle can change the outcome.
    Drive({5000, 5000, 0});
    EXPECT_EQ(race().Update(), 1);
    GetPlayerState().currentVehicle = nullptr;
    EXPECT_EQ(race().Update(), 0);
    EXPECT_EQ(race().state, CheckpointRace::kEnded);
    EXPECT_FALSE(race().HasWon());
}

TEST_F(Races, ARivalFinishingFirstLosesThePlayersNextUpdate) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}, {0, 20000, 0}});
    race().Start(path);
    Body* rival = Rival("rival", {0, 30000, 0});
    race().AddRacer(rival, path, 80.0f);
    Drive({5000, 5000, 0});
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(race().finishers, 0);
    // At the end of its path with no point left.
    character::State(rival).nextPoint = 2;
    // The rival stands 10000 beyond the last point, so its finish comes from the two fields set
    // here and not from its position.
    character::State(rival).reachedDestination = true;
    // The update that counts the finisher still returns 1. The loss only shows in the following
    // call, which finds finishers already at 1.
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(race().finishers, 1);
    EXPECT_EQ(race().Update(), 0);
    EXPECT_FALSE(race().HasWon());
}

TEST_F(Races, AOnePointPathIsWonAtTheUpdateAfterItsPoint) {
    Path* path = MakePath({{300, 300, 0}});
    race().Start(path);
    // With a single point, the ordinary checkpoint marker stands on it, not the finish marker. It
    // was loaded inactive, so Start must have enabled it.
    EXPECT_TRUE(checkpoint->IsActive());
    EXPECT_EQ(checkpoint->GetPosition(), vector3d(300, 300, 0));
    // Only the horizontal distance counts.
    Drive({300, 700, 9000});
    TakeStandInCalls();
    // The player is 400 away on the ground, inside the reach of 500, but about 9000 away once
    // height is included. Passing the point therefore proves that z is ignored. The call still
    // returns 1 although no point is left.
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(character::State(player).nextPoint, 1);
    EXPECT_EQ(character::State(player).passedCount, 1);
    EXPECT_EQ(Calls("SoundManager::playEx"),
              std::vector<std::string>{"SoundManager::playEx race_checkpoint 1.000000 1.000000 0 1"});
    EXPECT_EQ(race().Update(), 0);
    EXPECT_TRUE(race().HasWon());
}

TEST_F(Races, CheckpointsMoveTheMarkerAndTheLastPointEndsTheRace) {
    const std::vector<vector3d> points = {{0, 0, 0}, {0, 10000, 0}, {10000, 10000, 0}};
    Path* path = MakePath(points);
    race().Start(path);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(checkpoint));
    EXPECT_EQ(race().GetTarget(), checkpoint);
    // At exactly the reach: nothing passed.
    Drive({0, 500, 0});
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(character::State(player).nextPoint, 0);

    // Point 0: the marker moves on to point 1, turned towards point 2, enabled again.
    Drive({0, 499, 0});
    // The reach is a strict limit: 500 passed nothing above, 499 passes.
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(checkpoint->GetPosition(), points[1]);
    // Point 1 is (0, 10000) and point 2 is (10000, 10000), so the direction onwards is +x.
    EXPECT_EQ(checkpoint->GetRotation(), CheckpointRace::TurnFromY({1, 0, 0}));
    EXPECT_TRUE(checkpoint->IsActive());
    // The purge leaves the marker that was deactivated and enabled again where it is.
    manager->PurgeDeleted();
    EXPECT_TRUE(checkpoint->IsActive());
    // The marker was loaded into list 2. Being in list 0 after the purge shows that it really
    // moved among the active objects and that no pending deactivation took it back.
    EXPECT_EQ(ListOf(checkpoint), 0);

    // Point 1: the next is the last point: the finish marker stands on it, the checkpoint
    // marker hidden there too.
    Drive(points[1]);
    TakeStandInCalls();
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(finish->GetPosition(), points[2]);
    EXPECT_TRUE(finish->IsActive());
    EXPECT_EQ(checkpoint->GetPosition(), points[2]);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(finish));
    EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(checkpoint));
    // The comparison is exact, so order counts: the finish marker is added to the minimap before
    // the checkpoint marker is removed.
    EXPECT_EQ(Calls("Minimap"), (std::vector<std::string>{"Minimap::Add CheckpointRaceEnd_dummy 0",
                                                          "Minimap::Remove CheckpointRace_dummy"}));

    // The last point: the sound, no marker moves, and the next update ends the race.
    Drive(points[2]);
    TakeStandInCalls();
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(Calls("SoundManager::playEx").size(), 1u);
    EXPECT_EQ(checkpoint->GetPosition(), points[2]);
    EXPECT_EQ(finish->GetPosition(), points[2]);
    // A nextPoint equal to the number of points means none is left. The next update reads that as
    // the player having finished.
    EXPECT_EQ(character::State(player).nextPoint, 3);
    EXPECT_EQ(race().Update(), 0);
    EXPECT_TRUE(race().HasWon());
}

TEST_F(Races, RivalsJoinWithTheirCarsAndStopReleasesEverything) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}});
    race().Start(path);
    Body* a = Rival("a", {0, 100, 0});
    Body* b = Rival("b", {0, 200, 0});
    LevelObject* aCar = GroundStateTable()[a].vehicle;
    // A bit set beforehand shows that joining adds bit 29 to the flags and does not overwrite
    // them.
    vehicle::State(aCar).aiFlags = 0x1;
    TakeStandInCalls();
    ASSERT_EQ(race().AddRacer(a, path, 90.0f), 1);
    // The whole sequence is compared, so adding, dropping or reordering a call in AddRacer fails
    // here. The speed given as 90 reaches the car as 25, that is divided by 3.6.
    EXPECT_EQ(Calls(""), (std::vector<std::string>{
                             "Character::allowCatchup a", "Character::setMoveTarget a none",
                             "Vehicle::setTargetSpeed aCar 25 0", "Minimap::Add aCar 0", "Character::setPath a route",
                             "Character::setDriveReckless a 1", "Character::Flag a 800000"}));
    EXPECT_EQ(vehicle::State(aCar).aiFlags, 0x1u | (1u << 29));
    EXPECT_FLOAT_EQ(vehicle::State(aCar).raceSpeed, 25.0f);
    EXPECT_EQ(aCar->markerVariant, 0);
    ASSERT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(aCar));
    EXPECT_EQ(NativeMenuMgr::GetInstance()->mapPoints.back().mapIcon, 33);
    // A null racer is refused with 0 and takes no slot, so b can still join afterwards.
    EXPECT_EQ(race().AddRacer(nullptr, path, 90.0f), 0);
    ASSERT_EQ(race().AddRacer(b, path, 90.0f), 1);
    EXPECT_EQ(race().state, CheckpointRace::kRunning);
    // Passes point 0. As point 1 is the last, this update swaps the checkpoint marker for the
    // finish marker, so Stop has to clean up after a race already on its final stretch.
    Drive({0, 0, 0});
    race().Update();
    EXPECT_FALSE(CHudManager::GetInstance()->GetText(8).empty());
    // The race is not what fills this text here; the test does, to show that Stop clears 7 as well
    // as 8.
    CHudManager::GetInstance()->SetText(7, "0:42");

    TakeStandInCalls();
    race().Stop();
    EXPECT_EQ(race().state, CheckpointRace::kStopped);
    EXPECT_EQ(race().racerCount, 0);
    // The slots themselves must be null, not just the count zero, so that no pointer to a rival
    // outlives the race.
    for (LevelObject* r : race().racers) EXPECT_EQ(r, nullptr);
    for (Body* r : {a, b}) {
        EXPECT_EQ(character::State(r).path, nullptr);
        EXPECT_EQ(character::State(r).lastPassed, -1);
        EXPECT_EQ(character::State(r).passedCount, 0);
        EXPECT_FALSE(character::State(r).reckless);
        EXPECT_EQ(r->resets, 1);
        EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(GroundStateTable()[r].vehicle));
        // -1 means no variant; the car held variant 0 while it was marked.
        EXPECT_EQ(GroundStateTable()[r].vehicle->markerVariant, -1);
    }
    EXPECT_EQ(character::State(player).path, nullptr);
    EXPECT_EQ(race().finishers, 0);
    EXPECT_FALSE(checkpoint->IsActive());
    EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(checkpoint));
    // The checkpoint marker already left the minimap when point 0 was passed, yet Stop asks for
    // its removal again. Both markers are removed whichever one was showing.
    EXPECT_EQ(Calls("Minimap::Remove"),
              (std::vector<std::string>{"Minimap::Remove aCar", "Minimap::Remove bCar",
                                        "Minimap::Remove CheckpointRaceEnd_dummy", "Minimap::Remove CheckpointRace_dummy"}));
    EXPECT_EQ(CHudManager::GetInstance()->GetText(8), "");
    EXPECT_EQ(CHudManager::GetInstance()->GetText(7), "");
    EXPECT_EQ(race().GetTarget(), nullptr);
}

TEST_F(Races, AFourthRivalIsRefusedAndTheCountersKeepTheirValues) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}});
    // Set before Start, so the checks at the end cover Start and the three accepted rivals as well
    // as the refused one.
    race().racesTotal = 12;
    race().racesDone = 5;
    race().Start(path);
    for (const char* label : {"a", "b", "c"}) EXPECT_EQ(race().AddRacer(Rival(label, {}), path, 50.0f), 1);
    Body* fourth = Rival("d", {});
    TakeStandInCalls();
    EXPECT_EQ(race().AddRacer(fourth, path, 50.0f), 0);
    // No recorded call at all means the refusal comes before anything is done to the rival or its
    // car.
    EXPECT_TRUE(TakeStandInCalls().empty());
    EXPECT_EQ(race().racerCount, 3);
    EXPECT_EQ(race().racesTotal, 12);
    EXPECT_EQ(race().racesDone, 5);
    EXPECT_EQ(character::State(fourth).path, nullptr);
}

TEST_F(Races, MarkersAreFoundAgainAfterTheLevelsObjectsAreReloaded) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}});
    race().Start(path);
    EXPECT_EQ(race().checkpointMarker, checkpoint);
    // The level's objects go (the race was not stopped) and come again.
    race().SetRunning();
    manager->ClearAll();
    // The fixture's own pointers went stale with ClearAll too, so player, car, markers and path
    // are all made anew before the second Start.
    player = Add(new Body("player"), 0);
    SetPlayerObject(player);
    playerCar = Add(new Body("playerCar"), 0);
    GetPlayerState().currentVehicle = playerCar;
    checkpoint = Marker(CheckpointRace::kCheckpointMarkerName, 500);
    finish = Marker(CheckpointRace::kFinishMarkerName, 500);
    path = MakePath({{0, 0, 0}, {0, 10000, 0}});
    race().Start(path);
    // Start must look the markers up again by name and not keep the pointers from the first race.
    // The update below then uses the new finish marker by moving it to point 1.
    EXPECT_EQ(race().checkpointMarker, checkpoint);
    EXPECT_EQ(race().finishMarker, finish);
    Drive({0, 0, 0});
    EXPECT_EQ(race().Update(), 1);
    EXPECT_EQ(finish->GetPosition(), vector3d(0, 10000, 0));
}

TEST_F(Races, ARivalsTargetPastThePathsEndIsNoTarget) {
    Path* path = MakePath({{0, 0, 0}, {0, 10000, 0}, {0, 20000, 0}});
    race().Start(path);
    Body* rival = Rival("rival", {0, 20000, 0});
    race().AddRacer(rival, path, 80.0f);
    // More than 9000 from the nearest point, so the player passes nothing and each update below
    // returns 1.
    Drive({9000, 9000, 0});
    struct Case {
        int lastPassed;
        vector3d at;
        int lastAfter;
        int passedAfter;
    };
    // A rival aims at the point after lastPassed: -1 gives point 0 and 1 gives point 2. With three
    // points, 2 would give index 3, which does not exist, so nothing is passed even though the
    // rival stands on the last point. When a point is passed, lastPassed becomes its index and
    // passedCount grows by one.
    const Case cases[] = {
        {-1, {0, 0, 0}, 0, 1},       // point 0
        {1, {0, 20000, 0}, 2, 1},    // the last point
        {2, {0, 20000, 0}, 2, 0},    // past the end: no target
        {3, {0, 0, 0}, 0, 1},        // lastPassed = point count: point 0 again
        {7, {0, 0, 0}, 7, 0},        // further past: no target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastPassed);
        character::State(rival).lastPassed = c.lastPassed;
        character::State(rival).passedCount = 0;
        rival->SetPosition(c.at);
        EXPECT_EQ(race().Update(), 1);
        EXPECT_EQ(character::State(rival).lastPassed, c.lastAfter);
        EXPECT_EQ(character::State(rival).passedCount, c.passedAfter);
    }
}

// The marker turns +y onto the horizontal direction to the player's next path point, as GLM's
// shortest-arc rotation does; straight ahead and straight back are the identity and the half
// turn.
TEST_F(Races, TheMarkerTurnsFromYAsGlmsShortestArc) {
    // The fixed seed makes a failure repeatable, since a rerun draws the same pairs.
    std::mt19937 random(88);
    std::uniform_real_distribution<float> coordinate(-50000.0f, 50000.0f);
    for (int i = 0; i < 200; ++i) {
        const vector3d from(coordinate(random), coordinate(random), coordinate(random));
        const vector3d to(coordinate(random), coordinate(random), coordinate(random));
        Path* path = MakePath({from, to});
        race().Start(path);
        // Height is dropped before normalizing, because the marker only turns about the vertical
        // axis. For a direction of +x the expected quaternion is about (0, 0, -0.707, 0.707), a
        // quarter turn.
        const glm::vec3 d = glm::normalize(glm::vec3(to.X - from.X, to.Y - from.Y, 0.0f));
        // Skips directions within about 2.6 degrees of straight ahead or straight back. Near the
        // latter the shortest arc has no well-defined axis, so small rounding differences could
        // give different results; both extremes are checked exactly after the loop.
        if (d.y > 0.999f || d.y < -0.999f) continue;
        const glm::quat expected = glm::rotation(glm::vec3(0, 1, 0), d);
        const quarra::quaternion q = checkpoint->GetRotation();
        EXPECT_NEAR(q.X, expected.x, 1e-4f);
        EXPECT_NEAR(q.Y, expected.y, 1e-4f);
        EXPECT_NEAR(q.Z, expected.z, 1e-4f);
        EXPECT_NEAR(q.W, expected.w, 1e-4f);
        quarra::matrix4 m;
        q.getMatrix(m);
        // A second check that does not rely on comparing components with GLM: turning +y through
        // the engine's own matrix must give the direction itself, which also confirms the sense of
        // rotation.
        const vector3d turned = m.rotateVect({0, 1, 0});
        EXPECT_NEAR(turned.X, d.x, 1e-4f);
        EXPECT_NEAR(turned.Y, d.y, 1e-4f);
        manager->DestroyInList(path);
    }
    EXPECT_EQ(CheckpointRace::TurnFromY({0, 1, 0}), quarra::quaternion());
    // A half turn about z. W is the cosine of half of pi in single precision, which comes out as
    // this tiny negative number and not as exact zero.
    EXPECT_EQ(CheckpointRace::TurnFromY({0, -1, 0}), quarra::quaternion(0, 0, 1, -4.371139e-8f));
    // The heights differ in this path and the next, so getting exactly the identity and the half
    // turn shows that the slope does not tilt the marker.
    Path* ahead = MakePath({{10, 10, 0}, {10, 500, -40}});
    race().Start(ahead);
    EXPECT_EQ(checkpoint->GetRotation(), quarra::quaternion());
    Path* back = MakePath({{10, 10, 0}, {10, -500, 40}});
    race().Start(back);
    EXPECT_EQ(checkpoint->GetRotation(), quarra::quaternion(0, 0, 1, -4.371139e-8f));
}

} // namespace
