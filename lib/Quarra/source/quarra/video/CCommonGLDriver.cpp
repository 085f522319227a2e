/*
 * Sets OpenGL ES render state through a cached copy, State, so that a value GL already has need
 * not be sent twice. A single setter typically compares with the cache, flushes the batched
 * geometry so that it is drawn under the old value, then updates GL and the cache.
 * setFramebufferState and commitPassRenderStates write whole blocks by the same kind of comparison
 * but without a flush. Scissor and viewport rectangles go through toWindowRect, which turns them
 * into window coordinates for the current render target. restoreShadowState sends cached values
 * again without comparing, for when GL may no longer match them.
 */
#include "quarra/video/CCommonGLDriver.h"

#include "quarra/debugger/CDebugger.h"
#include "quarra/video/CGLBuffer.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/detail/GLEnums.h"
#include "quarra/video/detail/GLFunctions.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <utility>

namespace quarra {

namespace {

// Maps 0..255 onto 0.0..1.0 with both ends exact: 0 gives 0.0 and 255 gives 1.0.
float channel(uint8_t byte) {
    return float(byte) / 255.0f;
}

void sendClearColor(color c) {
    gl.glClearColor(channel(c.R), channel(c.G), channel(c.B), channel(c.A));
}

void sendBlendColor(color c) {
    gl.glBlendColor(channel(c.R), channel(c.G), channel(c.B), channel(c.A));
}

void sendColorMask(uint8_t mask) {
    gl.glColorMask(GLboolean(mask & 1), GLboolean((mask >> 1) & 1), GLboolean((mask >> 2) & 1),
                   GLboolean((mask >> 3) & 1));
}

// Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha, the layout that sendColorMask unpacks:
// colour without alpha gives 1 | 2 | 4 = 7.
uint8_t packColorMask(bool red, bool green, bool blue, bool alpha) {
    return uint8_t((red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0));
}

} // namespace

// --- helpers ----------------------------------------------------------------------------------

void CCommonGLDriver::sendEnable(bool& cached, bool enable, uint32_t capability) {
    // No flush happens here, which is what the block commits need; the single setters go through
    // changeEnable.
    if (cached == enable) return;
    if (enable)
        gl.glEnable(capability);
    else
        gl.glDisable(capability);
    cached = enable;
}

void CCommonGLDriver::changeEnable(bool& cached, bool enable, uint32_t capability) {
    if (cached == enable) return;
    flushBatch();
    // The flag already differed from the wanted value before the flush, so this matters only if
    // the flush itself changed it. Setting it to the opposite makes sure that sendEnable does not
    // skip the GL call.
    cached = !enable;
    sendEnable(cached, enable, capability);
}

// Reads the packed word from State, so a caller stores the new word first. Byte 0 is the compare
// function, byte 1 the reference and byte 2 the mask: 0xFF0103 sends table entry 3, reference 1
// and mask 0xFF.
void CCommonGLDriver::sendStencilFunc() {
    const uint32_t packed = State.StencilFunc;
    gl.glStencilFunc(glenum::get(glenum::kCompareFunc, packed & 0xFF), GLint((packed >> 8) & 0xFF),
                     (packed >> 16) & 0xFF);
}

// Bytes 0, 1 and 2 hold the operations for stencil fail, depth fail and pass, the order in which
// glStencilOp takes them.
void CCommonGLDriver::sendStencilOp() {
    const uint32_t packed = State.StencilOp;
    gl.glStencilOp(glenum::get(glenum::kStencilOp, packed & 0xFF), glenum::get(glenum::kStencilOp, (packed >> 8) & 0xFF),
                   glenum::get(glenum::kStencilOp, (packed >> 16) & 0xFF));
}

// The rotation counts only while the main target is the sole entry in RenderTargets and has a
// screen placement. In any other case the result is 0, so a scissor or viewport cached for a
// rotated screen stops matching once an off-screen target is added.
uint32_t CCommonGLDriver::currentTargetOrientation() const {
    if (RenderTargets.size() == 1 && getMainRenderTarget()->getScreenPlacement()) return ScreenOrientation;
    return 0;
}

// --- render-state setters ----------------------------------------------------------------------

void CCommonGLDriver::setBlendEnable(bool enable) {
    changeEnable(State.BlendEnable, enable, GL_BLEND);
}

void CCommonGLDriver::setBlendColor(color c) {
    if (State.BlendColor == c) return;
    flushBatch();
    sendBlendColor(c);
    State.BlendColor = c;
}

void CCommonGLDriver::setBlendEquation(EBlendEquation equation) {
    // An equation without a table entry is dropped with GL and the cache untouched; the check also
    // keeps the table index below in range. The other setters that test glenum::has work the same
    // way.
    if (!glenum::has(glenum::kBlendEquation, equation) || State.BlendEquation == equation) return;
    flushBatch();
    gl.glBlendEquation(glenum::kBlendEquation[equation]);
    State.BlendEquation = equation;
}

void CCommonGLDriver::setBlendFunc(EBlendFactor source, EBlendFactor destination) {
    // Both factors are checked before anything changes, so one bad factor leaves the old pair
    // whole.
    if (!glenum::has(glenum::kBlendFactor, source) || !glenum::has(glenum::kBlendFactor, destination)) return;
    if (State.BlendFactorSrc == source && State.BlendFactorDest == destination) return;
    flushBatch();
    gl.glBlendFunc(glenum::kBlendFactor[source], glenum::kBlendFactor[destination]);
    State.BlendFactorSrc = source;
    State.BlendFactorDest = destination;
}

void CCommonGLDriver::setColorMask(bool red, bool green, bool blue, bool alpha) {
    const uint8_t mask = packColorMask(red, green, blue, alpha);
    if (State.ColorMask == mask) return;
    flushBatch();
    sendColorMask(mask);
    State.ColorMask = mask;
}

void CCommonGLDriver::setClearColor(color c) {
    if (State.ClearColor == c) return;
    flushBatch();
    sendClearColor(c);
    State.ClearColor = c;
}

void CCommonGLDriver::setCullFaceEnable(bool enable) {
    changeEnable(State.CullFaceEnable, enable, GL_CULL_FACE);
}

void CCommonGLDriver::setCullFace(ECullFace face) {
    if (!glenum::has(glenum::kCullFace, face) || State.CullFace == face) return;
    flushBatch();
    gl.glCullFace(glenum::kCullFace[face]);
    State.CullFace = face;
}

void CCommonGLDriver::setFrontFace(EFrontFace face) {
    if (!glenum::has(glenum::kFrontFace, face) || State.FrontFace == face) return;
    flushBatch();
    gl.glFrontFace(frontFaceToGL(face));
    State.FrontFace = face;
}

void CCommonGLDriver::setDepthTestEnable(bool enable) {
    changeEnable(State.DepthTestEnable, enable, GL_DEPTH_TEST);
}

void CCommonGLDriver::setDepthFunc(ECompareFunc func) {
    if (!glenum::has(glenum::kCompareFunc, func) || State.DepthFunc == func) return;
    flushBatch();
    gl.glDepthFunc(glenum::kCompareFunc[func]);
    State.DepthFunc = func;
}

void CCommonGLDriver::setDepthMask(bool write) {
    if (State.DepthMask == write) return;
    flushBatch();
    gl.glDepthMask(GLboolean(write));
    State.DepthMask = write;
}

void CCommonGLDriver::setClearDepth(float depth) {
    if (State.ClearDepth == depth) return;
    flushBatch();
    gl.glClearDepthf(depth);
    State.ClearDepth = depth;
}

void CCommonGLDriver::setDepthRange(float nearValue, float farValue) {
    // glDepthRangef takes both ends at once, so a change of either sends the pair.
    if (State.DepthRangeNear == nearValue && State.DepthRangeFar == farValue) return;
    flushBatch();
    gl.glDepthRangef(nearValue, farValue);
    State.DepthRangeNear = nearValue;
    State.DepthRangeFar = farValue;
}

void CCommonGLDriver::setDitherEnable(bool enable) {
    changeEnable(State.DitherEnable, enable, GL_DITHER);
}

void CCommonGLDriver::setLineWidth(float width) {
    if (State.LineWidth == width) return;
    flushBatch();
    gl.glLineWidth(width);
    State.LineWidth = width;
}

void CCommonGLDriver::setPointSize(float size) {
    if (State.PointSize == size) return;
    // No GL call follows, as the size is only kept in State. The flush still comes first, so
    // geometry batched so far is drawn while State holds the old size.
    flushBatch();
    State.PointSize = size;
}

void CCommonGLDriver::setPolygonModeFront(EPolygonMode mode) {
    // Values above EPM_POINT are ignored. The mode is kept in State alone, because GL ES has no
    // call for it.
    if (mode > EPM_POINT || State.PolygonModeFront == mode) return;
    flushBatch();
    State.PolygonModeFront = mode;
}

void CCommonGLDriver::setPolygonModeBack(EPolygonMode mode) {
    if (mode > EPM_POINT || State.PolygonModeBack == mode) return;
    flushBatch();
    State.PolygonModeBack = mode;
}

void CCommonGLDriver::setPolygonOffsetFillEnable(bool enable) {
    changeEnable(State.PolygonOffsetFillEnable, enable, GL_POLYGON_OFFSET_FILL);
}

// Empty, as is the point version below, because GL ES offsets filled polygons only. The cached
// line and point flags are written by commitPassRenderStates instead.
void CCommonGLDriver::setPolygonOffsetLineEnable(bool) {}

void CCommonGLDriver::setPolygonOffsetPointEnable(bool) {}

void CCommonGLDriver::setPolygonOffset(float factor, float units) {
    if (State.PolygonOffsetFactor == factor && State.PolygonOffsetUnits == units) return;
    flushBatch();
    gl.glPolygonOffset(factor, units);
    State.PolygonOffsetFactor = factor;
    State.PolygonOffsetUnits = units;
}

void CCommonGLDriver::setSampleAlphaToCoverageEnable(bool enable) {
    changeEnable(State.SampleAlphaToCoverageEnable, enable, GL_SAMPLE_ALPHA_TO_COVERAGE);
}

void CCommonGLDriver::setSampleCoverageEnable(bool enable) {
    changeEnable(State.SampleCoverageEnable, enable, GL_SAMPLE_COVERAGE);
}

void CCommonGLDriver::setSampleCoverageInvert(bool invert) {
    if (State.SampleCoverageInvert == invert) return;
    flushBatch();
    // glSampleCoverage sets the value and the invert flag together, so the half that is not
    // changing is taken from the cache, and read after the flush.
    gl.glSampleCoverage(State.SampleCoverageValue, GLboolean(invert));
    State.SampleCoverageInvert = invert;
}

void CCommonGLDriver::setSampleCoverageValue(float value) {
    if (State.SampleCoverageValue == value) return;
    flushBatch();
    gl.glSampleCoverage(value, GLboolean(State.SampleCoverageInvert));
    State.SampleCoverageValue = value;
}

void CCommonGLDriver::setScissorEnable(bool enable) {
    changeEnable(State.ScissorEnable, enable, GL_SCISSOR_TEST);
}

void CCommonGLDriver::setScissor(const rect& scissor) {
    SWindowRect window;
    // The window rectangle is compared as well, since the same logical scissor can land elsewhere
    // in the window once the render target or its size changes. Testing here, before the flush,
    // spares the batch when nothing changes; setScissorRect repeats the test before it calls GL.
    toWindowRect(scissor, true, false, window);
    if (State.Scissor == scissor && State.ScissorOrientation == currentTargetOrientation() &&
        State.ScissorWindow == window)
        return;
    flushBatch();
    setScissorRect(scissor);
}

void CCommonGLDriver::setStencilTestEnable(bool enable) {
    changeEnable(State.StencilTestEnable, enable, GL_STENCIL_TEST);
}

void CCommonGLDriver::setStencilFunc(ECompareFunc func) {
    if (!glenum::has(glenum::kCompareFunc, func)) return;
    // Replaces byte 0 and keeps the reference and mask: 0xFF0103 with function 5 becomes 0xFF0105.
    const uint32_t packed = (State.StencilFunc & ~0xFFu) | func;
    if (State.StencilFunc == packed) return;
    flushBatch();
    // Stored before the send, because sendStencilFunc takes its arguments from State.
    State.StencilFunc = packed;
    sendStencilFunc();
}

void CCommonGLDriver::setStencilFuncRef(uint8_t reference) {
    // Replaces byte 1 only: reference 0x20 turns 0xFF0103 into 0xFF2003.
    const uint32_t packed = (State.StencilFunc & ~0xFF00u) | uint32_t(reference) << 8;
    if (State.StencilFunc == packed) return;
    flushBatch();
    State.StencilFunc = packed;
    sendStencilFunc();
}

void CCommonGLDriver::setStencilFuncMask(uint8_t mask) {
    // Replaces byte 2 only: mask 0x0F turns 0xFF0103 into 0x0F0103.
    const uint32_t packed = (State.StencilFunc & ~0xFF0000u) | uint32_t(mask) << 16;
    if (State.StencilFunc == packed) return;
    flushBatch();
    State.StencilFunc = packed;
    sendStencilFunc();
}

void CCommonGLDriver::setStencilOpFail(EStencilOp op) {
    if (!glenum::has(glenum::kStencilOp, op)) return;
    const uint32_t packed = (State.StencilOp & ~0xFFu) | op;
    if (State.StencilOp == packed) return;
    flushBatch();
    State.StencilOp = packed;
    sendStencilOp();
}

void CCommonGLDriver::setStencilOpZFail(EStencilOp op) {
    if (!glenum::has(glenum::kStencilOp, op)) return;
    // The operation is widened to 32 bits before the shift and lands in byte 1; bytes 0 and 2, for
    // stencil fail and pass, are kept.
    const uint32_t packed = (State.StencilOp & ~0xFF00u) | uint32_t(op) << 8;
    if (State.StencilOp == packed) return;
    flushBatch();
    State.StencilOp = packed;
    sendStencilOp();
}

void CCommonGLDriver::setStencilOpZPass(EStencilOp op) {
    if (!glenum::has(glenum::kStencilOp, op)) return;
    const uint32_t packed = (State.StencilOp & ~0xFF0000u) | uint32_t(op) << 16;
    if (State.StencilOp == packed) return;
    flushBatch();
    State.StencilOp = packed;
    sendStencilOp();
}

void CCommonGLDriver::setStencilMask(uint8_t mask) {
    if (State.StencilMask == mask) return;
    flushBatch();
    gl.glStencilMask(mask);
    State.StencilMask = mask;
}

void CCommonGLDriver::setClearStencil(uint8_t value) {
    if (State.ClearStencil == value) return;
    flushBatch();
    gl.glClearStencil(value);
    State.ClearStencil = value;
}

// --- framebuffer state, scissor and viewport ---------------------------------------------------

void CCommonGLDriver::setFramebufferState(const SFramebufferState& block) {
    // Nothing is flushed here: geometry still batched would be drawn with the new block, so a
    // caller that wants it drawn under the old one has to flush first.
    sendEnable(State.ScissorEnable, block.ScissorEnable, GL_SCISSOR_TEST);
    // Updated whether or not the scissor test is on, so the rectangle is already right when the
    // test is enabled later.
    setScissorRect(block.Scissor);
    if (State.ClearColor != block.ClearColor) {
        sendClearColor(block.ClearColor);
        State.ClearColor = block.ClearColor;
    }
    if (State.ClearDepth != block.ClearDepth) {
        gl.glClearDepthf(block.ClearDepth);
        State.ClearDepth = block.ClearDepth;
    }
    if (State.DepthRangeNear != block.DepthRangeNear || State.DepthRangeFar != block.DepthRangeFar) {
        gl.glDepthRangef(block.DepthRangeNear, block.DepthRangeFar);
        State.DepthRangeNear = block.DepthRangeNear;
        State.DepthRangeFar = block.DepthRangeFar;
    }
    sendEnable(State.DitherEnable, block.DitherEnable, GL_DITHER);
    if (State.StencilMask != block.StencilMask) {
        gl.glStencilMask(block.StencilMask);
        State.StencilMask = block.StencilMask;
    }
    if (State.ClearStencil != block.ClearStencil) {
        gl.glClearStencil(block.ClearStencil);
        State.ClearStencil = block.ClearStencil;
    }
}

void CCommonGLDriver::setScissorRect(const rect& scissor) {
    const uint32_t orientation = currentTargetOrientation();
    SWindowRect window;
    // With allowEmpty true the conversion cannot fail, so its result is not checked. An empty or
    // inverted scissor becomes one of zero width or height, which lets no pixel through.
    toWindowRect(scissor, true, false, window);
    if (State.Scissor == scissor && State.ScissorOrientation == orientation && State.ScissorWindow == window) return;
    gl.glScissor(window.X, window.Y, window.Width, window.Height);
    State.Scissor = scissor;
    State.ScissorOrientation = orientation;
    State.ScissorWindow = window;
}

void CCommonGLDriver::setViewport(const rect& viewport) {
    // Comes before any comparison, so a call with an unchanged or rejected viewport flushes the
    // batch too.
    flushBatch();
    rect r = viewport;
    // The debug setting shrinks the viewport to one pixel at its upper left corner. The cache then
    // holds this reduced rectangle, not the one passed in.
    if (getDebugRenderSettings()->viewport1x1)
        r.LowerRightCorner = vector2di(r.UpperLeftCorner.X + 1, r.UpperLeftCorner.Y + 1);
    const uint32_t orientation = currentTargetOrientation();
    SWindowRect window;
    // An empty or inverted viewport is ignored and the previous one stays in force.
    if (!toWindowRect(r, false, false, window)) return;
    if (State.Viewport == r && State.ViewportOrientation == orientation && State.ViewportWindow == window) return;
    gl.glViewport(window.X, window.Y, window.Width, window.Height);
    // Worked out before the cached viewport is overwritten. It compares logical sizes, so a move
    // or a change of orientation alone does not call onViewportSizeChanged.
    const bool resized = r.getWidth() != State.Viewport.getWidth() || r.getHeight() != State.Viewport.getHeight();
    State.Viewport = r;
    State.ViewportOrientation = orientation;
    State.ViewportWindow = window;
    // Called last, so the handler finds the new viewport already in State.
    if (resized) onViewportSizeChanged();
}

// Converts a rectangle measured from the top left into GL's window coordinates, which start at the
// bottom left. It returns false, with out untouched, only for an empty or inverted rectangle when
// allowEmpty is false. useScreen asks for the main target's conversion even while the current
// target is off-screen.
bool CCommonGLDriver::toWindowRect(const rect& r, bool allowEmpty, bool useScreen, SWindowRect& out) const {
    int32_t width = r.getWidth();
    int32_t height = r.getHeight();
    if (!allowEmpty && (width <= 0 || height <= 0)) return false;
    // GL refuses negative sizes; an inverted rectangle covers nothing.
    width = std::max(width, 0);
    height = std::max(height, 0);

    IRenderTarget* top = getCurrentRenderTarget();
    const bool topIsScreen = top && top->getScreenPlacement();
    // A screen target counts rows from its own bottom: another screen's target (an external
    // display of its own size) is not placed by the main screen's height.
    IRenderTarget* screen = topIsScreen ? top : getMainRenderTarget();
    if (!top || (!topIsScreen && !useScreen)) {
        // Off-screen targets are drawn with a vertically flipped projection: no flip here.
        out = {r.UpperLeftCorner.X, r.UpperLeftCorner.Y, width, height};
        return true;
    }

    const SScreenPlacement* placement = screen->getScreenPlacement();
    rect turned = r;
    if (placement) turned = IScreenRenderTarget::toScreen(r, *placement, screen->getWidth(), screen->getHeight());
    const int32_t marginX = placement ? placement->MarginX : 0;
    const int32_t marginY = placement ? placement->MarginY : 0;
    int32_t referenceHeight;
    // On a lone target an odd orientation makes width and height trade places, and rows are then
    // measured against the screen's width instead of its height.
    if (RenderTargets.size() == 1 && (ScreenOrientation & 1)) {
        std::swap(width, height);
        referenceHeight = screen->getWidth() + marginX;
    } else {
        referenceHeight = screen->getHeight() + marginY;
    }
    // Y becomes the distance from the bottom to the rectangle's lower edge: on an unrotated screen
    // 480 high with no margin, a rectangle from Y 20 to 70 is 50 high and starts at 480 - 20 - 50
    // = 410.
    out = {turned.UpperLeftCorner.X, referenceHeight - turned.UpperLeftCorner.Y - height, width, height};
    return true;
}

// --- pass commit --------------------------------------------------------------------------------

void CCommonGLDriver::commitPassRenderStates(const SRenderState& s) {
    // 1. Blend.
    if (s.BlendEnable) {
        // Equation, factors and colour are looked at only while blending is on. With it off they
        // stay as they are in both GL and the cache, so the two still agree and a later pass that
        // blends sends just what differs.
        sendEnable(State.BlendEnable, true, GL_BLEND);
        if (State.BlendEquation != s.BlendEquation && glenum::has(glenum::kBlendEquation, s.BlendEquation)) {
            gl.glBlendEquation(glenum::kBlendEquation[s.BlendEquation]);
            State.BlendEquation = uint8_t(s.BlendEquation);
        }
        if ((State.BlendFactorSrc != s.BlendFactorSrc || State.BlendFactorDest != s.BlendFactorDest) &&
            glenum::has(glenum::kBlendFactor, s.BlendFactorSrc) && glenum::has(glenum::kBlendFactor, s.BlendFactorDest)) {
            gl.glBlendFunc(glenum::kBlendFactor[s.BlendFactorSrc], glenum::kBlendFactor[s.BlendFactorDest]);
            State.BlendFactorSrc = uint8_t(s.BlendFactorSrc);
            State.BlendFactorDest = uint8_t(s.BlendFactorDest);
        }
        // The pass holds its blend colour as one word, which is unpacked so that it can be
        // compared with the cached colour.
        const color blendColor = color::fromWord(s.BlendColor);
        if (State.BlendColor != blendColor) {
            sendBlendColor(blendColor);
            State.BlendColor = blendColor;
        }
    } else {
        sendEnable(State.BlendEnable, false, GL_BLEND);
    }

    // 2. Cull.
    if (s.CullFaceEnable) {
        sendEnable(State.CullFaceEnable, true, GL_CULL_FACE);
        if (State.CullFace != s.CullFace && glenum::has(glenum::kCullFace, s.CullFace)) {
            gl.glCullFace(glenum::kCullFace[s.CullFace]);
            State.CullFace = uint8_t(s.CullFace);
        }
    } else {
        sendEnable(State.CullFaceEnable, false, GL_CULL_FACE);
    }

    // 3. Depth test.
    if (s.DepthTestEnable) {
        sendEnable(State.DepthTestEnable, true, GL_DEPTH_TEST);
        if (State.DepthFunc != s.DepthFunc) {
            gl.glDepthFunc(glenum::kCompareFunc[s.DepthFunc]);
            State.DepthFunc = uint8_t(s.DepthFunc);
        }
    } else {
        sendEnable(State.DepthTestEnable, false, GL_DEPTH_TEST);
    }

    // 4. Polygon offset. GL ES offsets filled polygons only: a pass asking for line or point
    // offset alone leaves the fill offset as it is.
    if (s.PolygonOffsetFillEnable || s.PolygonOffsetLineEnable || s.PolygonOffsetPointEnable) {
        if (s.PolygonOffsetFillEnable) sendEnable(State.PolygonOffsetFillEnable, true, GL_POLYGON_OFFSET_FILL);
        // These two flags reach the cache only; no GL call goes with them.
        State.PolygonOffsetLineEnable = s.PolygonOffsetLineEnable;
        State.PolygonOffsetPointEnable = s.PolygonOffsetPointEnable;
        if (State.PolygonOffsetFactor != s.PolygonOffsetFactor || State.PolygonOffsetUnits != s.PolygonOffsetUnits) {
            gl.glPolygonOffset(s.PolygonOffsetFactor, s.PolygonOffsetUnits);
            State.PolygonOffsetFactor = s.PolygonOffsetFactor;
            State.PolygonOffsetUnits = s.PolygonOffsetUnits;
        }
    } else {
        // The fill offset is switched off here only when the pass asks for none of the three
        // kinds.
        sendEnable(State.PolygonOffsetFillEnable, false, GL_POLYGON_OFFSET_FILL);
        State.PolygonOffsetLineEnable = false;
        State.PolygonOffsetPointEnable = false;
    }

    // 5. Sample coverage.
    if (s.SampleCoverageEnable) {
        sendEnable(State.SampleCoverageEnable, true, GL_SAMPLE_COVERAGE);
        const bool invert = s.SampleCoverageInvert;
        if (State.SampleCoverageValue != s.SampleCoverageValue || State.SampleCoverageInvert != invert) {
            gl.glSampleCoverage(s.SampleCoverageValue, GLboolean(invert));
            State.SampleCoverageValue = s.SampleCoverageValue;
            State.SampleCoverageInvert = invert;
        }
    } else {
        sendEnable(State.SampleCoverageEnable, false, GL_SAMPLE_COVERAGE);
    }

    // 6. Stencil.
    if (s.StencilTestEnable) {
        sendEnable(State.StencilTestEnable, true, GL_STENCIL_TEST);
        // Packed in the layout that the stencil setters use, so one comparison covers all three
        // parts: function 3, reference 1 and mask 0xFF give 3 | 0x100 | 0xFF0000 = 0xFF0103.
        const uint32_t func = s.StencilFunc | uint32_t(s.StencilFuncRef) << 8 | uint32_t(s.StencilFuncMask) << 16;
        if (State.StencilFunc != func) {
            State.StencilFunc = func;
            sendStencilFunc();
        }
        // A change in any one operation sends all three, as glStencilOp takes them together.
        const uint32_t op = s.StencilOpFail | uint32_t(s.StencilOpZFail) << 8 | uint32_t(s.StencilOpZPass) << 16;
        if (State.StencilOp != op) {
            State.StencilOp = op;
            sendStencilOp();
        }
    } else {
        sendEnable(State.StencilTestEnable, false, GL_STENCIL_TEST);
    }

    // 7. Masks and the rest.
    const uint8_t mask = packColorMask(s.RedMask, s.GreenMask, s.BlueMask, s.AlphaMask);
    if (State.ColorMask != mask) {
        sendColorMask(mask);
        State.ColorMask = mask;
    }
    if (State.FrontFace != s.FrontFace) {
        gl.glFrontFace(frontFaceToGL(uint8_t(s.FrontFace)));
        State.FrontFace = uint8_t(s.FrontFace);
    }
    if (State.DepthMask != bool(s.DepthMask)) {
        gl.glDepthMask(GLboolean(s.DepthMask));
        State.DepthMask = s.DepthMask;
    }
    if (State.LineWidth != s.LineWidth) {
        gl.glLineWidth(s.LineWidth);
        State.LineWidth = s.LineWidth;
    }
    // Copied without a comparison, since no GL call depends on the outcome.
    State.PointSize = s.PointSize;
    // A mode above EPM_POINT leaves the cached one in place, the same limit as in the setters.
    if (s.PolygonModeFront <= EPM_POINT) State.PolygonModeFront = uint8_t(s.PolygonModeFront);
    if (s.PolygonModeBack <= EPM_POINT) State.PolygonModeBack = uint8_t(s.PolygonModeBack);
    sendEnable(State.SampleAlphaToCoverageEnable, s.SampleAlphaToCoverageEnable, GL_SAMPLE_ALPHA_TO_COVERAGE);
}

void CCommonGLDriver::commitPassRenderStates(const SRenderPass& pass) {
    commitPassRenderStates(pass.RenderState);
}

void CCommonGLDriver::applyFirstPassRenderStates(CMaterialRenderer* renderer) {
    // Only pass 0 of the current technique is committed. A null renderer or a missing pass leaves
    // all state as it is.
    SRenderPass* pass = renderer ? renderer->getPass(CurrentTechnique, 0) : nullptr;
    if (!pass) return;
    commitPassRenderStates(*pass);
    // Cleared after the commit, as the pass's present values have just been dealt with.
    pass->StateChanged = 0;
}

// --- restore -------------------------------------------------------------------------------------

void CCommonGLDriver::restoreShadowState() {
    kzf::ProfileScope scope("[Quarra] CProgrammableGLDriver : restoreShadowState");
    restoreFixedFunctionState();
}

void CCommonGLDriver::restoreFixedFunctionState() {
    // Calls GL without looking at the cache. sendEnable would be no use here: it skips the call
    // when the cached flag equals the wanted one, and here the cached flag is the wanted one.
    auto enable = [](bool on, GLenum capability) {
        if (on)
            gl.glEnable(capability);
        else
            gl.glDisable(capability);
    };
    enable(State.BlendEnable, GL_BLEND);
    if (queryFeature(25)) gl.glBlendEquation(glenum::kBlendEquation[State.BlendEquation]);
    gl.glBlendFunc(glenum::kBlendFactor[State.BlendFactorSrc], glenum::kBlendFactor[State.BlendFactorDest]);
    sendColorMask(State.ColorMask);
    sendClearColor(State.ClearColor);
    enable(State.CullFaceEnable, GL_CULL_FACE);
    gl.glCullFace(glenum::kCullFace[State.CullFace]);
    gl.glFrontFace(frontFaceToGL(State.FrontFace));
    enable(State.DepthTestEnable, GL_DEPTH_TEST);
    gl.glDepthFunc(glenum::kCompareFunc[State.DepthFunc]);
    gl.glDepthMask(GLboolean(State.DepthMask));
    gl.glClearDepthf(State.ClearDepth);
    gl.glDepthRangef(State.DepthRangeNear, State.DepthRangeFar);
    enable(State.DitherEnable, GL_DITHER);
    gl.glLineWidth(State.LineWidth);
    enable(State.PolygonOffsetFillEnable, GL_POLYGON_OFFSET_FILL);
    gl.glPolygonOffset(State.PolygonOffsetFactor, State.PolygonOffsetUnits);
    enable(State.SampleAlphaToCoverageEnable, GL_SAMPLE_ALPHA_TO_COVERAGE);
    enable(State.SampleCoverageEnable, GL_SAMPLE_COVERAGE);
    gl.glSampleCoverage(State.SampleCoverageValue, GLboolean(State.SampleCoverageInvert));
    enable(State.ScissorEnable, GL_SCISSOR_TEST);
    // The window rectangle is worked out afresh from the logical scissor, because the render
    // target or its placement may differ from when it was cached.
    toWindowRect(State.Scissor, true, false, State.ScissorWindow);
    const SWindowRect& scissor = State.ScissorWindow;
    gl.glScissor(scissor.X, scissor.Y, scissor.Width, scissor.Height);
    enable(State.StencilTestEnable, GL_STENCIL_TEST);
    // Both calls send the packed words as they stand in State, so nothing has to be stored first.
    sendStencilFunc();
    sendStencilOp();

    // Whatever was bound behind the driver's back, the next bind of a type the driver has
    // reaches GL.
    for (uint32_t type = 0; type < kTextureTypeCount; ++type)
        if (queryFeature(EVDF_TEXTURE_TYPE + type))
            for (std::atomic<ITexture*>& entry : UnitTextures[type]) entry.store(nullptr, std::memory_order_relaxed);
    // Binds go to the active unit and uploads read the unpack alignment: both must be what the
    // cache says for the emptied unit cache to help.
    gl.glActiveTexture(GL_TEXTURE0 + ActiveUnit);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(UnpackAlignment));
    // Entry 0 of BoundBuffers belongs to the array buffer binding and entry 1 to the element array
    // binding. Binding both again brings GL back in step with what the driver has recorded.
    gl.glBindBuffer(GL_ARRAY_BUFFER, BoundBuffers[0]);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, BoundBuffers[1]);
}

RefPtr<IBuffer> CCommonGLDriver::createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data,
                                              bool ownsData) {
    // Passes the driver itself, the data pointer and the ownership flag on to the new buffer,
    // which goes straight into a RefPtr so that the caller never holds it by a bare pointer.
    return RefPtr<IBuffer>(new CGLBuffer(this, type, usage, size, data, ownsData));
}

} // namespace quarra
