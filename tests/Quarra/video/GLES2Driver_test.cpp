// The OpenGL ES 2 driver on Mesa: start-up with injected GL strings, clears, 2D mode, the GL draw
// of every primitive type, the screen read-back and the frame-rate counter.
#include "quarra/CKzfDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/video/CGLTexture.h"
#include "quarra/video/CImage.h"
#include "quarra/video/COpenGLES2Driver.h"
#include "quarra/video/detail/GLFunctions.h"

#include "GLCallRecorder.h"
#include "GLDriverTestKit.h"
#include "GLTestContext.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// The unequal sides make swapped axes show up in the size and projection checks. Both divide by 4,
// so a cell of the 4 x 4 grid in the draw tests is exactly 16 x 12 pixels.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// GL strings as a test wants them; the others as Mesa has them.
std::map<GLenum, std::string>& injectedStrings() {
    // The hook below is a plain function pointer and can carry no state of its own, so
    // StringInjection passes the texts to it through this one shared map.
    static std::map<GLenum, std::string> strings;
    return strings;
}
// Null until the first StringInjection takes the table's entry; the hook falls back to it for
// names the map lacks.
PFNGLGETSTRINGPROC g_realGetString = nullptr;
// Goes into the GL function table, so its signature and calling convention have to match the entry
// it replaces.
const GLubyte* GL_APIENTRY injectedGetString(GLenum name) {
    auto it = injectedStrings().find(name);
    // The pointer returned leads into the map's own string, so it holds only until the injection
    // ends and clears the map. A caller that keeps the text longer has to copy it.
    if (it != injectedStrings().end()) return reinterpret_cast<const GLubyte*>(it->second.c_str());
    return g_realGetString(name);
}

// Make one before start(), since the driver asks for its strings while it starts, and only one at
// a time: a nested one would save the hook itself as the real function, and a name missing from
// the map would then recurse without end. Direct glGetString calls in the tests bypass the table
// and still get Mesa's text.
class StringInjection {
public:
    explicit StringInjection(std::map<GLenum, std::string> strings) {
        injectedStrings() = std::move(strings);
        // The table has to be filled before its entry is taken, or the saved pointer could be
        // null.
        loadGLFunctions();
        g_realGetString = gl.glGetString;
        gl.glGetString = &injectedGetString;
    }
    ~StringInjection() {
        // The entry goes back first, so that the hook is out of reach by the time its strings are
        // gone.
        gl.glGetString = g_realGetString;
        injectedStrings().clear();
    }
};

// A driver that lets tests reach its protected parts.
class ProbeDriver : public COpenGLES2Driver {
public:
    using COpenGLES2Driver::COpenGLES2Driver;
    // Adds the flag to those already set; the next clearBuffers acts on it and takes it away.
    void requestFullClear() { DriverFlags |= EDF_CLEAR_PENDING; }
};

// Gives each test a fresh 64 x 48 off-screen screen on the shared GL context. No driver is made
// here: a test calls start() when its injected strings, logger or settings are in place, and may
// call it more than once or not at all.
class GLES2Driver : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        // The screen creates GL objects in its constructor, so the context has to be current by
        // then.
        context.makeCurrent();
        screen_ = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
        // A failed assertion here skips the test body, but TearDown still runs. It copes with a
        // screen or driver that was never made.
        ASSERT_TRUE(screen_->ok());
    }
    void TearDown() override {
        // The driver goes while its context, application and screen frame buffer still exist; the
        // screen's destructor then resets the GL bindings the driver left behind.
        driver_ = nullptr;
        screen_.reset();
    }

    // Returns a pointer that driver_ owns, so it ends with the next start() or with TearDown; null
    // when initDriver refuses. On a second call the new driver is constructed before the
    // assignment lets the old one go, which is why a test that wants no overlap sets driver_ to
    // null first.
    ProbeDriver* start(int width = kWidth, int height = kHeight) {
        driver_ = RefPtr<ProbeDriver>(new ProbeDriver(nullptr));
        if (!driver_->initDriver(uint32_t(width), uint32_t(height))) driver_ = nullptr;
        return driver_.get();
    }

    // RGBA of the screen frame buffer at (x, y) from the top left.
    std::array<uint8_t, 4> pixel(int x, int y) {
        // Starts as zeros, so a read that GL rejects gives (0, 0, 0, 0) instead of stray bytes.
        std::array<uint8_t, 4> p{};
        glBindFramebuffer(GL_FRAMEBUFFER, screen_->framebuffer());
        // GL counts rows from the bottom, so the row is turned over: y = 0 reads GL row 47, and y
        // = 6 reads row 41.
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // Fills the screen frame buffer with a colour behind the driver's back.
    void fill(float r, float g, float b) {
        glBindFramebuffer(GL_FRAMEBUFFER, screen_->framebuffer());
        // A scissor rectangle or colour mask left by the test would keep part of the old picture,
        // so both are opened before the clear.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(1, 1, 1, 1);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The calls above changed the binding, scissor, mask and clear colour without the driver's
        // cache knowing. This brings GL and the cache back together, so that the driver's later
        // calls aren't skipped or based on stale values. Before start() there is no cache to mend.
        if (driver_) driver_->restoreShadowState();
    }

    std::unique_ptr<gltest::FramebufferScreen> screen_;
    RefPtr<ProbeDriver> driver_;
};

using Pixel = std::array<uint8_t, 4>;

} // namespace

// --- start-up ------------------------------------------------------------------------------------

