// Ray and area queries of the game, and the destruction listener.
#include "Game/World/PhysicQueries.h"

#include "Batching/SegmentExt.h"
#include "Core/Application.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/KnockedProps.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kCoverDebugColour = 0xFF00FF00u;

// The unit vector of v, or zero for a zero vector.
vector3d unitOrZero(const vector3d& v) {
    const float length = v.getLength();
    return length > 0.0f ? v * (1.0f / length) : vector3d(0, 0, 0);
}

bool isZero(const vector3d& v) {
    return v.X == 0.0f && v.Y == 0.0f && v.Z == 0.0f;
}

// The fixture's lower height above its body (physics units): a polygon's first lower vertex
// height, a circle's bottom.
float fixtureLowerHeight(const ph::phFixture* fixture) {
    const ph::Shape* shape = fixture->GetShape();
    if (shape->type == ph::Shape::kPolygon) return static_cast<const ph::phPolygonShape*>(shape)->LowerHeight(0);
    if (shape->type == ph::Shape::kCircle) return static_cast<const ph::phCircleShape*>(shape)->bottom;
    return 0.0f;
}

// A body's position in physics units, or the object's position / 100 without a body.
ph::Vec2 bodyPosition(const LevelObject* object) {
    if (const ph::phBody* body = object->GetBody()) return body->GetPosition();
    const vector3d p = object->GetPosition();
    return ph::Vec2(p.X / 100.0f, p.Y / 100.0f);
}

// A Character's own fields; the stand-in's table for other objects of the character kind.
int32_t factionOf(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->m_faction;
    const ActorState* state = FindActorState(character);
    return state ? state->faction : 0;
}

bool isReacting(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->m_reacting;
    const ActorState* state = FindActorState(character);
    return state && state->reacting;
}

const LevelObject* playerLinkOf(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->m_playerLink;
    const ActorState* state = FindActorState(character);
    return state ? state->playerLink : nullptr;
}

} // namespace

// The fixture's box holds its shape: the squared distance (world units) from the searcher to the
// box is a lower bound of any cover point on it. Inline: the search asks it of every fixture of
// its box.
inline float TargetQueryCallback::CoverBound(const ph::phFixture* fixture) const {
    const ph::AABB& box = fixture->aabb;
    const float x = seeker_.atX, y = seeker_.atY;
    const float dx = std::max(std::max(box.lower.x - x, x - box.upper.x), 0.0f);
    const float dy = std::max(std::max(box.lower.y - y, y - box.upper.y), 0.0f);
    return (dx * dx + dy * dy) * 10000.0f;
}

// A squared distance of the fixture reported as order-th cannot beat the best cover: it is
// farther, or as far and reported later (the first reported of equally near covers wins).
inline bool TargetQueryCallback::LosesToBestCover(float distance2, int32_t order) const {
    return bestDistance2 >= 0.0f && (distance2 > bestDistance2 || (distance2 == bestDistance2 && order > bestOrder_));
}

// --- the ray ----------------------------------------------------------------------------------

float RayQueryCallback::ReportFixture(ph::phFixture* hit, const ph::Vec2& point, const ph::Vec2& hitNormal,
                                      float hitFraction, const ph::RayCastInput& input, int32_t child) {
    const ph::phBody* body = hit->GetBody();
    const BodyUserRecord* record = GetBodyRecord(body);
    LevelObject* owner = record ? record->owner : nullptr;
    if (owner) {
        if (owner == ignore) return -1.0f;
        if (ignore && IsCharacterObject(ignore) && CurrentVehicleOf(ignore) == owner) return -1.0f;
        if (skipMeshVehicles && IsVehicleObject(owner) && VehicleCollisionMesh(owner)) return -1.0f;
    }
    if (hit->filter.categoryBits == 0 && hit->filter.maskBits == 0) return -1.0f;
    if (hit->IsSensor() && owner) return -1.0f;
    if (skipProps && record && record->segment && record->segment->kind == SegmentExt::kKindKnockOver)
        return -1.0f;

    // The ray must pass within the fixture's vertical range where it meets the shape; a circle
    // may still be entered through its bottom (rising ray) or top (falling ray) cap.
    const float z = startZ + (endZ - startZ) * hitFraction;
    ph::HeightRange range;
    ph::phBody::GetHeightRangeAt(&range, body, hit->GetShape(), point);
    float at = hitFraction;
    if (!(z >= range.bottom && z <= range.top)) {
        if (hit->GetType() != ph::Shape::kCircle || endZ == startZ) return -1.0f;
        const float cap = startZ <= endZ ? range.bottom : range.top;
        const float f = (cap - startZ) / (endZ - startZ);
        if (!(f >= 0.0f && f <= 1.0f)) return -1.0f;
        const ph::Vec2 p = input.p1 + f * (input.p2 - input.p1);
        if (!hit->GetShape()->TestPoint(body->xf, p)) return -1.0f;
        at = f;
    }
    // A cap hit lies beyond the planar entry: it must still be nearer than what was found.
    if (fixture && at >= fraction) return -1.0f;
    fixture = hit;
    normal[0] = hitNormal.x;
    normal[1] = hitNormal.y;
    fraction = at;
    childIndex = child;
    return at;
}

