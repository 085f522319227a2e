// The frame's step along a movement order: the steering point carried along the computed
// navigation path or the script path, the driven vehicle's lane and cruise speed, the junction
// or corner ahead, going around obstacles the ray test finds, and the end of the order on
// arrival. The route state is the physics attributes' (NavPath); the character keeps none.
#include "Game/Varkon/Character.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/Path.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

// Waypoints and path points are followed this far above the ground.
constexpr float kRaise = 50.0f;
// The first waypoint at which a long route is searched again from where the follower stands.
constexpr int32_t kRouteRefreshIndex = 46;
// A corner sharper than this (degrees) is one a reckless driver slows for. The tolerance keeps
// a corner of exactly the limit, as written in a path, from counting through rounding.
constexpr float kCornerDegrees = 30.0f;
constexpr float kCornerTolerance = 1e-3f;

float horizontalLength(const vector3d& a, const vector3d& b) {
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    return std::sqrt(dx * dx + dy * dy);
}

vector3d raised(const vector3d& p) {
    return vector3d(p.X, p.Y, p.Z + kRaise);
}

// A road-network layer that is not its sector's main road layer: a junction.
bool onJunctionLayer(PhysicMgr& mgr, uint32_t id) {
    const NavLayer* layer = mgr.GetLayer(id);
    if (!layer || !layer->hasEdgeBytes) return false;
    const int road = mgr.LayerOfCategory(NavSectorOf(id), kNavRoad);
    return road < 0 || uint32_t(road) != NavLayerOf(id);
}

bool onMainRoadLayer(PhysicMgr& mgr, uint32_t id) {
    if (!mgr.GetTriangle(id)) return false;
    const int road = mgr.LayerOfCategory(NavSectorOf(id), kNavRoad);
    return road >= 0 && uint32_t(road) == NavLayerOf(id);
}

// The road level of a triangle: the top two bits of its flags byte on a road-network layer,
// else 1.
int32_t roadLevelOf(PhysicMgr& mgr, uint32_t id) {
    const NavLayer* layer = mgr.GetLayer(id);
    const NavTriangle* triangle = mgr.GetTriangle(id);
    if (!layer || !triangle || !layer->hasEdgeBytes) return 1;
    return triangle->edgeByte >> 6;
}

struct RayHit {
    int32_t clear = 1;
    vector3d point;
    vector3d normal;
    ph::phFixture* fixture = nullptr;
};

RayHit castRay(Character* caller, const vector3d& from, const vector3d& to) {
    RayHit hit;
    vector3d delta = to - from;
    hit.clear =
        LevelObject::TestRay(caller, from, delta, false, false, false, true, &hit.point, &hit.normal, &hit.fixture, nullptr);
    return hit;
}

// The obstacle's point and box centre (physics units) of a hit fixture: the centre of its box,
// an edge's own midpoint along its turned extent.
bool obstacleOf(const ph::phFixture* fixture, float point[2], float box[2]) {
    if (!fixture || !fixture->GetShape() || !fixture->GetBody()) return false;
    const ph::Transform& xf = fixture->GetBody()->xf;
    ph::AABB aabb;
    fixture->GetShape()->ComputeAABB(&aabb, xf);
    box[0] = 0.5f * (aabb.lower.x + aabb.upper.x);
    box[1] = 0.5f * (aabb.lower.y + aabb.upper.y);
    point[0] = box[0];
    point[1] = box[1];
    if (fixture->GetType() == ph::Shape::kPolygon) {
        const auto* polygon = static_cast<const ph::phPolygonShape*>(fixture->GetShape());
        if (polygon->vertexCount == 2) {
            const ph::Vec2 a = ph::Mul(xf, polygon->vertices[0]);
            const ph::Vec2 extent = ph::Mul(xf.R, polygon->vertices[1] - polygon->vertices[0]);
            point[0] = a.x + 0.5f * extent.x;
            point[1] = a.y + 0.5f * extent.y;
        }
    }
    return true;
}

// Takes the obstacle of a hit when it is another one than the stored.
void noteObstacle(NavPath& nav, const ph::phFixture* fixture) {
    float point[2], box[2];
    if (!obstacleOf(fixture, point, box)) return;
    if (point[0] == nav.obstaclePoint[0] && point[1] == nav.obstaclePoint[1]) return;
    nav.obstaclePoint[0] = point[0];
    nav.obstaclePoint[1] = point[1];
    nav.obstacleBox[0] = box[0];
    nav.obstacleBox[1] = box[1];
}

