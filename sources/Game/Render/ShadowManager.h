#pragma once
// STAND-IN for the game's shadow projectors: the shadow nodes of characters registered to be
// drawn and the global shadow switch. Registering is recorded ("ShadowManager::AddShadow
// <node name>") and the nodes are kept, without a reference, until forgotten. Game thread.
#include <vector>

namespace quarra {
class ISceneNode;
}

class ShadowManager {
public:
    static ShadowManager* GetInstance();

    void AddShadow(quarra::ISceneNode* node);
    void RemoveShadow(quarra::ISceneNode* node);
    const std::vector<quarra::ISceneNode*>& GetShadows() const { return shadows_; }
    bool enabled = true;
    // The node the vehicles' shadow projectors hang under (made on first use).
    quarra::ISceneNode* GetShadowRoot();

private:
    std::vector<quarra::ISceneNode*> shadows_;
    quarra::ISceneNode* root_ = nullptr;
};
