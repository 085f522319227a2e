// The player object: the current player and its hand-over, the model cache, the stored position,
// the spawn record through the registry and the level loader (with a bounded mutation run of its
// reader); the career (cash, respect and levels, stunts, jumps, the kill streak, followers); and
// the respawn, mission preparation and boost.
#include "Game/Varkon/Player.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Transformation.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/LevelRayTest.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "../World/PresentationKit.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "kzot/TrackingManager.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../../TableBytes.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/PhysicsSceneKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using gametest::Bytes;
using gametest::Put;
using gametest::PutText;

// A reputation table: the thresholds, per level the follower classes it allows, no items and no
// reveals.
Bytes Reputation(const std::vector<int32_t>& thresholds, const std::vector<std::vector<int32_t>>& followers) {
    // The words go out in a fixed order: a zero, the number of levels, the thresholds, the
    // follower rows, three further tables of rows, and last the number of levels again with a zero
    // for each level. LoadReputationLevels reads the file from front to back, so a word added or
    // left out here shifts whatever follows it.
    Bytes b;
    Put(b, 0);
    Put(b, int32_t(thresholds.size()));
    for (int32_t t : thresholds) Put(b, t);
    // Writes one table: the number of levels, then for each level a row preceded by its length.
    // The count comes from the thresholds and not from what was given, so levels past the end of
    // the given list get an empty row of length 0. With 25 thresholds and 6 given rows, the last
    // 19 rows are empty.
    auto rows = [&](const std::vector<std::vector<int32_t>>& given) {
        Put(b, int32_t(thresholds.size()));
        for (size_t level = 0; level < thresholds.size(); ++level) {
            const std::vector<int32_t> row = level < given.size() ? given[level] : std::vector<int32_t>{};
            Put(b, int32_t(row.size()));
            for (int32_t v : row) Put(b, v);
        }
    };
    rows(followers);
    // An empty list given to the same lambda still yields a full table with a zero length for each
    // level, so the file keeps its shape while these three tables unlock nothing.
    for (int k = 0; k < 3; ++k) rows({});
    Put(b, int32_t(thresholds.size()));
    for (size_t level = 0; level < thresholds.size(); ++level) Put(b, 0);
    return b;
}

// Twenty-five levels 100 respect apart.
std::vector<int32_t> EvenThresholds() {
    std::vector<int32_t> t;
    // Runs from 0 to 2400, so level n begins at respect 100 * n and the last level is 24. The
    // career cases rely on this: 520 respect is level 5 and 2300 is level 23, one short of the
    // last.
    for (int32_t level = 0; level < 25; ++level) t.push_back(100 * level);
    return t;
}

// A seat of the vehicle given to the character.
void SeatIn(Character* c, Vehicle* v) {
    // Sets both sides of the seating by hand, the character's vehicle, seat and flag and the
    // seat's occupant, without running any of the boarding code. The vehicle must already have a
    // seat 0, so SetSeatCount comes first. A test whose vehicle is a local has to undo both sides
    // before the vehicle goes out of scope, since the player belongs to the fixture and lives
    // longer.
    c->m_currentVehicle = v;
    c->m_seat = 0;
    c->m_stateFlags |= Character::kStateSeated;
    v->GetSeat(0)->occupant = c;
}

// The fixture shared by the groups below. It owns the players a test makes and puts the shared
// managers back to a known start before and after the test, because those are singletons that
// outlive it. The members are public so that the lambdas in the case tables can reach them through
// a PlayerTest reference.
class PlayerTest : public leveltest::LevelObjects {
public:
    PlayerTest() { Reset(); }
    ~PlayerTest() override {
        // A hand-over or a loader may have linked a player into one of the manager's lists. It is
        // unlinked while the object still exists, before the vector frees it.
        for (auto& p : players_) {
            if (p->list) manager->RemoveFromList(p.get());
        }
        players_.clear();
        kzot::TrackingManager::Destroy();
        // Runs after the players are gone on purpose. While a player is current,
        // Upgrades::GetInstance() answers that player's own skills, so a reset made earlier would
        // miss the saved ones and the next test would start from leftovers.
        Reset();
    }
    static void Reset() {
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        Upgrades::GetInstance()->ResetAll();
        // Set after ResetAll so that it holds whatever the reset leaves. The level-up case counts
        // on one point a level: two levels gained and one extra point make 3.
        Upgrades::GetInstance()->pointsPerLevel = 1;
        CControlManager::GetInstance()->Reset();
        InGameTextLayout::GetInstance()->Reset();
        WantedLevelManager::GetInstance()->Reset();
        TrackParamsFile::SetValues(TrackParams());
        Achievements::GetInstance()->ResetStatistics();
        Player::s_followerTutorialShown = false;
        ResetWorldPreset();
        // Saving is off unless a test turns it on, so a level gained in passing writes no file.
        // The tests that look for a save call SetDataSaveEnabled(true) themselves, after Reset.
        SetDataSaveEnabled(false);
        // Comes last, to drop the calls that the resets above may have recorded. Without it a test
        // that expects an exact list of calls could find extra ones at its head.
        TakeStandInCalls();
    }
    // Makes a player that the fixture owns and that is current as soon as it is constructed. The
    // returned pointer stays good while further players are made, because the vector moves its
    // unique_ptrs and not the players, and it ends with players_.clear().
    Player* Make(const char* label = "hero") {
        players_.push_back(std::make_unique<Player>(false));
        Player* p = players_.back().get();
        p->name = label;
        // Placed in the world and active, as the level leaves it.
        p->sceneNode = new quarra::CEmptySceneNode(-1);
        p->flags |= LevelObject::kFlagActive;
        return p;
    }
    // Writes a reputation table into the app's data folder and has the story manager load it, then
    // empties the call log so that loading leaves no trace in it. The ASSERTs end this helper
    // alone: on failure the test is marked failed but its body goes on with the table loaded
    // before.
    void Levels(const std::vector<int32_t>& thresholds, const std::vector<std::vector<int32_t>>& followers = {}) {
        const Bytes bytes = Reputation(thresholds, followers);
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/ReputationLevels.array", std::string(bytes.begin(), bytes.end())));
        ASSERT_TRUE(StoryManager::GetInstance()->LoadReputationLevels("./ReputationLevels.array"));
        TakeStandInCalls();
    }
    bool Saved() {
        struct stat s;
        return ::stat((app_.documents() + "/" + GetSaveFileName()).c_str(), &s) == 0;
    }
    // The result of unlink is ignored, since having no file to remove is the ordinary case. The
    // call matters because Saved() tests just for existence, so a file left by an earlier case
    // would count as a new save.
    void ForgetSave() { ::unlink((app_.documents() + "/" + GetSaveFileName()).c_str()); }
    // Takes the whole call log and returns the entries that begin with the prefix. The others are
    // thrown away too, so a second query with another prefix sees nothing from before the first
    // one. An empty prefix matches every entry, which is why Calls("") serves both to clear the
    // log and to check that it is empty.
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    using LevelObjects::manager;
    // The order of these members matters: they are destroyed in reverse, so players still held go
    // first, then the file system, then the application that provides the data and documents
    // folders.
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    std::vector<std::unique_ptr<Player>> players_;
};

// --- the object ------------------------------------------------------------------------------

struct ObjectCase {
    const char* name;
    std::function<void(PlayerTest&, Player*)> run;
};

// Adds nothing to the fixture. It gives the tests of the object itself a group name of their own,
// as the other empty subclasses do for theirs.
class PlayerObjects : public PlayerTest {};

