// Loading the city on the headless context (SDL offscreen, Mesa) from writer-made files: the
// shared textures written by ImageMagick with their anisotropy and filters as GL holds them, and
// the lighting phase over an irradiance file of tools/irradiance_file.py and a city_cube.tga of
// ImageMagick, with the look-up textures read back from GL.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Game/Varkon/CharacterPool.h"
#include "Core/PerformanceProfile.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/States/StatueFarModel.h"
#include "Game/World/World.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/video/CCommonGLDriverBase.h"
#include "quarra/video/CGLTexture.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "../../../Quarra/video/GLTextureTestKit.h"
#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "../World/LevelObjectKit.h"
#include "Core/StandInCalls.h"
#include "GLTestContext.h"
#include "../../LogCapture.h"
#include "SceneFileKit.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

class InGameLoadGL : public leveltest::LevelObjects {
protected:
    void SetUp() override {
        ResetLoadPhaseWeights();
        ASSERT_NO_FATAL_FAILURE(gametest::AttachOffscreenScreen(shell_, target_));
        const std::string bundle = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(bundle.empty());
        // The work files live in the documents folder's "../tmp".
        ASSERT_EQ(mkdir(folders_.file("Documents").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(folders_.file("tmp").c_str(), 0755), 0);
        app_ = std::make_unique<gametest::GLApplication>(bundle, folders_.file("Documents"));
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
    }
    void TearDown() override {
        SetLoadDataFiles(nullptr);
        ResetLoadPhaseWeights();
        // The characters' pool a load phase built, while the engine is there: the next test's
        // load builds it from its own data and profile.
        ReleaseCharacterModels();
        // The irradiance volumes live in the work file's region: the driver goes first.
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
    // The global parameters the city's shaders declare.
    static void DeclareGlobals() {
        quarra::CGlobalMaterialParameterManager* globals = Application::GetVideoDriver()->getGlobalMaterialParameterManager();
        for (const char* sampler : {"CubeMapSampler", "SpecularLUTSampler", "CarSpecLUTSampler"})
            globals->addParameter(sampler, quarra::ESPT_CONSTANT, quarra::ESPVT_SAMPLER2D, 1, 255);
        globals->addParameter("GroundSpecFactor", quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT, 1, 255);
    }
    static quarra::RefPtr<quarra::ITexture> GlobalTexture(const char* name) {
        quarra::CGlobalMaterialParameterManager* globals = Application::GetVideoDriver()->getGlobalMaterialParameterManager();
        quarra::RefPtr<quarra::ITexture> t;
        globals->getParameterTexture(globals->getParameterID(name), 0, t);
        return t;
    }
    // The alpha bytes of a texture's level 0 as GL holds it (uploaded first).
    static std::vector<uint8_t> AlphaOnGL(quarra::ITexture* texture) {
        EXPECT_TRUE(texture->bind(0, 0));
        const auto* gl = static_cast<quarra::CGLTexture*>(texture);
        const std::vector<uint8_t> rgba = gltex::fetchTexels(gl->getGLName(), GL_TEXTURE_2D, 0, int(texture->getWidth()),
                                                             int(texture->getHeight()));
        Application::GetVideoDriver()->restoreShadowState();
        std::vector<uint8_t> alpha(rgba.size() / 4);
        for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = rgba[4 * i + 3];
        return alpha;
    }

    kztest::TempDir folders_;
    // Declared before the application: the driver's irradiance volumes live in its region.
    GameDataFilesMgr files_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
};

// Eleven textures written by ImageMagick, every other one a DDS with its mip chain (the loaders
// go by content, so the name stays .tga), on a driver that makes no mip levels of its own:
// anisotropy 4 and the filters by mip count reach GL.
TEST_F(InGameLoadGL, SharedTexturesGetAnisotropyFourAndFiltersByTheirMipLevelsOnGL) {
    static const char* const kFiles[] = {
        "car_body_reflection.tga",       "car_cops_texture_d.tga",          "car_cops_texture_damage_d.tga",
        "car_poor_texture_d.tga",        "car_poor_texture_damage_d.tga",   "car_update_texture_d.tga",
        "car_update_texture_damage_d.tga", "car_interior_d.tga",            "char_pedestrians.tga",
        "heli_jetpack_texture.tga",      "heli_jetpack_texture_damage_d.tga"};
    for (size_t i = 0; i < std::size(kFiles); ++i) {
        const std::string arguments = i % 2 ? "-size 16x16 xc:red -define dds:compression=none -define dds:mipmaps=4 DDS:"
                                            : "-size 8x8 xc:blue TGA:";
        ASSERT_EQ(kztest::run("/usr/bin/convert " + arguments + kztest::shellQuote(folders_.file(kFiles[i]))), 0) << kFiles[i];
    }
    Mount();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    GLfloat maxAnisotropy = 1.0f;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool anisotropic = extensions && std::strstr(extensions, "GL_EXT_texture_filter_anisotropic");
    if (anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);

    driver->setOption(quarra::EVDO_CREATE_MIPMAPS, false);
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(3, &progress), 4);
    EXPECT_EQ(progress, 18);
    auto* gl = dynamic_cast<quarra::CCommonGLDriverBase*>(driver);
    ASSERT_NE(gl, nullptr);
    const std::vector<quarra::RefPtr<quarra::ITexture>>& textures = GetSharedTextures();
    ASSERT_EQ(textures.size(), std::size(kFiles));
    for (size_t i = 0; i < textures.size(); ++i) {
        SCOPED_TRACE(kFiles[i]);
        quarra::ITexture* t = textures[i].get();
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->getName().c_str(), kFiles[i]);
        const bool chain = i % 2 == 1;
        EXPECT_EQ(t->getMipCount() > 1, chain);
        EXPECT_EQ(t->getAnisotropy(), 4.0f);
        EXPECT_EQ(t->getMagFilter(), uint32_t(quarra::ETFT_LINEAR));
        EXPECT_EQ(t->getMinFilter(), chain ? uint32_t(quarra::ETFT_LINEAR_MIPMAP_LINEAR) : uint32_t(quarra::ETFT_LINEAR));
        // Made current as a draw makes it: the sampler state goes to GL then.
        ASSERT_TRUE(gl->bindTextureToUnit(0, t, t->getType()));
        glBindTexture(GL_TEXTURE_2D, static_cast<quarra::CGLTexture*>(t)->getGLName());
        GLint minFilter = 0, magFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        GLfloat anisotropy = 0.0f;
        if (anisotropic) glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        driver->restoreShadowState();
        EXPECT_EQ(minFilter, chain ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        if (anisotropic) {
            // What the driver offers (none on llvmpipe, whose anisotropic filter can spin).
            EXPECT_EQ(anisotropy, std::min(4.0f, std::min(maxAnisotropy, gl->getCapabilities().MaxAnisotropy)));
        }
    }
    // The phase run again adds no weight and keeps the same eleven textures (no second copies);
    // the anisotropy already 4 does not mark a texture changed.
    const quarra::ITexture* first = textures[0].get();
    EXPECT_EQ(state.InitStep(3, &progress), 4);
    EXPECT_EQ(progress, 18);
    ASSERT_EQ(GetSharedTextures().size(), std::size(kFiles));
    EXPECT_EQ(GetSharedTextures()[0].get(), first);
    for (const quarra::RefPtr<quarra::ITexture>& t : GetSharedTextures())
        EXPECT_EQ(t->getDirtyBits() & quarra::ETD_ANISOTROPY, 0) << t->getName().c_str();
    // The device's textures are let go before the device: none is released through a
    // destroyed driver at exit.
    app_.reset();
    EXPECT_TRUE(GetSharedTextures().empty());
    if (!anisotropic) GTEST_SKIP() << "the context has no anisotropic filtering; the GL read of it was skipped";
}

// The lighting phase: the irradiance volume in the work file's region, the cube map and the road
// look-up texture as globals (the radial ramp read back from GL), the ground specular factor;
// run again it keeps one volume and one road texture.
TEST_F(InGameLoadGL, TheLightingPhaseLoadsTheIrradianceAndTheCubeMapAndBuildsTheRoadLut) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("irradiance_file.py", "write /dev/stdin " + kztest::shellQuote(folders_.file("irradiance.ird")),
                                  R"({"volumes": [{"min": [0, 0, 0], "max": [100, 100, 50], "cell": 50, "radius": 10,
                                                  "fill": {"kind": "random", "seed": 3}}]})",
                                  &out))
        << out;
    ASSERT_TRUE(Convert("-size 8x4 xc:blue", "city_cube.tga"));
    Mount();
    DeclareGlobals();
    ASSERT_TRUE(files_.Init());
    SetLoadDataFiles(&files_);
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(6, &progress), 7);
    EXPECT_EQ(progress, 53);
    auto* driver = dynamic_cast<quarra::CProgrammableGLDriver*>(Application::GetVideoDriver());
    ASSERT_NE(driver, nullptr);
    quarra::CIrradianceManager* irradiance = driver->getIrradianceManager();
    ASSERT_NE(irradiance, nullptr);
    ASSERT_EQ(irradiance->getVolumeCount(), 1u);
    float lit[33];
    irradiance->computeShaderConstants(lit, {40, 60, 20});

    quarra::RefPtr<quarra::ITexture> cube = GlobalTexture("CubeMapSampler");
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->getWidth(), 8u);
    EXPECT_EQ(cube->getHeight(), 4u);
    quarra::ITexture* lut = GetSpecularLut(false);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(GlobalTexture("SpecularLUTSampler").get(), lut);
    EXPECT_STREQ(lut->getName().c_str(), "roadSpecLUT");
    EXPECT_EQ(lut->getWidth(), 256u);
    EXPECT_EQ(lut->getHeight(), 256u);
    EXPECT_EQ(lut->getMagFilter(), 1u);
    EXPECT_EQ(lut->getMinFilter(), 1u);
    for (uint32_t axis = 0; axis < 3; ++axis) EXPECT_EQ(lut->getWrap(axis), 2u) << axis;
    // 255 at the centre (128, 128), 0 from a distance of 128 outward.
    const std::vector<uint8_t> alpha = AlphaOnGL(lut);
    ASSERT_EQ(alpha.size(), 256u * 256u);
    auto at = [&alpha](int x, int y) { return int(alpha[size_t(y) * 256 + size_t(x)]); };
    EXPECT_EQ(at(128, 128), 255);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 128}, {128, 0}, {255, 255}, {0, 0}, {219, 219}})
        EXPECT_EQ(at(x, y), 0) << x << "," << y;
    EXPECT_EQ(at(192, 128), int(std::pow(0.5f, 5.0f) * 255));

    const PerformanceProfile* profile = GetPerformanceProfile();
    const float factor = profile->usePostEffects ? 1.5f : 3.0f;
    EXPECT_EQ(GetGroundSpecFactor(), factor);
    quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    float stored = 0;
    ASSERT_TRUE(globals->getParameterValue(globals->getParameterID("GroundSpecFactor"), 0, quarra::ESPVT_FLOAT, &stored));
    EXPECT_EQ(stored, factor);

    // Run again: the region's arena starts over, and the manager holds the one volume read anew
    // (not the first run's besides it, over reused memory); the road texture is replaced.
    quarra::CTextureManager* textures = driver->getTextureManager();
    const uint32_t textureCount = textures->getTextureCount();
    EXPECT_EQ(state.InitStep(6, &progress), 7);
    EXPECT_EQ(progress, 53);
    ASSERT_EQ(irradiance->getVolumeCount(), 1u);
    float again[33];
    irradiance->computeShaderConstants(again, {40, 60, 20});
    for (int i = 0; i < 33; ++i) EXPECT_EQ(again[i], lit[i]) << i;
    ASSERT_NE(GetSpecularLut(false), nullptr);
    EXPECT_EQ(GlobalTexture("SpecularLUTSampler").get(), GetSpecularLut(false));
    EXPECT_EQ(textures->getTextureCount(), textureCount) << "the first run's road texture left the manager";
}

