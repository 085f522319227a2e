// The scene node hierarchy, visibility and animator lists as the culler of the node's manager
// sees them.
#include "SceneTestKit.h"

#include "RecordingLogger.h"

#include <gtest/gtest.h>

using namespace quarra;
using namespace scenetest;

namespace {

// Lists the names in child order, so a comparison checks the position as well as the membership.
std::vector<std::string> childNames(const ISceneNode* n) {
    std::vector<std::string> names;
    for (ISceneNode* c : n->getChildren()) names.push_back(c->getName());
    return names;
}

// A scene: a manager around a recording culler and a top node that belongs to it.
struct Scene {
    // Declared first and so destroyed last: the culler and the nodes write to it through a plain
    // pointer, the nodes even from their destructors.
    Trace trace;
    RefPtr<RecordingCuller> culler{new RecordingCuller(&trace)};
    RefPtr<CSceneManager> manager = makeManager(culler.get());
    RefPtr<TestNode> root{new TestNode("R", {}, &trace)};

    Scene() {
        root->setSceneManager(manager.get());
        // Whatever joining the manager recorded is dropped, so each test starts with an empty
        // trace.
        trace.clear();
    }
    // The parent takes its own reference, so a caller may ignore the result and leave the parent
    // as sole owner. Adding leaves entries in the trace, which is why tests clear it after
    // building their tree.
    RefPtr<TestNode> add(ISceneNode* parent, const char* name) {
        RefPtr<TestNode> n(new TestNode(name, {}, &trace));
        parent->addChild(n.get());
        return n;
    }
};

} // namespace

TEST(SceneNodeGraph, AddChildMovesANodeToTheEndOfItsNewParent) {
    Scene s;
    RefPtr<TestNode> a = s.add(s.root.get(), "A"), b = s.add(s.root.get(), "B");
    RefPtr<TestNode> c = s.add(a.get(), "C"), d = s.add(b.get(), "D");
    s.trace.clear();
    const int32_t uses = c->getReferenceCount();

    // Adding a node that already has a parent moves it. The old parent's reference is replaced by
    // the new one's, so the count stays the same, and the culler hears of the departure from A
    // before the arrival at B.
    b->addChild(c.get());
    EXPECT_EQ(childNames(a.get()), std::vector<std::string>{});
    EXPECT_EQ(childNames(b.get()), (std::vector<std::string>{"D", "C"}));
    EXPECT_EQ(c->getParent(), b.get());
    EXPECT_EQ(c->getReferenceCount(), uses);
    EXPECT_EQ(s.trace, (Trace{"changed A C", "changed B C"}));

    // Itself or null: nothing at all.
    s.trace.clear();
    b->addChild(b.get());
    b->addChild(nullptr);
    EXPECT_EQ(childNames(b.get()), (std::vector<std::string>{"D", "C"}));
    EXPECT_EQ(b->getParent(), s.root.get());
    EXPECT_TRUE(s.trace.empty());

    // An ancestor, near or far, is refused with a line: under its descendant it would close a
    // loop cut off from the root.
    RefPtr<TestNode> e = s.add(d.get(), "E");
    s.trace.clear();
    // The chain above E is D, B, R, so the loop tries the parent, the grandparent and the root. A
    // new logger in each turn makes every refusal show its own line.
    for (TestNode* ancestor : {d.get(), b.get(), s.root.get()}) {
        kztest::ScopedLogger log;
        e->addChild(ancestor);
        EXPECT_TRUE(log->contains("is an ancestor of \"E\"", ELL_ERROR)) << ancestor->getName();
    }
    EXPECT_EQ(e->getParent(), d.get());
    EXPECT_EQ(d->getParent(), b.get());
    EXPECT_EQ(b->getParent(), s.root.get());
    EXPECT_EQ(s.root->getParent(), nullptr);
    EXPECT_TRUE(e->getChildren().empty());
    EXPECT_TRUE(s.trace.empty());
    e->remove();
    s.trace.clear();

    // Removal: not a child answers false; a child keeps its manager and flags.
    EXPECT_FALSE(a->removeChild(c.get()));
    EXPECT_FALSE(a->removeChild(nullptr));
    const uint32_t flags = c->getFlags();
    EXPECT_TRUE(b->removeChild(c.get()));
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(c->getSceneManager(), s.manager.get());
    EXPECT_EQ(c->getFlags(), flags);
    // The link must be cleared, or a walk starting at the removed node would run on into B's
    // children.
    EXPECT_EQ(c->getNextSibling(), nullptr);
    EXPECT_EQ(c->getReferenceCount(), uses - 1);
    EXPECT_EQ(s.trace, (Trace{"changed B C"}));
    c->remove();  // no parent: nothing
    // Still the one entry from the removal itself.
    EXPECT_EQ(s.trace.size(), 1u);
}

