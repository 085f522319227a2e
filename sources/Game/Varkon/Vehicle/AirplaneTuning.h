#pragma once
// The values every airplane flies by, editable in the "Airplane" group of the "Physic" tweak
// page, and the small rules of the airplane's flight and sounds that depend only on numbers
// (kept apart so that the flight step and the sound update read as the sequence they are).
//
// Units: vertical speeds in cm/s, horizontal speeds in m/s, angles in radians, the tuning's
// speeds in km/h as labelled.
#include <cstdint>

namespace quarra {
class Tweakable;
}

struct AirplaneTuning {
    float maxPitchRateDeg = 20.0f;
    float fallForceXY = 100000.0f;
    float fallForceZ = 100.0f;
    float throttleForceScalerZ = 1.0f;
    float airDragForce = 10000.0f;
    float maxControlLossSpeed = 1000.0f;
    float maxControlLossPercent = 30.0f;
    float userPitchInfluencePercent = 100.0f;
    float xyVelocityPitchInfluencePercent = 200.0f;
    float zVelocityPitchInfluencePercent = 100.0f;
    float maxUpSpeedKmh = -200.0f;
    float maxDownSpeedKmh = 200.0f;
    float rollCappingInfluencePercent = 100.0f;
    float rollForceZ = -10.0f;
    float minStallPitchInfluencePercent = 40.0f;
    float safeWaterLandingKmh = 40.0f;
    float fatalWaterLandingKmh = 80.0f;
    float safeGroundLandingKmh = 30.0f;
    float fatalGroundLandingKmh = 60.0f;

    // The one set shared by every airplane.
    static AirplaneTuning& Get();
    // Binds the 19 labelled values into the page (the "Physic" page holds them).
    static void Bind(quarra::Tweakable& page);
};

namespace airplane {

inline constexpr float kKmhToMs = 0.2777778f;
inline constexpr float kDegToRad = 0.01745329f;

// Stall speed in m/s of a spawn record's km/h.
inline float StallSpeedFromKmh(int32_t kmh) {
    return static_cast<float>(kmh) * kKmhToMs;
}

// The propeller's two loops at revs r.
struct PropellerSound {
    bool ride = false;  // "plane_ride" sounds (else it stops at once)
    float ridePitch = 0.0f;
    float rideGain = 0.0f;
    float idlePitch = 0.0f;
    float idleGain = 0.0f;
};
PropellerSound PropellerSoundAt(float revs);

// The jet's overall level and its three loop levels at revs r (a loop at 0 is silent).
struct JetSound {
    float level = 0.0f;
    float loops[3] = {};
};
JetSound JetSoundAt(float revs);

// The seaplane's water-taxi loop at a speed in m/s; play false stops it.
struct WaterTaxiSound {
    bool play = false;
    float gain = 0.0f;
    float pitch = 0.0f;
};
WaterTaxiSound WaterTaxiSoundAt(float speed);

// p and r: |pitch| and |bank| over a right angle.
struct VerticalLimits {
    float lower = 0.0f;  // cm/s, the climb limit (negative is up)
    float upper = 0.0f;  // cm/s, the dive limit
};
VerticalLimits VerticalLimitsAt(float p, float r, const AirplaneTuning& t);
// The bank's vertical term per step.
inline float BankTerm(float r, const AirplaneTuning& t) {
    return t.rollForceZ * r;
}

// Flight mode's pitch change in one step of dt seconds: u the pitch input, horizontalSpeed in
// m/s, meanVerticalSpeed the wheel points' mean in m/s; pitch > 0 is nose down. The result is
// clamped to +-maxPitch.
float FlightPitchStep(float pitch, float dt, float u, bool stalled, float horizontalSpeed, float maxSpeed,
                      float meanVerticalSpeed, float maxPitch, const AirplaneTuning& t);

// The landing damage of a touch-down at |impact| cm/s (0: none).
int32_t TouchDownDamage(float impact, bool onWater, bool seaplane, const AirplaneTuning& t);

// The touch-down's normal speed (cm/s) from the move along the ground normal since the last
// driven position (cm) over the frame time in whole milliseconds. A frame shorter than 1 ms
// (fixed steps) has no whole millisecond to divide by: false, and no check in that frame.
bool TouchDownImpact(float normalMove, float frameMs, float& impact);

// The steering curve of a turn input u in 0..1.
float SteerCurve(float u);

// The front axle's steering angle (radians). A shaped turn (the player, an AI pilot not
// correcting a crash) follows the curve and eases with speed; an unshaped one (no pilot, a crash
// correction) takes the input as it is at every speed.
float SteeringAngle(float u, bool right, bool shaped, float maxSteerAngleDeg, float speed, float maxSpeed,
                    float speedFalloff, float scale);

// The speed (m/s) by which a coordinate of the position near the world's edge is pushed back
// toward the centre each step; 0 inside the world and beyond the band.
float EdgePushSpeed(float coordinate);

} // namespace airplane
