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

// The object pass over the fixtures the broad phase finds around the segment: fixtures of the
// active characters, vehicles (unless tested by their meshes) and props other than the caller,
// whose footprint strictly holds both ends.
struct ObjectPass : ph::QueryCallback {
    ObjectPass(LevelObject* caller_, GameObjectManager* manager_, bool preciseVehicles_, const vector3d& from_,
               const vector3d& delta_, const ph::Vec2& from2_, const ph::Vec2& end2_, float bottomZ_, float topZ_,
               float best_, vector3d* outHit_, vector3d* outNormal_, ph::phFixture** outFixture_)
        : caller(caller_), manager(manager_), preciseVehicles(preciseVehicles_), from(from_), delta(delta_),
          from2(from2_), end2(end2_), bottomZ(bottomZ_), topZ(topZ_), best(best_), outHit(outHit_),
          outNormal(outNormal_), outFixture(outFixture_) {}

    bool ReportFixture(ph::phFixture* f) override {
        if (f->IsSensor()) return true;
        // Rejected by the box first: both ends strictly inside its footprint, and the segment's
        // height span meeting its stored range (a span held inside the range would never let a
        // ray from above the roof reach the roof).
        const ph::AABB& box = f->aabb;
        if (!(box.lower.x < from2.x && from2.x < box.upper.x && box.lower.y < from2.y && from2.y < box.upper.y &&
              box.lower.x < end2.x && end2.x < box.upper.x && box.lower.y < end2.y && end2.y < box.upper.y &&
              box.bottom * 100.0f < topZ && bottomZ < box.top * 100.0f))
            return true;
        LevelObject* o = GetFixtureOwner(f);
        if (!o || o->list != &manager->lists[0] || !takesPart(o, caller)) return true;
        if (preciseVehicles && o->metaType->isVehicle) return true;
        const ph::phBody* body = f->GetBody();
        if (o->GetBody() != body) return true;
        const ph::Shape* shape = f->GetShape();
        if (!shape->TestPoint(body->xf, from2) || !shape->TestPoint(body->xf, end2)) return true;
        ph::HeightRange range;
        ph::phBody::GetHeightRangeAt(&range, body, shape, from2);
        const float shapeBottom = range.bottom * 100.0f, shapeTop = range.top * 100.0f;
        if (!(topZ > shapeBottom && bottomZ < shapeTop)) return true;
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
        return true;
    }

    LevelObject* caller;
    GameObjectManager* manager;
    bool preciseVehicles;
    const vector3d& from;
    const vector3d& delta;
    ph::Vec2 from2, end2;
    float bottomZ, topZ;
    float best;
    vector3d* outHit;
    vector3d* outNormal;
    ph::phFixture** outFixture;
};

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
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (withObjects) {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        if (preciseVehicles) {
            LevelObject* callerVehicle = IsCharacterObject(caller) ? CurrentVehicleOf(caller) : nullptr;
            for (LevelObject* o = manager->lists[0].first; o; o = o->next) {
                if (!o->metaType || !o->metaType->isVehicle || o == caller) continue;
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
            }
        }
        // The fixtures come from the broad phase: only those whose boxes meet the segment's,
        // each then held to the strict box test before any shape or height test.
        if (world) {
            ObjectPass pass{caller, manager, preciseVehicles, from, delta, from2, end2, bottomZ, topZ,
                            best, outHit, outNormal, outFixture};
            ph::AABB box;
            box.lower = ph::Vec2(std::min(from2.x, end2.x), std::min(from2.y, end2.y));
            box.upper = ph::Vec2(std::max(from2.x, end2.x), std::max(from2.y, end2.y));
            box.bottom = bottomZ / 100.0f;
            box.top = topZ / 100.0f;
            world->QueryAABB(&pass, box);
            best = pass.best;
        }
    }

    // The physics world, in pieces, over the segment before the nearest object hit.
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
