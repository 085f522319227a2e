// A character's conditions and script properties by id: every id of both tables from a fresh
// character and after the state it reads is set, the ids outside the tables, the drive
// manoeuvres' random picks, the burst timing, the engagement distances and the attack range.
#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using characterkit::Seat;
using quarra::vector3d;
namespace V = CharacterValue;

// The tests' starting time. It lies well above the offsets the rows subtract from it, such as kNow
// - 9999, so those unsigned stamps stay positive instead of wrapping round.
constexpr uint32_t kNow = 100000;

// A character that notes the seat requests a property makes.
class Actor : public Character {
public:
    // A position lives on the scene node, so an actor gets an empty one at once, before Make
    // places it.
    Actor() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
    // Replaces the real exit with a note of how it was asked for, so a test can count the requests
    // and read their arguments while the character stays where it is.
    void requestVehicleExit(bool closeDoor, bool atOnce) override {
        // The two arguments become one string: closing the door without haste gives "close",
        // leaving it open and going at once gives "keep now".
        exits.push_back(std::string(closeDoor ? "close" : "keep") + (atOnce ? " now" : ""));
    }
    // Answers the same for whatever object is offered, so a row that sets a target does not also
    // have to meet the rules for choosing one.
    bool canTarget(LevelObject*) const override { return acceptsTargets; }
    std::vector<std::string> exits;
    bool acceptsTargets = true;
};

// Public: the table rows' set-ups take the fixture.
class CharacterConditions : public leveltest::LevelObjects {
public:
    // Builds the state that the tests of this fixture share. The clock stands still at kNow until
    // a test moves it, the factions go back to their defaults because their manager outlives a
    // test, and the metatypes are registered here so that Make and MakeVehicle can refer to them
    // by the stored ids.
    CharacterConditions() : clock_(kNow) {
        FactionsManager::GetInstance()->SetDefaults();
        ped_ = AddMetaType("ped", 0);
        police_ = AddMetaType("police", 0, {1});
        hero_ = AddMetaType("hero", Character::kPlayerKind);
        car_ = AddMetaType("car", 4, {}, true);
        boat_ = AddMetaType("boat", 6, {}, true);
        jetpack_ = AddMetaType("jetpack", 41, {}, true);
        // Both flags are static and keep their value from one test to the next, so they are
        // cleared before a character is made.
        Character::s_playerArrested = false;
        Character::s_aimDebug = false;
    }
    // Takes things down in dependency order: the player pointer, the vehicles, what the actors
    // borrowed from managers, the actors, and last the physics world. Keep that order when adding
    // a resource, because the later steps free what the earlier ones still point at.
    ~CharacterConditions() override {
        // The registered player is one of the actors freed below, so the global pointer has to be
        // dropped first.
        SetPlayerObject(nullptr);
        // The vehicles first: they let go of their occupants on the occupants' side.
        vehicles_.clear();
        // Inventories and physics attributes were handed out by managers, so they go back here,
        // and each pointer is nulled at once so that the actor's own destructor finds nothing left
        // to let go of. The vehicle pointer is nulled because the vehicles are already gone.
        for (auto& c : actors_) {
            if (c->m_weapons) WeaponManager::GetInstance()->ReleaseInventory(c->m_weapons);
            c->m_weapons = nullptr;
            if (c->physicAttributes) DestroyPhysicAttributes(c->physicAttributes);
            c->physicAttributes = nullptr;
            c->m_currentVehicle = nullptr;
        }
        actors_.clear();
        // The world exists only when a test asked for one, as the CoverFree row does. It goes
        // after the actors, since a cover fixture held by an actor lives in it.
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        // The search flag sits in a singleton and would carry over into the next test. Peek can
        // answer null, and then there is nothing to reset.
        if (WantedLevelManager::Peek()) WantedLevelManager::Peek()->policeSearching = false;
    }

    // Makes a character that the fixture owns until its destructor runs. A negative metatype
    // stands for the pedestrian one, because a default argument can't name a member such as ped_.
    // The returned pointer stays good while more actors are added: the vector may move its
    // unique_ptrs, but not the actors themselves.
    Actor* Make(const char* label = "ped", int32_t metaType = -1, vector3d at = {}) {
        actors_.push_back(std::make_unique<Actor>());
        Actor* c = actors_.back().get();
        c->name = label;
        c->SetMetaType(metaType < 0 ? ped_ : metaType);
        c->SetPosition(at);
        return c;
    }
    // Makes an actor of the hero metatype and registers it as the player. Registration is global,
    // so a test that goes on with ordinary characters has to call SetPlayerObject(nullptr) first,
    // as the attack range test does after each row.
    Actor* MakePlayer() {
        Actor* p = Make("player", hero_);
        SetPlayerObject(p);
        return p;
    }
    // The vehicle is stored in vehicles_, which the destructor empties before the actors. With the
    // default position it stands at the origin, where Make also puts characters.
    TestVehicle* MakeVehicle(int32_t metaType, int32_t seats = 2, int32_t doors = 2, vector3d at = {}) {
        return characterkit::AddVehicle(vehicles_, "vehicle", metaType, at, seats, doors);
    }
    // A weapon of that kind in the character's hand.
    static Weapon* Arm(Character* c, int32_t kind, int32_t weaponFlags = 0, int32_t range = 1000) {
        // The inventory is acquired on first use, so arming a character twice adds to the same
        // one. The fixture's destructor hands it back.
        if (!c->m_weapons) c->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(kind, *c->m_weapons);
        w->weaponKind = kind;
        w->weaponFlags = weaponFlags;
        w->range = range;
        // The clip starts full, 10 of 10, so a row that needs an empty weapon has to set clip to 0
        // after this call.
        w->clipSize = 10;
        w->clip = 10;
        w->fireRate = 2;
        // The kind serves as the index in the inventory too. The inventory's selection and the
        // character's own weapon index are set together so that both name the same weapon.
        c->m_weapons->selectByIndex = true;
        c->m_weapons->selection = kind;
        c->m_weaponIndex = kind;
        return w;
    }
    // Puts the water surface at height 0 and the character at z, so a negative z is its depth. The
    // rows use -50 for being at water level and -500 for being under water. The call also moves
    // the character to x = 0 and y = 0, so a position given earlier is lost.
    static void GiveWater(Character* c, float z) {
        if (!c->physicAttributes) c->physicAttributes = new PhysicAttributes(1, nullptr, false);
        c->physicAttributes->waterLevel = 0.0f;
        c->SetPosition(vector3d(0, 0, z));
    }

    // Declared first, so it is destroyed last and the controlled time outlasts the other members.
    gameclock::ScopedClock clock_;
    std::vector<std::unique_ptr<TestVehicle>> vehicles_;
    std::vector<std::unique_ptr<Actor>> actors_;
    // Owns the paths that characters refer to by plain pointer. The destructor's body has already
    // cleared the actors when this member goes, so no character is left holding a freed path.
    std::vector<std::unique_ptr<Path>> paths_;
    int32_t ped_ = -1, police_ = -1, hero_ = -1, car_ = -1, boat_ = -1, jetpack_ = -1;
};

using Setup = std::function<void(CharacterConditions&, Actor&)>;

// One row of the condition table. The id is read twice on the same character: it must answer
// `fresh` before `setup` has run and `want` afterwards. Where the two differ, a condition that
// always gives the same answer fails one of the reads.
struct ConditionCase {
    int32_t id;
    int32_t fresh;
    Setup setup;
    int32_t want;
};

// The ids of either table; any other id must answer 0 and change nothing.
const std::set<int32_t> kTableIds = {
    0,   1,   2,   3,   4,   5,   6,   7,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  21,  23,
    24,  25,  27,  28,  30,  31,  33,  35,  36,  37,  38,  39,  41,  42,  43,  44,  45,  46,  47,  48,  49,
    50,  51,  52,  53,  54,  55,  56,  57,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  73,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
    138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 155, 156, 157, 158, 159,
    160, 163};

