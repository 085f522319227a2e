#pragma once
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/EVideoTypes.h"

#include <cstdint>

namespace quarra {

// What a texture is: passed by value to the driver's texture creation, which validates it,
// and returned by the texture's getDescription.
struct STextureDesc {
    uint32_t Type = ETT_2D;
    video::EPixelFormat PixelFormat = video::EPF_A8R8G8B8;
    uint32_t Layout = ETL_LINEAR;
    uint32_t Usage = ETU_STATIC;
    uint32_t Width = 1;
    uint32_t Height = 1;
    // 1 except for 3D textures.
    uint32_t Depth = 1;
    bool HasMipmaps = false;
    bool IsRenderTarget = false;
    // Listed with the textures whose GPU copy goes on a memory warning.
    bool DiscardOnLowMemory = false;
};

} // namespace quarra
