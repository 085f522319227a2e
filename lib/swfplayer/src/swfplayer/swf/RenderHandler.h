#pragma once
// The drawing interface every character of a movie goes through: shapes hand it tessellated
// strips and lists, text and bitmaps textured quads, the display list brackets masks with it and
// the root movie opens and closes each frame with it. Positions are twips; each draw uses the
// current matrix, colour transform and styles.
//
// Operations keep the order of the drawing interface's table; the unnamed slots are kept so
// that the order stays as it is. Operations whose bodies are the engine handler's have empty
// bodies here, so that recording handlers in tests override only what they look at.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace quarra {
class ITexture;
} // namespace quarra

namespace swfplayer {

class BitmapInfo;
class DisplayCharacter;
class PlayerContext;
struct BitmapInfoDesc;

class RenderHandler : public SwfAllocated {
public:
    RenderHandler() = default;
    RenderHandler(const RenderHandler&) = delete;
    RenderHandler& operator=(const RenderHandler&) = delete;
    virtual ~RenderHandler();

    virtual BitmapInfo* createBitmapInfo(const BitmapInfoDesc&) { return nullptr; }
    // A description of an engine texture (the texture is counted by the description's user).
    virtual void describeTexture(quarra::ITexture*, BitmapInfoDesc*) {}
    // Opens a frame: the viewport in pixels and the movie rectangle (twips) fitted to it.
    // x1 < x0 mirrors the display.
    virtual void beginDisplay(SwfColor /*background*/, int32_t /*viewportX*/, int32_t /*viewportY*/,
                              int32_t /*viewportWidth*/, int32_t /*viewportHeight*/, float /*x0*/, float /*x1*/,
                              float /*y0*/, float /*y1*/) {}
    virtual void endDisplay() {}
    virtual void beginFilteredRender() {}
    virtual void endFilteredRender(const void* /*filters*/) {}
    // A blend mode of the movie format (0 to 14), or one of the handler's own drawing modes.
    virtual void setBlendMode(int32_t) {}
    virtual void setRenderTarget(BitmapInfo*) {}
    virtual void reservedSlot9() {}
    virtual void reservedSlot10() {}
    // 0 normal; 1 every batch white and blended; other values outlines.
    virtual void setDebugDrawMode(int32_t) {}
    virtual void setBatchMode(int32_t /*mode*/, int32_t /*reserveVertices*/) {}
    // The context whose glyph caches are brought up to date before each draw, or null.
    virtual void setGlyphContext(PlayerContext*) {}
    virtual void setMatrix(const SwfMatrix&) {}
    virtual void setColorTransform(const SwfCxform&) {}
    // The 3D stacks: a 4x4 matrix (16 floats) with the character it was pushed for, or null.
    virtual void push3DTransform(const float* matrix, DisplayCharacter* id);
    virtual void pop3DTransform();
    // fieldOfView in degrees, size in twips; both 3D stacks are emptied.
    virtual void setPerspective(float fieldOfView, const int32_t size[2]);
    // Points are (x, y) pairs in twips.
    virtual void drawMeshStrip(const float* /*points*/, int32_t /*count*/) {}
    virtual void drawTriangles(const float* /*points*/, const uint8_t* /*edgeAlpha*/, int32_t /*count*/,
                               const uint16_t* /*indices*/, int32_t /*indexCount*/) {}
    virtual void drawLineStrip(const float* /*points*/, int32_t /*count*/) {}
    virtual void drawGlyphBatch(const void* /*batch*/, const void* /*field*/) {}
    virtual void disableFillStyle(int32_t /*index*/) {}
    virtual void setFillColor(int32_t /*index*/, const SwfColor&) {}
    virtual void setFillBitmap(int32_t /*index*/, BitmapInfo*, const SwfMatrix&, bool /*clamp*/) {}
    virtual void disableLineStyle() {}
    virtual void setLineColor(const SwfColor&) {}
    virtual void setLineWidth(float /*twips*/) {}
    virtual void drawBitmap(const SwfMatrix&, BitmapInfo*, const SwfRect& /*coords*/, const SwfRect& /*uv*/,
                            SwfColor) {}
    // A mask is drawn between beginSubmitMask and endSubmitMask; what follows is clipped to it
    // until disableMask.
    virtual void beginSubmitMask() {}
    virtual void endSubmitMask() {}
    virtual void disableMask() {}
    virtual void flush() {}
    virtual void reservedSlot35() {}
    virtual void reservedSlot36() {}
    // False when the rectangle (twips) lies wholly outside the display's extents.
    virtual bool isVisible(const SwfRect&) { return true; }
    // Called once right after creation.
    virtual void initialize() {}
    // Lets go of every texture a movie left bound.
    virtual void resetState() {}
    virtual void reservedSlot40() {}
    // 0 and 2 keep the axes, 1 and 3 swap them.
    virtual int32_t getOrientation() { return 0; }
    virtual void flushBatch() {}
    // Puts the display's transforms back after a caller drew engine content of its own.
    virtual void restoreTransforms() {}

    // Snap bitmap quads (and so glyphs) to whole pixels.
    bool snapToPixels = true;
    float focalLength = 1000;
    float fieldOfView = 90;
    float cosHalfFieldOfView = 1.0f;
    int32_t movieWidth = 0;
    int32_t movieHeight = 0;
    // The top entries are read directly by clips that build on an enclosing 3D transform.
    SwfArray<SwfMatrix4> transform3DStack;
    SwfArray<DisplayCharacter*> id3DStack;
    // Pixels per movie pixel of the current display.
    float pixelScale = 1.0f;
    PlayerContext* glyphContext = nullptr;
};

// The process-wide render handler, or null.
RenderHandler* swf_get_render_handler();
void swf_set_render_handler(RenderHandler* handler);

} // namespace swfplayer
