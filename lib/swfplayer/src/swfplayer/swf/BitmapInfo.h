#pragma once
// A counted handle on an image the render handler draws: its logical size in pixels, the part
// of its texture that the image covers, and (on the engine) the texture, made on first use.
// The player never makes textures itself: it describes the image and asks the render handler
// for a handle through the creation functions below.
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace quarra {
class IRenderTarget;
class ITexture;
} // namespace quarra

namespace swfplayer {

class SwfByteBuffer;
class SwfImageRgb;
class SwfImageRgba;

struct BitmapInfoDesc {
    enum Kind : int32_t {
        None = 0,
        Alpha = 1,
        Rgb = 2,
        Rgba = 3,
        EngineTexture = 4,
        Encoded = 5,
        RenderTarget = 6,
    };
    int32_t kind = None;
    // The logical size in pixels (the handle's size).
    int32_t width = 0, height = 0;
    // The engine image or texture to make (Alpha and RenderTarget).
    int32_t textureWidth = 0, textureHeight = 0;
    // Alpha: textureWidth x textureHeight bytes, copied; null leaves the pixels undefined.
    const uint8_t* alphaData = nullptr;
    // Rgb and Rgba: converted to the engine's byte order at once; the caller keeps the image.
    const SwfImageRgb* rgbImage = nullptr;
    const SwfImageRgba* rgbaImage = nullptr;
    // RenderTarget: used only when texture is given as well. Both are counted by the handle.
    quarra::IRenderTarget* renderTarget = nullptr;
    // EngineTexture (required) and RenderTarget; counted by the handle.
    quarra::ITexture* texture = nullptr;
    // Encoded: an image file's bytes, which the handle takes over (and frees once decoded).
    SwfByteBuffer* encodedData = nullptr;
};

class BitmapInfo : public SwfRefCounted {
public:
    BitmapInfo() = default;
    BitmapInfo(int32_t kind, int32_t width, int32_t height) : kind_(kind), width_(width), height_(height) {}

    // The texture draws sample, made from the pending pixels when first asked for; null when
    // there is none (a handle without a renderer, or an image no loader accepted).
    virtual quarra::ITexture* ensureTexture() { return nullptr; }
    // Lets the texture (and its registration) and any pending pixels go.
    virtual void releaseResources() {}
    // The texture will be written through lock and unlock.
    virtual void setUpdatable() {}
    // The texture's top level for writing, or null; unlock hands the changes to the engine.
    virtual void* lock() { return nullptr; }
    virtual void unlock() {}
    // Shows another engine texture, which the handle counts but did not register.
    virtual void setTexture(quarra::ITexture*) {}
    // Filter codes of the engine (0 Nearest, 1 Linear, 2 to 5 the mipmap filters).
    virtual void setMinFilter(int32_t) {}
    virtual void setMagFilter(int32_t) {}
    virtual bool hasTexture() const { return false; }
    // The size texture coordinates are measured against: the texture's once there is one.
    virtual int32_t getWidth() const { return width_; }
    virtual int32_t getHeight() const { return height_; }

    int32_t getKind() const { return kind_; }
    int32_t getLogicalWidth() const { return width_; }
    int32_t getLogicalHeight() const { return height_; }
    void setLogicalSize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
    // The image's share of its texture along u and v.
    float getUScale() const { return uScale_; }
    float getVScale() const { return vScale_; }
    void setTextureScales(float u, float v) {
        uScale_ = u;
        vScale_ = v;
    }

protected:
    int32_t kind_ = BitmapInfoDesc::None;
    int32_t width_ = 0, height_ = 0;
    float uScale_ = 1, vScale_ = 1;
};

// The handle made when no render handler exists: no pixels, no texture, size 0 x 0.
class NullBitmapInfo : public BitmapInfo {};

// New handles from the process's render handler (a NullBitmapInfo without one), uncounted.
// Empty: logical width x height over an 8 x 8 alpha texture whose first texel alone is opaque.
BitmapInfo* createBitmapInfoEmpty(int32_t width, int32_t height);
// width x height alpha bytes (null: undefined until locked and written).
BitmapInfo* createBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* data);
BitmapInfo* createBitmapInfoRgb(const SwfImageRgb* image);
BitmapInfo* createBitmapInfoRgba(const SwfImageRgba* image);
// An image file's bytes, decoded by the engine at first use; the handle takes the buffer.
BitmapInfo* createBitmapInfoEncoded(int32_t width, int32_t height, SwfByteBuffer* bytes);

} // namespace swfplayer