// The car look-up texture of phase 8: linear, 256 x 1, starting at 0 and rising as (i/256)^6.
TEST_F(InGameLoadGL, TheGameplayPhaseBuildsTheLinearCarLut) {
    Mount();
    DeclareGlobals();
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(8, &progress), 9);
    quarra::ITexture* lut = GetSpecularLut(true);
    ASSERT_NE(lut, nullptr);
    EXPECT_STREQ(lut->getName().c_str(), "carSpecLUT");
    EXPECT_EQ(GlobalTexture("CarSpecLUTSampler").get(), lut);
    EXPECT_EQ(lut->getWidth(), 256u);
    EXPECT_EQ(lut->getHeight(), 1u);
    const std::vector<uint8_t> alpha = AlphaOnGL(lut);
    ASSERT_EQ(alpha.size(), 256u);
    EXPECT_EQ(alpha[0], 0);
    EXPECT_EQ(alpha[128], int(std::pow(0.5f, 6.0f) * 255));
    EXPECT_EQ(alpha[255], int(std::pow(255.0f / 256.0f, 6.0f) * 255));
}

// The node of that name beneath node (node included), depth first.
quarra::ISceneNode* Named(quarra::ISceneNode* node, const std::string& name) {
    if (!node) return nullptr;
    if (node->getName() && name == node->getName()) return node;
    for (quarra::ISceneNode* child : node->getChildren())
        if (quarra::ISceneNode* found = Named(child, name)) return found;
    return nullptr;
}

