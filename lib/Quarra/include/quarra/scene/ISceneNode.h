#pragma once
// The base of every object placed in the 3D scene. A node holds a position, rotation and scale
// relative to its parent, the relative and absolute matrices built from them lazily under
// dirty bits, a cached world box, its parent and ordered children, its animators, an id, a
// name, its scene manager, flag bits and two drawing parameters. The scene manager registers,
// animates and draws nodes through the virtual operations below; the culler of the node's
// manager is told about every change of the graph.
//
// Nodes belong to the frame thread: nothing here takes a lock, only the use count is atomic.
// Setters cost a store and a flag update; matrices and the world box are rebuilt only when
// read. Every walk over a subtree is iterative and allocates nothing.
#include "quarra/core/EngineString.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/SSceneNodeArray.h"
#include "quarra/video/IDrawnNode.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quarra {

class CAttributes;
class CMaterial;
class CSceneManager;
class ICuller;
class ICullingVisitor;
class ISceneNode;
class ISceneNodeAnimator;
class ITriangleSelector;
struct SAttributeOptions;
struct SCullingRecord;

// Four-character type codes: the first character in the lowest byte.
constexpr uint32_t makeSceneNodeType(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

enum ESceneNodeType : uint32_t {
    ESNT_UNKNOWN = makeSceneNodeType('u', 'n', 'k', 'n'),
    ESNT_EMPTY = makeSceneNodeType('e', 'm', 't', 'y'),
    ESNT_SCENE_MANAGER = makeSceneNodeType('s', 'm', 'g', 'r'),
    ESNT_TEXT = makeSceneNodeType('t', 'e', 'x', 't'),
    ESNT_CAMERA = makeSceneNodeType('c', 'a', 'm', '_'),
    ESNT_TARGET_CAMERA = makeSceneNodeType('c', 'a', 'm', 'T'),
    ESNT_COLLADA_CAMERA = makeSceneNodeType('d', 'a', 'e', 'c'),
    ESNT_COLLADA_TRANSFORM_CAMERA = makeSceneNodeType('d', 'a', 'e', 'C'),
    ESNT_LIGHT = makeSceneNodeType('l', 'g', 'h', 't'),
    ESNT_BILLBOARD = makeSceneNodeType('b', 'i', 'l', 'l'),
    ESNT_SKY_BOX = makeSceneNodeType('s', 'k', 'y', '_'),
    ESNT_CORONA = makeSceneNodeType('c', 'r', 'n', 's'),
    ESNT_LOD = makeSceneNodeType('l', 'o', 'd', '_'),
    ESNT_MESH = makeSceneNodeType('m', 'e', 's', 'h'),
    ESNT_TERRAIN = makeSceneNodeType('t', 'e', 'r', 'r'),
    // Accepted by the type searches as "every type"; never a node's own type.
    ESNT_ANY = makeSceneNodeType('a', 'n', 'y', '_'),
};

// The link of a node in its parent's child list, and the head of a child list (Node null).
struct SSceneNodeLink {
    SSceneNodeLink* Next = nullptr;
    SSceneNodeLink* Prev = nullptr;
    ISceneNode* Node = nullptr;
};

// A node's children in insertion order: a circular list through the children's links.
class SSceneNodeList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ISceneNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ISceneNode*;

        explicit iterator(const SSceneNodeLink* link) : Link(link) {}
        ISceneNode* operator*() const { return Link->Node; }
        iterator& operator++() {
            Link = Link->Next;
            return *this;
        }
        bool operator==(const iterator& o) const { return Link == o.Link; }
        bool operator!=(const iterator& o) const { return Link != o.Link; }

    private:
        const SSceneNodeLink* Link;
    };

    SSceneNodeList() { Head.Next = Head.Prev = &Head; }
    SSceneNodeList(const SSceneNodeList&) = delete;
    SSceneNodeList& operator=(const SSceneNodeList&) = delete;

    bool empty() const { return Head.Next == &Head; }
    size_t size() const;
    // Null when empty.
    ISceneNode* front() const { return Head.Next->Node; }
    ISceneNode* back() const { return Head.Prev->Node; }
    iterator begin() const { return iterator(Head.Next); }
    iterator end() const { return iterator(&Head); }

