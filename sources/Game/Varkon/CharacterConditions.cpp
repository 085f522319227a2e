// A character's conditions and script properties by id (GetValue and SetProperty, one row per
// id), and the small queries they and the AI share: look point, engagement distances, attack
// range, burst timing, script-driven roles and the target's hostility.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"

#include <algorithm>
#include <array>
#include <cstdlib>

using quarra::vector3d;
namespace V = CharacterValue;

// The player's answer to the IsArrested condition comes from this one static flag; other
// characters answer from their own m_isBusted and m_arrestForced fields.
bool Character::s_playerArrested = false;
// While this is true the WeaponIdle condition answers 0 for every character, whatever
// weaponIdleLongEnough says.
bool Character::s_aimDebug = false;

namespace {

constexpr int32_t kBoatKind = 6;
constexpr int32_t kBareHands = 1;
constexpr int32_t kThrowableChoice = 5;
constexpr int32_t kAnimPose = 142;
// How near a door the character must stand to use it (the vehicles keep no reach of their own).
constexpr float kDoorReach = 100.0f;

// Distances are compared squared to save the square root, so the limits in this file are squares
// too: 90000 stands for 300 units and 10000 for 100. Scaling such a limit by k scales the reach
// only by the square root of k.
float DistSq(const vector3d& a, const vector3d& b) {
    return (a - b).getLengthSQ();
}

// Tests m_wantFlags, the word of wishes, while State tests m_stateFlags. The bits of the two words
// are unrelated, so a kWant constant must not be passed to State or the other way round. A mask of
// several bits answers true when at least one is set.
bool Wants(const Character& c, uint32_t bit) {
    return (c.m_wantFlags & bit) != 0;
}

bool State(const Character& c, uint32_t bit) {
    return (c.m_stateFlags & bit) != 0;
}

// Gives null when there is no target or when the target is not a character, so a caller must test
// the result even after it has checked m_target.
const Character* TargetCharacter(const Character& c) {
    return AsCharacter(c.m_target);
}

// Accepts null, which lets callers pass m_currentVehicle without first checking that there is one.
bool OnJetpack(const LevelObject* object) {
    return object && GameObjectManager::GetInstance()->IsJetpackType(object->metaTypeIndex);
}

// The metatype's list rule: a non-empty list whose first entry is a level (the police models,
// which scripts and crimes drive).
bool MetaListRule(const Character& c) {
    return WantedLevelManager::IsPolice(&c);
}

// True only for the driver (seat 0) on a path in speed mode 1. A passenger of the same vehicle
// does not count, and neither does a driver whose path runs in another speed mode.
bool DrivesOnScriptPath(const Character& c) {
    return c.isSeated() && c.m_seat == 0 && c.m_path && c.m_pathSpeedMode == 1;
}

// Needs m_target to be set, as it is read without a test; the callers check it first in the same
// expression or return early.
float TargetDistSq(const Character& c) {
    return DistSq(c.GetPosition(), c.m_target->GetPosition());
}

// The seat a door leads to, -1 when none.
int32_t SeatBehindDoor(Vehicle* vehicle, int32_t door) {
    // A seat can be reached through either of its two doors. If two seats share a door, the lower
    // seat index wins, which favours the driver's seat 0.
    for (int32_t s = 0; s < vehicle->GetSeatCount(); ++s) {
        const VehicleSeat* seat = vehicle->GetSeat(s);
        if (seat->door0 == door || seat->door1 == door) return s;
    }
    return -1;
}

// Whether the character may take the seat behind the door: it is free, its occupant cannot be
// thrown out, or the occupant is a friend.
bool DoorSeatTakeable(const Character& c, Vehicle* vehicle, int32_t door) {
    if (!vehicle || door < 0 || door >= vehicle->GetDoorCount()) return false;
    const int32_t seat = SeatBehindDoor(vehicle, door);
    // A door that leads to no seat gives -1 and so no occupant, and is then treated like the door
    // of a free seat.
    const Character* occupant = seat >= 0 ? vehicle->getOccupant(seat) : nullptr;
    if (!occupant) return true;
    return !occupant->m_isThrowableOutOfVehicle || FactionsManager::GetInstance()->IsFriendly(c.m_faction, occupant->m_faction);
}

// The door of the target vehicle the character holds, or while getting in or out, its seat's.
int32_t HeldDoor(const Character& c) {
    Vehicle* vehicle = c.m_targetVehicle;
    if (!vehicle) return -1;
    // During the transition the door comes from the seat and the reservation is not looked at;
    // otherwise m_doorIndex counts only while this character has the door reserved. Callers read
    // -1 as no door and must test for it before asking the vehicle about the door.
    if (c.m_inSeatTransition) {
        const VehicleSeat* seat = vehicle->GetSeat(c.m_seat);
        return seat ? seat->door0 : -1;
    }
    return c.holdsTargetVehicleDoor(vehicle) ? c.m_doorIndex : -1;
}

// The melee choice (condition 12).
int32_t MeleeChoice(const Character& c) {
    Weapon* weapon = c.getCurrentWeapon();
    // The throwable preference is decided first and ends the choice: with it set, another weapon
    // in hand answers 0 even if it is a melee weapon.
    if (c.m_prefersThrowable) return weapon && weapon->GetWeaponId() == kThrowableChoice && weapon->IsSceneNodeVisible();
    if (!weapon) return 0;
    // With bare hands in use, the weapon chosen by m_weaponIndex decides. Bare hands answer 1
    // unless that weapon could itself serve for melee, in which case the answer is 0.
    if (weapon->GetWeaponId() == kBareHands) {
        if (c.m_weaponIndex == kBareHands || !c.m_weapons || c.m_weaponIndex < 0 ||
            c.m_weaponIndex > WeaponManager::kWeaponCount)
            return 1;
        const Weapon* other = c.m_weapons->weapons[c.m_weaponIndex];
        if (!other) return 1;
        // A weapon that merely has a melee attack, without being a melee weapon, blocks bare hands
        // only when the character prefers melee.
        return !(other->IsMelee() || (c.m_prefersMelee && other->HasMeleeAttack()));
    }
    // The weapon's readiness: its node is shown.
    if (weapon->IsMelee() || (weapon->HasMeleeAttack() && c.m_prefersMelee)) return weapon->IsSceneNodeVisible();
    return 0;
}

int32_t WeaponEmpty(const Character& c) {
    Weapon* weapon = c.getCurrentWeapon();
    // No weapon and a melee weapon both count as not empty, so neither can trigger a reload or a
    // weapon change through this condition.
    if (!weapon || weapon->IsMelee()) return 0;
    // A throwable has its stock checked through m_weapons, while other weapons look at the clip
    // alone: a gun with an empty clip is empty here even if HasAmmo is still true.
    if (weapon->IsThrowable()) return !weapon->HasAmmo(c.m_weapons);
    return weapon->clip <= 0;
}

// Takes a non-const character because burstFiring advances the burst and wait timers. Asking this
// condition can therefore end a burst or start the next one.
int32_t MayFireNow(Character& c) {
    Weapon* weapon = c.getCurrentWeapon();
    if (!weapon || weapon->IsMelee()) return 0;
    // Throwables skip the burst timing and ask the weapon itself, with a quarter of the
    // character's firing rate.
    if (weapon->IsThrowable()) return weapon->CanFireNow(c.m_firingRate * 0.25f);
    return c.burstFiring();
}

int32_t TargetInEngageRange(const Character& c) {
    if (!c.m_target) return 0;
    // A positive m_engageDistance replaces the distance worked out from weapon and health.
    // TargetBeyondEngageRange does not look at it and uses the far distance in every case.
    const float limit = c.m_engageDistance > 0 ? float(c.m_engageDistance) : c.engageDistanceNear();
    // This is not the opposite of TargetBeyondEngageRange. With m_outOfRange set both answer 0,
    // and both also answer 0 for a target between the near and the far distance, so an AI rule
    // must cope with neither being true.
    return TargetDistSq(c) < limit * limit && !c.m_outOfRange;
}

int32_t TargetBeyondEngageRange(const Character& c) {
    if (!c.m_target) return 0;
    const float limit = c.engageDistanceFar();
    return TargetDistSq(c) > limit * limit && !c.m_outOfRange;
}

// Needs m_followTarget to be set; callers test it before the call.
float FollowDistSq(const Character& c) {
    return DistSq(c.GetPosition(), c.m_followTarget->GetPosition());
}

int32_t FollowTargetFar(const Character& c) {
    if (!c.m_followTarget) return 0;
    // The limits are 5000 units when seated and 300 on foot. FollowTargetNear uses 3000 and 200,
    // so a follower on foot at 250 units is neither near nor far, and the gap keeps it from
    // switching back and forth at one distance.
    float limit = c.isSeated() ? 25000000.0f : 90000.0f;
    // The factor applies to the square, so an attacking character may stray about 3.16 times as
    // far: some 949 units on foot and 15811 when seated.
    if (Wants(c, Character::kWantAttack)) limit *= 10.0f;
    return FollowDistSq(c) > limit;
}

int32_t TargetCatchable(const Character& c) {
    const Character* t = TargetCharacter(c);
    if (!t) return 0;
    // For a seated target only the vehicle's speed matters: it must have all but stopped, and
    // neither distance nor direction is considered. Being seated is taken to mean that
    // m_currentVehicle is set.
    if (t->isSeated()) return t->m_currentVehicle->GetSpeed() <= 1.0f;
    const vector3d away = t->GetPosition() - c.GetPosition();
    // A target that stands still or does not move away along the line between the two can be
    // caught, however fast it is.
    if (t->GetVelocity().dotProduct(away) <= 0.0f) return 1;
    // A fleeing target may be up to 5 faster than the pursuer. At speeds of 14 and 10 the lead is
    // 4 and the answer 1; at 16 and 10 it is 6 and the answer 0.
    return t->GetSpeed() - c.GetSpeed() <= 5.0f;
}

// Tells whether the path follower's point can serve the vehicle: it must be within reach, on the
// vehicle's front side and in the same general direction as the current steering point. The path
// data is read only while followerFlag is on, which the property of the same id switches.
int32_t LookAheadPoint(const Character& c) {
    if (!c.physicAttributes || !c.physicAttributes->path.followerFlag || !c.m_currentVehicle) return 0;
    const Vehicle* vehicle = c.m_currentVehicle;
    const vector3d point = c.physicAttributes->path.followerPoint;
    const vector3d from = vehicle->GetPosition();
    const quarra::box3d box = vehicle->GetBoundingBox();
    const vector3d extent = box.MaxEdge - box.MinEdge;
    // Half the longer horizontal side of the box comes off the 3000 units, so a longer vehicle
    // needs the point closer. A box of 400 by 1000 leaves a reach of 2500.
    const float reach = 3000.0f - 0.5f * std::max(extent.X, extent.Y);
    // The test for a reach of 0 or less must come before squaring, since a negative reach would
    // turn into a positive limit.
    if (reach <= 0.0f || DistSq(point, from) > reach * reach) return 0;
    // The negative Y axis is the vehicle's forward direction here, so a point beside or behind it
    // is refused.
    if (vehicle->GetNegYAxis().dotProduct(point - from) <= 0.0f) return 0;
    const vector3d position = c.GetPosition();
    // Both directions are taken from the character, and a positive product means they differ by
    // less than 90 degrees. A point that would turn the vehicle away from m_steerPoint is not
    // accepted.
    return (c.m_steerPoint - position).dotProduct(point - position) > 0.0f;
}

int32_t SquadMayEngage(const Character& c) {
    if (IsPlayer(&c) || !TargetCharacter(c)) return 1;
    // No squads are formed yet: no character is a squad leader's designated member.
    return 0;
}

int32_t HasPathOrGuardZone(const Character& c) {
    const bool path = c.m_path || c.m_nextPath;
    // The player's path counts only during a cinematic, and a guard zone does not count for the
    // player at all.
    if (IsPlayer(&c)) return path && ScriptManager::GetInstance()->IsCinematicPlaying();
    return path || c.m_guardZoneRadius > 0.0f;
}

int32_t CoverFree(const Character& c) {
    // A character already in cover answers 1 before the record is read, because the cover may by
    // then be marked as taken, possibly by this very character.
    if (c.m_inCover) return 1;
    if (!c.m_coverFixture || !c.m_coverFixture->GetBody()) return 1;
    // The cast has no type check: userData of a body used as cover must be null or point to a
    // BodyUserRecord. Null, like a record without coverCharacter, means the cover is free.
    const auto* user = static_cast<const BodyUserRecord*>(c.m_coverFixture->GetBody()->userData);
    return !user || !user->coverCharacter;
}

int32_t DriverDoorTakeable(const Character& c) {
    Vehicle* vehicle = c.m_targetVehicle;
    if (!vehicle || !c.holdsTargetVehicleDoor(vehicle)) return 0;
    // Only a door that leads to seat 0 qualifies, so holding a passenger door answers 0 even with
    // a hostile driver inside.
    if (vehicle->GetSeatCount() < 1 || SeatBehindDoor(vehicle, c.m_doorIndex) != 0) return 0;
    const Character* driver = vehicle->getOccupant(0);
    if (!driver) return 0;
    // Characters under the police rule may take the door whatever the factions say; others need a
    // driver of a hostile faction.
    const bool hostile = FactionsManager::GetInstance()->IsHostile(c.m_faction, driver->m_faction) || MetaListRule(c);
    const VehicleDoor* door = vehicle->GetDoor(c.m_doorIndex);
    return hostile && vehicle->m_hasDoorAnims && door && door->flags[1];
}

int32_t AtHeldDoor(const Character& c) {
    Vehicle* vehicle = c.m_targetVehicle;
    if (!vehicle || !c.holdsTargetVehicleDoor(vehicle)) return 0;
    vector3d door = vehicle->getDoorPosition(c.m_doorIndex);
    vector3d position = c.GetPosition();
    // Under water both heights are set to 0, so only the horizontal distance counts. A swimmer
    // directly below the door is at it, while a character on land must also be within 100 units in
    // height.
    if (c.isUnderWater()) door.Z = position.Z = 0.0f;
    return DistSq(door, position) <= kDoorReach * kDoorReach;
}

int32_t MayIdleAct(const Character& c) {
    // A scripted character, a locked target or a weapon use time that is not yet cleared each rule
    // out idle acts, as does a game that is not interactive.
    if (!IsGameplayInteractive() || c.isTargetLocked() || c.m_weaponUseTime != 0 || c.m_isScripted) return 0;
    if (c.isUnderWater() || State(c, Character::kStateMoving)) return 0;
    const Weapon* weapon = c.getCurrentWeapon();
    if (!weapon) return 1;
    // Bare hands are the one weapon that permits idle acts, and only while the kAnimPose animation
    // is not playing.
    return weapon->GetWeaponId() == kBareHands && !c.m_animator.isPlaying(kAnimPose);
}

int32_t AtLookPoint(const Character& c) {
    // The character's own look point takes precedence over the shared one. With neither in force
    // the answer is 1, so that a script waiting for arrival does not wait for a point nobody has
    // set.
    if (c.m_ownLookPoint) return DistSq(c.GetPosition(), c.getLookPoint()) <= 10000.0f;
    if (!c.sharedLookPointOn()) return 1;
    return DistSq(c.GetPosition(), c.getLookPoint()) <= 10000.0f;
}

int32_t MayShoot(const Character& c) {
    // Wanting to attack is not enough: the wish to use deadly force must be set too, or a
    // character with a firearm still does not shoot.
    if (!Wants(c, Character::kWantAttack) || !Wants(c, Character::kWantUseDeadlyForce)) return 0;
    // A passenger other than the player does not fire its own weapon when the vehicle has a
    // mounted one.
    if (!IsPlayer(&c) && c.isSeated() && c.m_seat != 0 && c.m_currentVehicle->m_mountedWeapon) return 0;
    return c.hasFirearm();
}

using Get = int32_t (*)(Character&);

// Ties an id to a plain function pointer, so the lambdas in the rows can capture nothing and must
// return exactly int32_t. That is why the rows cast their bool results; a lambda returning bool
// would not convert to Get.
struct ConditionRow {
    int32_t id;
    Get get;
};

// One row per condition id; the ids missing here answer 0.
const ConditionRow kConditions[] = {
    {V::ScriptValue0, [](Character& c) { return c.m_scriptValue0; }},
    {V::ScriptValue1, [](Character& c) { return c.m_scriptValue1; }},
    {V::PathWaitLeft, [](Character& c) { return c.m_pathWaitLeft; }},
    {V::TargetIsEnemy, [](Character& c) { return int32_t(c.m_targetIsEnemy); }},
    {V::FollowsLeader, [](Character& c) { return int32_t(c.m_followTarget != nullptr); }},
    {V::IsScared, [](Character& c) { return int32_t(c.m_isScared); }},
    {V::InBoat, [](Character& c) { return int32_t(c.m_currentVehicle && c.m_currentVehicle->GetKind() == kBoatKind); }},
    {V::BareHanded,
     [](Character& c) {
         const Weapon* w = c.getCurrentWeapon();
         return int32_t(!w || w->GetWeaponId() == kBareHands);
     }},
    {V::WeaponEquipped,
     [](Character& c) {
         const Weapon* w = c.getCurrentWeapon();
         // A melee weapon answers 0 for the player as well, since this test comes before the
         // player's shortcut.
         if (w && w->IsMelee()) return 0;
         return int32_t(IsPlayer(&c) || c.m_weaponEquipped);
     }},
    {V::MeleeChoice, [](Character& c) { return MeleeChoice(c); }},
    {V::WeaponEmpty, [](Character& c) { return WeaponEmpty(c); }},
    {V::HasAmmo,
     [](Character& c) {
         const Weapon* w = c.getCurrentWeapon();
         return int32_t(w && w->HasAmmo(c.m_weapons));
     }},
    {V::MayFireNow, [](Character& c) { return MayFireNow(c); }},
    {V::WeaponShown, [](Character& c) { return int32_t(IsPlayer(&c) || !c.m_hideWeapon); }},
    {V::TargetInEngageRange, [](Character& c) { return TargetInEngageRange(c); }},
    {V::TargetBeyondEngageRange, [](Character& c) { return TargetBeyondEngageRange(c); }},
    {V::IsAlerted, [](Character& c) { return int32_t(IsPlayer(&c) || c.m_isAlerted); }},
    {V::FollowTargetSeated, [](Character& c) { return int32_t(c.m_followTarget && c.m_followTarget->isSeated()); }},
    {V::FollowTargetFar, [](Character& c) { return FollowTargetFar(c); }},
    {V::FollowTargetNear,
     [](Character& c) { return int32_t(c.m_followTarget && FollowDistSq(c) <= (c.isSeated() ? 9000000.0f : 40000.0f)); }},
    {V::FollowTargetClose,
     [](Character& c) { return int32_t(c.m_followTarget && FollowDistSq(c) <= (c.isSeated() ? 1000000.0f : 15625.0f)); }},
    {V::TargetNearFollowTarget,
     [](Character& c) {
         if (!c.m_target || !c.m_followTarget) return 0;
         // A follow target in a vehicle is met at the vehicle's reach.
         const float limit = c.m_followTarget->isSeated() ? 2.5e9f : 9000000.0f;
         return int32_t(DistSq(c.m_target->GetPosition(), c.m_followTarget->GetPosition()) <= limit);
     }},
    {V::FollowTargetRuns,
     [](Character& c) {
         // Running backward counts as running; walking does not.
         return int32_t(c.m_followTarget && (c.m_followTarget->m_stateFlags &
                                             (Character::kStateRunForward | Character::kStateRunBackward)));
     }},
    {V::DoorSeatTakeable, [](Character& c) { return int32_t(DoorSeatTakeable(c, c.m_targetVehicle, c.m_doorIndex)); }},
    {V::OwnSeatDoorTakeable,
     [](Character& c) {
         // Uses the door of the seat the character is assigned (m_seat), where the row above uses
         // the door it has chosen (m_doorIndex). The two can differ when a seat has two doors.
         const VehicleSeat* seat = c.m_targetVehicle ? c.m_targetVehicle->GetSeat(c.m_seat) : nullptr;
         return int32_t(seat && DoorSeatTakeable(c, c.m_targetVehicle, seat->door0));
     }},
    {V::TargetWithin1500, [](Character& c) { return int32_t(c.m_target && TargetDistSq(c) <= 2250000.0f); }},
    {V::TargetCatchable, [](Character& c) { return TargetCatchable(c); }},
    {V::TargetUnderWater,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->isUnderWater());
     }},
    {V::SeatedAsDriver, [](Character& c) { return int32_t(c.isSeated() && c.m_seat == 0); }},
    {V::Seated, [](Character& c) { return int32_t(c.isSeated()); }},
    {V::Condition39, [](Character& c) { return int32_t(State(c, Character::kStateCondition39)); }},
    {V::EnteringVehicle,
     [](Character& c) {
         return int32_t(c.m_inSeatTransition || Wants(c, Character::kWantEnterVehicle) ||
                        Wants(c, Character::kWantHijackVehicle));
     }},
    {V::Property42, [](Character& c) { return int32_t(c.m_property42); }},
    {V::IsKnockOut, [](Character& c) { return int32_t(c.m_isKnockOut); }},
    {V::IsFallingDown, [](Character& c) { return int32_t(c.m_isFallingDown); }},
    {V::IsGettingUp, [](Character& c) { return int32_t(c.m_isGettingUp); }},
    {V::IsLyingDown, [](Character& c) { return int32_t(c.m_isLyingDown); }},
    {V::LyingTimeout, [](Character& c) { return int32_t(c.m_lyingTimeout); }},
    {V::TargetLyingDown,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && (GameObjectManager::GetInstance()->StubFlag() || t->m_isLyingDown));
     }},
    {V::TargetFallingDown,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->m_isFallingDown);
     }},
    {V::TargetGettingUp,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(c.m_target && GameObjectManager::GetInstance()->StubFlag() && t && t->m_isGettingUp);
     }},
    {V::OnFire, [](Character& c) { return int32_t(c.m_onFire); }},
    {V::AtWaterLevel,
     [](Character& c) {
         if (!c.physicAttributes || !c.sceneNode) return 0;
         const vector3d p = c.sceneNode->getAbsolutePosition();
         // Compares the scene node's height with the water height at the same place, so this can
         // be true while isUnderWater is still false.
         return int32_t(p.Z <= c.physicAttributes->GetWaterHeight(p));
     }},
    {V::UnderWater, [](Character& c) { return int32_t(c.isUnderWater()); }},
    {V::Moving, [](Character& c) { return int32_t(State(c, Character::kStateMoving)); }},
    {V::IsAiming, [](Character& c) { return int32_t(c.m_isAiming); }},
    {V::Climbing, [](Character& c) { return int32_t(c.m_climbStage != 0); }},
    {V::LightBody, [](Character& c) { return int32_t(c.m_lightBody); }},
    {V::Reloading, [](Character& c) { return int32_t(c.m_property60 || c.m_property60b); }},
    {V::Property60, [](Character& c) { return int32_t(c.m_property60); }},
    {V::WeaponUsed, [](Character& c) { return int32_t(c.m_weaponUseTime != 0); }},
    {V::WeaponIdle, [](Character& c) { return int32_t(!Character::s_aimDebug && c.weaponIdleLongEnough()); }},
    {V::VehicleProperty,
     [](Character& c) { return c.m_currentVehicle ? c.m_currentVehicle->GetValue(V::VehicleProperty) : 0; }},
    {V::TargetOnJetpack,
     [](Character& c) {
         if (!c.m_target) return 0;
         // A character target on foot answers 1 just like one on a jetpack; only a character in
         // another kind of vehicle answers 0. Targets that are not characters answer 1 only if
         // they are a jetpack themselves.
         if (const Character* t = TargetCharacter(c)) return int32_t(!t->isSeated() || OnJetpack(t->m_currentVehicle));
         return int32_t(OnJetpack(c.m_target));
     }},
    {V::InAttackRange, [](Character& c) { return int32_t(c.inAttackRange(nullptr)); }},
    {V::TargetWithin600, [](Character& c) { return int32_t(c.m_target && TargetDistSq(c) <= 360000.0f); }},
    {V::TargetInAttackRange, [](Character& c) { return int32_t(c.m_target && c.inAttackRange(c.m_target)); }},
    {V::TargetInShortRange,
     [](Character& c) {
         if (!c.m_target) return 0;
         float limit = 90000.0f;
         if (IsPlayer(&c)) {
             const Weapon* w = c.getCurrentWeapon();
             // The player's limit is one and a half times the weapon's range, so a range of 400
             // gives 600 units. Without a weapon the limit is 0. Other characters keep the fixed
             // 300 units.
             const float range = w ? float(w->GetRange()) * 1.5f : 0.0f;
             limit = range * range;
         }
         return int32_t(TargetDistSq(c) <= limit);
     }},
    {V::TargetVehicleNear,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->m_currentVehicle && DistSq(c.GetPosition(), t->m_currentVehicle->GetPosition()) <= 1000000.0f);
     }},
    {V::MayEngage,
     [](Character& c) {
         // The player, a seated character and one without a character as target may engage without
         // the squad being asked.
         if (IsPlayer(&c) || c.isSeated() || !TargetCharacter(c)) return 1;
         return SquadMayEngage(c);
     }},
    {V::SquadMayEngage, [](Character& c) { return SquadMayEngage(c); }},
    {V::TimedFlag,
     [](Character& c) { return int32_t(c.m_timedFlag && Application::GetDeviceTimeMs() >= c.m_stampTime2 + 10000u); }},
    {V::CanFlinch, [](Character& c) { return int32_t(c.m_canFlinch); }},
    {V::HasReachableDestination, [](Character& c) { return int32_t(c.hasReachableDestination()); }},
    {V::LookAheadPoint, [](Character& c) { return LookAheadPoint(c); }},
    {V::VehicleStatusBit19,
     [](Character& c) { return int32_t(c.m_currentVehicle && (c.m_currentVehicle->m_driveFlags & (1u << 19))); }},
    {V::VehicleStatusPair,
     [](Character& c) {
         // Index 0 is valid, so the test is for 0 or more, and both indices must be set for the
         // condition to hold.
         return int32_t(c.m_currentVehicle && c.m_currentVehicle->m_swapSeatA >= 0 && c.m_currentVehicle->m_swapSeatB >= 0);
     }},
    {V::Property79, [](Character& c) { return int32_t(!IsPlayer(&c) && (c.m_stateFlags2 & Character::kState2Property79)); }},
    {V::HasPathOrGuardZone, [](Character& c) { return HasPathOrGuardZone(c); }},
    {V::PathKeptAtEnd, [](Character& c) { return int32_t((c.m_path || c.m_nextPath) && c.m_pathKeepAtEnd); }},
    {V::PathSpeedMode1, [](Character& c) { return int32_t(c.m_path && c.m_pathSpeedMode == 1); }},
    {V::DriveReckless, [](Character& c) { return int32_t(State(c, Character::kStateDriveReckless)); }},
    {V::PerformingPitManeuver, [](Character& c) { return int32_t(c.m_driveManoeuvre == 5 || c.m_driveManoeuvre == 6); }},
    {V::PerformingOvertakeManeuver,
     [](Character& c) { return int32_t(c.m_driveManoeuvre == 1 || c.m_driveManoeuvre == 2); }},
    {V::PerformingCutoffManeuver, [](Character& c) { return int32_t(c.m_driveManoeuvre == 8); }},
    {V::PerformingBumpManeuver, [](Character& c) { return int32_t(c.m_driveManoeuvre == 4); }},
    {V::PerformingLayBackManeuver, [](Character& c) { return int32_t(c.m_driveManoeuvre == 7); }},
    {V::PerformingCopStop, [](Character& c) { return int32_t(c.m_driveManoeuvre == 9); }},
    {V::BoatAground, [](Character& c) { return int32_t(State(c, Character::kStateBoatAground)); }},
    {V::TargetAlive, [](Character& c) { return int32_t(c.m_target && !c.m_target->IsDestroyed()); }},
    {V::TargetSeated,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->isSeated());
     }},
    {V::HasTargetVehicle, [](Character& c) { return int32_t(c.m_targetVehicle != nullptr); }},
    {V::LeftSinkingVehicle, [](Character& c) { return int32_t(c.m_leftSinkingVehicle); }},
    {V::PollForCover, [](Character& c) { return int32_t(c.m_pollForCover); }},
    {V::CoverFree, [](Character& c) { return CoverFree(c); }},
    {V::InCover, [](Character& c) { return int32_t(c.m_inCover); }},
    {V::InCoverStance, [](Character& c) { return int32_t(c.isInCoverStance()); }},
    {V::CoverFacesTarget,
     [](Character& c) { return int32_t(IsPlayer(&c) || !c.m_target || c.m_coverFacesTarget); }},
    {V::KnockedFromAbove, [](Character& c) { return int32_t(c.m_knockDirection == 7); }},
    {V::Property102, [](Character& c) { return int32_t(c.m_property102); }},
    {V::Property103, [](Character& c) { return int32_t(c.m_property103); }},
    {V::Property104, [](Character& c) { return int32_t(c.m_property104); }},
    {V::FactionGroup0, [](Character& c) { return int32_t(c.m_factionGroup == 0); }},
    {V::FactionGroup1, [](Character& c) { return int32_t(c.m_factionGroup == 1); }},
    {V::CanFight, [](Character& c) { return int32_t(!IsPlayer(&c) && c.m_canFight && c.isScriptDriven()); }},
    {V::CanCombatMove, [](Character& c) { return int32_t(c.m_canCombatMove); }},
    {V::CanUseVehiclesInCombat, [](Character& c) { return int32_t(c.m_canUseVehiclesInCombat); }},
    {V::CanUseCoversInCombat, [](Character& c) { return int32_t(c.m_canUseCoversInCombat); }},
    {V::AnimEndDone, [](Character& c) { return int32_t(c.m_animEndDone); }},
    {V::AnimEndAction, [](Character& c) { return c.m_animEndAction; }},
    {V::HeldDoorOpen,
     [](Character& c) {
         const int32_t door = HeldDoor(c);
         return int32_t(door >= 0 && c.m_targetVehicle->isDoorOpen(door));
     }},
    {V::HeldDoorClosed,
     [](Character& c) {
         const int32_t door = HeldDoor(c);
         return int32_t(door >= 0 && c.m_targetVehicle->isDoorClosed(door));
     }},
    {V::DriverDoorTakeable, [](Character& c) { return DriverDoorTakeable(c); }},
    {V::HeldDoorMoving,
     [](Character& c) {
         const int32_t door = HeldDoor(c);
         return int32_t(door >= 0 && (c.m_targetVehicle->isDoorOpening(door) || c.m_targetVehicle->isDoorClosing(door)));
     }},
    {V::AtHeldDoor, [](Character& c) { return AtHeldDoor(c); }},
    {V::InSeatTransition, [](Character& c) { return int32_t(c.m_inSeatTransition); }},
    {V::IsScripted, [](Character& c) { return int32_t(c.m_isScripted || c.m_forceScripted); }},
    {V::IsDead, [](Character& c) { return int32_t(c.IsDead()); }},
    {V::ActionTimeReached,
     [](Character& c) { return int32_t(c.m_nextActionTime == 0 || Application::GetDeviceTimeMs() >= c.m_nextActionTime); }},
    {V::IsArrested,
     [](Character& c) {
         if (IsPlayer(&c)) return int32_t(Character::s_playerArrested);
         // A bust counts only for a character that can be arrested, but m_arrestForced overrides
         // both flags.
         return int32_t((c.m_canBeArrested && c.m_isBusted) || c.m_arrestForced);
     }},
    {V::Property124, [](Character& c) { return int32_t(c.m_property124); }},
    {V::TargetArrested,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->m_canBeArrested && t->m_isBusted);
     }},
    {V::TargetProperty124,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->m_property124);
     }},
    {V::TargetSeatedInVehicle,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         return int32_t(t && t->isSeated());
     }},
    {V::MayIdleAct, [](Character& c) { return MayIdleAct(c); }},
    {V::CloseToTarget, [](Character& c) { return int32_t(c.m_closeToTarget); }},
    {V::AtLookPoint, [](Character& c) { return AtLookPoint(c); }},
    {V::Falling, [](Character& c) { return int32_t(c.m_fallState != 0); }},
    {V::FallingWalking,
     [](Character& c) {
         // Together with the next row this splits fall state 1 in two: exactly one of them is 1 in
         // that state and both are 0 in others. A change to one test needs the opposite change in
         // the other.
         return int32_t(c.m_fallState == 1 && !c.m_isSprinting && (IsPlayer(&c) || !State(c, Character::kStateRunForward)));
     }},
    {V::FallingRunning,
     [](Character& c) {
         // The run flag is consulted only for characters other than the player, who counts as
         // running through m_isSprinting alone.
         return int32_t(c.m_fallState == 1 &&
                        (c.m_isSprinting || (!IsPlayer(&c) && State(c, Character::kStateRunForward))));
     }},
    {V::FallState6, [](Character& c) { return int32_t(c.m_fallState == 6); }},
    {V::FallState2, [](Character& c) { return int32_t(c.m_fallState == 2); }},
    {V::FallState8, [](Character& c) { return int32_t(c.m_fallState == 8); }},
    {V::FallState9, [](Character& c) { return int32_t(c.m_fallState == 9); }},
    {V::WantToEnterVehicle, [](Character& c) { return int32_t(Wants(c, Character::kWantEnterVehicle)); }},
    {V::WantToExitVehicle, [](Character& c) { return int32_t(Wants(c, Character::kWantExitVehicle)); }},
    {V::WantToHijackVehicle, [](Character& c) { return int32_t(Wants(c, Character::kWantHijackVehicle)); }},
    {V::WantToEjectFromVehicle, [](Character& c) { return int32_t(Wants(c, Character::kWantEjectFromVehicle)); }},
    {V::WantToCloseVehicleDoor,
     [](Character& c) { return int32_t((c.m_stateFlags2 & Character::kState2WantToCloseVehicleDoor) != 0); }},
    {V::InMelee, [](Character& c) { return int32_t(c.m_meleeAttack != -1 || c.m_meleeCombo > 0); }},
    {V::MayShoot, [](Character& c) { return MayShoot(c); }},
    {V::WantToUseDeadlyForce, [](Character& c) { return int32_t(Wants(c, Character::kWantUseDeadlyForce)); }},
    {V::WantToAttack, [](Character& c) { return int32_t(Wants(c, Character::kWantAttack)); }},
    {V::WantToTakeCover, [](Character& c) { return int32_t(Wants(c, Character::kWantTakeCover)); }},
    {V::WantToMoveInCoverLeft, [](Character& c) { return int32_t(c.m_coverMoveRequest == 1); }},
    {V::WantToMoveInCoverRight, [](Character& c) { return int32_t(c.m_coverMoveRequest == 2); }},
    {V::Property150, [](Character& c) { return int32_t(Wants(c, Character::kWantProperty150)); }},
    {V::PoliceTarget,
     [](Character& c) {
         const Character* t = TargetCharacter(c);
         // Holds for a police character even without a target; only a target seated on a jetpack
         // turns it off.
         return int32_t(MetaListRule(c) && !(t && t->isSeated() && OnJetpack(t->m_currentVehicle)));
     }},
    {V::WantToCover, [](Character& c) { return int32_t(Wants(c, Character::kWantCover)); }},
    {V::WantToRun, [](Character& c) { return int32_t(State(c, Character::kStateRunForward)); }},
    {V::WantToDrive,
     [](Character& c) {
         // The player has no use for the wish flag here: it drives when scripted and given a path.
         // Setting WantToDrive on the player therefore changes the flag but not this answer.
         if (IsPlayer(&c)) return int32_t(c.m_isScripted && c.m_path);
         return int32_t(State(c, Character::kStateWantToDrive));
     }},
    {V::UnderWaterToo, [](Character& c) { return int32_t(c.isUnderWater()); }},
    {V::RunningBackward, [](Character& c) { return int32_t(State(c, Character::kStateRunBackward)); }},
    {V::WalkingBackward, [](Character& c) { return int32_t(State(c, Character::kStateWalkBackward)); }},
    {V::WantToFollowTarget,
     [](Character& c) { return int32_t(State(c, Character::kStateWantToFollowTarget) && c.m_followTarget); }},
    {V::WantToFlee, [](Character& c) { return int32_t(State(c, Character::kStateWantToFlee)); }},
};

