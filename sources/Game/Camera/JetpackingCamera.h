#pragma once
// The jetpack camera (kind 7): the follow camera adapted to the jetpack. It looks further ahead
// when the jetpack is fast, raises or lowers the point it looks at with the climb rate, and pulls
// back when it ends up in front of a fast jetpack.
#include "Game/Camera/FollowCamera.h"

class Jetpack;

class JetpackingCamera : public FollowCamera {
public:
    static constexpr int32_t kKind = 7;
    static constexpr float kPullBack = 80.0f;
    static constexpr float kBaseDistance = 450.0f;
    static constexpr int32_t kPullBackMs = 1000;

    JetpackingCamera(LevelObject* followed, quarra::CEmptySceneNode** anchorHolder);

    void Activate(LevelObject* followed, int32_t placement) override;
    void Update(float dt) override;

    // The look-at point's vertical offset for a climb ratio in [-1, 1].
    static float VerticalOffset(float climbRatio);
    int32_t GetPullBackMs() const { return pullBackMs_; }
    Jetpack* GetJetpackVehicle() const { return jetpack_; }

    // The jetpack going away.
    void Forget(const LevelObject* object);
    // The settings a placement resets.
    static void ResetSettings();

private:
    Jetpack* jetpack_ = nullptr;
    int32_t pullBackMs_ = 0;
};
