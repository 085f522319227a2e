// The built-in renderers on a real OpenGL ES context: every pass of every built-in gets a linked
// GLSL shader from the project's data folder, and every shader parameter is bound (automatic ones
// are the driver's).
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IShader.h"

#include "DriverTestKit.h"
#include "GLSLTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"
#include "DefaultEffectLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quarra;
using drivertest::GLES2TypeDriver;
using drivertest::RecordingDriver;

namespace {

// Every effect the library holds, to leave them all out.
std::vector<std::string> namesOfAllEffects() {
    std::vector<std::string> names;
    for (const scenefile::SEffectDesc& e : scenefile::defaultEffectDescriptions()) names.push_back(e.Name);
    return names;
}

class BuiltInRenderersGL : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so without a GL context no test
        // goes on to compile shaders. TearDown still runs, and clearing pointers that are already
        // null does no harm.
        ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
        app.GetCreationSettings().driverType = 0;
        device = createKzfDevice(&app);
        ASSERT_TRUE(device);
        // The data folder has to be reachable before a test first asks for a built-in, because the
        // effects and their GLSL are read through this file system at that moment.
        device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false);
        // The tests draw on this second driver, built over the device, and not on the one the
        // device made for itself from driver type 0.
        driver = new GLES2TypeDriver(device.get());
        driver->useShaderManager(new CGLSLShaderManager());
    }
    void TearDown() override {
        // The driver was constructed from the device, so its reference is dropped first, while the
        // device is still there.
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
    // Recording starts before the first lookup, so that whatever is logged while the built-ins
    // load is covered by the check on the log lines further down.
    kztest::ScopedLogger logger;
    for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i) {
        // Index 5 has no material to look at: createBuiltInMaterial(5) gives null, as a later test
        // checks.
        if (i == 5) continue;
        SCOPED_TRACE(names[i]);
        RefPtr<CMaterialRenderer> r = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(i));
        ASSERT_TRUE(r);
        // A built-in whose effect is missing still gets a renderer, the pink one, so a check for
        // null would not notice the loss. Only the name tells the two apart.
        EXPECT_STREQ(r->getName(), names[i]) << "not the pink stand-in";
        for (uint8_t t = 0; t < r->getTechniqueCount(); ++t)
            for (uint8_t p = 0; p < r->getPassCount(t); ++p) {
                const SRenderPass* pass = r->getPass(t, p);
                ASSERT_TRUE(pass->Shader) << "technique " << int(t) << " pass " << int(p);
                EXPECT_NE(pass->Shader->getVertexAttributeMask() & 1u, 0u) << "reads the position";
                // k is not reset between the stages, because ParameterMap is one flat array with
                // the entries of stage 0 followed by those of stage 1. With 2 parameters in stage
                // 0 and 3 in stage 1, the second stage uses entries 2 to 4 and k ends at 5.
                uint16_t k = 0;
                for (uint32_t stage = 0; stage < 2; ++stage)
                    for (uint16_t i = 0; i < pass->Shader->getParameterCount(stage); ++i, ++k) {
                        // An automatic parameter must stay unbound in the map, since the driver
                        // supplies its value. For the others the entry is an index into the
                        // renderer's own parameters, so it has to be below their count.
                        if (isAutomaticShaderParameterType(pass->Shader->getParameters(stage)[i].Type))
                            EXPECT_EQ(pass->ParameterMap[k], kUnboundParameterEntry) << "shader parameter " << k;
                        else
                            EXPECT_LT(pass->ParameterMap[k], r->getParameterCount()) << "shader parameter " << k;
                    }
                // Catches a map that is longer or shorter than the two stages together, which the
                // checks on single entries would miss.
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
        // 0xFFFF is the id for "no such parameter", so this asks only that the pass has some
        // parameter of the type. Which one it is gets compared for the commit renderer below.
        EXPECT_NE(r->getPassParameterByType(c.technique, 0, 0, 2, c.type, false), 0xFFFF)
            << c.index << "/" << int(c.technique) << " type " << c.type;
    }
    RefPtr<CMaterialRenderer> commit = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(17));
    // Techniques 1 and 3 both have a texture parameter, so the check above would pass even if
    // their samplers were swapped. Comparing with the ids found by name rules that out.
    EXPECT_EQ(commit->getPassParameterByType(3, 0, 0, 2, ESPT_TEXTURE, false), commit->getParameterID("textureCube"));
    EXPECT_EQ(commit->getPassParameterByType(1, 0, 0, 2, ESPT_TEXTURE, false), commit->getParameterID("texture2d"));
}

TEST_F(BuiltInRenderersGL, TheMissingEffectsPinkShaderLinksFromItsOwnSources) {
    // A library without effects, found through an archive of its own: archives answer before
    // the working directory, so a library there (or the build's) cannot take its place.
    kztest::TempDir dir;
    scenefile::SSceneFile empty;
    std::string error;
    // Handing over every effect's name as the list to leave out gives a valid library file with
    // nothing in it, which is a different case from a file that cannot be found.
    ASSERT_TRUE(scenefile::buildDefaultEffectLibrary(empty, &error, namesOfAllEffects())) << error;
    ASSERT_TRUE(empty.save(dir.file("DefaultEffects.bdae")));
    device->getFileSystem()->addFolderFileArchive(dir.path().c_str(), true, true);
    kztest::ScopedLogger logger;
    CMaterialRendererManager* registry = driver->getMaterialRendererManager();
    // The first lookup has to come while the archive is mounted. Index 16 is asked for after the
    // archive is gone and must still give the pink id, so it relies on what this lookup settled.
    const uint16_t id = registry->getBuiltInMaterialRendererID(0);
    device->getFileSystem()->removeFileArchive(dir.path().c_str());
    // The text is compared with the logged message as it stands, so this literal has to keep the
    // spelling used there.
    EXPECT_TRUE(logger->contains("not found in databease", ELL_ERROR)) << "the empty library was read";

    // Without this, the next comparison would also hold if both lookups had failed with 0xFFFF.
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
    // Follows from the uniform being automatic: nothing is left for a material to set.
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
    // The count is taken over both stages, so a further uniform in either one would fail here. It
    // is fatal because the next line reads element 0.
    ASSERT_EQ(pink->getParameterCount(0) + pink->getParameterCount(1), 1);
    EXPECT_EQ(pink->getParameters(0)[0].Type, ESPT_MODEL_VIEW_PROJECTION_MATRIX);
    // Both calls must give the same object: the second finds the registered shader and does not
    // link another.
    EXPECT_EQ(registry->createPinkShader(), pink) << "registered under its name";
    for (const auto& line : logger->lines()) EXPECT_LT(line.level, int(ELL_WARNING)) << line.text;
}

