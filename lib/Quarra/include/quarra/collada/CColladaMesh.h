#pragma once
// The static mesh of a scene file's geometry. It keeps no vertex data of its own: its mesh
// buffers are built over the arrays of the geometry's mesh data record in place, and the GPU
// buffers behind them are made once per record and shared. In share mode the mesh buffers
// themselves are made once per primitive group and shared by every mesh of the geometry.
//
// A geometry kept on demand is read from the file's stream area by the first mesh made from it
// and freed with the last one; before that, a buffer that is still used elsewhere takes a copy
// of its data (with a log line).
#include "quarra/collada/IColladaMesh.h"
#include "quarra/scene/CMesh.h"

#include <vector>

namespace quarra {

struct SColladaBufferOptions;
struct SColladaGeometry;
struct SResOnDemand;

class CColladaMesh : public IColladaMesh {
public:
    // No per-frame work, nor in any class below (the hook is final): the nodes drawing the mesh
    // leave the call out.
    void onAnimate(float) final {}
    bool animatesEachFrame() const final { return false; }
    // `share` 1: the mesh buffers are cached in the mesh data record and shared. A geometry
    // whose data cannot be had (no record, a missing stream file, a record that does not read)
    // gives a mesh without buffers; the reason is logged.
    CColladaMesh(const CColladaDatabase& database, IVideoDriver* driver, const SColladaGeometry* geometry,
                 const SColladaBufferOptions& vertexOptions, const SColladaBufferOptions& indexOptions,
                 int32_t share);
    ~CColladaMesh() override;

    // The same buffers, materials and maps (entries of its own), geometry and box; no id.
    RefPtr<IMesh> clone() override;
    uint32_t getMeshBufferCount() const override { return uint32_t(Entries.size()); }
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const override;
    void setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) override;
    const box3d& getBoundingBox() const override { return Box; }
    void setBoundingBox(const box3d& box) override { Box = box; }
    uint32_t getMeshType() const override { return 0; }
    SColladaMeshData* getMeshData() const override;

    const SColladaGeometry* getGeometry() const { return Geometry; }

private:
    explicit CColladaMesh(const CColladaMesh& source);
    // Adds a user to the geometry's on-demand block (reading it when needed) and answers its
    // native record; null when it cannot be had.
    SColladaMeshData* acquireOnDemand();
    bool keepsGeometriesOnDemand() const;

    std::vector<SMeshEntry> Entries;
    // The block this mesh is a user of (null for resident geometries and clones).
    SResOnDemand* OnDemand = nullptr;
    const SColladaGeometry* Geometry = nullptr;
    box3d Box;
};

} // namespace quarra
