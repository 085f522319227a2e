// Getting into and out of a car: the sequences the frame's step runs, each step waiting for the
// end of its animation, on a car with door animations whose doors and seats a doors-and-seats
// table written by tools/vehicle_tables.py gives, with the player bound to the generated rig;
// the edges of the steps, and the player's controls and weapon around the seat.
#include "../Vehicles/DoorClipsKit.h"
#include "../World/LevelTestKit.h"
#include "CharacterRigKit.h"

#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/ControlHandlers/ControlHandlers.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/VehicleSeatActions.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"

#include "../../GameDataKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace animatorkit;
using quarra::vector3d;

using doorkit::DoorAnimator;

// The player, noting its lines.
class Rider : public Player {
public:
    // The flag goes to the base constructor just as WalledCar and Passenger pass it. The rig
    // template owns the Rider as c_, so each test starts with a fresh, empty list of sounds.
    Rider() : Player(false) {}
    // Stands in for the audio: it keeps the sound's number, drops the other two arguments and
    // returns 0. Tests then compare the whole list, so an extra or repeated line fails as well as
    // a missing one.
    int32_t PlaySound(int32_t sound, int32_t, int32_t) override {
        sounds.push_back(sound);
        return 0;
    }
    std::vector<int32_t> sounds;
};

// A character in the car's seat that has no model of its own.
class Passenger : public Character {
public:
    // The empty node gives the passenger a place in the scene graph but no clips to play, which is
    // why SeatActions::End needs its fallback on m_animEndAction.
    Passenger() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
};

// A car whose doors a wall may shut off from its inside.
class WalledCar : public Car {
public:
    WalledCar() : Car(false) {}
    // While walled is set, the short circuit refuses every door whatever the other arguments are,
    // and leaves out unwritten. Otherwise Car decides as usual.
    bool CanEnterByDoor(int32_t door, Character* character, int32_t* out, bool check) override {
        return !walled && Car::CanEnterByDoor(door, character, out, check);
    }
    // Raised after the character is seated and lowered right after the exit request, so it affects
    // that one request and no later entry.
    bool walled = false;
};

// Four doors (the front two animated, each leading to its seat), a hatch (door 4) to a fifth
// seat.
const char* kLayout = R"([
  {"doors": [{"node": "door_fl-node", "anim": "car_door_fl.bdae", "seats": [0, 1]},
             {"node": "door_fr-node", "anim": "car_door_fr.bdae", "seats": [1, 0]},
             {"node": "door_rl-node", "seats": [2]},
             {"node": "door_rr-node", "seats": [3]},
             {"node": "hatch-node", "anim": "car_hatch.bdae", "seats": [4]}],
   "seats": [{"node": "seat_0-node", "doors": [0, 0]}, {"node": "seat_1-node", "doors": [1, 1]},
             {"node": "seat_2-node", "doors": [2, 2]}, {"node": "seat_3-node", "doors": [3, 3]},
             {"node": "seat_4-node", "doors": [4, 4]}],
   "openSound": "door_open", "closeSound": "door_close"}
])";

