// The sprint's start and stamina, the climb checks and starts, and bumps between characters.
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/PhysicAttributes.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

// Large enough that the stamps set before it, kNow - 2500 at the earliest, do not wrap round below
// zero in the unsigned type.
constexpr uint32_t kNow = 100000;

// A character facing -y at the origin that notes the sounds it plays and its stopped actions;
// every entry of its set numbered so that a remapped entry shows the index it was pointed at.
class Runner : public Character {
public:
    // The scene node gives the character a place and a facing, and its absolute transformation is
    // worked out at once so that checks on position and direction need no scene update first.
    explicit Runner(const std::string& label) : Character(false) {
        name = label;
        sceneNode = new quarra::CEmptySceneNode(-1);
        sceneNode->updateAbsoluteTransformation(1);
        // Entry i holds 1000 + i, so entries differ from one another and from the -1 that stands
        // for a missing clip.
        for (int32_t i = 0; i < Anim::kSetEntries; ++i) m_animator.m_set.entries[i] = 1000 + i;
    }
    // Notes the id in place of playing it, so that a test can compare the whole list and catch a
    // second or a wrong sound.
    int32_t PlaySound(int32_t sound, int32_t, int32_t) override {
        sounds.push_back(sound);
        return 1;
    }
    // The base version is not called: the count is the whole effect, and the channels stay as the
    // test set them.
    void stopAction() override { ++stops; }
    // Undoes the 1000 of the constructor. If Bumped was pointed at BumpedBack it holds 1000 +
    // BumpedBack and this returns BumpedBack; an untouched entry returns its own index.
    int32_t pointedAt(int32_t index) const { return m_animator.m_set.entries[index] - 1000; }
    std::vector<int32_t> sounds;
    int32_t stops = 0;
};

// Holds the game clock at kNow until a test moves clock_.now, and owns the characters until the
// test ends, so tests can pass plain Runner pointers about.
class SprintClimb : public leveltest::LevelObjects {
protected:
    SprintClimb() : clock_(kNow) {}
    // The body runs before the members are destroyed, so the global player pointer is cleared
    // while the Runner it may name still lives.
    ~SprintClimb() override { SetPlayerObject(nullptr); }
    Runner* Make(const char* label) {
        // The vector holds pointers, not Runners: it may move its elements as it grows, and the
        // addresses handed out earlier stay good.
        runners_.push_back(std::make_unique<Runner>(label));
        return runners_.back().get();
    }
    // Declared before runners_ and so destroyed after them: the characters go while the fixed
    // clock is still in place.
    gameclock::ScopedClock clock_;
    std::vector<std::unique_ptr<Runner>> runners_;
};

} // namespace

