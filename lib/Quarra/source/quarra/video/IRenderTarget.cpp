/*
 * Holds a render target's size, viewport and sample level, and translates coordinates between a
 * target and a screen that may be turned in quarter steps. A placement gives the turn, the
 * target's origin and the margins which, added to the target's size, make up the screen. toScreen
 * and fromScreen undo each other for the same placement and size. setOrientation uses both to
 * carry the target and its viewport over to a new turn.
 */
#include "quarra/video/IRenderTarget.h"

#include "quarra/IDevice.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <utility>

namespace quarra {

IRenderTarget::IRenderTarget(IVideoDriver* driver, int32_t width, int32_t height, int32_t sampleLevel)
    : Driver(driver), Width(width), Height(height), Viewport(0, 0, width, height), SampleLevel(sampleLevel) {
    // A level of -1 asks for the device's multisample mode, or 0 if there is no device.
    if (SampleLevel == -1) {
        IDevice* device = driver ? driver->getDevice() : nullptr;
        SampleLevel = device ? device->getCreationParameters().multisampleMode : 0;
    }
}

void IRenderTarget::setViewport(const rect& viewport) {
    rect r = viewport;
    r.LowerRightCorner.X = std::min(r.LowerRightCorner.X, Width);
    r.LowerRightCorner.Y = std::min(r.LowerRightCorner.Y, Height);
    r.UpperLeftCorner.X = std::max(r.UpperLeftCorner.X, 0);
    r.UpperLeftCorner.Y = std::max(r.UpperLeftCorner.Y, 0);
    // Done after the clamping to the target, so the rectangle can be empty but not inverted. For a
    // width of 100, X from 120 to 150 ends as 100 to 100.
    r.UpperLeftCorner.Y = std::min(r.UpperLeftCorner.Y, r.LowerRightCorner.Y);
    r.UpperLeftCorner.X = std::min(r.UpperLeftCorner.X, r.LowerRightCorner.X);
    Viewport = r;
    // A target that is not current just stores the rectangle; the driver is told only about the
    // one in use.
    if (Driver && Driver->getCurrentRenderTarget() == this) Driver->setViewport(r);
}

// ----------------------------------------------------------------------------------------------

namespace {

struct Extent {
    int32_t w, h;
};

// The screen in the target's axes.
Extent screenExtent(const SScreenPlacement& p, int32_t width, int32_t height) {
    return {width + p.MarginX, height + p.MarginY};
}

} // namespace

// For a 100 by 50 target without origin or margins, orientation 1 takes (10, 20) to (20, 100 - 10)
// = (20, 90). fromScreen takes that back to (100 - 90, 20) = (10, 20).
vector2di IScreenRenderTarget::toScreen(const vector2di& q, const SScreenPlacement& p, int32_t width, int32_t height) {
    const Extent s = screenExtent(p, width, height);
    switch (p.Orientation & 3) {
    case 0: return {q.X + p.OriginX, q.Y + p.OriginY};
    case 1: return {q.Y + p.OriginY, s.w - q.X - p.OriginX};
    case 2: return {s.w - q.X - p.OriginX, s.h - q.Y - p.OriginY};
    default: return {s.h - q.Y - p.OriginY, q.X + p.OriginX};
    }
}

vector2di IScreenRenderTarget::fromScreen(const vector2di& q, const SScreenPlacement& p, int32_t width,
                                          int32_t height) {
    const Extent s = screenExtent(p, width, height);
    switch (p.Orientation & 3) {
    case 0: return {q.X - p.OriginX, q.Y - p.OriginY};
    case 1: return {s.w - q.Y - p.OriginX, q.X - p.OriginY};
    case 2: return {s.w - q.X - p.OriginX, s.h - q.Y - p.OriginY};
    default: return {q.Y - p.OriginX, s.h - q.X - p.OriginY};
    }
}

rect IScreenRenderTarget::toScreen(const rect& r, const SScreenPlacement& p, int32_t width, int32_t height) {
    rect out(toScreen(r.UpperLeftCorner, p, width, height), toScreen(r.LowerRightCorner, p, width, height));
    // The turn reverses screen x for orientations 2 and 3, screen y for 1 and 2.
    const uint32_t o = p.Orientation & 3;
    if (o == 2 || o == 3) std::swap(out.UpperLeftCorner.X, out.LowerRightCorner.X);
    // For the same 100 by 50 target at orientation 1, (0, 0) to (10, 20) turns into corners (0,
    // 100) and (20, 90); swapping the y values restores an ordered rectangle.
    if (o == 1 || o == 2) std::swap(out.UpperLeftCorner.Y, out.LowerRightCorner.Y);
    return out;
}

rect IScreenRenderTarget::fromScreen(const rect& r, const SScreenPlacement& p, int32_t width, int32_t height) {
    rect out(fromScreen(r.UpperLeftCorner, p, width, height), fromScreen(r.LowerRightCorner, p, width, height));
    // The way back reverses target x for orientations 1 and 2, target y for 2 and 3.
    const uint32_t o = p.Orientation & 3;
    if (o == 1 || o == 2) std::swap(out.UpperLeftCorner.X, out.LowerRightCorner.X);
    if (o == 2 || o == 3) std::swap(out.UpperLeftCorner.Y, out.LowerRightCorner.Y);
    return out;
}

void IScreenRenderTarget::setOrientation(uint32_t orientation) {
    orientation &= 3;
    // Taken before the placement and size change, since it has to describe where the viewport lies
    // under the old orientation.
    const rect screenViewport = toScreen(Viewport);

    // The target's own rectangle in the screen, seen from a target that covers the whole screen.
    const rect own(Placement.OriginX, Placement.OriginY, Placement.OriginX + Width, Placement.OriginY + Height);
    const Extent screen = screenExtent(Placement, Width, Height);
    SScreenPlacement full;
    full.Orientation = Placement.Orientation;
    const rect screenOwn = toScreen(own, full, screen.w, screen.h);

    Extent turned = screen;
    // Sides trade places when the turn changes by an odd number of quarters: 1280 by 720 becomes
    // 720 by 1280 going from 0 to 1, and stays as it is from 0 to 2.
    if ((orientation ^ Placement.Orientation) & 1) std::swap(turned.w, turned.h);
    full.Orientation = orientation;
    rect back = fromScreen(screenOwn, full, turned.w, turned.h);

    // The target keeps its place, clamped to the screen.
    back.LowerRightCorner.X = std::clamp(back.LowerRightCorner.X, 0, turned.w);
    back.LowerRightCorner.Y = std::clamp(back.LowerRightCorner.Y, 0, turned.h);
    back.UpperLeftCorner.X = std::clamp(back.UpperLeftCorner.X, 0, back.LowerRightCorner.X);
    back.UpperLeftCorner.Y = std::clamp(back.UpperLeftCorner.Y, 0, back.LowerRightCorner.Y);
    Placement.Orientation = orientation;
    Placement.OriginX = back.UpperLeftCorner.X;
    Placement.OriginY = back.UpperLeftCorner.Y;
    Width = back.getWidth();
    Height = back.getHeight();
    // Recomputed so that size plus margin again gives the turned screen, which screenExtent relies
    // on.
    Placement.MarginX = turned.w - Width;
    Placement.MarginY = turned.h - Height;

    // Has to come last: both the way back from the screen and the clamping in setViewport need the
    // new placement and size.
    setViewport(fromScreen(screenViewport));
}

} // namespace quarra