// The members are public because the steps and cases are free lambdas that receive the fixture as
// an argument and work directly on c_, car_, type_ and victim_.
class SeatActions : public CharacterRig<Rider> {
public:
    std::string Tables() const override { return EveryIndexTablesJson(); }
    void SetUp() override {
        CharacterRig::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the rest would run on a half-built rig.
        if (HasFatalFailure()) return;
        VehicleDoorsAndSeats::Free();
        FactionsManager::GetInstance()->SetDefaults();
        CControlManager::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        // The maker ignores the file name and returns a new DoorAnimator for each call, so no clip
        // file is read and each animated door has its own time. It is global, so TearDown takes it
        // away again.
        SetSceneAnimationMaker([](const std::string&) -> quarra::RefPtr<quarra::ISceneNodeAnimator> {
            return quarra::RefPtr<quarra::ISceneNodeAnimator>(new DoorAnimator);
        });
        // Writes kLayout, passed on the tool's standard input, as the game's binary table. This
        // has to come before BuildSeatsAndDoors(0) below, which asks for entry 0, the only one in
        // the layout.
        ASSERT_TRUE(gametest::RunTool("vehicle_tables.py",
                                      "doors-and-seats " + kztest::shellQuote(app_.data() + "/VehicleDoorsAndSeats.gmap") +
                                          " -",
                                      kLayout));
        // Tests switch the kind to 5 or 6 to get another sort of vehicle from the same car, and
        // must put Car::kTypeId back afterwards if more cases follow.
        type_.kind = Car::kTypeId;
        type_.isVehicle = true;
        car_.name = "car";
        car_.metaType = &type_;
        car_.metaTypeIndex = 10;
        car_.sceneNode = new quarra::CEmptySceneNode(-1);
        // Doors on the car's sides, seats inside; the car stands at the origin.
        const struct {
            // The names must match the nodes named in kLayout, or the doors and seats have nothing
            // to bind to. Positions are relative to the car: side doors at x = -100 and 100, their
            // seats at -40 and 40, so each seat lies 60 inside its door.
            const char* name;
            vector3d at;
        } nodes[] = {{"door_fl-node", {-100, 50, 50}}, {"door_fr-node", {100, 50, 50}}, {"door_rl-node", {-100, -50, 50}},
                     {"door_rr-node", {100, -50, 50}}, {"hatch-node", {0, -220, 50}},  {"seat_0-node", {-40, 50, 40}},
                     {"seat_1-node", {40, 50, 40}},    {"seat_2-node", {-40, -50, 40}}, {"seat_3-node", {40, -50, 40}},
                     {"seat_4-node", {0, -150, 40}}};
        for (const auto& n : nodes) {
            quarra::RefPtr<quarra::ISceneNode> child(new quarra::CEmptySceneNode(-1));
            child->setName(n.name);
            child->setPosition(n.at);
            car_.sceneNode->addChild(child.get());
        }
        // The order matters: world positions are brought up to date first, then the seats and
        // doors are built from the table, and then those are bound to the nodes found under the
        // car.
        car_.sceneNode->updateAbsoluteTransformation(true);
        car_.BuildSeatsAndDoors(0);
        car_.BindDoorAndSeatNodes(car_.sceneNode.get());
        // The later tests index seat 4 and expect door steps, so a table that did not load stops
        // the test here rather than in a confusing place further on.
        ASSERT_EQ(car_.GetSeatCount(), 5);
        ASSERT_TRUE(car_.m_hasDoorAnims);
        // The player stands beside the driver's door.
        c_.LevelObject::SetPosition(vector3d(-160, 50, 0));
        // The qualified call above bypasses any override of SetPosition. It puts the player at x =
        // -160, 60 outside door 0 at x = -100 and level with it at y = 50, so an entry uses door 0
        // without a walk.
        c_.sceneNode->updateAbsoluteTransformation(0);
        c_.m_seat = -1;
        // The player holds the inventory it was made with (taking another left that one in use
        // in the weapon manager's pool for good, test after test).
        if (!c_.m_weapons) c_.m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        // Controls, weapon stowing, the tutorial and the heat of a carjack are checked for the
        // player, so c_ has to be registered as that object.
        SetPlayerObject(&c_);
        // Discards the calls noted during set-up, so a later count covers only what the test
        // itself caused.
        TakeStandInCalls();
    }
    // Unties the raw pointers between characters and car before either is destroyed. victim_ goes
    // first, then car_, while c_ belongs to the base and outlives both, so it must not keep a
    // pointer to the car.
    void TearDown() override {
        for (int32_t s = 0; s < car_.GetSeatCount(); ++s) car_.GetSeat(s)->occupant = nullptr;
        victim_.m_currentVehicle = nullptr;
        c_.m_targetVehicle = c_.m_previousVehicle = nullptr;
        // A player still seated hangs under a seat's node. Detaching it keeps the rig's node out
        // of the car's tree when that is released.
        if (c_.sceneNode && c_.sceneNode->getParent()) c_.sceneNode->getParent()->removeChild(c_.sceneNode.get());
        // Tests allocate these attributes themselves. Deleting null is harmless for those that did
        // not, and clearing the pointer keeps anything later from reaching the freed object.
        delete car_.physicAttributes;
        car_.physicAttributes = nullptr;
        car_.metaType = nullptr;
        SetSceneAnimationMaker(nullptr);
        VehicleDoorsAndSeats::Free();
        CControlManager::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        // Comes last because the lines above still use c_ and its scene node.
        CharacterRig::TearDown();
    }

    // The end of the character's whole-body animation, as the animator reports it, and the door
    // animations run to their ends.
    static void End(Character& c) {
        // Builds the report by hand from channel 0, with only the logical animation and its
        // description filled in, and hands it to the same callback the animator uses. The sequence
        // itself moves on at the next updateVehicleSequence.
        AnimationChannel ended;
        ended.logical = c.m_animator.m_channel[0].logical;
        ended.description = c.m_animator.m_channel[0].description;
        // A character without a model plays nothing: the step it waits for ends all the same.
        if (ended.logical < 0) ended.logical = c.m_animEndAction;
        Character::onAnimationEnd(&c, ended);
    }
    void Doors() {
        // Doors 2 and 3 have no "anim" in the layout and so no animator, hence the null check. The
        // others are advanced far enough to finish opening or closing in one go.
        for (int32_t d = 0; d < car_.GetDoorCount(); ++d)
            if (car_.GetDoor(d)->animator) car_.GetDoor(d)->animator->getController()->advance(1000.0f);
    }
    void InWater() {
        // Expects the car to have no attributes yet, since the pointer is overwritten.
        // EdgesOfTheSteps deletes them after each case.
        car_.physicAttributes = new PhysicAttributes(1, nullptr, false);
        car_.physicAttributes->parts[0].surface = 6;
    }

    MetaType type_;
    WalledCar car_;
    Passenger victim_;
};

// One step of a sequence: what happens, then what the character, the car and its driver's seat
// show.
struct Step {
    // All fields after run are expectations checked once it has finished. An animation of -1 means
    // nothing has been played yet, a step of 0 means no sequence step is under way, and want must
    // match the three vehicle request flags exactly.
    const char* what;
    std::function<void(SeatActions&)> run;
    int32_t step;
    int32_t animation;
    int32_t door;
    int32_t doorState;
    bool inSeat;
    uint32_t want;
};

// The state between these, 2, is written as a number in the steps: the door stands open once its
// opening animation has run out.
constexpr int32_t kClosed = 0, kOpening = 1, kClosing = 3;

// Each step continues from the state the one before it left, so the order of the list is part of
// the test. Failures are EXPECTs, so the first one reported is usually the cause of those after
// it.
void RunSequence(SeatActions& t, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.run(t);
        Rider& c = t.c_;
        EXPECT_EQ(c.m_vehicleStep, s.step);
        EXPECT_EQ(c.m_animator.m_channel[0].logical, s.animation);
        EXPECT_EQ(t.car_.GetDoor(s.door)->state, s.doorState);
        // Picks the seat from the door: door 0 is the first door of seat 0, and any other door is
        // taken to mean seat 4. The list can therefore use doors 0 and 4 only; door 1 would check
        // the wrong seat.
        EXPECT_EQ(t.car_.getOccupant(t.car_.GetSeat(0)->door0 == s.door ? 0 : 4) == &c, s.inSeat);
        EXPECT_EQ(c.m_wantFlags & (Character::kWantEnterVehicle | Character::kWantExitVehicle |
                                   Character::kWantEjectFromVehicle),
                  s.want);
    }
}

