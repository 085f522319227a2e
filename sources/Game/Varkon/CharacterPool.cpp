// STAND-IN for the character code: see the header.
#include "Game/Varkon/CharacterPool.h"

#include "Core/StandInCalls.h"

#include <cstring>
#include <vector>

using namespace quarra;

RefPtr<ISceneNode> TakePooledCharacterNode(const std::string&) {
    return nullptr;
}

void ReleaseNodeChildren(ISceneNode* node) {
    if (!node) return;
    // Collected first: detaching changes the child list being walked.
    std::vector<RefPtr<ISceneNode>> riders;
    for (ISceneNode* child : node->getChildren())
        if (std::strstr(child->getName(), "char_")) riders.emplace_back(child);
    for (auto& child : riders) {
        child->setVisible(false);
        child->remove();
    }
}

void TrimCharacterCaches() {
    RecordStandInCall("TrimCharacterCaches");
}
