#pragma once
// STAND-IN: only the driver's texture manager, which the engine core's texture texts reach
// through the driver. The video driver interface replaces this file.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CTextureManager.h"

namespace quarra {

class IVideoDriver : public IRefCounted {
public:
    CTextureManager* getTextureManager() { return &TextureManager; }

private:
    CTextureManager TextureManager;
};

} // namespace quarra