// Runs each row on a character of its own, so the fields set by one row can't colour the next. The
// managers and the physics world are shared by the whole test, though, and what a row changes
// there lasts until the test ends.
TEST_F(CharacterConditions, EveryConditionAnswersTheStateItReads) {
    using F = CharacterConditions;
    // Gives the subject a target standing at `at`. The subject itself stands at the origin, so the
    // length of that vector is the distance a range condition measures. The target is returned so
    // that a row can go on to change its state.
    auto target = [](F& f, Actor& c, vector3d at) {
        Actor* t = f.Make("target", -1, at);
        c.m_target = t;
        return t;
    };
    // The same for the character being followed, kept in a field of its own, so a row can set a
    // target and a leader at two different places.
    auto follow = [](F& f, Actor& c, vector3d at) {
        Actor* t = f.Make("leader", -1, at);
        c.m_followTarget = t;
        return t;
    };
    const std::vector<ConditionCase> cases = {
        {V::ScriptValue0, 0, [](F&, Actor& c) { c.m_scriptValue0 = 42; }, 42},
        {V::ScriptValue1, 0, [](F&, Actor& c) { c.m_scriptValue1 = -7; }, -7},
        {V::PathWaitLeft, 0, [](F&, Actor& c) { c.m_pathWaitLeft = 250; }, 250},
        {V::TargetIsEnemy, 0, [](F&, Actor& c) { c.m_targetIsEnemy = true; }, 1},
        {V::FollowsLeader, 0, [&](F& f, Actor& c) { follow(f, c, {}); }, 1},
        {V::IsScared, 0, [](F&, Actor& c) { c.m_isScared = true; }, 1},
        {V::InBoat, 0, [](F& f, Actor& c) { Seat(&c, f.MakeVehicle(f.boat_), 0); }, 1},
        {V::BareHanded, 1, [](F&, Actor& c) { Arm(&c, 12); }, 0},
        {V::WeaponEquipped, 0, [](F&, Actor& c) { c.m_weaponEquipped = true; }, 1},
        {V::MeleeChoice, 0,
         [](F&, Actor& c) {
             // Besides the melee flag, the weapon gets a scene node of its own for this row.
             Arm(&c, 2, Weapon::kFlagMelee)->sceneNode = new quarra::CEmptySceneNode(-1);
         },
         1},
        {V::WeaponEmpty, 0, [](F&, Actor& c) { Arm(&c, 12)->clip = 0; }, 1},
        {V::HasAmmo, 0,
         [](F&, Actor& c) {
             Arm(&c, 12);
             c.m_weapons->unlimitedAmmo = true;
         },
         1},
        {V::MayFireNow, 0,
         [](F&, Actor& c) {
             Arm(&c, 12);
             // Equal bounds fix the burst at 500. It began 10 before the present time, so 490 of
             // it are left and the character is still firing.
             c.m_burstLengthMin = c.m_burstLengthMax = 500;
             c.m_burstTimer = int32_t(kNow) - 10;
             c.m_burstLength = 500;
         },
         1},
        {V::WeaponShown, 1, [](F&, Actor& c) { c.m_hideWeapon = true; }, 0},
        {V::TargetInEngageRange, 0,
         [&](F& f, Actor& c) {
             // 150 units away with an engage distance of 200, so the target lies within it.
             target(f, c, {150, 0, 0});
             c.m_engageDistance = 200;
         },
         1},
        {V::TargetBeyondEngageRange, 0,
         [&](F& f, Actor& c) {
             // 1500 units away against a weapon range of 1000, so the target lies beyond the
             // distance at which this weapon engages.
             target(f, c, {1500, 0, 0});
             Arm(&c, 12, 0, 1000);
         },
         1},
        {V::IsAlerted, 0, [](F&, Actor& c) { c.m_isAlerted = true; }, 1},
        {V::FollowTargetSeated, 0,
         [&](F& f, Actor& c) { Seat(follow(f, c, {}), f.MakeVehicle(f.car_), 0); }, 1},
        {V::FollowTargetFar, 0, [&](F& f, Actor& c) { follow(f, c, {301, 0, 0}); }, 1},
        {V::FollowTargetNear, 0, [&](F& f, Actor& c) { follow(f, c, {200, 0, 0}); }, 1},
        {V::FollowTargetClose, 0, [&](F& f, Actor& c) { follow(f, c, {125, 0, 0}); }, 1},
        {V::TargetNearFollowTarget, 0,
         [&](F& f, Actor& c) {
             // The target is 3000 units from the leader, who stands at the origin beside the
             // subject. That still counts as near.
             target(f, c, {0, 3000, 0});
             follow(f, c, {});
         },
         1},
        {V::FollowTargetRuns, 0,
         [&](F& f, Actor& c) { follow(f, c, {})->m_stateFlags |= Character::kStateRunBackward; }, 1},
        {V::DoorSeatTakeable, 0,
         [](F& f, Actor& c) {
             c.m_targetVehicle = f.MakeVehicle(f.car_);
             c.m_doorIndex = 1;
         },
         1},
        {V::OwnSeatDoorTakeable, 0,
         [](F& f, Actor& c) {
             // The wanted seat, number 1, is already taken by an occupant who may not be thrown
             // out of the vehicle, and the condition is still expected to answer 1.
             TestVehicle* v = f.MakeVehicle(f.car_);
             c.m_targetVehicle = v;
             c.m_seat = 1;
             Actor* occupant = f.Make("occupant");
             Seat(occupant, v, 1);
             occupant->m_isThrowableOutOfVehicle = false;
         },
         1},
        {V::TargetWithin1500, 0, [&](F& f, Actor& c) { target(f, c, {1500, 0, 0}); }, 1},
        {V::TargetCatchable, 0, [&](F& f, Actor& c) { target(f, c, {100, 0, 0}); }, 1},
        {V::TargetUnderWater, 0, [&](F& f, Actor& c) { GiveWater(target(f, c, {}), -500.0f); }, 1},
        {V::SeatedAsDriver, 0, [](F& f, Actor& c) { Seat(&c, f.MakeVehicle(f.car_), 0); }, 1},
        {V::Seated, 0, [](F& f, Actor& c) { Seat(&c, f.MakeVehicle(f.car_), 1); }, 1},
        {V::Condition39, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateCondition39; }, 1},
        {V::EnteringVehicle, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantHijackVehicle; }, 1},
        {V::Property42, 0, [](F&, Actor& c) { c.m_property42 = true; }, 1},
        {V::IsKnockOut, 0, [](F&, Actor& c) { c.m_isKnockOut = true; }, 1},
        {V::IsFallingDown, 0, [](F&, Actor& c) { c.m_isFallingDown = true; }, 1},
        {V::IsGettingUp, 0, [](F&, Actor& c) { c.m_isGettingUp = true; }, 1},
        {V::IsLyingDown, 0, [](F&, Actor& c) { c.m_isLyingDown = true; }, 1},
        {V::LyingTimeout, 0, [](F&, Actor& c) { c.m_lyingTimeout = true; }, 1},
        {V::TargetLyingDown, 0, [&](F& f, Actor& c) { target(f, c, {})->m_isLyingDown = true; }, 1},
        {V::TargetFallingDown, 0, [&](F& f, Actor& c) { target(f, c, {})->m_isFallingDown = true; }, 1},
        // The stub flag is always clear, so a target getting up never counts.
        {V::TargetGettingUp, 0, [&](F& f, Actor& c) { target(f, c, {})->m_isGettingUp = true; }, 0},
        {V::OnFire, 0, [](F&, Actor& c) { c.m_onFire = true; }, 1},
        {V::AtWaterLevel, 0, [](F&, Actor& c) { GiveWater(&c, -50.0f); }, 1},
        {V::UnderWater, 0, [](F&, Actor& c) { GiveWater(&c, -500.0f); }, 1},
        {V::Moving, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateMoving; }, 1},
        {V::IsAiming, 0, [](F&, Actor& c) { c.m_isAiming = true; }, 1},
        {V::Climbing, 0, [](F&, Actor& c) { c.m_climbStage = 3; }, 1},
        {V::LightBody, 0, [](F&, Actor& c) { c.m_lightBody = true; }, 1},
        {V::Reloading, 0, [](F&, Actor& c) { c.m_property60b = true; }, 1},
        {V::Property60, 0, [](F&, Actor& c) { c.m_property60 = true; }, 1},
        {V::WeaponUsed, 0, [](F&, Actor& c) { c.m_weaponUseTime = 5; }, 1},
        {V::WeaponIdle, 1, [](F&, Actor& c) { c.m_weaponUseTime = kNow - 1499; }, 0},
        // The vehicle's own answer: its siren.
        {V::VehicleProperty, 0,
         [](F& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_);
             Seat(&c, v, 0);
             v->m_driveFlags |= Vehicle::kDriveSiren;
         },
         1},
        {V::TargetOnJetpack, 0, [&](F& f, Actor& c) { Seat(target(f, c, {}), f.MakeVehicle(f.jetpack_, 1, 0), 0); }, 1},
        {V::InAttackRange, 0, [&](F& f, Actor& c) { c.m_secondaryTarget = f.Make("other", -1, {300, 0, 0}); }, 1},
        {V::TargetWithin600, 0, [&](F& f, Actor& c) { target(f, c, {600, 0, 0}); }, 1},
        {V::TargetInAttackRange, 0, [&](F& f, Actor& c) { target(f, c, {200, 0, 0}); }, 1},
        {V::TargetInShortRange, 0, [&](F& f, Actor& c) { target(f, c, {0, 300, 0}); }, 1},
        {V::TargetVehicleNear, 0,
         [&](F& f, Actor& c) { Seat(target(f, c, {}), f.MakeVehicle(f.car_, 2, 2, {1000, 0, 0}), 0); }, 1},
        {V::MayEngage, 1,
         [&](F& f, Actor& c) { target(f, c, {}); }, 0},
        {V::SquadMayEngage, 1, [&](F& f, Actor& c) { target(f, c, {}); }, 0},
        {V::TimedFlag, 1, [](F&, Actor& c) { c.m_stampTime2 = kNow - 9999; }, 0},
        {V::CanFlinch, 1, [](F&, Actor& c) { c.m_canFlinch = false; }, 0},
        {V::HasReachableDestination, 0, [](F&, Actor& c) { c.m_hasDestination = true; }, 1},
        {V::LookAheadPoint, 0,
         [](F& f, Actor& c) {
             // The vehicle faces -y; the point lies ahead of it and of the character's steering.
             Seat(&c, f.MakeVehicle(f.car_), 0);
             // The attributes are created by hand because the row needs a path follower with its
             // flag raised. Both points have a negative y, the follower's at 1000 units and the
             // steering point at 50, so they lie in the same direction from the origin.
             c.physicAttributes = new PhysicAttributes(1, nullptr, false);
             c.physicAttributes->path.followerFlag = 1;
             c.physicAttributes->path.followerPoint = vector3d(0, -1000, 0);
             c.m_steerPoint = vector3d(0, -50, 0);
         },
         1},
        {V::VehicleStatusBit19, 0,
         [](F& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_);
             Seat(&c, v, 0);
             // The row raises bit 19 alone, so it shows that the condition reads this bit of the
             // driven vehicle's flags.
             v->m_driveFlags |= 1u << 19;
         },
         1},
        {V::VehicleStatusPair, 0,
         [](F& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_);
             Seat(&c, v, 0);
             // The pair is two seat numbers, 0 and 1, and the subject sits in the first of them.
             v->m_swapSeatA = 0;
             v->m_swapSeatB = 1;
         },
         1},
        {V::Property79, 0, [](F&, Actor& c) { c.m_stateFlags2 |= Character::kState2Property79; }, 1},
        {V::HasPathOrGuardZone, 0, [](F&, Actor& c) { c.m_guardZoneRadius = 10.0f; }, 1},
        {V::PathKeptAtEnd, 0,
         [](F& f, Actor& c) {
             // The fixture owns the path and the character only points at it, so the path has to
             // be stored in paths_ rather than made as a local of this lambda.
             f.paths_.push_back(std::make_unique<Path>(false));
             c.m_nextPath = f.paths_.back().get();
             c.m_pathKeepAtEnd = true;
         },
         1},
        {V::PathSpeedMode1, 0,
         [](F& f, Actor& c) {
             f.paths_.push_back(std::make_unique<Path>(false));
             c.m_path = f.paths_.back().get();
             c.m_pathSpeedMode = 1;
         },
         1},
        {V::DriveReckless, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateDriveReckless; }, 1},
        {V::PerformingPitManeuver, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 6; }, 1},
        {V::PerformingOvertakeManeuver, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 1; }, 1},
        {V::PerformingCutoffManeuver, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 8; }, 1},
        {V::PerformingBumpManeuver, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 4; }, 1},
        {V::PerformingLayBackManeuver, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 7; }, 1},
        {V::PerformingCopStop, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 9; }, 1},
        {V::BoatAground, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateBoatAground; }, 1},
        {V::TargetAlive, 0, [&](F& f, Actor& c) { target(f, c, {}); }, 1},
        {V::TargetSeated, 0, [&](F& f, Actor& c) { Seat(target(f, c, {}), f.MakeVehicle(f.car_), 1); }, 1},
        {V::HasTargetVehicle, 0, [](F& f, Actor& c) { c.m_targetVehicle = f.MakeVehicle(f.car_); }, 1},
        {V::LeftSinkingVehicle, 0, [](F&, Actor& c) { c.m_leftSinkingVehicle = true; }, 1},
        {V::PollForCover, 0, [](F&, Actor& c) { c.m_pollForCover = true; }, 1},
        // The cover in use holds someone else.
        {V::CoverFree, 1,
         [](F& f, Actor& c) {
             // The body keeps the address of this record as its user data, and the body lives
             // until the fixture's destructor takes the world down. A plain local would be gone as
             // soon as the lambda returned, hence the static.
             static BodyUserRecord record;
             // Set again on each run, because a static record would otherwise still name an
             // occupant freed with an earlier fixture.
             record.coverCharacter = f.Make("occupant");
             // The world is made on demand and may already be there. The fixture's destructor
             // destroys it, body and fixture included.
             if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
             ph::BodyDef def;
             def.userData = &record;
             ph::phBody* body = PhysicMgr::GetWorld()->CreateBody(&def);
             ph::phCircleShape circle;
             circle.radius = 1.0f;
             ph::FixtureDef fixture;
             fixture.shape = &circle;
             c.m_coverFixture = body->CreateFixture(&fixture);
         },
         0},
        {V::InCover, 0, [](F&, Actor& c) { c.m_inCover = true; }, 1},
        {V::InCoverStance, 0, [](F&, Actor& c) { c.m_coverStance = 1; }, 1},
        {V::CoverFacesTarget, 1, [&](F& f, Actor& c) { target(f, c, {}); }, 0},
        {V::KnockedFromAbove, 0, [](F&, Actor& c) { c.m_knockDirection = 7; }, 1},
        {V::Property102, 0, [](F&, Actor& c) { c.m_property102 = true; }, 1},
        {V::Property103, 0, [](F&, Actor& c) { c.m_property103 = true; }, 1},
        {V::Property104, 0, [](F&, Actor& c) { c.m_property104 = true; }, 1},
        {V::FactionGroup0, 1, [](F&, Actor& c) { c.m_factionGroup = 1; }, 0},
        {V::FactionGroup1, 0, [](F&, Actor& c) { c.m_factionGroup = 1; }, 1},
        {V::CanFight, 0, [](F&, Actor& c) { c.m_forceScriptedRole = true; }, 1},
        {V::CanCombatMove, 1, [](F&, Actor& c) { c.m_canCombatMove = false; }, 0},
        {V::CanUseVehiclesInCombat, 1, [](F&, Actor& c) { c.m_canUseVehiclesInCombat = false; }, 0},
        {V::CanUseCoversInCombat, 1, [](F&, Actor& c) { c.m_canUseCoversInCombat = false; }, 0},
        {V::AnimEndDone, 1, [](F&, Actor& c) { c.setAnimEndAction(3, false); }, 0},
        {V::AnimEndAction, -1, [](F&, Actor& c) { c.m_animEndAction = 3; }, 3},
        {V::HeldDoorOpen, 0,
         [](F& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_);
             c.m_targetVehicle = v;
             c.m_doorIndex = 1;
             // A door counts as held when it is reserved and the reservation names this very
             // character, so both fields are set. State 2 is the open door here, while the
             // HeldDoorMoving row uses state 3.
             v->GetDoor(1)->reserved = true;
             v->GetDoor(1)->reservedBy = &c;
             v->GetDoor(1)->state = 2;
         },
         1},
        {V::HeldDoorClosed, 0,
         [](F& f, Actor& c) {
             // Getting in: the door of its seat, held or not.
             c.m_targetVehicle = f.MakeVehicle(f.car_);
             c.m_inSeatTransition = true;
             c.m_seat = 1;
         },
         1},
        {V::DriverDoorTakeable, 0,
         [](F& f, Actor& c) {
             // Makes faction 2 hostile to faction 0, so that the driver seated below is an enemy
             // of the subject, whose own faction is left as created. The relation stays in the
             // manager for the rows that follow, and the next fixture's SetDefaults clears it.
             FactionsManager::GetInstance()->SetRelation(0, 2, -1);
             TestVehicle* v = f.MakeVehicle(f.car_);
             c.m_targetVehicle = v;
             c.m_doorIndex = 0;
             v->GetDoor(0)->reserved = true;
             v->GetDoor(0)->reservedBy = &c;
             v->GetDoor(0)->flags[1] = true;
             Actor* driver = f.Make("driver");
             driver->m_faction = 2;
             Seat(driver, v, 0);
         },
         1},
        {V::HeldDoorMoving, 0,
         [](F& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_);
             c.m_targetVehicle = v;
             c.m_doorIndex = 0;
             v->GetDoor(0)->reserved = true;
             v->GetDoor(0)->reservedBy = &c;
             v->GetDoor(0)->state = 3;
         },
         1},
        {V::AtHeldDoor, 0,
         [](F& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_, 2, 2, {0, 0, 0});
             c.m_targetVehicle = v;
             c.m_doorIndex = 0;
             v->GetDoor(0)->reserved = true;
             v->GetDoor(0)->reservedBy = &c;
             // The vehicle's own node stands in for the door's, which puts the door at the origin.
             // The character is then placed 60 units from it, near enough to count as being at the
             // door.
             v->GetDoor(0)->node = v->sceneNode.get();
             c.SetPosition({60, 0, 0});
         },
         1},
        {V::InSeatTransition, 0, [](F&, Actor& c) { c.m_inSeatTransition = true; }, 1},
        {V::IsScripted, 0, [](F&, Actor& c) { c.m_forceScripted = true; }, 1},
        {V::IsDead, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateDying; }, 1},
        {V::ActionTimeReached, 1, [](F&, Actor& c) { c.m_nextActionTime = kNow + 1; }, 0},
        {V::IsArrested, 0, [](F&, Actor& c) { c.m_arrestForced = true; }, 1},
        {V::Property124, 0, [](F&, Actor& c) { c.m_property124 = true; }, 1},
        {V::TargetArrested, 0, [&](F& f, Actor& c) { target(f, c, {})->m_isBusted = true; }, 1},
        {V::TargetProperty124, 0, [&](F& f, Actor& c) { target(f, c, {})->m_property124 = true; }, 1},
        {V::TargetSeatedInVehicle, 0, [&](F& f, Actor& c) { Seat(target(f, c, {}), f.MakeVehicle(f.car_), 0); }, 1},
        {V::MayIdleAct, 1, [](F&, Actor& c) { c.m_manualLock = true; }, 0},
        {V::CloseToTarget, 0, [](F&, Actor& c) { c.m_closeToTarget = true; }, 1},
        {V::AtLookPoint, 1,
         [](F&, Actor& c) {
             // The character's own look point must be switched on, or there is nothing to walk to
             // and the answer stays 1. At 101 units away it has not been reached; the look point
             // test has one 7 units away that counts as reached.
             c.m_ownLookPoint = true;
             c.m_lookPoint = vector3d(101, 0, 0);
         },
         0},
        {V::Falling, 0, [](F&, Actor& c) { c.m_fallState = 3; }, 1},
        {V::FallingWalking, 0, [](F&, Actor& c) { c.m_fallState = 1; }, 1},
        {V::FallingRunning, 0,
         [](F&, Actor& c) {
             // Fall state 1 stands for both ways of falling. With the run flag it reads as falling
             // while running, and without it, as in the row above, as falling while walking.
             c.m_fallState = 1;
             c.m_stateFlags |= Character::kStateRunForward;
         },
         1},
        {V::FallState6, 0, [](F&, Actor& c) { c.m_fallState = 6; }, 1},
        {V::FallState2, 0, [](F&, Actor& c) { c.m_fallState = 2; }, 1},
        {V::FallState8, 0, [](F&, Actor& c) { c.m_fallState = 8; }, 1},
        {V::FallState9, 0, [](F&, Actor& c) { c.m_fallState = 9; }, 1},
        {V::WantToEnterVehicle, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantEnterVehicle; }, 1},
        {V::WantToExitVehicle, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantExitVehicle; }, 1},
        {V::WantToHijackVehicle, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantHijackVehicle; }, 1},
        {V::WantToEjectFromVehicle, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantEjectFromVehicle; }, 1},
        {V::WantToCloseVehicleDoor, 0,
         [](F&, Actor& c) { c.m_stateFlags2 |= Character::kState2WantToCloseVehicleDoor; }, 1},
        {V::InMelee, 0, [](F&, Actor& c) { c.m_meleeCombo = 1; }, 1},
        {V::MayShoot, 0,
         [](F&, Actor& c) {
             // Three things are given together: a weapon in hand, the wish to attack and the wish
             // to use deadly force.
             Arm(&c, 12);
             c.m_wantFlags |= Character::kWantAttack | Character::kWantUseDeadlyForce;
         },
         1},
        {V::WantToUseDeadlyForce, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantUseDeadlyForce; }, 1},
        {V::WantToAttack, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantAttack; }, 1},
        {V::WantToTakeCover, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantTakeCover; }, 1},
        {V::WantToMoveInCoverLeft, 0, [](F&, Actor& c) { c.m_coverMoveRequest = 1; }, 1},
        {V::WantToMoveInCoverRight, 0, [](F&, Actor& c) { c.m_coverMoveRequest = 2; }, 1},
        {V::Property150, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantProperty150; }, 1},
        {V::PoliceTarget, 0, [](F& f, Actor& c) { c.SetMetaType(f.police_); }, 1},
        {V::WantToCover, 0, [](F&, Actor& c) { c.m_wantFlags |= Character::kWantCover; }, 1},
        {V::WantToRun, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateRunForward; }, 1},
        {V::WantToDrive, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateWantToDrive; }, 1},
        {V::UnderWaterToo, 0, [](F&, Actor& c) { GiveWater(&c, -500.0f); }, 1},
        {V::RunningBackward, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateRunBackward; }, 1},
        {V::WalkingBackward, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateWalkBackward; }, 1},
        {V::WantToFollowTarget, 0,
         [&](F& f, Actor& c) {
             // The wish to follow is set together with somebody to follow, since the flag is about
             // a leader.
             follow(f, c, {});
             c.m_stateFlags |= Character::kStateWantToFollowTarget;
         },
         1},
        {V::WantToFlee, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateWantToFlee; }, 1},
    };
    // Collects the ids that have a row, so that the loop at the end can name a table id that was
    // left out. An id added to kTableIds therefore needs a row here, or a place among the
    // exceptions there.
    std::set<int32_t> covered;
    for (const ConditionCase& row : cases) {
        Actor* c = Make("subject");
        // Read before the set-up, on an untouched character, so a changed default shows up apart
        // from a changed condition.
        EXPECT_EQ(c->GetValue(row.id), row.fresh) << "fresh, id " << row.id;
        row.setup(*this, *c);
        EXPECT_EQ(c->GetValue(row.id), row.want) << "id " << row.id;
        covered.insert(row.id);
    }
    // Every condition id has its row (the property-only ids aside).
    for (int32_t id : kTableIds)
        if (id != V::WeaponUsedNow && id != V::CrashCorrect && id != V::TargetVehicleProperty)
            EXPECT_TRUE(covered.count(id)) << "no row for condition " << id;
}

