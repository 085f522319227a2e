// The corona: its quad two units in front of the camera on the node's screen line, the spin by
// camera distance, the veto callback, the depth function put back, attributes, and materials
// found through the scene file's root, through a recording driver and a real camera.
#include "SceneManagerTestKit.h"

#include "quarra/collada/SColladaCorona.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CCoronaSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/SPrimitiveDescription.h"

#include "../video/MaterialRendererTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quarra;
using namespace scenetest;

namespace {

// Records draws and depth function changes.
class CoronaDriver : public SceneDriver {
public:
    using SceneDriver::SceneDriver;
    void drawPrimitives(CVertexStreams*, const SPrimitiveDescription& p, void*, RefPtr<IRefCounted>*) override {
        log.push_back("draw " + std::to_string(p.IndexCount) + " strip " +
                      std::to_string(p.PrimitiveType == EPT_TRIANGLE_STRIP) + " depth " + std::to_string(depth));
    }
    ECompareFunc getDepthFunc() const override { return depth; }
    void setDepthFunc(ECompareFunc f) override { depth = f; }
    ECompareFunc depth = ECF_LEQUAL;
    std::vector<std::string> log;
};

struct CoronaScene {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<CoronaDriver> driver{new CoronaDriver(&trace)};
    RefPtr<RecordingCuller> culler{new RecordingCuller(&trace)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr)};
    // The default lens: 72 degrees, 4/3, near 1, far 3000.
    RefPtr<CCameraSceneNode> camera{new CCameraSceneNode(1, {0, 0, 10}, {0, 0, 0}, false)};

    CoronaScene() {
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
        camera->setAspectRatio(4.0f / 3.0f);
    }
    ~CoronaScene() { manager->clear(); }

    RefPtr<CCoronaSceneNode> node(const SColladaCorona& record, const vector3d& at) {
        RefPtr<CCoronaSceneNode> n(new CCoronaSceneNode(driver.get(), &record, nullptr));
        n->setPosition(at);
        manager->getRootSceneNode()->addChild(n.get());
        return n;
    }
    // One frame: registration, then the lists drawn (the camera first, handing its matrices
    // to the driver).
    size_t frame() {
        manager->getRootSceneNode()->updateAbsoluteTransformation(1);
        manager->drawInit(driver.get());
        manager->registerSceneNodes(nullptr);
        const size_t entries = manager->getSolidList().size() + manager->getTransparentList().size();
        manager->renderLists(driver.get(), true);
        return entries;
    }
};

void expectNear(const vector3d& got, const vector3d& want, const std::string& what) {
    EXPECT_NEAR(got.X, want.X, 1e-4f) << what;
    EXPECT_NEAR(got.Y, want.Y, 1e-4f) << what;
    EXPECT_NEAR(got.Z, want.Z, 1e-4f) << what;
}

} // namespace