using Set = void (*)(Character&, int32_t);

// Works like ConditionRow for writing. An id may have a condition, a property or both, and the
// value set is not always the value read back, since some conditions combine several fields.
struct PropertyRow {
    int32_t id;
    Set set;
};

// Changes just the given bits and leaves the rest of the word alone, which matters because many
// properties share m_wantFlags and m_stateFlags.
void SetBit(uint32_t& word, uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

// A drive manoeuvre: set takes the value (or one of two at random), clearing only drops its own.
void SetManoeuvre(Character& c, bool on, int32_t a, int32_t b) {
    // Equal a and b mean a single manoeuvre; otherwise b must be a + 1, as the random pick gives a
    // or a + 1. For 5 and 6 the result is 5 or 6. Clearing checks the current manoeuvre first, so
    // dropping a pit manoeuvre leaves a running cutoff (8) in place.
    if (on)
        c.setDriveManoeuvre(a == b ? a : a + std::rand() % 2);
    else if (c.m_driveManoeuvre == a || c.m_driveManoeuvre == b)
        c.clearDriveManoeuvre();
}

// One row per property id; the ids missing here do nothing.
const PropertyRow kProperties[] = {
    {V::ScriptValue0, [](Character& c, int32_t v) { c.m_scriptValue0 = v; }},
    {V::ScriptValue1, [](Character& c, int32_t v) { c.m_scriptValue1 = v; }},
    {V::WeaponUsedNow, [](Character& c, int32_t) { c.m_weaponUseTime = Application::GetDeviceTimeMs(); }},
    {V::CrashCorrect, [](Character& c, int32_t) { c.m_crashCorrectState = 2; }},
    {V::IsScared, [](Character& c, int32_t v) { c.m_isScared = v != 0; }},
    {V::Property42, [](Character& c, int32_t v) { c.m_property42 = v != 0; }},
    {V::IsKnockOut, [](Character& c, int32_t v) { c.m_isKnockOut = v != 0; }},
    {V::IsFallingDown, [](Character& c, int32_t v) { c.m_isFallingDown = v != 0; }},
    {V::IsGettingUp,
     [](Character& c, int32_t v) {
         c.m_isGettingUp = v != 0;
         // Ending the getting-up phase also ends lying down, so a script need not clear both and
         // the character cannot remain lying after it has stood up.
         if (!v) c.m_isLyingDown = false;
     }},
    {V::IsLyingDown,
     [](Character& c, int32_t v) {
         // The lying clocks restart only on the change from standing to lying. Setting the
         // property again while the character lies does not prolong its time on the ground.
         if (v && !c.m_isLyingDown) c.m_lyingTime = c.m_lyingTime2 = 0;
         c.m_isLyingDown = v != 0;
     }},
    {V::LyingTimeout, [](Character& c, int32_t v) { c.m_lyingTimeout = v != 0; }},
    {V::Moving,
     [](Character& c, int32_t v) {
         // Turning toward the movement is switched on only when no weapon use time is running, so
         // a character that has just used its weapon keeps its facing. This happens whether moving
         // is set or cleared.
         if (c.m_weaponUseTime == 0) c.m_faceTowards = true;
         SetBit(c.m_stateFlags, Character::kStateMoving, v != 0);
     }},
    {V::LightBody,
     [](Character& c, int32_t v) {
         c.m_lightBody = v != 0;
         // The mass is put back when the light body ends; setting the flag changes no mass at this
         // point.
         if (!v) c.resetMass();
     }},
    {V::Property60,
     [](Character& c, int32_t v) {
         c.m_property60 = v != 0;
         // The Reloading condition reads both flags, so m_property60b is dropped here to let a
         // value of 0 end the reload completely.
         c.m_property60b = false;
     }},
    {V::VehicleProperty,
     [](Character& c, int32_t v) {
         // The vehicle keeps this value, so without a vehicle the write is lost and the condition
         // reads 0.
         if (c.m_currentVehicle) c.m_currentVehicle->SetProperty(V::VehicleProperty, v);
     }},
    {V::TimedFlag, [](Character& c, int32_t v) { c.m_timedFlag = v != 0; }},
    {V::LookAheadPoint,
     [](Character& c, int32_t v) {
         // Only the flag is written. The condition of the same id goes on to test the point itself
         // and may still answer 0 after a 1 was set.
         if (c.physicAttributes) c.physicAttributes->path.followerFlag = v != 0;
     }},
    {V::Property79, [](Character& c, int32_t v) { SetBit(c.m_stateFlags2, Character::kState2Property79, v != 0); }},
    {V::DriveReckless, [](Character& c, int32_t v) { character::setDriveReckless(&c, v != 0); }},
    {V::PerformingPitManeuver, [](Character& c, int32_t v) { SetManoeuvre(c, v != 0, 5, 6); }},
    {V::PerformingOvertakeManeuver, [](Character& c, int32_t v) { SetManoeuvre(c, v != 0, 1, 2); }},
    {V::PerformingCutoffManeuver, [](Character& c, int32_t v) { SetManoeuvre(c, v != 0, 8, 8); }},
    {V::PerformingBumpManeuver, [](Character& c, int32_t v) { SetManoeuvre(c, v != 0, 4, 4); }},
    {V::PerformingLayBackManeuver, [](Character& c, int32_t v) { SetManoeuvre(c, v != 0, 7, 7); }},
    {V::PerformingCopStop, [](Character& c, int32_t v) { SetManoeuvre(c, v != 0, 9, 9); }},
    {V::TargetAlive,
     [](Character& c, int32_t v) {
         // Clearing makes the character forget its target and leaves the target object untouched.
         // A value other than 0 does nothing, as a target cannot be chosen or revived this way.
         if (!v) c.m_target = nullptr;
     }},
    {V::LeftSinkingVehicle, [](Character& c, int32_t v) { c.m_leftSinkingVehicle = v != 0; }},
    {V::PollForCover, [](Character& c, int32_t v) { c.m_pollForCover = v != 0; }},
    {V::KnockedFromAbove, [](Character& c, int32_t v) { c.m_knockDirection = v ? 7 : 0; }},
    {V::Property103, [](Character& c, int32_t v) { c.m_property103 = v != 0; }},
    {V::Property104, [](Character& c, int32_t v) { c.m_property104 = v != 0; }},
    {V::CanFight,
     [](Character& c, int32_t v) {
         c.m_canFight = v != 0;
         if (!v) return;
         const Character* player = AsCharacter(GetPlayerObject());
         // A character allowed to fight takes over the player's current target. If the player has
         // none, the character keeps its own.
         if (player && player->m_target) c.m_target = player->m_target;
     }},
    {V::IsScripted, [](Character& c, int32_t v) { c.m_isScripted = v != 0; }},
    {V::Property124, [](Character& c, int32_t v) { c.m_property124 = v != 0; }},
    {V::AtLookPoint, [](Character& c, int32_t v) { c.setOwnLookPoint(v != 0); }},
    {V::WantToEnterVehicle,
     [](Character& c, int32_t v) {
         SetBit(c.m_wantFlags, Character::kWantEnterVehicle, v != 0);
         // Giving up the entry also forgets the chosen door and the wish to close it; a stale
         // m_doorIndex would otherwise still be used by the door conditions.
         if (v) return;
         c.m_doorIndex = -1;
         c.m_stateFlags2 &= ~uint32_t(Character::kState2WantToCloseVehicleDoor);
     }},
    {V::WantToExitVehicle,
     [](Character& c, int32_t v) {
         if (v)
             c.requestVehicleExit(true, false);
         else
             c.m_wantFlags &= ~uint32_t(Character::kWantExitVehicle);
     }},
    {V::WantToHijackVehicle,
     [](Character& c, int32_t v) { SetBit(c.m_wantFlags, Character::kWantHijackVehicle, v != 0); }},
    {V::WantToEjectFromVehicle,
     [](Character& c, int32_t v) {
         SetBit(c.m_wantFlags, Character::kWantEjectFromVehicle, v != 0);
         c.m_stateFlags &= ~uint32_t(Character::kStateSeated);
     }},
    {V::WantToCloseVehicleDoor,
     [](Character& c, int32_t v) { SetBit(c.m_stateFlags2, Character::kState2WantToCloseVehicleDoor, v != 0); }},
    {V::WantToUseDeadlyForce,
     [](Character& c, int32_t v) { SetBit(c.m_wantFlags, Character::kWantUseDeadlyForce, v != 0); }},
    {V::WantToAttack,
     [](Character& c, int32_t v) {
         if (v) {
             // The request is ignored while m_canFight is off, so CanFight must be set before
             // WantToAttack. In the reverse order the attack wish is lost and not remembered.
             if (!c.m_canFight) return;
             c.m_wantFlags |= Character::kWantAttack;
             c.m_attackRequested = true;
         } else {
             c.m_wantFlags &= ~uint32_t(Character::kWantAttack);
             // Dropping the attack also drops the hostility mark, which updateTargetHostility has
             // to set anew before the target counts as an enemy again.
             c.m_targetIsEnemy = false;
         }
     }},
    {V::WantToTakeCover, [](Character& c, int32_t v) { SetBit(c.m_wantFlags, Character::kWantTakeCover, v != 0); }},
    {V::WantToMoveInCoverLeft,
     [](Character& c, int32_t v) {
         c.m_coverMoveRequest = v ? 1 : 0;
         c.m_coverLeft = true;
     }},
    {V::WantToMoveInCoverRight,
     [](Character& c, int32_t v) {
         c.m_coverMoveRequest = v ? 2 : 0;
         c.m_coverLeft = false;
     }},
    {V::Property150, [](Character& c, int32_t v) { SetBit(c.m_wantFlags, Character::kWantProperty150, v != 0); }},
    {V::WantToCover, [](Character& c, int32_t v) { SetBit(c.m_wantFlags, Character::kWantCover, v != 0); }},
    {V::WantToRun, [](Character& c, int32_t v) { SetBit(c.m_stateFlags, Character::kStateRunForward, v != 0); }},
    {V::WantToDrive, [](Character& c, int32_t v) { SetBit(c.m_stateFlags, Character::kStateWantToDrive, v != 0); }},
    {V::RunningBackward, [](Character& c, int32_t v) { SetBit(c.m_stateFlags, Character::kStateRunBackward, v != 0); }},
    {V::WalkingBackward,
     [](Character& c, int32_t v) { SetBit(c.m_stateFlags, Character::kStateWalkBackward, v != 0); }},
    {V::WantToFollowTarget,
     [](Character& c, int32_t v) { SetBit(c.m_stateFlags, Character::kStateWantToFollowTarget, v != 0); }},
    {V::WantToFlee, [](Character& c, int32_t v) { SetBit(c.m_stateFlags, Character::kStateWantToFlee, v != 0); }},
    {V::TargetVehicleProperty,
     [](Character& c, int32_t v) {
         if (c.m_targetVehicle) c.m_targetVehicle->SetProperty(V::TargetVehicleProperty, v);
     }},
};

// Turns the rows into an array indexed by id, so a lookup takes one step instead of a search. The
// array is built once, on the first call.
const std::array<Get, V::Count>& Conditions() {
    static const std::array<Get, V::Count> table = [] {
        // The empty braces set the entries to null, which is how GetProperty recognises an id
        // without a row. Row ids must lie in 0 to V::Count - 1, as they are not checked here, and
        // if two rows share an id the later one wins.
        std::array<Get, V::Count> t{};
        for (const ConditionRow& row : kConditions) t[size_t(row.id)] = row.get;
        return t;
    }();
    return table;
}

// Built the same way as Conditions, with the same demands on the row ids; a null entry makes
// SetProperty do nothing.
const std::array<Set, V::Count>& Properties() {
    static const std::array<Set, V::Count> table = [] {
        std::array<Set, V::Count> t{};
        for (const PropertyRow& row : kProperties) t[size_t(row.id)] = row.set;
        return t;
    }();
    return table;
}

} // namespace