// The mesh node a model node's geometry instance made (its child).
quarra::ISceneNode* MeshUnder(quarra::ISceneNode* node) {
    if (!node) return nullptr;
    for (quarra::ISceneNode* child : node->getChildren())
        if (child->getType() == quarra::makeSceneNodeType('d', 'a', 'e', 'm')) return child;
    return nullptr;
}

const char* const kWaveParameters[] = {"WaveUSpeed",  "WaveVSpeed",         "WaterNormalTiling", "WaveUSpeed2",
                                       "WaveVSpeed2", "WaterNormalTiling2", "DistortionFactor",  "Glossiness"};

// The water phase over writer-made "tarsa_water.bdae" and "ocean.bdae": foam meshes (their
// parent's name holds "foam") on layer -151 and the other water meshes on -150, the ocean's
// meshes on layer 1 with automatic culling 2, both under the world's root, and the ocean's
// materials with the technique and the wave values of the device kind, HD and not.
TEST_F(InGameLoadGL, TheWaterPhaseLayersTheWaterAndTunesTheOcean) {
    using scenekit::ModelNode;
    ASSERT_TRUE(scenekit::WriteUnlitShaders(folders_));
    const std::vector<std::string> waves(std::begin(kWaveParameters), std::end(kWaveParameters));
    const scenefile::SEffectDesc water = scenekit::UnlitEffect("Water", false, {"low", "hd"}, waves);
    ASSERT_TRUE(scenekit::WriteModelFile(folders_.file("tarsa_water.bdae"), {water},
                                         {ModelNode{"foam_sheet", true, {}},
                                          ModelNode{"sea_foam", false, {ModelNode{"surf", true, {}}}},
                                          ModelNode{"pool", true, {}}}));
    ASSERT_TRUE(scenekit::WriteModelFile(folders_.file("ocean.bdae"), {water},
                                         {ModelNode{"ocean_near", true, {}}, ModelNode{"ocean_far", false, {ModelNode{"ocean_far_foam", true, {}}}}}));
    Mount();
    // The world's root node, which the water and the ocean join, and the active camera, whose far
    // value becomes the first render distance.
    World::GetInstance()->Init("no_world.gmap");
    quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
    quarra::RefPtr<quarra::CCameraSceneNode> camera(new quarra::CCameraSceneNode(-1, {0, 0, 0}, {1, 0, 0}, false));
    camera->setFarValue(5.0f);
    scene->getRootSceneNode()->addChild(camera.get());
    scene->setActiveCamera(camera.get());
    PerformanceProfile* profile = GetPerformanceProfile();
    const PerformanceProfile saved = *profile;
    struct Expected {
        float hd, other;
    };
    const Expected values[] = {{0.0f, -0.01f}, {0.03f, 0.0f}, {30.0f, 5.0f},   {0.0f, 0.02f},
                               {-0.08f, 0.0f}, {200.0f, 25.0f}, {0.03f, 0.03f}, {50.0f, 50.0f}};
    for (bool hd : {false, true}) {
        SCOPED_TRACE(hd ? "HD water" : "other devices");
        profile->useHDWaterShaders = hd;
        GS3DStuff state;
        int progress = 0;
        EXPECT_EQ(state.InitStep(5, &progress), 6);
        EXPECT_EQ(camera->getFarValue(), GetRenderDistanceSetting());
        quarra::ISceneNode* water = GetWaterNode();
        quarra::ISceneNode* ocean = GetOceanNode();
        ASSERT_NE(water, nullptr);
        ASSERT_NE(ocean, nullptr);
        quarra::ISceneNode* root = World::GetInstance()->GetRootNode();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(water->getParent(), root);
        EXPECT_EQ(ocean->getParent(), root);
        // Only the mesh's own parent counts ("surf" beneath "sea_foam" is water).
        for (auto [name, layer] : std::vector<std::pair<const char*, int>>{{"foam_sheet", -151}, {"surf", -150}, {"pool", -150}}) {
            quarra::ISceneNode* mesh = MeshUnder(Named(water, name));
            ASSERT_NE(mesh, nullptr) << name;
            EXPECT_EQ(mesh->getRenderingLayer(), layer) << name;
            EXPECT_EQ(Named(water, name)->getRenderingLayer(), 0) << name << ": the node without mesh keeps its layer";
        }
        EXPECT_EQ(ocean->getAutomaticCulling(), 2u);
        for (const char* name : {"ocean_near", "ocean_far_foam"}) {
            SCOPED_TRACE(name);
            quarra::ISceneNode* node = MeshUnder(Named(ocean, name));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getRenderingLayer(), 1);
            ASSERT_GT(node->getMaterialCount(), 0u);
            quarra::RefPtr<quarra::CMaterial> material = node->getMaterial(0);
            ASSERT_TRUE(material);
            EXPECT_EQ(material->getTechnique(), hd ? 1 : 0);
            for (size_t i = 0; i < std::size(kWaveParameters); ++i) {
                float v = -1234;
                EXPECT_TRUE(material->getParameterFloat(material->getRenderer()->getParameterID(kWaveParameters[i]), 0, v));
                EXPECT_EQ(v, hd ? values[i].hd : values[i].other) << kWaveParameters[i];
            }
        }
    }
    // A second run replaced the first run's scenes: the root holds one water and one ocean.
    int kept = 0;
    for (quarra::ISceneNode* child : World::GetInstance()->GetRootNode()->getChildren())
        kept += child == GetWaterNode() || child == GetOceanNode() || Named(child, "pool") || Named(child, "ocean_near");
    EXPECT_EQ(kept, 2);
    scene->setActiveCamera(nullptr);
    camera->remove();
    *profile = saved;
}

