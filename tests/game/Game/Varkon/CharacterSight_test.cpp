// Line of sight on a writer-made level with real bodies: what hides an object and what does
// not, stealth, the sightings an alerted ally shares by distance, and the player's was-seen
// note; then where a seated player stands.
#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/SightingShare.h"

#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using leveltest::Builder;
using levelfile::Level;
using physkit::Actor;
using physkit::CharacterActor;
using physkit::Class;
using physkit::VehicleActor;
using physkit::WorldBody;
using quarra::vector3d;

namespace {

// Fixture with a small level of one road square, loaded into its own physics manager, in which
// characters with bodies can be placed and rays cast between them.
class Sight : public physkit::PhysicsScene {
protected:
    void SetUp() override {
        Level level;
        Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, 0, -4000, 8000, 4000, 0);
        // Neighbours and the search tree are worked out from the squares, so both steps come after
        // the square is added and before the level is read into the manager.
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr, level));
    }
    // A character standing at the point (its eyes there), a body of radius 40 round it.
    std::unique_ptr<CharacterActor> Person(const char* label, int32_t faction, const vector3d& at) {
        // The caller holds the only owning pointer, so the character lasts as long as that pointer
        // does. The body and the faction are set before the character is enlisted, so it joins the
        // others complete.
        auto c = std::make_unique<CharacterActor>(label, Class::Character, at);
        physkit::AddCircle(c->body, 40, 0, 200);
        c->m_faction = faction;
        c->Enlist();
        return c;
    }

    PhysicMgr mgr;
    // Declared after the manager because it binds to it: members are built in this order and
    // destroyed in reverse, so the binding ends before the manager does.
    leveltest::ScopedInstance scoped{mgr};
};

// One row of the hiding test. The callback returns a shared_ptr<void> so that crates and walls of
// different classes can be held through one type; the pointer still runs the right destructor.
// Null means that nothing has to be kept.
struct HideCase {
    const char* what;
    // Puts something (or nothing) between the watcher at the origin and the target at x 1000.
    std::function<std::shared_ptr<void>(CharacterActor& target)> between;
    bool seen;
};

} // namespace

// Both characters stand at height 100, so the ray runs level along x at that height. A box
// reaching up to 400 at x 500 cuts it, and one ending at 50 lies beneath it. A body hides the
// target only if it belongs to some other object: bodies with no owner or no user record are
// passed over, and the target's own body counts as the target.
TEST_F(Sight, OnlyAnotherObjectsBodyHidesTheObject) {
    const std::vector<HideCase> cases = {
        {"nothing between", [](CharacterActor&) { return nullptr; }, true},
        {"another object's box between",
         [](CharacterActor&) {
             auto crate = std::make_shared<Actor>("crate", Class::Plain, vector3d(500, 0, 0));
             physkit::AddBox(crate->body, 50, 50, 0, 400);
             crate->Enlist();
             return crate;
         },
         false},
        {"an ownerless body between",
         [](CharacterActor&) {
             auto wall = std::make_shared<WorldBody>(vector3d(500, 0, 0));
             physkit::AddBox(wall->body, 50, 50, 0, 400);
             return wall;
         },
         true},
        {"a body without a user record between",
         [](CharacterActor&) {
             auto wall = std::make_shared<WorldBody>(vector3d(500, 0, 0), nullptr, false);
             physkit::AddBox(wall->body, 50, 50, 0, 400);
             return wall;
         },
         true},
        {"the target's own body reaching in front of it",
         [](CharacterActor& t) {
             physkit::AddBox(t.body, 600, 50, 0, 400);
             return nullptr;
         },
         true},
        {"a box below the line",
         [](CharacterActor&) {
             auto crate = std::make_shared<Actor>("low crate", Class::Plain, vector3d(500, 0, 0));
             physkit::AddBox(crate->body, 50, 50, 0, 50);
             crate->Enlist();
             return crate;
         },
         true},
    };
    for (const HideCase& k : cases) {
        SCOPED_TRACE(k.what);
        auto watcher = Person("watcher", 3, {0, 0, 100});
        auto target = Person("target", 4, {1000, 0, 100});
        // Holds the obstacle until the end of the iteration. Dropped at once, the crate or wall
        // would be destroyed before the rays are cast.
        std::shared_ptr<void> keep = k.between(*target);
        EXPECT_EQ(watcher->canSee(target.get()), k.seen);
        // Seen from the other side alike.
        EXPECT_EQ(target->canSee(watcher.get()), k.seen);
        // Tells something new only in the rows where the target was visible a moment ago; in the
        // others it was hidden already.
        target->m_stealthed = true;
        EXPECT_FALSE(watcher->canSee(target.get())) << "a stealthed character is never seen";
        EXPECT_FALSE(watcher->canSee(nullptr));
    }
}

