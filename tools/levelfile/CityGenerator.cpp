/*
 * Builds a city level from a seed, one block and one sector at a time. GenerateCity turns the
 * triangle target into a grid of blocks, and a single CityBuilder fills them in turn, drawing its
 * random choices from one generator, so the order of draws and blocks is part of the result.
 * Heights depend on world position alone, which makes separate sectors agree along their borders.
 * A block's links are drawn last, when its triangle counts are final; neighbours and the kd tree
 * follow once all sectors exist.
 */
#include "CityGenerator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

namespace levelfile {

namespace {

constexpr int kRoadWidth = 160;   // four lanes of 40
constexpr int kLaneWidth = 40;
constexpr int kWalkWidth = 32;
constexpr int kRiverDepth = 300;  // water below the ground
constexpr int kRailing = 100;

struct P {
    int x, y, z;  // world units; x and y multiples of 4
};

// Corner positions of k segments over [a, b], multiples of 4, the same for every span [a, b].
std::vector<int> Subdivide(int a, int b, uint32_t k) {
    // Rounding to multiples of 4 keeps a corner exact when VertexAt divides it by 4. For 192 to
    // 992 in 12 segments the second corner is 258.67, which becomes 65 * 4 = 260. k must be at
    // least 1, which GenerateCity's clamp provides.
    std::vector<int> at;
    for (uint32_t i = 0; i <= k; ++i) {
        const double w = a + double(b - a) * i / k;
        at.push_back(int(std::lround(w / 4.0)) * 4);
    }
    return at;
}

// Keeps a reference to the options, which must outlive it, and a pointer to the sector being
// filled. That pointer holds only until the sector list grows, so Block sets it anew after adding
// its sector.
class CityBuilder {
public:
    CityBuilder(Level& level, const CityOptions& options) : level_(level), options_(options), rng_(options.seed) {
        // These are the first two draws, so every later choice depends on them being made. The
        // distributions are not fixed by the C++ standard, so a seed repeats a city only with the
        // same standard library.
        std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
        phaseX_ = phase(rng_);
        phaseY_ = phase(rng_);
    }

    // The three waves add up to at most 40 + 30 + 15 = 85 units either way, so the ground stays
    // well above the water at -300.
    int Height(int x, int y) const {
        return int(std::lround(40.0 * std::sin(x / 2300.0 + phaseX_) + 30.0 * std::cos(y / 1700.0 + phaseY_) +
                               15.0 * std::sin((x + y) / 900.0)));
    }

    void Block(int originX, int originY, bool river) {
        level_.sectors.emplace_back();
        sector_ = &level_.sectors.back();
        sectorIndex_ = uint32_t(level_.sectors.size() - 1);
        // Vertex indices start again at zero in each sector; entries left from the previous block
        // would name the wrong vertices.
        vertexIndex_.clear();
        ox_ = originX;
        oy_ = originY;
        const uint32_t k = options_.segments;
        const int S = kBlockSize, R = kRoadWidth, W = kWalkWidth;

        // Roads: the south one always (a bridge over a river block), the west one on land.
        const std::vector<int> along = Subdivide(R, S, k);
        // Lanes 0 and 1 run towards +x and lanes 2 and 3 towards -x, so traffic keeps to the
        // right. The west road follows the same rule with -y for its two western lanes.
        for (int lane = 0; lane < 4; ++lane) {
            const int y0 = lane * kLaneWidth, y1 = y0 + kLaneWidth;
            for (uint32_t i = 0; i < k; ++i)
                Quad(kRoad, along[i], y0, along[i + 1], y1, lane < 2 ? 1 : -1, 0, Ground());
        }
        if (!river) {
            for (int lane = 0; lane < 4; ++lane) {
                const int x0 = lane * kLaneWidth, x1 = x0 + kLaneWidth;
                for (uint32_t i = 0; i < k; ++i)
                    Quad(kRoad, x0, along[i], x1, along[i + 1], 0, lane < 2 ? -1 : 1, Ground());
            }
        }
        // Sixteen lane-sized quads put corners on the lane borders, so the roads meeting here
        // share whole edges with them. The zero direction gives them edge byte 0.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                Quad(kIntersection, i * kLaneWidth, j * kLaneWidth, (i + 1) * kLaneWidth, (j + 1) * kLaneWidth, 0, 0,
                     Ground());
        LayerFor(kRoad).hasEdgeBytes = true;

