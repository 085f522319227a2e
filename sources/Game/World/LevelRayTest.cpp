// The ray test against the level: the active objects' fixtures and vehicle meshes, the physics
// world's fixtures in pieces of 2000 units, then the level triangles, each layer asked only about
// the part of the segment before the nearest hit found so far.
#include "Game/States/DebugDraw.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/LevelRayTest.h"
#include "Game/World/LevelTriangleQueries.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include <algorithm>

using quarra::vector3d;

bool gDebugTestRay = false;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
// Length of one physics-world cast, world units.
constexpr float kPieceLength = 2000.0f;
// The prop bit of a metatype's kind mask.
constexpr uint64_t kPropBit = 1ull << 3;

TestRayTrace g_trace;

bool takesPart(const LevelObject* object, const LevelObject* caller) {
    if (object == caller || !object->metaType) return false;
    const uint64_t mask = object->metaType->kindMask.load(std::memory_order_relaxed);
    return (mask & GameObjectManager::kCharacterBit) || object->metaType->isVehicle || (mask & kPropBit);
}

} // namespace

const TestRayTrace& GetTestRayTrace() {
    return g_trace;
}

int32_t LevelObject::TestRay(LevelObject* caller, const vector3d& from, vector3d& delta, bool preciseVehicles,
                             bool allTriangles, bool skipProps, bool withObjects, vector3d* outHit,
                             vector3d* outNormal, ph::phFixture** outFixture, int32_t* outChild) {
    kzf::ProfileScope profile("TestRay");
    g_trace.pieceCount = 0;
    if (gDebugTestRay) DebugDraw::AddLine(from, from + delta, kRed);
    const vector3d end = from + delta;
    const float topZ = std::max(from.Z, end.Z);
    const float bottomZ = std::min(from.Z, end.Z);
    const ph::Vec2 from2(from.X / 100.0f, from.Y / 100.0f);
    const ph::Vec2 end2(end.X / 100.0f, end.Y / 100.0f);
    float best = 1.0f;

    // The objects: vehicles by their meshes, the others by the fixtures whose footprint holds the
    // whole segment (rays falling onto or rising into them).
    if (withObjects) {
        LevelObject* callerVehicle = IsCharacterObject(caller) ? CurrentVehicleOf(caller) : nullptr;
        for (LevelObject* o = GameObjectManager::GetInstance()->lists[0].first; o; o = o->next) {
            if (!takesPart(o, caller)) continue;
            if (preciseVehicles && o->metaType->isVehicle) {
                const CollisionMesh* mesh = VehicleCollisionMesh(o);
                if (!mesh || o == callerVehicle) continue;
                float t = 1.0f;
                vector3d point, normal;
                if (mesh->IntersectSegment(from, end, t, point, &normal) && t < best) {
                    best = t;
                    if (outHit) *outHit = point;
                    if (outNormal) *outNormal = normal;
                    if (outFixture) *outFixture = o->GetBody() ? o->GetBody()->GetFixtureList() : nullptr;
                }
                continue;
            }
            const ph::phBody* body = o->GetBody();
            if (!body) continue;
            for (ph::phFixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
                if (f->IsSensor()) continue;
                // Rejected by the box first: both ends strictly inside its footprint, and the
                // segment's height span meeting its stored range (a span held inside the range
                // would never let a ray from above the roof reach the roof).
                const ph::AABB& box = f->aabb;
                if (!(box.lower.x < from2.x && from2.x < box.upper.x && box.lower.y < from2.y && from2.y < box.upper.y &&
                      box.lower.x < end2.x && end2.x < box.upper.x && box.lower.y < end2.y && end2.y < box.upper.y &&
                      box.bottom * 100.0f < topZ && bottomZ < box.top * 100.0f))
                    continue;
                const ph::Shape* shape = f->GetShape();
                if (!shape->TestPoint(body->xf, from2) || !shape->TestPoint(body->xf, end2)) continue;
                ph::HeightRange range;
                ph::phBody::GetHeightRangeAt(&range, body, shape, from2);
                const float shapeBottom = range.bottom * 100.0f, shapeTop = range.top * 100.0f;
                if (!(topZ > shapeBottom && bottomZ < shapeTop)) continue;
                bool improved = false;
                if (delta.Z > 0.0f) {
                    if (from.Z < shapeBottom) {
                        const float t = (shapeBottom - from.Z) / delta.Z;
                        if (t < best) {
                            best = t;
                            improved = true;
                            if (outHit) *outHit = vector3d(from.X, from.Y, shapeBottom);
                            if (outNormal) *outNormal = vector3d(0, 0, -1);
                        }
                    } else if (best > 0.0f) {
                        best = 0.0f;
                        improved = true;
                        if (outHit) *outHit = from;
                        if (outNormal) *outNormal = vector3d(0, 0, 1);
                    }
                } else if (from.Z > shapeTop) {
                    const float t = (shapeTop - from.Z) / delta.Z;
                    if (t < best) {
                        best = t;
                        improved = true;
                        if (outHit) *outHit = vector3d(from.X, from.Y, shapeTop);
                        if (outNormal) *outNormal = vector3d(0, 0, 1);
                    }
                } else if (best > 0.0f) {
                    best = 0.0f;
                    improved = true;
                    if (outHit) *outHit = from;
                    if (outNormal) *outNormal = vector3d(0, 0, 1);
                }
                if (improved && outFixture) *outFixture = f;
            }
        }
    }

    // The physics world, in pieces, over the segment before the nearest object hit.
    ph::phWorld* world = PhysicMgr::GetWorld();
    const bool physicsPass = withObjects && (delta.X != 0.0f || delta.Y != 0.0f) && world;
    bool physicsHit = false;
    vector3d physicsPoint;
    if (physicsPass) {
        delta = delta * best;
        const float length = delta.getLength();
        if (length > 0.0f) {
            const vector3d u = delta * (1.0f / length);
            float covered = 0.0f;
            while (covered < length - 1.0f) {
                const float piece = std::min(kPieceLength, length - covered);
                const vector3d start = from + u * covered;
                const vector3d span = u * piece;
                covered += piece;
                if (g_trace.pieceCount < TestRayTrace::kMaxPieces) g_trace.pieces[g_trace.pieceCount++] = piece;
                RayQueryCallback callback;
                callback.ignore = caller;
                callback.skipMeshVehicles = preciseVehicles;
                callback.skipProps = skipProps;
                callback.startZ = start.Z / 100.0f;
                callback.endZ = (start.Z + span.Z) / 100.0f;
                const vector3d stop = start + span;
                world->RayCast(&callback, ph::Vec2(start.X / 100.0f, start.Y / 100.0f),
                               ph::Vec2(stop.X / 100.0f, stop.Y / 100.0f), callback.startZ, callback.endZ);
                if (callback.fixture && callback.fraction >= 0.0f && callback.fraction < 1.0f) {
                    physicsHit = true;
                    physicsPoint = start + span * callback.fraction;
                    if (outHit) *outHit = physicsPoint;
                    if (outNormal) *outNormal = vector3d(callback.normal[0], callback.normal[1], 0.0f);
                    if (outFixture) *outFixture = callback.fixture;
                    if (outChild) *outChild = callback.childIndex;
                    if (gDebugTestRay) DebugDraw::AddShape(callback.fixture, kRed);
                    break;
                }
            }
        }
    }

    // The level triangles before the nearest hit.
    const void* context = caller ? static_cast<const void*>(caller->physicAttributes) : nullptr;
    vector3d point, normal;
    if (physicsHit) {
        if (RayCastLevelTriangles(context, from, physicsPoint - from, &point, &normal, allTriangles) == 0) {
            if (outHit) *outHit = point;
            if (outNormal) *outNormal = normal;
        }
        return 0;
    }
    const vector3d rest = physicsPass ? delta : delta * best;
    const bool option = physicsPass ? allTriangles : true;
    if (RayCastLevelTriangles(context, from, rest, &point, &normal, option) == 0) {
        if (outHit) *outHit = point;
        if (outNormal) *outNormal = normal;
        return 0;
    }
    return best == 1.0f ? 1 : 0;
}
