/*
 * Scene nodes built from a scene file's record: they expose its identifiers and extra data, can
 * return to its transform, and build a bounding box from their children. The box is gathered
 * bottom-up, each child's box being brought into this node's space before it is merged. The record
 * is referenced, not copied, and may be null.
 */
#include "quarra/collada/CColladaSceneNode.h"

#include "quarra/collada/CColladaDatabase.h"

#include "kzf/memory/Memory.h"

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaSceneNode";

} // namespace

// The node makes its own CColladaDatabase from the one passed, so the caller's object need not
// outlive the constructor.
CColladaNodeBase::CColladaNodeBase(const CColladaDatabase* database, const SColladaNode* record)
    : CEmptySceneNode(-1), Database(database ? new CColladaDatabase(*database) : nullptr), Record(record) {}

CColladaNodeBase::~CColladaNodeBase() = default;

const char* CColladaNodeBase::getUID() const {
    return Record && Record->Id ? Record->Id : "";
}

const char* CColladaNodeBase::getScopeID() const {
    return Record && Record->ScopeId ? Record->ScopeId : "";
}

const void* CColladaNodeBase::getExtraData() const {
    return Record && Record->Extra ? Record->Extra.Data : nullptr;
}

uint32_t CColladaNodeBase::getExtraDataWord() const {
    return Record && Record->Extra.has(0, 4) ? Record->Extra.u32(0) : 0;
}

void CColladaNodeBase::resetToRecordTransform(bool recursive) {
    if (Record) {
        setPosition(vector3d(Record->Position[0], Record->Position[1], Record->Position[2]));
        setRotation(quaternion(Record->Rotation[0], Record->Rotation[1], Record->Rotation[2], Record->Rotation[3]));
        setScale(vector3d(Record->Scale[0], Record->Scale[1], Record->Scale[2]));
    }
    if (recursive)
        for (ISceneNode* child : getChildren()) child->resetToRecordTransform(true);
}

bool CColladaNodeBase::countsInBoundingBox(uint32_t type) {
    return type == makeSceneNodeType('d', 'a', 'e', 'M') || type == makeSceneNodeType('d', 'a', 'e', 'b') ||
           type == makeSceneNodeType('d', 'a', 'e', 'm') || type == makeSceneNodeType('d', 'a', 'e', 's') ||
           type == makeSceneNodeType('d', 'a', 'e', 'n');
}

// Merges the boxes of the children whose type counts, and returns false with `out` untouched if
// there are none. The first box is assigned, so the initial contents of `out` never enter the
// union.
bool CColladaNodeBase::unionOfChildBoxes(box3d& out) {
    bool any = false;
    for (ISceneNode* child : getChildren()) {
        const uint32_t type = child->getType();
        if (!countsInBoundingBox(type)) continue;
        // These two types are recomputed first, which carries the recursion down the tree; the
        // others supply the box they already have.
        if (type == makeSceneNodeType('d', 'a', 'e', 'b') || type == makeSceneNodeType('d', 'a', 'e', 'n'))
            if (auto* node = dynamic_cast<CColladaNodeBase*>(child)) node->computeBoundingBox();
        box3d box = child->getBoundingBox();
        child->getRelativeTransformation().transformBox(box);
        if (!any)
            out = box;
        else
            out.addInternalBox(box);
        any = true;
    }
    return any;
}

void CColladaNodeBase::computeBoundingBox() {
    box3d box;
    // Without a counting child the earlier Box stays.
    if (unionOfChildBoxes(box)) Box = box;
}

void CColladaNodeBase::copyColladaMembers(const CColladaNodeBase& other) {
    Box = other.Box;
}

RefPtr<ISceneNode> CColladaSceneNode::clone() {
    // The copy shares the record and gets its own database object.
    RefPtr<CColladaSceneNode> copy(new (0, 0, kSourceTag, __LINE__) CColladaSceneNode(Database.get(), Record));
    copy->cloneMembers(this);
    copy->copyColladaMembers(*this);
    return copy;
}

} // namespace quarra
