// GL render targets on a real headless GLES context: attachment rules, frame-buffer building and
// its completeness messages, drawing into a texture and sampling it, multisampled targets and
// their resolve, the flip, render buffers with format substitution, and the copy fallback.
#include "quarra/video/CGLRenderTarget.h"

#include "quarra/video/detail/GLFunctions.h"

#include "GLTextureTestKit.h"
#include "GLRigTest.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace quarra;
using namespace quarra::video;
using gltest::GLCall;
using gltex::GLTextureRig;

namespace {

// The helpers go through the rig's driver, so the objects are made the way the engine makes them.
// The recorder lists the GL calls issued since its last clear; tests clear it right before the
// step they want to count.
class GLRenderTargets : public gltest::RecordedRigTest<GLTextureRig> {
protected:

    // The cast gives access to members that the interface lacks, such as the GL name and the
    // resolve target. It relies on the driver making this class and does no check of its own. The
    // local pointer still holds the object while the returned one takes its reference.
    RefPtr<CFrameBufferRenderTarget> target(int32_t sampleLevel = 0) {
        RefPtr<IRenderTarget> made = rig->driver->createRenderTarget(sampleLevel);
        return RefPtr<CFrameBufferRenderTarget>(static_cast<CFrameBufferRenderTarget*>(made.get()));
    }
    // The result is null when the driver refuses the format or has no frame buffer objects, so
    // tests that go on to use the buffer assert it first.
    RefPtr<IRenderBuffer> buffer(uint32_t w, uint32_t h, EPixelFormat format) {
        return rig->driver->createRenderBuffer(w, h, format);
    }
    RefPtr<CGLTexture> colourTexture(uint32_t w, uint32_t h, EPixelFormat format = EPF_R8G8B8A8) {
        STextureDesc desc = GLTextureRig::desc2D(format, w, h);
        desc.IsRenderTarget = true;
        return rig->make("target", desc);
    }
    // Asks GL itself instead of the recorder, so it also shows a binding left over from earlier
    // calls.
    GLuint boundFramebuffer() {
        GLint name = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return GLuint(name);
    }
};

// RGBA pixel (x, y) of a bottom-first RGBA image of the width.
std::vector<uint8_t> pixel(const std::vector<uint8_t>& image, int width, int x, int y) {
    // Four bytes per pixel, rows without padding: pixel (2, 2) of an image 32 wide starts at (2 *
    // 32 + 2) * 4 = 264. The caller must keep x and y inside the image, as nothing is checked
    // here.
    const size_t at = (size_t(y) * width + x) * 4;
    return std::vector<uint8_t>(image.begin() + at, image.begin() + at + 4);
}

using Bytes = std::vector<uint8_t>;

} // namespace

// --- attachments ---------------------------------------------------------------------------------

