// A character's reactions: threats and the allies that answer them, the gunshot scare, objects
// leaving the world, the attack tokens of several attackers of one target, the health setters,
// following, the route speed and the small operations on vehicle, body and weapon.
#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Shape.h"
#include "physics/Fixture.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "../World/PresentationKit.h"
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using characterkit::Seat;
using quarra::vector3d;

// The scripted start time in milliseconds. It is well above 0 because an m_attackTokenUntil of 0
// means that no token is out, so a deadline such as kNow + 3000 can't be mistaken for that.
constexpr uint32_t kNow = 50000;

// A character that notes the seat actions it is asked for and answers the hit-by test as told.
class Actor : public Character {
public:
    // The empty scene node gives the render layer test a root to hang its mesh nodes on.
    explicit Actor(const char* label) : Character(false) {
        name = label;
        sceneNode = new quarra::CEmptySceneNode(-1);
    }
    // This override and the next only note their name and don't forward to Character. Vehicle
    // pointers that are null after a removal were therefore cleared by the removal code, not by
    // the exit or the cancel itself.
    void cancelVehicleEntry(Vehicle*, int32_t) override { calls.push_back("cancelVehicleEntry"); }
    void leaveVehicleAtOnce() override { calls.push_back("leaveVehicleAtOnce"); }
    bool canTarget(LevelObject*) const override { return acceptsTargets; }
    std::vector<std::string> calls;
    bool acceptsTargets = true;
};

// A character that aims its weapon.
class Aimer : public Character {
public:
    Aimer() : Character(false) {}
    // Answers true whatever the state, which lets the IsInWorld check at the end of
    // WeaponsSeatAndSmallQueries look at a dead character that still aims, without a weapon or an
    // animation.
    bool isAimingWeapon() const override { return true; }
};

// A mesh node of the skinned kind.
class MeshNode : public quarra::CEmptySceneNode {
public:
    explicit MeshNode(uint32_t type) : quarra::CEmptySceneNode(-1), type_(type) {}
    // The type is what the caller passed in, so one class can stand for both mesh types that
    // setVehicle has to recognise when it walks a character's nodes.
    uint32_t getType() const override { return type_; }

private:
    uint32_t type_;
};

// Builds a small world around list 0 of the object manager: a scripted clock, a fixed set of
// faction relations and meta types, and helpers that make characters, vehicles, weapons and
// bodies. Tests put actors into a state, call one reaction and read the public fields of those
// involved. The fixture owns the actors and vehicles, while inventories belong to WeaponManager
// and bodies to the physics world, so teardown has to give them back in a fixed order.
class CharacterReactions : public leveltest::LevelObjects {
protected:
    CharacterReactions() : clock_(kNow) {
        FactionsManager* factions = FactionsManager::GetInstance();
        factions->SetDefaults();
        // Switched on for all factions because a disabled one does not assist its members, which
        // ThreatsThatCountAndThoseThatDoNot shows by turning faction 1 off for a while.
        for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) factions->SetEnabled(f, true);
        // Civilians (1) and police (2) are friends; gangsters (3) hate both.
        factions->SetRelation(1, 2, 1);
        // Relations are written in both directions, so no test depends on whose view of whom the
        // code looks up. Faction 4 gets no entry here and serves as the neutral one.
        factions->SetRelation(2, 1, 1);
        factions->SetRelation(3, 1, -1);
        factions->SetRelation(1, 3, -1);
        factions->SetRelation(3, 2, -1);
        factions->SetRelation(2, 3, -1);
        ped_ = AddMetaType("ped", 0);
        police_ = AddMetaType("police", 0, {1});
        hero_ = AddMetaType("hero", Character::kPlayerKind);
        car_ = AddMetaType("car", 4, {}, true);
        boat_ = AddMetaType("boat", 6, {}, true);
    }
    // Factions, lists, the player object and inventories sit in singletons or globals that outlive
    // a test, so whatever a test left there has to be taken out here or the next test would start
    // with it.
    ~CharacterReactions() override {
        // Out of the lists before the objects go.
        manager->ClearAll();
        SetPlayerObject(nullptr);
        // The vehicles first: they let go of their occupants on the occupants' side.
        vehicles_.clear();
        for (auto& c : actors_) {
            // The inventory goes back to its manager while the pointer is still known; the pointer
            // is then nulled so that the character's destructor finds nothing left to handle.
            if (c->m_weapons) WeaponManager::GetInstance()->ReleaseInventory(c->m_weapons);
            c->m_weapons = nullptr;
            // The vehicles are already destroyed at this point, so the pointer must not be
            // followed by the character's destructor. The body on the next line belongs to the
            // physics world, which goes down as a whole after the actors.
            c->m_currentVehicle = nullptr;
            c->m_body = nullptr;
        }
        actors_.clear();
        // The world exists only if a test asked for a body, because BodyWithFixtures creates it on
        // first use.
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        FactionsManager::GetInstance()->SetDefaults();
    }

    // A character of faction 1 at the point; in list 0 when listed.
    Actor* Make(const char* label, vector3d at = {}, bool listed = true, int32_t faction = 1, int32_t metaType = -1) {
        actors_.push_back(std::make_unique<Actor>(label));
        // The raw pointer stays valid when actors_ grows, because the vector moves the unique_ptr
        // and not the actor. Tests may hold it until the fixture is torn down.
        Actor* c = actors_.back().get();
        c->SetMetaType(metaType < 0 ? ped_ : metaType);
        c->m_faction = faction;
        c->SetPosition(at);
        if (listed) manager->AddToList(c, 0);
        return c;
    }
    // Two seats, no doors.
    TestVehicle* MakeVehicle(int32_t metaType, vector3d at = {}) {
        return characterkit::AddVehicle(vehicles_, "car", metaType, at, 2, 0);
    }
    // Gets the record for this kind from the character's inventory, acquiring the inventory on the
    // first call. Records are pooled and may hold values from an earlier user, so the fields the
    // tests rely on are written each time. The range of 1000 is the reach that the token
    // revocation cases measure against.
    static Weapon* Give(Character* c, int32_t kind, int32_t weaponFlags) {
        if (!c->m_weapons) c->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(kind, *c->m_weapons);
        w->weaponKind = kind;
        w->weaponFlags = weaponFlags;
        w->range = 1000;
        w->fireRate = 2;
        return w;
    }
    // A dynamic body with two circle fixtures.
    static ph::phBody* BodyWithFixtures() {
        if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
        ph::BodyDef def;
        def.type = ph::kDynamicBody;
        ph::phBody* body = PhysicMgr::GetWorld()->CreateBody(&def);
        for (int i = 0; i < 2; ++i) {
            ph::phCircleShape circle;
            circle.radius = 0.3f;
            ph::FixtureDef fixture;
            fixture.shape = &circle;
            // The two masks differ on purpose: CollisionMaskOnlyWhereItDiffers asks for 0x0F0F,
            // which the second fixture has from the start and the first does not.
            fixture.filter.maskBits = uint16_t(i == 0 ? 0x00FF : 0x0F0F);
            body->CreateFixture(&fixture);
        }
        return body;
    }

    // Declared before the containers, so it is destroyed after them and objects still see the
    // scripted time while they go. Left to the reverse member order, actors_ would go before
    // vehicles_, which is why the destructor clears both by hand.
    gameclock::ScopedClock clock_;
    std::vector<std::unique_ptr<TestVehicle>> vehicles_;
    std::vector<std::unique_ptr<Actor>> actors_;
    int32_t ped_ = -1, police_ = -1, hero_ = -1, car_ = -1, boat_ = -1;
};

