/*
 * Checks the driver that renders nothing: what it reports about itself, which calls it ignores,
 * and which shared base behaviour still works on it. Some tests reach it through a full device,
 * others create it bare inside a scoped engine. The drawing tests use a recording driver adopted
 * by a device, which stores each draw with its vertex bytes, transformations and material for
 * later inspection. Debug drawing needs createDrawResources first, and forced texture upload also
 * needs its feature added before that call. The engine clock is set by hand where frame timing
 * matters.
 */
#include "quarra/video/CNullDriver.h"

#include "quarra/CKzfDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace quarra;
using devicetest::TestApp;
using drivertest::DeviceWith;
using drivertest::RecordingDriver;

namespace {

class NullDriver : public testing::Test {
protected:
    // These settings are read when a device is created, so they are filled in before a test calls
    // createKzfDevice. Type 0 selects the null driver.
    void SetUp() override {
        app.GetCreationSettings().driverType = 0;
        app.GetCreationSettings().windowWidth = 480;
        app.GetCreationSettings().windowHeight = 320;
    }

    TestApp app;
};

// A device that asked for no driver and adopted a recording null driver.
class RecordingNullDriver : public testing::Test {
protected:
    void SetUp() override {
        app.GetCreationSettings().driverType = 1;
        device = new DeviceWith(&app);
        driver = new RecordingDriver(device.get());
        // The driver is built on the device first and handed over afterwards, because its
        // constructor needs the device pointer.
        device->adopt(driver.get());
    }
    // The driver goes before the device it was built on; the app, which the device was given a
    // pointer to, is a member and outlives both.
    void TearDown() override {
        driver = nullptr;
        device = nullptr;
    }

    TestApp app;
    RefPtr<DeviceWith> device;
    RefPtr<RecordingDriver> driver;
};

// Copies the raw bytes of a value, padding included, so that two snapshots show whether anything
// wrote to it. This suits types that can be copied with memcpy.
template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

} // namespace

TEST_F(NullDriver, OnADeviceItNamesItselfAndCoversTheWindow) {
    kztest::ScopedLogger logger;
    RefPtr<CKzfDevice> device = createKzfDevice(&app);
    ASSERT_TRUE(device);
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getName(), "NullDriver");
    EXPECT_EQ(driver->getDescription(), "Not available on this driver.");
    EXPECT_TRUE(logger->contains("    Driver : Null", ELL_INFORMATION));
    EXPECT_TRUE(logger->contains("    Renderer : NullDriver", ELL_INFORMATION));
    EXPECT_EQ(driver->getDriverType(), 0u);
    EXPECT_EQ(driver->getVendorID(), -1);
    EXPECT_EQ(driver->getDeviceID(), 0);
    EXPECT_EQ(driver->getDriverFamily(), 5);
    EXPECT_EQ(driver->getMaxClipPlanes(), 0);
    EXPECT_EQ(driver->getPendingScreenShotCount(), 0);
    EXPECT_EQ(driver->getDevice(), device.get());

    IRenderTarget* main = driver->getMainRenderTarget();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(driver->getRenderTargetCount(), 1u);
    EXPECT_EQ(main->getWidth(), 480);
    EXPECT_EQ(main->getHeight(), 320);
    EXPECT_EQ(main->getViewport(), rect(0, 0, 480, 320));
    EXPECT_EQ(main->getSampleLevel(), 0);
    // With nothing pushed, popping still yields the main target, so the driver is not left without
    // one.
    EXPECT_EQ(driver->popRenderTarget().get(), main);

    // One dynamic light, no frame-buffer textures, no stencil.
    EXPECT_EQ(driver->getMaxDynamicLightCount(), 1u);
    EXPECT_EQ(driver->getFramebufferTextureCount(), 0);
    EXPECT_EQ(driver->getGlobalMaterialParameterManager()->getParameterCount(), 14u);
    EXPECT_TRUE(driver->queryFeature(EVDF_TEXTURE_2D));
    EXPECT_FALSE(driver->queryFeature(EVDF_NON_SQUARE_TEXTURES));
    EXPECT_FALSE(driver->hasDrawResources());
    EXPECT_EQ(driver->getOptions(), 1u);

    // Its main target has no placement to turn.
    driver->setScreenOrientation(1);
    EXPECT_EQ(driver->getScreenOrientation(), 1u);
    EXPECT_EQ(main->getWidth(), 480);
    EXPECT_EQ(main->getViewport(), rect(0, 0, 480, 320));
    // Resizes turn with the orientation.
    driver->onResize(800, 600);
    EXPECT_EQ(main->getWidth(), 600);
    EXPECT_EQ(main->getHeight(), 800);
    EXPECT_EQ(main->getViewport(), rect(0, 0, 600, 800));
}

