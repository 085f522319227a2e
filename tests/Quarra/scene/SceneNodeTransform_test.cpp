// Scene node transformations: lazy relative and absolute matrices, the walks and their skip
// rules, and the matrix decompositions, with GLM as the oracle.
#include "SceneTestKit.h"

#include "RecordingLogger.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quarra;
using namespace scenetest;

namespace {

// Copies the sixteen floats in the order GLM stores them, column by column, without transposing.
// This works because matrix4 uses the same layout, with the translation in elements 12 to 14. If
// matrix4 changed its layout, the comparisons against GLM would fail.
matrix4 fromGlm(const glm::mat4& g) {
    return matrix4(glm::value_ptr(g));
}

// The tolerance is absolute near zero and grows with the expected value. With tol 1e-5 an element
// of 0 may be off by 1e-5, an element of 100 by about 1e-3. A tol of 0 demands exact equality.
void expectNear(const matrix4& m, const glm::mat4& g, float tol, const char* what) {
    const float* e = glm::value_ptr(g);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], e[i], tol * (1 + std::fabs(e[i]))) << what << " element " << i;
}

// Scale applies first, then rotation, then translation. With scale 2, a quarter turn about Z and a
// move of (10, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), then (0, 2, 0), then (10, 2, 0).
glm::mat4 trs(const glm::vec3& t, const glm::quat& q, const glm::vec3& s) {
    return glm::translate(glm::mat4(1), t) * glm::mat4_cast(q) * glm::scale(glm::mat4(1), s);
}

// Records the calls the walks make.
class WalkNode : public TestNode {
public:
    // The trace is borrowed, so it must outlive the node.
    WalkNode(const char* name, Trace* trace) : TestNode(name, {}, nullptr), trace_(trace) {}
    void onAnimate(float t) override {
        // The entry is written before the base call, so the trace shows the order in which nodes
        // are entered.
        trace_->push_back(std::string("a:") + getName());
        ISceneNode::onAnimate(t);
    }
    void onPostAnimate(float t) override {
        trace_->push_back(std::string("p:") + getName());
        ISceneNode::onPostAnimate(t);
    }
    bool refreshAbsoluteTransformation() override {
        trace_->push_back(std::string("r:") + getName());
        // The real refresh still runs and its result goes back to the walk, so recording does not
        // alter what the walk sees.
        return ISceneNode::refreshAbsoluteTransformation();
    }

private:
    Trace* trace_;
};

} // namespace

// The flag word drops from 0x3518 to 0x3118 when the transformed box is first read: bit 0x400
// means the box is still to be computed. Until then cachedBox() stays empty, while the absolute
// translation is right from the start.
TEST(SceneNodeTransform, NewNodeHasItsTranslationAndFlagsAndAnEmptyBoxUntilAsked) {
    RefPtr<TestNode> node(new TestNode("n", {1, 2, 3}));
    const matrix4& abs = node->getAbsoluteTransformation();
    EXPECT_EQ(abs.getTranslation(), vector3d(1, 2, 3));
    EXPECT_FALSE(abs.getDefinitelyIdentityMatrix());
    EXPECT_EQ(node->getFlags(), 0x3518u);
    EXPECT_TRUE(node->cachedBox().isEmpty());

    // The local box reaches from -1 to 1 on each axis, so moving it by (1, 2, 3) gives (0, 1, 2)
    // to (2, 3, 4).
    EXPECT_EQ(node->getTransformedBoundingBox(), box3d(vector3d(0, 1, 2), vector3d(2, 3, 4)));
    EXPECT_EQ(node->getFlags(), 0x3118u);
    box3d copy;
    node->copyTransformedBoundingBox(0, copy);
    EXPECT_EQ(copy, box3d(vector3d(0, 1, 2), vector3d(2, 3, 4)));
}

