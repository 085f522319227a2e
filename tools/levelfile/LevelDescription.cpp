/*
 * Looks up triangles by packed id and derives the two structures that span sectors: neighbours
 * across shared edges and the kd tree. Both walk sectors, layers and triangles in the same order
 * and name each triangle by the id of its place, so adding, removing or reordering triangles makes
 * their results stale. Neighbours are matched by corner position, because each sector has its own
 * vertex list and indices mean nothing across sectors.
 */
#include "LevelDescription.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>

namespace levelfile {

size_t Level::TriangleCount() const {
    size_t n = 0;
    for (const Sector& s : sectors)
        for (const Layer& l : s.layers) n += l.triangles.size();
    return n;
}

// The id holds 13 bits of sector, 3 of layer, 15 of triangle and the marker in bit 0, which is
// ignored here. Sector 2, layer 1, triangle 5 is 1048576 + 65536 + 10 = 1114122, and 1114123 finds
// the same triangle. A neighbour of -1 converts to kNoTriangle and gives null. The pointer lasts
// only while the level's vectors keep their storage.
const Triangle* Level::Find(uint32_t id) const {
    if (id == kNoTriangle) return nullptr;
    const uint32_t s = id >> 19, l = (id >> 16) & 7, t = (id >> 1) & 0x7FFF;
    if (s >= sectors.size() || l >= sectors[s].layers.size() || t >= sectors[s].layers[l].triangles.size())
        return nullptr;
    return &sectors[s].layers[l].triangles[t];
}

void Level::WorldPosition(const Vertex& v, float out[3]) {
    out[0] = float(v.x) * 4.0f;
    out[1] = float(v.y) * 4.0f;
    out[2] = float(v.z);
}

void Level::Corners(uint32_t sector, const Triangle& t, float out[3][3]) const {
    const std::vector<Vertex>& vertices = sectors[sector].vertices;
    for (int i = 0; i < 3; ++i) {
        // A vertex index beyond the sector's list reads as the origin; the sector number itself
        // must be valid.
        const Vertex v = t.v[i] < vertices.size() ? vertices[t.v[i]] : Vertex{};
        WorldPosition(v, out[i]);
    }
}

namespace {

// The edge is directed: a to b and b to a are different keys, which is how the two sides of a
// shared edge are told apart.
struct EdgeKey {
    Vertex a, b;
    bool operator==(const EdgeKey&) const = default;
};

struct EdgeHash {
    size_t operator()(const EdgeKey& k) const {
        uint64_t h = 0xcbf29ce484222325ull;
        for (int16_t w : {k.a.x, k.a.y, k.a.z, k.b.x, k.b.y, k.b.z}) {
            // The cast keeps a negative coordinate from spreading its sign over the upper bits.
            // Collisions cost only time, since the map still compares the whole key.
            h ^= uint16_t(w);
            h *= 0x100000001b3ull;
        }
        return size_t(h ^ (h >> 29));
    }
};

} // namespace

void FindNeighbours(Level& level) {
    // The first triangle (and its edge) of the level that runs along each directed edge.
    std::unordered_map<EdgeKey, uint32_t, EdgeHash> first;
    // A triangle adds at most three directed edges, so the map does not rehash while it fills.
    first.reserve(level.TriangleCount() * 3);
    auto corner = [&](uint32_t s, const Triangle& t, int i) {
        const std::vector<Vertex>& vs = level.sectors[s].vertices;
        return t.v[i] < vs.size() ? vs[t.v[i]] : Vertex{};
    };
    for (uint32_t s = 0; s < level.sectors.size(); ++s) {
        const Sector& sector = level.sectors[s];
        for (uint32_t l = 0; l < sector.layers.size(); ++l)
            for (uint32_t t = 0; t < sector.layers[l].triangles.size(); ++t) {
                const Triangle& tri = sector.layers[l].triangles[t];
                for (int i = 0; i < 3; ++i) {
                    EdgeKey key{corner(s, tri, i), corner(s, tri, (i + 1) % 3)};
                    if (key.a == key.b) continue;
                    // Keeps the earliest triangle when several run along the same directed edge.
                    // The whole map must be filled before the second pass, because a neighbour may
                    // come later in the level. Where more than two triangles meet at an edge the
                    // relation can be one-sided: all those on one side point to the first on the
                    // other.
                    first.try_emplace(key, MakeTriangleId(s, l, t));
                }
            }
    }
    for (uint32_t s = 0; s < level.sectors.size(); ++s) {
        Sector& sector = level.sectors[s];
        for (uint32_t l = 0; l < sector.layers.size(); ++l)
            for (uint32_t t = 0; t < sector.layers[l].triangles.size(); ++t) {
                Triangle& tri = sector.layers[l].triangles[t];
                for (int i = 0; i < 3; ++i) {
                    EdgeKey reverse{corner(s, tri, (i + 1) % 3), corner(s, tri, i)};
                    // Clearing first means a repeated call leaves no neighbour from an earlier
                    // state of the level.
                    tri.neighbour[i] = -1;
                    if (reverse.a == reverse.b) continue;
                    auto found = first.find(reverse);
                    // A triangle that uses two corners twice runs along both directions of an edge
                    // and would otherwise become its own neighbour.
                    if (found != first.end() && found->second != MakeTriangleId(s, l, t))
                        tri.neighbour[i] = int32_t(found->second);
                }
            }
    }
}

namespace {

struct Box {
    float lo[3], hi[3];
};

struct KdBuilder {
    const KdBuildOptions& options;
    std::vector<uint32_t> ids;        // level order
    std::vector<Box> boxes;           // per entry of ids
    std::vector<KdNode> nodes;

