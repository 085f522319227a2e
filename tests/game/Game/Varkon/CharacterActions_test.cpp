// A character's animation requests and the rules that refuse them, the reactions of the end
// callback, knock-downs by vehicles and trains, death, and placing the body, on a character
// whose animator is bound to the generated library's skeleton and blend tree.
#include "CharacterRigKit.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../Vehicles/VehicleKit.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace animatorkit;
using quarra::vector3d;

// A character that records what it hands to the operations of later parts.
class Actor : public Character {
public:
    // The overrides below write down the call and do no real work, so a test can compare both
    // which calls came and in what order.
    Actor() : Character(false) {}
    int32_t GetKind() const override { return kind; }
    // Records the amount in rounded hundredths, so 33.33 reads as 3333, then the damage kind and
    // the name of the source if there is one. Health is not touched: a hit never kills an Actor,
    // and tests that need a dead one set its state flags themselves.
    int32_t TakeDamage(float amount, int32_t damageKind, LevelObject* source, int32_t) override {
        calls.push_back("damage " + std::to_string(int(std::lround(amount * 100))) + " " + std::to_string(damageKind) +
                        (source ? " " + source->name : ""));
        return 0;
    }
    int32_t PlaySound(int32_t sound, int32_t, int32_t) override {
        calls.push_back("sound " + std::to_string(sound));
        return 0;
    }
    void leaveCover(bool) override { calls.push_back("leaveCover"); }
    void lowerWeapon(int32_t) override { calls.push_back("lowerWeapon"); }
    void selectWeapon(int32_t id) override { calls.push_back("selectWeapon " + std::to_string(id)); }
    void restoreWeaponAfterVehicle() override { calls.push_back("restoreWeapon"); }
    bool isAimingGrenade() const override { return aimingGrenade; }
    void cancelGrenade() override { calls.push_back("cancelGrenade"); }
    void setThrowReady() override { calls.push_back("throwReady"); }
    // The streak grows before the call returns, so code that asks for the streak afterwards
    // already sees this kill.
    void registerKill() override {
        ++streak;
        calls.push_back("registerKill");
    }
    int32_t getKillStreak() const override { return streak; }
    void startRage() override { calls.push_back("rage"); }

    // Gives the character a weapon of that id in hand.
    Weapon* Arm(int32_t id) {
        // The inventory is acquired on the first call and kept for later ones, so a test can arm
        // the same character again.
        if (!m_weapons) m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(id, *m_weapons);
        // With selection by index on, the id itself is the selection, and getCurrentWeapon then
        // finds this weapon.
        m_weapons->selectByIndex = true;
        m_weapons->selection = id;
        return w;
    }

    // What GetKind answers. The kill tests set it to the player's kind without making a real
    // player object.
    int32_t kind = 0;
    bool aimingGrenade = false;
    int32_t streak = 0;
    std::vector<std::string> calls;
};

// How tall the character's first circle stands.
float Top(const Character& c) {
    // Needs a body whose first fixture is a circle, because the cast is not checked. Characters
    // get such a fixture from createBody.
    return static_cast<const ph::phCircleShape*>(c.m_body->GetFixtureList()->GetShape())->top;
}

class CharacterActions : public CharacterRig<Actor> {
protected:
    std::string Tables() const override { return EveryIndexTablesJson(); }
    // The cinematic flag belongs to a singleton and would reach the next test, where it lifts the
    // refusals of setAnimation.
    void TearDown() override {
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        CharacterRig::TearDown();
    }

public:
    // A physics body of the character's own making.
    void WithBody() {
        // The world is made just for the tests that ask for a body, and once, since a world
        // already there is used again.
        if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
        c_.createBody();
        // A fatal assertion leaves this helper but not the test that called it, so the caller runs
        // on even without a body.
        ASSERT_NE(c_.m_body, nullptr);
    }
    // Asks for an animation the way game code does, with the character's real end callback. The
    // result is 1 when it was taken and 0 when it was refused.
    int32_t Play(int32_t index, bool force = false, int32_t blend = 125) {
        return c_.setAnimation(index, 1.0f, blend, &Character::onAnimationEnd, force);
    }
    // The end callback as the animator calls it when the clip of `clipOf` ends under `index`.
    void End(int32_t index, int32_t clipOf = -1) {
        // Builds the ended channel by hand and calls the callback directly, so no time has to
        // pass. The index and the clip can differ: a climb ends under Climb with the clip of one
        // of its parts, and the callback reads the part from the description.
        AnimationChannel ended;
        ended.logical = index;
        ended.description = c_.m_animator.getClip(clipOf == -1 ? index : clipOf);
        Character::onAnimationEnd(&c_, ended);
    }
    // The index on the whole-body layer, which is -1 on a channel that has played nothing.
    int32_t Main() const { return c_.m_animator.m_channel[0].logical; }

    TestVehicle car_;
};

// --- requests ---------------------------------------------------------------------------------