TEST_F(NullDriver, FramesFeedTheRateCounterAndLeaveTheSceneState) {
    RefPtr<CKzfDevice> device = createKzfDevice(&app);
    ASSERT_TRUE(device);
    IVideoDriver* driver = device->getVideoDriver();
    EXPECT_TRUE(driver->beginScene());
    EXPECT_EQ(driver->getFrameNumber(), 0u);
    EXPECT_FALSE(driver->isInScene());
    EXPECT_TRUE(driver->begin2DMode());
    EXPECT_TRUE(driver->end2DMode());
    EXPECT_TRUE(driver->swapBuffers(0x3));
    // Until a frame has ended there is no measurement, and the counter reads 60.
    EXPECT_EQ(driver->getFPS(), 60u);

    // 40 frames of 50 ms, the clock driven here: the first 30 make up the first period.
    const uint32_t start = 100000;
    // The clock is set before the frames so that the rate depends on the steps in the loop and not
    // on how fast the test runs.
    Timer::setTime(start);
    uint32_t fpsAfter30 = 0;
    for (uint32_t i = 1; i <= 40; ++i) {
        Timer::setTime(start + 50 * i);
        EXPECT_TRUE(driver->endScene());
        if (i == 1) {
            // The period started at time 0, long before: the first frame closes it.
            EXPECT_EQ(driver->getFPS(), 1u);
        }
        // Frame 1 closes the old period at start + 50, so the next one covers frames 2 to 31 and
        // ends at start + 1550. That is 30 frames in 1500 ms, and 30 * 1000 / 1500 gives 20.
        // Frames 32 to 40 are too few to close another.
        if (i == 31) fpsAfter30 = driver->getFPS();
    }
    EXPECT_EQ(fpsAfter30, 20u) << "30 frames in 1.5 s";
    EXPECT_FALSE(driver->isInScene());
    EXPECT_EQ(driver->getPrimitiveCountDrawn(), 0u);
}

TEST_F(NullDriver, BuffersKeepOnlyTheirClientCopy) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);

    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last argument of createBuffer passes ownership, so the buffer frees this array and the
    // test must not. The raw pointer is kept to compare addresses and may be read only while the
    // buffer lives.
    auto* owned = new uint8_t[bytes.size()];
    std::memcpy(owned, bytes.data(), bytes.size());
    RefPtr<IBuffer> buffer = driver->createBuffer(EBT_INDEX, EBU_DYNAMIC, 8, owned, true);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->Type, EBT_INDEX);
    EXPECT_EQ(buffer->Usage, EBU_DYNAMIC);
    EXPECT_EQ(buffer->Size, 8u);
    // The flags are saved because bind, release and update would show up there if they changed the
    // buffer's state.
    const uint8_t flags = buffer->Flags;
    buffer->bind(1, 0);
    buffer->releaseGpuStorage();
    buffer->updateGpu(0, 1, bytes.data(), 0, 0);
    EXPECT_EQ(buffer->Flags, flags) << "nothing happens on a GPU";
    EXPECT_EQ(buffer->mapGpu(EBA_WRITE_ONLY), nullptr);
    EXPECT_EQ(buffer->getGpuMapping(), nullptr);

    // Mapping hands out the client array itself for each kind of access, with no staging copy, so
    // writes through the pointer land directly in the buffer's data.
    for (uint32_t access : {EBA_READ, EBA_WRITE_ONLY, EBA_READ_WRITE}) {
        auto* mapped = static_cast<uint8_t*>(buffer->map(access));
        ASSERT_EQ(mapped, owned);
        EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + 8), bytes);
        buffer->unmap();
    }

    // A copy of owned bytes owns bytes of its own: both buffers free what they hold.
    RefPtr<IBuffer> copy = buffer->createCopy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->Data, buffer->Data);
    EXPECT_TRUE(copy->Flags & EBF_OWNS_DATA);
    EXPECT_EQ(copy->Type, EBT_INDEX);
    EXPECT_EQ(copy->Usage, EBU_DYNAMIC);
    // Writing to the copy and then reading the original shows that they share no memory. This has
    // to come before the original is released, since owned dies with it.
    static_cast<uint8_t*>(copy->Data)[0] = 99;
    EXPECT_EQ(owned[0], 1);
    buffer = nullptr;
    // Byte 1 is still 2 after the original and its array are gone, so the copy does not depend on
    // them.
    EXPECT_EQ(static_cast<uint8_t*>(copy->map(EBA_READ))[1], 2);
    copy->unmap();

    // Borrowed bytes stay borrowed.
    uint8_t borrowed[4] = {9, 8, 7, 6};
    // The array is on the stack and is lent with ownership off; a copy that claimed to own it
    // would free memory that was never allocated on the heap.
    RefPtr<IBuffer> lent = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 4, borrowed, false);
    RefPtr<IBuffer> lentCopy = lent->createCopy();
    EXPECT_EQ(lentCopy->Data, static_cast<void*>(borrowed));
    EXPECT_FALSE(lentCopy->Flags & EBF_OWNS_DATA);

    RefPtr<IBuffer> empty = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, false);
    EXPECT_EQ(empty->map(EBA_READ), nullptr);
    EXPECT_EQ(empty->createCopy()->Data, nullptr);
}

