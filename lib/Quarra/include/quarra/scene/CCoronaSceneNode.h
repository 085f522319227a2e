#pragma once
// The glow of a light placed in a scene file: a textured quad drawn not at the node but two
// units in front of the camera, on the screen line through the node's position, spinning about
// the view axis as the camera distance changes, with the depth test forced to pass so that it
// shows over the scene. An owner may veto it frame by frame through a callback.
#include "quarra/scene/CBillboardSceneNode.h"

namespace quarra {

class CRootSceneNode;
class IVideoDriver;
struct SColladaCorona;
struct SColladaMaterial;

class CCoronaSceneNode : public ISceneNode {
public:
    // The node's absolute position, then the active camera's (x, y, z each); true keeps the
    // corona out of this frame.
    using VisibilityCallback = bool (*)(const float positions[6], void* userData);

    // Takes spin and size from the record (a null record: no spin, size 1 x 1) and its name;
    // the root is where materials are looked up (not counted).
    CCoronaSceneNode(IVideoDriver* driver, const SColladaCorona* record, CRootSceneNode* root);
    ~CCoronaSceneNode() override;

    // Only "Width", "Height" and "VColor" (the first corner's colour); the node's own
    // attributes are neither written nor read.
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    int32_t onRegisterSceneNode(intptr_t context) override;
    void render(uint32_t data) override;
    // Always empty.
    const box3d& getBoundingBox() const override { return Box; }
    void getCullingData(ICullingVisitor* visitor) override;
    RefPtr<CMaterial> getMaterial(uint32_t) const override { return Material; }
    uint32_t getMaterialCount() const override { return 1; }
    uint32_t getType() const override { return ESNT_CORONA; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    // Each zero one kept as 1; the box is not touched.
    virtual void setSize(float width, float height);
    // The root's material of the record (made with the driver when the root has none yet).
    void setMaterial(const SColladaMaterial* record, IVideoDriver* driver);
    void setMaterial(CMaterial* material) { Material = material; }
    void setVisibilityCallback(VisibilityCallback callback, void* userData) {
        Callback = callback;
        CallbackUserData = userData;
    }
    // Corners 0 lower right, 1 upper right, 2 lower left, 3 upper left.
    const SQuadVertex* getVertices() const { return Vertices; }

private:
    VisibilityCallback Callback = nullptr;
    void* CallbackUserData = nullptr;
    float SpinFactor = 0;
    float SpinOffset = 0;
    float Width = 1;
    float Height = 1;
    box3d Box;
    RefPtr<CMaterial> Material;
    SQuadVertex Vertices[4];
    RefPtr<CVertexStreams> Streams;
    CRootSceneNode* Root;
};

} // namespace quarra