TEST_F(CharacterActions, SetAnimationRefusesAndAcceptsByItsRules) {
    // One request against a prepared state: before sets the scene, then index is asked for with or
    // without force. mainAfter is the whole-body index that must be left, and actionAfter the
    // pending end action, where -1 stands for none.
    struct Case {
        const char* what;
        std::function<void(CharacterActions&, Actor&)> before;
        int32_t index;
        bool force;
        int32_t result;
        int32_t mainAfter;
        int32_t actionAfter = -1;
    };
    // Puts a locking clip on the whole-body layer. It has to be forced, so that what played before
    // cannot refuse it.
    const auto dying = [](CharacterActions& t, Actor&) { ASSERT_EQ(t.Play(Anim::Die, true), 1); };
    const Case cases[] = {
        {"a clip the interrupt test keeps is not replaced", dying, Anim::Run, false, 0, Anim::Die},
        {"until the main layer has finished",
         [&](CharacterActions& t, Actor& a) {
             dying(t, a);
             a.m_animator.m_channel[0].finished = 1;
         },
         Anim::Run, false, 1, Anim::Run},
        {"force replaces a locking main clip", dying, Anim::Run, true, 1, Anim::Run},
        {"nothing is refused while a cinematic plays",
         [&](CharacterActions& t, Actor& a) {
             dying(t, a);
             a.setAnimEndAction(Anim::Die, true);
             ScriptManager::GetInstance()->SetCinematicPlaying(true);
         },
         Anim::Run, false, 1, Anim::Run, Anim::Die},
        {"an upper-body clip waits for a locking main clip",
         [&](CharacterActions& t, Actor& a) {
             dying(t, a);
             a.m_animator.m_channel[1].finished = 0;
         },
         Anim::Reload, false, 0, Anim::Die},
        {"a pending end action protects its main-layer animation",
         [](CharacterActions& t, Actor& a) {
             t.Play(Anim::Walk);
             a.setAnimEndAction(Anim::Sprint, true);
         },
         Anim::Run, false, 0, Anim::Walk, Anim::Sprint},
        {"but not from a request for its own index",
         [](CharacterActions& t, Actor& a) {
             t.Play(Anim::Walk);
             a.setAnimEndAction(Anim::Sprint, true);
         },
         Anim::Sprint, false, 1, Anim::Sprint, Anim::Sprint},
        {"an action done, or not asked for on interrupt, ends with its animation",
         [](CharacterActions& t, Actor& a) {
             t.Play(Anim::Walk);
             a.setAnimEndAction(Anim::Walk, false);
         },
         Anim::Run, false, 1, Anim::Run},
        {"an index the set does not map plays nothing", [](CharacterActions&, Actor&) {}, Anim::kCount + 40, false,
         0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Actor& a = c_;
        // The same character serves all the cases, so both layers, the end action and the
        // cinematic flag are put back before each one.
        a.m_animator.m_channel[0] = AnimationChannel();
        a.m_animator.m_channel[1] = AnimationChannel();
        // A fresh channel does not count as stopped, so the mark is set by hand to leave the upper
        // layer idle.
        a.m_animator.m_channel[1].clip = AnimationChannel::kStopped;
        a.clearAnimEndAction();
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        k.before(*this, a);
        // Any value other than -1 will do here. It must be gone afterwards even when the request
        // is refused.
        a.m_randomAnimBase = 5;
        // Copies taken before the request, so that a refusal can be checked against the exact
        // state it met.
        const AnimationChannel whole = a.m_animator.m_channel[0];
        const AnimationChannel upper = a.m_animator.m_channel[1];
        EXPECT_EQ(Play(k.index, k.force), k.result);
        EXPECT_EQ(a.m_randomAnimBase, -1) << "any explicit request ends a random idle";
        EXPECT_EQ(Main(), k.mainAfter);
        EXPECT_EQ(a.m_animEndAction, k.actionAfter);
        if (k.result == 0) {
            EXPECT_EQ(a.m_animator.m_channel[0].description, whole.description) << "a refusal changes nothing";
            EXPECT_EQ(a.m_animator.m_channel[1].clip, upper.clip);
            EXPECT_EQ(a.m_animator.m_channel[1].description, upper.description);
        }
    }
}

TEST_F(CharacterActions, TheFlipFlagGivesTheDefaultBlendOnce) {
    // The flag turns a requested blend of 0 into 125 and clears itself. The second request for 0
    // then keeps its 0.
    c_.m_animator.m_resetBlendTime = 1;
    ASSERT_EQ(Play(Anim::Walk, false, 0), 1);
    EXPECT_EQ(c_.m_animator.m_channel[0].crossFade, 125);
    EXPECT_EQ(c_.m_animator.m_resetBlendTime, 0);
    ASSERT_EQ(Play(Anim::Run, false, 0), 1);
    EXPECT_EQ(c_.m_animator.m_channel[0].crossFade, 0);
}

TEST_F(CharacterActions, TheAnimatorsFrameKeepsTheFireButtonHeldWhileShooting) {
    struct Case {
        // The index on the whole-body layer decides: 2 to 6 and the two vehicle aims hold the
        // button, while the neighbours 1 and 7 mark the limits of that range.
        int32_t logical;
        bool animated, held;
    };
    const Case cases[] = {
        {2, true, true},    {3, true, true},    {4, true, true},   {5, true, true},  {6, true, true},
        {Anim::VehicleDriverAim, true, true},   {Anim::VehicleRightPassengerAim, true, true},
        {6, false, true}, // a frame the crowd budget skips
        {1, true, false},   {7, true, false},   {Anim::Idle, true, false},
    };
    // Gives the layer a real clip to run. The loop then replaces just the index, so the cases
    // differ in nothing else the animator reads.
    ASSERT_EQ(Play(Anim::Idle), 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.logical);
        c_.m_animator.m_channel[0].logical = k.logical;
        // Cleared before each frame, or a true left by the case before would pass for this one.
        c_.m_fireHeld = false;
        c_.m_animateThisFrame = k.animated;
        c_.m_animator.animate(16);
        EXPECT_EQ(c_.m_fireHeld, k.held);
    }
    c_.m_animateThisFrame = true;
}

TEST_F(CharacterActions, QueuedRequestsGoToTheLayerOfTheirClip) {
    // The layer comes from the clip and not from the caller: the reload lands on the upper body,
    // layer 1, and the run on the whole body, layer 0.
    c_.setLayerAnimation(Anim::Reload, 2.0f, 40, &Character::onAnimationEnd);
    c_.setLayerAnimation(Anim::Run, 1.0f, 0, nullptr);
    EXPECT_EQ(c_.m_animator.m_queued[1].logical, Anim::Reload);
    EXPECT_EQ(c_.m_animator.m_queued[1].speed, 2.0f);
    EXPECT_EQ(c_.m_animator.m_queued[1].blendTime, 40);
    EXPECT_EQ(c_.m_animator.m_queued[0].logical, Anim::Run);
    // A queued request waits, so the playing channel still has no index.
    EXPECT_EQ(c_.m_animator.m_channel[0].logical, -1) << "nothing plays now";
}

TEST_F(CharacterActions, ThePlayerLeavingCoverGivesUpItsGrenade) {
    SetPlayerObject(&c_);
    // Both conditions matter: the character must be the player and must be aiming a grenade when
    // it leaves the cover entry.
    c_.aimingGrenade = true;
    Play(Anim::TakeCover);
    // Marks the entry as finished, so that the walk is not turned away by a clip still in
    // progress.
    c_.m_animator.m_channel[0].finished = 1;
    Play(Anim::Walk);
    // A second change, now from the walk to the run, must not cancel again. The expected list has
    // a single entry.
    Play(Anim::Run);
    EXPECT_EQ(c_.calls, std::vector<std::string>{"cancelGrenade"}) << "only on leaving the cover entry";
}

// --- end callbacks ----------------------------------------------------------------------------

