// Getting into and out of vehicles: the character's steps, each playing its door variant through
// the step's generic animation, the door the character uses, sitting down in a seat, the instant
// forms scripts and respawns use, the entry and exit requests and the frame's step that runs a
// wanted entry or exit through them.
//
// Every seat and door index a step reads (m_seat, m_doorIndex, a door's seat, a seat's doors) is
// checked against the vehicle's tables: an index outside them is a step without a variant,
// which counts as done at once, and no seat or door is written through it.
#include "Game/Varkon/VehicleSeatActions.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "kzf/console/Console.h"
#include "physics/Body.h"
#include "quarra/scene/ISceneNode.h"

#include <cmath>

using quarra::ISceneNode;
using quarra::quaternion;
using quarra::vector3d;

namespace {

constexpr int32_t kBlend = AnimationChannel::kDefaultBlendTime;

// Bits of m_stateFlags the steps use beyond the named ones.
constexpr uint32_t kStatePushedOut = 1u << 25;
constexpr uint32_t kStateSpecialSeat = 1u << 26;
constexpr uint32_t kStateThrownOut = 1u << 29;
constexpr uint32_t kStateBeingThrownOut = 1u << 30;
constexpr uint32_t kStateVehicleAction = 1u << 31;
// Bits of m_stateFlags2.
constexpr uint32_t kState2Leaving = 1u << 0;
constexpr uint32_t kState2Ejecting = 1u << 1;
constexpr uint32_t kState2CloseDoor = 1u << 2;
constexpr uint32_t kState2AskedToLeave = 1u << 3;
// The level object's hidden-by-owner flag.
constexpr uint32_t kObjectHiddenByOwner = 1u << 7;

// Vehicle kinds and ids some steps treat apart.
constexpr int32_t kKindCar = 4;
constexpr int32_t kKindBike = 5;
constexpr int32_t kKindBoat = 6;
constexpr int32_t kKindAir = 7;
constexpr int32_t kIdBikeLike = 5;
constexpr int32_t kIdNoFall = 36;
constexpr int32_t kIdKeepsBodyAsleep = 286;
constexpr int32_t kIdBikeLike2 = 408;

// The turn about the vertical of a rotation.
float HeadingOf(const quaternion& rotation) {
    quarra::matrix4 m;
    rotation.getMatrix(m);
    const vector3d x = m.rotateVect(vector3d(1.0f, 0.0f, 0.0f));
    return std::atan2(x.Y, x.X);
}

// How far above a place a character put down there looks for its ground.
constexpr float kPlaceGroundWindow = 200.0f;

// Within this horizontal distance of its door a character walking to a vehicle opens it.
constexpr float kDoorReach = 120.0f;

// Left and right variant of each step, by VehicleDoorStep.
constexpr int32_t kVariants[][2] = {
    {Anim::VehicleEnterLeft, Anim::VehicleEnterRight},
    {Anim::VehicleExitLeft, Anim::VehicleExitRight},
    {Anim::VehicleEjectLeft, Anim::VehicleEjectRight},
    {Anim::VehicleCloseDoorFromInsideLeft, Anim::VehicleCloseDoorFromInsideRight},
    {Anim::VehicleOpenDoorLeft, Anim::VehicleOpenDoorRight},
    {Anim::VehicleCloseDoorLeft, Anim::VehicleCloseDoorRight},
    {Anim::VehicleDriverThrownOutLeft, Anim::VehicleDriverThrownOutRight},
    {Anim::VehicleThrowDriverOutLeft, Anim::VehicleThrowDriverOutRight},
    {Anim::VehiclePushedOutLeft, Anim::VehiclePushedOutRight},
    {Anim::VehiclePushOutRight, Anim::VehiclePushOutLeft},
};

// The seat a door leads to; -1 for a door or a seat outside the vehicle's tables.
int32_t SeatOfDoor(Vehicle* vehicle, int32_t door) {
    const VehicleDoor* d = vehicle ? vehicle->GetDoor(door) : nullptr;
    if (!d || !vehicle->GetSeat(d->values[0])) return -1;
    return d->values[0];
}

// The character's seat's first door, -1 when it has none.
int32_t FirstDoorOfSeat(Vehicle* vehicle, int32_t seat) {
    const VehicleSeat* s = vehicle ? vehicle->GetSeat(seat) : nullptr;
    return s && vehicle->GetDoor(s->door0) ? s->door0 : -1;
}

bool IsStoryType(const Character* c) {
    return c->metaType && !c->metaType->scriptNames.empty() && c->metaType->scriptNames[0] >= 0;
}

void ApplyVehicleSet(Character& c, const Vehicle* vehicle) {
    if (vehicle && vehicle->m_animationSetIndex >= 0)
        AnimationManager::GetInstance()->applyVehicleSet(c.animationOwner(), vehicle->m_animationSetIndex);
}

// A step without animation: done at once.
void SkipStep(Character& c) {
    c.clearAnimEndAction();
}

// The step's variant played as its generic animation, whose end the step waits for; false (and
// the step done) without a variant: none for the door, none in the character's set, or the
// vehicle in a water area.
bool PlayVariant(Character& c, const Vehicle* vehicle, int32_t generic, int32_t variant, float speed, int32_t blend) {
    const AnimationManager* manager = AnimationManager::GetInstance();
    if (variant < 0 || variant >= manager->GetCount() || (vehicle && vehicle->isInWaterArea()) ||
        manager->getClip(c.m_animator.m_set, variant) < 0) {
        SkipStep(c);
        return false;
    }
    manager->setEntry(c.m_animator.m_set, generic, c.m_animator.m_set, variant);
    // An animation that did not start (its clip is the one already playing, or the character
    // has no bound skeleton) never ends: the step would wait for ever, so it counts as done.
    if (!c.setAnimation(generic, speed, blend, &Character::onAnimationEnd, true)) {
        SkipStep(c);
        return false;
    }
    c.setAnimEndAction(generic, false);
    return true;
}

// The player's steps go to the log: the slot, its vehicle and the seat.
void LogStep(const Character& c, int32_t slot, const char* what, const Vehicle* vehicle) {
    if (!IsPlayer(&c)) return;
    kzf::Println("player: vehicle step %d %s, %s, seat %d", int(slot), what, vehicle ? vehicle->name.c_str() : "no vehicle",
                 int(c.m_seat));
}

// A door of the player's vehicle that plays its clip (opening or closing) goes to the log too.
void LogDoorClip(const Character& c, Vehicle* vehicle, int32_t door) {
    const VehicleDoor* d = vehicle ? vehicle->GetDoor(door) : nullptr;
    if (!IsPlayer(&c) || !d || (d->state != 1 && d->state != 3)) return;
    kzf::Println("player: door %d of %s %s by its clip", int(door), vehicle->name.c_str(), d->state == 1 ? "opens" : "closes");
}

// The shield's two armour part nodes (the skull effects a damage pool shows): hidden in a closed
// vehicle, held clear of a motorbike-like one's seat, back in place and shown once out.
void MoveArmourParts(Character& c, const vector3d& to) {
    for (const int32_t handle : {Character::kFxSkulls1, Character::kFxSkulls2})
        if (ISceneNode* node = c.m_effects[handle].node.get()) node->setPosition(to);
}
void ShowArmourParts(Character& c, bool shown) {
    for (const int32_t handle : {Character::kFxSkulls1, Character::kFxSkulls2})
        if (ISceneNode* node = c.m_effects[handle].node.get()) node->setVisible(shown);
}
// Getting out (108, and an ejection or a throw-out): a motorbike-like vehicle's rider takes its
// armour parts back to their places.
void ArmourPartsOut(Character& c, const Vehicle* vehicle) {
    if (c.m_damagePool > 0 && IsMotorbikeLike(vehicle)) MoveArmourParts(c, vector3d());
}

// The map marker goes with the character: the vehicle shows it while the character sits in it,
// the character again once out.
void MarkerToVehicle(Character& c, Vehicle* vehicle) {
    if (c.markerVariant < 0 || !vehicle) return;
    vehicle->SetMarker(c.markerVariant);
    c.HideMarker();
}
void MarkerBack(Character& c, Vehicle* vehicle) {
    if (c.markerVariant < 0 || !vehicle) return;
    vehicle->SetMarker(-1);
    c.ShowMarker(true);
}

// A victim of a carjack or a push out: out through the door, against the one who took the seat.
void MakeVictim(Character& taker, Character* victim, Vehicle* vehicle, int32_t door) {
    victim->m_doorIndex = door;
    victim->m_stateFlags |= kStateBeingThrownOut;
    victim->m_stateFlags &= ~uint32_t(Character::kStateSeated);
    if (!IsPlayer(victim)) {
        victim->m_target = &taker;
        victim->m_targetIsEnemy = true;
    }
    if (!IsPlayer(&taker)) return;
    // The carjack report: the wanted level's event (10 for a story character, else 9), then the
    // player's line for the vehicle.
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    if (wanted && wanted->CountsAsCrime(victim)) wanted->ReportCrime(IsStoryType(victim) ? 10 : 9);
    int32_t sound = 30;
    if (vehicle->GetKind() == kKindBike || vehicle->metaTypeIndex == kIdBikeLike)
        sound = 31;
    else if (vehicle->GetKind() == kKindCar && vehicle->metaTypeIndex != kIdNoFall)
        sound = 32;
    taker.playSound(sound);
}

} // namespace

