// A trigger pull on the game's physics world and a writer-made level: the gates, the guns and
// muzzles, the ammunition, the aim and the spread (GLM as the oracle of the rotations), the
// turret limit, bullet resolution with its reactions, pushes and traces, the hearing of the shot
// and the flame cone.
#include "../Varkon/GameClockKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"

#include "Core/StandInCalls.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/IDevice.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/IVideoDriver.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using physkit::Actor;
using physkit::Class;
using physkit::VehicleActor;
using quarra::vector3d;

namespace {

// Rounds of ammunition type 0 that a shooter starts with. Expected values are written against it,
// so kAmmo - 1 means one round was spent and kAmmo means none was.
constexpr int32_t kAmmo = 3;

// A character that takes damage when told to, its hit-reaction table entries numbered so that a
// remapped entry shows the animation it was given.
class Person : public physkit::ActorOf<Character> {
public:
    Person(const std::string& label, const vector3d& at, bool playerClass = false)
        : ActorOf(label, Class::Character, at, playerClass ? Character::kPlayerKind : 10) {
        // Entry i holds 1000 + i, so an entry that was given another animation tells which one: a
        // 1231 found in entry 64 is animation 231.
        for (int32_t i = 0; i < Anim::kSetEntries; ++i) m_animator.m_set.entries[i] = 1000 + i;
    }
    // The base class gets the hit first, whatever the flag says, so a person that reports no
    // effect has still been through the normal damage call. The flag decides just the result
    // handed back to the weapon.
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override {
        ActorOf::TakeDamage(amount, kind, source, value);
        return takes ? 1 : 0;
    }
    // Reads the one entry that the hit reactions remap, less the 1000 offset. It gives 64 as long
    // as no hit has remapped the entry.
    int32_t reaction() const { return m_animator.m_set.entries[64] - 1000; }
    // Cleared by a test that needs a hit without effect, which must leave the reaction entry
    // alone.
    bool takes = true;
};

// A node placed in the world (identity rotation: its second row negated is (0, -1, 0)).
quarra::RefPtr<quarra::ISceneNode> NodeAt(const vector3d& at) {
    // The node hangs in no scene, so the transformation has to be brought up to date here after
    // the position is set. The weapons are given the bare pointer, so the caller must hold the
    // returned reference for as long as they use it.
    quarra::RefPtr<quarra::ISceneNode> node(new quarra::CEmptySceneNode(-1));
    node->setPosition(at);
    node->updateAbsoluteTransformation(true);
    return node;
}

// A screen target for the null driver, which draws nowhere.
class Screen : public quarra::IRenderTarget {
public:
    explicit Screen(quarra::IVideoDriver* driver) : IRenderTarget(driver, 640, 480, 0) {}
    void bind() override {}
    void unbind() override {}
};

vector3d Unit(const vector3d& v) {
    // The vector must not have zero length: the division would give infinity and the product NaN.
    return v * (1.0f / v.getLength());
}

// The debug page's shot lines of this pull, as the shooters in list 0 recorded them, then the
// lines drawn at once: (start, end) pairs; the records and the drawing are emptied.
std::vector<std::pair<vector3d, vector3d>> ShotLines() {
    std::vector<std::pair<vector3d, vector3d>> lines;
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(0); o; o = o->next) {
        Character* c = AsCharacter(o);
        if (!c) continue;
        // The two lists run in parallel: index i of the first is a shot's start and index i of the
        // second is its end.
        for (size_t i = 0; i < c->m_debugLines[0].size(); ++i) lines.push_back({c->m_debugLines[0][i], c->m_debugLines[1][i]});
        // Emptied after reading, so the next call counts the shots of its own pull and not those
        // of earlier ones.
        c->clearDebugShots();
    }
    // A launch draws its line straight away (no shot of the shooter's to record).
    const std::vector<float>& p = DebugDraw::GetPositions();
    // Six floats make a line, three for each end, so 12 floats give lines at i = 0 and i = 6.
    // Writing the bound as i + 6 <= size keeps an empty buffer from wrapping the unsigned size
    // below zero.
    for (size_t i = 0; i + 6 <= p.size(); i += 6)
        lines.push_back({vector3d(p[i], p[i + 1], p[i + 2]), vector3d(p[i + 3], p[i + 4], p[i + 5])});
    // The positions are read through a reference to the drawing's own buffer, so this has to come
    // after the copying loop.
    DebugDraw::Clear();
    return lines;
}

// Compares by component, not by distance. A tolerance of 0 asks for equal values, and a NaN in any
// component fails the check.
void ExpectNear(const vector3d& got, const vector3d& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.X, want.X, tolerance) << what;
    EXPECT_NEAR(got.Y, want.Y, tolerance) << what;
    EXPECT_NEAR(got.Z, want.Z, tolerance) << what;
}