TEST_F(GLRenderTargets, AttachmentRulesAndTheirMessages) {
    kztest::ScopedLogger log;
    // With an empty log this returns a line of level -1, so the comparisons fail with a readable
    // message instead of reading past an empty list.
    auto lastLine = [&]() -> kztest::RecordingLogger::Line {
        const auto lines = log->lines();
        return lines.empty() ? kztest::RecordingLogger::Line{"", "", -1} : lines.back();
    };

    RefPtr<CFrameBufferRenderTarget> t = target();
    EXPECT_EQ(t->getWidth(), -1) << "no size before the first attachment";
    ASSERT_TRUE(t->attachRenderBuffer(EAK_COLOR, buffer(512, 512, EPF_R8G8B8A8).get()));
    EXPECT_EQ(t->getWidth(), 512);
    // The first attachment sets the size and the viewport, and later ones have to match that size.
    EXPECT_EQ(t->getViewport(), rect(0, 0, 512, 512));
    EXPECT_EQ(t->getColorFormat(), EPF_R8G8B8A8);

    // The driver draws into one colour attachment.
    EXPECT_FALSE(t->attachRenderBuffer(EAK_COLOR, buffer(512, 512, EPF_R8G8B8A8).get()));
    EXPECT_EQ(lastLine().text, "Color attachment overflow!");
    EXPECT_EQ(lastLine().level, ELL_WARNING);
    EXPECT_FALSE(t->attachRenderBuffer(EAK_COLOR, buffer(512, 512, EPF_R8G8B8A8).get(), 1));
    EXPECT_EQ(lastLine().text, "color attachment index out of bounds");
    EXPECT_EQ(lastLine().level, ELL_INFORMATION);
    // Replacing the only colour attachment may change the format.
    EXPECT_TRUE(t->attachRenderBuffer(EAK_COLOR, buffer(512, 512, EPF_R5G6B5).get(), 0));
    EXPECT_EQ(t->getColorFormat(), EPF_R5G6B5);
    EXPECT_EQ(t->hasAttachment(EAK_COLOR), 1u);

    // Another size fails without a word.
    log->clear();
    EXPECT_FALSE(t->attachRenderBuffer(EAK_DEPTH, buffer(256, 256, EPF_DEPTH16).get()));
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(t->hasAttachment(EAK_DEPTH), 0u);

    // A packed buffer fills both slots with the same object.
    RefPtr<IRenderBuffer> packed = buffer(512, 512, EPF_DEPTH24_STENCIL8);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(t->attachRenderBuffer(EAK_DEPTH_STENCIL, packed.get()));
    EXPECT_EQ(t->hasAttachment(EAK_DEPTH), 1u);
    EXPECT_EQ(t->hasAttachment(EAK_STENCIL), 1u);
    EXPECT_EQ(t->hasAttachment(EAK_DEPTH_STENCIL), 1u);
    EXPECT_EQ(t->getDepthFormat(), EPF_DEPTH24_STENCIL8);
    // The test's own pointer is one, and the depth and the stencil slot add two.
    EXPECT_EQ(packed->getReferenceCount(), 3) << "one reference per slot";

    struct Refusal {
        uint32_t kind;
        EPixelFormat format;
        int32_t index;
        const char* message;
    };
    // Index -1 asks to add and index 0 to replace. At this point the packed buffer fills both
    // slots, so adding is refused whatever the format. Replacing just one half is refused as well,
    // since depth and stencil would then come from two objects of which at least one is packed.
    // The pair itself can only be replaced by a packed format, which DEPTH16 is not.
    const Refusal refusals[] = {
        {EAK_DEPTH, EPF_DEPTH16, -1, "depth attachement already added"},
        {EAK_STENCIL, EPF_STENCIL8, -1, "depth attachement already added"},
        {EAK_DEPTH_STENCIL, EPF_DEPTH24_STENCIL8, -1, "depth or stencil attachment already added"},
        {EAK_DEPTH_STENCIL, EPF_DEPTH16, 0, "invalid depth stencil pixel format"},
        {EAK_DEPTH, EPF_DEPTH16, 0, "invalid depth attachment (does not match added packed depth stencil attachment)"},
        {EAK_STENCIL, EPF_STENCIL8, 0,
         "invalid stencil attachment (does not match added packed depth stencil attachment)"},
        {EAK_DEPTH, EPF_DEPTH24_STENCIL8, 0,
         "invalid packed depth stencil attachment (does not match added stencil attachment)"},
        {EAK_STENCIL, EPF_DEPTH24_STENCIL8, 0,
         "invalid packed depth stencil attachment (does not match added depth attachment)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        // The buffer has the target's size, because a wrong size would be refused silently before
        // any of these messages.
        RefPtr<IRenderBuffer> other = buffer(512, 512, r.format);
        ASSERT_TRUE(other);
        EXPECT_FALSE(t->attachRenderBuffer(r.kind, other.get(), r.index));
        // The text is compared as a whole, so any change to a message's wording has to be made
        // here too.
        EXPECT_EQ(lastLine().text, r.message);
        EXPECT_EQ(lastLine().level, ELL_ERROR);
    }

    // Detaching: a colour attachment, then the packed pair only as a pair.
    EXPECT_TRUE(t->detach(EAK_COLOR, 0));
    EXPECT_EQ(t->hasAttachment(EAK_COLOR), 0u);
    // The slot is empty by now, and detaching nothing reports false.
    EXPECT_FALSE(t->detach(EAK_COLOR, 0));
    EXPECT_TRUE(t->detach(EAK_DEPTH_STENCIL));
    // Both slots have given up their reference and only the test's own is left.
    EXPECT_EQ(packed->getReferenceCount(), 1);
    // With the packed pair gone, depth and stencil may again come from two separate buffers.
    EXPECT_TRUE(t->attachRenderBuffer(EAK_DEPTH, buffer(512, 512, EPF_DEPTH16).get()));
    EXPECT_TRUE(t->attachRenderBuffer(EAK_STENCIL, buffer(512, 512, EPF_STENCIL8).get()));
    EXPECT_FALSE(t->detach(EAK_DEPTH_STENCIL)) << "two objects are not a pair";

    // 3D textures are never attached.
    STextureDesc volume = GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4);
    volume.Type = ETT_3D;
    volume.Depth = 4;
    RefPtr<ITexture> v = rig->driver->createTexture("volume", volume);
    // Makes sure that the refusal below is about the texture's type and not about a null pointer.
    ASSERT_TRUE(v);
    // A new target has free slots and no size yet, so no other rule can cause the refusal.
    EXPECT_FALSE(target()->attachTexture(EAK_COLOR, v.get(), 0, 0));
}

