// The GL state cache on a real headless GLES context: which calls reach GL (counted through the
// GL function table), that GL always holds what the cache says, the pass and framebuffer
// commits, the restore, and window rectangles for scissor and viewport.
#include "quarra/debugger/CDebugger.h"
#include "quarra/video/CCommonGLDriver.h"
#include "quarra/video/SRenderState.h"
#include "quarra/video/detail/GLEnums.h"

#include "GLDriverTestKit.h"
#include "MaterialRendererTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quarra;
using gltest::GLCall;
using gltest::TestGLDriver;

namespace {

// A colour attachment plus a packed depth-stencil attachment with 8 stencil bits, so that GL
// reports stencil references and masks in full.
class StateTarget {
public:
    // Both attachments measure 64 x 48, because OpenGL ES 2 requires equal sizes for a complete
    // framebuffer. One packed renderbuffer is attached twice, at the depth point and at the
    // stencil point.
    StateTarget() : colour_(64, 48) {
        glGenRenderbuffers(1, &depthStencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, 64, 48);
        // The attach calls below act on whichever framebuffer is bound, so the colour target has
        // to be bound first.
        colour_.bind();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
        // The result is stored and not asserted, because gtest's fatal assertions cannot be used
        // in a constructor. SetUp asserts it through ok().
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // This body runs before colour_ is destroyed, so the default framebuffer is bound again before
    // the attachments go away.
    ~StateTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &depthStencil_);
    }
    bool ok() const { return complete_; }

private:
    kztest::GLOffscreenTarget colour_;
    GLuint depthStencil_ = 0;
    bool complete_ = false;
};

// The array has room for four values because some GL queries write more than one; the first is
// returned. It starts at zero, so a query that GL rejects reads as 0.
GLint getInt(GLenum name) {
    GLint v[4] = {};
    glGetIntegerv(name, v);
    return v[0];
}

float getFloat(GLenum name, int index = 0) {
    GLfloat v[4] = {};
    glGetFloatv(name, v);
    return v[index];
}

// GL_COLOR_WRITEMASK returns four booleans, which index picks out as red, green, blue and alpha;
// queries with a single value use index 0.
bool getBool(GLenum name, int index = 0) {
    GLboolean v[4] = {};
    glGetBooleanv(name, v);
    return v[index] != GL_FALSE;
}

// GL's state against the cache. `restoredOnly` leaves out what restoreShadowState does not send
// (blend colour, stencil write mask, clear stencil).
void expectGLMatchesCache(const TestGLDriver& driver, bool restoredOnly, const char* where) {
    SCOPED_TRACE(where);
    // The cache stores small engine enum values, which serve as indices into the glenum tables to
    // find the GL constant. This works because the driver refuses values without a table entry, so
    // none reaches the cache.
    const SGLShadowState& s = driver.getShadowState();
    EXPECT_EQ(glIsEnabled(GL_BLEND) != 0, s.BlendEnable);
    EXPECT_EQ(getInt(GL_BLEND_EQUATION_RGB), GLint(glenum::kBlendEquation[s.BlendEquation]));
    EXPECT_EQ(getInt(GL_BLEND_SRC_RGB), GLint(glenum::kBlendFactor[s.BlendFactorSrc]));
    EXPECT_EQ(getInt(GL_BLEND_DST_RGB), GLint(glenum::kBlendFactor[s.BlendFactorDest]));
    // Bits 0 to 3 of ColorMask stand for red, green, blue and alpha, in the order in which GL
    // reports them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(getBool(GL_COLOR_WRITEMASK, i), bool(s.ColorMask & (1 << i))) << i;
    const uint8_t clear[4] = {s.ClearColor.R, s.ClearColor.G, s.ClearColor.B, s.ClearColor.A};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(getFloat(GL_COLOR_CLEAR_VALUE, i), clear[i] / 255.0f, 1e-6f) << i;
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, s.CullFaceEnable);
    EXPECT_EQ(getInt(GL_CULL_FACE_MODE), GLint(glenum::kCullFace[s.CullFace]));
    // The cache holds the winding the caller asked for and the flip is applied on the way to GL.
    // Exclusive-or with 1 exchanges the two table entries, so a cached EFF_CCW is GL_CW on a
    // flipped driver.
    EXPECT_EQ(getInt(GL_FRONT_FACE), GLint(glenum::kFrontFace[s.FrontFace ^ (driver.isFlipped() ? 1 : 0)]));
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) != 0, s.DepthTestEnable);
    EXPECT_EQ(getInt(GL_DEPTH_FUNC), GLint(glenum::kCompareFunc[s.DepthFunc]));
    EXPECT_EQ(getBool(GL_DEPTH_WRITEMASK), s.DepthMask);
    EXPECT_FLOAT_EQ(getFloat(GL_DEPTH_CLEAR_VALUE), s.ClearDepth);
    EXPECT_FLOAT_EQ(getFloat(GL_DEPTH_RANGE, 0), s.DepthRangeNear);
    EXPECT_FLOAT_EQ(getFloat(GL_DEPTH_RANGE, 1), s.DepthRangeFar);
    EXPECT_EQ(glIsEnabled(GL_DITHER) != 0, s.DitherEnable);
    EXPECT_FLOAT_EQ(getFloat(GL_LINE_WIDTH), s.LineWidth);
    EXPECT_EQ(glIsEnabled(GL_POLYGON_OFFSET_FILL) != 0, s.PolygonOffsetFillEnable);
    EXPECT_FLOAT_EQ(getFloat(GL_POLYGON_OFFSET_FACTOR), s.PolygonOffsetFactor);
    EXPECT_FLOAT_EQ(getFloat(GL_POLYGON_OFFSET_UNITS), s.PolygonOffsetUnits);
    EXPECT_EQ(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE) != 0, s.SampleAlphaToCoverageEnable);
    EXPECT_EQ(glIsEnabled(GL_SAMPLE_COVERAGE) != 0, s.SampleCoverageEnable);
    EXPECT_FLOAT_EQ(getFloat(GL_SAMPLE_COVERAGE_VALUE), s.SampleCoverageValue);
    EXPECT_EQ(getBool(GL_SAMPLE_COVERAGE_INVERT), s.SampleCoverageInvert);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) != 0, s.ScissorEnable);
    SWindowRect box;
    // The cached scissor is in engine coordinates and is converted here with the current target
    // and orientation. GL can match only if the driver sent the box again after either of them
    // changed. The first flag admits empty rectangles, which the random test produces.
    ASSERT_TRUE(driver.toWindowRect(s.Scissor, true, false, box));
    GLint scissor[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ((SWindowRect{scissor[0], scissor[1], scissor[2], scissor[3]}), box);
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST) != 0, s.StencilTestEnable);
    // StencilFunc packs three fields: the function in bits 0 to 7, the reference in bits 8 to 15
    // and the mask in bits 16 to 23. Reference 7 with mask 0x0F is stored as 0x0F0700 plus the
    // function's index.
    EXPECT_EQ(getInt(GL_STENCIL_FUNC), GLint(glenum::kCompareFunc[s.StencilFunc & 0xFF]));
    EXPECT_EQ(getInt(GL_STENCIL_REF), GLint((s.StencilFunc >> 8) & 0xFF));
    EXPECT_EQ(getInt(GL_STENCIL_VALUE_MASK), GLint((s.StencilFunc >> 16) & 0xFF));
    // StencilOp is packed in the same way: the stencil-fail operation lowest, then depth-fail,
    // then depth-pass.
    EXPECT_EQ(getInt(GL_STENCIL_FAIL), GLint(glenum::kStencilOp[s.StencilOp & 0xFF]));
    EXPECT_EQ(getInt(GL_STENCIL_PASS_DEPTH_FAIL), GLint(glenum::kStencilOp[(s.StencilOp >> 8) & 0xFF]));
    EXPECT_EQ(getInt(GL_STENCIL_PASS_DEPTH_PASS), GLint(glenum::kStencilOp[(s.StencilOp >> 16) & 0xFF]));
    // Slot 0 of the buffer cache is the vertex array binding and slot 1 the element array binding.
    EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), GLint(driver.getBoundBuffer(0)));
    EXPECT_EQ(getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), GLint(driver.getBoundBuffer(1)));
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0 + driver.getActiveTextureUnit()));
    EXPECT_EQ(getInt(GL_UNPACK_ALIGNMENT), GLint(driver.getUnpackAlignment()));
    if (restoredOnly) return;
    const uint8_t blend[4] = {s.BlendColor.R, s.BlendColor.G, s.BlendColor.B, s.BlendColor.A};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(getFloat(GL_BLEND_COLOR, i), blend[i] / 255.0f, 1e-6f) << i;
    // GL's write mask can be wider than the eight bits the cache holds, so only the low byte is
    // compared.
    EXPECT_EQ(getInt(GL_STENCIL_WRITEMASK) & 0xFF, s.StencilMask);
    EXPECT_EQ(getInt(GL_STENCIL_CLEAR_VALUE), s.ClearStencil);
}

