#pragma once
// Six textured faces of a cube centred on the active camera every frame, so that the sky never
// comes closer: drawn in the sky box pass with the built-in "Unlit Textured No Depth" material,
// one triangle fan per textured face. With an orthographic camera the one face the camera looks
// at is painted over the whole render target instead.
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/video/CVertexStreams.h"

namespace quarra {

class ITexture;
class IVideoDriver;

class CSkyBoxSceneNode : public ISceneNode {
public:
    // Face order of the materials and of the vertex table.
    enum EFace : uint32_t { EF_FRONT = 0, EF_LEFT, EF_BACK, EF_RIGHT, EF_TOP, EF_BOTTOM, EF_COUNT };
    // Each texture may be null: its face is not drawn. Textures given get wrap mode 2 (clamp)
    // on every axis.
    CSkyBoxSceneNode(IVideoDriver* driver, ITexture* top, ITexture* bottom, ITexture* left, ITexture* right,
                     ITexture* front, ITexture* back, int32_t id);
    ~CSkyBoxSceneNode() override;

    int32_t onRegisterSceneNode(intptr_t context) override;
    void render(uint32_t data) override;
    // A point box at the node's origin.
    const box3d& getBoundingBox() const override { return Box; }
    void getCullingData(ICullingVisitor* visitor) override;
    // The face's material; null for an index of 6 or more.
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override { return EF_COUNT; }
    uint32_t getType() const override { return ESNT_SKY_BOX; }
    // A sky box over the same driver and id, without textures of its own: it shares this
    // node's six materials.
    RefPtr<ISceneNode> clone() override;

    // The face an orthographic camera looking along `direction` shows.
    static uint32_t faceAlong(const vector3d& direction);
    // The vertices, four per face: texture coordinate (two floats), then position (three).
    static constexpr uint32_t kVertexSize = 20;
    static const float kVertices[EF_COUNT * 4 * 5];

private:
    RefPtr<ITexture> faceTexture(uint32_t face) const;

    IVideoDriver* Driver;
    box3d Box{vector3d(0, 0, 0), vector3d(0, 0, 0)};
    RefPtr<CVertexStreams> Streams;
    RefPtr<CMaterial> Materials[EF_COUNT];
    RefPtr<CMaterialVertexAttributeMap> AttributeMap;
    uint16_t TextureParameter = 0xFFFF;
};

} // namespace quarra