TEST_F(GLES2Driver, StartsOnMesaWithItsVersionNameAndFeatures) {
    // Stands before start() because the lines checked below are logged while the driver starts.
    kztest::ScopedLogger log;
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The expected number comes from the same parser, so this proves only that the driver read
    // this very string; VersionTextsAndTheirNames pins the numbers themselves.
    EXPECT_EQ(driver->getGLVersion(), parseGLVersion(version.c_str()));
    EXPECT_GE(driver->getGLVersion(), 200u);
    EXPECT_EQ(driver->getName().c_str(), version); // Mesa's text says "OpenGL ES ..."
    EXPECT_STREQ(driver->getDescription().c_str(), reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    EXPECT_EQ(driver->getDriverType(), 8u);
    EXPECT_TRUE(log->contains("    OpenGL|ES driver version is 1.1 or better.", 1));
    EXPECT_TRUE(log->contains("Available OpenGL extensions:", 1));
    EXPECT_TRUE(log->contains("    Driver : " + version, 1));
    EXPECT_TRUE(log->contains("    Vendor  ", 1));

    kztest::GLTestContext& context = kztest::GLTestContext::get();
    // Of bits 0 to 31, this list and bit 1 must be on, bits 7, 11 and 24 follow the context's
    // extensions, and the last list must be off. Bit 10 is left open.
    for (uint32_t bit : {0u, 2u, 4u, 5u, 6u, 8u, 12u, 18u, 19u, 25u, 26u, 28u, 31u})
        EXPECT_TRUE(driver->queryFeature(bit)) << bit;
    EXPECT_TRUE(driver->queryFeature(1));
    EXPECT_EQ(driver->queryFeature(7), context.hasExtension("GL_OES_texture_npot"));
    // Either of the two extension names is enough to turn this bit on.
    EXPECT_EQ(driver->queryFeature(11),
              context.hasExtension("GL_OES_texture_3D") || context.hasExtension("GL_EXT_texture3D"));
    EXPECT_EQ(driver->queryFeature(24), context.hasExtension("GL_EXT_texture_filter_anisotropic"));
    for (uint32_t bit : {3u, 9u, 13u, 14u, 15u, 16u, 17u, 20u, 21u, 22u, 23u, 27u, 29u, 30u})
        EXPECT_FALSE(driver->queryFeature(bit)) << bit;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // The driver uses at most eight units: a GL that offers 16 gives 8, one that offers 4 would
    // give 4.
    EXPECT_EQ(driver->getTextureUnitCount(), uint32_t(std::min(units, 8)));
    EXPECT_EQ(driver->getMaxTextureUnits(), driver->getTextureUnitCount());
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    EXPECT_EQ(driver->getMaxTextureWidth(), uint32_t(size));
    EXPECT_EQ(driver->getMaxTextureHeight(), uint32_t(size));
    EXPECT_GT(driver->getMaxVertexAttribs(), 0);

    // The screen target is the bottom of the stack, in 3D mode, with the draw resources made.
    EXPECT_EQ(driver->getRenderTargetCount(), 1u);
    EXPECT_EQ(driver->getMainRenderTarget()->getWidth(), kWidth);
    EXPECT_FALSE(driver->is2DMode());
    EXPECT_TRUE(driver->hasDrawResources());
}

// Anisotropic filtering as the driver offers it: on llvmpipe none (its anisotropic filter can
// spin for ever on a footprint: a run of the program beside the parked car never drew its frame),
// elsewhere what GL offers. A texture asking for 4 gets what the driver offers.
TEST_F(GLES2Driver, AnisotropyIsOffOnLlvmpipeAndWhatGLOffersElsewhere) {
    kztest::ScopedLogger log;
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    // Without the extension GL doesn't know the two anisotropy enums queried below, and the errors
    // they raise would say nothing about the driver.
    if (!context.hasExtension("GL_EXT_texture_filter_anisotropic")) GTEST_SKIP() << "no anisotropic filtering here";
    GLfloat offered = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &offered);
    // A search from the end that may start no later than position 0 can match only at the very
    // front, so this is a prefix test.
    const bool llvmpipe = context.renderer().rfind("llvmpipe", 0) == 0;
    EXPECT_EQ(driver->getCapabilities().MaxAnisotropy, llvmpipe ? 1.0f : offered) << context.renderer();
    // Compared with the flag and not just expected true, so the message must also be missing on
    // other renderers.
    EXPECT_EQ(log->contains("    Anisotropic filtering off: this renderer's can draw a frame for ever", 1), llvmpipe);

    quarra::STextureDesc desc;
    desc.Width = 8;
    desc.Height = 8;
    quarra::RefPtr<quarra::ITexture> texture = driver->createTexture("aniso", desc);
    ASSERT_NE(texture, nullptr);
    texture->setAnisotropy(4.0f);
    // Goes through the driver before GL is asked, so that a setting which is applied only when the
    // texture is bound counts as well.
    ASSERT_TRUE(driver->bindTextureToUnit(0, texture.get(), texture->getType()));
    // The query reads the texture on GL's active unit, which need not be unit 0 after the driver's
    // bind, so the texture is bound there directly.
    glBindTexture(GL_TEXTURE_2D, static_cast<quarra::CGLTexture*>(texture.get())->getGLName());
    GLfloat anisotropy = 0.0f;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    // The direct bind went past the cache, which has to match GL again before the driver is used
    // or destroyed.
    driver->restoreShadowState();
    // The request is capped by the offer: 4 stays 4 where GL offers 16, and becomes 2 where it
    // offers 2.
    EXPECT_EQ(anisotropy, llvmpipe ? 1.0f : std::min(4.0f, offered));
}

