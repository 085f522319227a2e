#pragma once
// Geometries for the scene-file mesh tests: small meshes written as stored mesh data records
// (resident or kept on demand) and read back through a database.
#include "ColladaTestKit.h"

#include "quarra/collada/CColladaMesh.h"
#include "quarra/collada/SColladaMeshData.h"

#include <cstring>
#include <vector>

namespace meshtest {

using namespace coltest;

struct SVertex {
    float x, y, z;
    uint8_t r, g, b, a;
};

// Interleaved vertices of 16 bytes: a float position at 0 and an RGBA colour at 12.
inline SMeshDataDesc meshOf(const std::vector<SVertex>& vertices, const std::vector<std::vector<uint16_t>>& groups,
                            const std::vector<std::pair<uint32_t, uint32_t>>& ranges = {}) {
    SMeshDataDesc d;
    d.Interleaved = true;
    d.VertexCount = uint32_t(vertices.size());
    SVertexArrayDesc position;
    position.Stride = 16;
    SVertexArrayDesc colour;
    colour.Stride = 16;
    colour.DataOffset = 12;
    colour.Format = EVVT_UNSIGNED_BYTE;
    colour.ComponentCount = 4;
    d.Arrays = {position, colour};
    d.VertexData.resize(vertices.size() * 16);
    for (size_t i = 0; i < vertices.size(); ++i) std::memcpy(d.VertexData.data() + 16 * i, &vertices[i], 16);
    box3d box;
    for (const SVertex& v : vertices) box.addInternalPoint(vector3d(v.x, v.y, v.z));
    d.Box = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    for (size_t k = 0; k < groups.size(); ++k) {
        SPrimitiveGroupDesc g;
        g.Color0 = 1;
        g.FirstVertex = ranges.empty() ? 0 : ranges[k].first;
        g.LastVertex = ranges.empty() ? uint32_t(vertices.size() - 1) : ranges[k].second;
        g.IndexCount = uint32_t(groups[k].size());
        g.Indices = indices16(groups[k]);
        d.Groups.push_back(g);
    }
    return d;
}

// A unit quad in the z = 0 plane (two triangles, one group each), red.
inline SMeshDataDesc quad(float half = 1.0f, SVertex colour = {0, 0, 0, 255, 0, 0, 255}) {
    auto v = [&](float x, float y) { return SVertex{x, y, 0, colour.r, colour.g, colour.b, colour.a}; };
    return meshOf({v(-half, -half), v(half, -half), v(half, half), v(-half, half)}, {{0, 1, 2}, {0, 2, 3}});
}

// A file of named geometries, each resident or (with onDemand) kept in the stream area.
inline SSceneFile geometryFile(const std::vector<std::pair<std::string, SMeshDataDesc>>& geometries,
                               bool onDemand = false) {
    return writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.setGeometriesOnDemand(onDemand ? 1 : 0);
        for (const auto& [name, mesh] : geometries) {
            if (onDemand) {
                const RegionId stream = w.addStream(name);
                b.writeMeshData(stream, mesh);
                b.addGeometry(SGeometryDesc{name, 0, b.onDemandRecord(stream)});
            } else {
                b.addGeometry(SGeometryDesc{name, 0, b.writeMeshData(kResident, mesh)});
            }
        }
    });
}

} // namespace meshtest