TEST_F(NullDriver, TexturesAreValidatedAndTheirDriverOperationsDoNothing) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    STextureDesc desc;
    // At 256 by 128 the size is refused because this driver lacks the non-square feature. The
    // refusal gives an empty pointer and a log line that names the texture.
    desc.Width = 256;
    desc.Height = 128;
    {
        kztest::ScopedLogger logger;
        EXPECT_FALSE(driver->createTexture("wide", desc));
        EXPECT_TRUE(logger->contains("adding texture wide: non square dimension for 2D type not supported", 3));
    }
    desc.Height = 256;
    desc.HasMipmaps = true;
    RefPtr<ITexture> texture = driver->createTexture("square", desc);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getDriver(), driver.get());
    STextureDesc out;
    texture->getDescription(out);
    EXPECT_EQ(out.Width, 256u);
    EXPECT_TRUE(out.HasMipmaps);
    // The chain halves 256 down to 1: 256, 128, 64, 32, 16, 8, 4, 2, 1, which makes nine levels.
    EXPECT_EQ(texture->getMipCount(), 9);

    EXPECT_EQ(texture->getDirtyBits(), 0x3FFA);
    EXPECT_FALSE(texture->bindImpl(0, 0));
    // Only bit 0x2 is cleared, from 0x3FFA to 0x3FF8. The bind reports false and yet has this
    // effect, so its return value does not mean that nothing changed.
    EXPECT_EQ(texture->getDirtyBits(), 0x3FF8) << "the levels no longer await upload";
    EXPECT_FALSE(texture->releaseGLTexture(0, 0));
    EXPECT_EQ(texture->mapImpl(5, 0, 0), nullptr);
    texture->unmapImpl();
    EXPECT_EQ(texture->getMappedDataImpl(), nullptr);
    texture->generateMipmaps();

    desc.HasMipmaps = false;
    desc.Width = desc.Height = 16;
    // An existing texture can be described anew in place. At 16 by 16 without mipmaps the count
    // falls from nine levels to one.
    EXPECT_TRUE(driver->initTexture(texture.get(), desc));
    EXPECT_EQ(texture->getWidth(), 16u);
    EXPECT_EQ(texture->getMipCount(), 1);

    // Targets, render buffers and screenshots are refused with null, so callers have to check the
    // result on this driver.
    EXPECT_EQ(driver->createRenderTarget(0), nullptr);
    EXPECT_EQ(driver->createTextureRenderTarget(texture.get(), 0, 0), nullptr);
    EXPECT_EQ(driver->createRenderBuffer(16, 16, video::EPF_DEPTH16), nullptr);
    EXPECT_EQ(driver->createScreenRenderTarget(16, 16, 0), nullptr);
    EXPECT_EQ(driver->createScreenShot(), nullptr);
}

