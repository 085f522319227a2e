// Weapon handling on a bound animator: the aim angles and the body's half turn, the aim pose
// (GLM as the oracle of the rotations), the rider blends' rate limits, the meshes in the hands
// by seat and weapon, and the reload, trigger, shot and lowering by state.
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/PhysicsSceneKit.h"
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;
// The time clock_ holds during a test. A use time or shot time equal to kNow was stamped by the
// call under test, while kNow - 1500 stands for something that began 1500 earlier. The value lies
// far from 0 and from the small markers 5 and 7 that the cases plant, so a stamped time can't be
// confused with a cleared or untouched one.
constexpr uint32_t kNow = 100000;

// A character holding the weapon it is given and aiming when told to.
class Holder : public Character {
public:
    Holder() : Character(false) {}
    // Both overrides return plain fields, so a test sets the weapon in hand and the aiming mode
    // directly instead of building up the state that would normally produce them.
    Weapon* getCurrentWeapon() const override { return weapon; }
    bool isAimingWeapon() const override { return aiming; }
    // Borrowed, not owned: the weapons come from MakeWeapon, and TearDown clears this pointer
    // before it unloads them.
    Weapon* weapon = nullptr;
    bool aiming = false;
};

// glm's constructor takes the scalar part first, so W leads here. A mix-up of the order would
// still give a valid quaternion, only of another rotation.
glm::quat Glm(const quarra::quaternion& q) {
    return glm::quat(q.W, q.X, q.Y, q.Z);
}

void ExpectSameRotation(const quarra::quaternion& got, const glm::quat& want, const std::string& what) {
    // q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(glm::dot(Glm(got), want)), 1.0f, 1e-4f) << what;
}

// The fixture around c_, the character under test. The tests run several cases on that one
// character, so what a case changes has to be put back before the next, either at the top or at
// the end of the loop body.
class Handling : public animatorkit::CharacterRig<Holder> {
protected:
    std::string Tables() const override { return animatorkit::EveryIndexTablesJson(); }
    void SetUp() override {
        CharacterRig::SetUp();
        // A fatal failure in the base only returns from the base's SetUp, so it has to be checked
        // here before the lines below use what the base was meant to build.
        if (HasFatalFailure()) return;
        hero_.kind = Character::kPlayerKind;
        // The node stands at the origin and its absolute transformation is refreshed at once,
        // since positions derived from it, such as that of the aim node, are read in absolute
        // space.
        c_.sceneNode->setPosition({0, 0, 0});
        c_.sceneNode->updateAbsoluteTransformation(true);
        // The character gets raw pointers, while left_ and right_ keep the nodes alive. TearDown
        // takes the pointers back.
        c_.m_leftHandNode = left_.get();
        c_.m_rightHandNode = right_.get();
        target_.name = "target";
        target_.sceneNode = new quarra::CEmptySceneNode(-1);
        CameraManager::GetInstance()->Reset();
        // The blend values and the lean settings are static, shared by all characters, so a value
        // left by one test would be the starting point of the next one's rate-limited step.
        Character::s_driveSteer = Character::s_driveLean = 0.0f;
        Character::s_jetpackWeight = Character::s_jetpackHorizontal = Character::s_jetpackVertical = 0.0f;
        Character::s_lean = LeanSettings();
    }
    void TearDown() override {
        // These pointers lead to objects the fixture owns or to weapons about to be unloaded. They
        // are cleared first, so that neither the unloading nor the base's TearDown finds the
        // character still holding them.
        c_.m_target = nullptr;
        c_.metaType = nullptr;
        c_.m_leftHandNode = c_.m_rightHandNode = nullptr;
        c_.weapon = nullptr;
        for (Weapon* w : weapons_) w->Unload();
        vehicles_.clear();
        CameraManager::GetInstance()->Reset();
        Character::s_lean = LeanSettings();
        CharacterRig::TearDown();
    }
    // A weapon of the kind with a model of its own (and a second one when two-handed).
    Weapon* MakeWeapon(int32_t kind, bool twoHanded = false, bool excluded = false) {
        Weapon* w = WeaponManager::CreateWeapon(kind);
        w->weaponKind = kind;
        w->sceneNode = new quarra::CEmptySceneNode(-1);
        if (twoHanded) {
            // The flag and the second model are set together: the flag marks the weapon as
            // two-handed and the node is the mesh that goes into the other hand.
            w->weaponFlags |= Weapon::kFlagSecondModel;
            w->secondModel = new quarra::CEmptySceneNode(-1);
        }
        // An excluded weapon is one with the mounted flag; the equip test expects it to reach
        // neither hand and to leave the character's weapon state alone.
        if (excluded) w->weaponFlags |= Weapon::kFlagMounted;
        // Remembered so that TearDown can unload it.
        weapons_.push_back(w);
        return w;
    }
    // A vehicle of the object kind and metatype number, with two seats, the first `doors`
    // behind doors; the character seated in `seat`.
    void SeatIn(int32_t kind, int32_t metaTypeIndex, int32_t seat, int32_t doors = 2) {
        // The world is made on the first seating and reused by later ones in the same test, as the
        // vehicle actor is built after it.
        if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
        // The vehicle stays in the list until TearDown, also after Unseat, so a case that seats
        // the character again adds another car rather than replacing the first.
        vehicles_.push_back(std::make_unique<physkit::VehicleActor>("car", vector3d(0, 0, 0), kind));
        physkit::VehicleActor* v = vehicles_.back().get();
        v->metaTypeIndex = metaTypeIndex;
        v->SetSeatCount(2);
        // With doors = 2, seats 0 and 1 get the doors 0 and 1. With doors = 1, seat 1 gets -1 and
        // is an open seat, which the stance test uses for its passenger.
        for (int32_t s = 0; s < 2; ++s) v->GetSeat(s)->door0 = s < doors ? s : -1;
        characterkit::Seat(&c_, v, seat);
    }
    // Undoes SeatIn from both sides: the seat forgets its occupant, and the character its vehicle
    // and the seated flag. On foot it changes nothing that matters, so the loops can call it after
    // each case. The seat has to be freed first, because it is found through m_currentVehicle.
    void Unseat() {
        if (c_.m_currentVehicle) c_.m_currentVehicle->GetSeat(c_.m_seat)->occupant = nullptr;
        c_.m_currentVehicle = nullptr;
        c_.m_stateFlags &= ~uint32_t(Character::kStateSeated);
    }

