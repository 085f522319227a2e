// The player's side of getting into and out of vehicles: the controls follow the seat, the
// weapon in hand is stowed on the way in and given back on the way out, a forced entry starts
// the engine, a side mission's job ends when its vehicle is left, and a second entry request
// withdraws the first.
#include "Game/Varkon/Player.h"

#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/GPS.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/VehicleSeatActions.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"

namespace {

constexpr uint32_t kStateEntryRequested = 1u << 20;
constexpr uint32_t kState2CloseDoor = 1u << 2;
constexpr int32_t kCameraOnFoot = 0;

bool IsCurrent(const Player* player) {
    return Player::GetCurrent() == player;
}

// The player's line when it gets into a vehicle by force, by the vehicle's kind; -1 none.
int32_t ForcedEntrySound(const Vehicle* vehicle) {
    if (vehicle->GetKind() == 7) return 34;
    if (vehicle->GetKind() == 6) return 33;
    if (IsTwoWheeler(vehicle)) return 35;
    if (vehicle->metaTypeIndex == 491 || vehicle->metaTypeIndex == 492) return 36;
    return -1;
}

} // namespace

bool Player::s_forcedEntry = false;

void Player::sitInVehicle(Vehicle* vehicle, int32_t door) {
    Character::sitInVehicle(vehicle, door);
    if (vehicle) RecordStandInCall("Achievements::CountVehicleUse " + std::to_string(vehicle->GetKind()));
}

void Player::startExitVehicle(Vehicle* vehicle) {
    Character::startExitVehicle(vehicle);
    SideMissionManager::OnPlayerLeftVehicle();
}

void Player::ejectFromVehicle(Vehicle* vehicle) {
    Character::ejectFromVehicle(vehicle);
    SideMissionManager::OnPlayerLeftVehicle();
}

void Player::getThrownOut(Vehicle* vehicle) {
    Character::getThrownOut(vehicle);
    SideMissionManager::OnPlayerLeftVehicle();
}

void Player::putInVehicle(Vehicle* vehicle, bool driverSeat) {
    if (driverSeat)
        m_stateFlags |= kStateWantToDrive;
    else
        m_stateFlags &= ~uint32_t(kStateWantToDrive);
    Character::putInVehicle(vehicle, driverSeat);
}

void Player::leaveVehicleAtOnce() {
    CameraManager* camera = CameraManager::GetInstance();
    if (IsCurrent(this) && m_currentVehicle && camera->GetActiveKind() != kCameraOnFoot)
        camera->SetCamera(kCameraOnFoot, this, 0.0f, 0);
    Character::leaveVehicleAtOnce();
    SideMissionManager::OnPlayerLeftVehicle();
}

void Player::requestVehicleEntry(bool closeDoor, Vehicle* vehicle, bool drive) {
    if (m_wantFlags & kWantEnterVehicle) {
        cancelVehicleRequest();
        return;
    }
    if (drive && vehicle) {
        const Character* driver = vehicle->getOccupant(0);
        if (!driver || (driver->m_designatedDriver && !FactionsManager::GetInstance()->IsHostile(driver->m_faction, m_faction)))
            m_stateFlags |= kStateWantToDrive;
    }
    m_stateFlags |= kStateEntryRequested;
    Character::requestVehicleEntry(closeDoor, vehicle, drive);
}

void Player::cancelVehicleRequest() {
    m_wantFlags &= ~uint32_t(kWantEnterVehicle);
    m_doorIndex = -1;
    m_stateFlags2 &= ~kState2CloseDoor;
    m_hasDestination = false;
    m_vehicleStep = 0;
    if (!isSeated()) setMoveInput(0.0f, 0.0f);
}

void Player::requestVehicleExit(bool closeDoor, bool force) {
    CameraManager::GetInstance()->ResetSpecialMode();
    Character::requestVehicleExit(closeDoor, force);
}

void Player::beginVehicleAction(bool flag) {
    if (IsCurrent(this)) {
        stopAction();
        storeWeaponForVehicle();
    }
    Character::beginVehicleAction(flag);
}