// An id out of range and an id without a row both answer 0, so a script cannot tell an unknown
// condition from one that does not hold.
int32_t Character::GetProperty(int32_t id) const {
    if (id < 0 || id >= V::Count) return 0;
    const Get get = Conditions()[size_t(id)];
    // Some conditions move the character's own clocks (the burst timer); the query stays a query
    // for everything else.
    return get ? get(const_cast<Character&>(*this)) : 0;
}

// Unknown ids are ignored silently. The value is passed on unchanged, and it is up to the row
// whether it is stored as a number or reduced to zero and not zero.
void Character::SetProperty(int32_t id, int32_t value) {
    if (id < 0 || id >= V::Count) return;
    if (const Set set = Properties()[size_t(id)]) set(*this, value);
}

// --- the shared queries ------------------------------------------------------------------------

bool Character::holdsTargetVehicleDoor(Vehicle* vehicle) const {
    if (!vehicle) return false;
    const VehicleDoor* door = vehicle->GetDoor(m_doorIndex);
    // Knowing the door is not enough: it must be reserved, and by this character. A door another
    // character has reserved counts as not held even if m_doorIndex names it.
    return door && door->reserved && door->reservedBy == this;
}

bool Character::sharedLookPointOn() const {
    // Peek may give null, which counts as no search. Callers rely on a true result to mean that
    // the manager exists.
    const WantedLevelManager* wanted = WantedLevelManager::Peek();
    return wanted && wanted->policeSearching;
}