// Each test starts with GL and a new driver's cache in agreement, an empty call record and a flush
// count of zero. The context outlives the tests, so SetUp has to overwrite whatever state an
// earlier one left.
class GLStateCache : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        target_ = std::make_unique<StateTarget>();
        ASSERT_TRUE(target_->ok());
        // What the restore does not send starts as the cache does, whatever earlier tests left.
        glBlendColor(0, 0, 0, 0);
        glStencilMask(0xFF);
        glClearStencil(0);
        // Drops errors left from before, so that the check in TearDown speaks for this test alone.
        kztest::takeGLError();
        driver = RefPtr<TestGLDriver>(new TestGLDriver);
        // Feature 25: the blend equation is restored too, as on the OpenGL ES 2 driver.
        driver->addFeature(25);
        // The expected viewport and scissor numbers in the tests are worked out from this 320 x
        // 480 screen.
        screen = driver->push<gltest::TestScreenTarget>(320, 480);
        // Sends the new driver's cached values to GL. From then on a setter that skips its call
        // because the value is unchanged is right about what GL holds. The recorder is created
        // afterwards, so these calls are not counted.
        driver->restoreShadowState();
        recorder = std::make_unique<gltest::GLCallRecorder>();
        driver->flushes = 0;
    }
    void TearDown() override {
        // The recorder goes first, so that calls made while the driver and the target are torn
        // down are no longer recorded.
        recorder.reset();
        driver = nullptr;
        // The debug settings are set through a free function and would otherwise stay in force for
        // the following tests.
        setDebugRenderSettings(nullptr);
        target_.reset();
        EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
    }

    // The arguments of the only call of that name since the last clear.
    GLCall only(const char* name) {
        // The count is a non-fatal check, so a test goes on after a mismatch. With no call it
        // receives an empty record under the requested name, with several the first of them.
        std::vector<GLCall> calls = recorder->calls(name);
        EXPECT_EQ(calls.size(), 1u) << recorder->names();
        return calls.empty() ? GLCall{name, {}, {}} : calls[0];
    }

    std::unique_ptr<StateTarget> target_;
    RefPtr<TestGLDriver> driver;
    gltest::TestScreenTarget* screen = nullptr;
    std::unique_ptr<gltest::GLCallRecorder> recorder;
};

// A pass that equals the driver's starting cache in the states it sends. A test changes a few
// fields of it, and the calls recorded afterwards come from those fields alone.
SRenderState opaquePass() {
    SRenderState s;
    s.BlendFactorSrc = EBLF_ONE;
    s.BlendFactorDest = EBLF_ZERO;
    s.StencilFuncMask = 0xFF;
    s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
    s.DepthFunc = ECF_LEQUAL;
    s.StencilFunc = ECF_ALWAYS;
    s.DepthTestEnable = 1;
    s.DepthMask = 1;
    s.LineWidth = 1;
    s.PointSize = 1;
    s.PolygonOffsetUnits = 1;
    s.SampleCoverageValue = 1;
    return s;
}

} // namespace

// The starting values are the engine's, not GL's: GL itself begins with the depth test off and the
// depth function GL_LESS. SetUp has already sent the engine's values, so setting them once more
// must neither call GL nor flush.
TEST_F(GLStateCache, SettingTheInitialValuesSendsNothing) {
    driver->setDepthFunc(ECF_LEQUAL);
    driver->setDepthTestEnable(true);
    driver->setDepthMask(true);
    driver->setBlendEnable(false);
    driver->setBlendFunc(EBLF_ONE, EBLF_ZERO);
    driver->setBlendEquation(EBE_ADD);
    driver->setBlendColor(color(0, 0, 0, 0));
    driver->setColorMask(true, true, true, true);
    driver->setClearColor(color(0, 0, 0, 255));
    driver->setCullFace(ECFACE_BACK);
    driver->setFrontFace(EFF_CCW);
    driver->setClearDepth(1.0f);
    driver->setDepthRange(0.0f, 1.0f);
    driver->setLineWidth(1.0f);
    driver->setPolygonOffset(0.0f, 1.0f);
    driver->setSampleCoverageValue(1.0f);
    driver->setStencilFunc(ECF_ALWAYS);
    driver->setStencilFuncRef(0);
    driver->setStencilFuncMask(0xFF);
    driver->setStencilOpZPass(ESO_KEEP);
    driver->setStencilMask(0xFF);
    driver->setClearStencil(0);
    driver->setScissor(rect());
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    EXPECT_EQ(driver->flushes, 0);
}