// --- the area query ---------------------------------------------------------------------------

TargetQueryCallback::TargetQueryCallback(int32_t mode_) : mode(mode_) {}

bool TargetQueryCallback::ReportFixture(ph::phFixture* fixture) {
    if (mode == kCover) {
        if (seeker_.preparedFor != source) PrepareCoverSeeker();
        if (!seeker_.character) return true;
        const int32_t order = reported_++;
        if (!seeker_.nearestFirst) {
            // In the order of the query: a blocked searcher clears every occupant the box holds.
            if (seeker_.blocked || !LosesToBestCover(CoverBound(fixture), order)) Cover(fixture, order);
            return true;
        }
        // Nothing of the searcher's own body or a sensor is read but the fixture; the others
        // wait in a batch for the nearest first.
        if (fixture->GetBody() == seeker_.body || fixture->IsSensor()) return true;
        const float bound = CoverBound(fixture);
        if (LosesToBestCover(bound * kBoundSlack, order)) return true;
        candidateFixtures_[candidateCount_] = fixture;
        candidateBounds_[candidateCount_] = bound;
        candidateOrders_[candidateCount_] = order;
        ++candidateCount_;
        if (candidateCount_ == kCoverBatch) SettleCoverBatch();
        return true;
    }
    OtherModes(fixture);
    return true;
}

// Out of line: the cover search, the one mode asked of most fixtures, starts without its frame.
[[gnu::noinline]] void TargetQueryCallback::OtherModes(ph::phFixture* fixture) {
    BodyUserRecord* record = GetBodyRecord(fixture->GetBody());
    LevelObject* owner = record ? record->owner : nullptr;
    switch (mode) {
    case kExplosion:
        if (owner && owner != source) Explode(owner);
        break;
    case kCone:
    case kFlame:
        if (owner && owner != source) Cone(owner, mode == kFlame);
        break;
    case kCamera:
        CameraRays(fixture, record, owner);
        break;
    default:
        break;
    }
}

void TargetQueryCallback::Explode(LevelObject* owner) {
    // A blast without reach (or with none given) would divide by zero.
    if (!(radius > 0.0f) || !source) return;
    const vector3d d = owner->GetPosition() - source->GetPosition();
    const float distance = d.getLength();
    const vector3d dir = unitOrZero(d);
    const vector3d flat = unitOrZero(vector3d(d.X, d.Y, 0.0f));
    if (weaponId != kWideBlastWeapon) {
        const float f = std::max(0.0f, 1.2f * (radius - distance) / radius);
        // At or beyond the radius the blast does nothing.
        if (!(f > 0.0f)) return;
        const float g = std::max(0.0f, 2.0f * f);
        const float f2 = f * f;
        if (IsCharacterObject(owner)) {
            owner->TakeDamage(std::trunc(f2 * float(damage)), 5, attacker, weaponId);
            if (!isZero(flat)) CharacterKnockBack(owner, flat * (10.0f * g), 900.0f * g);
        } else if (IsVehicleObject(owner)) {
            owner->TakeDamage(std::trunc(0.25f * f2 * float(damage)), 5, attacker, weaponId);
            const float mass = float(VehicleMassValue(owner));
            if (!isZero(dir) && mass > 0.0f) {
                VehicleRegisterCollision(owner, dir * (-50000.0f / mass), dir, -2, nullptr);
                if (Vehicle* v = AsVehicle(owner)) v->OnCollisionImpulse(0.0f);
            }
            ph::phBody* body = owner->GetBody();
            if (body && body->GetType() == ph::kDynamicBody && !isZero(flat)) {
                body->SetAwake(true);
                const ph::Vec2 force(f2 * 50000.0f * flat.X, f2 * 50000.0f * flat.Y);
                const vector3d at = owner->GetPosition();
                const ph::Vec2 point(at.X / 100.0f, at.Y / 100.0f);
                body->force += force;
                body->torque += ph::Cross(point - body->GetWorldCenter(), force);
            }
        }
        return;
    }
    const float reach = 3.0f * radius;
    const float f = std::max(0.0f, (reach - distance) / reach) * float(damage);
    if (!(f > 0.0f)) return;
    if (!IsVehicleObject(owner)) {
        owner->TakeDamage(std::trunc(f), 6, attacker, weaponId);
        if (IsCharacterObject(owner) && !isReacting(owner)) {
            LevelObject* player = GetPlayerObject();
            const bool follower = player && attacker == player && playerLinkOf(owner) == player;
            if (!follower) CharacterStartHitReaction(owner);
        }
    } else {
        owner->TakeDamage(std::trunc(0.25f * f), 6, attacker, weaponId);
        SetBurning(owner, Application::GetDeviceTimeMs());
    }
}