// Fixture for a single weapon in a physics world without level geometry. Cameras, controls, cone
// settings and debug lines are shared by the whole process, so they are reset both before and
// after a test; otherwise one test's aim or spread would leak into the next.
class Firing : public physkit::PhysicsScene {
protected:
    // A launched projectile sits in list 0: taken out and freed.
    static void Unlaunch(Projectile* projectile) {
        // A weapon drops its pointer when it launches, so a test must save the projectile's
        // address before the shot and pass it here afterwards. The assertion ends this helper and
        // not the calling test.
        ASSERT_EQ(projectile->list, &projectile->manager->lists[0]);
        projectile->manager->RemoveFromList(projectile);
        projectile->Unload();
    }
    Firing() {
        DebugDraw::Clear();
        CameraManager::GetInstance()->Reset();
        // With both cones at 0 the player shoots exactly along the aim, until a test sets them.
        Character::s_minCone = Character::s_maxCone = 0;
        CControlManager::GetInstance()->Reset();
        // The camera looks along +x from the origin.
        CameraManager::GetInstance()->SetPosition({0, 0, 0});
        CameraManager::GetInstance()->SetTarget({1, 0, 0});
    }
    ~Firing() override {
        // Withdraws the trace manager that a derived fixture may have set. This body runs after
        // the derived fixture's members are gone and before the people of this one are destroyed.
        SetBulletTraceManager(nullptr);
        DebugDraw::Clear();
        CameraManager::GetInstance()->Reset();
        CControlManager::GetInstance()->Reset();
        Character::s_minCone = Character::s_maxCone = 0;
    }
    // A shooter in list 0 with an inventory holding kAmmo rounds of ammunition type 0, its
    // shot lines drawn.
    Person& Shooter(bool playerClass = false, const vector3d& at = {0, 0, 0}) {
        // The vector holds pointers, so a returned reference stays valid while more people are
        // added. A shooter made inside a loop stays alive until the fixture ends, along with those
        // of the earlier rows.
        auto person = std::make_unique<Person>(playerClass ? "player" : "shooter", at, playerClass);
        person->Enlist();
        person->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        // A pooled record keeps its last owner's switches, as the game's own takers set them.
        WeaponManager::SetUnlimitedAmmo(*person->m_weapons, false);
        person->m_weapons->ammo[0] = kAmmo;
        // Without this switch the shooter would record no shot lines and ShotLines would have
        // nothing to return for bullets.
        person->m_debugSwitches[Character::kDebugWeapon] = true;
        people_.push_back(std::move(person));
        return *people_.back();
    }
    Person& Bystander(const std::string& label, const vector3d& at, float radius = 30.0f) {
        auto person = std::make_unique<Person>(label, at);
        // The hearing reads where the node stands.
        person->sceneNode = NodeAt(at);
        // The radius fixes where a ray meets the person: with 30, a victim standing at x = 1000 is
        // hit at 970 by a shot from the origin along x.
        physkit::AddCircle(person->body, radius, -200, 200);
        person->Enlist();
        people_.push_back(std::move(person));
        return *people_.back();
    }
    // A gun of a kind ready to fire: 10 a second, a clip of 5, one pellet of 7 damage, range 5000.
    static void Ready(Weapon& w, int32_t kind) {
        // Overwrites rate, clip, pellets and range, so a test must set its own values after this
        // call. At a rate factor of 1, ten shots a second are 100 ms apart, which is why tests
        // that move the clock by 1000 between pulls are past the wait.
        w.weaponKind = kind;
        w.fireRate = 10;
        w.clip = 5;
        w.clipSize = 5;
        w.ammoType = 0;
        w.pellets = 1;
        w.pelletDamage = 7;
        w.range = 5000;
    }

    // Starts at 100000 so that a test can place the last shot up to 100000 ms back without the
    // unsigned time wrapping below 0.
    gameclock::ScopedClock clock_{100000};
    // Owns everyone made by Shooter and Bystander. Declared after the clock, so the people are
    // destroyed while the clock is still in place.
    std::vector<std::unique_ptr<Person>> people_;
};

// Runs one pull per row with a new shooter and weapon, and checks three things: whether it fired,
// what it did to the clip and whether the time of the last shot moved to now. The rows at 124, 125
// and 126 ms pin the wait as inclusive: 1000 / (2 x 4) = 125 is already enough.
TEST_F(Firing, GatesOfATriggerPull) {
    struct Case {
        const char* what;
        bool player;
        int32_t kind;
        float factor;
        int32_t rate;
        // Milliseconds between the previous shot and this pull.
        uint32_t since;
        int32_t clip;
        bool fires;
        int32_t clipAfter;
    };
    // 2 x 4 shots a second: 125 ms apart.
    const Case cases[] = {
        {"one ms early", false, 12, 2.0f, 4, 124, 5, false, 5},
        {"on time", false, 12, 2.0f, 4, 125, 5, true, 4},
        {"one ms late", false, 12, 2.0f, 4, 126, 5, true, 4},
        {"no rate factor", false, 12, 0.0f, 4, 100000, 5, false, 5},
        {"negative rate factor", false, 12, -1.0f, 4, 100000, 5, false, 5},
        {"no shots a second", false, 12, 1.0f, 0, 100000, 5, false, 5},
        {"launcher without projectile", false, 33, 1.0f, 4, 100000, 5, false, 5},
        {"player's throwable skips the wait", true, 28, 0.0f, 4, 0, 5, true, 5},
        {"player's empty clip", true, 12, 1.0f, 4, 100000, 0, false, 0},
        {"NPC's clip goes negative", false, 12, 1.0f, 4, 100000, 0, true, -1},
    };
    for (const Case& c : cases) {
        Person& shooter = Shooter(c.player);
        // Multiplies the weapon's shots a second. A factor of 0 or below gives no usable interval
        // and the pull is refused, however long ago the last shot was.
        shooter.m_firingRate = c.factor;
        Weapon w(false);
        Ready(w, c.kind);
        w.fireRate = c.rate;
        w.clip = c.clip;
        // Keeps the cooldown of throws out of the throwable's row, which is about the wait between
        // shots.
        w.throwCooldown = 0;
        w.lastShotTime = clock_.now - c.since;
        if (c.player) SetPlayerObject(&shooter);
        EXPECT_EQ(w.gunshot(&shooter), c.fires) << c.what;
        EXPECT_EQ(w.clip, c.clipAfter) << c.what;
        // A refused pull normally leaves the time alone, but the player's empty clip stamps it
        // too. An NPC at clip 0 does not need the exception: it fires, and the clip drops to -1.
        const bool stamped = c.fires || (c.player && c.clip <= 0);
        // For the throwable's row the time already equals now before the pull, so there this
        // comparison holds from the start.
        EXPECT_EQ(w.lastShotTime == clock_.now, stamped) << c.what;
        SetPlayerObject(nullptr);
        DebugDraw::Clear();
    }
}

// The first pull uses up the trigger flag and clicks. The second, 1000 ms later, finds the flag
// cleared and stays silent, though it is refused in the same way.
TEST_F(Firing, ThePlayersEmptyClipClicksOncePerTriggerPullAndStopsTheFireSound) {
    Person& player = Shooter(true);
    SetPlayerObject(&player);
    Weapon w(false);
    Ready(w, 12);
    w.clip = 0;
    // Together with the next line this puts the weapon in the state of a running fire loop, so
    // that the stop can be seen.
    w.looping = true;
    w.fireLoopIdle = false;
    // The reserve is emptied as well as the clip, so there are no rounds left to draw on.
    player.m_weapons->ammo[0] = 0;
    w.triggerPulled = true;
    // Clears the calls logged so far, so that the counts below belong to these pulls alone. The
    // other tests do the same before the shot they examine.
    TakeStandInCalls();
    EXPECT_FALSE(w.gunshot(&player));
    clock_.now += 1000;
    EXPECT_FALSE(w.gunshot(&player));
    EXPECT_EQ(Calls("sound play weapon_dry").size(), 1u);
    EXPECT_FALSE(w.triggerPulled);
    EXPECT_TRUE(w.fireLoopIdle) << "the fire loop stopped";
    // The clock moved between the two pulls, so this shows that the silent second pull stamps the
    // time as well.
    EXPECT_EQ(w.lastShotTime, clock_.now);
}

