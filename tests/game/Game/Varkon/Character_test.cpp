// The character object: what a new one holds, its lifecycle (activation, Init, despawn and the
// despawn reset), loading from a written spawn record, the pooled effects on its body and the
// releases that must never give a node back twice.
#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Transformation.h"
#include "Game/World/World.h"

#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../GameDataKit.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/PresentationKit.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace presenttest;
using quarra::vector3d;

// A character that counts its Init runs.
class CountingCharacter : public Character {
public:
    // The argument is the same one the fixture's own characters get. CountingCharacter objects
    // live on the test's stack, so nothing else may delete them.
    CountingCharacter() : Character(false) {}
    // Init is virtual, so the run that Activate starts lands here first. The count goes up before
    // the real Init, and the base call must stay: without it the character would get neither its
    // health nor its inventory.
    void Init() override {
        ++inits;
        Character::Init();
    }
    int inits = 0;
};

// Fixture for all tests here, built on Presentation. It owns each character that is put into made_
// and hands out two metatypes, registered on first use. Characters a test makes on the stack or
// deletes itself must stay out of made_, or they would be freed twice.
class CharacterTest : public Presentation {
protected:
    CharacterTest() {
        // The tests hang nodes under the world's root, so one has to exist. When there is none,
        // this call is relied on to provide it, which is why root_ is read only afterwards.
        if (!World::GetInstance()->GetRootNode()) World::GetInstance()->ReleaseDeviceObjects();
        root_ = World::GetInstance()->GetRootNode();
        // The particle slots are static to Character and would carry over from the test before.
        // They are forgotten here and again in the destructor, so a test that wants effects has to
        // call WithParticles itself.
        Character::ForgetParticles();
    }
    ~CharacterTest() override {
        // The characters go before the physics world, since one may still point at a body in it.
        // The loop frees raw pointers, so a test must not delete a character that it left in
        // made_.
        for (Character* c : made_) delete c;
        made_.clear();
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        Character::ForgetParticles();
    }

    // A character of the metatype "ped" (kind 0) or "hero" (the player's kind). Both are made
    // at once: a metatype added later would move the table under the characters made before.
    Character* Make(int32_t kind = 0) {
        // An index of -1 means that neither metatype is registered yet. Later calls in the same
        // test reuse both indexes, so a flag set on the metatype of one "ped" holds for every
        // other "ped" of that test.
        if (pedType_ < 0) {
            pedType_ = AddMetaType("ped", 0);
            heroType_ = AddMetaType("hero", Character::kPlayerKind);
        }
        // Any kind other than kPlayerKind gives the "ped" metatype, not just 0.
        const int32_t type = kind == Character::kPlayerKind ? heroType_ : pedType_;
        auto* c = new Character(false);
        made_.push_back(c);
        c->name = "ped_1";
        c->SetMetaType(type);
        return c;
    }
    // Pools for the particle files: every take makes an animated node.
    void WithParticles() {
        // The maker builds animated nodes because the effect tests read the loop setting of each
        // node's clip through ClipOf.
        SceneNodeManager::GetInstance()->SetModelMaker([](const std::string& file) { return AnimatedNode(file); });
        Character::LoadParticles();
    }
    // A body in a physics world, with its user record, and physics attributes over it.
    static void GiveBody(Character* c) {
        // The physics world is made on demand and shared by all bodies of the test; the fixture's
        // destructor takes it down.
        if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
        // The record is on the heap because the body keeps its address in userData long after this
        // function returns.
        auto* record = new BodyUserRecord;
        record->owner = c;
        ph::BodyDef def;
        def.type = ph::kDynamicBody;
        def.userData = record;
        c->m_body = PhysicMgr::GetWorld()->CreateBody(&def);
        // The attributes wrap an existing body, so the body has to be created first.
        c->physicAttributes = new PhysicAttributes(1, c->m_body, false);
    }

    RefPtr<quarra::ISceneNode> root_;
    std::vector<Character*> made_;
    // Both indexes are set together in Make, so testing pedType_ alone is enough there.
    int32_t pedType_ = -1;
    int32_t heroType_ = -1;
};

// Finds the registry entry by comparing the text of the names, one entry after the other. Returns
// null when no type of that name is registered, which callers have to check before they use the
// factories in it.
const ObjectTypeEntry* CharacterEntry() {
    ObjectTypeRegistry& types = GetObjectTypes();
    for (int32_t i = 0; i < types.Count(); ++i)
        if (std::string(types.At(i)->name) == "Character") return types.At(i);
    return nullptr;
}

TEST_F(CharacterTest, ANewCharacterByNameAndTheSimpleQueries) {
    const ObjectTypeEntry* entry = CharacterEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeId, Character::kTypeId);
    LevelObject* object = entry->create(0);
    ASSERT_NE(object, nullptr);
    // Stored before the checks that follow, so the object is freed even when an ASSERT ends the
    // test early.
    made_.push_back(static_cast<Character*>(object));
    Character* c = AsCharacter(object);
    ASSERT_EQ(c, object);
    EXPECT_STREQ(c->GetTypeRecord()->name, "Character");
    EXPECT_EQ(c->GetTypeRecord()->parent, &LevelObject::kTypeRecord);

    EXPECT_EQ(c->GetHealth(), 100);
    EXPECT_EQ(c->GetMaxHealth(), 100);
    EXPECT_EQ(c->getCurrentVehicle(), nullptr);
    EXPECT_EQ(c->m_weapons, nullptr) << "no inventory until Init";
    EXPECT_EQ(c->m_doorIndex, -1);
    EXPECT_EQ(c->m_arrivalDistance, 100);
    EXPECT_EQ(c->m_killTimer, -1);
    EXPECT_EQ(c->GetRatingValue(), 100);
    ASSERT_NE(c->GetPost(), nullptr);
    ASSERT_NE(c->getBehavior(), nullptr);
    EXPECT_EQ(c->m_animator.m_owner, c);
    // effectNodes is a list of pointers to the handles in m_effects, in the same order: entry
    // kFxSkulls2 points at handle kFxSkulls2. The level object's release pass and the character's
    // own releases therefore work on the same handles.
    EXPECT_EQ(c->effectNodes.size(), size_t(Character::kEffectCount));
    EXPECT_EQ(c->effectNodes[Character::kFxSkulls2], &c->m_effects[Character::kFxSkulls2]);

    EXPECT_FALSE(IsPlayer(c));
    SetPlayerObject(c);
    EXPECT_TRUE(IsPlayer(c));
    SetPlayerObject(nullptr);
    // With no player set, the stored player is null as well. A bare comparison would call null the
    // player, so IsPlayer has to rule null out.
    EXPECT_FALSE(IsPlayer(nullptr));

    EXPECT_FALSE(c->IsDead());
    c->m_stateFlags |= Character::kStateDying;
    EXPECT_TRUE(c->IsDead()) << "dying counts before the death animation ends";
    EXPECT_TRUE(c->IsDestroyed());
    c->flags |= LevelObject::kFlagActive;
    EXPECT_TRUE(c->IsInWorld()) << "a dying character is still in the world";
    // Dying is set and dead is clear at this point, so the exclusive or swaps them in one step:
    // dying goes off and dead comes on. The active flag stays set, which leaves the dead bit as
    // the reason for being out of the world.
    c->m_stateFlags ^= Character::kStateDying | Character::kStateDead;
    EXPECT_FALSE(c->IsInWorld()) << "a dead character is out of the world";
    c->flags &= ~LevelObject::kFlagActive;

    // Without a vehicle the forwards do nothing; the secondary input is stored in any case.
    c->accelerateVehicle(1.0f);
    c->setVehicleSecondaryInput(0.25f);
    EXPECT_EQ(c->m_secondaryInput, 0.25f);
    // setVehicle links the character to the car but fills none of its seats. That is why the
    // throttle of 0.75 is refused below, while brake, steering and lean still reach the car.
    TestVehicle car;
    c->setVehicle(&car);
    c->accelerateVehicle(0.75f);
    c->brakeVehicle(0.5f);
    c->setVehicleInput(true, 0.3f);
    c->setVehicleSecondaryInput(-0.2f);
    EXPECT_EQ(car.m_accelerate, 0.0f) << "the vehicle takes a throttle from its driver seat only";
    EXPECT_EQ(car.m_brakeForce, 0.5f);
    EXPECT_EQ(car.m_steerAmount, 0.3f);
    EXPECT_EQ(car.m_lean, -0.2f);
    EXPECT_EQ(car.m_driveFlags & (Vehicle::kDriveThrottle | Vehicle::kDriveBrake), Vehicle::kDriveBrake)
        << "braking takes the throttle bit away";
    // The vehicle's speed is in metres per second and GetSpeed answers in kilometres per hour: 10
    // * 3.6 = 36. Until the seated bit is set, the character's own m_speedKmh of 5 is the answer.
    car.m_speed = 10.0f;
    c->m_speedKmh = 5.0f;
    EXPECT_EQ(c->GetSpeed(), 5.0f) << "not seated yet";
    c->m_stateFlags |= Character::kStateSeated;
    EXPECT_FLOAT_EQ(c->GetSpeed(), 36.0f) << "the vehicle's speed while seated";
    // The character lives on until the fixture's destructor, the car only until the end of this
    // test, so the link has to be cut here.
    c->setVehicle(nullptr);

    // The hold flag hides and shows the node.
    c->sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    c->HideNode();
    EXPECT_TRUE(c->m_stateFlags & Character::kStateHold);
    EXPECT_FALSE(c->sceneNode->isVisible());
    c->ShowNode();
    EXPECT_TRUE(c->sceneNode->isVisible());
}