// A frame without an animation ending first, for the step right after a request, which has nothing
// to wait for.
const auto Frame = [](SeatActions& t) { t.c_.updateVehicleSequence(); };
// The character's animation and the doors must end before the frame runs, because the frame is
// what notices it. One such frame can pass through several steps: 107 seats the player and 104
// starts closing the door in the same call.
const auto EndThenFrame = [](SeatActions& t) {
    SeatActions::End(t.c_);
    t.Doors();
    t.c_.updateVehicleSequence();
};
constexpr uint32_t kEnter = Character::kWantEnterVehicle;
constexpr uint32_t kExit = Character::kWantExitVehicle;
constexpr uint32_t kEject = Character::kWantEjectFromVehicle;

} // namespace

// The request only raises the want flag; step and animation stay untouched until a frame runs. The
// flag then stays up through every step, even once the player is in the seat, and falls when the
// door has closed and the driving animation starts.
TEST_F(SeatActions, ANormalEntryRunsItsStepsOneAfterTheOther) {
    RunSequence(*this, {
        {"121: the request", [](SeatActions& t) { t.c_.requestVehicleEntry(true, &t.car_, false); }, 0, -1, 0,
         kClosed, false, kEnter},
        {"103: at the door, it opens", Frame, 103, Anim::VehicleUseDoor, 0, kOpening, false, kEnter},
        {"106: in", EndThenFrame, 106, Anim::VehicleEnter, 0, 2, false, kEnter},
        {"107 and 104: seated, the door closed from inside", EndThenFrame, 104, Anim::VehicleUseDoor, 0, kClosing,
         true, kEnter},
        {"124: seated", EndThenFrame, 0, Anim::VehicleDriver, 0, kClosed, true, 0},
    });
    EXPECT_TRUE(c_.isSeated());
    EXPECT_EQ(c_.m_seat, 0);
    EXPECT_EQ(c_.m_doorIndex, -1);
    // Despite its name this stays true while the character sits and turns false once it is out, so
    // it tells which side of the move the character is on.
    EXPECT_TRUE(c_.m_inSeatTransition);
    EXPECT_EQ(c_.m_stateFlags & (1u << 31), 0u) << "the vehicle action is over";
    EXPECT_EQ(c_.sceneNode->getParent(), car_.GetSeat(0)->dummy);
    // Channel 0 reports the generic VehicleEnter, while the clip behind it is swapped for the
    // door's own. For door 0 that is the left variant, so the step lists can name one animation
    // for all doors.
    EXPECT_EQ(c_.m_animator.m_set.entries[Anim::VehicleEnter], c_.m_animator.m_set.entries[Anim::VehicleEnterLeft])
        << "the generic animation points at the door's variant";
}

TEST_F(SeatActions, ANormalExitAnEjectionAndTheInstantForms) {
    // putInVehicle seats the player without running the steps. The ASSERT inside leaves only this
    // lambda, so the request after it would still be made.
    const auto seated = [](SeatActions& t) {
        t.c_.putInVehicle(&t.car_, false);
        ASSERT_TRUE(t.c_.isSeated());
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The cases differ in when the seat empties. A normal exit frees it as step -104 begins, the
    // negative number marking the door being closed from outside; an ejection frees it already at
    // 110, with the door never opened and the request flag still up.
    const std::vector<Case> cases = {
        {"a normal exit",
         {
             {"119 then 122", [&](SeatActions& t) { seated(t); t.c_.requestVehicleExit(true, false); }, 0,
              Anim::VehicleDriver, 0, kClosed, true, kExit},
             {"125 and 108: the door opens, out", Frame, 108, Anim::VehicleExit, 0, kOpening, true, kExit},
             {"109 and 104: out, the door closed behind", EndThenFrame, -104, Anim::VehicleUseDoor, 0, kClosing, false,
              0},
             {"126", EndThenFrame, 0, Anim::VehicleUseDoor, 0, kClosed, false, 0},
         }},
        {"an ejection",
         {
             {"119 then 122 forced", [&](SeatActions& t) { seated(t); t.c_.requestVehicleExit(false, true); }, 0,
              Anim::VehicleDriver, 0, kClosed, true, kEject},
             {"125 and 110", Frame, 110, Anim::VehicleEject, 0, kClosed, false, kEject},
             {"111 and 126", EndThenFrame, 0, Anim::VehicleEject, 0, kClosed, false, 0},
         }},
        {"119 and 120",
         {
             {"119", seated, 0, Anim::VehicleDriver, 0, kClosed, true, 0},
             {"120", [](SeatActions& t) { t.c_.leaveVehicleAtOnce(); }, 0, Anim::Idle, 0, kClosed, false, 0},
         }},
    };
    // Nothing is reset between cases: each relies on the one before having left the player fully
    // out, which the checks after RunSequence confirm.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunSequence(*this, k.steps);
        EXPECT_EQ(c_.m_currentVehicle, nullptr);
        EXPECT_EQ(c_.m_seat, -1);
        EXPECT_FALSE(c_.m_inSeatTransition);
        EXPECT_EQ(c_.m_stateFlags2 & 7u, 0u) << "leaving, ejecting and the door flag are over";
        for (int32_t s = 0; s < car_.GetSeatCount(); ++s) EXPECT_EQ(car_.getOccupant(s), nullptr);
        EXPECT_EQ(CControlManager::GetInstance()->current, CControlManager::GetInstance()->onFoot.get());
    }
}