TEST(SceneNodeTransform, SettersOnlyMarkAndTheRefreshFlagsTheChildren) {
    struct Case {
        const char* setter;
        // Each setter has its own dirty bit, 0x80, 0x40 or 0x20, and sets the shared changed bit
        // 0x100 with it.
        uint32_t bits;
    } cases[] = {{"position", 0x180}, {"rotation", 0x140}, {"scale", 0x120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        RefPtr<TestNode> parent(new TestNode("p")), child(new TestNode("c"));
        parent->addChild(child.get());
        // The walk clears the bits that new nodes start with. Without it, the bits found later
        // could be left over from construction instead of coming from the setter.
        parent->updateAbsoluteTransformation(1);
        // A copy is needed here, since the getter returns a reference and the later comparisons
        // would otherwise compare the matrix with itself.
        const matrix4 before = parent->getAbsoluteTransformation();
        const uint32_t flags = parent->getFlags();
        ASSERT_EQ(flags & 0x1E0, 0u);
        ASSERT_EQ(child->getFlags() & 0x100, 0u);

        if (c.setter[0] == 'p') parent->setPosition({4, 5, 6});
        // A quarter turn about Z: the half angle is 45 degrees, whose sine and cosine are both
        // sqrt(0.5).
        if (c.setter[0] == 'r') parent->setRotation(quaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)));
        if (c.setter[0] == 's') parent->setScale({2, 2, 2});
        // Comparing the whole word also shows that the setter touches no other bit.
        EXPECT_EQ(parent->getFlags(), flags | c.bits);
        EXPECT_TRUE(parent->getAbsoluteTransformation().equals(before));

        // With argument 0 just this node is refreshed. The child is not recomputed; it receives
        // 0x100, so that a later walk knows its parent has moved.
        parent->updateAbsoluteTransformation(0);
        EXPECT_FALSE(parent->getAbsoluteTransformation().equals(before));
        EXPECT_EQ(child->getFlags() & 0x100, 0x100u);
        // A single refresh leaves the node's own changed bit to the walks.
        EXPECT_EQ(parent->getFlags() & 0x1E0, 0x100u);
    }
}

TEST(SceneNodeTransform, WalkClearsTheChangedBitAndAnInactiveNodeKeepsItsSubtree) {
    RefPtr<TestNode> root(new TestNode("r")), a(new TestNode("a", {1, 0, 0})), b(new TestNode("b", {0, 1, 0})),
        c(new TestNode("c", {0, 0, 1}));
    root->addChild(a.get());
    a->addChild(b.get());
    root->addChild(c.get());
    // The result counts visited nodes, here root, a, b and c.
    EXPECT_EQ(root->updateAbsoluteTransformation(1), 4u);
    for (TestNode* n : {root.get(), a.get(), b.get(), c.get()}) EXPECT_EQ(n->getFlags() & 0x100, 0u) << n->getName();
    EXPECT_EQ(b->getAbsolutePosition(), vector3d(1, 1, 0));

    a->setFlag(ISceneNode::EFlagActive, false);
    root->setPosition({10, 0, 0});
    const matrix4 aBefore = a->getAbsoluteTransformation(), bBefore = b->getAbsoluteTransformation();
    // The inactive node a is counted although it is not refreshed, and b below it is never
    // reached: root, a and c make 3.
    EXPECT_EQ(root->updateAbsoluteTransformation(1), 3u);
    EXPECT_TRUE(a->getAbsoluteTransformation().equals(aBefore));
    EXPECT_TRUE(b->getAbsoluteTransformation().equals(bBefore));
    EXPECT_EQ(c->getAbsolutePosition(), vector3d(10, 0, 1));
    EXPECT_EQ(a->getFlags() & 0x100, 0x100u);  // skipped: the parent's change stays pending
    EXPECT_EQ(root->getFlags() & 0x100, 0u);

    // Active again, the subtree catches up with the move it missed; so does a hidden subtree
    // once it is shown.
    a->setFlag(ISceneNode::EFlagActive, true);
    // The root has not moved since the last walk. The bit still pending on a is what makes it
    // recompute, and b follows: 10 + 1 along X, 1 along Y.
    root->updateAbsoluteTransformation(1);
    EXPECT_EQ(b->getAbsolutePosition(), vector3d(11, 1, 0));
    a->setVisible(false);
    root->setPosition({20, 0, 0});
    // The animate walk refreshes transformations too, but passes over a because it is hidden and
    // still has the skip bit 0x2000 that new nodes start with.
    root->onAnimateSubtree(16);
    EXPECT_EQ(b->getAbsolutePosition(), vector3d(11, 1, 0));
    a->setVisible(true);
    root->updateAbsoluteTransformation(1);
    EXPECT_EQ(b->getAbsolutePosition(), vector3d(21, 1, 0));
}