TEST_F(GLRenderTargets, TheFrameBufferIsBuiltAtTheBindAfterAChangeAndItsStatusLoggedOncePerBuild) {
    kztest::ScopedLogger log;
    // A grey texture is not colour-renderable: the frame buffer is incomplete.
    RefPtr<CGLTexture> grey = rig->make("grey", GLTextureRig::desc2D(EPF_L8, 16, 16));
    RefPtr<CFrameBufferRenderTarget> t = target();
    ASSERT_TRUE(t->attachTexture(EAK_COLOR, grey.get(), 0, 0));
    recorder->clear();
    // Attaching only noted the texture. The push binds the target, and that bind generates the
    // frame buffer name, creates the GL texture, attaches it and checks the status.
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    EXPECT_EQ(recorder->count("glGenFramebuffers"), 1u);
    EXPECT_EQ(recorder->count("glFramebufferTexture2D"), 1u);
    EXPECT_TRUE(grey->isBound()) << "created on its way into the frame buffer";
    EXPECT_EQ(boundFramebuffer(), t->getGLName());
    EXPECT_EQ(log->lines().size(), 1u);
    EXPECT_TRUE(log->contains("Some attachments are incomplete", ELL_ERROR));
    rig->driver->popRenderTarget();

    // Bound again without a change: no rebuild and no message.
    recorder->clear();
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    // Neither attached nor checked again: the target remembers that it is already built, even
    // though the result was incomplete. This keeps a faulty target from logging its error at every
    // bind.
    EXPECT_EQ(recorder->count("glFramebufferTexture2D"), 0u);
    EXPECT_EQ(recorder->count("glCheckFramebufferStatus"), 0u);
    EXPECT_EQ(log->lines().size(), 1u);
    rig->driver->popRenderTarget();

    // A complete frame buffer after the change says nothing.
    RefPtr<CGLTexture> colour = colourTexture(16, 16);
    // The last argument is the index: 0 replaces the grey texture, where leaving it out would ask
    // for a second colour attachment.
    ASSERT_TRUE(t->attachTexture(EAK_COLOR, colour.get(), 0, 0, 0));
    ASSERT_TRUE(t->attachRenderBuffer(EAK_DEPTH, buffer(16, 16, EPF_DEPTH24).get()));
    recorder->clear();
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    EXPECT_EQ(recorder->count("glGenFramebuffers"), 0u) << "the name stays";
    // The depth buffer gets its storage during the build too, so one bind shows both the storage
    // call and the attachment.
    EXPECT_EQ(recorder->count("glFramebufferRenderbuffer"), 1u);
    EXPECT_EQ(recorder->count("glRenderbufferStorage"), 1u);
    // Still the one line from the first build; the log was not cleared in between.
    EXPECT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    rig->driver->popRenderTarget();

    // An attached texture that lost its GL texture makes the next bind rebuild.
    colour->releaseGLTexture(0, 0);
    recorder->clear();
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    EXPECT_EQ(recorder->count("glFramebufferTexture2D"), 1u);
    EXPECT_TRUE(colour->isBound());
    rig->driver->popRenderTarget();
}

// --- drawing -------------------------------------------------------------------------------------

