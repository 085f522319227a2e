// The player's death, its return to the world at a spawn point, the mission-start move, the
// reset of its body state, the hurt zoom and the vehicle boost.
#include "Game/Varkon/Player.h"

#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/World.h"
#include "IO/Audio/SoundManager.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"

using namespace quarra;

namespace {

constexpr int32_t kCityPreset = 2;
constexpr int32_t kSpawnList = 2;
// The fists.
constexpr int32_t kFists = 1;


} // namespace

// The HUD belongs to the current player, so the death of another player character leaves it
// showing.
void Player::die(bool withAnimation) {
    Reset();
    stopAction();
    if (isAimingWeapon()) CControlManager::GetInstance()->SwitchToDefault(true);
    Character::die(withAnimation);
    if (GetCurrent() == this) CHudManager::GetInstance()->HideHud();
}

// Walks the spawn list once and keeps the nearest active point of the kind, measured from where
// the player stands now. Callers that want another starting place must move the player first. The
// result is null without an object manager or a matching active point.
LevelObject* Player::findSpawnPoint(int32_t spawnKind) const {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    if (!objects) return nullptr;
    const vector3d here = GetPosition();
    LevelObject* best = nullptr;
    float bestDistance = 0.0f;
    for (LevelObject* o = objects->GetListHead(kSpawnList); o; o = o->next) {
        // Other kinds are passed over before the active test, so an inactive point of another kind
        // does not end the walk early.
        if (o->metaTypeIndex != spawnKind) continue;
        // The points of a kind are listed active first: the walk ends at the first one that is
        // not.
        if (!o->IsActive()) break;
        const float d = (o->GetPosition() - here).getLengthSQ();
        // The first match is taken whatever its distance, so the starting 0 in bestDistance is not
        // compared. After that only a strictly smaller square wins: 81 replaces 100, and a tie
        // keeps the earlier point.
        if (!best || d < bestDistance) {
            best = o;
            bestDistance = d;
        }
    }
    return best;
}

void Player::respawn(int32_t spawnKind, bool loseWeapons) {
    WeaponManager* weapons = WeaponManager::GetInstance();
    if (loseWeapons && m_weapons) weapons->ResetInventory(*m_weapons);
    selectWeapon(kFists);
    m_weaponBeforeVehicle = -1;
    leaveCover(true);
    SelectWorldPreset(kCityPreset);

    enableBody();
    Init();
    if (m_behavior) m_behavior->SetBehavior(BehaviorManager::playerBehavior);
    playAnimation(kAnimIdle, 1.0f, 125, &Character::onAnimationEnd);
    playAnimation(kAnimIdleSub, 1.0f, 0, &Character::onAnimationEnd);

    // stepOutOfVehicle below looks at m_currentVehicle to tell whether there is a vehicle to
    // leave, so wiping the flags first does not make it return early.
    m_stateFlags = 0;
    m_stateFlags2 = 0;
    m_lockFlagA = m_lockFlagB = false;
    m_property124 = false;
    m_arrestForced = false;
    releaseLock();
    m_weaponUseTime = 0;
    m_property42 = false;
    if (WantedLevelManager* wanted = WantedLevelManager::GetInstance()) wanted->SetWantedLevel(0);
    // The maximum goes back to its base value before the health is filled from it. In the other
    // order the player would get the old maximum as health.
    m_maxHealth = m_baseMaxHealth;
    setHealth(m_maxHealth);

    updateAbsolutePosition(false);
    // Has to come before the move to the spawn point: it may set the player's position to the
    // vehicle's, which would undo that move.
    stepOutOfVehicle();
    if (m_soundVehicle) m_soundVehicle->releaseEngineSound();
    m_soundVehicle = nullptr;
    SoundManager::GetInstance()->stopRadio();

    // With no active point of this kind the player stays where the steps above left it, and the
    // rest of the respawn still runs.
    if (LevelObject* point = findSpawnPoint(spawnKind)) MoveTo(point);

    m_nearbyObjects.clear();
    m_pollForCover = true;
    m_wantFlags |= kWantUseDeadlyForce;
    CHudManager::GetInstance()->EnableScreenTouch();
    CameraManager::GetInstance()->ResetSpecialMode();
    m_isHijackable = true;
    m_isThrowableOutOfVehicle = true;

    CControlManager* controls = CControlManager::GetInstance();
    if (controls->InAimingMode()) controls->SwitchToDefault(true);
    clearHoldFlag(false);
    // A shield that outlived the death shows its armour parts again.
    if (m_damagePool > 0) playSkulls();
}