private:
    friend class ISceneNode;
    void pushBack(SSceneNodeLink& link) {
        link.Prev = Head.Prev;
        link.Next = &Head;
        Head.Prev->Next = &link;
        Head.Prev = &link;
    }
    void reset() { Head.Next = Head.Prev = &Head; }

    SSceneNodeLink Head;
};

// An entry of a node's animator list; entries come from the engine allocation hook.
struct SAnimatorEntry {
    SAnimatorEntry* Next;
    SAnimatorEntry* Prev;
    ISceneNodeAnimator* Animator;  // one counted reference
};

// A node's animators in insertion order.
class SAnimatorList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ISceneNodeAnimator*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ISceneNodeAnimator*;

        explicit iterator(const SAnimatorEntry* entry) : Entry(entry) {}
        ISceneNodeAnimator* operator*() const { return Entry->Animator; }
        iterator& operator++() {
            Entry = Entry->Next;
            return *this;
        }
        bool operator==(const iterator& o) const { return Entry == o.Entry; }
        bool operator!=(const iterator& o) const { return Entry != o.Entry; }

    private:
        const SAnimatorEntry* Entry;
    };

    SAnimatorList() { reset(); }
    SAnimatorList(const SAnimatorList&) = delete;
    SAnimatorList& operator=(const SAnimatorList&) = delete;

    bool empty() const { return Head.Next == &Head; }
    size_t size() const;
    iterator begin() const { return iterator(Head.Next); }
    iterator end() const { return iterator(&Head); }

private:
    friend class ISceneNode;
    void reset() {
        Head.Next = Head.Prev = &Head;
        Head.Animator = nullptr;
    }

    SAnimatorEntry Head;
};

class ISceneNode : public virtual IRefCounted, public IDrawnNode {
public:
    enum EFlags : uint32_t {
        // The culling mode handed to the culler's box test; 0: never culled.
        EFlagAutomaticCulling = 0x3,
        EFlagVisible = 0x8,
        // Kept equal to the parent's true visibility inside a scene.
        EFlagParentVisible = 0x10,
        EFlagTrulyVisible = EFlagVisible | EFlagParentVisible,
        EFlagScaleDirty = 0x20,
        EFlagRotationDirty = 0x40,
        EFlagPositionDirty = 0x80,
        EFlagRelativeDirty = EFlagScaleDirty | EFlagRotationDirty | EFlagPositionDirty,
        // The absolute matrix must be rebuilt; on a parent it tells the children to rebuild
        // theirs. Only the walks clear it.
        EFlagTransformChanged = 0x100,
        // Never written to scene files.
        EFlagDebugObject = 0x200,
        EFlagBoundingBoxDirty = 0x400,
        // The animators run and the transformation walk refreshes the node.
        EFlagActive = 0x1000,
        // A node that is not truly visible is skipped with its subtree by the animation and
        // transformation walks.
        EFlagSkipHiddenSubtree = 0x2000,
        // Mesh nodes that also register for the shadow receiver pass.
        EFlagShadowReceiver = 0x4000,
    };
    static constexpr uint32_t kInitialFlags = 0x31F8;

    // Id, position, rotation and scale relative to the parent. The absolute matrix reflects
    // them when the constructor returns.
    ISceneNode(int32_t id, const vector3d& position, const quaternion& rotation, const vector3d& scale);
    // Removes the children without telling the culler, drops the shared culling data and the
    // triangle selector, and lets go of the animators without onDetach.
    ~ISceneNode() override;

    // Counting goes to the one use count; the video driver holds the node it samples
    // irradiance for through these.
    void grab() const override { IRefCounted::grab(); }
    bool drop() const override { return IRefCounted::drop(); }
    // The world box (refreshed when stale), for the driver's irradiance sampling.
    box3d getDrawnBoundingBox() const override;