TEST_F(GLRenderTargets, ATextureTargetDrawnIntoIsSampledBackRight) {
    RefPtr<CGLTexture> texture = colourTexture(32, 16);
    // Nearest filtering keeps the edge between red and blue sharp, so the pixels can be compared
    // byte for byte.
    texture->setMinFilter(ETFT_NEAREST);
    texture->setMagFilter(ETFT_NEAREST);
    RefPtr<IRenderTarget> t = rig->driver->createTextureRenderTarget(texture.get(), 0, 0);
    ASSERT_TRUE(t);
    rig->driver->pushRenderTarget(t);
    EXPECT_EQ(t->getWidth(), 32);
    rig->driver->setClearColor(color(0, 0, 255, 255));
    rig->driver->clearBuffers(1);
    // A red triangle over the left half.
    const float left[] = {0, -5, 0, 5, -5, 0};
    gltex::drawTriangle(left, 1, 0, 0);
    rig->driver->popRenderTarget();

    // The texture, made current on unit 3 by the driver, drawn over the screen's 64 x 64.
    ASSERT_TRUE(rig->driver->bindTextureToUnit(3, texture.get(), ETT_2D));
    // The drawing below has to land on the screen, and the texture must no longer be attached to
    // the bound frame buffer while it is sampled.
    rig->driver->getMainRenderTarget()->bind();
    gltex::drawUnitTexture(3);
    const Bytes screen = gltex::readFramebuffer(rig->screenBuffer->framebuffer(), 64, 64);
    // The texture is 32 wide and the screen 64, so screen column 28 shows texel 14, left of the
    // middle at 16, and column 36 shows texel 18 to its right. The rows near the bottom and the
    // top show that the full height was filled.
    EXPECT_EQ(pixel(screen, 64, 5, 5), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(screen, 64, 28, 60), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(screen, 64, 36, 5), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(pixel(screen, 64, 60, 60), (Bytes{0, 0, 255, 255}));
}

TEST_F(GLRenderTargets, TwoTargetBindsFlipOnceAndTheScreenTurnsItBack) {
    // The test keeps no pointer to the textures; from here on it relies on the targets holding
    // them.
    RefPtr<IRenderTarget> a = rig->driver->createTextureRenderTarget(colourTexture(8, 8).get(), 0, 0);
    RefPtr<IRenderTarget> b = rig->driver->createTextureRenderTarget(colourTexture(8, 8).get(), 0, 0);
    // Later checks compare against this start value, because setting up the rig may already have
    // set transforms.
    const int transforms = rig->driver->transformSets;
    GLint face = 0;
    recorder->clear();
    rig->driver->pushRenderTarget(a);
    rig->driver->pushRenderTarget(b);
    // Only the step from the screen to the first target flips. From one target to the next the
    // state is already right, and a second glFrontFace would turn it back.
    EXPECT_EQ(recorder->count("glFrontFace"), 1u);
    EXPECT_EQ(rig->driver->transformSets, transforms + 1) << "the projection is set again once";
    EXPECT_TRUE(rig->driver->isFlipped());
    glGetIntegerv(GL_FRONT_FACE, &face);
    // A flipped projection mirrors each triangle, so GL must be told the opposite winding for the
    // same faces to stay front faces.
    EXPECT_EQ(face, GL_CW);
    EXPECT_EQ(rig->driver->getFrontFace(), EFF_CCW) << "the engine's winding is unchanged";

    rig->driver->popRenderTarget();
    // This pop returns to the other texture target, so the count stays at 1; the next one reaches
    // the screen and adds the second call.
    EXPECT_EQ(recorder->count("glFrontFace"), 1u);
    rig->driver->popRenderTarget();
    EXPECT_EQ(recorder->count("glFrontFace"), 2u);
    EXPECT_EQ(rig->driver->transformSets, transforms + 2);
    EXPECT_FALSE(rig->driver->isFlipped());
    glGetIntegerv(GL_FRONT_FACE, &face);
    EXPECT_EQ(face, GL_CCW);
    EXPECT_EQ(boundFramebuffer(), rig->screenBuffer->framebuffer());
}

TEST_F(GLRenderTargets, AMultisampledTargetRendersFourSamplesAndResolvesIntoItsTexture) {
    // Mesa has no GL_APPLE_framebuffer_multisample: the GL layer backs it on OpenGL ES 3.
    EXPECT_NE(getGLFramebufferMultisampleBacking(), EGEB_NONE);
    ASSERT_TRUE(rig->driver->getCapabilities().SamplingCaps & 2u);
    // The driver has to offer four samples, or the counts expected below could not be met.
    ASSERT_GE(rig->driver->getCapabilities().MaxSamples, 4);

    RefPtr<CGLTexture> texture = colourTexture(32, 32);
    // The last argument is a sample level and not a number of samples: level 2 gives four samples
    // here.
    RefPtr<IRenderTarget> made = rig->driver->createTextureRenderTarget(texture.get(), 0, 2);
    auto* t = static_cast<CFrameBufferRenderTarget*>(made.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getSampleCount(), 4u);
    // Drawing goes into a multisampled render buffer, and the texture sits in a second target into
    // which the samples are resolved.
    ASSERT_TRUE(t->getResolveTarget());
    EXPECT_EQ(t->hasAttachment(EAK_COLOR), 1u);

    recorder->clear();
    rig->driver->pushRenderTarget(made);
    std::vector<GLCall> storage = recorder->calls("glRenderbufferStorageMultisampleAPPLE");
    ASSERT_EQ(storage.size(), 1u);
    // Argument 1 of the storage call is the sample count.
    EXPECT_EQ(storage[0].arg(1), 4);
    GLint samples = 0;
    // GL answers for the render buffer bound at this moment, so the check counts on the build
    // leaving it bound. Otherwise the value would stay 0.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    rig->driver->setClearColor(color(0, 0, 0, 255));
    rig->driver->clearBuffers(1);
    // A white triangle whose long edge crosses the target diagonally.
    const float half[] = {-1, -1, 1, -1, -1, 1};
    gltex::drawTriangle(half, 1, 1, 1);

    // Drops the calls of binding and drawing, so that only those of the pop are counted.
    recorder->clear();
    rig->driver->popRenderTarget();
    // The pop is what resolves; until then the texture does not hold the drawn image.
    EXPECT_EQ(recorder->count("glResolveMultisampleFramebufferAPPLE"), 1u);
    std::vector<GLCall> discards = recorder->calls("glDiscardFramebufferEXT");
    ASSERT_EQ(discards.size(), 1u);
    // After the resolve the samples are no longer needed. The discard names the read frame buffer,
    // which is the multisampled one during a resolve, and argument 1 is the number of attachments
    // given up.
    EXPECT_EQ(discards[0].arg(0), GL_READ_FRAMEBUFFER_APPLE);
    EXPECT_EQ(discards[0].arg(1), 3);

    // The texture holds the resolved image: inside white, outside black, and on the edge the
    // in-between values that only several samples per pixel give.
    const Bytes texels = gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 32, 32);
    EXPECT_EQ(pixel(texels, 32, 2, 2), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(pixel(texels, 32, 29, 29), (Bytes{0, 0, 0, 255}));
    int partial = 0;
    // Looks at the red byte alone, since the image is grey. The limits 20 and 235 leave out pure
    // black and white. The edge crosses about 32 pixels, one per row, and half of them must be
    // mixed; with a single sample there would be none.
    for (int i = 0; i < 32 * 32; ++i)
        if (texels[i * 4] > 20 && texels[i * 4] < 235) ++partial;
    EXPECT_GE(partial, 16) << "the diagonal edge is anti-aliased";
}

TEST_F(GLRenderTargets, WithoutFrameBufferObjectsTheCopyFallbackFillsTheTexture) {
    // Switches the driver to the fallback, in which the scene is drawn on the screen's buffer and
    // copied to the texture afterwards.
    rig->driver->removeFeature(EVDF_FRAMEBUFFER_TEXTURES);
    EXPECT_FALSE(rig->driver->createRenderBuffer(16, 16, EPF_DEPTH16));
    RefPtr<CGLTexture> texture = colourTexture(16, 16);
    RefPtr<CFrameBufferRenderTarget> t = target();
    ASSERT_TRUE(t->attachTexture(EAK_COLOR, texture.get(), 0, 0));
    RefPtr<CGLTexture> depth = rig->make("depth", GLTextureRig::desc2D(EPF_DEPTH16, 16, 16));
    ASSERT_TRUE(depth);
    // The fallback takes the colour attachment but refuses a depth texture. The assertion above
    // makes sure that the texture existed.
    EXPECT_FALSE(t->attachTexture(EAK_DEPTH, depth.get(), 0, 0));

    const int clearsBefore = rig->driver->clears;
    recorder->clear();
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    // The target is drawn without binding a frame buffer of its own, so whatever was bound before
    // receives the drawing.
    EXPECT_EQ(recorder->count("glBindFramebuffer"), 0u);
    rig->driver->setClearColor(color(0, 255, 0, 255));
    rig->driver->clearBuffers(1);
    rig->driver->popRenderTarget();
    std::vector<GLCall> copies = recorder->calls("glCopyTexSubImage2D");
    // The copy happens at the pop, once the drawing is done. Arguments 6 and 7 are its width and
    // height, here the full 16 x 16.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].arg(6), 16);
    EXPECT_EQ(copies[0].arg(7), 16);
    // One clear is the test's own, the other comes with the pop after the copy. In the reverse
    // order the texture would receive the cleared screen.
    EXPECT_EQ(rig->driver->clears, clearsBefore + 2) << "the screen clears what the fallback drew";
    Bytes green;
    for (int i = 0; i < 16 * 16; ++i) green.insert(green.end(), {0, 255, 0, 255});
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 16, 16), green);
}