TEST(SceneNodeGraph, AddChildNoticesOnceAndReportsVisibilityOnlyOnAFlip) {
    Scene s;
    RefPtr<TestNode> fresh(new TestNode("N", {}, &s.trace));
    s.root->addChild(fresh.get());
    // The node gets its manager first, and the culler is told of the new child after that.
    EXPECT_EQ(s.trace, (Trace{"manager N", "changed R N"}));
    EXPECT_EQ(fresh->getSceneManager(), s.manager.get());

    RefPtr<TestNode> hidden = s.add(s.root.get(), "H");
    hidden->setVisible(false);
    s.trace.clear();

    // A visible node under a hidden parent stops being truly visible.
    RefPtr<TestNode> v(new TestNode("V", {}, &s.trace));
    hidden->addChild(v.get());
    // The mask 0x18 covers two bits: 0x8 is the node's own visibility and 0x10 that of its
    // parents. A node is truly visible only with both, so 0x8 alone means visible in itself under
    // a hidden parent.
    EXPECT_EQ(v->getFlags() & 0x18, 0x8u);
    EXPECT_EQ(s.trace, (Trace{"manager V", "visible V 0", "changed H V", "visibility H"}));

    // A node hidden itself stays not truly visible: no flip, no visibility notice.
    RefPtr<TestNode> x(new TestNode("X", {}, &s.trace));
    x->setVisible(false);
    s.trace.clear();
    hidden->addChild(x.get());
    EXPECT_EQ(s.trace, (Trace{"manager X", "changed H X"}));

    // Moving V under a visible parent flips it back.
    s.trace.clear();
    s.root->addChild(v.get());
    // V leaves H without a visibility notice; the flip is worked out on arrival, against the new
    // parent.
    EXPECT_EQ(s.trace, (Trace{"changed H V", "visible V 1", "changed R V", "visibility R"}));
}

TEST(SceneNodeGraph, ASubtreeOfTenNodesJoiningAManagerIsOneNotice) {
    Scene s;
    RefPtr<TestNode> top(new TestNode("T", {}, &s.trace));
    ISceneNode* parent = top.get();
    // Every third node hangs directly under the top, the others under the node before. The top's
    // children are therefore n1, n3, n6 and n9, with chains such as n3, n4, n5 below, so the
    // subtree is both wide and deep.
    for (int i = 1; i < 10; ++i) {
        RefPtr<TestNode> n(new TestNode(("n" + std::to_string(i)).c_str(), {}, &s.trace));
        (i % 3 ? parent : top.get())->addChild(n.get());
        // Stays valid after the RefPtr of this turn ends, since the tree holds the node.
        parent = n.get();
    }
    EXPECT_TRUE(s.trace.empty());  // no manager yet

    s.root->addChild(top.get());
    // Only the top of the subtree is reported. The nine nodes below get the manager without an
    // entry of their own, which the loop below confirms.
    EXPECT_EQ(s.trace, (Trace{"manager T", "changed R T"}));
    SSceneNodeArray all;
    EXPECT_EQ(top->findNodesByType(ESNT_ANY, all), 10u);
    for (const RefPtr<ISceneNode>& n : all) EXPECT_EQ(n->getSceneManager(), s.manager.get()) << n->getName();
}

