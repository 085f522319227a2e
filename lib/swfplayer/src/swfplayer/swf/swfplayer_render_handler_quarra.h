#pragma once
// The render handler on the engine: keeps the player's current matrix, colour transform and
// styles, turns points into SwfVertex records and lets the draw batcher hand them to the video
// driver with the materials of the player's effects file.
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/swf/DrawBatcher.h"
#include "swfplayer/swf/RenderHandler.h"

#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Geometry.h"
#include "quarra/video/IVideoDriver.h"

namespace swfplayer {

class QuarraBitmapInfo;
struct FilterRecord;
struct PlayerInitRecord;
struct TessContext;

// The effects file the handler opens through the engine's file system, and its effect.
constexpr const char* kSwfEffectsFile = "swfplayer_effects.bdae";
constexpr const char* kSwfEffectName = "_1_-_Default-fx";

struct FillStyleState {
    // 0 none, 1 solid colour, 2 bitmap repeating, 3 bitmap clamped.
    int32_t mode = 0;
    SwfColor color{255, 255, 255, 255};
    BitmapInfo* bitmap = nullptr;
    // Shape coordinates to the bitmap's pixels.
    SwfMatrix matrix;
    SwfCxform cxform;
    bool additive = false;
};

// Points of triangles, three a triangle, as x, y pairs (twips after the matrix).
class PointList {
public:
    int32_t size() const { return values_.size() / 2; }
    const float* data() const { return values_.data(); }
    // Empties the list and keeps its storage.
    void clear() { values_.truncate(0); }
    // Appends a point, or nothing when memory is refused.
    bool pushBack(float x, float y) {
        if (!values_.pushBack(x)) return false;
        if (values_.pushBack(y)) return true;
        values_.popBack();
        return false;
    }

private:
    SwfArray<float> values_;
};

// The triangles of the mask at one nesting depth.
struct MaskLevel {
    PointList points;
};

class QuarraRenderHandler : public RenderHandler {
public:
    explicit QuarraRenderHandler(const PlayerInitRecord& params);
    ~QuarraRenderHandler() override;

    BitmapInfo* createBitmapInfo(const BitmapInfoDesc& desc) override;
    void describeTexture(quarra::ITexture* texture, BitmapInfoDesc* out) override;
    void beginDisplay(SwfColor background, int32_t viewportX, int32_t viewportY, int32_t viewportWidth,
                      int32_t viewportHeight, float x0, float x1, float y0, float y1) override;
    void endDisplay() override;
    void setBlendMode(int32_t mode) override;
    void setDebugDrawMode(int32_t mode) override;
    void setBatchMode(int32_t mode, int32_t reserveVertices) override;
    void setGlyphContext(PlayerContext* context) override;
    void setMatrix(const SwfMatrix& m) override { matrix_ = m; }
    void setColorTransform(const SwfCxform& cx) override { cxform_ = cx; }
    void drawMeshStrip(const float* points, int32_t count) override;
    void drawTriangles(const float* points, const uint8_t* edgeAlpha, int32_t count, const uint16_t* indices,
                       int32_t indexCount) override;
    void drawLineStrip(const float* points, int32_t count) override;
    void disableFillStyle(int32_t index) override;
    void setFillColor(int32_t index, const SwfColor& color) override;
    void setFillBitmap(int32_t index, BitmapInfo* bitmap, const SwfMatrix& matrix, bool clamp) override;
    void disableLineStyle() override { lineStyle_.mode = 0; }
    void setLineColor(const SwfColor& color) override;
    void setLineWidth(float twips) override { lineWidth_ = twips; }
    void drawBitmap(const SwfMatrix& matrix, BitmapInfo* bitmap, const SwfRect& coords, const SwfRect& uv,
                    SwfColor color) override;
    void beginSubmitMask() override;
    void endSubmitMask() override;
    void disableMask() override;
    void setRenderTarget(BitmapInfo* target) override;
    void beginFilteredRender() override;
    void endFilteredRender(const void* filters) override;
    void flush() override { batcher_.flush(); }
    bool isVisible(const SwfRect& rect) override;
    void resetState() override;
    int32_t getOrientation() override { return 0; }
    void flushBatch() override { batcher_.flush(); }
    void restoreTransforms() override;

    // Moves the quad's four corners (x, y pairs) horizontally onto the pixel grid by the
    // smaller shift of its first and last corner.
    void snapQuadToPixels(float corners[8]) const;