        // The water covers the whole block, under the bridge and the intersection too, and lies
        // flat at -300 instead of following the ground.
        if (river) {
            const std::vector<int> grid = Subdivide(0, S, k);
            for (uint32_t i = 0; i < k; ++i)
                for (uint32_t j = 0; j < k; ++j)
                    QuadAt(kWater, grid[i], grid[j], grid[i + 1], grid[j + 1], -kRiverDepth, MakeState(kGround, false));
            // Railings along both sides of the bridge, facing the water.
            for (uint32_t i = 0; i < k; ++i) {
                // Wall faces right of its direction, so the two sides run opposite ways to face
                // outward. They join the road layer, where Finish may also pick them as link
                // targets.
                Wall(kRoad, P{along[i], 0, 0}, P{along[i + 1], 0, 0}, kRailing);
                Wall(kRoad, P{along[i + 1], R, 0}, P{along[i], R, 0}, kRailing);
            }
            Finish();
            return;
        }

        // Sidewalk round the inside.
        const std::vector<int> inner = Subdivide(R + W, S - W, k);
        // The south and north strips take the full width and the other two only the span between
        // them, so the corner squares are covered once. Reusing the road's positions gives the
        // south strip the same corners as the road it borders.
        for (uint32_t i = 0; i < k; ++i) {
            Quad(kSidewalk, along[i], R, along[i + 1], R + W, 0, 0, Ground());
            Quad(kSidewalk, along[i], S - W, along[i + 1], S, 0, 0, Ground());
            Quad(kSidewalk, R, inner[i], R + W, inner[i + 1], 0, 0, Ground());
            Quad(kSidewalk, S - W, inner[i], S, inner[i + 1], 0, 0, Ground());
        }
        LayerFor(kSidewalk).hasEdgeBytes = true;

        // The core: a park or building bases.
        const bool park = (rng_() % 3) == 0;
        const Category core = park ? kPark : kBuildingBase;
        const uint32_t firstCore = uint32_t(LayerFor(core).triangles.size());
        for (uint32_t i = 0; i < k; ++i)
            for (uint32_t j = 0; j < k; ++j) Quad(core, inner[i], inner[j], inner[i + 1], inner[j + 1], 0, 0, Ground());
        if (park) {
            const int c = (R + W + S - W) / 2;
            const uint16_t area = uint16_t(level_.areas.size());
            level_.areas.push_back(Area{float(ox_ + c), float(oy_ + c), float(Height(ox_ + c, oy_ + c)),
                                        int32_t(sectorIndex_)});
            Layer& layer = LayerFor(kPark);
            layer.hasAreas = true;
            // This runs before the basin is added, so the basin's two triangles keep the area
            // value 0xFFFF.
            for (uint32_t t = firstCore; t < layer.triangles.size(); ++t) layer.triangles[t].area = area;
            // A fountain basin above the ground that the ground lookup must not stand on.
            QuadAt(kPark, c - 32, c - 32, c + 32, c + 32, Height(ox_ + c, oy_ + c) + 50, MakeState(kNoGroundLookup));
        } else {
            std::uniform_int_distribution<int> storeys(75, 375);
            // Four buildings of 320 units start at 232 and 632 on each axis, leaving 40 units to
            // the sidewalk and 80 between them. Their heights are 300 to 1500 units in steps of 4.
            for (int lx : {R + W + 40, R + W + 440})
                for (int ly : {R + W + 40, R + W + 440}) {
                    const int size = 320, height = storeys(rng_) * 4;
                    const P a{lx, ly, 0}, b{lx + size, ly, 0}, c{lx + size, ly + size, 0}, d{lx, ly + size, 0};
                    // The corners go round counter-clockwise, so the right-hand side of every wall
                    // is the outside of the building.
                    Wall(kBuildingBase, a, b, height);
                    Wall(kBuildingBase, b, c, height);
                    Wall(kBuildingBase, c, d, height);
                    Wall(kBuildingBase, d, a, height);
                }
        }
        Finish();
    }

private:
    static uint16_t Ground() { return MakeState(kGround); }