TEST(SceneNodeGraph, HidingClearsParentVisibleBelowUpToNodesHiddenThemselves) {
    Scene s;
    // A has the children B and D, with C below B and E below D. D will be hidden itself, so one
    // branch can be updated to its end and the other only as far as D.
    RefPtr<TestNode> a = s.add(s.root.get(), "A");
    RefPtr<TestNode> b = s.add(a.get(), "B"), c = s.add(b.get(), "C");
    RefPtr<TestNode> d = s.add(a.get(), "D"), e = s.add(d.get(), "E");
    d->setVisible(false);
    EXPECT_EQ(e->getFlags() & 0x18, 0x8u);
    e->setFlag(ISceneNode::EFlagParentVisible, true);  // a marker: must stay as it is
    s.trace.clear();

    a->setVisible(false);
    EXPECT_EQ(a->getFlags() & 0x18, 0x10u);
    EXPECT_EQ(b->getFlags() & 0x18, 0x8u);
    EXPECT_EQ(c->getFlags() & 0x18, 0x8u);
    // D loses its parent bit as well and ends with neither. It was not truly visible before, so
    // there is no "visible D" entry.
    EXPECT_EQ(d->getFlags() & 0x18, 0x0u);
    // The parent bit set by hand survives, which shows that the walk stops at D. Had it gone on to
    // E, the value would be 0x8.
    EXPECT_EQ(e->getFlags() & 0x18, 0x18u);
    EXPECT_EQ(s.trace, (Trace{"visible B 0", "visible C 0", "visibility A"}));

    s.trace.clear();
    a->setVisible(false);  // unchanged: nothing
    EXPECT_TRUE(s.trace.empty());
    a->setVisible(true);
    for (TestNode* n : {a.get(), b.get(), c.get()}) EXPECT_TRUE(n->isTrulyVisible()) << n->getName();
    // D gets its parent bit back but stays hidden by its own, so nothing below it changes.
    EXPECT_EQ(d->getFlags() & 0x18, 0x10u);
    EXPECT_EQ(e->getFlags() & 0x18, 0x18u);
    EXPECT_EQ(s.trace, (Trace{"visible B 1", "visible C 1", "visibility A"}));

    // Without a manager only the node's own bit changes.
    RefPtr<TestNode> loose(new TestNode("L")), child(new TestNode("K"));
    loose->addChild(child.get());
    loose->setVisible(false);
    EXPECT_EQ(loose->getFlags() & 0x18, 0x10u);
    // The child keeps its parent bit although its parent is hidden, so without a manager this bit
    // does not follow the parent.
    EXPECT_EQ(child->getFlags() & 0x18, 0x18u);
}

TEST(SceneNodeGraph, AnimatorListAndItsNotices) {
    Scene s;
    RefPtr<TestNode> n = s.add(s.root.get(), "n");
    s.trace.clear();
    {
        // The block ends these references before the trace is compared. Locals go in reverse
        // order, x, c, b, a; the node still holds c and a, so only x and b are destroyed.
        RefPtr<RecordingAnimator> a(new RecordingAnimator("a", &s.trace)), b(new RecordingAnimator("b", &s.trace)),
            c(new RecordingAnimator("c", &s.trace));
        n->addAnimator(a.get());
        n->addAnimator(b.get());
        n->addAnimator(nullptr);
        n->addAnimator(c.get());
        EXPECT_EQ(a->getReferenceCount(), 2);
        RefPtr<RecordingAnimator> stranger(new RecordingAnimator("x", &s.trace));
        // An animator that is not in the list leaves no entry: neither a detachment nor a notice
        // to the culler.
        n->removeAnimator(stranger.get());
        n->removeAnimator(b.get());
    }
    EXPECT_EQ(s.trace, (Trace{"attach a n", "changed null n", "attach b n", "changed null n", "attach c n",
                              "changed null n", "detach b n", "changed null n", "~x", "~b"}));
    std::vector<ISceneNodeAnimator*> left(n->getAnimators().begin(), n->getAnimators().end());
    EXPECT_EQ(left.size(), 2u);

    // Every animator hears of its detachment before any of them goes.
    s.trace.clear();
    n->removeAnimators();
    // The culler gets a single notice for the whole list, after the animators are gone, where
    // adding or removing one at a time gives a notice each.
    EXPECT_EQ(s.trace, (Trace{"detach a n", "detach c n", "~a", "~c", "changed null n"}));
    EXPECT_TRUE(n->getAnimators().empty());
}

TEST(SceneNodeGraph, DestructorNeitherDetachesNorNotifiesTheCuller) {
    Scene s;
    RefPtr<TestNode> n = s.add(s.root.get(), "n");
    // The returned references are dropped, so the children belong to n alone and die with it.
    s.add(n.get(), "c1");
    s.add(n.get(), "c2");
    RefPtr<RecordingAnimator> kept(new RecordingAnimator("kept", &s.trace));
    n->addAnimator(kept.get());
    n->addAnimator(RefPtr<RecordingAnimator>(new RecordingAnimator("owned", &s.trace)).get());
    // The root's reference would otherwise keep n alive past the reset below. The notice of this
    // removal is cleared with the trace.
    n->remove();
    s.trace.clear();

    n = nullptr;
    // The node comes first, then its children in order, then the animator that nobody else holds.
    // No "detach" or "changed" entry appears, so an animator that outlives its node is not told
    // that the node has gone.
    EXPECT_EQ(s.trace, (Trace{"~n", "~c1", "~c2", "~owned"}));
    EXPECT_EQ(kept->getReferenceCount(), 1);  // outlives the node
}