TEST(SceneNodeTransform, SkipRulesOfEachWalk) {
    // root -> m -> leaf; m takes each state; the walks record what they call.
    enum Walk { Transform, Animate, PostAnimate };
    // The bits cleared on m are 0x8 for visible, 0x1000 for active and 0x2000 for skipping when
    // hidden. A skipped m still counts as visited, hence 2 with no call recorded for it. Clearing
    // the skip bit lets the transform and animate walks through a hidden node, but not the
    // post-animate walk. Being inactive stops the transform walk alone; the animate walk still
    // refreshes such a node.
    struct Case {
        const char* state;
        uint32_t set, clear;
        Walk walk;
        const char* calls;
        uint32_t visited;
    } cases[] = {
        {"plain", 0, 0, Transform, "r:root r:m r:leaf", 3},
        {"plain", 0, 0, Animate, "a:root r:root a:m r:m a:leaf r:leaf", 3},
        {"plain", 0, 0, PostAnimate, "p:root p:m p:leaf", 3},
        {"hidden", 0, 0x8, Transform, "r:root", 2},
        {"hidden", 0, 0x8, Animate, "a:root r:root", 2},
        {"hidden", 0, 0x8, PostAnimate, "p:root", 2},
        {"hidden, no skip bit", 0, 0x2008, Transform, "r:root r:m r:leaf", 3},
        {"hidden, no skip bit", 0, 0x2008, Animate, "a:root r:root a:m r:m a:leaf r:leaf", 3},
        {"hidden, no skip bit", 0, 0x2008, PostAnimate, "p:root", 2},
        {"inactive", 0, 0x1000, Transform, "r:root", 2},
        {"inactive", 0, 0x1000, Animate, "a:root r:root a:m r:m a:leaf r:leaf", 3},
        {"inactive", 0, 0x1000, PostAnimate, "p:root p:m p:leaf", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " walk " + std::to_string(int(c.walk)));
        // Declared before the nodes, so it is destroyed after them and their pointers to it stay
        // valid.
        Trace trace;
        RefPtr<WalkNode> root(new WalkNode("root", &trace)), m(new WalkNode("m", &trace)),
            leaf(new WalkNode("leaf", &trace));
        root->addChild(m.get());
        m->addChild(leaf.get());
        // setFlags takes the whole word, so the new value is built from the current one to keep
        // the other bits.
        m->setFlags((m->getFlags() | c.set) & ~c.clear);
        // Drops anything recorded while the tree was built, leaving the calls of the walk alone.
        trace.clear();
        uint32_t visited = 0;
        if (c.walk == Transform) visited = root->updateAbsoluteTransformation(1);
        if (c.walk == Animate) visited = root->onAnimateSubtree(16);
        if (c.walk == PostAnimate) visited = root->onPostAnimateSubtree(16);
        std::string calls;
        for (const std::string& t : trace) calls += (calls.empty() ? "" : " ") + t;
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(visited, c.visited);
    }
}

// Animators run in the order they were added. The walks still call onAnimate and onPostAnimate on
// an inactive node, as the skip rules above show, so it is the animators that are held back, not
// the node's own calls.
TEST(SceneNodeTransform, AnimatorsRunOnlyWhileActive) {
    Trace trace;
    RefPtr<TestNode> node(new TestNode("n"));
    RefPtr<RecordingAnimator> a(new RecordingAnimator("a", &trace)), b(new RecordingAnimator("b", &trace));
    node->addAnimator(a.get());
    node->addAnimator(b.get());
    trace.clear();
    node->onAnimateSubtree(16);
    node->onPostAnimateSubtree(1000);
    EXPECT_EQ(trace, (Trace{"animate a n 16", "animate b n 16", "post a 1000", "post b 1000"}));
    trace.clear();
    node->setFlag(ISceneNode::EFlagActive, false);
    node->onAnimateSubtree(16);
    node->onPostAnimateSubtree(1000);
    EXPECT_TRUE(trace.empty());
}

