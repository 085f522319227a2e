// The scene node's services over whole nodes and subtrees: its attributes, the searches and the
// copy of the common members for cloning.
#include "quarra/core/Log.h"
#include "quarra/io/CAttributes.h"
#include "quarra/io/SAttributeOptions.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/scene/SceneNodeWalk.h"

#include <cwchar>
#include <utility>
#include <vector>

namespace quarra {

namespace {

// The position in this list is the mode number kept in the node's flags, so reordering the names
// would change the meaning of stored modes. The null closes the list, which is passed around
// without a length.
const char* const kCullingModeNames[] = {"false", "box", "frustum_box", "frustum_sphere", "frustum_box_3", nullptr};

// Cloning goes over the children through each child's clone: while an outermost cloneMembers
// runs, nested ones queue (new parent, source child) instead of descending, so that a deep
// subtree does not recurse once per level. Children of one parent keep their order.
using CloneWork = std::vector<std::pair<ISceneNode*, ISceneNode*>, EngineAllocator<std::pair<ISceneNode*, ISceneNode*>>>;
// Null while no clone is running on this thread. Otherwise it points at a local vector of the
// outermost cloneMembers, so it must be cleared before that call returns.
thread_local CloneWork* t_cloneWork = nullptr;

// Changes A to Z only, whatever the locale; bytes of accented or multi-byte characters pass
// through and must match exactly.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Two null pointers are equal, and a null never equals a string, not even an empty one.
bool equalsIgnoringAsciiCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) return false;
        // Reached only when both characters match, so a zero here means both strings ended
        // together. "Ab" against "abc" has already failed above, on 0 against 'c'.
        if (*a == 0) return true;
    }
}

// Null options count as not being the editor, so the editor-only entries are then neither written
// nor read.
bool isEditor(const SAttributeOptions* options) {
    return options && options->mode == SAttributeOptions::EAM_EDITOR;
}

// The first node of the subtree (pre-order, the start first) that `match` accepts.
template <class Match>
RefPtr<ISceneNode> findFirst(ISceneNode* start, Match match) {
    ISceneNode* found = nullptr;
    walkSceneNodes(start, [&](ISceneNode* n) {
        if (!match(n)) return ESceneWalk::Descend;
        found = n;
        return ESceneWalk::Stop;
    });
    // Gives an empty pointer when nothing matched.
    return RefPtr<ISceneNode>(found);
}

} // namespace

const char* const* ISceneNode::getCullingModeNames() {
    return kCullingModeNames;
}

// --- attributes -------------------------------------------------------------------------------

void ISceneNode::serializeAttributes(CAttributes* out, const SAttributeOptions* options) const {
    if (!out) return;
    const uint32_t type = getType();
    // The four bytes of the type become characters, lowest byte first: 0x64636261 is written as
    // "abcd". The fifth element ends the string.
    const char typeText[5] = {char(type & 0xFF), char((type >> 8) & 0xFF), char((type >> 16) & 0xFF),
                              char((type >> 24) & 0xFF), 0};
    out->addString("Type", typeText, true);
    out->addString("Name", getName());
    out->addString("UID", getUID());
    out->addString("ScopeID", getScopeID());
    out->addInt("Id", ID);
    out->addVector3d("Position", getPosition());
    out->addQuaternion("Rotation", getRotation());
    out->addVector3d("Scale", getScale());
    out->addBool("Visible", isTrulyVisible());
    // The culling bits are the lowest ones of Flags, so the masked value serves as the index into
    // the names without a shift.
    out->addEnum("AutomaticCulling", int32_t(Flags & EFlagAutomaticCulling), kCullingModeNames);
    out->addBool("IsDebugObject", isDebugObject());
    if (isEditor(options)) {
        out->addFloat("Camera Offset", getCameraOffset());
        out->addInt("Rendering Layer", getRenderingLayer());
    }
}

void ISceneNode::deserializeAttributes(CAttributes* in, const SAttributeOptions* options) {
    if (!in) return;
    // An entry the container does not hold keeps the node's current value: the container's
    // defaults for absent entries (zero scale, hidden, every flag bit for the culling mode)
    // would break the node.
    if (in->existsAttribute("Name")) Name = in->getString("Name");
    if (in->existsAttribute("Id")) ID = in->getInt("Id");
    if (in->existsAttribute("Position")) setPosition(in->getVector3d("Position"));
    if (in->existsAttribute("Rotation")) {
        // The stored type of the entry decides how it is read: a three-component vector holds
        // angles, and anything else is read as a quaternion, the form serializeAttributes writes.
        if (std::wcscmp(in->getAttributeTypeName("Rotation"), L"vector3d") == 0) {
            // Euler angles in degrees.
            const vector3d degrees = in->getVector3d("Rotation");
            quaternion q;
            q.fromEulerRadians(degrees.X * DEGTORAD, degrees.Y * DEGTORAD, degrees.Z * DEGTORAD);
            setRotation(q);
        } else {
            setRotation(in->getQuaternion("Rotation"));
        }
    }
    if (in->existsAttribute("Scale")) setScale(in->getVector3d("Scale"));
    if (in->existsAttribute("Visible")) setVisible(in->getBool("Visible"));
    if (in->existsAttribute("AutomaticCulling")) {
        const int32_t mode = in->getEnumIndex("AutomaticCulling", kCullingModeNames);
        if (mode >= 0 && mode <= int32_t(EFlagAutomaticCulling)) {
            // Clears the old culling bits first, so that the other flags survive and the modes do
            // not mix. With Flags 0xD and "frustum_box" (2), 0xD without its low two bits is 0xC,
            // and the result is 0xE.
            Flags = uint32_t(mode) | (Flags & ~uint32_t(EFlagAutomaticCulling));
        } else {
            // "frustum_box_3" (4) or an unknown name: the two bits cannot hold it.
            const char* literal = in->getEnumLiteral("AutomaticCulling");
            printLogf(ELL_WARNING, "ISceneNode: culling mode \"%s\" of \"%s\" is not a node mode; kept mode %u",
                      literal ? literal : "", Name.c_str(), Flags & EFlagAutomaticCulling);
        }
    }
    if (in->existsAttribute("IsDebugObject")) setIsDebugObject(in->getBool("IsDebugObject"));
    if (isEditor(options)) {
        if (in->existsAttribute("Camera Offset")) setCameraOffset(in->getFloat("Camera Offset"));
        if (in->existsAttribute("Rendering Layer")) setRenderingLayer(in->getInt("Rendering Layer"));
    }
    // Comes after position, rotation and scale have all been read, so the absolute transformation
    // is worked out from the complete set. The children are flagged only if the refresh returns
    // true.
    if (refreshAbsoluteTransformation()) flagChildrenTransformChanged();
}

