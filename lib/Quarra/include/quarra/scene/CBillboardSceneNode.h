#pragma once
// The engine's billboard: a quad of the node's size centred on its absolute position, spanned in
// the active camera's screen plane (then spun by the node's own rotation), with a vertical
// colour gradient. Its material decides whether it draws with the solid or the transparent
// entries. The quad is rewritten on every render into the node's own vertices, which the
// driver reads from client memory.
#include "quarra/scene/IBillboardSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CVertexStreams.h"

namespace quarra {

class IVideoDriver;

// The vertex of billboards and coronas: position, texture coordinate, normal, colour (36 bytes).
struct SQuadVertex {
    vector3d Position;
    float U, V;
    vector3d Normal;
    color Colour;
};
static_assert(sizeof(SQuadVertex) == 36, "the driver reads 36-byte vertices");

// Streams over four quad vertices that live in the owner's memory: one client buffer of 144
// bytes with position, texture coordinate 0, normal and colour 0 interleaved. Null without a
// driver.
RefPtr<CVertexStreams> makeQuadStreams(IVideoDriver* driver, SQuadVertex* vertices);
// Draws the four vertices as a triangle strip with the material (technique 255 without one),
// under the identity world transform.
void drawQuad(IVideoDriver* driver, CMaterial* material, CVertexStreams* streams);

class CBillboardSceneNode : public IBillboardSceneNode {
public:
    CBillboardSceneNode(IVideoDriver* driver, int32_t id, const vector3d& position, const dimension2df& size,
                        color top, color bottom);
    ~CBillboardSceneNode() override;

    // After the node's own: "Width", "Height", "Shade_Top", "Shade_Down".
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    // One entry in the pass the material asks for, data 1.
    int32_t onRegisterSceneNode(intptr_t context) override;
    // Faces the active camera; draws unless data is 0.
    void render(uint32_t data) override;
    const box3d& getBoundingBox() const override { return Box; }
    void getCullingData(ICullingVisitor* visitor) override;
    // The material, whatever the index.
    RefPtr<CMaterial> getMaterial(uint32_t) const override { return Material; }
    uint32_t getMaterialCount() const override { return 1; }
    void setAutomaticCulling(uint32_t mode) override { CullingMode = mode; }
    uint32_t getAutomaticCulling() const override { return CullingMode; }
    uint32_t getType() const override { return ESNT_BILLBOARD; }
    // Same driver, id, place, size, colours and material; not attached.
    RefPtr<ISceneNode> clone() override;

    // A box of half extent (width + height) / 6 of the size given (a point for a zero size).
    void setSize(const dimension2df& size) override;
    const dimension2df& getSize() const override { return Size; }
    void setColor(const color& c) override;
    void setColor(const color& top, const color& bottom) override;
    void getColor(color& top, color& bottom) const override;

    void setMaterial(CMaterial* material) { Material = material; }
    // Corners 0 lower right, 1 upper right, 2 lower left, 3 upper left.
    const SQuadVertex* getVertices() const { return Vertices; }

private:
    IVideoDriver* Driver;
    dimension2df Size{1, 1};
    box3d Box;
    RefPtr<CMaterial> Material;
    uint32_t CullingMode = 2;
    SQuadVertex Vertices[4];
    RefPtr<CVertexStreams> Streams;
};

} // namespace quarra