    gameclock::ScopedClock clock_{kNow};
    MetaType hero_;
    Holder target_;
    quarra::RefPtr<quarra::ISceneNode> left_{new quarra::CEmptySceneNode(-1)};
    quarra::RefPtr<quarra::ISceneNode> right_{new quarra::CEmptySceneNode(-1)};
    std::vector<Weapon*> weapons_;
    std::vector<std::unique_ptr<physkit::VehicleActor>> vehicles_;
};

TEST_F(Handling, AimAnglesLimitThePitchAndTurnTheBodyForAnAimBehind) {
    // The character faces -y; its aim node is the rig's spine.
    ASSERT_NE(c_.aimNode(), nullptr);
    quarra::ISceneNode* root = c_.m_animator.getBinding().rootBone;
    ASSERT_NE(root, nullptr);
    // The rotation the rig starts with, put back before each case so that no pose carries over.
    const quarra::quaternion rootStart = root->getRotation();
    // Updates the absolute transformations from the character down to the aim node, parents first,
    // and returns the aim node's position. Without the updates the position would still reflect
    // the rotation of the previous case.
    const auto eyeNow = [&] {
        c_.sceneNode->updateAbsoluteTransformation(true);
        root->updateAbsoluteTransformation(true);
        c_.aimNode()->updateAbsoluteTransformation(true);
        return c_.aimNode()->getAbsolutePosition();
    };
    struct Case {
        const char* what;
        float bearing; // degrees from the facing, positive to the character's left (+x)
        float elevation; // degrees
        float pitch, yaw; // degrees
        uint32_t moving; // direction bit held while moving (0: standing)
        uint32_t movedTo;
        bool turned;
    };
    // Small elevations pass unchanged, while 45 and -60 degrees both end at 22.5 in size, so the
    // pitch is cut off at a limit rather than scaled. The yaw has the opposite sign of the
    // bearing: 30 to the left gives -30. An aim 80 degrees to the side leaves the body as it is,
    // one at 120 or 150 turns it.
    const std::vector<Case> cases = {
        {"ahead, a little up", 0, 10, 10, 0, 0, 0, false},
        {"steeply up", 0, 45, 22.5f, 0, 0, 0, false},
        {"steeply down", 0, -60, -22.5f, 0, 0, 0, false},
        {"to the side", 30, 0, 0, -30, 0, 0, false},
        {"to the other side", -80, 5, 5, 80, 0, 0, false},
        {"behind, standing", 150, 0, 0, -150, 0, 0, true},
        {"behind, walking forward", 150, 0, 0, -150, Character::kStateWalkForward, Character::kStateWalkBackward, true},
        {"behind, running forward", -120, 0, 0, 120, Character::kStateRunForward, Character::kStateRunBackward, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c_.sceneNode->setRotation(quarra::quaternion());
        root->setRotation(rootStart);
        // Measured after the rotations are reset, so that the target is placed around the point
        // the aim really starts from.
        const vector3d eye = eyeNow();
        // Both flags start from the value opposite to what some cases expect, so a true override
        // or a cleared facing flag must come from the call itself.
        c_.m_aimOverride = false;
        c_.m_faceTowards = true;
        c_.m_lookAtPending = false;
        c_.m_stateFlags = k.moving ? (Character::kStateMoving | k.moving) : 0;
        // The facing (0, -1, 0) turned by the bearing about +z.
        const float b = k.bearing * kDeg, e = k.elevation * kDeg;
        // For example, a bearing of 90 with no elevation gives (1, 0, 0), the character's left,
        // and an elevation of 90 gives (0, 0, 1) whatever the bearing.
        const vector3d to(std::sin(b) * std::cos(e), -std::cos(b) * std::cos(e), std::sin(e));
        target_.SetPosition(eye + to * 1000.0f);
        c_.m_target = &target_;
        c_.computeAimAngles();
        EXPECT_NEAR(c_.m_aimAngles[0], k.pitch * kDeg, 1e-3f);
        // In the turned cases the yaw is still counted from the facing before the half turn: a
        // bearing of 150 gives -150, not 30.
        EXPECT_NEAR(c_.m_aimAngles[1], k.yaw * kDeg, 1e-3f);
        EXPECT_EQ(c_.m_aimOverride, k.turned);
        if (k.turned) {
            ExpectSameRotation(c_.sceneNode->getRotation(), glm::angleAxis(kPi, glm::vec3(0, 0, 1)), "half a turn");
        } else {
            ExpectSameRotation(c_.sceneNode->getRotation(), glm::quat(1, 0, 0, 0), "no turn");
        }
        // A standing character keeps the request to face the target; a moving one loses it. When
        // moving, the body's half turn also swaps the forward direction bit for the backward one,
        // so that the character keeps travelling the same way while facing the other.
        EXPECT_EQ(c_.m_faceTowards, k.moving == 0);
        if (k.moving) { EXPECT_EQ(c_.m_stateFlags & Character::kStateDirectionMask, k.movedTo); }
    }

    // Straight above: the last horizontal direction stays, and with it the yaw.
    c_.sceneNode->setRotation(quarra::quaternion());
    root->setRotation(rootStart);
    const vector3d eye = eyeNow();
    c_.m_stateFlags = 0;
    // This first aim, 20 degrees to the left and level, supplies the horizontal direction that the
    // aim straight up has to fall back on.
    target_.SetPosition(eye + vector3d(std::sin(20 * kDeg), -std::cos(20 * kDeg), 0) * 1000.0f);
    c_.computeAimAngles();
    // The vector to the target now has no horizontal part at all, so there is no yaw to be read
    // from it. The pitch of 90 degrees is cut to 22.5 as before.
    target_.SetPosition(eye + vector3d(0, 0, 1000));
    c_.computeAimAngles();
    EXPECT_NEAR(c_.m_aimAngles[1], -20 * kDeg, 1e-3f);
    EXPECT_NEAR(c_.m_aimAngles[0], 22.5f * kDeg, 1e-3f);
    // Normalising a horizontal part of length zero would show up here as a NaN or an infinity.
    EXPECT_TRUE(std::isfinite(c_.m_aimAngles[2]) && std::isfinite(c_.m_aimAngles[3]));

    // Without a target the camera's direction counts.
    c_.m_target = nullptr;
    CameraManager::GetInstance()->SetPosition({0, 0, 0});
    // The camera looks from the origin along +x, which is a bearing of 90 degrees and so a yaw of
    // -90, with no pitch.
    CameraManager::GetInstance()->SetTarget({1, 0, 0});
    c_.computeAimAngles();
    EXPECT_NEAR(c_.m_aimAngles[1], -90 * kDeg, 1e-3f);
    EXPECT_NEAR(c_.m_aimAngles[0], 0.0f, 1e-3f);
}

TEST_F(Handling, TheAimPoseTurnsTheAnimatedSpineByYawAndPitch) {
    quarra::ISceneNode* spine = c_.aimNode();
    ASSERT_NE(spine, nullptr);
    // An arbitrary tilted axis, so that the order of the factors matters and a wrong product can't
    // match by chance.
    const glm::quat animated = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 2, 3)));
    for (bool overridden : {false, true}) {
        SCOPED_TRACE(overridden ? "overridden" : "over the animation");
        // Set again on each pass, because applyAimPose writes its result into this same rotation.
        spine->setRotation(quarra::quaternion(animated.x, animated.y, animated.z, animated.w));
        c_.m_animator.m_aimPoseOverride = overridden;
        const float pitch = 0.2f, yaw = -0.7f;
        // The axis the pitch turns about: a horizontal unit vector handed over in the slots 5 to 7
        // of the aim angles. It is not aligned with x or y, so a pitch about a fixed axis would be
        // noticed.
        const glm::vec3 right = glm::normalize(glm::vec3(std::sin(0.4f), -std::cos(0.4f), 0));
        c_.m_aimAngles[0] = pitch;
        c_.m_aimAngles[1] = yaw;
        c_.m_aimAngles[5] = right.x;
        c_.m_aimAngles[6] = right.y;
        c_.m_aimAngles[7] = 0.0f;
        c_.applyAimPose();
        // Read from right to left: the animated pose first, then the pitch about the right axis,
        // then the yaw about the vertical. With the override the animated pose drops out and the
        // aim alone sets the spine.
        glm::quat want = glm::angleAxis(yaw, glm::vec3(0, 0, 1)) * glm::angleAxis(pitch, right);
        if (!overridden) want = want * animated;
        ExpectSameRotation(spine->getRotation(), want, "spine");
    }
}