TEST_F(CharacterTest, ActivationRunsInitOnceAndAnInactiveDeactivationDoesNothing) {
    const int32_t type = AddMetaType("cop");
    CountingCharacter c;
    c.SetMetaType(type);
    // A base of 80 differs from the 100 of a new character, so the health read after activation
    // shows that Init copied it from m_baseMaxHealth.
    c.m_baseMaxHealth = 80;

    c.Deactivate();
    EXPECT_EQ(c.inits, 0);
    EXPECT_EQ(c.m_weapons, nullptr) << "an inactive character is not reset";

    c.Activate();
    EXPECT_EQ(c.inits, 1);
    EXPECT_EQ(c.GetHealth(), 80);
    EXPECT_NE(c.m_weapons, nullptr) << "Init gives the inventory";
    // These three values tell Init apart from what each activation does. Health must stay at 7, as
    // Init would put it back to 80, while the want flags and m_timedFlag are reset even when the
    // character is already active.
    c.m_health = 7;
    c.m_wantFlags = Character::kWantAttack;
    c.m_timedFlag = false;
    c.Activate();
    EXPECT_EQ(c.inits, 1) << "a second activation runs no Init";
    EXPECT_EQ(c.GetHealth(), 7);
    EXPECT_EQ(c.m_wantFlags, 0u);
    EXPECT_TRUE(c.m_timedFlag);

    c.Deactivate();
    EXPECT_FALSE(c.IsActive());
    EXPECT_EQ(c.m_weapons, nullptr) << "leaving gives the inventory back";
    c.Activate();
    EXPECT_EQ(c.inits, 2) << "activated again after a deactivation";
    c.Deactivate();
    // The character is on the stack, so the manager's list must let go of it before it is
    // destroyed.
    manager->RemoveFromList(&c);
}

TEST_F(CharacterTest, CreateFromAWrittenSpawnRecordCopiesTheRespectAndMarksTheMetatype) {
    const int32_t type = AddMetaType("thug");
    const std::string path = app_.data() + "/thug.bin";
    std::string out;
    // The level data tool writes the record from this JSON, so the test reads the bytes the real
    // writer makes. The tool's output is collected in out and shown if the run fails.
    ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(path) + " -",
                                  R"({"kind": 1, "name": "thug_7", "flags": 3, "param3": 250, "position": [10, 20, 30]})",
                                  &out))
        << out;
    leveltest::ByteStream bytes(kztest::readFile(path));
    DataStream stream(&bytes, 0);
    LevelObject* object = CharacterEntry()->createFromStream(stream, 1);
    ASSERT_NE(object, nullptr);
    Character* c = AsCharacter(object);
    ASSERT_NE(c, nullptr);
    made_.push_back(c);
    // The fixture deletes this character through made_, so an unload must not delete it as well.
    c->deleteOnUnload = false;
    EXPECT_EQ(c->name, "thug_7");
    // The JSON names no metatype: the object called "thug_7" ends up with the metatype "thug"
    // registered above.
    EXPECT_EQ(c->metaTypeIndex, type);
    // For a character, the record's general param3 is the respect given for the kill; 250 comes
    // through unchanged.
    EXPECT_EQ(c->m_killRespect, 250);
    EXPECT_TRUE(manager->metaTypes[size_t(type)].HasKind(1)) << "characters are marked in their metatype";
}