// Every dummy stands at its own place, so the start of a shot line tells which muzzle fired. The
// hand dummy is at a point that no row expects, so a shot taken from it would fail the comparison.
TEST_F(Firing, GunsAlternateFireTogetherOrFromTheirDummies) {
    Person& shooter = Shooter();
    auto flash = NodeAt({10, 0, 0});
    auto hand = NodeAt({0, 20, 0});
    auto second = NodeAt({0, 0, 30});
    auto rocket = NodeAt({40, 0, 0});
    const vector3d first(10, 0, 0), other(0, 0, 30), launcherMuzzle(40, 0, 0);
    struct Case {
        const char* what;
        int32_t kind;
        int32_t flags;
        std::vector<vector3d> pullOne, pullTwo;
    };
    // With the alternate flag the first pull starts at (10, 0, 0) and the second at (0, 0, 30).
    // With the second-model flag alone, each pull gives two lines, flash dummy first. Without
    // flags the second dummy is ignored even though it is set.
    const Case cases[] = {
        {"bit 9 alternates", 12, Weapon::kFlagAlternate | Weapon::kFlagSecondModel, {first}, {other}},
        {"bit 5 alone fires both", 9, Weapon::kFlagSecondModel, {first, other}, {first, other}},
        {"one gun", 12, 0, {first}, {first}},
    };
    for (const Case& c : cases) {
        Weapon w(false);
        Ready(w, c.kind);
        w.weaponFlags = c.flags;
        w.flashDummy = flash.get();
        w.handDummy = hand.get();
        w.secondHandDummy = second.get();
        // Both pulls use the same weapon, since the turn of the guns is kept from one pull to the
        // next. A new weapon for the second pull would start again with the first gun.
        for (const std::vector<vector3d>* want : {&c.pullOne, &c.pullTwo}) {
            clock_.now += 1000;
            ASSERT_TRUE(w.gunshot(&shooter)) << c.what;
            const auto lines = ShotLines();
            ASSERT_EQ(lines.size(), want->size()) << c.what;
            for (size_t i = 0; i < lines.size(); ++i) ExpectNear(lines[i].first, (*want)[i], 1e-3f, c.what);
        }
    }
    // A launcher fires its projectile from the rocket dummy (no flash dummy on a hand weapon).
    Weapon rpg(false);
    Ready(rpg, 33);
    rpg.handDummy = hand.get();
    rpg.rocketDummy = rocket.get();
    rpg.projectile = new Projectile(true);
    rpg.projectile->metaTypeIndex = 267;
    // Saved now because the launch sets the weapon's pointer to null, and the test still has to
    // inspect and free the projectile.
    Projectile* launched = rpg.projectile;
    TakeStandInCalls();
    ASSERT_TRUE(rpg.gunshot(&shooter));
    EXPECT_EQ(rpg.projectile, nullptr);
    ASSERT_NE(launched->body, nullptr) << "launched";
    ExpectNear(launched->lastPosition, launcherMuzzle, 1e-3f, "launched from the muzzle");
    const auto lines = ShotLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectNear(lines[0].first, launcherMuzzle, 1e-3f, "launcher");
    // The launch line is drawn to the weapon's full range, the 5000 set by Ready, whatever the
    // projectile does later.
    EXPECT_NEAR((lines[0].second - lines[0].first).getLength(), 5000.0f, 0.5f);
    Unlaunch(launched);
}

// Needs a real device, since a player's throw is aimed with a ray through the screen's centre.
// Three pulls follow: two within the cooldown, which count as pulls but throw nothing, and one
// just after it.
TEST_F(Firing, ThrowsWithinTheCooldownClickAndRestartItAndAreStillHeard) {
    gametest::DeviceApplication app(0, 640, 480);
    quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
    ASSERT_NE(scene, nullptr);
    quarra::RefPtr<quarra::CCameraSceneNode> camera(new quarra::CCameraSceneNode(-1, {0, -1000, 500}, {0, 0, 500}, false));
    scene->getRootSceneNode()->addChild(camera.get());
    // Heights are along z in this world, so the camera's up vector has to be z for a level view
    // along +y.
    camera->setUpVector({0, 0, 1});
    // Bounds the length of the ray through the screen, and with it the point the throw is aimed
    // at.
    camera->setFarValue(5000.0f);
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    ASSERT_NE(driver, nullptr);
    // A screen of 640 x 480 for the ray through its centre (the null driver draws nowhere).
    quarra::RefPtr<quarra::IRenderTarget> screen(new Screen(driver));
    // Must be in place before the size is read and the ray is built, as both depend on the current
    // target. It is popped at the end, before the device goes.
    driver->pushRenderTarget(screen);
    scene->setActiveCamera(camera.get());
    // No frame is rendered here, so the camera's transformation and then its matrices are updated
    // by hand; the ray is computed from them.
    camera->updateAbsoluteTransformation(true);
    camera->updateMatrices();
    // The camera manager's own view gives no direction: the throw keeps the one it is given.
    CameraManager::GetInstance()->SetTarget(CameraManager::GetInstance()->GetPosition());

    Person& player = Shooter(true, {0, 0, 0});
    SetPlayerObject(&player);
    // At 1000 units the bystander is well inside the 3000 at which a shot is still heard.
    Person& near = Bystander("near", {1000, 0, 0});
    Weapon grenade(false);
    Ready(grenade, 28);
    grenade.throwCooldown = 500;
    // 400 of the 500 ms have passed, so the first pull comes 100 ms too early.
    grenade.lastThrowTime = clock_.now - 400;
    grenade.flags |= Weapon::kFlagDrawn;
    grenade.triggerPulled = true;
    grenade.projectile = new Projectile(true);
    Projectile* thrown = grenade.projectile;
    TakeStandInCalls();
    // Within the cooldown: a click, no throw, the cooldown restarted, the shot heard.
    ASSERT_TRUE(grenade.gunshot(&player));
    EXPECT_EQ(Calls("sound play weapon_dry").size(), 1u);
    // The pull returned true although the grenade is still in hand: success here does not mean
    // that something was thrown.
    EXPECT_NE(grenade.projectile, nullptr);
    EXPECT_EQ(grenade.lastThrowTime, clock_.now);
    EXPECT_TRUE(near.m_isScared);
    // 500 ms later the cooldown still runs (it restarted); 501 ms later the throw goes at the far
    // end of the ray through the centre of the screen.
    clock_.now += 500;
    ASSERT_TRUE(grenade.gunshot(&player));
    // Exactly 500 ms is still too early, so the elapsed time must exceed the cooldown. This pull
    // restarts it once more, which is why the clock moves by a full 501 and not by 1.
    EXPECT_NE(grenade.projectile, nullptr);
    clock_.now += 501;
    int32_t width = 0, height = 0;
    Application::GetRenderTargetSize(width, height);
    // Built before the throw from the same camera, as the independent source of the expected
    // direction.
    const quarra::line3d ray =
        scene->getCollisionManager()->getRayFromScreenPoint(quarra::vector2di(width / 2, height / 2), camera.get());
    // Guards the comparison below: a degenerate ray would give no meaningful direction.
    ASSERT_GT((ray.end - ray.start).getLength(), 1000.0f);
    ASSERT_TRUE(grenade.gunshot(&player));
    EXPECT_EQ(grenade.projectile, nullptr);
    EXPECT_FALSE(grenade.flags & Weapon::kFlagDrawn) << "hidden after the throw";
    const auto lines = ShotLines();
    ASSERT_EQ(lines.size(), 1u);
    // The throw runs from the player to the ray's end, not parallel to the ray. With the end near
    // (0, 4000, 500) and the player at the origin, that is about (0, 0.992, 0.124), while the
    // camera itself looks along (0, 1, 0).
    ExpectNear(Unit(lines[0].second - lines[0].first), Unit(ray.end - player.GetPosition()), 1e-4f, "throw");
    SetPlayerObject(nullptr);
    Unlaunch(thrown);
    // The scene lets go of the camera before the node is removed from it.
    scene->setActiveCamera(nullptr);
    camera->remove();
    driver->popRenderTarget();
}