TEST_F(CharacterActions, EndCallbackReactions) {
    // act fires one or more end callbacks and check looks at what they left behind. Both get the
    // fixture and the character, which is the same one throughout.
    struct Case {
        const char* what;
        std::function<void(CharacterActions&, Actor&)> act;
        std::function<void(CharacterActions&, Actor&)> check;
    };
    const Case cases[] = {
        {"the climb chain of 50 cm",
         [](CharacterActions& t, Actor& a) {
             // All three parts end under the index Climb, and only the clip tells them apart. The
             // stage goes to 3, then 4, then back to 0 with the climb finished.
             t.End(Anim::Climb, Anim::Climb50cmPart1);
             EXPECT_EQ(a.m_climbStage, 3);
             EXPECT_TRUE(a.m_climbStageChanged);
             t.End(Anim::Climb, Anim::Climb50cmPart2);
             EXPECT_EQ(a.m_climbStage, 4);
             t.End(Anim::Climb, Anim::Climb50cmPart3);
         },
         [](CharacterActions&, Actor& a) {
             EXPECT_EQ(a.m_climbStage, 0);
             EXPECT_TRUE(a.m_climbFinished);
         }},
        {"the 100 and 300 cm climbs and out of the water",
         [](CharacterActions& t, Actor& a) {
             // Each pair is an ended clip and the stage it must leave. The last part of a climb,
             // and the single clip out of the water, lead to 0.
             const std::pair<int32_t, int32_t> steps[] = {
                 {Anim::Climb100cmPart1, 6}, {Anim::Climb100cmPart2, 7}, {Anim::Climb100cmPart3, 0},
                 {Anim::Climb300cmPart1, 9}, {Anim::Climb300cmPart2, 10}, {Anim::Climb300cmPart3, 0},
                 {Anim::ClimbWater, 0}};
             for (const auto& [part, stage] : steps) {
                 a.m_climbFinished = false;
                 // A start that is neither 0 nor an expected stage, so that a callback which wrote
                 // nothing would be caught in each row.
                 a.m_climbStage = 1;
                 t.End(Anim::Climb, part);
                 EXPECT_EQ(a.m_climbStage, stage) << part;
                 EXPECT_EQ(a.m_climbFinished, stage == 0) << part;
             }
         },
         [](CharacterActions&, Actor&) {}},
        {"the get-up chain 102, 103, 101",
         [](CharacterActions& t, Actor& a) {
             // Each get-up part acts in one fall state: 3 for the first, 4 for the second and 5
             // for the last. The state moves on as the next clip is started, so a callback that
             // comes twice finds its state gone.
             a.m_fallState = 3;
             t.End(Anim::JumpRunGrabPart1);
             EXPECT_EQ(t.Main(), Anim::JumpRunGrabPart2);
             EXPECT_EQ(a.m_fallState, 4);
             // End runs the callback without touching the channel, so the clip is marked as
             // finished by hand before the next part asks for the layer.
             a.m_animator.m_channel[0].finished = 1;
             t.End(Anim::JumpRunGrabPart2);
             EXPECT_EQ(t.Main(), Anim::JumpRunGrabClimb);
             EXPECT_EQ(a.m_fallState, 5);
             a.m_animator.m_channel[0].finished = 1;
             t.End(Anim::JumpRunGrabClimb);
         },
         [](CharacterActions& t, Actor& a) {
             EXPECT_EQ(a.m_fallState, 0);
             EXPECT_EQ(t.Main(), Anim::Idle);
         }},
        {"a get-up part out of its fall state does nothing",
         [](CharacterActions& t, Actor& a) {
             // The first part needs state 3. In state 4 it must neither start a clip nor move the
             // state.
             a.m_fallState = 4;
             t.End(Anim::JumpRunGrabPart1);
         },
         [](CharacterActions& t, Actor& a) {
             EXPECT_EQ(a.m_fallState, 4);
             EXPECT_EQ(t.Main(), -1);
         }},
        {"reload out of cover",
         [](CharacterActions& t, Actor& a) {
             Weapon* grenades = a.Arm(28);
             grenades->ammoType = 7;
             grenades->clipSize = 4;
             // Three rounds are left for a clip that takes four, so the reload can fill it to 3
             // and no further.
             a.m_weapons->ammo[7] = 3;
             t.Play(Anim::Walk);
             t.Play(Anim::Reload);
             t.End(Anim::Reload);
         },
         [](CharacterActions&, Actor& a) {
             // The upper body stops and leaves the walk below it running, and the fire button
             // counts as held again.
             EXPECT_EQ(a.m_animator.m_channel[1].clip, AnimationChannel::kStopped);
             EXPECT_TRUE(a.m_fireHeld);
             // Reloaded from the inventory, then the next grenade readied (drawn).
             EXPECT_EQ(a.getCurrentWeapon()->clip, 3);
             EXPECT_TRUE(a.getCurrentWeapon()->flags & Weapon::kFlagDrawn);
         }},
        {"reload in cover, on the left",
         [](CharacterActions& t, Actor& a) {
             a.Arm(12)->clipSize = 6;
             // With unlimited ammunition the clip fills to its full size of 6, although no rounds
             // were put into the inventory.
             a.m_weapons->unlimitedAmmo = true;
             a.m_inCover = true;
             a.m_coverLeft = true;
             t.End(Anim::Reload);
         },
         [](CharacterActions& t, Actor& a) {
             // In cover the reload returns to the idle of the side the character leans to, and the
             // fire button stays released.
             EXPECT_EQ(t.Main(), Anim::IdleLeft);
             EXPECT_FALSE(a.m_fireHeld);
             EXPECT_EQ(a.getCurrentWeapon()->clip, 6);
             EXPECT_FALSE(a.getCurrentWeapon()->flags & Weapon::kFlagDrawn) << "no projectile to ready";
         }},
        {"reload without a weapon",
         [](CharacterActions& t, Actor&) {
             t.Play(Anim::Reload);
             t.End(Anim::Reload);
         },
         [](CharacterActions&, Actor& a) {
             // With no weapon in hand the callback leaves early: the upper layer is not stopped
             // and the button is not held.
             EXPECT_FALSE(a.m_fireHeld);
             EXPECT_NE(a.m_animator.m_channel[1].clip, AnimationChannel::kStopped);
         }},
        {"entering cover, with a body",
         [](CharacterActions& t, Actor&) {
             t.WithBody();
             // The callback arrives under TakeCover, and the clip tells the side: the right-hand
             // one leads to IdleRight.
             t.End(Anim::TakeCover, Anim::ShootToIdleRight);
         },
         [](CharacterActions& t, Actor& a) {
             EXPECT_EQ(a.m_coverStance, 1);
             EXPECT_EQ(t.Main(), Anim::IdleRight);
             // The body shrinks from its standing height of 1.85 to 0.9 and keeps its radius.
             EXPECT_FLOAT_EQ(Top(a), 0.9f) << "crouched";
             EXPECT_FLOAT_EQ(a.m_body->GetFixtureList()->GetShape()->radius, 0.3f) << "as wide as before";
         }},
        {"entering cover without a body",
         [](CharacterActions& t, Actor&) { t.End(Anim::TakeCover, Anim::ShootToIdleLeft); },
         [](CharacterActions& t, Actor& a) {
             // Without a body there is nothing to crouch, but the stance and the idle must still
             // be set.
             EXPECT_EQ(a.m_coverStance, 1);
             EXPECT_EQ(t.Main(), Anim::IdleLeft);
         }},
        {"a throw while locked queues the shooting layer",
         [](CharacterActions& t, Actor& a) {
             // Takes three things together: the lock, a weapon in hand and being the player. The
             // case after this one has no lock and must queue nothing.
             a.m_autoLock = true;
             a.Arm(29);
             SetPlayerObject(&a);
             t.End(Anim::Throw);
         },
         [](CharacterActions&, Actor& a) {
             EXPECT_EQ(a.m_animator.m_queued[1].logical, Anim::Aim);
             EXPECT_EQ(a.m_animator.getClip(Anim::Aim), a.m_animator.getClip(Anim::AimIdle)) << "standing";
             // The calls are compared in order: the throw is made ready first, then the same
             // weapon is selected again, and lowering comes last.
             EXPECT_EQ(a.calls, (std::vector<std::string>{"throwReady", "selectWeapon 29", "lowerWeapon"}));
         }},
        {"a throw unlocked queues nothing",
         [](CharacterActions& t, Actor&) { t.End(Anim::Throw); },
         [](CharacterActions&, Actor& a) {
             EXPECT_EQ(a.m_animator.m_queued[1].logical, -1);
             EXPECT_TRUE(a.calls.empty());
         }},
        {"entering and leaving a seat",
         [](CharacterActions& t, Actor& a) {
             t.End(Anim::VehicleEnter);
             EXPECT_TRUE(a.m_inSeatTransition);
             t.End(Anim::VehicleExit);
         },
         [](CharacterActions&, Actor& a) { EXPECT_FALSE(a.m_inSeatTransition); }},
        {"the water flinch",
         [](CharacterActions& t, Actor& a) {
             // Both the flag and the hitter are set, so that clearing either is visible. The
             // hitter is the character itself, simply because any object will do.
             a.m_property42 = true;
             a.m_hitByObject = &a;
             t.End(Anim::Flinch, Anim::WaterFlinch);
         },
         [](CharacterActions& t, Actor& a) {
             EXPECT_FALSE(a.m_property42);
             EXPECT_EQ(a.m_hitByObject, nullptr);
             EXPECT_EQ(t.Main(), Anim::SwimIdle);
             // The flinch deals damage of amount 0 and kind 14, so the damage call is made for its
             // kind alone.
             EXPECT_EQ(a.calls, std::vector<std::string>{"damage 0 14"});
         }},
        {"landing hard",
         [](CharacterActions& t, Actor& a) {
             a.m_maxHealth = 80;
             a.m_fallState = 6;
             a.m_verticalFollow = true;
             t.End(Anim::Land01);
         },
         [](CharacterActions& t, Actor& a) {
             // The damage is the whole of the maximum health, 80, written as 8000 hundredths.
             EXPECT_EQ(a.calls, std::vector<std::string>{"damage 8000 8"});
             EXPECT_EQ(a.m_fallState, 0);
             EXPECT_FALSE(a.m_verticalFollow);
             EXPECT_EQ(t.Main(), Anim::Idle);
         }},
        {"the standing up after a knock-down restores the body",
         [](CharacterActions& t, Actor& a) {
             t.WithBody();
             // Leaves the body as a knock-down would: nearly flat and switched off. The end of
             // DownToIdle has to undo both, along with the vehicle that hit.
             a.setBodyHeight(0.1f);
             a.disableCollisions(false);
             a.m_hitByVehicle = &t.car_;
             t.End(Anim::DownToIdle);
         },
         [](CharacterActions& t, Actor& a) {
             EXPECT_TRUE(a.m_body->IsActive());
             EXPECT_FLOAT_EQ(Top(a), 1.85f);
             // The height is kept twice, on the circle and on the body, and the two must agree
             // after the change.
             EXPECT_FLOAT_EQ(a.m_body->upper, 1.85f);
             EXPECT_EQ(a.m_hitByVehicle, nullptr);
             EXPECT_EQ(a.m_mass, 5e-5f);
             EXPECT_EQ(t.Main(), Anim::Idle);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c_.m_animator.m_channel[0] = AnimationChannel();
        c_.m_animator.m_channel[1] = AnimationChannel();
        c_.m_animator.m_channel[1].clip = AnimationChannel::kStopped;
        // The queued upper-body request outlives a case unless it is dropped here, and the throw
        // cases look at exactly that slot.
        c_.m_animator.m_queued[1] = AnimationChannel();
        // The set is given anew because a callback can change what an index plays, as the locked
        // throw does with Aim.
        c_.m_animator.m_set = animator_.m_set;
        c_.calls.clear();
        TakeStandInCalls();
        k.act(*this, c_);
        k.check(*this, c_);
        SetPlayerObject(nullptr);
        c_.m_inCover = c_.m_coverLeft = c_.m_autoLock = false;
        // The inventory stays with the character, but with nothing selected it has no weapon in
        // hand. The reload without a weapon relies on this, since earlier cases have armed it.
        if (c_.m_weapons) c_.m_weapons->selection = -1;
        c_.m_fireHeld = false;
        c_.m_coverStance = 0;
    }
}

TEST_F(CharacterActions, DeadBodyEndsWithAndWithoutTheDyingBit) {
    // The state of the character and the index that ends, against the dead bit and the body
    // afterwards. The two dead idles set the dead bit whatever the state was, while the other
    // clips need the dying bit to do so.
    struct Case {
        int32_t index;
        bool dying;
        bool dead;
        bool bodyOff;
    };
    const Case cases[] = {
        {Anim::DeadIdle, false, true, false},     {Anim::DeadIdle, true, true, false},
        {Anim::DeadIdleWater, false, true, false}, {Anim::DeadIdleWater, true, true, true},
        {Anim::Die, false, false, false},         {Anim::Die, true, true, true},
        {Anim::DownIdle, false, false, false},    {Anim::DownIdle, true, true, true},
        {Anim::DownKicked, false, false, false},  {Anim::DownKicked, true, true, true},
    };
    WithBody();
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.index << (k.dying ? " dying" : ""));
        // An earlier row may have switched the body off, so it is switched on again to make the
        // next result readable.
        c_.m_body->SetActive(true);
        c_.m_stateFlags = k.dying ? uint32_t(Character::kStateDying) : 0u;
        // A mark that no request would have to match. It must survive the callback unless the row
        // is the lying idle of a live character, which sets the clip to -1.
        c_.m_animator.m_queued[1].clip = 7;
        End(k.index);
        EXPECT_EQ((c_.m_stateFlags & Character::kStateDead) != 0, k.dead);
        // Dying and dead exclude each other here: when the dead bit comes, the dying bit has to
        // go.
        EXPECT_EQ((c_.m_stateFlags & Character::kStateDying) != 0, k.dying && !k.dead);
        EXPECT_EQ(!c_.m_body->IsActive(), k.bodyOff);
        EXPECT_EQ(c_.m_animator.m_queued[1].clip, k.index == Anim::DownIdle && !k.dying ? -1 : 7)
            << "only the lying idle of a live character drops the queued upper body";
    }
    // The same without a body: nothing to switch off.
    ph::phBody* body = c_.m_body;
    // Hides the body for one callback. The pointer is put back at the end, because the character
    // still has to find its body when it is taken down.
    c_.m_body = nullptr;
    c_.m_stateFlags = Character::kStateDying;
    End(Anim::Die);
    EXPECT_TRUE(c_.m_stateFlags & Character::kStateDead);
    c_.m_body = body;
}

