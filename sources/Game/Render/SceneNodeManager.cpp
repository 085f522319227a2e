// STAND-IN for the shared scene-node pool: see the header.
#include "Game/Render/SceneNodeManager.h"

#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Game/Varkon/CharacterPool.h"

using namespace quarra;

SceneNodeManager* SceneNodeManager::GetInstance() {
    static SceneNodeManager instance;
    return &instance;
}

uint8_t SceneNodeManager::RegisterFile(const std::string& file, int32_t keep, CGameFactory*) {
    if (file.empty()) return 255;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].file == file) return uint8_t(i);
    if (slots_.size() >= 255) return 255;
    slots_.push_back({file, keep});
    return uint8_t(slots_.size() - 1);
}

RefPtr<ISceneNode> SceneNodeManager::Take(uint8_t slot, void* owner, int32_t, void*, int32_t, NodeCallback callback) {
    if (slot >= slots_.size()) return nullptr;
    ++takes_;
    const std::string& file = slots_[slot].file;
    RefPtr<ISceneNode> node;
    if (file.find("char_") != std::string::npos)
        node = GrabCharacterNode(file);
    else
        node = maker_ ? maker_(file) : RefPtr<ISceneNode>(new LoadedModelNode(file.c_str()));
    if (!node) return nullptr;
    if (callback) callback(node.get(), owner);
    return node;
}

int32_t SceneNodeManager::GiveBack(uint8_t, ISceneNode* node) {
    if (!node) return 0;
    ++giveBacks_;
    // A character model's slot hands out the pool instance's root itself: it goes back whole,
    // its model nodes with it.
    if (ReleaseCharacterRoot(node)) return 1;
    ReleaseNodeChildren(node);
    return 1;
}

void SceneNodeManager::Flush() {
    RecordStandInCall("SceneNodeManager::flush");
}

uint8_t SceneNodeManager::FindFile(const std::string& file) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].file == file) return uint8_t(i);
    return 255;
}

const std::string& SceneNodeManager::GetFile(uint8_t slot) const {
    static const std::string none;
    return slot < slots_.size() ? slots_[slot].file : none;
}

void SceneNodeManager::Reset() {
    slots_.clear();
    takes_ = 0;
    giveBacks_ = 0;
    maker_ = nullptr;
}

void SceneNodeManager::prepareInstances(uint8_t slot, void*, int32_t a) {
    RecordStandInCall("SceneNodeManager::prepareInstances " + std::to_string(slot) + " " + std::to_string(a));
}

void SceneNodeManager::update(double time) {
    RecordStandInCall("SceneNodeManager::update " + std::to_string(time));
}