TEST_F(Handling, DriveAndJetpackBlendsKeepTheirRates) {
    c_.metaType = &hero_;
    // At 33 ms a frame, one step of the steering is 2.5 * 0.033 = 0.0825 and one of the lean 2 *
    // 0.033 = 0.066. These numbers return in the expectations below.
    c_.m_frameMs = 33;
    // Steering moves 2.5 a second and lean 2 a second for the player.
    SeatIn(5, 30, 0);
    c_.setDriveBlend(1.0f, -1.0f);
    EXPECT_NEAR(Character::s_driveSteer, 0.0825f, 1e-6f);
    EXPECT_NEAR(Character::s_driveLean, -0.066f, 1e-6f);
    EXPECT_NEAR(c_.lastLeanBlend.steer, 0.0825f, 1e-6f);
    EXPECT_EQ(c_.lastLeanBlend.clips[0], AnimationManager::GetInstance()->getClipId(c_.m_animator.m_set,
                                                                                      Anim::VehicleMovingIdle));
    // The steering stands at 0.0825 and has to move by 0.0325 to reach 0.05, less than the step of
    // 0.0825.
    c_.setDriveBlend(0.05f, 0.0f);
    EXPECT_NEAR(Character::s_driveSteer, 0.05f, 1e-6f) << "within the step it is taken whole";
    struct Case {
        const char* what;
        int32_t kind, metaType;
        int32_t centre, back;
        float lean;
    };
    const AnimationManager* m = AnimationManager::GetInstance();
    const auto clip = [&](int32_t i) { return m->getClipId(c_.m_animator.m_set, i); };
    // The motorbike and the boat take the clips of the moving idle and pass the lean on. Metatype
    // 5 takes the same clips but with a lean of 0, although its object kind is the car's. The
    // plain car uses the driver's clip, has no clip for leaning back and doesn't lean.
    for (const Case& k : std::vector<Case>{{"motorbike", 5, 30, Anim::VehicleMovingIdle, Anim::VehicleLeanBack, 0.5f},
                                           {"boat", 6, 31, Anim::VehicleMovingIdle, Anim::VehicleLeanBack, 0.5f},
                                           {"metatype 5", 4, 5, Anim::VehicleMovingIdle, Anim::VehicleLeanBack, 0.0f},
                                           {"car", 4, 32, Anim::VehicleDriver, -1, 0.0f}}) {
        SCOPED_TRACE(k.what);
        Unseat();
        SeatIn(k.kind, k.metaType, 0);
        c_.metaType = nullptr; // not the player: no rate limit
        c_.setDriveBlend(-0.3f, 0.5f);
        EXPECT_EQ(c_.lastLeanBlend.clips[0], clip(k.centre));
        // A -1 in the case means that the slot for leaning back is expected to stay 0.
        EXPECT_EQ(c_.lastLeanBlend.clips[3], k.back == -1 ? 0 : clip(k.back));
        EXPECT_FLOAT_EQ(c_.lastLeanBlend.steer, -0.3f);
        EXPECT_FLOAT_EQ(c_.lastLeanBlend.lean, k.lean);
    }
    Unseat();

    // The jetpack, switch by switch: phases (1 - x) / 2 and (1 - y) / 2, 0.5 when not updated.
    struct Jet {
        const char* what;
        LeanSettings lean;
        float weight, wantWeight, h, v;
    };
    LeanSettings smooth;
    smooth.smoothHorizontal = smooth.smoothVertical = smooth.smoothWeights = true;
    LeanSettings noHorizontal;
    noHorizontal.updateHorizontal = false;
    LeanSettings noVertical;
    noVertical.updateVertical = false;
    LeanSettings neither = noHorizontal;
    neither.updateVertical = false;
    // With x = 0.5 and y = -0.5 the phases are 0.25 and 0.75. When smoothed, the weight and phases
    // start at 0 and make one step: 0.066 for the weight and the vertical phase, 0.0825 for the
    // horizontal one. Switching one direction off gives the whole weight to the other; with both
    // off the horizontal pose gets it.
    const std::vector<Jet> jets = {
        {"as given", LeanSettings(), 0.7f, 0.7f, 0.25f, 0.75f},
        {"smoothed", smooth, 0.7f, 0.066f, 0.0825f, 0.066f},
        {"horizontal off", noHorizontal, 0.7f, 0.0f, 0.5f, 0.75f},
        {"vertical off", noVertical, 0.7f, 1.0f, 0.25f, 0.5f},
        {"both off", neither, 0.7f, 1.0f, 0.5f, 0.5f},
    };
    c_.metaType = &hero_;
    for (const Jet& j : jets) {
        SCOPED_TRACE(j.what);
        Character::s_lean = j.lean;
        // The smoothed case starts from these values, so they must be 0 for the expected numbers
        // to be exactly one step.
        Character::s_jetpackWeight = Character::s_jetpackHorizontal = Character::s_jetpackVertical = 0.0f;
        // An empty channel makes sure that the jetpack pose found playing below was started by
        // this call.
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.setJetpackBlend(0.5f, -0.5f, j.weight);
        EXPECT_NEAR(c_.lastJetpackWeights[0], j.wantWeight, 1e-5f);
        EXPECT_NEAR(c_.lastJetpackWeights[1], 1.0f - j.wantWeight, 1e-5f);
        EXPECT_NEAR(c_.lastJetpackPhases[0], j.h, 1e-5f);
        EXPECT_NEAR(c_.lastJetpackPhases[1], j.v, 1e-5f);
        EXPECT_TRUE(c_.m_animator.isPlaying(Anim::JetpackHorizontal));
    }
    // Without the vertical pose the weights are (1, 0).
    c_.m_animator.m_set.entries[Anim::JetpackVertical] = -1;
    Character::s_lean = LeanSettings();
    c_.setJetpackBlend(0.0f, 0.0f, 0.3f);
    EXPECT_EQ(c_.lastJetpackWeights[0], 1.0f);
    EXPECT_EQ(c_.lastJetpackWeights[1], 0.0f);
}