// --- searches ---------------------------------------------------------------------------------

RefPtr<ISceneNode> ISceneNode::findNodeByName(const char* name) {
    return findFirst(this, [name](ISceneNode* n) { return equalsIgnoringAsciiCase(n->getName(), name); });
}

RefPtr<ISceneNode> ISceneNode::findNodeByScopeID(const char* scopeId) {
    return findFirst(this, [scopeId](ISceneNode* n) { return equalsIgnoringAsciiCase(n->getScopeID(), scopeId); });
}

RefPtr<ISceneNode> ISceneNode::findNodeByUID(const char* uid) {
    return findFirst(this, [uid](ISceneNode* n) { return equalsIgnoringAsciiCase(n->getUID(), uid); });
}

// Ids are not necessarily unique, since cloneMembers copies them: with a clone and its source in
// one subtree, the first in pre-order wins.
RefPtr<ISceneNode> ISceneNode::findNodeById(int32_t id) {
    return findFirst(this, [id](ISceneNode* n) { return n->getID() == id; });
}

RefPtr<ISceneNode> ISceneNode::findNodeByType(uint32_t type) {
    // Every node would match, so the first one, this node, is returned without a walk.
    if (type == ESNT_ANY) return RefPtr<ISceneNode>(this);
    return findFirst(this, [type](ISceneNode* n) { return n->getType() == type; });
}

// Appends to whatever `out` already holds, and considers this node as well as its descendants. The
// return value is the one the walk gives, not the size of `out`.
uint32_t ISceneNode::findNodesByType(uint32_t type, SSceneNodeArray& out) {
    return walkSceneNodes(this, [type, &out](ISceneNode* n) {
        if (type == ESNT_ANY || n->getType() == type) out.emplace_back(n);
        return ESceneWalk::Descend;
    });
}

// --- cloning ----------------------------------------------------------------------------------

void ISceneNode::cloneMembers(ISceneNode* other) {
    // Without the second test, a node passed to itself would queue its own children and receive
    // clones of them as further children.
    if (!other || other == this) return;
    Name = other->Name;
    AbsoluteTransformation = other->AbsoluteTransformation;
    RelativeTransformation = other->RelativeTransformation;
    Position = other->Position;
    Rotation = other->Rotation;
    Scale = other->Scale;
    ID = other->ID;
    setTriangleSelector(other->TriangleSelector);
    Flags = other->Flags;
    // The copy does not take over the source's scene manager. Its UID and ScopeID are not set here
    // either.
    SceneManager = nullptr;
    setSharedCullingData(other->CullingData);

    CloneWork local;
    // Only the call that finds no queue on this thread runs the loop below. Calls nested inside a
    // child's clone() append to that queue and return early. The queue holds plain pointers, so
    // the source subtree must stay unchanged until the loop ends.
    const bool outermost = t_cloneWork == nullptr;
    CloneWork& work = outermost ? local : *t_cloneWork;
    for (ISceneNode* child : other->Children) work.emplace_back(this, child);

    for (ISceneNodeAnimator* animator : other->Animators) {
        RefPtr<ISceneNodeAnimator> copy = animator->createClone();
        if (copy) addAnimator(copy.get());
    }

    if (!outermost) return;
    // Published only now, after the outermost call has cloned its animators, so the queue is
    // visible to nested calls just while the loop drains it.
    t_cloneWork = &work;
    // Goes by index and copies the pair out, because clone() may append to the vector and move its
    // storage. If A has children B and C, and B has D, the queue starts as B, C; cloning B appends
    // D under the new B, giving the order B, C, D.
    for (size_t i = 0; i < work.size(); ++i) {
        auto [parent, sourceChild] = work[i];
        RefPtr<ISceneNode> copy = sourceChild->clone();
        // A child whose clone is null is left out, and the remaining work goes on.
        if (copy) parent->addChild(copy.get());
    }
    t_cloneWork = nullptr;
}

} // namespace quarra
