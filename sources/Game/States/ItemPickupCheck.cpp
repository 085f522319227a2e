// The in-game state's item pickup check: which items the player takes this frame.
#include "Game/States/GS3DStuff.h"

#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"

namespace {

constexpr uint32_t kCheckPeriodMs = 250;
constexpr float kDrivingRadius = 300.0f;
constexpr float kSpawnedRadius = 100.0f;
constexpr float kPlacedRadius = 200.0f;
// Spawned items float above the ground they were dropped on.
constexpr float kSpawnedLift = 75.0f;

// Milliseconds gathered since the last check; shared by the whole process, so it outlives a state
// object unless ResetItemPickupClock is called.
uint32_t g_sinceCheck = 0;

} // namespace

void GS3DStuff::ResetItemPickupClock() {
    g_sinceCheck = 0;
}

void GS3DStuff::CheckItemPickups(uint32_t elapsedMs) {
    g_sinceCheck += elapsedMs;
    if (g_sinceCheck < kCheckPeriodMs) return;
    // The surplus is dropped rather than carried over: calls of 100 ms trigger at 300, and
    // counting restarts from 0. The reset precedes the player test, so a missing player also costs
    // a full period.
    g_sinceCheck = 0;
    LevelObject* player = GetPlayerObject();
    if (!player) return;
    const quarra::vector3d at = player->GetPosition();
    const bool driving = GetPlayerState().currentVehicle != nullptr;
    Item* nearestWeapon = nullptr;
    double nearestSq = 0.0;
    GameObjectManager* manager = GameObjectManager::GetInstance();
    // The follower is taken first: a taken item leaves list 0 (hidden or destroyed).
    for (LevelObject* o = manager->GetListHead(0); o;) {
        LevelObject* follower = o->next;
        if (o->IsActive() && o->GetKind() == Item::kTypeId && IsOfType(o->GetTypeRecord(), &Item::kTypeRecord)) {
            Item* item = static_cast<Item*>(o);
            quarra::vector3d p = item->GetPosition();
            // Only the local copy is lowered, so an item floating 75 above the player's position
            // counts as distance 0.
            if (item->IsSpawnedItem()) p.Z -= kSpawnedLift;
            const double dx = double(p.X) - at.X, dy = double(p.Y) - at.Y, dz = double(p.Z) - at.Z;
            const double distanceSq = dx * dx + dy * dy + dz * dz;
            const float radius = driving ? kDrivingRadius : item->IsSpawnedItem() ? kSpawnedRadius : kPlacedRadius;
            // Squares are compared to avoid a root; the test is strict, so a spawned item exactly
            // 100 away is not taken on foot.
            if (distanceSq < double(radius) * radius) {
                if (Item::GetWeaponId(item) == -1) {
                    Item::Pickup(item, false);
                } else if (!nearestWeapon || distanceSq < nearestSq) {
                    nearestWeapon = item;
                    nearestSq = distanceSq;
                }
            }
        }
        o = follower;
    }
    // Ordinary items in reach are all picked up inside the loop, but weapons compete and just the
    // nearest is offered, after the walk has ended.
    if (nearestWeapon) WeaponManager::GetInstance()->OfferPickup(nearestWeapon);
}