// A long edge of an object (a wall of its own) makes the probe's side the wrong one.
bool isLongOwnedEdge(const ph::phFixture* fixture) {
    if (!fixture || fixture->GetType() != ph::Shape::kPolygon) return false;
    const auto* polygon = static_cast<const ph::phPolygonShape*>(fixture->GetShape());
    if (polygon->vertexCount != 2) return false;
    const ph::Vec2 d = polygon->vertices[1] - polygon->vertices[0];
    return d.x * d.x + d.y * d.y > 100.0f && GetFixtureOwner(fixture) != nullptr;
}

} // namespace

// --- the destination ---------------------------------------------------------------------------

void Character::refreshDestination() {
    LevelObject* target = m_moveTarget;
    if (!target) return;
    vector3d goal;
    if (IsVehicleObject(target) && target->sceneNode && !isDriverOfRoute()) {
        Vehicle* vehicle = AsVehicle(target);
        if (!vehicle) return;
        auto holdsDoor = [&] {
            const VehicleDoor* door = vehicle->GetDoor(m_doorIndex);
            return door && door->reservedBy == this;
        };
        if (!holdsDoor() || !vehicle->canUseDoor(this, m_doorIndex)) vehicle->reserveDoor(this, -2);
        if (!holdsDoor()) return;
        goal = vehicle->getDoorPosition(m_doorIndex);
    } else {
        if ((AsCharacter(target) || IsCharacterObject(target)) && !target->sceneNode) return;
        goal = target->GetPosition();
    }
    setDestination(goal, m_arrivalDistance, true);
}

bool Character::hasReachedDestination() const {
    const vector3d p = GetPosition();
    const float dx = p.X - m_destination.X, dy = p.Y - m_destination.Y;
    const float arrival = float(m_arrivalDistance);
    return dx * dx + dy * dy <= arrival * arrival;
}

void Character::assignDestination(int32_t kind) {
    // The route lives in the physics attributes: without them there is nothing to assign.
    if (!physicAttributes) return;
    m_hasDestination = false;
    m_moveTarget = nullptr;
    refreshDestination();
    vector3d goal;
    int32_t arrival;
    if (kind == 11) {
        // Police models go where the player was last seen, while that is known; others to
        // their own look point, once they have one.
        const bool own = m_ownLookPoint || !WantedLevelManager::IsPolice(this);
        if (own ? !m_ownLookPoint : !sharedLookPointOn()) return;
        goal = own ? m_lookPoint : getLookPoint();
        arrival = 100;
    } else if (kind == 15) {
        goal = m_coverPosition;
        arrival = 31;
    } else {
        return;
    }
    setDestination(goal, arrival, true);
}

// --- the step ----------------------------------------------------------------------------------

