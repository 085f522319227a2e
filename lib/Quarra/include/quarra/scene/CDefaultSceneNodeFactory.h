#pragma once
// STAND-IN: the engine's default scene node factory as far as the scene manager makes one and
// asks it: of the built-in node types it knows only the grouping node ("empty"), which the game
// asks for by name; every other type gives nothing. The default factory with the engine's
// built-in node types replaces this file and its source.
#include "quarra/scene/ISceneNodeFactory.h"

namespace quarra {

class CSceneManager;
class IFileSystem;
class IPointerControl;

class CDefaultSceneNodeFactory : public ISceneNodeFactory {
public:
    CDefaultSceneNodeFactory(CSceneManager* manager, IPointerControl* pointerControl, IFileSystem* fileSystem);

    // A new node of the type under the parent (the scene's root when null); null for types the
    // factory does not know.
    RefPtr<ISceneNode> addSceneNode(uint32_t type, ISceneNode* parent) override;
    RefPtr<ISceneNode> addSceneNode(const char* typeName, ISceneNode* parent) override;
    uint32_t getCreatableSceneNodeTypeCount() const override { return 1; }
    uint32_t getCreateableSceneNodeType(uint32_t index) const override;
    const char* getCreateableSceneNodeTypeName(uint32_t index) const override;
    const char* getCreateableSceneNodeTypeNameOf(uint32_t type) const override;

private:
    CSceneManager* Manager;
};

} // namespace quarra