int32_t VehicleDoorVariant(VehicleDoorStep step, int32_t door) {
    const int32_t table = int32_t(step);
    if (door < 0 || door > 3 || table < 0 || table >= int32_t(sizeof kVariants / sizeof kVariants[0])) return -1;
    return kVariants[table][door & 1];
}

bool IsMotorbikeLike(const Vehicle* vehicle) {
    if (!vehicle) return false;
    return vehicle->GetKind() == kKindBike || vehicle->metaTypeIndex == kIdBikeLike ||
           vehicle->metaTypeIndex == kIdBikeLike2 || IsTwoWheeler(vehicle);
}

bool IsTwoWheeler(const Vehicle* vehicle) {
    return vehicle && vehicle->GetKind() == kKindBike;
}

// --- the door the character uses --------------------------------------------------------------

namespace {

// Inside: the door the character holds when the vehicle lets it use it, else its seat's first
// door, reserved for it when it is not yet (the vehicle may give another usable one). Outside:
// the door it chose.
int32_t ChooseDoor(Character& c, Vehicle* vehicle) {
    if (!c.m_inSeatTransition) return vehicle->GetDoor(c.m_doorIndex) ? c.m_doorIndex : -1;
    int32_t door = -1;
    if (vehicle->getDoorReservation(c.m_doorIndex) == &c && vehicle->canUseDoor(&c, c.m_doorIndex))
        door = c.m_doorIndex;
    else
        door = FirstDoorOfSeat(vehicle, c.m_seat);
    if (door < 0 || vehicle->getDoorReservation(door) != &c || !vehicle->canUseDoor(&c, door)) {
        const int32_t reserved = vehicle->reserveDoor(&c, door >= 0 ? door : -2);
        if (reserved >= 0) door = reserved;
    }
    c.m_doorIndex = door;
    return door;
}

} // namespace