void Character::followPath() {
    refreshDestination();
    PhysicAttributes* attrs = physicAttributes;
    const bool driver = isDriverOfRoute();
    const vector3d position = GetPosition();
    // The end of the order on arrival (a driver in a manoeuvre never arrives, nor does a looping
    // script path: its destination is only a placeholder at the origin).
    const bool looping = m_path && m_pathLoop && (!attrs || attrs->path.stepCount < 1);
    auto arrive = [&] {
        if (looping) return;
        const float dx = position.X - m_destination.X, dy = position.Y - m_destination.Y;
        const float arrival = float(m_arrivalDistance);
        if (dx * dx + dy * dy <= arrival * arrival && (!driver || m_driveManoeuvre == 0)) m_hasDestination = false;
    };
    if (!attrs || (attrs->path.stepCount < 1 && !m_path)) {
        arrive();
        return;
    }
    NavPath& nav = attrs->path;
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    const bool scriptMode = nav.stepCount < 1;
    const float lookAhead = driver ? 500.0f : 100.0f;
    const float probeRaise = (m_stateFlags & kStateRunForward) ? 50.0f : 0.0f;
    Vehicle* vehicle = driver ? m_currentVehicle : nullptr;

    // The waypoint of the computed route (with the lane of a driver), raised.
    auto waypoint = [&](int32_t index) {
        vector3d w;
        NavPath::GetWaypoint(w, attrs, index, 0, 1);
        return raised(w);
    };
    auto stepTriangle = [&](int32_t index) {
        uint32_t id = kNoTriangle;
        NavPath::GetStepTriangle(attrs, index, id);
        return id;
    };
    auto pathPoint = [&](int32_t index, vector3d& out) {
        if (!m_path || !m_path->GetPoint(index, out)) return false;
        out = raised(out);
        return true;
    };

    // 3. The segment A -> B being followed.
    vector3d a, b;
    if (scriptMode) {
        if (nav.waypointIndex < 0) {
            // A fresh script path starts at its start index.
            m_pathIndex = std::clamp(nav.scriptStartIndex, 0, std::max(0, m_path->GetPointCount() - 1));
            nav.waypointIndex = m_pathIndex;
        }
        if (!pathPoint(m_pathIndex, b)) {
            arrive();
            return;
        }
        if (m_pathIndex == 0 && !m_pathReverse) {
            a = raised(position);
            nav.lastSteerPoint = position;
        } else if (!pathPoint(m_pathIndex + (m_pathReverse ? 1 : -1), a)) {
            a = raised(position);
        }
    } else {
        if (!nav.inProgress && nav.waypointIndex >= kRouteRefreshIndex &&
            !(driver && onJunctionLayer(mgr, stepTriangle(nav.waypointIndex))))
            setDestination(m_destination, int32_t(lookAhead), true, true);
        if (nav.waypointIndex == 0) {
            a = raised(position);
            nav.lastSteerPoint = position;
        } else {
            a = waypoint(nav.waypointIndex - 1);
        }
        if (vehicle && !nav.inProgress && NavPath::ChooseLane(attrs)) {
            const PhysicPart* part = attrs->GetCurrentPart();
            const uint32_t here = part ? part->triangle : kNoTriangle;
            vehicle->setTargetSpeed(Vehicle::ComputeDrivingSpeed(part ? part->lane : 1, roadLevelOf(mgr, here),
                                                                 int32_t(vehicle->GetMaxSpeed())),
                                    false);
        }
        b = waypoint(nav.waypointIndex);
        if (driver && !nav.inProgress && !nav.followerFlag && !nav.endOfPath && !m_isScared) {
            for (int32_t i = std::max(0, nav.waypointIndex); i <= nav.stepCount - 2; ++i) {
                const uint32_t next = stepTriangle(i + 1);
                if (onMainRoadLayer(mgr, stepTriangle(i)) && next != kNoTriangle && onJunctionLayer(mgr, next)) {
                    nav.followerFlag = 1;
                    nav.followerPoint = waypoint(i);
                    nav.junctionTriangle = next;
                    break;
                }
            }
        }
    }

    // What the frame's progress is undone to when the way is blocked.
    const int32_t savedWaypoint = nav.waypointIndex;
    const int32_t savedPathIndex = m_pathIndex;
    const bool savedReverse = m_pathReverse;
    const float savedProgress = nav.followerProgress;
    const vector3d savedA = a, savedB = b;

    // 4. Progress along A -> B; 5. on to the next segments while it reaches 1.
    auto advance = [&]() -> bool {
        float d = horizontalLength(a, b);
        float& progress = nav.followerProgress;
        if (d == 0.0f) {
            progress = 1.0f;
        } else if (!nav.inProgress || nav.stepCount < 1) {
            const float p = ((position.X - a.X) * (b.X - a.X) + (position.Y - a.Y) * (b.Y - a.Y)) / (d * d) +
                            lookAhead / d;
            progress = std::max(progress, p);
        } else {
            // Walked in fixed steps: 100 units a frame, a driver also its own distance.
            float step = 100.0f;
            if (driver) step += GetSpeed() * 100.0f * float(int32_t(m_frameMs)) / 1000.0f;
            progress += step / d;
        }
        // Every turn moves the index on (or ends), so the walk is bounded by the route; the
        // guard covers turns of a looping script path whose points all coincide.
        int32_t guard = 2 * (scriptMode ? m_path->GetPointCount() : nav.stepCount) + 4;
        while (progress >= 1.0f && guard-- > 0) {
            vector3d next;
            if (!scriptMode) {
                if (nav.waypointIndex >= nav.stepCount - 1) {
                    progress = 1.0f;
                    return false;
                }
                ++nav.waypointIndex;
                next = waypoint(nav.waypointIndex);
            } else {
                const int32_t last = m_path->GetPointCount() - 1;
                if (!(m_pathLoop || m_pathIndex < last)) break;
                vector3d point;
                advancePathPoint(point);
                nav.waypointIndex = m_pathIndex;
                if (!pathPoint(m_pathIndex, next)) break;
            }
            a = b;
            b = next;
            const float dNew = horizontalLength(a, b);
            if (dNew != 0.0f) progress = (progress - 1.0f) * d / dNew;
            d = dNew;
        }
        return true;
    };
    advance();

    if (scriptMode && driver && !nav.followerFlag) {
        const int32_t last = m_path->GetPointCount() - 1;
        if ((m_stateFlags & kStateDriveReckless) && vehicle && vehicle->GetKind() != 6) {
            vector3d prev = b, dir = b - a;
            dir.Z = 0.0f;
            if (dir.getLengthSQ() > 0.0f) {
                dir.normalize();
                const int32_t stepBy = m_pathReverse ? -1 : 1;
                for (int32_t i = m_pathIndex + stepBy; i >= 0 && i <= last; i += stepBy) {
                    vector3d point;
                    pathPoint(i, point);
                    vector3d d = point - prev;
                    d.Z = 0.0f;
                    if (d.getLengthSQ() == 0.0f) continue;
                    d.normalize();
                    const float cosine = std::clamp(dir.dotProduct(d), -1.0f, 1.0f);
                    const float degrees = std::acos(cosine) * 180.0f / 3.14159265f;
                    if (degrees > kCornerDegrees + kCornerTolerance) {
                        nav.followerFlag = 1;
                        nav.followerPoint = prev;
                        break;
                    }
                    dir = d;
                    prev = point;
                }
            }
        }
        if (!m_pathLoop && m_pathIndex == last) {
            nav.followerFlag = 1;
            nav.endOfPath = 1;
            m_pathSpeed = PathSpeed();
            m_animator.m_speedFactor = 1.0f;
            m_path->GetPoint(last, nav.followerPoint);
        }
    }
    if (nav.followerProgress < 0.0f) nav.followerProgress = 0.0f;

    // 6. The carrot C and the probe's start P'.
    const float height = probeRaise + std::max(a.Z, position.Z);
    const vector3d start(position.X, position.Y, height);
    auto carrotOf = [&] {
        const float t = nav.followerProgress;
        return vector3d(a.X + t * (b.X - a.X), a.Y + t * (b.Y - a.Y), height);
    };
    vector3d carrot = carrotOf();

    // 7. Is the way to C free? The move target (for a reckless driver chasing, the target or
    // the vehicle it sits in) does not block, unless it is a vehicle it is only driving to.
    LevelObject* ignored = m_moveTarget;
    const bool chase = driver && (m_stateFlags & kStateDriveReckless) && m_target;
    if (chase) {
        const Character* t = AsCharacter(m_target);
        ignored = t && t->isSeated() ? static_cast<LevelObject*>(t->m_currentVehicle) : m_target;
    }
    RayHit hit = castRay(this, start, carrot);
    bool hitIgnored = false;
    if (hit.clear == 0 && hit.fixture && ignored && ignored->GetBody() &&
        hit.fixture->GetBody() == ignored->GetBody())
        hitIgnored = chase || !IsVehicleObject(ignored);
    if (hit.clear != 0 || hitIgnored) {
        if (!hitIgnored) nav.avoiding = 0;
        m_steerPoint = carrot;
        nav.lastSteerPoint = carrot;
        if (driver) nav.steerPointValid = 1;
        arrive();
        return;
    }

    // 8. Around the obstacle. The frame's progress is undone first.
    nav.waypointIndex = savedWaypoint;
    if (scriptMode) {
        m_pathIndex = savedPathIndex;
        m_pathReverse = savedReverse;
    }
    nav.followerProgress = savedProgress;
    a = savedA;
    b = savedB;
    if (nav.avoiding && nav.obstaclePoint[0] == 0.0f && nav.obstaclePoint[1] == 0.0f) nav.avoiding = 0;
    if (!nav.avoiding) {
        hit = castRay(this, nav.lastSteerPoint, carrot);
        if (hit.clear != 0) return;
    } else {
        const vector3d obstacle(nav.obstaclePoint[0] * 100.0f, nav.obstaclePoint[1] * 100.0f, m_steerPoint.Z);
        hit = castRay(this, m_steerPoint, obstacle);
        if (hit.clear != 0) {
            nav.obstaclePoint[0] += 0.5f * (nav.obstacleBox[0] - nav.obstaclePoint[0]);
            nav.obstaclePoint[1] += 0.5f * (nav.obstacleBox[1] - nav.obstaclePoint[1]);
            return;
        }
    }
    noteObstacle(nav, hit.fixture);
    vector3d direction = carrot - start;
    if (direction.getLengthSQ() > 0.0f) direction.normalize();
    const vector3d normal = hit.normal;
    if (!nav.avoiding) {
        nav.avoiding = 1;
        const vector3d toSteer = m_steerPoint - position;
        const vector3d toObstacle(nav.obstaclePoint[0] * 100.0f - position.X, nav.obstaclePoint[1] * 100.0f - position.Y,
                                  0.0f);
        nav.avoidSide = toSteer.X * toObstacle.Y - toSteer.Y * toObstacle.X < 0.0f ? 1 : 0;
    }
    const vector3d side = nav.avoidSide == 0 ? vector3d(-normal.Y, normal.X, 0.0f) : vector3d(normal.Y, -normal.X, 0.0f);
    const float away = driver ? 50.0f : 10.0f, back = driver ? 200.0f : 60.0f, aside = driver ? 150.0f : 30.0f;
    const vector3d detour = hit.point + normal * away - direction * back + side * aside;
    const vector3d before = m_steerPoint;
    m_steerPoint = detour;

    // The side probe: from beside the start to the detour point.
    vector3d w = detour - start;
    if (nav.avoidSide == 0)
        w.Y = -w.Y;
    else
        w.X = -w.X;
    if (w.getLengthSQ() > 0.0f) w.normalize();
    const float offset = driver ? 100.0f : 30.0f;
    const RayHit probe = castRay(this, start + w * offset, detour);
    if (probe.clear == 0) {
        if (isLongOwnedEdge(probe.fixture)) {
            nav.avoidSide ^= 1;
            nav.avoidSideSwitched = 1;
        }
        noteObstacle(nav, probe.fixture);
        m_steerPoint = before;
    }
    nav.steerPointValid = 1;
    advance();
}