// An occupied driver's seat adds step 114 between the open door and getting in. Thief and victim
// each run their own sequence, so the test drives the victim's frames by hand between the player's
// steps.
TEST_F(SeatActions, ACarjackThrowsTheDriverOutThenTakesItsSeat) {
    victim_.name = "driver";
    victim_.putInVehicle(&car_, true);
    ASSERT_EQ(car_.getOccupant(0), &victim_);
    TakeStandInCalls();
    RunSequence(*this, {
        {"121", [](SeatActions& t) { t.c_.requestVehicleEntry(true, &t.car_, false); }, 0, -1, 0, kClosed, false,
         kEnter},
        {"103", Frame, 103, Anim::VehicleUseDoor, 0, kOpening, false, kEnter},
        {"114: the driver is thrown out", EndThenFrame, 114, Anim::VehicleThrowDriverOut, 0, 2, false, kEnter},
    });
    // The throw itself takes the seated state away and makes the thief the victim's target.
    // Falling and clearing the seat are checked after the victim's own next frame.
    EXPECT_FALSE(victim_.isSeated());
    EXPECT_EQ(victim_.m_target, &c_);
    EXPECT_EQ(c_.sounds, (std::vector<int32_t>{32})) << "the player's line for a car";
    // The victim's own steps: 125 and 112, then 113 and 126.
    victim_.updateVehicleSequence();
    EXPECT_EQ(victim_.m_vehicleStep, 112);
    EXPECT_EQ(car_.getOccupant(0), nullptr);
    EXPECT_TRUE(victim_.m_isFallingDown);
    // The victim has no model, so End reports the animation its step waits for instead of one on
    // the channel.
    End(victim_);
    victim_.updateVehicleSequence();
    EXPECT_EQ(victim_.m_vehicleStep, 0);
    EXPECT_EQ(victim_.m_seat, -1);
    EXPECT_NE(victim_.m_stateFlags & (1u << 29), 0u) << "thrown out";
    // The player may go on now that the seat is free; the second step expects it as the occupant
    // of seat 0.
    RunSequence(*this, {
        {"106", EndThenFrame, 106, Anim::VehicleEnter, 0, 2, false, kEnter},
        {"107 and 104", EndThenFrame, 104, Anim::VehicleUseDoor, 0, kClosing, true, kEnter},
    });
}

