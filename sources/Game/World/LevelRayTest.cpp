// The ray test against the level: the physics world's fixtures, then the level triangles before
// the nearest fixture hit.
#include "Game/World/LevelObject.h"
#include "Game/World/LevelTriangleQueries.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "physics/World.h"

using quarra::vector3d;

int32_t LevelObject::TestRay(LevelObject* caller, const vector3d& from, vector3d& delta, bool preciseVehicles,
                             bool allTriangles, bool skipProps, bool withObjects, vector3d* outHit,
                             vector3d* outNormal, ph::phFixture** outFixture, int32_t* outChild) {
    float best = 1.0f;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (withObjects && world && (delta.X != 0.0f || delta.Y != 0.0f)) {
        RayQueryCallback callback;
        callback.ignore = caller;
        callback.skipMeshVehicles = preciseVehicles;
        callback.skipProps = skipProps;
        callback.startZ = from.Z / 100.0f;
        callback.endZ = (from.Z + delta.Z) / 100.0f;
        const vector3d end = from + delta;
        world->RayCast(&callback, ph::Vec2(from.X / 100.0f, from.Y / 100.0f), ph::Vec2(end.X / 100.0f, end.Y / 100.0f),
                       callback.startZ, callback.endZ);
        if (callback.fixture && callback.fraction >= 0.0f && callback.fraction < 1.0f) {
            best = callback.fraction;
            if (outHit) *outHit = from + delta * best;
            if (outNormal) *outNormal = vector3d(callback.normal[0], callback.normal[1], 0.0f);
            if (outFixture) *outFixture = callback.fixture;
            if (outChild) *outChild = callback.childIndex;
        }
    }
    // The rest of the segment: the triangles before the fixture hit.
    vector3d point, normal;
    const int32_t clear = RayCastLevelTriangles(caller, from, delta * best, &point, &normal, allTriangles);
    if (clear == 0) {
        if (outHit) *outHit = point;
        if (outNormal) *outNormal = normal;
        return 0;
    }
    return best < 1.0f ? 0 : 1;
}
