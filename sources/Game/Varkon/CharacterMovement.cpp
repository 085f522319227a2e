// Movement orders: walk or drive to an object or a point, follow a script path, drive
// recklessly, and the five driving manoeuvres against the target. These only set the order; the
// frame's step along it is followPath (CharacterPathFollow.cpp).
#include "Game/Varkon/Character.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/Path.h"

#include <cmath>

using quarra::vector3d;

// The arrival distance used when the character to reach sits in a vehicle.
int32_t Character::s_seatedTargetArrival = 90;
// Switches route searching for everyone: when false, setDestination always lays a straight line.
bool Character::s_pathFinding = true;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// How far the manoeuvres aim around their target, and when they count as arrived.
constexpr float kManoeuvreRange = 2000.0f;
constexpr float kManoeuvreArrival = 500.0f;

// Height is ignored and no root is taken, so callers compare with squared limits: 500 units is
// 250000.
float horizontalDistSq(const vector3d& a, const vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

// The reach of a vehicle: the radius of its spawn record, which also bounds how near a
// character must come to use it.
int32_t vehicleRadius(const Vehicle& v) {
    // The spawn record holds the radius squared: 62500 gives 250. Fractions are cut off.
    return int32_t(float(std::sqrt(double(v.m_spawnSquare))));
}

bool isVehicle(const LevelObject* o) {
    return AsVehicle(o) != nullptr || IsVehicleObject(o);
}

bool isCharacter(const LevelObject* o) {
    return AsCharacter(o) != nullptr || IsCharacterObject(o);
}

} // namespace

// --- orders ----------------------------------------------------------------------------------------

void Character::setMoveTarget(LevelObject* object) {
    // Dropped first, so that the early return below leaves no old destination behind.
    m_hasDestination = false;
    if (object && (isVehicle(object) || isCharacter(object)) && !object->sceneNode) {
        // Not placed in the scene yet: no goal to take from it, the arrival distance stays.
        m_moveTarget = object;
        return;
    }
    Character* character = AsCharacter(object);
    Vehicle* vehicle = AsVehicle(object);
    // A seated character cannot be walked up to, so its vehicle becomes the goal in its place.
    if (character && character->isSeated()) {
        object = character->m_currentVehicle;
        m_arrivalDistance = s_seatedTargetArrival;
    } else if (character) {
        m_arrivalDistance = 85;
    } else if (vehicle) {
        // A door picked for another vehicle means nothing on this one; ordering the same vehicle
        // again keeps the choice.
        if (vehicle != m_moveTarget && vehicle != m_targetVehicle) m_doorIndex = -1;
        m_arrivalDistance = vehicleRadius(*vehicle);
    } else {
        const uint32_t driving = kStateSeated | kStateWantToDrive;
        // Both flags must be set for the wide 500: a character that is seated but does not want to
        // drive gets 15. A null object comes through here as well.
        m_arrivalDistance = (m_stateFlags & driving) == driving ? 500 : 15;
    }
    m_moveTarget = object;
    // Comes last, because it works from the target and must see the new one.
    refreshDestination();
}