// The getters return fixed values and do not echo what was set. Each setter is given something
// other than the default, since a value equal to the default would pass even if it were stored.
TEST_F(NullDriver, RenderStatesReadAsTheDefaultsAndSettersChangeNothing) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    // Everything a setter could change, set to something else first.
    driver->setBlendEnable(true);
    driver->setBlendColor(color(1, 2, 3, 4));
    driver->setBlendEquation(EBE_MAX);
    driver->setBlendFunc(EBLF_SRC_ALPHA, EBLF_ONE_MINUS_SRC_ALPHA);
    driver->setColorMask(false, false, false, false);
    driver->setCullFace(ECFACE_FRONT);
    driver->setDepthFunc(ECF_LESS);
    driver->setDepthRange(0.25f, 0.5f);
    driver->setLineWidth(3);
    driver->setPolygonOffset(2, 3);
    driver->setScissor(rect(1, 1, 2, 2));
    driver->setStencilFunc(ECF_EQUAL);
    driver->setStencilMask(0x0F);
    driver->setViewport(rect(0, 0, 1, 1));

    EXPECT_FALSE(driver->getBlendEnable());
    EXPECT_EQ(driver->getBlendColor(), color(0, 0, 0, 0));
    EXPECT_EQ(driver->getBlendEquation(), EBE_ADD);
    // The outputs start as the opposite of what is expected, so the check fails if the getter
    // leaves them unwritten. The colour mask, depth range and polygon offset below are prepared in
    // the same way.
    EBlendFactor src = EBLF_ZERO, dst = EBLF_ONE;
    driver->getBlendFunc(src, dst);
    EXPECT_EQ(src, EBLF_ONE);
    EXPECT_EQ(dst, EBLF_ZERO);
    bool r = false, g = false, b = false, a = false;
    driver->getColorMask(r, g, b, a);
    EXPECT_TRUE(r && g && b && a);
    EXPECT_EQ(driver->getClearColor(), color(0, 0, 0, 0));
    EXPECT_FALSE(driver->getCullFaceEnable());
    EXPECT_EQ(driver->getCullFace(), ECFACE_BACK);
    EXPECT_EQ(driver->getFrontFace(), EFF_CCW);
    EXPECT_FALSE(driver->getDepthTestEnable());
    EXPECT_EQ(driver->getDepthFunc(), ECF_NEVER);
    EXPECT_FALSE(driver->getDepthMask());
    EXPECT_EQ(driver->getClearDepth(), 0.0f);
    float n = -1, f = -1;
    driver->getDepthRange(n, f);
    EXPECT_EQ(n, 0.0f);
    EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(driver->getDitherEnable());
    EXPECT_EQ(driver->getLineWidth(), 1.0f);
    EXPECT_EQ(driver->getPointSize(), 1.0f);
    EXPECT_EQ(driver->getPolygonModeFront(), EPM_FILL);
    EXPECT_EQ(driver->getPolygonModeBack(), EPM_FILL);
    EXPECT_FALSE(driver->getPolygonOffsetFillEnable());
    EXPECT_FALSE(driver->getPolygonOffsetLineEnable());
    EXPECT_FALSE(driver->getPolygonOffsetPointEnable());
    float factor = -1, units = -1;
    driver->getPolygonOffset(factor, units);
    EXPECT_EQ(factor, 0.0f);
    EXPECT_EQ(units, 1.0f);
    EXPECT_FALSE(driver->getSampleAlphaToCoverageEnable());
    EXPECT_FALSE(driver->getSampleCoverageEnable());
    EXPECT_FALSE(driver->getSampleCoverageInvert());
    EXPECT_EQ(driver->getSampleCoverageValue(), 0.0f);
    EXPECT_FALSE(driver->getScissorEnable());
    EXPECT_FALSE(driver->getStencilTestEnable());
    EXPECT_EQ(driver->getStencilFunc(), ECF_ALWAYS);
    EXPECT_EQ(driver->getStencilFuncRef(), 0);
    EXPECT_EQ(driver->getStencilFuncMask(), 0xFF);
    EXPECT_EQ(driver->getStencilOpFail(), ESO_KEEP);
    EXPECT_EQ(driver->getStencilOpZFail(), ESO_KEEP);
    EXPECT_EQ(driver->getStencilOpZPass(), ESO_KEEP);
    EXPECT_EQ(driver->getStencilMask(), 0xFF);
    EXPECT_EQ(driver->getClearStencil(), 0);

    // The scissor reads as the current target's viewport.
    IRenderTarget* main = driver->getMainRenderTarget();
    EXPECT_EQ(driver->getScissor(), main->getViewport());
    // The viewport is changed on the target itself and the scissor follows, so it is read afresh
    // from the target at each call. The rectangle given to setScissor earlier has no effect.
    main->setSize(100, 100);
    main->setViewport(rect(5, 6, 70, 80));
    EXPECT_EQ(driver->getScissor(), rect(5, 6, 70, 80));

    SFramebufferState state;
    // Two recognizable values go in first, so a driver that cleared or filled the block would
    // change the bytes being compared.
    state.ClearStencil = 7;
    state.Scissor = rect(1, 2, 3, 4);
    const auto before = bytesOf(state);
    driver->getFramebufferState(state);
    EXPECT_EQ(bytesOf(state), before) << "the block stays as it is";
}

TEST_F(NullDriver, TransformationsAreStoredWithTheirIdentityFlag) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    // The identity flag is checked for each slot before any set, as code that reads it may skip
    // work for an identity matrix.
    for (uint32_t s = 0; s < ETS_COUNT; ++s) EXPECT_TRUE(driver->getTransform(s).getDefinitelyIdentityMatrix());
    matrix4 view;
    view.setTranslation(vector3d(1, 2, 3));
    driver->setTransform(ETS_VIEW, view);
    EXPECT_EQ(driver->getTransform(ETS_VIEW).getTranslation(), vector3d(1, 2, 3));
    EXPECT_FALSE(driver->getTransform(ETS_VIEW).getDefinitelyIdentityMatrix());
    EXPECT_TRUE(driver->getTransform(ETS_WORLD).getDefinitelyIdentityMatrix());
    // Unlike the set of the view matrix, this one stores nothing: index 7 still reads as identity
    // although the matrix holds a translation.
    driver->setTransform(7, view);
    EXPECT_TRUE(driver->getTransform(7).getDefinitelyIdentityMatrix());
}

// --- drawing -----------------------------------------------------------------------------------

TEST_F(RecordingNullDriver, BeginningASceneLeavesTheFrameCounters) {
    Timer::setTime(5000);
    // One draw is counted before beginScene and one after it. The totals are 6 + 4 = 10 primitives
    // and 2 + 1 = 3 texture bindings; had beginning the scene reset the counters, they would be 4
    // and 1.
    driver->countDraw(6, false, 2);
    EXPECT_TRUE(driver->beginScene());
    driver->countDraw(4, true, 1);
    EXPECT_TRUE(driver->endScene());
    EXPECT_EQ(driver->getPrimitiveCountDrawn(0), 10u);
    EXPECT_EQ(driver->getDrawCallCount3D(), 1u);
    EXPECT_EQ(driver->getDrawCallCount2D(), 1u);
    EXPECT_EQ(driver->getTextureBindingCount(), 3u);
}

