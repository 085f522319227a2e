#pragma once
// STAND-IN for the game's screens until the game application draws its own: one fixed frame
// drawn through the engine device's video driver, 2D helper and scene manager, the program's
// picture that its window shows and that a headless run writes out.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {
class ICameraSceneNode;
class IDevice;
class IRenderTarget;
class ISceneNode;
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
    // A small 3D view: the scene manager draws a cube from its mesh cache, one flat colour on
    // a clear square, through a camera into a texture target shown texel for pixel. The cube
    // has its edges along the axes around the origin; the camera looks at the origin with +y
    // up, its vertical field of view in radians, at the aspect ratio 1.
    static constexpr int kSceneSize = 40;
    static constexpr quarra::color kSceneClear{40, 40, 60, 255};
    static constexpr quarra::color kCubeColour{240, 200, 40, 255};
    static constexpr float kCubeSize = 1.0f;
    static constexpr float kEye[3] = {1.5f, 1.2f, 2.2f};
    static constexpr float kFieldOfView = 0.9f;
    static constexpr float kNear = 0.5f;
    static constexpr float kFar = 20.0f;
    static constexpr quarra::rect kSceneQuad{84, 32, 124, 72};
    static constexpr const char* kCubeName = "standin-cube";

    explicit StandInFrame(quarra::IDevice* device);
    ~StandInFrame();
    StandInFrame(const StandInFrame&) = delete;
    StandInFrame& operator=(const StandInFrame&) = delete;

    // Clears and draws the frame in 2D mode inside a scene. False without a video driver.
    bool draw();

private:
    bool makeResources();
    // The camera and the cube's node under a node of their own, hidden but while the frame draws
    // them, so that the game's own drawing of the scene leaves them out.
    bool makeScene();
    void drawScene();

    quarra::IDevice* device_;
    quarra::RefPtr<quarra::ITexture> checker_;
    quarra::RefPtr<quarra::ITexture> targetTexture_;
    quarra::RefPtr<quarra::IRenderTarget> target_;
    quarra::RefPtr<quarra::ITexture> sceneTexture_;
    quarra::RefPtr<quarra::IRenderTarget> sceneTarget_;
    quarra::RefPtr<quarra::ISceneNode> sceneRoot_;
    quarra::RefPtr<quarra::ICameraSceneNode> camera_;
    bool triedResources_ = false;
};
