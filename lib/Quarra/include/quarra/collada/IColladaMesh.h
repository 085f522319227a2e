#pragma once
// The base of the meshes built from scene files, as far as the scene database and the root
// scene node drive them: binding a controller mesh to the driver once its materials are set,
// and giving a skinned mesh the node under which its joints are found. The mesh kinds
// themselves (static, skinned, modular skinned, morphing) come with the scene-file meshes.
#include "quarra/scene/IMesh.h"

namespace quarra {

class ISceneNode;
class IVideoDriver;

class IColladaMesh : public IMesh {
public:
    // Readies a skinned or morphing mesh for the driver with the factory's skin or morph option;
    // nothing for other meshes.
    virtual void bindToDriver(IVideoDriver* driver, int32_t option) {
        (void)driver;
        (void)option;
    }
    // Skinned meshes find their joints below this node; nothing for other meshes.
    virtual void setSkeletonRoot(ISceneNode* root) { (void)root; }
};

} // namespace quarra
