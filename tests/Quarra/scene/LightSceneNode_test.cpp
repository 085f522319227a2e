// The light node: its box and culling mode from the light's type and radius, the light pass,
// the transformation it lends its light (kept by the light when the node goes first), clones
// and the "Light" attribute group.
#include "SceneManagerTestKit.h"

#include "quarra/io/CAttributes.h"
#include "quarra/scene/CLightSceneNode.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarra;
using namespace scenetest;

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

box3d cube(float a) {
    return box3d(vector3d(-a, -a, -a), vector3d(a, a, a));
}

} // namespace

TEST(LightSceneNode, BoxAndCullingFollowTheLightsTypeAndRadius) {
    kztest::ScopedEngine engine;
    RefPtr<CLightSceneNode> n(new CLightSceneNode());
    CLight* light = n->getLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(n->getID(), -1);
    EXPECT_EQ(n->getType(), uint32_t(ESNT_LIGHT));
    // A point light of the default radius: half extent radius squared over two.
    EXPECT_EQ(light->Type, uint16_t(ELT_POINT));
    EXPECT_FLOAT_EQ(light->Radius, 5.325116e18f);
    EXPECT_NEAR(n->getBoundingBox().MaxEdge.X / 1.4178e37f, 1.0f, 1e-4f);
    EXPECT_EQ(n->getBoundingBox().MinEdge.Y, -n->getBoundingBox().MaxEdge.Y);
    EXPECT_EQ(n->getAutomaticCulling(), 1u);

    struct Step {
        const char* what;
        uint16_t type;
        float radius;
        bool recalc;  // doLightRecalc called (else only getBoundingBox)
        box3d box;
        uint32_t culling;
    } steps[] = {
        {"a radius change alone keeps the box", ELT_POINT, 4, false, n->getBoundingBox(), 1},
        {"recalculated", ELT_POINT, 4, true, cube(8), 1},
        {"directional", ELT_DIRECTIONAL, 4, false, box3d(vector3d(0, 0, 0), vector3d(0, 0, 0)), 0},
        {"spot", ELT_SPOT, 2, false, cube(2), 1},
        {"ambient keeps both", ELT_AMBIENT, 6, false, cube(2), 1},
        {"an unbounded point light keeps the box, unculled", ELT_POINT, kFloatMax, false, cube(2), 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        light->Type = s.type;
        light->Radius = s.radius;
        if (s.recalc) n->doLightRecalc();
        EXPECT_EQ(n->getBoundingBox(), s.box);
        EXPECT_EQ(n->getAutomaticCulling(), s.culling);
    }
}

TEST(LightSceneNode, TheLightPassAddsTheLight) {
    ManagerScene s;
    RefPtr<CLightSceneNode> n(new CLightSceneNode());
    s.root()->addChild(n.get());
    s.manager->drawInit(s.driver.get());
    s.manager->registerSceneNodes(nullptr);
    ASSERT_EQ(s.manager->getLightList().size(), 1u);
    // The light pass starts with no dynamic light; the node's render adds one.
    s.manager->renderLists(s.driver.get(), true);
    EXPECT_EQ(s.driver->getDynamicLightCount(), 1u);
    n->render(0);
    EXPECT_EQ(s.driver->getDynamicLightCount(), 2u);
    s.manager->clear();
}

TEST(LightSceneNode, TheLightFollowsTheNodeAndKeepsItsLastPlace) {
    kztest::ScopedEngine engine;
    RefPtr<CLight> held;
    {
        RefPtr<CLightSceneNode> n(new CLightSceneNode());
        held = n->getLight();
        n->setPosition({5, 6, 7});
        n->updateAbsoluteTransformation(0);
        EXPECT_TRUE(held->isTransformationBorrowed());
        EXPECT_EQ(held->getTransformation(), &n->getAbsoluteTransformation());
        EXPECT_EQ(held->getPosition(), vector3d(5, 6, 7));

        // A clone: its own light of the same values, placed by the clone.
        held->Radius = 12;
        held->DiffuseColor = colorf(0.5f, 0.25f, 1, 1);
        RefPtr<ISceneNode> copy = n->clone();
        ASSERT_TRUE(copy);
        CLight* copied = static_cast<CLightSceneNode*>(copy.get())->getLight();
        ASSERT_NE(copied, held.get());
        EXPECT_EQ(copied->Radius, 12.0f);
        EXPECT_EQ(copied->DiffuseColor, held->DiffuseColor);
        EXPECT_EQ(copy->getParent(), nullptr);
        copy->setPosition({-1, 0, 0});
        copy->updateAbsoluteTransformation(0);
        EXPECT_EQ(copied->getPosition(), vector3d(-1, 0, 0));
        EXPECT_EQ(held->getPosition(), vector3d(5, 6, 7));
    }
    // The node went while the light is held: the light keeps a copy of the last placement.
    EXPECT_FALSE(held->isTransformationBorrowed());
    ASSERT_NE(held->getTransformation(), nullptr);
    EXPECT_EQ(held->getPosition(), vector3d(5, 6, 7));
}

TEST(LightSceneNode, AttributesGoInTheirOwnGroup) {
    kztest::ScopedEngine engine;
    RefPtr<CLightSceneNode> n(new CLightSceneNode());
    n->getLight()->Radius = 33;
    n->getLight()->Type = ELT_SPOT;
    n->setName("lamp");
    RefPtr<CAttributes> a(new CAttributes());
    n->serializeAttributes(a.get(), nullptr);
    EXPECT_FALSE(a->existsAttribute("Radius")) << "not among the node's own";
    a->beginGroup("Light");
    EXPECT_EQ(a->getFloat("Radius"), 33.0f);
    a->endGroup();

    RefPtr<CLightSceneNode> other(new CLightSceneNode());
    other->deserializeAttributes(a.get(), nullptr);
    EXPECT_STREQ(other->getName(), "lamp");
    EXPECT_EQ(other->getLight()->Radius, 33.0f);
    EXPECT_EQ(other->getLight()->Type, uint16_t(ELT_SPOT));
    // The box follows the new type and radius lazily.
    EXPECT_EQ(other->getBoundingBox(), cube(33.0f * 33.0f * 0.5f));
}
