// The small node types: empty, root, mesh and camera interfaces, text.
#include "SceneManagerTestKit.h"

#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CTextSceneNode.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarra;
using namespace scenetest;

namespace {

// The overrides do nothing or return null, so the tests meet the behaviour of IMeshSceneNode
// itself, such as its shadow flag and its culling data.
class MeshNode : public IMeshSceneNode {
public:
    MeshNode() : IMeshSceneNode(0, {}, {}, {1, 1, 1}) {}
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return box_; }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    void setMesh(IMesh*) override {}
    RefPtr<IMesh> getMesh() const override { return nullptr; }

private:
    box3d box_;
};

// Keeps the last node and argument it was given, not a count. The argument starts at -1 so that a
// visit with argument 0 can be told from no visit.
class CountingVisitor : public ICullingVisitor {
public:
    void visit(ISceneNode* node, intptr_t argument) override {
        visited = node;
        // The parameter hides the field of the same name, so this-> is required.
        this->argument = argument;
    }
    ISceneNode* visited = nullptr;
    intptr_t argument = -1;
};

} // namespace

TEST(EmptySceneNode, BoxMovesWithTheNodeAndACloneBelongsNowhere) {
    ManagerScene s;
    RefPtr<CEmptySceneNode> parent(new CEmptySceneNode(3));
    s.root()->addChild(parent.get());
    RefPtr<CEmptySceneNode> node(new CEmptySceneNode(4));
    parent->addChild(node.get());
    parent->setPosition({10, 0, 0});
    node->setPosition({0, 5, 0});
    node->setScale({2, 1, 1});
    // Brings the absolute matrices up to date after the setters, which do no more than mark the
    // nodes.
    s.root()->updateAbsoluteTransformation(1);
    EXPECT_EQ(node->getType(), uint32_t(ESNT_EMPTY));
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1)));
    // X runs from -1 to 1, doubled to -2 to 2 and moved by the parent's 10 to 8 to 12. Y moves by
    // 5 to 4 to 6, and Z is unchanged.
    EXPECT_EQ(node->getTransformedBoundingBox(), box3d(vector3d(8, 4, -1), vector3d(12, 6, 1)));

    RefPtr<ISceneNode> copy = node->clone();
    EXPECT_EQ(copy->getType(), uint32_t(ESNT_EMPTY));
    EXPECT_EQ(copy->getID(), 4);
    // The clone keeps type, ID and box but neither parent nor manager, although the source has
    // both. Adding it to a parent gives it that parent's manager.
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->getSceneManager(), nullptr);
    EXPECT_EQ(copy->getBoundingBox(), node->getBoundingBox());
    parent->addChild(copy.get());
    EXPECT_EQ(copy->getSceneManager(), s.manager.get());
}

TEST(SceneNodeInterfaces, ShadowReceiverCullingDataAndCameraRotation) {
    RefPtr<MeshNode> mesh(new MeshNode());
    RefPtr<TestNode> plain(new TestNode("plain"));
    const uint32_t plainFlags = plain->getFlags();
    mesh->setShadowReceiver(true);
    plain->setShadowReceiver(true);
    EXPECT_EQ(mesh->getFlags() & 0x4000, 0x4000u);
    // The plain node ignores the shadow setter: its whole flag word is as before, while the mesh
    // node turns bit 0x4000 on and off.
    EXPECT_EQ(plain->getFlags(), plainFlags);
    mesh->setShadowReceiver(false);
    EXPECT_EQ(mesh->getFlags() & 0x4000, 0u);

    CountingVisitor visitor;
    // The plain node does not call the visitor at all, so visited is still null.
    plain->getCullingData(&visitor);
    EXPECT_EQ(visitor.visited, nullptr);
    mesh->getCullingData(&visitor);
    EXPECT_EQ(visitor.visited, mesh.get());
    EXPECT_EQ(visitor.argument, 0);

    Trace trace;
    RefPtr<SmallCamera> camera(new SmallCamera("c", &trace));
    camera->setAutomaticCulling(2);
    // The camera does not take up the culling mode 2 it was given and reports 0.
    EXPECT_EQ(camera->getAutomaticCulling(), 0u);
    EXPECT_FALSE(camera->isOrthogonal());
    EXPECT_TRUE(camera->enabled);
    camera->getCullingData(&visitor);
    // The visitor still held the mesh from the earlier call, so finding the camera here proves a
    // new visit.
    EXPECT_EQ(visitor.visited, camera.get());

}

