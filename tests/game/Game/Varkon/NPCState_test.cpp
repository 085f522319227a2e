// The NPC's decision step, one table: following a leader, the police's use of deadly force and
// how long they keep after a hidden player, the alert that expires, a guard's leash, a provoked
// civilian, the cover cycle while the weapon needs reloading, and the pursuit manoeuvre draw.
#include "Game/Varkon/NPC.h"

#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/NPCRules.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "Game/World/Transformation.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "GameClockKit.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace {

using quarra::vector3d;
using W = Character;

// Fixture that owns its characters and vehicles and resets the shared managers before and after.
// The members are public because the table's lambdas reach them through an NpcState&, which
// protected access from the derived test class would refuse.
class NpcState : public leveltest::LevelObjects {
public:
    using leveltest::LevelObjects::manager;
    NpcState() {
        // Up to sixteen entries the table does not reallocate, so a pointer into it taken while
        // types are being added still points at its entry.
        manager->metaTypes.reserve(16);
        pedType_ = AddMetaType("ped", NPC::kTypeId);
        // A police model: its wanted-level list starts with a level.
        copType_ = AddMetaType("cop", NPC::kTypeId, {1});
        boatType_ = AddMetaType("boat", 6, {}, true);
        carType_ = AddMetaType("car", 4, {}, true);
        FactionsManager::GetInstance()->SetDefaults();
        WantedLevelManager::GetInstance()->Reset();
        // Set apart from Reset, here and in the destructor, so that a test starts and ends with
        // the player not located.
        WantedLevelManager::GetInstance()->playerLocated = false;
    }
    // Cuts the links between objects before the members go. vehicles_ is declared last and so
    // destroyed first: a character that kept m_currentVehicle would outlive the vehicle it points
    // to.
    ~NpcState() override {
        for (auto& c : characters_) {
            // The unique_ptr deletes the character, so the manager's list must not hold it any
            // longer.
            if (c->list) manager->RemoveFromList(c.get());
            c->m_currentVehicle = nullptr;
            // Inventories come from the manager in Arm, or from the step under test, and go back
            // to it; the pointer is cleared before the character is destroyed.
            if (c->m_weapons) WeaponManager::GetInstance()->ReleaseInventory(c->m_weapons);
            c->m_weapons = nullptr;
        }
        for (auto& v : vehicles_) {
            if (v->list) manager->RemoveFromList(v.get());
            for (int32_t s = 0; s < v->GetSeatCount(); ++s) v->GetSeat(s)->occupant = nullptr;
            if (v->m_mountedWeapon) Weapon::ReleaseMountedWeapon(v->m_mountedWeapon);
            v->m_mountedWeapon = nullptr;
        }
        // The global player pointer refers to an element of characters_, so it is cleared before
        // that vector is freed.
        SetPlayerObject(nullptr);
        WantedLevelManager::GetInstance()->Reset();
        WantedLevelManager::GetInstance()->playerLocated = false;
        FactionsManager::GetInstance()->SetDefaults();
        TakeStandInCalls();
    }