TEST_F(GLStateCache, TheStencilReferenceAloneSendsTheCachedFunctionAndMask) {
    driver->setStencilFunc(ECF_EQUAL);
    driver->setStencilFuncMask(0x0F);
    // Forgets the calls of the two setters above, so that the call caused by the reference can be
    // looked at alone.
    recorder->clear();
    // GL takes function, reference and mask in one call, so changing one of them means sending the
    // other two from the cache. Here that yields GL_EQUAL, 7 and 0x0F.
    driver->setStencilFuncRef(7);
    GLCall call = only("glStencilFunc");
    EXPECT_EQ(call.arg(0), GL_EQUAL);
    EXPECT_EQ(call.arg(1), 7);
    EXPECT_EQ(call.arg(2), 0x0F);
    EXPECT_EQ(recorder->total(), 1u);
    EXPECT_EQ(driver->getStencilFunc(), ECF_EQUAL);
    EXPECT_EQ(driver->getStencilFuncRef(), 7);
    EXPECT_EQ(driver->getStencilFuncMask(), 0x0F);

    // The operations likewise go out as a triple.
    recorder->clear();
    // Only the middle operation changes; the other two go out as the cached GL_KEEP.
    driver->setStencilOpZFail(ESO_INCR_WRAP);
    call = only("glStencilOp");
    EXPECT_EQ(call.arg(0), GL_KEEP);
    EXPECT_EQ(call.arg(1), GL_INCR_WRAP);
    EXPECT_EQ(call.arg(2), GL_KEEP);
}

TEST_F(GLStateCache, CoverageSettersSendTheOtherCachedField) {
    driver->setSampleCoverageValue(0.5f);
    recorder->clear();
    // glSampleCoverage sets value and inversion together, so the cached 0.5 has to go along or the
    // change of inversion would overwrite it.
    driver->setSampleCoverageInvert(true);
    GLCall call = only("glSampleCoverage");
    EXPECT_FLOAT_EQ(call.farg(0), 0.5);
    EXPECT_EQ(call.arg(1), GL_TRUE);
}

TEST_F(GLStateCache, ABlendPassThenTwoWithoutDisableBlendingOnce) {
    SRenderState blend = opaquePass();
    blend.BlendEnable = 1;
    blend.BlendFactorSrc = EBLF_SRC_ALPHA;
    blend.BlendFactorDest = EBLF_ONE_MINUS_SRC_ALPHA;
    // The word holds red in its lowest byte and alpha in its highest: 0x80402010 is red 0x10,
    // green 0x20, blue 0x40 and alpha 0x80.
    blend.BlendColor = 0x80402010;
    driver->commitPassRenderStates(blend);
    EXPECT_EQ(recorder->count("glEnable"), 1u);
    GLCall func = only("glBlendFunc");
    EXPECT_EQ(func.arg(0), GL_SRC_ALPHA);
    EXPECT_EQ(func.arg(1), GL_ONE_MINUS_SRC_ALPHA);
    GLCall colour = only("glBlendColor");
    EXPECT_NEAR(colour.farg(0), 0x10 / 255.0, 1e-6);
    EXPECT_NEAR(colour.farg(3), 0x80 / 255.0, 1e-6);
    // Enable, factors and colour are the three differences from the cache. The blend equation is
    // unchanged and is not sent.
    EXPECT_EQ(recorder->total(), 3u) << recorder->names();

    const SRenderState plain = opaquePass();
    recorder->clear();
    driver->commitPassRenderStates(plain);
    GLCall disable = only("glDisable");
    EXPECT_EQ(disable.arg(0), GL_BLEND);
    // The plain pass also has other factors and another blend colour than the cache, but with
    // blending off they have no effect and are not sent.
    EXPECT_EQ(recorder->total(), 1u) << recorder->names();

    recorder->clear();
    driver->commitPassRenderStates(plain);
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    // Commits never flush.
    EXPECT_EQ(driver->flushes, 0);
}

// The builder sets up technique 0 with one opaque pass and technique 1 with a blending pass
// followed by one without depth test. getPass takes the technique first and the pass second.
TEST_F(GLStateCache, TheFirstPassOfTheCurrentTechniqueIsCommittedAndCleaned) {
    SRenderState blend = opaquePass();
    blend.BlendEnable = 1;
    blend.BlendFactorSrc = EBLF_SRC_ALPHA;
    blend.BlendFactorDest = EBLF_ONE;
    SRenderState noDepth = opaquePass();
    noDepth.DepthTestEnable = 0;
    mrtest::RendererBuilder builder;
    builder.beginTechnique("opaque");
    builder.addPass(nullptr, {}, opaquePass());
    builder.beginTechnique("blend");
    builder.addPass(nullptr, {}, blend);
    builder.addPass(nullptr, {}, noDepth);
    RefPtr<CMaterialRenderer> renderer = builder.build(driver.get());
    ASSERT_TRUE(renderer);

    // Selects the technique that applyFirstPassRenderStates will look up in the renderer it is
    // given.
    driver->setCurrentTechnique(1);
    driver->applyFirstPassRenderStates(renderer.get());
    EXPECT_EQ(only("glEnable").arg(0), GL_BLEND);
    EXPECT_EQ(only("glBlendFunc").arg(1), GL_ONE);
    // Only pass 0 is applied and cleaned; the other passes keep their marks.
    EXPECT_TRUE(driver->getDepthTestEnable());
    // The mark is cleared in the pass that was applied and stays set in its neighbour and in the
    // other technique, since those have not been sent.
    EXPECT_EQ(renderer->getPass(1, 0)->StateChanged, 0);
    EXPECT_EQ(renderer->getPass(1, 1)->StateChanged, 1);
    EXPECT_EQ(renderer->getPass(0, 0)->StateChanged, 1);
    EXPECT_EQ(driver->flushes, 0);

    // No such technique, or no renderer: nothing.
    recorder->clear();
    // The renderer has techniques 0 and 1, so 2 is one past the end. The call must return without
    // touching the cache or GL.
    driver->setCurrentTechnique(2);
    driver->applyFirstPassRenderStates(renderer.get());
    driver->applyFirstPassRenderStates(nullptr);
    EXPECT_EQ(recorder->total(), 0u);

    // Blending is still on in the cache after the calls that did nothing, so the opaque pass has
    // to switch it off.
    driver->commitPassRenderStates(*renderer->getPass(0, 0));
    EXPECT_EQ(only("glDisable").arg(0), GL_BLEND);
}

TEST_F(GLStateCache, CoverageOnThenOffDisablesOnce) {
    SRenderState coverage = opaquePass();
    coverage.SampleCoverageEnable = 1;
    coverage.SampleCoverageValue = 0.25f;
    coverage.SampleCoverageInvert = 1;
    driver->commitPassRenderStates(coverage);
    EXPECT_EQ(only("glEnable").arg(0), GL_SAMPLE_COVERAGE);
    GLCall call = only("glSampleCoverage");
    EXPECT_FLOAT_EQ(call.farg(0), 0.25);
    EXPECT_EQ(call.arg(1), GL_TRUE);

    recorder->clear();
    // The opaque pass carries value 1 and no inversion, yet only the disable is sent: with
    // coverage off these two fields are not compared, and the cache keeps 0.25.
    driver->commitPassRenderStates(opaquePass());
    EXPECT_EQ(only("glDisable").arg(0), GL_SAMPLE_COVERAGE);
    EXPECT_EQ(recorder->total(), 1u) << recorder->names();
    // The value and the invert flag stay cached for the next pass with coverage.
    EXPECT_FLOAT_EQ(driver->getSampleCoverageValue(), 0.25f);
}