TEST(SceneNodeInterfaces, CameraRotationFromEulerRadians) {
    struct Case {
        // A rotation by an angle about one axis has the sine of half the angle on that axis and
        // the cosine in W. For 1.5707963 the half angle is 45 degrees, giving 0.7071068 for both.
        // The signs are compared as they are, so a negated quaternion would fail.
        vector3d radians;
        quaternion expected;
    } cases[] = {
        {{0, 1.5707963f, 0}, {0, 0.7071068f, 0, 0.7071068f}},
        {{1.5707963f, 0, 0}, {0.7071068f, 0, 0, 0.7071068f}},
        {{0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        RefPtr<SmallCamera> camera(new SmallCamera("c", nullptr, {}, c.radians));
        const quaternion q = camera->getRotation();
        EXPECT_NEAR(q.X, c.expected.X, 1e-6f);
        EXPECT_NEAR(q.Y, c.expected.Y, 1e-6f);
        EXPECT_NEAR(q.Z, c.expected.Z, 1e-6f);
        EXPECT_NEAR(q.W, c.expected.W, 1e-6f);
    }
}

TEST(TextSceneNode, RegistersEveryFrameAndDrawsCentredWhereTheCameraSeesIt) {
    ManagerScene s;
    s.driver->setViewportSize(800, 600);
    s.camera->setPosition({0, 0, 10});
    // Without a font: registered in the transparent pass, nothing drawn.
    RefPtr<CTextSceneNode> silent(new CTextSceneNode(1, nullptr, s.manager->getCollisionManager(), {0, 0, 0}, nullptr,
                                                     color(9, 0, 0, 255)));
    s.root()->addChild(silent.get());
    EXPECT_EQ(silent->getType(), uint32_t(ESNT_TEXT));
    EXPECT_TRUE(silent->getText().empty());
    EXPECT_TRUE(silent->getBoundingBox().isEmpty());
    EXPECT_EQ(silent->clone(), nullptr);
    // The second frame shows that the list is rebuilt each time: without a reset it would hold two
    // entries.
    for (int frame = 0; frame < 2; ++frame) {
        s.root()->updateAbsoluteTransformation(1);
        // The steps of a frame are run one by one, so that the transparent list can be inspected
        // between registration and rendering.
        s.manager->drawInit(s.driver.get());
        s.manager->setupCamera();
        s.manager->registerSceneNodes(nullptr);
        ASSERT_EQ(s.manager->getTransparentList().size(), 1u) << frame;
        EXPECT_EQ(s.manager->getTransparentList()[0].Node, silent.get());
        s.manager->renderLists(s.driver.get(), true);
    }
    // Takes the first text out of the scene, so that the next drawing involves just the one with a
    // font.
    silent->remove();

    // With a font: the text centred on the projected point (the camera 10 units behind, a
    // 90-degree view: (2.5, 0, 0) lands at x = 400 + 400 * 0.25).
    RefPtr<RecordingFont> font(new RecordingFont());
    RefPtr<CTextSceneNode> text(new CTextSceneNode(2, font.get(), s.manager->getCollisionManager(), {2.5f, 0, 0},
                                                   L"hello", color(7, 0, 0, 255)));
    // One reference is held by the local pointer and one by the text node.
    EXPECT_EQ(font->getReferenceCount(), 2);
    s.root()->addChild(text.get());
    s.root()->updateAbsoluteTransformation(1);
    s.manager->drawAll(nullptr, false, true);
    ASSERT_EQ(font->lines.size(), 1u);
    // The centre of an 800 by 600 view is (400, 300). At distance 10 the offset 2.5 is a quarter
    // of the half width, so x = 400 + 100 = 500. The rectangle is one pixel in size, so it serves
    // as the point to centre on.
    EXPECT_EQ(font->lines[0], "hello at 500,300-501,301 colour 7 centred 11 clip 0");
    EXPECT_EQ(s.manager->getCollisionManager()->projectToScreen({2.5f, 0, 0}), vector2di(500, 300));
    // Behind the camera; without a camera.
    EXPECT_EQ(s.manager->getCollisionManager()->projectToScreen({0, 0, 20}), vector2di(-10000, -10000));
    text->setText(L"bye");
    text->setTextColour(color(1, 0, 0, 255));
    s.manager->setActiveCamera(nullptr);
    // A missing camera gives -1000, a point behind the camera -10000, so callers can tell the two
    // cases apart. The camera stands at z = 10 and looks towards smaller z, which puts z = 20
    // behind it.
    EXPECT_EQ(s.manager->getCollisionManager()->projectToScreen({0, 0, 0}), vector2di(-1000, -1000));
    EXPECT_EQ(text->getText(), L"bye");
    text->remove();
    // Both the scene's reference and this one must go before the node is destroyed and gives up
    // its hold on the font, bringing the count back to 1.
    text = nullptr;
    EXPECT_EQ(font->getReferenceCount(), 1);
}