TEST_F(BuiltInRenderersGL, BuiltInsCarryWhatTheirCallersRead) {
    CMaterialRendererManager& registry = *driver->getMaterialRendererManager();
    constexpr uint16_t kNone = 0xFFFF;
    // The 2D helper and the sprite batch read a texture (and a texture matrix) of 8 and 11, the
    // sky box a texture of 12, the driver's texture commit the samplers of 17.
    struct Case {
        uint32_t index;
        uint16_t type;
    };
    for (Case c : {Case{8, ESPT_TEXTURE}, Case{8, ESPT_TEXTURE_MATRIX}, Case{11, ESPT_TEXTURE}, Case{12, ESPT_TEXTURE},
                   Case{2, ESPT_DIFFUSE_COLOR}, Case{13, ESPT_TEXTURE}}) {
        RefPtr<CMaterialRenderer> r = registry.getMaterialRenderer(registry.getBuiltInMaterialRendererID(c.index));
        ASSERT_TRUE(r);
        // Asks the renderer as a whole, where the first test asks a single pass, because callers
        // look parameters up this way before they set them on a material.
        EXPECT_NE(r->getParameterIDByType(c.type, 0, false), kNone) << c.index << " type " << c.type;
    }
    RefPtr<CMaterialRenderer> commit = registry.getMaterialRenderer(registry.getBuiltInMaterialRendererID(17));
    ASSERT_TRUE(commit);
    // OpenGL ES 2 samples only 2D and cube textures: the passes bind those two samplers.
    const char* const samplers[5] = {"texture1d", "texture2d", "texture3d", "textureCube", "textureRect"};
    // The index does double duty, so the order of the names has to follow the sampler value types:
    // 3 picks "textureCube" and expects ESPVT_SAMPLER1D + 3.
    for (uint8_t i : {1, 3}) {
        const uint16_t id = commit->getParameterID(samplers[i]);
        ASSERT_NE(id, kNone) << samplers[i];
        EXPECT_EQ(commit->getParameter(id)->ValueType, ESPVT_SAMPLER1D + i);
    }
    // There are as many techniques as names in the list, although only two of the samplers are
    // looked up above. Dropping one would shift the technique numbers of the types after it.
    EXPECT_EQ(commit->getTechniqueCount(), 5) << "the driver draws technique = texture type";

    // Materials of built-ins are new each time, unlike the shared instance.
    RefPtr<CMaterial> a = registry.createBuiltInMaterial(8);
    RefPtr<CMaterial> b = registry.createBuiltInMaterial(8);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Only the parameter values are separate; both materials still point to the one registered
    // renderer.
    EXPECT_EQ(a->getRenderer(), b->getRenderer());
    EXPECT_FALSE(registry.createBuiltInMaterial(5));
}

TEST_F(BuiltInRenderersGL, AResetSharedInstanceHasTheRenderersDefaultsAgain) {
    CMaterialRendererManager& registry = *driver->getMaterialRendererManager();
    constexpr uint16_t kNone = 0xFFFF;
    // Built-in 2's material colour defaults to white.
    const uint16_t id = registry.getBuiltInMaterialRendererID(2);
    RefPtr<CMaterialRenderer> renderer = registry.getMaterialRenderer(id);
    ASSERT_TRUE(renderer);
    const uint16_t colour = renderer->getParameterID("DiffuseColor");
    ASSERT_NE(colour, kNone);

    // The second argument asks for a reset. It is false here, so the white read below comes from
    // the creation of the instance and not from a reset.
    RefPtr<CMaterial> instance = registry.createMaterialInstance(id, false);
    vector4d value;
    ASSERT_TRUE(instance->getParameterFloat4(colour, 0, value));
    EXPECT_EQ(value, vector4d(1, 1, 1, 1));
    // Every component differs from the default of 1, alpha included, so a reset that skipped one
    // of them would show in the last comparison.
    ASSERT_TRUE(instance->setParameterFloat4(colour, 0, vector4d(0.25f, 0.5f, 0.75f, 0)));
    EXPECT_TRUE(registry.createMaterialInstance(id, false)->getParameterFloat4(colour, 0, value));
    EXPECT_EQ(value, vector4d(0.25f, 0.5f, 0.75f, 0)) << "without reset the values stay";

    // The reset works in place and returns the same object, so the pointer taken earlier sees the
    // defaults again. Anyone else holding the shared instance loses their values too.
    EXPECT_EQ(registry.createMaterialInstance(id, true), instance);
    ASSERT_TRUE(instance->getParameterFloat4(colour, 0, value));
    EXPECT_EQ(value, vector4d(1, 1, 1, 1));
    EXPECT_EQ(instance->getBaseTechnique(), 0);
}
