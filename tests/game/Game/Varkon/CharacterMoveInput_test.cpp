// The stick on foot: what stops it, the heading relative to the camera, the strafe hysteresis
// while a target is locked, the sprint's stop; and in the cover stance the side steps along the
// cover and letting go of it.
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/core/Quaternion.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace animatorkit;
using quarra::vector3d;

constexpr float kPi = 3.14159265358979f;

using Mover = characterkit::CoverTaker;

// Fixture for the stick tests: each test sets the state of c_ by hand, calls setMoveInput once or
// a few times, then reads the heading, the flags and the animation channels.
class CharacterMoveInput : public CharacterRig<Mover> {
protected:
    std::string Tables() const override { return EveryIndexTablesJson(); }
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function, so the check below
        // keeps the rest from running on a half-built rig.
        CharacterRig::SetUp();
        if (HasFatalFailure()) return;
        // The camera west of the character, which stands at the origin.
        CameraManager::GetInstance()->Reset();
        // With the camera at x = -500 and the character at the origin, the camera-to-character
        // direction is +x. Expected starts from that axis, so moving either of them means changing
        // Expected too.
        CameraManager::GetInstance()->SetPosition(vector3d(-500, 0, 150));
        c_.SetPosition(vector3d(0, 0, 0));
    }
    void TearDown() override {
        // The camera manager is a singleton, so a position left in it would reach the tests that
        // follow.
        CameraManager::GetInstance()->Reset();
        CharacterRig::TearDown();
    }

public:
    // The forward axis the stick should give: the camera-to-character direction turned by the
    // angle, half a turn more when the body is reversed.
    static glm::vec2 Expected(float angle, bool faceTowards) {
        // Angle 0 gives (1, 0), straight away from the camera, and kPi / 2 gives (0, 1). Reversed,
        // angle 0 gives (-1, 0): the body then faces the camera while it backs away.
        const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), angle + (faceTowards ? 0.0f : kPi), glm::vec3(0, 0, 1));
        const glm::vec4 d = turn * glm::vec4(1, 0, 0, 0);
        return glm::vec2(d.x, d.y);
    }
    // The character's forward is its negative y axis. Height is dropped, since the expected turns
    // are about z.
    glm::vec2 Forward() const {
        const vector3d f = c_.GetNegYAxis();
        return glm::vec2(f.X, f.Y);
    }
    // Facing south, which no stick of the tests gives.
    void FaceSouth() {
        // The identity rotation makes Forward read (0, -1). The absolute transformation is
        // refreshed at once, so that the new heading is in place before the next call or check.
        c_.sceneNode->setRotation(quarra::quaternion());
        c_.sceneNode->updateAbsoluteTransformation(0);
    }
    // The same 12 goes to GetWeapon and to the selection, so the two must change together.
    void Arm() {
        c_.m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        WeaponManager::GetInstance()->GetWeapon(12, *c_.m_weapons);
        c_.m_weapons->selectByIndex = true;
        c_.m_weapons->selection = 12;
    }
    // The tests expect running, walking and idling on channel 0; a shot plays on channel 1 and has
    // to be read there.
    int32_t Main() const { return c_.m_animator.m_channel[0].logical; }

    // The clock stands still at 10000. The tests subtract up to 5000 from it in unsigned
    // arithmetic, so a start below that would wrap round.
    gameclock::ScopedClock clock_{10000};
};