    // Makes a character of class C, owned by characters_, and returns a plain pointer valid until
    // the fixture ends. The downcast holds because the element was created as a C just before. The
    // character is not added to a manager list here.
    template <class C = NPC>
    C* Place(int32_t type, const vector3d& at) {
        characters_.push_back(std::make_unique<C>(false));
        C* c = static_cast<C*>(characters_.back().get());
        c->SetMetaType(type);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->SetPosition(at);
        c->sceneNode->updateAbsoluteTransformation(0);
        c->flags |= LevelObject::kFlagActive;
        // Wider than the 300, 1000 and 2000 units at which the table's cases place the player.
        c->m_guardDetectionRadius = 5000.0f;
        return c;
    }
    NPC* Npc(const vector3d& at = {}, bool police = false) { return Place<NPC>(police ? copType_ : pedType_, at); }
    // Makes a plain Character, not an NPC, and installs it as the global player. A later call
    // replaces the player, while the earlier one lives on in characters_; without such a call the
    // player of the previous case stays in place.
    Character* MakePlayer(const vector3d& at) {
        Character* p = Place<Character>(pedType_, at);
        p->name = "hero";
        p->m_faction = FactionsManager::kPlayer;
        SetPlayerObject(p);
        return p;
    }
    // A negative type means a car. Only the seat count is set, so a case that needs a mounted
    // weapon or an occupant adds it afterwards.
    TestVehicle* Vehicle(int32_t seats, const vector3d& at, int32_t type = -1) {
        vehicles_.push_back(std::make_unique<TestVehicle>());
        TestVehicle* v = vehicles_.back().get();
        v->SetMetaType(type >= 0 ? type : carType_);
        v->sceneNode = new quarra::CEmptySceneNode(-1);
        v->SetPosition(at);
        v->SetSeatCount(seats);
        v->m_health = 1000;
        return v;
    }
    // Writes both sides of the link, the character's vehicle and seat and the seat's occupant. It
    // does not empty a seat the character held before; the caller does that.
    static void Seat(Character* c, TestVehicle* v, int32_t seat) {
        c->m_currentVehicle = v;
        c->m_seat = seat;
        c->m_stateFlags |= W::kStateSeated;
        v->GetSeat(seat)->occupant = c;
    }
    // A gun in hand: weapon 3, with a clip of `clip` rounds.
    static Weapon* Arm(Character* c, int32_t clip) {
        // The inventory is given back in the fixture's destructor.
        c->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        c->m_weapons->selectByIndex = true;
        Weapon* gun = WeaponManager::GetInstance()->GetWeapon(3, *c->m_weapons);
        WeaponManager::GetInstance()->SelectWeapon(c, 3, *c->m_weapons);
        c->m_weaponIndex = 3;
        // The weapon may be null; its clip is then left alone and null is returned. The guard case
        // asserts hasFirearm before it goes on.
        if (gun) {
            gun->weaponFlags &= ~Weapon::kFlagMelee;
            gun->clip = clip;
        }
        return gun;
    }
    // With several bits in the mask, one that is set is enough.
    static bool Wants(const Character* c, uint32_t bit) { return (c->m_wantFlags & bit) != 0; }

    // Starts well above 0: the cover case subtracts 10000 from the unsigned time without wrapping,
    // and an m_alertTime of 0, which stands for no alert, cannot be mistaken for a real time.
    gameclock::ScopedClock clock_{100000};
    int32_t pedType_ = -1, copType_ = -1, boatType_ = -1, carType_ = -1;
    std::vector<std::unique_ptr<Character>> characters_;
    std::vector<std::unique_ptr<TestVehicle>> vehicles_;
};

