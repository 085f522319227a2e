#pragma once
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include <cstdint>

namespace quarra {

// The interface of every mesh kind: an ordered list of mesh buffers, each with the material
// that draws it and the vertex attribute map binding its streams to that material's passes,
// and one box for the whole mesh. Getters hand out new references, null for an index at or
// past the buffer count.
class IMesh : public IRefCounted {
public:
    // A mesh sharing this one's buffers, or null for kinds that cannot be cloned.
    virtual RefPtr<IMesh> clone() = 0;
    virtual uint32_t getMeshBufferCount() const = 0;
    virtual RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const = 0;
    virtual RefPtr<CMaterial> getMaterial(uint32_t index) const = 0;
    virtual RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const = 0;
    // Replaces an entry's material and attribute map; nothing for an index past the count.
    virtual void setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) = 0;
    virtual const box3d& getBoundingBox() const = 0;
    virtual void setBoundingBox(const box3d& box) = 0;
    // Every mesh kind answers 0.
    virtual int32_t getReserved() const { return 0; }
    // 0 static, 1 morphing, 2 skinned, 3 modular skinned.
    virtual uint32_t getMeshType() const = 0;
};

} // namespace quarra