// --- the steps --------------------------------------------------------------------------------

void Character::openVehicleDoor(Vehicle* vehicle) {
    if (!vehicle) return;
    ApplyVehicleSet(*this, vehicle);
    int32_t door = -1;
    if (m_inSeatTransition) {
        door = ChooseDoor(*this, vehicle);
        SkipStep(*this);
    } else {
        storeWeaponForVehicle();
        door = vehicle->GetDoor(m_doorIndex) ? m_doorIndex : -1;
        if (ISceneNode* node = vehicle->getDoorNode(door)) placeAtSeat(node, true);
        Character* occupant = vehicle->getOccupant(SeatOfDoor(vehicle, door));
        if (occupant && occupant != this &&
            FactionsManager::GetInstance()->IsHostile(m_faction, occupant->m_faction))
            occupant->m_doorIndex = door;
        else
            m_wantFlags &= ~uint32_t(kWantHijackVehicle);
        PlayVariant(*this, vehicle, Anim::VehicleUseDoor, VehicleDoorVariant(VehicleDoorStep::kOpenDoor, door), 1.0f,
                    kBlend);
    }
    vehicle->openDoor(door);
}

void Character::closeVehicleDoor(Vehicle* vehicle) {
    if (!vehicle) return;
    int32_t door = -1;
    if (m_inSeatTransition) {
        const VehicleSeat* seat = vehicle->GetSeat(m_seat);
        if (seat) {
            door = seat->door0;
            const VehicleDoor* first = vehicle->GetDoor(door);
            if (first && first->reserved) door = seat->door1;
        }
        if (!vehicle->GetDoor(door)) door = -1;
        PlayVariant(*this, vehicle, Anim::VehicleUseDoor, VehicleDoorVariant(VehicleDoorStep::kCloseDoorFromInside, door),
                    1.0f, 0);
    } else {
        door = vehicle->GetDoor(m_doorIndex) ? m_doorIndex : -1;
        ApplyVehicleSet(*this, vehicle);
        PlayVariant(*this, vehicle, Anim::VehicleUseDoor, VehicleDoorVariant(VehicleDoorStep::kCloseDoor, door), 1.0f,
                    kBlend);
        setLayerAnimation(Anim::Idle, 1.0f, kBlend, &Character::onAnimationEnd);
        m_stateFlags2 &= ~kState2CloseDoor;
        m_targetVehicle = nullptr;
    }
    if (door >= 0) {
        vehicle->closeDoor(door);
        m_doorIndex = -1;
    }
}

void Character::forceVehicleDoor(Vehicle* vehicle, int32_t door) {
    if (!vehicle) return;
    storeWeaponForVehicle();
    if (ISceneNode* node = vehicle->getDoorNode(door)) placeAtSeat(node, true);
    setAnimation(Anim::ForceDoor, 1.0f, kBlend, &Character::onAnimationEnd);
}

void Character::getInVehicle(Vehicle* vehicle, int32_t door) {
    if (!vehicle) return;
    if (m_isSprinting) stopSprint();
    vehicle->makeKinematic();
    if (m_body) m_body->SetActive(false);
    m_seat = SeatOfDoor(vehicle, door);
    ApplyVehicleSet(*this, vehicle);
    const int32_t variant = m_seat >= 0 ? VehicleDoorVariant(VehicleDoorStep::kEnter, door) : -1;
    ISceneNode* node = vehicle->getDoorNode(door);
    if (node && variant >= 0 && !vehicle->isInWaterArea() &&
        AnimationManager::GetInstance()->getClip(m_animator.m_set, variant) >= 0)
        attachToSeat(node);
    if (!PlayVariant(*this, vehicle, Anim::VehicleEnter, variant, 1.0f, kBlend)) m_inSeatTransition = true;
}

