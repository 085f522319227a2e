/*
 * Keeps one shared set of airplane values, puts them on a tweak page, and turns revs, speeds and
 * angles into sound levels, speed limits, pitch steps, landing damage and steering angles. The
 * functions in the airplane namespace hold no state: each result follows from the arguments, and
 * those that need tuning take it as a parameter, so edits on the page reach them only if the
 * caller passes the set from Get. TouchDownImpact yields cm/s, the unit TouchDownDamage expects,
 * and its impact value counts only when it returned true.
 */
#include "Game/Varkon/Vehicle/AirplaneTuning.h"

#include "quarra/debugger/Tweakable.h"

#include <algorithm>
#include <cmath>

AirplaneTuning& AirplaneTuning::Get() {
    static AirplaneTuning tuning;
    return tuning;
}

void AirplaneTuning::Bind(quarra::Tweakable& page) {
    // The rows point into Get's static object, so the addresses stay valid until program exit
    // however long the page holds them.
    AirplaneTuning& t = Get();
    const struct {
        const char* label;
        float* value;
    } rows[] = {
        {"max pitch rate (deg)", &t.maxPitchRateDeg},
        {"fall force (XY)", &t.fallForceXY},
        {"fall force (Z)", &t.fallForceZ},
        {"throttle force scaler (Z)", &t.throttleForceScalerZ},
        {"air drag force", &t.airDragForce},
        {"max control loss speed (cm/s)", &t.maxControlLossSpeed},
        {"max control loss (%)", &t.maxControlLossPercent},
        {"scale user input pitch influence (%)", &t.userPitchInfluencePercent},
        {"scale xy velocity pitch influence (%)", &t.xyVelocityPitchInfluencePercent},
        {"scale z velocity pitch influence (%)", &t.zVelocityPitchInfluencePercent},
        {"max up speed (km/h)", &t.maxUpSpeedKmh},
        {"max down speed (km/h)", &t.maxDownSpeedKmh},
        {"scale roll capping influence (%)", &t.rollCappingInfluencePercent},
        {"roll force (Z)", &t.rollForceZ},
        {"min stall influence on pitch (%)", &t.minStallPitchInfluencePercent},
        {"safe water landing speed (km/h)", &t.safeWaterLandingKmh},
        {"fatal water landing speed (km/h)", &t.fatalWaterLandingKmh},
        {"safe ground landing speed (km/h)", &t.safeGroundLandingKmh},
        {"fatal ground landing speed (km/h)", &t.fatalGroundLandingKmh},
    };
    for (const auto& row : rows) {
        page.AddFloat(row.label, row.value);
        page.SetRangeAndDesc(row.label, "", "Airplane");
    }
}