    // Layers are numbered by first use, so a number means different categories in different
    // sectors: layer 2 is water in a river block and sidewalk elsewhere. A new layer can move the
    // existing ones, so a returned reference holds only until the next category is added.
    Layer& LayerFor(Category c) {
        if (sector_->categoryLayer[c] == kNoLayer) {
            sector_->categoryLayer[c] = uint8_t(sector_->layers.size());
            sector_->layers.emplace_back();
        }
        return sector_->layers[sector_->categoryLayer[c]];
    }

    // Equal positions share one vertex within the sector. The index is 16 bits wide, so a sector
    // must stay within 65,536 distinct corners, and x and y must be multiples of 4 for the
    // division to lose nothing.
    uint16_t VertexAt(int x, int y, int z) {
        auto key = std::make_tuple(x, y, z);
        auto found = vertexIndex_.find(key);
        if (found != vertexIndex_.end()) return found->second;
        const uint16_t index = uint16_t(sector_->vertices.size());
        sector_->vertices.push_back(Vertex{int16_t(x / 4), int16_t(y / 4), int16_t(z)});
        vertexIndex_.emplace(key, index);
        return index;
    }

    // Block-local x and y; the height follows the ground unless given.
    uint16_t V(const P& p, bool ground = true) {
        // Asking for the height at the world position gives a border corner the same height from
        // either block.
        const int wx = ox_ + p.x, wy = oy_ + p.y;
        return VertexAt(wx, wy, ground ? Height(wx, wy) : p.z);
    }

    uint32_t Add(Category c, uint16_t a, uint16_t b, uint16_t d, uint16_t state, uint8_t edge) {
        Layer& layer = LayerFor(c);
        Triangle t;
        t.v[0] = a;
        t.v[1] = b;
        t.v[2] = d;
        t.state = state;
        t.edgeByte = edge;
        layer.triangles.push_back(t);
        return uint32_t(layer.triangles.size() - 1);
    }

    // The edge byte whose road direction is (dx, dy): an opposite-edge choice (bits 4-5) when
    // one runs that way, else an edge choice (bits 0-1), else 0.
    uint8_t EdgeByte(uint16_t a, uint16_t b, uint16_t c, int dx, int dy) const {
        if (dx == 0 && dy == 0) return 0;
        const Vertex* v[3] = {&sector_->vertices[a], &sector_->vertices[b], &sector_->vertices[c]};
        // A zero cross product means the edge is parallel to the direction, and a positive dot
        // product that it points the same way. Heights are ignored, so slopes do not matter.
        auto runs = [&](const Vertex* from, const Vertex* to) {
            const int ex = to->x - from->x, ey = to->y - from->y;
            return ex * dy == ey * dx && ex * dx + ey * dy > 0;
        };
        // The opposite-edge choices are the triangle's edges walked backwards: 1 is v0 to v2, 2 is
        // v1 to v0 and 3 is v2 to v1. In a lane towards +x, triangle (a, b, c) has no such edge
        // and gets 1 for a to b, while (a, c, d) matches d to c and gets 3 << 4 = 48.
        for (int x = 1; x <= 3; ++x)
            if (runs(v[(x + 2) % 3], v[(x + 1) % 3])) return uint8_t(x << 4);
        for (int e = 1; e <= 3; ++e)
            if (runs(v[e - 1], v[e % 3])) return uint8_t(e);
        return 0;
    }

    // A ground quad split into (a, b, c) and (a, c, d), counter-clockwise from above.
    void Quad(Category c, int x0, int y0, int x1, int y1, int dx, int dy, uint16_t state) {
        const uint16_t a = V({x0, y0, 0}), b = V({x1, y0, 0}), cc = V({x1, y1, 0}), d = V({x0, y1, 0});
        Add(c, a, b, cc, state, EdgeByte(a, b, cc, dx, dy));
        Add(c, a, cc, d, state, EdgeByte(a, cc, d, dx, dy));
    }

    // A flat quad at height z.
    void QuadAt(Category c, int x0, int y0, int x1, int y1, int z, uint16_t state) {
        const uint16_t a = V({x0, y0, z}, false), b = V({x1, y0, z}, false), cc = V({x1, y1, z}, false),
                       d = V({x0, y1, z}, false);
        Add(c, a, b, cc, state, 0);
        Add(c, a, cc, d, state, 0);
    }

