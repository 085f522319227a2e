/*
 * Checks the GL view against a real offscreen context: the samples, depth, stencil and colour
 * storage it creates, what a failed set-up leaves behind, how its names are freed, and whether a
 * drawn frame reaches the window. A GL case builds a ViewRig, fills in its settings and only then
 * calls Make, which wires up a view and initialises it. The rig owns the window system, window,
 * context and settings the view is given, so it is declared first and outlives the view. Results
 * are read back with GL queries, which makes the current bindings state shared by view and test.
 * The touch test needs no context and reads what an application object recorded.
 */
#include "ShellTestKit.h"

#include "kzf/app/GLView.h"

#include <memory>

namespace {

// A view whose implementation maximum of samples the test sets.
class CappedView : public kzf::GenericGLView {
public:
    // Negative means no override. 0 is a real cap and stands for an implementation without
    // multisampling.
    int32_t cap = -1;
    int32_t screenBits = 32;

    bool initWithFrame(const kzf::RectF& frame) override {
        // Has to come before the base call, which creates the colour storage whose format follows
        // this value.
        setRequestedScreenBits(screenBits);
        return GenericGLView::initWithFrame(frame);
    }

protected:
    int32_t maxSamples() const override { return cap >= 0 ? cap : GenericGLView::maxSamples(); }
};

// A real context and a 64 x 48 window on SDL's offscreen driver, current on this thread.
class ViewRig {
public:
    ViewRig() {
        ws.main.scale = 1.0f;
        ok = ws.Init();
        context = ws.CreateContext(2, nullptr);
        window = ws.CreateWindow(0, kzf::RectF{0, 0, 64, 48}, "view");
        // The pointers are tested first, so MakeCurrent runs only with a context and a window that
        // exist. The GL calls in the tests depend on this context being current.
        ok = ok && context && window && ws.MakeCurrent(context, window);
    }
    ~ViewRig() {
        // The context is released from the thread before the window and then the context itself
        // are destroyed. A view declared after the rig is already gone by now, so its destructor
        // still ran with the context current.
        ws.MakeCurrent(nullptr, nullptr);
        ws.DestroyWindow(window);
        ws.DestroyContext(context);
    }

    // The view is returned even when initialisation fails. The outcome goes to built, so a test
    // can examine a view that has no frame buffer.
    std::unique_ptr<CappedView> Make(int32_t cap = -1, int32_t screenBits = 32) {
        auto view = std::make_unique<CappedView>();
        view->cap = cap;
        view->screenBits = screenBits;
        // Initialisation runs inside this function, so a test must change settings before calling
        // Make.
        view->setCreationSettings(&settings);
        view->setContext(context);
        view->setWindow(&ws, window);
        built = view->initWithFrame(kzf::RectF{0, 0, 64, 48});
        return view;
    }

    GLint RenderbufferValue(GLuint name, GLenum what) {
        // A query that GL rejects leaves the variable untouched, so -1 shows up as a failure and
        // is not mistaken for a count of 0. The renderbuffer stays bound afterwards.
        GLint value = -1;
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, what, &value);
        return value;
    }
    // Changes the GL_FRAMEBUFFER binding and does not put it back, so a check of what the view
    // left bound must not come after this call.
    GLint AttachmentName(GLuint framebuffer, GLenum attachment) {
        GLint name = -1;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        return name;
    }

    kzftest::ScriptedWindowSystem ws;
    kzf::GraphicsContext* context = nullptr;
    kzf::PlatformWindow* window = nullptr;
    kzf::CreationSettings settings;
    bool ok = false;
    bool built = false;
};

void ExpectNoNames(const kzf::GenericGLView& view) {
    EXPECT_EQ(view.viewFramebuffer(), 0u);
    EXPECT_EQ(view.viewRenderbuffer(), 0u);
    EXPECT_EQ(view.depthRenderbuffer(), 0u);
    EXPECT_EQ(view.stencilRenderbuffer(), 0u);
    EXPECT_EQ(view.resolveFramebuffer(), 0u);
    EXPECT_EQ(view.resolveColorbuffer(), 0u);
}

} // namespace

