// Scene node attributes, the subtree searches and cloning.
#include "SceneTestKit.h"

#include "RecordingLogger.h"

#include "quarra/io/CAttributes.h"
#include "quarra/io/SAttributeOptions.h"
#include "quarra/scene/ITriangleSelector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarra;
using namespace scenetest;

namespace {

// A node with a source id and a scope id, as scene-file nodes have.
class SourceNode : public TestNode {
public:
    // Keeps the two pointers without copying the text, so the strings must outlive the node; the
    // tests pass literals.
    SourceNode(const char* name, const char* uid, const char* scope) : TestNode(name), uid_(uid), scope_(scope) {}
    const char* getUID() const override { return uid_; }
    const char* getScopeID() const override { return scope_; }

private:
    const char* uid_;
    const char* scope_;
};

// A selector without triangles, enough for the cloning test, which compares only its address.
class NoSelector : public ITriangleSelector {
public:
    int32_t getTriangleCount() const override { return 0; }
    void getTrianglesInBox(triangle3d*, int32_t, int32_t& outCount, const box3d&, const matrix4*) const override {
        // The count is the only result of the call, so it has to be written even when there is
        // nothing to deliver.
        outCount = 0;
    }
};

// Names in index order, so that one comparison covers presence, absence and order.
std::vector<std::string> attributeNames(const CAttributes& a) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < a.getAttributeCount(); ++i) names.push_back(a.getAttributeName(i));
    return names;
}

} // namespace

TEST(SceneNodeAttributes, RoundTripOfTheCommonState) {
    Trace trace;
    RefPtr<RecordingCuller> culler(new RecordingCuller(&trace));
    RefPtr<CSceneManager> manager = makeManager(culler.get());
    RefPtr<TestNode> parent(new TestNode("parent")), node(new TestNode("Node 1", {1, 2, 3}));
    parent->setSceneManager(manager.get());
    parent->addChild(node.get());
    node->setID(77);
    // Of unit length, as 4 x 0.25 = 1. The negative Y makes a lost sign visible in the comparison
    // after the read.
    const quaternion q(0.5f, -0.5f, 0.5f, 0.5f);
    node->setRotation(q);
    node->setScale({2, 3, 4});
    node->setAutomaticCulling(2);
    node->setIsDebugObject(true);
    node->setCameraOffset(5.5f);
    node->setRenderingLayer(9);

    // The node itself is never hidden, only its parent. The Visible entry holds the combined
    // state, so under a hidden parent it is written as false.
    for (bool hiddenParent : {false, true}) {
        SCOPED_TRACE(hiddenParent);
        parent->setVisible(!hiddenParent);
        RefPtr<CAttributes> out(new CAttributes());
        node->serializeAttributes(out.get(), nullptr);
        // The list is compared whole, which also proves that the camera offset of 5.5 and the
        // layer 9 are not written when the options are null.
        EXPECT_EQ(attributeNames(*out), (std::vector<std::string>{"Type", "Name", "UID", "ScopeID", "Id", "Position",
                                                                  "Rotation", "Scale", "Visible", "AutomaticCulling",
                                                                  "IsDebugObject"}));
        EXPECT_EQ(out->getString("Type"), "tstn");
        EXPECT_EQ(out->getBool("Visible"), !hiddenParent);
        EXPECT_EQ(std::string(out->getEnumLiteral("AutomaticCulling")), "frustum_box");

        // Starts with another name and position, so that matching values must come from the
        // attributes and not from construction.
        RefPtr<TestNode> back(new TestNode("other", {9, 9, 9}));
        back->deserializeAttributes(out.get(), nullptr);
        EXPECT_STREQ(back->getName(), "Node 1");
        EXPECT_EQ(back->getID(), 77);
        EXPECT_EQ(back->getPosition(), vector3d(1, 2, 3));
        EXPECT_EQ(back->getRotation(), q);
        EXPECT_EQ(back->getScale(), vector3d(2, 3, 4));
        EXPECT_EQ(back->getAutomaticCulling(), 2u);
        EXPECT_TRUE(back->isDebugObject());
        // The node read back has no parent, so false here means that its own visible state was
        // cleared: the parent's hiding has become the node's.
        EXPECT_EQ(back->isVisible(), !hiddenParent);
        // Not editor mode: the drawing parameters stay.
        EXPECT_EQ(back->getCameraOffset(), 0.0f);
        EXPECT_EQ(back->getRenderingLayer(), 0);
        // The absolute matrix follows at once.
        EXPECT_EQ(back->getAbsolutePosition(), vector3d(1, 2, 3));
    }
}