// The loop prepares a runner that may start, then each case changes one thing, so a refusal can be
// put down to that change alone.
TEST_F(SprintClimb, ASprintStartsOnlyWhenMovingRestedAndFree) {
    struct Case {
        const char* what;
        std::function<void(Runner&)> change;
        bool starts;
    } cases[] = {
        {"moving, 500 ms after the last stop", [](Runner&) {}, true},
        {"499 ms after the stop", [](Runner& r) { r.m_sprintStop = kNow - 499; }, false},
        {"standing", [](Runner& r) { r.m_stateFlags &= ~Character::kStateMoving; }, false},
        {"already sprinting", [](Runner& r) { r.m_isSprinting = true; }, false},
        {"exhausted", [](Runner& r) { r.m_sprintExhausted = true; }, false},
        {"in a melee blow",
         [](Runner& r) {
             // A melee blow is recognised by the clip on channel 0 together with its finished
             // mark: with the same clip, 0 refuses the sprint and 1 allows it.
             r.m_animator.m_channel[0].description = r.m_animator.getClip(Anim::Melee);
             r.m_animator.m_channel[0].finished = 0;
         },
         false},
        {"at the end of a melee blow",
         [](Runner& r) {
             r.m_animator.m_channel[0].description = r.m_animator.getClip(Anim::Melee);
             r.m_animator.m_channel[0].finished = 1;
         },
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Runner* r = Make("runner");
        r->m_stateFlags |= Character::kStateMoving;
        r->m_sprintStop = kNow - 500;
        // With the 500 ms of rest above, the start should find 0.5 + 500 / 2500 = 0.7.
        r->m_sprintStamina = 0.5f;
        r->m_sprintSkillFactor = 1.5f;
        // Runs after the common preparation so that a case can override it, as the 499 ms case
        // does with the stop stamp.
        k.change(*r);
        // Read after the change: the case that is already sprinting must keep its flag at true
        // when refused, the others at false.
        const bool sprinting = r->m_isSprinting;
        EXPECT_EQ(r->startSprint(), k.starts);
        if (!k.starts) {
            EXPECT_EQ(r->m_isSprinting, sprinting);
            EXPECT_EQ(r->stops, 0);
            continue;
        }
        EXPECT_TRUE(r->m_isSprinting);
        EXPECT_TRUE(r->m_sprintBlocked);
        EXPECT_EQ(r->stops, 1);
        EXPECT_EQ(r->m_sprintStart, kNow);
        EXPECT_EQ(r->m_sprintStop, 0u);
        // The factor of 1.5 lengthens the sprint, 5000 x 1.5 = 7500, while the recovery stays at
        // 2500.
        EXPECT_EQ(r->m_sprintDuration, 7500u) << "the skill's share of 5 s";
        EXPECT_EQ(r->m_sprintRecovery, 2500u);
        // The 500 ms rested of the old 2.5 s recovery.
        EXPECT_FLOAT_EQ(r->m_sprintStamina, 0.7f);
    }
    // Aiming, the sprint starts but the character does not run.
    Runner* aimer = Make("aimer");
    aimer->m_stateFlags |= Character::kStateMoving;
    aimer->m_isAiming = true;
    EXPECT_TRUE(aimer->startSprint());
    EXPECT_FALSE(aimer->m_isSprinting);
}

// The getter works the stamina out from the stamps and the clock when asked, so the test just
// moves the clock between reads and runs no update.
TEST_F(SprintClimb, StaminaDrainsWhileSprintingAndRechargesAfter) {
    Runner* r = Make("runner");
    r->m_stateFlags |= Character::kStateMoving;
    // A full recovery time has passed: 0.2 + 2500 / 2500 would be 1.2 without the cap.
    r->m_sprintStop = kNow - 2500;
    r->m_sprintStamina = 0.2f;
    ASSERT_TRUE(r->startSprint());
    EXPECT_FLOAT_EQ(r->getSprintStamina(), 1.0f) << "recharged, capped at 1";
    clock_.now += 1250;
    EXPECT_FLOAT_EQ(r->getSprintStamina(), 0.75f) << "a quarter of the 5 s used";
    // 6250 ms have now passed since the start, more than the 5000 of the sprint: 1 - 1.25 would be
    // -0.25.
    clock_.now += 5000;
    EXPECT_FLOAT_EQ(r->getSprintStamina(), 0.0f) << "never below 0";
    // Stopped with 0.4 left, it recharges over 2.5 s.
    r->m_isSprinting = false;
    // The flag, the stamina and the stop stamp are written by hand, so the recharge starts from
    // exact numbers: 0.4 + 500 / 2500 = 0.6.
    r->m_sprintStamina = 0.4f;
    r->m_sprintStop = clock_.now;
    clock_.now += 500;
    EXPECT_FLOAT_EQ(r->getSprintStamina(), 0.6f);
    clock_.now += 5000;
    EXPECT_FLOAT_EQ(r->getSprintStamina(), 1.0f);
    r->m_sprintExhausted = true;
    EXPECT_FLOAT_EQ(r->getSprintStamina(), 0.0f) << "exhausted";
    // Exhaustion refuses the sprint even though the stamps alone would give full stamina.
    r->setSprinting(true);
    EXPECT_FALSE(r->m_isSprinting);
    r->m_sprintExhausted = false;
    r->setSprinting(true);
    EXPECT_TRUE(r->m_isSprinting);
    // The runner is sprinting here, so the call with true does not merely refuse: it switches the
    // running sprint off.
    r->m_isShooting = true;
    r->setSprinting(true);
    EXPECT_FALSE(r->m_isSprinting);
}

TEST_F(SprintClimb, ClimbStagesAndTweensByHeight) {
    struct Case {
        const char* what;
        float height;
        bool underWater;
        // A stage other than 0 means a climb is under way. A height below 30 then still counts as
        // a start, but the stage and the tween are left alone.
        int32_t runningStage;
        int32_t stage;
        // The tween ends at the height less the reach of its stage: 50 for stage 2 (40 - 50 =
        // -10), 100 for stage 5 (51 - 100 = -49), 300 for stage 8 (160 - 300 = -140). Under water
        // stage 8 is taken whatever the height, so 20 gives -280.
        float to;
        bool starts;
    } cases[] = {
        {"40 high", 40, false, 0, 2, -10, true},
        {"30 high", 30, false, 0, 2, -20, true},
        {"50 high", 50, false, 0, 2, 0, true},
        {"51 high", 51, false, 0, 5, -49, true},
        {"150 high", 150, false, 0, 5, 50, true},
        {"160 high", 160, false, 0, 8, -140, true},
        {"20 high under water", 20, true, 0, 8, -280, true},
        {"29 high, no climb running", 29, false, 0, 0, 0, false},
        {"29 high, a climb running", 29, false, 5, 5, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Runner* r = Make("climber");
        if (k.underWater) {
            // Only this case needs physics: a water level of 0 with the character at z = -200 puts
            // it below the surface.
            r->physicAttributes = new PhysicAttributes(1, nullptr, false);
            r->physicAttributes->waterLevel = 0.0f;
            r->SetPosition(vector3d(0, 0, -200));
        }
        r->m_climbStage = k.runningStage;
        r->m_vertical.tween.to = 0.0f;
        // Both flags are raised beforehand, so a start must be seen to clear them and a refusal to
        // leave them.
        r->m_isSprinting = true;
        r->m_outOfRange = true;
        EXPECT_EQ(r->startClimb(k.height, vector3d(1, 0, 0)), k.starts);
        EXPECT_EQ(r->m_climbStage, k.stage);
        EXPECT_FLOAT_EQ(r->m_vertical.tween.to, k.to);
        EXPECT_EQ(r->m_isShooting, k.starts) << "the climb flag";
        EXPECT_EQ(r->m_climbStageChanged, k.starts);
        EXPECT_EQ(r->m_outOfRange, !k.starts);
        EXPECT_EQ(r->m_isSprinting, !k.starts);
        // A climb already running keeps its tween, so the fresh values are checked for new climbs
        // only.
        if (k.starts && k.runningStage == 0) {
            const Tween& t = r->m_vertical.tween;
            EXPECT_EQ(t.from, 0.0f);
            EXPECT_EQ(t.value, 0.0f);
            EXPECT_EQ(t.progress, 0.0f);
            EXPECT_EQ(t.mode, 1);
            EXPECT_EQ(t.duration, 5000.0f);
        }
        if (k.starts) {
            // Facing against the wall's normal: forward is -x.
            const vector3d f = r->GetNegYAxis();
            EXPECT_NEAR(f.X, -1.0f, 1e-5f);
            EXPECT_NEAR(f.Y, 0.0f, 1e-5f);
        }
        if (r->physicAttributes) {
            // The test made these attributes and frees them itself; clearing the pointer
            // afterwards keeps the character from holding freed memory.
            DestroyPhysicAttributes(r->physicAttributes);
            r->physicAttributes = nullptr;
        }
    }
    Runner* h = Make("hurdler");
    h->m_isSprinting = true;
    h->m_outOfRange = true;
    // A wall normal of +y asks for a forward of -y, which is the way a Runner faces from the
    // start.
    EXPECT_TRUE(h->startHurdle(vector3d(0, 1, 0)));
    EXPECT_TRUE(h->m_isAiming) << "the hurdle flag";
    EXPECT_FALSE(h->m_isSprinting);
    EXPECT_FALSE(h->m_outOfRange);
    EXPECT_NEAR(h->GetNegYAxis().Y, -1.0f, 1e-5f);
}

TEST_F(SprintClimb, ClimbChecksOfThePlayerAndTheRateLimitOfOthers) {
    // The player: sprinting or 50 high at most, no rate limit.
    Runner* p = Make("player");
    SetPlayerObject(p);
    p->m_stateFlags |= Character::kStateMoving | Character::kStateRunForward;
    // A stamp of this very moment would hold another character back at 120 high; the player's
    // checks ignore it.
    p->m_climbCheckTime = kNow;
    EXPECT_TRUE(p->canClimb(50));
    EXPECT_FALSE(p->canClimb(51)) << "running is not sprinting for the player";
    p->m_isSprinting = true;
    EXPECT_TRUE(p->canClimb(300));
    // Each flag is raised alone and lowered again. The sprint is still on, so neither height nor
    // pace can explain the refusals.
    for (auto flag : {&Character::m_isAiming, &Character::m_isShooting, &Character::m_airborne}) {
        p->*flag = true;
        EXPECT_FALSE(p->canClimb(40)) << "hurdling, climbing or airborne";
        p->*flag = false;
    }
    // The sprint flag stays set, which shows that it does not stand in for moving.
    p->m_stateFlags &= ~Character::kStateMoving;
    EXPECT_FALSE(p->canClimb(40)) << "standing";
    // Without this the next character would not be judged by the rule for others.
    SetPlayerObject(nullptr);

    // Another character running forward at 120 high (no sprint): refused when the stamp is older
    // than 500 ms (which renews it), then refused for 250 ms, then allowed until the window ends.
    Runner* c = Make("npc");
    c->m_stateFlags |= Character::kStateMoving | Character::kStateRunForward;
    c->m_climbCheckTime = kNow - 501;
    struct Step {
        uint32_t after;
        // The stamp starts 501 old, so step 0 renews it to start. Ages 100 and 249 are refused,
        // 250 and 500 allowed. At 501 the age exceeds 500 again: refused, and renewed to start +
        // 501. Step 751 is then 250 old and allowed.
        bool allowed;
    } steps[] = {{0, false}, {100, false}, {249, false}, {250, true}, {500, true}, {501, false}, {751, true}};
    const uint32_t start = kNow;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.after);
        clock_.now = start + s.after;
        EXPECT_EQ(c->canClimb(120), s.allowed);
    }
    EXPECT_EQ(c->m_climbCheckTime, start + 501);
    // With a sprint (or a low obstacle) the window does not hold it back.
    clock_.now = start + 600;
    // The stamp is 99 ms old here, inside the 250 ms of refusal, yet 40 high passes.
    EXPECT_TRUE(c->canClimb(40));
    c->m_stateFlags &= ~Character::kStateRunForward;
    clock_.now = start + 900;
    // The stamp is 399 ms old, an age at which a runner was allowed above, so the refusal comes
    // from the missing run flag.
    EXPECT_FALSE(c->canClimb(120)) << "walking, high, within the window";
    c->m_isSprinting = true;
    EXPECT_TRUE(c->canClimb(120));
    c->m_airborne = true;
    EXPECT_FALSE(c->canClimb(120));
}