TEST_F(GLStateCache, PolygonOffsetOfLinesOrPointsLeavesTheFillOffset) {
    // Only the line offset: GL ES has none, so the fill offset stays off, the values go out.
    SRenderState line = opaquePass();
    line.PolygonOffsetLineEnable = 1;
    line.PolygonOffsetFactor = 2;
    line.PolygonOffsetUnits = 3;
    driver->commitPassRenderStates(line);
    EXPECT_EQ(recorder->count("glEnable"), 0u);
    EXPECT_EQ(only("glPolygonOffset").farg(1), 3.0);
    EXPECT_TRUE(driver->getPolygonOffsetLineEnable());

    // Fill on; then a point-only pass keeps it on; then a pass without offset turns it off.
    SRenderState fill = line;
    fill.PolygonOffsetLineEnable = 0;
    fill.PolygonOffsetFillEnable = 1;
    recorder->clear();
    // Factor 2 and units 3 are already in the cache from the line pass, so the enable is the one
    // call left to send.
    driver->commitPassRenderStates(fill);
    EXPECT_EQ(only("glEnable").arg(0), GL_POLYGON_OFFSET_FILL);
    EXPECT_EQ(recorder->total(), 1u) << recorder->names();

    SRenderState point = line;
    point.PolygonOffsetLineEnable = 0;
    point.PolygonOffsetPointEnable = 1;
    recorder->clear();
    // The pass has its fill field at 0, but some kind of offset is still on, so the fill offset is
    // left as it was. It is switched off by a pass that has none of the three.
    driver->commitPassRenderStates(point);
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    EXPECT_TRUE(driver->getPolygonOffsetFillEnable());

    recorder->clear();
    driver->commitPassRenderStates(opaquePass());
    EXPECT_EQ(only("glDisable").arg(0), GL_POLYGON_OFFSET_FILL);
    EXPECT_FALSE(driver->getPolygonOffsetPointEnable());
    EXPECT_FALSE(driver->getPolygonOffsetLineEnable());
}

// A value without a GL constant must be refused before the cache changes. Otherwise the cache
// would claim a state that GL never received, and a later lookup would index past a table.
TEST_F(GLStateCache, ValuesWithoutATranslationAreIgnored) {
    driver->setBlendEquation(EBE_SEPARATE);
    // One untranslatable factor voids the pair: the destination EBLF_ONE differs from the cached
    // EBLF_ZERO and is still not sent.
    driver->setBlendFunc(EBLF_SEPARATE, EBLF_ONE);
    driver->setDepthFunc(ECF_SEPARATE);
    driver->setStencilOpFail(ESO_SEPARATE);
    driver->setCullFace(ECullFace(3));
    driver->setPolygonModeFront(EPolygonMode(3));
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    EXPECT_EQ(driver->flushes, 0);

    // In a pass, such a field is skipped and the rest applied.
    SRenderState pass = opaquePass();
    pass.BlendEnable = 1;
    pass.BlendEquation = 6;
    // The factor table ends at index 14, so 15 has no entry. Equation 6 and cull face 3 are
    // likewise past the ends of their tables.
    pass.BlendFactorSrc = 15;
    pass.CullFaceEnable = 1;
    pass.CullFace = 3;
    pass.PolygonModeBack = 3;
    pass.LineWidth = 2;
    driver->commitPassRenderStates(pass);
    EXPECT_EQ(recorder->count("glBlendEquation"), 0u);
    EXPECT_EQ(recorder->count("glBlendFunc"), 0u);
    EXPECT_EQ(recorder->count("glCullFace"), 0u);
    // Blending and culling are switched on even though their equation, factors and face were
    // skipped; GL goes on with the values it had for those.
    EXPECT_EQ(recorder->count("glEnable"), 2u);
    EXPECT_EQ(recorder->count("glLineWidth"), 1u);
    EXPECT_EQ(driver->getBlendEquation(), EBE_ADD);
    EXPECT_EQ(driver->getPolygonModeBack(), EPM_FILL);
    expectGLMatchesCache(*driver, false, "after a pass with untranslatable fields");
}

TEST_F(GLStateCache, FramebufferBlockClearColourGoesOutAsFloats) {
    SFramebufferState block;
    // Filling the block from the driver first makes the clear colour its one difference from the
    // cache, so any further call would show up in the total.
    driver->getFramebufferState(block);
    recorder->clear();
    // Red is the lowest byte and alpha the highest, so this word is opaque red and goes out as 1,
    // 0, 0, 1.
    block.ClearColor = color::fromWord(0xFF0000FF);
    driver->setFramebufferState(block);
    GLCall call = only("glClearColor");
    EXPECT_EQ(call.farg(0), 1.0);
    EXPECT_EQ(call.farg(1), 0.0);
    EXPECT_EQ(call.farg(2), 0.0);
    EXPECT_EQ(call.farg(3), 1.0);
    EXPECT_EQ(recorder->total(), 1u) << recorder->names();
}

TEST_F(GLStateCache, ClearDepthBySetterThenByBlockIsSentOnce) {
    driver->setClearDepth(0.5f);
    SFramebufferState block;
    driver->getFramebufferState(block);
    EXPECT_EQ(block.ClearDepth, 0.5f);
    // The setter has stored 0.5 in the same cache that the block is compared with, so the block
    // finds nothing to send.
    driver->setFramebufferState(block);
    EXPECT_EQ(recorder->count("glClearDepthf"), 1u);
    EXPECT_EQ(recorder->total(), 1u) << recorder->names();
}

TEST_F(GLStateCache, FramebufferBlockIsAppliedInOrderWithoutFlushing) {
    SFramebufferState block;
    // Each field differs from its starting value, so each one must produce its call and the order
    // can be read off completely.
    block.ScissorEnable = true;
    block.Scissor = rect(10, 20, 30, 60);
    block.ClearColor = color(1, 2, 3, 4);
    block.ClearDepth = 0.25f;
    block.DepthRangeNear = 0.125f;
    block.DepthRangeFar = 0.75f;
    block.DitherEnable = true;
    block.StencilMask = 0x3C;
    block.ClearStencil = 9;
    driver->setFramebufferState(block);
    std::vector<GLCall> calls = recorder->calls();
    std::vector<std::string> names;
    for (const GLCall& c : calls) names.push_back(c.name);
    // The list fixes the order as well as the set of calls. The first glEnable is the scissor test
    // and the second is dithering.
    EXPECT_EQ(names, (std::vector<std::string>{"glEnable", "glScissor", "glClearColor", "glClearDepthf",
                                               "glDepthRangef", "glEnable", "glStencilMask", "glClearStencil"}));
    EXPECT_EQ(driver->flushes, 0);
    SFramebufferState back;
    driver->getFramebufferState(back);
    EXPECT_TRUE(back.ScissorEnable);
    EXPECT_EQ(back.Scissor, block.Scissor);
    EXPECT_EQ(back.ClearColor, block.ClearColor);
    EXPECT_EQ(back.StencilMask, 0x3C);
    EXPECT_EQ(back.ClearStencil, 9);
    expectGLMatchesCache(*driver, false, "after the block");

    recorder->clear();
    driver->setFramebufferState(block);
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
}