TEST_F(CharacterActions, EndActionsClearOnlyTheirOwn) {
    for (int32_t index : {Anim::Prostrate, Anim::VehicleIdle, Anim::VehicleMovingIdle}) {
        SCOPED_TRACE(index);
        c_.setAnimEndAction(index, true);
        // Picks an end that is not the pending one: Prostrate for the two vehicle idles and
        // VehicleIdle for Prostrate.
        End(index == Anim::Prostrate ? Anim::VehicleIdle : Anim::Prostrate);
        EXPECT_EQ(c_.m_animEndAction, index) << "another index's end leaves it";
        End(index);
        EXPECT_EQ(c_.m_animEndAction, -1);
        // The action is marked as done rather than just forgotten, and the request to run it on
        // interrupt is dropped with it.
        EXPECT_TRUE(c_.m_animEndDone);
        EXPECT_FALSE(c_.m_animEndOnInterrupt);
    }
}

TEST_F(CharacterActions, EjectTurnsTheNodeAndNotThePose) {
    quarra::quaternion start;
    // A heading other than zero, so that a turn which replaced the old heading instead of adding
    // to it would fail.
    start.fromEulerRadians(0.0f, 0.0f, 0.4f);
    c_.sceneNode->setRotation(start);
    c_.sceneNode->setPosition(vector3d(300.0f, -20.0f, 5.0f));
    quarra::ISceneNode* root = bone("Bip01-node");
    // The root bone stands off the node's origin. Turning the node would carry it sideways, so its
    // position has to be corrected as well as its rotation.
    root->setPosition(vector3d(12.0f, 7.0f, 90.0f));
    c_.sceneNode->updateAbsoluteTransformation(1);
    // The root and two bones further up the skeleton. If the root alone is corrected properly,
    // those two keep their places as well.
    const char* bones[] = {"Bip01-node", "Bip01_Head-node", "Bip01_Spine-node"};
    std::vector<quarra::matrix4> before;
    for (const char* b : bones) before.push_back(bone(b)->getAbsoluteTransformation());
    c_.m_fallState = 1;
    End(Anim::VehicleEject);
    for (size_t i = 0; i < before.size(); ++i) {
        const quarra::matrix4& after = bone(bones[i])->getAbsoluteTransformation();
        // World transforms are compared, so the node's turn and the root's correction must cancel
        // out to within the tolerance.
        for (int e = 0; e < 16; ++e) EXPECT_NEAR(after[e], before[i][e], 1e-3f) << bones[i] << " element " << e;
    }
    quarra::matrix4 node;
    c_.sceneNode->getRotation().getMatrix(node);
    const vector3d x = node.rotateVect(vector3d(1.0f, 0.0f, 0.0f));
    // The heading goes from 0.4 to about 1.97, which is still below pi, so atan2 returns it
    // without wrapping round.
    EXPECT_NEAR(std::atan2(x.Y, x.X), 0.4f + 1.5707963f, 1e-4f) << "the heading turned by a quarter";
}

