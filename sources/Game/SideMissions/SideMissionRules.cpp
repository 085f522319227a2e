#include "Game/SideMissions/SideMissionRules.h"

DistanceRange DistanceBand(int32_t stage, int32_t nearAt0, int32_t farAt0, int32_t nearAt10,
                           int32_t farAt10) {
    // The per-stage step is a whole number of hundreds, as the ring's table is written.
    const int32_t nearest = (nearAt0 + stage * ((nearAt10 - nearAt0) / 10)) * 100;
    const int32_t farthest = (farAt0 + stage * ((farAt10 - farAt0) / 10)) * 100;
    return {static_cast<float>(nearest), static_cast<float>(farthest)};
}

DistanceRange SideMissionStageBand(int32_t stage) { return DistanceBand(stage, 300, 400, 600, 700); }

int32_t TimeLimit(const quarra::vector3d& from, const quarra::vector3d& to, int32_t factor,
                  int32_t stage, float routeLength) {
    const float straight = to.getDistanceFrom(from) / 100000.0f;
    float route = routeLength / 100000.0f;
    // Without a route yet (or a route shorter than the line, which only a stale route gives),
    // roads are taken to be 1.6 times the straight line.
    if (!(route > straight))
        route = straight * 1.6f;
    const float seconds = ((static_cast<float>(stage) * -2.5f + 100.0f) * 0.01f) *
                          (static_cast<float>(factor) * route);
    // Far beyond any city (or not a number): capped so that the conversion and the
    // milliseconds stay defined.
    if (!(seconds < 2000000.0f))
        return 2000000 * 1000;
    const int32_t whole = static_cast<int32_t>(seconds);
    return whole >= 45 ? whole * 1000 : kSideMissionMinTimeMs;
}

float RewardFor(const quarra::vector3d& from, const quarra::vector3d& to, int32_t factor,
                int32_t stage) {
    return static_cast<float>(stage) *
           (static_cast<float>(factor) * (to.getDistanceFrom(from) / 100000.0f));
}

bool IsWithin(const quarra::vector3d& point, const quarra::vector3d& centre, float radius) {
    return point.getDistanceFrom(centre) <= radius;
}

int32_t SideMissionOfferDelay() { return 2000 + std::rand() % 1000; }

TimerReading ReadSideMissionTimer(int32_t timerMs) {
    if (timerMs < 0)
        return {};
    return {true, timerMs / 60000, (timerMs / 1000) % 60, (timerMs % 1000) / 10};
}

SideMissionFadePhase StepSideMissionFade(bool fadingOut, int32_t lengthMs, float frameMs,
                                         int32_t& alpha, int32_t& remaining) {
    constexpr int32_t kNoFade = -999;
    if (remaining == kNoFade) {
        remaining = lengthMs;
        alpha = fadingOut ? 0 : 255;
        return kFadeStarted;
    }
    if (remaining > 0 && lengthMs > 0) {
        // A frame time is a float; only whole milliseconds are taken off, as the frame counts.
        const int32_t step = frameMs > 0.0f && frameMs < 1e9f ? static_cast<int32_t>(frameMs) : 0;
        remaining -= step;
        // The last step usually overshoots; the shade stops at the end it is heading for
        // instead of passing it for a frame (an alpha above 255 would wrap to nearly clear).
        const int32_t left = remaining > 0 ? remaining : 0;
        const int32_t shade = static_cast<int32_t>(static_cast<int64_t>(left) * 255 / lengthMs);
        alpha = fadingOut ? 255 - shade : shade;
        return kFadeRunning;
    }
    remaining = kNoFade;
    alpha = fadingOut ? 255 : 0;
    return kFadeDone;
}