// Settings 1, 2 and 3 ask for 2, 4 and 4 samples, and the count used is the smaller of that and
// the implementation maximum. Setting 3 with a cap of 2 keeps desiredMSAA at 4 while samples is 2.
// With a cap of 0 activateMSAA stays true, yet samples is 0 and no resolve objects are made.
TEST(GLView, MultisamplingFollowsTheAntiAliasSetting) {
    struct Case {
        int32_t setting;
        int32_t cap;
        bool activate;
        int32_t desired;
        int32_t samples;
    };
    const Case cases[] = {
        {0, -1, false, 0, 0}, {1, -1, true, 2, 2}, {2, -1, true, 4, 4},
        {3, 2, true, 4, 2},   // an implementation maximum of 2
        {3, 0, true, 4, 0},   // no multisampling at all
        {5, -1, true, 0, 0},  // any other value asks for none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "antiAliasSetting " << c.setting << " cap " << c.cap);
        ViewRig rig;
        ASSERT_TRUE(rig.ok);
        rig.settings.antiAliasSetting = c.setting;
        auto view = rig.Make(c.cap);
        EXPECT_TRUE(rig.built);
        EXPECT_EQ(view->activateMSAA(), c.activate);
        EXPECT_EQ(view->desiredMSAA(), c.desired);
        EXPECT_EQ(view->samples(), c.samples);
        EXPECT_EQ(view->backingWidth(), 64);
        EXPECT_EQ(view->backingHeight(), 48);
        GLint stored = rig.RenderbufferValue(view->viewRenderbuffer(), GL_RENDERBUFFER_SAMPLES);
        if (c.samples > 0) {
            // The implementation may round the count up to one it offers.
            EXPECT_GE(stored, c.samples);
            EXPECT_NE(view->resolveFramebuffer(), 0u);
            EXPECT_NE(view->resolveColorbuffer(), 0u);
            EXPECT_EQ(rig.RenderbufferValue(view->resolveColorbuffer(), GL_RENDERBUFFER_SAMPLES), 0);
            // GL treats a frame buffer as incomplete when its attachments differ in sample count,
            // so depth must match the count actually stored for colour, not just the one
            // requested.
            EXPECT_EQ(rig.RenderbufferValue(view->depthRenderbuffer(), GL_RENDERBUFFER_SAMPLES), stored);
        } else {
            EXPECT_EQ(stored, 0);
            EXPECT_EQ(view->resolveFramebuffer(), 0u);
            EXPECT_EQ(view->resolveColorbuffer(), 0u);
        }
        // The view's frame buffer is left bound.
        GLint bound = -1;
        // RenderbufferValue touches only the renderbuffer binding, so this still reads what
        // initialisation left.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), view->viewFramebuffer());
    }
}

TEST(GLView, DepthAndStencilBuffers) {
    struct Case {
        uint8_t zBuffer;
        bool stencil;
        int32_t antiAlias;
        GLint depthBits;
        bool packed;
    };
    const Case cases[] = {
        {16, false, 0, 16, false},   // 16 bits even where 24 exist
        {24, false, 0, 24, false},
        {0, false, 0, 16, false},    // a depth buffer whatever was asked
        {24, true, 0, 24, true},     // one packed buffer for both
        {24, true, 1, 24, true},
        {16, false, 1, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zBufferSize " << int(c.zBuffer) << " stencil " << c.stencil << " aa "
                                        << c.antiAlias);
        ViewRig rig;
        ASSERT_TRUE(rig.ok);
        rig.settings.zBufferSize = c.zBuffer;
        rig.settings.useStencilbuffer = c.stencil;
        rig.settings.antiAliasSetting = c.antiAlias;
        auto view = rig.Make();
        ASSERT_TRUE(rig.built);
        // The getters keep the request, not the result: a zBufferSize of 0 reads back as 0 here
        // although the buffer made has 16 bits.
        EXPECT_EQ(view->requestedDepthBits(), c.zBuffer);
        EXPECT_EQ(view->requestedStencilBits(), c.stencil ? 8 : 0);
        // What the extension string of a Mesa ES context gives.
        EXPECT_TRUE(view->Stencil8Supported());
        EXPECT_TRUE(view->PackedDepth24Stencil8Supported());
        EXPECT_TRUE(view->Depth24Supported());
        EXPECT_FALSE(view->Stencil1Supported() || view->Stencil4Supported() || view->Depth32Supported());

        ASSERT_NE(view->depthRenderbuffer(), 0u);
        EXPECT_EQ(rig.RenderbufferValue(view->depthRenderbuffer(), GL_RENDERBUFFER_DEPTH_SIZE), c.depthBits);
        GLint depthName = rig.AttachmentName(view->viewFramebuffer(), GL_DEPTH_ATTACHMENT);
        GLint stencilName = rig.AttachmentName(view->viewFramebuffer(), GL_STENCIL_ATTACHMENT);
        EXPECT_EQ(GLuint(depthName), view->depthRenderbuffer());
        // 0 even in the packed cases, where the stencil lives in the depth renderbuffer. The
        // attachment query, not this getter, tells whether there is a stencil.
        EXPECT_EQ(view->stencilRenderbuffer(), 0u);
        if (c.packed) {
            EXPECT_EQ(stencilName, depthName);
            EXPECT_EQ(rig.RenderbufferValue(view->depthRenderbuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT),
                      GL_DEPTH24_STENCIL8);
            EXPECT_EQ(rig.RenderbufferValue(view->depthRenderbuffer(), GL_RENDERBUFFER_STENCIL_SIZE), 8);
        } else {
            EXPECT_EQ(stencilName, 0);
            EXPECT_EQ(rig.RenderbufferValue(view->depthRenderbuffer(), GL_RENDERBUFFER_STENCIL_SIZE), 0);
        }
    }
}