TEST(SceneNodeAttributes, EditorModeAddsTheDrawingParameters) {
    RefPtr<TestNode> node(new TestNode("n"));
    node->setCameraOffset(-2.5f);
    node->setRenderingLayer(-4);
    SAttributeOptions editor;
    editor.mode = SAttributeOptions::EAM_EDITOR;
    SAttributeOptions plain;

    RefPtr<CAttributes> out(new CAttributes());
    node->serializeAttributes(out.get(), &plain);
    EXPECT_FALSE(out->existsAttribute("Camera Offset"));
    EXPECT_FALSE(out->existsAttribute("Rendering Layer"));
    // Empties the set so that the checks below see only what the editor-mode call wrote.
    out->clear();
    node->serializeAttributes(out.get(), &editor);
    EXPECT_EQ(out->getFloat("Camera Offset"), -2.5f);
    EXPECT_EQ(out->getInt("Rendering Layer"), -4);
    // The drawing parameters come after the common entries, with the layer last.
    EXPECT_EQ(attributeNames(*out).back(), "Rendering Layer");

    RefPtr<TestNode> back(new TestNode("b"));
    // The mode gates reading as well as writing. The set holds a Camera Offset of -2.5, yet the
    // plain options leave the node at 0, and only the editor options take it over.
    back->deserializeAttributes(out.get(), &plain);
    EXPECT_EQ(back->getCameraOffset(), 0.0f);
    back->deserializeAttributes(out.get(), &editor);
    EXPECT_EQ(back->getCameraOffset(), -2.5f);
    EXPECT_EQ(back->getRenderingLayer(), -4);

    // A null attribute set is accepted in both directions.
    node->serializeAttributes(nullptr, &editor);  // nothing
    node->deserializeAttributes(nullptr, &editor);
}