vector3d Character::getLookPoint() const {
    // The shared point is for police characters without a look point of their own.
    // sharedLookPointOn must be asked before the next line, which uses the result of Peek without
    // a test.
    if (!m_ownLookPoint && MetaListRule(*this) && sharedLookPointOn()) {
        const float* p = WantedLevelManager::Peek()->lastKnownPlayerPosition;
        return vector3d(p[0], p[1], p[2]);
    }
    return m_lookPoint;
}

bool Character::hasReachableDestination() const {
    if (!m_hasDestination) return false;
    // A destination counts as reachable until a path to it has failed. Only then is the ground
    // under it probed, which spares the physics query in the usual case.
    return !m_pathFailed || destinationWalkable();
}

bool Character::destinationWalkable() const {
    if (!physicAttributes) return false;
    PhysicPart probe;
    const float ground = physicAttributes->FindGround(m_destination, probe, PhysicAttributes::kDefaultGap);
    // Both tests must pass: the probe has to hit a triangle and the height found must be a real
    // one, not the kNoGround marker. A point over a void is therefore not walkable.
    return probe.triangle != kNoTriangle && ground > kNoGround;
}

namespace {

// A random value in a to b: a + rand() % (b - a), or a when the range is under 1.
int32_t RandomIn(int32_t a, int32_t b) {
    // The upper bound is not included: 200 and 500 give 200 to 499. The check for a range under 1
    // also prevents a remainder by zero when both bounds are equal.
    return b - a < 1 ? a : a + std::rand() % (b - a);
}

} // namespace

