#pragma once
// A counted handle on an image the render handler draws: its logical size in pixels, the part
// of its texture that the image covers, and the engine texture, made on first use.
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace quarra {
class ITexture;
} // namespace quarra

namespace swfplayer {

// STAND-IN for the bitmap layer's description: only the kinds the render handler itself makes
// (1, alpha bytes; 4, an engine texture) until the bitmap infos and their textures land.
struct BitmapInfoDesc {
    enum Kind : int32_t { None = 0, Alpha = 1, EngineTexture = 4 };
    int32_t kind = None;
    // The image's size and the size of the texture that holds it (at least as large).
    int32_t width = 0, height = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    // Alpha: textureWidth x textureHeight bytes, copied by the bitmap.
    const uint8_t* data = nullptr;
    // EngineTexture: counted by the bitmap.
    quarra::ITexture* texture = nullptr;
};

class BitmapInfo : public SwfRefCounted {
public:
    BitmapInfo() = default;

    // The texture draws sample, made when first asked for; null when it cannot be made.
    virtual quarra::ITexture* ensureTexture() { return nullptr; }

    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    // The image's share of its texture along u and v.
    float getUScale() const { return uScale_; }
    float getVScale() const { return vScale_; }

protected:
    int32_t width_ = 0, height_ = 0;
    float uScale_ = 1, vScale_ = 1;
};

} // namespace swfplayer