void Character::sitInVehicle(Vehicle* vehicle, int32_t) {
    if (!vehicle) return;
    if (m_damagePool > 0) {
        if (IsMotorbikeLike(vehicle))
            MoveArmourParts(*this, vector3d(0.0f, -20.0f, -80.0f));
        else
            ShowArmourParts(*this, false);
    }
    setVehicle(vehicle);
    // Sit: in the seat, with the seat's idle.
    VehicleSeat* seat = vehicle->GetSeat(m_seat);
    if (seat) {
        seat->occupant = this;
        attachToSeat(seat->dummy);
    }
    if (seat && seat->noDoor) {
        setAnimation(Anim::Idle, 1.0f, 0, &Character::onAnimationEnd, true);
        setAnimation(Anim::Idle_Sub, 1.0f, 0, &Character::onAnimationEnd, true);
    } else {
        setAnimation(seat && m_seat == 0 ? Anim::VehicleDriver : Anim::VehiclePassenger, 1.0f, kBlend,
                     &Character::onAnimationEnd, true);
    }
    m_previousVehicle = m_currentVehicle;
    m_doorIndex = -1;
    vehicle->makeDynamic();
    // The player's first ride shows the vehicle kind's tutorial, unless a cinematic runs.
    InGameTextLayout* texts = InGameTextLayout::GetInstance();
    if (IsPlayer(this) && texts->vehicleTutorials < 1 && !ScriptManager::GetInstance()->IsCinematicPlaying())
        texts->ShowVehicleTutorial(vehicle->GetKind());
}

void Character::startExitVehicle(Vehicle* vehicle) {
    if (!vehicle) return;
    setVehicle(vehicle);
    ArmourPartsOut(*this, vehicle);
    const int32_t door = ChooseDoor(*this, vehicle);
    vehicle->makeKinematic();
    const int32_t variant = VehicleDoorVariant(VehicleDoorStep::kExit, door);
    if (ISceneNode* node = vehicle->getDoorNode(door);
        node && variant >= 0 && !vehicle->isInWaterArea() &&
        AnimationManager::GetInstance()->getClip(m_animator.m_set, variant) >= 0)
        attachToSeat(node);
    if (!PlayVariant(*this, vehicle, Anim::VehicleExit, variant, 1.0f, 0)) m_inSeatTransition = false;
}

void Character::finishExitVehicle() {
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    updateAbsolutePosition(true);
    enableBody();
    if (m_damagePool > 0 && !IsMotorbikeLike(vehicle)) ShowArmourParts(*this, true);
    m_wantFlags &= ~uint32_t(kWantExitVehicle);
    vehicle->removeOccupant(this);
    // The vehicle holds its occupants out of sight with its interior and lets go only of those
    // still in it: once out the character shows again.
    clearHoldFlag(true);
    const bool water = vehicle->isInWaterArea();
    if (!vehicle->m_hasDoorAnims || water) m_stateFlags2 &= ~kState2CloseDoor;
    if (!(m_stateFlags2 & kState2CloseDoor)) {
        m_targetVehicle = nullptr;
        m_doorIndex = -1;
        restoreWeaponAfterVehicle();
        if (water) {
            setAnimation(Anim::SwimIdle, 1.0f, kBlend, &Character::onAnimationEnd, true);
        } else {
            setAnimation(Anim::Idle, 1.0f, kBlend, &Character::onAnimationEnd, true);
            setAnimation(Anim::Idle_Sub, 1.0f, kBlend, &Character::onAnimationEnd, true);
        }
    }
    vehicle->makeDynamic();
    MarkerBack(*this, vehicle);
    setVehicle(nullptr);
}

namespace {

// What an ejection and a throw-out share once the door is known: shown (no longer held by the
// vehicle), at the door node, upright, the body awake (but in vehicle 286), level with the
// vehicle, then the variant or, without one, at the door at once.
bool LeaveThroughDoor(Character& c, Vehicle* vehicle, int32_t door, int32_t variant) {
    c.clearHoldFlag(true);
    if (ISceneNode* node = vehicle->getDoorNode(door)) c.attachToSeat(node);
    c.updateAbsolutePosition(true);
    if (vehicle->metaTypeIndex != kIdKeepsBodyAsleep) c.enableBody();
    if (c.sceneNode) {
        vector3d at = c.sceneNode->getPosition();
        at.Z = vehicle->GetPosition().Z + (vehicle->GetKind() == kKindBoat ? 50.0f : 0.0f);
        c.SetPosition(at);
    }
    // Its ground is the vehicle's, until its own next update finds it.
    PhysicAttributes::CopyPart(c.physicAttributes, vehicle->physicAttributes, 0, 0);
    return PlayVariant(c, vehicle, Anim::VehicleEject, variant, 1.0f, kBlend);
}

} // namespace

void Character::ejectFromVehicle(Vehicle* vehicle) {
    if (!vehicle) return;
    setVehicle(vehicle);
    ArmourPartsOut(*this, vehicle);
    const VehicleSeat* seat = vehicle->GetSeat(m_seat);
    const int32_t door = seat && seat->noDoor ? FirstDoorOfSeat(vehicle, m_seat) : ChooseDoor(*this, vehicle);
    m_stateFlags2 = (m_stateFlags2 & ~(kState2Leaving | kState2Ejecting | kState2CloseDoor)) | kState2Ejecting;
    LeaveThroughDoor(*this, vehicle, door, VehicleDoorVariant(VehicleDoorStep::kEject, door));
    vehicle->removeOccupant(this);
    m_inSeatTransition = false;
    m_doorIndex = -1;
    m_isFallingDown =
        !(vehicle->metaTypeIndex == kIdNoFall || vehicle->GetKind() == kKindAir || IsTwoWheeler(vehicle));
    MarkerBack(*this, vehicle);
    setVehicle(nullptr);
}

void Character::finishEject() {
    m_stateFlags2 &= ~kState2Ejecting;
    m_wantFlags &= ~uint32_t(kWantEjectFromVehicle);
    if (m_damagePool > 0) ShowArmourParts(*this, true);
}