// Alternates between bursts and waits, advanced only when it is called. Either m_burstLength or
// m_burstWait is the running phase and m_burstTimer is its start. With a burst of 400 ms from time
// 10000 it answers true up to 10399; at 10400 it draws a wait, say 900, and answers false until
// 11300, where a new burst begins.
bool Character::burstFiring() {
    const int32_t now = int32_t(Application::GetDeviceTimeMs());
    // No timer runs yet: half the time a burst starts at once, else a wait does.
    if (m_burstTimer == 0) {
        if (std::rand() % 2 == 0) {
            m_burstLength = RandomIn(m_burstLengthMin, m_burstLengthMax);
            m_burstWait = 0;
        } else {
            m_burstWait = RandomIn(m_burstWaitMin, m_burstWaitMax);
            m_burstLength = 0;
        }
        // A timer of 0 means that nothing has started, so the start time is stored for either
        // outcome. The random choice above keeps characters that begin firing together from
        // shooting in step.
        m_burstTimer = now;
    }
    // The wait is over (a wait of 0 included, so that a zero wait range never stalls the gun).
    if (m_burstLength == 0 && now - m_burstTimer >= m_burstWait) {
        m_burstLength = RandomIn(m_burstLengthMin, m_burstLengthMax);
        m_burstWait = 0;
        m_burstTimer = now;
    }
    // A length of 0 at this point means the wait is still running, or that the drawn burst length
    // was itself 0; neither allows a shot.
    if (m_burstLength == 0) return false;
    if (now - m_burstTimer < m_burstLength) return true;
    // The burst is over: the wait is drawn and its clock starts now, so a late call does not
    // shorten the wait.
    m_burstWait = RandomIn(m_burstWaitMin, m_burstWaitMax);
    m_burstLength = 0;
    m_burstTimer = now;
    return false;
}