void Player::onSeated(bool flag) {
    Character::onSeated(flag);
    Vehicle* vehicle = m_currentVehicle;
    if (!IsCurrent(this) || !vehicle) return;
    CControlManager::GetInstance()->SwitchToVehicle(this, vehicle, true, false);
    // The radio selector takes the player's radio preference; a mounted weapon takes the
    // weapon selector, which no swipe changes until the player is out again.
    CHudManager* hud = CHudManager::GetInstance();
    hud->TakeRadioPreference();
    if (vehicle->m_mountedWeapon) {
        hud->SetWeaponSelectorWeapon(vehicle->m_mountedWeapon);
        hud->SetWeaponSelectorLocked(true);
    }
    if (!VehicleHasAmbience(vehicle))
        if (EnvZoneMgr* zones = EnvZoneMgr::GetInstance()) zones->StopAllAmbience();
    RecordStandInCall("Minimap::Follow " + vehicle->name);
    if (!vehicle->m_mountedWeapon) selectNextOrFists(m_weaponBeforeVehicle >= 0 ? m_weaponBeforeVehicle : WeaponManager::kFists);
    if (m_stateFlags & kStateWantToDrive) {
        if (const int32_t sound = ForcedEntrySound(vehicle); sound >= 0) playSound(sound);
        vehicle->m_driveFlags &= ~uint32_t(Vehicle::kDriveSpeedLocked);
        vehicle->setTargetSpeed(vehicle->GetMaxSpeed(), true);
        vehicle->StartEngine();
        s_forcedEntry = true;
    }
    // At the wheel of a car or motorbike the vehicle is the one the GPS routes from, through its
    // navigation state, which comes with its body: a vehicle the level placed active was never
    // activated and has none until now. The forced update gives it one while a route waits.
    // (A boat or aircraft keeps waiting for its first input: afloat with a body it drifts off
    // its mooring before anyone drives it.)
    RecordStandInCall("GPS::Refresh");
    GPS::GetInstance()->Update(vehicle->GetPosition(), true);
}

void Player::beginLeaveVehicle(bool flag) {
    Vehicle* vehicle = m_currentVehicle;
    const bool current = IsCurrent(this);
    if (current && vehicle) {
        vehicle->resetCruiseSpeed();
        vehicle->brake(0.0f);
    }
    Character::beginLeaveVehicle(flag);
    if (!current) return;
    stopAction();
    storeWeaponForVehicle();
    CControlManager::GetInstance()->SwitchToDefault(false);
    if (vehicle) {
        vehicle->StopEngine();
        if (CameraManager::GetInstance()->GetActiveKind() == vehicle->GetDriverCameraKind())
            CameraManager::GetInstance()->SetCamera(kCameraOnFoot, this, 0.0f, 0);
    }
    if (EnvZoneMgr* zones = EnvZoneMgr::GetInstance()) zones->PlayCurrentAmbience();
    RecordStandInCall("Radio::Stop");
}

void Player::onLeftVehicle(bool flag) {
    Character::onLeftVehicle(flag);
    if (!IsCurrent(this)) return;
    CControlManager::GetInstance()->SwitchToDefault(false);
    CHudManager::GetInstance()->SetWeaponSelectorLocked(false);
    RecordStandInCall("Minimap::Follow " + name);
    clearPath();
    m_moveTarget = nullptr;
    m_hasDestination = false;
}

void Player::restoreWeaponAfterVehicle() {
    if (m_weaponBeforeVehicle == -1 || !m_weapons) return;
    for (const Weapon* held : m_weapons->slots) {
        if (!held || held->GetWeaponId() != m_weaponBeforeVehicle) continue;
        selectWeapon(m_weaponBeforeVehicle);
        m_weaponBeforeVehicle = -1;
        return;
    }
}

void Player::storeWeaponForVehicle() {
    if (m_weaponBeforeVehicle == -1) {
        const Weapon* weapon = getCurrentWeapon();
        if (weapon) m_weaponBeforeVehicle = weapon->GetWeaponId();
    }
    selectWeapon(WeaponManager::kFists);
}
