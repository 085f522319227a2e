#pragma once
// STAND-IN: a particle force as the scene database places it: a scene node of type "daef" that
// is told the node it was placed under, and that particle systems link to when their root
// finishes. The particle forces of the particle system library replace this file.
#include "quarra/scene/ISceneNode.h"

namespace quarra {

class CParticleSystem;

class IParticleForceSceneNode : public ISceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'f');

    IParticleForceSceneNode() : ISceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)) {}

    // The node the force was added under.
    virtual void attach(ISceneNode* owner) = 0;
    // A particle system the force acts on.
    virtual void link(CParticleSystem* system) = 0;

    uint32_t getType() const override { return kType; }
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }

protected:
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

} // namespace quarra