TEST_F(CharacterReactions, HealthSetters) {
    struct Case {
        int32_t health, max, amount;
        bool raise;
        int32_t wantHealth, wantMax;
    };
    // Without raise the sum is capped at the maximum: 90 + 30 gives 100. With raise the maximum
    // follows: 90 + 30 makes both 120, while 100 + 0 leaves it at 100. There is no lower bound, so
    // 50 - 70 is stored as -20.
    for (const Case& k : std::vector<Case>{{50, 100, 30, false, 80, 100},
                                           {90, 100, 30, false, 100, 100},
                                           {90, 100, 30, true, 120, 120},
                                           {100, 100, 0, true, 100, 100},
                                           {50, 100, -70, false, -20, 100}}) {
        Actor* c = Make("c", {}, false);
        c->m_health = k.health;
        c->m_maxHealth = k.max;
        c->addHealth(k.amount, k.raise);
        EXPECT_EQ(c->m_health, k.wantHealth) << k.health << "+" << k.amount << " raise " << k.raise;
        EXPECT_EQ(c->m_maxHealth, k.wantMax) << k.health << "+" << k.amount << " raise " << k.raise;
    }
    // A health of 0 or less also empties the damage pool, while 5 leaves its 40 alone. The value
    // itself is stored unclamped, so -3 stays -3.
    for (const auto& [value, pool] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {-3, 0}, {5, 40}}) {
        Actor* c = Make("c", {}, false);
        c->m_damagePool = 40;
        c->setHealth(value);
        EXPECT_EQ(c->m_health, value);
        EXPECT_EQ(c->m_damagePool, pool) << value;
    }
}

TEST_F(CharacterReactions, AThreatEnlistsNearbyFriendsByTheirRole) {
    Actor* victim = Make("victim");
    Actor* gangster = Make("gangster", {5000, 0, 0}, true, 3);
    gangster->flags |= Character::kObjectTargetable;
    struct Bystander {
        const char* label;
        vector3d at;
        int32_t faction;
        // The 1 used in the table is only a marker for police and not a registered id; the loop
        // below turns it into police_, and -1 into the default civilian type.
        int32_t metaType;
        bool seated;
        bool scared;
        bool hostile;
    };
    // Faction 1 and 2 are friends of the victim's; 3 is not; 4 is neutral.
    const std::vector<Bystander> cases = {
        {"near civilian", {1000, 0, 0}, 1, -1, false, true, false},
        {"far civilian", {1001, 0, 0}, 1, -1, false, false, false},
        {"seated civilian", {0, 2000, 0}, 1, -1, true, true, false},
        {"far seated civilian", {0, 2001, 0}, 1, -1, true, false, false},
        {"police", {0, 500, 0}, 2, 1, false, false, true},
        {"neutral", {0, 10, 0}, 4, -1, false, false, false},
        {"other gangster", {0, 20, 0}, 3, -1, false, false, false},
    };
    std::vector<Actor*> made;
    for (const Bystander& b : cases) {
        // A seated actor is created at the origin and only its vehicle gets the distance. If the
        // origin counted, the one at 2001 would be 0 units away and would be scared.
        Actor* c = Make(b.label, b.seated ? vector3d() : b.at, true, b.faction, b.metaType == 1 ? police_ : -1);
        if (b.seated) Seat(c, MakeVehicle(car_, b.at), 0);
        made.push_back(c);
    }
    victim->onThreat(gangster);
    EXPECT_EQ(victim->m_target, gangster);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(made[i]->m_isScared, cases[i].scared) << cases[i].label;
        EXPECT_EQ(made[i]->m_targetIsEnemy, cases[i].hostile) << cases[i].label;
        EXPECT_EQ(made[i]->m_target, cases[i].hostile ? gangster : nullptr) << cases[i].label;
    }
    // The victim is itself in list 0 and in a friendly faction, yet it takes the target without
    // being frightened by its own call for help. The source of the threat is left out as well.
    EXPECT_FALSE(victim->m_isScared);
    EXPECT_FALSE(gangster->m_isScared);
}