TEST_F(Handling, EquipPutsTheMeshesInTheHandsBySeat) {
    struct Case {
        const char* what;
        int32_t weaponKind;
        bool twoHanded, excluded;
        int32_t vehicleKind, metaType, seat; // vehicle kind -1: on foot
        // The hand holding the main mesh: 'R', 'L' or '-' (none); the second mesh's hand.
        char main, second;
        bool equipped;
    };
    // The driver of a car is the exception: the main mesh goes into the left hand and the second
    // one into the right, the reverse of every other seat here. Fists count as equipped although
    // no mesh reaches a hand.
    const std::vector<Case> cases = {
        {"on foot", 10, false, false, -1, 0, 0, 'R', '-', true},
        {"two-handed on foot", 10, true, false, -1, 0, 0, 'R', 'L', true},
        {"a car's driver", 10, false, false, 4, 32, 0, 'L', '-', true},
        {"a car's driver, two-handed", 10, true, false, 4, 32, 0, 'L', 'R', true},
        {"a car's passenger", 10, false, false, 4, 32, 1, 'R', '-', true},
        {"a motorbike's rider", 10, false, false, 5, 30, 0, 'R', '-', true},
        {"a boat's driver", 10, false, false, 6, 31, 0, 'R', '-', true},
        {"metatype 5's driver", 10, false, false, 4, 5, 0, 'R', '-', true},
        {"fists", 1, false, false, -1, 0, 0, '-', '-', true},
        {"excluded from the arsenal", 10, false, true, -1, 0, 0, '-', '-', false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Takes the meshes of the previous case out of the hands.
        left_->removeAll();
        right_->removeAll();
        c_.m_weaponEquipped = false;
        // A marker: equipping is expected to clear it to 0, and a refused weapon to leave the 5 in
        // place.
        c_.m_weaponUseTime = 5;
        if (k.vehicleKind >= 0) SeatIn(k.vehicleKind, k.metaType, k.seat);
        Weapon* w = MakeWeapon(k.weaponKind, k.twoHanded, k.excluded);
        c_.equipWeapon(w, false, true);
        // Tells the hand by the parent of the mesh. A one-handed weapon has no second node, which
        // counts as being in no hand.
        const auto hand = [&](const quarra::RefPtr<quarra::ISceneNode>& node) {
            if (!node) return '-';
            if (node->getParent() == right_.get()) return 'R';
            if (node->getParent() == left_.get()) return 'L';
            return '-';
        };
        EXPECT_EQ(hand(w->sceneNode), k.main);
        EXPECT_EQ(hand(w->secondModel), k.second);
        EXPECT_EQ(c_.m_weaponEquipped, k.equipped);
        EXPECT_EQ(c_.m_weaponUseTime, k.equipped ? 0u : 5u);
        if (k.main != '-') { EXPECT_TRUE(w->sceneNode->isVisible()); }
        Unseat();
    }
}

TEST_F(Handling, ReloadByState) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        bool reloadPlays;
        int32_t clipAfter;
        bool zoom;
    };
    Weapon* w = MakeWeapon(10);
    w->clipSize = 6;
    w->reloadTime = 1500;
    c_.weapon = w;
    // The speed at which the reload animation is expected to run, checked on channel 1 below.
    c_.m_recordValues[3] = 1.5f;
    // On foot the call only starts the animation, so the clip still holds 2. A passenger's reload
    // is judged by the time since it began: 1000 of the 1500 needed keeps the animation going,
    // while 1500 is enough, so the clip is filled to 6 and nothing plays.
    const std::vector<Case> cases = {
        {"on foot", [] {}, true, 2, false},
        {"140 units under water",
         [&] {
             c_.physicAttributes = new PhysicAttributes(1, nullptr, false);
             c_.physicAttributes->waterLevel = 1000.0f;
         },
         false, 2, false},
        {"seated, the reload time not yet passed",
         [&] {
             SeatIn(4, 32, 1);
             c_.m_passengerReloadStart = kNow - 1000;
         },
         true, 2, false},
        {"seated after the reload time",
         [&] {
             SeatIn(4, 32, 1);
             c_.m_passengerReloadStart = kNow - 1500;
         },
         false, 6, false},
        {"the aiming player only zooms",
         [&] {
             c_.metaType = &hero_;
             c_.aiming = true;
         },
         false, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.m_animator.m_channel[1] = AnimationChannel();
        // The upper body counts as finished, so no earlier animation stands in the way of the
        // reload.
        c_.m_animator.m_channel[1].finished = 1;
        c_.m_aimZoom = false;
        w->clip = 2;
        c_.m_weapons = nullptr;
        k.setup();
        // Drops the calls recorded so far, so that the count below covers the reload alone.
        TakeStandInCalls();
        c_.reload();
        EXPECT_EQ(c_.m_animator.isPlaying(Anim::Reload), k.reloadPlays);
        EXPECT_EQ(w->clip, k.clipAfter);
        EXPECT_EQ(c_.m_aimZoom, k.zoom);
        EXPECT_EQ(TakeStandInCalls().size() == 1, k.zoom) << "control goes back to the default handler";
        if (k.reloadPlays) { EXPECT_FLOAT_EQ(c_.m_animator.m_channel[1].speed, 1.5f); }
        Unseat();
        // The setups leave their changes behind; without this the later cases would still belong
        // to the player, aim, or be under water.
        c_.metaType = nullptr;
        c_.aiming = false;
        c_.m_passengerReloadStart = 0;
        if (c_.physicAttributes) DestroyPhysicAttributes(c_.physicAttributes);
        c_.physicAttributes = nullptr;
    }
}