namespace {

// The health left as a share of the maximum; a record of health 0 leaves a maximum of 0, and
// such a character counts as unhurt.
float HealthRatio(const Character& c) {
    // Also keeps the division below from dividing by zero.
    if (c.m_maxHealth <= 0) return 1.0f;
    return float(c.m_health) / float(c.m_maxHealth);
}

// Gives the distance at which the character engages: the weapon's range scaled by a factor that
// grows as health falls. Without a weapon it is 0, so TargetInEngageRange cannot hold unless
// m_engageDistance is set.
float EngageDistance(const Character& c, float factor) {
    const Weapon* weapon = c.getCurrentWeapon();
    if (!weapon) return 0.0f;
    float range = float(weapon->GetRange());
    const bool meleeStance = !c.m_inCover && !c.isSeated();
    // The melee distance replaces the range for a melee weapon, or for a gun with a melee attack
    // once the target is in attack range. In cover or in a seat the character cannot strike, so
    // the full range stays.
    if (meleeStance && (weapon->IsMelee() || (weapon->HasMeleeAttack() && c.inAttackRange(nullptr))))
        range = float(weapon->GetMeleeDistance());
    // With a range of 1000 and a factor of 0.6, full health gives 600 and half health 0.6 * 1.5 =
    // 0.9, so 900. At a quarter the product is 1.05 and the cap holds it at 1000, so wounds never
    // push the distance past the weapon's range.
    return range * std::min(1.0f, factor * (2.0f - HealthRatio(c)));
}

} // namespace