void TargetQueryCallback::Cone(LevelObject* owner, bool flame) {
    if (!(radius > 0.0f) || !source) return;
    if (flame && !owner->IsActive()) return;
    if (IsCharacterObject(source) && IsCharacterObject(owner) &&
        FactionsManager::GetInstance()->IsFriendly(factionOf(source), factionOf(owner)))
        return;
    const vector3d d = owner->GetPosition() - source->GetPosition();
    const float distance = d.getLength();
    if (!(distance > 0.0f)) return;
    const vector3d u = d * (1.0f / distance);
    const vector3d axis(coneDirection[0], coneDirection[1], coneDirection[2]);
    if (!(u.dotProduct(axis) > std::cos(coneAngle * kPi / 180.0f))) return;
    const float amount = std::trunc(std::max(0.0f, (radius - distance) / radius) * float(damage));
    owner->TakeDamage(amount, flame ? 0 : damageType, source, weaponId);
    if (!flame) return;
    if (IsCharacterObject(owner) && !isReacting(owner)) CharacterStartHitReaction(owner);
    const int32_t kind = owner->GetKind();
    if (kind >= 4 && kind <= 7) SetBurning(owner, Application::GetDeviceTimeMs());
}

[[gnu::noinline]] void TargetQueryCallback::PrepareCoverSeeker() {
    CoverSeeker& s = seeker_;
    s = CoverSeeker();
    s.preparedFor = source;
    // Only characters take cover; their cover state is their own.
    s.character = AsCharacter(source);
    if (!s.character) return;
    Character* character = s.character;
    s.body = character->GetBody();
    s.at = character->GetPosition();
    s.atX = s.at.X / 100.0f;
    s.atY = s.at.Y / 100.0f;
    s.inCover = character->m_inCover;
    s.blocked = character->m_coverBlocked;
    LevelObject* player = GetPlayerObject();
    s.isPlayer = character == player;
    // The threat it hides from is its target.
    LevelObject* threat = character->m_target;
    const bool armed = character->m_weapons && WeaponManager::IsArmed(*character->m_weapons);
    s.fromThreat = !s.isPlayer && !armed && threat && gCoverFromThreat;
    s.debug = character->m_debugSwitches[Character::kDebugCover];
    // A blocked searcher clears occupants and a debugged one draws each better cover as found:
    // both keep the query's order.
    s.nearestFirst = nearestFirstAllowed_ && !s.blocked && !s.debug;
    const ph::Vec2 origin = bodyPosition(s.fromThreat ? threat : character);
    s.origin[0] = origin.x;
    s.origin[1] = origin.y;
}

bool TargetQueryCallback::CoverQualifies(const BodyUserRecord* record) const {
    if (record->segment && record->segment->kind == SegmentExt::kKindCoverWall) return true;
    const LevelObject* owner = record->owner;
    if (!owner || !(owner->flags & LevelObject::kFlagCover)) return false;
    // A vehicle is cover for the player only, while whole and standing.
    return !IsVehicleObject(owner) || (seeker_.isPlayer && !owner->IsDestroyed() && owner->GetSpeed() <= 1.0f);
}