TEST_F(GLStateCache, AChangingSetterFlushesTheBatchBeforeReachingGL) {
    // The callback stores how many GL calls had been made when the flush happened. It starts at
    // 99, so the later comparison with 0 also shows that the callback ran.
    size_t callsAtFlush = 99;
    driver->onFlush = [&] { callsAtFlush = recorder->total(); };
    // Batched geometry was collected under the old state, so it has to be drawn before GL receives
    // the new one; flushing afterwards would draw it with the wrong blending.
    driver->setBlendEnable(true);
    EXPECT_EQ(driver->flushes, 1);
    EXPECT_EQ(callsAtFlush, 0u);
    EXPECT_EQ(recorder->total(), 1u);
    // The same value again: no flush, nothing sent.
    driver->setBlendEnable(true);
    driver->setBlendEnable(5 > 3);
    EXPECT_EQ(driver->flushes, 1);
    EXPECT_EQ(recorder->total(), 1u);

    // Shadow-only states flush too: draws read them.
    driver->setPointSize(4);
    driver->setPolygonModeFront(EPM_LINE);
    // One flush from blending, one from the point size and one from the polygon mode make three,
    // while the number of GL calls stays at one.
    EXPECT_EQ(driver->flushes, 3);
    EXPECT_EQ(recorder->total(), 1u);
    EXPECT_EQ(driver->getPointSize(), 4.0f);
    EXPECT_EQ(driver->getPolygonModeFront(), EPM_LINE);
    // The line and point offsets are GL-less and ignored.
    driver->setPolygonOffsetLineEnable(true);
    driver->setPolygonOffsetPointEnable(true);
    EXPECT_EQ(driver->flushes, 3);
    EXPECT_FALSE(driver->getPolygonOffsetLineEnable());

    // The framebuffer block and the scissor rectangle of clears do not flush; the setter does.
    SFramebufferState block;
    driver->getFramebufferState(block);
    block.ClearStencil = 3;
    block.DitherEnable = true;
    // Both changed fields do reach GL; what is checked is that the flush count stays at three.
    driver->setFramebufferState(block);
    driver->setScissorRect(rect(1, 1, 5, 5));
    EXPECT_EQ(driver->flushes, 3);
    driver->setScissor(rect(2, 2, 5, 5));
    EXPECT_EQ(driver->flushes, 4);
}

TEST_F(GLStateCache, FlippedDriversSendTheOtherWinding) {
    driver->setFlipped(true);
    // The flip changes what GL receives for the same cached winding, so setting it has to send
    // glFrontFace at once, although the winding the caller sees is still EFF_CCW.
    EXPECT_EQ(only("glFrontFace").arg(0), GL_CW);
    EXPECT_EQ(driver->getFrontFace(), EFF_CCW);
    driver->setFlipped(true);
    EXPECT_EQ(recorder->count("glFrontFace"), 1u);

    recorder->clear();
    driver->setFrontFace(EFF_CW);
    EXPECT_EQ(only("glFrontFace").arg(0), GL_CCW);

    SRenderState pass = opaquePass();
    pass.FrontFace = EFF_CCW;
    recorder->clear();
    // The winding in a pass goes through the same exchange as the setter: EFF_CCW on a flipped
    // driver is GL_CW.
    driver->commitPassRenderStates(pass);
    EXPECT_EQ(only("glFrontFace").arg(0), GL_CW);

    recorder->clear();
    // The restore has to apply the flip as well. Sending the cached winding unchanged would turn
    // culling inside out after a lost context.
    driver->restoreShadowState();
    EXPECT_EQ(only("glFrontFace").arg(0), GL_CW);
    driver->setFlipped(false);
    expectGLMatchesCache(*driver, false, "after the flip back");
}

TEST_F(GLStateCache, AfterARestoreACachedCubeMapBindReachesGL) {
    // Feature 12: cube maps (texture type 3).
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
    GLuint names[2];
    glGenTextures(2, names);
    // There are no objects at these addresses, so the test works only as long as the bind path and
    // the cache compare the pointers without following them.
    auto* cube = reinterpret_cast<ITexture*>(uintptr_t(0x1000));
    auto* flat = reinterpret_cast<ITexture*>(uintptr_t(0x2000));
    // The return value tells whether the bind was sent. Unit 2 was not active, so the unit has to
    // be selected first; glBindTexture acts on the active unit.
    EXPECT_TRUE(driver->bindTexture(2, ETT_CUBE_MAP, cube, GL_TEXTURE_CUBE_MAP, names[0]));
    EXPECT_EQ(only("glActiveTexture").arg(0), GL_TEXTURE2);
    EXPECT_EQ(only("glBindTexture").arg(1), GLint(names[0]));
    // 2D textures: feature 10 is not set here, so their cache survives the restore.
    driver->removeFeature(EVDF_TEXTURE_2D);
    // Each texture type has its own entry per unit, so this bind on unit 2 does not displace the
    // cube map there.
    EXPECT_TRUE(driver->bindTexture(2, ETT_2D, flat, GL_TEXTURE_2D, names[1]));

    recorder->clear();
    EXPECT_FALSE(driver->bindTexture(2, ETT_CUBE_MAP, cube, GL_TEXTURE_CUBE_MAP, names[0]));
    EXPECT_EQ(recorder->total(), 0u);

    // The restore forgets the cached textures of the types whose feature is set: the cube map
    // entry becomes null and the 2D entry stays. A forgotten entry makes the next bind go to GL
    // again and not be taken for a repeat.
    driver->restoreShadowState();
    EXPECT_EQ(driver->getUnitTexture(ETT_CUBE_MAP, 2), nullptr);
    EXPECT_EQ(driver->getUnitTexture(ETT_2D, 2), flat);
    recorder->clear();
    EXPECT_TRUE(driver->bindTexture(2, ETT_CUBE_MAP, cube, GL_TEXTURE_CUBE_MAP, names[0]));
    EXPECT_EQ(only("glBindTexture").arg(0), GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_CUBE_MAP), GLint(names[0]));
    // Nothing has been bound on unit 8, so false is a refusal of the unit here and not the answer
    // for a repeated bind.
    EXPECT_FALSE(driver->bindTexture(8, ETT_2D, flat, GL_TEXTURE_2D, names[1]));

    // True means the texture was found in the cache and removed; the second call finds nothing
    // left.
    EXPECT_TRUE(driver->forgetTexture(cube, ETT_CUBE_MAP));
    EXPECT_FALSE(driver->forgetTexture(cube, ETT_CUBE_MAP));
    glDeleteTextures(2, names);
}