TEST_F(CharacterReactions, ThreatsThatCountAndThoseThatDoNot) {
    Actor* victim = Make("victim");
    Actor* bystander = Make("bystander", {100, 0, 0});
    Actor* friendly = Make("friendly cop", {3000, 0, 0}, true, 2);
    victim->onThreat(friendly);
    // A vehicle is not a character and counts as no threat, like the member of a friendly faction
    // before it and the null after it. None of the three may set a target or frighten the
    // bystander 100 units away.
    victim->onThreat(MakeVehicle(car_, {10, 0, 0}));
    victim->onThreat(nullptr);
    EXPECT_EQ(victim->m_target, nullptr);
    EXPECT_FALSE(bystander->m_isScared);

    // A switched-off faction does not assist; a victim with a target keeps it.
    Actor* gangster = Make("gangster", {}, true, 3);
    gangster->flags |= Character::kObjectTargetable;
    Actor* other = Make("other gangster", {}, true, 3);
    FactionsManager::GetInstance()->SetEnabled(1, false);
    // The earlier target has to survive both calls of onThreat(gangster): the one with faction 1
    // switched off and the later one with it on again.
    victim->m_target = other;
    victim->onThreat(gangster);
    EXPECT_EQ(victim->m_target, other);
    EXPECT_FALSE(bystander->m_isScared);
    FactionsManager::GetInstance()->SetEnabled(1, true);

    // A scared or already hostile bystander is not enlisted again: the hostile one keeps its
    // target; a fighter that refuses the source as a target still turns hostile.
    Actor* cop = Make("cop", {0, 100, 0}, true, 2, police_);
    cop->m_targetIsEnemy = true;
    cop->m_target = other;
    bystander->m_isScared = true;
    bystander->m_targetIsEnemy = false;
    Actor* picky = Make("picky", {0, 200, 0}, true, 1);
    // This flag makes a plain civilian fight instead of flee. With acceptsTargets off the fighter
    // turns hostile but gets no target, so m_targetIsEnemy alone does not promise a non-null
    // m_target.
    picky->m_forceScriptedRole = true;
    picky->acceptsTargets = false;
    Actor* driver = Make("driver", {}, true, 1);
    // The vehicle stands 1500 away, beyond the reach on foot but inside the 2000 for seated
    // characters. The path and speed mode set below make this driver fight, where the seated
    // civilian of the previous test was only scared.
    Seat(driver, MakeVehicle(car_, {0, 1500, 0}), 0);
    Path route(false);
    route.AddPoint({0, 0, 0});
    driver->m_path = &route;
    driver->m_pathSpeedMode = 1;
    // The victim still has its old target here. Friends are enlisted all the same, so keeping a
    // target does not stop the call for help.
    victim->onThreat(gangster);
    EXPECT_EQ(cop->m_target, other);
    EXPECT_FALSE(cop->m_isScared);
    EXPECT_TRUE(bystander->m_isScared);
    EXPECT_FALSE(bystander->m_targetIsEnemy);
    EXPECT_TRUE(picky->m_targetIsEnemy);
    EXPECT_EQ(picky->m_target, nullptr);
    EXPECT_TRUE(driver->m_targetIsEnemy) << "a driver on a script path fights back";
    EXPECT_EQ(driver->m_target, gangster);
    EXPECT_FALSE(driver->m_isScared);
    // The route is a local that ends with this test, while the driver lives until the fixture is
    // torn down; the pointer must not outlast it.
    driver->m_path = nullptr;
}

TEST_F(CharacterReactions, AShotFrightensThoseNearThatDoNotFightBack) {
    Actor* shooter = Make("shooter");
    Weapon* gun = Give(shooter, 12, 0);
    // Puts weapon kind 12 in the shooter's hand: with selectByIndex set, the current weapon is the
    // one that selection names.
    shooter->m_weapons->selectByIndex = true;
    shooter->m_weapons->selection = 12;
    struct Case {
        const char* label;
        vector3d at;
        bool police;
        bool scared;
    };
    // The shooter stands at the origin and the limit of 3000 is inclusive. The police case has
    // faction 1 like the others, so its meta type alone decides that it isn't scared.
    const std::vector<Case> cases = {
        {"at 2999", {2999, 0, 0}, false, true},
        {"at 3000", {0, 3000, 0}, false, true},
        {"at 3001", {3001, 0, 0}, false, false},
        {"police near", {10, 0, 0}, true, false},
        {"close", {0, 0, 50}, false, true},
    };
    std::vector<Actor*> made;
    for (const Case& k : cases) made.push_back(Make(k.label, k.at, true, 1, k.police ? police_ : -1));
    Actor* unlisted = Make("unlisted", {10, 0, 0}, false);
    gun->fireRate = 1;
    gun->clip = 1;
    // The last shot lies 10000 ms back and one round is in the clip, so neither the rate of fire
    // nor an empty gun holds the shot up.
    gun->lastShotTime = Application::GetDeviceTimeMs() - 10000;
    // Asserted, since a shot that did not go off would frighten nobody and the cases that expect
    // no fear would pass for the wrong reason.
    ASSERT_TRUE(gun->gunshot(shooter));
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(made[i]->m_isScared, cases[i].scared) << cases[i].label;
    EXPECT_FALSE(unlisted->m_isScared);
    EXPECT_FALSE(shooter->m_isScared);
    // The filter on its own: only characters count, and without a shooter none.
    const GunshotScare scare(shooter);
    EXPECT_FALSE(scare.filter(MakeVehicle(car_)));
    EXPECT_FALSE(scare.filter(shooter));
    EXPECT_TRUE(scare.filter(made[0]));
    EXPECT_FALSE(GunshotScare(nullptr).filter(made[0]));
}