[[gnu::noinline]] void TargetQueryCallback::Cover(ph::phFixture* fixture, int32_t order) {
    // ReportFixture prepared the seeker, turned away non-characters and, unless the searcher is
    // blocked, the fixtures beyond the bound.
    const CoverSeeker& seeker = seeker_;
    Character* character = seeker.character;
    ph::phBody* body = fixture->GetBody();
    BodyUserRecord* record = nullptr;
    if (seeker.blocked) {
        record = GetBodyRecord(body);
        if (!record) return;
        if (body == seeker.body || fixture->IsSensor()) return;
        // Every occupant the box holds is cleared, however far its cover.
        if ((record->coverCharacter && !seeker.inCover) || fixture == character->m_coverFixture) {
            record->coverCharacter = nullptr;
            return;
        }
        if (LosesToBestCover(CoverBound(fixture), order) || !CoverQualifies(record)) return;
    } else if (body == seeker.body || fixture->IsSensor()) {
        return;
    }
    const vector3d& at = seeker.at;

    const bool fromThreat = seeker.fromThreat;
    float t = 0.0f;
    float edgeNormal[2] = {0.0f, 0.0f};
    const int32_t edge =
        character->FindCoverPoint(fixture, seeker.origin, seeker.inCover && !seeker.blocked, t, edgeNormal);
    if (edge == -1) return;
    ph::Vec2 onEdge, edgeEnd;
    if (fixture->GetType() == ph::Shape::kPolygon) {
        const auto* polygon = static_cast<const ph::phPolygonShape*>(fixture->GetShape());
        const ph::Vec2 a = ph::Mul(body->xf, polygon->vertices[edge]);
        edgeEnd = ph::Mul(body->xf, polygon->vertices[(edge + 1) % polygon->vertexCount]);
        onEdge = a + t * (edgeEnd - a);
    } else {
        // A circle's side: the point of its rim along the normal.
        const ph::Shape* shape = fixture->GetShape();
        const ph::Vec2 centre = ph::Mul(body->xf, static_cast<const ph::phCircleShape*>(shape)->p);
        onEdge = centre + shape->radius * ph::Vec2(edgeNormal[0], edgeNormal[1]);
        edgeEnd = onEdge;
    }
    // A point no nearer across the ground than the best one cannot win, whatever its height.
    const float flatX = onEdge.x * 100.0f - at.X, flatY = onEdge.y * 100.0f - at.Y;
    if (LosesToBestCover(flatX * flatX + flatY * flatY, order)) return;
    if (!seeker.blocked) {
        // The body's record only now: most of what passes the box bound is no nearer than the
        // best point. The record's tests are pure, so their place among the others changes
        // nothing.
        record = GetBodyRecord(body);
        if (!record || (record->coverCharacter && !seeker.inCover) || !CoverQualifies(record)) return;
    }
    const LevelObject* owner = record->owner;
    const float z = owner ? owner->GetPosition().Z : (body->xf.z + fixtureLowerHeight(fixture)) * 100.0f;
    if (z + 50.0f < at.Z || at.Z < z - 50.0f) return;
    const vector3d point(onEdge.x * 100.0f, onEdge.y * 100.0f, z);

    if (fromThreat) {
        // The place beside the cover must be open: a ray down there must meet nothing but
        // characters and fixtures without owner.
        const vector3d from(point.X + 30.0f * edgeNormal[0], point.Y + 30.0f * edgeNormal[1], at.Z + 120.0f);
        vector3d delta(0.0f, 0.0f, -100.0f);
        ph::phFixture* hit = nullptr;
        vector3d hitPoint, hitNormal;
        if (LevelObject::TestRay(character, from, delta, false, true, false, true, &hitPoint, &hitNormal, &hit,
                                 nullptr) == 0) {
            if (!hit) return;
            const LevelObject* hitOwner = GetFixtureOwner(hit);
            if (hitOwner && !IsCharacterObject(hitOwner)) return;
        }
    }

    const float d2 = (point - at).getLengthSQ();
    if (LosesToBestCover(d2, order)) return;
    bestDistance2 = d2;
    bestOrder_ = order;
    coverFixture = fixture;
    coverOrigin[0] = seeker.origin[0];
    coverOrigin[1] = seeker.origin[1];
    coverEdgeEnd[0] = edgeEnd.x;
    coverEdgeEnd[1] = edgeEnd.y;
    coverPoint[0] = point.X;
    coverPoint[1] = point.Y;
    coverPoint[2] = point.Z;
    coverNormal[0] = edgeNormal[0];
    coverNormal[1] = edgeNormal[1];
    coverEdge = edge;
    if (seeker.debug) {
        DebugDraw::AddShape(fixture, kCoverDebugColour);
        DebugDraw::AddLine(at, point, kCoverDebugColour);
        DebugDraw::AddCube(point, kCoverDebugColour);
    }
}