TEST(GLView, ColourFormatFollowsTheScreenBits) {
    struct Case {
        int32_t bits;
        int32_t antiAlias;
        GLint format;
        GLint red;
    };
    // 32 bits give RGBA8, while 16 and also 8 give RGB565, whose red channel has 5 bits.
    for (const Case& c : {Case{32, 0, GL_RGBA8, 8}, Case{16, 0, GL_RGB565, 5}, Case{32, 1, GL_RGBA8, 8},
                          Case{16, 1, GL_RGB565, 5}, Case{8, 0, GL_RGB565, 5}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, aa " << c.antiAlias);
        ViewRig rig;
        rig.settings.antiAliasSetting = c.antiAlias;
        auto view = rig.Make(-1, c.bits);
        ASSERT_TRUE(rig.built);
        EXPECT_EQ(view->requestedScreenBits(), c.bits);
        EXPECT_EQ(rig.RenderbufferValue(view->viewRenderbuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT), c.format);
        EXPECT_EQ(rig.RenderbufferValue(view->viewRenderbuffer(), GL_RENDERBUFFER_RED_SIZE), c.red);
        if (c.antiAlias) {
            // An ES multisample resolve by blit needs the same format on both sides, so the
            // resolve buffer has to follow the screen bits too.
            EXPECT_EQ(rig.RenderbufferValue(view->resolveColorbuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT), c.format);
        }
    }
}

TEST(GLView, IncompleteFrameBufferIsReportedAndLeavesNoNames) {
    struct Case {
        int32_t antiAlias;
        const char* message;
    };
    // The two paths report differently: only the multisampled one adds the status in hex. 8cd6 is
    // GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT.
    for (const Case& c : {Case{0, "failed to make complete framebuffer object."},
                          Case{1, "Failed to make complete framebuffer object 8cd6"}}) {
        SCOPED_TRACE(c.message);
        ViewRig rig;
        rig.ws.zeroStorage = true;
        rig.settings.antiAliasSetting = c.antiAlias;
        // Must exist before Make, since the message is written during initialisation. The
        // comparison is exact, so extra console text would fail it as well.
        kzftest::CapturedConsole console;
        auto view = rig.Make();
        EXPECT_FALSE(rig.built);
        EXPECT_EQ(console.Text(), c.message);
        ExpectNoNames(*view);
        EXPECT_EQ(view->samples(), 0);
        // Drawing goes to the window's own frame buffer then.
        EXPECT_TRUE(view->bind());
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        // No frame buffer object exists at this point, so this exercises presenting with nothing
        // to resolve from.
        view->flush();
    }
}

TEST(GLView, DestroyFrameBufferDeletesEveryName) {
    ViewRig rig;
    // Multisampling with a packed depth and stencil buffer gives two frame buffers and three
    // renderbuffers to delete.
    rig.settings.antiAliasSetting = 1;
    rig.settings.useStencilbuffer = true;
    rig.settings.zBufferSize = 24;
    auto view = rig.Make();
    ASSERT_TRUE(rig.built);
    // The names are copied first because the getters return 0 once destroyFrameBuffer has run.
    GLuint framebuffers[] = {view->viewFramebuffer(), view->resolveFramebuffer()};
    GLuint renderbuffers[] = {view->viewRenderbuffer(), view->depthRenderbuffer(), view->resolveColorbuffer()};
    view->destroyFrameBuffer();
    ExpectNoNames(*view);
    for (GLuint name : framebuffers) EXPECT_FALSE(glIsFramebuffer(name));
    for (GLuint name : renderbuffers) EXPECT_FALSE(glIsRenderbuffer(name));
    view->destroyFrameBuffer();   // nothing left to delete
}

TEST(GLView, ClearColourReachesTheWindowAfterFlush) {
    struct Case {
        int32_t antiAlias;
        int32_t bits;
        int tolerance;
    };
    // At 32 bits 0.5 becomes 127.5 of 255, so rounding either way needs a tolerance of 1. In
    // RGB565 one step of a 5-bit channel is 255 / 31, about 8.2, hence 9.
    for (const Case& c : {Case{0, 32, 1}, Case{1, 32, 1}, Case{0, 16, 9}, Case{2, 16, 9}}) {
        SCOPED_TRACE(testing::Message() << "aa " << c.antiAlias << ", " << c.bits << " bits");
        ViewRig rig;
        rig.settings.antiAliasSetting = c.antiAlias;
        auto view = rig.Make(-1, c.bits);
        ASSERT_TRUE(rig.built);
        ASSERT_TRUE(view->bind());
        glViewport(0, 0, 64, 48);
        glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // A scissor box left on by the frame does not cut the present.
        glEnable(GL_SCISSOR_TEST);
        // Set after the clear, which therefore fills the whole buffer. GL applies the scissor to
        // blits as well, so if flush left it on, only pixel 0,0 would be copied and the samples at
        // 63,47 and 32,20 would fail. The checks below also require flush to turn the test back on
        // and rebind the view's frame buffer.
        glScissor(0, 0, 1, 1);
        view->flush();
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        glDisable(GL_SCISSOR_TEST);
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), view->viewFramebuffer());
        for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 47}, std::pair{32, 20}}) {
            std::vector<uint8_t> pixel = kzftest::WindowPixel(x, y);
            EXPECT_NEAR(pixel[0], 255, c.tolerance) << x << "," << y;
            EXPECT_NEAR(pixel[1], 128, c.tolerance) << x << "," << y;
            EXPECT_NEAR(pixel[2], 64, c.tolerance) << x << "," << y;
        }
    }
}