TEST_F(CharacterTest, InitPutsEveryStepBackToItsSpawnState) {
    Character* c = Make();
    // 120 is neither the default of 100 nor a value set in a case below, so health can only return
    // to it through m_baseMaxHealth.
    c->m_baseMaxHealth = 120;
    // One group of fields: away moves them off their spawn values and back tells whether Init
    // restored them. A field added to Init belongs in both, since a field that away leaves alone
    // would pass without being tested.
    struct Case {
        const char* what;
        std::function<void(Character&)> away;
        std::function<bool(const Character&)> back;
    };
    // Gives an address for pointer fields that need to be non-null. No Path or LevelObject lives
    // there, so Init may overwrite these pointers but must not follow them.
    int dummy = 0;
    auto* anything = reinterpret_cast<Path*>(&dummy);
    auto* other = reinterpret_cast<LevelObject*>(&dummy);
    const Case cases[] = {
        {"movement",
         [&](Character& x) {
             x.m_hasDestination = x.m_pathFailed = x.m_pathLoop = x.m_pathPingPong = true;
             x.m_pathKeepAtEnd = x.m_pathReverse = true;
             // Both paths and the move target must simply be dropped. The index returns to -1, not
             // 0, because 0 is a real point of a path.
             x.m_path = x.m_nextPath = anything;
             x.m_pathSpeedMode = 2;
             x.m_pathWait = 9;
             x.m_pathIndex = 4;
             x.m_moveTarget = other;
             x.m_resetValue = 3;
             x.m_driveManoeuvre = 5;
             // Zero is the changed value here, because the spawn value of m_crashCorrectState is
             // 2.
             x.m_crashCorrectState = 0;
             x.m_fallState = 6;
             x.m_fallDistance = 40.0f;
         },
         [](const Character& x) {
             return !x.m_hasDestination && !x.m_pathFailed && !x.m_pathLoop && !x.m_pathPingPong &&
                    !x.m_pathKeepAtEnd && !x.m_pathReverse && !x.m_path && !x.m_nextPath && x.m_pathSpeedMode == 0 &&
                    x.m_pathWait == 0 && x.m_pathIndex == -1 && !x.m_moveTarget && x.m_resetValue == 0 &&
                    x.m_driveManoeuvre == 0 && x.m_crashCorrectState == 2 && x.m_fallState == 0 &&
                    x.m_fallDistance == 0.0f;
         }},
        {"animation",
         [](Character& x) {
             x.m_animEndAction = 43;
             x.m_animEndOnInterrupt = true;
             x.m_animEndDone = false;
             // The request and the two queued entries are reset as well. They do not go to plain
             // zero: the clip becomes -1, the speed 1, the blend time 125 and the request's root
             // motion 6, so clearing the memory would not do.
             x.m_animator.m_request.clip = 12;
             x.m_animator.m_request.speed = 3.0f;
             x.m_animator.m_queued[0].clip = 5;
             x.m_animator.m_queued[1].blendTime = 0;
         },
         [](const Character& x) {
             const CharacterAnimator& a = x.m_animator;
             return x.m_animEndAction == -1 && !x.m_animEndOnInterrupt && x.m_animEndDone && a.m_request.clip == -1 &&
                    a.m_request.speed == 1.0f && a.m_request.rootMotion == 6 && a.m_queued[0].clip == -1 &&
                    a.m_queued[1].blendTime == 125 && a.m_queued[1].speed == 1.0f;
         }},
        {"health and damage",
         [&](Character& x) {
             // Current and maximum health are both wrong here, and both must come back as 120. Had
             // Init copied m_maxHealth instead of the base value, the result would be 50.
             x.m_health = 3;
             x.m_maxHealth = 50;
             x.m_pendingDamage = 30;
             x.m_isKnockOut = x.m_property42 = x.m_isFallingDown = x.m_isGettingUp = x.m_airborne = true;
             x.m_lyingTime = 900;
             x.m_lastDamageKind = 7;
         },
         [](const Character& x) {
             return x.m_health == 120 && x.m_maxHealth == 120 && x.m_pendingDamage == 0 && !x.m_isKnockOut &&
                    !x.m_property42 && !x.m_isFallingDown && !x.m_isGettingUp && !x.m_airborne && x.m_lyingTime == 0 &&
                    x.m_lastDamageKind == -1 && x.m_weapons != nullptr;
         }},
        {"weapon and melee",
         [](Character& x) {
             x.m_weaponEquipped = x.m_hideWeapon = x.m_aimOverride = x.m_aimRequested = x.m_aimZoom = true;
             x.m_isAiming = x.m_isShooting = x.m_meleeActive = true;
             x.m_weaponUseTime = x.m_lastFireTime = x.m_fireHoldTime = 77;
             x.m_burstTimer = x.m_burstLength = x.m_burstWait = x.m_coverShotsLeft = 4;
             x.m_climbStage = 8;
             x.m_meleeCombo = 3;
             // These four return to -1 while the combo counter and the timers return to 0. Slot
             // and attack numbers start at 0, so a zero would name a real one.
             x.m_meleeAttack = x.m_meleeHitCount = x.m_meleeQueued = x.m_meleeTargetSlot = 2;
         },
         [](const Character& x) {
             return !x.m_weaponEquipped && !x.m_hideWeapon && !x.m_aimOverride && !x.m_aimRequested && !x.m_aimZoom &&
                    !x.m_isAiming && !x.m_isShooting && !x.m_meleeActive && x.m_weaponUseTime == 0 &&
                    x.m_lastFireTime == 0 && x.m_fireHoldTime == 0 && x.m_burstTimer == 0 && x.m_burstLength == 0 &&
                    x.m_burstWait == 0 && x.m_coverShotsLeft == 0 && x.m_climbStage == 0 && x.m_meleeCombo == 0 &&
                    x.m_meleeAttack == -1 && x.m_meleeHitCount == -1 && x.m_meleeQueued == -1 &&
                    x.m_meleeTargetSlot == -1;
         }},
        {"state",
         [](Character& x) {
             // Every bit is set on purpose: Init must clear the whole word, so no state flag, a
             // newly added one included, lasts through a spawn.
             x.m_stateFlags = 0xFFFFFFFFu;
             x.m_stateFlags2 = 0xF;
             x.flags |= Character::kObjectClearedByInit;
             x.m_wantFlags = 0x3FE;
             x.m_attackRequested = false;
             x.m_targetIsEnemy = x.m_isScared = x.m_designatedDriver = x.m_lightBody = x.m_inSeatTransition = true;
             x.m_isScripted = x.m_forceScripted = x.m_isWaitingForABeating = x.m_property103 = x.m_property104 = true;
             // The spawn value of these flags is true, so they are the ones put to false here. The
             // next two lines do the same for the combat permissions.
             x.m_timedFlag = x.m_isHijackable = x.m_isThrowableOutOfVehicle = false;
             x.m_canFight = x.m_canFightPlayer = x.m_canCombatMove = false;
             x.m_canUseVehiclesInCombat = x.m_canUseCoversInCombat = false;
             x.m_knockDirection = 7;
             x.m_cannotLoseTarget = true;
             // The fade values do not return to zero: the death fade time becomes -5000 and the
             // remaining fade-in 1000, with the fade-in itself switched off.
             x.m_deathFadeTimeMs = 200;
             x.m_fadeInLeftMs = 3;
             x.m_fadeInActive = true;
             x.m_engageDistance = 900;
             x.m_seat = 2;
             x.m_doorIndex = 1;
             x.m_randomAnimBase = 20;
             x.m_randomAnimCount = 4;
             // The four defaults are input to Init and are not reset. Init copies them to the
             // fields used in play, so a default detection radius of 700 must show up as
             // m_guardDetectionRadius 700, and the angle of 45 as m_guardDetectionAngle.
             x.m_defaultGuardZoneRadius = 500.0f;
             x.m_defaultGuardDetectionRadius = 700.0f;
             x.m_defaultGuardProximityRadius = 60.0f;
             x.m_defaultGuardDetectionAngle = 45.0f;
         },
         [](const Character& x) {
             return x.m_stateFlags == 0 && x.m_stateFlags2 == 0 && !(x.flags & Character::kObjectClearedByInit) &&
                    x.m_wantFlags == 0 && x.m_attackRequested && !x.m_targetIsEnemy && !x.m_isScared &&
                    !x.m_designatedDriver && !x.m_lightBody && !x.m_inSeatTransition && !x.m_isScripted &&
                    !x.m_forceScripted && !x.m_isWaitingForABeating && !x.m_property103 && !x.m_property104 &&
                    x.m_timedFlag && x.m_isHijackable && x.m_isThrowableOutOfVehicle && x.m_canFight &&
                    x.m_canFightPlayer && x.m_canCombatMove && x.m_canUseVehiclesInCombat &&
                    x.m_canUseCoversInCombat && x.m_knockDirection == 0 && !x.m_cannotLoseTarget &&
                    x.m_deathFadeTimeMs == -5000 && x.m_fadeInLeftMs == 1000 && !x.m_fadeInActive &&
                    x.m_engageDistance == 0 && x.m_seat == -1 && x.m_doorIndex == -1 && x.m_randomAnimBase == -1 &&
                    x.m_randomAnimCount == -1 && x.m_guardZoneRadius == 500.0f && x.m_guardDetectionRadius == 700.0f &&
                    x.m_guardProximityRadius == 60 && x.m_guardDetectionAngle == 45.0f;
         }},
        {"cover",
         [](Character& x) {
             // Cover has three fields whose spawn value is neither zero nor false:
             // m_coverResetReference goes back to true, the settle count to 4 and the edge index
             // to -1.
             x.m_inCover = x.m_coverLeft = x.m_coverCircular = x.m_coverSideFlipped = x.m_coverRefresh = true;
             x.m_coverResetReference = false;
             x.m_coverSettleCount = 0;
             x.m_coverEdgeIndex = -2;
             x.m_coverSideThreshold = 0.5f;
         },
         [](const Character& x) {
             return !x.m_inCover && !x.m_coverLeft && !x.m_coverCircular && !x.m_coverSideFlipped && !x.m_coverRefresh &&
                    x.m_coverResetReference && x.m_coverSettleCount == 4 && x.m_coverEdgeIndex == -1 &&
                    x.m_coverSideThreshold == 0.0f && !x.m_coverFixture;
         }},
        {"vertical follow",
         [](Character& x) {
             x.m_verticalFollow = true;
             // The nested tween has to be reset too. It returns to mode 1, direction 1 and a
             // duration of 5000 with all its values at 0; a tween left halfway would go on moving
             // the character after a respawn.
             x.m_vertical.base = 30.0f;
             x.m_vertical.offset = 12.0f;
             x.m_vertical.tween.to = 90.0f;
             x.m_vertical.tween.value = 40.0f;
             x.m_vertical.tween.progress = 0.5f;
             x.m_vertical.tween.mode = 3;
             x.m_vertical.tween.direction = -1;
             x.m_vertical.tween.duration = 10.0f;
         },
         [](const Character& x) {
             const Tween& t = x.m_vertical.tween;
             return !x.m_verticalFollow && x.m_vertical.base == 0.0f && x.m_vertical.offset == 0.0f && t.from == 0.0f &&
                    t.to == 0.0f && t.value == 0.0f && t.progress == 0.0f && t.mode == 1 && t.direction == 1 &&
                    t.duration == 5000.0f;
         }},
        {"behaviour and arrest",
         [](Character& x) {
             // Static, because the character and its controller keep these addresses after the
             // lambda has returned. The default is standing and the one in use is running, so Init
             // has to switch back to the default and leave no level on the behaviour stack.
             static Behavior standing, running;
             x.m_defaultBehavior = &standing;
             x.getBehavior()->SetBehavior(&running);
             x.getBehavior()->Update();
             x.m_isBusted = true;
         },
         [](const Character& x) {
             const BehaviorController* b = x.getBehavior();
             return x.m_defaultBehavior && b->GetBehavior() == x.m_defaultBehavior && b->GetLevelCount() == 0 &&
                    b->GetStack(0).count == 0 && !x.m_isBusted;
         }},
    };
    // All cases run on the same character, so each Init also starts from the state the Init before
    // it left behind.
    for (const Case& k : cases) {
        k.away(*c);
        c->Init();
        EXPECT_TRUE(k.back(*c)) << k.what;
    }
    for (int i = 0; i < Character::kEffectCount; ++i) EXPECT_EQ(c->m_effects[i].node, nullptr) << "effect " << i;

    // The player's follow camera goes back to its root; nobody else's Init touches the camera.
    TakeStandInCalls();
    c->Init();
    // Init has just run once without the player set, and runs once more as the player. Exactly one
    // camera call is expected from the two, so the first run must have made none. The calls of the
    // cases above were thrown away beforehand.
    SetPlayerObject(c);
    c->Init();
    SetPlayerObject(nullptr);
    std::vector<std::string> camera;
    // Looking for the text at position 0 keeps just the calls that begin with it; the other
    // recorded calls are of no interest here.
    for (const std::string& call : TakeStandInCalls())
        if (call.rfind("camera follows", 0) == 0) camera.push_back(call);
    EXPECT_EQ(camera, std::vector<std::string>{"camera follows a bone 0"});
}

