#pragma once
// A dynamic light in the scene. The node holds its light record and lends it its own absolute
// transformation, so that the light's position and direction follow the node without copies;
// in the light pass it adds the light to the driver's dynamic lights. Its box, from the light's
// type and radius, lets the culler drop lights whose range is out of view.
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CLight.h"

namespace quarra {

class CLightSceneNode : public ISceneNode {
public:
    // Id -1 at the origin; a point light of the record's defaults.
    CLightSceneNode();
    // The same placed (the form of derived light nodes, such as the scene database's).
    CLightSceneNode(int32_t id, const vector3d& position, const quaternion& rotation, const vector3d& scale);
    // A light still held elsewhere keeps a copy of the node's last absolute transformation.
    ~CLightSceneNode() override;

    // After the node's own: the light's attributes in a group "Light".
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    // One entry in the light pass.
    int32_t onRegisterSceneNode(intptr_t context) override;
    // Adds the light to the driver's dynamic lights.
    void render(uint32_t data) override;
    // Derived again first when the light's type changed since.
    const box3d& getBoundingBox() const override;
    void getCullingData(ICullingVisitor* visitor) override;
    void setAutomaticCulling(uint32_t mode) override { CullingMode = mode; }
    uint32_t getAutomaticCulling() const override { return CullingMode; }
    uint32_t getType() const override { return ESNT_LIGHT; }
    // A node with a copy of the light (its own record, bound to the copy), not attached.
    RefPtr<ISceneNode> clone() override;

    // The box and culling mode from the light's type and radius: directional, the zero box and
    // no culling; point and spot, a cube of half extent radius squared over two and culling by
    // box (unless the radius is the largest float: box kept, no culling); other types keep both.
    void doLightRecalc();

    // The node's light record (never null once constructed with memory to spare).
    CLight* getLight() const { return Light.get(); }

private:
    // Lends the light this node's absolute transformation.
    void bindTransformation();

    matrix4** LightTransform = nullptr;
    RefPtr<CLight> Light;
    int32_t CachedLightType = 0;
    box3d Box;
    uint32_t CullingMode = 0;
};

} // namespace quarra