TEST(SceneNodeAttributes, RotationStoredAsEulerDegrees) {
    // The expected values are X, Y, Z, W built from half the angle. For 90 degrees about X, sin 45
    // = cos 45 = 0.7071068 gives X and W; for 180 degrees about Z, sin 90 = 1 and cos 90 = 0 give
    // Z = 1 and W = 0. No rotation is the identity with W = 1.
    struct Case {
        vector3d degrees;
        quaternion expected;
    } cases[] = {
        {{90, 0, 0}, {0.7071068f, 0, 0, 0.7071068f}},
        {{0, 90, 0}, {0, 0.7071068f, 0, 0.7071068f}},
        {{0, 0, 180}, {0, 0, 1, 0}},
        {{0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        RefPtr<CAttributes> in(new CAttributes());
        in->addVector3d("Rotation", c.degrees);
        RefPtr<TestNode> node(new TestNode("n"));
        node->deserializeAttributes(in.get(), nullptr);
        const quaternion r = node->getRotation();
        // A tolerance is needed because the angles pass through float trigonometry, where the
        // cosine of 90 degrees comes out close to zero but not exactly zero.
        EXPECT_NEAR(r.X, c.expected.X, 1e-6f);
        EXPECT_NEAR(r.Y, c.expected.Y, 1e-6f);
        EXPECT_NEAR(r.Z, c.expected.Z, 1e-6f);
        EXPECT_NEAR(r.W, c.expected.W, 1e-6f);
        EXPECT_EQ(node->getFlags() & 0x40, 0u);  // rebuilt by the refresh that ends the read
    }
}

TEST(SceneNodeAttributes, AbsentEntriesAndFourthCullingModeKeepTheNodesValues) {
    kztest::ScopedLogger log;
    RefPtr<TestNode> node(new TestNode("keep", {1, 2, 3}));
    node->setID(5);
    node->setAutomaticCulling(3);
    node->setScale({2, 2, 2});
    node->updateAbsoluteTransformation(1);
    // Taken after the update, when the rebuild bit 0x40 is settled. Each read ends with a refresh,
    // so a snapshot with that bit still pending would not match the flags afterwards.
    const uint32_t flags = node->getFlags();

    RefPtr<CAttributes> empty(new CAttributes());
    node->deserializeAttributes(empty.get(), nullptr);
    EXPECT_STREQ(node->getName(), "keep");
    EXPECT_EQ(node->getID(), 5);
    EXPECT_EQ(node->getPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(node->getScale(), vector3d(2, 2, 2));
    EXPECT_EQ(node->getRotation(), quaternion());
    // Comparing the whole flag word covers the culling mode, the visibility bits and the debug bit
    // in one go.
    EXPECT_EQ(node->getFlags(), flags);

    // Neither literal changes the node: the two culling bits stay at 3, and a warning that
    // contains the literal is logged.
    for (const char* mode : {"frustum_box_3", "frustum_cone"}) {
        SCOPED_TRACE(mode);
        log->clear();
        RefPtr<CAttributes> in(new CAttributes());
        in->addEnum("AutomaticCulling", mode, ISceneNode::getCullingModeNames());
        node->deserializeAttributes(in.get(), nullptr);
        EXPECT_EQ(node->getFlags(), flags);
        EXPECT_TRUE(log->contains(mode, ELL_WARNING));
    }
    RefPtr<CAttributes> in(new CAttributes());
    in->addEnum("AutomaticCulling", "false", ISceneNode::getCullingModeNames());
    node->deserializeAttributes(in.get(), nullptr);
    // The culling mode sits in the two lowest flag bits. The literal "false" is mode 0, so those
    // bits go from 3 to 0 and all others stay.
    EXPECT_EQ(node->getFlags(), flags & ~3u);
}

TEST(SceneNodeSearches, FindFromTheStartDownwards) {
    // The tree is Top with the children Alpha and Gamma, and Beta below Alpha. Top and Alpha share
    // a scope id, and Alpha and Gamma will share the id 2, so those searches have two matches and
    // show which one comes first.
    RefPtr<SourceNode> top(new SourceNode("Top", "uid-top", "scope")), a(new SourceNode("Alpha", "#A1", "scope")),
        b(new SourceNode("Beta", "#B1", "Other")), c(new SourceNode("Gamma\xC3\x89", "#c1", "third"));
    top->addChild(a.get());
    a->addChild(b.get());
    top->addChild(c.get());
    top->setID(1);
    a->setID(2);
    b->setID(3);
    c->setID(2);

    // The searches run while this table is initialised; the loop below only compares. ASCII
    // letters match regardless of case, so "bETA" finds Beta. Bytes outside ASCII must be equal:
    // C3 89 and C3 A9 are the upper and lower case of the same letter in UTF-8 and do not match.
    struct Case {
        const char* what;
        ISceneNode* start;
        RefPtr<ISceneNode> found;
        ISceneNode* expected;
    } cases[] = {
        {"name, other case", top.get(), top->findNodeByName("bETA"), b.get()},
        {"name, non-ASCII bytes exact", top.get(), top->findNodeByName("GAMMA\xC3\x89"), c.get()},
        {"name, non-ASCII bytes differ", top.get(), top->findNodeByName("Gamma\xC3\xA9"), nullptr},
        {"name, not above the start", b.get(), b->findNodeByName("alpha"), nullptr},
        {"name, start itself", a.get(), a->findNodeByName("ALPHA"), a.get()},
        {"scope id, first in pre-order", top.get(), top->findNodeByScopeID("SCOPE"), top.get()},
        {"scope id below", a.get(), a->findNodeByScopeID("other"), b.get()},
        {"uid", top.get(), top->findNodeByUID("#C1"), c.get()},
        {"uid missing", top.get(), top->findNodeByUID("#d1"), nullptr},
        {"id, first in pre-order", top.get(), top->findNodeById(2), a.get()},
        {"id, not above", b.get(), b->findNodeById(1), nullptr},
        {"type", top.get(), top->findNodeByType(makeSceneNodeType('t', 's', 't', 'n')), top.get()},
        {"type none", top.get(), top->findNodeByType(ESNT_EMPTY), nullptr},
        {"any type", b.get(), b->findNodeByType(ESNT_ANY), b.get()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.found.get(), c.expected) << c.what;

    // The type collection returns the nodes visited, not the nodes found.
    RefPtr<TestNode> empty(new TestNode("e", {}, nullptr, ESNT_EMPTY));
    // Added only after the table was filled, since the "type none" row relies on a tree without an
    // empty node.
    a->addChild(empty.get());
    SSceneNodeArray found;
    // All five nodes are visited, Top, Alpha, Beta, e and Gamma, while only e lands in the array.
    // The return value therefore cannot serve as the number of matches.
    EXPECT_EQ(top->findNodesByType(ESNT_EMPTY, found), 5u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].get(), empty.get());
    // Held by the test, by Alpha as its parent and by the result array.
    EXPECT_EQ(empty->getReferenceCount(), 3);
    found.clear();
    EXPECT_EQ(top->findNodesByType(ESNT_ANY, found), 5u);
    std::vector<std::string> order;
    for (auto& n : found) order.push_back(n->getName());
    // Pre-order: e is Alpha's last child, so it follows Beta and still precedes Gamma.
    EXPECT_EQ(order, (std::vector<std::string>{"Top", "Alpha", "Beta", "e", "Gamma\xC3\x89"}));
}

TEST(SceneNodeCloning, CloneCopiesMembersChildrenAndAnimatorsAndSharesCullingData) {
    Trace trace;
    RefPtr<RecordingCuller> culler(new RecordingCuller(&trace));
    RefPtr<CSceneManager> manager = makeManager(culler.get());
    RefPtr<TestNode> scene(new TestNode("scene"));
    scene->setSceneManager(manager.get());
    RefPtr<TestNode> source(new TestNode("src", {1, 2, 3}, &trace)), child(new TestNode("child", {}, &trace));
    scene->addChild(source.get());
    source->addChild(child.get());
    source->setID(12);
    source->setScale({2, 2, 2});
    source->setAutomaticCulling(1);
    source->setIsDebugObject(true);
    // Settles the matrix and the flags first, because the clone is compared with the source on
    // both.
    source->updateAbsoluteTransformation(1);
    // The slot takes any reference-counted object, so a plain node will do.
    RefPtr<IRefCounted> shared(new TestNode("culling data"));
    source->setSharedCullingData(shared.get());
    RefPtr<NoSelector> selector(new NoSelector());
    source->setTriangleSelector(selector.get());
    // The temporary RefPtr ends with the statement, which leaves the node as the animator's only
    // owner.
    source->addAnimator(RefPtr<RecordingAnimator>(new RecordingAnimator("a", &trace)).get());
    child->addAnimator(RefPtr<RecordingAnimator>(new RecordingAnimator("b", &trace)).get());
    // The baseline already includes the source's reference, so one more after cloning means that
    // the copy holds the same object.
    const int32_t sharedUses = shared->getReferenceCount();
    // Drops the entries of the setup, so that the trace shows the work of clone alone.
    trace.clear();

    RefPtr<ISceneNode> copy = source->clone();
    // The caller holds the only reference. The copy starts outside any scene, with neither parent
    // nor manager, even though its source has both.
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->getSceneManager(), nullptr);
    EXPECT_EQ(copy->getFlags(), source->getFlags());
    EXPECT_STREQ(copy->getName(), "src");
    EXPECT_EQ(copy->getID(), 12);
    EXPECT_EQ(copy->getScale(), vector3d(2, 2, 2));
    EXPECT_TRUE(copy->getAbsoluteTransformation().equals(source->getAbsoluteTransformation()));
    EXPECT_EQ(copy->getSharedCullingData(), shared.get());
    EXPECT_EQ(shared->getReferenceCount(), sharedUses + 1);
    EXPECT_EQ(copy->getTriangleSelector(), selector.get());

    // A borrowed pointer, valid for as long as the copy keeps this child.
    ISceneNode* childCopy = copy->getFirstChild();
    ASSERT_NE(childCopy, nullptr);
    EXPECT_NE(childCopy, child.get());
    EXPECT_STREQ(childCopy->getName(), "child");
    // Only the copied parent holds the child, so no reference is left over from the cloning.
    EXPECT_EQ(childCopy->getReferenceCount(), 1);
    EXPECT_EQ(childCopy->getSceneManager(), nullptr);
    EXPECT_EQ(copy->getChildren().size(), 1u);
    // The copies' animators were attached to the copies; no culler heard of it.
    EXPECT_EQ(trace, (Trace{"attach a' src", "attach b' child"}));
    EXPECT_EQ(copy->getAnimators().size(), 1u);

    // Joining a scene gives the copy its manager.
    scene->addChild(copy.get());
    // The manager reaches the whole joined subtree, not just the node that was added.
    EXPECT_EQ(childCopy->getSceneManager(), manager.get());
}
