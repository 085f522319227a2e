#pragma once
// Queries over the level triangles of PhysicMgr: the segment cast through the kd tree that the
// level objects' ray test uses for the static world, and the navigation triangles that spawn
// zones take as their spawn locations.
#include "Game/World/PhysicMgr.h"

#include "quarra/core/Geometry.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

// Casts origin + delta * t, t in [0, 1], against the level's walls (surface kind 1), or
// against every triangle with allTriangles. Only front faces are hit (the side the triangle's
// corners turn counter-clockwise on). Returns 0 with the nearest hit point and the triangle's
// unit normal (each written when not null), 1 when nothing was hit. caller names the asking
// object for debugging; the cast does not use it. One cast at a time (it advances the shared
// visit stamp and uses the instance's walk stack); it allocates nothing.
int RayCastLevelTriangles(PhysicMgr& data, const void* caller, const quarra::vector3d& origin,
                          const quarra::vector3d& delta, quarra::vector3d* outPoint, quarra::vector3d* outNormal,
                          bool allTriangles);
// The same on the process instance.
int RayCastLevelTriangles(const void* caller, const quarra::vector3d& origin, const quarra::vector3d& delta,
                          quarra::vector3d* outPoint, quarra::vector3d* outNormal, bool allTriangles);

// A place a spawn zone spawns at: a fixed position (a spawn point's), or a navigation triangle.
struct SpawnLocation {
    uint8_t kind = 0;                    // 0 fixed, 1 and 2 a point of the triangle, 3 a road lane
    quarra::vector3d position;           // the fixed position, or the triangle's centre
    float rotation[4] = {0, 0, 0, 0};    // x, y, z, w: the point's, or along the road; zero otherwise
    LevelObject* object = nullptr;       // the spawn point it comes from
    uint32_t triangle = kNoTriangle;     // marker bit set; kNoTriangle for none
    float weight = 0.0f;                 // 1 for a point, the triangle's area otherwise
};

// Appends a location for every triangle of the categories a mode asks for whose centre lies
// in the box's x and y ranges: modes 0 and 5 sidewalks then parks, mode 1 roads (sub-modes 0
// and 1) or water (sub-mode 2); anything else asks for nothing.
void CollectSpawnTriangles(PhysicMgr& data, int mode, int subMode, const quarra::box3d& box,
                           std::vector<SpawnLocation>& out);
void CollectSpawnTriangles(int mode, int subMode, const quarra::box3d& box, std::vector<SpawnLocation>& out);

// The orientation of a road triangle from its edge byte: the rotation of the x axis onto the
// road's direction, taken through Euler angles and rebuilt (see the source).
void RoadOrientation(const quarra::vector3d corners[3], uint8_t edgeByte, float out[4]);

// The area of a triangle in world units, 0.5 |(V1 - V0) x (V2 - V0)|; 0 for an id that names
// nothing.
float NavTriangleArea(const PhysicMgr& data, uint32_t id);