TEST_F(PlayerObjects, CurrentPlayerModelCacheAndStoredPosition) {
    static int behaviourTag = 0;
    // Nothing but an address that differs from the player's behaviour. There is no Behavior behind
    // it, so it may be stored and compared but must not be used as an object.
    const auto* otherBehaviour = reinterpret_cast<const Behavior*>(&behaviourTag);
    const ObjectCase cases[] = {
        {"a second player becomes current while the first exists",
         [](PlayerTest& t, Player* first) {
             EXPECT_EQ(Player::GetCurrent(), first);
             Player* second = t.Make("second");
             EXPECT_EQ(Player::GetCurrent(), second);
             EXPECT_EQ(GetPlayerObject(), second);
             // Construction changes who is current and nothing else about the first player.
             // Putting the old player into list 0 is the work of makeCurrent, which the hand-over
             // case below checks.
             EXPECT_EQ(first->list, nullptr) << "the first stays as it is";
         }},
        {"makeCurrent on the current player changes only its behaviour",
         [&](PlayerTest& t, Player* p) {
             p->m_behavior->SetBehavior(otherBehaviour);
             p->m_playerModelIndex = 3;
             const uint32_t flags = p->m_stateFlags;
             // Clears the log first, so that the emptiness check after makeCurrent covers that one
             // call and not the set-up before it.
             t.Calls("");
             p->makeCurrent();
             EXPECT_EQ(p->m_behavior->GetBehavior(), BehaviorManager::playerBehavior);
             EXPECT_EQ(p->m_playerModelIndex, 3) << "no model switch";
             EXPECT_EQ(p->m_stateFlags, flags);
             EXPECT_EQ(p->list, nullptr) << "not handed to the object lists";
             EXPECT_TRUE(t.Calls("").empty());
             EXPECT_EQ(Player::GetCurrent(), p);
         }},
        {"the player handed over becomes an ordinary character in list 0",
         [](PlayerTest& t, Player* p) {
             Player* other = t.Make("other");
             ASSERT_EQ(Player::GetCurrent(), other);
             // Making the older player current changes both of them. The one that was current
             // joins list 0, stops polling for cover, has its melee hit count set to -1 and gets
             // unlimited ammunition; the new one has limited ammunition, polls for cover and shows
             // model 0.
             p->makeCurrent();
             EXPECT_EQ(Player::GetCurrent(), p);
             EXPECT_EQ(GetPlayerObject(), p);
             EXPECT_EQ(other->list, t.manager->GetList(0));
             EXPECT_FALSE(other->m_pollForCover);
             EXPECT_EQ(other->m_meleeHitCount, -1);
             EXPECT_TRUE(WeaponManager::HasUnlimitedAmmo(*other->m_weapons));
             EXPECT_FALSE(WeaponManager::HasUnlimitedAmmo(*p->m_weapons));
             EXPECT_TRUE(p->m_pollForCover);
             EXPECT_EQ(p->m_playerModelIndex, 0) << "the new player shows model 0";
         }},
        {"switchModel to the index shown returns at once",
         [](PlayerTest& t, Player* p) {
             p->m_playerModelIndex = 2;
             // The level is set to something other than 0 so that a change made by switchModel
             // would show. Index 2 is the model already shown, and the call must leave before it
             // touches anything.
             WantedLevelManager::GetInstance()->SetWantedLevel(3);
             t.Calls("");
             p->switchModel(2, true);
             EXPECT_TRUE(t.Calls("").empty()) << "no script call";
             EXPECT_EQ(WantedLevelManager::GetInstance()->level, 3) << "the wanted level stays";
         }},
        {"switching to another model and back restores the cached node and binding",
         [](PlayerTest& t, Player* p) {
             quarra::RefPtr<quarra::ISceneNode> a(new quarra::CEmptySceneNode(-1));
             quarra::RefPtr<quarra::ISceneNode> b(new quarra::CEmptySceneNode(-1));
             SkeletonBinding bindingA, bindingB;
             // The two bindings carry different library numbers, 7 and 9, so the checks can tell
             // which cache entry was put into the animator. With slots 0 and 5 filled beforehand,
             // switchModel takes the node and binding from the cache in both directions.
             bindingA.library = 7;
             bindingA.model = a.get();
             bindingB.library = 9;
             bindingB.model = b.get();
             p->m_modelCache[0] = {a, bindingA};
             p->m_modelCache[5] = {b, bindingB};
             p->sceneNode = a;
             p->m_playerModelIndex = 0;
             t.Calls("");
             p->switchModel(5, false);
             EXPECT_EQ(p->sceneNode.get(), b.get());
             EXPECT_EQ(p->m_animator.getBinding().library, 9);
             EXPECT_EQ(p->m_playerModelIndex, 5);
             p->switchModel(0, false);
             EXPECT_EQ(p->sceneNode.get(), a.get());
             EXPECT_EQ(p->m_animator.getBinding().library, 7);
             EXPECT_EQ(p->m_animator.getBinding().model, a.get());
             EXPECT_EQ(t.Calls("CHudManager::SelectControlsLayout"),
                       (std::vector<std::string>{"CHudManager::SelectControlsLayout 1",
                                                 "CHudManager::SelectControlsLayout 0"}))
                 << "model 0 the first control layout, others the second";
             // The player outlives this lambda, while the nodes and bindings are its locals.
             // Emptying the animator and the cache here ends the player's use of them at a known
             // point and not at some later step of the test.
             p->m_animator.setBinding(SkeletonBinding());
             for (auto& e : p->m_modelCache) e = Player::CachedModel();
         }},
        {"switching models switches the new model's levels of detail",
         [](PlayerTest&, Player* p) {
             quarra::RefPtr<quarra::ISceneNode> a(new quarra::CEmptySceneNode(-1));
             quarra::RefPtr<quarra::ISceneNode> b(new quarra::CEmptySceneNode(-1));
             presenttest::PartNode* a0 = presenttest::AddMeshPart(a.get(), "char_a_lod0");
             presenttest::PartNode* a1 = presenttest::AddMeshPart(a.get(), "char_a_lod1");
             presenttest::PartNode* b0 = presenttest::AddMeshPart(b.get(), "char_b_lod0");
             // This name has its level suffix in capitals while the others use small letters. The
             // part must still be found as level 1, so the match on the suffix may not depend on
             // case.
             presenttest::PartNode* b1 = presenttest::AddMeshPart(b.get(), "char_b_LOD1");
             p->m_modelCache[0] = {a, SkeletonBinding()};
             p->m_modelCache[5] = {b, SkeletonBinding()};
             p->sceneNode = a;
             p->lodClass = 1;
             // The groups are first built for model a, so the switch has old groups to replace. If
             // it kept them, SelectNodeGroup would go on switching the parts of a model that is no
             // longer shown.
             p->BuildNodeGroups();
             p->m_playerModelIndex = 0;
             p->switchModel(5, false);
             ASSERT_TRUE(p->HasNodeGroups());
             // Makes both parts of the old model visible. Had the groups still pointed at it,
             // selecting level 0 would hide this part and the check that a0 and a1 are both
             // visible would fail.
             a1->setVisible(true);
             EXPECT_EQ(p->SelectNodeGroup(0), 0);
             EXPECT_TRUE(b0->isVisible());
             EXPECT_FALSE(b1->isVisible()) << "the new model shows one level";
             EXPECT_TRUE(a0->isVisible() && a1->isVisible()) << "the model left is not switched";
             p->SelectNodeGroup(1);
             EXPECT_FALSE(b0->isVisible());
             EXPECT_TRUE(b1->isVisible());
             p->m_animator.setBinding(SkeletonBinding());
             for (auto& e : p->m_modelCache) e = Player::CachedModel();
         }},
        {"switching models holds the old model's story scripts and lets the new model's run",
         [](PlayerTest&, Player* p) {
             ScriptManager* scripts = ScriptManager::GetInstance();
             // The script manager is shared between tests, so it is cleared before and after. The
             // two Script pointers belong to the manager and may not be used once the second Clear
             // has run.
             scripts->Clear();
             Script* zero = scripts->AddScript("ModelZero", ScriptManager::kStoryScripts);
             Script* five = scripts->AddScript("ModelFive", ScriptManager::kStoryScripts);
             // Each script is tied to a model index by its owner and starts in the state opposite
             // to the one expected. Leaving model 0 for model 5 must therefore change both: the
             // first goes from running to suspended, the second from suspended to running.
             zero->ownerCharacter = 0;
             zero->state = kScriptRunning;
             five->ownerCharacter = 5;
             five->state = kScriptSuspended;
             p->m_playerModelIndex = 0;
             p->switchModel(5, false);
             EXPECT_EQ(zero->state, kScriptSuspended);
             EXPECT_EQ(five->state, kScriptRunning);
             p->m_animator.setBinding(SkeletonBinding());
             for (auto& e : p->m_modelCache) e = Player::CachedModel();
             scripts->Clear();
         }},
        {"a model index outside the model table is refused and writes nothing",
         [](PlayerTest&, Player* p) {
             p->m_playerModelIndex = 0;
             const size_t models = p->m_modelCache.size();
             // The values are the first index past the end, one below the table and one far beyond
             // it. After the three calls the table must have its old size, which shows that a
             // wrong index does not make it grow to fit.
             for (int32_t index : {int32_t(models), -2, 100000}) {
                 gametest::LogCapture log;
                 p->switchModel(index, true);
                 EXPECT_EQ(p->m_playerModelIndex, 0) << index;
                 EXPECT_TRUE(log.contains("outside the model table")) << index;
             }
             EXPECT_EQ(p->m_modelCache.size(), models);
         }},
        {"snapping the current player lets the population spawn near it for 250 ms",
         [](PlayerTest& t, Player* first) {
             LevelObject spot(false);
             spot.sceneNode = new quarra::CEmptySceneNode(-1);
             spot.SetPosition(quarra::vector3d(500, 0, 0));
             SpawnMgr::GetInstance()->nearSpawnTimer = 0;
             Player* second = t.Make("second");
             // Both players are moved to the same spot, so the one difference between the two
             // calls is who is current. The first player is moved all the same, but leaves the
             // spawn timer at 0.
             first->MoveTo(&spot);
             EXPECT_EQ(first->GetPosition(), spot.GetPosition());
             EXPECT_EQ(SpawnMgr::GetInstance()->nearSpawnTimer, 0) << "not the current player";
             second->MoveTo(&spot);
             EXPECT_EQ(SpawnMgr::GetInstance()->nearSpawnTimer, 250);
             SpawnMgr::GetInstance()->nearSpawnTimer = 0;
         }},
        {"restorePosition without a stored position does nothing and returns 0",
         [](PlayerTest&, Player* p) {
             p->SetPosition(quarra::vector3d(10, 20, 30));
             // The return value is 0 whether or not a position was restored, so it can't tell a
             // caller what happened. The position and m_storedPositionValid show it: the flag is
             // cleared by the first restore, and the second leaves the player at (1, 2, 3).
             EXPECT_EQ(p->restorePosition(), 0);
             EXPECT_EQ(p->GetPosition(), quarra::vector3d(10, 20, 30));
             EXPECT_EQ(p->storePosition(), 1);
             p->SetPosition(quarra::vector3d(500, 600, 0));
             EXPECT_EQ(p->restorePosition(), 0);
             EXPECT_EQ(p->GetPosition(), quarra::vector3d(10, 20, 30));
             EXPECT_FALSE(p->m_storedPositionValid);
             p->SetPosition(quarra::vector3d(1, 2, 3));
             EXPECT_EQ(p->restorePosition(), 0) << "the stored position is used once";
             EXPECT_EQ(p->GetPosition(), quarra::vector3d(1, 2, 3));
         }},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new player that is current when it starts. Cases may make more players
        // or link them into lists, so the clean-up unlinks whatever is in a list and then frees
        // them together, after which no current player may remain.
        Player* p = Make();
        c.run(*this, p);
        for (auto& q : players_)
            if (q->list) manager->RemoveFromList(q.get());
        players_.clear();
        EXPECT_EQ(Player::GetCurrent(), nullptr) << "the last player's destruction leaves none";
    }
}