// The device and driver exist, but createDrawResources has not been called. Each debug call then
// has to return early, because the scratch streams it would write to are not there.
TEST_F(RecordingNullDriver, DebugDrawingWithoutResourcesDrawsNothing) {
    const color c(1, 2, 3, 4);
    const float positions[6] = {0, 0, 0, 1, 1, 1};
    const uint16_t indices[2] = {0, 1};
    const color colors[2] = {c, c};
    const vector2di points[2] = {vector2di(0, 0), vector2di(5, 5)};
    const color quad[4] = {c, c, c, c};
    driver->draw3DLine(vector3d(0, 0, 0), vector3d(1, 1, 1), c);
    driver->draw3DLineList(positions, indices, colors, 2, 1);
    driver->draw3DTriangleOutline(triangle3d(vector3d(0, 0, 0), vector3d(1, 0, 0), vector3d(0, 1, 0)), c);
    driver->draw3DBox(box3d(vector3d(0, 0, 0), vector3d(1, 1, 1)), c);
    driver->draw2DLine(points[0], points[1], c);
    driver->draw2DLineList(points, indices, colors, 2, 1);
    driver->drawFullScreenQuad(c, c, c, c);
    driver->draw2DTexturedQuad(rect(0, 0, 1, 1), rect(0, 0, 1, 1), quad, nullptr);
    driver->draw2DRectangle(c, rect(0, 0, 4, 4), nullptr);
    EXPECT_TRUE(driver->draws.empty());
}

TEST_F(RecordingNullDriver, DrawsOfNoIndicesDoNothingAndOthersReachTheDriver) {
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate(1u << EVA_POSITION);
    SPrimitiveDescription p;
    // A zero count stops the draw before it reaches the driver, and this holds even though no
    // material has been set yet.
    p.IndexCount = 0;
    driver->drawPrimitives(streams.get(), p);
    EXPECT_TRUE(driver->draws.empty());

    driver->setMaterial(nullptr, 0, nullptr);
    RefPtr<CMaterialRenderer> renderer = drivertest::makeBareRenderer("r");
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get());
    driver->setMaterial(material.get(), 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 1);
    // Setting the material commits its first pass at once and marks it so. The draw below clears
    // that mark before the driver sees it, so the recorded flags no longer have it.
    EXPECT_TRUE(driver->getDriverFlags() & EDF_MATERIAL_COMMITTED);
    p.IndexCount = 3;
    p.EndVertex = 3;
    driver->drawPrimitives(streams.get(), p);
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].streams, streams.get());
    EXPECT_EQ(driver->draws[0].material, material.get());
    EXPECT_FALSE(driver->draws[0].driverFlags & EDF_MATERIAL_COMMITTED) << "a direct draw clears the mark";
    driver->setMaterial(nullptr, 0, nullptr);
    EXPECT_EQ(driver->getCurrentMaterial(), nullptr);
    // The null material was set with technique 0, but the driver reports 255, its value for no
    // technique.
    EXPECT_EQ(driver->getCurrentTechnique(), 255);
}

