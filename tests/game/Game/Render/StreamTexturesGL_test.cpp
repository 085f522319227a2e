// A streamed atlas drawn on the OpenGL ES 2 driver on headless Mesa: the material shows the
// low-resolution copy first and the high-resolution one after the load's commit, each drawn
// texel for texel and matched against the file's texels as a numpy reader of the PVR file
// gives them.
#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Render/CStreamTextureManager.h"

#include "quarra/IDevice.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "../../GLApplication.h"
#include "../../PictureKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using quarra::RefPtr;

// The numpy reference: the top-left size x size texels of one level of a legacy RGBA 8888 PVR
// file, as a binary PPM.
constexpr const char* kReference = R"(
import struct, sys
import numpy as np
path, level, size, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
data = open(path, "rb").read()
words = struct.unpack("<13I", data[:52])
assert words[11] == 0x21525650 and words[0] == 52
width = words[2]
at = 52
for l in range(level):
    w = max(width >> l, 1)
    at += w * w * 4
w = max(width >> level, 1)
texels = np.frombuffer(data, np.uint8, w * w * 4, at).reshape(w, w, 4)
region = np.ascontiguousarray(texels[:size, :size, :3])
with open(out, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (size, size))
    f.write(region.tobytes())
)";

class StreamTexturesGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OffscreenApplicationTest::SetUp());
        saved_ = *GetPerformanceProfile();
        manager_->Clear();
        manager_->SetTextureFamilyIndex(0);
        manager_->SetTextureManager(driver_->getTextureManager());
    }
    void TearDown() override {
        manager_->Clear();
        manager_->SetTextureManager(nullptr);
        *GetPerformanceProfile() = saved_;
        OffscreenApplicationTest::TearDown();
    }

    // The region drawn from the texture's top-left size x size texels, one texel a pixel.
    gametest::Picture Draw(quarra::ITexture* texture, int size) {
        quarra::C2DHelper* helper = Application::GetDevice()->get2DHelper();
        driver_->beginScene();
        driver_->begin2DMode();
        driver_->setColorMask(true, true, true, true);
        driver_->setClearColor(quarra::color(0, 0, 0, 255));
        driver_->clearBuffers(1);
        helper->draw2DImage(texture, quarra::rect(0, 0, size, size), quarra::rect(0, 0, size, size), nullptr, nullptr,
                            false);
        driver_->end2DMode();
        driver_->endScene();
        glFinish();
        const std::vector<uint8_t> pixels = target_->readPixels();
        gametest::Picture p;
        p.width = p.height = size;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const std::array<int, 3> px = gametest::PixelAt(pixels, gametest::kWidth, gametest::kHeight, x, y);
                for (int c = 0; c < 3; ++c) p.rgb.push_back(uint8_t(px[size_t(c)]));
            }
        return p;
    }
    // The numpy reader's texels of the level.
    gametest::Picture Reference(const std::string& file, int level, int size) {
        const std::string script = dir_.file("pvr_level.py"), out = dir_.file("level" + std::to_string(level) + ".ppm");
        std::ofstream(script) << kReference;
        EXPECT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(script) + " " +
                              kztest::shellQuote(file) + " " + std::to_string(level) + " " + std::to_string(size) + " " +
                              kztest::shellQuote(out)),
                  0);
        gametest::Picture p;
        EXPECT_TRUE(gametest::ReadPpm(out, p));
        return p;
    }
    // The largest difference of a channel between the pictures, inside a one-pixel border: the
    // border's texels are filtered with their neighbours across the texture's repeat.
    static int Difference(const gametest::Picture& a, const gametest::Picture& b) {
        if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.width < 3) return 256;
        int worst = 0;
        for (int y = 1; y + 1 < a.height; ++y)
            for (int x = 1; x + 1 < a.width; ++x)
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
        return worst;
    }

    CStreamTextureManager* manager_ = CStreamTextureManager::GetInstance();
    kztest::TempDir dir_;
    PerformanceProfile saved_;
};

TEST_F(StreamTexturesGL, TheLowResolutionLevelThenTheHighResolutionOneAfterTheCommit) {
    // A smooth 128-texel picture whose levels differ: red to blue downwards times yellow to
    // black rightwards.
    const std::string png = dir_.file("atlas.png"), pvr = dir_.file("city_atlas.pvr");
    ASSERT_EQ(kztest::run("convert -size 128x128 gradient:red-blue \\( -size 128x128 gradient:yellow-black -rotate 90 \\) "
                          "-compose multiply -composite " + kztest::shellQuote(png)),
              0);
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/pvr_file.py") +
                          " " + kztest::shellQuote(png) + " " + kztest::shellQuote(pvr)),
              0);
    PerformanceProfile* profile = GetPerformanceProfile();
    profile->loResMipMapToSkip = 2;
    profile->hiResMipMapToSkip = 0;
    quarra::CCpuTaskHandler::setWorkerCount(0, 0);

    RefPtr<quarra::ITexture> low = manager_->request(dir_.path().c_str(), driver_, "city_atlas.pvr", false);
    ASSERT_TRUE(low);
    ASSERT_EQ(low->getWidth(), 32u);
    mrtest::RendererBuilder builder;
    builder.addParameter("DiffuseSampler", quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D);
    builder.beginTechnique("t");
    RefPtr<quarra::CMaterialRenderer> renderer = builder.build(nullptr, "CityShader");
    RefPtr<quarra::CMaterial> material = quarra::CMaterial::allocate(renderer.get(), "atlas");
    const uint16_t parameter = renderer->getParameterID("DiffuseSampler");
    ASSERT_TRUE(material->setParameterTexture(parameter, 0, low.get()));

    // Before any use: level 2 of the file (32 texels), texel for texel.
    const gametest::Picture lowDrawn = Draw(material->getParameterTexture(parameter, 0).get(), 32);
    gametest::KeepPicture(lowDrawn, "stream_low");
    EXPECT_LE(Difference(lowDrawn, Reference(pvr, 2, 32)), 2);
    EXPECT_GT(Difference(lowDrawn, Reference(pvr, 0, 32)), 16) << "the levels must tell apart";

    // In use: the load, then the commit hands the material the 128-texel copy (level 0).
    manager_->markMaterial(material.get(), 0);
    for (int frame = 0; frame < 8 && material->getParameterTexture(parameter, 0).get() == low.get(); ++frame) manager_->Update();
    RefPtr<quarra::ITexture> high = material->getParameterTexture(parameter, 0);
    ASSERT_NE(high.get(), low.get());
    ASSERT_EQ(high->getWidth(), 128u);
    const gametest::Picture highDrawn = Draw(high.get(), 32);
    gametest::KeepPicture(highDrawn, "stream_high");
    EXPECT_LE(Difference(highDrawn, Reference(pvr, 0, 32)), 2);

    // Released: the low-resolution copy again.
    manager_->markMaterial(material.get(), 1);
    for (int frame = 0; frame < 8 && material->getParameterTexture(parameter, 0).get() != low.get(); ++frame) manager_->Update();
    EXPECT_EQ(material->getParameterTexture(parameter, 0).get(), low.get());
    EXPECT_LE(Difference(Draw(low.get(), 32), Reference(pvr, 2, 32)), 2);
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
}

} // namespace