TEST_F(Handling, TheShotAnimationFollowsTheMoveAndTheSmallQueries) {
    struct Case {
        uint32_t state;
        int32_t shot;
    };
    // The shot animation is chosen by writing the clip for the current move into the set's Shoot
    // entry, so the set itself changes. The copy keeps the clips to compare with.
    const AnimationSet original = c_.m_animator.m_set;
    for (const Case& k : std::vector<Case>{{0, Anim::ShootIdle},
                                           {Character::kStateMoving | Character::kStateRunBackward, Anim::ShootBackRun},
                                           {Character::kStateMoving | Character::kStateWalkBackward, Anim::ShootBackWalk},
                                           {Character::kStateMoving | Character::kStateWalkForward, Anim::ShootWalk},
                                           {Character::kStateMoving | Character::kStateRunForward, Anim::ShootRun}}) {
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.m_animator.m_channel[1] = AnimationChannel();
        c_.m_stateFlags = k.state;
        c_.playShootAnimation();
        EXPECT_EQ(c_.m_animator.m_set.entries[Anim::Shoot], original.entries[k.shot]) << k.shot;
        EXPECT_EQ(c_.m_animEndAction, Anim::Shoot);
        // Removes the pending end action, so that the next case has to set it anew.
        c_.clearAnimEndAction();
    }
    c_.m_stateFlags = 0;

    Weapon* w = MakeWeapon(3);
    c_.weapon = w;
    w->clipSize = 4;
    w->clip = 4;
    EXPECT_TRUE(c_.isClipFull());
    w->clip = 3;
    EXPECT_FALSE(c_.isClipFull());
    w->weaponFlags |= Weapon::kFlagMelee;
    EXPECT_TRUE(c_.canMeleeWithWeapon(nullptr));
    // Cover alone rules out the melee blow: the weapon and its flag are the same as in the check
    // above.
    c_.m_inCover = true;
    EXPECT_FALSE(c_.canMeleeWithWeapon(nullptr));
    c_.m_inCover = false;
    EXPECT_TRUE(c_.isFreeToAct());
    // Shooting and a fall state other than 0 each take the freedom to act on their own, so each is
    // set and cleared separately.
    c_.m_isShooting = true;
    EXPECT_FALSE(c_.isFreeToAct());
    c_.m_isShooting = false;
    c_.m_fallState = 1;
    EXPECT_FALSE(c_.isFreeToAct());
    c_.m_fallState = 0;
    EXPECT_FALSE(Character(false).isAimingWeapon()) << "a plain character never aims in the aiming mode";
}

} // namespace