// Sharing is a side effect of canSee: when a fitting ally is in range, the watcher takes the
// target's position as its look point and sets m_ownLookPoint. On foot the range is 1000 with the
// limit itself included, so 1000 shares and 1001 does not. A seated watcher reaches further: 1001
// still shares, 2001 does not.
TEST_F(Sight, AnAlertedAllyNearbySharesWhereItsTargetIs) {
    struct Case {
        const char* what;
        float allyDistance;
        std::function<void(CharacterActor& me, CharacterActor& ally)> change;
        bool shared;
    };
    // Lives outside the rows because their callbacks capture it by reference and run later, inside
    // the loop.
    VehicleActor car("car", {0, -300, 100});
    const std::vector<Case> cases = {
        {"at 999", 999, nullptr, true},
        {"at 1000", 1000, nullptr, true},
        {"at 1001", 1001, nullptr, false},
        {"at 1001, the watcher seated", 1001,
         [&](CharacterActor& me, CharacterActor&) {
             me.m_currentVehicle = &car;
             me.m_stateFlags |= Character::kStateSeated;
             // Seated, it stands where its car does.
             me.position = car.GetPosition();
         },
         true},
        {"at 2001, the watcher seated", 2001,
         [&](CharacterActor& me, CharacterActor&) {
             me.m_currentVehicle = &car;
             me.m_stateFlags |= Character::kStateSeated;
             me.position = car.GetPosition();
         },
         false},
        {"an ally not alerted", 500, [](CharacterActor&, CharacterActor& a) { a.m_isAlerted = false; }, false},
        {"an ally with another target", 500, [](CharacterActor&, CharacterActor& a) { a.m_target = &a; }, false},
        {"an unfriendly faction", 500,
         [](CharacterActor&, CharacterActor&) { FactionsManager::GetInstance()->SetRelation(4, 3, -1); }, false},
        {"a faction that does not share", 500,
         [](CharacterActor&, CharacterActor&) { FactionsManager::GetInstance()->SetEnabled(3, false); }, false},
        {"the player never takes sightings over", 500,
         [](CharacterActor& me, CharacterActor&) { SetPlayerObject(&me); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Some rows change a relation or switch a faction off in the shared manager, so each row
        // starts again from the defaults with every faction enabled.
        FactionsManager::GetInstance()->SetDefaults();
        for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) FactionsManager::GetInstance()->SetEnabled(f, true);
        // The watcher's faction 3 is friends with the ally's 4 (as the ally sees it).
        FactionsManager::GetInstance()->SetRelation(4, 3, 1);
        // Over 4000 units from the watcher in every row, far beyond any sharing range. The
        // distance that counts is therefore the one between watcher and ally, not the one to the
        // target.
        auto target = Person("target", 5, {-3000, 3000, 100});
        auto me = Person("me", 3, {0, 0, 100});
        auto ally = Person("ally", 4, {0, 0, 100});
        ally->m_isAlerted = true;
        ally->m_target = target.get();
        if (k.change) k.change(*me, *ally);
        // The ally stands away from where the watcher ends up, along x.
        ally->position = me->position + vector3d(k.allyDistance, 0, 0);
        // A marker that is no object's position, so an untouched look point can be told from one
        // that was taken over.
        me->m_lookPoint = vector3d(1, 2, 3);
        // The result is ignored on purpose; the row checks what the call leaves behind in the
        // watcher.
        me->canSee(target.get());
        EXPECT_EQ(me->m_ownLookPoint, k.shared);
        EXPECT_EQ(me->m_lookPoint, k.shared ? target->GetPosition() : vector3d(1, 2, 3));
        // The watcher is destroyed at the end of this iteration, so the global player pointer must
        // let go of it first.
        SetPlayerObject(nullptr);
        me->m_currentVehicle = nullptr;
    }
}

// Walks one player through being seen untracked, tracked but hidden, tracked in the open, and
// seated in a vehicle. m_wasSeen is set only when tracking is on and a watcher's canSee succeeds.
TEST_F(Sight, ThePlayerNotesBeingSeenOnlyWhileItTracksSightings) {
    auto watcher = Person("watcher", 3, {0, 0, 100});
    Player player(false);
    player.name = "hero";
    player.sceneNode = new quarra::CEmptySceneNode(-1);
    player.SetPosition({800, 0, 100});
    player.sceneNode->updateAbsoluteTransformation(1);
    ASSERT_TRUE(IsPlayer(&player));
    ASSERT_NE(player.m_body, nullptr);
    // Body coordinates are a hundredth of world ones: 8.0 here is the x of 800 given above. The
    // body is moved by hand so that the ray finds it where the player stands.
    player.m_body->SetTransform(ph::Vec2(8.0f, 0.0f), 0.0f);
    physkit::PlaceBody(player.m_body, 100.0f);
    EXPECT_TRUE(watcher->canSee(&player)) << "the ray meets the player's own body";
    EXPECT_FALSE(player.m_wasSeen) << "not tracking";
    // Switched on before the crate goes in, so the next check shows that tracking alone does not
    // set the note.
    player.m_trackSightings = true;
    Actor crate("crate", Class::Plain, {400, 0, 0});
    physkit::AddBox(crate.body, 50, 50, 0, 400);
    crate.Enlist();
    EXPECT_FALSE(watcher->canSee(&player));
    EXPECT_FALSE(player.m_wasSeen) << "tracking, but hidden";
    // Moves the crate to world (400, 2000), well off the ray, which runs along the x axis.
    crate.body->SetTransform(ph::Vec2(4.0f, 20.0f), 0.0f);
    EXPECT_TRUE(watcher->canSee(&player));
    EXPECT_TRUE(player.m_wasSeen);

    // Seated, the player stands where its vehicle is.
    VehicleActor car("car", {-2000, 500, 0});
    player.m_currentVehicle = &car;
    player.m_stateFlags |= Character::kStateSeated;
    EXPECT_EQ(player.GetPosition(), vector3d(-2000, 500, 0));
    // The watcher aims at the vehicle, and the ray ending in its body sees the driver.
    physkit::AddBox(car.body, 100, 100, 0, 150);
    car.Enlist();
    EXPECT_TRUE(watcher->canSee(&player)) << "the ray ends in the driver's own vehicle";
    // Only the seated bit is cleared while the vehicle pointer stays, so the bit decides which
    // position is reported. The player's own place was kept all the while and comes back as (800,
    // 0, 100).
    player.m_stateFlags &= ~Character::kStateSeated;
    EXPECT_EQ(player.GetPosition(), vector3d(800, 0, 100));
    // The car was declared after the player and is destroyed before it, so the link is cut while
    // both still exist.
    player.m_currentVehicle = nullptr;
}

// Asks every question twice, first with no scope open, where each one walks the character list,
// then inside a scope, where one record answers them all. The answers must agree one by one.
TEST_F(Sight, TheSightingRecordOfAScopeAnswersAsTheListWalkDoes) {
    FactionsManager* factions = FactionsManager::GetInstance();
    factions->SetDefaults();
    for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) factions->SetEnabled(f, true);
    factions->SetRelation(4, 3, 1);
    factions->SetRelation(3, 4, 1);
    factions->SetRelation(5, 3, -1);
    auto a = Person("target a", 6, {-5000, 0, 100});
    auto b = Person("target b", 6, {5000, 0, 100});
    // A row of characters 300 apart: factions 3, 4 and 5 in turn; every third not alerted; the
    // targets a, b and none in turn, so that every kind of refusal and of sharer is met.
    std::vector<std::unique_ptr<CharacterActor>> row;
    // Faction and alertness follow i % 3 and the target follows i % 4, so the pattern repeats
    // after 12 characters and 36 of them meet each pairing three times. The unalerted ones are
    // exactly those of faction 4.
    for (int32_t i = 0; i < 36; ++i) {
        auto c = Person("row", 3 + i % 3, {float(i) * 300.0f, float(i % 5) * 100.0f, 100});
        c->m_isAlerted = i % 3 != 1;
        c->m_target = i % 4 == 0 ? a.get() : i % 4 == 1 ? b.get() : i % 4 == 2 ? nullptr : a.get();
        row.push_back(std::move(c));
    }
    struct Ask {
        const LevelObject* object;
        float range;
    };
    // The null object is answered without a walk, which is why 36 characters with 6 questions each
    // count 36 * 5 = 180 walks. No two of the row stand closer than 300, so the ranges 299 and 0
    // find nobody of the row.
    const Ask asks[] = {{a.get(), 1000}, {b.get(), 1000}, {a.get(), 299}, {b.get(), 2000}, {nullptr, 1000}, {a.get(), 0}};
    std::vector<const Character*> walked;
    const uint64_t before = SightingShare::ListWalks();
    for (const auto& c : row)
        for (const Ask& k : asks) walked.push_back(SightingShare::FindSharer(*c, k.object, k.range));
    EXPECT_EQ(SightingShare::ListWalks() - before, uint64_t(row.size() * 5)) << "one walk per question";
    // Both outcomes have to occur; if every answer were null, the comparison below would prove
    // little.
    EXPECT_GT(std::count(walked.begin(), walked.end(), nullptr), 0);
    EXPECT_GT(std::count_if(walked.begin(), walked.end(), [](const Character* c) { return c != nullptr; }), 0);
    {
        // Nested on purpose: the inner scope must not take a record of its own, so the count rises
        // by 1 for both together, from 180 to 181.
        SightingShare::Scope outer;
        SightingShare::Scope inner;
        // Runs through the stored answers, so these loops must keep the order of the first pass.
        size_t n = 0;
        for (const auto& c : row)
            for (const Ask& k : asks) {
                SCOPED_TRACE(n);
                EXPECT_EQ(SightingShare::FindSharer(*c, k.object, k.range), walked[n++]);
            }
    }
    EXPECT_EQ(SightingShare::ListWalks() - before, uint64_t(row.size() * 5 + 1)) << "one walk for the whole scope";
    // Closed, the record goes: a change after it is seen again.
    row[1]->m_isAlerted = !row[1]->m_isAlerted;
    row[1]->m_target = a.get();
    SightingShare::Scope again;
    EXPECT_EQ(SightingShare::FindSharer(*row[0], a.get(), 1000), row[1]->m_isAlerted ? row[1].get() : walked[0]);
}