// Lays either a searched route or a single straight step to the point. With useRequest the search
// takes the stored m_pathRequest in place of the point, and the sight test is left out.
void Character::setDestination(const vector3d& point, int32_t arrival, bool pathFinding, bool useRequest,
                               int32_t extra) {
    PhysicAttributes* attrs = physicAttributes;
    // The route lives in the physics attributes: without them there is nothing to set.
    if (!attrs) return;
    NavPath& nav = attrs->path;
    bool find = s_pathFinding && pathFinding;
    bool obstacle = false;
    if (find && !useRequest) {
        // Searching pays only when the static world stands between here and there.
        vector3d from = GetPosition();
        // Raised so that the ray does not start at ground level.
        from.Z += 50.0f;
        vector3d delta = point - from;
        ph::phFixture* fixture = nullptr;
        const int32_t clear =
            TestRay(this, from, delta, false, false, false, false, nullptr, nullptr, &fixture, nullptr);
        obstacle = clear == 0;
        // Something owned by a game object, such as a parked car, does not start a search: the way
        // stays straight although it is blocked.
        find = obstacle && GetFixtureOwner(fixture) == nullptr;
    }
    if (find) {
        const bool driver = isDriverOfRoute();
        // A driver's route is searched for the vehicle, since that is what has to fit along it.
        LevelObject* mover = driver && m_currentVehicle ? static_cast<LevelObject*>(m_currentVehicle) : this;
        const uint32_t request = uint32_t(m_pathRequest);
        const int result =
            ComputeShortestPath(attrs, 0, driver ? 1 : 0, nullptr, mover, nullptr, useRequest ? nullptr : &point,
                                nullptr, useRequest ? &request : nullptr, extra, false, 0);
        // A search that answers success but yields no steps counts as failed too. copStop reads
        // this flag and stops where it is.
        m_pathFailed = result == 0 || nav.stepCount <= 0;
        nav.straightLine = 0;
        // Taken from the route, not from the argument, because with a stored request the point was
        // never used.
        m_destination = nav.destination;
    } else {
        m_destination = point;
        nav.destination = point;
        nav.stepTriangles.clear();
        nav.stepExits.clear();
        nav.stepCount = 1;
        nav.straightLine = 1;
        // When an object blocks the line the follower keeps its progress; it starts afresh only if
        // the way is clear or was not tested.
        if (!obstacle) {
            nav.waypointIndex = -1;
            nav.ResetFollower();
        }
    }
    m_arrivalDistance = arrival;
    m_hasDestination = true;
}

// Switching on only adds speed and flags. Switching off also ends the manoeuvre and drops the
// target and destination, so a caller that wants to keep driving must give a new order.
void Character::setDriveReckless(bool on) {
    if (on) {
        if (Vehicle* v = m_currentVehicle) {
            v->setTargetSpeed(v->GetMaxSpeed(), false);
            v->m_driveFlags |= Vehicle::kDriveReckless;
        }
        // Set even without a vehicle, while the speed and the vehicle's own flag need one.
        m_stateFlags |= kStateDriveReckless;
        return;
    }
    if (Vehicle* v = m_currentVehicle) v->resetCruiseSpeed();
    m_driveManoeuvre = 0;
    m_hasDestination = false;
    m_moveTarget = nullptr;
    refreshDestination();
    m_stateFlags &= ~uint32_t(kStateDriveReckless);
}

// --- script paths ----------------------------------------------------------------------------------

void Character::setPath(Path* path, bool loop, bool pingPong, bool keepAtEnd, int32_t speedMode, int32_t wait) {
    m_path = path;
    // A path left by suspendPath must go, or startPath below would put it back in place of the new
    // one.
    m_nextPath = nullptr;
    m_pathLoop = loop;
    // Ping-pong counts only on a looping path, which lets later code test it before the loop flag.
    m_pathPingPong = loop && pingPong;
    m_pathKeepAtEnd = keepAtEnd;
    m_pathReverse = false;
    m_pathSpeedMode = speedMode;
    // Stands before the first point: the first advancePathPoint moves to 0.
    m_pathIndex = -1;
    m_pathWait = wait;
    // With one point there is nowhere to turn or wrap to, and each advance would only start the
    // wait again.
    if (path && path->GetPointCount() == 1) m_pathLoop = m_pathPingPong = false;
    startPath();
}