namespace airplane {

PropellerSound PropellerSoundAt(float r) {
    PropellerSound s;
    // The ride loop fades in from gain 0 at 1600 revs, where the idle loop has just reached full
    // gain; at 2400 revs it has pitch 0.75 and gain 0.5.
    s.ride = r >= 1600.0f;
    if (s.ride) {
        s.ridePitch = r / 3200.0f;
        s.rideGain = std::min(1.0f, (r - 1600.0f) / 1600.0f);
    }
    s.idlePitch = r / 1600.0f;
    s.idleGain = std::clamp(r / 1600.0f, 0.0f, 1.0f);
    return s;
}

JetSound JetSoundAt(float r) {
    JetSound s;
    // Both branches give 0.5 at 1600 revs, so the level does not jump there; the second reaches 1
    // at 5500.
    s.level = (r > 0.0f && r <= 1600.0f) ? r / 3200.0f : std::min(1.0f, 0.5f + (r - 1600.0f) / 7800.0f);
    if (r <= 0.0f || r > 6000.0f) return s;
    if (r <= 1600.0f) {
        s.loops[0] = 1.0f;
    } else if (r <= 2500.0f) {
        // Neighbouring loops crossfade with gains that add up to 1: at 2050 revs loops 0 and 1 are
        // both at 0.5.
        s.loops[0] = 1.0f - (r - 1600.0f) / 900.0f;
        s.loops[1] = (r - 1600.0f) / 900.0f;
    } else if (r <= 5000.0f) {
        s.loops[1] = 1.0f - (r - 2500.0f) / 2500.0f;
        s.loops[2] = (r - 2500.0f) / 2500.0f;
    } else {
        s.loops[2] = 1.0f;
    }
    return s;
}

WaterTaxiSound WaterTaxiSoundAt(float speed) {
    WaterTaxiSound s;
    // Written as a negation so that a NaN speed also leaves the loop stopped.
    if (!(speed > 2.0f)) return s;
    s.play = true;
    const float t = speed - 2.0f;
    const float x = t * 0.0625f;
    if (x >= 1.0f) {
        s.gain = 1.0f;
        s.pitch = 1.1f;
    } else if (x < 0.5f) {
        s.gain = x;
        s.pitch = 0.7f + t * 0.0375f;
    } else {
        s.gain = x;
        // The pitch pieces meet where x changes branch: at 10 m/s both give 1.0, and at 18 m/s
        // this one arrives at the fixed 1.1.
        s.pitch = 1.0f + (t - 8.0f) * 0.0125f;
    }
    return s;
}

VerticalLimits VerticalLimitsAt(float p, float r, const AirplaneTuning& t) {
    VerticalLimits v;
    v.upper = p * t.maxDownSpeedKmh / 3.6f * 100.0f;
    // Bank widens the climb limit but not the dive limit. With the defaults, p = 0.25 and r = 0.5
    // give c = 0.75, a lower limit of about -4167 cm/s.
    const float c = std::clamp(p + r * t.rollCappingInfluencePercent / 100.0f, 0.0f, 1.0f);
    v.lower = c * t.maxUpSpeedKmh / 3.6f * 100.0f;
    return v;
}

float FlightPitchStep(float pitch, float dt, float u, bool stalled, float horizontalSpeed, float maxSpeed,
                      float meanVerticalSpeed, float maxPitch, const AirplaneTuning& t) {
    const float rate = t.maxPitchRateDeg * kDegToRad * dt;
    if (stalled) {
        // The nose drops faster the higher it is, never slower than the least share.
        const float q = maxPitch != 0.0f ? (maxPitch + pitch) / (2.0f * maxPitch) : 1.0f;
        const float k = t.minStallPitchInfluencePercent / 100.0f;
        // With the default 40 percent, k is 0.4 and f runs from 0.6 to 1, so a stall adds between
        // 1.0 and 1.4 times the rate; level pitch gives q = 0.5 and takes the floor.
        const float f = q > 1.0f ? 1.0f : std::max(q, 1.0f - k);
        pitch += rate * (k + f);
    } else if (u != 0.0f) {
        const float s = maxSpeed > 0.0f ? std::max(0.0f, horizontalSpeed / maxSpeed) : 0.0f;
        const float z = std::max(0.0f, std::fabs(meanVerticalSpeed) / 9.80665f * 3.0f);
        // With the defaults this equals rate * u * (1 + 2s - z): full horizontal speed triples the
        // response, and vertical speed in either direction weakens it.
        pitch += rate * u * t.userPitchInfluencePercent / 100.0f +
                 rate * s * u * t.xyVelocityPitchInfluencePercent / 100.0f -
                 rate * z * u * t.zVelocityPitchInfluencePercent / 100.0f;
    }
    return std::clamp(pitch, -maxPitch, maxPitch);
}

int32_t TouchDownDamage(float impact, bool onWater, bool seaplane, const AirplaneTuning& t) {
    impact = std::fabs(impact);
    const float toCms = kKmhToMs * 100.0f;
    if (onWater) {
        if (seaplane) return 0;
        const float safe = t.safeWaterLandingKmh * toCms, fatal = t.fatalWaterLandingKmh * toCms;
        if (impact < safe) return 0;
        // Limits that are equal or reversed would make the division below meaningless, so any
        // impact past the safe one counts as full damage.
        if (!(fatal > safe)) return 100;
        // With the defaults, 60 km/h lies halfway between 40 and 80 and gives 50.
        return std::min(100, static_cast<int32_t>((impact - safe) / (fatal - safe) * 100.0f));
    }
    const float safe = t.safeGroundLandingKmh * toCms, fatal = t.fatalGroundLandingKmh * toCms;
    if (impact < fatal) return 0;
    if (!(fatal > safe)) return 100;
    return std::min(100, static_cast<int32_t>((impact - safe) / (fatal - safe) * 100.0f));
}

bool TouchDownImpact(float normalMove, float frameMs, float& impact) {
    impact = 0.0f;
    if (!(frameMs >= 1.0f)) return false;
    // The fraction of the frame time is dropped: 20 cm in 16.7 ms is divided by 16 and gives 1250
    // cm/s.
    impact = normalMove * 1000.0f / std::trunc(frameMs);
    return true;
}

float SteeringAngle(float u, bool right, bool shaped, float maxSteerAngleDeg, float speed, float maxSpeed,
                    float speedFalloff, float scale) {
    const float sign = right ? 1.0f : -1.0f;
    if (!shaped) return -(u * maxSteerAngleDeg * kDegToRad * sign * scale);
    // At maximum speed a falloff of 0.5 halves the angle; a zero maximum speed skips the easing
    // instead of dividing by it.
    const float ease = maxSpeed != 0.0f ? 1.0f - speed / maxSpeed * speedFalloff : 1.0f;
    return -(SteerCurve(u) * maxSteerAngleDeg * kDegToRad * sign * ease * scale);
}

float SteerCurve(float u) {
    if (u == 0.0f) return 0.0f;
    if (u == 1.0f) return 1.0f;
    // Small inputs are softened, 0.5 becoming about 0.33. A negative u would give NaN, so the side
    // travels separately in SteeringAngle's right flag.
    return std::pow(u, 1.618034f);
}

float EdgePushSpeed(float coordinate) {
    const float a = std::fabs(coordinate);
    // A magnitude without direction, since the sign was dropped: 96000 and -96000 both give 2.
    return (a > 94000.0f && a < 98000.0f) ? (a - 94000.0f) / 1000.0f : 0.0f;
}

} // namespace airplane
