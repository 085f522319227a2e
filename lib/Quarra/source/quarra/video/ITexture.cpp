// STAND-IN for the texture base: see the header.
#include "quarra/video/ITexture.h"

#include <algorithm>
#include <bit>

namespace quarra {

ITexture::ITexture(const char* name, IVideoDriver* driver, const STextureDesc& desc)
    : Name(name ? name : ""), Driver(driver) {
    init(desc);
}

void ITexture::init(const STextureDesc& desc) {
    Desc = desc;
    if (Desc.Type != ETT_3D) Desc.Depth = 1;
    MipCount = 1;
    if (desc.HasMipmaps) {
        const uint32_t largest = std::max({Desc.Width, Desc.Height, Desc.Depth, 1u});
        MipCount = uint8_t(std::bit_width(largest));
    }
    Desc.HasMipmaps = MipCount > 1;
    DirtyBits = 0x3FFA;
}

void ITexture::getDescription(STextureDesc& out) const {
    out = Desc;
}

void ITexture::reset(const STextureDesc& desc) {
    init(desc);
}

} // namespace quarra