TEST_F(GLES2Driver, VersionTextsAndTheirNames) {
    struct Case {
        const char* version;
        uint32_t number;
        const char* name;
    };
    // The number is major times 100 plus minor, so 3.2 gives 302. A text that starts with "OpenGL"
    // is the name as it stands; one that doesn't gets "OpenGL " in front.
    const Case cases[] = {
        {"OpenGL ES 3.2 Mesa 22.3.6", 302, "OpenGL ES 3.2 Mesa 22.3.6"},
        {"2.0 build 7", 200, "OpenGL 2.0 build 7"},
    };
    for (const Case& c : cases) {
        // Only the text changes: the context underneath is still Mesa's, so start-up succeeds with
        // either version.
        StringInjection strings({{GL_VERSION, c.version}});
        ProbeDriver* driver = start();
        ASSERT_NE(driver, nullptr) << c.version;
        EXPECT_EQ(driver->getGLVersion(), c.number);
        EXPECT_STREQ(driver->getName().c_str(), c.name);
        // Ends this driver while its own string is still injected and before the next round makes
        // another.
        driver_ = nullptr;
    }
}

TEST_F(GLES2Driver, NoDriverBelowOpenGLES2) {
    // API mask 2 asks the engine device for this driver.
    screen_->app().GetCreationSettings().driverType = 2;
    // One text has a version below 2.0 and the other has no version at all; both have to be
    // refused.
    for (const char* version : {"OpenGL ES-CM 1.1", "no version here"}) {
        SCOPED_TRACE(version);
        // A new logger per round, so that the message of the first text can't satisfy the check
        // for the second.
        kztest::ScopedLogger log;
        StringInjection strings({{GL_VERSION, version}});
        EXPECT_EQ(start(), nullptr);
        // The refusal is tried on both ways in, the driver's own initDriver above and the engine
        // device here. The device itself is still made; only its driver is null.
        RefPtr<CKzfDevice> device(new CKzfDevice(&screen_->app()));
        EXPECT_EQ(device->getVideoDriver(), nullptr);
        EXPECT_TRUE(log->contains("Could not create OpenGL|ES 2.0 driver.", 3));
    }
}

TEST_F(GLES2Driver, TheEngineDeviceMakesItOnAContextWithItsScreenSize) {
    // The settings have to stand before the device is constructed, as it makes its driver from
    // them.
    screen_->app().GetCreationSettings().driverType = 2;
    screen_->app().GetCreationSettings().windowWidth = kWidth;
    screen_->app().GetCreationSettings().windowHeight = kHeight;
    RefPtr<CKzfDevice> device(new CKzfDevice(&screen_->app()));
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getDriverType(), 8u);
    ASSERT_NE(driver->getMainRenderTarget(), nullptr);
    EXPECT_EQ(driver->getMainRenderTarget()->getWidth(), kWidth);
    EXPECT_EQ(driver->getMainRenderTarget()->getHeight(), kHeight);
    EXPECT_NE(device->get2DHelper(), nullptr);
}

TEST_F(GLES2Driver, TheLastExtensionCountsAndImgBgraFollowsApplesRule) {
    // The IMG name ends the string with no space behind it, so a parser that stores a name only on
    // reaching a space would lose it.
    StringInjection strings({{GL_EXTENSIONS, "GL_OES_rgb8_rgba8 GL_IMG_texture_format_BGRA8888"}});
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->getExtensions().hasExtension("GL_OES_rgb8_rgba8"));
    // The IMG extension is kept under the APPLE name alone, so code that looks for BGRA support
    // has that one name to ask for.
    EXPECT_TRUE(driver->getExtensions().hasExtension("GL_APPLE_texture_format_BGRA8888"));
    EXPECT_FALSE(driver->getExtensions().hasExtension("GL_IMG_texture_format_BGRA8888"));
    const SGLPixelFormat& bgra = driver->getPixelFormatTable().get(video::EPF_B8G8R8A8);
    EXPECT_EQ(bgra.TextureFormat, video::EPF_B8G8R8A8);
    // Apple's rule pairs an RGBA internal format with BGRA data, unlike the EXT and IMG
    // extensions, where the internal format is BGRA too.
    EXPECT_EQ(bgra.InternalFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(bgra.Format, uint32_t(GL_BGRA_EXT));
}

// --- clears --------------------------------------------------------------------------------------

TEST_F(GLES2Driver, ADepthClearOpensTheDepthMaskOnlyForTheClear) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    // Set before the recorder exists, so that this call's own glDepthMask isn't in the list
    // compared below.
    driver->setDepthMask(false);
    gltest::GLCallRecorder recorder;
    driver->clearBuffers(2);
    const std::vector<gltest::GLCall> calls = recorder.calls();
    std::vector<std::string> names;
    for (const gltest::GLCall& c : calls) names.push_back(c.name);
    // The whole list is compared, so one more GL call through the table in this clear, even a
    // harmless one, fails the test. It is an assertion because the next lines index three calls.
    ASSERT_EQ(names, (std::vector<std::string>{"glDepthMask", "glClear", "glDepthMask"}));
    EXPECT_EQ(calls[0].arg(0), GL_TRUE);
    EXPECT_EQ(calls[1].arg(0), GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(calls[2].arg(0), GL_FALSE);
    EXPECT_FALSE(driver->getDepthMask());
    // Asks GL itself, past the table, since getDepthMask answers only for the cache.
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
}

