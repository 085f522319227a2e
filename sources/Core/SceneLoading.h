#pragma once
// STAND-IN: the application's scene loading as the level objects meet it: a model file loaded as
// a new scene node, or a named scene of a model file, through a scene factory. Each load makes a
// bare node named after what was asked and records the call. The application's scene loading
// (scene database, scene files) replaces this file and its source.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <functional>
#include <string>

class CGameFactory;

// A node with a fixed local box, standing for a loaded model.
class LoadedModelNode : public quarra::ISceneNode {
public:
    explicit LoadedModelNode(const char* name);
    void render(uint32_t) override {}
    const quarra::box3d& getBoundingBox() const override { return box_; }
    quarra::RefPtr<quarra::ISceneNode> clone() override;
    void setBox(const quarra::box3d& box) { box_ = box; }

private:
    quarra::box3d box_{quarra::vector3d(-1, -1, 0), quarra::vector3d(1, 1, 2)};
};

// The model file as a new node; null for an empty name. Records "LoadSceneNode <file> <factory>".
quarra::RefPtr<quarra::ISceneNode> LoadSceneNode(const std::string& file, CGameFactory* factory);
// What LoadSceneNode makes of a file instead of a bare node (none: the bare node); answers the
// maker it replaces.
using SceneNodeMaker = std::function<quarra::RefPtr<quarra::ISceneNode>(const std::string& file)>;
SceneNodeMaker SetSceneNodeMaker(SceneNodeMaker maker);
// An animation file as an animator whose controller holds the file's clips; null when the file
// holds none. Records "LoadSceneAnimation <file>"; the stand-in loads nothing unless a test set
// a maker.
quarra::RefPtr<quarra::ISceneNodeAnimator> LoadSceneAnimation(const std::string& file, CGameFactory* factory);
void SetSceneAnimationMaker(std::function<quarra::RefPtr<quarra::ISceneNodeAnimator>(const std::string& file)> maker);
// The scene of that name from the model file. Records "LoadSceneByName <file> <scene> <factory>".
quarra::RefPtr<quarra::ISceneNode> LoadSceneByName(const std::string& file, const std::string& scene,
                                                   CGameFactory* factory);
