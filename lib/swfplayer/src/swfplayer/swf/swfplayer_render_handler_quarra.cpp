/*
 * Turns a movie's drawing calls into engine vertices, batches and render states. beginDisplay
 * saves the driver's state and sets its own, and endDisplay puts the saved one back. Between them
 * the shape and line draws combine the current matrix and styles into one shared scratch array,
 * while bitmap quads bring their own matrix and colour. Filled geometry is queued in the batcher,
 * which is flushed before a state change so that it is drawn under the state it was queued for.
 * Masks live both in the depth buffer and as triangle lists per nesting level, and filtered
 * characters pass through two off-screen bitmaps that swap roles.
 */
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/shape/MeshSet.h"
#include "swfplayer/swf/QuarraBitmapInfo.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace swfplayer {

using namespace quarra;

namespace {

// Vertices the scratch array starts with. It must stay at least kMaskChunk, because drawMaskLevel
// asks for this size and then writes up to 255 vertices.
constexpr int32_t kInitialScratch = 256;
// Off-screen targets made by the handler itself.
constexpr int32_t kOffscreenSize = 512;
// Mask triangles go to the batch in chunks of whole triangles.
constexpr int32_t kMaskChunk = 255;
// Added to maskZ by each beginSubmitMask and not taken off by disableMask. Three masks in one
// display reach about 0.003, and roughly a thousand reach the near end at 1.
constexpr float kMaskStep = 0.001f;

// a / b, or 0 where that is not a finite number (a display of no extent draws nothing visible
// instead of spreading infinities through the driver's matrices).
float ratio(float a, float b) {
    const float r = a / b;
    return std::isfinite(r) ? r : 0.0f;
}

bool sameAdditive(const float* a, const float* b) {
    // The comparison is negated so that a NaN on either side counts as different.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) < 1e-6f)) return false;
    return true;
}

// Cuts off the fraction instead of rounding: 0.5 times 255 is 127.5 and gives 127. The product has
// to fit a byte, so setFillColor passes multipliers from its clamped copy of the transform.
uint8_t scaled(float multiplier, uint8_t value) {
    return uint8_t(multiplier * float(value));
}

} // namespace

// The caller receives a new object, or null without a driver. Display, state and target methods
// use driver_ without testing it, so this check is what they depend on.
RenderHandler* createQuarraRenderHandler(const PlayerInitRecord& params) {
    if (!params.videoDriver) return nullptr;
    return new QuarraRenderHandler(params);
}

QuarraRenderHandler::QuarraRenderHandler(const PlayerInitRecord& params)
    : driver_(params.videoDriver), displayProjection_(), displayView_(), displayWorld_() {
    batcher_.init(driver_.get());

    // The streams are made for a single vertex. Each draw that uses them sets VertexCount to its
    // real count first.
    scratchStreams_ = CVertexStreams::allocateForAttributeCount(1, 1u << EVA_COLOR0);
    if (driver_) scratchBuffer_ = driver_->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
    // The streams are bound to the buffer object and not to its memory, so growScratch can swap
    // the array later without binding again.
    bindSwfVertexStreams(scratchStreams_.get(), scratchBuffer_.get());
    growScratch(kInitialScratch);

    // One alpha byte for each pixel of an 8 by 8 image. The array is static, so a description
    // pointing at it stays valid after the constructor returns.
    static const uint8_t kWhite[64] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    BitmapInfoDesc white;
    white.kind = BitmapInfoDesc::Alpha;
    white.width = white.height = white.textureWidth = white.textureHeight = 8;
    white.alphaData = kWhite;
    whiteBitmap_ = SwfPtr<QuarraBitmapInfo>(new QuarraBitmapInfo(driver_.get(), white));

    {
        // The database and the local renderer reference last for this block only, so the batcher
        // has to take what it needs inside loadTechniques. Without a driver it is called with
        // null.
        CColladaDatabase effects(kSwfEffectsFile);
        RefPtr<CMaterialRenderer> renderer;
        if (driver_) effects.createMaterialFromEffect(renderer, driver_.get(), kSwfEffectName);
        batcher_.loadTechniques(renderer.get());
    }
    // Plain colours and mask triangles are drawn with this texture, so it is made now instead of
    // waiting for a first draw.
    if (whiteBitmap_) batcher_.setWhiteTexture(whiteBitmap_->ensureTexture());
    maskClipper_ = createIntersectionContext();
    // A target given by the host is wrapped at its own size. Where none is given the bitmap stays
    // null and beginFilteredRender makes one when it is first needed.
    if (params.renderTargetA)
        offscreenA_ = SwfPtr<QuarraBitmapInfo>(createOffscreen(params.renderTargetA->getWidth(),
                                                               params.renderTargetA->getHeight(),
                                                               params.renderTargetA, params.renderTextureA));
    // A filter pass reads one bitmap while it writes the other, so one target must not fill both
    // places. If the host gives the same target twice, the second bitmap is made later at the size
    // of the first.
    if (params.renderTargetB && params.renderTargetB != params.renderTargetA)
        offscreenB_ = SwfPtr<QuarraBitmapInfo>(createOffscreen(params.renderTargetB->getWidth(),
                                                               params.renderTargetB->getHeight(),
                                                               params.renderTargetB, params.renderTextureB));
}

QuarraRenderHandler::~QuarraRenderHandler() {
    scratchStreams_ = nullptr;
    // This points at one of the two bitmaps released next, so it is cleared before them.
    offscreenSource_ = nullptr;
    offscreenA_ = nullptr;
    offscreenB_ = nullptr;
    if (whiteBitmap_) whiteBitmap_->releaseResources();
    whiteBitmap_ = nullptr;
    destroyIntersectionContext(maskClipper_);
    maskClipper_ = nullptr;
    // The scratch buffer owns the scratch array and frees it with itself.
    scratchBuffer_ = nullptr;
    scratch_ = nullptr;
}

BitmapInfo* QuarraRenderHandler::whiteBitmap() const {
    return whiteBitmap_.get();
}