TEST_F(CharacterReactions, ARemovedObjectLeavesNoReferenceBehind) {
    // The player belongs to the test and not to the fixture, so it is destroyed before the actors.
    // By then c must have dropped its references to it.
    auto hero = std::make_unique<Player>(false);
    Player* player = hero.get();
    player->SetMetaType(hero_);
    // An unnamed follower of the player, so that its follower bookkeeping runs.
    Actor* c = Make("", {}, true);
    player->addFollower(c);
    Actor* other = Make("other");
    TestVehicle* car = MakeVehicle(car_);
    car->m_body = BodyWithFixtures();

    using Ref = LevelObject* (*)(Character&);
    struct Reference {
        const char* field;
        bool vehicle;
        Ref read;
    };
    // The vehicle flag says whether a field is to hold the car or the player. A new reference
    // field needs a row here and a value in the block below; the assertion before the removal
    // stops on a row that was never filled.
    const std::vector<Reference> table = {
        {"m_lastAttacker", false, [](Character& x) -> LevelObject* { return x.m_lastAttacker; }},
        {"m_previousVehicle", true, [](Character& x) -> LevelObject* { return x.m_previousVehicle; }},
        {"m_secondaryTarget", false, [](Character& x) -> LevelObject* { return x.m_secondaryTarget; }},
        {"m_aimedAtBy", false, [](Character& x) -> LevelObject* { return x.m_aimedAtBy; }},
        {"m_seatClaimant", false, [](Character& x) -> LevelObject* { return x.m_seatClaimant; }},
        {"m_scriptObject", false, [](Character& x) -> LevelObject* { return x.m_scriptObject; }},
        {"m_hitByVehicle", true, [](Character& x) -> LevelObject* { return x.m_hitByVehicle; }},
        {"m_hitByObject", false, [](Character& x) -> LevelObject* { return x.m_hitByObject; }},
        {"m_target", false, [](Character& x) -> LevelObject* { return x.m_target; }},
        {"m_candidateVehicle", true, [](Character& x) -> LevelObject* { return x.m_candidateVehicle; }},
        {"m_followTarget", false, [](Character& x) -> LevelObject* { return x.m_followTarget; }},
        {"m_moveTarget", false, [](Character& x) -> LevelObject* { return x.m_moveTarget; }},
        {"m_currentVehicle", true, [](Character& x) -> LevelObject* { return x.m_currentVehicle; }},
        {"m_contactVehicle", true, [](Character& x) -> LevelObject* { return x.m_contactVehicle; }},
        {"m_spawnPoint", false, [](Character& x) -> LevelObject* { return x.m_spawnPoint; }},
        {"m_targetVehicle", true, [](Character& x) -> LevelObject* { return x.m_targetVehicle; }},
        {"m_attackTokenHolder", false, [](Character& x) -> LevelObject* { return x.m_attackTokenHolder; }},
        {"m_pathSpeed.reference", false, [](Character& x) -> LevelObject* { return x.m_pathSpeed.reference; }},
    };
    c->m_lastAttacker = c->m_secondaryTarget = c->m_scriptObject = c->m_hitByObject = c->m_target = player;
    c->m_aimedAtBy = c->m_seatClaimant = player;
    c->m_moveTarget = c->m_spawnPoint = c->m_pathSpeed.reference = player;
    // Set directly and not through follow(), because addFollower above has already counted c.
    // Going through follow() would have the player take on the unnamed follower again.
    c->m_followTarget = player;
    c->m_stateFlags |= Character::kStateWantToFollowTarget;
    c->m_hasDestination = true;
    c->m_previousVehicle = c->m_hitByVehicle = c->m_candidateVehicle = c->m_contactVehicle = c->m_targetVehicle = car;
    // Taking seat 0 makes c the driver and fills m_currentVehicle, the one field of the table that
    // the assignments above leave out.
    Seat(c, car, 0);
    // A fixture of the car's body, so this pointer has to go with the car although it is no
    // LevelObject and can't appear in the table.
    c->m_coverFixture = car->m_body->GetFixtureList();
    // c is a target whose token the player holds, with two more waiting.
    Actor* second = Make("second");
    c->m_attackTokenHolder = player;
    c->m_attackTokenUntil = kNow + 100;
    c->m_attackTokenQueue = {player, other, second};
    player->m_attackTokenTarget = c;
    for (const Reference& r : table)
        ASSERT_EQ(r.read(*c), r.vehicle ? static_cast<LevelObject*>(car) : player) << r.field;
    TakeStandInCalls();

    c->OnObjectRemoved(player);
    c->OnObjectRemoved(car);
    for (const Reference& r : table) EXPECT_EQ(r.read(*c), nullptr) << r.field;
    EXPECT_EQ(c->m_coverFixture, nullptr);
    // The follower, vehicle and token bookkeeping.
    EXPECT_EQ(player->m_followerCount, 0) << "no longer the player's follower";
    EXPECT_EQ(c->m_stateFlags & Character::kStateWantToFollowTarget, 0u);
    EXPECT_FALSE(c->m_hasDestination);
    EXPECT_EQ(c->calls, std::vector<std::string>{"leaveVehicleAtOnce"}) << "the driver gets out at once";
    EXPECT_TRUE(c->m_stateFlags & Character::kStateHold) << "an unnamed driver is hidden";
    EXPECT_EQ(c->m_attackTokenUntil, 0u);
    // The other two were still waiting, yet the queue ends up empty: when the holder goes, the
    // line is dropped with the token and nobody moves up.
    EXPECT_TRUE(c->m_attackTokenQueue.empty());
    EXPECT_EQ(player->m_attackTokenTarget, nullptr);

    // Out of the middle of a queue: the order of the rest is kept.
    Actor* third = Make("third");
    c->m_attackTokenHolder = other;
    // Now the removed player is only a waiter. Its entry alone disappears, and the holder keeps
    // the token.
    c->m_attackTokenQueue = {other, player, second, third};
    c->OnObjectRemoved(player);
    EXPECT_EQ(c->m_attackTokenHolder, other);
    EXPECT_EQ(c->m_attackTokenQueue, (std::vector<Character*>{other, second, third}));

    // A character still approaching its vehicle cancels the approach instead.
    Actor* walker = Make("walker");
    TestVehicle* van = MakeVehicle(car_);
    walker->m_currentVehicle = van;
    // The van fills both m_currentVehicle and m_targetVehicle while the walker is not in a seat,
    // and the cancel is noted twice. Nothing may ask it to leave a vehicle it never entered.
    walker->m_targetVehicle = van;
    walker->m_wantFlags |= Character::kWantEnterVehicle;
    walker->OnObjectRemoved(van);
    EXPECT_EQ(walker->calls, (std::vector<std::string>{"cancelVehicleEntry", "cancelVehicleEntry"}));
    EXPECT_FALSE(walker->m_stateFlags & Character::kStateHold);
    EXPECT_EQ(walker->m_currentVehicle, nullptr);
    EXPECT_EQ(walker->m_targetVehicle, nullptr);

    // Removal reaches the character through the level object's notice as well.
    Actor* watcher = Make("watcher");
    watcher->m_target = other;
    // Called on the object that goes and not on the watcher, so the notice has to find the
    // characters that refer to it by itself.
    other->NotifyObjectRemoved();
    EXPECT_EQ(watcher->m_target, nullptr);
}

