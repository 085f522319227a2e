// STAND-IN for the default scene node factory: see the header.
#include "quarra/scene/CDefaultSceneNodeFactory.h"

#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"

#include <cstring>

namespace quarra {

CDefaultSceneNodeFactory::CDefaultSceneNodeFactory(CSceneManager* manager, IPointerControl*, IFileSystem*)
    : Manager(manager) {}

RefPtr<ISceneNode> CDefaultSceneNodeFactory::addSceneNode(uint32_t type, ISceneNode* parent) {
    if (type != ESNT_EMPTY) return nullptr;
    if (!parent && Manager) parent = Manager->getRootSceneNode();
    RefPtr<ISceneNode> node(new (0, 0, "scene/CEmptySceneNode", __LINE__) CEmptySceneNode(-1));
    if (parent) parent->addChild(node.get());
    return node;
}

RefPtr<ISceneNode> CDefaultSceneNodeFactory::addSceneNode(const char* typeName, ISceneNode* parent) {
    if (!typeName || std::strcmp(typeName, "empty") != 0) return nullptr;
    return addSceneNode(uint32_t(ESNT_EMPTY), parent);
}

uint32_t CDefaultSceneNodeFactory::getCreateableSceneNodeType(uint32_t index) const {
    return index == 0 ? uint32_t(ESNT_EMPTY) : uint32_t(ESNT_UNKNOWN);
}

const char* CDefaultSceneNodeFactory::getCreateableSceneNodeTypeName(uint32_t index) const {
    return index == 0 ? "empty" : nullptr;
}

const char* CDefaultSceneNodeFactory::getCreateableSceneNodeTypeNameOf(uint32_t type) const {
    return type == ESNT_EMPTY ? "empty" : nullptr;
}

} // namespace quarra
