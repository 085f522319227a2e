// The default effect library as the build writes it (DefaultEffects.bdae in the build's
// "generated" folder): the registry loads every built-in renderer from the file's effect
// records, and each links on a real OpenGL ES context with every shader parameter bound.
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IShader.h"

#include "DriverTestKit.h"
#include "GLSLTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarra;

namespace {

// An unset and an empty variable both give an empty string without the tail, so callers need a
// single empty() test.
std::string envDir(const char* name, const char* tail) {
    const char* dir = std::getenv(name);
    return dir && *dir ? std::string(dir) + tail : std::string();
}

// Runs the test from the generated file's folder, where "./DefaultEffects.bdae" names it.
class InFolder {
public:
    // The working folder belongs to the whole process. The way back is kept only when both calls
    // succeed; otherwise Ok stays false and the destructor does nothing.
    explicit InFolder(const std::string& folder) {
        char here[4096];
        Ok = getcwd(here, sizeof here) && chdir(folder.c_str()) == 0;
        if (Ok) Back = here;
    }
    // Also runs when a failed assertion leaves the test early, so later tests in the process start
    // from the folder they expect.
    ~InFolder() {
        if (Ok) {
            EXPECT_EQ(chdir(Back.c_str()), 0);
        }
    }
    bool Ok = false;

private:
    std::string Back;
};

} // namespace

TEST(DefaultEffectsFileGL, EveryBuiltInLoadsFromTheGeneratedFileAndLinks) {
    const std::string generated = envDir("KZ_BINARY_DIR", "/generated");
    struct stat info;
    // Without the variable the name is empty and stat is not tried; a missing variable and a
    // missing file both skip the test.
    if (generated.empty() || stat((generated + "/DefaultEffects.bdae").c_str(), &info) != 0)
        GTEST_SKIP() << "run through CTest after building: the build writes the file";
    ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
    // Declared before the device and driver, so it is destroyed after them and the relative file
    // name holds while they live.
    InFolder folder(generated);
    ASSERT_TRUE(folder.Ok);
    devicetest::TestApp app;
    app.GetCreationSettings().driverType = 0;
    RefPtr<CKzfDevice> device = createKzfDevice(&app);
    ASSERT_TRUE(device);
    device->getFileSystem()->addFolderFileArchive(envDir("KZ_SOURCE_DIR", "/data").c_str(), false, false);
    RefPtr<drivertest::RecordingDriver> driver(new drivertest::GLES2TypeDriver(device.get()));
    // Must come before the registry is asked for renderers: with the null shader manager their
    // passes would have no shader to check.
    driver->useShaderManager(new CGLSLShaderManager());
    {
        // Opens the library by itself first, so that a file that can't be read fails here and not
        // later as a wrong renderer.
        CColladaDatabase library(CMaterialRendererManager::kDefaultEffectsFile);
        ASSERT_TRUE(library.isLoaded());
    }

    CMaterialRendererManager* registry = driver->getMaterialRendererManager();
    const char* const* names = CMaterialRendererManager::getBuiltInMaterialRendererNames();
    // Created after the set-up, so the level check below judges what is logged while the renderers
    // load.
    kztest::ScopedLogger logger;
    for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i) {
        if (i == 5) continue; // not in the library
        SCOPED_TRACE(names[i]);
        RefPtr<CMaterialRenderer> r = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(i));
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->getName(), names[i]) << "not the pink stand-in";
        for (uint8_t t = 0; t < r->getTechniqueCount(); ++t)
            for (uint8_t p = 0; p < r->getPassCount(t); ++p) {
                const SRenderPass* pass = r->getPass(t, p);
                ASSERT_TRUE(pass->Shader) << "technique " << int(t) << " pass " << int(p);
                // ParameterMap is one flat list over all stages, so k runs on while j starts
                // again. With 3 parameters in the first stage, the second stage's parameter 0 is
                // entry 3.
                uint16_t k = 0;
                for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage)
                    for (uint16_t j = 0; j < pass->Shader->getParameterCount(stage); ++j, ++k) {
                        // An automatic parameter must carry the unbound mark; any other must point
                        // at a parameter the renderer has.
                        if (isAutomaticShaderParameterType(pass->Shader->getParameters(stage)[j].Type))
                            EXPECT_EQ(pass->ParameterMap[k], kUnboundParameterEntry) << "shader parameter " << k;
                        else
                            EXPECT_LT(pass->ParameterMap[k], r->getParameterCount()) << "shader parameter " << k;
                    }
            }
    }
    for (const auto& line : logger->lines()) EXPECT_LT(line.level, int(ELL_WARNING)) << line.text << " " << line.hint;
    // The texture commit's explicit bindings: each technique samples the parameter of its type.
    {
        RefPtr<CMaterialRenderer> commit = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(17));
        ASSERT_TRUE(commit);
        // The two calls differ only in the technique, 3 or 1, so a binding shared by all
        // techniques would fail one of them.
        EXPECT_EQ(commit->getPassParameterByType(3, 0, 0, 2, ESPT_TEXTURE, false), commit->getParameterID("textureCube"));
        EXPECT_EQ(commit->getPassParameterByType(1, 0, 0, 2, ESPT_TEXTURE, false), commit->getParameterID("texture2d"));
        // A white default reaches the material colour.
        RefPtr<CMaterialRenderer> colored = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(2));
        ASSERT_TRUE(colored);
        // Starts at zero, so values that were never written can't pass; four ones add up to
        // exactly 4.
        float white[4] = {0, 0, 0, 0};
        ASSERT_TRUE(colored->getParameterValue(colored->getParameterID("DiffuseColor"), 0, ESPVT_FLOAT4, white));
        EXPECT_EQ(white[0] + white[1] + white[2] + white[3], 4.0f);
    }
    // Textured renderers start with the identity texture matrix: texture coordinates reach the
    // sampler as the mesh gives them.
    for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i) {
        if (i == 5) continue;
        RefPtr<CMaterialRenderer> r = registry->getMaterialRenderer(registry->getBuiltInMaterialRendererID(i));
        ASSERT_TRUE(r);
        const uint16_t id = r->getParameterID("TextureMatrix");
        if (id == 0xFFFF) continue;
        SCOPED_TRACE(names[i]);
        matrix4 m;
        ASSERT_TRUE(r->getParameterMatrix(id, 0, m));
        // Multiples of 5 (0, 5, 10, 15) are the diagonal, whether the matrix is stored by rows or
        // by columns.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], k % 5 == 0 ? 1.0f : 0.0f) << "element " << k;
    }
    // The driver was built on the device and is let go first; the registry pointer came from the
    // driver and is not used after this.
    driver = nullptr;
    device = nullptr;
}
