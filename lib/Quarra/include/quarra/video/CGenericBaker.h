#pragma once
// The shader binding of dynamic batching. Each shader has one (made by the shader manager and
// cached with the shader). For the materials of its shader it makes one baked material, of a
// renderer with the single technique "ZeTechnique" copied from the first material's technique,
// and keeps its values in step with the material being batched; it tells the driver whether a
// material can join the current batch, lays out the batch records' vertex format for its
// shader, and appends draws to them: vertices moved into world space on the processor and
// triangles as a plain triangle list.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/video/SVertexAttributeStreamMap.h"

#include <cstdint>

namespace quarra {

class CAppendMeshBuffer;
class CMaterialRendererManager;
class CVertexStreams;
class IShader;
class IVideoDriver;
class matrix4;
struct SPrimitiveDescription;

class CGenericBaker : public IRefCounted {
public:
    // The binding does not hold its shader: the shader's table entry holds the binding.
    explicit CGenericBaker(IShader* shader);
    ~CGenericBaker() override;

    // Appends a draw to a batch: its primitives [firstPrimitive, firstPrimitive +
    // primitiveCount) as triangles after trianglesBefore triangles of the batch's index buffer,
    // rebased onto the vertices appended after verticesBefore vertices, then vertices
    // [firstVertex, endVertex) of the attributes of attributeMask (every attribute for -1) that
    // the shader reads and the batch has. sourceAttributeMap gives, per attribute, the source
    // stream (-1: none); the batch's streams are found through batchAttributeMap's first pass
    // (or this binding's map). The driver's world transformation is the draw's placement. Both
    // batch buffers may be mapped already. False when there is nothing to append to.
    virtual bool bake(const CVertexStreams* source, const SPrimitiveDescription& primitives,
                      const CMaterial* sourceMaterial, uint8_t technique, const int8_t* sourceAttributeMap,
                      CVertexStreams* batchStreams, SPrimitiveDescription& batchPrimitives, CMaterial* batchMaterial,
                      const CMaterialVertexAttributeMap* batchAttributeMap, IVideoDriver* driver,
                      uint32_t firstVertex, uint32_t endVertex, uint32_t firstPrimitive, uint32_t primitiveCount,
                      uint32_t verticesBefore, uint32_t trianglesBefore, int32_t attributeMask);
    // The baked material, brought in step with the material's technique: made on the first
    // call (its renderer registered with the material's renderer manager), afterwards only its
    // pass render state (when it differs) and its bound values are refreshed. Null when the
    // material, its technique or its renderer manager is missing or the renderer cannot be made.
    virtual RefPtr<CMaterial> createBatchMaterial(CMaterial* material, uint8_t technique);
    // Every pass of the baked renderer reads the batch records through this binding's map; null
    // before the baked material is made.
    virtual const CMaterialVertexAttributeMap* getBatchAttributeMap() const { return BatchAttributeMap.get(); }
    // Resets the record and lays out one interleaved vertex of the attributes the shader reads,
    // in the shader's order: texture coordinates as two floats, colours as four bytes, skin
    // weights and indices not at all, everything else as three floats.
    virtual void setTargetBatch(CAppendMeshBuffer* batch);
    // Whether the material's technique can be drawn with the baked material: the engine's pass
    // comparison with the binding's excluded parameter types. False for a null material and
    // before the baked material is made.
    virtual bool accepts(const CMaterial* material, uint8_t technique) const;
    // The parameter types that comparisons of batched materials skip: Bone Matrices and Weight
    // Mask.
    virtual uint64_t getBindingValue() const { return BindingValue; }

    // Appends the vertices of a draw (see bake) with the world transformation given.
    void appendVertices(const int8_t* sourceAttributeMap, const CVertexStreams* source, uint32_t firstVertex,
                        uint32_t endVertex, const int8_t* batchAttributeMap, CVertexStreams* batchStreams,
                        const CMaterial* sourceMaterial, uint8_t technique, const matrix4& world,
                        uint32_t verticesBefore, uint32_t attributeMask) const;

    IShader* getShader() const { return Shader; }
    CAppendMeshBuffer* getTargetBatch() const { return Target; }
    // Per attribute, the stream of the batch records it is laid out in (-1: none).
    const SVertexAttributeStreamMap* getAttributeMap() const { return AttributeMap.get(); }
    // 0xFFFF until the baked material is made.
    uint16_t getBakedRendererID() const { return BakedRendererID; }
    CMaterial* getBakedMaterial() const { return BakedMaterial.get(); }

protected:
    IShader* Shader;
    uint64_t BindingValue = 0x22000;
    // The last record laid out; read only while it is the driver's current one.
    CAppendMeshBuffer* Target = nullptr;
    RefPtr<SVertexAttributeStreamMap> AttributeMap;
    RefPtr<CMaterialVertexAttributeMap> BatchAttributeMap;
    uint16_t BakedRendererID = 0xFFFF;
    RefPtr<CMaterial> BakedMaterial;

private:
    // The baked material takes the values the source pass binds: globals are skipped, and
    // texture matrices linked to a texture coordinate become the identity (they are applied to
    // the appended texture coordinates instead).
    void copyBoundValues(const CMaterial* source, uint8_t technique);
};

// Builds and registers, under the name, a renderer of one technique "ZeTechnique" with one
// pass: the first pass of the source's technique, with the source's parameters in order and the
// pass's bindings again, apart from shader parameters of the texture-bound types. Returns the
// new renderer's id, or 0xFFFF.
uint16_t createSingleTechniqueRenderer(CMaterialRenderer* source, uint8_t technique,
                                       CMaterialRendererManager* manager, const char* name);

// Copies the first min(both array sizes) elements of a parameter, read with the getter of the
// source parameter's value type and written with the matching setter. The value types ubyte,
// float2x2 and float3x3 are not copied. False when nothing was copied.
bool copyMaterialParameterValues(CMaterial* destination, uint16_t destinationParameter, const CMaterial* source,
                                 uint16_t sourceParameter);

// Writes the source's primitives [firstPrimitive, firstPrimitive + primitiveCount) as a
// triangle list into the destination's index buffer after destinationFirstTriangle triangles,
// every index moved by vertexOffset; without a source index buffer the source's vertices from
// its first one. Only 16-bit and 32-bit destinations are written. Returns the bytes written;
// nothing is written when the source indices or the destination lie outside their buffers.
uint32_t appendTriangleIndices(const SPrimitiveDescription& source, uint32_t firstPrimitive, uint32_t primitiveCount,
                               SPrimitiveDescription& destination, uint32_t destinationFirstTriangle,
                               int32_t vertexOffset);

} // namespace quarra