// The city's water material whose effect is named for "tarsa_water" is made from the wave
// effect of the common effects file; without that file the water keeps its own effect.
TEST_F(InGameLoadGL, TheCityWaterTakesTheWaveEffect) {
    using scenekit::ModelNode;
    ASSERT_TRUE(scenekit::WriteUnlitShaders(folders_));
    const scenefile::SEffectDesc water = scenekit::UnlitEffect("tarsa_water-fx", false, {"low", "hd"});
    const scenefile::SEffectDesc wave = scenekit::UnlitEffect("wave-fx", false, {"low", "hd"});
    {
        // The water's material names its effect.
        scenefile::CSceneFileWriter w;
        scenefile::CColladaFileBuilder b(w);
        b.setVersion("0,0,0,826");
        b.addEffect(water);
        scenefile::SMaterialDesc m;
        m.Name = "surface";
        m.EffectReference = "#tarsa_water-fx";
        m.EffectIndex = 0;
        b.addMaterial(m);
        const std::function<scenefile::SPlace()> instance = scenekit::AddTriangle(b, true);
        scenefile::SNodeDesc pool;
        pool.Id = pool.Name = "pool";
        pool.Instances.push_back(scenefile::SInstanceDesc{3, instance()});
        b.addVisualScene("model", "model", {pool});
        b.addSceneInstance(6, "#model");
        b.finish();
        ASSERT_TRUE(scenekit::SaveFile(w, folders_.file("tarsa_water.bdae")));
    }
    ASSERT_TRUE(scenekit::WriteModelFile(folders_.file("ocean.bdae"), {water}, {ModelNode{"ocean_near", true, {}}}));
    Mount();
    World::GetInstance()->Init("no_world.gmap");
    auto rendererOf = [](quarra::ISceneNode* model, const char* name) -> const quarra::CMaterialRenderer* {
        quarra::ISceneNode* mesh = model ? MeshUnder(Named(model, name)) : nullptr;
        quarra::RefPtr<quarra::CMaterial> material = mesh && mesh->getMaterialCount() ? mesh->getMaterial(0) : nullptr;
        return material ? material->getRenderer() : nullptr;
    };
    for (bool hijack : {false, true}) {
        SCOPED_TRACE(hijack ? "with the wave file" : "without it");
        if (hijack) {
            ASSERT_EQ(::mkdir(folders_.file("_packRes").c_str(), 0755), 0);
            ASSERT_TRUE(scenekit::WriteModelFile(folders_.file("_packRes/ProfileCommonHijack.bdae"), {wave},
                                                 {ModelNode{"unused", false, {}}}));
        }
        gametest::LogCapture log;
        GS3DStuff state;
        int progress = 0;
        EXPECT_EQ(state.InitStep(5, &progress), 6);
        const quarra::CMaterialRenderer* pool = rendererOf(GetWaterNode(), "pool");
        const quarra::CMaterialRenderer* ocean = rendererOf(GetOceanNode(), "ocean_near");
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(ocean, nullptr);
        if (hijack) {
            quarra::CColladaDatabase waves(folders_.file("_packRes/ProfileCommonHijack.bdae").c_str());
            EXPECT_EQ(pool, waves.createMaterialFromEffect(Application::GetVideoDriver(), "wave-fx").get());
        } else {
            EXPECT_EQ(pool, ocean) << "the scene file's own effect";
            EXPECT_NE(log.text().find("has no wave-fx effect"), std::string::npos) << log.text();
        }
    }
}

