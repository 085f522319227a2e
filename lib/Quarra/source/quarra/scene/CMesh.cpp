/*
 * Keeps a mesh as a list of entries, each joining a mesh buffer with its material and attribute
 * map, plus one box around them all. Getters answer null for an index past the end, and
 * setMaterial ignores such an index. The box is not updated when entries are added;
 * recalculateBoundingBox has to be called for that.
 */
#include "quarra/scene/CMesh.h"

#include "kzf/memory/Memory.h"

#include <utility>

namespace quarra {

namespace {
constexpr const char* kSourceTag = "scene/CMesh";
}

RefPtr<IMesh> CMesh::clone() {
    CMesh* copy = new (0, 0, kSourceTag, __LINE__) CMesh();
    if (!copy) return nullptr;
    // Copies the entries, not what they refer to: both meshes share buffers and materials, yet
    // setMaterial on one leaves the other's entries alone.
    copy->Entries = Entries;
    copy->BoundingBox = BoundingBox;
    return RefPtr<IMesh>(copy);
}

RefPtr<CMeshBuffer> CMesh::getMeshBuffer(uint32_t index) const {
    return index < Entries.size() ? Entries[index].MeshBuffer : nullptr;
}

RefPtr<CMaterial> CMesh::getMaterial(uint32_t index) const {
    return index < Entries.size() ? Entries[index].Material : nullptr;
}

RefPtr<CMaterialVertexAttributeMap> CMesh::getMaterialVertexAttributeMap(uint32_t index) const {
    return index < Entries.size() ? Entries[index].AttributeMap : nullptr;
}

void CMesh::setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) {
    if (index >= Entries.size()) return;
    // Both new references are taken before either old one goes; the old ones then go map
    // first, as an entry's do.
    RefPtr<CMaterial> m(material);
    RefPtr<CMaterialVertexAttributeMap> a(attributeMap);
    std::swap(Entries[index].Material, m);
    std::swap(Entries[index].AttributeMap, a);
}

void CMesh::addMeshBuffer(CMeshBuffer* buffer, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) {
    // recalculateBoundingBox dereferences each entry's buffer unchecked, so a null one must never
    // get in.
    if (!buffer) return;
    Entries.push_back(SMeshEntry{buffer, material, attributeMap});
}

void CMesh::recalculateBoundingBox() {
    if (Entries.empty()) {
        BoundingBox = box3d(vector3d(0, 0, 0), vector3d(0, 0, 0));
        return;
    }
    for (size_t i = 0; i < Entries.size(); ++i) {
        const CMeshBuffer& b = *Entries[i].MeshBuffer;
        box3d box;
        // An empty range leaves the box empty (the streams would report the zero box for it).
        if (b.VertexStreams && b.PrimitiveStream.EndVertex > b.PrimitiveStream.FirstVertex)
            b.VertexStreams->computeBoundingBox(b.PrimitiveStream.FirstVertex, b.PrimitiveStream.EndVertex, box);
        // The first box replaces the old bounds; merging it would keep the extent of earlier
        // contents.
        if (i == 0)
            BoundingBox = box;
        else
            BoundingBox.addInternalBox(box);
    }
}

} // namespace quarra