// --- knock-downs ----------------------------------------------------------------------------

TEST_F(CharacterActions, VehiclesKnockDownFastEnoughAndGuarded) {
    struct Case {
        const char* what;
        // The vehicle's own speed. Times 3.6 it gives the km/h in the case names: 13.6 is 48.96
        // and stays below the step at 50, while 13.9 is 50.04 and passes it.
        float metresPerSecond;
        // The relative speed, tested separately from the vehicle's own: 5.03 is 18.1 km/h and
        // knocks down, and 5.0 is exactly 18 and does not.
        vector3d velocity;
        std::function<void(Actor&)> before;
        bool knocked;
        int32_t damage = 0;  // hundredths
        // 1 is a hit from the front, 3 from behind, and 7 and 5 from the two sides. The strong hit
        // from behind has a number of its own, 4.
        int32_t direction = 0;
        int32_t fallClip = 0;
        // The speed at which the fall is played: 1.0 for an ordinary hit and 1.5 from 50 km/h on.
        float speed = 0.0f;
    };
    const auto none = [](Actor&) {};
    const vector3d behind(0.0f, -20.0f, 0.0f);  // along the facing: from behind
    const Case cases[] = {
        {"18 km/h never", 5.0f, behind, none, false, 0, 0, 0, 0.0f},
        {"18.1 km/h with a relative speed above 18", 5.03f, vector3d(0.0f, -5.03f, 0.0f), none, true, 3000, 3,
         Anim::CarHitBack02, 1.0f},
        {"18.1 km/h with a relative speed of 18", 5.03f, vector3d(0.0f, -5.0f, 0.0f), none, false, 0, 0, 0, 0.0f},
        {"49 km/h: 0.3 of the maximum", 13.6f, behind, none, true, 3000, 3, Anim::CarHitBack02, 1.0f},
        {"50 km/h: all of it, strongly", 13.9f, behind, none, true, 10000, 4, Anim::CarHitBack01, 1.5f},
        {"50 km/h on the player: a third", 13.9f, behind, [](Actor& a) { SetPlayerObject(&a); }, true, 3333, 4,
         Anim::CarHitBack01, 1.5f},
        {"from the front", 8.4f, vector3d(0.0f, 20.0f, 0.0f), none, true, 3000, 1, Anim::CarHitFront, 1.0f},
        {"from one side", 8.4f, vector3d(-20.0f, 5.0f, 0.0f), none, true, 3000, 7, Anim::CarHitLeft, 1.0f},
        {"from the other side", 8.4f, vector3d(20.0f, 5.0f, 0.0f), none, true, 3000, 5, Anim::CarHitRight, 1.0f},
        {"no knock-down flag", 17.0f, behind, [](Actor& a) { a.m_canBeKnockedDown = false; }, false},
        {"second word bit 1", 17.0f, behind, [](Actor& a) { a.m_stateFlags2 = Character::kState2NoKnockDown; },
         false},
        {"second word bit 0", 17.0f, behind,
         [](Actor& a) { a.m_stateFlags2 = Character::kState2KeepSecondaryInput; }, false},
        {"already hit", 17.0f, behind, [](Actor& a) { a.m_hitByObject = &a; }, false},
        {"blocked", 17.0f, behind, [](Actor& a) { a.m_stateFlags = Character::kStateBlocked; }, false},
        {"airborne", 17.0f, behind, [](Actor& a) { a.m_fallState = 6; }, false},
    };
    TestVehicle car;
    car.name = "car";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new character for each row, because a hit leaves marks that refuse the next one, such
        // as the hitter and the falling flag.
        Actor a;
        a.name = "walker";
        a.m_animator.m_set = animator_.m_set;
        // Not zero, so that the reset made by a knock-down can be seen.
        a.m_weaponUseTime = 5;
        // Runs after the common set-up, so a case can override it, and before the hit, whose
        // guards read this state.
        k.before(a);
        car.m_speed = k.metresPerSecond;
        a.onHitByVehicle(&car, k.velocity);
        // The player pointer is global and the character ends with this pass of the loop, so it
        // must not stay behind.
        SetPlayerObject(nullptr);
        EXPECT_EQ(a.m_hitByVehicle == &car, k.knocked);
        EXPECT_EQ(a.m_isFallingDown, k.knocked);
        if (!k.knocked) {
            EXPECT_TRUE(a.calls.empty());
            continue;
        }
        // No name follows the damage, since the car has no driver: the vehicle itself is not given
        // as the source. One third of 100 on the player reads as 3333.
        EXPECT_EQ(a.calls, (std::vector<std::string>{"damage " + std::to_string(k.damage) + " 10", "sound 19"}));
        EXPECT_EQ(a.m_knockDirection, k.direction);
        EXPECT_EQ(a.m_weaponUseTime, 0u);
        // FallDown is the index that plays in all directions. The hit makes it stand for the clip
        // of its own direction, so the clips are compared and not the indices.
        EXPECT_EQ(a.m_animator.getClip(Anim::FallDown), a.m_animator.getClip(k.fallClip));
        EXPECT_EQ(a.m_animator.m_request.speed, k.speed);
    }
}

TEST_F(CharacterActions, TheDriverSpeaksAndAPlayerDriverCountsTheRunOver) {
    Actor driver;
    driver.name = "driver";
    TestVehicle car;
    car.SetSeatCount(1);
    car.GetSeat(0)->occupant = &driver;
    // 60 km/h as metres per second, about 16.7, which is above the step at 50 and so deals the
    // full damage.
    car.m_speed = 60.0f / 3.6f;
    SetPlayerObject(&driver);
    Achievements* achievements = Achievements::GetInstance();
    // The statistics live in a singleton. They are copied, blanked for exact counts and put back
    // at the end, so that other tests do not see this run-over.
    const std::vector<Statistic> kept = achievements->statistics;
    achievements->statistics.assign(Achievements::kStatistics, Statistic());
    c_.m_animator.m_set = animator_.m_set;
    c_.m_stateFlags = Character::kStateDead;  // the hit killed it (TakeDamage is recorded here)
    c_.onHitByVehicle(&car, vector3d(0.0f, -20.0f, 0.0f));
    EXPECT_EQ(driver.calls, std::vector<std::string>{"sound 7"});
    // Only the first call is looked at; others may follow the damage.
    EXPECT_EQ(c_.calls.front(), "damage 10000 10 driver") << "the driver is the source";
    EXPECT_EQ(achievements->GetCounter(16), 1) << "run over by the player";
    achievements->statistics = kept;
}

