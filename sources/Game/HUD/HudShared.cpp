#include "Game/HUD/HudShared.h"

#include "Core/Application.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/PlayerPower.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"

namespace {

int32_t g_hudFrameTime = 0;
uint32_t (*g_hudClock)() = nullptr;
HudPlayerView (*g_hudPlayerSource)() = nullptr;

HudPlayerView ReadPlayer() {
    HudPlayerView view;
    Character* player = AsCharacter(GetPlayerObject());
    if (!player) return view;
    view.exists = true;
    if (Weapon* weapon = player->getCurrentWeapon()) view.weaponId = weapon->GetWeaponId();
    if (Vehicle* vehicle = player->isSeated() ? player->getCurrentVehicle() : nullptr) {
        view.driving = player->isDriving();
        view.vehicleMetatype = vehicle->metaTypeIndex;
        view.aeroplane = GameObjectManager::GetInstance()->IsAirplaneType(vehicle->metaTypeIndex);
    }
    if (Player* p = CurrentPlayer()) {
        if (PlayerPower* power = p->getPower(p->m_currentPower))
            view.powerCharge = float(power->charges) / float(PlayerPower::kFullCharges);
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

void HudPlayerStopFiring() {
    if (Character* player = AsCharacter(GetPlayerObject())) player->stopShooting();
}
