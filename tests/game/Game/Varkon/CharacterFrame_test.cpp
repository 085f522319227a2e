// A character's frame on a bound animator and writer-made levels: the steps of the update in
// their order (timers, water, burning, the seat, the deferred requests, turning, speed, mass,
// the scale guard), the vertical physics step (falls and their damage, the water floor, the
// ceiling, the world boundary), the stance, firing and the random idle, and a walk over a step,
// a slope and off a ledge.
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Combat/AiSwitch.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../Vehicles/VehicleKit.h"
#include "../World/LevelTestKit.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace animatorkit;
using leveltest::Builder;
using levelfile::Level;
using quarra::vector3d;

// A character that records what it hands to the operations of later parts.
class Actor : public Character {
public:
    Actor() : Character(false) {}
    int32_t TakeDamage(float amount, int32_t kind, LevelObject*, int32_t) override {
        calls.push_back("damage " + std::to_string(int(std::lround(amount))) + " " + std::to_string(kind));
        return 0;
    }
    void leaveVehicleAtOnce() override { calls.push_back("leaveVehicleAtOnce"); }
    void setMoveInput(float x, float y) override {
        calls.push_back("move " + std::to_string(int(x)) + " " + std::to_string(int(y)));
    }
    // Gives the character a weapon of that kind in hand.
    Weapon* Arm(int32_t kind) {
        if (!m_weapons) m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(kind, *m_weapons);
        w->weaponKind = kind;
        m_weapons->selectByIndex = true;
        m_weapons->selection = kind;
        return w;
    }
    std::vector<std::string> calls;
};

class CharacterFrame : public CharacterRig<Actor> {
protected:
    // The seated aims and the stances play on the upper layer, each of its own clip.
    std::string Tables() const override {
        return EveryIndexTablesJson(
            {Anim::VehicleDriverAim, Anim::VehicleRightPassengerAim, Anim::Run_Sub, Anim::Backwalk_Sub}, true);
    }
    void TearDown() override {
        SetAiEnabled(true);
        CharacterRig::TearDown();
    }

    // The level read, a physics world, and the character's body and ground state on it
    // (the water far below unless asked for).
    void OnLevel(Level& level) {
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr_, level));
        CreatePhysicsWorld();
        c_.createBody();
        ASSERT_NE(c_.m_body, nullptr);
        c_.physicAttributes->waterLevel = -100000.0f;
    }
    // A flat square of ground at height z around the origin.
    void OnFlatGround(int z = 0) {
        Level level;
        Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, -800, -800, 800, 800, z);
        OnLevel(level);
    }
    void Place(const vector3d& at) {
        c_.LevelObject::SetPosition(at);
        c_.sceneNode->updateAbsoluteTransformation(0);
        if (c_.m_body) c_.m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), 0.0f);
    }
    float Z() const { return c_.sceneNode->getAbsolutePosition().Z; }
    int32_t Main() const { return c_.m_animator.m_channel[0].logical; }
    int32_t Upper() const { return c_.m_animator.m_channel[1].logical; }
    int32_t Play(int32_t index) { return c_.setAnimation(index, 1.0f, 125, &Character::onAnimationEnd, true); }

    gameclock::ScopedClock clock_{100000};
    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_{mgr_};
};

// --- the update's steps ----------------------------------------------------------------------

TEST_F(CharacterFrame, TimersBurningLyingAndWater) {
    // The kill timer: 1 ms left in a 16 ms frame kills in that frame; -1 never fires.
    struct Kill {
        int32_t timer;
        int32_t health;
    };
    for (const Kill& k : {Kill{1, -1}, Kill{17, 100}, Kill{16, -1}, Kill{-1, 100}}) {
        c_.m_health = 100;
        c_.m_killTimer = k.timer;
        c_.Update(16);
        EXPECT_EQ(c_.m_health, k.health) << k.timer;
    }
    c_.m_health = 100;
    c_.m_killTimer = -1;

    // Burning hurts every frame (amount 0, kind 6) and ends strictly after 3000 ms, taking the
    // fire effect with it.
    c_.m_effects[Character::kFxBody].node = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    c_.m_onFire = true;
    c_.m_fireStartTime = clock_.now - 3000;
    c_.Update(16);
    EXPECT_TRUE(c_.m_onFire);
    EXPECT_EQ(c_.calls, std::vector<std::string>{"damage 0 6"});
    clock_.now += 1;
    c_.Update(16);
    EXPECT_FALSE(c_.m_onFire);
    EXPECT_EQ(c_.calls.size(), 2u);
    EXPECT_EQ(c_.m_effects[Character::kFxBody].node, nullptr) << "the fire is stopped";
    c_.calls.clear();

    // Lying: the timeout comes in the frame that reaches 2000 ms, property 124 with the second
    // counter's 2000.
    c_.m_isLyingDown = true;
    c_.m_lyingTime = 1980;
    c_.m_lyingTime2 = 1990;
    c_.Update(9);
    EXPECT_FALSE(c_.m_lyingTimeout);
    EXPECT_FALSE(c_.m_property124);
    c_.Update(1);
    EXPECT_TRUE(c_.m_property124);
    EXPECT_FALSE(c_.m_lyingTimeout);
    c_.Update(10);
    EXPECT_TRUE(c_.m_lyingTimeout);
    EXPECT_EQ(c_.m_lyingTime, 0u);
    EXPECT_EQ(c_.m_lyingTime2, 0u);

    // Going under water clears the fall flags and leaves the character in state 8.
    c_.physicAttributes = new PhysicAttributes(1, nullptr, false);
    c_.physicAttributes->waterLevel = 1000.0f;
    Place(vector3d(0, 0, 0));
    Play(Anim::Fall);
    c_.m_isFallingDown = true;
    c_.setAnimEndAction(Anim::FallDown, true);
    c_.Update(16);
    EXPECT_FALSE(c_.m_isLyingDown || c_.m_isFallingDown || c_.m_isGettingUp);
    EXPECT_EQ(c_.m_fallState, 8);
    EXPECT_EQ(c_.m_animEndAction, -1);
    EXPECT_TRUE(c_.m_animEndDone);
}