// --- creation ------------------------------------------------------------------------------------

TEST_F(GLRenderTargets, RenderBuffersTakeTheirRenderTargetSubstitute) {
    // The list leaves out GL_OES_depth24, so DEPTH24 has to be replaced by DEPTH16 as a render
    // target.
    start("GL_OES_rgb8_rgba8 GL_OES_packed_depth_stencil GL_OES_depth_texture");
    kztest::ScopedLogger log;
    RefPtr<IRenderBuffer> depth = buffer(16, 16, EPF_DEPTH24);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->getPixelFormat(), EPF_DEPTH16);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "Render buffer format not supported");
    EXPECT_EQ(log->lines()[0].hint, "using DEPTH16 instead of DEPTH24");
    // The substitution is logged as an error even though a usable buffer is returned; only the
    // hint tells this case from the refusal below.
    EXPECT_EQ(log->lines()[0].level, ELL_ERROR);

    log->clear();
    // LF has no render target substitute, so no buffer is made and the hint holds nothing but the
    // format's name.
    EXPECT_FALSE(buffer(16, 16, EPF_LF));
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "Render buffer format not supported");
    EXPECT_EQ(log->lines()[0].hint, getPixelFormatDisplayName(EPF_LF));

    // The driver lists every live render buffer.
    RefPtr<IRenderBuffer> colour = buffer(16, 16, EPF_R8G8B8A8);
    // These are the depth and the colour buffer; the refused one was not listed.
    ASSERT_EQ(rig->driver->getRenderBuffers().size(), 2u);
    depth = nullptr;
    ASSERT_EQ(rig->driver->getRenderBuffers().size(), 1u);
    EXPECT_EQ(static_cast<IRenderBuffer*>(rig->driver->getRenderBuffers()[0]), colour.get());

    // Storage comes with the first attachment that is built, and goes with releaseGLName.
    auto* glColour = static_cast<CGLRenderBuffer*>(colour.get());
    RefPtr<CFrameBufferRenderTarget> t = target();
    ASSERT_TRUE(t->attachRenderBuffer(EAK_COLOR, colour.get()));
    // Attaching alone gives no GL name; the bind that builds the frame buffer does.
    EXPECT_EQ(glColour->getGLName(), 0u);
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    EXPECT_NE(glColour->getGLName(), 0u);
    rig->driver->popRenderTarget();
    glColour->releaseGLName();
    // The target is not bound here, yet it must see that its buffer's GL name has gone, or the
    // next bind would use a frame buffer with a dead attachment.
    EXPECT_TRUE(t->needsRebuild());
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    EXPECT_NE(glColour->getGLName(), 0u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    rig->driver->popRenderTarget();
}