    // --- virtual operations -------------------------------------------------------------------
    // The common attributes ("Type", "Name", ..., editor-only "Camera Offset" and
    // "Rendering Layer"). Null attributes: nothing.
    virtual void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const;
    // Reads them back; an absent entry keeps the current value. Then refreshes the absolute
    // matrix.
    virtual void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options);

    // Node types register their render entries here; 1 lets the walk descend into the children.
    virtual int32_t onRegisterSceneNode(intptr_t context);
    // The entry point of the manager's walk without culler: onRegisterSceneNode.
    virtual int32_t registerSceneNode(intptr_t context);
    // Runs the animators while the node is active.
    virtual void onAnimate(float timeMs);
    virtual bool reservedQueryA() const { return false; }
    // The animators' post-animation step while the node is active.
    virtual void onPostAnimate(float timeMs);
    virtual bool reservedQueryB() const { return false; }
    // Draws the render entry registered with that data value.
    virtual void render(uint32_t data) = 0;
    // The manager's second list renderer; render by default.
    virtual void renderSecondary(uint32_t data);
    // Fills `record` (null: nothing) as a group holding this node, then one group per child.
    virtual void buildCullingTree(SCullingRecord* record);
    // Orders entries of equal layer and material; -1 by default.
    virtual int32_t getRenderBatchKey(uint32_t data) const;
    // The vertices the render entry registered with that data value draws; -1 when the node
    // cannot tell (the render walks then never join its draws to a batch).
    virtual int32_t getVertexCount(uint32_t data) const {
        (void)data;
        return -1;
    }
    virtual const char* getName() const;
    virtual void setName(const char* name);
    virtual void setName(const EngineString& name);
    // The local-space box.
    virtual const box3d& getBoundingBox() const = 0;
    // The local box transformed by the absolute matrix, rebuilt when EFlagBoundingBoxDirty.
    virtual const box3d& getTransformedBoundingBox();
    virtual void copyTransformedBoundingBox(int32_t ignored, box3d& out);
    // As cached: no refresh.
    virtual const matrix4& getAbsoluteTransformation() const;
    virtual void setVisible(bool visible);
    virtual bool isTrulyVisible() const;
    // Node types a culler may register hand their cullable parts to the visitor; the base
    // hands nothing.
    virtual void getCullingData(ICullingVisitor* visitor);
    virtual int32_t getID() const;
    virtual void setID(int32_t id);
    // Scene-database nodes answer their source id; the base the empty text.
    virtual const char* getUID() const;
    virtual const char* getScopeID() const;
    // Moves `child` (null or this node: nothing) to the end of this node's children.
    virtual void addChild(ISceneNode* child);
    // False when `child` is not a child of this node. The child keeps its manager and flags.
    virtual bool removeChild(ISceneNode* child);
    virtual void removeAll();
    // Leaves the parent, if any.
    virtual void remove();
    // Null is ignored.
    virtual void addAnimator(ISceneNodeAnimator* animator);
    virtual void removeAnimator(ISceneNodeAnimator* animator);
    // onDetach on every animator first, then the references go.
    virtual void removeAnimators();
    // Null outside the node's materials; the base has none.
    virtual RefPtr<CMaterial> getMaterial(uint32_t index) const;
    virtual uint32_t getMaterialCount() const;
    virtual const vector3d& getScale() const;
    virtual void setScale(const vector3d& scale);
    virtual const quaternion& getRotation() const;
    virtual void setRotation(const quaternion& rotation);
    virtual const vector3d& getPosition() const;
    virtual void setPosition(const vector3d& position);
    virtual void setAutomaticCulling(uint32_t mode);
    virtual uint32_t getAutomaticCulling() const;
    virtual int32_t getSourceCount() const { return 0; }
    virtual int32_t getSourceFirstValue() const { return 0; }
    virtual void setTriangleSelector(ITriangleSelector* selector);
    // Rebuilds the absolute matrix from the parent's cached one and the relative matrix when
    // this node or its parent has EFlagTransformChanged; true when it did.
    virtual bool refreshAbsoluteTransformation();
    virtual uint32_t getType() const;
    // A copy of the node (and its subtree), in no scene; null for types that are not copied.
    virtual RefPtr<ISceneNode> clone() = 0;
    // Added to the squared camera distance when sorted as transparent.
    virtual void setCameraOffset(float offset);
    virtual float getCameraOffset() const;
    virtual void setRenderingLayer(int32_t layer);
    virtual int32_t getRenderingLayer() const;
    // Scene-database nodes restore their record's transformation; the base does nothing.
    virtual void resetToRecordTransform(bool recursive) { (void)recursive; }
    // Mesh nodes set or clear EFlagShadowReceiver; the base does nothing.
    virtual void setShadowReceiver(bool receiver) { (void)receiver; }
    virtual void clearAnimators();
    // Gives the whole subtree the manager (no skipping), then tells the manager's culler once.
    virtual void setSceneManager(CSceneManager* manager);
    // Called with the new state whenever the node's true visibility flips (not by setVisible
    // on the node itself).
    virtual void onTrulyVisibleChanged(bool visible) { (void)visible; }
    // Called on every node of a subtree after setSceneManager stored the manager.
    virtual void onSceneManagerChanged() {}

    // --- transformations ----------------------------------------------------------------------
    // The relative matrix, T * R * S, rebuilt first when a dirty bit is set.
    const matrix4& getRelativeTransformation();
    // Position, rotation (q or -q) and scale from the matrix through the setters, then the
    // matrix itself as the relative transformation (dirty bits clear, EFlagTransformChanged set).
    void setRelativeTransformation(const matrix4& m);
    // Makes `m` the absolute matrix and derives the relative part from the parent's inverse.
    // Under a parent whose matrix cannot be inverted the relative part is kept (logged). The
    // flags stay as they were; the children get EFlagTransformChanged.
    void setAbsoluteTransformation(const matrix4& m);
    // recursive == 1: the transformation walk over the subtree, returning the nodes visited.
    // Otherwise this node only; when it was refreshed the children get EFlagTransformChanged.
    uint32_t updateAbsoluteTransformation(int32_t recursive);
    vector3d getAbsolutePosition() const { return getAbsoluteTransformation().getTranslation(); }

    // --- walks ---------------------------------------------------------------------------------
    // The animation walk (onAnimate, then the refresh of the transformation walk) and the
    // post-animation walk (truly visible nodes only); both return the nodes visited.
    uint32_t onAnimateSubtree(float timeMs);
    uint32_t onPostAnimateSubtree(float timeMs);

    // --- searches (pre-order from this node, never above it) -----------------------------------
    // Names and ids compare ignoring ASCII case.
    RefPtr<ISceneNode> findNodeByName(const char* name);
    RefPtr<ISceneNode> findNodeByScopeID(const char* scopeId);
    RefPtr<ISceneNode> findNodeByUID(const char* uid);
    RefPtr<ISceneNode> findNodeById(int32_t id);
    // ESNT_ANY answers this node.
    RefPtr<ISceneNode> findNodeByType(uint32_t type);
    // Appends every node of that type (every node for ESNT_ANY) in walk order; returns the
    // number of nodes visited.
    uint32_t findNodesByType(uint32_t type, SSceneNodeArray& out);

    // Copies the common state of `other` into this node for a node type's clone: name,
    // matrices, position, rotation, scale, id, selector, flags, shared culling data, clones of
    // the children and of the animators. The result belongs to no scene.
    void cloneMembers(ISceneNode* other);

    // --- plain members -------------------------------------------------------------------------
    ISceneNode* getParent() const { return Parent; }
    const SSceneNodeList& getChildren() const { return Children; }
    const SAnimatorList& getAnimators() const { return Animators; }
    CSceneManager* getSceneManager() const { return SceneManager; }
    ITriangleSelector* getTriangleSelector() const { return TriangleSelector; }
    // The first child, or null.
    ISceneNode* getFirstChild() const { return Children.front(); }
    // The next child of the parent, or null after the last one and outside a child list.
    ISceneNode* getNextSibling() const { return SiblingLink.Next ? SiblingLink.Next->Node : nullptr; }
    // The same for a node known to be in a child list (the walks' hot path).
    ISceneNode* getNextSiblingInList() const { return SiblingLink.Next->Node; }
    // Starts fetching the members a walk reads first of the two nodes it may visit after this
    // one, its first child and its next sibling, so that their cache misses overlap with the
    // visit of this one instead of following it. A hint only: nothing is read.
    void prefetchWalkSuccessors() const {
        prefetchWalkedNode(reinterpret_cast<uintptr_t>(Children.Head.Next));
        prefetchWalkedNode(reinterpret_cast<uintptr_t>(SiblingLink.Next));
    }

    uint32_t getFlags() const { return Flags; }
    void setFlags(uint32_t flags) { Flags = flags; }
    void setFlag(uint32_t mask, bool on) { Flags = on ? (Flags | mask) : (Flags & ~mask); }
    bool isVisible() const { return (Flags & EFlagVisible) != 0; }
    void setIsDebugObject(bool debug) { setFlag(EFlagDebugObject, debug); }
    bool isDebugObject() const { return (Flags & EFlagDebugObject) != 0; }

    // The culling object shared between clones (counted; null when none).
    IRefCounted* getSharedCullingData() const { return CullingData; }
    void setSharedCullingData(IRefCounted* data);

    // The culling-mode names of the "AutomaticCulling" attribute, null-terminated.
    static const char* const* getCullingModeNames();