TEST_F(CharacterActions, TrainsKnockDownOnlyWhileRunning) {
    // One train serves all the hits below. Its speed stays at 10, so the waiting flag alone
    // decides the outcome in the loop.
    EngineCar train(false);
    train.currentSpeed = 10.0f;
    for (bool waiting : {true, false}) {
        Actor a;
        a.m_animator.m_set = animator_.m_set;
        train.waiting = waiting;
        a.onHitByTrain(&train, vector3d(0.0f, -20.0f, 0.0f));
        // A train that waits leaves no mark. A running one is kept as the object that hit, not as
        // the vehicle.
        EXPECT_EQ(a.m_hitByObject == &train, !waiting) << waiting;
        EXPECT_EQ(a.m_hitByVehicle, nullptr);
    }
    Actor a;
    // The hitter here is the character itself. An object that is not a train car must be turned
    // away before its speed is read.
    a.onHitByTrain(&a, vector3d(0.0f, -20.0f, 0.0f));
    EXPECT_EQ(a.m_hitByObject, nullptr) << "not a train car";

    // The contact listener's run-over reaches both kinds of hitter.
    TestVehicle car;
    // 10 metres per second are 36 km/h, well above the 18 a vehicle needs to knock a character
    // down.
    car.m_speed = 10.0f;
    Actor walker, other;
    walker.m_animator.m_set = other.m_animator.m_set = animator_.m_set;
    CharacterHitByVehicle(&walker, &car, vector3d(0.0f, -20.0f, 0.0f));
    CharacterHitByVehicle(&other, &train, vector3d(0.0f, -20.0f, 0.0f));
    // The same call sorts the hitters: a car is kept in the vehicle's field and a train in the
    // object's.
    EXPECT_EQ(walker.m_hitByVehicle, &car);
    EXPECT_EQ(other.m_hitByObject, &train);
}

// --- death ------------------------------------------------------------------------------------

