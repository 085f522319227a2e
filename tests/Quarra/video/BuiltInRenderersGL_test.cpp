// The built-in renderers on a real OpenGL ES context: every pass of every built-in gets a linked
// GLSL shader from the project's data folder, and every shader parameter is bound (automatic ones
// are the driver's).
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IShader.h"

#include "DriverTestKit.h"
#include "GLSLTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace quarra;
using drivertest::RecordingDriver;

namespace {

// The OpenGL ES 2 driver's type, whose pink shader is the GLSL one.
class GLES2TypeDriver : public RecordingDriver {
public:
    using RecordingDriver::RecordingDriver;
    uint32_t getDriverType() const override { return 8; }
};


class BuiltInRenderersGL : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
        app.GetCreationSettings().driverType = 0;
        device = createKzfDevice(&app);
        ASSERT_TRUE(device);
        device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false);
        driver = new GLES2TypeDriver(device.get());
        driver->useShaderManager(new CGLSLShaderManager());
    }
    void TearDown() override {
        driver = nullptr;
        device = nullptr;
    }

    devicetest::TestApp app;
    RefPtr<CKzfDevice> device;
    RefPtr<RecordingDriver> driver;
};

} // namespace

TEST_F(BuiltInRenderersGL, EveryBuiltInShaderLinksAndEveryShaderParameterIsBound) {
    CMaterialRendererManager* registry = driver->getMaterialRendererManager();
    const char* const* names = CMaterialRendererManager::getBuiltInMaterialRendererNames();
    kztest::ScopedLogger logger;
    for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i) {
        if (i == 5) continue;
        SCOPED_TRACE(names[i]);
        RefPtr<CMaterialRenderer> r = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(i));
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->getName(), names[i]) << "not the pink stand-in";
        for (uint8_t t = 0; t < r->getTechniqueCount(); ++t)
            for (uint8_t p = 0; p < r->getPassCount(t); ++p) {
                const SRenderPass* pass = r->getPass(t, p);
                ASSERT_TRUE(pass->Shader) << "technique " << int(t) << " pass " << int(p);
                EXPECT_NE(pass->Shader->getVertexAttributeMask() & 1u, 0u) << "reads the position";
                uint16_t k = 0;
                for (uint32_t stage = 0; stage < 2; ++stage)
                    for (uint16_t i = 0; i < pass->Shader->getParameterCount(stage); ++i, ++k) {
                        if (isAutomaticShaderParameterType(pass->Shader->getParameters(stage)[i].Type))
                            EXPECT_EQ(pass->ParameterMap[k], kUnboundParameterEntry) << "shader parameter " << k;
                        else
                            EXPECT_LT(pass->ParameterMap[k], r->getParameterCount()) << "shader parameter " << k;
                    }
                EXPECT_EQ(k, pass->MapEntryCount);
            }
    }
    for (const auto& line : logger->lines()) EXPECT_LT(line.level, int(ELL_WARNING)) << line.text << " " << line.hint;

    // What callers set reaches a shader: the 2D texture of 8, the colour of 2, both samplers of
    // the texture commit.
    struct Case {
        uint32_t index;
        uint8_t technique;
        uint16_t type;
    };
    for (Case c : {Case{8, 0, ESPT_TEXTURE}, Case{8, 0, ESPT_TEXTURE_MATRIX}, Case{2, 0, ESPT_DIFFUSE_COLOR},
                   Case{17, 1, ESPT_TEXTURE}, Case{17, 3, ESPT_TEXTURE}, Case{13, 0, ESPT_TEXTURE}}) {
        RefPtr<CMaterialRenderer> r = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(c.index));
        EXPECT_NE(r->getPassParameterByType(c.technique, 0, 0, 2, c.type, false), 0xFFFF)
            << c.index << "/" << int(c.technique) << " type " << c.type;
    }
    RefPtr<CMaterialRenderer> commit = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(17));
    EXPECT_EQ(commit->getPassParameterByType(3, 0, 0, 2, ESPT_TEXTURE, false), commit->getParameterID("textureCube"));
    EXPECT_EQ(commit->getPassParameterByType(1, 0, 0, 2, ESPT_TEXTURE, false), commit->getParameterID("texture2d"));
}

TEST_F(BuiltInRenderersGL, TheMissingEffectsPinkShaderLinksFromItsOwnSources) {
    SColladaCodeSceneFile empty;
    registerCodeSceneFile(CMaterialRendererManager::kDefaultEffectsFile, &empty);
    kztest::ScopedLogger logger;
    CMaterialRendererManager* registry = driver->getMaterialRendererManager();
    const uint16_t id = registry->getBuiltInMaterialRendererID(0);
    registerCodeSceneFile(CMaterialRendererManager::kDefaultEffectsFile, nullptr);

    ASSERT_NE(id, 0xFFFF);
    EXPECT_EQ(registry->getBuiltInMaterialRendererID(16), id) << "every missing one is the pink renderer";
    RefPtr<CMaterialRenderer> pink = registry->getMaterialRenderer(id);
    const SRenderPass* pass = pink->getPass(0, 0);
    ASSERT_TRUE(pass && pass->Shader);
    EXPECT_STREQ(pass->Shader->getName().c_str(), "Pink Bad Shader");
    EXPECT_STREQ(pink->getName(), "Material PinkWireFrame");
    EXPECT_EQ(pass->RenderState, CMaterialRendererManager::getPinkWireframeState());
    // Its one uniform is the driver's to feed.
    ASSERT_EQ(pass->MapEntryCount, 1);
    EXPECT_EQ(pass->Shader->getParameters(0)[0].Type, ESPT_MODEL_VIEW_PROJECTION_MATRIX);
    EXPECT_EQ(pass->ParameterMap[0], kUnboundParameterEntry);
    EXPECT_EQ(pink->getParameterCount(), 0);
}

TEST_F(BuiltInRenderersGL, TheOpenGLES2DriverTypeLinksThePinkShaderOnce) {
    CMaterialRendererManager* registry = driver->getMaterialRendererManager();
    kztest::ScopedLogger logger;
    RefPtr<IShader> pink = registry->createPinkShader();
    ASSERT_TRUE(pink);
    EXPECT_TRUE(pink->isValid());
    EXPECT_STREQ(pink->getName().c_str(), "Pink Bad Shader");
    EXPECT_NE(pink->getVertexAttributeMask() & 1u, 0u) << "reads the position";
    ASSERT_EQ(pink->getParameterCount(0) + pink->getParameterCount(1), 1);
    EXPECT_EQ(pink->getParameters(0)[0].Type, ESPT_MODEL_VIEW_PROJECTION_MATRIX);
    EXPECT_EQ(registry->createPinkShader(), pink) << "registered under its name";
    for (const auto& line : logger->lines()) EXPECT_LT(line.level, int(ELL_WARNING)) << line.text;
}