// GLM's rotation of d: first about z by a degrees, then about d by b degrees.
glm::vec3 GlmSpread(const glm::vec3& d, float a, float b) {
    // The turn is about the world's z axis and not about one perpendicular to d, so a vertical d
    // is left unchanged by it.
    const glm::quat first = glm::angleAxis(glm::radians(a), glm::vec3(0, 0, 1));
    // The axis must have unit length, so the callers pass normalized directions.
    const glm::quat second = glm::angleAxis(glm::radians(b), d);
    // A quaternion product applies its right factor first, so this is the z turn followed by the
    // turn about d. Swapped, the turn about d would do nothing to d and the shot would stay in the
    // horizontal fan.
    return glm::normalize((second * first) * d);
}

// Recomputes the spread with GLM from the same random draws and compares it with the line the
// weapon drew, for 20 seeds a row. Fire is called directly, so none of the gates of a pull apply.
TEST_F(Firing, SpreadTurnsTheShotAboutTheVerticalThenAboutItself) {
    struct Case {
        const char* what;
        bool player;
        float minCone, maxCone, heat, accuracy;
        int32_t playerMin, playerMax;
        vector3d direction;
    };
    // The cones that follow: the heated row gives 10 + 20 x 0.5 = 20 degrees, the accuracy row (10
    // + 20 x 1) x 0.5 = 15, and the debug page's row 20 + 20 x 0.5 = 30. The vertical rows have a
    // cone of 30 and still expect the exact direction, as neither turn can move them.
    const Case cases[] = {
        {"cones 0: exact", false, 0, 0, 0.5f, 1, 0, 0, {1, 0, 0}},
        {"heated cone", false, 10, 30, 0.5f, 1, 0, 0, {1, 0, 0}},
        {"accuracy scales", false, 10, 30, 1.0f, 0.5f, 0, 0, Unit({1, 1, 0.2f})},
        {"player: its weapon's cones do not count", true, 10, 30, 0.5f, 1, 0, 0, {1, 0, 0}},
        {"player: the debug page's cones", true, 0, 0, 0.5f, 1, 20, 40, Unit({0.3f, -1, -0.4f})},
        {"straight up", false, 10, 30, 1.0f, 1, 0, 0, {0, 0, 1}},
        {"straight down", false, 10, 30, 1.0f, 1, 0, 0, {0, 0, -1}},
    };
    for (unsigned seed = 1; seed <= 20; ++seed) {
        for (const Case& c : cases) {
            Person& shooter = Shooter(c.player);
            if (c.player) SetPlayerObject(&shooter);
            shooter.m_accuracyScale = c.accuracy;
            Character::s_minCone = c.playerMin;
            Character::s_maxCone = c.playerMax;
            // The shooter aims at a target along the case's direction (no body: a miss).
            Actor target("target", Class::Plain, c.direction * 1000.0f);
            shooter.m_target = &target;
            Weapon w(false);
            Ready(w, 12);
            w.minCone = c.minCone;
            w.maxCone = c.maxCone;
            w.heat = c.heat;
            // Fire is expected to use these same two numbers in this order: the first for the
            // deviation, the second for the turn about the shot.
            const std::vector<int> draws = gameclock::SeededDraws(seed, 2);
            // The direction passed in matches no row, so a shot that kept it instead of aiming at
            // the target would be noticed.
            vector3d origin, direction(0, 1, 0);
            w.Fire(&shooter, origin, direction);
            const auto lines = ShotLines();
            ASSERT_EQ(lines.size(), 1u);
            const vector3d shot = Unit(lines[0].second - lines[0].first);
            // The player's cones come from the shared settings and everyone else's from the
            // weapon. So the player's row with 10 and 30 on the weapon ends at low = high = 0 and
            // an exact shot.
            const float low = c.player ? float(c.playerMin) : c.minCone;
            const float high = c.player ? float(c.playerMax) : c.maxCone;
            const float cone = low == 0 && high == 0 ? 0.0f : (low + (high - low) * c.heat) * c.accuracy;
            // The remainder runs from 0 to 200, so both values lie in -100 to 100, ends included.
            const float r1 = float(draws[0] % 201 - 100), r2 = float(draws[1] % 201 - 100);
            const glm::vec3 d(c.direction.X, c.direction.Y, c.direction.Z);
            // Half the cone is the largest deviation to either side: with a cone of 20, r1 = 50
            // gives 5 degrees, and r2 = -50 turns that by -90 about the shot.
            const glm::vec3 want = cone == 0.0f ? d : GlmSpread(d, r1 / 100 * cone / 2, r2 / 100 * 180);
            ExpectNear(shot, vector3d(want.x, want.y, want.z), 2e-4f, c.what + std::string(" seed ") + std::to_string(seed));
            if (cone != 0.0f) EXPECT_FLOAT_EQ(w.cone, cone) << c.what;
            EXPECT_TRUE(w.firedThisFrame) << c.what;
            SetPlayerObject(nullptr);
            // The target is a local of this pass while the shooter lives on, so the pointer must
            // not outlast it.
            shooter.m_target = nullptr;
        }
    }
    // r1 = 100 deviates a horizontal shot by exactly half the cone, whatever r2.
    Person& shooter = Shooter();
    Actor target("target", Class::Plain, {1000, 0, 0});
    shooter.m_target = &target;
    int found = 0;
    // A remainder of 200 is needed for r1 = 100, about one seed in 201, so the limit leaves ample
    // room. The count checked after the loop keeps the test from passing when no seed was found.
    for (unsigned seed = 1; seed < 100000 && found < 3; ++seed) {
        std::srand(seed);
        if (std::rand() % 201 != 200) continue;
        ++found;
        Weapon w(false);
        Ready(w, 12);
        // Equal cones take the heat out of the calculation: the cone is 24 at any heat.
        w.minCone = w.maxCone = 24.0f;
        // The search used up the first draw, so the generator is seeded again; otherwise Fire
        // would start from the second number.
        std::srand(seed);
        vector3d origin, direction;
        w.Fire(&shooter, origin, direction);
        const auto lines = ShotLines();
        ASSERT_EQ(lines.size(), 1u);
        // The turn about the shot's own axis keeps the angle to that axis, so the 12 degrees, half
        // of 24, survive any r2.
        const float angle = std::acos(Unit(lines[0].second - lines[0].first).dotProduct({1, 0, 0}));
        EXPECT_NEAR(angle * 180.0f / 3.14159265f, 12.0f, 1e-2f) << seed;
    }
    EXPECT_EQ(found, 3);
    shooter.m_target = nullptr;
}