TEST_F(CharacterActions, DeathAnimationsAndSounds) {
    // One way to die. life is the state bit that must be left, either dying, while a clip still
    // plays, or dead at once, and main is the index on the whole-body layer afterwards. A null
    // sound means that nothing may be played.
    struct Case {
        const char* what;
        std::function<void(CharacterActions&, Actor&)> before;
        bool withAnimation;
        uint32_t life;
        int32_t main;
        const char* sound;
    };
    // Shared by the seated cases, which hold it by reference, so its water flag is cleared again
    // before each case.
    TestVehicle boat;
    boat.SetSeatCount(2);
    // Seat 1 of two, so not the driver's. The character gets the seat, the vehicle and the state
    // bit; the boat's own seat is left empty.
    const auto seated = [&](CharacterActions&, Actor& a) {
        a.m_currentVehicle = &boat;
        a.m_seat = 1;
        a.m_stateFlags |= Character::kStateSeated;
    };
    const Case cases[] = {
        {"while landing hard: dead at once",
         [](CharacterActions&, Actor& a) { a.setAnimation(Anim::Land01, 1.0f, 125, nullptr, true); }, true, Character::kStateDead, Anim::Land01,
         "sound 22"},
        {"over a knock-down: dying on the ground",
         [](CharacterActions&, Actor& a) { a.setAnimation(Anim::FallDown, 1.0f, 125, nullptr, true); }, true, Character::kStateDying,
         Anim::DownIdle, "sound 22"},
        {"standing: dying", [](CharacterActions&, Actor&) {}, true, Character::kStateDying, Anim::Die, "sound 22"},
        {"without animation: dead", [](CharacterActions&, Actor&) {}, false, Character::kStateDead, Anim::DeadIdle,
         "sound 22"},
        {"seated: dead", seated, true, Character::kStateDead, Anim::DeadIdle, "sound 22"},
        {"seated in a boat in the water", [&](CharacterActions& t, Actor& a) {
             seated(t, a);
             boat.m_inWater = true;
         },
         true, Character::kStateDead, Anim::DeadIdle, "sound 53"},
        {"hidden: dead", [](CharacterActions&, Actor& a) { a.sceneNode->setVisible(false); }, true,
         Character::kStateDead, Anim::DeadIdle, "sound 22"},
        {"lying: dead", [](CharacterActions&, Actor& a) { a.m_isLyingDown = true; }, true, Character::kStateDead,
         Anim::DeadIdle, "sound 22"},
        {"held: dead", [](CharacterActions&, Actor& a) { a.m_stateFlags |= Character::kStateHold; }, true,
         Character::kStateDead, Anim::DeadIdle, "sound 22"},
        {"under water: dead in the water", [](CharacterActions&, Actor& a) {
             a.physicAttributes->waterLevel = 1000.0f;
         },
         false, Character::kStateDead, Anim::DeadIdleWater, "sound 22"},
        {"dying under water", [](CharacterActions&, Actor& a) { a.physicAttributes->waterLevel = 1000.0f; }, true,
         Character::kStateDying, Anim::DeadIdleWater, "sound 22"},
        {"after a long fall", [](CharacterActions&, Actor& a) { a.m_fallState = 8; }, true, Character::kStateDying,
         Anim::Die, "sound 25"},
        {"after a deadly fall", [](CharacterActions&, Actor& a) { a.m_fallState = 9; }, true, Character::kStateDying,
         Anim::Die, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Actor a;
        a.name = "victim";
        // The character borrows the fixture's skeleton and node instead of having its own.
        // Whatever it borrows has to be handed back at the end of the pass.
        a.m_animator.setBinding(animator_.getBinding());
        a.m_animator.m_set = animator_.m_set;
        a.sceneNode = quarra::RefPtr<quarra::ISceneNode>(model_.get());
        // The node is shared and one case hides it, so it is shown again before and after each
        // case.
        a.sceneNode->setVisible(true);
        // The attributes are new each time, because the cases under water raise the water level in
        // them.
        a.physicAttributes = new PhysicAttributes(1, nullptr, false);
        boat.m_inWater = false;
        k.before(*this, a);
        // The preparation may already have caused calls; the list is to hold those of the death
        // alone.
        a.calls.clear();
        a.die(k.withAnimation);
        // Just these two bits are compared, since the preparation may have set others, such as
        // seated or held.
        EXPECT_EQ(a.m_stateFlags & (Character::kStateDying | Character::kStateDead), k.life);
        EXPECT_EQ(a.m_animator.m_channel[0].logical, k.main);
        EXPECT_EQ(a.calls, k.sound ? std::vector<std::string>{k.sound} : std::vector<std::string>{});
        // The upper body stops in all the cases, so no reload or aim goes on over a dead
        // character.
        EXPECT_EQ(a.m_animator.m_channel[1].clip, AnimationChannel::kStopped);
        DestroyPhysicAttributes(a.physicAttributes);
        a.physicAttributes = nullptr;
        a.m_currentVehicle = nullptr;
        a.sceneNode->setVisible(true);
        // The node and the binding are let go before the character is destroyed, so that its end
        // does not involve the shared model.
        a.sceneNode = nullptr;
        a.m_animator.setBinding(SkeletonBinding());
    }
}

TEST_F(CharacterActions, DeathStopsWhatItCanAndLeavesTheDriverSeat) {
    WithBody();
    TestVehicle car;
    car.SetSeatCount(1);
    // Seat 0 is the driver's. The seat and the character point at each other, and the death has to
    // undo the seat's side of it.
    car.GetSeat(0)->occupant = &c_;
    c_.m_currentVehicle = &car;
    // Both markers start at a real variant, so that the car's going to -1 is a change the death
    // made.
    c_.markerVariant = 0;
    car.markerVariant = 0;
    Weapon* uzi = c_.Arm(12);
    // A weapon in the middle of its fire loop: looping, with the idle flag off. The flag must be
    // on afterwards.
    uzi->looping = true;
    uzi->fireLoopIdle = false;
    c_.m_inCover = true;
    // The count goes down by one, to 2, so leaving cover through death uses up one of the shots
    // left.
    c_.m_coverShotsLeft = 3;
    c_.m_pollForCover = true;
    c_.m_targetVehicle = &car;
    c_.setAnimEndAction(Anim::Melee, true);
    c_.flags |= 1u << 19;
    // Without animation, so the character is dead at once and the body is switched off in the same
    // call.
    c_.die(false);
    EXPECT_EQ(car.GetSeat(0)->occupant, nullptr);
    EXPECT_EQ(car.markerVariant, -1) << "the driver's marker went with it";
    EXPECT_FALSE(c_.m_body->IsActive());
    EXPECT_EQ(c_.m_animEndAction, -1);
    EXPECT_FALSE(c_.m_pollForCover);
    EXPECT_EQ(c_.m_coverShotsLeft, 2);
    EXPECT_EQ(c_.m_targetVehicle, nullptr);
    EXPECT_TRUE(c_.flags & (1u << 11));
    // The whole list is compared, so apart from leaving cover and the sound no recorded operation
    // may run.
    EXPECT_EQ(c_.calls, (std::vector<std::string>{"leaveCover", "sound 22"}));
    EXPECT_TRUE(uzi->fireLoopIdle) << "the fire loop was stopped";

    // A character killed on foot, without body, weapon, animator or node.
    Actor bare;
    // An animation is asked for but cannot be shown. The character must not wait in the dying
    // state for an end callback that would never come.
    bare.die(true);
    EXPECT_TRUE(bare.m_stateFlags & Character::kStateDead) << "nothing shown: dead at once";
}

TEST_F(CharacterActions, KillCredit) {
    Achievements* achievements = Achievements::GetInstance();
    const std::vector<Statistic> kept = achievements->statistics;
    // Who dies, who killed and with what, against the calls made on the killer and the counters
    // afterwards. Both must fit: the killer has to be the player, and the victim must not be of
    // the player's class.
    struct Case {
        const char* what;
        bool victimIsPlayerClass;
        bool killerIsPlayer;
        bool burning;
        int32_t weapon;
        // The kill is registered before the rage is considered. A streak of 2 becomes 3 and starts
        // it; a streak of 1 becomes 2 and does not.
        int32_t streakBefore;
        std::vector<std::string> killerCalls;
        int32_t deaths;  // statistic 23: the player's
        int32_t kills;   // statistic 6
        int32_t burnKills;
        bool story;
    };
    const Case cases[] = {
        {"a player-class victim counts its death only", true, true, true, 7, 5, {}, 1, 0, 0, false},
        {"a kill by someone else counts nothing", false, false, true, 7, 5, {}, 0, 0, 0, false},
        {"a kill by the player", false, true, false, 3, 0, {"registerKill"}, 0, 1, 0, true},
        {"a burning victim", false, true, true, 3, 0, {"registerKill"}, 0, 1, 1, true},
        {"weapon 7 with a streak above 2 starts the rage", false, true, false, 7, 2, {"registerKill", "rage"}, 0, 1,
         0, true},
        {"weapon 7 with a streak of 2 does not", false, true, false, 7, 1, {"registerKill"}, 0, 1, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Blank counters for each row, so the expected numbers are absolute and do not add up over
        // the table.
        achievements->statistics.assign(Achievements::kStatistics, Statistic());
        Actor killer;
        killer.name = "killer";
        killer.Arm(k.weapon);
        killer.streak = k.streakBefore;
        // When this is left out, the killer is still armed and has a streak, yet nothing may be
        // counted for it.
        if (k.killerIsPlayer) SetPlayerObject(&killer);
        Actor victim;
        victim.name = "victim";
        victim.kind = k.victimIsPlayerClass ? Character::kPlayerKind : 0;
        victim.m_onFire = k.burning;
        // The credit goes to the last attacker, so no real hit has to be made.
        victim.m_lastAttacker = &killer;
        TakeStandInCalls();
        StoryManager::GetInstance()->streakCount = 0;
        victim.die(false);
        EXPECT_EQ(killer.calls, k.killerCalls);
        EXPECT_EQ(achievements->GetCounter(23), k.deaths);
        EXPECT_EQ(achievements->GetCounter(6), k.kills);
        EXPECT_EQ(achievements->GetCounter(15), k.burnKills);
        // The player's kills count toward the story's kill streak.
        EXPECT_EQ(StoryManager::GetInstance()->streakCount, k.story ? 1 : 0);
        SetPlayerObject(nullptr);
        // The inventory was acquired from the manager by Arm, so it is given back and the pointer
        // cleared before the killer goes out of scope.
        WeaponManager::GetInstance()->ReleaseInventory(killer.m_weapons);
        killer.m_weapons = nullptr;
    }
    achievements->statistics = kept;
}

// --- placement and body -----------------------------------------------------------------------

TEST_F(CharacterActions, SetPositionMovesTheBodyOnlyWhenThereIsOne) {
    // The bit is set before both moves and must be gone after them.
    c_.m_stateFlags = 1u << 4;
    c_.SetPosition(vector3d(250.0f, -100.0f, 40.0f));
    EXPECT_EQ(c_.sceneNode->getPosition(), vector3d(250.0f, -100.0f, 40.0f));
    // The teleport mark concerns the body, so a move of the node alone does not set it.
    EXPECT_FALSE(c_.m_teleported);

    WithBody();
    // Gives the body an angle of its own, so that a move which reset it would be noticed.
    c_.m_body->SetTransform(ph::Vec2(0.0f, 0.0f), 0.7f);
    c_.SetPosition(vector3d(500.0f, 300.0f, 120.0f));
    EXPECT_TRUE(c_.m_teleported);
    // The scene counts in hundredths of the body's unit: 500, 300 and 120 become 5, 3 and 1.2.
    EXPECT_FLOAT_EQ(c_.m_body->xf.position.x, 5.0f);
    EXPECT_FLOAT_EQ(c_.m_body->xf.position.y, 3.0f);
    EXPECT_FLOAT_EQ(c_.m_body->xf.z, 1.2f);
    EXPECT_FLOAT_EQ(c_.m_body->GetAngle(), 0.7f) << "the body keeps its angle";
    EXPECT_EQ(c_.m_stateFlags & (1u << 4), 0u);
}

TEST_F(CharacterActions, TheBodyItMakesAndGivesBack) {
    WithBody();
    const ph::phFixture* f = c_.m_body->GetFixtureList();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetType(), ph::Shape::kCircle);
    // As the player's: 0.3 wide and 1.85 tall (the body keeps the height too).
    EXPECT_FLOAT_EQ(f->GetShape()->radius, 0.3f);
    EXPECT_FLOAT_EQ(static_cast<const ph::phCircleShape*>(f->GetShape())->top, 1.85f);
    EXPECT_FLOAT_EQ(c_.m_body->upper, 1.85f);
    EXPECT_FLOAT_EQ(f->friction, 0.3f);
    EXPECT_EQ(f->filter.categoryBits, 4);
    EXPECT_EQ(f->filter.maskBits, 0xFFFF);
    // The group is the slot of the physics attributes plus one, so slot 0 gives group 1. The
    // character's own copy of the filter has to carry the same number.
    EXPECT_EQ(f->filter.groupIndex, c_.physicAttributes->slot + 1);
    EXPECT_EQ(c_.m_collisionFilter.group, c_.physicAttributes->slot + 1);
    EXPECT_FLOAT_EQ(c_.m_body->mass, 5e-5f);
    // The user data is how code that meets the body finds the character again, so the record must
    // name it as the owner.
    EXPECT_EQ(static_cast<BodyUserRecord*>(c_.m_body->userData)->owner, &c_);

    // Switched off and on again keeps the same body and gives back its filter.
    ph::phBody* body = c_.m_body;
    // The argument chooses between two ways of switching off. True keeps the body active and
    // empties its collision mask; false makes it inactive.
    c_.disableCollisions(true);
    EXPECT_EQ(f->filter.maskBits, 0);
    EXPECT_TRUE(body->IsActive());
    c_.disableCollisions(false);
    EXPECT_FALSE(body->IsActive());
    // With a body already there, createBody makes no second one: it switches the old one on and
    // restores the mask that was emptied.
    c_.createBody();
    EXPECT_EQ(c_.m_body, body);
    EXPECT_TRUE(body->IsActive());
    EXPECT_EQ(f->filter.maskBits, 0xFFFF);

    SetPlayerObject(&c_);
    // For the player, releasing only switches the body off and keeps the pointer. For another
    // character it gives the body up and clears the pointer.
    c_.releaseBody();
    EXPECT_EQ(c_.m_body, body) << "the player keeps its body";
    EXPECT_FALSE(body->IsActive());
    SetPlayerObject(nullptr);
    c_.releaseBody();
    EXPECT_EQ(c_.m_body, nullptr);
}

} // namespace

