#pragma once
// The flight camera (kind 2): see DrivingCamera.h.
#include "Game/Camera/DrivingCamera.h"

class FlightCamera : public VehicleCamera {
public:
    static constexpr int32_t kKind = 2;
    // The chase closes on its goal by dt over this many seconds (unclamped).
    static constexpr float kChaseSeconds = 0.2f;

    FlightCamera(LevelObject* vehicle, quarra::CEmptySceneNode** anchorHolder);

protected:
    void ChooseMode(float dt, bool touching, float speedKmh) override;
    void Follow(float dt) override;
};