// The multi-light renderers of phase 0 from writer-made effect files; an effect missing from
// its file leaves its renderer null (and the database says so), a missing file too.
TEST_F(InGameLoadGL, TheFirstPhaseMakesTheMultilightRenderersOfTheEffectFiles) {
    ASSERT_TRUE(scenekit::WriteUnlitShaders(folders_));
    struct Case {
        const char* what;
        const char* firstEffect;
        const char* secondEffect;   // null: no second file
        bool first, second;
    };
    const Case cases[] = {
        {"both effects", "Multiligh-fx", "MultilightWithScaleOffset-fx", true, true},
        {"the second file lacks its effect", "Multiligh-fx", "Multilight-fx", true, false},
        {"the first file lacks its effect, no second file", "Multilight-fx", nullptr, false, false},
    };
    Mount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(scenekit::WriteModelFile(folders_.file("CustomEffects.bdae"), {scenekit::UnlitEffect(c.firstEffect, false, {"one"})}, {}));
        const std::string second = folders_.file("CustomEffectsWithScaleOffset.bdae");
        std::remove(second.c_str());
        if (c.secondEffect) {
            ASSERT_TRUE(scenekit::WriteModelFile(second, {scenekit::UnlitEffect(c.secondEffect, false, {"one"})}, {}));
        }
        GS3DStuff state;
        int progress = 0;
        gametest::LogCapture log;
        EXPECT_EQ(state.InitStep(0, &progress), 1);
        EXPECT_EQ(progress, 0) << "phase 0 has no weight";
        quarra::CMaterialRenderer* multilight = GetMultilightRenderer(false);
        quarra::CMaterialRenderer* scaleOffset = GetMultilightRenderer(true);
        EXPECT_EQ(multilight != nullptr, c.first);
        EXPECT_EQ(scaleOffset != nullptr, c.second);
        if (multilight) {
            EXPECT_STREQ(multilight->getName(), "Multiligh-fx");
        }
        if (scaleOffset) {
            EXPECT_STREQ(scaleOffset->getName(), "MultilightWithScaleOffset-fx");
        }
        if (!c.first || !c.second) {
            EXPECT_FALSE(log.text().empty()) << "a missing effect or file is logged";
        }
    }
}

