#pragma once
// Gathers the render handler's geometry into one dynamic vertex and index buffer and draws it in
// one engine call when something the engine must see changes: the texture, the additive colour,
// the drawing mode, the primitive type, or the room left. Each drawing mode has a material of
// its own from the player's effect, set to the mode's technique.
#include "swfplayer/base/SwfArray.h"

#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {
class CMaterial;
class CMaterialRenderer;
class CVertexStreams;
class IBuffer;
class ITexture;
class IVideoDriver;
struct SRenderPass;
} // namespace quarra

namespace swfplayer {

class PlayerContext;

// One vertex as every draw of the player gives it: texture coordinates, colour bytes r, g, b,
// a, position in twips (z the mask depth).
struct SwfVertex {
    float u = 0, v = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    float x = 0, y = 0, z = 0;
};
static_assert(sizeof(SwfVertex) == 24, "the engine's streams are laid out for 24 bytes");

// Drawing modes: the movie format's blend modes 0 to 14, then the handler's own.
enum SwfDrawMode : int32_t {
    SDM_NORMAL = 0,
    SDM_LAYER = 2,
    SDM_MULTIPLY = 3,
    SDM_SCREEN = 4,
    SDM_OVERLAY = 13,
    SDM_OFFSCREEN = 15,
    SDM_OFFSCREEN_COPY = 16,
    SDM_BLUR_H = 17,
    SDM_BLUR_V = 18,
    SDM_COLOR_MATRIX = 19,
    SDM_MASK = 20,
    SDM_DEBUG = 21,
    SDM_COUNT = 22
};

// Primitive types of the engine's draw description.
enum : int32_t { SWF_LINE_STRIP = 1, SWF_TRIANGLE_STRIP = 4, SWF_TRIANGLE_LIST = 6 };

struct BatchRecord {
    int32_t primitiveType = SWF_TRIANGLE_STRIP;
    int32_t firstVertex = 0;
    int32_t firstIndex = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

struct TechniqueEntry {
    quarra::RefPtr<quarra::CMaterialRenderer> renderer;
    quarra::RefPtr<quarra::CMaterial> material;
    uint16_t textureParam = 0xFFFF;
    uint16_t channelParam = 0xFFFF;
    uint16_t additiveParam = 0xFFFF;
    uint16_t blurSizeParam = 0xFFFF;
    uint16_t colorMatrixParam = 0xFFFF;
    uint16_t colorOffsetParam = 0xFFFF;
};

class DrawBatcher {
public:
    DrawBatcher();
    ~DrawBatcher();
    DrawBatcher(const DrawBatcher&) = delete;
    DrawBatcher& operator=(const DrawBatcher&) = delete;

    // Creates the buffers and room for 1024 vertices; without a driver nothing can be drawn.
    void init(quarra::IVideoDriver* driver);
    // Fills the technique entries from the effect's renderer (null: every entry stays empty and
    // draws without a material). A technique the renderer lacks is logged, and its entry
    // draws with the renderer's first technique.
    void loadTechniques(quarra::CMaterialRenderer* renderer);

    // Room for at least count vertices and as many indices; the buffers never shrink.
    void reserve(int32_t count);
    // The streams' vertices as a strip (consecutive strips joined by repeated vertices) or a
    // list of whole triangles.
    void appendArrays(quarra::CVertexStreams* streams, int32_t primitiveType);
    void appendArrays(const SwfVertex* vertices, int32_t count, int32_t primitiveType);
    // A triangle list with indices into its own vertices.
    void appendIndexed(const SwfVertex* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount);
    // Draws the current batch (nothing when it is empty) and starts the next.
    void flush();
    // At a display's start: an empty batch, the additive colour off, entry 0's states for plain
    // drawing.
    void reset();
    // Lets go of the current texture and of every entry's texture.
    void clearTextures();
    // Depth states of the current entry's pass: 0 no mask, 2 writing a mask (depth only, Less or
    // Equal), 3 content clipped by masks (Equal); other kinds change nothing.
    void setDepthState(int32_t kind);

    // The entry a mode draws with: its own when it has a material, else entry 0.
    TechniqueEntry& entryFor(int32_t mode);
    // The first pass of the entry's technique, or null.
    quarra::SRenderPass* passOf(TechniqueEntry& entry);

    // The batch's texture; a different one flushes first. Counted.
    void setTexture(quarra::ITexture* texture);
    quarra::ITexture* getTexture() const { return currentTexture_.get(); }
    void setWhiteTexture(quarra::ITexture* texture) { whiteTexture_ = quarra::RefPtr<quarra::ITexture>(texture); }
    quarra::ITexture* getWhiteTexture() const { return whiteTexture_.get(); }
    // The additive colour the batch adds (additions / 255); the caller flushes first.
    void setAdditive(bool on, const float color[4]);
    bool isAdditiveOn() const { return additiveOn_; }
    const float* getAdditiveColor() const { return additiveColor_; }

    int32_t mode = 0;
    int32_t debugMode = 0;
    int32_t currentMode = SDM_NORMAL;
    float blurSize = 0;
    // As the colour-matrix filter stores it, with its identity flag.
    float colorMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool colorMatrixIdentity = true;
    float colorOffsets[4] = {0, 0, 0, 0};
    PlayerContext* glyphContext = nullptr;

    int32_t getCapacity() const { return capacity_; }
    const BatchRecord& currentRecord() const { return records_[currentRecord_]; }
    const SwfVertex* vertices() const { return vertices_.data(); }
    const uint16_t* indices() const { return indices_.data(); }
    TechniqueEntry& technique(int32_t mode) { return techniques_[mode]; }
    quarra::CVertexStreams* getStreams() const { return streams_.get(); }

private:
    void prepareDebugEntry();
    BatchRecord& record() { return records_[currentRecord_]; }
    void startRecord();

    quarra::IVideoDriver* driver_ = nullptr;
    int32_t currentRecord_ = 0;
    int32_t capacity_ = 0;
    quarra::RefPtr<quarra::IBuffer> vertexBuffer_;
    quarra::RefPtr<quarra::IBuffer> indexBuffer_;
    quarra::RefPtr<quarra::CVertexStreams> streams_;
    SwfArray<BatchRecord> records_;
    SwfArray<SwfVertex> vertices_;
    SwfArray<uint16_t> indices_;
    TechniqueEntry techniques_[SDM_COUNT];
    quarra::RefPtr<quarra::ITexture> currentTexture_;
    quarra::RefPtr<quarra::ITexture> whiteTexture_;
    bool additiveOn_ = false;
    float additiveColor_[4] = {0, 0, 0, 1.0f};
};

// Binds the vertex layout of SwfVertex in `buffer` to the streams (texture coordinates, colour,
// position).
void bindSwfVertexStreams(quarra::CVertexStreams* streams, quarra::IBuffer* buffer);

} // namespace swfplayer