TEST_F(SprintClimb, BumpsStaggerOrKnockDownAwayFromTheSideHit) {
    struct Case {
        const char* what;
        // The victim stands at the origin facing -y, so +y is its back and +x its left. The larger
        // component picks the side: {40, -10} is left, {10, -40} is front.
        vector3d contact;
        bool sprinting;
        // Counted from the 1 set in the loop: a walking bump adds one, a sprinting bump two.
        int32_t count;
        // Rows with a sprint leave this at -1 and walking rows leave the three fall entries at -1;
        // the loop does not compare those.
        int32_t bumped;
        int32_t knock;
        int32_t fall, down, getUp;
        // The bumper's set has no melee clip, and nothing plays yet: it is in no melee blow.
        bool bumperWithoutMelee = false;
    } cases[] = {
        {"walking into its back", {0, 40, 0}, false, 2, Anim::BumpedBack, 0, -1, -1, -1},
        {"a fresh bumper without a melee clip walking into its back", {0, 40, 0}, false, 2, Anim::BumpedBack, 0, -1,
         -1, -1, true},
        {"walking into its left", {40, -10, 0}, false, 2, Anim::BumpedLeft, 0, -1, -1, -1},
        {"walking into its front", {10, -40, 0}, false, 2, Anim::BumpedFront, 0, -1, -1, -1},
        {"walking into its right", {-40, 10, 0}, false, 2, Anim::BumpedRight, 0, -1, -1, -1},
        {"sprinting into its back", {0, 40, 0}, true, 3, -1, 3, Anim::CarHitBack02, Anim::CarHitBackIdle02,
         Anim::CarHitBackGetUp02},
        {"sprinting into its left", {40, 0, 0}, true, 3, -1, 7, Anim::CarHitLeft, Anim::CarHitLeftIdle,
         Anim::CarHitLeftGetUp},
        {"sprinting into its front", {0, -40, 0}, true, 3, -1, 2, Anim::CarHitFront, Anim::CarHitFrontIdle,
         Anim::CarHitFrontGetUp},
        {"sprinting into its right", {-40, 0, 0}, true, 3, -1, 5, Anim::CarHitRight, Anim::CarHitRightIdle,
         Anim::CarHitRightGetUp},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Runner* victim = Make("victim");
        Runner* other = Make("other");
        victim->m_provocationCount = 1;
        other->m_isSprinting = k.sprinting;
        if (k.bumperWithoutMelee) {
            // No melee clip in the set and nothing on the channel: the two absences must not pass
            // for a match, or this bump would be refused as a blow.
            other->m_animator.m_set.entries[Anim::Melee] = -1;
            other->m_animator.m_channel[0] = AnimationChannel();
        }
        victim->onBumpedBy(other, k.contact);
        EXPECT_EQ(victim->m_provoker, other);
        EXPECT_EQ(victim->m_provocationCount, k.count);
        EXPECT_EQ(other->sounds, std::vector<int32_t>{17});
        if (!k.sprinting) {
            EXPECT_EQ(victim->pointedAt(Anim::Bumped), k.bumped);
            // A walking bump makes the body lighter, down from the 5e-5 of a fresh character, and
            // marks it so; a knock-down leaves that mark unset.
            EXPECT_EQ(victim->m_mass, 1e-6f);
            EXPECT_TRUE(victim->m_massDirty);
            EXPECT_TRUE(victim->m_lightBody);
            EXPECT_FALSE(victim->m_isFallingDown);
        } else {
            EXPECT_EQ(victim->m_knockDirection, k.knock);
            EXPECT_EQ(victim->pointedAt(Anim::FallDown), k.fall);
            EXPECT_EQ(victim->pointedAt(Anim::DownIdle), k.down);
            EXPECT_EQ(victim->pointedAt(Anim::DownToIdle), k.getUp);
            EXPECT_TRUE(victim->m_isFallingDown);
            EXPECT_FALSE(victim->m_lightBody);
            // A knock-down repoints the three fall entries and leaves the stagger's entry at
            // itself.
            EXPECT_EQ(victim->pointedAt(Anim::Bumped), Anim::Bumped);
        }
    }
}