// A respawned player shows the two armour parts (the skulls) while its damage pool lasts, and
// none without one.
TEST_F(CharacterTest, ARespawnedPlayerShowsItsArmourPartsWhileItsPoolLasts) {
    WithParticles();
    // 1 is the border: a single point left in the pool already shows both parts, and 0 shows
    // neither.
    for (const int32_t pool : {0, 1, 40}) {
        SCOPED_TRACE(pool);
        Player player(false);
        player.sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        root_->addChild(player.sceneNode.get());
        player.m_damagePool = pool;
        player.respawn(-5, false);
        for (const int32_t handle : {Character::kFxSkulls1, Character::kFxSkulls2})
            EXPECT_EQ(player.m_effects[handle].node != nullptr, pool > 0) << handle;
        // The pooled nodes are given back and the player's node is taken off the root by hand, as
        // the player is on the stack and the root outlives it.
        player.releaseEffects(true);
        player.sceneNode->remove();
    }
}

TEST_F(CharacterTest, TheEffectsTakeTheirNodesWhereTheyBelong) {
    WithParticles();
    struct Case {
        const char* what;
        std::function<void(Character&)> play;
        int32_t handle;
        const char* file;
        bool onCharacter;     // a child of the character's node, else of the world's root
        vector3d position;    // relative for children, absolute otherwise
        bool loop;
    };
    // No coordinate is zero, so a position relative to the character cannot be mistaken for an
    // absolute one.
    const vector3d at(300.0f, -200.0f, 50.0f);
    // The positions follow three rules. Blood goes to the point it was given, wherever the
    // character is. The two other blood bursts go to the character's own place. The splash takes x
    // and y from the character but a fixed height: at (300, -200, 50) it shows at (300, -200,
    // 140).
    const Case cases[] = {
        {"blood", [](Character& x) { x.playBloodFx(vector3d(1, 2, 3)); }, 0, "./p_blood_00.bdae", false, {1, 2, 3}, false},
        {"puddle", [](Character& x) { x.playParticleFx(1); }, 2, "./blood_puddle.bdae", true, {0, 0, 3}, true},
        {"splash", [](Character& x) { x.playParticleFx(2); }, 3, "./p_water_01.bdae", false, {300, -200, 140}, false},
        {"explosion blood", [](Character& x) { x.playParticleFx(4); }, 5, "./p_explosion_blood.bdae", false, at, false},
        {"shotgun blood", [](Character& x) { x.playParticleFx(5); }, 6, "./p_shotgun_blood.bdae", false, at, false},
        {"voodoo", [](Character& x) { x.playVoodooFx(); }, 7, "./p_voodoo.bdae", true, {0, 0, 0}, false},
        {"skulls 1", [](Character& x) { x.playSkulls(); }, 9, "./p_sculls_01.bdae", true, {0, 0, 0}, true},
        {"skulls 2", [](Character& x) { x.playSkulls(); }, 10, "./p_sculls_02.bdae", true, {0, 0, 0}, false},
    };
    for (const Case& k : cases) {
        // A fresh character for each case, so all handles start empty and whatever is found filled
        // came from this one call.
        Character* c = Make();
        c->sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        root_->addChild(c->sceneNode.get());
        c->sceneNode->setPosition(at);
        // Effects under the world's root need the character's absolute place, which follows
        // setPosition only after this update.
        c->sceneNode->updateAbsoluteTransformation(0);
        k.play(*c);
        PooledNode& h = c->m_effects[k.handle];
        ASSERT_NE(h.node, nullptr) << k.what;
        EXPECT_EQ(h.node->getName(), std::string(k.file)) << k.what;
        EXPECT_EQ(h.node->getParent(), k.onCharacter ? c->sceneNode.get() : root_.get()) << k.what;
        EXPECT_EQ(h.node->getPosition(), k.position) << k.what;
        EXPECT_TRUE(h.node->isVisible()) << k.what;
        EXPECT_EQ(ClipOf(h.node.get())->getLoop(), k.loop) << k.what;
        // No other handle may be filled. The skulls are the exception: handles 9 and 10 are taken
        // by the same call, so while one of them is tested the other is left out.
        for (int i = 0; i < Character::kEffectCount; ++i)
            if (i != k.handle && !(k.handle >= 9 && i >= 9)) {
                EXPECT_EQ(c->m_effects[i].node, nullptr) << k.what << " " << i;
            }
        c->sceneNode->remove();
    }

    // Kinds 0 and 3 and characters of other objects take nothing.
    Character* c = Make();
    c->sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    // The number of takes so far. The checks below count from here, as a needless take from a pool
    // would not show in the handles.
    const int32_t takes = SceneNodeManager::GetInstance()->GetTakes();
    c->playParticleFx(3);
    c->playParticleFx(0);
    ObjectPlayParticleFX(c, 1);
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetTakes(), takes) << "the metatype has no character flag yet";
    // Flag 1 marks the metatype as a character's. Without it ObjectPlayParticleFX ignores the
    // object, although calling playParticleFx directly needs no such flag.
    c->SetMetaTypeFlag(1);
    ObjectPlayParticleFX(c, 1);
    EXPECT_NE(c->m_effects[Character::kFxBloodPuddle].node, nullptr);
    // A second puddle while one shows does nothing.
    const RefPtr<quarra::ISceneNode> puddle = c->m_effects[Character::kFxBloodPuddle].node;
    c->playBloodPuddle();
    EXPECT_EQ(c->m_effects[Character::kFxBloodPuddle].node, puddle);
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetTakes(), takes + 1);
    // Skulls only while both handles are free.
    c->m_effects[Character::kFxSkulls2].node = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    // The second handle holds a node already, so neither part may be taken. Filling just the free
    // one would show half of the pair.
    c->playSkulls();
    EXPECT_EQ(c->m_effects[Character::kFxSkulls1].node, nullptr);
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetTakes(), takes + 1);
    // This node was made by hand and came from no pool, so the handle is simply cleared; Release
    // would count as giving back a node that was never taken.
    c->m_effects[Character::kFxSkulls2].node = nullptr;
    // The splash is placed again on every call, under the character's new place.
    c->playSplash();
    c->sceneNode->setPosition(vector3d(5, 6, 7));
    c->sceneNode->updateAbsoluteTransformation(0);
    c->playSplash();
    EXPECT_EQ(c->m_effects[Character::kFxSplash].node->getPosition(), vector3d(5, 6, 140));
    // One take for the puddle and one for the splash. The second playSplash moved the node it
    // already had instead of taking another.
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetTakes(), takes + 2);
    // The weapon's free node hangs on the right hand, once.
    RefPtr<quarra::ISceneNode> hand(new quarra::CEmptySceneNode(-1));
    // The character keeps a plain pointer to the hand, so it is set back to null before the local
    // RefPtr lets the node go.
    c->m_rightHandNode = hand.get();
    c->playWeaponFx();
    // Releasing and playing again is the case that could leave two nodes on the hand. One child at
    // the end shows that the first is not left hanging there.
    c->m_effects[Character::kFxWeapon].Release();
    c->playWeaponFx();
    EXPECT_EQ(hand->getChildren().size(), 1u);
    EXPECT_EQ(c->m_effects[Character::kFxWeapon].node->getParent(), hand.get());
    c->m_rightHandNode = nullptr;

    // releaseEffects(0) keeps the skulls.
    c->playSkulls();
    c->releaseEffects(false);
    EXPECT_NE(c->m_effects[Character::kFxSkulls1].node, nullptr);
    EXPECT_EQ(c->m_effects[Character::kFxBloodPuddle].node, nullptr);
    c->releaseEffects(true);
    EXPECT_EQ(c->m_effects[Character::kFxSkulls2].node, nullptr);
}

