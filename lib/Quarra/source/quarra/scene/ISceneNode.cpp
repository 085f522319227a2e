/*
 * Keeps an intrusive tree of reference-counted scene nodes together with their transforms,
 * visibility, animators and culling data. The transform setters only store a value and set bits in
 * Flags; a later updateAbsoluteTransformation or onAnimateSubtree turns them into absolute
 * matrices, parents before children. A parent's changed bit is what makes its children recompute,
 * so it has to stay set until the walk has left that parent's subtree. addChild and detachChild
 * keep the sibling links, Parent and the reference count in step and tell the culler. Destruction
 * and the culling tree both use per-thread queues in place of recursion.
 */
#include "quarra/scene/ISceneNode.h"

#include "quarra/core/Log.h"
#include "quarra/core/ObjectTracking.h"
#include "quarra/core/RecordPools.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/scene/ITriangleSelector.h"
#include "quarra/scene/SceneNodeWalk.h"
#include "quarra/video/CMaterial.h"

#include "kzf/memory/Memory.h"

#include <new>
#include <utility>
#include <vector>

namespace quarra {

namespace {

// Children whose release a node destructor deferred, oldest first. Releasing a node releases
// its children, and theirs; handing those releases to the outermost destructor of the thread
// keeps a deep chain from recursing once per level.
struct SReleaseQueue {
    ISceneNode* head = nullptr;
    ISceneNode* tail = nullptr;
    // Set while the outermost destructor empties the queue; destructors that run inside it see
    // this and only append.
    bool draining = false;
};
thread_local SReleaseQueue t_releaseQueue;

// The culling tree goes over the children through a virtual operation of each child: while an
// outermost call runs, nested calls queue their children's work instead of descending, so a
// deep subtree does not recurse once per level.
using CullingWork =
    std::vector<std::pair<ISceneNode*, SCullingRecord*>, EngineAllocator<std::pair<ISceneNode*, SCullingRecord*>>>;
thread_local CullingWork* t_cullingWork = nullptr;

// The rotation of a 3x3 part whose columns carry the given lengths: each column is divided by
// its length first (a zero column is left as it is), so that scaled matrices give the rotation
// they were built from.
quaternion rotationOfScaledMatrix(const matrix4& m, const vector3d& scale) {
    matrix4 unit(matrix4::EM4CONST_NOTHING);
    const float lengths[3] = {scale.X, scale.Y, scale.Z};
    for (int c = 0; c < 3; ++c) {
        // Column c starts at element 4 * c. With scale.Y = 2, elements 4, 5 and 6 are halved; a
        // length of 0 gives the factor 1, which avoids a division by zero.
        const float inv = lengths[c] > 0.0f ? 1.0f / lengths[c] : 1.0f;
        for (int r = 0; r < 3; ++r) unit[4 * c + r] = m[4 * c + r] * inv;
    }
    quaternion q;
    q.fromMatrix(unit);
    return q;
}

} // namespace

// Walks the ring until it is back at the embedded Head, so the cost grows with the number of
// children. In an empty list Head.Next is Head itself and the result is 0.
size_t SSceneNodeList::size() const {
    size_t n = 0;
    for (const SSceneNodeLink* l = Head.Next; l != &Head; l = l->Next) ++n;
    return n;
}

size_t SAnimatorList::size() const {
    size_t n = 0;
    for (const SAnimatorEntry* e = Head.Next; e != &Head; e = e->Next) ++n;
    return n;
}

ISceneNode::ISceneNode(int32_t id, const vector3d& position, const quaternion& rotation, const vector3d& scale)
    : ID(id), Position(position), Rotation(rotation), Scale(scale) {
    SiblingLink.Node = this;
    if (refreshAbsoluteTransformation()) flagChildrenTransformChanged();
    markObjectCreated(this);
}

ISceneNode::~ISceneNode() {
    // The children, without notices: unlinked at once, released through the thread's queue.
    SReleaseQueue& queue = t_releaseQueue;
    // The reference that the list held is not dropped in this loop: it passes to the queue along
    // with the child, and the drain below gives it up.
    while (ISceneNode* child = Children.front()) {
        SSceneNodeLink& link = child->SiblingLink;
        link.Prev->Next = link.Next;
        link.Next->Prev = link.Prev;
        link.Next = link.Prev = nullptr;
        child->Parent = nullptr;
        // The queue is chained through the children themselves, so queueing needs no allocation.
        // The field is cleared first because this child becomes the new tail.
        child->PendingRelease = nullptr;
        if (queue.tail)
            queue.tail->PendingRelease = child;
        else
            queue.head = child;
        queue.tail = child;
    }
    // Take a chain A, B, C with no outside references. A's destructor queues B and drops it; B's
    // destructor, running inside that drop, queues C and skips this block; the loop in A's
    // destructor then finds C and drops it. However long the chain, no more than two of these
    // destructors are nested.
    if (!queue.draining) {
        queue.draining = true;
        while (ISceneNode* next = queue.head) {
            // The node leaves the queue before its drop, since the drop may destroy it and append
            // its children. Tail has to be cleared along with the last entry, or those children
            // would be linked behind a node that is gone and head would never reach them.
            queue.head = next->PendingRelease;
            if (!queue.head) queue.tail = nullptr;
            next->PendingRelease = nullptr;
            next->drop();
        }
        queue.draining = false;
    }
    if (CullingData) CullingData->drop();
    if (TriangleSelector) TriangleSelector->drop();
    freeAnimatorEntries();
    Children.reset();
    markObjectDestroyed(this);
}

// Resets the list before the first drop, so that code run by a dying animator finds no entries
// here that are about to be freed. The detached entries still end at the head's address, which
// stops the loop. onDetach is not called from here; removeAnimators does that beforehand, the
// destructor does not.
void ISceneNode::freeAnimatorEntries() {
    SAnimatorEntry* head = &Animators.Head;
    SAnimatorEntry* e = head->Next;
    Animators.reset();
    while (e != head) {
        // Both pointers are read out before QuarraFree releases the entry that holds them.
        SAnimatorEntry* next = e->Next;
        ISceneNodeAnimator* animator = e->Animator;
        QuarraFree(e);
        animator->drop();
        e = next;
    }
}

// --- registration and drawing ---------------------------------------------------------------

int32_t ISceneNode::onRegisterSceneNode(intptr_t) {
    return 1;
}

int32_t ISceneNode::registerSceneNode(intptr_t context) {
    return onRegisterSceneNode(context);
}

void ISceneNode::renderSecondary(uint32_t data) {
    render(data);
}

int32_t ISceneNode::getRenderBatchKey(uint32_t) const {
    return -1;
}

void ISceneNode::getCullingData(ICullingVisitor*) {}

// Makes record a kind 1 record whose sub-records are a kind 0 record naming this node, then one
// placeholder per child. A node with two children thus gets three sub-records. A placeholder
// starts as kind 0 with a null node and is handed to the child's own call to fill in.
void ISceneNode::buildCullingTree(SCullingRecord* record) {
    if (!record) return;
    record->kind = 1;
    if (SCullingRecord* self = allocCullingRecord()) {
        self->kind = 0;
        self->node = this;
        record->subRecords.push_back(self);
    }
    CullingWork local;
    const bool outermost = t_cullingWork == nullptr;
    CullingWork& work = outermost ? local : *t_cullingWork;
    for (ISceneNode* child : Children) {
        SCullingRecord* sub = allocCullingRecord();
        // When no record is to be had, the remaining children are left out of the tree; the ones
        // queued before are still processed.
        if (!sub) break;
        sub->kind = 0;
        sub->node = nullptr;
        record->subRecords.push_back(sub);
        work.emplace_back(child, sub);
    }
    // A nested call is done once its children are queued: the loop of the outermost call will
    // reach them.
    if (!outermost) return;
    t_cullingWork = &work;
    // The size is read again each round because the calls made here append to work. The pair is
    // copied out, not referenced, since an append may move the vector's storage.
    for (size_t i = 0; i < work.size(); ++i) {
        auto [child, sub] = work[i];
        child->buildCullingTree(sub);
    }
    // The list pointed to is a local of this call. Left set, the pointer would make the next build
    // on this thread append to a destroyed vector.
    t_cullingWork = nullptr;
}

// --- animation --------------------------------------------------------------------------------

void ISceneNode::onAnimate(float timeMs) {
    if (!(Flags & EFlagActive)) return;
    const SAnimatorEntry* head = &Animators.Head;
    for (const SAnimatorEntry* e = head->Next; e != head;) {
        // Read first: an animator may take itself off the list.
        const SAnimatorEntry* next = e->Next;
        e->Animator->animateNode(this, timeMs);
        e = next;
    }
}

void ISceneNode::onPostAnimate(float timeMs) {
    if (!(Flags & EFlagActive)) return;
    const SAnimatorEntry* head = &Animators.Head;
    for (const SAnimatorEntry* e = head->Next; e != head;) {
        const SAnimatorEntry* next = e->Next;
        e->Animator->onPostAnimate(timeMs);
        e = next;
    }
}

// Appends at the tail, so animators run in the order they were added. Adding the same animator
// twice makes two entries, each with its own reference.
void ISceneNode::addAnimator(ISceneNodeAnimator* animator) {
    if (!animator) return;
    auto* entry = static_cast<SAnimatorEntry*>(QuarraAlloc(sizeof(SAnimatorEntry), 0));
    // Checked before the grab, so a failed allocation leaves the animator's count and the list
    // untouched.
    if (!entry) {
        printLog("ISceneNode::addAnimator: out of memory", ELL_ERROR);
        return;
    }
    animator->grab();
    SAnimatorEntry& head = Animators.Head;
    entry->Animator = animator;
    entry->Next = &head;
    entry->Prev = head.Prev;
    head.Prev->Next = entry;
    head.Prev = entry;
    animator->onAttach(this);
    // A null first argument marks a change to the node itself; addChild and detachChild pass the
    // parent there.
    if (ICuller* culler = getCuller()) culler->onNodeChanged(nullptr, this);
}

// Takes off the first entry that holds the animator, so a duplicate stays. If there is none,
// nothing is called or notified.
void ISceneNode::removeAnimator(ISceneNodeAnimator* animator) {
    SAnimatorEntry* head = &Animators.Head;
    SAnimatorEntry* e = head->Next;
    while (e != head && e->Animator != animator) e = e->Next;
    if (e == head) return;
    animator->onDetach(this);
    e->Prev->Next = e->Next;
    e->Next->Prev = e->Prev;
    QuarraFree(e);
    // Comes after onDetach and the unlinking because it may destroy the animator.
    animator->drop();
    if (ICuller* culler = getCuller()) culler->onNodeChanged(nullptr, this);
}

// Runs in two passes: the animators get onDetach while the list is still linked, and then the
// entries are freed and the references dropped. The culler gets one notice for the whole list.
void ISceneNode::removeAnimators() {
    const SAnimatorEntry* head = &Animators.Head;
    for (const SAnimatorEntry* e = head->Next; e != head; e = e->Next) e->Animator->onDetach(this);
    freeAnimatorEntries();
    if (ICuller* culler = getCuller()) culler->onNodeChanged(nullptr, this);
}

void ISceneNode::clearAnimators() {
    removeAnimators();
}

// --- names, ids and simple values -------------------------------------------------------------

const char* ISceneNode::getName() const {
    return Name.c_str();
}

void ISceneNode::setName(const char* name) {
    Name.assign(name ? name : "");
}

void ISceneNode::setName(const EngineString& name) {
    Name = name;
}

int32_t ISceneNode::getID() const {
    return ID;
}

void ISceneNode::setID(int32_t id) {
    ID = id;
}

const char* ISceneNode::getUID() const {
    return "";
}

const char* ISceneNode::getScopeID() const {
    return "";
}

RefPtr<CMaterial> ISceneNode::getMaterial(uint32_t) const {
    return nullptr;
}

uint32_t ISceneNode::getMaterialCount() const {
    return 0;
}

const vector3d& ISceneNode::getScale() const {
    return Scale;
}

// Records the value and no more. The scale bit makes getRelativeTransformation rebuild the
// relative matrix, and the changed bit makes the next refresh recompute the absolute one; until
// then getAbsoluteTransformation returns the old matrix. setRotation and setPosition work the same
// way.
void ISceneNode::setScale(const vector3d& scale) {
    Scale = scale;
    Flags |= EFlagScaleDirty | EFlagTransformChanged;
}

const quaternion& ISceneNode::getRotation() const {
    return Rotation;
}

void ISceneNode::setRotation(const quaternion& rotation) {
    Rotation = rotation;
    Flags |= EFlagRotationDirty | EFlagTransformChanged;
}

const vector3d& ISceneNode::getPosition() const {
    return Position;
}

void ISceneNode::setPosition(const vector3d& position) {
    Position = position;
    Flags |= EFlagPositionDirty | EFlagTransformChanged;
}

// The mode lives in the masked bits of Flags: bits of mode outside the mask are discarded, and the
// other flags keep their state.
void ISceneNode::setAutomaticCulling(uint32_t mode) {
    Flags = (Flags & ~uint32_t(EFlagAutomaticCulling)) | (mode & EFlagAutomaticCulling);
}

uint32_t ISceneNode::getAutomaticCulling() const {
    return Flags & EFlagAutomaticCulling;
}

void ISceneNode::setTriangleSelector(ITriangleSelector* selector) {
    // Grabs before dropping, so that setting the selector already held is harmless. If the node
    // has the sole reference, the count goes 1, 2, 1; the other order would reach 0 and destroy
    // the object about to be stored. setSharedCullingData keeps the same order.
    if (selector) selector->grab();
    if (TriangleSelector) TriangleSelector->drop();
    TriangleSelector = selector;
}

void ISceneNode::setSharedCullingData(IRefCounted* data) {
    if (data) data->grab();
    if (CullingData) CullingData->drop();
    CullingData = data;
}

uint32_t ISceneNode::getType() const {
    return ESNT_UNKNOWN;
}

void ISceneNode::setCameraOffset(float offset) {
    CameraOffset = offset;
}

float ISceneNode::getCameraOffset() const {
    return CameraOffset;
}

void ISceneNode::setRenderingLayer(int32_t layer) {
    RenderingLayer = layer;
}

int32_t ISceneNode::getRenderingLayer() const {
    return RenderingLayer;
}

// Gives null for a node without a scene manager, so callers test the result before each notice.
ICuller* ISceneNode::getCuller() const {
    return SceneManager ? SceneManager->getCuller() : nullptr;
}

// --- transformations --------------------------------------------------------------------------

const matrix4& ISceneNode::getRelativeTransformation() {
    if (Flags & EFlagRelativeDirty) {
        // After setPosition alone this is skipped: the rotation and scale part still holds, and
        // just the translation is rewritten.
        if (Flags & (EFlagScaleDirty | EFlagRotationDirty)) RelativeTransformation.setRotationScale(Rotation, Scale);
        RelativeTransformation.setTranslation(Position);
        Flags &= ~uint32_t(EFlagRelativeDirty);
    }
    return RelativeTransformation;
}

void ISceneNode::setRelativeTransformation(const matrix4& m) {
    const vector3d scale = m.getScale();
    setPosition(m.getTranslation());
    setRotation(rotationOfScaledMatrix(m, scale));
    setScale(scale);
    // Has to follow the setters, which mark the parts dirty. Storing m and clearing those bits
    // keeps the matrix exactly as given, including shear that position, rotation and scale cannot
    // express. The changed bit stays set, so the next refresh still picks the matrix up.
    RelativeTransformation = m;
    Flags &= ~uint32_t(EFlagRelativeDirty);
}

// Makes m the absolute matrix at once and works the relative parts out backwards from it, using
// the parent's cached matrix. With unrotated, unscaled matrices, a parent at x = 10 and m at x =
// 15 give a Position.X of 5.
void ISceneNode::setAbsoluteTransformation(const matrix4& m) {
    AbsoluteTransformation = m;
    if (Parent) {
        matrix4 inverse(matrix4::EM4CONST_NOTHING);
        if (!Parent->getAbsoluteTransformation().getInverse(inverse)) {
            // No inverse, so no relative part to derive: the node keeps the one it has.
            printLogf(ELL_WARNING, "ISceneNode::setAbsoluteTransformation: the parent of \"%s\" has a singular matrix; "
                                   "the relative transformation is kept",
                      Name.c_str());
            flagChildrenTransformChanged();
            return;
        }
        matrix4::multiply(inverse, m, RelativeTransformation);
    } else {
        RelativeTransformation = m;
    }
    Position = RelativeTransformation.getTranslation();
    Scale = RelativeTransformation.getScale();
    Rotation = rotationOfScaledMatrix(RelativeTransformation, Scale);
    // This node's absolute matrix is already final; the children's are not, and the flag makes the
    // next update recompute them.
    flagChildrenTransformChanged();
}

const matrix4& ISceneNode::getAbsoluteTransformation() const {
    return AbsoluteTransformation;
}

// Recomputes the absolute matrix if this node or its parent carries the changed bit, and returns
// whether it did. It leaves the changed bit alone: the caller decides how the news reaches the
// children.
bool ISceneNode::refreshAbsoluteTransformation() {
    const bool parentChanged = Parent && (Parent->Flags & EFlagTransformChanged);
    if (!(Flags & EFlagTransformChanged) && !parentChanged) return false;
    // The parent's matrix as cached: the field itself, read without a call, since this runs for
    // every node of a moved subtree each frame.
    const matrix4& parentMatrix = Parent ? Parent->AbsoluteTransformation : IdentityMatrix;
    matrix4::multiplyAffine(parentMatrix, getRelativeTransformation(), AbsoluteTransformation);
    // The cached box was built with the old absolute matrix, so it has to be rebuilt on its next
    // use.
    Flags |= EFlagBoundingBoxDirty;
    return true;
}

void ISceneNode::keepParentChangePending(ISceneNode* skipped) {
    // The parent's changed bit goes when the walk leaves the parent; a node the walk skips
    // takes it over, so that it catches up once it is shown or active again.
    if (skipped->Parent && (skipped->Parent->Flags & EFlagTransformChanged)) skipped->Flags |= EFlagTransformChanged;
}

void ISceneNode::flagChildrenTransformChanged() {
    for (ISceneNode* child : Children) child->Flags |= EFlagTransformChanged;
}

uint32_t ISceneNode::updateAbsoluteTransformation(int32_t recursive) {
    // Any value but 1 updates this node alone. Its children are not visited, so they are flagged
    // to catch up in a later walk.
    if (recursive != 1) {
        if (refreshAbsoluteTransformation()) flagChildrenTransformChanged();
        return 1;
    }
    return walkSceneNodes(
        this,
        [](ISceneNode* n) {
            const uint32_t f = n->Flags;
            // An inactive node is skipped with its subtree. A hidden one is skipped only if it
            // also has EFlagSkipHiddenSubtree. EFlagTrulyVisible is a mask of several bits, hence
            // the comparison with the full mask and not a test for non-zero.
            if (!(f & EFlagActive) || ((f & EFlagSkipHiddenSubtree) && (f & EFlagTrulyVisible) != EFlagTrulyVisible)) {
                keepParentChangePending(n);
                return ESceneWalk::Skip;
            }
            // The children look at this bit next, so a move at the top travels down: the root
            // refreshes and sets its bit, its child sees that, refreshes and sets its own, and so
            // on. The second callback clears the bit once the subtree is done.
            if (n->refreshAbsoluteTransformation()) n->Flags |= EFlagTransformChanged;
            return ESceneWalk::Descend;
        },
        [](ISceneNode* n) { n->Flags &= ~uint32_t(EFlagTransformChanged); });
}

uint32_t ISceneNode::onAnimateSubtree(float timeMs) {
    return walkSceneNodes(
        this,
        [timeMs](ISceneNode* n) {
            const uint32_t f = n->Flags;
            // Activity is not tested here, unlike in updateAbsoluteTransformation: onAnimate
            // itself returns early for an inactive node, but its matrix and its children are still
            // handled.
            if ((f & EFlagSkipHiddenSubtree) && (f & EFlagTrulyVisible) != EFlagTrulyVisible) {
                keepParentChangePending(n);
                return ESceneWalk::Skip;
            }
            // Runs before the refresh, so that a move made by an animator is in this frame's
            // absolute matrix and reaches the children in the same walk.
            n->onAnimate(timeMs);
            if (n->refreshAbsoluteTransformation()) n->Flags |= EFlagTransformChanged;
            return ESceneWalk::Descend;
        },
        [](ISceneNode* n) { n->Flags &= ~uint32_t(EFlagTransformChanged); });
}

uint32_t ISceneNode::onPostAnimateSubtree(float timeMs) {
    return walkSceneNodes(this, [timeMs](ISceneNode* n) {
        // Hidden nodes are left out here whether or not EFlagSkipHiddenSubtree is set. No matrix
        // is refreshed in this walk, so a move made in it waits for the next update or animate
        // walk.
        if ((n->Flags & EFlagTrulyVisible) != EFlagTrulyVisible) return ESceneWalk::Skip;
        n->onPostAnimate(timeMs);
        return ESceneWalk::Descend;
    });
}

// Returns a cached box that refreshAbsoluteTransformation marks as out of date. Code that changes
// what getBoundingBox returns has to set the dirty bit as well.
const box3d& ISceneNode::getTransformedBoundingBox() {
    if (Flags & EFlagBoundingBoxDirty) {
        TransformedBoundingBox = getBoundingBox();
        AbsoluteTransformation.transformBox(TransformedBoundingBox);
        Flags &= ~uint32_t(EFlagBoundingBoxDirty);
    }
    return TransformedBoundingBox;
}

box3d ISceneNode::getDrawnBoundingBox() const {
    return const_cast<ISceneNode*>(this)->getTransformedBoundingBox();
}

void ISceneNode::copyTransformedBoundingBox(int32_t, box3d& out) {
    out = getTransformedBoundingBox();
}

// --- hierarchy --------------------------------------------------------------------------------

void ISceneNode::addChild(ISceneNode* child) {
    if (!child || child == this) return;
    // An ancestor under its own descendant would close a loop cut off from the root, which no
    // walk ends in and nothing ever releases. Only a node with children can be an ancestor:
    // trees grown downwards (a new leaf under the deepest node) are never walked up.
    for (const ISceneNode* up = child->Children.empty() ? nullptr : Parent; up; up = up->Parent) {
        if (up == child) {
            printLogf(ELL_ERROR, "ISceneNode::addChild: \"%s\" is an ancestor of \"%s\" and cannot become its child",
                      child->getName(), getName());
            return;
        }
    }
    // The old parent's list may hold the last reference, which remove gives up; this one keeps the
    // child alive until the grab below. Adding a node that is already a child moves it to the end
    // of the list.
    RefPtr<ISceneNode> hold(child);
    child->remove();
    Children.pushBack(child->SiblingLink);
    child->grab();
    child->Parent = this;
    child->Flags |= EFlagTransformChanged;
    // Done before the visibility and culler calls, so that they find the whole subtree under the
    // new manager.
    if (child->SceneManager != SceneManager) child->setSceneManager(SceneManager);

    // Example: a child that was truly visible goes under a hidden parent. Its parent-visible bit
    // is cleared, it counts as flipped, and its subtree is told. propagateParentVisible passes
    // over its starting node, so the child's own hook is called here.
    const bool wasVisible = child->isTrulyVisible();
    child->setFlag(EFlagParentVisible, isTrulyVisible());
    const bool nowVisible = child->isTrulyVisible();
    const bool flipped = wasVisible != nowVisible;
    if (flipped) {
        child->onTrulyVisibleChanged(nowVisible);
        child->propagateParentVisible(nowVisible);
    }
    if (ICuller* culler = getCuller()) {
        culler->onNodeChanged(this, child);
        if (flipped) culler->onVisibilityChanged(this);
    }
}

bool ISceneNode::removeChild(ISceneNode* child) {
    if (!child || child->Parent != this) return false;
    detachChild(child, true);
    return true;
}

// Expects child to be in this node's list and gives up the list's reference, so the child may be
// gone on return. A caller that still needs it holds a reference of its own, as addChild does.
void ISceneNode::detachChild(ISceneNode* child, bool notify) {
    SSceneNodeLink& link = child->SiblingLink;
    if (link.Next) {
        link.Prev->Next = link.Next;
        link.Next->Prev = link.Prev;
    }
    link.Next = link.Prev = nullptr;
    child->Parent = nullptr;
    // The culler hears of the removal while the child still lives; the list's reference goes
    // afterwards.
    if (notify)
        if (ICuller* culler = getCuller()) culler->onNodeChanged(this, child);
    child->drop();
}

void ISceneNode::removeAll() {
    // Takes the front child again each round, since removal unlinks it. Unlike the destructor,
    // this tells the culler of each child.
    while (ISceneNode* child = Children.front()) {
        RefPtr<ISceneNode> hold(child);
        removeChild(child);
    }
}

void ISceneNode::remove() {
    if (Parent) Parent->removeChild(this);
}

void ISceneNode::setSceneManager(CSceneManager* manager) {
    walkSceneNodes(this, [manager](ISceneNode* n) {
        // Set before the hook runs, so that onSceneManagerChanged already sees the new manager.
        n->SceneManager = manager;
        n->onSceneManagerChanged();
        return ESceneWalk::Descend;
    });
    // One notice covers the subtree, naming its top node, and goes to the new manager's culler. A
    // null manager notifies nobody.
    if (manager)
        if (ICuller* culler = manager->getCuller()) culler->onNodeSceneManagerChanged(manager, this);
}

// --- visibility -------------------------------------------------------------------------------

bool ISceneNode::isTrulyVisible() const {
    return (Flags & EFlagTrulyVisible) == EFlagTrulyVisible;
}

void ISceneNode::setVisible(bool visible) {
    if (isVisible() == visible) return;
    const bool wasVisible = isTrulyVisible();
    setFlag(EFlagVisible, visible);
    const bool nowVisible = isTrulyVisible();
    // Under a hidden parent the node's own bit changes, but it is not truly visible before or
    // after, so nothing below it is affected.
    if (wasVisible == nowVisible || !SceneManager) return;
    propagateParentVisible(nowVisible);
    if (ICuller* culler = getCuller()) culler->onVisibilityChanged(this);
}

void ISceneNode::propagateParentVisible(bool parentVisible) {
    ISceneNode* self = this;
    walkSceneNodes(this, [self, parentVisible](ISceneNode* n) {
        // The starting node's own bits were settled by the caller; the walk is for its
        // descendants.
        if (n == self) return ESceneWalk::Descend;
        const bool was = n->isTrulyVisible();
        n->setFlag(EFlagParentVisible, parentVisible);
        const bool now = n->isTrulyVisible();
        // A node hidden by its own bit is not truly visible either way, so its subtree stays as it
        // is. Its parent-visible bit was updated above all the same, so a later setVisible(true)
        // gets the right answer.
        if (was == now) return ESceneWalk::Skip;
        n->onTrulyVisibleChanged(now);
        return ESceneWalk::Descend;
    });
}

} // namespace quarra