    DrawBatcher& batcher() { return batcher_; }
    quarra::IVideoDriver* driver() const { return driver_.get(); }
    const FillStyleState& fillStyle(int32_t index) const { return fillStyles_[index & 1]; }
    const FillStyleState& lineStyle() const { return lineStyle_; }
    BitmapInfo* whiteBitmap() const;
    // The line width in pixels the next line strip is drawn with.
    float lineWidthPixels() const;
    const quarra::matrix4& displayView() const { return displayView_; }

    // Takes the triangles of a draw while a mask is submitted (true when they are not to be
    // drawn now); a strip (4) of n vertices gives n - 2 triangles, indices a list of theirs,
    // anything else a list.
    bool captureMaskGeometry(const SwfVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount,
                             int32_t primitiveType);
    int32_t maskLevelCount() const { return maskLevels_.size(); }
    const MaskLevel& maskLevel(int32_t i) const { return maskLevels_[i]; }
    QuarraBitmapInfo* offscreenA() const { return offscreenA_.get(); }
    QuarraBitmapInfo* offscreenB() const { return offscreenB_.get(); }
    QuarraBitmapInfo* offscreenSource() const { return offscreenSource_; }

    int32_t maskDepth = 0;
    float maskZ = 0;
    int32_t offscreenDepth = 0;

private:
    void drawShape(const float* points, int32_t count, const uint16_t* indices, int32_t indexCount,
                   int32_t primitiveType);
    // Room for count vertices in the scratch (a new, zeroed array when it is smaller).
    bool growScratch(int32_t count);
    void generateVertices(const FillStyleState& style, float z, const float* points, int32_t count);
    // Draws may only come between beginDisplay and endDisplay; the first one outside is logged.
    bool inDisplay();
    // Switches the batch's additive colour to the style's, flushing on a change.
    void applyAdditive(const FillStyleState* style);
    // Writes a level's triangles into the depth buffer at maskZ with the current entry's state.
    void drawMaskLevel(const MaskLevel& level);
    // The current render target's viewport becomes the handler's viewport.
    void applyViewport();
    // Clears buffers of the current target (colour included whatever the last pass wrote).
    void clearTarget(uint32_t buffers);
    // One filter pass of the current drawing mode from the latest image into the other
    // off-screen target, or onto the screen.
    void applyFilterPass(bool toTarget);
    // The off-screen bitmap of the game's (or a new 512 x 512) target.
    QuarraBitmapInfo* createOffscreen(int32_t width, int32_t height, quarra::IRenderTarget* target,
                                      quarra::ITexture* texture);

    quarra::RefPtr<quarra::IVideoDriver> driver_;
    quarra::SDriverRenderState savedRenderState_;
    quarra::matrix4 savedProjection_, savedView_, savedWorld_;
    quarra::rect savedViewport_;
    quarra::matrix4 displayProjection_, displayView_, displayWorld_;
    DrawBatcher batcher_;
    int32_t viewport_[4] = {0, 0, 0, 0};
    // The viewport beginDisplay was given (off-screen drawing may clamp viewport_).
    int32_t displayViewport_[4] = {0, 0, 0, 0};
    bool savedDriverFlag2_ = false;
    bool displaying_ = false;
    bool outsideDisplayLogged_ = false;
    float movieX0_ = 0, movieY0_ = 0, displayWidth_ = 0, displayHeight_ = 0;
    SwfMatrix matrix_;
    SwfCxform cxform_;
    int32_t scratchCapacity_ = 0;
    SwfVertex* scratch_ = nullptr;
    quarra::RefPtr<quarra::IBuffer> scratchBuffer_;
    quarra::RefPtr<quarra::CVertexStreams> scratchStreams_;
    SwfPtr<QuarraBitmapInfo> whiteBitmap_;
    FillStyleState fillStyles_[2];
    FillStyleState lineStyle_;
    float lineWidth_ = 0;
    // The depth state of the display's masks, given back at its end.
    float savedClearDepth_ = 1.0f;
    float savedDepthRange_[2] = {0, 1};
    SwfArray<MaskLevel> maskLevels_;
    PointList capturedPoints_;
    SwfArray<float> intersection_;
    TessContext* maskClipper_ = nullptr;
    quarra::color savedClearColor_;
    SwfPtr<QuarraBitmapInfo> offscreenA_;
    SwfPtr<QuarraBitmapInfo> offscreenB_;
    QuarraBitmapInfo* offscreenSource_ = nullptr;
    // The outermost off-screen drawing found its targets and draws into them.
    bool offscreenDrawing_ = false;
};

// The process's render handler on the engine, made with swf_new from the initialisation
// record's driver and optional render targets; null without a driver.
RenderHandler* createQuarraRenderHandler(const PlayerInitRecord& params);

} // namespace swfplayer
