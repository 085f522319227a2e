// STAND-IN for the shared scene-node pool: see the header.
#include "Game/Render/SceneNodeManager.h"

#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Game/Varkon/CharacterPool.h"

#include <algorithm>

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
    slots_.push_back({file, keep, {}, {}});
    return uint8_t(slots_.size() - 1);
}

RefPtr<ISceneNode> SceneNodeManager::Take(uint8_t slot, void* owner, int32_t, void*, int32_t, NodeCallback callback) {
    if (slot >= slots_.size()) return nullptr;
    ++takes_;
    Slot& s = slots_[slot];
    if (!s.free.empty()) {
        RefPtr<ISceneNode> node(s.free.back());
        s.free.pop_back();
        return node;
    }
    const std::string& file = s.file;
    RefPtr<ISceneNode> node;
    if (file.find("char_") != std::string::npos)
        node = GrabCharacterNode(file);
    else
        node = Make(file);
    if (!node) return nullptr;
    if (callback) callback(node.get(), owner);
    return node;
}

RefPtr<ISceneNode> SceneNodeManager::Make(const std::string& file) const {
    return maker_ ? maker_(file) : RefPtr<ISceneNode>(new LoadedModelNode(file.c_str()));
}

int32_t SceneNodeManager::GiveBack(uint8_t slot, ISceneNode* node) {
    if (!node) return 0;
    ++giveBacks_;
    if (slot < slots_.size()) {
        Slot& s = slots_[slot];
        const auto kept =
            std::find_if(s.kept.begin(), s.kept.end(), [node](const RefPtr<ISceneNode>& k) { return k.get() == node; });
        if (kept != s.kept.end()) {
            node->remove();
            if (std::find(s.free.begin(), s.free.end(), node) == s.free.end()) s.free.push_back(node);
            return 1;
        }
    }
    // A character model's slot hands out the pool instance's root itself: it goes back whole,
    // its model nodes with it.
    if (ReleaseCharacterRoot(node)) return 1;
    ReleaseNodeChildren(node);
    return 1;
}

void SceneNodeManager::Flush() {
    RecordStandInCall("SceneNodeManager::flush");
}

uint8_t SceneNodeManager::FindFile(std::string_view file) const {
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

void SceneNodeManager::prepareInstances(uint8_t slot, void* owner, int32_t a, NodeCallback setup) {
    RecordStandInCall("SceneNodeManager::prepareInstances " + std::to_string(slot) + " " + std::to_string(a));
    if (!setup || slot >= slots_.size()) return;
    {
        Slot& s = slots_[slot];
        // Both lists at their full size now, so that taking and giving back never grows them.
        s.kept.reserve(size_t(std::max(s.keep, 0)));
        s.free.reserve(size_t(std::max(s.keep, 0)));
    }
    // The slot is found again after each setup: a setup that registers a file may move the
    // slots.
    while (int32_t(slots_[slot].kept.size()) < slots_[slot].keep) {
        RefPtr<ISceneNode> node = Make(slots_[slot].file);
        if (!node) break;
        setup(node.get(), owner);
        Slot& s = slots_[slot];
        s.kept.push_back(node);
        s.free.push_back(node.get());
    }
}

int32_t SceneNodeManager::GetFreeInstances(uint8_t slot) const {
    return slot < slots_.size() ? int32_t(slots_[slot].free.size()) : 0;
}

void SceneNodeManager::update(double time) {
    RecordStandInCall("SceneNodeManager::update " + std::to_string(time));
}