// The player's own versions of the character's cover, firearm and melee-approach operations.
TEST_F(PlayerObjects, CoverMaskFirearmsAndTheMeleeApproachFromCover) {
    // The physics world has to exist before the player is made, since the player is expected to
    // have its body straight after Make. At the end the order is reversed: the players go first
    // and the world that holds their bodies last.
    CreatePhysicsWorld();
    Player* p = Make();
    ASSERT_NE(p->m_body, nullptr);
    auto mask = [&] { return p->m_body->GetFixtureList()->filter.maskBits; };

    // Into cover with the state: other characters (category 4) pass; out again: all collide.
    // Without the state the mask stays.
    const struct {
        const char* step;
        bool enter;
        bool withState;
        uint16_t mask;
    } coverSteps[] = {
        {"enter without the state", true, false, 0xFFFF},
        {"leave without the state", false, false, 0xFFFF},
        {"enter", true, true, 0xFFFB},
        {"leave without the state keeps it", false, false, 0xFFFB},
        {"leave", false, true, 0xFFFF},
    };
    // The steps run on one player and build on each other, so their order is part of the test.
    // 0xFFFB is 0xFFFF without the bit of value 4. The fourth row expects that bit to be still
    // missing, because the third row cleared it and leaving without the state does not put it
    // back.
    for (const auto& s : coverSteps) {
        if (s.enter)
            p->enterCover(s.withState);
        else
            p->leaveCover(s.withState);
        EXPECT_EQ(mask(), s.mask) << s.step;
        EXPECT_EQ(p->m_body->GetFixtureList()->filter.categoryBits, Player::kCategory) << s.step;
    }
    p->resetCover();

    // Any unlocked firearm of the inventory counts, not only the weapon in the hand (fists here).
    WeaponManager* wm = WeaponManager::GetInstance();
    const struct {
        const char* name;
        std::vector<int32_t> unlocked;
        bool firearm;
    } arsenals[] = {
        {"nothing unlocked", {}, false},
        {"fists and a melee weapon", {1, 3}, false},
        {"a throwable", {1, 28}, false},
        {"a pistol beside the fists in the hand", {1, 10}, true},
        {"a sniper rifle", {26}, true},
        {"the last firearm kind", {35}, true},
    };
    for (const auto& a : arsenals) {
        // Locks the whole inventory and then unlocks the kinds of the row, so no row depends on
        // the one before. Entries may be null, because the table has a place for weapons that the
        // inventory does not hold.
        for (Weapon* w : p->m_weapons->weapons)
            if (w) w->weaponFlags |= Weapon::kFlagLocked;
        for (int32_t kind : a.unlocked) wm->GetWeapon(kind, *p->m_weapons)->weaponFlags &= ~Weapon::kFlagLocked;
        // Keeps index 1, the fists, in the hand for each row, including the one where just kind 26
        // is unlocked. The answer must come from a walk over the inventory and not from the weapon
        // held.
        p->m_weaponIndex = 1;
        EXPECT_EQ(p->hasFirearm(), a.firearm) << a.name;
    }
    // The locks are taken off again because inventories are pooled and keep their weapon
    // instances: a lock left here could turn up in the inventory of a later player.
    for (Weapon* w : p->m_weapons->weapons)
        if (w) w->weaponFlags &= ~Weapon::kFlagLocked;

    // The melee approach: a target occupying the cover the player holds is looked at from where
    // the player stands; any other target is walked up to within reach.
    ph::BodyDef coverDef;
    coverDef.position = ph::Vec2(50.0f, 50.0f);
    ph::phBody* coverBody = PhysicMgr::GetWorld()->CreateBody(&coverDef);
    ph::phPolygonShape wall;
    const ph::Vec2 corners[4] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    wall.Set(corners, 4);
    ph::FixtureDef wallDef;
    wallDef.shape = &wall;
    ph::phFixture* coverFixture = coverBody->CreateFixture(&wallDef);
    // The body holds a plain pointer to this local record, and the record names who occupies the
    // cover. The pointer is cleared and the body destroyed before the record goes out of scope.
    BodyUserRecord coverRecord;
    coverBody->userData = &coverRecord;

    LevelObject target(false);
    target.sceneNode = new quarra::CEmptySceneNode(-1);
    target.SetPosition(quarra::vector3d(400, 0, 0));
    LevelObject someoneElse(false);
    const struct {
        const char* name;
        bool holdsCover;
        LevelObject* occupant;
        bool approaches;
    } approaches[] = {
        {"the cover's occupant", true, &target, false},
        {"another occupant", true, &someoneElse, true},
        {"an empty cover", true, nullptr, true},
        {"no cover", false, &target, true},
    };
    for (const auto& a : approaches) {
        SCOPED_TRACE(a.name);
        p->SetPosition(quarra::vector3d(0, 0, 0));
        // The flag is cleared for each row, so finding it set afterwards proves that this call
        // asked for the look. That is expected in all four rows, whether or not the player also
        // moves.
        p->m_lookAtPending = false;
        p->m_target = &target;
        p->m_coverFixture = a.holdsCover ? coverFixture : nullptr;
        // The player keeps its place just when it holds the cover and the cover's occupant is the
        // target itself. Another occupant, an empty cover or no cover held leads to the ordinary
        // approach.
        coverRecord.coverCharacter = a.occupant;
        p->snapToMeleeRange();
        EXPECT_TRUE(p->m_lookAtPending);
        EXPECT_EQ(p->m_lookAtPoint, target.GetPosition());
        const Weapon* weapon = p->getCurrentWeapon();
        // The expected distance is worked out as the player does it: the melee distance of the
        // weapon in hand, or the default when there is none. Starting at x = 0 with the target at
        // 400, an approaching player must end at 400 - reach, and one that stays must still be at
        // 0.
        const float reach = weapon ? float(weapon->GetMeleeDistance()) : float(Weapon::kDefaultMeleeDistance);
        EXPECT_NEAR(p->GetPosition().X, a.approaches ? 400.0f - reach : 0.0f, 0.5f);
    }
    // The target is a local and the cover body is about to be destroyed, so the player's pointers
    // to both are cleared first.
    p->m_target = nullptr;
    p->m_coverFixture = nullptr;
    coverBody->userData = nullptr;
    PhysicMgr::GetWorld()->DestroyBody(coverBody);
    players_.clear();
    DestroyPhysicsWorld();
}

// The teleports ask the player character for its own flags and vehicle, not the object state
// kept for players that are no character.
// Each player has its own skills and outfit: made from those of the player before it (the saved
// ones without one), answered by the shared accessors while it is current, and left as the saved
// ones when it goes.
TEST_F(PlayerObjects, SkillsAndOutfitAreThePlayersOwn) {
    Upgrades* saved = Upgrades::GetSaved();
    OutfitManager* savedOutfit = OutfitManager::GetSaved();
    // The numbers trace who owns what. The saved points are 3 and the first player copies them; 9
    // written through the shared accessor lands in that player's copy and leaves the saved 3. The
    // second player copies the 9, and its 11 does not reach the first. When the first is released
    // as current, its 9 becomes the saved value.
    saved->points = 3;
    savedOutfit->worn[1] = 7;
    Player* first = Make("first");
    ASSERT_NE(first->m_upgrades, saved);
    ASSERT_NE(first->m_outfit, savedOutfit);
    EXPECT_EQ(first->m_upgrades->points, 3);
    EXPECT_EQ(first->m_outfit->worn[1], 7);
    EXPECT_EQ(Upgrades::GetInstance(), first->m_upgrades);
    EXPECT_EQ(OutfitManager::GetInstance(), first->m_outfit);
    Upgrades::GetInstance()->points = 9;
    OutfitManager::GetInstance()->worn[1] = 8;
    EXPECT_EQ(saved->points, 3) << "the saved ones are left alone while a player is current";
    EXPECT_EQ(savedOutfit->worn[1], 7);
    Player* second = Make("second");
    EXPECT_EQ(second->m_upgrades->points, 9) << "from the player before it";
    second->m_upgrades->points = 11;
    EXPECT_EQ(first->m_upgrades->points, 9);
    // Brings the first player back as current before the release, so the values that get saved are
    // its 9 and 8. Releasing the second instead would have saved 11 points.
    first->makeCurrent();
    EXPECT_EQ(Upgrades::GetInstance()->points, 9);
    Player::releaseCurrent();
    EXPECT_EQ(Upgrades::GetInstance(), saved);
    EXPECT_EQ(saved->points, 9) << "the player that went left its own";
    EXPECT_EQ(savedOutfit->worn[1], 8);
    // The fixture's Reset covers the skills but not the outfit, so the 8 written into the saved
    // outfit is taken out here. Otherwise the next player made would start with it.
    savedOutfit->Reset();
}

// The debug aim ray: nothing while the switch is off; with it, the ray test's own line and then
// one line 2000 units along the facing when the ray is clear.
TEST_F(PlayerObjects, TheDebugAimRayDrawsWhatItMeets) {
    CreatePhysicsWorld();
    Player* p = Make();
    p->disableCollisions(false);
    p->SetPosition(quarra::vector3d(0, 0, 1000));
    // Turns the flat list of floats into points, three floats to a point and two points to a line.
    // The condition i + 2 < size leaves out an incomplete triple at the end.
    auto lines = [] {
        std::vector<quarra::vector3d> ends;
        const std::vector<float>& at = DebugDraw::GetPositions();
        for (size_t i = 0; i + 2 < at.size(); i += 3) ends.emplace_back(at[i], at[i + 1], at[i + 2]);
        return ends;
    };
    DebugDraw::Clear();
    gDebugTestRay = false;
    p->refreshState();
    EXPECT_TRUE(lines().empty());

    gDebugTestRay = true;
    p->refreshState();
    // The ray starts 50 above the player's position: 1000 + 50 = 1050.
    const quarra::vector3d start(0, 0, 1050);
    const quarra::vector3d ahead = p->GetNegYAxis();
    // Four points are two lines. The first slopes down by one unit for each unit ahead, so it ends
    // 2000 ahead and 2000 lower; the second, drawn by the player itself, runs level for 2000
    // units.
    EXPECT_EQ(lines(), (std::vector<quarra::vector3d>{start, start + (ahead - quarra::vector3d(0, 0, 1)) * 2000.0f, start,
                                                      start + ahead * 2000.0f}));

    // A wall 400 units ahead, tall enough to stand in the ray's way where it falls past (it
    // falls 400 units on the way there): the line ends at the wall's face, 650 high, and the
    // face's normal points back at the player.
    {
        // The wall's centre is 500 ahead and its half width 100, so its near face is 400 ahead.
        // The sloping ray has dropped from 1050 to 650 there, well within the wall's height of 0
        // to 2000. The block ends the wall's life before the physics world is destroyed.
        physkit::WorldBody wall(ahead * 500.0f);
        physkit::AddBox(wall.body, 100, 100, 0, 2000);
        DebugDraw::Clear();
        p->refreshState();
        const std::vector<quarra::vector3d> drawn = lines();
        ASSERT_GE(drawn.size(), 6u) << "the ray test's line, the hit line and the normal";
        const quarra::vector3d hit = start + (ahead - quarra::vector3d(0, 0, 1)) * 400.0f;
        // Counts from the end of the list, because the ray test draws a line of its own before
        // these. The last four points are the line from the start to the hit and the normal, which
        // starts at the hit and runs 300 units back towards the player.
        const std::vector<quarra::vector3d> own(drawn.end() - 4, drawn.end());
        EXPECT_EQ(own[0], start);
        EXPECT_NEAR(own[1].getDistanceFrom(hit), 0.0f, 0.5f) << own[1].X << " " << own[1].Y << " " << own[1].Z;
        EXPECT_EQ(own[2], own[1]);
        EXPECT_NEAR(own[3].getDistanceFrom(own[1] - ahead * 300.0f), 0.0f, 0.5f);
    }

    // The switch is a global, so it is put back before the test ends; left on, later tests that
    // refresh a player would draw lines as well.
    gDebugTestRay = false;
    DebugDraw::Clear();
    players_.clear();
    DestroyPhysicsWorld();
}