BitmapInfo* QuarraRenderHandler::createBitmapInfo(const BitmapInfoDesc& desc) {
    return new QuarraBitmapInfo(driver_.get(), desc);
}

void QuarraRenderHandler::describeTexture(ITexture* texture, BitmapInfoDesc* out) {
    if (!out) return;
    *out = BitmapInfoDesc();
    // The description has been reset by now, so a null texture leaves an empty one and not the
    // values of an earlier use.
    if (!texture) return;
    out->kind = BitmapInfoDesc::EngineTexture;
    out->width = out->textureWidth = int32_t(texture->getWidth());
    out->height = out->textureHeight = int32_t(texture->getHeight());
    out->texture = texture;
}

// Makes room for count vertices and returns false if memory runs out, in which case the old array
// stays in use. The old contents are not copied, so a caller must grow before it writes. The array
// does not shrink: after a request for 302 vertices, one for 300 returns at once.
bool QuarraRenderHandler::growScratch(int32_t count) {
    if (count <= scratchCapacity_) return true;
    const size_t bytes = size_t(count) * sizeof(SwfVertex);
    uint8_t* block = new (std::nothrow) uint8_t[bytes];
    if (!block) return false;
    std::memset(block, 0, bytes);
    scratch_ = reinterpret_cast<SwfVertex*>(block);
    scratchCapacity_ = count;
    // The buffer takes the array and frees the one it held.
    if (scratchBuffer_) scratchBuffer_->setData(uint32_t(bytes), block, true);
    return true;
}

// --- display --------------------------------------------------------------------------------------