// The fields a property may touch, to compare before and after.
std::vector<int64_t> Snapshot(const Character& c) {
    // Widens the fields to one number type so that two states compare as plain vectors. Only what
    // is listed here is compared, so a field that a property newly writes should be added. The
    // target is reduced to whether there is one, which means that swapping it for another goes
    // unnoticed.
    return {c.m_scriptValue0, c.m_scriptValue1, int64_t(c.m_weaponUseTime), c.m_crashCorrectState, c.m_isScared,
            c.m_property42, c.m_isKnockOut, c.m_isFallingDown, c.m_isGettingUp, c.m_isLyingDown, c.m_lyingTimeout,
            int64_t(c.m_stateFlags), int64_t(c.m_stateFlags2), int64_t(c.m_wantFlags), c.m_lightBody,
            c.m_property60, c.m_property60b, c.m_timedFlag, c.m_driveManoeuvre, c.m_target != nullptr,
            c.m_leftSinkingVehicle, c.m_pollForCover, c.m_knockDirection, c.m_property103, c.m_property104,
            c.m_canFight, c.m_isScripted, c.m_property124, c.m_ownLookPoint, c.m_doorIndex, c.m_attackRequested,
            c.m_targetIsEnemy, c.m_coverMoveRequest, c.m_coverLeft, int64_t(c.m_lyingTime), int64_t(c.m_lyingTime2),
            c.m_faceTowards};
}

