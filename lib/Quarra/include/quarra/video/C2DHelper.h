#pragma once
// STAND-IN: the 2D helper's calls that the video driver forwards to. The device does not make
// one yet, and these draw nothing. The engine's 2D rectangles and images replace this file and
// its source.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

namespace quarra {

class ITexture;
class IVideoDriver;

class C2DHelper : public virtual IRefCounted {
public:
    explicit C2DHelper(IVideoDriver* driver) : Driver(driver) {}

    void draw2DImage(ITexture* texture, const vector2di& position, const rect& source, const rect* clip, color c,
                     bool useAlpha);
    void draw2DImage(ITexture* texture, const rect& destination, const rect& source, const rect* clip,
                     const color* colors, bool useAlpha);
    void draw2DRectangle(color c, const rect& area, const rect* clip);
    void draw2DRectangle(const rect& area, color topLeft, color bottomLeft, color topRight, color bottomRight,
                         const rect* clip);
    void releaseTextures();

    IVideoDriver* getDriver() const { return Driver; }

private:
    IVideoDriver* Driver;
};

} // namespace quarra