// The far view of phase 7 over writer-made "ground_lowres.bdae" and "far_pelvor.bdae": with the
// ground the far scene gets it, with the landmark too the landmark joins it (and is the statue's
// far model); a missing ground leaves the far scene empty, a missing landmark only the landmark.
TEST_F(InGameLoadGL, AMissingGroundOrLandmarkSkipsOnlyWhatNeedsIt) {
    Mount();
    auto* scene = dynamic_cast<CCustomSceneManager*>(Application::GetDevice()->getSceneManager());
    ASSERT_NE(scene, nullptr) << "the device draws through the game's scene manager";
    struct Case {
        bool ground, landmark;
        size_t farNodes;
    };
    const Case cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 0}, {false, false, 0}, {true, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ground " << c.ground << ", landmark " << c.landmark);
        for (auto [file, present] : std::vector<std::pair<const char*, bool>>{{"ground_lowres.bdae", c.ground}, {"far_pelvor.bdae", c.landmark}}) {
            std::remove(folders_.file(file).c_str());
            if (present) {
                ASSERT_TRUE(scenekit::WriteModelFile(folders_.file(file), {}, {scenekit::ModelNode{file, true, {}}}));
            }
        }
        GS3DStuff state;
        int progress = 0;
        EXPECT_EQ(state.InitStep(7, &progress), 8);
        CLowResSceneManager* low = scene->getLowResSceneManager();
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->getRootSceneNode()->getChildren().size(), c.farNodes);
        EXPECT_EQ(StatueFarModel() != nullptr, c.ground && c.landmark);
        if (StatueFarModel()) EXPECT_EQ(StatueFarModel()->getParent(), low->getRootSceneNode());
    }
}

// Phase 1 turns the driver's options 2 and 1 on (as far as the driver allows them) and the
// texture manager's client copies off.
TEST_F(InGameLoadGL, TheDriverPhaseSetsTheOptionsAndTheTextureManagersFlag) {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CTextureManager* textures = driver->getTextureManager();
    const uint32_t savedOptions = driver->getOptions();
    const uint32_t savedFlags = textures->Flags;
    driver->setOption(1 | 2, false);
    textures->Flags |= quarra::ETMF_KEEP_CLIENT_DATA | quarra::ETMF_USE_STORED_MIPMAPS;
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(1, &progress), 2);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(driver->getOptions() & 3u, driver->getAllowedOptions() & 3u);
    EXPECT_EQ(textures->Flags & quarra::ETMF_KEEP_CLIENT_DATA, 0u);
    EXPECT_NE(textures->Flags & quarra::ETMF_USE_STORED_MIPMAPS, 0u) << "only bit 0 goes";
    driver->setOption(~0u, false);
    driver->setOption(savedOptions, true);
    textures->Flags = savedFlags;
}

} // namespace