void Character::getThrownOut(Vehicle* vehicle) {
    if (!vehicle) return;
    setVehicle(vehicle);
    const bool pushed = (m_stateFlags & kStatePushedOut) != 0;
    int32_t door = pushed ? FirstDoorOfSeat(vehicle, m_seat) : m_doorIndex;
    if (!vehicle->GetDoor(door)) door = -1;
    ArmourPartsOut(*this, vehicle);
    m_stateFlags2 = (m_stateFlags2 & ~(kState2Leaving | kState2Ejecting)) | kState2Ejecting;
    LeaveThroughDoor(*this, vehicle, door,
                     VehicleDoorVariant(pushed ? VehicleDoorStep::kPushedOut : VehicleDoorStep::kThrownOut, door));
    vehicle->removeOccupant(this);
    m_inSeatTransition = false;
    m_doorIndex = -1;
    m_isFallingDown = vehicle->metaTypeIndex != kIdNoFall;
    if (m_target) m_targetIsEnemy = true;
    MarkerBack(*this, vehicle);
    setVehicle(nullptr);
}

void Character::finishThrownOut() {
    if (!m_isScripted && !IsStoryType(this)) {
        const bool claimedDriver = (m_stateFlags & kStateSeated) && m_seat == 0 &&
                                   (m_stateFlags2 & kState2AskedToLeave) && m_seatClaimant;
        if (!claimedDriver) m_stateFlags |= kStateThrownOut;
    }
    if (m_damagePool > 0) ShowArmourParts(*this, true);
    enableBody();
    m_stateFlags &= ~(kStatePushedOut | kStateBeingThrownOut);
    m_stateFlags2 &= ~(kState2Ejecting | kState2CloseDoor);
}

void Character::throwDriverOut(Vehicle* vehicle, int32_t door) {
    if (!vehicle) return;
    vehicle->makeKinematic();
    ApplyVehicleSet(*this, vehicle);
    const int32_t variant = VehicleDoorVariant(VehicleDoorStep::kThrowDriverOut, door);
    if (ISceneNode* node = vehicle->getDoorNode(door);
        node && variant >= 0 && AnimationManager::GetInstance()->getClip(m_animator.m_set, variant) >= 0)
        placeAtSeat(node, true);
    PlayVariant(*this, vehicle, Anim::VehicleThrowDriverOut, variant, 1.0f, kBlend);
    Character* victim = vehicle->getOccupant(SeatOfDoor(vehicle, door));
    if (victim && victim != this) MakeVictim(*this, victim, vehicle, door);
}

void Character::cancelVehicleEntry(Vehicle* vehicle, int32_t) {
    if (!(m_wantFlags & kWantEnterVehicle)) m_doorIndex = -1;
    m_wantFlags &= ~uint32_t(kWantHijackVehicle);
    if (vehicle) vehicle->makeDynamic();
}

void Character::pushOutPassenger(Vehicle* vehicle, int32_t) {
    if (!vehicle) return;
    const VehicleDoor* door = vehicle->GetDoor(m_doorIndex);
    const int32_t seatIndex = door ? door->values[1] : -1;
    const VehicleSeat* seat = vehicle->GetSeat(seatIndex);
    if (seat && !seat->noDoor) vehicle->openDoor(FirstDoorOfSeat(vehicle, seatIndex));
    Character* victim = vehicle->getOccupant(seatIndex);
    if (victim && victim != this) {
        MakeVictim(*this, victim, vehicle, victim->m_doorIndex);
        victim->m_stateFlags2 &= ~kState2Leaving;
        victim->m_stateFlags |= kStatePushedOut;
        victim->m_stateFlags &= ~uint32_t(kStateSeated | kStateWantToDrive);
    }
    PlayVariant(*this, vehicle, Anim::VehicleThrowDriverOut, VehicleDoorVariant(VehicleDoorStep::kPushOut, m_doorIndex),
                1.0f, kBlend);
}

void Character::moveToDriverSeat() {
    Vehicle* vehicle = m_currentVehicle;
    VehicleSeat* driver = vehicle ? vehicle->GetSeat(0) : nullptr;
    if (!driver) return;
    const int32_t old = m_seat;
    if (VehicleSeat* seat = vehicle->GetSeat(old); seat && seat->occupant == this) seat->occupant = nullptr;
    m_seat = 0;
    driver->occupant = this;
    attachToSeat(driver->dummy);
    const int32_t oldDoor = FirstDoorOfSeat(vehicle, old);
    if (old != 0 && oldDoor >= 0) vehicle->closeDoor(oldDoor);
}

void Character::hideWithVehicle() {
    flags |= kObjectHiddenByOwner;
    updateAbsolutePosition(false);
}

