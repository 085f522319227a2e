// Loading the city on the headless context (SDL offscreen, Mesa) from writer-made files: the
// shared textures written by ImageMagick with their anisotropy and filters, the lighting phase
// over an irradiance file of tools/irradiance_file.py and a city_cube.tga of ImageMagick, and
// the far view's ground and landmark scene files.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "../World/LevelObjectKit.h"
#include "ColladaFileBuilder.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class InGameLoadGL : public leveltest::LevelObjects {
protected:
    void SetUp() override {
        ResetLoadPhaseWeights();
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(gametest::kWidth, gametest::kHeight);
        ASSERT_TRUE(target_->ok());
        shell_.framebuffers[0] = int(target_->framebuffer());
        const std::string bundle = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(bundle.empty());
        kzf::AppPlatform::Get()->SetShell(&shell_);
        app_ = std::make_unique<gametest::GLApplication>(bundle, folders_.path());
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
    }
    void TearDown() override {
        SetLoadDataFiles(nullptr);
        ResetLoadPhaseWeights();
        app_.reset();
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }
    // The test's folder joins the file system (after the files are written).
    void Mount() {
        ASSERT_TRUE(Application::GetDevice()->getFileSystem()->addFolderFileArchive((folders_.path() + "/").c_str(), false, false));
    }
    bool Convert(const std::string& arguments, const std::string& name) {
        return kztest::run("/usr/bin/convert " + arguments + " " + kztest::shellQuote(folders_.file(name))) == 0;
    }

    kztest::TempDir folders_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
};

TEST_F(InGameLoadGL, SharedTexturesGetAnisotropyFourAndFiltersByTheirMipLevels) {
    static const char* const kFiles[] = {
        "car_body_reflection.tga",       "car_cops_texture_d.tga",          "car_cops_texture_damage_d.tga",
        "car_poor_texture_d.tga",        "car_poor_texture_damage_d.tga",   "car_update_texture_d.tga",
        "car_update_texture_damage_d.tga", "car_interior_d.tga",            "char_pedestrians.tga",
        "heli_jetpack_texture.tga",      "heli_jetpack_texture_damage_d.tga"};
    for (const char* f : kFiles) ASSERT_TRUE(Convert("-size 8x8 xc:red", f)) << f;
    Mount();
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(3, &progress), 4);
    const std::vector<quarra::RefPtr<quarra::ITexture>>& textures = GetSharedTextures();
    ASSERT_EQ(textures.size(), std::size(kFiles));
    for (const quarra::RefPtr<quarra::ITexture>& t : textures) {
        ASSERT_TRUE(t);
        EXPECT_EQ(t->getAnisotropy(), 4.0f);
        EXPECT_EQ(t->getMagFilter(), 1u);
        EXPECT_EQ(t->getMinFilter(), t->getMipCount() > 1 ? 5u : 1u);
    }
}

TEST_F(InGameLoadGL, TheLightingPhaseLoadsTheIrradianceAndTheCubeMapAndBuildsTheRoadLut) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("irradiance_file.py", "write /dev/stdin " + kztest::shellQuote(folders_.file("irradiance.ird")),
                                  R"({"volumes": [{"min": [0, 0, 0], "max": [100, 100, 50], "cell": 50, "radius": 10,
                                                  "fill": {"kind": "random", "seed": 3}}]})",
                                  &out))
        << out;
    ASSERT_TRUE(Convert("-size 8x8 xc:blue", "city_cube.tga"));
    Mount();
    GameDataFilesMgr files;
    ASSERT_TRUE(files.Init());
    SetLoadDataFiles(&files);
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(6, &progress), 7);
    auto* driver = dynamic_cast<quarra::CProgrammableGLDriver*>(Application::GetVideoDriver());
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->getIrradianceManager(), nullptr);
    EXPECT_EQ(driver->getIrradianceManager()->getVolumeCount(), 1u);
    quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    auto global = [globals](const char* name) {
        quarra::RefPtr<quarra::ITexture> t;
        globals->getParameterTexture(globals->getParameterID(name), 0, t);
        return t;
    };
    quarra::RefPtr<quarra::ITexture> cube = global("CubeMapSampler");
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->getWidth(), 8u);
    quarra::ITexture* lut = GetSpecularLut(false);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(global("SpecularLUTSampler").get(), lut);
    EXPECT_EQ(lut->getWidth(), 256u);
    EXPECT_EQ(lut->getHeight(), 256u);
    EXPECT_EQ(lut->getMagFilter(), 1u);
    EXPECT_EQ(lut->getMinFilter(), 1u);
}

} // namespace