[[gnu::noinline]] void TargetQueryCallback::SettleCoverBatch() {
    // Nearest box first: the first cover weighed is mostly the nearest, and the bound turns
    // away the rest unread. A batch is a handful of fixtures: picking the least bound each time
    // beats sorting them.
    const int32_t count = candidateCount_;
    candidateCount_ = 0;
    for (;;) {
        int32_t next = -1;
        float least = kSettled;
        for (int32_t i = 0; i < count; ++i)
            if (candidateBounds_[i] < least) least = candidateBounds_[next = i];
        if (next < 0) return;
        // Every other box is as far or farther.
        if (bestDistance2 >= 0.0f && least * kBoundSlack > bestDistance2) return;
        candidateBounds_[next] = kSettled;
        if (!LosesToBestCover(least * kBoundSlack, candidateOrders_[next]))
            Cover(candidateFixtures_[next], candidateOrders_[next]);
    }
}

void TargetQueryCallback::QueryCover(const ph::phWorld* world, const ph::AABB& box) {
    if (!world) return;
    nearestFirstAllowed_ = true;
    world->QueryAABB(this, box);
    if (candidateCount_ > 0) SettleCoverBatch();
    // The nearest cover, the first reported of equals, is what the query's own order finds as
    // long as the bound held for it; a box that says its fixture lies farther than its cover
    // point (a body moved without its fixtures) leaves it to the query's order, as before.
    if (!seeker_.nearestFirst || !coverFixture || !(CoverBound(coverFixture) > bestDistance2)) return;
    const TargetQueryCallback fresh(kCover);
    coverFixture = fresh.coverFixture;
    std::copy(std::begin(fresh.coverOrigin), std::end(fresh.coverOrigin), coverOrigin);
    std::copy(std::begin(fresh.coverEdgeEnd), std::end(fresh.coverEdgeEnd), coverEdgeEnd);
    std::copy(std::begin(fresh.coverPoint), std::end(fresh.coverPoint), coverPoint);
    std::copy(std::begin(fresh.coverNormal), std::end(fresh.coverNormal), coverNormal);
    coverEdge = fresh.coverEdge;
    bestDistance2 = fresh.bestDistance2;
    bestOrder_ = fresh.bestOrder_;
    reported_ = 0;
    seeker_.nearestFirst = false;
    world->QueryAABB(this, box);
}

void TargetQueryCallback::CameraRays(ph::phFixture* fixture, BodyUserRecord* record, LevelObject* owner) {
    if (fixture->filter.categoryBits == 0 && fixture->filter.maskBits == 0) return;
    if (owner) return;
    if (record && record->segment &&
        (record->segment->kind == SegmentExt::kKindNoCameraObstacle ||
         record->segment->kind == SegmentExt::kKindKnockOver))
        return;
    const ph::phBody* body = fixture->GetBody();
    const ph::Shape* shape = fixture->GetShape();
    auto cast = [&](const float ray[6], float& nearest) {
        ph::RayCastInput input;
        input.p1 = ph::Vec2(ray[0] / 100.0f, ray[1] / 100.0f);
        input.p2 = ph::Vec2(ray[2] / 100.0f, ray[3] / 100.0f);
        input.zA = ray[4] / 100.0f;
        input.zB = ray[5] / 100.0f;
        input.maxFraction = 1.0f;
        ph::RayCastOutput output;
        if (!shape->RayCast(&output, input, body->xf)) return;
        const float f = output.fraction;
        if (!(f >= 0.0f && f < nearest)) return;
        const ph::Vec2 p = input.p1 + f * (input.p2 - input.p1);
        const float z = (ray[4] + (ray[5] - ray[4]) * f) / 100.0f;
        ph::HeightRange range;
        ph::phBody::GetHeightRangeAt(&range, body, shape, p);
        if (z >= range.bottom && z <= range.top) nearest = f;
    };
    cast(ray1, fraction1);
    cast(ray2, fraction2);
}

// --- destruction --------------------------------------------------------------------------------

PhysicDestructionListener* PhysicDestructionListener::GetInstance() {
    // Never destroyed: level objects still unloaded as the process ends destroy their bodies
    // through the world, which calls it.
    static PhysicDestructionListener* instance = new PhysicDestructionListener();
    return instance;
}

void PhysicDestructionListener::FixtureDestroyed(ph::phFixture* fixture) {
    if (KnockedProp* record = KnockedPropPool::FindByHittingFixture(fixture)) record->Release();
    BodyUserRecord* record = GetBodyRecord(fixture->GetBody());
    if (!record || !record->coverCharacter) return;
    Character* character = AsCharacter(record->coverCharacter);
    record->coverCharacter = nullptr;
    // Out of cover: the reset also frees the cover it holds, where that names it.
    if (character) character->resetCover();
}