void Character::putInVehicle(Vehicle* vehicle, bool driverSeat) {
    if (!vehicle) return;
    // The seat: the first special one when asked for, the driver's seat for the player (or in
    // an empty driver's seat), the one held, else the first free one; none free puts nobody in.
    int32_t seat = -1;
    if (m_stateFlags & kStateSpecialSeat) {
        for (int32_t s = 0; s < vehicle->GetSeatCount() && seat < 0; ++s)
            if (vehicle->GetSeat(s)->noDoor) seat = s;
        m_stateFlags &= ~kStateSpecialSeat;
    }
    if (seat < 0 && driverSeat && (IsPlayer(this) || vehicle->GetSeatCount() == 0 || !vehicle->getOccupant(0)))
        seat = 0;
    if (seat < 0 && m_currentVehicle == vehicle && vehicle->getOccupant(m_seat) == this) seat = m_seat;
    // A non-player put in makes room: an unscripted non-player occupant of the seat, or else the
    // first one, moves to a free seat or gets out.
    if (!IsPlayer(this) && !m_isScripted) {
        Character* displaced = nullptr;
        if (Character* held = vehicle->getOccupant(seat); held && held != this && !held->m_isScripted && !IsPlayer(held))
            displaced = held;
        for (int32_t s = 0; !displaced && s < vehicle->GetSeatCount(); ++s) {
            Character* o = vehicle->getOccupant(s);
            if (o && o != this && !o->m_isScripted && !IsPlayer(o) && seat >= 0) displaced = o;
        }
        if (displaced) {
            const int32_t from = vehicle->findSeat(displaced);
            if (!vehicle->moveToFreeSeat(from)) displaced->leaveVehicleAtOnce();
        }
    }
    if (seat < 0) seat = vehicle->firstFreeSeat(this);
    if (!vehicle->GetSeat(seat)) {
        kzf::Println("Character::putInVehicle: %s finds no free seat in %s", name.c_str(), vehicle->name.c_str());
        return;
    }
    beginVehicleAction(true);
    if (m_currentVehicle) {
        if (VehicleSeat* old = m_currentVehicle->GetSeat(m_seat); old && old->occupant == this) old->occupant = nullptr;
    } else {
        Reset();
        if (m_body) m_body->SetActive(false);
        ApplyVehicleSet(*this, vehicle);
    }
    m_seat = seat;
    m_inSeatTransition = true;
    setVehicle(vehicle);
    m_targetVehicle = vehicle;
    sitInVehicle(vehicle, -1);
    m_stateFlags |= kStateSeated;
    PhysicAttributes::CopyPart(physicAttributes, vehicle->physicAttributes, 0, 0);
    vehicle->makeDynamic();
    onSeated(true);
}

void Character::leaveVehicleAtOnce() {
    Vehicle* vehicle = m_currentVehicle;
    m_vehicleStep = 0;
    if (!vehicle) {
        m_stateFlags &= ~uint32_t(kStateSeated);
        m_inSeatTransition = false;
        return;
    }
    beginLeaveVehicle(true);
    const int32_t door = FirstDoorOfSeat(vehicle, m_seat);
    m_inSeatTransition = false;
    updateAbsolutePosition(true);
    clearHoldFlag(false);
    if (ISceneNode* node = vehicle->getDoorNode(door)) SetPosition(node->getAbsolutePosition());
    enableBody();
    vehicle->removeOccupant(this);
    m_stateFlags &= ~uint32_t(kStateSeated);
    if (m_stateFlags & kStateWantToDrive) {
        m_stateFlags &= ~uint32_t(kStateWantToDrive);
        vehicle->StopEngine();
    }
    m_doorIndex = -1;
    vehicle->closeAllDoors();
    clearAnimEndAction();
    playIdle(kBlend, &Character::onAnimationEnd);
    vehicle->makeDynamic();
    setVehicle(nullptr);
    m_targetVehicle = nullptr;
    restoreWeaponAfterVehicle();
    onLeftVehicle(true);
}

void Character::requestVehicleEntry(bool closeDoor, Vehicle* vehicle, bool) {
    if (!vehicle) return;
    LogStep(*this, 121, "entry wanted", vehicle);
    m_targetVehicle = vehicle;
    m_wantFlags |= kWantEnterVehicle;
    for (int32_t s = 0; s < vehicle->GetSeatCount(); ++s) {
        Character* occupant = vehicle->getOccupant(s);
        if (!occupant || occupant == this) continue;
        occupant->m_stateFlags2 |= kState2AskedToLeave;
        occupant->m_seatClaimant = this;
    }
    if (closeDoor && vehicle->m_hasDoorAnims) m_stateFlags2 |= kState2CloseDoor;
}

void Character::requestVehicleExit(bool closeDoor, bool force) {
    if (!m_canGetOutOfVehicle) return;
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    // The seat's first door must be reachable, else its second one (the occupants of the two
    // seats then change places); with neither the character is put down beside the vehicle.
    const VehicleSeat* seat = vehicle->GetSeat(m_seat);
    if (seat && vehicle->GetDoor(seat->door0) && !vehicle->CanEnterByDoor(seat->door0, this, nullptr, true)) {
        bool reached = false;
        const int32_t other = SeatOfDoor(vehicle, seat->door1);
        if (other >= 0 && vehicle->CanEnterByDoor(seat->door1, this, nullptr, true)) {
            reached = true;
            if (other != m_seat) vehicle->swapSeats(m_seat, other, true);
        }
        if (!reached) {
            // The door test does not name what blocked it: as for a wall, the character gets out
            // at once and stands beside the vehicle.
            leaveVehicleAtOnce();
            placeBesideVehicle();
            return;
        }
    }
    m_targetVehicle = vehicle;
    LogStep(*this, 122, "exit wanted", vehicle);
    const bool mayEject = !vehicle->isUnderWater() || vehicle->GetKind() == kKindBoat;
    if (mayEject && (force || vehicle->GetSpeed() > 18.0f || (IsTwoWheeler(vehicle) && vehicle->GetHeight() >= 400.0f))) {
        m_wantFlags |= kWantEjectFromVehicle;
    } else {
        m_wantFlags |= kWantExitVehicle;
        if (closeDoor && vehicle->m_hasDoorAnims && !vehicle->isInWaterArea()) m_stateFlags2 |= kState2CloseDoor;
        m_leftSinkingVehicle = true;
    }
    m_stateFlags &= ~uint32_t(kStateSeated | kStateWantToDrive);
    refreshDestination();
}

