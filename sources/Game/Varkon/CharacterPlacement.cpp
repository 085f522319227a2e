// Where a character stands and how it is put somewhere: its position query, the snap onto
// another object, seats, the player's last vehicle brought near, random destinations, the stop
// and guard orders and the under-vehicle test.
#include "Game/Varkon/Character.h"

#include "Game/Varkon/SpawnPoint.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Transformation.h"

#include "physics/Body.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdlib>

using quarra::ISceneNode;
using quarra::quaternion;
using quarra::vector3d;

namespace {

// The root-motion mode in which the skeleton root carries the character's horizontal place.
constexpr int32_t kRootCarriesPlace = 8;
constexpr uint32_t kStateNoSeatTaking = 1u << 26;
constexpr int32_t kIdleFade = 125;
constexpr float kUnderVehicleMargin = 50.0f;
constexpr uint32_t kUnderVehicleColour = 0xffff00ffu;
// The object flag of a named object released to the population (it may be moved like an
// unnamed one).
constexpr uint32_t kFlagReleased = 0x800;
// The metatype object kind of the vehicles that need a large parking spot.
constexpr int32_t kLargeVehicleKind = 4;

bool IsVehicle(const LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &Vehicle::kTypeRecord);
}

} // namespace

bool Character::s_drawUnderVehicle = false;

vector3d Character::GetPosition() const {
    if (isSeated()) return m_currentVehicle->GetPosition();
    const vector3d node = LevelObject::GetPosition();
    const ISceneNode* root = m_animator.getBinding().rootBone;
    if (root && sceneNode && m_animator.m_channel[0].rootMotion == kRootCarriesPlace) {
        const vector3d bone = root->getAbsolutePosition();
        return vector3d(bone.X, bone.Y, node.Z);
    }
    return node;
}

void Character::SnapTo(LevelObject* object) {
    m_hasDestination = false;
    m_moveTarget = nullptr;
    refreshDestination();
    if (Vehicle* vehicle = m_targetVehicle ? m_targetVehicle : m_currentVehicle) {
        if (m_wantFlags & kWantEnterVehicle)
            putInVehicle(vehicle, true);
        else if (m_wantFlags & kWantExitVehicle)
            leaveVehicleAtOnce();
    }
    const bool ontoVehicle = IsVehicle(object);
    if (isSeated()) {
        leaveVehicleAtOnce();
    } else {
        if (m_inCover) leaveCover(true);
        const bool falling = m_fallState != 0 || m_airborne;
        if (!ontoVehicle && (falling || m_climbStage != 0 || m_isAiming || m_isShooting)) resetBodyAfterSnap();
    }
    updateAbsolutePosition(true);
    if (physicAttributes) physicAttributes->ResetGroundNormal();
    if (ontoVehicle) {
        Vehicle* vehicle = static_cast<Vehicle*>(object);
        const bool takeSeat = vehicle->getOccupant(0) ? false : !(m_stateFlags & kStateNoSeatTaking);
        putInVehicle(vehicle, takeSeat);
        return;
    }
    LevelObject::MoveTo(object);
    setMoveAnimation(0.0f, true);
}

void Character::resetBodyAfterSnap() {
    enableBody();
    // Out of a climb or a fall the camera follows the character again, not the root bone.
    setShooting(false);
    m_isShooting = false;
    if (ISceneNode* root = m_animator.getBinding().rootBone) root->setPosition(vector3d());
    playIdle(kIdleFade, &Character::onAnimationEnd);
    m_fallState = 0;
    m_airborne = false;
    m_verticalFollow = false;
    m_vertical = InitialVerticalFollow();
    m_fallDistance = 0.0f;
    m_climbStage = 0;
    m_isAiming = false;
}

void Character::takeSeat(int32_t seat, Vehicle* vehicle) {
    if (!vehicle) {
        m_doorIndex = seat;
        return;
    }
    // Any door (-2, the AI's way in): the vehicle reserves the nearest usable one and the
    // character records it; no seat is taken yet (the entry seats it by the door).
    if (seat < 0) {
        vehicle->reserveDoor(this, seat);
        return;
    }
    if (m_currentVehicle == vehicle && vehicle->getOccupant(m_seat) == this) return;
    const int32_t held = vehicle->findSeat(this);
    if (held >= 0 && held != seat) vehicle->changeSeat(this, held, seat);
    else if (VehicleSeat* s = vehicle->GetSeat(seat); s && !s->occupant) s->occupant = this;
    m_seat = seat;
}

void Character::placeAtSeat(ISceneNode* seatNode, bool rotate) {
    if (!seatNode || !sceneNode) return;
    seatNode->updateAbsoluteTransformation(0);
    SetPosition(seatNode->getAbsolutePosition());
    if (!rotate) return;
    quaternion seatRotation;
    seatRotation.fromMatrix(seatNode->getAbsoluteTransformation());
    quaternion halfTurn;
    halfTurn.fromEulerRadians(0.0f, 0.0f, 3.14159265f);
    SetRotation(seatRotation * halfTurn);
}

void Character::attachToSeat(ISceneNode* seatNode) {
    if (!seatNode || !sceneNode) return;
    quarra::RefPtr<ISceneNode> keep(sceneNode.get());
    if (ISceneNode* parent = sceneNode->getParent()) parent->removeChild(sceneNode.get());
    seatNode->addChild(sceneNode.get());
    sceneNode->setPosition(vector3d());
    sceneNode->setRotation(quaternion());
    sceneNode->setScale(vector3d(1.0f, 1.0f, 1.0f));
    sceneNode->updateAbsoluteTransformation(1);
}