TEST_F(CharacterReactions, AttackTokensGoToOneAttackerAtATime) {
    Actor* target = Make("target");
    Actor* a = Make("a", {100, 0, 0});
    Actor* b = Make("b", {0, 100, 0});
    for (Actor* x : {a, b}) {
        x->m_target = target;
        x->m_isAlerted = true;
    }
    // Not having seen the target: no part in it. A non-character target: none either.
    b->m_isAlerted = false;
    b->requestAttackToken();
    EXPECT_TRUE(target->m_attackTokenQueue.empty());
    b->m_isAlerted = true;

    // With no holder the token is granted at once. The link has two ends, m_attackTokenHolder on
    // the target and m_attackTokenTarget on the attacker, and both must change together.
    a->requestAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, a);
    EXPECT_EQ(target->m_attackTokenUntil, kNow + 3000);
    EXPECT_EQ(a->m_attackTokenTarget, target);
    b->requestAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, a) << "the holder keeps the token for 3000 ms";
    // The holder stays in the queue as its first entry, so a queue of one means that nobody is
    // waiting.
    EXPECT_EQ(target->m_attackTokenQueue, (std::vector<Character*>{a, b}));

    // The holder stops seeing the target: replaced from the queue in the same call.
    a->m_isAlerted = false;
    // The second request of b does not add a second entry: a is taken out, b moves to the front
    // and the queue is {b}.
    b->requestAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, b);
    EXPECT_EQ(target->m_attackTokenQueue, std::vector<Character*>{b});
    EXPECT_EQ(a->m_attackTokenTarget, nullptr);
    EXPECT_EQ(b->m_attackTokenTarget, target);

    // A lone holder keeps the token on release; with others waiting it gives it up.
    b->releaseAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, b);
    a->m_isAlerted = true;
    a->requestAttackToken();
    EXPECT_EQ(target->m_attackTokenQueue, (std::vector<Character*>{b, a}));
    a->releaseAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, b) << "only the holder releases";
    // With a waiting, the release clears holder, deadline and the whole queue. The waiting a is
    // not promoted; it has to ask again.
    b->releaseAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, nullptr);
    EXPECT_EQ(target->m_attackTokenUntil, 0u);
    EXPECT_TRUE(target->m_attackTokenQueue.empty());
    EXPECT_EQ(b->m_attackTokenTarget, nullptr);
}

