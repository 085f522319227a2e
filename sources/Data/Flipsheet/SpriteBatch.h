#pragma once
// The HUD's sprite batch: textured quads of one texture collected into one vertex buffer of
// 1024 vertices (170 quads) and drawn with one call when flushed. The application clears it
// before each 2D pass and flushes it after; a quad that would not fit flushes what was
// collected first, so a pass of any length draws whole. Game thread only.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <vector>

namespace quarra {
class CMaterial;
class CVertexStreams;
class IBuffer;
class ITexture;
} // namespace quarra

class SpriteBatch {
public:
    static constexpr int32_t kVertexCount = 1024;
    static constexpr int32_t kVertexSize = 24;
    static constexpr int32_t kQuadVertices = 6;

    // Makes the process-wide batch for the texture (replacing an earlier one); its material and
    // buffer are made when the video driver exists.
    static SpriteBatch* create(quarra::ITexture* texture);
    // The batch, or null before create.
    static SpriteBatch* GetInstance();
    static void destroy();

    explicit SpriteBatch(quarra::ITexture* texture);
    virtual ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    void clear() { count_ = 0; }
    // Six vertices of the destination rectangle with the source rectangle's texels and the
    // colour; flushes first when they would not fit.
    void addQuad(const quarra::rect& destination, const quarra::rect& source, quarra::color colour);
    // Draws the collected vertices as a triangle list with the batch's material, depth test and
    // writes off, and starts over. Nothing to draw: nothing happens.
    void flush();

    quarra::ITexture* getTexture() const { return texture_.get(); }
    int32_t getVertexCount() const { return count_; }
    // The vertices written since the last clear or flush: position x, y, z, texture u, v (floats)
    // and the colour's four bytes, 24 bytes each.
    const uint8_t* getVertexData() const { return vertices_.data(); }
    // Draw calls made by flushes (with a driver), for the tests and the frame statistics.
    int32_t getFlushCount() const { return flushes_; }

private:
    quarra::RefPtr<quarra::ITexture> texture_;
    quarra::RefPtr<quarra::CMaterial> material_;
    quarra::RefPtr<quarra::CVertexStreams> streams_;
    quarra::RefPtr<quarra::IBuffer> buffer_;
    float inverseWidth_ = 0.0f;
    float inverseHeight_ = 0.0f;
    std::vector<uint8_t> vertices_;
    int32_t count_ = 0;
    int32_t flushes_ = 0;
};
