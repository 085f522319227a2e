/*
 * Builds a scene file holding one visible shape and one hidden collision shape. MeshData turns
 * each soup into mesh data with 16-bit indices, and ModelFile writes both as geometries, hangs
 * each under a node of its own and builds the file. ModelShapes supplies the pair of soups for a
 * named kind.
 */
#include "CollisionModelFile.h"

#include "CollisionMeshWriter.h"
#include "ColladaFileBuilder.h"

#include <cstring>

namespace collisionmesh {

using namespace scenefile;

// The record refers to its geometry by "#" and the id, so the text must match the id given to
// addGeometry.
SPlace GeometryInstance(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& geometry) {
    const SPlace r = w.addRecord(kResident, 24);
    w.setPointer(r + 4, b.text("#" + geometry));
    return r;
}

bool MeshData(const std::vector<quarra::triangle3d>& soup, SMeshDataDesc& out) {
    const IndexedSoup indexed = Index(soup);
    // 65536 corners still fit, as the last index is then 65535. The test counts merged corners and
    // comes before out is touched.
    if (indexed.positions.size() > 65536) return false;
    out.Interleaved = false;
    out.VertexCount = uint32_t(indexed.positions.size());
    out.Arrays = {SVertexArrayDesc{}};
    out.VertexData.resize(indexed.positions.size() * 12);
    quarra::box3d box;
    for (size_t i = 0; i < indexed.positions.size(); ++i) {
        const quarra::vector3d& p = indexed.positions[i];
        const float xyz[3] = {p.X, p.Y, p.Z};
        std::memcpy(out.VertexData.data() + 12 * i, xyz, 12);
        box.addInternalPoint(p);
    }
    // With no positions the description keeps the box it came with.
    if (!indexed.positions.empty())
        out.Box = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    SPrimitiveGroupDesc group;
    group.FirstVertex = 0;
    // Inclusive, so 8 corners give 7; the empty case avoids wrapping below zero.
    group.LastVertex = indexed.positions.empty() ? 0 : uint32_t(indexed.positions.size() - 1);
    group.IndexCount = uint32_t(indexed.indices.size());
    std::vector<uint16_t> indices(indexed.indices.begin(), indexed.indices.end());
    group.Indices = indices16(indices);
    out.Groups = {group};
    return true;
}

bool ModelFile(const std::string& name, const std::vector<quarra::triangle3d>& visible,
               const std::vector<quarra::triangle3d>& collision, SSceneFile& out, std::string* error) {
    SMeshDataDesc visibleMesh, collisionMesh;
    // Both shapes are converted before anything is written, so a failure here leaves out
    // unchanged.
    if (!MeshData(visible, visibleMesh) || !MeshData(collision, collisionMesh)) {
        if (error) *error = "a shape has more corners than 16-bit indices reach";
        return false;
    }
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    const std::string visual = name + "-visual", shape = name + "-collision";
    b.addGeometry(SGeometryDesc{visual, 0, b.writeMeshData(kResident, visibleMesh)});
    b.addGeometry(SGeometryDesc{shape, 0, b.writeMeshData(kResident, collisionMesh)});
    SNodeDesc model, hull;
    model.Id = model.Name = name;
    model.Instances.push_back(SInstanceDesc{3, GeometryInstance(w, b, visual)});
    // The collision node's name is the same in each model, whatever the model is called; only the
    // geometry ids carry the model's name.
    hull.Id = hull.Name = "collision-mesh";
    hull.Visible = 0;
    hull.Instances.push_back(SInstanceDesc{3, GeometryInstance(w, b, shape)});
    b.addVisualScene("model", "model", {model, hull});
    b.addSceneInstance(6, "#model");
    b.finish();
    return w.build(out, error);
}

// An unknown kind returns false and leaves both lists as they were. The shapes stand on z = 0,
// centred on the origin in x and y.
bool ModelShapes(const std::string& kind, std::vector<quarra::triangle3d>& visible,
                 std::vector<quarra::triangle3d>& collision) {
    if (kind == "car")
        visible = CarShell(400, 180, 150);
    else if (kind == "crate")
        visible = Box(quarra::box3d({-50, -50, 0}, {50, 50, 100}));
    else if (kind == "bench")
        visible = Bench(200, 45);
    else
        return false;
    collision = visible;
    return true;
}

} // namespace collisionmesh
