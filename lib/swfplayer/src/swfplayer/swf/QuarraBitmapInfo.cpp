#include "swfplayer/swf/QuarraBitmapInfo.h"

#include "swfplayer/base/SwfLog.h"

#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"

#include <cstring>

namespace swfplayer {

namespace {
// Larger textures than the engine's largest are refused before any memory is taken.
constexpr int32_t kMaxTextureSide = 4096;
} // namespace

QuarraBitmapInfo::QuarraBitmapInfo(quarra::IVideoDriver* driver, const BitmapInfoDesc& desc)
    : driver_(driver), kind_(BitmapInfoDesc::None), textureWidth_(desc.textureWidth),
      textureHeight_(desc.textureHeight) {
    width_ = desc.width;
    height_ = desc.height;
    const bool sized = desc.width > 0 && desc.height > 0 && desc.width <= desc.textureWidth &&
                       desc.height <= desc.textureHeight && desc.textureWidth <= kMaxTextureSide &&
                       desc.textureHeight <= kMaxTextureSide;
    if (desc.kind == BitmapInfoDesc::Alpha && sized && desc.data) {
        const size_t bytes = size_t(desc.textureWidth) * size_t(desc.textureHeight);
        pending_ = new (std::nothrow) uint8_t[bytes];
        if (pending_) {
            std::memcpy(pending_, desc.data, bytes);
            kind_ = desc.kind;
        }
    } else if (desc.kind == BitmapInfoDesc::EngineTexture && desc.texture) {
        texture_ = quarra::RefPtr<quarra::ITexture>(desc.texture);
        kind_ = desc.kind;
        if (!sized) {
            width_ = textureWidth_ = int32_t(desc.texture->getWidth());
            height_ = textureHeight_ = int32_t(desc.texture->getHeight());
        }
    } else {
        swf_log("bitmap of kind %d without usable data\n", int(desc.kind));
    }
    if (textureWidth_ > 0 && textureHeight_ > 0) {
        uScale_ = float(width_) / float(textureWidth_);
        vScale_ = float(height_) / float(textureHeight_);
    }
}

QuarraBitmapInfo::~QuarraBitmapInfo() {
    release();
}

void QuarraBitmapInfo::release() {
    delete[] pending_;
    pending_ = nullptr;
    texture_ = nullptr;
}

quarra::ITexture* QuarraBitmapInfo::ensureTexture() {
    if (texture_ || !pending_ || !driver_) return texture_.get();
    quarra::STextureDesc desc;
    desc.Type = quarra::ETT_2D;
    desc.PixelFormat = quarra::video::EPF_A8;
    desc.Width = uint32_t(textureWidth_);
    desc.Height = uint32_t(textureHeight_);
    texture_ = driver_->createTexture("swfplayer alpha bitmap", desc);
    if (!texture_) return nullptr;
    // The texture owns the pixels from here on.
    texture_->setClientData(pending_, true, true);
    pending_ = nullptr;
    texture_->setMinFilter(quarra::ETFT_LINEAR);
    texture_->setMagFilter(quarra::ETFT_LINEAR);
    return texture_.get();
}

} // namespace swfplayer
