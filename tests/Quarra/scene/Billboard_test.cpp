// The billboard: its quad spanned in the camera's screen plane and spun by the node, sizes,
// colours, the pass its material picks, attributes and clones, through a recording driver.
#include "SceneManagerTestKit.h"

#include "quarra/io/CAttributes.h"
#include "quarra/scene/CBillboardSceneNode.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/video/SPrimitiveDescription.h"

#include "../video/MaterialRendererTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quarra;
using namespace scenetest;

namespace {

// Records each draw's primitive description and streams.
class QuadDriver : public SceneDriver {
public:
    using SceneDriver::SceneDriver;
    // Stores the raw stream pointer and reads the world matrix at the moment of the draw. Nothing
    // is copied out of the streams, so the node must still be alive when a test looks into a
    // recorded draw.
    void drawPrimitives(CVertexStreams* streams, const SPrimitiveDescription& p, void*, RefPtr<IRefCounted>*) override {
        draws.push_back({streams, p.IndexCount, p.FirstVertex, p.EndVertex, p.IndexType, p.PrimitiveType,
                         getTransform(ETS_WORLD)});
    }
    // The members are filled by position from the braces in drawPrimitives, so a change of order
    // here must be made there too.
    struct Draw {
        CVertexStreams* streams;
        uint32_t count, first, end;
        uint16_t indexType, primitiveType;
        matrix4 world;
    };
    std::vector<Draw> draws;
};

// The two kinds differ in the blend flag of their single pass and in the renderer's name, so a
// difference in sorting between them comes down to blending.
RefPtr<CMaterial> makeMaterial(bool blended) {
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    SRenderState state;
    state.BlendEnable = blended ? 1 : 0;
    b.addPass(nullptr, {}, state);
    return CMaterial::allocate(b.build(nullptr, blended ? "blended" : "opaque").get(), "m");
}

// Member order matters: the trace is built before the driver and culler that take its address, and
// the manager after both. Destruction runs the other way round.
struct BillboardScene {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<QuadDriver> driver{new QuadDriver(&trace)};
    RefPtr<RecordingCuller> culler{new RecordingCuller(&trace)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr)};
    // From (0, 0, 10) towards the origin the view runs along -Z, so +X is right and +Y is up on
    // screen, and the expected corners can be read off directly.
    RefPtr<CCameraSceneNode> camera{new CCameraSceneNode(1, {0, 0, 10}, {0, 0, 0}, false)};

    BillboardScene() {
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
    }
    // The destructor body runs before the members are released, so the scene is emptied while
    // driver, culler and camera still exist.
    ~BillboardScene() { manager->clear(); }

    // Returns a white node already attached to the root. The update at the end brings its absolute
    // position to the given place, so a test can render straight away.
    RefPtr<CBillboardSceneNode> node(const vector3d& at, dimension2df size) {
        RefPtr<CBillboardSceneNode> n(new CBillboardSceneNode(driver.get(), 3, at, size, color(255, 255, 255, 255),
                                                              color(255, 255, 255, 255)));
        manager->getRootSceneNode()->addChild(n.get());
        manager->getRootSceneNode()->updateAbsoluteTransformation(1);
        return n;
    }
};

void expectNear(const vector3d& got, const vector3d& want, const char* what) {
    EXPECT_NEAR(got.X, want.X, 1e-5f) << what;
    EXPECT_NEAR(got.Y, want.Y, 1e-5f) << what;
    EXPECT_NEAR(got.Z, want.Z, 1e-5f) << what;
}

} // namespace