namespace {

TEST_F(Handling, LowerRaiseAndTriggerByState) {
    const AnimationManager* m = AnimationManager::GetInstance();
    // The whole body in a full-body pose (description 1 of the tables) unless a case says.
    const auto fullBody = [&] {
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.m_animator.m_channel[0].description = 1;
        c_.m_animator.m_channel[0].finished = 1;
        c_.m_animator.m_channel[1] = AnimationChannel();
        c_.m_animator.m_channel[1].finished = 1;
    };
    // The cases rest on description 1 being a full-body pose; if the tables changed, the failures
    // further down would be misleading.
    ASSERT_TRUE(m->isFullBodyKind(1));
    struct Lower {
        const char* what;
        std::function<void()> setup;
        int32_t plays; // -1: only the upper body is cleared
    };
    // Standing, swimming and seated characters each get the idle pose of their state. A moving
    // character or one in cover keeps what the whole body was doing.
    const std::vector<Lower> lowers = {
        {"standing", [] {}, Anim::Idle},
        {"140 units under water",
         [&] {
             c_.physicAttributes = new PhysicAttributes(1, nullptr, false);
             c_.physicAttributes->waterLevel = 1000.0f;
         },
         Anim::SwimIdle},
        {"a driver behind a door", [&] { SeatIn(4, 32, 0); }, Anim::VehicleDriver},
        {"a passenger behind a door", [&] { SeatIn(4, 32, 1); }, Anim::VehiclePassenger},
        {"moving", [&] { c_.m_stateFlags |= Character::kStateMoving; }, -1},
        {"in cover", [&] { c_.m_inCover = true; }, -1},
    };
    for (const Lower& k : lowers) {
        SCOPED_TRACE(k.what);
        fullBody();
        k.setup();
        // Values other than 0, so that the checks below prove that lowering clears both.
        c_.m_weaponUseTime = 7;
        c_.m_burstLength = 3;
        c_.lowerWeapon(1);
        if (k.plays >= 0) {
            EXPECT_TRUE(c_.m_animator.isPlaying(k.plays));
        } else {
            EXPECT_EQ(c_.m_animator.m_channel[0].description, 1) << "the whole body keeps its pose";
        }
        EXPECT_EQ(c_.m_weaponUseTime, 0u);
        EXPECT_EQ(c_.m_burstLength, 0);
        Unseat();
        c_.m_stateFlags = 0;
        c_.m_inCover = false;
        if (c_.physicAttributes) DestroyPhysicAttributes(c_.physicAttributes);
        c_.physicAttributes = nullptr;
    }

    // Raising: a melee weapon takes the stance 142; a blocked character raises nothing.
    Weapon* bat = MakeWeapon(3);
    bat->weaponFlags |= Weapon::kFlagMelee;
    c_.weapon = bat;
    fullBody();
    c_.m_animator.m_channel[0].description = 0;
    c_.raiseWeapon();
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Pose));
    // Clears the pose of the first raise; otherwise it would still be playing and hide whether the
    // blocked character raised its weapon.
    fullBody();
    c_.m_animator.m_channel[0].description = 0;
    c_.m_stateFlags = Character::kStateBlocked;
    c_.raiseWeapon();
    EXPECT_FALSE(c_.m_animator.isPlaying(Anim::Pose));
    c_.m_stateFlags = 0;

    // The trigger. A shot that goes off marks its weapon's last shot time (the player's empty
    // clip stops it there): 'H' the weapon in hand, 'M' the vehicle's mounted one.
    struct Press {
        const char* what;
        std::function<void()> setup;
        bool aimRequested;
        bool used;
        // These defaults let a case that expects neither a shot nor a stance leave out the last
        // two values.
        char shot = '-';
        int32_t stance = -1; // the stance that plays instead of a shot
    };
    Weapon* rifle = MakeWeapon(10);
    Weapon* mounted = MakeWeapon(10);
    for (Weapon* w : {rifle, mounted}) w->fireRate = 10;
    const auto player = [&] { c_.metaType = &hero_; };
    // Every press stamps the use time except the one while falling. Aiming is requested in just
    // two cases: the player's sniper rifle outside its aim, and a character on foot with the
    // trigger held.
    const std::vector<Press> presses = {
        {"hidden, the weapon in hand fires",
         [&] {
             player();
             c_.sceneNode->setVisible(false);
         },
         false, true, 'H'},
        {"shown, on foot, nothing fires", player, false, true, '-'},
        {"a driver behind a door with a mounted gun fires the gun, not the hands' weapon",
         [&] {
             player();
             SeatIn(4, 32, 0);
             c_.m_currentVehicle->m_mountedWeapon = mounted;
         },
         false, true, 'M'},
        {"a driver behind a door without one takes the seated aim",
         [&] {
             player();
             SeatIn(4, 32, 0);
         },
         false, true, '-', Anim::VehicleDriverAim},
        {"the player's sniper rifle outside its aim",
         [&] {
             c_.metaType = &hero_;
             rifle->weaponKind = 26;
             // Inside the lambda a failed assertion returns from the lambda only, so the test goes
             // on to press the trigger.
             ASSERT_TRUE(rifle->IsSniperRifle());
         },
         true, true},
        {"on foot with the trigger held", [&] { c_.m_fireHeld = true; }, true, true},
        {"on foot", [] {}, false, true},
        {"falling", [&] { c_.m_fallState = 1; }, false, false},
    };
    c_.weapon = rifle;
    for (const Press& k : presses) {
        SCOPED_TRACE(k.what);
        // The sniper case changes the kind of this shared rifle, so each case sets it back before
        // its own setup runs.
        rifle->weaponKind = 10;
        c_.m_aimRequested = false;
        c_.m_weaponUseTime = 0;
        k.setup();
        // Both weapons start without a shot, so a time of kNow on one of them shows which gun
        // fired, and the 0 on the other that it didn't.
        rifle->lastShotTime = mounted->lastShotTime = 0;
        fullBody();
        c_.pressTrigger();
        EXPECT_EQ(c_.m_aimRequested, k.aimRequested);
        EXPECT_EQ(c_.m_weaponUseTime, k.used ? kNow : 0u);
        EXPECT_EQ(rifle->lastShotTime, k.shot == 'H' ? kNow : 0u);
        EXPECT_EQ(mounted->lastShotTime, k.shot == 'M' ? kNow : 0u);
        if (k.stance >= 0) { EXPECT_TRUE(c_.m_animator.isPlaying(k.stance)); }
        // Must come before Unseat, which drops the way to the vehicle. The vehicle lives on until
        // after the weapons are unloaded, and shouldn't keep pointing at one.
        if (c_.m_currentVehicle) c_.m_currentVehicle->m_mountedWeapon = nullptr;
        Unseat();
        c_.sceneNode->setVisible(true);
        c_.metaType = nullptr;
        c_.m_fireHeld = false;
        c_.m_fallState = 0;
    }
}