// Follows the three scratch vertex layouts through the drawing helpers. Lines and the full-screen
// quad use the interleaved record A, while boxes and line lists use record B with its separate
// arrays. The number of recorded draws rises by one at each step, and the indices into draws
// depend on that order.
TEST_F(RecordingNullDriver, ScratchRecordsDrawLinesBoxesAndFullScreenQuads) {
    driver->createDrawResources();
    ASSERT_TRUE(driver->hasDrawResources());
    EXPECT_FALSE(driver->getOptions() & EVDO_FORCE_TEXTURE_COMMIT) << "no force commit without its feature";
    EXPECT_EQ(driver->pointStreams(), nullptr);

    // Record A: colour at 0 and position at 4 in one buffer of stride 16.
    CVertexStreams* a = driver->getDrawStreams(0);
    // A stride of 16 is 4 bytes of colour followed by three floats. Both attributes name the same
    // buffer and differ in their offset.
    const SVertexStream* pos = a->findStream(EVA_POSITION);
    const SVertexStream* col = a->findStream(EVA_COLOR0);
    EXPECT_EQ(pos->Offset, 4u);
    EXPECT_EQ(pos->Stride, 16);
    EXPECT_EQ(pos->ComponentCount, 3);
    EXPECT_EQ(col->Offset, 0u);
    EXPECT_EQ(col->ValueType, EVVT_UNSIGNED_BYTE);
    EXPECT_EQ(pos->Buffer.get(), col->Buffer.get());
    // Record B: positions and colours in two buffers; record C: texture coordinate, colour, position.
    CVertexStreams* b = driver->getDrawStreams(1);
    EXPECT_NE(b->findStream(EVA_POSITION)->Buffer.get(), b->findStream(EVA_COLOR0)->Buffer.get());
    EXPECT_EQ(b->findStream(EVA_POSITION)->Stride, 12);
    CVertexStreams* c = driver->getDrawStreams(2);
    EXPECT_EQ(c->findStream(EVA_TEXCOORD0)->Offset, 0u);
    EXPECT_EQ(c->findStream(EVA_COLOR0)->Offset, 8u);
    EXPECT_EQ(c->findStream(EVA_POSITION)->Offset, 12u);
    // 8 bytes of texture coordinate, 4 of colour and 12 of position add up to 24.
    EXPECT_EQ(c->findStream(EVA_POSITION)->Stride, 24);

    const color red(255, 0, 0, 255);
    driver->draw3DLine(vector3d(1, 2, 3), vector3d(4, 5, 6), red);
    ASSERT_EQ(driver->draws.size(), 1u);
    {
        const auto& d = driver->draws[0];
        EXPECT_EQ(d.streams, a);
        EXPECT_EQ(d.streams->VertexCount, 2u);
        EXPECT_EQ(d.primitives.PrimitiveType, EPT_LINES);
        EXPECT_EQ(d.primitives.IndexCount, 2u);
        EXPECT_EQ(d.primitives.EndVertex, 2u);
        // Without an index buffer the count of 2 is a number of vertices taken in order.
        EXPECT_EQ(d.primitives.IndexType, EIT_NONE);
        EXPECT_FALSE(d.primitives.IndexBuffer);
        // Mirrors record A so that the recorded bytes can be copied straight into it: 16 bytes a
        // vertex, 32 for the two ends of the line.
        struct V {
            color c;
            float x, y, z;
        } v[2];
        ASSERT_EQ(d.vertexBytes[0].size(), sizeof v);
        std::memcpy(v, d.vertexBytes[0].data(), sizeof v);
        EXPECT_EQ(v[0].c, red);
        EXPECT_EQ(v[1].x, 4.0f);
        EXPECT_EQ(v[1].z, 6.0f);
    }
    // The scratch buffer points at the helper's vertices during the draw alone. That is why the
    // recorder copies the bytes as the draw happens and the checks above read vertexBytes and not
    // the buffer.
    EXPECT_EQ(driver->scratchVertexBuffer(0)->Data, nullptr) << "the caller's memory is not kept";

    // A box: eight corners and its twelve edges, each joining corners that differ on one axis.
    driver->draw3DBox(box3d(vector3d(-1, -2, -3), vector3d(1, 2, 3)), red);
    ASSERT_EQ(driver->draws.size(), 2u);
    {
        const auto& d = driver->draws[1];
        EXPECT_EQ(d.streams, b);
        EXPECT_EQ(d.streams->VertexCount, 8u);
        EXPECT_EQ(d.primitives.IndexCount, 24u);
        EXPECT_EQ(d.primitives.IndexType, EIT_16BIT);
        EXPECT_EQ(d.primitives.IndexBuffer.get(), driver->scratchIndexBuffer());
        ASSERT_EQ(d.vertexBytes[0].size(), 8 * 12u);
        ASSERT_EQ(d.indexBytes.size(), 24 * 2u);
        float corners[24];
        uint16_t edges[24];
        std::memcpy(corners, d.vertexBytes[0].data(), sizeof corners);
        std::memcpy(edges, d.indexBytes.data(), sizeof edges);
        std::vector<std::pair<int, int>> seen;
        for (int e = 0; e < 12; ++e) {
            // Each index picks three floats; index 5, for example, starts at float 15. Two corners
            // joined by an edge of an axis-aligned box share two coordinates and differ in the
            // third.
            const float* p = corners + 3 * edges[2 * e];
            const float* q = corners + 3 * edges[2 * e + 1];
            const int differing = (p[0] != q[0]) + (p[1] != q[1]) + (p[2] != q[2]);
            EXPECT_EQ(differing, 1) << "edge " << e;
            const int u = edges[2 * e], w = edges[2 * e + 1];
            // The smaller index goes first, so an edge written as 3-1 and one written as 1-3
            // compare as the same.
            seen.push_back({std::min(u, w), std::max(u, w)});
        }
        std::sort(seen.begin(), seen.end());
        // std::unique finds only neighbouring duplicates, hence the sort before it. Twelve
        // distinct pairs, each along one axis, between eight distinct corners can only be the full
        // set of edges of a box.
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "twelve different edges";
        std::vector<std::vector<float>> distinct;
        for (int i = 0; i < 8; ++i) distinct.push_back({corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]});
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "eight different corners";
        // Vectors of floats sort by x, then y, then z, which puts the minimum corner first and the
        // maximum corner last.
        EXPECT_EQ(distinct.front(), (std::vector<float>{-1, -2, -3}));
        EXPECT_EQ(distinct.back(), (std::vector<float>{1, 2, 3}));
    }

    // A 2D line list becomes (x, y, 0) positions.
    const vector2di points[3] = {vector2di(10, 20), vector2di(30, 40), vector2di(-5, 7)};
    // Two lines that share point 1 make four indices over three vertices, so IndexCount is 2 * 2
    // while EndVertex stays 3.
    const uint16_t indices[4] = {0, 1, 1, 2};
    const color colors[3] = {red, red, red};
    driver->draw2DLineList(points, indices, colors, 3, 2);
    ASSERT_EQ(driver->draws.size(), 3u);
    {
        const auto& d = driver->draws[2];
        EXPECT_EQ(d.primitives.IndexCount, 4u);
        EXPECT_EQ(d.primitives.EndVertex, 3u);
        float xyz[9];
        ASSERT_EQ(d.vertexBytes[0].size(), sizeof xyz);
        std::memcpy(xyz, d.vertexBytes[0].data(), sizeof xyz);
        EXPECT_EQ(std::vector<float>(xyz, xyz + 9), (std::vector<float>{10, 20, 0, 30, 40, 0, -5, 7, 0}));
        // The colours travel in the second buffer at 4 bytes each, 12 for the three points.
        EXPECT_EQ(d.vertexBytes[1].size(), 3 * 4u);
    }

    // The full-screen quad draws with identity transformations and puts them back.
    matrix4 world;
    // A world matrix that is not identity is needed here; with the default one, a quad that failed
    // to replace or restore it would go unnoticed.
    world.setTranslation(vector3d(7, 8, 9));
    driver->setTransform(ETS_WORLD, world);
    // The four colours differ in red alone, so each vertex shows which argument it came from.
    const color c0(1, 0, 0, 0), c1(2, 0, 0, 0), c2(3, 0, 0, 0), c3(4, 0, 0, 0);
    driver->drawFullScreenQuad(c0, c1, c2, c3);
    ASSERT_EQ(driver->draws.size(), 4u);
    {
        const auto& d = driver->draws[3];
        EXPECT_EQ(d.streams, a);
        EXPECT_EQ(d.primitives.PrimitiveType, EPT_TRIANGLE_STRIP);
        EXPECT_EQ(d.primitives.IndexCount, 4u);
        // These matrices were captured during the draw. Checking the driver now would show the
        // restored ones.
        for (const matrix4& m : d.transforms) EXPECT_TRUE(m.getDefinitelyIdentityMatrix());
        struct V {
            color c;
            float x, y, z;
        } v[4];
        ASSERT_EQ(d.vertexBytes[0].size(), sizeof v);
        std::memcpy(v, d.vertexBytes[0].data(), sizeof v);
        EXPECT_EQ(v[0].c, c0);
        EXPECT_EQ(v[1].c, c1);
        EXPECT_EQ(v[1].y, 1.0f);
        EXPECT_EQ(v[2].x, 1.0f);
        EXPECT_EQ(v[2].y, -1.0f);
        EXPECT_EQ(v[3].c, c3);
    }
    EXPECT_EQ(driver->getTransform(ETS_WORLD).getTranslation(), vector3d(7, 8, 9));

    driver->releaseDrawResources();
    EXPECT_FALSE(driver->hasDrawResources());
    driver->draw3DLine(vector3d(0, 0, 0), vector3d(1, 1, 1), red);
    // The count stays at 4: once the resources are released, the helpers go back to drawing
    // nothing.
    EXPECT_EQ(driver->draws.size(), 4u);
}