// Corners are listed in vertex order: lower right, upper right, lower left, upper left. The
// expected normal is the view direction from eye to target, so it points away from the camera, and
// a spin about that axis leaves it unchanged.
TEST(Billboard, TheQuadFacesTheCameraAndTurnsWithTheNode) {
    // The sine and cosine of 45 degrees. A quaternion holds half the angle, so {0, 0, s, s} turns
    // by 90 degrees about z and takes the corner (1, -2) to (2, 1).
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        vector3d eye, target, up;
        quaternion rotation;
        vector3d corners[4];
        vector3d normal;
    } cases[] = {
        {"straight on", {0, 0, 10}, {0, 0, 0}, {0, 1, 0}, {},
         {{1, -2, 0}, {1, 2, 0}, {-1, -2, 0}, {-1, 2, 0}}, {0, 0, -1}},
        {"turned 90 degrees about z", {0, 0, 10}, {0, 0, 0}, {0, 1, 0}, {0, 0, s, s},
         {{2, 1, 0}, {-2, 1, 0}, {2, -1, 0}, {-2, -1, 0}}, {0, 0, -1}},
        // The camera looks down along its up vector: the across axis is (u.y, u.x, u.z).
        {"looking along the up vector", {0, 10, 0}, {0, 0, 0}, {0, 1, 0}, {},
         {{1, 0, 2}, {1, 0, -2}, {-1, 0, 2}, {-1, 0, -2}}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case keeps the recorded draws at one. This name hides the float
        // above, which is no longer needed once the table is built.
        BillboardScene s;
        s.camera->setPosition(c.eye);
        s.camera->setTarget(c.target);
        s.camera->setUpVector(c.up);
        // Width 2 and height 4 give half extents of 1 and 2, which are the numbers in the corner
        // table.
        RefPtr<CBillboardSceneNode> n = s.node({0, 0, 0}, {2, 4});
        n->setRotation(c.rotation);
        // The rotation is set after node() has updated the transforms, so they must be updated
        // again or render would still see the unturned node.
        s.manager->getRootSceneNode()->updateAbsoluteTransformation(1);
        n->render(1);
        for (int i = 0; i < 4; ++i) {
            expectNear(n->getVertices()[i].Position, c.corners[i], "corner");
            expectNear(n->getVertices()[i].Normal, c.normal, "normal");
        }
        // One strip of four vertices under the identity world transform.
        ASSERT_EQ(s.driver->draws.size(), 1u);
        const QuadDriver::Draw& d = s.driver->draws[0];
        EXPECT_EQ(d.count, 4u);
        EXPECT_EQ(d.first, 0u);
        EXPECT_EQ(d.end, 4u);
        EXPECT_EQ(d.indexType, 255);
        EXPECT_EQ(d.primitiveType, uint16_t(EPT_TRIANGLE_STRIP));
        // The corners are already in world space, so a world matrix other than identity would
        // apply the node's placement a second time.
        EXPECT_TRUE(d.world.equals(matrix4()));
        // The driver reads the node's own vertices.
        ASSERT_NE(d.streams, nullptr);
        EXPECT_EQ(d.streams->getStreams()[0].Buffer->Data, static_cast<const void*>(n->getVertices()));
        EXPECT_EQ(d.streams->getStreams()[0].Stride, 36);
    }
}

// Rendering has two steps that are told apart here: rebuilding the corners, which needs an active
// camera, and drawing, which also needs nonzero data.
TEST(Billboard, DataZeroMovesWithoutDrawingAndNoCameraMovesNothing) {
    BillboardScene s;
    RefPtr<CBillboardSceneNode> n = s.node({5, 0, 0}, {2, 2});
    n->render(0);
    EXPECT_TRUE(s.driver->draws.empty());
    // The lower right corner of a 2 by 2 quad centred on (5, 0, 0) is (5 + 1, 0 - 1, 0).
    expectNear(n->getVertices()[0].Position, {6, -1, 0}, "moved");

    s.manager->setActiveCamera(nullptr);
    // The node is moved so that stale corners can be told from rebuilt ones: a rebuild would put
    // this corner at (51, -1, 0).
    n->setPosition({50, 0, 0});
    s.manager->getRootSceneNode()->updateAbsoluteTransformation(1);
    n->render(1);
    EXPECT_TRUE(s.driver->draws.empty());
    expectNear(n->getVertices()[0].Position, {6, -1, 0}, "kept");
}

