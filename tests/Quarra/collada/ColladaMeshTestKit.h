#pragma once
// Geometries for the scene-file mesh tests: small meshes written as stored mesh data records
// (resident or kept on demand) and read back through a database.
#include "ColladaTestKit.h"

#include "quarra/collada/CColladaMesh.h"
#include "quarra/collada/SColladaMeshData.h"

#include "../scene/SceneManagerTestKit.h"
#include "../video/MaterialRendererTestKit.h"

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

// Positions and normals: interleaved (24 bytes a vertex) or each array on its own (12 bytes).
inline SMeshDataDesc shapeOf(const std::vector<vector3d>& positions, const std::vector<vector3d>& normals,
                             bool interleaved) {
    SMeshDataDesc d;
    d.Interleaved = interleaved;
    d.VertexCount = uint32_t(positions.size());
    SVertexArrayDesc position, normal;
    position.Stride = normal.Stride = interleaved ? 24 : 12;
    normal.DataOffset = interleaved ? 12 : uint32_t(positions.size() * 12);
    d.Arrays = {position, normal};
    d.VertexData.resize(positions.size() * 24);
    for (size_t i = 0; i < positions.size(); ++i) {
        std::memcpy(d.VertexData.data() + position.DataOffset + position.Stride * i, &positions[i].X, 12);
        std::memcpy(d.VertexData.data() + normal.DataOffset + normal.Stride * i, &normals[i].X, 12);
    }
    SPrimitiveGroupDesc g;
    g.Normal = normals.empty() ? -1 : 1;
    g.LastVertex = uint32_t(positions.size() - 1);
    g.IndexCount = 3;
    g.Indices = indices16({0, 1, 2});
    d.Groups = {g};
    return d;
}

// A morph controller's data (32 bytes): the base reference, the method, the target geometry
// indexes and their weights.
inline SPlace morphData(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& base, uint32_t method,
                        const std::vector<uint32_t>& targets, const std::vector<float>& weights) {
    const SPlace data = w.addRecord(kResident, 32);
    w.setPointer(data, b.text("#" + base));
    w.setU32(data + 4, method);
    w.setU32(data + 16, uint32_t(targets.size()));
    if (!targets.empty()) {
        w.setPointer(data + 20, w.addBytes(kResident, targets.data(), uint32_t(targets.size() * 4)));
        w.setPointer(data + 28, w.addBytes(kResident, weights.data(), uint32_t(weights.size() * 4)));
    }
    return data;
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

// A material of a renderer with one shaderless pass, blending or not.
inline RefPtr<CMaterial> makeMaterial(bool blended) {
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    SRenderState state;
    state.BlendEnable = blended ? 1 : 0;
    b.addPass(nullptr, {}, state);
    return CMaterial::allocate(b.build(nullptr, blended ? "blended" : "opaque").get(), "m");
}

// A mesh of n bare buffers with scripted preparation answers.
class ScriptedMesh : public IColladaMesh {
public:
    explicit ScriptedMesh(uint32_t n) : Buffers(n), Materials(n) {
        for (auto& b : Buffers) {
            b = RefPtr<CMeshBuffer>(new CMeshBuffer());
            b->VertexStreams = CVertexStreams::allocate(1u << EVA_POSITION);
            b->PrimitiveStream.IndexCount = 3;
        }
        setId("scripted");
    }
    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override { return uint32_t(Buffers.size()); }
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t i) const override { return i < Buffers.size() ? Buffers[i] : nullptr; }
    RefPtr<CMaterial> getMaterial(uint32_t i) const override { return i < Materials.size() ? Materials[i] : nullptr; }
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t) const override { return nullptr; }
    void setMaterial(uint32_t i, CMaterial* m, CMaterialVertexAttributeMap*) override { Materials[i] = m; }
    const box3d& getBoundingBox() const override {
        ++BoxReads;
        return Box;
    }
    void setBoundingBox(const box3d& box) override { Box = box; }
    uint32_t getMeshType() const override { return 0; }
    uint32_t onPrepareBufferForRendering(uint32_t pass, IVideoDriver*, uint32_t i) override {
        Calls.push_back("prepare " + std::to_string(pass) + " " + std::to_string(i));
        // A material the preparation gives the buffer (a modular mesh rebuilding its records).
        if (i < PreparedMaterials.size() && PreparedMaterials[i]) Materials[i] = PreparedMaterials[i];
        const std::vector<uint32_t>& answers = pass == 0 ? Answers0 : Answers1;
        return i < answers.size() ? answers[i] : 0;
    }
    void onBufferRendered(IVideoDriver*, uint32_t i) override { Calls.push_back("rendered " + std::to_string(i)); }
    void onAnimate(float t) override { Calls.push_back("animate " + std::to_string(int(t))); }
    bool animatesEachFrame() const override { return Animates; }
    void prepare(uint32_t i) { setBufferPrepared(i, true); }

    bool Animates = true;

    std::vector<RefPtr<CMeshBuffer>> Buffers;
    std::vector<RefPtr<CMaterial>> Materials, PreparedMaterials;
    std::vector<uint32_t> Answers0, Answers1;
    std::vector<std::string> Calls;
    mutable int BoxReads = 0;
    box3d Box{vector3d(0, 0, 0), vector3d(1, 1, 1)};
};

struct NodeScene : scenetest::ManagerScene {
    // The registrations of the last frame as "pass:id" in list order.
    std::string registrations() {
        manager->drawInit(driver.get());
        manager->registerSceneNodes(nullptr);
        std::string out;
        for (const SSolidEntry& e : manager->getSolidList()) out += "4:" + std::to_string(e.Data) + " ";
        for (const STransparentEntry& e : manager->getTransparentList()) out += "8:" + std::to_string(e.Data) + " ";
        for (const SRenderPair& e : manager->getShadowReceiverList()) out += "7:" + std::to_string(e.Data) + " ";
        // Drawn, which empties the lists for the next frame.
        manager->renderLists(driver.get(), true);
        return out;
    }
};

} // namespace meshtest