void QuarraRenderHandler::beginDisplay(SwfColor, int32_t viewportX, int32_t viewportY, int32_t viewportWidth,
                                       int32_t viewportHeight, float x0, float x1, float y0, float y1) {
    movieX0_ = x0;
    movieY0_ = y0;
    // The extents are kept without sign, while the view matrix below takes the signed differences;
    // the sign is what mirrors the picture.
    displayWidth_ = std::fabs(x1 - x0);
    displayHeight_ = std::fabs(y1 - y0);
    IVideoDriver* d = driver_.get();
    // Everything endDisplay puts back is read before the first change to it, so a new state change
    // made here needs its own saved value.
    savedProjection_ = d->getTransform(ETS_PROJECTION);
    savedView_ = d->getTransform(ETS_VIEW);
    savedWorld_ = d->getTransform(ETS_WORLD);
    IRenderTarget* target = d->getCurrentRenderTarget();
    if (target) savedViewport_ = target->getViewport();
    savedDriverFlag2_ = (d->getOptions() & EVDO_DYNAMIC_BATCHING) != 0;
    d->saveRenderState(savedRenderState_);

    viewport_[0] = viewportX;
    viewport_[1] = viewportY;
    // The viewport is stored as edges, not as sizes: x 10 with width 200 gives left 10 and right
    // 210. The copy in displayViewport_ keeps the full area while a filtered render narrows
    // viewport_.
    viewport_[2] = viewportX + viewportWidth;
    viewport_[3] = viewportY + viewportHeight;
    for (int i = 0; i < 4; ++i) displayViewport_[i] = viewport_[i];
    if (target) target->setViewport(rect(viewport_[0], viewport_[1], viewport_[2], viewport_[3]));

    batcher_.reset();
    d->setOption(EVDO_DYNAMIC_BATCHING, false);
    maskZ = 0;
    // Masks write with Less or Equal at a maskZ that rises with each mask, and a deeper mask
    // (and the enclosing one written again) must pass over what a shallower one wrote: depth
    // runs from 1 at maskZ -1 down to 0 at +1, from a buffer cleared to the far end. Both are
    // given back at the display's end.
    savedClearDepth_ = d->getClearDepth();
    d->getDepthRange(savedDepthRange_[0], savedDepthRange_[1]);
    d->setClearDepth(1.0f);
    d->setDepthRange(1.0f, 0.0f);
    // The clear has to follow setClearDepth, since it writes the value set there.
    d->clearBuffers(2);
    maskDepth = 0;
    // Empties levels left by a display that ended with a mask still in force; the level entries
    // themselves are kept for reuse.
    for (int32_t i = 0; i < maskLevels_.size(); ++i) maskLevels_[i].points.clear();

    // Negating z cancels the negation in the view matrix, so maskZ arrives unchanged at the depth
    // range. Negating y puts y0, which the view maps to -1, at +1, the top of the viewport.
    const float projection[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    displayProjection_ = matrix4(projection);
    d->setTransform(ETS_PROJECTION, displayProjection_);
    // Maps x0..x1 and y0..y1 onto -1..1. With x0 = 0 and x1 = 11000 the scale is 2/11000 and the
    // offset -1, so x = 5500 lands on 0. With x0 = 11000 and x1 = 0 the scale is negative and the
    // offset +1, so x = 0 lands on +1 instead of -1.
    const float view[16] = {ratio(2, x1 - x0), 0, 0, 0,
                            0, ratio(2, y1 - y0), 0, 0,
                            0, 0, -1, 0,
                            -ratio(x0 + x1, x1 - x0), -ratio(y0 + y1, y1 - y0), -0.0f, 1};
    displayView_ = matrix4(view);
    d->setTransform(ETS_VIEW, displayView_);
    // The movie's own matrices are applied to the vertices before they are queued, so the world
    // transform is the same for the whole display.
    displayWorld_ = matrix4();
    d->setTransform(ETS_WORLD, displayWorld_);
    displaying_ = true;
}

void QuarraRenderHandler::endDisplay() {
    if (!displaying_) return;
    // Queued geometry has to be drawn while the display's transforms, viewport and depth range are
    // still set.
    batcher_.flush();
    IVideoDriver* d = driver_.get();
    d->setTransform(ETS_PROJECTION, savedProjection_);
    d->setTransform(ETS_VIEW, savedView_);
    d->setTransform(ETS_WORLD, savedWorld_);
    // The viewport goes to whichever target is current, so pushes and pops of render targets must
    // balance within a display for it to reach the one it was read from.
    if (IRenderTarget* target = d->getCurrentRenderTarget()) target->setViewport(savedViewport_);
    d->setOption(EVDO_DYNAMIC_BATCHING, savedDriverFlag2_);
    d->restoreRenderState(savedRenderState_);
    d->setClearDepth(savedClearDepth_);
    d->setDepthRange(savedDepthRange_[0], savedDepthRange_[1]);
    displaying_ = false;
}

// Puts back the three transforms and nothing else: a viewport, material or depth range changed by
// the caller stays changed.
void QuarraRenderHandler::restoreTransforms() {
    driver_->setTransform(ETS_PROJECTION, displayProjection_);
    driver_->setTransform(ETS_VIEW, displayView_);
    driver_->setTransform(ETS_WORLD, displayWorld_);
}

// Guards the drawing and mask entry points. The message is logged for the first stray draw only,
// since a whole movie drawn outside a display would repeat it for each shape.
bool QuarraRenderHandler::inDisplay() {
    if (displaying_) return true;
    if (!outsideDisplayLogged_) {
        swf_log("render handler: draw outside a display ignored\n");
        outsideDisplayLogged_ = true;
    }
    return false;
}

bool QuarraRenderHandler::isVisible(const SwfRect& r) {
    // The test runs from 0 to the display's width and height, and touching an edge counts as
    // visible: with a width of 11000, xmin = 11000 is kept and 11001 is dropped. A NaN makes the
    // comparisons false, so such a rectangle is kept as well.
    return !(displayWidth_ < r.xmin || r.xmax < 0 || r.ymax < 0 || r.ymin > displayHeight_);
}

// --- modes --------------------------------------------------------------------------------------

void QuarraRenderHandler::setBlendMode(int32_t mode) {
    // While a mask is being submitted the mode must stay SDM_MASK, because captureMaskGeometry and
    // endSubmitMask recognise a mask by it.
    if (batcher_.currentMode == SDM_MASK) return;
    // Under a mask the depth state is taken off before the change and put back after it, so the
    // batch is flushed here even if the mode stays the same.
    if (maskDepth >= 1) {
        batcher_.flush();
        batcher_.setDepthState(0);
    }
    // Inside a filtered render normal drawing becomes SDM_OFFSCREEN, and other modes pass through.
    // Comparing with the translated mode keeps repeated requests for normal from each causing a
    // flush of their own.
    if (offscreenDepth >= 1 && mode == SDM_NORMAL) {
        mode = SDM_OFFSCREEN;
        if (batcher_.currentMode != SDM_OFFSCREEN) batcher_.flush();
    } else if (mode != batcher_.currentMode) {
        batcher_.flush();
    }
    batcher_.currentMode = mode;
    if (maskDepth >= 1) batcher_.setDepthState(3);
}

void QuarraRenderHandler::setDebugDrawMode(int32_t mode) {
    batcher_.debugMode = mode;
}

void QuarraRenderHandler::setBatchMode(int32_t mode, int32_t reserveVertices) {
    batcher_.mode = mode;
    if (reserveVertices > 0) batcher_.reserve(reserveVertices);
}

void QuarraRenderHandler::setGlyphContext(PlayerContext* context) {
    // The batcher holds its own copy of the pointer, so the two have to change together.
    glyphContext = context;
    batcher_.glyphContext = context;
}

void QuarraRenderHandler::resetState() {
    // A material set on the driver carries texture parameters of its own, so clearing the
    // batcher's textures alone would not be enough.
    driver_->setMaterial(nullptr, 255, nullptr);
    batcher_.clearTextures();
}

// --- styles -------------------------------------------------------------------------------------

void QuarraRenderHandler::disableFillStyle(int32_t index) {
    // There are two fill styles, and other indices are ignored. Mode 0 makes drawShape return
    // before it touches the batch.
    if (index == 0 || index == 1) fillStyles_[index].mode = 0;
}

void QuarraRenderHandler::setFillColor(int32_t index, const SwfColor& color) {
    if (index != 0 && index != 1) return;
    FillStyleState& s = fillStyles_[index];
    s.bitmap = whiteBitmap_.get();
    s.matrix.setIdentity();
    // The transform in force now is copied into the style. A later change of cxform_ shows only
    // after the style is set again.
    s.cxform = cxform_;
    s.cxform.clamp();
    // In each row m[i][0] multiplies and m[i][1] adds, in the order red, green, blue, alpha. With
    // multiplier 0.5, addition 40 and a red of 200, the vertex gets 100 and the batch adds 40/255,
    // which together make 140.
    s.additive = s.cxform.m[0][1] > 0 || s.cxform.m[1][1] > 0 || s.cxform.m[2][1] > 0 || s.cxform.m[3][1] > 0;
    if (s.additive) {
        // The batch adds the additions to every fragment, so the vertex takes only the
        // multipliers: with them in the vertex too they would count twice.
        s.color = {scaled(s.cxform.m[0][0], color.r), scaled(s.cxform.m[1][0], color.g),
                   scaled(s.cxform.m[2][0], color.b), scaled(s.cxform.m[3][0], color.a)};
    } else {
        s.color = cxform_.transformColor(color);
    }
    s.mode = 1;
}

void QuarraRenderHandler::setFillBitmap(int32_t index, BitmapInfo* bitmap, const SwfMatrix& matrix, bool clamp) {
    if (index != 0 && index != 1) return;
    FillStyleState& s = fillStyles_[index];
    // Fill modes are 0 for none, 1 for a plain colour, 2 for a repeated bitmap and 3 for a clamped
    // one; generateVertices picks texture wrapping and coordinates by them.
    s.mode = clamp ? 3 : 2;
    s.bitmap = bitmap;
    s.matrix = matrix;
    s.cxform = cxform_;
    s.cxform.clamp();
    // The colours come from the bitmap, so the vertex is white times the multipliers: 0.5 gives
    // 127. Additions go through applyAdditive, as for plain colours.
    s.color = {uint8_t(s.cxform.m[0][0] * 255), uint8_t(s.cxform.m[1][0] * 255), uint8_t(s.cxform.m[2][0] * 255),
               uint8_t(s.cxform.m[3][0] * 255)};
    s.additive = s.cxform.m[0][1] > 0 || s.cxform.m[1][1] > 0 || s.cxform.m[2][1] > 0 || s.cxform.m[3][1] > 0;
}

void QuarraRenderHandler::setLineColor(const SwfColor& color) {
    lineStyle_.mode = 1;
    lineStyle_.color = cxform_.transformColor(color);
}

float QuarraRenderHandler::lineWidthPixels() const {
    // Adds the lengths of the matrix rows; the 0.5 below makes that their average, and 20 twips
    // make a pixel. At a scale of 2 both ways, a 40 twip line gives 40 * 4 * 0.5 / 20 = 4 pixels.
    // Results under one pixel, and NaN, become 1.
    const float scale = std::sqrt(matrix_.a * matrix_.a + matrix_.b * matrix_.b) +
                        std::sqrt(matrix_.c * matrix_.c + matrix_.d * matrix_.d);
    const float w = lineWidth_ * scale * 0.5f / 20.0f;
    return w > 1.0f ? w : 1.0f;
}

// --- drawing ------------------------------------------------------------------------------------

void QuarraRenderHandler::applyAdditive(const FillStyleState* style) {
    // The added colour is a state of the whole batch, not of a vertex, so a change flushes what is
    // queued and an equal colour returns early to keep the batch together. Additions on the 0 to
    // 255 scale are passed as fractions: 51 becomes 0.2. A null style switches the addition off.
    if (style && style->additive) {
        const float wanted[4] = {style->cxform.m[0][1] / 255.0f, style->cxform.m[1][1] / 255.0f,
                                 style->cxform.m[2][1] / 255.0f, style->cxform.m[3][1] / 255.0f};
        if (batcher_.isAdditiveOn() && sameAdditive(batcher_.getAdditiveColor(), wanted)) return;
        batcher_.flush();
        batcher_.setAdditive(true, wanted);
    } else if (batcher_.isAdditiveOn()) {
        batcher_.flush();
        batcher_.setAdditive(false, nullptr);
    }
}

void QuarraRenderHandler::generateVertices(const FillStyleState& style, float z, const float* points,
                                           int32_t count) {
    // Fills scratch_ and also sets the batcher's additive colour and texture, so the caller must
    // have grown the scratch to count and should queue the vertices straight afterwards. The
    // additive colour comes first because changing it may flush.
    applyAdditive(&style);
    if (style.mode < 1 || style.mode > 3) return;
    ITexture* texture = style.bitmap ? style.bitmap->ensureTexture() : nullptr;
    batcher_.setTexture(texture);
    if (texture && style.mode != 1) {
        // Wrapping is a property of the texture, which other fills and drawBitmap may have set
        // differently, so it is set again for each use.
        const uint32_t wrap = style.mode == 2 ? ETW_REPEAT : ETW_CLAMP_TO_EDGE;
        for (uint32_t axis = 0; axis < 3; ++axis) texture->setWrap(axis, wrap);
    }
    const SwfMatrix& m = matrix_;
    const SwfMatrix& t = style.matrix;
    // The style's matrix takes shape positions to bitmap pixels, and these factors take pixels to
    // texture coordinates: with a width of 200 and a U scale of 1, pixel 50 gives 0.25. For a
    // bitmap without a size they stay 0, which avoids a division by zero.
    float us = 0, vs = 0;
    if (style.mode != 1 && style.bitmap && style.bitmap->getWidth() > 0 && style.bitmap->getHeight() > 0) {
        us = style.bitmap->getUScale() / float(style.bitmap->getWidth());
        vs = style.bitmap->getVScale() / float(style.bitmap->getHeight());
    }
    for (int32_t i = 0; i < count; ++i) {
        const float x = points[2 * i], y = points[2 * i + 1];
        SwfVertex& v = scratch_[i];
        // The row (a, b, tx) gives x and (c, d, ty) gives y. With a = 2, b = 0 and tx = 100, a
        // point at x = 30 lands on 160.
        v.x = m.a * x + m.b * y + m.tx;
        v.y = m.c * x + m.d * y + m.ty;
        v.z = z;
        v.r = style.color.r;
        v.g = style.color.g;
        v.b = style.color.b;
        v.a = style.color.a;
        if (style.mode == 1) {
            v.u = v.v = 0;
        } else {
            v.u = (t.a * x + t.b * y + t.tx) * us;
            v.v = (t.c * x + t.d * y + t.ty) * vs;
        }
    }
}

void QuarraRenderHandler::drawShape(const float* points, int32_t count, const uint16_t* indices, int32_t indexCount,
                                    int32_t primitiveType) {
    if (!inDisplay() || !points || count <= 0) return;
    const FillStyleState& style = fillStyles_[0];
    // A disabled style has no vertices to give; the scratch would still hold an earlier draw's.
    if (style.mode < 1 || style.mode > 3) return;
    // With alpha multiplied by 0 and nothing added, the shape is fully transparent whatever its
    // colours, so no vertices are made.
    if (style.cxform.m[3][0] == 0 && style.cxform.m[3][1] == 0) return;
    if (!growScratch(count + 2)) return;
    generateVertices(style, maskZ, points, count);
    // The 3D projection hook leaves positions as they are while the 3D stack is in use.
    scratchStreams_->VertexCount = uint32_t(count);
    // For the outermost mask this records the triangles and returns false, so they go on to the
    // batch. For a deeper mask it returns true: the raw triangles must not reach the depth buffer,
    // only their clipped form.
    if (maskDepth >= 1 && captureMaskGeometry(scratch_, count, indices, indexCount, primitiveType)) return;
    // The primitive type is not passed along with indices, so indexed geometry is taken as
    // separate triangles.
    if (indices && indexCount > 0)
        batcher_.appendIndexed(scratch_, count, indices, indexCount);
    else
        batcher_.appendArrays(scratchStreams_.get(), primitiveType);
}

void QuarraRenderHandler::drawMeshStrip(const float* points, int32_t count) {
    drawShape(points, count, nullptr, 0, SWF_TRIANGLE_STRIP);
}

void QuarraRenderHandler::drawTriangles(const float* points, const uint8_t*, int32_t count, const uint16_t* indices,
                                        int32_t indexCount) {
    drawShape(points, count, indices, indexCount, SWF_TRIANGLE_LIST);
}

void QuarraRenderHandler::drawLineStrip(const float* points, int32_t count) {
    if (!inDisplay() || !points || count <= 0) return;
    // Lines skip the batch and go straight to the driver, so fills queued earlier must be drawn
    // first or they would end up on top.
    batcher_.flush();
    TechniqueEntry& entry = batcher_.entryFor(batcher_.currentMode);
    CMaterial* material = entry.material.get();
    const float width = lineWidthPixels();
    if (material) {
        CMaterialRenderer* renderer = material->getRenderer();
        const uint8_t technique = material->getTechnique();
        if (const SRenderPass* pass = renderer->getPass(technique, 0)) {
            // The line width is part of the pass's render state, so the state is copied, changed
            // and written back as a whole. It stays in the renderer until the next line sets its
            // own.
            SRenderState state = pass->RenderState;
            state.LineWidth = width;
            renderer->setPassRenderState(technique, 0, state);
        }
        ITexture* white = batcher_.getWhiteTexture();
        material->setParameterTexture(entry.textureParam, 0, white);
        // The line colour already holds the colour transform; the white texture is alpha only.
        material->setParameterCvtFloat4(entry.channelParam, 0, vector4d(1, 1, 1, 0));
        material->setParameterCvtFloat4(entry.additiveParam, 0, vector4d(0, 0, 0, 0));
    }
    driver_->setMaterial(material, material ? material->getTechnique() : 255, nullptr);
    if (!growScratch(count)) return;
    const SwfMatrix& m = matrix_;
    for (int32_t i = 0; i < count; ++i) {
        const float x = points[2 * i], y = points[2 * i + 1];
        SwfVertex& v = scratch_[i];
        v.u = v.v = 0;
        v.r = lineStyle_.color.r;
        v.g = lineStyle_.color.g;
        v.b = lineStyle_.color.b;
        v.a = lineStyle_.color.a;
        v.x = m.a * x + m.b * y + m.tx;
        v.y = m.c * x + m.d * y + m.ty;
        v.z = maskZ;
    }
    scratchStreams_->VertexCount = uint32_t(count);
    SPrimitiveDescription d;
    // No index buffer is used: the driver reads count vertices in order, and five points make four
    // joined lines.
    d.IndexCount = uint32_t(count);
    d.EndVertex = uint32_t(count);
    d.IndexType = EIT_NONE;
    d.PrimitiveType = SWF_LINE_STRIP;
    driver_->drawPrimitives(scratchStreams_.get(), d);
}

void QuarraRenderHandler::snapQuadToPixels(float c[8]) const {
    // Gives the distance from x back to the whole pixel at or below it, in twips. At a pixelScale
    // of 1, x = 50 is 2.5 pixels and gives -10, and x = 265 is 13.25 pixels and gives -5.
    auto shift = [this](float x) { return std::floor(pixelScale * x / 20.0f) / pixelScale * 20.0f - x; };
    const float s0 = shift(c[0]), s3 = shift(c[6]);
    // The smaller of the shifts at two opposite corners moves all four x values, so the quad keeps
    // its width: with the numbers above, 50 and 265 become 45 and 260. The y values are left
    // alone.
    const float s = std::fabs(s0) < std::fabs(s3) ? s0 : s3;
    // A pixelScale of 0 divides zero by zero above, and the quad then stays where it was.
    if (!std::isfinite(s)) return;
    for (int i = 0; i < 8; i += 2) c[i] += s;
}

void QuarraRenderHandler::drawBitmap(const SwfMatrix& m, BitmapInfo* bitmap, const SwfRect& coords,
                                     const SwfRect& uv, SwfColor color) {
    if (!inDisplay() || !bitmap) return;
    float c[8];
    m.transformPoint(coords.xmin, coords.ymin, &c[0], &c[1]);
    m.transformPoint(coords.xmax, coords.ymin, &c[2], &c[3]);
    m.transformPoint(coords.xmin, coords.ymax, &c[4], &c[5]);
    // The fourth corner completes the parallelogram without another transform: (0, 0), (100, 0)
    // and (0, 50) give (100, 50). The order is the two ymin corners, then the two ymax ones, and
    // the texture coordinates below follow it.
    c[6] = c[2] + c[4] - c[0];
    c[7] = c[3] + c[5] - c[1];
    if (snapToPixels) snapQuadToPixels(c);
    // The colour is used as given: an additive colour left on by an earlier fill must not tint
    // the quad.
    applyAdditive(nullptr);
    // A bitmap without a texture (an image file no loader took) draws nothing rather than a
    // white quad.
    ITexture* texture = bitmap->ensureTexture();
    if (!texture) return;
    for (uint32_t axis = 0; axis < 3; ++axis) texture->setWrap(axis, ETW_CLAMP);
    batcher_.setTexture(texture);
    SwfVertex quad[4];
    const float us[4] = {uv.xmin, uv.xmax, uv.xmin, uv.xmax};
    const float vs[4] = {uv.ymin, uv.ymin, uv.ymax, uv.ymax};
    for (int i = 0; i < 4; ++i) {
        quad[i].u = us[i];
        quad[i].v = vs[i];
        quad[i].r = color.r;
        quad[i].g = color.g;
        quad[i].b = color.b;
        quad[i].a = color.a;
        quad[i].x = c[2 * i];
        quad[i].y = c[2 * i + 1];
        quad[i].z = maskZ;
    }
    // The two triangles share the edge from 1 to 2 and wind in opposite directions, so the quad
    // depends on neither winding being culled.
    static const uint16_t kQuadIndices[6] = {0, 1, 2, 1, 2, 3};
    if (maskDepth >= 1 && captureMaskGeometry(quad, 4, kQuadIndices, 6, SWF_TRIANGLE_LIST)) return;
    batcher_.appendIndexed(quad, 4, kQuadIndices, 6);
}

// --- masks --------------------------------------------------------------------------------------

void QuarraRenderHandler::beginSubmitMask() {
    if (!inDisplay()) return;
    // Content queued before the mask has to be drawn with its own mode and depth state before both
    // change.
    batcher_.flush();
    batcher_.currentMode = SDM_MASK;
    ++maskDepth;
    maskZ += kMaskStep;
    if (maskLevels_.size() < maskDepth && !maskLevels_.resize(maskDepth)) {
        // Without a level the mask cannot be kept: nothing shows through it.
        swf_log("render handler: no memory for mask level %d\n", int(maskDepth));
    }
    // A level is reused by later masks at the same depth, so it must start empty.
    if (maskLevels_.size() >= maskDepth) maskLevels_[maskDepth - 1].points.clear();
    batcher_.setDepthState(2);
}

bool QuarraRenderHandler::captureMaskGeometry(const SwfVertex* v, int32_t count, const uint16_t* indices,
                                              int32_t indexCount, int32_t primitiveType) {
    // True tells the caller that the geometry is dealt with and must not be queued. Positions
    // arrive already transformed, so masks drawn under different matrices can be compared
    // directly.
    if (maskDepth < 1 || batcher_.currentMode != SDM_MASK || count <= 2 || !v) return false;
    // There is no storage for this level, so the geometry is swallowed and the mask stays empty.
    if (maskLevels_.size() < maskDepth) return true;
    // The outermost mask's triangles go into its level as they are (and are drawn normally, into
    // the depth buffer); a deeper mask's are gathered aside to be clipped by the enclosing one.
    PointList& level = maskLevels_[maskDepth - 1].points;
    PointList& captured = maskDepth == 1 ? level : capturedPoints_;
    // Each draw of a deeper mask is clipped on its own and its result added to the level, so
    // triangles of the draw before must not be clipped again.
    if (maskDepth > 1) captured.clear();
    auto add = [&](int32_t i) { captured.pushBack(v[i].x, v[i].y); };
    if (primitiveType == SWF_TRIANGLE_STRIP && !indices) {
        // A strip is written out as separate triangles: five vertices give 0 1 2, 1 2 3 and 2 3 4.
        // Their winding alternates, as it does in the strip.
        for (int32_t i = 2; i < count; ++i) {
            add(i - 2);
            add(i - 1);
            add(i);
        }
    } else if (indices && indexCount > 0) {
        for (int32_t i = 0; i + 2 < indexCount; i += 3) {
            // A triangle with an index beyond the vertices is left out whole, so the list stays in
            // groups of three.
            if (indices[i] >= count || indices[i + 1] >= count || indices[i + 2] >= count) continue;
            add(indices[i]);
            add(indices[i + 1]);
            add(indices[i + 2]);
        }
    } else {
        for (int32_t i = 0; i + 2 < count; i += 3) {
            add(i);
            add(i + 1);
            add(i + 2);
        }
    }
    if (maskDepth == 1) return false;
    const PointList& enclosing = maskLevels_[maskDepth - 2].points;
    // Each new triangle is intersected with each one of the enclosing level, so 10 triangles
    // inside a mask of 20 take 200 intersections. That level was itself clipped by its own
    // enclosing mask, so one step back is enough at any depth.
    for (int32_t t = 0; t + 3 <= captured.size(); t += 3) {
        const float* a = captured.data() + 2 * t;
        for (int32_t u = 0; u + 3 <= enclosing.size(); u += 3) {
            const float* b = enclosing.data() + 2 * u;
            intersectTriangles(maskClipper_, a, b, &intersection_);
            // This size counts floats, two to a point, whereas the size of a PointList counts
            // points.
            const int32_t n = intersection_.size() / 2;
            const float* p = intersection_.data();
            // The outline is read in strip order: five points give three triangles, added as nine
            // points. With fewer than three points there is no overlap and nothing is added.
            for (int32_t i = 2; i < n; ++i) {
                level.pushBack(p[2 * (i - 2)], p[2 * (i - 2) + 1]);
                level.pushBack(p[2 * (i - 1)], p[2 * (i - 1) + 1]);
                level.pushBack(p[2 * i], p[2 * i + 1]);
            }
        }
    }
    return true;
}

void QuarraRenderHandler::drawMaskLevel(const MaskLevel& level) {
    ITexture* white = batcher_.getWhiteTexture();
    if (batcher_.getTexture() != white) batcher_.setTexture(white);
    if (!growScratch(kInitialScratch)) return;
    // Leaves out points that do not make a full triangle: of 10 points, 9 are drawn.
    const int32_t total = level.points.size() - level.points.size() % 3;
    const float* p = level.points.data();
    // Chunks of whole triangles, so that a flush between two of them splits none.
    for (int32_t start = 0; start < total; start += kMaskChunk) {
        // A level of 600 points goes out as 255, 255 and 90.
        const int32_t n = total - start < kMaskChunk ? total - start : kMaskChunk;
        for (int32_t i = 0; i < n; ++i) {
            SwfVertex& v = scratch_[i];
            v.u = v.v = 0;
            v.r = v.g = v.b = v.a = 255;
            v.x = p[2 * (start + i)];
            v.y = p[2 * (start + i) + 1];
            // The current maskZ is used, not the one the level was captured at, so a level drawn
            // again by disableMask lies above what deeper masks wrote.
            v.z = maskZ;
        }
        // The next chunk overwrites the scratch array, so this relies on the batcher having taken
        // its vertices by the time the call returns.
        batcher_.appendArrays(scratch_, n, SWF_TRIANGLE_LIST);
    }
    batcher_.flush();
}

void QuarraRenderHandler::endSubmitMask() {
    if (maskDepth < 1 || batcher_.currentMode != SDM_MASK) {
        swf_log("render handler: end of a mask that was not begun ignored\n");
        return;
    }
    // A deeper mask has put nothing into the batch so far; its clipped triangles are drawn here in
    // one go. Those of the outermost mask are already queued, and the flush below draws them.
    if (maskDepth >= 2 && maskLevels_.size() >= maskDepth) drawMaskLevel(maskLevels_[maskDepth - 1]);
    batcher_.flush();
    batcher_.currentMode = SDM_NORMAL;
    // From here on content is tested against the depth the mask wrote, until disableMask or the
    // next mask.
    batcher_.setDepthState(3);
}

void QuarraRenderHandler::disableMask() {
    if (maskDepth < 1) {
        swf_log("render handler: disableMask without a mask ignored\n");
        return;
    }
    // Content queued under the ending mask must be drawn while its depth test is still set.
    batcher_.flush();
    --maskDepth;
    batcher_.setDepthState(0);
    // After the decrement maskDepth is the index of the level that just ended: going from depth 2
    // to 1, entry 1 is the second level.
    if (maskLevels_.size() > maskDepth) maskLevels_[maskDepth].points.clear();
    if (maskDepth >= 1 && maskLevels_.size() >= maskDepth) {
        // maskZ stays where it is: the enclosing mask is written again at the highest value, and
        // content is tested against that.
        batcher_.setDepthState(2);
        drawMaskLevel(maskLevels_[maskDepth - 1]);
        batcher_.setDepthState(3);
    }
}

// --- off-screen drawing and filters -------------------------------------------------------------

QuarraBitmapInfo* QuarraRenderHandler::createOffscreen(int32_t width, int32_t height, IRenderTarget* target,
                                                       ITexture* texture) {
    // Null for target and texture leaves it to the bitmap to make its own. The caller owns the
    // result.
    BitmapInfoDesc desc;
    desc.kind = BitmapInfoDesc::RenderTarget;
    desc.width = desc.textureWidth = width;
    desc.height = desc.textureHeight = height;
    desc.renderTarget = target;
    desc.texture = texture;
    QuarraBitmapInfo* bitmap = new QuarraBitmapInfo(driver_.get(), desc);
    // Filter passes sample between texels.
    if (bitmap) {
        bitmap->setMinFilter(ETFT_LINEAR);
        bitmap->setMagFilter(ETFT_LINEAR);
    }
    return bitmap;
}

void QuarraRenderHandler::clearTarget(uint32_t buffers) {
    // A clear writes only the channels the last pass left writable, and a mask's pass leaves
    // none: the target would keep the image of the filters before.
    bool red, green, blue, alpha;
    driver_->getColorMask(red, green, blue, alpha);
    driver_->setColorMask(true, true, true, true);
    driver_->clearBuffers(buffers);
    driver_->setColorMask(red, green, blue, alpha);
}

void QuarraRenderHandler::applyViewport() {
    // The viewport belongs to the target, so it has to be set again after each push.
    if (IRenderTarget* target = driver_->getCurrentRenderTarget())
        target->setViewport(rect(viewport_[0], viewport_[1], viewport_[2], viewport_[3]));
}

void QuarraRenderHandler::setRenderTarget(BitmapInfo* bitmap) {
    if (!bitmap) {
        // The last remaining target is the one the host draws to, so it is not popped.
        if (driver_->getRenderTargetCount() <= 1) {
            swf_log("render handler: no render target to remove\n");
            return;
        }
        driver_->popRenderTarget();
        return;
    }
    if (bitmap->getKind() != BitmapInfoDesc::RenderTarget) {
        swf_log("render handler: bitmap of kind %d is no render target\n", int(bitmap->getKind()));
        return;
    }
    // The cast rests on the kind tested above and on the bitmap having come from createBitmapInfo.
    // The batch is not flushed here, so a caller flushes first if queued geometry belongs to the
    // earlier target.
    IRenderTarget* target = static_cast<QuarraBitmapInfo*>(bitmap)->getRenderTarget();
    if (target) driver_->pushRenderTarget(RefPtr<IRenderTarget>(target));
}

void QuarraRenderHandler::beginFilteredRender() {
    if (!inDisplay()) return;
    // Nested filtered renders are only counted. An inner character is drawn into the outer one's
    // image, and its own filters are not run.
    if (++offscreenDepth != 1) return;
    batcher_.flush();
    batcher_.currentMode = SDM_OFFSCREEN;
    if (!offscreenA_) offscreenA_ = SwfPtr<QuarraBitmapInfo>(createOffscreen(kOffscreenSize, kOffscreenSize, nullptr, nullptr));
    // The second bitmap takes the first one's size, because applyFilterPass works out texture
    // coordinates from the first whichever of them it reads.
    if (!offscreenB_ && offscreenA_)
        offscreenB_ = SwfPtr<QuarraBitmapInfo>(
            createOffscreen(offscreenA_->getWidth(), offscreenA_->getHeight(), nullptr, nullptr));
    IRenderTarget* target = offscreenA_ ? offscreenA_->getRenderTarget() : nullptr;
    if (!target || !offscreenB_ || !offscreenB_->getRenderTarget()) {
        // Without the targets the character is drawn as it is, straight onto the screen.
        swf_log("render handler: no off-screen targets, filters are not drawn\n");
        return;
    }
    // A viewport larger than the bitmap is narrowed to fit: 0 to 800 on a 512 wide target becomes
    // 0 to 512. The view matrix still maps the whole movie onto it, so the image is drawn smaller,
    // not cut off.
    if (offscreenA_->getWidth() < viewport_[2] - viewport_[0]) viewport_[2] = viewport_[0] + offscreenA_->getWidth();
    if (offscreenA_->getHeight() < viewport_[3] - viewport_[1]) viewport_[3] = viewport_[1] + offscreenA_->getHeight();
    offscreenSource_ = offscreenA_.get();
    // Tells endFilteredRender that a target was pushed and has to be popped.
    offscreenDrawing_ = true;
    savedClearColor_ = driver_->getClearColor();
    // Transparent black, so that places the character does not cover stay empty when the image is
    // copied back. The filter passes clear with it too.
    driver_->setClearColor(color(0, 0, 0, 0));
    driver_->pushRenderTarget(RefPtr<IRenderTarget>(target));
    applyViewport();
    clearTarget(3);
}

void QuarraRenderHandler::applyFilterPass(bool toTarget) {
    QuarraBitmapInfo* source = offscreenSource_;
    // Each pass reads the image the last one wrote and writes the other bitmap. With two filter
    // passes the image goes from A to B and back to A, and the final copy reads A.
    QuarraBitmapInfo* target = source == offscreenA_.get() ? offscreenB_.get() : offscreenA_.get();
    if (!source || !target) return;
    if (toTarget) {
        driver_->pushRenderTarget(RefPtr<IRenderTarget>(target->getRenderTarget()));
        applyViewport();
        // Passes blend over what the target holds; an earlier frame's image must not show.
        clearTarget(1);
    }
    // The share of the bitmap the narrowed viewport covers: 400 pixels of 512 give 0.78125.
    // Sampling beyond it would bring in the unused border.
    const float u = float(viewport_[2] - viewport_[0]) / float(offscreenA_->getWidth());
    const float v = float(viewport_[3] - viewport_[1]) / float(offscreenA_->getHeight());
    SwfVertex quad[4];
    // The quad spans the movie rectangle in twips, which the view matrix maps onto the full
    // viewport of whichever target is current.
    const float xs[4] = {movieX0_, movieX0_ + displayWidth_, movieX0_, movieX0_ + displayWidth_};
    const float ys[4] = {movieY0_, movieY0_, movieY0_ + displayHeight_, movieY0_ + displayHeight_};
    const float us[4] = {0, u, 0, u};
    const float vs[4] = {0, 0, v, v};
    for (int i = 0; i < 4; ++i) {
        quad[i].u = us[i];
        quad[i].v = vs[i];
        quad[i].r = quad[i].g = quad[i].b = quad[i].a = 255;
        quad[i].x = xs[i];
        quad[i].y = ys[i];
        // Onto the screen at the mask depth, which content is tested against.
        quad[i].z = toTarget ? 0 : maskZ;
    }
    ITexture* texture = source->ensureTexture();
    if (texture)
        for (uint32_t axis = 0; axis < 3; ++axis) texture->setWrap(axis, ETW_CLAMP);
    batcher_.setTexture(texture);
    applyAdditive(nullptr);
    static const uint16_t kQuadIndices[6] = {0, 1, 2, 1, 2, 3};
    batcher_.appendIndexed(quad, 4, kQuadIndices, 6);
    // The quad has to be drawn before the target is popped, and before the caller sets the mode
    // and parameters of the next pass.
    batcher_.flush();
    if (toTarget) driver_->popRenderTarget();
    offscreenSource_ = target;
}

void QuarraRenderHandler::endFilteredRender(const void* filters) {
    if (offscreenDepth < 1) {
        swf_log("render handler: endFilteredRender without a begin ignored\n");
        return;
    }
    // Only the end that matches the outermost begin runs the filters; inner ones just count down.
    if (--offscreenDepth != 0) return;
    if (!offscreenDrawing_) {
        // The begin found no targets and drew straight onto the screen.
        batcher_.currentMode = SDM_NORMAL;
        return;
    }
    // The character's last geometry belongs in the off-screen image, so it is flushed before the
    // target is popped.
    batcher_.flush();
    driver_->popRenderTarget();
    // The batch is empty from here on (every pass is flushed as it is drawn), so the passes
    // change modes without flushing.
    const CharacterEffect* effect = static_cast<const CharacterEffect*>(filters);
    const int32_t count = effect ? effect->filters.size() : 0;
    // Filters run in list order, each on the result of the one before; types other than colour
    // matrix and blur are passed over.
    for (int32_t i = 0; i < count; ++i) {
        const FilterRecord& f = effect->filters[i];
        if (f.type == FilterRecord::COLOR_MATRIX) {
            std::memcpy(batcher_.colorMatrix, f.matrix, sizeof batcher_.colorMatrix);
            batcher_.colorMatrixIdentity = false;
            std::memcpy(batcher_.colorOffsets, f.adders, sizeof batcher_.colorOffsets);
            batcher_.currentMode = SDM_COLOR_MATRIX;
            applyFilterPass(true);
        } else if (f.type == FilterRecord::BLUR) {
            // Turns a blur width into the size the blur passes take: 10 gives (10 - 1) / 4.5 = 2,
            // and widths of 1 or less give 0.
            auto size = [](float blur) { return float(std::max(double((blur - 1.0f) / 4.5f), 0.0)); };
            // Blur is split into a horizontal and a vertical pass, and a direction of width 1 or
            // less is skipped if the other has run. With blurX at 1 or less the vertical pass runs
            // whatever blurY is, with size 0 if that is small too.
            if (f.blurX > 1) {
                batcher_.blurSize = size(f.blurX);
                batcher_.currentMode = SDM_BLUR_H;
                applyFilterPass(true);
                if (f.blurY > 1) {
                    batcher_.blurSize = size(f.blurY);
                    batcher_.currentMode = SDM_BLUR_V;
                    applyFilterPass(true);
                }
            } else {
                batcher_.blurSize = size(f.blurY);
                batcher_.currentMode = SDM_BLUR_V;
                applyFilterPass(true);
            }
        }
    }
    // The screen kept the display's viewport; the copy stretches the clamped image over it,
    // clipped by the masks in force like any other content.
    batcher_.currentMode = SDM_OFFSCREEN_COPY;
    if (maskDepth >= 1) batcher_.setDepthState(3);
    applyFilterPass(false);
    if (maskDepth >= 1) batcher_.setDepthState(0);
    batcher_.currentMode = SDM_NORMAL;
    driver_->setClearColor(savedClearColor_);
    // Undoes the narrowing from beginFilteredRender, so that the next filtered render starts from
    // the full viewport.
    for (int i = 0; i < 4; ++i) viewport_[i] = displayViewport_[i];
    applyViewport();
    offscreenDrawing_ = false;
}

} // namespace swfplayer