TEST_F(Handling, EquipTakesTheStanceOfTheState) {
    // What plays after the meshes are in the hands (-1: not looked at) and whether the weapon in
    // use was lowered (its use time cleared).
    struct Case {
        const char* what;
        std::function<void()> setup;
        int32_t plays;
        bool lowered;
    };
    const AnimationSet original = c_.m_animator.m_set;
    // In the cover stance the use time decides between two poses: 0 leads to the idle of the
    // cover, 5 to the aim.
    const auto cover = [&](bool inUse) {
        c_.m_inCover = true;
        c_.m_coverStance = 1;
        c_.m_weaponUseTime = inUse ? 5 : 0;
    };
    // Being on foot or on an open seat lowers the weapon. The cover stance, a seat behind a door
    // and the states that keep the character from acting leave the use time alone.
    const std::vector<Case> cases = {
        {"on foot with the weapon in use", [] {}, -1, true},
        {"the cover stance, no weapon in use: the cover idle", [&] { cover(false); }, Anim::IdleRight, false},
        {"the cover stance, the weapon in use: the aim of the state", [&] { cover(true); }, Anim::Aim, false},
        {"a driver behind a door keeps the pose", [&] { SeatIn(4, 32, 0); }, -1, false},
        {"a passenger on an open seat", [&] { SeatIn(4, 32, 1, 1); }, -1, true},
        {"blocked", [&] { c_.m_stateFlags |= Character::kStateBlocked; }, -1, false},
        {"the second word's low bits", [&] { c_.m_stateFlags2 |= 0x2; }, -1, false},
        {"dead", [&] { c_.m_stateFlags |= Character::kStateDead; }, -1, false},
        {"lying", [&] { c_.m_isLyingDown = true; }, -1, false},
    };
    Weapon* w = MakeWeapon(10);
    c_.weapon = w;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Equipping may write into the animation set, as the aim case shows, so each case starts
        // from the original.
        c_.m_animator.m_set = original;
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.m_animator.m_channel[0].description = 1;
        c_.m_animator.m_channel[0].finished = 1;
        c_.m_animator.m_channel[1] = AnimationChannel();
        c_.m_animator.m_channel[1].finished = 1;
        c_.m_weaponUseTime = 5;
        k.setup();
        // Read after the setup, because the cover cases set their own use time.
        const uint32_t useBefore = c_.m_weaponUseTime;
        c_.equipWeapon(w, true, false);
        if (k.plays >= 0) { EXPECT_TRUE(c_.m_animator.isPlaying(k.plays)); }
        // The Aim entry is expected to have been redirected to the idle aim's clip, the one for a
        // character that isn't moving.
        if (k.plays == Anim::Aim) { EXPECT_EQ(c_.m_animator.m_set.entries[Anim::Aim], c_.m_animator.m_set.entries[Anim::AimIdle]); }
        EXPECT_EQ(c_.m_weaponUseTime, k.lowered ? 0u : useBefore);
        Unseat();
        c_.m_inCover = false;
        c_.m_coverStance = 0;
        c_.m_stateFlags = 0;
        c_.m_stateFlags2 = 0;
        c_.m_isLyingDown = false;
    }
    c_.m_animator.m_set = original;
}