TEST(SceneNodeTransform, RelativeMatrixIsTranslationRotationScale) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.2f, 5.0f), move(-100, 100);
    for (int n = 0; n < 50; ++n) {
        quaternion q;
        q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
        const vector3d t(move(rng), move(rng), move(rng)), s(scale(rng), scale(rng), scale(rng));
        RefPtr<TestNode> node(new TestNode("n"));
        node->setPosition(t);
        node->setRotation(q);
        node->setScale(s);
        // glm::quat takes W first, whereas quaternion lists it last, so the components must be
        // reordered here.
        const glm::mat4 expected = trs({t.X, t.Y, t.Z}, glm::quat(q.W, q.X, q.Y, q.Z), {s.X, s.Y, s.Z});
        expectNear(node->getRelativeTransformation(), expected, 1e-5f, "relative");
        // Reading the relative matrix rebuilds it and clears the three dirty bits. The mask leaves
        // out 0x100, which belongs to the absolute matrix and the walks.
        EXPECT_EQ(node->getFlags() & 0xE0, 0u);

        // Only the position changes: the 3x3 part is kept as it was.
        const matrix4 before = node->getRelativeTransformation();
        node->setPosition({1, 2, 3});
        const matrix4& after = node->getRelativeTransformation();
        // Exact equality is intended: elements 0 to 11 are the first three columns, and
        // recomputing them could change the last digits.
        for (int i = 0; i < 12; ++i) EXPECT_EQ(after[i], before[i]);
        EXPECT_EQ(after.getTranslation(), vector3d(1, 2, 3));
    }
}

TEST(SceneNodeTransform, RelativeTransformationGivesBackPositionScaleAndRotation) {
    std::mt19937 rng(4);
    // Scales stay positive because a column's length gives the size of a scale but not its sign,
    // so a negative scale could not be recovered uniquely.
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.3f, 3.0f), move(-100, 100);
    for (int n = 0; n < 100; ++n) {
        quaternion q;
        q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
        const vector3d t(move(rng), move(rng), move(rng)), s(scale(rng), scale(rng), scale(rng));
        const matrix4 m = fromGlm(trs({t.X, t.Y, t.Z}, glm::quat(q.W, q.X, q.Y, q.Z), {s.X, s.Y, s.Z}));

        RefPtr<TestNode> node(new TestNode("n"));
        // Clears the initial bits, so that the 0x100 checked at the end comes from
        // setRelativeTransformation.
        node->updateAbsoluteTransformation(1);
        node->setRelativeTransformation(m);
        // The position can be compared exactly, since it stands unchanged in the fourth column;
        // scale and rotation have to be computed and need a tolerance.
        EXPECT_EQ(node->getPosition(), t);
        EXPECT_NEAR(node->getScale().X, s.X, 1e-5f * s.X);
        EXPECT_NEAR(node->getScale().Y, s.Y, 1e-5f * s.Y);
        EXPECT_NEAR(node->getScale().Z, s.Z, 1e-5f * s.Z);
        const quaternion r = node->getRotation();
        // q and -q describe the same rotation, so the sign is aligned before the components are
        // compared. Without this, a correct result could fail with all four signs reversed.
        const float sign = r.dotProduct(q) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * r.X, q.X, 2e-5f) << n;
        EXPECT_NEAR(sign * r.Y, q.Y, 2e-5f) << n;
        EXPECT_NEAR(sign * r.Z, q.Z, 2e-5f) << n;
        EXPECT_NEAR(sign * r.W, q.W, 2e-5f) << n;
        EXPECT_NEAR(r.dotProduct(r), 1.0f, 1e-6f);
        // The matrix itself is kept; the setters' bits are set and the dirty ones cleared.
        EXPECT_TRUE(node->getRelativeTransformation().equals(m));
        EXPECT_EQ(node->getFlags() & 0x1E0, 0x100u);
    }
}