TEST_F(CharacterFrame, DeathSwitchesTheBehaviourOnceAndTheAiRunsOnlyWhileOn) {
    // The controller ran when the bottom of its level-0 stack is the root it was given.
    Behavior character, die;
    BehaviorManager::characterBehavior = &character;
    BehaviorManager::dieBehavior = &die;
    auto bottom = [](const Character& c) {
        const BehaviorController* b = c.getBehavior();
        return b->GetLevelCount() > 0 && b->GetStack(0).count > 0 ? b->GetStack(0).entries[0] : nullptr;
    };
    BehaviorController* behavior = c_.getBehavior();
    behavior->SetBehavior(&character);
    c_.m_outOfRange = true;
    c_.Update(16);
    EXPECT_EQ(bottom(c_), &character);
    EXPECT_FALSE(c_.m_outOfRange);

    c_.m_health = 0;
    c_.Update(16);
    EXPECT_EQ(behavior->GetBehavior(), &die);
    EXPECT_EQ(bottom(c_), &die) << "switched, then run in the same frame";
    c_.Update(16);
    EXPECT_EQ(bottom(c_), &die);

    c_.m_health = 100;
    SetAiEnabled(false);
    c_.m_outOfRange = true;
    behavior->SetBehavior(&character);
    c_.Update(16);
    EXPECT_EQ(bottom(c_), &die) << "no AI step while the AI is off";
    EXPECT_TRUE(c_.m_outOfRange);
    SetAiEnabled(true);

    // Already lying in the fall, with no effect on the body: no switch.
    Actor lying;
    lying.m_animator.setBinding(animator_.getBinding());
    lying.m_animator.m_set = animator_.m_set;
    lying.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    lying.getBehavior()->SetBehavior(&character);
    lying.setAnimation(Anim::FallDown, 1.0f, 0, &Character::onAnimationEnd, true);
    ASSERT_EQ(lying.m_animator.m_channel[0].logical, Anim::FallDown);
    lying.m_health = 0;
    lying.Update(16);
    EXPECT_EQ(lying.getBehavior()->GetBehavior(), &character);
    lying.m_effects[Character::kFxBody].node = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    lying.Update(16);
    EXPECT_EQ(lying.getBehavior()->GetBehavior(), &die);
    lying.m_animator.setBinding(SkeletonBinding());
    // Without a die behaviour (no table loaded) a death leaves the root alone.
    BehaviorManager::dieBehavior = nullptr;
    Actor unloaded;
    unloaded.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    unloaded.getBehavior()->SetBehavior(&character);
    unloaded.m_health = 0;
    unloaded.Update(16);
    EXPECT_EQ(unloaded.getBehavior()->GetBehavior(), &character);
    BehaviorManager::characterBehavior = nullptr;
}

TEST_F(CharacterFrame, TheScaleGuardResetsOnlyAScaleFarFromOne) {
    struct Case {
        vector3d scale;
        bool reset;
    };
    const quarra::quaternion turned = quarra::quaternion().fromEulerRadians(0.0f, 0.0f, 1.0f);
    for (const Case& k : {Case{vector3d(1.7f, 1, 1), true}, Case{vector3d(1, 1, 1.01f), false},
                          Case{vector3d(0.9f, 0.9f, 0.9f), true}}) {
        c_.sceneNode->setScale(k.scale);
        c_.sceneNode->setRotation(turned);
        c_.Update(16);
        EXPECT_EQ(c_.sceneNode->getScale(), k.reset ? vector3d(1, 1, 1) : k.scale) << k.scale.X;
        const quarra::quaternion r = c_.sceneNode->getRotation();
        EXPECT_EQ(r.W == 1.0f, k.reset) << k.scale.X;
    }
}

TEST_F(CharacterFrame, ATurnIsTheSameAngleEachFrameWhateverItsLength) {
    float angles[3];
    const int32_t frames[] = {8, 16, 50};
    for (int i = 0; i < 3; ++i) {
        c_.sceneNode->setRotation(quarra::quaternion());
        c_.sceneNode->updateAbsoluteTransformation(0);
        c_.m_turnToPending = true;
        c_.m_turnToPoint = vector3d(1, 0, 0);
        c_.m_turnToParameter = 5.0f;
        c_.Update(frames[i]);
        const vector3d f = c_.GetNegYAxis();
        angles[i] = std::atan2(f.X, -f.Y);
        EXPECT_TRUE(c_.m_turnToPending);
    }
    EXPECT_NEAR(std::fabs(angles[0]), 5.0f * 3.14159265f / 180.0f, 1e-4f);
    EXPECT_FLOAT_EQ(angles[0], angles[1]);
    EXPECT_FLOAT_EQ(angles[0], angles[2]);

    // Aligned: the idle plays and the order ends; seated, the order just ends.
    c_.m_turnToPoint = vector3d(0, 1, 0);
    c_.sceneNode->setRotation(quarra::quaternion());
    c_.sceneNode->updateAbsoluteTransformation(0);
    c_.Update(16);
    EXPECT_FALSE(c_.m_turnToPending);
    EXPECT_EQ(Main(), Anim::Idle);
    c_.m_turnToPending = true;
    c_.m_stateFlags |= Character::kStateSeated;
    c_.Update(16);
    EXPECT_FALSE(c_.m_turnToPending);
}