TEST(Corona, TheQuadLiesTwoUnitsBeforeTheCameraAndSpinsWithDistance) {
    const float pi = 3.14159265358979f;
    struct Case {
        const char* what;
        float spinFactor, spinOffset;
        vector3d corners[4];
    } cases[] = {
        {"no spin", 0, 0, {{4, -8, 8}, {4, 8, 8}, {-4, -8, 8}, {-4, 8, 8}}},
        {"a quarter turn", 0, pi / 2, {{8, 4, 8}, {-8, 4, 8}, {8, -4, 8}, {-8, -4, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoronaScene s;
        SColladaCorona record;
        record.Name = "glow";
        record.SpinFactor = c.spinFactor;
        record.SpinOffset = c.spinOffset;
        record.Width = 2;
        record.Height = 4;
        RefPtr<CCoronaSceneNode> n = s.node(record, {0, 0, 0});
        EXPECT_STREQ(n->getName(), "glow");
        EXPECT_EQ(s.frame(), 1u);
        for (int i = 0; i < 4; ++i) {
            expectNear(n->getVertices()[i].Position, c.corners[i], "corner " + std::to_string(i));
            expectNear(n->getVertices()[i].Normal, {0, 0, 1}, "normal");
        }
        // Drawn over everything, then the depth function is the one before.
        ASSERT_EQ(s.driver->log.size(), 1u);
        EXPECT_EQ(s.driver->log[0], "draw 4 strip 1 depth " + std::to_string(int(ECF_ALWAYS)));
        EXPECT_EQ(s.driver->depth, ECF_LEQUAL);
    }
}

TEST(Corona, SpinEitherWayGivesTheSameQuad) {
    std::vector<vector3d> quads[2];
    for (int k = 0; k < 2; ++k) {
        CoronaScene s;
        SColladaCorona record;
        record.SpinFactor = k == 0 ? 1.0f : -1.0f;
        record.Width = 1;
        record.Height = 3;
        RefPtr<CCoronaSceneNode> n = s.node(record, {3, 0, 0});
        s.frame();
        for (int i = 0; i < 4; ++i) quads[k].push_back(n->getVertices()[i].Position);
    }
    // The same four corners, whichever order the turn leaves them in.
    for (const vector3d& p : quads[0]) {
        bool found = false;
        for (const vector3d& q : quads[1]) found = found || p.getDistanceFrom(q) < 1e-4f;
        EXPECT_TRUE(found) << p.X << ", " << p.Y << ", " << p.Z;
    }
}

TEST(Corona, VetoDataZeroAndTheCameraPlane) {
    CoronaScene s;
    SColladaCorona record;
    record.Width = 2;
    record.Height = 4;
    RefPtr<CCoronaSceneNode> n = s.node(record, {1, 2, 3});

    // The veto sees the node's place and the camera's, and keeps the corona out of every list.
    struct Seen {
        float positions[6] = {};
        bool veto = true;
    } seen;
    n->setVisibilityCallback(
        [](const float p[6], void* data) {
            auto* s = static_cast<Seen*>(data);
            std::copy(p, p + 6, s->positions);
            return s->veto;
        },
        &seen);
    EXPECT_EQ(s.frame(), 0u);
    EXPECT_TRUE(s.driver->log.empty());
    const float expected[6] = {1, 2, 3, 0, 0, 10};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seen.positions[i], expected[i]) << i;
    seen.veto = false;
    EXPECT_EQ(s.frame(), 1u);
    EXPECT_EQ(s.driver->log.size(), 1u);

    // Data 0 moves the quad but draws nothing, and leaves the depth function alone.
    s.driver->log.clear();
    n->setPosition({0, 0, 0});
    s.manager->getRootSceneNode()->updateAbsoluteTransformation(1);
    n->render(0);
    EXPECT_TRUE(s.driver->log.empty());
    EXPECT_EQ(s.driver->depth, ECF_LEQUAL);
    expectNear(n->getVertices()[0].Position, {4, -8, 8}, "moved");

    // On the camera's plane the clip z is 0 under a projection that keeps view z as clip z
    // (w = 1 - view z): the screen place is undefined, and nothing moves or draws.
    matrix4 keepZ;
    keepZ[11] = -1;
    s.camera->setProjectionMatrix(keepZ, false);
    n->setPosition({0, 0, 10});
    const vector3d before = n->getVertices()[0].Position;
    EXPECT_EQ(s.frame(), 1u);
    EXPECT_TRUE(s.driver->log.empty());
    EXPECT_EQ(n->getVertices()[0].Position, before);
    EXPECT_EQ(s.driver->depth, ECF_LEQUAL);
}

TEST(Corona, AttributesSizesAndMaterials) {
    CoronaScene s;
    SColladaCorona record;
    RefPtr<CCoronaSceneNode> n = s.node(record, {0, 0, 0});
    n->setSize(0, 5);
    RefPtr<CAttributes> a(new CAttributes());
    n->serializeAttributes(a.get(), nullptr);
    EXPECT_EQ(a->getFloat("Width"), 1.0f);
    EXPECT_EQ(a->getFloat("Height"), 5.0f);
    EXPECT_EQ(a->getColor("VColor"), color(255, 255, 255, 255));
    // Only its own three entries: not the node's.
    EXPECT_FALSE(a->existsAttribute("Name"));
    EXPECT_TRUE(n->getBoundingBox().isEmpty());

    a->setFloat("Width", 7);
    a->setColor("VColor", color(1, 2, 3, 4));
    n->deserializeAttributes(a.get(), nullptr);
    RefPtr<CAttributes> b(new CAttributes());
    n->serializeAttributes(b.get(), nullptr);
    EXPECT_EQ(b->getFloat("Width"), 7.0f);
    EXPECT_EQ(b->getColor("VColor"), color(1, 2, 3, 4));
    EXPECT_EQ(n->getVertices()[1].Colour, color(255, 255, 255, 255)) << "only the first corner's colour";

    // Materials come from the scene file's root: the one it lists for the record.
    RefPtr<CRootSceneNode> root(new CRootSceneNode());
    RefPtr<CCoronaSceneNode> owned(new CCoronaSceneNode(s.driver.get(), &record, root.get()));
    SColladaMaterial listed{}, unknown{};
    listed.Name = "flare";
    unknown.Name = "other";
    mrtest::RendererBuilder builder;
    builder.beginTechnique("t");
    builder.addPass(nullptr);
    RefPtr<CMaterial> flare = CMaterial::allocate(builder.build(nullptr, "flare").get(), "flare");
    root->addMaterial(flare.get(), &listed);
    owned->setMaterial(&listed, s.driver.get());
    EXPECT_EQ(owned->getMaterial(0), flare);
    // A record the root cannot make (no scene file) keeps the material.
    owned->setMaterial(&unknown, s.driver.get());
    EXPECT_EQ(owned->getMaterial(0), flare);
    owned = nullptr;
    root->removeAll();
}
