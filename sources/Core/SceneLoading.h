#pragma once
// The application's scene loading as the level objects meet it: a model file loaded as a new
// scene node through a scene factory (the factory decides what the nodes become), recorded.
// STAND-IN: a named scene of a model file and an animation file still make a bare node (or what a
// test's maker makes) and record the call.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <functional>
#include <string>

class CGameFactory;
namespace quarra {
class CColladaFactory;
}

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

// The model file as a new node (LoadModelFile, unless a test set a maker); null for an empty
// name. Records "LoadSceneNode <file> <factory>".
quarra::RefPtr<quarra::ISceneNode> LoadSceneNode(const std::string& file, CGameFactory* factory);
// The scene file loaded through the factory (the engine's when null), with its animations; a
// bare node named after the file when the file does not load. Null for an empty name.
quarra::RefPtr<quarra::ISceneNode> LoadModelFile(const std::string& file, quarra::CColladaFactory* factory);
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