// Leaves any vehicle, goes to the anchor of the current location if it has one, and only then
// looks for the spawn point. As findSpawnPoint measures from the player's position, the anchor
// decides which point is nearest.
void Player::prepareForMission(int32_t spawnKind) {
    if (WantedLevelManager* wanted = WantedLevelManager::GetInstance()) wanted->SetWantedLevel(0);
    stepOutOfVehicle();
    const int32_t preset = GetWorldPreset();
    if (preset != kCityPreset) {
        const World* world = World::GetInstance();
        // The sign is tested before the cast: a preset of -1 would otherwise become 4294967295 as
        // a location index.
        const LocationRecord* location = world && preset >= 0 ? world->GetLocation(uint32_t(preset)) : nullptr;
        if (location && !location->anchorName.empty())
            if (GameObjectManager* objects = GameObjectManager::GetInstance())
                if (LevelObject* start = objects->FindObject(location->anchorName.c_str(), false)) MoveTo(start);
        SelectWorldPreset(kCityPreset);
    }
    SoundManager::GetInstance()->stopRadio();
    if (LevelObject* point = findSpawnPoint(spawnKind)) MoveTo(point);
}

void Player::stepOutOfVehicle() {
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    leaveVehicleAtOnce();
    // If leaveVehicleAtOnce has already changed m_currentVehicle, the exit is done. The steps
    // below are for a player still tied to the same vehicle.
    if (m_currentVehicle != vehicle) return;
    // The seat actions leave the player where it was: it stands beside the vehicle's place.
    const vector3d at = vehicle->GetPosition();
    vehicle->removeOccupant(this);
    m_previousVehicle = vehicle;
    m_currentVehicle = nullptr;
    m_stateFlags &= ~uint32_t(kStateSeated);
    SetPosition(at);
}

// A seated player keeps its animation, mass, body and hit records, since enabling the body or
// going idle would disturb the seat. The fall flags and the behaviour are cleared either way.
void Player::resetState() {
    m_isFallingDown = m_isGettingUp = m_isLyingDown = false;
    if (m_behavior) m_behavior->Clear();
    if (!isSeated()) {
        setAnimation(kAnimIdle, 1.0f, 125, nullptr, true);
        resetMass();
        enableBody();
        setBodyHeight(kHeight);
        m_hitByVehicle = nullptr;
        m_hitByObject = nullptr;
    }
    m_isHijackable = true;
    m_isThrowableOutOfVehicle = true;
}

void Player::startHurtZoom() {
    CameraManager::GetInstance()->JumpFov(75.0f);
    m_fovZoomed = true;
}

// m_fovZoomed pairs this with startHurtZoom. A second call, or one without a zoom, leaves the
// camera's field of view alone.
void Player::endHurtZoom() {
    if (!m_fovZoomed) return;
    CameraManager::GetInstance()->ReturnFov(0.3f);
    m_fovZoomed = false;
}

void Player::useNitro() {
    if (m_nitroCharges <= 0) return;
    // Every bit of the mask must be set, not just one: with a mask of 6, flags of 2 give 2 and the
    // boost is refused.
    if ((m_stateFlags & kStateFlagsClearingVehicleRecord) != kStateFlagsClearingVehicleRecord) return;
    Vehicle* vehicle = m_currentVehicle;
    // A boost already running is not started again, and because the count drops only after
    // startNitro, a refused call costs no charge.
    if (!vehicle || vehicle->m_nitroActive) return;
    vehicle->startNitro();
    --m_nitroCharges;
}
