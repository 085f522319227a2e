#pragma once
// A level's collision and navigation data as a writer sees it: sectors of layered triangles
// over shared vertices, the areas, the links and the kd tree over all triangles.
//
// Units are the file's: vertex x and y in units of 4 world units, heights in world units.
// Triangle ids pack (sector, layer, triangle) as MakeTriangleId does. See README.md beside
// this file for the file layout and for how to describe, build and write a level.
#include <cstdint>
#include <string>
#include <vector>

namespace levelfile {

// Layer categories (the index into a sector's categoryLayer).
enum Category : int {
    kRoad = 0,
    kSidewalk = 1,
    kPark = 2,
    kBuildingBase = 3,
    kIntersection = 4,
    kCliff = 5,
    kWater = 6,
    kDeathWater = 7,
    kCategoryCount = 8,
};

// A categoryLayer value that names no layer.
inline constexpr uint8_t kNoLayer = 254;

// Surface kinds, bits 1-2 of a triangle's state word.
enum SurfaceKind : uint16_t {
    kGround = 0,
    kWall = 1,          // an upright collision face
    kNoGroundLookup = 2 // excluded from the ground lookup
};

inline constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxSectors = 8192;
inline constexpr uint32_t kMaxLayers = 8;
inline constexpr uint32_t kMaxLayerTriangles = 32768;

inline constexpr uint32_t MakeTriangleId(uint32_t sector, uint32_t layer, uint32_t triangle, bool marker = false) {
    return (sector << 19) | (layer << 16) | (triangle << 1) | (marker ? 1u : 0u);
}
inline constexpr uint16_t MakeState(SurfaceKind kind, bool bit0 = true) {
    return uint16_t((uint16_t(kind) << 1) | (bit0 ? 1 : 0));
}

struct Vertex {
    int16_t x = 0, y = 0, z = 0;
    bool operator==(const Vertex&) const = default;
};

struct Triangle {
    uint16_t v[3] = {0, 0, 0};                   // counter-clockwise seen from above
    uint16_t state = 1;                          // the state word as written
    uint8_t edgeByte = 0;                        // written when the layer has edge bytes
    uint16_t area = 0xFFFF;                      // written when the layer has area indices
    int32_t neighbour[3] = {-1, -1, -1};         // across v0v1, v1v2, v2v0
    std::vector<uint32_t> links;
};

struct Layer {
    std::vector<Triangle> triangles;
    bool hasEdgeBytes = false;
    bool hasAreas = false;
};

struct Sector {
    uint8_t categoryLayer[kCategoryCount] = {kNoLayer, kNoLayer, kNoLayer, kNoLayer,
                                             kNoLayer, kNoLayer, kNoLayer, kNoLayer};
    std::vector<Layer> layers;
    std::vector<Vertex> vertices;
};

struct Area {
    float x = 0, y = 0, z = 0;
    int32_t value = 0;
};

// A kd node as stored: the child goes to its parent's low side when side is non-zero.
struct KdNode {
    uint8_t axis = 0;
    float split = 0;
    uint8_t side = 0;
    int32_t parent = -1;
    std::vector<uint32_t> ids;
};

struct Level {
    std::vector<Area> areas;
    std::vector<Sector> sectors;
    std::vector<KdNode> kd;

    size_t TriangleCount() const;
    // The triangle of an id, or null when the id names none.
    const Triangle* Find(uint32_t id) const;
    // World position of a vertex (x and y times 4).
    static void WorldPosition(const Vertex& v, float out[3]);
    // World positions of a triangle's three corners.
    void Corners(uint32_t sector, const Triangle& t, float out[3][3]) const;
};

// Sets every triangle's three neighbours from shared edges: the neighbour across the edge
// from corner a to corner b is the first triangle of the level (sectors, layers, triangles in
// order) with an edge from b to a at the same world positions, -1 where there is none. Edges
// are matched across layers and sectors.
void FindNeighbours(Level& level);

struct KdBuildOptions {
    // Larger leaves list each triangle in fewer of them; 32 gave the fastest ground lookups
    // and segment casts on generated cities.
    uint32_t maxLeafTriangles = 32;
    uint32_t maxDepth = 40;
    // The axes splits may use (bit 0 x, bit 1 y, bit 2 z). The ground lookup descends by the
    // whole position, so a tree for the game splits on x and y only: a split on z would hide
    // a floor above the position from the lookup.
    uint32_t axes = 3;
};

// Replaces the kd tree with one built over every triangle: nodes in depth-first order (each
// node, then its low subtree, then its high subtree), each split at the median of the
// triangles' centres on the longest axis of the node's box; a triangle is listed in every
// leaf its box touches (box min <= split goes low, box max >= split goes high), in level order.
void BuildKdTree(Level& level, const KdBuildOptions& options = {});

} // namespace levelfile
