/*
 * Answers the HUD elements' questions about time, the player and the next weapon or power. A
 * question goes to its function pointer when one is set and to the engine when it is null, so
 * passing null to a setter brings the engine's answer back. The pointers and the frame time are
 * plain globals without a lock, so they are set and read on one thread. The player view is built
 * anew at each call and returned by value, so a caller holds a snapshot.
 */
#include "Game/HUD/HudShared.h"

#include "Core/Application.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/PlayerPower.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"

namespace {

int32_t g_hudFrameTime = 0;
uint32_t (*g_hudClock)() = nullptr;
HudPlayerView (*g_hudPlayerSource)() = nullptr;
int32_t (*g_hudWeaponCycle)(int32_t, int32_t) = nullptr;
int32_t (*g_hudPowerCycle)(int32_t, int32_t) = nullptr;

HudPlayerView ReadPlayer() {
    HudPlayerView view;
    Character* player = AsCharacter(GetPlayerObject());
    // Without a player the view leaves with its defaults: exists is false and the ids are -1.
    if (!player) return view;
    view.exists = true;
    if (Weapon* weapon = player->getCurrentWeapon()) view.weaponId = weapon->GetWeaponId();
    // The vehicle is asked for only when the character is seated. driving is a separate question,
    // so a seated character who is not driving still fills in the metatype.
    if (Vehicle* vehicle = player->isSeated() ? player->getCurrentVehicle() : nullptr) {
        view.driving = player->isDriving();
        view.vehicleMetatype = vehicle->metaTypeIndex;
        view.aeroplane = GameObjectManager::GetInstance()->IsAirplaneType(vehicle->metaTypeIndex);
    }
    view.health = player->GetHealth();
    view.maxHealth = player->GetMaxHealth();
    view.shield = player->m_damagePool;
    view.maxShield = player->m_damagePoolMax;
    if (Vehicle* vehicle = player->isSeated() ? player->getCurrentVehicle() : nullptr) {
        view.vehicleHealth = vehicle->GetHealth();
        view.vehicleMaxHealth = vehicle->GetMaxHealth();
    }
    if (Weapon* throwable = WeaponManager::GetWeaponInSlot(player, 4)) {
        view.hasThrowable = true;
        view.throwLength = throwable->GetDamage();
        view.throwStart = GetPlayerThrowStartMs();
    }
    if (Weapon* weapon = player->getCurrentWeapon()) {
        view.ammoType = weapon->GetAmmoType();
        view.clipRounds = weapon->clip;
        view.excludedFromArsenal = weapon->IsExcludedFromArsenal();
        if (player->m_weapons) {
            view.unlimitedAmmo = WeaponManager::HasUnlimitedAmmo(*player->m_weapons);
            // A negative type names no ammunition, so the inventory is not asked and ammoTotal
            // stays 0.
            if (view.ammoType >= 0)
                view.ammoTotal = WeaponManager::GetInstance()->GetAmmo(view.ammoType, *player->m_weapons);
        }
    }
    // This lookup can give null although the character above was found; armour, cash and power
    // then keep their defaults.
    if (Player* p = CurrentPlayer()) {
        view.armour = int32_t(p->m_armor);
        view.maxArmour = p->m_armorMax;
        view.cash = p->getCash();
        view.mayUseWeapons = p->hasUsableWeapon();
        if (PlayerPower* power = p->getPower(p->m_currentPower)) {
            // Both sides become float before the division, since an integer division would give 0
            // for every count below kFullCharges.
            view.powerCharge = float(power->charges) / float(PlayerPower::kFullCharges);
            view.powerCount = power->charges;
        }
    }
    return view;
}

} // namespace

int32_t GetHudFrameTime() {
    return g_hudFrameTime;
}

void SetHudFrameTime(int32_t ms) {
    g_hudFrameTime = ms;
}

uint32_t GetHudTimeMs() {
    return g_hudClock ? g_hudClock() : Application::GetDeviceTimeMs();
}

void SetHudClock(uint32_t (*clock)()) {
    g_hudClock = clock;
}

HudPlayerView GetHudPlayerView() {
    return g_hudPlayerSource ? g_hudPlayerSource() : ReadPlayer();
}

void SetHudPlayerSource(HudPlayerView (*source)()) {
    g_hudPlayerSource = source;
}

int32_t HudCycleWeaponKind(int32_t kind, int32_t direction) {
    if (g_hudWeaponCycle) return g_hudWeaponCycle(kind, direction);
    Character* player = AsCharacter(GetPlayerObject());
    if (!player || !player->m_weapons) return -1;
    // A positive direction becomes 1; the rest, 0 included, become -1. The function set in place
    // above gets the direction unchanged.
    return WeaponManager::GetInstance()->CycleWeapon(player, *player->m_weapons, direction > 0 ? 1 : -1, kind);
}

int32_t HudCyclePower(int32_t power, int32_t direction) {
    if (g_hudPowerCycle) return g_hudPowerCycle(power, direction);
    Player* p = CurrentPlayer();
    if (!p) return -1;
    return direction > 0 ? p->nextPowerIndex(power) : p->previousPowerIndex(power);
}

void SetHudCycleSources(int32_t (*weapons)(int32_t, int32_t), int32_t (*powers)(int32_t, int32_t)) {
    g_hudWeaponCycle = weapons;
    g_hudPowerCycle = powers;
}

void HudPlayerStopFiring() {
    if (Character* player = AsCharacter(GetPlayerObject())) player->stopShooting();
}