TEST_F(CharacterFrame, SpeedMassAndDeferredRequests) {
    OnFlatGround();
    Place(vector3d(0, 0, 0));
    // The speed follows 1 % of the body's ground speed in km/h each frame.
    c_.m_speedKmh = 10.0f;
    c_.m_body->linearVelocity = ph::Vec2(3.0f, 4.0f);
    const float kmh = 5.0f / 1000.0f * 3600.0f;
    c_.Update(16);
    EXPECT_NEAR(c_.m_speedKmh, 10.0f * 0.99f + kmh * 0.01f, 0.02f);

    // Out of cover, the cover stance ends and the body stands full height again, as wide as
    // before.
    c_.setBodyHeight(0.9f);
    c_.m_coverStance = 1;
    c_.Update(16);
    EXPECT_EQ(c_.m_coverStance, 0);
    EXPECT_FLOAT_EQ(static_cast<const ph::phCircleShape*>(c_.m_body->GetFixtureList()->GetShape())->top, 1.85f);
    EXPECT_FLOAT_EQ(c_.m_body->upper, 1.85f);
    EXPECT_FLOAT_EQ(c_.m_body->GetFixtureList()->GetShape()->radius, 0.3f);

    // A dirty mass reaches the body with the disc's inertia for that mass.
    c_.setMass(2.0f);
    c_.Update(16);
    EXPECT_FALSE(c_.m_massDirty);
    EXPECT_FLOAT_EQ(c_.m_body->mass, 2.0f);
    EXPECT_NEAR(c_.m_body->I, 0.5f * 2.0f * 0.3f * 0.3f, 1e-4f);

    // Deferred requests replay: a whole-body one, and the upper stance, which returns to the
    // stance of the running clip.
    Play(Anim::Walk);
    c_.setLayerAnimation(Anim::Run, 1.0f, 125, &Character::onAnimationEnd);
    c_.Update(16);
    EXPECT_EQ(Main(), Anim::Run);
    EXPECT_EQ(c_.m_animator.m_queued[0].clip, AnimationChannel::kNoClip);
    Play(Anim::Walk);
    c_.setLayerAnimation(Anim::Idle_Sub, 1.0f, 125, &Character::onAnimationEnd);
    c_.Update(16);
    EXPECT_EQ(Upper(), Anim::Walk_Sub) << "89 replayed, then the stance of the walk";
}

TEST_F(CharacterFrame, SeatedSinkingAndTheLoweredWeapon) {
    TestVehicle car;
    car.SetSeatCount(2);
    c_.m_currentVehicle = &car;
    c_.m_stateFlags |= Character::kStateSeated;
    c_.m_seat = 0;

    // A sinking vehicle hurts (1, kind 7); slow enough, a character that is not the player
    // leaves at once.
    car.m_inWater = true;
    car.m_speed = 1.0f; // 3.6 km/h
    c_.Update(16);
    EXPECT_EQ(c_.calls, std::vector<std::string>{"damage 1 7"});
    EXPECT_FALSE(c_.m_leftSinkingVehicle);
    c_.calls.clear();
    car.m_speed = 0.25f;
    c_.Update(16);
    EXPECT_EQ(c_.calls, (std::vector<std::string>{"damage 1 7", "leaveVehicleAtOnce"}));
    EXPECT_TRUE(c_.m_leftSinkingVehicle);
    c_.calls.clear();
    SetPlayerObject(&c_);
    c_.m_leftSinkingVehicle = false;
    c_.Update(16);
    EXPECT_EQ(c_.calls, std::vector<std::string>{"damage 1 7"}) << "the player stays in a closed vehicle";
    car.m_interiorAtLod1 = true;
    c_.Update(16);
    EXPECT_TRUE(c_.m_leftSinkingVehicle);
    SetPlayerObject(nullptr);
    car.m_inWater = false;

    // 1500 ms after the last use, with no lock, the weapon goes down: 177 driving, 199 beside.
    struct Lower {
        int32_t seat;
        uint32_t age;
        bool locked;
        int32_t clip;
    };
    for (const Lower& k : {Lower{0, 1499, false, -1}, Lower{0, 1500, true, -1}, Lower{0, 1500, false, Anim::VehicleDriver},
                           Lower{1, 2000, false, Anim::VehiclePassenger}}) {
        Play(Anim::Idle);
        c_.m_seat = k.seat;
        c_.m_autoLock = k.locked;
        c_.m_weaponUseTime = clock_.now - k.age;
        c_.Update(16);
        EXPECT_EQ(Main(), k.clip == -1 ? Anim::Idle : k.clip) << k.seat << " " << k.age;
        EXPECT_EQ(c_.m_weaponUseTime == 0, k.clip != -1);
    }
    c_.m_currentVehicle = nullptr;
}

TEST_F(CharacterFrame, SeatedAimingFollowsTheTargetAndTheWeaponShowsWhenUsed) {
    TestVehicle car;
    car.SetSeatCount(2);
    c_.m_currentVehicle = &car;
    c_.m_stateFlags |= Character::kStateSeated;
    c_.m_seat = 0;
    Weapon* gun = c_.Arm(12);
    gun->weaponFlags |= Weapon::kFlagUsableWhileDriving;
    gun->clip = 1;   // a gun without rounds is never usable
    gun->flags |= Weapon::kFlagDrawn;
    gun->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    Actor target;
    target.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    c_.m_target = &target;

    // The character faces -y; the angle to the target in degrees and the side f.x d.y - f.y d.x.
    struct Aim {
        vector3d at;
        bool usable;
        float angle, side;
    };
    const Aim aims[] = {
        {vector3d(0, -100, 0), true, 0.0f, 0.0f},
        {vector3d(100, 0, 0), true, 90.0f, 1.0f},
        {vector3d(0, 100, 0), true, 180.0f, 0.0f},
        {vector3d(-100, 0, 0), false, 180.0f, 0.0f},
        // At the character's own place: no direction, the aim stays.
        {vector3d(0, 0, 0), true, 180.0f, 0.0f},
    };
    for (const Aim& a : aims) {
        target.sceneNode->setPosition(a.at);
        if (!a.usable) gun->weaponFlags &= ~Weapon::kFlagUsableWhileDriving;
        Play(Anim::VehicleDriverAim);
        c_.m_weaponUseTime = clock_.now;
        c_.Update(16);
        EXPECT_NEAR(c_.m_aimAngles[0], a.angle, 1e-3f) << a.at.X << " " << a.at.Y;
        EXPECT_NEAR(c_.m_aimAngles[1], a.side, 1e-5f) << a.at.X << " " << a.at.Y;
        gun->weaponFlags |= Weapon::kFlagUsableWhileDriving;
    }
    c_.m_target = nullptr;

    // In a vehicle without a mounted weapon the gun shows while used or from a shooting seat.
    struct Shown {
        uint32_t used;
        bool shootSeat;
        bool visible;
    };
    for (const Shown& k : {Shown{clock_.now, false, true}, Shown{0, false, false}, Shown{0, true, true}}) {
        car.GetSeat(0)->shootAllowed = k.shootSeat;
        c_.m_weaponUseTime = k.used;
        c_.Update(16);
        EXPECT_EQ(gun->sceneNode->isVisible(), k.visible) << k.used << k.shootSeat;
    }
    gun->sceneNode = nullptr;
    c_.m_currentVehicle = nullptr;
}