float Character::engageDistanceNear() const {
    return EngageDistance(*this, m_engageFactorNear);
}

float Character::engageDistanceFar() const {
    return EngageDistance(*this, m_engageFactorFar);
}

bool Character::inAttackRange(LevelObject* object) const {
    // Null means the current target, or the secondary target when there is none. A caller that
    // cares only about m_target must pass it, as the TargetInAttackRange row does.
    LevelObject* other = object ? object : m_target ? m_target : m_secondaryTarget;
    if (!other) return false;
    // Seated characters are out of attack range of everything, except on a jetpack, where the
    // rider can still act.
    if (isSeated() && !OnJetpack(m_currentVehicle)) return false;
    const bool player = IsPlayer(this);
    vector3d from = GetPosition();
    // When the player is in cover and the object is the target vehicle, the distance is measured
    // from the cover position instead of from where the body is.
    if (player && m_inCover && m_targetVehicle && other == m_targetVehicle) from = m_coverPosition;
    float limit;
    // Only settings from 1 to 300 apply here. A larger one is ignored and the usual limit used,
    // although TargetInEngageRange accepts any positive value.
    if (m_engageDistance >= 1 && m_engageDistance <= 300) {
        limit = float(m_engageDistance) * float(m_engageDistance);
    } else if (player) {
        const Character* lying = AsCharacter(other);
        const Weapon* weapon = getCurrentWeapon();
        const float range = weapon ? float(weapon->GetRange()) : 0.0f;
        // Against a character lying down the player must come within 300 units whatever the
        // weapon's range; otherwise the range itself is the limit, and without a weapon it is 0.
        limit = lying && lying->m_isLyingDown ? 90000.0f : range * range;
    } else {
        limit = 90000.0f;
    }
    // The bonus is for the current target alone and again applies to the square: the player
    // reaches about 1.73 times as far, active melee gives 1.41 times, and both together about
    // 2.45. A limit of 300 units becomes about 520 for the player.
    if (other == m_target) {
        if (player) limit *= 3.0f;
        if (m_meleeActive) limit *= 2.0f;
    }
    return DistSq(from, other->GetPosition()) <= limit;
}

