// The application's scene loading as the level objects meet it: see the header.
#include "Core/SceneLoading.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Render/CGameFactory.h"

using namespace quarra;

LoadedModelNode::LoadedModelNode(const char* name)
    : ISceneNode(0, vector3d(), quaternion(), vector3d(1, 1, 1)) {
    setName(name);
}

RefPtr<ISceneNode> LoadedModelNode::clone() {
    RefPtr<LoadedModelNode> copy(new LoadedModelNode(getName()));
    copy->box_ = box_;
    copy->cloneMembers(this);
    return copy;
}

namespace {

SceneNodeMaker& NodeMaker() {
    static SceneNodeMaker maker;
    return maker;
}

} // namespace

SceneNodeMaker SetSceneNodeMaker(SceneNodeMaker maker) {
    SceneNodeMaker previous = std::move(NodeMaker());
    NodeMaker() = std::move(maker);
    return previous;
}

RefPtr<ISceneNode> LoadSceneNode(const std::string& file, CGameFactory* factory) {
    RecordStandInCall("LoadSceneNode " + file + (factory ? " factory" : " default"));
    if (file.empty()) return nullptr;
    if (NodeMaker()) return NodeMaker()(file);
    return LoadModelFile(file, factory);
}

RefPtr<ISceneNode> LoadModelFile(const std::string& file, quarra::CColladaFactory* factory) {
    if (file.empty()) return nullptr;
    // The factory decides what the file's nodes become (an item's camera-facing root, an
    // actor's own buffers).
    RefPtr<ISceneNode> node = Application::LoadSceneNode(file.c_str(), factory);
    if (node) return node;
    // An object whose model is missing keeps its place, its box and its children on a bare node.
    return RefPtr<ISceneNode>(new LoadedModelNode(file.c_str()));
}

namespace {
std::function<RefPtr<ISceneNodeAnimator>(const std::string& file)>& AnimationMaker() {
    static std::function<RefPtr<ISceneNodeAnimator>(const std::string& file)> maker;
    return maker;
}
} // namespace

void SetSceneAnimationMaker(std::function<RefPtr<ISceneNodeAnimator>(const std::string& file)> maker) {
    AnimationMaker() = std::move(maker);
}

RefPtr<ISceneNodeAnimator> LoadSceneAnimation(const std::string& file, CGameFactory*) {
    RecordStandInCall("LoadSceneAnimation " + file);
    if (file.empty() || !AnimationMaker()) return nullptr;
    return AnimationMaker()(file);
}

RefPtr<ISceneNode> LoadSceneByName(const std::string& file, const std::string& scene, CGameFactory* factory) {
    RecordStandInCall("LoadSceneByName " + file + " " + scene + (factory ? " factory" : " default"));
    if (file.empty() || scene.empty()) return nullptr;
    return RefPtr<ISceneNode>(new LoadedModelNode(scene.c_str()));
}