TEST_F(CharacterFrame, FacingTheLookAtPointAndAnAimBehind) {
    // Towards the point, or away from it; a point at the character's own place turns nothing.
    struct Look {
        vector3d point;
        bool towards;
        vector3d forward;
    };
    const Look looks[] = {
        {vector3d(100, 0, 50), true, vector3d(1, 0, 0)},
        {vector3d(0, 100, 0), false, vector3d(0, -1, 0)},
        {vector3d(0, 0, 300), true, vector3d(0, -1, 0)},
    };
    for (const Look& l : looks) {
        c_.sceneNode->setRotation(quarra::quaternion());
        c_.sceneNode->updateAbsoluteTransformation(0);
        c_.m_faceTowards = l.towards;
        c_.lookAt(l.point);
        c_.Update(16);
        EXPECT_FALSE(c_.m_lookAtPending);
        const vector3d f = c_.GetNegYAxis();
        EXPECT_NEAR(f.X, l.forward.X, 1e-4f) << l.point.X << " " << l.point.Y;
        EXPECT_NEAR(f.Y, l.forward.Y, 1e-4f) << l.point.X << " " << l.point.Y;
    }
    c_.m_faceTowards = true;
    c_.sceneNode->setRotation(quarra::quaternion());
    c_.sceneNode->updateAbsoluteTransformation(0);

    // A weapon in use aimed behind a moving character (no target: along the camera) flips its
    // facing and its direction bits and turns the body half a turn, so the next frame aims ahead.
    CameraManager* camera = CameraManager::GetInstance();
    const vector3d cameraWas = camera->GetPosition(), cameraTargetWas = camera->GetTarget();
    camera->SetPosition(vector3d(0, 0, 0));
    camera->SetTarget(vector3d(0, 500, 0));
    c_.m_weaponUseTime = clock_.now;
    c_.m_stateFlags |= Character::kStateMoving | Character::kStateWalkForward;
    c_.Update(16);
    EXPECT_TRUE(c_.m_aimOverride);
    EXPECT_FALSE(c_.m_faceTowards);
    EXPECT_EQ(c_.m_stateFlags & Character::kStateDirectionMask, uint32_t(Character::kStateWalkBackward));
    c_.sceneNode->updateAbsoluteTransformation(0);
    EXPECT_NEAR(c_.GetNegYAxis().Y, 1.0f, 1e-4f) << "half a turn";
    c_.Update(16);
    EXPECT_FALSE(c_.m_aimOverride);
    EXPECT_FALSE(c_.m_faceTowards);
    EXPECT_EQ(c_.m_stateFlags & Character::kStateDirectionMask, uint32_t(Character::kStateWalkBackward));
    // A weapon no longer in use leaves the aim as it was; the cover stance ends the override.
    camera->SetTarget(vector3d(0, -500, 0));
    c_.m_weaponUseTime = 0;
    c_.Update(16);
    EXPECT_FALSE(c_.m_aimOverride);
    c_.m_weaponUseTime = clock_.now;
    c_.Update(16);
    EXPECT_TRUE(c_.m_aimOverride);
    c_.m_coverStance = 1;
    c_.m_inCover = true;
    c_.Update(16);
    EXPECT_FALSE(c_.m_aimOverride);
    camera->SetPosition(cameraWas);
    camera->SetTarget(cameraTargetWas);
}

TEST_F(CharacterFrame, TheFireRequest) {
    // The player's sniper shot without a target looks at the shot's point and tells the aiming
    // interface; the request ends.
    SetPlayerObject(&c_);
    Weapon* sniper = c_.Arm(26);
    ASSERT_TRUE(sniper->IsSniperRifle());
    c_.m_aimRequested = true;
    c_.m_fireHeld = true;
    c_.m_shotTarget = vector3d(300, 0, 0);
    TakeStandInCalls();
    c_.Update(16);
    EXPECT_FALSE(c_.m_aimRequested);
    EXPECT_NEAR(c_.GetNegYAxis().X, 1.0f, 1e-4f) << "turned to the shot";
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AimingInterface::OnShot 1"), calls.end());
    SetPlayerObject(nullptr);

    // Anyone else fires with the button held when not aiming; in cover the shot counts.
    Weapon* gun = c_.Arm(12);
    gun->fireRate = 1000;
    // Loaded: an empty weapon (condition 13) does not renew the hold time.
    gun->clip = 10;
    struct Request {
        bool held, aiming;
        bool fired;
    };
    for (const Request& r : {Request{true, false, true}, Request{false, false, false}, Request{true, true, false}}) {
        c_.m_aimRequested = true;
        c_.m_fireHeld = r.held;
        c_.m_isAiming = r.aiming;
        c_.m_inCover = true;
        c_.m_coverShotsLeft = 5;
        clock_.now += 100;
        TakeStandInCalls();
        c_.Update(16);
        const std::vector<std::string> shots = TakeStandInCalls();
        (void)shots;
        EXPECT_EQ(gun->lastShotTime == clock_.now, r.fired);
        EXPECT_EQ(c_.m_aimRequested, !r.fired);
        EXPECT_EQ(c_.m_coverShotsLeft, r.fired ? 4 : 5);
        EXPECT_EQ(c_.m_fireHoldTime, r.fired ? clock_.now : c_.m_fireHoldTime);
    }
    c_.m_isAiming = false;
    c_.m_inCover = false;

    // The repeating weapon (32) fires again each frame while its trigger is held.
    Weapon* repeater = c_.Arm(32);
    repeater->fireRate = 1000;
    c_.m_fireHeld = true;
    for (int frame = 0; frame < 2; ++frame) {
        clock_.now += 16;
        TakeStandInCalls();
        c_.Update(16);
        const std::vector<std::string> shots = TakeStandInCalls();
        (void)shots;
        EXPECT_EQ(repeater->lastShotTime, clock_.now) << frame;
    }
}

