// The 2D helper: the device makes it, its materials appear at the first draw, and images and
// rectangles reach the driver's textured quad with the right rectangles, colours and material.
#include "quarra/video/C2DHelper.h"

#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/ITexture.h"

#include "GLSLTestKit.h"
#include "MaterialTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarra;
using drivertest::MaterialDriver;
using drivertest::RecordingDriver;

namespace {

class TwoD : public MaterialDriver {
protected:
    // The helper's built-ins are the default effect library's effects as the OpenGL ES 2 driver
    // builds them, their GLSL compiled on headless Mesa (the null driver's type would give each
    // the one "NULL" renderer, and without shaders a renderer keeps no parameters).
    void prepareDriver() override {
        ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
        // The type decides which shaders the built-ins are built with, so it is set here, before
        // any draw can load them.
        driver->setDriverType(8);
        ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
        driver->useShaderManager(new CGLSLShaderManager());
    }
    void SetUp() override {
        // The base class goes first, because the lines after it already use the driver and the
        // device.
        MaterialDriver::SetUp();
        // Some tests create textures of 64 by 32.
        driver->addFeature(EVDF_NON_SQUARE_TEXTURES);
        // A plain pointer: the device owns the helper, so it is valid only as long as the
        // fixture's device.
        helper = device->get2DHelper();
    }
    RefPtr<ITexture> texture(const char* name, uint32_t w, uint32_t h) {
        STextureDesc desc;
        desc.Width = w;
        desc.Height = h;
        return driver->createTexture(name, desc);
    }
    // Needs at least one recorded quad. The reference points into the list, so the tests call this
    // again after a further draw and do not go on using an earlier one.
    const RecordingDriver::Quad& lastQuad() const { return driver->quads.back(); }

    C2DHelper* helper = nullptr;
};

// All sixteen components differ, so a swapped corner or a swapped channel cannot go unnoticed in a
// comparison.
const color A(1, 2, 3, 4), B(5, 6, 7, 8), C(9, 10, 11, 12), D(13, 14, 15, 16);

} // namespace

TEST_F(TwoD, TheDeviceMakesTheHelperAndItsMaterialsComeWithTheFirstDraw) {
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->getDriver(), driver.get());
    EXPECT_FALSE(helper->isInitialized());
    // Counted before the first draw, since that draw is what registers the built-ins.
    const uint32_t renderers = driver->getMaterialRendererManager()->getRendererCount();

    helper->draw2DRectangle(A, rect(0, 0, 4, 4), nullptr);
    ASSERT_TRUE(helper->isInitialized());
    EXPECT_EQ(driver->getMaterialRendererManager()->getRendererCount(), renderers + 17) << "all built-ins at once";
    ASSERT_TRUE(helper->getFlatMaterial() && helper->getTexturedMaterial() && helper->getAlphaTexturedMaterial());
    EXPECT_STREQ(helper->getFlatMaterial()->getRenderer()->getName(), "Unlit Non Textured Blend No Depth");
    EXPECT_STREQ(helper->getTexturedMaterial()->getRenderer()->getName(), "Unlit Textured Blend No Depth");
    EXPECT_STREQ(helper->getAlphaTexturedMaterial()->getRenderer()->getName(),
              "Unlit Textured Blend Texture Alpha No Culling No Depth");
    // Each textured material's texture parameter is its renderer's "Texture0".
    EXPECT_EQ(helper->getTextureParameter(), helper->getTexturedMaterial()->getRenderer()->getParameterID("Texture0"));
    EXPECT_EQ(helper->getAlphaTextureParameter(),
              helper->getAlphaTexturedMaterial()->getRenderer()->getParameterID("Texture0"));
    // The two comparisons above would also hold if "Texture0" were missing everywhere, with 0xFFFF
    // on both sides. These two lines exclude that.
    EXPECT_NE(helper->getTextureParameter(), 0xFFFF);
    EXPECT_NE(helper->getAlphaTextureParameter(), 0xFFFF);
    EXPECT_EQ(lastQuad().material, helper->getFlatMaterial());
}

TEST_F(TwoD, AnImageTakesTheSizeOfItsSourceAtThePosition) {
    RefPtr<ITexture> t = texture("t", 64, 32);
    ASSERT_TRUE(t);
    const rect clip(0, 0, 40, 30);
    struct Case {
        rect source;
        const rect* clip;
    };
    // The second source runs from right to left and the third from bottom to top, which mirrors
    // the image.
    const Case cases[] = {{rect(0, 0, 32, 16), nullptr}, {rect(32, 0, 0, 16), nullptr}, {rect(0, 16, 32, 0), &clip}};
    for (const Case& c : cases) {
        helper->draw2DImage(t.get(), vector2di(10, 20), c.source, c.clip, B, false);
        const auto& q = lastQuad();
        // The destination uses the absolute size of the source. For (32, 0, 0, 16) the width is |0
        // - 32| = 32 and the height 16, so the image at (10, 20) ends at (42, 36) like the
        // unmirrored one.
        EXPECT_EQ(q.destination, rect(10, 20, 42, 36));
        // The source must arrive with its edges still reversed. If it were put in order on the
        // way, the destination would look the same but the mirroring would be lost.
        EXPECT_EQ(q.source, c.source);
        for (const color& k : q.colors) EXPECT_EQ(k, B);
        EXPECT_EQ(q.clipped, c.clip != nullptr);
        if (c.clip) {
            EXPECT_EQ(q.clip, clip);
        }
        EXPECT_EQ(q.material, helper->getTexturedMaterial());
    }
    EXPECT_EQ(helper->getTexturedMaterial()->getParameterTexture(helper->getTextureParameter(), 0).get(), t.get());
}