protected:
    // The culler of the node's manager, or null.
    ICuller* getCuller() const;
    // Sets EFlagTransformChanged on every direct child.
    void flagChildrenTransformChanged();

    // The members the per-frame walks read come first, so that an unchanged node costs few
    // cache lines and a refreshed one the few after them.
    uint32_t Flags = kInitialFlags;
    int32_t ID;
    ISceneNode* Parent = nullptr;

private:
    SSceneNodeLink SiblingLink;
    SSceneNodeList Children;
    // Read by the animation walk at every node, most of them without an animator.
    SAnimatorList Animators;

protected:
    matrix4 AbsoluteTransformation;
    matrix4 RelativeTransformation;
    vector3d Position;
    quaternion Rotation;
    vector3d Scale;
    box3d TransformedBoundingBox;
    CSceneManager* SceneManager = nullptr;
    EngineString Name;

private:
    // The first members a walk reads of the node whose sibling link lies at `link` (the link of
    // a list head or none at all: harmless addresses, never read): the flags, which come before
    // the link with the id and the parent, and the link's node pointer, which leads on to the
    // next sibling. More lines than these cost a walk over nodes laid out in a row more than
    // their misses (three times as long over 100,000 unchanged nodes).
    static void prefetchWalkedNode(uintptr_t link) {
        constexpr size_t kFlagsBeforeLink = sizeof(uint32_t) + sizeof(int32_t) + sizeof(ISceneNode*);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        static_assert(offsetof(ISceneNode, SiblingLink) - offsetof(ISceneNode, Flags) == kFlagsBeforeLink,
                      "the walks fetch the flags at a fixed distance before the sibling link");
#pragma GCC diagnostic pop
        __builtin_prefetch(reinterpret_cast<const void*>(link - kFlagsBeforeLink));
        __builtin_prefetch(reinterpret_cast<const void*>(link + offsetof(SSceneNodeLink, Node)));
    }
    // A node a walk skips keeps its parent's change pending.
    static void keepParentChangePending(ISceneNode* skipped);
    // The visibility walk below this node with state `parentVisible`.
    void propagateParentVisible(bool parentVisible);
    // Unlinks the child and drops the list's reference (or, inside a destructor, defers the
    // drop so that releasing a deep subtree does not recurse).
    void detachChild(ISceneNode* child, bool notify);
    void freeAnimatorEntries();

    ITriangleSelector* TriangleSelector = nullptr;
    IRefCounted* CullingData = nullptr;
    float CameraOffset = 0.0f;
    int32_t RenderingLayer = 0;
    // Chains children whose release a destructor deferred.
    ISceneNode* PendingRelease = nullptr;
};

} // namespace quarra