void Character::placeAtSeatDoor() {
    if (!m_body || !m_currentVehicle) return;
    const VehicleSeat* seat = m_currentVehicle->GetSeat(0);
    if (!seat) return;
    const int32_t door = seat->door0 >= 0 ? seat->door0 : seat->door1;
    if (door < 0 || !m_currentVehicle->getDoorNode(door)) return;
    const vector3d at = m_currentVehicle->getDoorPosition(door);
    if (sceneNode) sceneNode->setPosition(at);
    m_body->SetHeight(at.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), 0.0f);
}

void Character::relocatePlayerVehicle(const vector3d& point) {
    Character* player = AsCharacter(GetPlayerObject());
    Vehicle* vehicle = player ? player->m_previousVehicle : nullptr;
    // A delivery's vehicle stays where the delivery left it; so does a hidden one, and a named
    // one the level or a script placed (unless it was released to the population).
    if (!vehicle || (vehicle->m_driveFlags & Vehicle::kDriveDeliveryMark)) return;
    // The vehicle the player still sits in goes where the player goes.
    if (player->m_currentVehicle == vehicle) return;
    if (!vehicle->IsSceneNodeVisible()) return;
    if (vehicle->IsNamedOrAliased() && !(vehicle->flags & kFlagReleased)) return;
    // The population's centres and zones follow a camera that has just moved.
    SpawnMgr* spawns = SpawnMgr::GetInstance();
    spawns->Update(1);
    // A car may also go to a random reachable place near the point when no parking place is
    // in range.
    const bool fallback = vehicle->metaType && vehicle->metaType->kind == kLargeVehicleKind;
    vector3d at;
    quaternion rotation;
    if (spawns->FindParkingSpot(at, rotation, point, kSpawnParkedVehicle, vehicle, fallback)) {
        if (PhysicAttributes* physics = vehicle->physicAttributes)
            at.Z = physics->UpdateGround(at, collisionBoxHeight(), 0, 0.0f);
        vehicle->SetRotation(rotation);
        vehicle->SetPosition(at);
        vehicle->flags &= ~Vehicle::kFlagSpawnMark;
        vehicle->Reset();
        return;
    }
    if (Player* current = Player::GetCurrent(); current == player && current->m_soundVehicle == vehicle)
        current->setActiveVehicle(nullptr);
    player->m_previousVehicle = nullptr;
    GameObjectManager::GetInstance()->DestroyObject(vehicle, false);
}

void Character::pickRandomDestination() {
    PhysicMgr& nav = PhysicMgr::GetInstance();
    const bool driver = isDriverOfRoute();
    const int category = driver ? kNavRoad : kNavSidewalk;
    const PhysicPart* part = physicAttributes ? physicAttributes->GetCurrentPart() : nullptr;
    const uint32_t current = part ? part->triangle : kNoTriangle;
    if (current != kNoTriangle && nav.GetTriangle(current)) {
        if (driver && nav.CategoryOfTriangle(current) != kNavRoad) return;
        const uint32_t sector = NavSectorOf(current);
        const int layer = nav.LayerOfCategory(sector, category);
        const NavSector* s = nav.GetSector(current);
        // A sector without the layer, or with an empty one, leaves the draw to the navigation:
        // a draw modulo no triangles has no answer.
        if (s && layer >= 0 && uint32_t(layer) < s->layers.size() && !s->layers[uint32_t(layer)].triangles.empty()) {
            const uint32_t count = s->layers[uint32_t(layer)].triangles.size();
            m_pathRequest = int32_t(NavMakeId(sector, uint32_t(layer), uint32_t(std::rand()) % count) | 1u);
            return;
        }
    }
    vector3d point;
    uint32_t id = kNoTriangle;
    GetRandomTriangleOfCategory(point, category, id);
    if (id != kNoTriangle) m_pathRequest = int32_t(id);
}

bool Character::isStopped() const {
    if (isSeated()) return m_currentVehicle->IsAtRest();
    return (m_stateFlags & kStateMoving) == 0;
}

void Character::setGuard(float radius, bool stayWithin) {
    if (radius > 0.0f) {
        if (!m_path && m_post) {
            m_post->SetPosition(GetPosition());
            m_post->SetRotation(GetRotation());
        }
        m_stayWithinZone = stayWithin;
    }
    m_guardZoneRadius = radius;
    if (m_defaultGuardDetectionRadius < radius) m_guardDetectionRadius = radius;
}

bool Character::isUnderVehicle() const {
    if (!m_hitByVehicle) return false;
    vector3d corners[4];
    if (!m_hitByVehicle->GetFootprint(corners)) return false;
    // Each corner moves 50 out along both of its sides.
    vector3d grown[4];
    for (int32_t i = 0; i < 4; ++i) {
        vector3d toNext = corners[(i + 1) % 4] - corners[i];
        vector3d toPrevious = corners[(i + 3) % 4] - corners[i];
        toNext.Z = toPrevious.Z = 0.0f;
        if (toNext.getLengthSQ() > 0.0f) toNext.normalize();
        if (toPrevious.getLengthSQ() > 0.0f) toPrevious.normalize();
        grown[i] = corners[i] - (toNext + toPrevious) * kUnderVehicleMargin;
    }
    if (s_drawUnderVehicle)
        for (int32_t i = 0; i < 4; ++i) DebugDraw::AddLine(grown[i], grown[(i + 1) % 4], kUnderVehicleColour);
    const vector3d p = GetPosition();
    for (int32_t i = 0; i < 4; ++i) {
        const vector3d& a = grown[i];
        const vector3d& b = grown[(i + 1) % 4];
        const float cross = (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
        if (cross < 0.0f) return false;
    }
    return true;
}