TEST_F(GLStateCache, BindingCachesSendOnlyChanges) {
    GLuint names[2];
    glGenBuffers(2, names);
    driver->bindBuffer(0, names[0]);
    driver->bindBuffer(0, names[0]);
    driver->bindBuffer(1, names[1]);
    // There is no slot 2, so this call is ignored. With the repeated bind of slot 0 skipped too,
    // four calls lead to two binds.
    driver->bindBuffer(2, names[1]);
    EXPECT_EQ(recorder->count("glBindBuffer"), 2u);
    // Slot 0 holds the other buffer, so nothing is forgotten. A buffer leaves the cache only where
    // it is the one recorded.
    EXPECT_FALSE(driver->forgetBuffer(0, names[1]));
    EXPECT_TRUE(driver->forgetBuffer(1, names[1]));
    EXPECT_EQ(driver->getBoundBuffer(1), 0u);

    // The cache starts at 4, which is also GL's default, so this sends nothing; of the two calls
    // with 1, the first is sent.
    driver->setUnpackAlignment(4);
    driver->setUnpackAlignment(1);
    driver->setUnpackAlignment(1);
    EXPECT_EQ(recorder->count("glPixelStorei"), 1u);
    driver->setVertexAttribArrayEnabled(3, true);
    driver->setVertexAttribArrayEnabled(3, true);
    driver->setVertexAttribArrayEnabled(3, false);
    // Array 0 is already off in the cache, so the single recorded disable belongs to array 3.
    driver->setVertexAttribArrayEnabled(0, false);
    EXPECT_EQ(recorder->count("glEnableVertexAttribArray"), 1u);
    EXPECT_EQ(recorder->count("glDisableVertexAttribArray"), 1u);
    driver->useProgram(0);
    EXPECT_EQ(recorder->count("glUseProgram"), 0u);

    // The restore binds the cached buffer names again, whatever GL holds.
    glBindBuffer(GL_ARRAY_BUFFER, names[1]);
    // The raw bind above went past the cache. The restore therefore has to send the cached names
    // without comparing, because the cache cannot know that GL has changed.
    driver->restoreShadowState();
    EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), GLint(names[0]));
    // Deleting a bound buffer makes GL drop the binding, and its name may be handed out again. The
    // cached slot has to become 0, or a later bind of a new buffer with the same name would be
    // skipped.
    driver->deleteBuffer(0, names[0]);
    EXPECT_EQ(driver->getBoundBuffer(0), 0u);
    glDeleteBuffers(1, &names[1]);
}