// The teleport target, the usable prop, the interaction object and the streaming flag are the
// player character's own while it is the player object (a placement keeps them in the state);
// an object leaving the world is let go.
TEST_F(PlayerObjects, ThePlayersTargetsAndFlagsAreItsOwn) {
    LevelObject placement(false);
    SetPlayerObject(&placement);
    LevelObject door(false), prop(false);
    // The accessors return references, so the same statement writes to different places: here to
    // the shared state, as the player object is a plain placement, and after Make to the member of
    // the new player.
    PlayerTeleportTarget() = &door;
    PlayerStreamingReady() = false;
    EXPECT_EQ(GetPlayerState().teleportTarget, &door) << "a placement keeps them in the state";
    Player* p = Make();
    EXPECT_EQ(PlayerTeleportTarget(), nullptr) << "a new player starts without";
    EXPECT_TRUE(PlayerStreamingReady());
    PlayerTeleportTarget() = &door;
    PlayerUsableObject() = &prop;
    PlayerInteractionObject() = &prop;
    // Streaming starts out as true in a new player, so false is written to have something to
    // recognise in the member.
    PlayerStreamingReady() = false;
    EXPECT_EQ(p->m_teleportTarget, &door);
    EXPECT_EQ(p->m_usableObject, &prop);
    EXPECT_EQ(p->m_interactionObject, &prop);
    EXPECT_FALSE(p->m_streamingReady);
    // This held the door before the player was made and is null now. Making the player emptied the
    // shared state, and the door set afterwards went to the player alone.
    EXPECT_EQ(GetPlayerState().teleportTarget, nullptr);
    // One call lets go of both fields that point at the prop and leaves the teleport target, which
    // is another object. An object has to be compared with each of the player's pointers, since it
    // may be held in more than one.
    p->OnObjectRemoved(&prop);
    EXPECT_EQ(p->m_usableObject, nullptr);
    EXPECT_EQ(p->m_interactionObject, nullptr);
    EXPECT_EQ(p->m_teleportTarget, &door);
    p->OnObjectRemoved(&door);
    EXPECT_EQ(PlayerTeleportTarget(), nullptr);
}

// The answer comes from the vehicle and the two flag words together. Being seated refuses a
// teleport just when the vehicle pointer and the seated bit are both set, so either one alone
// still allows it. In the second word the bits 0x1 and 0x4 refuse, and 0x2 does not.
TEST_F(PlayerObjects, TeleportingAsksThePlayersOwnFlags) {
    Player* p = Make();
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    car.SetSeatCount(1);
    const struct {
        const char* name;
        bool inCar;
        uint32_t flags, flags2;
        bool may;
    } rows[] = {
        {"on foot", false, 0, 0, true},
        {"in a car, not seated", true, 0, 0, true},
        {"seated in a car", true, Character::kStateSeated, 0, false},
        {"seated bit without a car", false, Character::kStateSeated, 0, true},
        {"busy", false, 0x80000000u, 0, false},
        {"second word 0x1", false, 0, 0x1, false},
        {"second word 0x4", false, 0, 0x4, false},
        {"second word 0x2", false, 0, 0x2, true},
    };
    for (const auto& r : rows) {
        p->m_currentVehicle = r.inCar ? &car : nullptr;
        p->m_stateFlags = r.flags;
        p->m_stateFlags2 = r.flags2;
        // The state kept for other player objects says the opposite.
        GetPlayerState().stateFlags = r.may ? 0x80000000u : 0u;
        EXPECT_EQ(PlayerMayTeleport(), r.may) << r.name;
    }
    // The car is a local of this test and is destroyed before the fixture's players, so the
    // pointer to it is dropped first. The shared state filled by the rows is put back to its
    // defaults as well.
    p->m_currentVehicle = nullptr;
    GetPlayerState() = PlayerState();
}

// A record the level data tool writes, through the type registry and through the level loader.
TEST_F(PlayerObjects, ARecordOfTheLevelDataToolLoadsThroughTheRegistry) {
    std::string out;
    const std::string file = app_.data() + "/player.bin";
    // The record comes from the tool that writes level data and not from a helper in C++, so the
    // test fails if the tool and the reader disagree about the order or the size of a field.
    ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(file) + " -",
                                  R"({"type": "player", "name": "hero", "flags": 1, "position": [100, 200, 300],
                                      "player": {"voiceSet": 4, "factionGroup": 2, "modelIndex": 1,
                                                 "walkFactor": 1.25, "runFactor": 1.5, "sprintFactor": 2.0,
                                                 "health": 250, "nameId": 777}})",
                                  &out))
        << out;
    const std::vector<uint8_t> bytes = kztest::readFile(file);
    ASSERT_FALSE(bytes.empty());

    const ObjectTypeEntry* entry = nullptr;
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (std::string(GetObjectTypes().At(i)->name) == "Player") entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeId, 13);

    // The same bytes are read twice, once through the type entry's own creator and once through
    // the object manager. Each pass makes its own stream, so both start at the first byte, and the
    // first player is gone before the second is made.
    for (int route = 0; route < 2; ++route) {
        SCOPED_TRACE(route ? "level loader" : "registry");
        leveltest::ByteStream raw(bytes);
        DataStream stream(&raw, 0);
        LevelObject* o = route ? manager->LoadGameObject(stream) : entry->createFromStream(stream, 0);
        ASSERT_NE(o, nullptr);
        // The type record is compared before the static_cast below, which does no check of its
        // own. A mismatch ends the test and keeps an object of another type from being read as a
        // Player.
        ASSERT_EQ(o->GetTypeRecord(), &Player::kTypeRecord);
        std::unique_ptr<Player> p(static_cast<Player*>(o));
        EXPECT_EQ(Player::GetCurrent(), p.get());
        EXPECT_EQ(Player::GetMainPlayer(), p.get());
        EXPECT_EQ(p->m_voiceIndex, 4);
        EXPECT_EQ(p->m_factionGroup, 2);
        EXPECT_EQ(p->m_modelIndex, 1);
        EXPECT_FLOAT_EQ(p->m_recordValues[0], 1.25f);
        EXPECT_FLOAT_EQ(p->m_recordValues[2], 2.0f);
        EXPECT_EQ(p->m_health, 250);
        EXPECT_EQ(p->m_nameId, 777);
        EXPECT_EQ(p->name, "") << "the player's name is cleared";
        EXPECT_EQ(p->flags & LevelObject::kFlagActive, 1u) << "the record's flags";
        // Taken out of its list before the unique_ptr frees the player at the end of the pass, for
        // the route that may have linked it.
        if (p->list) manager->RemoveFromList(p.get());
    }
    EXPECT_EQ(Player::GetCurrent(), nullptr);
    EXPECT_EQ(Player::GetMainPlayer(), nullptr);

    // Cut records make no player.
    for (size_t keep : {size_t(0), size_t(3), bytes.size() - 52, bytes.size() - 1}) {
        gametest::LogCapture log;
        leveltest::ByteStream raw(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep)));
        DataStream stream(&raw, 0);
        EXPECT_EQ(Player::CreateFromStream(stream, 0), nullptr) << keep;
        EXPECT_TRUE(log.contains("cut short")) << keep;
    }
}

// Random byte changes and cuts of a record: the reader reads within the bytes, and a record it
// takes whole makes a player.
TEST_F(PlayerObjects, MutatedRecordsAreReadWithinTheirBytes) {
    PlayerRecord record;
    record.common = leveltest::Common("hero", Player::kTypeId, 1, "model.bdae");
    record.common.blips = {1, 2, 3};
    for (int32_t i = 0; i < PlayerRecord::kValueCount; ++i) record.values[i] = i;
    const std::vector<uint8_t> good = leveltest::BytesOf(record);
    // The fixed seed makes all 400 rounds repeat exactly, so a round that fails can be run again.
    std::mt19937 random(1234);
    int made = 0;
    gametest::LogCapture log;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = good;
        // A round overwrites one to four bytes, and every third round also cuts the record. The
        // remainder keeps the new length below the full size, so such a cut always removes at
        // least one byte and may remove them all.
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = uint8_t(random());
        if (round % 3 == 0) bytes.resize(random() % bytes.size());
        leveltest::ByteStream raw(bytes);
        DataStream stream(&raw, 0);
        LevelObject* o = Player::CreateFromStream(stream, 0);
        // Null is a good outcome here, because a damaged record may be refused. What is checked is
        // that reading it does no harm and that a player which does get made can be destroyed
        // again.
        if (!o) continue;
        ++made;
        delete o;
    }
    // Guards against an empty success: a reader that refused each of the 400 records would pass
    // the loop without ever building a player from changed bytes.
    EXPECT_GT(made, 0);
    EXPECT_EQ(Player::GetCurrent(), nullptr);
}

// --- the career ------------------------------------------------------------------------------

struct CareerCase {
    const char* name;
    std::function<void(PlayerTest&, Player*)> run;
};

class PlayerCareer : public PlayerTest {};

// Returns its argument unchanged, so Of(t).Levels(...) does the same as t.Levels(...).
PlayerTest& Of(PlayerTest& t) {
    return t;
}

std::vector<std::string> LevelEvents() {
    // Takes the collected events from the tracker, so a second call returns just what came after
    // the first, and without a tracker the list is empty. From each level event it keeps the text
    // from "data" onward, because what precedes it is no part of the expectation. It relies on
    // that word being in the text.
    std::vector<std::string> out;
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        for (const kzot::CollectedEvent& e : tracker->TakeCollected())
            if (e.eventId == Player::kLevelReachedEvent) out.push_back(e.text.substr(e.text.find("\"data\"")));
    return out;
}