TEST_F(Firing, TheAimingPlayerShootsFromTheCameraWithoutSpreadOrHeat) {
    Person& player = Shooter(true);
    SetPlayerObject(&player);
    // The sniper scope: the HUD's aiming mode.
    CControlManager::GetInstance()->SetResting(CControlManager::kSniper);
    // Wide cones, so that any spread wrongly applied would show in the direction.
    Character::s_minCone = 30;
    Character::s_maxCone = 60;
    // The view runs from (5, 5, 150) along +y, which differs from both the origin and the
    // direction handed to Fire below.
    CameraManager::GetInstance()->SetPosition({5, 5, 150});
    CameraManager::GetInstance()->SetTarget({5, 105, 150});
    Weapon w(false);
    Ready(w, 12);
    vector3d origin(1, 2, 3), direction(1, 0, 0);
    TakeStandInCalls();
    w.Fire(&player, origin, direction);
    const auto lines = ShotLines();
    ASSERT_EQ(lines.size(), 1u);
    ExpectNear(lines[0].first, {5, 5, 150}, 1e-4f, "from the camera");
    ExpectNear(Unit(lines[0].second - lines[0].first), {0, 1, 0}, 1e-5f, "along its view");
    // Fire takes the origin by reference, and the caller finds the camera's position in it
    // afterwards.
    ExpectNear(origin, {5, 5, 150}, 1e-4f, "the origin given back");
    // The shots of the spread test set this flag and the aimed one leaves it clear, yet the
    // camera's recoil is still called once.
    EXPECT_FALSE(w.firedThisFrame);
    EXPECT_EQ(Calls("camera recoil").size(), 1u);
    SetPlayerObject(nullptr);
}

// Fire writes the aim back into the direction it was given, so each row can be checked without
// hitting anything. The targets lie in different directions or at different heights, so a wrong
// aim point changes the unit vector.
TEST_F(Firing, AimPointsOfTargets) {
    Person& shooter = Shooter();
    Person inCover("covered", {1000, 0, 0});
    Person seated("seated", {0, 1000, 0});
    VehicleActor car("car", {0, -1000, 0});
    Actor prop("prop", Class::Plain, {-1000, 0, 0});
    auto first = NodeAt({1000, 0, 50}), second = NodeAt({1000, 0, 150});
    inCover.m_aimNodes[0] = first.get();
    inCover.m_aimNodes[1] = second.get();
    // Twice as far away as the seated person and 40 high, so the aim at (0, 2000, 140) cannot be
    // confused with the person's own position at height 0.
    VehicleActor ride("ride", {0, 2000, 40});
    seated.m_currentVehicle = &ride;
    struct Case {
        const char* what;
        LevelObject* target;
        bool cover;
        vector3d aim;
    };
    const Case cases[] = {
        {"in cover: the first aim node", &inCover, true, {1000, 0, 50}},
        {"out of cover: the second", &inCover, false, {1000, 0, 150}},
        {"seated: its vehicle raised by 100", &seated, false, {0, 2000, 140}},
        {"a vehicle raised by 100", &car, false, {0, -1000, 100}},
        {"another object", &prop, false, {-1000, 0, 0}},
    };
    for (const Case& c : cases) {
        inCover.m_inCover = c.cover;
        shooter.m_target = c.target;
        Weapon w(false);
        Ready(w, 12);
        w.range = 1;   // rays too short to hit anything
        vector3d origin(0, 0, 0), direction(1, 0, 0);
        w.Fire(&shooter, origin, direction);
        ExpectNear(direction, Unit(c.aim), 1e-5f, c.what);
        // Called to discard the lines, not for its result.
        ShotLines();
    }
    // A target at the muzzle leaves the direction as it was.
    Actor atMuzzle("at muzzle", Class::Plain, {7, 7, 7});
    shooter.m_target = &atMuzzle;
    Weapon w(false);
    Ready(w, 12);
    // Target and muzzle coincide, so the difference is a zero vector. Normalizing it would give
    // NaN; the direction passed in must come back unchanged instead.
    vector3d origin(7, 7, 7), direction(0, 0, 1);
    w.Fire(&shooter, origin, direction);
    ExpectNear(direction, {0, 0, 1}, 0.0f, "zero-length aim");
    EXPECT_FALSE(std::isnan(direction.X));
    // The targets are locals, while the shooter belongs to the fixture and outlives them.
    shooter.m_target = nullptr;
    seated.m_currentVehicle = nullptr;
}