// Random setters, pass commits, framebuffer blocks, flips and bindings: after each, GL holds
// what the cache says, and repeating a commit sends nothing. Then a context scrambled behind
// the driver's back is put right by restoreShadowState.
TEST_F(GLStateCache, GLAlwaysHoldsWhatTheCacheSays) {
    // A fixed seed repeats the same sequence on each run, so the step number in a failure message
    // can be used to find it again.
    std::mt19937 rng(20240611);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    // Quarters from 0 to 1 have an exact binary form, so they come back from GL without rounding
    // differences.
    auto unit = [&] { return float(pick(5)) / 4.0f; };
    auto anyColor = [&] { return color(uint8_t(pick(3) * 127), uint8_t(pick(2) * 255), 17, uint8_t(pick(256))); };
    GLuint buffers[3];
    glGenBuffers(3, buffers);
    // glGenBuffers merely reserves names; the first bind creates the object. The binding is put
    // back to 0, which is what the driver's cache holds at this point.
    for (GLuint b : buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, b);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Several ranges reach past the translatable values on purpose: factors go up to 15 where the
    // table ends at 14, equations up to 7 where it ends at 4, and cull faces up to 3 where it ends
    // at 2. The run thus also covers passes with skipped fields.
    auto randomPass = [&] {
        SRenderState s;
        s.BlendFactorSrc = pick(16);
        s.BlendFactorDest = pick(16);
        s.StencilFuncRef = pick(4);
        s.StencilFuncMask = pick(2) ? 0xFF : 0x0F;
        s.RedMask = pick(2);
        s.GreenMask = pick(2);
        s.BlueMask = pick(2);
        s.AlphaMask = pick(2);
        s.BlendEquation = pick(8);
        s.BlendEnable = pick(2);
        s.DepthFunc = pick(8);
        s.StencilFunc = pick(8);
        s.StencilOpFail = pick(8);
        s.StencilOpZFail = pick(8);
        s.StencilOpZPass = pick(8);
        s.CullFace = pick(4);
        s.PolygonModeFront = pick(4);
        s.PolygonModeBack = pick(4);
        s.CullFaceEnable = pick(2);
        s.FrontFace = pick(2);
        s.DepthTestEnable = pick(2);
        s.DepthMask = pick(2);
        s.PolygonOffsetFillEnable = pick(2);
        s.PolygonOffsetLineEnable = pick(2);
        s.PolygonOffsetPointEnable = pick(2);
        s.SampleAlphaToCoverageEnable = pick(2);
        s.SampleCoverageEnable = pick(2);
        s.SampleCoverageInvert = pick(2);
        s.StencilTestEnable = pick(2);
        s.BlendColor = anyColor().toWord();
        s.LineWidth = 1.0f + float(pick(3));
        s.PointSize = float(pick(4));
        s.PolygonOffsetFactor = float(pick(3)) - 1.0f;
        s.PolygonOffsetUnits = float(pick(3));
        s.SampleCoverageValue = unit();
        return s;
    };
    // A small pool makes whole passes come back, so that commits also meet a cache that partly or
    // fully agrees with them.
    SRenderState pool[4];
    for (SRenderState& s : pool) s = randomPass();

    for (int step = 0; step < 3000; ++step) {
        switch (pick(14)) {
        case 0: {
            // Two commits in three take a pass from the pool and one takes a new pass.
            const SRenderState s = pick(3) ? pool[pick(4)] : randomPass();
            driver->commitPassRenderStates(s);
            recorder->clear();
            // The same pass again has to be silent even if it holds untranslatable or inactive
            // fields; these must not count as a difference that is sent on each commit.
            driver->commitPassRenderStates(s);
            ASSERT_EQ(recorder->total(), 0u) << "step " << step << ": " << recorder->names();
            break;
        }
        case 1: {
            SFramebufferState block;
            block.ScissorEnable = pick(2);
            // The four numbers are corners, not a size, so the right or lower edge can lie before
            // the opposite one. Empty and inverted scissors therefore occur.
            block.Scissor = rect(int32_t(pick(40)), int32_t(pick(40)), int32_t(pick(80)), int32_t(pick(80)));
            block.ClearColor = anyColor();
            block.ClearDepth = unit();
            block.DepthRangeNear = unit();
            block.DepthRangeFar = unit();
            block.DitherEnable = pick(2);
            block.StencilMask = uint8_t(pick(2) ? 0xFF : pick(256));
            block.ClearStencil = uint8_t(pick(4));
            driver->setFramebufferState(block);
            break;
        }
        case 2:
            driver->setBlendEnable(pick(2));
            driver->setBlendFunc(EBlendFactor(pick(16)), EBlendFactor(pick(16)));
            driver->setBlendEquation(EBlendEquation(pick(6)));
            driver->setBlendColor(anyColor());
            break;
        case 3:
            driver->setColorMask(pick(2), pick(2), pick(2), pick(2));
            driver->setClearColor(anyColor());
            break;
        case 4:
            driver->setCullFaceEnable(pick(2));
            driver->setCullFace(ECullFace(pick(4)));
            driver->setFrontFace(EFrontFace(pick(2)));
            break;
        case 5:
            driver->setDepthTestEnable(pick(2));
            // One more than the eight translatable functions, so now and then the setter has to
            // ignore its argument. The stencil setters below use the same margin.
            driver->setDepthFunc(ECompareFunc(pick(9)));
            driver->setDepthMask(pick(2));
            driver->setClearDepth(unit());
            driver->setDepthRange(unit(), unit());
            break;
        case 6:
            driver->setDitherEnable(pick(2));
            driver->setLineWidth(1.0f + float(pick(3)));
            driver->setPolygonOffsetFillEnable(pick(2));
            driver->setPolygonOffset(float(pick(3)), float(pick(3)));
            break;
        case 7:
            driver->setSampleAlphaToCoverageEnable(pick(2));
            driver->setSampleCoverageEnable(pick(2));
            driver->setSampleCoverageInvert(pick(2));
            driver->setSampleCoverageValue(unit());
            break;
        case 8:
            driver->setScissorEnable(pick(2));
            driver->setScissor(rect(int32_t(pick(40)), int32_t(pick(40)), int32_t(pick(80)), int32_t(pick(80))));
            break;
        case 9:
            driver->setStencilTestEnable(pick(2));
            driver->setStencilFunc(ECompareFunc(pick(9)));
            driver->setStencilFuncRef(uint8_t(pick(256)));
            driver->setStencilFuncMask(uint8_t(pick(256)));
            break;
        case 10:
            driver->setStencilOpFail(EStencilOp(pick(9)));
            driver->setStencilOpZFail(EStencilOp(pick(9)));
            driver->setStencilOpZPass(EStencilOp(pick(9)));
            driver->setStencilMask(uint8_t(pick(256)));
            driver->setClearStencil(uint8_t(pick(256)));
            break;
        case 11:
            driver->setFlipped(pick(2));
            break;
        case 12:
            // One call in four unbinds; the others choose one of the three buffers for the vertex
            // or the element slot.
            driver->bindBuffer(pick(2), pick(4) ? buffers[pick(3)] : 0);
            driver->setActiveTextureUnit(pick(8));
            // Shifting 1 by 0 to 3 gives 1, 2, 4 or 8, the alignments GL accepts.
            driver->setUnpackAlignment(1u << pick(4));
            break;
        case 13:
            // The screen turns; scissor rectangles are converted anew.
            driver->setScreenOrientation(pick(4));
            // The rectangle itself is unchanged, but its window box depends on the orientation.
            // Without this call GL would keep the old box and the comparison, which converts with
            // the new orientation, would fail.
            driver->setScissorRect(driver->getScissor());
            break;
        }
        // A full comparison makes many GL queries, so it runs at steps 0, 97, 194 and so on up to
        // 2910, 31 times in all.
        if (step % 97 == 0) {
            expectGLMatchesCache(*driver, false, "random sequence");
            // The comparison uses mostly non-fatal checks, so the loop has to ask for failures
            // itself in order to stop near the step that caused them.
            if (::testing::Test::HasFailure()) FAIL() << "at step " << step;
        }
    }
    expectGLMatchesCache(*driver, false, "end of the random sequence");

    // Scramble everything the restore sends, straight through GL.
    for (int round = 0; round < 20; ++round) {
        const GLenum caps[] = {GL_BLEND,        GL_CULL_FACE,       GL_DEPTH_TEST,   GL_DITHER,
                               GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_COVERAGE,
                               GL_SCISSOR_TEST, GL_STENCIL_TEST};
        for (GLenum cap : caps) pick(2) ? glEnable(cap) : glDisable(cap);
        // These calls bypass the driver's filtering, so the ranges stay within the tables. A bad
        // constant would raise a GL error and fail the check in TearDown.
        glBlendEquation(glenum::kBlendEquation[pick(5)]);
        glBlendFunc(glenum::kBlendFactor[pick(15)], glenum::kBlendFactor[pick(15)]);
        glColorMask(pick(2), pick(2), pick(2), pick(2));
        glClearColor(unit(), unit(), unit(), unit());
        glCullFace(glenum::kCullFace[pick(3)]);
        glFrontFace(glenum::kFrontFace[pick(2)]);
        glDepthFunc(glenum::kCompareFunc[pick(8)]);
        glDepthMask(pick(2));
        glClearDepthf(unit());
        glDepthRangef(unit(), unit());
        glLineWidth(1.0f + float(pick(5)));
        glPolygonOffset(unit(), unit());
        glSampleCoverage(unit(), pick(2));
        // Sizes are 0 to 8; GL rejects a negative width or height.
        glScissor(int(pick(9)), int(pick(9)), int(pick(9)), int(pick(9)));
        glStencilFunc(glenum::kCompareFunc[pick(8)], int(pick(9)), pick(256));
        glStencilOp(glenum::kStencilOp[pick(8)], glenum::kStencilOp[pick(8)], glenum::kStencilOp[pick(8)]);
        glActiveTexture(GL_TEXTURE0 + pick(8));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1 << pick(4));
        glBindBuffer(GL_ARRAY_BUFFER, buffers[pick(3)]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[pick(3)]);
        driver->restoreShadowState();
        // The shorter comparison is used because blend colour, stencil write mask and clear
        // stencil are not part of the restore. The scramble leaves those three alone.
        expectGLMatchesCache(*driver, true, "after a restore");
        if (::testing::Test::HasFailure()) FAIL() << "in round " << round;
    }
    // The buffers are unbound through the driver so that its cache does not keep names that are
    // deleted on the next line.
    driver->bindBuffer(0, 0);
    driver->bindBuffer(1, 0);
    glDeleteBuffers(3, buffers);
}

// --- window rectangles: viewport and scissor -------------------------------------------------------