void Character::beginVehicleAction(bool) {
    m_stateFlags |= kStateVehicleAction;
}

void Character::onSeated(bool) {
    Vehicle* vehicle = m_currentVehicle;
    if (vehicle && (m_stateFlags & kStateWantToDrive) && m_seat != 0 && vehicle->GetSeat(0))
        vehicle->changeSeat(this, m_seat, 0);
    const VehicleSeat* seat = vehicle ? vehicle->GetSeat(m_seat) : nullptr;
    if (seat && seat->noDoor) {
        setAnimation(Anim::Idle, 1.0f, 0, &Character::onAnimationEnd, true);
        setAnimation(Anim::Idle_Sub, 1.0f, 0, &Character::onAnimationEnd, true);
    } else {
        setAnimation(seat && m_seat == 0 ? Anim::VehicleDriver : Anim::VehiclePassenger, 1.0f, kBlend,
                     &Character::onAnimationEnd, true);
    }
    m_turnToPending = false;
    m_moveTarget = nullptr;
    refreshDestination();
    m_wantFlags &= ~uint32_t(kWantEnterVehicle);
    m_stateFlags |= kStateSeated;
    m_stateFlags2 &= ~kState2CloseDoor;
    MarkerToVehicle(*this, vehicle);
    m_stateFlags &= ~kStateVehicleAction;
}

void Character::beginLeaveVehicle(bool) {
    setVehicleSecondaryInput(0.0f);
    m_stateFlags2 |= kState2Leaving;
}

void Character::onLeftVehicle(bool) {
    m_seat = -1;
    m_stateFlags2 &= ~kState2Leaving;
}

void Character::placeBesideVehicle() {
    if (m_currentVehicle) leaveVehicleAtOnce();
    vector3d at;
    uint32_t triangle = kNoTriangle;
    GetRandomDestination(at, kNavSidewalk, triangle, GetPosition(), 0.0f, 1.0f, true);
    if (triangle != kNoTriangle) {
        SetPosition(at);
        if (physicAttributes && physicAttributes->partCount > 0) {
            // Stood up along the ground there: its up axis turned onto the ground's normal (a
            // half turn for a normal facing down), its heading kept; then its physics part is
            // seated on that ground.
            physicAttributes->UpdateGround(at, kPlaceGroundWindow, 0, 0.0f);
            const vector3d n = physicAttributes->parts[0].normal;
            if (n.getLengthSQ() > 0.5f) {
                quaternion tilt(1.0f, 0.0f, 0.0f, 0.0f);
                if (n.Z > -0.9999f) {
                    const float s = std::sqrt((1.0f + n.Z) * 2.0f);
                    tilt = quaternion(-n.Y / s, n.X / s, 0.0f, s * 0.5f);
                    tilt.normalize();
                }
                quaternion heading;
                heading.fromEulerRadians(0.0f, 0.0f, HeadingOf(GetRotation()));
                SetRotation(tilt * heading);
            }
            physicAttributes->SetPosition(at, kPlaceGroundWindow);
        }
    }
    if (!isSeated() && !IsDead() && !(m_stateFlags2 & kState2CloseDoor) && !m_animator.isPlaying(Anim::Idle))
        setAnimation(Anim::Idle, 1.0f, kBlend, &Character::onAnimationEnd);
}

// --- the sequence -----------------------------------------------------------------------------