TEST_F(TwoD, TheDriversWholeTextureImageIsWhiteAndWithoutAlpha) {
    RefPtr<ITexture> t = texture("whole", 64, 32);
    ASSERT_TRUE(t);
    driver->draw2DImage(t.get(), vector2di(3, 4));
    const auto& q = lastQuad();
    EXPECT_EQ(q.source, rect(0, 0, 64, 32));
    // The position plus the full texture size: 3 + 64 = 67 and 4 + 32 = 36.
    EXPECT_EQ(q.destination, rect(3, 4, 67, 36));
    for (const color& k : q.colors) EXPECT_EQ(k, color(255, 255, 255, 255));
    EXPECT_EQ(q.material, helper->getTexturedMaterial());
    EXPECT_EQ(q.technique, 0);
}

TEST_F(TwoD, AlphaImagesUseTheirMaterialAndFollowTheCompanionTexture) {
    RefPtr<ITexture> t = texture("colour", 16, 16);
    RefPtr<ITexture> alpha = texture("alpha", 16, 16);
    ASSERT_TRUE(t && alpha);
    const color corners[4] = {A, B, C, D};
    // This overload takes a destination rectangle, so the 16 by 16 source is shrunk to 2 by 2 and
    // its size plays no part in the destination.
    helper->draw2DImage(t.get(), rect(1, 2, 3, 4), rect(0, 0, 16, 16), nullptr, corners, true);
    const auto& q = lastQuad();
    EXPECT_EQ(q.material, helper->getAlphaTexturedMaterial());
    EXPECT_EQ(q.destination, rect(1, 2, 3, 4));
    // The colours of an image are already in quad order and pass through unchanged, unlike the
    // four arguments of draw2DRectangle.
    EXPECT_EQ(q.colors[0], A);
    EXPECT_EQ(q.colors[1], B);
    EXPECT_EQ(q.colors[2], C);
    EXPECT_EQ(q.colors[3], D);
    EXPECT_EQ(helper->getAlphaTexturedMaterial()->getParameterTexture(helper->getAlphaTextureParameter(), 0).get(), t.get());
    // The base for the check after the next draw: the material reports a companion only once its
    // texture has one.
    EXPECT_FALSE(helper->getAlphaTexturedMaterial()->hasAlphaCompanion());

    ASSERT_TRUE(t->setAlphaTexture(alpha.get(), 0));
    // The texture is the same as before, so the helper has to look at the companion on every draw
    // and not only when the texture changes.
    helper->draw2DImage(t.get(), rect(1, 2, 3, 4), rect(0, 0, 16, 16), nullptr, nullptr, true);
    EXPECT_TRUE(helper->getAlphaTexturedMaterial()->hasAlphaCompanion());
    for (const color& k : lastQuad().colors) EXPECT_EQ(k, color(255, 255, 255, 255)) << "white without colours";
    // Detaches the companion, so that the texture does not keep it beyond the test.
    t->setAlphaTexture(nullptr, 0);
}

TEST_F(TwoD, RectanglesAreFlatWithTheirCornersInQuadOrder) {
    helper->draw2DRectangle(rect(5, 6, 7, 8), A, B, C, D, nullptr);
    const auto& q = lastQuad();
    EXPECT_EQ(q.destination, rect(5, 6, 7, 8));
    // A flat rectangle samples no texture, so its source is left empty.
    EXPECT_EQ(q.source, rect(0, 0, 0, 0));
    EXPECT_EQ(q.colors[0], A);
    EXPECT_EQ(q.colors[1], B);
    // The last two arguments change places: C, given third, lands in slot 3, and D, given fourth,
    // in slot 2. The quad goes around its corners, while the arguments do not.
    EXPECT_EQ(q.colors[2], D);
    EXPECT_EQ(q.colors[3], C);
    EXPECT_EQ(q.material, helper->getFlatMaterial());

    const rect clip(0, 0, 6, 6);
    driver->draw2DRectangle(C, rect(1, 1, 2, 2), &clip);
    for (const color& k : lastQuad().colors) EXPECT_EQ(k, C);
    // The rectangle lies wholly inside the clip, so the flag says that a clip was passed on and
    // not that something was cut off.
    EXPECT_TRUE(lastQuad().clipped);
}