    // An upright wall over the ground from a to b, facing right of a->b, height above the
    // ground at each end.
    void Wall(Category c, const P& a, const P& b, int height) {
        // Each end stands on its own ground height, so the top edge slopes with the ground. For a
        // wall along +x this winding makes the face point towards -y.
        const int wa = Height(ox_ + a.x, oy_ + a.y), wb = Height(ox_ + b.x, oy_ + b.y);
        const uint16_t ab = V({a.x, a.y, wa}, false), bb = V({b.x, b.y, wb}, false), bt = V({b.x, b.y, wb + height}, false),
                       at = V({a.x, a.y, wa + height}, false);
        Add(c, ab, bb, bt, MakeState(kWall), 0);
        Add(c, ab, bt, at, MakeState(kWall), 0);
    }

    // Links: some park and intersection triangles name a sidewalk or road triangle of the
    // block (with or without the marker bit).
    void Finish() {
        // Parks link to the sidewalk and intersections to the road. A river block has neither park
        // nor sidewalk and a block of buildings has no park, so a missing layer on either side
        // skips the pair.
        const uint8_t walk = sector_->categoryLayer[kSidewalk], road = sector_->categoryLayer[kRoad];
        for (Category from : {kPark, kIntersection}) {
            const uint8_t layer = sector_->categoryLayer[from];
            const uint8_t to = from == kPark ? walk : road;
            if (layer == kNoLayer || to == kNoLayer) continue;
            const uint32_t targets = uint32_t(sector_->layers[to].triangles.size());
            for (Triangle& t : sector_->layers[layer].triangles) {
                if (rng_() % 8 != 0 || targets == 0) continue;
                t.links.push_back(MakeTriangleId(sectorIndex_, to, uint32_t(rng_() % targets), (rng_() & 1) != 0));
            }
        }
    }

    Level& level_;
    const CityOptions& options_;
    std::mt19937 rng_;
    double phaseX_ = 0, phaseY_ = 0;
    Sector* sector_ = nullptr;
    uint32_t sectorIndex_ = 0;
    int ox_ = 0, oy_ = 0;
    std::map<std::tuple<int, int, int>, uint16_t> vertexIndex_;
};

// Exact for a block of buildings: 8k triangles each for the two roads and the sidewalk, 2k * k for
// the core, 32 for the intersection and 32 for the walls. With k = 12 that is 640; park and river
// blocks have fewer.
uint32_t EstimatePerBlock(uint32_t k) {
    return 24 * k + 2 * k * k + 64;
}

} // namespace

Level GenerateCity(const CityOptions& options) {
    CityOptions o = options;
    o.segments = std::clamp<uint32_t>(o.segments, 1, 64);
    Level level;
    // The defaults give 20000 / 640 = 31 blocks, then 6 columns and 31 / 6 = 5 rows, so 30 blocks
    // are built. Rounding the rows down keeps the grid within the block count.
    const uint32_t blocks = std::max<uint32_t>(1, o.targetTriangles / EstimatePerBlock(o.segments));
    const uint32_t nx = std::max<uint32_t>(1, uint32_t(std::ceil(std::sqrt(double(blocks)))));
    const uint32_t ny = std::max<uint32_t>(1, blocks / nx);
    // With fewer than three columns there is no river, since it would not have land on both sides.
    const int riverColumn = nx >= 3 ? int(nx / 2) : -1;
    CityBuilder builder(level, o);
    for (uint32_t by = 0; by < ny; ++by)
        for (uint32_t bx = 0; bx < nx; ++bx)
            builder.Block((int(bx) - int(nx / 2)) * kBlockSize, (int(by) - int(ny / 2)) * kBlockSize,
                          int(bx) == riverColumn);
    if (o.finish) {
        FindNeighbours(level);
        BuildKdTree(level);
    }
    return level;
}

// Every try builds the whole city again from the same seed, so the result equals GenerateCity with
// the final target. A step smaller than a block may need several tries before a block is added,
// and a step of zero returns the first city whatever its size.
Level GenerateCityOfAtLeast(CityOptions options, size_t minTriangles, uint32_t step) {
    Level level = GenerateCity(options);
    while (level.TriangleCount() < minTriangles && step > 0) {
        options.targetTriangles += step;
        level = GenerateCity(options);
    }
    return level;
}

} // namespace levelfile