TEST_F(PlayerCareer, CashRespectLevelsStuntsJumpsAndKills) {
    kzot::EventDefinition definition;
    definition.parameters = {"level"};
    const CareerCase cases[] = {
        {"spending more than the cash spends the cash",
         [](PlayerTest& t, Player* p) {
             // The cash is 300 when 1000 is spent. It stops at 0 and does not go negative, and the
             // counter is told -300, the amount that really left, so the display agrees with the
             // balance.
             p->setCash(300);
             t.Calls("");
             p->spendCash(1000);
             EXPECT_EQ(p->getCash(), 0);
             EXPECT_EQ(TrackParamsFile::Values().cash, 0);
             EXPECT_EQ(t.Calls("CHudManager::AnimateCash"), std::vector<std::string>{"CHudManager::AnimateCash -300"})
                 << "the counter counts down what was spent";
         }},
        {"infinite money ignores a loss and takes a gain",
         [](PlayerTest& t, Player* p) {
             // The balance goes 100, stays at 100 on the loss of 50, rises to 150 on the gain, and
             // then ignores both the spending of 20 and the set to 10. Setting a lower amount
             // counts as a loss too, so it is no way round the rule.
             p->setCash(100);
             p->setInfiniteMoney(true);
             t.Calls("");
             p->addCash(-50);
             EXPECT_EQ(p->getCash(), 100);
             p->addCash(50);
             EXPECT_EQ(p->getCash(), 150);
             p->spendCash(20);
             EXPECT_EQ(p->getCash(), 150);
             p->setCash(10);
             EXPECT_EQ(p->getCash(), 150);
             EXPECT_EQ(TrackParamsFile::Values().cash, 150);
             EXPECT_EQ(t.Calls("CHudManager::AnimateCash"), std::vector<std::string>{"CHudManager::AnimateCash 50"})
                 << "only the gain counts";
         }},
        {"a gain within a level changes only the respect",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels(EvenThresholds());
             // The level is put in place first because setRespect(150) would itself gain a level
             // from level 0, the threshold being 100. From level 1 both 150 and 199 stay below the
             // next threshold of 200.
             p->m_level = 1;
             p->setRespect(150);
             p->setRespect(199);
             EXPECT_EQ(p->getRespect(), 199);
             EXPECT_EQ(p->getLevel(), 1);
             EXPECT_EQ(p->m_levelUpStage, 0);
             EXPECT_FALSE(p->m_levelUpPending);
             EXPECT_TRUE(LevelEvents().empty());
             EXPECT_TRUE(Of(t).Calls("StoryManager::").empty());
             EXPECT_FALSE(Of(t).Saved());
         }},
        {"two levels at once: two events, skill points with the fifth level's extra, a save",
         [](PlayerTest& t, Player* p) {
             // The rows are indexed by level, so the sixth is that of level 5 and its three
             // entries give the follower quota of 3 that is checked below.
             Of(t).Levels(EvenThresholds(), {{}, {0}, {0}, {0, 1}, {0, 1}, {0, 1, 2}});
             p->m_level = 3;
             p->m_health = 10;
             // From level 3, 520 respect passes the thresholds 400 and 500 and reaches level 5.
             // The events say 5 and 6 because they count levels from one while getLevel counts
             // from zero; the notified and the tracked level follow the events.
             p->setRespect(520);
             EXPECT_EQ(p->getLevel(), 5);
             EXPECT_EQ(LevelEvents(), (std::vector<std::string>{R"("data":{"ver":"1.4.1c","level":5}})",
                                                                R"("data":{"ver":"1.4.1c","level":6}})"}));
             EXPECT_EQ(Upgrades::GetInstance()->points, 3) << "levels 5 and 6, and level 5 once more";
             EXPECT_EQ(p->m_levelUpStage, 1);
             EXPECT_TRUE(p->m_levelUpPending);
             EXPECT_EQ(p->m_health, p->m_maxHealth);
             EXPECT_EQ(StoryManager::GetInstance()->notifiedLevel, 6);
             EXPECT_EQ(GetTrackedPlayerLevel(), 6u);
             EXPECT_EQ(p->m_followerQuotaTotal, 3) << "the quota of level 5";
             EXPECT_TRUE(Of(t).Saved());
             // Each gained level's tables, then the reached level's with notice.
             EXPECT_EQ(Of(t).Calls("StoryManager::UnlockLevelItems"),
                       (std::vector<std::string>{"StoryManager::UnlockLevelItems 4 1", "StoryManager::UnlockLevelItems 5 1",
                                                 "StoryManager::UnlockLevelItems 5 0"}));
         }},
        {"no save while a mission runs",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels(EvenThresholds());
             // The level is still gained while the mission runs; just the writing of the file is
             // held back. The state is put back at the end because the story manager is shared.
             StoryManager::GetInstance()->GetMission()->SetState(kMissionRunning);
             p->setRespect(100);
             EXPECT_EQ(p->getLevel(), 1);
             EXPECT_FALSE(Of(t).Saved());
             StoryManager::GetInstance()->GetMission()->SetState(kMissionNone);
         }},
        {"the last level shows no Level Up and progress 100",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels(EvenThresholds());
             p->m_level = 22;
             p->setRespect(2300);
             EXPECT_EQ(p->getLevel(), 23);
             EXPECT_EQ(p->m_levelUpStage, 1) << "the level before the last still shows it";
             p->m_levelUpStage = 0;
             p->setRespect(2400);
             EXPECT_EQ(p->getLevel(), 24);
             EXPECT_EQ(p->m_levelUpStage, 0) << "reaching the last level shows no Level Up";
             EXPECT_TRUE(p->m_levelUpPending);
             // The level is set back by hand to try levelUp by itself. One level from 22 gives 23
             // and shows Level Up. Three more from 23 would give 26, past the last, so the player
             // stops at 24 and no Level Up is shown.
             p->m_level = 22;
             p->levelUp(1);
             EXPECT_EQ(p->m_levelUpStage, 1);
             p->m_levelUpStage = 0;
             p->levelUp(3);
             EXPECT_EQ(p->getLevel(), 24) << "nothing past the last level";
             EXPECT_EQ(p->m_levelUpStage, 0);
             p->m_levelShown = 24;
             EXPECT_EQ(p->levelProgress(), 100);
             p->m_level = 24;
             p->setRespect(9000);
             EXPECT_EQ(p->m_levelUpStage, 0);
             EXPECT_EQ(p->updateLevelUpFeedback(), 0);
         }},
        {"level-up feedback: the Level Up text, then the pop-up when the text layer allows it",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels(EvenThresholds());
             p->setRespect(100);
             InGameTextLayout::GetInstance()->unlockPopupAllowed = false;
             Of(t).Calls("");
             // The first call shows the text and moves to stage 2. The second finds the pop-up not
             // yet permitted and stays there. Once permission is given the third call shows the
             // pop-up and returns 0, the idle stage. The two entries expected in the log prove
             // that waiting does not repeat the text.
             EXPECT_EQ(p->updateLevelUpFeedback(), 2);
             EXPECT_EQ(p->updateLevelUpFeedback(), 2) << "waits for the pop-up permission";
             InGameTextLayout::GetInstance()->unlockPopupAllowed = true;
             EXPECT_EQ(p->updateLevelUpFeedback(), 0);
             EXPECT_EQ(Of(t).Calls("InGameTextLayout::"),
                       (std::vector<std::string>{"InGameTextLayout::ShowText Level Up", "InGameTextLayout::ShowUnlockPopup 1"}));
             EXPECT_FALSE(InGameTextLayout::GetInstance()->unlockPopupAllowed) << "the permission is used";
         }},
        {"progress between thresholds and with equal ones",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels({0, 100, 300, 400});
             const struct {
                 int32_t respect, progress;
             } rows[] = {{0, 0}, {50, 50}, {99, 99}, {100, 0}, {250, 75}, {299, 99}, {400, 100}};
             // Progress is the share of the way from the current threshold to the next, rounded
             // down. At 250 respect that is 150 of the 200 between 100 and 300, so 75; at 299 it
             // is 199 of 200, so 99 and not 100. The value 100 is kept for the last level, reached
             // at 400.
             for (const auto& r : rows) {
                 p->m_respect = r.respect;
                 p->m_levelShown = 0;
                 EXPECT_EQ(p->levelProgress(), r.progress) << r.respect;
             }
             // Two equal thresholds have a span of 0 between them, which may not be used as a
             // divisor. A respect of 10 lies below both and must give 0.
             Of(t).Levels({50, 50, 300});
             p->m_respect = 10;
             EXPECT_EQ(p->levelProgress(), 0) << "below the first of two equal thresholds";
         }},
        {"loading the respect sets the level and both progress values only past level 0",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels(EvenThresholds());
             p->m_level = 0;
             // At level 0 the loaded respect does not raise the level. From level 1 the same 350
             // gives level 3 at 50 percent, as it is 50 of the 100 between 300 and 400. Loading is
             // no gain, so the pending level-up is cleared.
             p->loadRespect(350);
             EXPECT_EQ(p->getLevel(), 0);
             p->m_level = 1;
             p->m_levelUpPending = true;
             p->loadRespect(350);
             EXPECT_EQ(p->getLevel(), 3);
             EXPECT_EQ(p->m_levelShown, 3);
             EXPECT_EQ(p->m_levelProgress, 50);
             EXPECT_EQ(p->getDisplayedLevelProgress(), 50);
             EXPECT_FALSE(p->m_levelUpPending);
         }},
        {"stunts: 40.99 m pays nothing, 41 m pays 6",
         [](PlayerTest& t, Player* p) {
             // The second threshold is far out of reach, so the respect paid here causes no
             // level-up that could blur the sums. Distances are in hundredths of a metre: 4099 is
             // 40.99 m. The distance adds up over calls, 4000 and 100 making the 41 m, and
             // endStunt sets it back to 0.
             Of(t).Levels({0, 100000});
             p->addStuntDistance(4099);
             p->endStunt();
             EXPECT_EQ(p->getRespect(), 0);
             p->addStuntDistance(4000);
             p->addStuntDistance(100);
             p->endStunt();
             EXPECT_EQ(p->getRespect(), 6);
             EXPECT_EQ(p->m_stuntDistance, 0);
             p->addStuntDistance(80000);
             p->endStunt();
             EXPECT_EQ(p->getRespect(), 106) << "at most 100 a stunt";
         }},
        {"jumps: 16 m pays 10, 15.99 m nothing",
         [](PlayerTest& t, Player* p) {
             Of(t).Levels({0, 100000});
             // The limit of 16 m is inclusive: 1599 pays nothing and 1600 pays. The second jump is
             // given its full distance and must pay the plain 10, without help from the jump that
             // failed.
             p->addJumpDistance(1599);
             p->awardJump();
             EXPECT_EQ(p->getRespect(), 0);
             p->addJumpDistance(1600);
             p->awardJump();
             EXPECT_EQ(p->getRespect(), 10);
             EXPECT_EQ(p->m_jumpDistance, 0);
         }},
        {"kills 10000 ms apart continue the streak, 10001 ms restart it",
         [](PlayerTest&, Player* p) {
             // With the clock under the test's control the kills fall at 50000, 60000 and 70001.
             // The first gap is exactly 10000 and still continues the streak; the second is one
             // over and starts again at 1.
             gameclock::ScopedClock clock(50000);
             p->registerKill();
             clock.now += 10000;
             p->registerKill();
             EXPECT_EQ(p->getKillStreak(true), 2);
             clock.now += 10001;
             p->registerKill();
             EXPECT_EQ(p->getKillStreak(true), 1);
             clock.now += 10001;
             // Asked with true, the method reports the streak without judging its age. It has to
             // be asked before the call with false, which notices that the window has closed and
             // gives 0.
             EXPECT_EQ(p->getKillStreak(true), 1) << "the peek leaves it";
             EXPECT_EQ(p->getKillStreak(false), 0) << "the window has passed";
         }},
    };
    for (const CareerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of this set-up matters. Reset turns saving off and clears the saved skills, so
        // it runs while no player lives and before saving is turned on. The tracker is created
        // before the case so that level events have somewhere to go, and destroyed after the
        // players are gone.
        Reset();
        ForgetSave();
        SetDataSaveEnabled(true);
        kzot::TrackingManager::Create("1.4.1c", 1, 1)->SetDefinition(Player::kLevelReachedEvent, definition);
        Player* p = Make();
        c.run(*this, p);
        players_.clear();
        kzot::TrackingManager::Destroy();
    }
}