// One row of the property table. `before` prepares the character, `value` is passed to
// SetProperty, and `check` looks at the fields themselves, because a property often writes more
// than the condition with the same id reads.
struct PropertyCase {
    int32_t id;
    int32_t value;
    Setup before;
    std::function<void(const Actor&)> check;
};

// Checks what each property writes, side effects included: clearing the wish to enter a vehicle
// also gives up the door, and stopping to get up also ends lying down. Rows that test clearing
// first raise the state, since otherwise they would pass without SetProperty doing anything.
TEST_F(CharacterConditions, EveryPropertySetsItsFields) {
    using F = CharacterConditions;
    auto none = [](F&, Actor&) {};
    const std::vector<PropertyCase> cases = {
        {V::ScriptValue0, 9, none, [](const Actor& c) { EXPECT_EQ(c.m_scriptValue0, 9); }},
        {V::ScriptValue1, -3, none, [](const Actor& c) { EXPECT_EQ(c.m_scriptValue1, -3); }},
        {V::WeaponUsedNow, 0, none, [](const Actor& c) { EXPECT_EQ(c.m_weaponUseTime, kNow); }},
        {V::CrashCorrect, 0, [](F&, Actor& c) { c.m_crashCorrectState = 0; },
         [](const Actor& c) { EXPECT_EQ(c.m_crashCorrectState, 2); }},
        {V::IsScared, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_isScared); }},
        {V::Property42, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_property42); }},
        {V::IsKnockOut, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_isKnockOut); }},
        {V::IsFallingDown, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_isFallingDown); }},
        {V::IsGettingUp, 0,
         [](F&, Actor& c) { c.m_isGettingUp = c.m_isLyingDown = true; },
         [](const Actor& c) { EXPECT_FALSE(c.m_isGettingUp || c.m_isLyingDown); }},
        {V::IsLyingDown, 1, [](F&, Actor& c) { c.m_lyingTime = c.m_lyingTime2 = 77; },
         [](const Actor& c) {
             EXPECT_TRUE(c.m_isLyingDown);
             // Both times start at 77, so one comparison covers the two: the sum is 154 if neither
             // was reset, 77 if one was, and 0 only when both were.
             EXPECT_EQ(c.m_lyingTime + c.m_lyingTime2, 0u);
         }},
        {V::LyingTimeout, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_lyingTimeout); }},
        {V::Moving, 1, [](F&, Actor& c) { c.m_faceTowards = false; },
         [](const Actor& c) {
             EXPECT_TRUE(c.m_stateFlags & Character::kStateMoving);
             // `before` switched this off, so finding it on shows that setting the moving state
             // turns it on as well.
             EXPECT_TRUE(c.m_faceTowards);
         }},
        {V::LightBody, 0,
         [](F&, Actor& c) {
             c.m_lightBody = true;
             // The mass starts at 1 so that the check can tell a rewritten mass from one left
             // alone: clearing the light body must put 5e-5 there.
             c.m_mass = 1.0f;
         },
         [](const Actor& c) {
             EXPECT_FALSE(c.m_lightBody);
             EXPECT_FLOAT_EQ(c.m_mass, 5e-5f);
         }},
        {V::Property60, 1, [](F&, Actor& c) { c.m_property60b = true; },
         [](const Actor& c) {
             EXPECT_TRUE(c.m_property60);
             EXPECT_FALSE(c.m_property60b);
         }},
        {V::VehicleProperty, 1, [](F& f, Actor& c) { Seat(&c, f.MakeVehicle(f.car_), 0); },
         [](const Actor& c) { EXPECT_EQ(c.m_currentVehicle->GetValue(V::VehicleProperty), 1); }},
        {V::TimedFlag, 0, none, [](const Actor& c) { EXPECT_FALSE(c.m_timedFlag); }},
        {V::LookAheadPoint, 1, [](F&, Actor& c) { c.physicAttributes = new PhysicAttributes(1, nullptr, false); },
         [](const Actor& c) { EXPECT_EQ(c.physicAttributes->path.followerFlag, 1); }},
        {V::Property79, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_stateFlags2 & Character::kState2Property79); }},
        {V::DriveReckless, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_stateFlags & Character::kStateDriveReckless); }},
        {V::PerformingPitManeuver, 1, none,
         [](const Actor& c) { EXPECT_TRUE(c.m_driveManoeuvre == 5 || c.m_driveManoeuvre == 6); }},
        {V::PerformingOvertakeManeuver, 1, none,
         [](const Actor& c) { EXPECT_TRUE(c.m_driveManoeuvre == 1 || c.m_driveManoeuvre == 2); }},
        {V::PerformingCutoffManeuver, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_driveManoeuvre, 8); }},
        {V::PerformingBumpManeuver, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_driveManoeuvre, 4); }},
        {V::PerformingLayBackManeuver, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_driveManoeuvre, 7); }},
        {V::PerformingCopStop, 0, [](F&, Actor& c) { c.m_driveManoeuvre = 9; },
         [](const Actor& c) { EXPECT_EQ(c.m_driveManoeuvre, 0); }},
        {V::TargetAlive, 0, [](F& f, Actor& c) { c.m_target = f.Make("t"); },
         [](const Actor& c) { EXPECT_EQ(c.m_target, nullptr); }},
        {V::LeftSinkingVehicle, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_leftSinkingVehicle); }},
        {V::PollForCover, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_pollForCover); }},
        {V::KnockedFromAbove, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_knockDirection, 7); }},
        {V::Property103, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_property103); }},
        {V::Property104, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_property104); }},
        {V::CanFight, 1,
         [](F& f, Actor& c) {
             // Turning the ability to fight on does more than set the flag. A character without a
             // target takes over the player's, so the row needs a registered player who has one.
             c.m_canFight = false;
             f.MakePlayer()->m_target = f.Make("players target");
         },
         [](const Actor& c) {
             EXPECT_TRUE(c.m_canFight);
             // An ASSERT returns only from this lambda, which is enough to keep the next line from
             // reading a null target; the loop then goes on with the next row.
             ASSERT_NE(c.m_target, nullptr);
             EXPECT_EQ(c.m_target->name, "players target");
         }},
        {V::IsScripted, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_isScripted); }},
        {V::Property124, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_property124); }},
        {V::AtLookPoint, 1, none, [](const Actor& c) { EXPECT_TRUE(c.m_ownLookPoint); }},
        {V::WantToEnterVehicle, 0,
         [](F&, Actor& c) {
             // Raises three things of which the property names only one. Clearing the wish to
             // enter must also reset the door to -1 and drop the wish to close it.
             c.m_wantFlags |= Character::kWantEnterVehicle;
             c.m_doorIndex = 2;
             c.m_stateFlags2 |= Character::kState2WantToCloseVehicleDoor;
         },
         [](const Actor& c) {
             EXPECT_EQ(c.m_wantFlags, 0u);
             EXPECT_EQ(c.m_doorIndex, -1);
             EXPECT_EQ(c.m_stateFlags2, 0u);
         }},
        // Setting it starts the exit (closing the door behind) and stores no bit.
        {V::WantToExitVehicle, 1, none,
         [](const Actor& c) {
             EXPECT_EQ(c.exits, std::vector<std::string>{"close"});
             EXPECT_EQ(c.GetValue(V::WantToExitVehicle), 0);
         }},
        {V::WantToHijackVehicle, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_wantFlags, uint32_t(Character::kWantHijackVehicle)); }},
        {V::WantToEjectFromVehicle, 0, [](F&, Actor& c) { c.m_stateFlags |= Character::kStateSeated; },
         [](const Actor& c) { EXPECT_EQ(c.m_stateFlags & Character::kStateSeated, 0u); }},
        {V::WantToCloseVehicleDoor, 1, none,
         [](const Actor& c) { EXPECT_EQ(c.m_stateFlags2, uint32_t(Character::kState2WantToCloseVehicleDoor)); }},
        {V::WantToUseDeadlyForce, 1, none,
         [](const Actor& c) { EXPECT_EQ(c.m_wantFlags, uint32_t(Character::kWantUseDeadlyForce)); }},
        {V::WantToAttack, 1, none,
         [](const Actor& c) {
             // This works on a fresh character because it is able to fight from the start; the
             // attack test shows the same call refused when it isn't.
             EXPECT_EQ(c.m_wantFlags, uint32_t(Character::kWantAttack));
             EXPECT_TRUE(c.m_attackRequested);
         }},
        {V::WantToTakeCover, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_wantFlags, uint32_t(Character::kWantTakeCover)); }},
        {V::WantToMoveInCoverLeft, 1, none,
         [](const Actor& c) {
             // Setting the left move writes the request and also turns the character to the left
             // side. The row below clears the right move and expects that side to be dropped
             // again.
             EXPECT_EQ(c.m_coverMoveRequest, 1);
             EXPECT_TRUE(c.m_coverLeft);
         }},
        {V::WantToMoveInCoverRight, 0, [](F&, Actor& c) { c.m_coverLeft = true; },
         [](const Actor& c) {
             EXPECT_EQ(c.m_coverMoveRequest, 0);
             EXPECT_FALSE(c.m_coverLeft);
         }},
        {V::Property150, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_wantFlags, uint32_t(Character::kWantProperty150)); }},
        {V::WantToCover, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_wantFlags, uint32_t(Character::kWantCover)); }},
        {V::WantToRun, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_stateFlags, uint32_t(Character::kStateRunForward)); }},
        {V::WantToDrive, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_stateFlags, uint32_t(Character::kStateWantToDrive)); }},
        {V::RunningBackward, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_stateFlags, uint32_t(Character::kStateRunBackward)); }},
        {V::WalkingBackward, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_stateFlags, uint32_t(Character::kStateWalkBackward)); }},
        {V::WantToFollowTarget, 1, none,
         [](const Actor& c) { EXPECT_EQ(c.m_stateFlags, uint32_t(Character::kStateWantToFollowTarget)); }},
        {V::WantToFlee, 1, none, [](const Actor& c) { EXPECT_EQ(c.m_stateFlags, uint32_t(Character::kStateWantToFlee)); }},
        {V::TargetVehicleProperty, 1, [](F& f, Actor& c) { c.m_targetVehicle = f.MakeVehicle(f.car_); },
         [](const Actor& c) { EXPECT_EQ(c.m_targetVehicle->GetValue(V::TargetVehicleProperty), 1); }},
    };
    for (const PropertyCase& row : cases) {
        // The checks are lambdas that know nothing of their row, so the trace puts the property's
        // id into the failure message.
        SCOPED_TRACE("property " + std::to_string(row.id));
        Actor* c = Make("subject");
        row.before(*this, *c);
        c->SetProperty(row.id, row.value);
        row.check(*c);
    }
    // Ids outside both tables answer 0 and change nothing, on a character with every flag up.
    Actor* busy = Make("busy");
    // Bits 0 to 30 are up, apart from the dying and dead ones. With flags already raised, an id
    // that wrongly cleared one would change the snapshot.
    busy->m_stateFlags = 0x7FFFFFFF & ~uint32_t(Character::kStateDying | Character::kStateDead);
    busy->m_stateFlags2 = 0xF;
    // Bits 1 to 9, which leaves bit 0 clear.
    busy->m_wantFlags = 0x3FE;
    busy->m_scriptValue0 = 5;
    // Taken once before the loop, so a change made by one id stays visible in the comparisons for
    // all the ids after it.
    const std::vector<int64_t> before = Snapshot(*busy);
    // These are the gaps in the table between 0 and 163, with one id below it and two above.
    for (int32_t id : {-1, 8, 20, 22, 26, 29, 32, 34, 40, 58, 74, 91, 119, 154, 161, 162, 164, 1000}) {
        EXPECT_EQ(busy->GetValue(id), 0) << id;
        busy->SetProperty(id, 1);
        // The snapshot is compared after both writes. Setting a flag that is already up would not
        // show, but this last write of 0 would drop it, and that does.
        busy->SetProperty(id, 0);
        EXPECT_EQ(Snapshot(*busy), before) << id;
    }
    // A wider sweep that only reads, from -5 to 199, guided by kTableIds instead of a written
    // list.
    for (int32_t id = -5; id < 200; ++id)
        if (!kTableIds.count(id)) EXPECT_EQ(busy->GetValue(id), 0) << id;
}