// Each case covers one limit of the steps and starts from an empty car. The loop at the end resets
// the usual fields; whatever else a case changes, such as speed, kind or height, it has to restore
// itself.
TEST_F(SeatActions, EdgesOfTheSteps) {
    struct Case {
        const char* what;
        std::function<void(SeatActions&, Rider&)> run;
    };
    const std::vector<Case> cases = {
        {"a door above 3 has no variant: each step counts as done at once",
         [](SeatActions& t, Rider& c) {
             // Variants exist for doors 0 to 3 only, and -1 stands for none. The push-out is named
             // for the other side than the entry: door 0 gives PushOutRight but EnterLeft.
             EXPECT_EQ(VehicleDoorVariant(VehicleDoorStep::kOpenDoor, 4), -1);
             EXPECT_EQ(VehicleDoorVariant(VehicleDoorStep::kPushOut, 0), Anim::VehiclePushOutRight);
             EXPECT_EQ(VehicleDoorVariant(VehicleDoorStep::kEnter, -1), -1);
             c.m_doorIndex = 4;
             c.openVehicleDoor(&t.car_);
             // With no animation to wait for, the end is marked as reached straight away. Were it
             // left open, the sequence would wait for a callback that cannot come.
             EXPECT_EQ(c.m_animEndAction, -1);
             EXPECT_TRUE(c.m_animEndDone);
             EXPECT_TRUE(t.car_.isDoorOpening(4)) << "the door still opens";
             c.getInVehicle(&t.car_, 4);
             EXPECT_EQ(c.m_seat, 4);
             EXPECT_TRUE(c.m_inSeatTransition) << "in at once";
         }},
        {"a variant that does not start (its clip already plays) counts as done at once: its end never comes",
         [](SeatActions& t, Rider& c) {
             ASSERT_EQ(VehicleDoorVariant(VehicleDoorStep::kEnter, 0), Anim::VehicleEnterLeft);
             // Plays door 0's variant beforehand, so that getInVehicle asks for the very clip
             // channel 0 already has.
             c.setAnimation(Anim::VehicleEnterLeft, 1.0f, 0, &Character::onAnimationEnd, true);
             ASSERT_EQ(c.m_animator.m_channel[0].logical, Anim::VehicleEnterLeft);
             c.getInVehicle(&t.car_, 0);
             EXPECT_EQ(c.m_seat, 0);
             EXPECT_EQ(c.m_animEndAction, -1);
             EXPECT_TRUE(c.m_inSeatTransition) << "in at once";
         }},
        {"an invalid door leads to no seat and plays nothing",
         [](SeatActions& t, Rider& c) {
             // Door 9 is past the five doors. The seat stays -1 and sitInVehicle gives nobody a
             // seat, yet the move still counts as done and the passenger animation plays.
             c.getInVehicle(&t.car_, 9);
             EXPECT_EQ(c.m_seat, -1);
             EXPECT_TRUE(c.m_inSeatTransition);
             c.sitInVehicle(&t.car_, 9);
             for (int32_t s = 0; s < t.car_.GetSeatCount(); ++s) EXPECT_EQ(t.car_.getOccupant(s), nullptr);
             EXPECT_EQ(c.m_animator.m_channel[0].logical, Anim::VehiclePassenger);
             c.closeVehicleDoor(&t.car_);
             EXPECT_TRUE(c.m_animEndDone);
         }},
        {"in a water area no door animation plays and getting out ends swimming",
         [](SeatActions& t, Rider& c) {
             c.putInVehicle(&t.car_, false);
             t.InWater();
             c.requestVehicleExit(true, false);
             EXPECT_EQ(c.m_stateFlags2 & 4u, 0u) << "no door to close in water";
             // Leaving takes two frames here: the first moves the player out without waiting for
             // an animation, the second ends the sequence, lets go of the vehicle and picks the
             // swimming idle.
             c.updateVehicleSequence();
             EXPECT_EQ(c.m_animEndAction, -1);
             EXPECT_FALSE(c.m_inSeatTransition) << "out at once";
             c.updateVehicleSequence();
             EXPECT_EQ(c.m_animator.m_channel[0].logical, Anim::SwimIdle);
             EXPECT_EQ(c.m_currentVehicle, nullptr);
         }},
        {"122 without may-get-out does nothing",
         [](SeatActions& t, Rider& c) {
             c.putInVehicle(&t.car_, false);
             // Neither the normal nor the forced form gets past this flag. The loop does not reset
             // it, so the case sets it back to true itself.
             c.m_canGetOutOfVehicle = false;
             c.requestVehicleExit(true, true);
             EXPECT_EQ(c.m_wantFlags, 0u);
             EXPECT_TRUE(c.isSeated());
             c.m_canGetOutOfVehicle = true;
         }},
        {"above 18 km/h the exit is an ejection",
         [](SeatActions& t, Rider& c) {
             c.putInVehicle(&t.car_, false);
             // The speed is in metres a second: 5.0 * 3.6 = 18 km/h still gives a normal exit,
             // while 5.1 * 3.6 = 18.36 gives an ejection.
             t.car_.m_speed = 5.0f;
             c.requestVehicleExit(true, false);
             EXPECT_EQ(c.m_wantFlags & kExit, kExit) << "18 km/h exactly";
             c.putInVehicle(&t.car_, false);
             // The first request left its exit flag up. Without clearing it the second check would
             // see both flags.
             c.m_wantFlags = 0;
             t.car_.m_speed = 5.1f;
             c.requestVehicleExit(true, false);
             EXPECT_EQ(c.m_wantFlags & (kExit | kEject), kEject);
             t.car_.m_speed = 0.0f;
         }},
        {"a character thrown out of vehicle 36 does not fall",
         [](SeatActions& t, Rider& c) {
             // Vehicle 10 is the counter-example: same call, but the character falls. In both
             // cases the seat is freed.
             for (const int32_t id : {36, 10}) {
                 t.car_.metaTypeIndex = id;
                 c.putInVehicle(&t.car_, false);
                 c.m_doorIndex = 0;
                 c.m_isFallingDown = false;
                 c.getThrownOut(&t.car_);
                 EXPECT_EQ(c.m_isFallingDown, id != 36) << id;
                 EXPECT_EQ(t.car_.getOccupant(0), nullptr);
             }
             t.car_.metaTypeIndex = 10;
         }},
        {"a two-wheeler 400 high or more ejects its rider",
         [](SeatActions& t, Rider& c) {
             t.type_.kind = 5;
             // The limit includes 400 itself: 399 gives a normal exit, 400 an ejection, though
             // neither was asked for as forced.
             for (const float height : {399.0f, 400.0f}) {
                 t.car_.sceneNode->setPosition(vector3d(0, 0, height));
                 t.car_.sceneNode->updateAbsoluteTransformation(true);
                 c.putInVehicle(&t.car_, false);
                 c.m_wantFlags = 0;
                 c.requestVehicleExit(false, false);
                 EXPECT_EQ(c.m_wantFlags & (kExit | kEject), height < 400.0f ? kExit : kEject) << height;
             }
             t.type_.kind = Car::kTypeId;
             t.car_.sceneNode->setPosition(vector3d());
             t.car_.sceneNode->updateAbsoluteTransformation(true);
         }},
        {"with both doors of its seat shut off the character is put down beside the vehicle",
         [](SeatActions& t, Rider& c) {
             c.putInVehicle(&t.car_, false);
             // Refusing the doors after the player is seated leaves the request no way out, so it
             // finishes everything within the call: no steps run and no flag stays up.
             t.car_.walled = true;
             c.requestVehicleExit(true, false);
             t.car_.walled = false;
             EXPECT_EQ(c.m_currentVehicle, nullptr);
             EXPECT_FALSE(c.isSeated());
             EXPECT_EQ(c.m_wantFlags, 0u) << "no exit is wanted any more";
             EXPECT_EQ(t.car_.getOccupant(0), nullptr);
             EXPECT_EQ(c.m_animator.m_channel[0].logical, Anim::Idle);
         }},
        {"the player's second entry request withdraws the first",
         [](SeatActions& t, Rider& c) {
             c.requestVehicleEntry(true, &t.car_, false);
             EXPECT_EQ(c.m_wantFlags & kEnter, kEnter);
             EXPECT_NE(c.m_stateFlags2 & 4u, 0u);
             // For the player the same request works as a switch: the second one takes back the
             // flag, the chosen door and the door bit of m_stateFlags2.
             c.requestVehicleEntry(true, &t.car_, false);
             EXPECT_EQ(c.m_wantFlags & kEnter, 0u);
             EXPECT_EQ(c.m_doorIndex, -1);
             EXPECT_EQ(c.m_stateFlags2 & 4u, 0u);
         }},
        {"with no free seat 119 puts nobody in",
         [](SeatActions& t, Rider& c) {
             std::vector<std::unique_ptr<Passenger>> others;
             for (int32_t s = 0; s < t.car_.GetSeatCount(); ++s) {
                 others.push_back(std::make_unique<Passenger>());
                 others.back()->m_isScripted = true;
                 t.car_.GetSeat(s)->occupant = others.back().get();
             }
             c.putInVehicle(&t.car_, false);
             EXPECT_EQ(c.m_currentVehicle, nullptr);
             EXPECT_FALSE(c.isSeated());
             for (int32_t s = 0; s < t.car_.GetSeatCount(); ++s) {
                 EXPECT_EQ(t.car_.getOccupant(s), others[size_t(s)].get());
                 // The seats hold raw pointers to the passengers, which are destroyed when this
                 // lambda returns, so each seat is emptied before that.
                 t.car_.GetSeat(s)->occupant = nullptr;
             }
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.run(*this, c_);
        // Leaves first, while the vehicle and seat are still known, and only then wipes the flags
        // and steps. The other way round the car could keep an occupant that no longer knows about
        // it.
        if (c_.m_currentVehicle) c_.leaveVehicleAtOnce();
        delete car_.physicAttributes;
        car_.physicAttributes = nullptr;
        car_.resetDoors();
        c_.m_wantFlags = 0;
        c_.m_stateFlags = 0;
        c_.m_stateFlags2 = 0;
        c_.m_vehicleStep = 0;
        c_.m_doorIndex = -1;
        c_.m_inSeatTransition = false;
        c_.clearAnimEndAction();
    }
}

// A car whose interior is out of sight holds its seated occupants hidden each frame. Each way
// out, with the car's frame between the steps, leaves the character shown: the car held it again
// while it got out and let go of nobody once it was out, so the player stood beside the car unseen.
TEST_F(SeatActions, ACharacterTheCarHeldOutOfSightIsShownOnceOut) {
    struct Case {
        const char* what;
        std::function<void(SeatActions&)> ask;
    };
    const std::vector<Case> cases = {
        {"out of a car without door animations (the generated car's kind)",
         [](SeatActions& t) {
             t.car_.m_hasDoorAnims = false;
             t.c_.requestVehicleExit(false, false);
         }},
        {"out through an animated door", [](SeatActions& t) { t.c_.requestVehicleExit(false, false); }},
        {"ejected", [](SeatActions& t) { t.c_.requestVehicleExit(false, true); }},
        {"thrown out", [](SeatActions& t) {
             // Puts the player by hand into the state of a victim: a door chosen, the throw-out
             // bit set and the seated flag gone, so the next frame of its sequence throws it out.
             t.c_.m_doorIndex = 0;
             t.c_.m_stateFlags |= 1u << 30;
             t.c_.m_stateFlags &= ~uint32_t(Character::kStateSeated);
         }},
    };
    const auto carFrame = [this] {
        // The car's update runs before updateVisibility, so a hold it sets takes effect on the
        // node in the same frame. The qualified call runs Vehicle's own version, not an override.
        car_.Vehicle::Update(33.0f);
        c_.updateVisibility();
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c_.putInVehicle(&car_, false);
        carFrame();
        // Without this the final check would prove nothing, since a player never hidden would be
        // visible anyway.
        ASSERT_FALSE(c_.sceneNode->isVisible()) << "held while seated";
        k.ask(*this);
        // Goes on until the vehicle is let go and the step is back to 0. The limit of six frames
        // turns a stuck sequence into a failed assertion below instead of an endless loop.
        for (int frame = 0; frame < 6 && (c_.m_currentVehicle || c_.m_vehicleStep != 0); ++frame) {
            c_.updateVehicleSequence();
            carFrame();
            End(c_);
            Doors();
        }
        ASSERT_EQ(c_.m_currentVehicle, nullptr);
        // Extra frames after the exit, so that a car still holding the player once it is out would
        // be caught.
        for (int frame = 0; frame < 3; ++frame) {
            c_.updateVehicleSequence();
            carFrame();
        }
        EXPECT_EQ(c_.m_vehicleStep, 0);
        EXPECT_EQ(c_.m_stateFlags & Character::kStateHold, 0u);
        EXPECT_TRUE(c_.sceneNode->isVisible());
        c_.m_stateFlags = 0;
        c_.m_stateFlags2 = 0;
        c_.m_wantFlags = 0;
        c_.m_isFallingDown = false;
        car_.m_hasDoorAnims = true;
        car_.resetDoors();
    }
}

// What goes with the character into the seat and comes out with it: the shield's armour parts
// (hidden in a closed vehicle, held clear of a motorbike-like seat), its map marker (the vehicle
// shows it meanwhile), the vehicle's ground, and the kind's tutorial on the player's first ride.
TEST_F(SeatActions, ArmourPartsMarkerGroundAndTutorialGoWithTheSeat) {
    // Runs the same ride twice, once in a car and once in kind 5, and checks each item both seated
    // and after leaving. The managers used are shared between tests, so the end of the test
    // empties what is filled in here.
    GameObjectManager* objects = GameObjectManager::GetInstance();
    objects->markerSlots = {0};
    objects->markerIcons = {1};
    InGameTextLayout* texts = InGameTextLayout::GetInstance();
    texts->vehicleTutorials = 0;
    c_.m_damagePool = 5;
    quarra::RefPtr<quarra::ISceneNode> skulls[2] = {quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1)),
                                                    quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1))};
    for (int i = 0; i < 2; ++i) {
        c_.sceneNode->addChild(skulls[i].get());
        // Relies on the two skull slots being neighbours: i = 1 has to reach kFxSkulls2, which is
        // cleared by name at the end.
        c_.m_effects[Character::kFxSkulls1 + i].node = skulls[i];
    }
    ASSERT_NE(c_.physicAttributes, nullptr);
    car_.physicAttributes = new PhysicAttributes(1, nullptr, false);
    // Values that stand out, so that finding them on the player shows they came from the car. The
    // normal has length 1: 0.36 + 0.64.
    car_.physicAttributes->parts[0].triangle = 42;
    car_.physicAttributes->groundNormal = vector3d(0.0f, 0.6f, 0.8f);
    struct Case {
        const char* what;
        int32_t kind;
        bool shownSeated;
        vector3d seatedAt;
    };
    const Case cases[] = {
        {"a car", Car::kTypeId, false, vector3d()},
        {"a motorbike-like vehicle", 5, true, vector3d(0.0f, -20.0f, -80.0f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        type_.kind = k.kind;
        c_.SetMarker(0);
        c_.putInVehicle(&car_, false);
        for (const auto& skull : skulls) {
            EXPECT_EQ(skull->isVisible(), k.shownSeated);
            EXPECT_EQ(skull->getPosition(), k.seatedAt);
        }
        // The marker moves rather than being copied: the car has variant 0 during the ride and -1
        // after it, when the character has 0 again.
        EXPECT_EQ(car_.markerVariant, 0) << "the vehicle shows the character's marker";
        EXPECT_EQ(c_.physicAttributes->parts[0].triangle, 42u) << "the vehicle's ground";
        EXPECT_EQ(c_.physicAttributes->groundNormal, vector3d(0.0f, 0.6f, 0.8f));
        c_.requestVehicleExit(false, false);
        for (int frame = 0; frame < 6 && (c_.m_currentVehicle || c_.m_vehicleStep != 0); ++frame) {
            c_.updateVehicleSequence();
            End(c_);
            Doors();
        }
        ASSERT_EQ(c_.m_currentVehicle, nullptr);
        for (const auto& skull : skulls) {
            EXPECT_TRUE(skull->isVisible());
            EXPECT_EQ(skull->getPosition(), vector3d());
        }
        EXPECT_EQ(car_.markerVariant, -1);
        EXPECT_EQ(c_.markerVariant, 0) << "the character's again";
        c_.SetMarker(-1);
        c_.m_stateFlags = 0;
        c_.m_stateFlags2 = 0;
        car_.resetDoors();
    }
    // Both rides are over by now, so the single tutorial counted below also shows that the second
    // ride, of another kind, added none.
    type_.kind = Car::kTypeId;
    // The tutorial came with the first ride only.
    EXPECT_EQ(texts->vehicleTutorials, 1);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InGameTextLayout::ShowVehicleTutorial 4"), 1);
    for (const int32_t handle : {Character::kFxSkulls1, Character::kFxSkulls2}) c_.m_effects[handle].node = nullptr;
    for (const auto& skull : skulls) skull->remove();
    c_.m_damagePool = 0;
    objects->markerSlots.clear();
    objects->markerIcons.clear();
    texts->vehicleTutorials = 0;
}

// With both doors shut off the character is put down beside the vehicle on the walkway: on a
// ramp it stands up along the ground there, keeping its heading, its ground that ramp.
TEST_F(SeatActions, PutDownBesideTheVehicleItStandsUpAlongTheGround) {
    // The manager is declared before the scope that installs it, so it is destroyed after the
    // scope has ended and is never the current instance while gone.
    PhysicMgr mgr;
    leveltest::ScopedInstance scoped(mgr);
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    // Rising along x by half a unit a unit.
    const int p[4][3] = {{-800, -400, -400}, {800, -400, 400}, {800, 400, 400}, {-800, 400, -400}};
    // The two triangles share the edge from p[0] to p[2] and together cover the rectangle under
    // the car. The height is half of x, so the ground passes through the origin, where the car
    // stands.
    b.Triangle(levelfile::kSidewalk, p[0], p[1], p[2]);
    b.Triangle(levelfile::kSidewalk, p[0], p[2], p[3]);
    // Neighbour links and the tree are worked out from the finished triangles, so both calls come
    // after the last Triangle and before the level is read.
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    c_.putInVehicle(&car_, false);
    quarra::quaternion heading;
    heading.fromEulerRadians(0.0f, 0.0f, 0.5f);
    c_.SetRotation(heading);
    car_.walled = true;
    c_.requestVehicleExit(true, false);
    car_.walled = false;
    ASSERT_EQ(c_.m_currentVehicle, nullptr);
    quarra::matrix4 m;
    c_.GetRotation().getMatrix(m);
    const vector3d up = m.rotateVect(vector3d(0.0f, 0.0f, 1.0f)).normalize();
    // The ramp z = x / 2 has the normal (-0.5, 0, 1) divided by its length, the root of 1.25. So k
    // is about 0.894 and the expected up axis about (-0.447, 0, 0.894).
    const float k = 1.0f / std::sqrt(1.25f);
    EXPECT_NEAR(up.X, -0.5f * k, 1e-3f);
    EXPECT_NEAR(up.Y, 0.0f, 1e-3f);
    EXPECT_NEAR(up.Z, k, 1e-3f);
    // The heading is kept: the forward axis, flattened, still points 0.5 rad round.
    const vector3d x = m.rotateVect(vector3d(1.0f, 0.0f, 0.0f));
    // The tolerance leaves room for the tilt: laying the axis on the slope about y shortens its x
    // part by 0.894, so the flattened angle becomes atan2(0.479, 0.785), about 0.548 instead of
    // 0.5.
    EXPECT_NEAR(std::atan2(x.Y, x.X), 0.5f, 0.05f);
    EXPECT_NE(c_.physicAttributes->parts[0].triangle, kNoTriangle) << "its ground is the ramp";
}

TEST_F(SeatActions, ThePlayersControlsAndWeaponFollowTheSeat) {
    WeaponManager* weapons = WeaponManager::GetInstance();
    Weapon* bat = weapons->GiveWeapon(*c_.m_weapons, 3, true);
    ASSERT_NE(bat, nullptr);
    bat->weaponFlags |= Weapon::kFlagMelee;
    c_.selectWeapon(3);
    const Weapon* held = c_.getCurrentWeapon();
    ASSERT_NE(held, nullptr);
    const int32_t id = held->GetWeaponId();
    CControlManager* controls = CControlManager::GetInstance();
    // Starts from a settled on-foot state, so that the leave state seen after getting in comes
    // from the vehicle.
    controls->SetResting(CControlManager::kOnFoot);
    c_.putInVehicle(&car_, false);
    // The controls leave the on-foot handler for the driving one, which takes the car.
    EXPECT_EQ(controls->state, CControlManager::kStateLeave);
    EXPECT_EQ(controls->pendingType, CControlManager::kDriving);
    EXPECT_EQ(controls->driving->GetTarget(), &car_);
    EXPECT_EQ(c_.m_weaponBeforeVehicle, id) << "stowed";
    // The manager's own frames are not run here, so the change to driving is completed by hand.
    // Only then can leaving the car ask for the change back.
    controls->SetResting(CControlManager::kDriving);
    c_.leaveVehicleAtOnce();
    EXPECT_EQ(controls->state, CControlManager::kStateLeave);
    EXPECT_EQ(controls->pendingType, CControlManager::kOnFoot);
    EXPECT_EQ(c_.m_weaponBeforeVehicle, -1);
    ASSERT_NE(c_.getCurrentWeapon(), nullptr);
    EXPECT_EQ(c_.getCurrentWeapon()->GetWeaponId(), id) << "restored";
    // A forced entry starts the engine and plays the kind's line (a boat's here).
    type_.kind = 6;
    c_.sounds.clear();
    c_.putInVehicle(&car_, true);
    // Kind 6 gives sound 33, where throwing a driver out of a car gives 32.
    EXPECT_EQ(c_.sounds, (std::vector<int32_t>{33}));
    EXPECT_TRUE(Player::s_forcedEntry);
    EXPECT_EQ(car_.m_driveFlags & Vehicle::kDriveSpeedLocked, 0u);
    EXPECT_EQ(car_.getTargetSpeed(), car_.GetMaxSpeed());
    c_.leaveVehicleAtOnce();
    type_.kind = Car::kTypeId;
    // The flag is static and outlives the fixture, so a later test would otherwise start with a
    // forced entry.
    Player::s_forcedEntry = false;
}

TEST_F(SeatActions, ACarjackIsACrimeOfTheVictimsKind) {
    // Heat 9 for the plain carjack, 10 for a story character's.
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    MetaType story;
    // One script name is what sets this victim apart from a plain one, whose metaType is null.
    story.scriptNames = {0};
    // Heat is taken whatever an earlier test left: a race's freeze of the wanted level is not
    // part of its reset.
    wanted->Unfreeze();
    for (const bool storyVictim : {false, true}) {
        SCOPED_TRACE(storyVictim);
        wanted->Reset();
        // Eleven rows make the indexes 9 and 10 valid. Each of these holds its own index as heat
        // and the rest hold zero, so the heat read back tells which row was used.
        wanted->crimeTable.assign(11, std::vector<int32_t>(WantedLevelManager::kRowValues, 0));
        wanted->crimeTable[9][0] = 9;
        wanted->crimeTable[10][0] = 10;
        victim_.metaType = storyVictim ? &story : nullptr;
        victim_.putInVehicle(&car_, true);
        c_.sounds.clear();
        // Calls the step directly, without the entry sequence, so the heat and the line come from
        // the throw alone.
        c_.throwDriverOut(&car_, 0);
        EXPECT_EQ(wanted->GetHeat(), storyVictim ? 10 : 9);
        EXPECT_EQ(c_.sounds, (std::vector<int32_t>{32}));
        // Frees the driver's seat for the second pass, and the line after it drops the flags the
        // throw left on the victim.
        victim_.leaveVehicleAtOnce();
        victim_.m_stateFlags = 0;
    }
    // story is local to this test while victim_ lives on until the fixture is destroyed, so the
    // pointer must not stay.
    victim_.metaType = nullptr;
    wanted->Reset();
    wanted->crimeTable.clear();
}

TEST_F(SeatActions, LeavingTheVehicleEndsTheSideMissionsJob) {
    SideMissionManager::Create();
    SideMissionManager::current = SideMissionManager::taxiJob;
    // A job in the middle of a delivery, so that its end after leaving is a real change from a
    // running state.
    SideMissionManager::current->jobState = kJobDelivering;
    c_.putInVehicle(&car_, true);
    ASSERT_NE(SideMissionManager::current, nullptr) << "getting in keeps the job";
    c_.leaveVehicleAtOnce();
    EXPECT_EQ(SideMissionManager::current, nullptr);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
    SideMissionManager::Destroy();
}

TEST_F(SeatActions, TheScriptsLeaveAtOnceRunsTheCharactersOwnStep) {
    victim_.putInVehicle(&car_, true);
    // Confirms the node hangs under the seat first; otherwise the later check that it no longer
    // does would pass without the order doing anything.
    ASSERT_EQ(victim_.sceneNode->getParent(), car_.GetSeat(0)->dummy);
    actororders::leaveVehicleAtOnce(&victim_);
    EXPECT_EQ(victim_.m_currentVehicle, nullptr);
    EXPECT_EQ(car_.getOccupant(0), nullptr);
    EXPECT_NE(victim_.sceneNode->getParent(), car_.GetSeat(0)->dummy) << "out of the seat, not riding along";
    EXPECT_EQ(victim_.m_seat, -1);
}

TEST_F(SeatActions, TheScriptsOrderThePlayerInOnce) {
    // Since a second request from the player would withdraw the first, the flag still being up
    // shows that the order amounted to a single request.
    actororders::orderEnterVehicle(&c_, true, &car_, true);
    EXPECT_EQ(c_.m_wantFlags & kEnter, kEnter) << "not taken for a second request";
    EXPECT_EQ(c_.m_targetVehicle, &car_);
    // Drops the noted orders, which refer to the player and the car of this test, before both are
    // destroyed.
    actororders::ForgetAll();
}