// Starts the current path or takes up a suspended one. m_pathIndex is not touched, so a resumed
// path goes on from the point it had reached.
void Character::startPath() {
    if (m_nextPath) {
        m_path = m_nextPath;
        m_nextPath = nullptr;
    }
    if (!m_path) {
        // With no path, a guard that has a zone and a post walks back to the post.
        if (m_guardZoneRadius > 0.0f && m_post) setDestination(m_post->GetPosition(), 100, true);
        return;
    }
    m_hasDestination = false;
    m_moveTarget = nullptr;
    refreshDestination();
    // Set again after the refresh, which ran without a target: the path itself is now the
    // destination.
    m_hasDestination = true;
    if (PhysicAttributes* attrs = physicAttributes) {
        NavPath& nav = attrs->path;
        nav.stepTriangles.clear();
        nav.stepExits.clear();
        nav.stepCount = 0;
        nav.straightLine = 0;
        nav.waypointIndex = -1;
        // A fresh path has index -1 and starts at 0; a resumed one at index 3 starts at 3.
        nav.scriptStartIndex = m_pathIndex == -1 ? 0 : m_pathIndex;
        // A progress left from the last route would advance the new one at once.
        nav.followerProgress = 0;
        nav.endOfPath = 0;
    }
    const int32_t count = m_path->GetPointCount();
    // A loop has no end to aim for, and an empty path has no last point: count - 1 would be -1.
    if (m_pathLoop || count == 0)
        m_destination = vector3d();
    else
        m_path->GetPoint(count - 1, m_destination);
}

// Puts the path aside for startPath. One that is to be kept at its end and has reached it is not
// saved: with 4 points, index 3 drops it and index 2 saves it.
void Character::suspendPath() {
    const int32_t last = m_path ? m_path->GetPointCount() - 1 : -1;
    if (!m_pathKeepAtEnd || m_pathIndex < last) m_nextPath = m_path;
    m_path = nullptr;
}

// Unlike suspendPath this forgets the index and the saved path, so startPath has nothing to
// resume.
void Character::clearPath() {
    m_pathSpeedMode = 0;
    m_nextPath = nullptr;
    m_path = nullptr;
    m_pathKeepAtEnd = false;
    m_pathLoop = false;
    m_pathPingPong = false;
    m_pathIndex = -1;
    m_pathReverse = false;
    m_pathWait = 0;
}

// Moves one point on and answers true only if the index changed. A ping-pong path of 3 points goes
// 0, 1, 2, then one call merely turns it round and starts the wait with false, then 1, 0 and
// another turn.
bool Character::advancePathPoint(vector3d& out) {
    const int32_t old = m_pathIndex;
    if (m_path) {
        const int32_t last = m_path->GetPointCount() - 1;
        if (m_pathReverse) {
            if (m_pathIndex <= 0) {
                m_pathReverse = false;
                m_pathWaitLeft = m_pathWait;
            } else {
                --m_pathIndex;
            }
        } else if (m_pathIndex + 1 <= last) {
            ++m_pathIndex;
        } else if (m_pathPingPong) {
            m_pathReverse = true;
            m_pathWaitLeft = m_pathWait;
        } else if (m_pathLoop) {
            m_pathIndex = 0;
            m_pathWaitLeft = m_pathWait;
        } else {
            // A one-way path stays on its last point, and each further call answers false.
            m_pathIndex = last;
        }
        return m_path->GetPoint(m_pathIndex, out) && m_pathIndex != old;
    }
    if (m_guardZoneRadius > 0.0f && m_post) {
        out = m_post->GetPosition();
        // The post acts as a path of one point: the first call from -1 answers true, later ones
        // false.
        m_pathIndex = 0;
        return old != m_pathIndex;
    }
    return false;
}

// Works out the step advancePathPoint would take without changing anything. At a ping-pong end the
// next index equals the current one, so the answer is false for that call although the path goes
// on after the turn.
bool Character::hasNextPathPoint() const {
    if (!m_path) return false;
    const int32_t last = m_path->GetPointCount() - 1;
    int32_t next;
    if (m_pathReverse) {
        next = m_pathIndex > 0 ? m_pathIndex - 1 : m_pathIndex;
    } else {
        next = m_pathIndex + 1;
        if (next > last) next = m_pathPingPong ? m_pathIndex : m_pathLoop ? 0 : last;
    }
    vector3d point;
    return m_path->GetPoint(next, point) && next != m_pathIndex;
}