// The save takes the live player's cash, level and respect; loading it gives them back to the
// player the level has, and to the record kept for the time before one exists.
TEST_F(PlayerCareer, TheProgressFileKeepsTheLivePlayersCareer) {
    Levels(EvenThresholds());
    SetDataSaveEnabled(true);
    ForgetSave();
    Player* p = Make();
    // The members are written directly and not through setCash or setRespect, so no level-up or
    // other side effect happens on the way to the file. Level 3 and 350 respect agree with the
    // table, which later gives the progress of 50.
    p->m_cash = 1234;
    p->m_level = 3;
    p->m_respect = 350;
    const quarra::vector3d savedAt(1234, -567, 89);
    p->SetPosition(savedAt);
    ASSERT_TRUE(SaveFile().Save(GetSaveFileName()));
    // Both the live player and the record are changed away from the saved values before the load.
    // Each value found afterwards must therefore come from the file.
    p->m_cash = 5;
    p->m_level = 1;
    p->m_respect = 0;
    p->SetPosition(quarra::vector3d(0, 0, 0));
    p->m_isFallingDown = true;
    Player::GetInstance()->Reset();
    ASSERT_TRUE(SaveFile().Load(GetSaveFileName()));
    EXPECT_EQ(p->GetPosition(), savedAt) << "the player's own position, with no spawn point to go to";
    EXPECT_FALSE(p->m_isFallingDown) << "its state reset";
    EXPECT_EQ(p->getCash(), 1234);
    EXPECT_EQ(p->getLevel(), 3);
    EXPECT_EQ(p->getRespect(), 350);
    EXPECT_EQ(p->getDisplayedLevelProgress(), 50);
    EXPECT_EQ(Player::GetInstance()->cash, 1234);
    EXPECT_EQ(Player::GetInstance()->respectPoints, 350);

    // A player made after the load starts from what was read.
    players_.clear();
    Player* later = Make("later");
    EXPECT_EQ(later->getCash(), 1234);
    EXPECT_EQ(later->getRespect(), 350);
    EXPECT_EQ(later->getLevel(), 3);

    // A mission checkpoint keeps the player's own place and turn.
    const quarra::quaternion turned(0, 0, 0.6f, 0.8f);
    later->SetPosition(quarra::vector3d(-300, 400, 10));
    later->SetRotation(turned);
    SetMissionCheckpoint(nullptr, nullptr);
    later->SetPosition(quarra::vector3d(9000, 9000, 0));
    later->SetRotation(quarra::quaternion(0, 0, 0, 1));
    ASSERT_TRUE(RestoreMissionCheckpoint());
    // The checkpoint is kept outside the player and would outlast the test, so it is dropped once
    // it has been restored.
    ClearMissionCheckpoint();
    EXPECT_EQ(later->GetPosition(), quarra::vector3d(-300, 400, 10));
    const quarra::quaternion q = later->GetRotation();
    EXPECT_NEAR(q.Z, turned.Z, 1e-5f);
    EXPECT_NEAR(q.W, turned.W, 1e-5f);
}

// What the shops, items and scripts still call on the player's record goes to the current
// player, and the record shows its cash; without a player the record keeps its own.
TEST_F(PlayerCareer, TheRecordsCashAndLevelUpGoToTheCurrentPlayer) {
    Levels(EvenThresholds());
    // Player::GetInstance() returns this record and not the live player, which is
    // Player::GetCurrent(). The record exists with or without a player, and its pointer stays the
    // same across the whole test.
    PlayerStandIn* record = Player::GetInstance();
    record->cash = 40;
    Player* p = Make();
    EXPECT_EQ(p->getCash(), 40) << "taken from the record";
    record->addCash(100, 0);
    EXPECT_EQ(p->getCash(), 140);
    record->spendCash(500);
    EXPECT_EQ(p->getCash(), 0);
    EXPECT_EQ(record->cash, 0);
    p->setInfiniteMoney(true);
    EXPECT_TRUE(record->infiniteMoney);
    p->addCash(70);
    record->spendCash(30);
    EXPECT_EQ(p->getCash(), 70);
    EXPECT_EQ(record->cash, 70) << "the record mirrors the player's own changes";
    // Going up by level count also lifts the respect to the threshold reached: two levels from 0
    // bring it to 200, so that level and respect go on agreeing with the table.
    record->levelUp(2);
    EXPECT_EQ(p->getLevel(), 2);
    EXPECT_EQ(p->getRespect(), 200);
    EXPECT_EQ(record->level, 2);

    players_.clear();
    record->addCash(5, 0);
    EXPECT_EQ(record->cash, 75) << "no player: the record's own";
}

// The record's getters and setters answer for the current player while there is one, and for the
// record before: each row sets the two to different values and reads or writes through the
// record with and without a player.
TEST_F(PlayerCareer, TheRecordAnswersForTheCurrentPlayerWhileThereIsOne) {
    // A row gives the record and the player different values and runs the same call twice. live is
    // the answer expected while a player is current, saved the one without. Where the two are
    // equal, the call has to work on whichever of them is in charge.
    struct Row {
        const char* name;
        std::function<void(Player&, PlayerStandIn&)> setUp;
        std::function<int64_t(PlayerStandIn&)> run;
        int64_t live, saved;
    };
    const Row rows[] = {
        {"cash", [](Player& p, PlayerStandIn& r) { p.m_cash = 70; r.cash = 5; },
         [](PlayerStandIn& r) { return r.getCash(); }, 70, 5},
        {"level", [](Player& p, PlayerStandIn& r) { p.m_level = 3; r.level = 9; },
         [](PlayerStandIn& r) { return r.getLevel(); }, 3, 9},
        {"pays with cash enough", [](Player& p, PlayerStandIn& r) { p.m_cash = 70; r.cash = 5; },
         [](PlayerStandIn& r) { return int64_t(r.canPay(70)); }, 1, 0},
        {"pays with infinite money", [](Player& p, PlayerStandIn& r) { p.m_cash = 0; p.m_infiniteMoney = true; r.cash = 500; },
         [](PlayerStandIn& r) { return int64_t(r.canPay(int64_t(INT32_MAX) + 1)); }, 1, 0},
        {"hurt", [](Player& p, PlayerStandIn& r) { p.m_health = 299; r.health = r.maxHealth; },
         [](PlayerStandIn& r) { return int64_t(r.isHurt()); }, 1, 0},
        {"heal up to the maximum", [](Player& p, PlayerStandIn& r) { p.m_health = 290; r.health = 10; },
         [](PlayerStandIn& r) {
             // The largest int is healed on purpose: added to 290 in 32 bits it would overflow, so
             // the amount has to be limited to what is missing. The player ends at its maximum of
             // 300, the record at its own of 100.
             r.heal(INT32_MAX);
             return int64_t(Player::GetCurrent() ? Player::GetCurrent()->m_health : r.health);
         }, 300, 100},
        {"armour", [](Player& p, PlayerStandIn& r) { p.m_armor = 12.0f; r.armor = 40; },
         [](PlayerStandIn& r) { return r.getArmor(); }, 12, 40},
        {"armour set", [](Player&, PlayerStandIn& r) { r.armor = r.armorMax = 40; },
         [](PlayerStandIn& r) {
             // Three setters are checked through one number: 25 * 10000 + 30 * 100 + 45 = 253045.
             // A value that went astray would change its own group of digits.
             r.setArmor(25);
             r.setArmorMax(30);
             r.setArmorAbsorb(45);
             const Player* p = Player::GetCurrent();
             return p ? int64_t(p->m_armor) * 10000 + p->m_armorMax * 100 + int64_t(p->m_armorAbsorbPercent)
                      : int64_t(r.armor) * 10000 + r.armorMax * 100 + r.armorAbsorb;
         }, 253045, 253045},
        {"armour maximum", [](Player& p, PlayerStandIn& r) { p.m_armorMax = 60; r.armorMax = 40; },
         [](PlayerStandIn& r) { return r.getArmorMax(); }, 60, 40},
        {"boost charges", [](Player& p, PlayerStandIn& r) { p.m_nitroCharges = 2; r.nitroPurchases = 7; },
         [](PlayerStandIn& r) {
             r.addNitroCharge();
             return r.getNitroCharges();
         }, 3, 8},
        {"the saved boost charges put back", [](Player& p, PlayerStandIn& r) { p.m_nitroCharges = 2; r.nitroPurchases = 7; },
         [](PlayerStandIn& r) {
             r.setNitroPurchases(4);
             return int64_t(Player::GetCurrent() ? Player::GetCurrent()->m_nitroCharges : r.nitroPurchases);
         }, 4, 4},
        {"the saved consumables are the powers' charges", [](Player& p, PlayerStandIn&) { p.m_powers[2]->charges = 1; },
         [](PlayerStandIn& r) {
             // The tens show the power's charges and the units the record's consumable, so 33
             // means that setting one slot reached both places.
             r.setConsumable(2, 3);
             return int64_t(r.getPower(2)->charges) * 10 + r.consumables[2];
         }, 33, 33},
        {"inventory", [](Player&, PlayerStandIn&) {},
         [](PlayerStandIn& r) {
             const Player* p = Player::GetCurrent();
             return int64_t(&r.getInventory() == (p ? p->m_weapons : &r.inventory));
         }, 1, 1},
        {"the power of a metatype", [](Player&, PlayerStandIn&) {},
         [](PlayerStandIn& r) {
             // Without a current player the expression gives 0 before it gets to the array of
             // powers, which is the saved value expected in this row.
             const Player* p = Player::GetCurrent();
             return int64_t(p && r.getPower(PlayerStandIn::PowerKindOfMetaType(522)) == p->m_powers[2]);
         }, 1, 0},
    };
    PlayerStandIn* record = Player::GetInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Player* p = Make();
        row.setUp(*p, *record);
        EXPECT_EQ(row.run(*record), row.live) << "with a current player";
        players_.clear();
        Reset();
        // setUp needs a Player to write to even in the part without one, so a temporary player is
        // made for it and deleted again before the call. The check that follows makes sure that it
        // did not stay current.
        auto* unused = new Player(false);
        row.setUp(*unused, *record);
        delete unused;
        EXPECT_EQ(Player::GetCurrent(), nullptr);
        EXPECT_EQ(row.run(*record), row.saved) << "before a player exists";
    }

    // The power kinds the pickups and shops charge; none for others, and no power outside 0..3.
    const int32_t kinds[][2] = {{273, 0}, {53, 1}, {522, 2}, {181, 3}, {17, -1}, {-1, -1}};
    for (const auto& k : kinds) EXPECT_EQ(PlayerStandIn::PowerKindOfMetaType(k[0]), k[1]) << k[0];
    EXPECT_EQ(record->getPower(-1), nullptr);
    EXPECT_EQ(record->getPower(4), nullptr);

    // The position: the current player's, else the level's player object's, else the saved one.
    record->position[0] = 1, record->position[1] = 2, record->position[2] = 3;
    Player* p = Make();
    p->SetPosition(quarra::vector3d(40, 50, 60));
    EXPECT_EQ(record->getPosition(), quarra::vector3d(40, 50, 60));
    players_.clear();
    LevelObject placement(false);
    placement.sceneNode = new quarra::CEmptySceneNode(-1);
    placement.SetPosition(quarra::vector3d(-7, 8, 9));
    SetPlayerObject(&placement);
    EXPECT_EQ(record->getPosition(), quarra::vector3d(-7, 8, 9));
    // Takes away the placement, so the record has to fall back on its own stored position. It also
    // ends the use of a local object before that object is destroyed.
    SetPlayerObject(nullptr);
    EXPECT_EQ(record->getPosition(), quarra::vector3d(1, 2, 3));
}