// --- the order carried out ---------------------------------------------------------------------

void Character::updateMovement() {
    followPath();
    // A driver's step is the vehicle's (driveTowardSteerPoint); a character busy with a seat, in
    // cover, held by an animation or dead does not walk.
    if (isSeated() || m_currentVehicle || m_inSeatTransition || m_inCover || IsDead()) return;
    if ((m_stateFlags & kStateBlocked) || (m_stateFlags2 & kState2KeepSecondaryInput)) return;
    const vector3d at = GetPosition();
    const float dx = m_steerPoint.X - at.X, dy = m_steerPoint.Y - at.Y;
    if (m_hasDestination && dx * dx + dy * dy > 1.0f) {
        // Aiming, shooting or falling the character keeps its place in the order but takes no
        // step (as the stick does then).
        if (m_isAiming || m_isShooting || m_fallState != 0) return;
        // Facing the steering point (the frame's facing step turns the body), the locomotion
        // clip's root motion carries it there.
        if (m_weaponUseTime == 0) m_faceTowards = true;
        lookAt(m_steerPoint);
        m_stateFlags |= kStateMoving;
        const bool run = (m_stateFlags & (kStateRunForward | kStateRunBackward)) != 0;
        setMoveAnimation(run ? 1.0f : kOrderedWalkAmount, true);
        return;
    }
    // The order has ended (or there is nowhere to go): a walking character comes to a stand.
    if (!(m_stateFlags & kStateMoving)) return;
    m_stateFlags &= ~uint32_t(kStateMoving | kStateDirectionMask);
    setMoveAnimation(0.0f, m_faceTowards);
}