TEST_F(Firing, ATankCannonKeepsItsShotsWithinARadianOfTheTurret) {
    Person& driver = Shooter();
    VehicleActor tank("tank", {0, 0, 0});
    Weapon cannon(false);
    Ready(cannon, 40);
    cannon.metaTypeIndex = 493;
    // The cannon's node supplies the turret's facing: without rotation its negated second row is
    // (0, -1, 0).
    cannon.sceneNode = NodeAt({0, 0, 0});
    // The limit is set up through the vehicle's mounted weapon and the driver's vehicle, seat and
    // seated flag, while the shots come from a separate gun.
    tank.m_mountedWeapon = &cannon;
    driver.m_currentVehicle = &tank;
    driver.m_seat = 0;
    driver.m_stateFlags |= Character::kStateSeated;
    Weapon gun(false);
    Ready(gun, 12);
    gun.range = 1;
    // The turret faces -y (yaw 0); a target at angle t lies along (sin t, -cos t).
    for (const float t : {0.9f, -0.9f, 1.0f, -1.0f, 2.0f}) {
        Actor target("target", Class::Plain, vector3d(std::sin(t), -std::cos(t), 0) * 1000.0f);
        driver.m_target = &target;
        vector3d origin, direction;
        gun.Fire(&driver, origin, direction);
        // The limit itself is outside. At t = 0.9 the shot keeps (0.783, -0.622, 0), while at 1.0
        // and at 2.0 it goes straight along the turret, not along the edge of the permitted angle.
        const bool kept = std::abs(t) < 1.0f;
        ExpectNear(direction, kept ? vector3d(std::sin(t), -std::cos(t), 0) : vector3d(0, -1, 0), 1e-4f,
                   std::to_string(t));
        ShotLines();
    }
    driver.m_target = nullptr;
    driver.m_currentVehicle = nullptr;
    tank.m_mountedWeapon = nullptr;
}

// Adds a level with a road and one wall, and a trace manager, so that a ray can meet people, loose
// bodies and the level's own geometry.
class Resolution : public Firing {
protected:
    void SetUp() override {
        levelfile::Level level;
        leveltest::Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, -8000, -8000, 8000, 8000, 0);
        // A wall at x = 3000 facing west, 500 high.
        b.Wall(levelfile::kBuildingBase, 3000, 400, 3000, -400, 0, 500);
        // Neighbours and tree are derived from the geometry, so they come after the last wall and
        // before the level is read into the manager.
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr_, level));
        SetBulletTraceManager(new BulletTraceManager());
    }
    BulletTraceManager* traces() { return GetBulletTraceManager(); }

    gametest::LogCapture quiet_;
    PhysicMgr mgr_;
    // Declared after the manager it publishes, so it is destroyed first and the instance is
    // withdrawn while the manager still exists.
    leveltest::ScopedInstance scoped_{mgr_};
};

// Separates rays from cost: eight pellets give eight lines and eight damage calls but take one
// round and one from the clip. A pull without pellets costs the same, and a shooter whose vehicle
// has a mounted weapon pays nothing.
TEST_F(Resolution, OneRayAPelletOneRoundAPull) {
    Person& shooter = Shooter();
    Person& victim = Bystander("victim", {0, 1000, 100});
    shooter.m_target = &victim;
    struct Case {
        const char* what;
        int32_t pellets;
        bool mounted;
        size_t rays;
        int32_t roundsLeft, clipAfter;
    };
    const Case cases[] = {
        {"eight pellets", 8, false, 8, kAmmo - 1, 4},
        {"no pellets", 0, false, 0, kAmmo - 1, 4},
        {"mounted weapon", 3, true, 3, kAmmo, 5},
    };
    for (const Case& c : cases) {
        // The shooter is shared by the rows, so the round spent in the previous one is put back.
        shooter.m_weapons->ammo[0] = kAmmo;
        VehicleActor car("car", {0, -3000, 0});
        Weapon turret(false);
        // The mounted weapon just has to exist on the vehicle; the one that fires is still the
        // local weapon below.
        if (c.mounted) {
            car.m_mountedWeapon = &turret;
            shooter.m_currentVehicle = &car;
        }
        victim.damage.clear();
        Weapon w(false);
        Ready(w, 12);
        w.pellets = c.pellets;
        clock_.now += 1000;
        ASSERT_TRUE(w.gunshot(&shooter)) << c.what;
        EXPECT_EQ(ShotLines().size(), c.rays) << c.what;
        EXPECT_EQ(victim.damage.size(), c.rays) << c.what;
        EXPECT_EQ(shooter.m_weapons->ammo[0], c.roundsLeft) << c.what;
        EXPECT_EQ(w.clip, c.clipAfter) << c.what;
        EXPECT_EQ(w.lastShotTime, clock_.now) << c.what;
        // The car and its turret end with this pass, so the shooter must not keep pointing at
        // them.
        shooter.m_currentVehicle = nullptr;
        car.m_mountedWeapon = nullptr;
    }
    shooter.m_target = nullptr;
}