// A follower of a class, unnamed, following the player.
class Follower : public Character {
public:
    // Sets the class and whom it follows, but enters no list of the player. That is left to
    // addFollower, so a test can make a follower and decide separately whether it is recruited.
    Follower(int32_t followerClass, Player* player) : Character(false) {
        setFollowerClass(followerClass);
        m_followTarget = player;
    }
};

TEST_F(PlayerCareer, FollowerQuotasRecruitingAndTheTrimOfAShrunkQuota) {
    // Level 0 none; level 1 one of class 0; level 2 one of each class; level 3 two of class 0
    // and one of class 2.
    Levels({0, 100, 200, 300}, {{}, {0}, {0, 1, 2}, {0, 0, 2}});
    Player* p = Make();
    // Just the respect is written, and the level member stays as it was. The quota of 3 that
    // follows shows that recomputeFollowerQuota looks up the level from the respect: 200 is level
    // 2, whose row names three classes.
    p->m_respect = 200;
    p->recomputeFollowerQuota();
    EXPECT_EQ(p->m_followerQuotaTotal, 3);

    // Owns the followers, while the player's lists hold plain pointers to them. As a local it is
    // destroyed before the fixture's player, so the test ends with those lists empty.
    std::vector<std::unique_ptr<Follower>> all;
    auto recruit = [&](int32_t followerClass) {
        all.push_back(std::make_unique<Follower>(followerClass, p));
        p->addFollower(all.back().get());
        return all.back().get();
    };
    // canRecruit: below the class quota and the total; a full class while a higher one has room.
    const struct {
        // The classes recruited before asking. With {0} held, class 0 has used its quota of 1 and
        // may still recruit, because classes 1 and 2 have room; with {0, 1} the room left is in
        // class 2. Once all three are held the total of 3 is reached and each class is refused.
        std::vector<int32_t> held;
        bool can[3];
    } rows[] = {
        {{}, {true, true, true}},
        {{0}, {true, true, true}},
        {{0, 1}, {true, true, true}},
        {{0, 1, 2}, {false, false, false}},
    };
    for (const auto& r : rows) {
        for (auto& list : p->m_followers) list.clear();
        // The count is kept apart from the lists, so clearing them by hand means setting it to
        // match. A count left at its old value would make canRecruit refuse on the total.
        p->m_followerCount = 0;
        for (int32_t c : r.held) recruit(c);
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(p->canRecruit(c), r.can[c]) << "class " << c << " after " << r.held.size();
    }
    EXPECT_FALSE(p->canRecruit(-1));
    EXPECT_FALSE(p->canRecruit(3));
    EXPECT_EQ(Calls("menu tutorial"), std::vector<std::string>{"menu tutorial 12604 12605 0"}) << "once a game";

    // Level 3: two of class 0, none of class 1.
    p->m_respect = 300;
    p->recomputeFollowerQuota();
    // Level 3 has the row {0, 0, 2}. A class is counted once for each time it appears, which gives
    // quotas of 2, 0 and 1 for the classes 0, 1 and 2 and again a total of 3.
    EXPECT_EQ(p->m_followerQuota[0], 2);
    EXPECT_EQ(p->m_followerQuota[1], 0);
    EXPECT_FALSE(p->canRecruit(1)) << "class without quota";
    // One follower each of class 0 and class 2 remain, hence the count of 2. Class 0 then stands
    // at one of two and the total at two of three, so a recruit is allowed.
    p->m_followers[1].clear();
    p->m_followerCount = 2;
    EXPECT_TRUE(p->canRecruit(0));
    // A full class 0 with room in class 2 may recruit.
    Follower* second = recruit(0);
    (void)second;
    for (auto& list : p->m_followers) list.clear();
    p->m_followerCount = 0;
    Follower* a = recruit(0);
    Follower* b = recruit(0);
    Follower* c = recruit(2);
    EXPECT_EQ(p->m_followerCount, 3);

    // Back to level 1: class 0 keeps one (the first), class 2 none.
    p->m_respect = 100;
    // At 100 respect the quota shrinks to one follower of class 0. Recomputing trims at once: of a
    // and b the one recruited first stays, and b and c leave both the lists and their follow
    // target. A dropped follower that kept its target would go on following without being counted.
    p->recomputeFollowerQuota();
    EXPECT_EQ(p->m_followers[0], std::vector<Character*>{a});
    EXPECT_TRUE(p->m_followers[2].empty());
    EXPECT_EQ(p->m_followerCount, 1);
    EXPECT_EQ(b->m_followTarget, nullptr) << "the dropped follower stops following";
    EXPECT_EQ(c->m_followTarget, nullptr);
    EXPECT_EQ(a->m_followTarget, p);

    // removeFollower takes it from every list that holds it.
    p->m_followers[1].push_back(a);
    ++p->m_followerCount;
    p->removeFollower(a);
    EXPECT_EQ(p->m_followerCount, 0);
    for (auto& list : p->m_followers) EXPECT_TRUE(list.empty());
}

// --- respawn and missions ----------------------------------------------------------------------

class PlayerRespawn : public PlayerTest {};

TEST_F(PlayerRespawn, RespawnPreparationAndBoost) {
    const int32_t hospital = AddMetaType("hospital");
    const int32_t police = AddMetaType("police");
    // Respawn points are ordinary level objects in list 2, recognised by their metatype. The label
    // serves the reader; the search goes by type, the active flag, the distance and the place in
    // the list.
    auto point = [&](int32_t meta, float x, bool active, const char* label) {
        auto* o = new LevelObject(true);
        o->name = label;
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetMetaType(meta);
        o->SetPosition(quarra::vector3d(x, 0, 0));
        if (active) o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, 2);
        return o;
    };
    // Hospitals at -1000 and +1000 (a tie from the origin), one nearer behind an inactive one.
    LevelObject* west = point(hospital, -1000, true, "west");
    point(hospital, 1000, true, "east");
    point(police, 10, true, "police");
    point(hospital, 5000, false, "closed");
    point(hospital, 50, true, "behind the closed one");

    struct Case {
        const char* name;
        std::function<void(Player*, TestVehicle*)> setUp;
        int32_t kind;
        bool loseWeapons;
        quarra::vector3d expected;
    };
    // The rows cover a tie on foot, a seated player, a type without a point and a second type.
    // Type 999 has no object in the list, so the player stays at the origin while the rest of the
    // respawn, such as health, weapon and wanted level, must still happen.
    const Case cases[] = {
        {"on foot to the first of two equally near points", [](Player*, TestVehicle*) {}, hospital, false,
         quarra::vector3d(-1000, 0, 0)},
        {"seated: on foot at the point", [](Player* p, TestVehicle* v) { SeatIn(p, v); }, hospital, true,
         quarra::vector3d(-1000, 0, 0)},
        {"no point of the kind keeps the place", [](Player*, TestVehicle*) {}, 999, false, quarra::vector3d(0, 0, 0)},
        {"another kind", [](Player*, TestVehicle*) {}, police, false, quarra::vector3d(10, 0, 0)},
    };
    (void)west;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player* p = Make();
        TestVehicle vehicle;
        vehicle.sceneNode = new quarra::CEmptySceneNode(-1);
        vehicle.SetSeatCount(2);
        // Seated, the player is where the vehicle is: a little nearer the western point.
        vehicle.SetPosition(quarra::vector3d(-7, 0, 0));
        p->SetPosition(quarra::vector3d(0, 0, 0));
        WeaponManager* wm = WeaponManager::GetInstance();
        // Pooled inventories keep their instances from earlier users: the two weapons are set up
        // here.
        p->m_weapons->selectByIndex = false;
        Weapon* fists = wm->GetWeapon(1, *p->m_weapons);
        fists->classSlot = 0;
        p->m_weapons->slots[0] = fists;
        Weapon* pistol = wm->GetWeapon(10, *p->m_weapons);
        pistol->classSlot = 2;
        p->m_weapons->slots[2] = pistol;
        p->m_weapons->selection = 2;
        // The row's own set-up comes after the common one, so seating is the last change to the
        // player's flags and vehicle. The sound vehicle is copied from it and is null in the rows
        // on foot.
        c.setUp(p, &vehicle);
        p->m_soundVehicle = p->m_currentVehicle;
        // Four stars and one health point are as far as needed from what the respawn must leave, 0
        // and the maximum, so both checks can fail if nothing is done.
        WantedLevelManager::GetInstance()->SetWantedLevel(4);
        p->m_health = 1;
        TakeStandInCalls();

        p->respawn(c.kind, c.loseWeapons);
        EXPECT_EQ(p->GetPosition(), c.expected);
        EXPECT_TRUE(p->isOnFoot());
        EXPECT_EQ(p->m_currentVehicle, nullptr);
        EXPECT_EQ(vehicle.getOccupant(0), nullptr);
        EXPECT_EQ(p->m_soundVehicle, nullptr) << "the engine-sound controller is let go";
        // The pistol was selected before, so finding the fists in hand shows that the respawn
        // changed the selection. This holds with and without loss of weapons; the loss decides
        // just whether slot 2 is emptied.
        EXPECT_EQ(wm->GetCurrentWeapon(p->m_weapons), fists);
        EXPECT_EQ(p->m_weapons->slots[2], c.loseWeapons ? nullptr : pistol) << "the inventory kept without loss";
        EXPECT_EQ(WantedLevelManager::GetInstance()->level, 0);
        EXPECT_EQ(p->m_health, p->m_maxHealth);
        EXPECT_EQ(p->m_stateFlags, 0u);
        EXPECT_TRUE(p->m_wantFlags & Character::kWantUseDeadlyForce);
        // The vehicle is a local of this pass and the player is not, so the seat is cleared and
        // the players are freed before the vehicle is destroyed.
        vehicle.removeOccupant(p);
        players_.clear();
        ResetWorldPreset();
    }

    // The hurt zoom: a blow of the player's applied to its victim zooms in, the end of the
    // combo returns; a second end does nothing.
    {
        // The victim is made first so that the hero, made second, is the current player. The zoom
        // belongs to the attacker: TakeDamage on the victim has to find the hero through
        // m_lastAttacker and set the flag there.
        Player* victim = Make("victim");
        Player* hero = Make("hero");
        victim->m_lastAttacker = hero;
        victim->m_pendingDamage = 5;
        TakeStandInCalls();
        victim->TakeDamage(0.0f, 14, nullptr, -1);
        EXPECT_TRUE(hero->m_fovZoomed);
        EXPECT_FALSE(victim->m_fovZoomed);
        Character::onMeleeFinisherEnd(hero, AnimationChannel());
        Character::onMeleeFinisherEnd(hero, AnimationChannel());
        EXPECT_FALSE(hero->m_fovZoomed);
        EXPECT_EQ(Calls("camera fov"), (std::vector<std::string>{"camera fov jump 75", "camera fov return 300"}));
        players_.clear();
    }

    // prepareForMission in preset 2 looks up no start object; outside it, it does.
    Player* p = Make();
    SelectWorldPreset(2);
    TakeStandInCalls();
    // Starts the player far from the police point at x = 10, so reaching it proves that
    // prepareForMission moved the player. The one radio call is the other effect looked for.
    p->SetPosition(quarra::vector3d(2000, 0, 0));
    p->prepareForMission(police);
    EXPECT_EQ(p->GetPosition(), quarra::vector3d(10, 0, 0));
    EXPECT_EQ(Calls("sound radio"), std::vector<std::string>{"sound radio stop"});

    // The boost: only with a charge, driving and no boost running.
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    car.SetSeatCount(1);
    SeatIn(p, &car);
    const struct {
        int32_t charges;
        uint32_t flags;
        bool running;
        bool starts;
    } rows[] = {
        {0, Player::kStateFlagsClearingVehicleRecord, false, false},
        {2, Player::kStateFlagsClearingVehicleRecord, true, false},
        {2, Character::kStateSeated, false, false},
        {2, Player::kStateFlagsClearingVehicleRecord, false, true},
    };
    for (const auto& r : rows) {
        p->m_nitroCharges = r.charges;
        // Overwrites the flags that SeatIn set. The third row shows that the seated bit alone is
        // not enough for a boost, even with charges left and none running.
        p->m_stateFlags = r.flags;
        car.m_nitroActive = r.running;
        p->useNitro();
        // The flag reads true in two different cases, when a boost was already running and when
        // this call started one. The charge tells them apart: it drops by one just in the row that
        // starts, from 2 to 1.
        EXPECT_EQ(car.m_nitroActive, r.running || r.starts);
        EXPECT_EQ(p->m_nitroCharges, r.starts ? r.charges - 1 : r.charges);
        car.stopNitro();
    }
    // The car is a local and the player belongs to the fixture, so both ends of the seating are
    // undone before the car is destroyed.
    car.removeOccupant(p);
    p->m_currentVehicle = nullptr;
}