// Each case runs once facing forwards and once reversed. After a single call it checks three
// things apart: whether the node turned, whether the moving bit is set, and whether the melee
// state was dropped.
TEST_F(CharacterMoveInput, WhatTheStickDoesOnFoot) {
    struct Case {
        const char* what;
        float angle, amount;
        uint32_t flags, flags2;
        bool aiming, shooting;
        int32_t fall;
        bool meleeStance;
        // Results: whether the node turned (to the expected heading) and the moving bit.
        bool turned, moving;
    };
    const Case cases[] = {
        {"the stick straight away from the camera", 0.0f, 0.5f, 0, 0, false, false, 0, false, true, true},
        {"to the right", kPi / 2, 0.5f, 0, 0, false, false, 0, false, true, true},
        {"to the left", -kPi / 2, 0.5f, 0, 0, false, false, 0, false, true, true},
        {"blocked by the second word", 0.0f, 0.5f, 0, Character::kState2KeepSecondaryInput, false, false, 0, false,
         false, false},
        {"blocked", 0.0f, 0.5f, Character::kStateBlocked, 0, false, false, 0, false, false, false},
        {"aiming", 0.0f, 0.5f, 0, 0, true, false, 0, false, false, false},
        {"shooting", 0.0f, 0.5f, 0, 0, false, true, 0, false, false, false},
        {"falling", 0.0f, 0.5f, 0, 0, false, false, 6, false, false, false},
        {"aiming lets go of the stick", 0.0f, 0.0f, Character::kStateMoving | Character::kStateRunForward, 0, true,
         false, 0, false, false, false},
        {"in the melee stance", 0.0f, 0.5f, 0, 0, false, false, 0, true, false, false},
        {"let go", 0.0f, 0.0f, Character::kStateMoving | Character::kStateWalkForward, 0, false, false, 0, false,
         false, false},
    };
    for (const Case& c : cases) {
        for (bool faceTowards : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (faceTowards ? "" : ", reversed"));
            FaceSouth();
            // The melee case rewrites an entry of the character's own animation set, so the
            // fixture's set is copied back before every pass.
            c_.m_animator.m_set = animator_.m_set;
            c_.playAnimation(Anim::Idle, 1.0f, 0, &Character::onAnimationEnd);
            // The whole word is assigned, not just added to, which also drops the moving and
            // direction bits the previous pass left.
            c_.m_stateFlags = c.flags;
            c_.m_stateFlags2 = c.flags2;
            c_.m_isAiming = c.aiming;
            c_.m_isShooting = c.shooting;
            c_.m_fallState = c.fall;
            c_.m_faceTowards = faceTowards;
            c_.m_meleeAttack = c.meleeStance ? 2 : -1;
            c_.m_meleeDone = false;
            // A combo of 3 is a marker: it can only become 0 if the call got far enough to drop
            // the melee state.
            c_.m_meleeCombo = 3;
            if (c.meleeStance) {
                // The stance's clip of the full-body kind.
                c_.m_animator.m_set.entries[Anim::Pose] = c_.m_animator.m_set.entries[Anim::Die];
                c_.playAnimation(Anim::Pose, 1.0f, 0, &Character::onAnimationEnd);
            }
            c_.setMoveInput(c.angle, c.amount);
            if (c.turned) {
                const glm::vec2 want = Expected(c.angle, faceTowards);
                EXPECT_NEAR(Forward().x, want.x, 1e-5f);
                EXPECT_NEAR(Forward().y, want.y, 1e-5f);
                // A reversed body has to play the backward run, because its node is turned half a
                // turn from the way it moves.
                EXPECT_EQ(Main(), faceTowards ? Anim::Run : Anim::Backrun);
            } else {
                EXPECT_NEAR(Forward().y, -1.0f, 1e-6f) << "the heading stays";
            }
            EXPECT_EQ((c_.m_stateFlags & Character::kStateMoving) != 0, c.moving);
            // Only the blocked bit of the first flag word counts here. The moving and direction
            // bits of the two let-go cases stop nothing, so the plain let-go case passes and has
            // its combo cleared.
            const bool passedTheGuards = !c.flags2 && !(c.flags & Character::kStateBlocked) && !c.aiming &&
                                         !c.shooting && !c.fall && !c.meleeStance;
            EXPECT_EQ(c_.m_meleeCombo, passedTheGuards ? 0 : 3) << "the melee state is dropped past the guards";
            // Letting go clears the movement bits even while aiming, which is why this condition
            // leaves out the aiming guard. In the reversed passes it also brings the facing back
            // to true.
            if (c.amount == 0.0f && !c.flags2 && !(c.flags & Character::kStateBlocked)) {
                EXPECT_EQ(c_.m_stateFlags & (Character::kStateMoving | Character::kStateDirectionMask), 0u);
                EXPECT_TRUE(c_.m_faceTowards) << "no weapon in use faces the way it looks";
            }
        }
    }
    // Letting go of a running stick brings the character to its stand: the run gives way to the
    // idle, facing the way it ran.
    c_.m_stateFlags = c_.m_stateFlags2 = 0;
    c_.m_isAiming = c_.m_isShooting = false;
    c_.m_fallState = 0;
    c_.m_meleeAttack = -1;
    c_.m_animator.m_set = animator_.m_set;
    FaceSouth();
    c_.setMoveInput(kPi / 2, 1.0f);
    // Fatal, because if no run had started, finding the idle afterwards would prove nothing about
    // stopping.
    ASSERT_EQ(Main(), Anim::Run);
    const glm::vec2 ran = Forward();
    c_.setMoveInput(kPi / 2, 0.0f);
    EXPECT_EQ(Main(), Anim::Idle);
    EXPECT_NEAR(Forward().x, ran.x, 1e-6f);
    EXPECT_NEAR(Forward().y, ran.y, 1e-6f);
}