    // Appends the node for items and, when it splits, both subtrees, so a parent always has a
    // lower index than its children. Nodes are reached by index because the recursion grows the
    // vector and would leave a reference dangling. A split empties the caller's items.
    int32_t Build(std::vector<uint32_t>& items, const Box& region, uint32_t depth, int32_t parent, uint8_t side) {
        const int32_t index = int32_t(nodes.size());
        nodes.push_back(KdNode{});
        nodes[size_t(index)].parent = parent;
        nodes[size_t(index)].side = side;
        if (items.size() > options.maxLeafTriangles && depth < options.maxDepth) {
            // Axes by decreasing extent of the region; the first that separates anything wins.
            std::array<int, 3> order{0, 1, 2};
            std::sort(order.begin(), order.end(), [&](int a, int b) {
                return region.hi[a] - region.lo[a] > region.hi[b] - region.lo[b];
            });
            for (int axis : order) {
                if (!(options.axes & (1u << axis))) continue;
                std::vector<float> centres;
                centres.reserve(items.size());
                for (uint32_t i : items) centres.push_back((boxes[i].lo[axis] + boxes[i].hi[axis]) * 0.5f);
                std::nth_element(centres.begin(), centres.begin() + std::ptrdiff_t(centres.size() / 2), centres.end());
                // Boxes of 0-2, 4-6, 8-10 and 11-13 have centres 1, 5, 9 and 12, so the split is
                // 9. The first three go low and the last two high, with 8-10 listed on both sides.
                const float split = centres[centres.size() / 2];
                std::vector<uint32_t> low, high;
                for (uint32_t i : items) {
                    if (boxes[i].lo[axis] <= split) low.push_back(i);
                    if (boxes[i].hi[axis] >= split) high.push_back(i);
                }
                // A side that keeps every item makes no progress, so the next axis is tried. If
                // none separates the items, the node becomes a leaf even above the size limit.
                if (low.size() == items.size() || high.size() == items.size()) continue;
                nodes[size_t(index)].axis = uint8_t(axis);
                nodes[size_t(index)].split = split;
                // The items now live in low and high; freeing this list first keeps a deep
                // recursion from holding one at each level.
                items.clear();
                items.shrink_to_fit();
                Box lowRegion = region, highRegion = region;
                lowRegion.hi[axis] = split;
                highRegion.lo[axis] = split;
                Build(low, lowRegion, depth + 1, index, 1);
                Build(high, highRegion, depth + 1, index, 0);
                return index;
            }
        }
        for (uint32_t i : items) nodes[size_t(index)].ids.push_back(ids[i]);
        return index;
    }
};

} // namespace

void BuildKdTree(Level& level, const KdBuildOptions& options) {
    KdBuilder builder{options, {}, {}, {}};
    // Starts inside out so that the first triangle sets every bound. For an empty level it stays
    // that way but is never read, and the tree is a single empty leaf.
    Box all{{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
    for (uint32_t s = 0; s < level.sectors.size(); ++s) {
        const Sector& sector = level.sectors[s];
        for (uint32_t l = 0; l < sector.layers.size(); ++l)
            for (uint32_t t = 0; t < sector.layers[l].triangles.size(); ++t) {
                float c[3][3];
                level.Corners(s, sector.layers[l].triangles[t], c);
                Box box{{c[0][0], c[0][1], c[0][2]}, {c[0][0], c[0][1], c[0][2]}};
                for (int k = 1; k < 3; ++k)
                    for (int a = 0; a < 3; ++a) {
                        box.lo[a] = std::min(box.lo[a], c[k][a]);
                        box.hi[a] = std::max(box.hi[a], c[k][a]);
                    }
                for (int a = 0; a < 3; ++a) {
                    all.lo[a] = std::min(all.lo[a], box.lo[a]);
                    all.hi[a] = std::max(all.hi[a], box.hi[a]);
                }
                builder.ids.push_back(MakeTriangleId(s, l, t));
                builder.boxes.push_back(box);
            }
    }
    std::vector<uint32_t> items(builder.ids.size());
    // Items are positions in ids and boxes, not triangle ids; Build translates them when it fills
    // a leaf.
    for (uint32_t i = 0; i < items.size(); ++i) items[i] = i;
    builder.Build(items, all, 0, -1, 0);
    level.kd = std::move(builder.nodes);
}

} // namespace levelfile