// --- rentals -----------------------------------------------------------------------------------

class PlayerRentals : public PlayerTest {
public:
    // Makes a spawn point without adding it to a list here; findRentalPoint meets it all the same.
    // The rotation is of unit length and differs from the identity, so that a delivered vehicle
    // can be shown to have taken over the point's turn.
    SpawnPoint* Point(int32_t kind, int32_t type, float x, const char* label) {
        auto* point = new SpawnPoint(true);
        point->name = label;
        point->kind = kind;
        point->type = type;
        point->position = quarra::vector3d(x, 0, 0);
        point->rotation = quarra::quaternion(0, 0, 0.6f, 0.8f);
        return point;
    }
    // An object standing on the point as the population left it there.
    LevelObject* Parked(int32_t meta, const SpawnPoint* at, const char* label) {
        // Nothing ties the object to the point except its position. That is how findRentalPoint
        // has to notice that a point is taken.
        auto* o = new LevelObject(true);
        o->name = label;
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetMetaType(meta);
        o->SetPosition(at->position);
        o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, 0);
        return o;
    }
    // Counts objects of one metatype over all of the manager's lists, so the result does not
    // depend on the list a spawned vehicle is put into. Tests compare the count before and after a
    // call.
    int32_t CountOf(int32_t meta) const {
        int32_t n = 0;
        for (const ObjectList& list : manager->lists)
            for (const LevelObject* o = list.first; o; o = o->next)
                if (o->metaTypeIndex == meta) ++n;
        return n;
    }
    bool InList0(const char* label) const {
        for (const LevelObject* o = manager->GetListHead(0); o; o = o->next)
            if (o->name == label) return true;
        return false;
    }
};

TEST_F(PlayerRentals, DeliveryPointsAndReturns) {
    const int32_t ambient = AddMetaType("ambient car");
    manager->metaTypes[size_t(ambient)].pooled = true;
    const int32_t rented = AddMetaType("rented car", Transformation::kTypeId);
    const int32_t other = AddMetaType("other car", Transformation::kTypeId);

    // Car delivery points (parked, type 1): a mission car's, an ambient car's, a far free one;
    // a boat delivery point (type 2) nearer than all; no aircraft point (type 4).
    SpawnPoint* missionSpot = Point(kSpawnParkedVehicle, 1, 2000, "mission spot");
    SpawnPoint* ambientSpot = Point(kSpawnParkedVehicle, 1, 4000, "ambient spot");
    Point(kSpawnParkedVehicle, 1, -9000, "far spot");
    SpawnPoint* boatSpot = Point(kSpawnParkedVehicle, 2, 100, "boat spot");
    Point(kSpawnCivilian, 1, 50, "a civilian point");
    Parked(ambient, missionSpot, "mission car");
    Parked(ambient, ambientSpot, "");

    // Return points: two car points (the nearer one wins), one boat point, no aircraft point.
    SpawnMgr* spawns = SpawnMgr::GetInstance();
    // Works on a copy of the shared centre, so the radius of 1000 applies to the one return point
    // it is given to. The point keeps the address of this local, which therefore has to live until
    // the last check of the test.
    SpawnCenter area = *SpawnMgr::GetCenterForKind(kSpawnCivilian);
    area.outerRadius = 1000.0f;
    SpawnPoint* carReturn = Point(kSpawnParkedVehicle, 0, 6000, "car return");
    carReturn->center = &area;
    SpawnPoint* farCarReturn = Point(kSpawnParkedVehicle, 0, -20000, "far car return");
    SpawnPoint* boatReturn = Point(kSpawnParkedVehicle, 0, 300, "boat return");
    // The far point is put first in the list. Choosing the nearer one, 6000 away against 20000,
    // then shows that distance decides and not the order.
    spawns->playerCarPoints = {farCarReturn, carReturn};
    spawns->playerBoatPoints = {boatReturn};

    Player* p = Make();
    p->SetPosition(quarra::vector3d(0, 0, 0));
    const struct {
        int32_t kind;
        SpawnPoint* delivery;
        SpawnPoint* returnPoint;
    } kinds[] = {
        {0, ambientSpot, carReturn},
        {1, boatSpot, boatReturn},
        {2, nullptr, nullptr},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        // One call does two things: it returns the delivery point and stores the return point for
        // the kind. For cars the point at 2000 is nearest but holds a named car, so the one at
        // 4000 is taken and its unnamed car removed. The civilian point at 50 has the right type
        // but the wrong kind.
        EXPECT_EQ(p->findRentalPoint(k.kind), k.delivery);
        EXPECT_EQ(p->m_rentalPoint[k.kind], k.returnPoint);
    }
    EXPECT_TRUE(InList0("mission car")) << "a named car keeps its point";
    EXPECT_EQ(CountOf(ambient), 1) << "the ambient car on the chosen point is despawned";
    for (int32_t kind : {-1, 3}) {
        gametest::LogCapture log;
        EXPECT_EQ(p->findRentalPoint(kind), nullptr);
        EXPECT_TRUE(log.contains("no rental kind")) << kind;
    }

    // Delivery at a point: turned and placed as the point, kept as the last spawned.
    EXPECT_EQ(p->spawnRentalVehicle(nullptr, rented), nullptr);
    EXPECT_EQ(p->m_rentalSpawned, nullptr);
    LevelObject* delivered = p->spawnRentalVehicle(ambientSpot, rented);
    ASSERT_NE(delivered, nullptr);
    EXPECT_EQ(p->m_rentalSpawned, delivered);
    EXPECT_EQ(delivered->GetPosition(), ambientSpot->position);
    EXPECT_EQ(delivered->GetRotation(), ambientSpot->rotation);
    EXPECT_TRUE(delivered->name.empty());

    // Returns: a rented car whose vehicle is gone comes back at the nearest car return point,
    // only with the player outside its radius and another model (or none) spawned last.
    const struct {
        const char* name;
        int32_t id;
        // At 6000 - 999 the player is 999 from the car return point, just inside its radius of
        // 1000. At 0 the distance is 6000, well outside.
        float playerX;
        int32_t lastSpawned;   // -1 none
        bool returns;
    } frames[] = {
        {"nothing rented", -1, 0, -1, false},
        {"inside the return point's radius", rented, 6000 - 999, -1, false},
        {"the same model spawned last", rented, 0, rented, false},
        {"outside, nothing spawned last", rented, 0, -1, true},
        {"outside, another model spawned last", rented, 0, other, true},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        // Despite its name this holds the metatype of the rented vehicle, which is what gets
        // spawned at the return point; -1 means that nothing is rented.
        p->m_rentalPointId[0] = f.id;
        p->m_rentalVehicle[0] = nullptr;
        p->m_rentalPoint[0] = nullptr;
        p->SetPosition(quarra::vector3d(f.playerX, 0, 0));
        LevelObject* last = f.lastSpawned == -1 ? nullptr : carReturn->SpawnObjectHere(f.lastSpawned);
        p->m_rentalSpawned = last;
        // Counted after the last spawned vehicle has been made, since in one row that vehicle has
        // the rented type itself. Counting earlier would take it for a returned one.
        const int32_t before = CountOf(rented);
        p->checkRentalReturns();
        // The return point is found whenever something is rented, even in the rows where the
        // vehicle does not come back because the player is too near or the same model was spawned
        // last.
        EXPECT_EQ(p->m_rentalPoint[0], f.id == -1 ? nullptr : carReturn);
        EXPECT_EQ(CountOf(rented), before + (f.returns ? 1 : 0));
        if (!f.returns) {
            EXPECT_EQ(p->m_rentalVehicle[0], nullptr);
            EXPECT_EQ(p->m_rentalSpawned, last);
            continue;
        }
        ASSERT_NE(p->m_rentalVehicle[0], nullptr);
        EXPECT_EQ(p->m_rentalSpawned, p->m_rentalVehicle[0]);
        EXPECT_EQ(p->m_rentalVehicle[0]->metaTypeIndex, rented);
        EXPECT_EQ(p->m_rentalVehicle[0]->GetPosition(), carReturn->position);
        // While it stands there no other comes.
        p->checkRentalReturns();
        EXPECT_EQ(CountOf(rented), before + 1);
    }
    // A rented boat with no aircraft or boat vehicle: the boat comes back at the boat point, the
    // aircraft kind has no point.
    p->m_rentalPointId[0] = -1;
    p->m_rentalPointId[1] = rented;
    p->m_rentalPointId[2] = other;
    p->m_rentalSpawned = nullptr;
    p->SetPosition(quarra::vector3d(50000, 0, 0));
    p->checkRentalReturns();
    ASSERT_NE(p->m_rentalVehicle[1], nullptr);
    EXPECT_EQ(p->m_rentalVehicle[1]->GetPosition(), boatReturn->position);
    EXPECT_EQ(p->m_rentalVehicle[2], nullptr);
    EXPECT_EQ(p->m_rentalPoint[2], nullptr);
}

} // namespace