TEST_F(Resolution, TracesDamageAndTheMissLength) {
    Person& shooter = Shooter();
    Person& victim = Bystander("victim", {1000, 0, 100});
    physkit::WorldBody ground({0, 3000, 0});
    // The box reaches 100 to each side of y = 3000, so a ray along +y meets it at 2900.
    physkit::AddBox(ground.body, 100, 100, -100, 300);
    Weapon w(false);
    Ready(w, 12);
    // The muzzle 100 above the road.
    w.sceneNode = NodeAt({0, 0, 100});
    w.traceWidth = 3.0f;
    w.damageType = 4;
    w.metaTypeIndex = 506;
    // Added to the pellet's 7, which makes the 9 expected below.
    w.damageBonus = 2;
    struct Case {
        const char* what;
        vector3d direction;
        bool hit;
        float endDistance;
        bool damaged;
    };
    // The victim's circle of 30 around x = 1000 is met at 970. The slanted shot passes about 100
    // beside the victim and reaches the wall at x = 3000 after 3000 / cos(atan 0.1), about 3015
    // units.
    const Case cases[] = {
        {"the victim", {1, 0, 0}, true, 970.0f, true},
        {"a miss: a 7500-unit trace", {-1, 0, 0}, false, 7500.0f, false},
        {"the level's wall", Unit({1, 0.1f, 0}), true, 3000.0f / std::cos(std::atan(0.1f)), false},
        {"a body without object: trace, no damage", {0, 1, 0}, true, 2900.0f, false},
    };
    for (const Case& c : cases) {
        // A new manager for every row, so that the count is 1 and the shot's trace has index 0.
        SetBulletTraceManager(new BulletTraceManager());
        victim.damage.clear();
        // The shooter has no target here, so the shot follows the camera's view, which starts at
        // the origin.
        CameraManager::GetInstance()->SetTarget(c.direction);
        clock_.now += 1000;
        ASSERT_TRUE(w.gunshot(&shooter));
        ASSERT_EQ(traces()->GetTraceCount(), 1) << c.what;
        const BulletTraceManager::Trace& t = traces()->GetTrace(0);
        EXPECT_EQ(t.hasImpact, c.hit) << c.what;
        EXPECT_NEAR((t.to - t.from).getLength(), c.endDistance, 1.0f) << c.what;
        EXPECT_EQ(t.width, 3.0f);
        EXPECT_EQ(t.large, 0);
        ASSERT_EQ(victim.damage.size(), c.damaged ? 1u : 0u) << c.what;
        if (c.damaged) {
            EXPECT_EQ(victim.damage[0].amount, 9.0f);
            EXPECT_EQ(victim.damage[0].kind, 4);
            // The damage names the person who fired as its source, while the weapon appears as its
            // metaTypeIndex in the value.
            EXPECT_EQ(victim.damage[0].source, &shooter);
            EXPECT_EQ(victim.damage[0].value, 506);
        }
        ShotLines();
    }
    // Kind 18 leaves no trace.
    SetBulletTraceManager(new BulletTraceManager());
    w.weaponKind = 18;
    CameraManager::GetInstance()->SetTarget({1, 0, 0});
    clock_.now += 1000;
    ASSERT_TRUE(w.gunshot(&shooter));
    EXPECT_EQ(traces()->GetTraceCount(), 0);
    // The last row cleared the list and hit another body, so this one entry comes from the shot
    // without a trace.
    EXPECT_EQ(victim.damage.size(), 1u);
}

TEST_F(Resolution, HitReactionsByKind) {
    Person& shooter = Shooter();
    Person& victim = Bystander("victim", {1000, 0, 100});
    victim.sceneNode = NodeAt({1000, 0, 100});
    shooter.sceneNode = NodeAt({0, 0, 0});
    shooter.m_target = &victim;
    struct Case {
        int32_t kind;
        int32_t base;
        // How many reactions there are to choose from: 3 means the base plus a draw modulo 3, and
        // 1 means the base alone.
        int32_t spread;
    };
    // Bullets only: the other families resolve no ray.
    const Case cases[] = {{8, 228, 3},  {18, 228, 3}, {22, 228, 3}, {25, 228, 3}, {27, 228, 3}, {26, 232, 3},
                          {35, 225, 3}, {39, 225, 3}, {43, 225, 3}, {1, 87, 1},   {6, 87, 1}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            Weapon w(false);
            Ready(w, 12);
            w.weaponKind = c.kind;
            std::srand(seed);
            vector3d origin(0, 0, 100), direction(1, 0, 0);
            const std::vector<int> draws = gameclock::SeededDraws(seed, 1);
            w.Fire(&shooter, origin, direction);
            // The shot's first draw has to choose the reaction, so no other draw may come before
            // it. For kind 8 a draw of 7 gives 228 + 7 % 3 = 229.
            EXPECT_EQ(victim.reaction(), c.spread == 1 ? c.base : c.base + draws[0] % 3) << c.kind;
        }
    }
    // Shotguns compare the victim's facing with the hit normal (-x here): facing along the shot
    // (d < 0) it takes 231 and the shooter's rotation, else a back reaction and the shooter's
    // rotation turned about.
    const quarra::quaternion shooterTurned(0, 0, 1, 0);
    // Adds 1 for one side and 2 for the other, so the final 3 is reached when each was tried once;
    // the same side twice would give 2 or 4.
    int32_t sides = 0;
    // With W also 0.7071 these are quarter turns about z, one each way, which bring the victim's
    // facing from -y onto the line of the shot.
    for (const float z : {0.70710678f, -0.70710678f}) {
        victim.sceneNode->setRotation(quarra::quaternion(0, 0, z, 0.70710678f));
        victim.sceneNode->updateAbsoluteTransformation(true);
        const float d = victim.GetNegYAxis().dotProduct({-1, 0, 0});
        // Makes sure the victim really faces along the shot or against it, so that the sign of d
        // is not decided by rounding.
        ASSERT_GT(std::abs(d), 0.9f);
        sides += d < 0 ? 1 : 2;
        Weapon shotgun(false);
        Ready(shotgun, 19);
        const std::vector<int> draws = gameclock::SeededDraws(3, 1);
        vector3d origin(0, 0, 100), direction(1, 0, 0);
        shotgun.Fire(&shooter, origin, direction);
        const quarra::quaternion r = victim.GetRotation();
        if (d < 0) {
            EXPECT_EQ(victim.reaction(), 231);
            // The shooter's node is unrotated, so its rotation has W = 1. The absolute value is
            // taken because a quaternion and its negative are the same rotation.
            EXPECT_NEAR(std::abs(r.W), 1.0f, 1e-5f) << "the shooter's rotation";
        } else {
            EXPECT_EQ(victim.reaction(), 222 + draws[0] % 3);
            // A half turn about z has Z = 1 and W = 0, again up to the sign.
            EXPECT_NEAR(std::abs(r.Z), 1.0f, 1e-5f) << "turned about";
        }
    }
    EXPECT_EQ(sides, 3) << "both sides tried";
    // Damage without effect: no reaction.
    victim.takes = false;
    // The shots above remapped the entry, so it gets its original number back; finding 64
    // afterwards then proves that this hit did not touch it.
    victim.m_animator.m_set.entries[64] = 1000 + 64;
    Weapon w(false);
    Ready(w, 8);
    vector3d origin(0, 0, 100), direction(1, 0, 0);
    w.Fire(&shooter, origin, direction);
    EXPECT_EQ(victim.reaction(), 64);
    shooter.m_target = nullptr;
}