namespace {

// Getting into a vehicle puts the body to rest where the character stood and hangs the node
// under the door node: the body's place, taken in the door's frame, put the character twice as
// far from the world's origin as it stood while it got in.
TEST_F(CharacterActions, TheNodeFollowsOnlyABodyThatIsActive) {
    WithBody();
    c_.sceneNode->setPosition(vector3d(0.0f, 0.0f, 50.0f));
    // The body lies at 3, 4, which is 300, 400 in the scene, far from the node, so it is plain
    // whether the node followed.
    c_.m_body->SetTransform(ph::Vec2(3.0f, 4.0f), 0.0f);
    c_.m_body->SetActive(false);
    c_.placeShadow();
    EXPECT_EQ(c_.sceneNode->getPosition(), vector3d(0.0f, 0.0f, 50.0f)) << "a body at rest";
    c_.m_body->SetActive(true);
    c_.placeShadow();
    // The height stays at 50: the body gives the node its place on the ground plane and nothing
    // more.
    EXPECT_EQ(c_.sceneNode->getPosition(), vector3d(300.0f, 400.0f, 50.0f));
}

TEST_F(CharacterActions, TheShadowLiesOnTheGroundUnderTheSkeletonTurnedWithTheCharacter) {
    WithBody();
    quarra::RefPtr<quarra::ISceneNode> shadow(new quarra::CEmptySceneNode(-1));
    // The binding takes a plain pointer to the local shadow node, which is why it is cleared again
    // at the end.
    c_.m_animator.m_binding.shadow = shadow.get();
    quarra::quaternion heading;
    heading.fromEulerRadians(0.0f, 0.0f, 0.6f);
    c_.SetRotation(heading);
    c_.sceneNode->setPosition(vector3d(0.0f, 0.0f, 50.0f));
    // The root bone is moved off the node, so a shadow placed under the node instead of the
    // skeleton would miss.
    bone("Bip01-node")->setPosition(vector3d(10.0f, -4.0f, 95.0f));
    c_.m_body->SetTransform(ph::Vec2(3.0f, 4.0f), 0.0f);
    c_.m_groundHeight = 20.0f;
    // The sine and cosine of one angle make a normal of length 1, leaning by 0.3 radians towards
    // X.
    const float s = std::sin(0.3f), k = std::cos(0.3f);
    c_.physicAttributes->groundNormal = vector3d(s, 0.0f, k);

    c_.placeShadow();
    EXPECT_EQ(c_.sceneNode->getPosition(), vector3d(300.0f, 400.0f, 50.0f)) << "the node follows the body";
    EXPECT_EQ(shadow->getParent(), bone("Bip01-node"));
    // The shadow hangs under a bone that is itself turned and moved, so its world transform is
    // checked. The local one has to make up for the bone's.
    const quarra::matrix4& m = shadow->getAbsoluteTransformation();
    const vector3d root = bone("Bip01-node")->getAbsolutePosition();
    EXPECT_NEAR(m.getTranslation().X, root.X, 1e-3f);
    EXPECT_NEAR(m.getTranslation().Y, root.Y, 1e-3f);
    // The ground is at 20 and the shadow lies 6 above it. The heights of the node, 50, and of the
    // bone, 95, must not enter into it.
    EXPECT_NEAR(m.getTranslation().Z, 26.0f, 1e-3f) << "6 above the ground";
    // Normalized, because a scale in the transform would lengthen the vector, and the comparison
    // is about direction.
    const vector3d up = m.rotateVect(vector3d(0.0f, 0.0f, 1.0f)).normalize();
    EXPECT_NEAR(up.X, s, 1e-4f);
    EXPECT_NEAR(up.Y, 0.0f, 1e-4f);
    EXPECT_NEAR(up.Z, k, 1e-4f) << "tilted to the ground";

    // On flat ground the shadow keeps the character's heading.
    c_.physicAttributes->groundNormal = vector3d(0.0f, 0.0f, 1.0f);
    c_.placeShadow();
    const vector3d x = shadow->getAbsoluteTransformation().rotateVect(vector3d(1.0f, 0.0f, 0.0f));
    // On flat ground the turned X axis lies in the plane, so its angle is the heading itself, 0.6.
    EXPECT_NEAR(std::atan2(x.Y, x.X), 0.6f, 1e-4f);
    c_.m_animator.m_binding.shadow = nullptr;
    // The shadow was hung under a bone of the model, so it is taken off again before the test lets
    // go of it.
    shadow->remove();
}

} // namespace