TEST_F(GLStateCache, ViewportsAreSentInWindowCoordinatesOnce) {
    // In orientation 0 the y axis is turned over: the bottom edge 70 becomes 480 - 70 = 410. In
    // orientation 1 the axes are exchanged, so left 10 and top 20 become y 10 and x 20. In
    // orientation 2 the x axis is mirrored: 320 - 110 = 210.
    struct Case {
        uint32_t orientation;
        rect viewport;
        SWindowRect expected;
    };
    // The screen is 320 x 480 pixels in portrait; GL's origin is its bottom left.
    const Case cases[] = {
        {0, rect(0, 0, 320, 480), {0, 0, 320, 480}},
        {0, rect(10, 20, 110, 70), {10, 410, 100, 50}},
        // Landscape: the target is 480 x 320; width and height are exchanged.
        {1, rect(0, 0, 320, 480), {0, 0, 480, 320}},
        {1, rect(10, 20, 110, 70), {20, 10, 50, 100}},
        {2, rect(10, 20, 110, 70), {210, 20, 100, 50}},
        {3, rect(10, 20, 110, 70), {250, 370, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        // The last four cases share one engine rectangle. It must be sent again after each turn,
        // so comparing engine rectangles alone would not be enough to skip a call.
        driver->setScreenOrientation(c.orientation);
        recorder->clear();
        driver->setViewport(c.viewport);
        driver->setViewport(c.viewport);
        GLCall call = only("glViewport");
        EXPECT_EQ((SWindowRect{int32_t(call.arg(0)), int32_t(call.arg(1)), int32_t(call.arg(2)), int32_t(call.arg(3))}),
                  c.expected);
        // The getter returns the rectangle in the caller's coordinates, not the converted window
        // box.
        EXPECT_EQ(driver->getViewportRect(), c.viewport);
        // Every call flushes, repeated or not.
        EXPECT_GE(driver->flushes, 2);
        driver->flushes = 0;
    }
}

TEST_F(GLStateCache, EmptyViewportsChangeNothing) {
    driver->setViewport(rect(0, 0, 100, 100));
    recorder->clear();
    // The first rectangle has no width and the second has its right edge before its left. Both are
    // refused before the stored viewport changes.
    driver->setViewport(rect(50, 50, 50, 90));
    driver->setViewport(rect(50, 50, 40, 90));
    EXPECT_EQ(recorder->total(), 0u);
    EXPECT_EQ(driver->getViewportRect(), rect(0, 0, 100, 100));
}

TEST_F(GLStateCache, DebugSettingsMakeViewportsOnePixel) {
    SDebugRenderSettings settings;
    settings.viewport1x1 = true;
    setDebugRenderSettings(&settings);
    driver->setViewport(rect(10, 20, 110, 70));
    GLCall call = only("glViewport");
    EXPECT_EQ(call.arg(0), 10);
    // The top left corner is kept and the size becomes 1 x 1. Measured from the bottom, the row is
    // 480 - 20 - 1 = 459.
    EXPECT_EQ(call.arg(1), 480 - 20 - 1);
    EXPECT_EQ(call.arg(2), 1);
    EXPECT_EQ(call.arg(3), 1);
    // The stored rectangle is the shrunken one, so code that asks for the viewport sees the size
    // that GL really uses.
    EXPECT_EQ(driver->getViewportRect(), rect(10, 20, 11, 21));
}

TEST_F(GLStateCache, OffscreenTargetsTakeRectanglesAsTheyStand) {
    driver->setViewport(rect(10, 20, 110, 70));
    driver->push<gltest::TestOffscreenTarget>(128, 64);
    recorder->clear();
    // The numbers match the earlier call on the screen, but an offscreen target is not measured
    // from the bottom: y stays 20 where the screen gave 410.
    driver->setViewport(rect(10, 20, 110, 70));
    GLCall call = only("glViewport");
    EXPECT_EQ((SWindowRect{int32_t(call.arg(0)), int32_t(call.arg(1)), int32_t(call.arg(2)), int32_t(call.arg(3))}),
              (SWindowRect{10, 20, 100, 50}));
    // The screen, asked for explicitly, is measured from its bottom.
    SWindowRect window;
    // The last flag asks for the screen's conversion although the offscreen target is current,
    // which gives 480 - 70 = 410 again.
    ASSERT_TRUE(driver->toWindowRect(rect(10, 20, 110, 70), false, true, window));
    EXPECT_EQ(window, (SWindowRect{10, 410, 100, 50}));
    // With the first flag false a rectangle without area is refused. Viewports need this, while
    // scissors pass true.
    EXPECT_FALSE(driver->toWindowRect(rect(10, 20, 10, 70), false, false, window));

    // Back on the screen, the same rectangle needs another window rectangle: sent again.
    recorder->clear();
    // The offscreen target left y at 20 in GL. After the pop the same rectangle means y 410, so
    // the driver has to compare converted boxes to notice the change.
    driver->popRenderTarget();
    driver->setViewport(rect(10, 20, 110, 70));
    EXPECT_EQ(only("glViewport").arg(1), 410);

    // Likewise for the scissor box after a turn of the screen.
    driver->setScreenOrientation(1);
    driver->push<gltest::TestOffscreenTarget>(128, 64);
    // On the offscreen target this box goes out as 10, 20, 100, 50. On the turned screen the same
    // rectangle becomes 20, 10, 50, 100.
    driver->setScissorRect(rect(10, 20, 110, 70));
    recorder->clear();
    driver->popRenderTarget();
    driver->setScissorRect(rect(10, 20, 110, 70));
    GLCall scissor = only("glScissor");
    EXPECT_EQ((SWindowRect{int32_t(scissor.arg(0)), int32_t(scissor.arg(1)), int32_t(scissor.arg(2)),
                           int32_t(scissor.arg(3))}),
              (SWindowRect{20, 10, 50, 100}));
}

TEST_F(GLStateCache, ScissorRectanglesMayBeEmpty) {
    driver->setScissorRect(rect(5, 5, 5, 9));
    GLCall call = only("glScissor");
    // The rectangle runs from y 5 to y 9, so it is 4 high and its lower edge lies 480 - 9 = 471
    // from the bottom. The zero width is passed on, which lets GL clip everything.
    EXPECT_EQ(call.arg(1), 480 - 5 - 4);
    EXPECT_EQ(call.arg(2), 0);
    EXPECT_EQ(call.arg(3), 4);
    // An inverted rectangle covers nothing.
    recorder->clear();
    driver->setScissorRect(rect(50, 50, 40, 40));
    call = only("glScissor");
    EXPECT_EQ(call.arg(2), 0);
    EXPECT_EQ(call.arg(3), 0);
    // Negative sizes are cut to 0 for GL, while the cache keeps the rectangle as given, so the
    // getter returns the inverted corners.
    EXPECT_EQ(driver->getScissor(), rect(50, 50, 40, 40));
    // The same rectangle after a turn of the screen is converted again.
    recorder->clear();
    driver->setScissorRect(rect(50, 50, 40, 40));
    EXPECT_EQ(recorder->total(), 0u);
    // Turning the screen moves the converted box, so the repeat that was skipped a moment ago now
    // has to be sent once.
    driver->setScreenOrientation(2);
    driver->setScissorRect(rect(50, 50, 40, 40));
    EXPECT_EQ(recorder->count("glScissor"), 1u);
}
