#pragma once
// STAND-IN: the world as the level objects meet it: the root node that active objects' nodes
// hang from. The world (city parts, streaming, the level's files) replaces this file and its
// source.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

class World {
public:
    static World* GetInstance();
    quarra::ISceneNode* GetRootNode() const { return root_.get(); }

private:
    World();
    quarra::RefPtr<quarra::ISceneNode> root_;
};