// The steps share one strafe record, and each is judged against the amount the step before it
// stored, so their order and amounts can't be changed singly.
TEST_F(CharacterMoveInput, TheStrafeHysteresisWhileATargetIsLocked) {
    Arm();
    c_.m_autoLock = true;
    c_.m_faceTowards = true;
    // A start from standing can choose the facing by itself, as the next test shows; with the
    // moving bit already set that choice stays out of these steps.
    c_.m_stateFlags = Character::kStateMoving;
    struct Step {
        const char* what;
        float angle, amount;
        bool faceTowards;
        float storedAmount;
        bool storedForward, storedNegative, storedReversed;
        bool turned;
    };
    // The stored flags follow the last full store: forward for an angle within a quarter turn,
    // negative for one below zero, reversed for the value m_faceTowards had then. Step three goes
    // from 0.51 to 0.7, so only the amount is renewed: forward stays false from angle 2.5, and
    // reversed stays true though the body has flipped.
    const Step steps[] = {
        {"the first push stores it all", 0.1f, 0.5f, true, 0.5f, true, false, true, true},
        {"a rise of 0.01 or less stores it all again", 2.5f, 0.51f, true, 0.51f, false, false, true, true},
        {"a larger rise across the halves flips the body and keeps the heading", -0.1f, 0.7f, false, 0.7f, false,
         false, true, false},
        {"a fall once flipped keeps it", -0.1f, 0.6f, false, 0.6f, false, false, true, false},
        {"the same amount stores it all and turns reversed", -0.1f, 0.6f, false, 0.6f, true, true, false, true},
        {"a rise of exactly 0.01 counts as the same", -0.1f, 0.61f, false, 0.61f, true, true, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Turning the node back before each step leaves the strafe record alone and makes an
        // unturned heading read exactly (0, -1).
        FaceSouth();
        c_.setMoveInput(s.angle, s.amount);
        EXPECT_EQ(c_.m_faceTowards, s.faceTowards);
        EXPECT_FLOAT_EQ(c_.m_strafe.amount, s.storedAmount);
        EXPECT_EQ(c_.m_strafe.forward, s.storedForward);
        EXPECT_EQ(c_.m_strafe.negative, s.storedNegative);
        EXPECT_EQ(c_.m_strafe.reversed, s.storedReversed);
        if (s.turned) {
            const glm::vec2 want = Expected(s.angle, s.faceTowards);
            EXPECT_NEAR(Forward().x, want.x, 1e-5f);
            EXPECT_NEAR(Forward().y, want.y, 1e-5f);
        } else {
            EXPECT_NEAR(Forward().y, -1.0f, 1e-6f);
        }
    }
    // Without a lock the record is not used.
    c_.m_autoLock = false;
    // A fresh record holds the amount -1, so finding -1 after a push of 0.3 shows that nothing was
    // stored.
    c_.m_strafe = Character::StrafeRecord();
    c_.setMoveInput(1.0f, 0.3f);
    EXPECT_EQ(c_.m_strafe.amount, -1.0f);
}

TEST_F(CharacterMoveInput, AStartWithAWeaponInUseFacesTheStickAndLettingGoBooksTheSprint) {
    struct Case {
        float angle;
        bool faceTowards;
    };
    // The limit lies at a quarter turn, about 1.57: 2.0 to either side starts reversed, while 1.5
    // still starts facing the stick.
    for (const Case& c : {Case{2.0f, false}, Case{-2.0f, false}, Case{1.5f, true}, Case{0.0f, true}}) {
        c_.m_stateFlags = 0;
        // A use time equal to now makes the weapon count as in use. Clearing the flags above makes
        // every pass a start from standing.
        c_.m_weaponUseTime = clock_.now;
        // The facing begins as the opposite of the expected one, so a pass can't succeed by
        // leaving it alone.
        c_.m_faceTowards = !c.faceTowards;
        c_.setMoveInput(c.angle, 0.5f);
        EXPECT_EQ(c_.m_faceTowards, c.faceTowards) << c.angle;
    }
    // Moving already: the facing stays.
    c_.m_faceTowards = true;
    // From standing, 2.0 would have turned the facing to false, as in the first case of the loop
    // above.
    c_.setMoveInput(2.0f, 0.5f);
    EXPECT_TRUE(c_.m_faceTowards);

    // Letting go while aiming takes a different way through the input code, as the first test
    // shows, yet the sprint must be booked the same.
    for (bool aiming : {false, true}) {
        c_.m_isAiming = aiming;
        c_.m_isSprinting = true;
        c_.m_sprintStart = clock_.now - 1000;
        c_.m_sprintStop = 0;
        c_.m_sprintStamina = 1.0f;
        c_.setMoveInput(0.0f, 0.0f);
        EXPECT_FALSE(c_.m_isSprinting) << aiming;
        // A sprint of 1000 ms takes 0.2 off the stamina: 1.0 becomes 0.8.
        EXPECT_NEAR(c_.m_sprintStamina, 0.8f, 1e-5f) << aiming;
        EXPECT_EQ(c_.m_sprintStop, clock_.now) << aiming;
    }
    c_.m_isAiming = false;
}

// In this stance the stick's angle picks between stepping along the cover and letting go of it.
// Each case plays a marker animation first, makes one call and compares what plays, the recorded
// calls and the side.
TEST_F(CharacterMoveInput, TheStickInTheCoverStance) {
    // The wall's normal faces south; the camera looked north at it when the side was chosen.
    c_.m_inCover = true;
    c_.m_coverStance = 1;
    c_.m_coverResetReference = false;
    c_.m_coverReferenceNormal = vector3d(0, -1, 0);
    c_.m_coverReferenceView = vector3d(0, 1, 0);
    // The values index the holds array in the loop below, so both must keep the same order.
    enum Hold { kSettled, kHeld299, kHeld300, kHeldAhead };
    struct Case {
        const char* what;
        bool player;
        float angle, amount;
        Hold hold;
        bool script;
        int32_t playing;
        // Results: the animation (-1: the marker stays), its speed, the player's calls, the side.
        int32_t animation;
        // The player's speeds fit (amount + 0.3) / 1.3: 0.9 gives 1.2 / 1.3 = 0.9230769, 0.79
        // gives 1.09 / 1.3 = 0.8384615, and 1.0 gives 1. Another character is scaled differently,
        // as its 0.35 gives 1.75.
        float speed;
        std::vector<std::string> calls;
        bool left;
    };
    // Several cases sit just beside a limit. 20 degrees are about 0.349 radians, so 0.34 off the
    // axis still lets go and 0.4 does not; an amount of 0.79 falls short of the 0.8 needed to let
    // go.
    const Case cases[] = {
        {"the player steps right", true, kPi / 2, 0.9f, kSettled, false, -1, Anim::WalkRight, 0.9230769f, {}, false},
        {"the player steps left", true, -kPi / 2, 0.9f, kSettled, false, -1, Anim::WalkLeft, 0.9230769f, {}, true},
        {"another keeps its side", false, -kPi / 2, 0.35f, kSettled, false, -1, Anim::WalkRight, 1.75f, {}, false},
        {"letting go idles", false, 0.0f, 0.0f, kSettled, false, -1, Anim::IdleRight, 1.0f, {}, false},
        {"the player pushes into the cover", true, 0.0f, 0.8f, kSettled, false, -1, -1, 0.0f, {"releaseCover"}, false},
        {"the player pulls away within 20 degrees", true, kPi - 0.34f, 1.0f, kSettled, false, -1, -1, 0.0f,
         {"releaseCover"}, false},
        {"23 degrees off the axis is a side step", true, 0.4f, 1.0f, kSettled, false, -1, Anim::WalkRight, 1.0f, {},
         false},
        {"below 0.8 is a side step", true, 0.1f, 0.79f, kSettled, false, -1, Anim::WalkRight, 0.8384615f, {}, false},
        {"another pushing into the cover does nothing", false, 0.0f, 1.0f, kSettled, false, -1, -1, 0.0f, {}, false},
        {"299 ms after a shot", true, kPi / 2, 0.9f, kHeld299, false, -1, -1, 0.0f, {}, false},
        {"300 ms after a shot", true, kPi / 2, 0.9f, kHeld300, false, -1, Anim::WalkRight, 0.9230769f, {}, false},
        {"before the hold time", true, kPi / 2, 0.9f, kHeldAhead, false, -1, -1, 0.0f, {}, false},
        {"under script control", true, kPi / 2, 0.9f, kSettled, true, -1, -1, 0.0f, {}, false},
        {"while shooting", true, kPi / 2, 0.9f, kSettled, false, Anim::Shoot, Anim::Shoot, 1.0f, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPlayerObject(c.player ? &c_ : nullptr);
        c_.calls.clear();
        c_.m_coverLeft = false;
        c_.m_coverResetReference = false;
        c_.m_scriptControl2 = c.script;
        // The hold ends exactly 300 ms after the stored time: at 299 the stick is still ignored,
        // at 300 it steps. A stored time ahead of the clock also counts as held, although the
        // unsigned difference would be huge.
        const uint32_t holds[] = {clock_.now - 5000, clock_.now - 299, clock_.now - 300, clock_.now + 300};
        c_.m_fireHoldTime = holds[c.hold];
        // No case expects Pose as a result, so finding it still playing means the call started
        // nothing on that channel.
        c_.playAnimation(Anim::Pose, 1.0f, 0, &Character::onAnimationEnd);
        if (c.playing != -1) c_.playAnimation(c.playing, 1.0f, 0, &Character::onAnimationEnd);
        c_.setMoveInput(c.angle, c.amount);
        const int32_t want = c.animation == -1 ? Anim::Pose : c.animation;
        const AnimationChannel& channel = c.playing == Anim::Shoot ? c_.m_animator.m_channel[1]
                                                                   : c_.m_animator.m_channel[0];
        EXPECT_EQ(c.playing == Anim::Shoot ? channel.logical : Main(), want);
        if (c.animation != -1) {
            EXPECT_NEAR(channel.speed, c.speed, 1e-5f);
        }
        EXPECT_EQ(c_.calls, c.calls);
        EXPECT_EQ(c_.m_coverLeft, c.left);
        // Asking for a new reference goes with the stick being let go; a side step must leave the
        // old one in force.
        EXPECT_EQ(c_.m_coverResetReference, c.amount == 0.0f && c.animation != -1);
    }
    // Out of the stance in cover the stick does nothing.
    SetPlayerObject(nullptr);
    c_.m_coverStance = 0;
    // With the clock at 10000 a hold time of 0 is long over, so the zero stance alone explains why
    // nothing happens, even though m_inCover is still true.
    c_.m_fireHoldTime = 0;
    c_.playAnimation(Anim::Pose, 1.0f, 0, &Character::onAnimationEnd);
    c_.setMoveInput(kPi / 2, 0.9f);
    EXPECT_EQ(Main(), Anim::Pose);
    EXPECT_EQ(c_.m_stateFlags & Character::kStateMoving, 0u);
}

} // namespace