namespace {

constexpr int32_t kStepCloseAfterExit = -104;

bool StepEnded(const Character& c) {
    return c.m_animEndDone && c.m_animEndAction == -1;
}

float HorizontalDistance(const vector3d& a, const vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

void Character::updateVehicleSequence() {
    switch (m_vehicleStep) {
    case 0: {
        Vehicle* current = m_currentVehicle;
        const bool seated = (m_stateFlags & kStateSeated) != 0;
        if (current && !seated && (m_stateFlags & kStateBeingThrownOut)) {
            beginLeaveVehicle(true);
            getThrownOut(current);
            m_vehicleStep = 112;
            LogStep(*this, 112, "thrown out", current);
        } else if (current && !seated && (m_wantFlags & kWantEjectFromVehicle)) {
            beginLeaveVehicle(true);
            ejectFromVehicle(current);
            m_vehicleStep = 110;
            LogStep(*this, 110, "ejected", current);
        } else if (current && !seated && (m_wantFlags & kWantExitVehicle)) {
            // The door opens from inside as the character gets out.
            beginLeaveVehicle(true);
            openVehicleDoor(current);
            startExitVehicle(current);
            m_vehicleStep = 108;
            LogStep(*this, 108, "getting out", current);
        } else if (!current && (m_wantFlags & kWantEnterVehicle) && m_targetVehicle && !m_inSeatTransition) {
            Vehicle* vehicle = m_targetVehicle;
            if (vehicle->getDoorReservation(m_doorIndex) != this &&
                vehicle->reserveDoor(this, m_doorIndex >= 0 ? m_doorIndex : -2) < 0)
                return;
            const vector3d door =
                vehicle->getDoorNode(m_doorIndex) ? vehicle->getDoorPosition(m_doorIndex) : vehicle->GetPosition();
            if (HorizontalDistance(GetPosition(), door) > kDoorReach) {
                if (!m_hasDestination) setDestination(door, int32_t(kDoorReach * 0.5f), true);
                return;
            }
            m_hasDestination = false;
            openVehicleDoor(vehicle);
            m_vehicleStep = 103;
            LogStep(*this, 103, "opening the door", vehicle);
            LogDoorClip(*this, vehicle, m_doorIndex);
        }
        return;
    }
    case 103:
    case 114: {
        Vehicle* vehicle = m_targetVehicle;
        if (!vehicle) {
            m_vehicleStep = 0;
            return;
        }
        if (!StepEnded(*this)) return;
        Character* occupant = vehicle->getOccupant(SeatOfDoor(vehicle, m_doorIndex));
        if (m_vehicleStep == 103 && occupant && occupant != this) {
            throwDriverOut(vehicle, m_doorIndex);
            m_vehicleStep = 114;
            LogStep(*this, 114, "throwing the driver out", vehicle);
            return;
        }
        beginVehicleAction(true);
        getInVehicle(vehicle, m_doorIndex);
        m_vehicleStep = 106;
        LogStep(*this, 106, "getting in", vehicle);
        return;
    }
    case 106:
        if (!m_inSeatTransition) return;
        if (!m_targetVehicle) {
            m_vehicleStep = 0;
            return;
        }
        sitInVehicle(m_targetVehicle, m_doorIndex);
        LogStep(*this, 107, "sitting", m_currentVehicle);
        closeVehicleDoor(m_currentVehicle);
        if (const VehicleSeat* seat = m_currentVehicle ? m_currentVehicle->GetSeat(m_seat) : nullptr) {
            LogDoorClip(*this, m_currentVehicle, seat->door0);
            if (seat->door1 != seat->door0) LogDoorClip(*this, m_currentVehicle, seat->door1);
        }
        m_vehicleStep = 104;
        LogStep(*this, 104, "closing the door", m_currentVehicle);
        return;
    case 104:
        if (!StepEnded(*this)) return;
        onSeated(true);
        m_vehicleStep = 0;
        LogStep(*this, 124, "seated", m_currentVehicle);
        return;
    case 108:
        if (m_inSeatTransition) return;
        LogStep(*this, 109, "out", m_currentVehicle);
        finishExitVehicle();
        if ((m_stateFlags2 & kState2CloseDoor) && m_targetVehicle) {
            closeVehicleDoor(m_targetVehicle);
            m_vehicleStep = kStepCloseAfterExit;
            LogStep(*this, 104, "closing the door", nullptr);
            return;
        }
        onLeftVehicle(true);
        m_vehicleStep = 0;
        LogStep(*this, 126, "on foot", nullptr);
        return;
    case kStepCloseAfterExit:
    case 110:
    case 112:
        if (!StepEnded(*this)) return;
        if (m_vehicleStep == 110)
            finishEject();
        else if (m_vehicleStep == 112)
            finishThrownOut();
        onLeftVehicle(true);
        m_vehicleStep = 0;
        LogStep(*this, 126, "on foot", nullptr);
        return;
    default:
        m_vehicleStep = 0;
        return;
    }
}

// --- the script command's codes -----------------------------------------------------------------

void InteractWithVehicle(Character* c, Vehicle* v, int32_t code) {
    if (!c || !v) return;
    const int32_t door = c->m_doorIndex;
    switch (code) {
    case 12: c->openVehicleDoor(v); break;
    case 13: c->closeVehicleDoor(v); break;
    case 14: c->forceVehicleDoor(v, door); break;
    case 15:
        c->beginVehicleAction(false);
        c->getInVehicle(v, door);
        break;
    case 16: c->sitInVehicle(v, door); break;
    case 17:
        c->beginLeaveVehicle(false);
        c->startExitVehicle(v);
        break;
    case 18:
        c->finishExitVehicle();
        c->onLeftVehicle(false);
        break;
    case 19:
        c->beginLeaveVehicle(false);
        c->ejectFromVehicle(v);
        break;
    case 20:
        c->finishEject();
        c->onLeftVehicle(false);
        break;
    case 21:
        c->beginLeaveVehicle(false);
        c->getThrownOut(v);
        break;
    case 22:
        c->finishThrownOut();
        c->onLeftVehicle(false);
        break;
    case 23: c->throwDriverOut(v, door); break;
    case 24: c->cancelVehicleEntry(v, door); break;
    case 25: c->pushOutPassenger(v, door); break;
    case 26: c->moveToDriverSeat(); break;
    case 27: c->onSeated(false); break;
    default: break;
    }
}