TEST_F(Resolution, ImpactSoundsPerVictim) {
    Person& player = Shooter(true);
    // Shooter gives a person no shape to hit, and here the player is also a victim.
    physkit::AddCircle(player.body, 30, -200, 200);
    Person& npc = Bystander("npc", {2000, 0, 0});
    SetPlayerObject(&player);
    struct Case {
        Person* shooter;
        Person* victim;
        // Lies 100 in front of the shooter, outside the shooter's own circle of 30, so that the
        // ray meets the victim and not the one who fired.
        vector3d origin;
        std::string sound;
    };
    const Case cases[] = {
        {&npc, &player, {1900, 0, 100}, "sound play env_impact_bullet_body"},
        {&player, &npc, {100, 0, 100}, "sound play env_npc_impact_bullet_body"},
    };
    for (const Case& c : cases) {
        c.shooter->m_target = c.victim;
        Weapon w(false);
        Ready(w, 8);
        TakeStandInCalls();
        vector3d origin = c.origin, direction;
        w.Fire(c.shooter, origin, direction);
        const std::vector<std::string> sounds = Calls("sound play env_");
        ASSERT_EQ(sounds.size(), 1u) << c.sound;
        // Finding the text at position 0 means the logged call starts with it; whatever follows
        // the name in the log is not compared.
        EXPECT_EQ(sounds[0].rfind(c.sound, 0), 0u) << sounds[0];
        c.shooter->m_target = nullptr;
        ShotLines();
    }
    SetPlayerObject(nullptr);
}

// Two effects are told apart: the impact noted on the vehicle, which depends on weapon kind and
// mass, and the force on its physics body, which depends on the heavy flag alone.
TEST_F(Resolution, HeavyRoundsPushVehiclesUnlessTheyHaveNoMass) {
    Person& shooter = Shooter();
    struct Case {
        const char* what;
        int32_t kind;
        int32_t mass;
        bool heavy;
        // Share of 50000 that goes into the noted impact speed; 0 means no impact is expected.
        float factor;
    };
    const Case cases[] = {
        {"heavy rifle", 22, 1000, true, 1.0f},
        {"shotgun half", 19, 1000, true, 0.5f},
        {"sawed-off half", 20, 500, true, 0.5f},
        {"mass 0: no impact", 22, 0, true, 0.0f},
        {"light rounds: nothing", 22, 1000, false, 0.0f},
    };
    for (const Case& c : cases) {
        VehicleActor car("car", {1000, 0, 0}, 4, true);
        physkit::AddCircle(car.body, 100, -100, 300);
        car.m_mass = c.mass;
        car.Enlist();
        shooter.m_target = &car;
        Weapon w(false);
        Ready(w, c.kind);
        if (c.heavy) w.weaponFlags |= Weapon::kFlagHeavyRounds;
        // Put to sleep so that being awake after the shot proves a push.
        car.body->SetAwake(false);
        const int32_t contacts = car.GetContactCount();
        vector3d origin(0, 0, 100), direction;
        w.Fire(&shooter, origin, direction);
        if (c.factor > 0.0f) {
            EXPECT_EQ(car.GetContactCount(), contacts + 1) << c.what;
            // The speed is the share of 50000 divided by the mass: 50 for the rifle, 25 for the
            // shotgun at the same mass, and 50 again for the sawed-off, whose half meets half the
            // mass.
            EXPECT_NEAR(car.m_impactVelocity.X, c.factor * 50000.0f / float(c.mass), 1e-3f) << c.what;
            EXPECT_EQ(car.m_impactValue, -2);
        } else {
            EXPECT_EQ(car.GetContactCount(), contacts) << c.what;
        }
        // The dynamic body is pushed horizontally at the hit point unless the rounds are light.
        EXPECT_EQ(car.body->IsAwake(), c.heavy) << c.what;
        // The body's force is the full 50000 for the shotguns and for mass 0 too; the halving and
        // the mass test concern the noted impact.
        EXPECT_NEAR(car.body->force.x, c.heavy ? 50000.0f : 0.0f, 1e-2f) << c.what;
        EXPECT_NEAR(car.body->force.y, 0.0f, 1e-2f) << c.what;
        car.body->force = ph::Vec2(0, 0);
        ShotLines();
    }
    shooter.m_target = nullptr;
}

TEST_F(Firing, TheShotIsHeardUpTo3000Units) {
    Person& shooter = Shooter();
    Person& at3000 = Bystander("at 3000", {3000, 0, 0});
    Person& beyond = Bystander("at 3000.1", {0, 3000.1f, 0});
    Weapon w(false);
    Ready(w, 12);
    // Without pellets no ray is cast, so the bystanders can be scared by the sound alone and not
    // by a hit.
    w.pellets = 0;
    ASSERT_TRUE(w.gunshot(&shooter));
    // The limit is inclusive: 3000 hears the shot and 3000.1 does not.
    EXPECT_TRUE(at3000.m_isScared);
    EXPECT_FALSE(beyond.m_isScared);
}

TEST_F(Firing, TheFlameConeDamagesWhatLiesWithinReachAndAngle) {
    Person& shooter = Shooter();
    struct Case {
        const char* what;
        vector3d at;
        // Expected amount; a negative value means the target must not be damaged at all.
        float damage;
    };
    // At 250 of a reach of 1000 a quarter of the 40 is lost, which leaves 30. The target at (200,
    // 200) is about 283 away and so within reach, but 45 degrees off the axis against an angle of
    // 30.
    const Case cases[] = {
        {"ahead at a quarter of the reach", {250, 0, 0}, 30.0f},
        {"ahead beyond the reach", {1100, 0, 0}, -1.0f},
        {"outside the angle", {200, 200, 0}, -1.0f},
        {"above the box", {250, 0, 1200}, -1.0f},
    };
    // Filled in the order of the rows, so index i below names both a target and its case. All of
    // them stand in the world during the one burst.
    std::vector<std::unique_ptr<Actor>> targets;
    for (const Case& c : cases) {
        targets.push_back(std::make_unique<Actor>(c.what, Class::Plain, c.at));
        physkit::AddCircle(targets.back()->body, 10, 0, 100);
    }
    Weapon flamer(false);
    Ready(flamer, 32);
    flamer.metaTypeIndex = 245;
    // One call covers the whole cone: muzzle, direction, a reach of 1000, an angle of 30 degrees
    // and a full damage of 40.
    flamer.FireCone(&shooter, {0, 0, 0}, {1, 0, 0}, 1000.0f, 30.0f, 40);
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].damage < 0) {
            EXPECT_TRUE(targets[i]->damage.empty()) << cases[i].what;
            continue;
        }
        ASSERT_EQ(targets[i]->damage.size(), 1u) << cases[i].what;
        // Compared for exact equality, which works because 40 x 0.75 has no rounding error.
        EXPECT_EQ(targets[i]->damage[0].amount, cases[i].damage) << cases[i].what;
        EXPECT_EQ(targets[i]->damage[0].kind, 0);
        EXPECT_EQ(targets[i]->damage[0].value, 245);
    }
}

} // namespace
