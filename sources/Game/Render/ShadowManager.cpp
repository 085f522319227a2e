/*
 * Keeps a process-wide list of shadow nodes by bare pointer, so a node has to be removed before it
 * is destroyed, and makes one shared root node on demand.
 */
#include "Game/Render/ShadowManager.h"

#include "Core/StandInCalls.h"

#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>

ShadowManager* ShadowManager::GetInstance() {
    static ShadowManager instance;
    return &instance;
}

void ShadowManager::AddShadow(quarra::ISceneNode* node) {
    if (!node) return;
    RecordStandInCall(std::string("ShadowManager::AddShadow ") + node->getName());
    // A node added twice is listed once, though each call is recorded.
    if (std::find(shadows_.begin(), shadows_.end(), node) == shadows_.end()) shadows_.push_back(node);
}

void ShadowManager::RemoveShadow(quarra::ISceneNode* node) {
    // A node that is not listed changes nothing.
    shadows_.erase(std::remove(shadows_.begin(), shadows_.end(), node), shadows_.end());
}

quarra::ISceneNode* ShadowManager::GetShadowRoot() {
    // Kept for the process: projectors attached to it are held by it.
    if (!root_) {
        root_ = new quarra::CEmptySceneNode(-1);
        root_->grab();
        root_->setName("shadow root");
    }
    return root_;
}