// One reported crime makes many officers look for the player. None has a clear view, so each falls
// back on the sightings of the others, and the whole search must cost a single walk of the list.
TEST_F(Sight, TheWitnessSearchTakesTheSightingsOnce) {
    FactionsManager* factions = FactionsManager::GetInstance();
    factions->SetDefaults();
    for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) factions->SetEnabled(f, true);
    // Officers are all of faction 3, so that faction has to be friendly to itself for them to
    // share with each other.
    factions->SetRelation(3, 3, 1);
    auto player = Person("player", 0, {0, 0, 100});
    SetPlayerObject(player.get());
    // A wall round the player hides it from every officer.
    Actor wall("wall", Class::Plain, {0, 0, 0});
    physkit::AddBox(wall.body, 200, 200, 0, 500);
    wall.Enlist();
    std::vector<std::unique_ptr<CharacterActor>> police;
    for (int32_t i = 0; i < 20; ++i) {
        // Twenty steps of 0.314 make about one full turn. On a circle of 600, neighbours stand
        // some 188 units apart, so every officer has colleagues well within 1000.
        const float angle = float(i) * 0.314f;
        auto c = Person("officer", 3, {std::cos(angle) * 600.0f, std::sin(angle) * 600.0f, 100});
        c->type.blips = {1};
        c->m_guardDetectionRadius = 5000.0f;
        c->m_isAlerted = true;
        c->m_target = player.get();
        police.push_back(std::move(c));
    }
    // A crime at level 0 asks whether an officer witnesses it.
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // The manager is shared by all tests, so its crime table is saved here and put back at the
    // end.
    const auto table = wanted->crimeTable;
    wanted->Reset();
    wanted->crimeTable = {std::vector<int32_t>(WantedLevelManager::kRowValues, 1)};
    const uint64_t before = SightingShare::ListWalks();
    // The test opens no scope itself, so a count of one shows that the report keeps a single
    // record for all the officers it asks.
    wanted->ReportCrime(0);
    EXPECT_EQ(SightingShare::ListWalks() - before, 1u) << "20 officers asked, the list walked once";
    for (const auto& c : police) EXPECT_TRUE(c->m_ownLookPoint) << "each learnt the place from a colleague";
    wanted->crimeTable = table;
    wanted->Reset();
    // The player object dies with this test, so the global pointer is cleared before that.
    SetPlayerObject(nullptr);
}