TEST(GLView, TouchesGoToTouchPadZeroInTheSetsOrder) {
    kzftest::RecordingApp app;
    kzf::MainGLView view;
    EXPECT_TRUE(view.canBecomeFirstResponder());
    // Each entry is an id, x and y. A set of two touches becomes two events, so the four calls
    // give five in total.
    view.touchesBegan({{5, 1.5f, 2.5f}, {6, 30.0f, 40.0f}});
    view.touchesMoved({{6, 31.0f, 41.0f}});
    view.touchesEnded({{5, 2.0f, 3.0f}});
    view.touchesCancelled({{6, 32.0f, 42.0f}});
    // The touches wait in the event queue until this call, so the record is read only afterwards.
    app.GetEventManager().DispatchQueued();
    std::vector<kzf::TouchEvent> touches = app.Touches();
    ASSERT_EQ(touches.size(), 5u);
    // Ended and cancelled touches both arrive as 216.
    const int types[] = {214, 214, 215, 216, 216};
    const int ids[] = {5, 6, 6, 5, 6};
    // Coordinates arrive as whole numbers with the fraction dropped: 1.5 becomes 1.
    const int xs[] = {1, 30, 31, 2, 32};
    for (size_t i = 0; i < touches.size(); ++i) {
        EXPECT_EQ(touches[i].type, types[i]) << i;
        EXPECT_EQ(touches[i].touchId, ids[i]) << i;
        EXPECT_EQ(touches[i].pad, 0) << i;
        EXPECT_EQ(touches[i].x, xs[i]) << i;
    }
}