// A render target and render buffers let go of on a thread without the context: their GL
// frame buffer and render buffers are deleted by the frame thread (glIsFramebuffer and
// glIsRenderbuffer there say so), and the driver's list of render buffers loses them at once.
TEST_F(GLRenderTargets, ReleasedOffTheFrameThreadTheirGLObjectsGoOnIt) {
    RefPtr<CGLTexture> colour = colourTexture(16, 16);
    RefPtr<CFrameBufferRenderTarget> t = target();
    RefPtr<IRenderBuffer> depth = buffer(16, 16, EPF_DEPTH24);
    ASSERT_TRUE(t->attachTexture(EAK_COLOR, colour.get(), 0, 0));
    ASSERT_TRUE(t->attachRenderBuffer(EAK_DEPTH, depth.get()));
    // One bind is enough to create the GL objects; without it both names would be 0 and nothing
    // would be left to delete.
    rig->driver->pushRenderTarget(RefPtr<IRenderTarget>(t));
    rig->driver->popRenderTarget();
    const GLuint framebuffer = t->getGLName();
    const GLuint renderbuffer = static_cast<CGLRenderBuffer*>(depth.get())->getGLName();
    ASSERT_NE(framebuffer, 0u);
    ASSERT_NE(renderbuffer, 0u);
    ASSERT_TRUE(glIsFramebuffer(framebuffer));
    ASSERT_TRUE(glIsRenderbuffer(renderbuffer));
    const size_t buffers = rig->driver->getRenderBuffers().size();

    // Many threads make and drop render buffers at once while one lets the target go.
    std::vector<std::thread> threads;
    // Only this thread touches the two pointers until the join. The target holds a reference to
    // the depth buffer as well, so the buffer lives on after the first line and goes with the
    // target.
    threads.emplace_back([&] {
        depth = nullptr;
        t = nullptr;
    });
    for (int k = 0; k < 3; ++k)
        threads.emplace_back([&] {
            // Each of the three threads makes and drops 50 buffers, 150 in all. They are never
            // attached, so they get no GL name and only put the driver's list under load from
            // several threads.
            for (int i = 0; i < 50; ++i) RefPtr<IRenderBuffer> b = buffer(8, 8, EPF_DEPTH24);
        });
    for (std::thread& th : threads) th.join();
    // The list is read after the joins, when no thread changes it. All short-lived buffers are
    // gone again, and the depth buffer is the one missing.
    EXPECT_EQ(rig->driver->getRenderBuffers().size(), buffers - 1);
    // Runs the deletions that were put off, on this thread, which has the context. Before this
    // call the GL objects may still exist.
    rig->drain();
    EXPECT_FALSE(glIsFramebuffer(framebuffer)) << "the frame buffer leaked";
    EXPECT_FALSE(glIsRenderbuffer(renderbuffer)) << "the render buffer leaked";
}