// A model whose two materials fade on the alpha technique, and a third of another renderer.
RefPtr<quarra::ISceneNode> FadedModel(const RefPtr<quarra::CMaterialRenderer>& skin,
                                      const RefPtr<quarra::CMaterialRenderer>& plain) {
    RefPtr<PartNode> model(new PartNode("char_cop"));
    // Both materials start as a fade leaves them: on the alpha technique, with an alpha of 0.25.
    // The reset has to find and repair each of them, not just the first.
    for (int i = 0; i < 2; ++i) {
        RefPtr<quarra::CMaterial> m = quarra::CMaterial::allocate(skin.get());
        m->setTechnique(skin->getTechniqueID(Character::kAlphaTechnique));
        m->setParameterFloat(skin->getParameterID("Object_Alpha"), 0, 0.25f);
        model->materials.push_back(m);
    }
    // In the despawn test this renderer has neither the two character techniques nor Object_Alpha,
    // so the reset has to pass this material over without failing.
    model->materials.push_back(quarra::CMaterial::allocate(plain.get()));
    return model;
}

TEST_F(CharacterTest, CatchingFireShowsThePuddleOnlyWhileBloodEffectsAreOn) {
    WithParticles();
    // The switch is static and shared by all tests. It is read when restore is made and written
    // back on any way out of the test.
    struct Restore {
        bool was = Weapon::s_bloodEffects;
        ~Restore() { Weapon::s_bloodEffects = was; }
    } restore;
    for (bool blood : {true, false}) {
        SCOPED_TRACE(blood);
        Weapon::s_bloodEffects = blood;
        Character* c = Make();
        c->sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        c->onBecameVisible();
        // Being on fire does not depend on the blood switch; the switch decides about the puddle
        // alone.
        EXPECT_TRUE(c->m_onFire);
        PooledNode& puddle = c->m_effects[Character::kFxBloodPuddle];
        EXPECT_EQ(puddle.node != nullptr, blood);
        if (blood) {
            EXPECT_EQ(puddle.node->getParent(), c->sceneNode.get());
        }
    }
}