TEST_F(SprintClimb, ABumpChangesNothingWhenRefused) {
    struct Case {
        const char* what;
        std::function<void(Runner& victim, Runner& other)> change;
    } cases[] = {
        {"already bumped", [](Runner& v, Runner&) { v.m_lightBody = true; }},
        {"attacking", [](Runner& v, Runner&) { v.m_wantFlags |= Character::kWantAttack; }},
        {"the bumper in a melee blow",
         [](Runner&, Runner& o) { o.m_animator.m_channel[0].description = o.m_animator.getClip(Anim::Melee); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Runner* victim = Make("victim");
        Runner* other = Make("other");
        k.change(*victim, *other);
        // Read after the change, as the bumped case sets this flag itself and a refusal must keep
        // it.
        const bool light = victim->m_lightBody;
        // The same contact staggers a victim in the bump test, so the changed state alone accounts
        // for the refusal.
        victim->onBumpedBy(other, vector3d(0, 40, 0));
        EXPECT_EQ(victim->m_provoker, nullptr);
        EXPECT_EQ(victim->m_provocationCount, 0);
        EXPECT_EQ(victim->pointedAt(Anim::Bumped), Anim::Bumped);
        EXPECT_EQ(victim->m_mass, 5e-5f);
        EXPECT_EQ(victim->m_lightBody, light);
        EXPECT_TRUE(other->sounds.empty());
    }
}