// Two of the manoeuvres stand for a pair of values, of which setting the property picks one at
// random. Clearing must recognise both values of its pair and leave another manoeuvre alone.
TEST_F(CharacterConditions, ManoeuvresPickAtRandomAndClearOnlyTheirOwn) {
    // Set twice, the pit manoeuvre stays one of its two values and both show up over seeds.
    std::set<int32_t> seen;
    // Sixteen seeds give the random pick enough chances to land on each value; with one fixed
    // seed, a pick that is always the same would go unnoticed.
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::srand(seed);
        Actor* c = Make();
        c->SetProperty(V::PerformingPitManeuver, 1);
        // The second call meets a manoeuvre already in progress and must leave a value of the same
        // pair, not step beyond it.
        c->SetProperty(V::PerformingPitManeuver, 1);
        ASSERT_TRUE(c->m_driveManoeuvre == 5 || c->m_driveManoeuvre == 6) << c->m_driveManoeuvre;
        EXPECT_EQ(c->GetValue(V::PerformingPitManeuver), 1);
        seen.insert(c->m_driveManoeuvre);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{5, 6}));

    // `id` is cleared while `current` is running, and `after` is what must be left. Clearing the
    // pit manoeuvre turns 6 into 0 but leaves 8, which belongs to the cutoff.
    struct Case {
        int32_t id;
        int32_t current;
        int32_t after;
    };
    for (const Case& k : std::vector<Case>{{V::PerformingPitManeuver, 8, 8},
                                           {V::PerformingPitManeuver, 6, 0},
                                           {V::PerformingOvertakeManeuver, 5, 5},
                                           {V::PerformingOvertakeManeuver, 2, 0},
                                           {V::PerformingCutoffManeuver, 8, 0},
                                           {V::PerformingCutoffManeuver, 4, 4},
                                           {V::PerformingBumpManeuver, 4, 0},
                                           {V::PerformingLayBackManeuver, 9, 9}}) {
        Actor* c = Make();
        c->m_driveManoeuvre = k.current;
        c->SetProperty(k.id, 0);
        EXPECT_EQ(c->m_driveManoeuvre, k.after) << k.id << " at " << k.current;
    }
}