// A character's body is as wide and as tall as the player's (0.3 and 1.85): a world step finds
// the two touching side by side, not one above the other or a few metres apart.
TEST_F(CharacterTest, AWorldStepBringsACharactersBodyAndThePlayersIntoContact) {
    // The world has to exist before the player is made, because the player's constructor creates
    // its body in it, as the check below confirms.
    if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
    Player player(false);
    ASSERT_NE(player.m_body, nullptr);
    // Positions are in hundredths of a metre and the bodies in metres. Two radii of 0.3 meet up to
    // 0.6 apart, so 50 units (0.5 m) touch and 100 units (1 m) do not. On the roof the 5 m of
    // height are more than the 1.85 m body.
    struct Case {
        const char* what;
        vector3d at;
        bool touching;
    } cases[] = {
        {"beside the player", {50, 0, 0}, true},
        {"a metre from the player", {100, 0, 0}, false},
        {"three metres from the player", {300, 0, 0}, false},
        {"on a roof above the player", {50, 0, 500}, false},
        {"far away", {2000, 0, 0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Character* c = Make();
        c->sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        // The base class version just places the object, as there is no body yet. The position has
        // to be set before createBody, since the body is made at the character's place.
        c->LevelObject::SetPosition(k.at);
        c->createBody();
        ASSERT_NE(c->m_body, nullptr);
        PhysicMgr::GetWorld()->Step(1.0f / 60.0f, 10, 10);
        bool touching = false;
        // A contact can be listed without the two shapes touching, so IsTouching is asked as well.
        // Either body may be the first of the pair, so both orders are compared.
        for (ph::Contact* contact = PhysicMgr::GetWorld()->GetContactList(); contact; contact = contact->GetNext()) {
            const ph::phBody* a = contact->GetFixtureA()->GetBody();
            const ph::phBody* b = contact->GetFixtureB()->GetBody();
            if (((a == c->m_body && b == player.m_body) || (a == player.m_body && b == c->m_body)) &&
                contact->IsTouching())
                touching = true;
        }
        EXPECT_EQ(touching, k.touching);
        // The body leaves the world before the next case, or the next character could meet this
        // one instead of the player.
        c->releaseBody();
        delete c->physicAttributes;
        c->physicAttributes = nullptr;
    }
}

TEST_F(CharacterTest, DespawnResetsAFadedCharacterAndLetsGoOfWhatItHeld) {
    WithParticles();
    const RefPtr<quarra::CMaterialRenderer> skin =
        Renderer("Skin", {Character::kOpaqueTechnique, Character::kAlphaTechnique}, {"Object_Alpha"});
    const RefPtr<quarra::CMaterialRenderer> plain = Renderer("Plain", {"Only"}, {});
    struct Case {
        const char* what;
        bool player;
    };
    // Both kinds go through the same despawn and differ in what is left: a pedestrian loses its
    // body and attributes, while the player keeps both, with the body put to sleep.
    for (const Case k : {Case{"pedestrian", false}, Case{"player", true}}) {
        Character* c = Make(k.player ? Character::kPlayerKind : 0);
        c->sceneNode = FadedModel(skin, plain);
        root_->addChild(c->sceneNode.get());
        c->m_alphaTechniqueOn = true;
        GiveBody(c);
        // Despawned in the cover stance, with its crouched body.
        ph::phCircleShape crouched;
        // As wide as the standing body, just lower. After the despawn the body's first shape must
        // have the full height again, which shows that this one is gone.
        crouched.radius = Character::kBodyRadius;
        crouched.SetTop(Character::kCoverBodyHeight);
        ph::FixtureDef slimDef;
        slimDef.shape = &crouched;
        c->m_body->CreateFixture(&slimDef);
        c->m_coverStance = 1;
        TestVehicle car;
        car.SetSeatCount(2);
        // The seat and the character point at each other, so the test links both sides. The
        // despawn has to cut both, or the car would keep an occupant that has left.
        car.m_seats[0].occupant = c;
        c->setVehicle(&car);
        c->m_stateFlags |= Character::kStateSeated;
        // Init gives the inventory, so it has to run before a weapon can be put into it.
        c->Init();
        WeaponManager::GetInstance()->GetWeapon(3, *c->m_weapons);
        c->m_weapons->selectByIndex = true;
        c->m_weapons->selection = 3;
        Weapon* weapon = c->getCurrentWeapon();
        ASSERT_NE(weapon, nullptr);
        c->playBloodPuddle();
        c->playSkulls();
        // A saved weapon is waiting to be restored. The despawn moves the 12 into m_weaponIndex
        // and sets the saved id to -1, so it is not restored a second time.
        c->m_savedWeaponId = 12;
        c->m_wantFlags = Character::kWantAttack;
        // A mix of object flags that the despawn clears and flags that it keeps: of 0x8107, just
        // 0x4 and 0x100 are left, which makes 0x104.
        c->flags |= 0x1 | 0x2 | 0x4 | 0x100 | 0x8000;

        c->OnDespawn();
        EXPECT_EQ(car.getOccupant(0), nullptr) << k.what;
        EXPECT_EQ(c->getCurrentVehicle(), nullptr) << k.what;
        // Read through the pointer taken before the despawn, since the character can no longer
        // reach the weapon once its inventory has been given back.
        EXPECT_TRUE(weapon->resetFlag) << k.what;
        EXPECT_EQ(c->m_weapons, nullptr) << k.what;
        for (int i = 0; i < Character::kEffectCount; ++i) EXPECT_EQ(c->m_effects[i].node, nullptr) << k.what << i;
        EXPECT_EQ(c->flags, uint32_t(0x4 | 0x100)) << k.what;
        EXPECT_EQ(c->m_weaponIndex, 12) << k.what;
        EXPECT_EQ(c->m_savedWeaponId, -1) << k.what;
        EXPECT_EQ(c->m_wantFlags, 0u) << k.what;
        EXPECT_TRUE(c->m_massDirty) << k.what;
        // The mass also goes back to its spawn value, and the player's is twice a pedestrian's.
        // The dirty mark is set along with it, so the new mass is still to be taken over.
        EXPECT_EQ(c->m_mass, k.player ? 0.0001f : 0.00005f) << k.what;
        if (k.player) {
            ASSERT_NE(c->m_body, nullptr);
            EXPECT_FALSE(c->m_body->IsActive()) << "the player's body sleeps";
            // The cast relies on the body's first fixture being a circle shape, the only kind a
            // character's body is given here.
            const auto* circle = static_cast<const ph::phCircleShape*>(c->m_body->GetFixtureList()->GetShape());
            EXPECT_EQ(circle->top, Character::kBodyHeight) << "full height again";
            EXPECT_EQ(circle->radius, Character::kBodyRadius);
            EXPECT_EQ(c->m_coverStance, 0);
            EXPECT_NE(c->physicAttributes, nullptr);
        } else {
            EXPECT_EQ(c->m_body, nullptr);
            EXPECT_EQ(c->physicAttributes, nullptr);
        }
        // Just the two skin materials are read; the third has no Object_Alpha to ask for. Alpha
        // must go from 0.25 back to 1 and the technique back to the opaque one, or the model would
        // come back half transparent.
        for (int i = 0; i < 2; ++i) {
            quarra::CMaterial* m = static_cast<PartNode*>(c->sceneNode.get())->materials[size_t(i)].get();
            EXPECT_EQ(FloatOf(m, "Object_Alpha"), 1.0f) << k.what;
            EXPECT_EQ(m->getBaseTechnique(), skin->getTechniqueID(Character::kOpaqueTechnique)) << k.what;
        }
        EXPECT_FALSE(c->m_alphaTechniqueOn);
        // Cleans up what the player kept. For the pedestrian the body is null already, and
        // deleting its null attributes does nothing.
        if (c->m_body) PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &c->m_body, 1);
        delete c->physicAttributes;
        c->physicAttributes = nullptr;
        c->sceneNode->remove();
    }
}

TEST_F(CharacterTest, ResetsSkipWhatACharacterDoesNotHave) {
    // No body, no physics attributes, no vehicle, no node: despawn and the reset go through.
    Character* bare = Make();
    // This character never ran Init, so it has no inventory or effects either. Each part of the
    // despawn has to look before it touches anything.
    bare->OnDespawn();
    bare->setupMaterials();
    EXPECT_EQ(bare->m_body, nullptr);

    // A vehicle whose seats went to others keeps them.
    Character* first = Make();
    Character* other = Make();
    TestVehicle car;
    car.SetSeatCount(2);
    car.m_seats[0].occupant = other;
    first->setVehicle(&car);
    // The character believes it has seat 0, but the seat holds someone else. Leaving must go by
    // the occupant stored in the vehicle and not by m_seat, or the other character would be thrown
    // out.
    first->m_seat = 0;
    first->OnDespawn();
    EXPECT_EQ(car.getOccupant(0), other);
    EXPECT_EQ(first->getCurrentVehicle(), nullptr);
    other->setVehicle(&car);
    // The same character now sits in both seats, which shows that the search stops at the first
    // match: one call empties seat 0 and leaves seat 1.
    car.m_seats[1].occupant = other;
    other->setupMaterials();
    EXPECT_EQ(car.getOccupant(0), nullptr) << "the seat holding it, whichever";
    EXPECT_EQ(car.getOccupant(1), other) << "one seat a call";
    car.m_seats[1].occupant = nullptr;
}

TEST_F(CharacterTest, ReleasingTwiceGivesNoNodeBackTwice) {
    WithParticles();
    Character* c = Make();
    c->sceneNode = RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    root_->addChild(c->sceneNode.get());
    // Deactivate does nothing for an inactive character, so the flag and the list entry are set by
    // hand. This gives the character what Deactivate undoes without running an activation.
    c->flags |= LevelObject::kFlagActive;
    manager->AddToList(c, 0);
    c->playBloodPuddle();
    c->playSkulls();
    c->playSplash();
    SceneNodeManager* pools = SceneNodeManager::GetInstance();
    const int32_t taken = pools->GetTakes();
    // One puddle, two skulls and one splash make four takes, and the same number has to come back
    // at the end.
    ASSERT_EQ(taken, 4);
    // Despawn runs the reset (releasing the effects); the deactivation that follows releases
    // the handle list and runs the reset again; the level object's pass gives nodes back.
    c->setupMaterials();
    c->Deactivate();
    c->setupMaterials();
    c->ReleaseEffectNodes();
    c->ReleaseEffectNodes();
    // Every handle is empty by now. Release on an empty handle must do nothing; otherwise one node
    // would sit in its pool twice and could be handed to two characters.
    for (PooledNode& h : c->m_effects) h.Release();
    c->ReleaseEffectNodes();
    EXPECT_EQ(pools->GetGiveBacks(), taken) << "each effect node went back once";
    manager->RemoveFromList(c);
}

// Spawning from the pools allocates nothing once they are warm: the model node, the inventory
// and the lists come back for the next spawn, and the effects' nodes return to their pools.
TEST_F(CharacterTest, SpawningAPooledCharacterAllocatesNothingOnceThePoolsAreWarm) {
    WithParticles();
    SceneNodeManager* pools = SceneNodeManager::GetInstance();
    const int32_t type = AddMetaType("pooled_ped");
    const uint8_t slot = pools->RegisterFile("./ped_model.bdae", 2, nullptr);
    // The metatype holds the slot of its model's pool, so creating the scene node takes the model
    // from there instead of loading it.
    manager->metaTypes[size_t(type)].poolSlot = slot;
    auto* c = new Character(false);
    made_.push_back(c);
    c->name = "pooled";
    c->SetMetaType(type);
    // Both pools keep their instances.
    const NodeCallback keep = [](quarra::ISceneNode*, void*) {};
    // Fills the pools ahead of time, so that later takes find nodes waiting.
    pools->prepareInstances(slot, c, 0, keep);
    pools->prepareInstances(uint8_t(Character::GetParticleSlot(Character::kParticleBloodPuddle)), c, 0, keep);
    // Despawning is left out of the count: the level object's part tells recording stand-ins.
    auto spawn = [&]() {
        c->CreateSceneNode(0, nullptr, 1);
        c->Activate();
        c->onspawn();
        c->playBloodPuddle();
    };
    auto despawn = [&]() {
        c->OnDespawn();
        c->Deactivate();
    };
    // One full round that is not counted. It lets the inventory and the lists reach the size that
    // the counted rounds then reuse.
    spawn();
    despawn();
    ASSERT_EQ(c->sceneNode, nullptr) << "the node went back to its pool";

    int32_t allocations = 0;
    // Three rounds with a pool of two models: if a despawn failed to give its node back, the pool
    // would run dry before the last round.
    for (int round = 0; round < 3; ++round) {
        const int32_t before = MemGetStats().numAllocs;
        // Just the spawn lies between the two readings of the allocation count.
        spawn();
        allocations += MemGetStats().numAllocs - before;
        ASSERT_NE(c->sceneNode, nullptr);
        EXPECT_NE(c->m_weapons, nullptr);
        despawn();
    }
    EXPECT_EQ(allocations, 0);
    // Both models are back, so the character keeps none after its last despawn.
    EXPECT_EQ(pools->GetFreeInstances(slot), 2);
    EXPECT_EQ(c->m_weapons, nullptr);
    manager->RemoveFromList(c);
}

TEST_F(CharacterTest, UnloadAndDestructionFreeWhatTheCharacterOwns) {
    // Owned fields set: inventory, emitter, sounds, debug lines, attachments, token queue.
    auto* full = new Character(true);
    full->Init();
    SoundManager::GetInstance()->playEx(&full->m_emitter, "voice", nullptr, true, 0.0f);
    full->m_soundNames = {"a", "b"};
    full->m_debugLines[0].resize(3);
    // The lists hold the character itself, so freeing them must release the list storage and not
    // delete what the entries point at.
    full->m_attachments.push_back(full);
    full->m_attackTokenQueue.push_back(full);
    full->Unload();

    // Owned fields null: nothing to free and nothing fails.
    auto* empty = new Character(false);
    empty->Unload();
    // This character still exists after Unload. The null shows that the behaviour controller was
    // freed and its pointer cleared, so the delete that follows cannot free it again.
    EXPECT_EQ(empty->getBehavior(), nullptr);
    delete empty;

    // A character deleted without an unload still leaves its seat.
    TestVehicle car;
    car.SetSeatCount(1);
    auto* seated = new Character(false);
    car.m_seats[0].occupant = seated;
    seated->setVehicle(&car);
    // There was no Unload, so the destructor alone has to clear the seat; the car would otherwise
    // keep a pointer to freed memory.
    delete seated;
    EXPECT_EQ(car.getOccupant(0), nullptr);
    // The sound manager outlives this test, so the emitters used here are cleared for the tests
    // that follow.
    SoundManager::GetInstance()->ResetEmitters();
}

TEST_F(CharacterTest, ADriverSpawnedWithItsVehicleRunsTheCharacterBehaviour) {
    Behavior character;
    // The static pointer is aimed at a local object and has to be back to null before the test
    // ends.
    BehaviorManager::characterBehavior = &character;
    Character* c = Make();
    TestVehicle car;
    car.SetSeatCount(1);
    // The function returns the character it seated. The behaviour is checked right after, so the
    // spawn itself has to have started it, with no update in between.
    EXPECT_EQ(GameObjectManager::GetInstance()->spawnNPCInVehicle(&car, -1, c), c);
    EXPECT_EQ(c->getBehavior()->GetBehavior(), &character);
    BehaviorManager::characterBehavior = nullptr;
    // The stack's vehicle goes first: nothing may keep it.
    car.removeOccupant(c);
    c->setVehicle(nullptr);
}

// What the physics code keeps on a character must not point at an object that left the world.
TEST_F(CharacterTest, AnObjectLeavingTheWorldIsNoLongerItsPlatformOrPlayerLink) {
    Character* c = Make();
    LevelObject car(false), other(false);
    c->m_platform = &car;
    c->m_onPlatform = true;
    c->m_playerLink = &car;
    // An object without any link to the character is removed first, and all three fields must stay
    // as they are.
    c->OnObjectRemoved(&other);
    EXPECT_EQ(c->m_platform, &car);
    EXPECT_TRUE(c->m_onPlatform);
    EXPECT_EQ(c->m_playerLink, &car);
    // The same object is both platform and player link, so one removal has to clear both, and the
    // m_onPlatform mark along with the platform.
    c->OnObjectRemoved(&car);
    EXPECT_EQ(c->m_platform, nullptr);
    EXPECT_FALSE(c->m_onPlatform);
    EXPECT_EQ(c->m_playerLink, nullptr);
}

// The stand-ins the race, the scripts, the shops and the object manager called before the
// character existed work on a character's own fields; other objects keep their table entries.
TEST_F(CharacterTest, TheEarlierStandInsUseTheCharactersFields) {
    Character* c = Make();
    Character* leader = Make();
    TestVehicle car;
    car.SetSeatCount(2);
    Path path(false);
    // Three points at x = 0, 100 and 200.
    for (int i = 0; i < 3; ++i) path.AddPoint(vector3d(float(i) * 100.0f, 0.0f, 0.0f));
    LevelObject plain(false);

    character::setPath(c, &path, 0, 0, 0, 1, 0);
    EXPECT_EQ(c->m_path, &path);
    EXPECT_EQ(c->m_pathIndex, -1) << "the character's own setPath: no point headed for yet";
    EXPECT_EQ(c->m_pathSpeedMode, 1);
    // The index names the point already reached and the next point is the one after it: index 0
    // gives (100, 0, 0). Index 2 is the last of the three and this path does not loop, so there is
    // no next point.
    character::setNextPoint(c, 0);
    vector3d next;
    ASSERT_TRUE(character::getNextPathPoint(c, next));
    EXPECT_EQ(next, vector3d(100, 0, 0));
    character::setNextPoint(c, 2);
    EXPECT_EQ(c->m_pathIndex, 2);
    EXPECT_FALSE(character::hasNextPathPoint(c));
    character::clearPath(c);
    EXPECT_EQ(c->m_path, nullptr);
    EXPECT_EQ(character::State(c).path, nullptr) << "the table keeps no path of a character";

    character::setMoveTarget(c, leader);
    character::setTarget(c, &plain);
    // The follow target is written straight to the field, so getFollowTarget is shown to read the
    // character and not the table.
    c->m_followTarget = leader;
    EXPECT_EQ(c->m_moveTarget, leader);
    EXPECT_EQ(character::getMoveTarget(c), leader);
    EXPECT_EQ(c->m_target, &plain);
    EXPECT_EQ(character::getTarget(c), &plain);
    EXPECT_EQ(character::getFollowTarget(c), leader);
    character::setDestination(c, vector3d(1, 2, 3), 31, true);
    EXPECT_EQ(c->m_destination, vector3d(1, 2, 3));
    EXPECT_EQ(c->m_arrivalDistance, 31);
    EXPECT_TRUE(c->m_hasDestination);

    // Seats, driving and reckless driving.
    EXPECT_TRUE(VehicleHasSeats(&car));
    // Taking the seat sets both sides: the character's vehicle and the occupant of the car's seat
    // 0. isDriving is true from here on.
    TakeDriverSeat(c, &car);
    EXPECT_EQ(c->getCurrentVehicle(), &car);
    EXPECT_EQ(car.getOccupant(0), c);
    EXPECT_EQ(CurrentVehicleOf(c), &car);
    EXPECT_EQ(character::getCurrentVehicle(c), &car);
    EXPECT_TRUE(character::isDriving(c));
    // The wish is kept twice, as a state bit on the character and as a drive flag on its car, and
    // switching it off has to clear both.
    character::setDriveReckless(c, true);
    EXPECT_TRUE(c->m_stateFlags & Character::kStateDriveReckless);
    EXPECT_TRUE(car.m_driveFlags & Vehicle::kDriveReckless);
    character::setDriveReckless(c, false);
    EXPECT_FALSE(c->m_stateFlags & Character::kStateDriveReckless);
    EXPECT_FALSE(car.m_driveFlags & Vehicle::kDriveReckless);
    // Puts the leader into seat 0 in place of c. c's own link to the car is not checked here; it
    // is cut by hand at the end.
    SetVehicleDriver(&car, leader);
    EXPECT_EQ(car.getOccupant(0), leader);
    SetCharacterStateFlag(c, 0x40000);
    EXPECT_TRUE(c->m_stateFlags & 0x40000u);

    EXPECT_FALSE(character::isDead(c));
    c->m_stateFlags |= Character::kStateDying;
    EXPECT_TRUE(character::isDead(c));

    // A plain object is still the table's.
    character::setMoveTarget(&plain, leader);
    EXPECT_EQ(character::State(&plain).moveTarget, leader);
    EXPECT_EQ(character::getMoveTarget(&plain), leader);
    character::State(&plain).dead = true;
    EXPECT_TRUE(character::isDead(&plain));
    // The table would keep an entry for plain, which is on the stack, so it is emptied before the
    // test ends. The seat and the vehicle link are cut for the same reason, as the characters
    // outlive the car.
    character::ForgetAll();
    car.m_seats[0].occupant = nullptr;
    c->setVehicle(nullptr);
}

} // namespace
