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
struct PlayerInitRecord;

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

    quarra::RefPtr<quarra::IVideoDriver> driver_;
    quarra::SDriverRenderState savedRenderState_;
    quarra::matrix4 savedProjection_, savedView_, savedWorld_;
    quarra::rect savedViewport_;
    quarra::matrix4 displayProjection_, displayView_, displayWorld_;
    DrawBatcher batcher_;
    int32_t viewport_[4] = {0, 0, 0, 0};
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
};

// The process's render handler on the engine, made with swf_new from the initialisation
// record's driver and optional render targets; null without a driver.
RenderHandler* createQuarraRenderHandler(const PlayerInitRecord& params);

} // namespace swfplayer