TEST_F(CharacterReactions, AttackTokenRevocationRules) {
    struct Case {
        const char* what;
        std::function<void(Actor& holder, Actor& me)> setup;
        uint32_t elapsed;
        bool revoked;
    };
    // Except for the second row, the revoking cases use an elapsed time of 0, so the holder's
    // condition alone can cost it the token. The second row shows that a deadline counts as passed
    // when it is exactly reached: kNow + 3000 against a token granted at kNow.
    const std::vector<Case> cases = {
        {"fit holder in time", [](Actor&, Actor&) {}, 100, false},
        {"time up with others waiting", [](Actor&, Actor&) {}, 3000, true},
        {"dead", [](Actor& h, Actor&) { h.m_stateFlags |= Character::kStateDead; }, 0, true},
        {"knocked out", [](Actor& h, Actor&) { h.m_isKnockOut = true; }, 0, true},
        {"lying", [](Actor& h, Actor&) { h.m_isLyingDown = true; }, 0, true},
        {"getting up", [](Actor& h, Actor&) { h.m_isGettingUp = true; }, 0, true},
        // The holder stands beyond its reach (weapon range 1000), the newcomer relatively closer.
        {"holder out of reach",
         [](Actor& h, Actor&) { h.SetPosition({1500, 0, 0}); }, 0, true},
        {"holder out of reach but in cover",
         [](Actor& h, Actor&) {
             h.SetPosition({1500, 0, 0});
             h.m_inCover = true;
         },
         0, false},
        {"both out of reach, newcomer further",
         [](Actor& h, Actor& me) {
             h.SetPosition({1500, 0, 0});
             me.SetPosition({1600, 0, 0});
         },
         0, false},
    };
    for (const Case& k : cases) {
        // New actors for each case, so that no holder, queue or deadline carries over. They are
        // unlisted because the token code reaches them through m_target.
        Actor* target = Make("target", {}, false);
        Actor* holder = Make("holder", {200, 0, 0}, false);
        Actor* me = Make("me", {300, 0, 0}, false);
        for (Actor* x : {holder, me}) {
            x->m_target = target;
            x->m_isAlerted = true;
            Give(x, 12, 0);
            x->m_weapons->selectByIndex = true;
            x->m_weapons->selection = 12;
        }
        // The previous case may have moved the clock on, and the holder's deadline has to start
        // from kNow again.
        clock_.now = kNow;
        holder->requestAttackToken();
        // Joining the queue leaves a fit holder its token (nobody waited when it was asked).
        me->requestAttackToken();
        ASSERT_EQ(target->m_attackTokenHolder, holder);
        ASSERT_EQ(target->m_attackTokenQueue, (std::vector<Character*>{holder, me}));
        k.setup(*holder, *me);
        clock_.now = kNow + k.elapsed;
        // A fixed seed: should a request draw on std::rand, each case sees the same numbers on
        // every run.
        std::srand(1);
        me->requestAttackToken();
        EXPECT_EQ(target->m_attackTokenHolder, k.revoked ? me : holder) << k.what;
    }
    clock_.now = kNow;

    // The holder itself keeps the token past its time while it runs a melee sequence.
    Actor* target = Make("target", {}, false);
    Actor* fighter = Make("fighter", {50, 0, 0}, false);
    Actor* waiting = Make("waiting", {60, 0, 0}, false);
    for (Actor* x : {fighter, waiting}) {
        x->m_target = target;
        x->m_isAlerted = true;
    }
    fighter->requestAttackToken();
    waiting->requestAttackToken();
    clock_.now = kNow + 5000;
    fighter->m_meleeActive = true;
    // Here the holder asks and not the one waiting, at 5000 ms and thus 2000 past the deadline.
    // The running melee sequence is what lets it keep the token.
    fighter->requestAttackToken();
    EXPECT_EQ(target->m_attackTokenHolder, fighter);

    // Wanting cover on foot while moving: no part in it.
    Actor* hider = Make("hider", {70, 0, 0}, false);
    hider->m_target = target;
    hider->m_isAlerted = true;
    hider->m_wantFlags |= Character::kWantCover;
    hider->m_stateFlags |= Character::kStateMoving;
    hider->requestAttackToken();
    EXPECT_EQ(std::count(target->m_attackTokenQueue.begin(), target->m_attackTokenQueue.end(), hider), 0);
    clock_.now = kNow;
}

TEST_F(CharacterReactions, FollowingTellsThePlayerOfItsUnnamedFollowers) {
    auto hero = std::make_unique<Player>(false);
    Player* player = hero.get();
    player->name = "player";
    player->SetMetaType(hero_);
    Actor* follower = Make("", {}, true);
    Actor* named = Make("named", {}, true);
    Actor* leader = Make("leader", {}, true);
    TakeStandInCalls();

    follower->m_moveTarget = leader;
    follower->m_hasDestination = true;
    follower->follow(player);
    EXPECT_EQ(follower->m_followTarget, player);
    EXPECT_TRUE(follower->m_stateFlags & Character::kStateWantToFollowTarget);
    EXPECT_EQ(follower->m_moveTarget, nullptr);
    EXPECT_FALSE(follower->m_hasDestination);
    // The name alone makes the difference: this follower gets the same follow target, but the
    // player is not told.
    named->follow(player);
    // Moving from the player straight to another leader does not sign off with the player, and the
    // null after it only lets go of the leader. The player's list therefore still holds the
    // follower.
    follower->follow(leader);
    follower->follow(nullptr);
    EXPECT_FALSE(follower->m_stateFlags & Character::kStateWantToFollowTarget);
    EXPECT_EQ(player->m_followers[0], std::vector<Character*>{follower})
        << "the named one is not counted, and letting go of the leader tells the player nothing";
    follower->follow(player);
    // The count runs 1 after the first follow, still 1 through the named one and the leader, 2
    // here, and back to 1 after the follow(nullptr) below.
    EXPECT_EQ(player->m_followerCount, 2) << "taken on again: the leader in between did not let it go";
    follower->follow(nullptr);
    EXPECT_EQ(player->m_followerCount, 1);
    // One entry is left in the list, and it is emptied before the player is destroyed.
    player->m_followers[0].clear();
}

