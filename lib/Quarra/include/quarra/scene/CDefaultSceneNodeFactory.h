#pragma once
// The engine's built-in node types by four-character code or by name (case-sensitive): cube,
// sphere, text, terrain, sky box, shadow volume (listed, never made), mesh, light, empty,
// camera (which also becomes the active camera) and billboard, each with its default
// arguments, attached to the parent given.
#include "quarra/core/EngineString.h"
#include "quarra/scene/ISceneNodeFactory.h"

#include <utility>
#include <vector>

namespace quarra {

class CSceneManager;
class IFileSystem;
class IPointerControl;

class CDefaultSceneNodeFactory : public ISceneNodeFactory {
public:
    // The manager is not counted; the file system is.
    CDefaultSceneNodeFactory(CSceneManager* manager, IPointerControl* pointerControl, IFileSystem* fileSystem);
    ~CDefaultSceneNodeFactory() override;

    // The node of the code's row, attached to the parent when one is given (otherwise the
    // caller's reference is its only one); null for "shdw" and codes not in the table.
    RefPtr<ISceneNode> addSceneNode(uint32_t type, ISceneNode* parent) override;
    // The first row of exactly that name; null for any other name.
    RefPtr<ISceneNode> addSceneNode(const char* typeName, ISceneNode* parent) override;
    uint32_t getCreatableSceneNodeTypeCount() const override { return uint32_t(Types.size()); }
    // "unkn" past the end.
    uint32_t getCreateableSceneNodeType(uint32_t index) const override;
    const char* getCreateableSceneNodeTypeName(uint32_t index) const override;
    const char* getCreateableSceneNodeTypeNameOf(uint32_t type) const override;

private:
    std::vector<std::pair<uint32_t, EngineString>> Types;
    CSceneManager* Manager;
    RefPtr<IFileSystem> FileSystem;
};

} // namespace quarra
