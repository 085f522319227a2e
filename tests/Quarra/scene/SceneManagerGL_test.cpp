// The node being drawn reaches the OpenGL ES driver: irradiance is sampled at each entry's node
// while the lists are drawn, on headless Mesa.
#include "SceneTestKit.h"

#include "../irradiance/IrradianceFixture.h"
#include "../video/ProgrammableGLFixture.h"

#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"

#include <gtest/gtest.h>

using namespace quarra;
using namespace progtest;

namespace {

const char* const kIrradianceVertex = R"(attribute vec4 Position;
uniform vec4 Irradiance_cAr;
uniform vec4 Irradiance_cAg;
uniform vec4 Irradiance_cAb;
varying vec4 v;
void main() { v = Irradiance_cAr + Irradiance_cAg + Irradiance_cAb; gl_Position = Position; }
)";
const char* const kIrradianceFragment = R"(precision mediump float;
varying vec4 v;
void main() { gl_FragColor = v; }
)";

// A node that, when drawn, makes the driver upload its material's uniforms and keeps what the
// program received.
class DrawingNode : public scenetest::TestNode {
public:
    DrawingNode(const char* name, const vector3d& position, std::function<void()> draw)
        : TestNode(name, position), draw_(std::move(draw)) {}
    void render(uint32_t) override { draw_(); }

private:
    std::function<void()> draw_;
};

} // namespace

using SceneManagerGL = ProgrammableFixture;

TEST_F(SceneManagerGL, IrradianceIsSampledAtTheNodeBeingDrawn) {
    kztest::TempDir dir;
    const std::string path = irrtest::writeIrradiance(
        dir, "city.ird", irrtest::spec({irrtest::volume(irrtest::vec(0, 0, 0), irrtest::vec(100, 10, 10), 2, 20, 1,
                                                        irrtest::randomFill(5))}));
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(driver->getIrradianceManager()->load(path.c_str()));
    CGLSLShader* s = shader(kIrradianceVertex, kIrradianceFragment);
    ASSERT_NE(s, nullptr);
    CMaterial* m = material(renderer({s}));

    scenetest::Trace trace;
    RefPtr<scenetest::RecordingCuller> culler(new scenetest::RecordingCuller(&trace));
    RefPtr<CSceneManager> manager(new CSceneManager(driver, nullptr, culler.get(), nullptr, nullptr, nullptr));
    std::vector<std::vector<float>> received;
    auto drawAndRead = [&] {
        draw(m);
        received.push_back(uniformFloats(s->getProgram(), "Irradiance_cAr", 4));
    };
    RefPtr<DrawingNode> west(new DrawingNode("west", {10, 5, 5}, drawAndRead)),
        east(new DrawingNode("east", {80, 5, 5}, drawAndRead));
    manager->getRootSceneNode()->addChild(west.get());
    manager->getRootSceneNode()->addChild(east.get());
    manager->getRootSceneNode()->updateAbsoluteTransformation(1);
    manager->registerNodeForRendering(west.get(), 0, m, 0, ESNRP_SOLID, nullptr, 0);
    manager->registerNodeForRendering(east.get(), 0, m, 1, ESNRP_SOLID, nullptr, 1);

    // Outside the drawing of a list the driver hears of no node.
    draw(m);
    const std::vector<float> outside = uniformFloats(s->getProgram(), "Irradiance_cAr", 4);
    manager->renderLists(driver, true);
    ASSERT_EQ(received.size(), 2u);
    // The layer-1 entry (east) is drawn first.
    float expectedEast[33], expectedWest[33];
    driver->getIrradianceManager()->computeShaderConstants(expectedEast, IrradianceVector{80, 5, 5});
    driver->getIrradianceManager()->computeShaderConstants(expectedWest, IrradianceVector{10, 5, 5});
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(received[0][i], expectedEast[i]) << i;
        EXPECT_FLOAT_EQ(received[1][i], expectedWest[i]) << i;
    }
    EXPECT_NE(received[0], received[1]);
    EXPECT_EQ(manager->getDrawnNode(), nullptr);

    // The driver lets go of the last node it sampled when the manager goes.
    draw(m);
    manager = nullptr;
    EXPECT_EQ(west->getReferenceCount(), 1);
    EXPECT_EQ(east->getReferenceCount(), 1);
    draw(m);
    EXPECT_EQ(uniformFloats(s->getProgram(), "Irradiance_cAr", 4), outside);
}