TEST_F(CharacterFrame, ResetStopsAFreeCharacterAndResetsItsVehicle) {
    struct Case {
        const char* what;
        int32_t health;
        uint32_t flags;
        bool inVehicle;
        bool stops;
    };
    const Case cases[] = {
        {"standing free", 100, 0, false, true},
        {"dead", 0, 0, false, false},
        {"blocked", 100, Character::kStateBlocked, false, false},
        {"seated", 100, Character::kStateSeated, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestVehicle car;
        c_.m_health = k.health;
        c_.m_stateFlags = k.flags | 0xFFu;
        c_.m_currentVehicle = k.inVehicle ? &car : nullptr;
        c_.m_isSprinting = true;
        c_.calls.clear();
        c_.Reset();
        EXPECT_EQ(c_.m_stateFlags & 0xFFu, 0u);
        EXPECT_EQ(c_.m_isSprinting, !k.stops);
        EXPECT_EQ(c_.calls, k.stops ? std::vector<std::string>{"move 0 0"} : std::vector<std::string>{});
        EXPECT_EQ(std::count(car.calls.begin(), car.calls.end(), "Reset"), k.inVehicle ? 1 : 0);
        c_.m_currentVehicle = nullptr;
    }
}

// --- the physics step --------------------------------------------------------------------------

TEST_F(CharacterFrame, FallsLandByTheirDistance) {
    OnFlatGround();
    struct Fall {
        float distance;
        int32_t state;
        const char* damage;
    };
    const Fall falls[] = {{399, 2, nullptr}, {400, 8, "damage 0 4"}, {2999, 8, "damage 299 4"}, {3000, 9, nullptr}};
    for (const Fall& f : falls) {
        SCOPED_TRACE(f.distance);
        Place(vector3d(0, 0, 0));
        c_.m_fallState = 6;
        c_.m_fallDistance = f.distance;
        c_.m_verticalSpeed = -500.0f;
        c_.m_airborne = true;
        c_.UpdatePhysic(16);
        EXPECT_EQ(c_.m_fallState, f.state);
        EXPECT_EQ(c_.calls, f.damage ? std::vector<std::string>{f.damage} : std::vector<std::string>{});
        EXPECT_EQ(c_.m_fallDistance, 0.0f);
        EXPECT_EQ(c_.m_verticalSpeed, 0.0f);
        EXPECT_FALSE(c_.m_airborne);
        EXPECT_FLOAT_EQ(Z(), 0.0f);
        c_.calls.clear();
    }

    // Aiming, shooting or a fresh placing keep the height: no gravity step.
    for (int which = 0; which < 3; ++which) {
        Place(vector3d(0, 0, 300));
        c_.m_fallState = 0;
        c_.m_isAiming = which == 0;
        c_.m_isShooting = which == 1;
        if (which == 2) c_.SetPosition(vector3d(0, 0, 300));
        c_.UpdatePhysic(16);
        EXPECT_FLOAT_EQ(Z(), 300.0f) << which;
        EXPECT_EQ(c_.m_fallState, 0) << which;
        EXPECT_FALSE(c_.m_teleported);
    }
    c_.m_isAiming = c_.m_isShooting = false;

    // Leaving the ground: a running start (105, 100, 146, 212, 159) is state 1, anything else
    // 6; running or walking backwards is always 6.
    struct TakeOff {
        int32_t clip;
        int32_t state;
    };
    for (const TakeOff& t : {TakeOff{Anim::JumpWalk, 1}, TakeOff{Anim::JumpRun, 1}, TakeOff{Anim::Run, 1},
                             TakeOff{Anim::Walk, 1}, TakeOff{Anim::Sprint, 1}, TakeOff{Anim::Idle, 6},
                             TakeOff{Anim::Backrun, 6}, TakeOff{Anim::Backwalk, 6}}) {
        Place(vector3d(0, 0, 300));
        Play(t.clip);
        c_.m_fallState = 0;
        c_.m_verticalSpeed = 0.0f;
        c_.m_isLyingDown = true;
        c_.UpdatePhysic(16);
        EXPECT_EQ(c_.m_fallState, t.state) << t.clip;
        EXPECT_EQ(c_.m_airborne, t.state == 6) << t.clip;
        EXPECT_EQ(c_.m_isLyingDown, t.state != 6) << t.clip;
        c_.m_airborne = false;
        c_.m_isLyingDown = false;
    }
}

TEST_F(CharacterFrame, DeepWaterFloatsWithoutFallDamage) {
    OnFlatGround(-1000);
    PhysicAttributes* attributes = c_.physicAttributes;
    attributes->waterLevel = 0.0f;
    Place(vector3d(0, 0, -400));
    c_.m_fallState = 6;
    c_.m_fallDistance = 2999.0f;
    c_.UpdatePhysic(16);
    const vector3d at = c_.sceneNode->getAbsolutePosition();
    EXPECT_NEAR(Z(), attributes->GetWaterHeight(at) - 140.0f, 0.5f);
    EXPECT_EQ(c_.m_fallState, 8);
    EXPECT_TRUE(c_.calls.empty());
    // The body sits at the node, in physics units.
    EXPECT_NEAR(c_.m_body->xf.position.x, at.X / 100.0f, 1e-5f);
}

TEST_F(CharacterFrame, ACeilingStopsARise) {
    // A street whose triangles link an awning above it: the awning is the character's ceiling.
    const int box = int(c_.collisionBoxHeight());
    ASSERT_GT(box, 60);
    for (bool awning : {false, true}) {
        SCOPED_TRACE(awning);
        Level level;
        Builder b(level);
        b.Sector();
        const auto street = b.Square(levelfile::kRoad, -400, -400, 400, 400, 0);
        if (awning) {
            const int h = (box - 30) / 4 * 4;
            const auto top = b.Square(levelfile::kBuildingBase, -400, -400, 400, 400, h,
                                      levelfile::MakeState(levelfile::kNoGroundLookup));
            for (uint32_t id : {street.first, street.second})
                const_cast<levelfile::Triangle&>(*level.Find(id)).links = {top.first, top.second};
        }
        level.kd.assign(1, levelfile::KdNode{});
        level.kd[0].ids = {street.first, street.second};
        levelfile::FindNeighbours(level);
        ASSERT_TRUE(leveltest::Read(mgr_, level));
        if (!PhysicMgr::GetWorld()) {
            CreatePhysicsWorld();
            c_.createBody();
            c_.physicAttributes->waterLevel = -100000.0f;
        }
        c_.physicAttributes->ResetParts();
        Place(vector3d(0, 0, 0));
        // In a jump: on the ground a rise would land at once.
        c_.m_fallState = 6;
        c_.m_verticalSpeed = 1000.0f;
        c_.UpdatePhysic(16);
        if (awning) {
            EXPECT_EQ(c_.m_verticalSpeed, 0.0f);
            EXPECT_FLOAT_EQ(Z(), 0.0f);
        } else {
            EXPECT_GT(c_.m_verticalSpeed, 900.0f);
            EXPECT_GT(Z(), 0.0f);
        }
    }
}

TEST_F(CharacterFrame, TheWorldBoundaryPushesBackInItsBand) {
    CreatePhysicsWorld();
    c_.createBody();
    c_.physicAttributes->waterLevel = -100000.0f;
    struct Case {
        vector3d at;
        ph::Vec2 push;
    };
    for (const Case& k : {Case{vector3d(96000, 0, 0), ph::Vec2(-2, 0)}, Case{vector3d(99000, 0, 0), ph::Vec2(0, 0)},
                          Case{vector3d(0, -95000, 0), ph::Vec2(0, 1)}, Case{vector3d(50000, 0, 0), ph::Vec2(0, 0)}}) {
        Place(k.at);
        c_.m_body->linearVelocity = ph::Vec2(0, 0);
        c_.m_body->SetAwake(false);
        c_.UpdatePhysic(16);
        EXPECT_NEAR(c_.m_body->linearVelocity.x, k.push.x, 1e-4f) << k.at.X << " " << k.at.Y;
        EXPECT_NEAR(c_.m_body->linearVelocity.y, k.push.y, 1e-4f) << k.at.X << " " << k.at.Y;
        EXPECT_EQ(c_.m_body->IsAwake(), k.push.x != 0 || k.push.y != 0) << k.at.X << " " << k.at.Y;
    }
}

TEST_F(CharacterFrame, ContactsTakeTheVelocityIntoTheSurfaceAway) {
    OnFlatGround();
    Place(vector3d(0, 0, 0));
    PhysicAttributes::ContactRecord& record = c_.physicAttributes->contactRecord;
    struct Case {
        quarra::vector2d first, second;
        float depth, limit;
        ph::Vec2 velocity;
        ph::Vec2 after;
    };
    const Case cases[] = {
        // Into a wall facing +x: the x part goes; along it nothing changes.
        {{2, 0}, {0, 1}, 1.0f, 0.5f, ph::Vec2(-3, 1), ph::Vec2(0, 1)},
        {{1, 0}, {0, 1}, 1.0f, 0.5f, ph::Vec2(3, 1), ph::Vec2(3, 1)},
        // Deeper than the limit: the second normal.
        {{1, 0}, {0, 1}, -1.0f, 0.5f, ph::Vec2(-3, -2), ph::Vec2(-3, 0)},
        // A normal with nothing in the plane corrects nothing.
        {{0, 0}, {0, 0}, 1.0f, 0.5f, ph::Vec2(-3, -2), ph::Vec2(-3, -2)},
    };
    c_.m_snapToGround = false;
    for (const Case& k : cases) {
        record.normals[0] = k.first;
        record.normals[1] = k.second;
        record.depth = k.depth;
        record.limit = k.limit;
        c_.physicAttributes->contact = true;
        c_.m_body->linearVelocity = k.velocity;
        c_.UpdatePhysic(16);
        EXPECT_NEAR(c_.m_body->linearVelocity.x, k.after.x, 1e-5f);
        EXPECT_NEAR(c_.m_body->linearVelocity.y, k.after.y, 1e-5f);
        EXPECT_FALSE(c_.physicAttributes->contact);
    }
    EXPECT_EQ(c_.m_contactNormal[0], 0.0f);
    // On a slope (snapping, depth under 0.5) the first normal corrects without a contact.
    c_.m_snapToGround = true;
    record.normals[0] = quarra::vector2d(0, 3);
    record.depth = 0.25f;
    c_.m_body->linearVelocity = ph::Vec2(1, -2);
    c_.UpdatePhysic(16);
    EXPECT_NEAR(c_.m_body->linearVelocity.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(c_.m_contactNormal[1], 1.0f);
}

// --- stance, firing and the random idle -------------------------------------------------------

TEST_F(CharacterFrame, ReturnToStanceByTheFullBodyAnimation) {
    struct Case {
        int32_t whole;
        int32_t stance;
    };
    for (const Case& k : {Case{Anim::Walk, Anim::Walk_Sub}, Case{Anim::Walk + 1, Anim::Idle_Sub},
                          Case{Anim::Backrun, Anim::Run_Sub}, Case{Anim::Backwalk, Anim::Backwalk_Sub},
                          Case{Anim::Run, Anim::Run_Sub}, Case{Anim::Idle, Anim::Idle_Sub}}) {
        Play(k.whole);
        c_.m_animator.m_channel[1].finished = 1;
        c_.returnToStance();
        EXPECT_EQ(Upper(), k.stance) << k.whole;
    }
    // An upper aim, reload or shot holds; so does a lower request waiting for its running clip
    // while the upper layer is not flagged.
    for (int32_t upper : {Anim::Aim, Anim::Reload, Anim::Shoot}) {
        Play(Anim::Run);
        Play(upper);
        c_.returnToStance();
        EXPECT_EQ(Upper(), upper);
    }
    Play(Anim::Run);
    Play(Anim::Walk_Sub);
    c_.m_animator.m_channel[1].finished = 1;
    c_.m_animator.m_channel[1].started = 0;
    c_.setLayerAnimation(Anim::Backrun, 1.0f, 125, &Character::onAnimationEnd);
    c_.returnToStance();
    EXPECT_EQ(Upper(), Anim::Walk_Sub);
    c_.m_animator.m_channel[1].started = 1;
    c_.returnToStance();
    EXPECT_EQ(Upper(), Anim::Run_Sub);
}

TEST_F(CharacterFrame, FiringPlaysTheShotThatFitsTheMovement) {
    struct Case {
        uint32_t bits;
        int32_t clip;
    };
    const Case cases[] = {
        {0, Anim::ShootIdle},
        {Character::kStateMoving | Character::kStateRunBackward, Anim::ShootBackRun},
        {Character::kStateMoving | Character::kStateWalkBackward, Anim::ShootBackWalk},
        {Character::kStateMoving | Character::kStateWalkForward, Anim::ShootWalk},
        {Character::kStateMoving | Character::kStateRunForward, Anim::ShootRun},
    };
    Weapon* gun = c_.Arm(12);
    gun->fireRate = 1000;
    for (const Case& k : cases) {
        c_.m_stateFlags = k.bits;
        c_.m_animator.m_set = animator_.m_set;
        c_.m_aimRequested = true;
        clock_.now += 10;
        c_.fireWeapon(gun);
        EXPECT_EQ(AnimationManager::GetInstance()->getClip(c_.m_animator.m_set, Anim::Shoot),
                  AnimationManager::GetInstance()->getClip(animator_.m_set, k.clip))
            << k.clip;
        EXPECT_EQ(c_.m_lastFireTime, clock_.now);
        EXPECT_EQ(gun->lastShotTime, clock_.now) << k.clip;
        EXPECT_FALSE(c_.m_aimRequested);
    }

    // Seated without a shooting seat: the seated aims; a mounted weapon fires alone.
    TestVehicle car;
    car.SetSeatCount(2);
    c_.m_currentVehicle = &car;
    for (int32_t seat : {0, 1}) {
        c_.m_stateFlags = Character::kStateSeated;
        c_.m_seat = seat;
        c_.m_animator.m_set = animator_.m_set;
        clock_.now += 10;
        c_.fireWeapon(gun);
        EXPECT_EQ(AnimationManager::GetInstance()->getClip(c_.m_animator.m_set, Anim::Shoot),
                  AnimationManager::GetInstance()->getClip(animator_.m_set, seat == 0 ? Anim::VehicleDriverAim
                                                                                     : Anim::VehicleRightPassengerAim));
    }
    Weapon mounted(false);
    mounted.weaponKind = 35;
    mounted.fireRate = 1000;
    car.m_mountedWeapon = &mounted;
    Play(Anim::Idle);
    Play(Anim::Idle_Sub);
    clock_.now += 10;
    c_.fireWeapon(gun);
    EXPECT_EQ(mounted.lastShotTime, clock_.now);
    EXPECT_EQ(Upper(), Anim::Idle_Sub) << "no body animation for a mounted weapon";
    car.m_mountedWeapon = nullptr;
    c_.m_currentVehicle = nullptr;
    c_.m_stateFlags = 0;

    // Throwables and bare hands play nothing; the firing rate holds a second shot back.
    for (int32_t kind : {28, 1}) {
        Weapon* w = c_.Arm(kind);
        Play(Anim::Idle_Sub);
        clock_.now += 10;
        c_.fireWeapon(w);
        EXPECT_EQ(Upper(), Anim::Idle_Sub) << kind;
    }
    gun = c_.Arm(12);
    gun->fireRate = 2; // 500 ms between shots at a firing rate of 1
    clock_.now += 1000;
    c_.fireWeapon(gun);
    const uint32_t first = clock_.now;
    EXPECT_EQ(gun->lastShotTime, first);
    clock_.now += 499;
    c_.fireWeapon(gun);
    EXPECT_EQ(gun->lastShotTime, first);
    clock_.now += 1;
    c_.fireWeapon(gun);
    EXPECT_EQ(gun->lastShotTime, clock_.now);
    c_.m_firingRate = 0.0f;
    clock_.now += 1000;
    c_.fireWeapon(gun);
    EXPECT_NE(gun->lastShotTime, clock_.now);
}

TEST_F(CharacterFrame, TheRandomStepDrawsADifferentAnimationOnceItsLayerIsFree) {
    struct Case {
        int32_t base, count, current;
        bool free;
    };
    const Case cases[] = {
        {Anim::Idle, 3, Anim::Idle, true},
        {Anim::Idle, 3, Anim::Idle, false},
        {Anim::Idle, 1, Anim::Idle, true},
        {Anim::Walk, 0, Anim::Idle, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        // The idle's layer is the whole body's (its clip is of the lower kind).
        Play(Anim::Run);
        c_.m_animator.m_channel[0].finished = k.free ? 1 : 0;
        c_.m_randomAnimBase = k.base;
        c_.m_randomAnimCount = k.count;
        c_.m_randomAnimCurrent = k.current;
        // The same draws the step makes: up to three until one differs from the current.
        const std::vector<int> draws = gameclock::SeededDraws(7, 3);
        int32_t expected = k.base;
        for (int tries = 0; k.count > 0 && tries < 3; ++tries) {
            expected = k.base + draws[size_t(tries)] % k.count;
            if (expected != k.current) break;
        }
        c_.updateRandomAnimation();
        if (!k.free) {
            EXPECT_EQ(c_.m_randomAnimCurrent, k.current);
            continue;
        }
        EXPECT_EQ(c_.m_randomAnimCurrent, expected);
        EXPECT_EQ(c_.m_randomAnimBase, k.base) << "the range survives the request";
        EXPECT_EQ(c_.m_randomAnimCount, k.count);
        if (k.count > 1) {
            EXPECT_NE(expected, k.current);
        }
    }
}

TEST_F(CharacterFrame, ARandomAnimationOfOneOrNoneAlwaysPlaysItsFirst) {
    struct Case {
        const char* what;
        int32_t count, current;
    } cases[] = {
        {"one, the last choice being it: three draws, the same again", 1, Anim::Walk},
        {"one, another last choice", 1, Anim::Idle},
        {"none: no draw at all", 0, Anim::Idle},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Play(Anim::Run);
        c_.m_randomAnimCurrent = k.current;
        const std::vector<int> draws = gameclock::SeededDraws(11, 4);
        c_.playRandomAnimation(Anim::Walk, k.count);
        EXPECT_EQ(Main(), Anim::Walk);
        EXPECT_EQ(c_.m_randomAnimCurrent, Anim::Walk);
        EXPECT_EQ(c_.m_randomAnimBase, Anim::Walk);
        EXPECT_EQ(c_.m_randomAnimCount, k.count);
        // The draws it made: three while the one choice equals the last, one otherwise, none
        // for an empty range.
        const int made = k.count == 0 ? 0 : k.current == Anim::Walk ? 3 : 1;
        EXPECT_EQ(std::rand(), draws[size_t(made)]);
    }
}

// --- a walk on a writer-made level ------------------------------------------------------------

TEST_F(CharacterFrame, AWalkFollowsAStepAndASlopeAndAPushOffALedgeHurts) {
    // Along y 0..400: flat at 0 to x 800, a step up to 30 to x 1200, a slope up to 130 at x
    // 1600, flat beyond. Along y 800..1200: a platform at 500 to x 400, ground at 0 beyond.
    Level level;
    Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, 0, 0, 800, 400, 0);
    b.Square(levelfile::kRoad, 800, 0, 1200, 400, 30);
    const int r0[3] = {1200, 0, 30}, r1[3] = {1600, 0, 130}, r2[3] = {1600, 400, 130}, r3[3] = {1200, 400, 30};
    b.Triangle(levelfile::kRoad, r0, r1, r2);
    b.Triangle(levelfile::kRoad, r0, r2, r3);
    b.Square(levelfile::kRoad, 1600, 0, 2800, 400, 130);
    b.Square(levelfile::kRoad, 0, 800, 400, 1200, 500);
    b.Square(levelfile::kRoad, 400, 800, 1600, 1200, 0);
    OnLevel(level);
    ph::phWorld* world = PhysicMgr::GetWorld();

    auto ground = [](float x) {
        if (x < 800) return 0.0f;
        if (x < 1200) return 30.0f;
        if (x < 1600) return 30.0f + (x - 1200.0f) / 4.0f;
        return 130.0f;
    };
    // A frame: the update, the move the input would give, the solver, the node to the body.
    auto frame = [&](float vx) {
        c_.Update(16);
        c_.m_body->linearVelocity = ph::Vec2(vx, 0.0f);
        world->Step(0.016f, 10, 10);
        c_.placeShadow();
    };

    Place(vector3d(100, 200, 0));
    Play(Anim::Walk);
    float worst = 0.0f;
    for (int i = 0; i < 600; ++i) {
        const float x = c_.sceneNode->getAbsolutePosition().X;
        frame(2.0f);
        worst = std::max(worst, std::fabs(Z() - ground(x)));
        ASSERT_EQ(c_.m_fallState, 0) << "frame " << i << " at x " << x;
    }
    EXPECT_GT(c_.sceneNode->getAbsolutePosition().X, 1900.0f);
    EXPECT_LT(worst, 0.5f);
    EXPECT_TRUE(c_.calls.empty());

    // Idle on the platform, pushed over its edge: state 6 on the way down (the fall clip
    // playing, as the owner's step plays it), then state 8 and 11 damage for the 500 units.
    Place(vector3d(380, 1000, 500));
    Play(Anim::Idle);
    bool fell = false;
    int frames = 0;
    for (; frames < 200 && c_.m_fallState != 8; ++frames) {
        frame(frames < 10 ? 2.0f : 0.0f);
        if (c_.m_fallState == 6 && !fell) {
            fell = true;
            c_.playAnimation69();
        }
        if (c_.m_fallState != 8) {
            ASSERT_TRUE(c_.m_fallState == 0 || c_.m_fallState == 6) << c_.m_fallState;
        }
    }
    EXPECT_TRUE(fell);
    EXPECT_EQ(c_.m_fallState, 8);
    EXPECT_FLOAT_EQ(Z(), 0.0f);
    EXPECT_EQ(c_.calls, std::vector<std::string>{"damage 11 4"});
}

} // namespace