TEST_F(GLES2Driver, ASavedRenderStateComesBackInTheCacheAndInGL) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    SDriverRenderState initial;
    // Kept for the last line of the test, which puts the start-up state back.
    driver->saveRenderState(initial);
    // A state unlike the start-up one in every group the snapshot keeps.
    driver->setBlendEnable(true);
    driver->setBlendFunc(EBLF_DST_COLOR, EBLF_ONE_MINUS_SRC_ALPHA);
    driver->setBlendEquation(EBE_REVERSE_SUBTRACT);
    driver->setColorMask(true, false, true, false);
    driver->setDepthTestEnable(true);
    driver->setDepthFunc(ECF_GREATER);
    driver->setDepthMask(false);
    driver->setStencilTestEnable(true);
    driver->setStencilFunc(ECF_EQUAL);
    driver->setStencilFuncRef(3);
    driver->setStencilOpZPass(ESO_INCR);
    driver->setCullFaceEnable(true);
    driver->setCullFace(ECFACE_FRONT);
    driver->setLineWidth(2);
    driver->setClearColor(color(10, 20, 30, 40));
    SDriverRenderState before;
    driver->saveRenderState(before);
    // The snapshot holds the clear colour packed in one word, hence the conversion.
    EXPECT_EQ(before.ClearColor, color(10, 20, 30, 40).toWord());
    EXPECT_EQ(before.State.BlendFactorSrc, uint32_t(EBLF_DST_COLOR));
    EXPECT_EQ(before.State.DepthFunc, uint32_t(ECF_GREATER));
    EXPECT_EQ(before.State.LineWidth, 2.0f);

    // Moves the state away again so that the restore has work to do. The stencil function, its
    // reference value and the culled face aren't touched here and keep the values set above.
    driver->setBlendEnable(false);
    driver->setBlendFunc(EBLF_ONE, EBLF_ZERO);
    driver->setBlendEquation(EBE_ADD);
    driver->setColorMask(true, true, true, true);
    driver->setDepthTestEnable(false);
    driver->setDepthFunc(ECF_LESS);
    driver->setDepthMask(true);
    driver->setStencilTestEnable(false);
    driver->setStencilOpZPass(ESO_KEEP);
    driver->setCullFaceEnable(false);
    driver->setLineWidth(1);
    driver->setClearColor(color(0, 0, 0, 255));
    driver->restoreRenderState(before);

    SDriverRenderState after;
    driver->saveRenderState(after);
    // Two equal snapshots prove the cache only; a restore that forgot to call GL would pass this
    // line, which is why GL is asked next.
    EXPECT_EQ(after, before);
    // The graphics API agrees with the cache.
    GLboolean b[4] = {};
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glGetBooleanv(GL_COLOR_WRITEMASK, b);
    EXPECT_EQ((std::array<GLboolean, 4>{b[0], b[1], b[2], b[3]}),
              (std::array<GLboolean, 4>{GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}));
    GLint v = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, GL_DST_COLOR);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &v);
    EXPECT_EQ(v, GL_FUNC_REVERSE_SUBTRACT);
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_GREATER);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &v);
    EXPECT_EQ(v, GL_INCR);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[0], 10 / 255.0f, 1e-3f);
    EXPECT_NEAR(clear[3], 40 / 255.0f, 1e-3f);
    // Blending, masks and tests set here could otherwise stay on in the GL context that later
    // tests share.
    driver->restoreRenderState(initial);
}

TEST_F(GLES2Driver, OverdrawModesOneAndTwoClearNoColour) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    driver->setClearColor(color(255, 0, 0, 255));
    SDebugRenderSettings settings;
    // The pointer is kept, not the values: the loop changes overdrawMode in place and the driver
    // sees it. The settings must therefore outlive their use.
    setDebugRenderSettings(&settings);
    for (uint32_t mode : {1u, 2u, 3u, 0u}) {
        settings.overdrawMode = mode;
        // Blue again before each mode, or the red that mode 3 leaves would pass for the clear of
        // mode 0.
        fill(0, 0, 1);
        driver->clearBuffers(1);
        const bool cleared = mode == 0 || mode == 3;
        EXPECT_EQ(pixel(10, 10), cleared ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 0, 255, 255})) << "mode " << mode;
    }
    // Taken back before the local settings end. The loop uses only expectations, which don't leave
    // the test early, so this line is reached even when a mode fails.
    setDebugRenderSettings(nullptr);
}

TEST_F(GLES2Driver, AScreenWithMarginsClearsOnlyItsViewport) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    // The cast holds because the bottom of the driver's target stack is the screen target.
    auto* screen = static_cast<IScreenRenderTarget*>(driver->getMainRenderTarget());
    // The target is 40 x 30 at (8, 6) of the 64 x 48 screen.
    SScreenPlacement placement;
    placement.OriginX = 8;
    placement.OriginY = 6;
    // The margin is the whole of what the target leaves free on an axis: 64 - 40 = 24 columns, 8
    // on the left and 16 on the right. Vertically it is 18 rows, 6 above and 12 below.
    placement.MarginX = kWidth - 40;
    placement.MarginY = kHeight - 30;
    screen->setSize(40, 30);
    screen->setPlacement(placement);
    screen->setViewport(rect(0, 0, 40, 30));
    fill(0, 0, 1);
    driver->setClearColor(color(0, 255, 0, 255));
    driver->clearBuffers(1);
    // The first and last pixels inside are (8, 6) and (8 + 40 - 1, 6 + 30 - 1) = (47, 35). The
    // four points after them lie one pixel outside on the left, right, bottom and top, so an error
    // of one pixel or a flipped y shows.
    EXPECT_EQ(pixel(8, 6), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixel(47, 35), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixel(7, 6), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixel(48, 35), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixel(8, 36), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixel(8, 5), (Pixel{0, 0, 255, 255}));
    // The scissor test is back off; the rectangle stays.
    EXPECT_FALSE(driver->getScissorEnable());
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    // The rectangle is in the target's own coordinates, so it starts at (0, 0) and not at the
    // target's place on the screen.
    EXPECT_EQ(driver->getScissor(), rect(0, 0, 40, 30));
}