TEST_F(GLRenderTargets, ATextureTargetNeedsARenderTargetFormatAsItStands) {
    kztest::ScopedLogger log;
    RefPtr<CGLTexture> grey = rig->make("grey", GLTextureRig::desc2D(EPF_L8, 8, 8));
    ASSERT_TRUE(grey);
    // A render buffer would take the substitute, but a texture already has its format, so the
    // target is refused and the log merely suggests another one.
    EXPECT_FALSE(rig->driver->createTextureRenderTarget(grey.get(), 0, 0));
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "Texture has an unsupported render target pixel format");
    EXPECT_EQ(log->lines()[0].hint, "L8 (R8G8B8A8 is suggested instead)");
    EXPECT_EQ(log->lines()[0].level, ELL_ERROR);

    // A level of a chain is a target of that level's size.
    RefPtr<CGLTexture> chain = rig->make("chain", GLTextureRig::desc2D(EPF_R8G8B8A8, 16, 8, true));
    RefPtr<IRenderTarget> level2 = rig->driver->createTextureRenderTarget(chain.get(), 2, 0);
    ASSERT_TRUE(level2);
    // Each level halves the size: 16 x 8 becomes 8 x 4 at level 1 and 4 x 2 at level 2.
    EXPECT_EQ(level2->getWidth(), 4);
    EXPECT_EQ(level2->getHeight(), 2);
}
