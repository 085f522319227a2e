#pragma once
// STAND-IN: only what the engine core and the engine device reach through the driver: the
// texture manager, the driver's type, screen orientation and resizing. The video driver
// interface replaces this file.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CTextureManager.h"

#include <cstdint>

namespace quarra {

class IVideoDriver : public IRefCounted {
public:
    CTextureManager* getTextureManager() { return &TextureManager; }

    // The driver's type value (8 for the OpenGL ES 2 driver, 0 for the null driver).
    virtual int32_t getDriverType() const { return 0; }
    // The screen orientation code the device passes on at start-up.
    virtual void setScreenOrientation(int32_t orientation) { (void)orientation; }
    // The view has a new size in pixels.
    virtual void onResize(uint32_t width, uint32_t height) {
        (void)width;
        (void)height;
    }

private:
    CTextureManager TextureManager;
};

} // namespace quarra