TEST_F(CharacterReactions, RouteSpeedKeepsTheLeadOnTheReference) {
    Path route(false);
    route.AddPoint({0, 0, 0});
    route.AddPoint({0, 1000, 0});
    Actor* c = Make("runner", {0, 0, 0}, false);
    Actor* reference = Make("reference", {}, false);
    EXPECT_FLOAT_EQ(c->getRouteSpeed(10.0f), -1.0f) << "no path";
    c->m_path = &route;
    c->m_pathIndex = 5;
    // A result of -1 means that there is no route speed. A missing path gives it, and so does
    // index 5 on a route of two points.
    EXPECT_FLOAT_EQ(c->getRouteSpeed(10.0f), -1.0f) << "no such path point";
    c->m_pathIndex = 1;
    // In order: the reference, the gain, the range and the lead.
    c->m_pathSpeed = {reference, 0.5f, 200, 100};
    struct Case {
        float y;
        float want;
    };
    // The character heads along +y; it keeps 100 units ahead of the reference over a range of
    // 200: base − t × gain × base with t = −(projection + lead) / range, t at least −1.
    for (const Case& k : std::vector<Case>{{-100.0f, 10.0f},
                                           {0.0f, 12.5f},
                                           {100.0f, 15.0f},
                                           {5000.0f, 15.0f},
                                           {-300.0f, 5.0f},
                                           {-500.0f, 0.0f}}) {
        reference->SetPosition({0, k.y, 0});
        EXPECT_FLOAT_EQ(c->getRouteSpeed(10.0f), k.want) << k.y;
    }
    // A range of 0 or less would divide by zero: the base speed.
    for (int32_t range : {0, -50}) {
        c->m_pathSpeed.range = range;
        EXPECT_FLOAT_EQ(c->getRouteSpeed(10.0f), 10.0f) << range;
    }
    // The route is a local, so the runner must not keep it.
    c->m_path = nullptr;
}

TEST_F(CharacterReactions, VehicleLinkSetsTheRenderLayerOfTheMeshes) {
    Actor* c = Make("rider", {}, false);
    quarra::RefPtr<MeshNode> skinned(new MeshNode(kMeshNodeTypes[1]));
    quarra::RefPtr<MeshNode> mesh(new MeshNode(quarra::ESNT_MESH));
    quarra::RefPtr<quarra::CEmptySceneNode> group(new quarra::CEmptySceneNode(-1));
    quarra::RefPtr<quarra::CEmptySceneNode> plain(new quarra::CEmptySceneNode(-1));
    c->sceneNode->addChild(group.get());
    // The skinned node hangs one level deeper than the other mesh, under a node that is no mesh
    // itself, so looking at direct children alone would miss it.
    group->addChild(skinned.get());
    c->sceneNode->addChild(mesh.get());
    c->sceneNode->addChild(plain.get());
    TestVehicle* boat = MakeVehicle(boat_);
    TestVehicle* car = MakeVehicle(car_);
    c->setVehicle(boat);
    EXPECT_EQ(c->m_currentVehicle, boat);
    EXPECT_EQ(skinned->getRenderingLayer(), 150);
    EXPECT_EQ(mesh->getRenderingLayer(), 150);
    EXPECT_EQ(plain->getRenderingLayer(), 0);
    c->setVehicle(car);
    EXPECT_EQ(skinned->getRenderingLayer(), 0);
    // Back to the boat first, so that the null link has a layer of 150 to undo; after the car it
    // would already be 0.
    c->setVehicle(boat);
    c->setVehicle(nullptr);
    EXPECT_EQ(c->m_currentVehicle, nullptr);
    EXPECT_EQ(mesh->getRenderingLayer(), 0);
}

TEST_F(CharacterReactions, CollisionMaskOnlyWhereItDiffers) {
    Actor* c = Make("body", {}, false);
    c->m_body = BodyWithFixtures();
    // The mask in the filter, 0x1111, must not show up on a fixture: category and group come from
    // here, but the mask is the one passed to setCollisionMask.
    c->m_collisionFilter = {0x0002, 0x1111, -3};
    c->setCollisionMask(0x0F0F);
    ph::phFixture* first = c->m_body->GetFixtureList();
    ph::phFixture* second = first->GetNext();
    ASSERT_NE(second, nullptr);
    // One fixture already had the mask: left as it was; the other took the character's filter.
    std::vector<ph::phFixture*> fixtures = {first, second};
    int changed = 0;
    for (ph::phFixture* f : fixtures) {
        EXPECT_EQ(f->filter.maskBits, 0x0F0F);
        // Category 0x0002 marks the fixture that was rewritten. Looking for it avoids relying on
        // the order in which the body lists its fixtures.
        if (f->filter.categoryBits == 0x0002) {
            ++changed;
            EXPECT_EQ(f->filter.groupIndex, -3);
        }
    }
    EXPECT_EQ(changed, 1);
    // Without a body the call has nothing to change and must simply return.
    Make("bodiless", {}, false)->setCollisionMask(1);
}

