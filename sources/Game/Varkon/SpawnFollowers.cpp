// The placement of summoned followers around their leader, and of an object in front of the
// player: both act at once and outside the population's budgets.
#include "Game/Varkon/SpawnPoint.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PhysicAttributes.h"

#include <cstdlib>

using quarra::vector3d;

namespace {

// What every object placed here gets: made by the spawn manager, its kind, spawned, turned and
// moved, on the ground below its position, without a name.
void Place(LevelObject* object, const quarra::quaternion& rotation, const vector3d& at) {
    object->flags |= SpawnMgr::kFlagMadeBySpawnMgr;
    object->SetKind(object->GetKind());
    object->onspawn();
    object->SetRotation(rotation);
    object->SetPosition(at);
    if (PhysicAttributes* physics = object->physicAttributes)
        physics->SetPosition(object->GetPosition(), object->GetBoundingBox().getExtent().Z);
    object->name.clear();
}

} // namespace

LevelObject* SpawnMgr::SpawnInFrontOfPlayer(int32_t metatype) {
    LevelObject* player = GetPlayer();
    if (!player) return nullptr;
    const vector3d at = player->GetPosition();
    const vector3d forward = player->GetNegYAxis();
    const quarra::quaternion rotation = player->GetRotation();
    LevelObject* object = GameObjectManager::GetInstance()->SpawnFromMetaType(metatype);
    if (!object) return nullptr;
    Place(object, rotation, at + forward * 500.0f);
    return object;
}

void SpawnMgr::SpawnFollowersAround(LevelObject* leader) {
    if (!leader) return;
    const vector3d at = leader->GetPosition();
    // The leader's forward and side directions: its node's negated second and first axes.
    const vector3d forward = leader->GetNegYAxis();
    const vector3d side = leader->GetNegXAxis();
    SpawnFollower(leader, at + forward * 120.0f, -1);
    SpawnFollower(leader, at + side * 120.0f, -1);
    SpawnFollower(leader, at - side * 120.0f, -1);
}

Character* SpawnMgr::SpawnFollower(LevelObject* leader, const vector3d& at, int32_t choice) {
    int32_t metatype;
    if (choice == 0)
        metatype = kFollowerMetaTypes[2 + std::rand() % 3];
    else if (choice == 1)
        metatype = kFollowerMetaTypes[std::rand() & 1];
    else
        metatype = kFollowerMetaTypes[std::rand() % 5];
    LevelObject* object = GameObjectManager::GetInstance()->SpawnFromMetaType(metatype);
    if (!object) return nullptr;
    Place(object, leader ? leader->GetRotation() : quarra::quaternion(), at);
    Character* follower = AsCharacter(object);
    if (!follower) return nullptr;
    follower->follow(AsCharacter(leader));
    follower->m_faction = kFollowerFaction;
    // It dies when the time runs out.
    follower->m_killTimer = kFollowerLifeMs;
    follower->AttachFollowerMarker();
    follower->playSound(85);
    // Its blows count double; a follower with nothing in hand gets no bonus.
    if (Weapon* weapon = follower->getCurrentWeapon(); weapon && weapon->meleeDamage > 0)
        weapon->meleeDamageBonus = weapon->meleeDamage;
    return follower;
}

// STAND-IN until the follower marker's node lands (recorded "Character::AttachFollowerMarker
// <name>").
void Character::AttachFollowerMarker() { RecordStandInCall("Character::AttachFollowerMarker " + name); }