TEST_F(GLES2Driver, APendingFullClearBlackensEverythingFirst) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    // A scissored-off corner and a red clear colour: the pending clear ignores both.
    driver->setScissorEnable(true);
    // Of the points checked below, (1, 1) lies inside this rectangle and (30, 30) outside.
    driver->setScissor(rect(0, 0, 4, 4));
    driver->setClearColor(color(255, 0, 0, 255));
    // Comes after the states are set: it switches the scissor off and changes the clear colour in
    // GL, and its last step brings the driver's values back.
    fill(0, 0, 1);
    driver->requestFullClear();
    // With 0 no buffer is asked for, so only the pending clear can change a pixel. It writes zero
    // to alpha as well as to the colours.
    driver->clearBuffers(0);
    EXPECT_EQ(pixel(30, 30), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixel(1, 1), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(driver->getDriverFlags() & EDF_CLEAR_PENDING, 0u);
    // The clear colour and the scissor test are as they were.
    GLfloat clearColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    EXPECT_EQ(clearColour[0], 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // Once only.
    fill(0, 0, 1);
    driver->clearBuffers(0);
    EXPECT_EQ(pixel(30, 30), (Pixel{0, 0, 255, 255}));
}

// --- 2D mode ---------------------------------------------------------------------------------------

TEST_F(GLES2Driver, TwoDModeSwitchesBatchingAndTransformsAndFollowsTheViewport) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    // Off beforehand, so that begin2DMode has to turn it on and end2DMode has to turn it off
    // again.
    driver->setOption(EVDO_DYNAMIC_BATCHING, false);
    matrix4 world, view, projection;
    // Each matrix gets a different value in a different element, so that a mix-up on the way back
    // can't go unnoticed.
    world[12] = 5;
    view[13] = 7;
    projection[0] = 3;
    driver->setTransform(ETS_WORLD, world);
    driver->setTransform(ETS_VIEW, view);
    driver->setTransform(ETS_PROJECTION, projection);

    driver->begin2DMode();
    EXPECT_TRUE(driver->is2DMode());
    EXPECT_TRUE(driver->getOptions() & EVDO_DYNAMIC_BATCHING);
    EXPECT_TRUE(driver->getTransform(ETS_WORLD).equals(matrix4()));
    EXPECT_TRUE(driver->getTransform(ETS_VIEW).equals(matrix4()));
    const matrix4 full = driver->getTransform(ETS_PROJECTION);
    // Pixel (0, 0) lands 3/8 pixel inside the top left of clip space.
    EXPECT_FLOAT_EQ(full[0], 2.0f / kWidth);
    // Negative because y grows downwards in 2D mode, while it grows upwards in clip space.
    EXPECT_FLOAT_EQ(full[5], -2.0f / kHeight);
    EXPECT_FLOAT_EQ(full[10], -1.0f);
    // A pixel is 2/64 of clip space wide, so 0.75/64 is 0.375 of a pixel to the right of the left
    // edge at -1. The y shift is taken from 1 because that axis is turned over.
    EXPECT_FLOAT_EQ(full[12], 0.75f / kWidth - 1.0f);
    EXPECT_FLOAT_EQ(full[13], 1.0f - 0.75f / kHeight);

    // A smaller viewport gives the projection of its size.
    driver->getMainRenderTarget()->setViewport(rect(0, 0, 32, 16));
    // The viewport change alone rebuilds the projection; begin2DMode isn't called again.
    EXPECT_FLOAT_EQ(driver->getTransform(ETS_PROJECTION)[0], 2.0f / 32);
    EXPECT_FLOAT_EQ(driver->getTransform(ETS_PROJECTION)[5], -2.0f / 16);

    driver->end2DMode();
    EXPECT_FALSE(driver->is2DMode());
    EXPECT_FALSE(driver->getOptions() & EVDO_DYNAMIC_BATCHING);
    // The matrices set before 2D mode come back, not identity.
    EXPECT_EQ(driver->getTransform(ETS_WORLD)[12], 5);
    EXPECT_EQ(driver->getTransform(ETS_VIEW)[13], 7);
    EXPECT_EQ(driver->getTransform(ETS_PROJECTION)[0], 3);
    // Outside 2D mode the viewport leaves the projection alone.
    driver->getMainRenderTarget()->setViewport(rect(0, 0, kWidth, kHeight));
    EXPECT_EQ(driver->getTransform(ETS_PROJECTION)[0], 3);

    // With batching on before, it stays on after.
    driver->setOption(EVDO_DYNAMIC_BATCHING, true);
    // end2DMode puts back the setting found at begin2DMode and doesn't just switch batching off.
    driver->begin2DMode();
    driver->end2DMode();
    EXPECT_TRUE(driver->getOptions() & EVDO_DYNAMIC_BATCHING);
}

// --- the GL draw -------------------------------------------------------------------------------------

namespace {

// A program of the test's own that draws positions in clip space in white: the driver's redraw
// uses whatever program and attributes are current.
class WhiteProgram {
public:
    // Built with direct GL calls, so the context must be current, and never made current here: the
    // test does that through the driver, whose cache then knows about it.
    WhiteProgram() {
        const char* vs = "attribute vec2 position; void main() { gl_PointSize = 1.0; gl_Position = vec4(position, 0.0, 1.0); }";
        const char* fs = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
        program_ = glCreateProgram();
        for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program_, shader);
            // The shader is still attached, so GL only marks it and frees it together with the
            // program.
            glDeleteShader(shader);
        }
        // Has to come before the link, as a location takes effect only there. The draw test feeds
        // attribute 0.
        glBindAttribLocation(program_, 0, "position");
        glLinkProgram(program_);
    }
    ~WhiteProgram() { glDeleteProgram(program_); }
    GLuint name() const { return program_; }

