#pragma once
// STAND-IN: the engine's default scene node factory as far as the scene manager makes one and
// asks it: it knows no node type and creates nothing. The default factory with the engine's
// built-in node types replaces this file and its source.
#include "quarra/scene/ISceneNodeFactory.h"

namespace quarra {

class CSceneManager;
class IFileSystem;
class IPointerControl;

class CDefaultSceneNodeFactory : public ISceneNodeFactory {
public:
    CDefaultSceneNodeFactory(CSceneManager* manager, IPointerControl* pointerControl, IFileSystem* fileSystem);

    RefPtr<ISceneNode> addSceneNode(uint32_t, ISceneNode*) override { return nullptr; }
    RefPtr<ISceneNode> addSceneNode(const char*, ISceneNode*) override { return nullptr; }
    uint32_t getCreatableSceneNodeTypeCount() const override { return 0; }
    uint32_t getCreateableSceneNodeType(uint32_t) const override { return ESNT_UNKNOWN; }
    const char* getCreateableSceneNodeTypeName(uint32_t) const override { return nullptr; }
    const char* getCreateableSceneNodeTypeNameOf(uint32_t) const override { return nullptr; }

private:
    CSceneManager* Manager;
};

} // namespace quarra
