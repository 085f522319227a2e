#pragma once
// Level files for the tests of the level's collision data: small hand-made levels, generated
// cities, and reading them into a PhysicMgr of the test's own.
#include "Game/World/PhysicMgr.h"

#include "CityGenerator.h"
#include "LevelFileWriter.h"

#include "quarra/io/IReadFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leveltest {

using levelfile::Level;

// A PhysicMgr that the process accessor hands out while it lives.
class ScopedInstance {
public:
    explicit ScopedInstance(PhysicMgr& instance) { PhysicMgr::SetInstance(&instance); }
    ~ScopedInstance() { PhysicMgr::SetInstance(nullptr); }
};

inline std::vector<uint8_t> Bytes(const Level& level, const levelfile::WriteOptions& options = {},
                                  levelfile::FileOffsets* offsets = nullptr) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(levelfile::WriteLevel(level, options, bytes, &error, offsets)) << error;
    return bytes;
}

// Reads bytes as the file name through a memory read file.
inline bool Read(PhysicMgr& mgr, const std::vector<uint8_t>& bytes, const char* name = "level.bin") {
    static const uint8_t nothing = 0;   // an empty file still has an address
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(bytes.empty() ? &nothing : bytes.data(), int32_t(bytes.size()), name, false);
    return mgr.ReadLevelData(file.get());
}

inline bool Read(PhysicMgr& mgr, const Level& level, const levelfile::WriteOptions& options = {}) {
    return Read(mgr, Bytes(level, options));
}

// Builds a level by hand: one layer per category asked for, vertices in world units
// (x and y multiples of 4).
class Builder {
public:
    explicit Builder(Level& level) : level_(level) {}

    uint32_t Sector() {
        level_.sectors.emplace_back();
        return uint32_t(level_.sectors.size() - 1);
    }
    // The layer of a category in the last sector (made on first use).
    uint32_t Layer(int category) {
        levelfile::Sector& s = level_.sectors.back();
        if (s.categoryLayer[category] == levelfile::kNoLayer) {
            s.categoryLayer[category] = uint8_t(s.layers.size());
            s.layers.emplace_back();
        }
        return s.categoryLayer[category];
    }
    uint16_t Vertex(int x, int y, int z) {
        levelfile::Sector& s = level_.sectors.back();
        s.vertices.push_back({int16_t(x / 4), int16_t(y / 4), int16_t(z)});
        return uint16_t(s.vertices.size() - 1);
    }
    // A triangle of world corners in the given order; returns its id.
    uint32_t Triangle(int category, const int a[3], const int b[3], const int c[3], uint16_t state = 1,
                      uint8_t edgeByte = 0) {
        const uint32_t layer = Layer(category);
        levelfile::Triangle t;
        t.v[0] = Vertex(a[0], a[1], a[2]);
        t.v[1] = Vertex(b[0], b[1], b[2]);
        t.v[2] = Vertex(c[0], c[1], c[2]);
        t.state = state;
        t.edgeByte = edgeByte;
        std::vector<levelfile::Triangle>& list = level_.sectors.back().layers[layer].triangles;
        list.push_back(t);
        return levelfile::MakeTriangleId(uint32_t(level_.sectors.size() - 1), layer, uint32_t(list.size() - 1));
    }
    // A flat square [x0, x1] x [y0, y1] at height z as two counter-clockwise triangles.
    std::pair<uint32_t, uint32_t> Square(int category, int x0, int y0, int x1, int y1, int z, uint16_t state = 1) {
        const int a[3] = {x0, y0, z}, b[3] = {x1, y0, z}, c[3] = {x1, y1, z}, d[3] = {x0, y1, z};
        const uint32_t first = Triangle(category, a, b, c, state);
        return {first, Triangle(category, a, c, d, state)};
    }
    // An upright wall from (x0, y0) to (x1, y1), from z0 to z1, facing the right of its
    // direction seen from above.
    std::pair<uint32_t, uint32_t> Wall(int category, int x0, int y0, int x1, int y1, int z0, int z1) {
        const int a[3] = {x0, y0, z0}, b[3] = {x1, y1, z0}, c[3] = {x1, y1, z1}, d[3] = {x0, y0, z1};
        const uint16_t wall = levelfile::MakeState(levelfile::kWall);
        const uint32_t first = Triangle(category, a, b, c, wall);
        return {first, Triangle(category, a, c, d, wall)};
    }
    // A single leaf listing every triangle in level order.
    void OneLeaf() {
        level_.kd.assign(1, levelfile::KdNode{});
        for (uint32_t s = 0; s < level_.sectors.size(); ++s)
            for (uint32_t l = 0; l < level_.sectors[s].layers.size(); ++l)
                for (uint32_t t = 0; t < level_.sectors[s].layers[l].triangles.size(); ++t)
                    level_.kd[0].ids.push_back(levelfile::MakeTriangleId(s, l, t));
    }

private:
    Level& level_;
};

// A small generated city (about the given number of triangles), finished.
inline Level City(uint32_t seed, uint32_t triangles, uint32_t segments = 6) {
    levelfile::CityOptions options;
    options.seed = seed;
    options.targetTriangles = triangles;
    options.segments = segments;
    return levelfile::GenerateCity(options);
}

} // namespace leveltest