bool Character::getNextPathPoint(vector3d& out) const {
    if (!m_path) return false;
    int32_t next = m_pathIndex + 1;
    if (next > m_path->GetPointCount() - 1) {
        // Past the last point only a looping path has a next one: with 4 points and index 3, next
        // is 4 and becomes 0.
        if (!m_pathLoop) return false;
        next = 0;
    }
    return m_path->GetPoint(next, out);
}

bool Character::getPathPoint(vector3d& out) const {
    return m_path && m_path->GetPoint(m_pathIndex, out);
}

// Moves the post to the current path point before handing it out, so it follows the character's
// progress. Without a path it stays where it was, and it may be null.
Transformation* Character::getPost() {
    vector3d point;
    if (m_post && getPathPoint(point)) m_post->SetPosition(point);
    return m_post;
}

void Character::drawPath() const {
    if (!m_path) return;
    const int32_t count = m_path->GetPointCount();
    // Lifts the drawing clear of the ground.
    const vector3d up(0.0f, 0.0f, 200.0f);
    for (int32_t i = 0; i < count; ++i) {
        vector3d p;
        m_path->GetPoint(i, p);
        DebugDraw::AddCircle(p + up, 100.0f, 16, i == m_pathIndex ? kRed : kWhite);
    }
    vector3d first, second, last;
    if (!m_path->GetPoint(0, first)) return;
    DebugDraw::AddCircle(first + up, 10.0f, 16, kWhite);
    if (!m_pathReverse && m_path->GetPoint(1, second)) DebugDraw::AddLine(first + up, second + up, kWhite);
    // A ping-pong path turns back at its end, so only a true loop gets the closing line.
    if (m_pathLoop && !m_pathPingPong && m_path->GetPoint(count - 1, last))
        DebugDraw::AddLine(first + up, last + up, kWhite);
}

// --- driving manoeuvres ----------------------------------------------------------------------------

namespace {

// What each manoeuvre step looks at: the target, the vehicle it sits in and whether the
// character's vehicle touches that vehicle.
struct ManoeuvreView {
    LevelObject* target = nullptr;
    Vehicle* targetVehicle = nullptr;
    bool contact = false;
    vector3d position;
    vector3d side;
    vector3d forward;
};

// Taken afresh at each manoeuvre step, since the target moves. Without a target all fields keep
// their defaults, so contact is false.
ManoeuvreView viewOf(const Character& c) {
    ManoeuvreView v;
    v.target = c.m_target;
    if (!v.target) return v;
    if (const Character* t = AsCharacter(v.target); t && t->isSeated()) v.targetVehicle = t->m_currentVehicle;
    // The first test keeps two null pointers from counting as contact. A target that is itself a
    // vehicle has no targetVehicle and so never sets this.
    v.contact = c.m_contactVehicle && c.m_contactVehicle == v.targetVehicle;
    v.position = v.target->GetPosition();
    v.side = v.target->GetNegXAxis();
    v.forward = v.target->GetNegYAxis();
    return v;
}

} // namespace

// Drives at the target from afar and, within 2000 units, at a point beside and ahead of it. With
// the target at the origin, side (1, 0, 0) and forward (0, 1, 0), manoeuvre 2 aims at (-500, 300)
// and others at (500, 300).
void Character::overtakeManeuver() {
    const ManoeuvreView t = viewOf(*this);
    if (t.contact) {
        m_driveManoeuvre = 3;
        return;
    }
    if (!t.target) return;
    const vector3d me = GetPosition();
    vector3d aim = t.position;
    if (horizontalDistSq(me, t.position) <= kManoeuvreRange * kManoeuvreRange) {
        const float side = m_driveManoeuvre == 2 ? -500.0f : 500.0f;
        aim = t.position + t.side * side + t.forward * 300.0f;
        if (horizontalDistSq(me, aim) <= kManoeuvreArrival * kManoeuvreArrival) m_driveManoeuvre = 3;
    }
    setDestination(aim, 100, true);
}