bool Character::weaponIdleLongEnough() const {
    // The weapon counts as idle 1500 ms after m_weaponUseTime. A time of 0, meaning not used,
    // passes as soon as the device clock itself has reached 1500.
    return Application::GetDeviceTimeMs() >= m_weaponUseTime + 1500u;
}

bool Character::isScriptDriven() const {
    // The metatype's list last: it is the one test that leaves the character.
    return m_forceScriptedRole || DrivesOnScriptPath(*this) || MetaListRule(*this);
}

// Updates m_targetIsEnemy from whoever stands behind the object. It clears the mark when nobody
// does, and sets it only in mode 1 for a faction that is not friendly.
void Character::updateTargetHostility(LevelObject* object, int32_t mode) {
    const Character* behind = AsCharacter(object);
    // A vehicle stands for its driver. Other objects keep no attacker yet, so nobody stands
    // behind them.
    if (!behind && object && IsOfType(object->GetTypeRecord(), &Vehicle::kTypeRecord))
        behind = static_cast<Vehicle*>(object)->getOccupant(0);
    if (!behind) {
        m_targetIsEnemy = false;
        return;
    }
    // A friendly faction or another mode leaves the mark as it was, so a target once marked as
    // enemy stays so until it is cleared elsewhere. Neutral factions count as enemies here, since
    // the test is for not friendly rather than for hostile.
    if (mode == 1 && !FactionsManager::GetInstance()->IsFriendly(m_faction, behind->m_faction)) m_targetIsEnemy = true;
}