TEST_F(CharacterReactions, WeaponsSeatAndSmallQueries) {
    Actor* c = Make("armed", {}, false);
    // No inventory has been acquired yet, and both queries have to cope with the null m_weapons.
    EXPECT_FALSE(c->hasFirearm());
    EXPECT_EQ(c->getCurrentWeapon(), nullptr);
    Give(c, 3, Weapon::kFlagMelee);
    Weapon* pistol = Give(c, 12, 0);
    // hasFirearm looks at m_weaponIndex, while getCurrentWeapon further down follows the
    // inventory's own selection. Index 3 holds a melee weapon and index 99 none that counts, so
    // both answer false.
    c->m_weaponIndex = 3;
    EXPECT_FALSE(c->hasFirearm());
    c->m_weaponIndex = 12;
    EXPECT_TRUE(c->hasFirearm());
    c->m_weaponIndex = 99;
    EXPECT_FALSE(c->hasFirearm());
    c->m_weapons->selectByIndex = true;
    c->m_weapons->selection = 12;
    EXPECT_EQ(c->getCurrentWeapon(), pistol);
    // Driving a vehicle with a mounted weapon: that one; as a passenger, the own.
    TestVehicle* tank = MakeVehicle(car_);
    Weapon turret(false);
    tank->m_mountedWeapon = &turret;
    Seat(c, tank, 0);
    EXPECT_EQ(c->getCurrentWeapon(), &turret);
    c->m_seat = 1;
    EXPECT_EQ(c->getCurrentWeapon(), pistol);
    // The turret is a local of this test and the vehicle lives longer, so the link is cut before
    // the turret goes.
    tank->m_mountedWeapon = nullptr;

    c->m_animator.m_channel[0].logical = Anim::VehicleIdle;
    EXPECT_TRUE(c->isSeatedIdle());
    c->m_animator.m_channel[0].logical = Anim::Run;
    EXPECT_FALSE(c->isSeatedIdle());

    c->setFollowerClass(3);
    EXPECT_EQ(c->m_level, 3);

    // A dead character that does not aim is no longer in the world; a dying one still is.
    c->flags |= LevelObject::kFlagActive;
    EXPECT_TRUE(c->IsInWorld());
    c->m_stateFlags |= Character::kStateDying;
    EXPECT_TRUE(c->IsInWorld());
    // Flips both bits in one step: dying was set and is cleared, dead was clear and is set.
    c->m_stateFlags ^= Character::kStateDying | Character::kStateDead;
    EXPECT_FALSE(c->IsInWorld());
    Aimer aimer;
    aimer.flags |= LevelObject::kFlagActive;
    aimer.m_stateFlags |= Character::kStateDead;
    EXPECT_TRUE(aimer.IsInWorld()) << "still aiming";
}

TEST_F(CharacterReactions, TheReinforcementCallbackSpendsItsCaller) {
    Actor* c = Make("caller", {10, 20, 30}, false);
    Actor* suspect = Make("suspect", {}, false);
    c->m_factionGroup = 1;
    // A pool above 0 makes it visible that the callback empties it together with the health.
    c->m_damagePool = 12;
    c->setHoldFlag(false);
    TakeStandInCalls();
    ReinforcementCallback{c, suspect}();
    EXPECT_EQ(Calls("SpawnManager::"), std::vector<std::string>{"SpawnManager::SpawnReinforcement suspect 1"});
    EXPECT_EQ(c->m_health, 0);
    EXPECT_EQ(c->m_damagePool, 0);
    EXPECT_FALSE(c->m_stateFlags & Character::kStateHold);
}

// Uses the presentation fixture, without the actor list and its teardown, so the test below has to
// detach nodes and release the inventory itself.
class CharacterSunOcclusion : public presenttest::Presentation {};

TEST_F(CharacterSunOcclusion, TheFactorReachesTheWeaponInHand) {
    using presenttest::PartNode;
    using presenttest::Renderer;
    quarra::RefPtr<quarra::CMaterialRenderer> lit = Renderer("lit", {"t"}, {"Colour", "SunOcclusionFactor"});
    // Has no SunOcclusionFactor parameter. The gun's model mixes it with the other renderer, so
    // passing the factor on has to get past a material that can't take it.
    quarra::RefPtr<quarra::CMaterialRenderer> flat = Renderer("flat", {"t"}, {"Colour"});
    Character c(false);
    quarra::RefPtr<PartNode> body(new PartNode("body"));
    body->materials = {quarra::CMaterial::allocate(lit.get())};
    c.sceneNode = body;
    // Called while m_weapons is still null: a character without an inventory has to get through
    // this as well.
    c.ApplySunOcclusion();
    c.m_weapons = WeaponManager::GetInstance()->AcquireInventory();
    // A pooled record keeps what its last holder left in it.
    WeaponManager::GetInstance()->ResetInventory(*c.m_weapons);
    Weapon* gun = WeaponManager::GetInstance()->GetWeapon(12, *c.m_weapons);
    gun->weaponKind = 12;
    quarra::RefPtr<PartNode> model(new PartNode("gun"));
    model->materials = {quarra::CMaterial::allocate(lit.get()), quarra::CMaterial::allocate(flat.get())};
    gun->sceneNode = model;

    SunOcclusionManager::GetInstance()->defaultFactor = 0.6f;
    // Nothing in hand: only the character's own materials.
    EXPECT_FLOAT_EQ(c.PostUpdate(), 0.6f);
    EXPECT_FLOAT_EQ(presenttest::FloatOf(body->materials[0].get(), "SunOcclusionFactor"), 0.6f);
    // The gun is in the inventory but not selected, so its material must not have received the
    // factor yet.
    EXPECT_NE(presenttest::FloatOf(model->materials[0].get(), "SunOcclusionFactor"), 0.6f);
    c.m_weapons->selectByIndex = true;
    c.m_weapons->selection = 12;
    // Asking for the factor also hands it on to the weapon now in hand; no second PostUpdate is
    // needed.
    EXPECT_FLOAT_EQ(c.GetSunOcclusionFactor(), 0.6f);
    EXPECT_FLOAT_EQ(presenttest::FloatOf(model->materials[0].get(), "SunOcclusionFactor"), 0.6f);

    // The record goes back to the pool and would otherwise keep the model for its next holder.
    // This has to happen before the release, while the record still belongs to this character.
    gun->sceneNode = nullptr;
    WeaponManager::GetInstance()->ReleaseInventory(c.m_weapons);
    c.m_weapons = nullptr;
    c.sceneNode = nullptr;
    c.m_sunOcclusion = SunOcclusionParams();
}

} // namespace
