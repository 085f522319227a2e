#pragma once
// STAND-IN: the shader binding that dynamic batching works through, as far as the video driver
// uses it. This one batches the draws of one shader whose material values are the same: it
// lays the batch records out interleaved for the shader's attributes, copies the draw's
// vertices with positions and normals moved into world space, and appends the draw's triangles
// with 16-bit indices. It does not hold its shader (the shader's table node holds the
// binding). Its batch material is a copy of the first material's values with the same renderer,
// and a material joins the batch when its passes equal the batch material's (the engine's pass
// comparison). The material baking subsystem's baker replaces this file and its source.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include <cstdint>

namespace quarra {

class CAppendMeshBuffer;
class CVertexStreams;
class IShader;
class IVideoDriver;
struct SPrimitiveDescription;

class CGenericBaker : public IRefCounted {
public:
    // The attributes are the shader's (position, texture coordinate 0 and colour 0 without a
    // shader).
    explicit CGenericBaker(IShader* shader);
    ~CGenericBaker() override;

    // Appends vertices [firstVertex, endVertex) of the source (read through the attribute
    // table, 32 stream indices) after verticesBefore vertices of the batch streams, and the
    // draw's primitiveCount triangles after trianglesBefore triangles of the batch's index
    // buffer, rebased onto the appended vertices. Both batch buffers must be mapped. Vertices
    // and indices that lie outside their buffers are written as zeros and degenerate
    // triangles. False when nothing could be baked.
    virtual bool bake(const CVertexStreams* source, const SPrimitiveDescription& primitives,
                      const CMaterial* sourceMaterial, uint8_t technique, const int8_t* attributeTable,
                      CVertexStreams* batchStreams, SPrimitiveDescription& batchPrimitives, CMaterial* batchMaterial,
                      const CMaterialVertexAttributeMap* batchAttributeMap, IVideoDriver* driver,
                      uint32_t firstVertex, uint32_t endVertex, uint32_t reserved, uint32_t primitiveCount,
                      uint32_t verticesBefore, uint32_t trianglesBefore, int32_t last);
    // The material the batch is drawn with (technique 0): a copy of the material's values,
    // which the binding keeps to judge later materials.
    virtual RefPtr<CMaterial> createBatchMaterial(CMaterial* material, uint8_t technique);
    // Feeds every attribute from its own stream of a batch record; null before the first batch
    // material.
    virtual const CMaterialVertexAttributeMap* getBatchAttributeMap() const { return BatchAttributeMap.get(); }
    // Gives the record this binding's layout (streams, stride, layout key).
    virtual void setTargetBatch(CAppendMeshBuffer* batch);
    // True for technique 0 of a material whose technique has one pass over this binding's
    // shader and whose passes equal the batch material's, apart from the excluded types.
    virtual bool accepts(const CMaterial* material, uint8_t technique) const;
    // The value the binding gives the materials it binds.
    virtual uint64_t getBindingValue() const { return BindingValue; }

    IShader* getShader() const { return Shader; }
    uint32_t getAttributeMask() const { return AttributeMask; }
    CAppendMeshBuffer* getTargetBatch() const { return Target; }

protected:
    IShader* Shader;
    uint32_t AttributeMask;
    uint64_t BindingValue = 0x22000;
    // The last record given; a record is only read while it is the driver's current one.
    CAppendMeshBuffer* Target = nullptr;
    // The batch record's table in every pass of the batch material's renderer.
    RefPtr<SVertexAttributeStreamMap> BatchTable;
    RefPtr<CMaterialVertexAttributeMap> BatchAttributeMap;
    RefPtr<CMaterial> BatchMaterial;

private:
    void fillBatchAttributeMap();
};

} // namespace quarra
