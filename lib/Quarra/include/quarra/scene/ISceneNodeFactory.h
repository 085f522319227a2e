#pragma once
// Creates scene nodes by type code or type name and attaches them to a parent; the scene
// manager asks its factories, newest first.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>

namespace quarra {

class ISceneNodeFactory : public virtual IRefCounted {
public:
    ~ISceneNodeFactory() override = default;

    // A new node of the type under `parent`, or null for a type the factory does not make.
    virtual RefPtr<ISceneNode> addSceneNode(uint32_t type, ISceneNode* parent) = 0;
    virtual RefPtr<ISceneNode> addSceneNode(const char* typeName, ISceneNode* parent) = 0;
    virtual uint32_t getCreatableSceneNodeTypeCount() const = 0;
    virtual uint32_t getCreateableSceneNodeType(uint32_t index) const = 0;
    // Null outside the list.
    virtual const char* getCreateableSceneNodeTypeName(uint32_t index) const = 0;
    virtual const char* getCreateableSceneNodeTypeNameOf(uint32_t type) const = 0;
};

} // namespace quarra