TEST(Billboard, SizesColoursPassesAttributesAndClones) {
    BillboardScene s;
    RefPtr<CBillboardSceneNode> n = s.node({0, 0, 0}, {0, 0});
    // A zero size is stored as 1 by 1, with a point box.
    EXPECT_EQ(n->getSize(), dimension2df(1, 1));
    EXPECT_EQ(n->getBoundingBox(), box3d(vector3d(0, 0, 0), vector3d(0, 0, 0)));
    n->setSize({3, 9});
    // The expected box is a cube with a half side of 2, the value of (3 + 9) / 6.
    EXPECT_EQ(n->getBoundingBox(), box3d(vector3d(-2, -2, -2), vector3d(2, 2, 2)));
    EXPECT_EQ(n->getAutomaticCulling(), 2u);
    EXPECT_EQ(n->getMaterialCount(), 1u);
    EXPECT_EQ(n->getType(), uint32_t(ESNT_BILLBOARD));

    const color red(255, 0, 0, 255), blue(0, 0, 255, 255);
    n->setColor(red, blue);
    color top, bottom;
    n->getColor(top, bottom);
    EXPECT_EQ(top, red);
    EXPECT_EQ(bottom, blue);
    // Odd vertices are the upper corners and even ones the lower, so the first colour belongs on 1
    // and 3 and the second on 0 and 2.
    EXPECT_EQ(n->getVertices()[1].Colour, red);
    EXPECT_EQ(n->getVertices()[3].Colour, red);
    EXPECT_EQ(n->getVertices()[0].Colour, blue);
    EXPECT_EQ(n->getVertices()[2].Colour, blue);
    // Vertex 2 is the lower left corner, so V grows downwards from the top edge.
    EXPECT_EQ(n->getVertices()[2].U, 0.0f);
    EXPECT_EQ(n->getVertices()[2].V, 1.0f);

    // The material picks the pass; the entry carries data 1.
    RefPtr<CMaterial> blended = makeMaterial(true), opaque = makeMaterial(false);
    for (CMaterial* m : {blended.get(), opaque.get()}) {
        n->setMaterial(m);
        s.manager->drawInit(s.driver.get());
        s.manager->registerSceneNodes(nullptr);
        const bool transparent = m == blended.get();
        // The opaque round expects no transparent entry although the blended round made one, so
        // the lists must have been emptied in between.
        EXPECT_EQ(s.manager->getTransparentList().size(), transparent ? 1u : 0u);
        EXPECT_EQ(s.manager->getSolidList().size(), transparent ? 0u : 1u);
        s.manager->renderLists(s.driver.get(), true);
    }
    // One draw for each material. Data 0 would have drawn nothing, so the count also shows that
    // the list entries passed nonzero data to render.
    EXPECT_EQ(s.driver->draws.size(), 2u);

    // Attributes: the size and both colours come back.
    RefPtr<CAttributes> a(new CAttributes());
    n->serializeAttributes(a.get(), nullptr);
    // Reading the entries by their literal names catches a rename that a plain round trip would
    // let through.
    EXPECT_EQ(a->getFloat("Width"), 3.0f);
    EXPECT_EQ(a->getFloat("Height"), 9.0f);
    EXPECT_EQ(a->getColor("Shade_Top"), red);
    EXPECT_EQ(a->getColor("Shade_Down"), blue);
    // Starts 1 by 1 and white, so the values found afterwards can only have come from the
    // attributes.
    RefPtr<CBillboardSceneNode> other = s.node({0, 0, 0}, {1, 1});
    other->deserializeAttributes(a.get(), nullptr);
    EXPECT_EQ(other->getSize(), dimension2df(3, 9));
    other->getColor(top, bottom);
    EXPECT_EQ(top, red);
    EXPECT_EQ(bottom, blue);

    // A clone keeps colours, size and material.
    RefPtr<ISceneNode> copy = n->clone();
    ASSERT_TRUE(copy);
    auto* c = static_cast<CBillboardSceneNode*>(copy.get());
    // The clone comes back detached, and putting it into a scene is left to the caller.
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(c->getSize(), dimension2df(3, 9));
    c->getColor(top, bottom);
    EXPECT_EQ(top, red);
    EXPECT_EQ(bottom, blue);
    EXPECT_EQ(c->getMaterial(0), n->getMaterial(0));
}
