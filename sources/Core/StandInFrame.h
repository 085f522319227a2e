#pragma once
// STAND-IN for the game's screens until the game application draws its own: one fixed frame
// drawn through the engine device's video driver and 2D helper, the program's picture that its
// window shows and that a headless run writes out.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {
class IDevice;
class IRenderTarget;
class ITexture;
} // namespace quarra

class StandInFrame {
public:
    // The frame's layout in screen pixels, from the top left. Everything lies within 128 x 96.
    static constexpr quarra::color kClearColour{64, 128, 191, 255};
    // An 8 x 8 checker of 4 x 4 texel cells, drawn texel for pixel with nearest sampling.
    static constexpr int kCheckerSize = 32;
    static constexpr int kCheckerCell = 4;
    static constexpr quarra::color kCheckerLight{240, 240, 240, 255};
    static constexpr quarra::color kCheckerDark{200, 40, 40, 255};
    static constexpr quarra::rect kCheckerQuad{8, 8, 40, 40};
    // The checker again, clipped.
    static constexpr quarra::rect kClippedQuad{48, 8, 80, 40};
    static constexpr quarra::rect kClip{54, 14, 70, 34};
    static constexpr quarra::color kFlatColour{60, 180, 90, 255};
    static constexpr quarra::rect kFlatRect{8, 48, 40, 80};
    // Top-left, bottom-left, top-right, bottom-right.
    static constexpr quarra::rect kGradientRect{48, 48, 80, 80};
    static constexpr quarra::color kGradient[4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    // A 16 x 16 texture render target cleared to one colour with a mark in its top-left part,
    // shown texel for pixel.
    static constexpr int kTargetSize = 16;
    static constexpr quarra::color kTargetColour{250, 160, 20, 255};
    static constexpr quarra::color kMarkColour{20, 40, 220, 255};
    static constexpr quarra::rect kMark{2, 2, 10, 6};
    static constexpr quarra::rect kTargetQuad{96, 8, 112, 24};

    explicit StandInFrame(quarra::IDevice* device);
    ~StandInFrame();
    StandInFrame(const StandInFrame&) = delete;
    StandInFrame& operator=(const StandInFrame&) = delete;

    // Clears and draws the frame in 2D mode inside a scene. False without a video driver.
    bool draw();

private:
    bool makeResources();

    quarra::IDevice* device_;
    quarra::RefPtr<quarra::ITexture> checker_;
    quarra::RefPtr<quarra::ITexture> targetTexture_;
    quarra::RefPtr<quarra::IRenderTarget> target_;
    bool triedResources_ = false;
};