private:
    GLuint program_ = 0;
};

// Vertices on a 4 x 4 grid of cells over the screen: cell (cx, cy) spans a quarter of each axis.
// Corner k of cell: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right, in clip space.
std::array<float, 2> corner(int cx, int cy, int k) {
    // A cell is 0.5 wide in clip space, with 0.05 left free on each side, so a quad never touches
    // its neighbours. Cell (1, 1) runs from -0.45 to -0.05, which is pixel columns 17.6 to 30.4 of
    // 64.
    const float x0 = -1.0f + 0.5f * float(cx) + 0.05f, x1 = x0 + 0.4f;
    // cy counts down from the top: for cell (1, 1) y goes from 0.45 to 0.05, or rows 13.2 to 22.8
    // of 48.
    const float y0 = 1.0f - 0.5f * float(cy) - 0.05f, y1 = y0 - 0.4f;
    switch (k) {
    case 0: return {x0, y0};
    case 1: return {x0, y1};
    case 2: return {x1, y1};
    default: return {x1, y0};
    }
}

} // namespace

// Draws one quad in each of eight types and seven index modes, and judges by the pixels alone.
// OpenGL ES has no quads or quad strips, so for those two the driver has to turn the vertices or
// indices into something GL can draw.
TEST_F(GLES2Driver, EveryPrimitiveTypeIndexedOrNotReachesTheScreen) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    WhiteProgram program;
    driver->setDepthTestEnable(false);

    // One quad's four corners, in the orders each type needs to cover it (or its outline).
    struct Case {
        const char* what;
        uint16_t type;
        std::vector<int> corners;
        // False for the line types, whose middle has to stay dark.
        bool filled;
    };
    const Case cases[] = {
        {"triangles", EPT_TRIANGLES, {0, 1, 2, 0, 2, 3}, true},
        {"triangle strip", EPT_TRIANGLE_STRIP, {0, 1, 3, 2}, true},
        {"triangle fan", EPT_TRIANGLE_FAN, {0, 1, 2, 3}, true},
        {"quads", EPT_QUADS, {0, 1, 2, 3}, true},
        {"quad strip", EPT_QUAD_STRIP, {0, 1, 3, 2}, true},
        {"line loop", EPT_LINE_LOOP, {0, 1, 2, 3}, false},
        {"line strip", EPT_LINE_STRIP, {0, 1, 2, 3, 0}, false},
        {"lines", EPT_LINES, {0, 1, 1, 2, 2, 3, 3, 0}, false},
    };
    // Indexed quads are stored in strip order.
    const std::vector<int> indexedQuad = {0, 1, 3, 2};

    for (int mode = 0; mode < 7; ++mode) {
        // 0 plain vertices; 1-3 client-memory 8/16/32-bit indices; 4-6 the same in GL buffers.
        const bool indexed = mode > 0;
        // Modes 1 to 3 and 4 to 6 run through the same three index types: mode 5 gives (5 - 1) % 3
        // = 1, the 16-bit one.
        const uint16_t indexType = uint16_t(indexed ? (mode - 1) % 3 : EIT_NONE);
        const bool glBuffer = mode >= 4;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            const std::vector<int>& order = indexed && c.type == EPT_QUADS ? indexedQuad : c.corners;
            // Two unused vertices first, so that the first vertex or the index offset matters.
            std::vector<float> positions = {9, 9, 9, 9};
            for (int k : order) {
                auto p = corner(1, 1, k);
                positions.insert(positions.end(), {p[0], p[1]});
            }
            const uint32_t count = uint32_t(order.size());
            // Comes before the test binds its own buffer and program, since it also restores the
            // driver's cached state.
            fill(0, 0, 0);
            RefPtr<IBuffer> vertices =
                driver->createBuffer(EBT_VERTEX, EBU_STATIC, uint32_t(positions.size() * 4), nullptr, false);
            vertices->setData(uint32_t(positions.size() * 4), positions.data(), false);
            vertices->bind(0, 0);
            auto* glVertices = dynamic_cast<CGLBuffer*>(vertices.get());
            ASSERT_NE(glVertices, nullptr);
            driver->useProgram(program.name());
            // glVertexAttribPointer takes the vertex buffer bound at the moment of the call, so
            // the bind comes first. The stride of 8 is two floats.
            driver->bindBuffer(0, glVertices->getName());
            driver->setVertexAttribArrayEnabled(0, true);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);

            SPrimitiveDescription d;
            d.PrimitiveType = c.type;
            d.IndexCount = count;
            d.FirstVertex = 2;
            // The end is exclusive: four vertices after the two unused ones are 2 to 5, and the
            // end is 6.
            d.EndVertex = 2 + count;
            // Lives outside the block below because a client-memory index buffer keeps the
            // caller's pointer, as the wireframe test shows; the bytes must last until the draw is
            // done.
            std::vector<uint8_t> indexBytes;
            RefPtr<IBuffer> indices;
            if (indexed) {
                const uint32_t size = getIndexTypeSize(indexType);
                // One unused index in front: the offset skips it. Exactly as many bytes as used.
                indexBytes.resize(size_t(count + 1) * size);
                for (uint32_t i = 0; i <= count; ++i) {
                    // Four vertices give the indices 0, 2, 3, 4, 5. The 0 in front points at a
                    // vertex far off the screen, so a draw that ignored the offset would distort
                    // the shape.
                    const uint32_t v = i == 0 ? 0 : 2 + (i - 1);
                    // Copies the low bytes of the value, which relies on a little-endian machine.
                    // The largest index is 9, for the eight line vertices, so it fits in one byte.
                    std::memcpy(indexBytes.data() + size_t(i) * size, &v, size);
                }
                indices = driver->createBuffer(EBT_INDEX, glBuffer ? EBU_STATIC : EBU_CLIENT, uint32_t(indexBytes.size()),
                                               nullptr, false);
                indices->setData(uint32_t(indexBytes.size()), indexBytes.data(), false);
                d.IndexBuffer = indices;
                d.IndexType = indexType;
                // The offset is in bytes, one index long: 1, 2 or 4 depending on the type.
                d.IndexOffset = size;
            }
            driver->redrawImpl(d);
            // The quad covers cell (1, 1): its middle is lit when filled, its edge in any case.
            const int cx = kWidth * 3 / 8, cy = kHeight * 3 / 8;
            // (24, 18) is the centre of cell (1, 1), well away from the outline.
            EXPECT_EQ(pixel(cx, cy)[0], c.filled ? 255 : 0);
            int lit = 0;
            // Counts over the cell's 16 x 12 pixels. An outline of about 13 x 10 lights far more
            // than ten, so the bound leaves room for differences in how lines are rasterised.
            for (int y = kHeight / 4; y < kHeight / 2; ++y)
                for (int x = kWidth / 4; x < kWidth / 2; ++x) lit += pixel(x, y)[0] == 255;
            EXPECT_GT(lit, 10);
            // A pixel in cell (0, 0), where a stretched or misplaced shape could spill.
            EXPECT_EQ(pixel(2, 2)[0], 0);
            // The buffer ends with this round; unbinding it first keeps the driver's cache from
            // holding the name of a deleted buffer.
            driver->bindBuffer(0, 0);
        }
    }
}

