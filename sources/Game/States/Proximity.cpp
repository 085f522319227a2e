// The in-game state's proximity passes: the nearest vehicle a character may enter, the items
// the player takes, and the highlight the player stands at. Each runs at most every 250 ms of
// device time: the vehicle pass per character, the other two on a process-wide clock that starts
// at their first call.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"

#include <string>

namespace {

constexpr uint32_t kCheckPeriodMs = 250;
constexpr float kDrivingRadius = 300.0f;
constexpr float kSpawnedRadius = 100.0f;
constexpr float kPlacedRadius = 200.0f;
// Spawned items float above the ground they were dropped on.
constexpr float kSpawnedLift = 75.0f;
// The highlight search starts from a distance no record reaches.
constexpr float kNoHighlight2 = 1e27f;

// A process-wide 250 ms clock that starts at the device time of its first call.
struct PassClock {
    bool started = false;
    uint32_t last = 0;
    // Whether the pass runs now (the device time is 32-bit: differences are taken unsigned).
    bool Due(uint32_t now) {
        if (!started) {
            started = true;
            last = now;
        }
        if (now - last < kCheckPeriodMs) return false;
        last = now;
        return true;
    }
};
PassClock g_pickupClock;
PassClock g_highlightClock;

double Distance2(const quarra::vector3d& a, const quarra::vector3d& b) {
    const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y, dz = double(a.Z) - b.Z;
    return dx * dx + dy * dy + dz * dz;
}

// A Character's proximity vehicle is its candidate vehicle (the player character's too), any
// other object's (a placement standing for the player among them) in its table entry.
void SetProximityVehicle(LevelObject* character, LevelObject* vehicle) {
    if (Character* c = AsCharacter(character))
        c->m_candidateVehicle = AsVehicle(vehicle);
    else
        ActorStateTable()[character].proximityVehicle = vehicle;
}

} // namespace

bool IsCharacterDriving(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->isDriving();
    if (character == GetPlayerObject()) {
        const PlayerStandIn* player = Player::GetInstance();
        return player->inVehicle && player->IsDriving();
    }
    const GroundOwnerState* ground = FindGroundState(character);
    return ground && ground->vehicle && ground->driving;
}

bool UpdateProximityVehicle(LevelObject* character, int32_t radius) {
    if (!character) return false;
    ActorState& state = ActorStateTable()[character];
    const uint32_t now = Application::GetDeviceTimeMs();
    if (now - state.lastProximityCheck < kCheckPeriodMs) return false;
    state.lastProximityCheck = now;
    auto setProximity = [character](LevelObject* vehicle) { SetProximityVehicle(character, vehicle); };
    const std::vector<LevelObject*>& vehicles = GetVisibleVehicles();
    if (IsCharacterDriving(character) || state.lockFlags[0] || state.lockFlags[1] || vehicles.empty()) {
        setProximity(nullptr);
        return false;
    }
    const quarra::vector3d at = character->GetPosition();
    LevelObject* nearest = nullptr;
    double nearest2 = 0.0;
    for (LevelObject* vehicle : vehicles) {
        const double d2 = Distance2(at, vehicle->GetPosition());
        if (!nearest || d2 < nearest2) {
            nearest = vehicle;
            nearest2 = d2;
        }
    }
    // Only a vehicle takes passengers, and only characters are passengers.
    Vehicle* vehicle = AsVehicle(nearest);
    Character* passenger = AsCharacter(character);
    if (!vehicle || !passenger || (nearest->IsNamedOrAliased() && character != GetPlayerObject()) ||
        !vehicle->acceptsPassenger(passenger)) {
        setProximity(nullptr);
        return false;
    }
    if (radius == -2) {
        // Sight alone decides; without it the proximity vehicle stays as it was.
        if (state.canSee) setProximity(nearest);
        return true;
    }
    // The door the character would take; a vehicle without door nodes is entered where it
    // stands.
    const int32_t door = vehicle->nearestDoorFor(passenger);
    const quarra::vector3d doorAt = door >= 0 ? vehicle->getDoorPosition(door) : vehicle->GetPosition();
    const double limit = radius == -1 ? double(vehicle->m_spawnSquare) : double(radius);
    if (Distance2(at, doorAt) <= limit) {
        setProximity(nearest);
        return true;
    }
    setProximity(nullptr);
    return false;
}

void GS3DStuff::ResetProximityClocks() {
    g_pickupClock = PassClock();
    g_highlightClock = PassClock();
}

void GS3DStuff::CheckItemPickups(uint32_t nowMs) {
    if (!g_pickupClock.Due(nowMs)) return;
    LevelObject* player = GetPlayerObject();
    if (!player) return;
    const quarra::vector3d at = player->GetPosition();
    const bool driving = Player::GetInstance()->getVehicle() != nullptr;
    Item* nearestWeapon = nullptr;
    double nearestSq = 0.0;
    GameObjectManager* manager = GameObjectManager::GetInstance();
    // The follower is taken first: a taken item leaves list 0 (hidden or destroyed).
    for (LevelObject* o = manager->GetListHead(0); o;) {
        LevelObject* follower = o->next;
        if (o->IsActive() && o->GetKind() == Item::kTypeId && IsOfType(o->GetTypeRecord(), &Item::kTypeRecord)) {
            Item* item = static_cast<Item*>(o);
            quarra::vector3d p = item->GetPosition();
            if (item->IsSpawnedItem()) p.Z -= kSpawnedLift;
            const double distanceSq = Distance2(p, at);
            const float radius = driving ? kDrivingRadius : item->IsSpawnedItem() ? kSpawnedRadius : kPlacedRadius;
            if (distanceSq < double(radius) * radius) {
                if (Item::GetWeaponId(item) < 0) {
                    Item::Pickup(item, false);
                } else if (!nearestWeapon || distanceSq < nearestSq) {
                    nearestWeapon = item;
                    nearestSq = distanceSq;
                }
            }
        }
        o = follower;
    }
    if (nearestWeapon)
        WeaponManager::GetInstance()->OfferPickup(nearestWeapon);
    else
        WeaponManager::GetInstance()->ClearPendingPickup();
}

void GS3DStuff::UpdateNearestHighlight(uint32_t nowMs) {
    if (!g_highlightClock.Due(nowMs)) return;
    LevelObject* playerObject = GetPlayerObject();
    if (!playerObject) return;
    const quarra::vector3d at = playerObject->GetPosition();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    PlayerStandIn* player = Player::GetInstance();
    const InteractionRecord* winner = nullptr;
    double best = kNoHighlight2;
    // The current highlight's object is only touched while it still has its record: a destroyed
    // object's records are gone with it.
    bool currentHasRecord = false;
    for (const InteractionRecord& record : manager->GetInteractions()) {
        if (!record.object) continue;
        if (record.object == player->currentHighlight) currentHasRecord = true;
        const double d2 = Distance2(at, record.object->GetPosition());
        if (d2 < best && d2 < record.rangeSq) {
            best = d2;
            winner = &record;
        }
    }
    LevelObject* winnerObject = winner ? winner->object : nullptr;
    if (winnerObject == player->currentHighlight) return;
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (player->currentHighlight) {
        if (currentHasRecord) player->currentHighlight->SetMarker(-1);
        if (menus->inGameTextLayout) menus->SetInGameText(10, "-1");
    }
    player->currentHighlight = winnerObject;
    if (winner) {
        winnerObject->SetMarker(winner->markerVariant);
        if (menus->inGameTextLayout) menus->SetInGameText(10, std::to_string(winner->actionId));
    }
}
