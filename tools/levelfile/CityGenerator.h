#pragma once
// A seeded generator of city-like levels for tests and benchmarks.
//
// The city is a square of blocks, one sector each. A block has a road along its south and
// its west side (four lanes of 40 units, edge bytes pointing along the traffic), an
// intersection at its south-west corner, a sidewalk round its inside and either a park (with
// an area, and a fountain excluded from the ground lookup) or building bases with upright
// walls. One column of blocks is a river (water 300 units below the ground) crossed by a
// bridge with railings. The ground rolls gently; shared corners have one height, so edges
// between blocks are shared too. Neighbours come from shared edges; some triangles get links.
#include "LevelDescription.h"

#include <cstdint>

namespace levelfile {

struct CityOptions {
    uint32_t seed = 1;
    // The city gets as many whole blocks as fit this count (at least one block).
    uint32_t targetTriangles = 20000;
    // Segments along each road side; more segments make smaller triangles.
    uint32_t segments = 12;
    // Build the kd tree (over x and y) and the neighbours.
    bool finish = true;
};

Level GenerateCity(const CityOptions& options);
// A city of at least minTriangles: the block count rounds down, so the target grows by step until
// the city holds them (benchmarks measure on a fixed size).
Level GenerateCityOfAtLeast(CityOptions options, size_t minTriangles, uint32_t step);

// Side of a block in world units.
inline constexpr int kBlockSize = 1024;

} // namespace levelfile