TEST(SceneNodeTransform, AbsoluteTransformationUnderAParent) {
    // Under a translated parent.
    RefPtr<TestNode> parent(new TestNode("p", {10, 0, 0})), child(new TestNode("c")), grandchild(new TestNode("g"));
    parent->addChild(child.get());
    child->addChild(grandchild.get());
    parent->updateAbsoluteTransformation(1);
    const uint32_t flags = child->getFlags();
    // The parent stands at x = 10, so an absolute x of 12 leaves a relative position of 2.
    child->setAbsoluteTransformation(matrix4::translation({12, 0, 0}));
    EXPECT_EQ(child->getPosition(), vector3d(2, 0, 0));
    EXPECT_EQ(child->getScale(), vector3d(1, 1, 1));
    EXPECT_EQ(child->getRotation(), quaternion(0, 0, 0, 1));
    EXPECT_EQ(child->getAbsolutePosition(), vector3d(12, 0, 0));
    // The child has no work pending, as both its matrices are already up to date. The change is
    // passed on to the grandchild instead.
    EXPECT_EQ(child->getFlags(), flags);
    EXPECT_EQ(grandchild->getFlags() & 0x100, 0x100u);

    // Under a rotated, scaled parent: relative = inverse(parent) * m.
    std::mt19937 rng(8);
    // Scales between 0.5 and 2 keep the parent well away from singular, so the inverse loses
    // little precision.
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.5f, 2.0f), move(-20, 20);
    for (int n = 0; n < 50; ++n) {
        const glm::mat4 p = trs({move(rng), move(rng), move(rng)},
                                glm::quat(glm::vec3(angle(rng), angle(rng), angle(rng))), {scale(rng), scale(rng), scale(rng)});
        const glm::mat4 m = trs({move(rng), move(rng), move(rng)},
                                glm::quat(glm::vec3(angle(rng), angle(rng), angle(rng))), {scale(rng), scale(rng), scale(rng)});
        RefPtr<TestNode> top(new TestNode("top")), node(new TestNode("n"));
        top->addChild(node.get());
        top->setAbsoluteTransformation(fromGlm(p));
        node->setAbsoluteTransformation(fromGlm(m));
        const glm::mat4 relative = glm::inverse(p) * m;
        // The tolerance is wider than in the test without a parent, because rounding from the
        // inverse and the product adds up.
        expectNear(node->getRelativeTransformation(), relative, 2e-4f, "relative");
        // A rotated parent with uneven scale can put shear into the relative matrix, which
        // position, rotation and scale cannot express. The test therefore checks the matrix and
        // the position, and leaves rotation and scale out.
        EXPECT_NEAR(node->getPosition().X, relative[3][0], 2e-3f);
        EXPECT_NEAR(node->getPosition().Y, relative[3][1], 2e-3f);
        EXPECT_NEAR(node->getPosition().Z, relative[3][2], 2e-3f);
        // Zero tolerance: the absolute matrix is kept exactly as given, not recomposed from the
        // parent and the relative part.
        expectNear(node->getAbsoluteTransformation(), m, 0, "absolute");
    }
}

// With no inverse for the parent, no relative matrix can be derived. The absolute matrix is still
// taken and the grandchild still flagged, but the child's position, scale and relative matrix stay
// as they were, so the two matrices no longer agree through the parent.
TEST(SceneNodeTransform, SingularParentKeepsTheRelativePartAndLogs) {
    kztest::ScopedLogger log;
    RefPtr<TestNode> parent(new TestNode("p")), child(new TestNode("c", {1, 2, 3})), grandchild(new TestNode("g"));
    parent->addChild(child.get());
    child->addChild(grandchild.get());
    // A zero scale on X makes the determinant 0.
    parent->setScale({0, 1, 1});
    parent->updateAbsoluteTransformation(1);
    const matrix4 relative = child->getRelativeTransformation();

    const matrix4 m = matrix4::translation({5, 5, 5});
    child->setAbsoluteTransformation(m);
    EXPECT_TRUE(child->getAbsoluteTransformation().equals(m));
    EXPECT_TRUE(child->getRelativeTransformation().equals(relative));
    EXPECT_EQ(child->getPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(child->getScale(), vector3d(1, 1, 1));
    EXPECT_EQ(grandchild->getFlags() & 0x100, 0x100u);
    EXPECT_TRUE(log->contains("singular", ELL_WARNING));
}