// Aims at the target's rear flank, 250 to the side and 150 behind, and from there at the vehicle
// itself.
void Character::pitManeuver() {
    const ManoeuvreView t = viewOf(*this);
    if (!t.target) return;
    const vector3d me = GetPosition();
    vector3d aim = t.position;
    if (horizontalDistSq(me, t.position) <= kManoeuvreRange * kManoeuvreRange) {
        const float side = m_driveManoeuvre == 6 ? -250.0f : 250.0f;
        aim = t.position + t.side * side - t.forward * 150.0f;
        if (horizontalDistSq(me, aim) <= kManoeuvreArrival * kManoeuvreArrival) {
            // In place, with nothing to ram or the ram already made, the manoeuvre is over.
            if (!t.targetVehicle || t.contact) {
                m_driveManoeuvre = 0;
                return;
            }
            // Alongside its rear: ram it.
            aim = t.targetVehicle->GetPosition();
        }
    }
    setDestination(aim, 100, true);
}

void Character::cutoffManeuver() {
    const ManoeuvreView t = viewOf(*this);
    if (!t.target) return;
    // The target may be the vehicle itself or someone sitting in it, and t.contact covers only the
    // second case.
    if (m_contactVehicle &&
        (static_cast<LevelObject*>(m_contactVehicle) == t.target || m_contactVehicle == t.targetVehicle)) {
        m_driveManoeuvre = 7;
        return;
    }
    const vector3d me = GetPosition();
    vector3d aim = t.position;
    if (horizontalDistSq(me, t.position) <= kManoeuvreRange * kManoeuvreRange) {
        aim = t.position + t.forward * 600.0f;
        if (horizontalDistSq(me, aim) <= kManoeuvreArrival * kManoeuvreArrival) {
            // Near the spot 600 ahead the manoeuvre ends without a new destination.
            m_driveManoeuvre = 0;
            return;
        }
    }
    setDestination(aim, 100, true);
}

// Drives straight at the target's vehicle from any distance. Contact ends it, and so does a target
// that sits in no vehicle.
void Character::bumpManeuver() {
    const ManoeuvreView t = viewOf(*this);
    if (t.targetVehicle && !t.contact) {
        setDestination(t.targetVehicle->GetPosition(), 100, true);
        return;
    }
    m_driveManoeuvre = 7;
}

// Drives to a spot 600 ahead of the target and stops there. It must be called again until the
// vehicle stands, since braking takes several steps.
void Character::copStop() {
    Vehicle* vehicle = m_currentVehicle;
    // Full brake; once stopped the officer gets out (a boat's stays aboard) and the stop is over.
    auto stopAndLeave = [&] {
        if (!vehicle) return;
        vehicle->brake(1.0f);
        // Still rolling: the manoeuvre stays set, so the next call brakes on.
        if (vehicle->GetSpeed() > 1.0f) return;
        if (vehicle->GetKind() != 6) requestVehicleExit(false, false);
        m_driveManoeuvre = 0;
        // Cleared so that an old failed route does not make the next stop brake at once.
        m_pathFailed = false;
    };
    if (m_pathFailed) {
        stopAndLeave();
        return;
    }
    const ManoeuvreView t = viewOf(*this);
    // Contact, a lost target or being within 500 of the spot all lead to the stop below.
    if (!t.contact && t.target) {
        const vector3d aim = t.position + t.forward * 600.0f;
        if (horizontalDistSq(GetPosition(), aim) > kManoeuvreArrival * kManoeuvreArrival) {
            setDestination(aim, 100, true);
            return;
        }
    }
    stopAndLeave();
}
