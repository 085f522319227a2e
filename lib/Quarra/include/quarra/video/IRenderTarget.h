#pragma once
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EPixelFormat.h"

#include <cstdint>

namespace quarra {

class IVideoDriver;

// Where the main (window) target lies in the screen, in the target's own axes: its origin and
// the total margins beside it (the screen is Width + MarginX wide and Height + MarginY high),
// and the screen orientation in quarter turns.
struct SScreenPlacement {
    int32_t OriginX = 0;
    int32_t OriginY = 0;
    int32_t MarginX = 0;
    int32_t MarginY = 0;
    uint32_t Orientation = 0;
    bool operator==(const SScreenPlacement&) const = default;
};

// Something the driver draws into: the window or an off-screen target. The driver keeps its
// targets on a stack; the top one is current. Only the thread that owns the graphics context
// uses targets.
class IRenderTarget : public virtual IRefCounted {
public:
    // Sample level 0 for none, 1 to 3; -1 takes the device's multisample mode. The viewport
    // starts as the whole target.
    IRenderTarget(IVideoDriver* driver, int32_t width, int32_t height, int32_t sampleLevel);

    // Stores the rectangle clamped to the target (x1 at most the width, y1 at most the height,
    // x0 and y0 at least 0, then x0 and y0 at most x1 and y1) and, when this target is the
    // current one, applies it through the driver.
    virtual void setViewport(const rect& viewport);
    virtual void bind() = 0;
    virtual void unbind() = 0;
    // The main target follows the screen orientation (0 to 3); other targets ignore it.
    virtual void setOrientation(uint32_t orientation) { (void)orientation; }
    // The main target's placement in the screen; null for targets that have none.
    virtual SScreenPlacement* getScreenPlacement() { return nullptr; }

    IVideoDriver* getDriver() const { return Driver; }
    int32_t getWidth() const { return Width; }
    int32_t getHeight() const { return Height; }
    const rect& getViewport() const { return Viewport; }
    int32_t getSampleLevel() const { return SampleLevel; }
    // A new size; the viewport is left to the caller.
    void setSize(int32_t width, int32_t height) {
        Width = width;
        Height = height;
    }

protected:
    // Not counted: the driver holds its targets.
    IVideoDriver* Driver;
    int32_t Width;
    int32_t Height;
    rect Viewport;
    int32_t SampleLevel;
};

// The main target's placement arithmetic, free of any graphics API: a point (x, y) of the
// target lies in the screen at
//   orientation 0: (x + ox, y + oy)            1: (y + oy, Sw - x - ox)
//   orientation 2: (Sw - x - ox, Sh - y - oy)  3: (Sh - y - oy, x + ox)
// with Sw = Width + MarginX and Sh = Height + MarginY. Drivers derive their screen target
// from it and supply bind and unbind.
class IScreenRenderTarget : public IRenderTarget {
public:
    using IRenderTarget::IRenderTarget;

    // Turns the target to a new orientation: the target keeps its place in the screen (clamped
    // to the screen) and the viewport keeps the screen area it covered (clamped to the target).
    void setOrientation(uint32_t orientation) override;
    SScreenPlacement* getScreenPlacement() override { return &Placement; }

    const SScreenPlacement& getPlacement() const { return Placement; }
    void setPlacement(const SScreenPlacement& placement) { Placement = placement; }

    // Target point to screen point and back.
    vector2di toScreen(const vector2di& p) const { return toScreen(p, Placement, Width, Height); }
    vector2di fromScreen(const vector2di& p) const { return fromScreen(p, Placement, Width, Height); }
    // Rectangles map both corners; the result stays ordered.
    rect toScreen(const rect& r) const { return toScreen(r, Placement, Width, Height); }
    rect fromScreen(const rect& r) const { return fromScreen(r, Placement, Width, Height); }

    static vector2di toScreen(const vector2di& p, const SScreenPlacement& placement, int32_t width, int32_t height);
    static vector2di fromScreen(const vector2di& p, const SScreenPlacement& placement, int32_t width,
                                int32_t height);
    static rect toScreen(const rect& r, const SScreenPlacement& placement, int32_t width, int32_t height);
    static rect fromScreen(const rect& r, const SScreenPlacement& placement, int32_t width, int32_t height);

protected:
    SScreenPlacement Placement;
};

// Storage that a frame-buffer target attaches: its size and pixel format.
class IRenderBuffer : public virtual IRefCounted {
public:
    IRenderBuffer(IVideoDriver* driver, uint32_t width, uint32_t height, video::EPixelFormat format)
        : Driver(driver), Width(width), Height(height), Format(format) {}

    IVideoDriver* getDriver() const { return Driver; }
    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    video::EPixelFormat getPixelFormat() const { return Format; }

protected:
    IVideoDriver* Driver;
    uint32_t Width;
    uint32_t Height;
    video::EPixelFormat Format;
};

} // namespace quarra