TEST_F(CharacterConditions, AttackNeedsCanFightAndExitIsNeverStored) {
    Actor* c = Make();
    // A character that can't fight refuses the order altogether: neither the wish nor the request
    // is stored, so nothing is waiting to fire once it can fight again.
    c->m_canFight = false;
    c->SetProperty(V::WantToAttack, 1);
    EXPECT_EQ(c->m_wantFlags, 0u);
    EXPECT_FALSE(c->m_attackRequested);
    EXPECT_EQ(c->GetValue(V::WantToAttack), 0);

    c->m_canFight = true;
    // Raised by hand to show that calling the attack off also stops treating the target as an
    // enemy.
    c->m_targetIsEnemy = true;
    c->SetProperty(V::WantToAttack, 1);
    EXPECT_EQ(c->GetValue(V::WantToAttack), 1);
    c->SetProperty(V::WantToAttack, 0);
    EXPECT_EQ(c->GetValue(V::WantToAttack), 0);
    EXPECT_FALSE(c->m_targetIsEnemy);

    // Setting this property is a request and not a state: it calls requestVehicleExit once, and
    // the condition with the same id still reads 0 afterwards.
    c->SetProperty(V::WantToExitVehicle, 1);
    EXPECT_EQ(c->exits.size(), 1u);
    EXPECT_EQ(c->GetValue(V::WantToExitVehicle), 0);
    // SetProperty never stores this bit, so the test raises it directly. Clearing has to remove it
    // without asking for a second exit.
    c->m_wantFlags |= Character::kWantExitVehicle;
    c->SetProperty(V::WantToExitVehicle, 0);
    EXPECT_EQ(c->GetValue(V::WantToExitVehicle), 0);
    EXPECT_EQ(c->exits.size(), 1u) << "clearing asks for no exit";
}