TEST_F(Handling, TheShotInTheCoverStanceQueuesTheCoverIdleOfItsSide) {
    const AnimationSet original = c_.m_animator.m_set;
    struct Case {
        const char* what;
        int32_t stance;
        bool left;
        int32_t shot, queued;
    };
    // In the stance the side picks the idle that follows the shot, while the shot itself is the
    // same for both. Out of the stance the side has no effect, and the shot is the one for
    // standing still, since no case sets a move.
    const std::vector<Case> cases = {
        {"the cover stance, on the left", 1, true, Anim::ThrowIdle, Anim::IdleLeft},
        {"the cover stance, on the right", 1, false, Anim::ThrowIdle, Anim::IdleRight},
        {"in cover out of the stance: the shot of the move", 0, true, Anim::ShootIdle, Anim::Throw},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c_.m_animator.m_set = original;
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.m_animator.m_channel[1] = AnimationChannel();
        // Empties both queues, so that an idle queued by the previous case can't satisfy the
        // check.
        c_.m_animator.m_queued[0] = c_.m_animator.m_queued[1] = AnimationChannel();
        c_.m_inCover = true;
        c_.m_coverStance = k.stance;
        c_.m_coverLeft = k.left;
        c_.playShootAnimation();
        EXPECT_EQ(c_.m_animator.m_set.entries[Anim::Shoot], original.entries[k.shot]);
        EXPECT_EQ(c_.m_animEndAction, Anim::Shoot);
        // Either channel may hold the queued animation; the test only asks that it is waiting on
        // one of them.
        EXPECT_TRUE(c_.m_animator.m_queued[0].logical == k.queued || c_.m_animator.m_queued[1].logical == k.queued);
        c_.clearAnimEndAction();
    }
    c_.m_inCover = false;
    c_.m_coverStance = 0;
    c_.m_coverLeft = false;
    c_.m_animator.m_set = original;
}

} // namespace