// The cases run in order on one fixture, so the clock, the wanted level, the player and all
// characters made so far carry over; a case sets up what it depends on. A failed ASSERT leaves
// only its own lambda, and the next case still runs.
TEST_F(NpcState, DecisionTable) {
    struct Case {
        const char* what;
        std::function<void(NpcState&)> run;
    };
    const Case cases[] = {
        {"a scared follower stops following and does nothing else in step 2",
         [](NpcState& t) {
             Character* leader = t.Place<Character>(t.pedType_, {5000, 0, 0});
             NPC* npc = t.Npc();
             npc->m_followTarget = leader;
             // Set beforehand, so the check below proves that the step clears it.
             npc->m_stateFlags |= W::kStateWantToFollowTarget;
             npc->m_isScared = true;
             npc->updateState();
             EXPECT_FALSE(npc->m_stateFlags & W::kStateWantToFollowTarget);
             EXPECT_FALSE(npc->m_stateFlags & W::kStateRunForward) << "a far leader would have it run";
             EXPECT_EQ(npc->m_wantFlags & (W::kWantEnterVehicle | W::kWantHijackVehicle), 0u);
             // Not scared, the same far leader makes it run.
             npc->m_isScared = false;
             // Neither the follow target nor the flag is set again: taking the fear away must be
             // enough to resume following. This also shows that the distance of 5000 does call for
             // running, which gives the earlier negative check its meaning.
             npc->updateState();
             EXPECT_TRUE(npc->m_stateFlags & W::kStateRunForward);
         }},
        {"a follower whose leader drives a full vehicle, and who has none, looks for one",
         [](NpcState& t) {
             Character* leader = t.Place<Character>(t.pedType_, {300, 0, 0});
             // One seat, taken by the leader, makes the car full.
             TestVehicle* car = t.Vehicle(1, {300, 0, 0});
             Seat(leader, car, 0);
             NPC* npc = t.Npc();
             npc->m_followTarget = leader;
             npc->updateState();
             EXPECT_TRUE(Wants(npc, W::kWantEnterVehicle));
             EXPECT_TRUE(Wants(npc, W::kWantHijackVehicle));
             EXPECT_EQ(npc->m_targetVehicle, nullptr) << "none of its own nearby";
             // With a free seat it goes to the leader's vehicle instead.
             TestVehicle* bus = t.Vehicle(2, {300, 0, 0});
             // Seat does not vacate the old place, so the leader is taken out of the car by hand
             // before it moves to the bus, where seat 1 stays free.
             car->GetSeat(0)->occupant = nullptr;
             Seat(leader, bus, 0);
             // A fresh follower, so no wish left from the first step can satisfy the checks.
             NPC* other = t.Npc();
             other->m_followTarget = leader;
             // Its seats have no doors: the step's vehicle handling drops the target again, the
             // wish to get in stays.
             other->updateState();
             EXPECT_TRUE(Wants(other, W::kWantEnterVehicle));
             EXPECT_FALSE(Wants(other, W::kWantHijackVehicle));
             EXPECT_FALSE(other->m_stateFlags & W::kStateWantToDrive);
         }},
        {"police deadly force by wanted level and vehicle",
         [](NpcState& t) {
             t.MakePlayer({1000, 0, 0});
             struct Force {
                 const char* what;
                 int32_t level;
                 int32_t vehicle; // 0 on foot, 1 unarmed car, 2 armed car, 3 boat
                 bool deadly;
             };
             // A vehicle outweighs the level: an unarmed car rules deadly force out even at level
             // 2, while an armed car or a boat allows it already at level 1. On foot the level
             // decides, no at 1 and yes at 2.
             for (const Force& f : {Force{"level 1 on foot", 1, 0, false}, Force{"level 1 in an unarmed car", 1, 1, false},
                                    Force{"level 1 in an armed car", 1, 2, true}, Force{"level 1 in a boat", 1, 3, true},
                                    Force{"level 2 on foot", 2, 0, true}, Force{"level 2 in an unarmed car", 2, 1, false}}) {
                 SCOPED_TRACE(f.what);
                 WantedLevelManager::GetInstance()->SetWantedLevel(f.level);
                 NPC* cop = t.Npc({}, true);
                 if (f.vehicle) {
                     TestVehicle* v = t.Vehicle(2, {}, f.vehicle == 3 ? t.boatType_ : t.carType_);
                     if (f.vehicle == 2) v->m_mountedWeapon = Weapon::CreateMountedWeapon(3);
                     // Seat 1 makes the officer a passenger; seat 0 stays empty.
                     Seat(cop, v, 1);
                 }
                 // The deadly force bit starts set, so the rows expecting false, such as level 2
                 // in an unarmed car, pass only if the step clears it.
                 cop->m_wantFlags |= W::kWantTakeCover | W::kWantUseDeadlyForce;
                 cop->updateState();
                 EXPECT_TRUE(Wants(cop, W::kWantAttack)) << "the player is in sight";
                 EXPECT_EQ(cop->m_target, GetPlayerObject());
                 EXPECT_EQ(Wants(cop, W::kWantUseDeadlyForce), f.deadly);
             }
         }},
        {"police keep after a hidden player while located, and give up 30 s after the last sighting",
         [](NpcState& t) {
             Character* player = t.MakePlayer({1000, 0, 0});
             WantedLevelManager* wanted = WantedLevelManager::GetInstance();
             wanted->SetWantedLevel(1);
             // Each pass takes a new officer and shows the player first, since the pass before
             // left it hidden. The clock is not turned back: the first pass runs from 100000 to
             // 145000, and the second counts from there.
             for (bool located : {true, false}) {
                 SCOPED_TRACE(located ? "located" : "not located");
                 player->m_stealthed = false;
                 NPC* cop = t.Npc({}, true);
                 const uint32_t seen = t.clock_.now;
                 cop->updateState();
                 ASSERT_TRUE(Wants(cop, W::kWantAttack));
                 player->m_stealthed = true;
                 wanted->playerLocated = located;
                 t.clock_.now = seen + 29999;
                 cop->updateState();
                 EXPECT_TRUE(Wants(cop, W::kWantAttack));
                 t.clock_.now = seen + 30000;
                 cop->updateState();
                 // The outcome is read only after a second step 15000 ms later, so the test does
                 // not claim that the attack ends at exactly 30000.
                 t.clock_.now = seen + 45000;
                 cop->updateState();
                 EXPECT_EQ(Wants(cop, W::kWantAttack), located);
                 wanted->playerLocated = false;
             }
         }},
        {"an attack without a target expires after 15 s for a character that fights back",
         [](NpcState& t) {
             NPC* npc = t.Npc();
             // The field that a record's fightsBack value ends up in, see NpcRules::ApplyRecord.
             npc->m_forceScriptedRole = true;
             npc->m_wantFlags |= W::kWantAttack;
             const uint32_t start = t.clock_.now;
             npc->updateState();
             // The first step that finds the attack without a target stamps the time. The step at
             // 14999 must not stamp it anew, or the one at 15000 would not expire.
             EXPECT_EQ(npc->m_alertTime, start);
             t.clock_.now = start + 14999;
             npc->updateState();
             EXPECT_TRUE(Wants(npc, W::kWantAttack));
             t.clock_.now = start + 15000;
             npc->updateState();
             EXPECT_FALSE(Wants(npc, W::kWantAttack));
             EXPECT_EQ(npc->m_alertTime, 0u);
         }},
        {"a guard beyond its zone while attacking runs back and does not re-detect the player that frame",
         [](NpcState& t) {
             Character* player = t.MakePlayer({300, 0, 0});
             NPC* guard = t.Npc();
             guard->m_faction = FactionsManager::kSyndicate;
             Arm(guard, 10);
             ASSERT_TRUE(guard->hasFirearm());
             guard->m_guardProximityRadius = 1000;
             guard->setGuard(500.0f, true);
             guard->m_post->sceneNode = new quarra::CEmptySceneNode(-1);
             guard->m_post->SetPosition({0, 0, 0});
             guard->m_wantFlags |= W::kWantAttack;
             // 700 from the post is 200 beyond the zone of 500, yet only 400 from the player and
             // so within the proximity radius of 1000. Only the leash keeps the guard from taking
             // the player as its target again.
             guard->SetPosition({700, 0, 0});
             guard->updateState();
             EXPECT_FALSE(Wants(guard, W::kWantAttack));
             EXPECT_TRUE(guard->m_stateFlags & W::kStateRunForward);
             EXPECT_NE(guard->m_target, player);
             // Back at the post it sees the player in its zone.
             guard->SetPosition({0, 0, 0});
             guard->updateState();
             EXPECT_TRUE(Wants(guard, W::kWantAttack));
             EXPECT_TRUE(Wants(guard, W::kWantUseDeadlyForce));
             EXPECT_EQ(guard->m_target, player);
         }},
        {"a provoked civilian becomes scared; one that fights back attacks",
         [](NpcState& t) {
             NPC* civilian = t.Npc();
             civilian->m_targetIsEnemy = true;
             civilian->updateState();
             EXPECT_TRUE(civilian->m_isScared);
             // The step uses the provocation up, so one event does not count again in the next
             // frame.
             EXPECT_FALSE(civilian->m_targetIsEnemy);
             EXPECT_FALSE(Wants(civilian, W::kWantAttack));
             NPC* fighter = t.Npc();
             fighter->m_forceScriptedRole = true;
             fighter->m_targetIsEnemy = true;
             fighter->updateState();
             EXPECT_FALSE(fighter->m_isScared);
             EXPECT_TRUE(Wants(fighter, W::kWantAttack));
         }},
        {"the cover cycle never pops out while the weapon must reload",
         [](NpcState& t) {
             for (int32_t clip : {0, 6}) {
                 SCOPED_TRACE(clip);
                 NPC* npc = t.Npc();
                 Arm(npc, clip);
                 npc->m_inCover = true;
                 npc->m_coverStance = 1;
                 npc->m_coverShotsMax = 0; // one shot: a zero from the record must not divide
                 npc->m_coverPeekPeriod = 0;
                 // Ten seconds in cover with a peek period of 0 means that time does not hold the
                 // NPC back; only the empty clip can.
                 npc->m_coverEnterTime = t.clock_.now - 10000;
                 npc->m_wantFlags |= W::kWantAttack | W::kWantCover;
                 npc->updateState();
                 EXPECT_EQ(Wants(npc, W::kWantCover), clip == 0) << "pops out only with rounds";
                 if (clip) {
                     // A bound of 0 draws one shot and no peek time, whatever the random number,
                     // as CoverShotsDraw and CoverPeekDraw give for it.
                     EXPECT_EQ(npc->m_coverShotsLeft, 1);
                     EXPECT_EQ(npc->m_coverPeekTime, 0);
                 }
             }
         }},
        {"the pursuit manoeuvre against a seated target far ahead is drawn",
         [](NpcState& t) {
             WantedLevelManager::GetInstance()->SetWantedLevel(2);
             Character* player = t.MakePlayer({2000, 0, 0});
             Seat(player, t.Vehicle(1, {2000, 0, 0}), 0);
             for (unsigned seed : {1u, 7u, 12345u}) {
                 SCOPED_TRACE(seed);
                 NPC* cop = t.Npc({}, true);
                 Seat(cop, t.Vehicle(2, {}), 0);
                 cop->m_stateFlags |= W::kStateWantToDrive | W::kStateDriveReckless;
                 // Seeding twice with the same value lets the test predict the draw. This relies
                 // on the manoeuvre taking the first std::rand() of the step: another call before
                 // it in updateState would shift the result. The officer is made and seated before
                 // the second seeding, so its setup cannot use up a number.
                 std::srand(seed);
                 const int32_t expected = NpcRules::PursuitManeuverDraw(std::rand());
                 std::srand(seed);
                 cop->updateState();
                 ASSERT_TRUE(cop->m_isAlerted);
                 EXPECT_EQ(cop->getDriveManoeuvre(), expected);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(*this);
    }
}

} // namespace

namespace {

// Adds the data folder and file system that loading a level needs. These members are built after
// the NpcState part and destroyed before its destructor runs.
class NpcCrowd : public NpcState {
public:
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

// A hundred NPCs of a level the level writer made, all within 2000 units of the player: ten
// police attack the wanted player, the others walk a loop; a thousand frames of their whole
// frame step (corpse fade, cover poll, the decision step, the character's frame, the fade-in).
TEST_F(NpcCrowd, AHundredNpcsNearThePlayerRunAThousandFrames) {
    constexpr int kCrowd = 100;
    constexpr int kPolice = 10;
    std::string json = R"({"records": [{"type": "path", "name": "loop", "flags": 1,
        "points": [[0, 0, 0], [2000, 0, 0], [2000, 2000, 0], [0, 2000, 0]]})";
    for (int k = 0; k < kCrowd; ++k) {
        const bool police = k < kPolice;
        // A grid of ten by ten, 200 apart: k = 57 stands at (1400, 1000). The police are the first
        // row, at y = 0. The farthest, k = 0, is about 1414 from the player, inside the detection
        // radius of 3000.
        json += ", {\"type\": \"npc\", \"flags\": 1, \"name\": \"" + std::string(police ? "cop_" : "ped_") +
                std::to_string(k) + "\", \"position\": [" + std::to_string(200 * (k % 10)) + ", " +
                std::to_string(200 * (k / 10)) + ", 0], \"npc\": {\"health\": 100, \"faction\": " +
                (police ? "2" : "1") +
                R"(, "weaponIndex": 3, "firingRate": 0.5, "burstLengths": [100, 300], "burstWaits": [200, 400],
                   "guardDetectionRadius": 3000.0, "guardDetectionAngle": 60.0, "cash": 20}})";
    }
    json += "]}";
    std::string out;
    ASSERT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(app_.data() + "/crowd.bin") + " -",
                                  json, &out))
        << out;
    // The tool wrote the file into app_.data(), and the relative name has to resolve to that same
    // folder.
    manager->LoadLevelObjects("./crowd.bin");
    // The cast gives null for a missing object as well as for one of another class, and the
    // assertion stops on both.
    Path* loop = dynamic_cast<Path*>(manager->FindObject("loop", false));
    ASSERT_NE(loop, nullptr);
    Character* player = MakePlayer({1000, 1000, 0});
    WantedLevelManager::GetInstance()->SetWantedLevel(2);

    std::vector<NPC*> crowd;
    for (int k = 0; k < kCrowd; ++k) {
        const std::string name = (k < kPolice ? "cop_" : "ped_") + std::to_string(k);
        NPC* npc = AsNPC(manager->FindObject(name.c_str(), false));
        // Stops at a missing NPC, so crowd[k] stays the k-th record and the first ten entries are
        // the police.
        ASSERT_NE(npc, nullptr) << name;
        crowd.push_back(npc);
    }
    for (int k = 0; k < kCrowd; ++k) {
        NPC* npc = crowd[size_t(k)];
        npc->Activate();
        if (k < kPolice) {
            // The police get their wish and target directly, so the run starts in mid-attack and
            // tests whether they keep it.
            npc->m_wantFlags |= W::kWantAttack;
            npc->m_target = player;
        } else {
            npc->setPath(loop, true, false, false, 0, 0);
            npc->startPath();
        }
    }
    // A thousand frames of 16 ms make 16 s, just past the 15 s after which an attack without a
    // target expires. The clock moves before the updates, so the whole crowd sees the same time
    // within a frame.
    for (int frame = 0; frame < 1000; ++frame) {
        clock_.now += 16;
        for (NPC* npc : crowd) npc->Update(16);
    }
    int attacking = 0;
    for (int k = 0; k < kCrowd; ++k) {
        NPC* npc = crowd[size_t(k)];
        EXPECT_FALSE(npc->IsDead()) << k;
        if (k < kPolice) attacking += Wants(npc, W::kWantAttack) && npc->m_target == player;
    }
    EXPECT_EQ(attacking, kPolice) << "the police keep after the player in sight";
    // The loaded NPCs are not in characters_, so the fixture's destructor does not reach their
    // inventories and they are given back here.
    for (NPC* npc : crowd) {
        if (npc->m_weapons) WeaponManager::GetInstance()->ReleaseInventory(npc->m_weapons);
        npc->m_weapons = nullptr;
    }
}

} // namespace