TEST_F(CharacterConditions, FollowTargetDistanceLimitsBySeatAndAttack) {
    // `far` is the expected answer for a leader at `distance`. The limits are on the squared
    // distance and must be exceeded: 300 gives exactly 90000 and is not far, 301 gives 90601 and
    // is. Attacking on foot the limit is 900000, between 948 (898704) and 949 (900601); attacking
    // while seated it is 250000000, between 15811 and 15812.
    struct Case {
        bool seated;
        bool attacking;
        float distance;
        int32_t far;
    };
    // 23: above 90000 on foot (300 units), 25000000 seated (5000 units), ten times while attacking.
    const std::vector<Case> cases = {
        {false, false, 300.0f, 0}, {false, false, 301.0f, 1}, {true, false, 5000.0f, 0}, {true, false, 5001.0f, 1},
        {true, true, 5001.0f, 0},  {true, true, 15811.0f, 0}, {true, true, 15812.0f, 1}, {false, true, 948.0f, 0},
        {false, true, 949.0f, 1},
    };
    for (const Case& k : cases) {
        // The follower stays at the origin, so placing the leader along y makes `distance` the
        // exact distance between them.
        Actor* leader = Make("leader", -1, {0, k.distance, 0});
        Actor* c = Make("follower");
        c->m_followTarget = leader;
        if (k.seated) {
            // The seated character's place is its vehicle's.
            Seat(c, MakeVehicle(car_), 0);
        }
        if (k.attacking) c->m_wantFlags |= Character::kWantAttack;
        EXPECT_EQ(c->GetValue(V::FollowTargetFar), k.far)
            << "seated " << k.seated << " attacking " << k.attacking << " at " << k.distance;
    }
}

TEST_F(CharacterConditions, BurstsKeepTheirBoundsAndTiming) {
    // Equal bounds: every burst lasts exactly that long, and the waits too.
    Actor* c = Make();
    Arm(c, 12);
    // Equal bounds leave the random draw a single result, so the expected spans are exact: 300 of
    // firing, then 200 of waiting.
    c->m_burstLengthMin = c->m_burstLengthMax = 300;
    c->m_burstWaitMin = c->m_burstWaitMax = 200;
    std::srand(7);
    // Each entry holds the time of a change and the state that began then. The first poll is
    // always entered, whatever it answers.
    std::vector<std::pair<uint32_t, bool>> edges;
    bool last = false;
    for (uint32_t t = 0; t < 3000; t += 10) {
        // The firing state moves on only when it is asked, so the test steps the clock by hand and
        // asks at each step.
        clock_.now = kNow + t;
        const bool firing = c->burstFiring();
        if (t == 0 || firing != last) edges.push_back({t, firing});
        last = firing;
    }
    // With a cycle of 500 in a run of 3000, six edges is a modest demand. It keeps the loop below
    // from passing with nothing to check.
    ASSERT_GE(edges.size(), 6u);
    // Leaves out the first span, which starts with the run and not with a change, and the last
    // edge, whose span has no end yet.
    for (size_t i = 1; i + 1 < edges.size(); ++i) {
        const uint32_t span = edges[i + 1].first - edges[i].first;
        // Each change comes on the first poll at or after the end (10 ms polls).
        EXPECT_EQ(span, edges[i].second ? 300u : 200u) << i;
    }

    // Over a seeded run with ranges, the bursts and waits each fall within their range and the
    // draws follow rand: the same seed gives the same timeline.
    auto run = [&](unsigned seed) {
        // Each run gets a new character and starts the clock at kNow again, so two runs share
        // nothing but the seed and can be compared change by change.
        Actor* r = Make();
        Arm(r, 12);
        r->m_burstLengthMin = 100;
        r->m_burstLengthMax = 400;
        r->m_burstWaitMin = 50;
        r->m_burstWaitMax = 500;
        // Seeded just before the polling, so the draws made while polling begin at the same place
        // in the sequence for the same seed.
        std::srand(seed);
        std::vector<uint32_t> changes;
        // Starting from "not firing" means that the first recorded change is the start of a burst.
        // The checks on even and odd entries below depend on this.
        bool prev = false;
        for (uint32_t t = 0; t < 20000; t += 10) {
            clock_.now = kNow + t;
            const bool firing = r->GetValue(V::MayFireNow) != 0;
            if (firing != prev) changes.push_back(t);
            prev = firing;
        }
        return changes;
    };
    // Equal seeds must repeat the timeline and different ones must not, which shows that the
    // lengths are really drawn.
    const std::vector<uint32_t> a = run(11);
    EXPECT_EQ(a, run(11));
    EXPECT_NE(a, run(12));
    // The longest cycle the checks allow is 410 + 510 = 920, which fits 21 times into the run, so
    // twenty changes are reached even with long draws.
    ASSERT_GE(a.size(), 20u);
    // a[0] starts a burst (from 0 it is either at once or after the first wait).
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        // Even entries start a burst and odd ones a wait. The end of either is noticed up to one
        // 10 ms poll late, so the upper limits are 400 + 10 and 500 + 10.
        const uint32_t span = a[i + 1] - a[i];
        if (i % 2 == 0) {
            EXPECT_GE(span, 100u) << i;
            EXPECT_LE(span, 410u) << i;
        } else {
            EXPECT_GE(span, 50u) << i;
            EXPECT_LE(span, 510u) << i;
        }
    }
}

TEST_F(CharacterConditions, EngageDistancesFollowHealthAndNeverDivideByZero) {
    // `want` is the distance for a weapon with a range of 1000. At half health and a factor of 0.5
    // it is 0.5 × (2 - 0.5) = 0.75, giving 750, so a hurt character engages from further off. A
    // factor of 2 is cut to 1, and the range itself is never passed.
    struct Case {
        int32_t health;
        int32_t maxHealth;
        float factor;
        float want;
    };
    // range × min(1, factor × (2 − health / max)); a maximum of 0 or less counts as unhurt.
    const std::vector<Case> cases = {
        {100, 100, 0.5f, 500.0f}, {50, 100, 0.5f, 750.0f}, {0, 100, 0.5f, 1000.0f},
        {0, 0, 0.5f, 500.0f},     {10, -5, 0.8f, 800.0f},  {100, 100, 2.0f, 1000.0f},
    };
    for (const Case& k : cases) {
        Actor* c = Make();
        Arm(c, 12, 0, 1000);
        c->m_health = k.health;
        c->m_maxHealth = k.maxHealth;
        // Both factors get the same value, so the near and the far distance must come out equal
        // and one expected number serves for both.
        c->m_engageFactorNear = k.factor;
        c->m_engageFactorFar = k.factor;
        EXPECT_FLOAT_EQ(c->engageDistanceNear(), k.want) << k.health << "/" << k.maxHealth;
        EXPECT_FLOAT_EQ(c->engageDistanceFar(), k.want) << k.health << "/" << k.maxHealth;
    }
    // A melee weapon uses its melee reach out of cover, its range in cover.
    Actor* c = Make();
    // Range 1000 and reach 150 lie far apart, so the result tells which was used. With a factor of
    // 1, the product is capped at 1 for a character whose health is no higher than its maximum, so
    // health plays no part here.
    Weapon* bat = Arm(c, 3, Weapon::kFlagMelee, 1000);
    bat->meleeDistance = 150;
    c->m_engageFactorFar = 1.0f;
    EXPECT_FLOAT_EQ(c->engageDistanceFar(), 150.0f);
    c->m_inCover = true;
    EXPECT_FLOAT_EQ(c->engageDistanceFar(), 1000.0f);
}