// --- force texture commit ----------------------------------------------------------------------

namespace {

// Renderers whose built-in number 17 exists, with the force-commit texture parameters.
class ForceCommitRenderers : public CMaterialRendererManager {
public:
    ForceCommitRenderers() : CMaterialRendererManager(nullptr) {}
    // Made on first use: parameter names are interned, which needs the device's engine state.
    CMaterialRenderer* getForceCommitRenderer() {
        if (!renderer) renderer = drivertest::makeForceCommitRenderer();
        return renderer.get();
    }
    RefPtr<CMaterial> createBuiltInMaterial(uint32_t number, CColladaFactory*) override {
        // The request is recorded whatever number is asked for, so an empty list proves that the
        // driver asked for none.
        numbers.push_back(number);
        material = CMaterial::allocate(getForceCommitRenderer());
        return material;
    }

    RefPtr<CMaterialRenderer> renderer;
    RefPtr<CMaterial> material;
    std::vector<uint32_t> numbers;
};

} // namespace

// Follows one forced upload from the request to the restored state, then repeats it from another
// thread. The upload works by drawing a single point with a material that samples the texture, so
// the driver's current material, technique, attribute map and options are borrowed for the draw
// and have to come back unchanged.
TEST(ForceTextureUpload, DrawsOnePointWithTheTextureAndPutsTheMaterialBack) {
    TestApp app;
    app.GetCreationSettings().driverType = 1;
    // Declared before the device and driver because the driver keeps using this manager; it has to
    // outlive them.
    ForceCommitRenderers renderers;
    RefPtr<DeviceWith> device(new DeviceWith(&app));
    RefPtr<RecordingDriver> driver(new RecordingDriver(device.get(), &renderers, nullptr));
    device->adopt(driver.get());
    // The feature must be present before createDrawResources, which turns on the option and builds
    // the point streams on the strength of it. Without the feature the option stays off, as the
    // scratch record test shows.
    driver->addFeature(EVDF_FORCE_TEXTURE_COMMIT);
    // Support for a texture type is a feature numbered from a base plus the type, so cube maps
    // have to be added before one can be created.
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);

    STextureDesc desc;
    RefPtr<ITexture> flat = driver->createTexture("flat", desc);
    desc.Type = ETT_CUBE_MAP;
    RefPtr<ITexture> cube = driver->createTexture("cube", desc);
    ASSERT_TRUE(flat && cube);

    // Without the option nothing happens.
    driver->forceTextureUpload(flat.get(), 0);
    EXPECT_TRUE(renderers.numbers.empty());

    driver->createDrawResources();
    EXPECT_TRUE(driver->getOptions() & EVDO_FORCE_TEXTURE_COMMIT);
    ASSERT_NE(driver->pointStreams(), nullptr);
    ASSERT_NE(driver->pointAttributeTable(), nullptr);
    const int8_t* table = driver->pointAttributeTable()->StreamIndex;
    // The table maps an attribute to a stream number, with -1 for an attribute that has none.
    // Position and texture coordinate 0 both name stream 0, so one stored point serves as both.
    EXPECT_EQ(table[EVA_POSITION], 0);
    EXPECT_EQ(table[EVA_TEXCOORD0], 0) << "the point feeds texture coordinate 0 too";
    EXPECT_EQ(table[EVA_COLOR0], -1);

    RefPtr<CMaterialRenderer> otherRenderer = drivertest::makeBareRenderer("other");
    RefPtr<CMaterial> previous = CMaterial::allocate(otherRenderer.get());
    driver->setMaterial(previous.get(), 0, nullptr);
    // Batching is switched on so that both the temporary switch-off and the later restoration can
    // be observed.
    driver->setOption(EVDO_DYNAMIC_BATCHING, true);
    ITexture* seen = nullptr;
    uint32_t optionsSeen = 0;
    // The hook runs inside the draw, the one moment when the texture is bound to the parameter and
    // the options are changed. By the time forceTextureUpload returns, both have been undone.
    driver->onDraw = [&] {
        CMaterial* m = driver->getCurrentMaterial();
        seen = m->getParameterTexture(m->getRenderer()->getParameterID("textureCube"), 0).get();
        optionsSeen = driver->getOptions();
    };
    driver->forceTextureUpload(cube.get(), 0);
    EXPECT_EQ(renderers.numbers, std::vector<uint32_t>{17});
    ASSERT_EQ(driver->draws.size(), 1u);
    const auto& d = driver->draws[0];
    EXPECT_EQ(d.streams, driver->pointStreams());
    EXPECT_EQ(d.primitives.PrimitiveType, EPT_POINTS);
    EXPECT_EQ(d.primitives.IndexCount, 1u);
    EXPECT_EQ(d.material, renderers.material.get());
    EXPECT_EQ(d.technique, ETT_CUBE_MAP) << "the technique is numbered by the texture type";
    ASSERT_NE(d.attributeMap, nullptr);
    EXPECT_EQ(d.attributeMap, driver->forceCommitMap());
    EXPECT_EQ(d.attributeMap->getRenderer(), renderers.renderer.get());
    // The map is filled for techniques 0 to 4, pass 0 of each, so whichever technique the texture
    // type selects will find the point's attributes.
    for (uint8_t t = 0; t < 5; ++t)
        EXPECT_EQ(d.attributeMap->getPassMap(t, 0), driver->pointAttributeTable()) << "every pass reads the point";
    EXPECT_EQ(seen, cube.get());
    EXPECT_FALSE(optionsSeen & EVDO_DYNAMIC_BATCHING) << "batching is off for the draw";

    EXPECT_EQ(renderers.material->getParameterTexture(3, 0).get(), nullptr) << "the parameter lets the texture go";
    // The earlier material comes back together with its technique 0 and its null attribute map.
    EXPECT_EQ(driver->getCurrentMaterial(), previous.get());
    EXPECT_EQ(driver->getCurrentTechnique(), 0);
    EXPECT_EQ(driver->getCurrentAttributeMap(), nullptr);
    EXPECT_TRUE(driver->getOptions() & EVDO_DYNAMIC_BATCHING);

    // Shadow and projection textures are left alone.
    desc.Type = ETT_SHADOW_2D;
    // The shadow type is added as a feature so that creation succeeds; the unchanged draw count
    // below then comes from the upload's own refusal and not from a missing texture.
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_SHADOW_2D);
    RefPtr<ITexture> shadow = driver->createTexture("shadow", desc);
    ASSERT_TRUE(shadow);
    driver->forceTextureUpload(shadow.get(), 0);
    EXPECT_EQ(driver->draws.size(), 1u);

    // Off the context thread the work goes to the frame queue; flag 0x2 waits for it.
    driver->onDraw = nullptr;
    std::atomic<bool> done{false};
    // The worker blocks in the call until the queued upload has run, and that happens in
    // device->run() on this thread. Joining straight away would leave each thread waiting for the
    // other, so the loop pumps the device until done is set.
    std::thread worker([&] {
        driver->forceTextureUpload(flat.get(), 0x2);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        device->run();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    ASSERT_TRUE(done);
    // This is the second draw in all: the cube upload made the first, and the shadow texture added
    // none.
    ASSERT_EQ(driver->draws.size(), 2u);
    EXPECT_EQ(driver->draws[1].technique, ETT_2D);

    // Without the flag it is queued and the caller goes on.
    std::thread([&] { driver->forceTextureUpload(flat.get(), 0); }).join();
    EXPECT_EQ(driver->draws.size(), 2u);
    device->run();
    EXPECT_EQ(driver->draws.size(), 3u);

    // The current material is cleared before the driver and device are let go, in that order,
    // while the renderers and materials they used still exist.
    driver->setMaterial(nullptr, 255, nullptr);
    driver = nullptr;
    device = nullptr;
}
