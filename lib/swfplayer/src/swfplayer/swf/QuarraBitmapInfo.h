#pragma once
// STAND-IN for the engine bitmap of the bitmap layer: alpha images (the render handler's white
// bitmap) and engine textures a caller made, until bitmap infos and their textures land.
#include "swfplayer/swf/BitmapInfo.h"

#include "quarra/core/IRefCounted.h"

namespace quarra {
class IVideoDriver;
} // namespace quarra

namespace swfplayer {

class QuarraBitmapInfo : public BitmapInfo {
public:
    // An unknown kind, or sizes out of proportion with the texture, give a bitmap without a
    // texture.
    QuarraBitmapInfo(quarra::IVideoDriver* driver, const BitmapInfoDesc& desc);
    ~QuarraBitmapInfo() override;

    quarra::ITexture* ensureTexture() override;
    // Drops the texture and the pixels waiting for it.
    void release();

private:
    quarra::IVideoDriver* driver_;
    int32_t kind_;
    int32_t textureWidth_, textureHeight_;
    uint8_t* pending_ = nullptr;
    quarra::RefPtr<quarra::ITexture> texture_;
};

} // namespace swfplayer