TEST_F(TwoD, ReleasingTexturesBeforeAnyDrawOnlyFlushes) {
    const int flushes = driver->flushes;
    // Nothing has been drawn, so there are no materials to clear. The call must cope with that and
    // must not load the built-ins just to empty them.
    helper->releaseTextures();
    EXPECT_EQ(driver->flushes, flushes + 1);
    EXPECT_FALSE(helper->isInitialized());
}

TEST_F(TwoD, ReleasingTexturesLetsBothTexturedMaterialsGoOfTheirs) {
    RefPtr<ITexture> t = texture("t", 16, 16);
    RefPtr<ITexture> u = texture("u", 16, 16);
    RefPtr<ITexture> alpha = texture("alpha", 16, 16);
    ASSERT_TRUE(t && u && alpha);
    u->setAlphaTexture(alpha.get(), 1);
    // One draw for each textured material, so that both hold a texture when the release comes. The
    // second texture also has a companion, which has to be dropped with it.
    helper->draw2DImage(t.get(), vector2di(0, 0), rect(0, 0, 4, 4), nullptr, A, false);
    helper->draw2DImage(u.get(), vector2di(0, 0), rect(0, 0, 4, 4), nullptr, A, true);
    helper->draw2DRectangle(A, rect(0, 0, 4, 4), nullptr);
    // Read after the draws, so the count includes the reference held by the textured material.
    const int32_t tHeld = t->getReferenceCount();

    const int flushes = driver->flushes;
    // The release is started from the driver and has to reach the helper's materials, with a
    // single flush for the whole call.
    driver->releaseCachedResources();
    EXPECT_EQ(driver->flushes, flushes + 1);
    EXPECT_EQ(helper->getTexturedMaterial()->getParameterTexture(helper->getTextureParameter(), 0).get(), nullptr);
    EXPECT_EQ(helper->getAlphaTexturedMaterial()->getParameterTexture(helper->getAlphaTextureParameter(), 0).get(), nullptr);
    EXPECT_FALSE(helper->getAlphaTexturedMaterial()->hasAlphaCompanion());
    // Exactly one reference goes, the one of the textured material. The local pointer still keeps
    // the texture alive.
    EXPECT_EQ(t->getReferenceCount(), tHeld - 1);
    u->setAlphaTexture(nullptr, 0);
}

TEST_F(TwoD, BatchedQuadsKeepTheirOwnTextures) {
    // Each texture change makes the textured material a new source for the batch.
    startBatching();
    RefPtr<ITexture> t = texture("t", 16, 16);
    RefPtr<ITexture> u = texture("u", 16, 16);
    helper->draw2DImage(t.get(), vector2di(0, 0), rect(0, 0, 4, 4), nullptr, A, false);
    // The batch keeps a copy because the helper reuses one material for all images: the next draw
    // overwrites its texture while earlier quads may still be waiting.
    ASSERT_NE(driver->getSourceMaterialCopy(), nullptr);
    EXPECT_EQ(driver->getSourceMaterial(), helper->getTexturedMaterial());
    EXPECT_EQ(driver->getSourceMaterialCopy()->getParameterTexture(helper->getTextureParameter(), 0).get(), t.get());
    helper->draw2DImage(u.get(), vector2di(0, 0), rect(0, 0, 4, 4), nullptr, A, false);
    // The new texture must end the old batch and renew the copy. With a stale copy the second
    // image would be drawn with the first texture.
    EXPECT_EQ(driver->getSourceMaterialCopy()->getParameterTexture(helper->getTextureParameter(), 0).get(), u.get());
}

TEST(TwoDDevice, ADeviceWithANullDriverHasAHelperOverIt) {
    devicetest::TestApp app;
    app.GetCreationSettings().driverType = 0;
    RefPtr<CKzfDevice> device = createKzfDevice(&app);
    ASSERT_TRUE(device);
    ASSERT_NE(device->get2DHelper(), nullptr);
    EXPECT_EQ(device->get2DHelper()->getDriver(), device->getVideoDriver());
    // A helper holds the driver while it lives.
    IVideoDriver* driver = device->getVideoDriver();
    // The device's own helper is already part of this count, so the second helper below must add
    // exactly one.
    const int32_t held = driver->getReferenceCount();
    {
        RefPtr<C2DHelper> another(new C2DHelper(driver));
        EXPECT_EQ(driver->getReferenceCount(), held + 1);
    }
    EXPECT_EQ(driver->getReferenceCount(), held);
    // Goes through the driver, which has to find the device's helper by itself. The materials must
    // also come up on a null driver, where no GLSL is compiled.
    device->getVideoDriver()->draw2DRectangle(color(), rect(0, 0, 2, 2), nullptr);
    EXPECT_TRUE(device->get2DHelper()->isInitialized());
}