TEST_F(GLES2Driver, QuadsOfFewerThanFourVerticesDrawNothing) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    gltest::GLCallRecorder recorder;
    for (uint16_t type : {uint16_t(EPT_QUADS), uint16_t(EPT_QUAD_STRIP)}) {
        // Three is the largest count that makes no quad, and 0 and 1 catch a count that would wrap
        // below zero when vertices are subtracted from it.
        for (uint32_t count : {0u, 1u, 3u}) {
            SPrimitiveDescription d;
            d.PrimitiveType = type;
            d.IndexCount = count;
            d.EndVertex = count;
            driver->redrawImpl(d);
        }
    }
    EXPECT_EQ(recorder.count("glDrawElements") + recorder.count("glDrawArrays"), 0u);
}

TEST_F(GLES2Driver, WireframeDrawsOneLoopPerPrimitiveWithinTheData) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    driver->setPolygonModeFront(EPM_LINE);
    struct Case {
        const char* what;
        uint16_t type;
        uint32_t count;
        // The number of line loops, the indices in each, and the distance in indices from the
        // start of one loop to the next.
        uint32_t loops, loopSize, step;
    };
    // Separate shapes divide: 16 / 4 = 4 quads, and 7 / 3 = 2 triangles with the seventh index
    // dropped. Strips and fans share vertices: 6 - 2 = 4 and 5 - 2 = 3 triangles, (8 - 2) / 2 = 3
    // quads. The loops of the fan start at consecutive indices, like those of the strip.
    const Case cases[] = {
        {"4 indexed quads", EPT_QUADS, 16, 4, 4, 4},
        {"triangles", EPT_TRIANGLES, 7, 2, 3, 3},
        {"strip", EPT_TRIANGLE_STRIP, 6, 4, 3, 1},
        {"fan", EPT_TRIANGLE_FAN, 5, 3, 3, 1},
        {"quad strip", EPT_QUAD_STRIP, 8, 3, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly the used indices in client memory: ASan sees any read past them.
        std::vector<uint16_t> list(c.count);
        for (uint32_t i = 0; i < c.count; ++i) list[i] = uint16_t(i);
        RefPtr<IBuffer> indices = driver->createBuffer(EBT_INDEX, EBU_CLIENT, c.count * 2, nullptr, false);
        indices->setData(c.count * 2, list.data(), false);
        SPrimitiveDescription d;
        d.PrimitiveType = c.type;
        d.IndexCount = c.count;
        d.EndVertex = c.count;
        d.IndexBuffer = indices;
        d.IndexType = EIT_16BIT;
        // One recorder per case, made after the index buffer, so it sees only this draw. It ends
        // with the round, before the next one is installed.
        gltest::GLCallRecorder recorder;
        driver->redrawImpl(d);
        const auto draws = recorder.calls("glDrawElements");
        ASSERT_EQ(draws.size(), c.loops);
        for (uint32_t i = 0; i < c.loops; ++i) {
            EXPECT_EQ(draws[i].arg(0), GL_LINE_LOOP);
            EXPECT_EQ(draws[i].arg(1), int64_t(c.loopSize));
            // The recorder stores pointers as integers. For client-memory indices this argument is
            // the address of the loop's first index, so it can be compared with the list itself.
            const auto* first = reinterpret_cast<const uint16_t*>(draws[i].arg(3));
            EXPECT_EQ(first, list.data() + i * c.step);
            // For the triangles the second loop starts at 3 and ends at 6, within the 7 indices.
            EXPECT_LE(uint32_t(first - list.data()) + c.loopSize, c.count);
        }
    }
    // Without indices, the same loops over the vertices.
    SPrimitiveDescription d;
    d.PrimitiveType = EPT_QUADS;
    d.IndexCount = 16;
    d.FirstVertex = 4;
    d.EndVertex = 20;
    gltest::GLCallRecorder recorder;
    driver->redrawImpl(d);
    const auto draws = recorder.calls("glDrawArrays");
    ASSERT_EQ(draws.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(draws[i].arg(0), GL_LINE_LOOP);
        // The loops start at vertices 4, 8, 12 and 16, and the last one ends just at EndVertex,
        // 20.
        EXPECT_EQ(draws[i].arg(1), 4 + 4 * i);
        EXPECT_EQ(draws[i].arg(2), 4);
    }
}