TEST_F(CharacterConditions, AttackRangeByEngageDistanceWeaponAndSeat) {
    // `asTarget` makes the other character the attacker's target as well, which is what triples
    // the player's limit. The distances sit on either side of each limit: melee doubles 90000 to
    // 180000, between 424 (179776) and 425 (180625), and the player's 40000 becomes 120000,
    // between 346 (119716) and 347 (120409). In the last row, the engage distance of 50 allows at
    // most 7500 even when tripled, and 87 squared is 7569.
    struct Case {
        const char* what;
        bool player;
        int32_t engage;
        bool asTarget;
        bool melee;
        float distance;
        bool want;
    };
    // Others: 90000 (300 units) unless an engage distance of 1 to 300 is set; the player: its
    // weapon's range squared (range 200), tripled against m_target; a melee sequence doubles.
    const std::vector<Case> cases = {
        {"other at 300", false, 0, false, false, 300.0f, true},
        {"other at 301", false, 0, false, false, 301.0f, false},
        {"engage 100", false, 100, false, false, 100.0f, true},
        {"engage 100 past", false, 100, false, false, 101.0f, false},
        {"engage 301 ignored", false, 301, false, false, 300.0f, true},
        {"engage 0 ignored", false, 0, false, false, 250.0f, true},
        {"other against target", false, 0, true, false, 301.0f, false},
        {"melee doubles", false, 0, true, true, 424.0f, true},
        {"melee doubles past", false, 0, true, true, 425.0f, false},
        {"player range", true, 0, false, false, 200.0f, true},
        {"player range past", true, 0, false, false, 201.0f, false},
        {"player tripled", true, 0, true, false, 346.0f, true},
        {"player tripled past", true, 0, true, false, 347.0f, false},
        {"player engage wins", true, 50, true, false, 87.0f, false},
    };
    for (const Case& k : cases) {
        Actor* c = k.player ? MakePlayer() : Make("attacker");
        // All attackers carry the same weapon with a range of 200, yet the others still reach 300,
        // which shows that it counts for the player alone.
        Arm(c, 12, 0, 200);
        c->m_engageDistance = k.engage;
        c->m_meleeActive = k.melee;
        Actor* other = Make("other", -1, {k.distance, 0, 0});
        if (k.asTarget) c->m_target = other;
        EXPECT_EQ(c->inAttackRange(other), k.want) << k.what;
        // Without this the player of one row would still be registered while the next row tests an
        // ordinary attacker.
        SetPlayerObject(nullptr);
    }
    // Seated in anything but a jetpack: never.
    Actor* rider = Make("rider");
    Actor* near = Make("near", -1, {10, 0, 0});
    rider->m_target = near;
    Seat(rider, MakeVehicle(car_), 0);
    // A null argument means the character's own target. It is only 10 units away, so the refusal
    // here comes from the car; the same call succeeds from the jetpack.
    EXPECT_FALSE(rider->inAttackRange(nullptr));
    Seat(rider, MakeVehicle(jetpack_, 1, 0), 0);
    EXPECT_TRUE(rider->inAttackRange(nullptr));
    // Nothing to measure against.
    EXPECT_FALSE(Make()->inAttackRange(nullptr));

    // The player in cover behind the target vehicle measures from its cover position.
    Actor* player = MakePlayer();
    Arm(player, 12, 0, 200);
    TestVehicle* car = MakeVehicle(car_, 2, 2, {1000, 0, 0});
    player->m_targetVehicle = car;
    player->m_inCover = true;
    // The cover lies 100 units from the car and the player's own place 1000 from it. With a range
    // of 200, the answer depends entirely on which of the two the distance is measured from.
    player->m_coverPosition = vector3d(900, 0, 0);
    EXPECT_TRUE(player->inAttackRange(car));
    player->m_inCover = false;
    EXPECT_FALSE(player->inAttackRange(car));
}

// A searching police character walks to the player's last known position instead of its own point.
// The pedestrian is the control: it has the same point of its own, but its metatype isn't one of
// those that share the search.
TEST_F(CharacterConditions, LookPointIsSharedOnlyForListedMetatypesWhileSearching) {
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // Only x is written. The comparison with (500, 0, 0) further down relies on the manager's
    // other two coordinates being 0.
    wanted->lastKnownPlayerPosition[0] = 500.0f;
    Actor* cop = Make("cop", police_);
    cop->m_lookPoint = vector3d(7, 0, 0);
    Actor* ped = Make("ped");
    ped->m_lookPoint = vector3d(7, 0, 0);

    wanted->policeSearching = false;
    EXPECT_EQ(cop->getLookPoint(), vector3d(7, 0, 0));
    EXPECT_EQ(cop->GetValue(V::AtLookPoint), 1) << "nothing to walk to while the point is off";
    wanted->policeSearching = true;
    EXPECT_EQ(cop->getLookPoint(), vector3d(500, 0, 0));
    EXPECT_EQ(cop->GetValue(V::AtLookPoint), 0);
    EXPECT_EQ(ped->getLookPoint(), vector3d(7, 0, 0));
    // Switching on the character's own point takes precedence over the shared one even while the
    // search goes on. That point is 7 units away, which already counts as having arrived.
    cop->setOwnLookPoint(true);
    EXPECT_EQ(cop->getLookPoint(), vector3d(7, 0, 0));
    EXPECT_EQ(cop->GetValue(V::AtLookPoint), 1);
}

// Hostility follows the character behind an object: for a vehicle, that is its driver. The calls
// build on one another, since each leaves m_targetIsEnemy for the next, so their order matters.
TEST_F(CharacterConditions, TargetHostilityLooksThroughVehiclesToTheirDrivers) {
    FactionsManager* factions = FactionsManager::GetInstance();
    // Makes faction 3 hostile to the subject's faction 1. The friend shares faction 1 and keeps
    // the default relation.
    factions->SetRelation(1, 3, -1);
    Actor* c = Make();
    c->m_faction = 1;
    Actor* gangster = Make("gangster");
    gangster->m_faction = 3;
    Actor* friendCiv = Make("friend");
    friendCiv->m_faction = 1;
    TestVehicle* car = MakeVehicle(car_);

    c->updateTargetHostility(gangster, 1);
    EXPECT_TRUE(c->m_targetIsEnemy);
    c->updateTargetHostility(car, 1);
    EXPECT_FALSE(c->m_targetIsEnemy) << "an empty vehicle has nobody behind it";
    Seat(gangster, car, 0);
    c->updateTargetHostility(car, 1);
    EXPECT_TRUE(c->m_targetIsEnemy);
    // Reset by hand, so that the next check starts from a known state and would catch a friend
    // being marked as an enemy.
    c->m_targetIsEnemy = false;
    c->updateTargetHostility(friendCiv, 1);
    EXPECT_FALSE(c->m_targetIsEnemy);
    // Raised by hand before the call with mode 0: for an object with a character behind it, that
    // mode must leave the flag as it finds it, even when the character is a friend.
    c->m_targetIsEnemy = true;
    c->updateTargetHostility(friendCiv, 0);
    EXPECT_TRUE(c->m_targetIsEnemy) << "mode 0 only clears for an object without a character";
}

} // namespace
