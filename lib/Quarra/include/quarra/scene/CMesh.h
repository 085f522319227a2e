#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/scene/IMesh.h"

#include <vector>

namespace quarra {

// One entry of a plain mesh. The buffer is never null in a stored entry; material and map may
// be. The members go in the order map, material, buffer.
struct SMeshEntry {
    RefPtr<CMeshBuffer> MeshBuffer;
    RefPtr<CMaterial> Material;
    RefPtr<CMaterialVertexAttributeMap> AttributeMap;
};

// The engine's plain mesh: entries in insertion order and a box that is only recomputed on
// request. Built by one thread, then shared.
class CMesh : public IMesh {
public:
    // No entries; the empty box.
    CMesh() = default;

    // A new mesh with the same entries (buffers, materials and maps shared) and box.
    RefPtr<IMesh> clone() override;
    uint32_t getMeshBufferCount() const override { return uint32_t(Entries.size()); }
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const override;
    // The new references are taken before the old ones go, so setting what is already there
    // keeps it alive.
    void setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) override;
    const box3d& getBoundingBox() const override { return BoundingBox; }
    void setBoundingBox(const box3d& box) override { BoundingBox = box; }
    uint32_t getMeshType() const override { return 0; }

    // Appends an entry; nothing for a null buffer. The box stays as it is.
    void addMeshBuffer(CMeshBuffer* buffer, CMaterial* material, CMaterialVertexAttributeMap* attributeMap);
    // The box of the positions of every buffer's [FirstVertex, EndVertex): the first entry's
    // box is taken as it comes (empty when its range is), later empty boxes change nothing;
    // without entries the zero box.
    void recalculateBoundingBox();

private:
    std::vector<SMeshEntry, EngineAllocator<SMeshEntry>> Entries;
    box3d BoundingBox;
};

} // namespace quarra