TEST_F(GLES2Driver, PointModeDrawsEverythingAsPoints) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    driver->setPolygonModeFront(EPM_POINT);
    gltest::GLCallRecorder recorder;
    SPrimitiveDescription d;
    // Quads, to show that point mode skips the conversion they need otherwise: one draw with the
    // vertex range unchanged.
    d.PrimitiveType = EPT_QUADS;
    d.IndexCount = 8;
    d.FirstVertex = 3;
    d.EndVertex = 11;
    driver->redrawImpl(d);
    const auto draws = recorder.calls("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].arg(0), GL_POINTS);
    EXPECT_EQ(draws[0].arg(1), 3);
    EXPECT_EQ(draws[0].arg(2), 8);
}

// --- screen read-back ------------------------------------------------------------------------------

TEST_F(GLES2Driver, AScreenShotIsTheScreenInRgbTopRowFirst) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    fill(0, 0, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, screen_->framebuffer());
    glEnable(GL_SCISSOR_TEST);
    // GL's scissor counts from the bottom, so the top three rows begin at 45.
    glScissor(0, kHeight - 3, 5, 3); // the top-left 5 x 3 pixels
    // Three different channel values, so that swapped red and blue would show; 0.5 becomes 128 in
    // eight bits.
    glClearColor(1, 0.5f, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    driver->restoreShadowState();

    CImage* shot = driver->createScreenShot();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->getPixelFormat(), video::EPF_R8G8B8);
    EXPECT_EQ(shot->getWidth(), uint32_t(kWidth));
    EXPECT_EQ(shot->getHeight(), uint32_t(kHeight));
    const auto* p = static_cast<const uint8_t*>(shot->getData());
    auto at = [&](int x, int y) {
        // Rows are stepped by the image's pitch, which may be more than 64 * 3 bytes.
        const uint8_t* q = p + size_t(y) * shot->getPitch() + size_t(x) * 3;
        return std::array<int, 3>{q[0], q[1], q[2]};
    };
    // The first two points are the first and last pixels of the orange corner; the next two lie
    // one column and one row beyond it, which catches a picture left upside down.
    EXPECT_EQ(at(0, 0), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(at(4, 2), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(at(5, 2), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(4, 3), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(kWidth - 1, kHeight - 1), (std::array<int, 3>{0, 0, 255}));
    // The caller owns the screen shot and has to drop it.
    shot->drop();

    gltest::GLCallRecorder recorder;
    // The recorder skips the read and hands the error to the next glGetError, so the driver must
    // ask for errors after reading to know that the pixels never came.
    recorder.failNext("glReadPixels", GL_INVALID_OPERATION);
    EXPECT_EQ(driver->createScreenShot(), nullptr);
    const auto reads = recorder.calls("glReadPixels");
    ASSERT_EQ(reads.size(), 1u);
    // The read is in RGBA although the image is RGB; the alpha is dropped afterwards.
    EXPECT_EQ(reads[0].arg(4), GL_RGBA);
    EXPECT_EQ(reads[0].arg(5), GL_UNSIGNED_BYTE);
}

// --- frames ------------------------------------------------------------------------------------------

TEST_F(GLES2Driver, TheFrameRateIsSixtyUntilOneAndAHalfSeconds) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    // The engine's virtual clock, stopped and set by hand.
    const uint32_t saved = Timer::getTime();
    // With the clock stopped, the time between frames is exactly what the loop sets, however slow
    // the machine is.
    Timer::stop();
    // Fifteen frames at 0 to 1400 ms, which is still short of the first measurement.
    for (uint32_t t = 0; t < 1500; t += 100) {
        Timer::setTime(t);
        driver->beginScene();
        driver->endScene();
        EXPECT_EQ(driver->getFPS(), 60u) << t;
    }
    Timer::setTime(1500);
    driver->beginScene();
    driver->endScene();
    // 16 frames in 1.5 s.
    EXPECT_EQ(driver->getFPS(), 11u);
    // The clock is shared by the whole program, so it gets its time back and runs again for the
    // tests that follow.
    Timer::setTime(saved);
    Timer::start();
}

TEST_F(GLES2Driver, PresentingShowsScreenZeroThenClears) {
    ProbeDriver* driver = start();
    ASSERT_NE(driver, nullptr);
    driver->setClearColor(color(0, 255, 0, 255));
    fill(0, 0, 1);
    // The argument picks the buffers to clear, with 1 for colour as in clearBuffers. With 0 the
    // blue survives the swap; with 1 the green clear colour replaces it.
    EXPECT_TRUE(driver->swapBuffers(0));
    EXPECT_EQ(pixel(5, 5), (Pixel{0, 0, 255, 255}));
    EXPECT_TRUE(driver->swapBuffers(1));
    EXPECT_EQ(pixel(5, 5), (Pixel{0, 255, 0, 255}));
}
