/*
 * Turns steering inputs into clip numbers and weights by plain arithmetic, and steps a value over
 * time. The three blend functions keep no state and touch no track: AnimatorTree copies their
 * results to its tracks and blenders. Tween alone carries state from one call to the next.
 */
#include "Game/Varkon/AnimatorBlend.h"

#include <algorithm>
#include <cmath>

DirectionalBlend ComputeDirectionalBlend(int32_t c, float x, float y) {
    struct Octant {
        int32_t a, b;
        float ax, ay, bx, by;
    };
    Octant o;
    if (x >= 0.0f && y >= 0.0f)
        o = y >= x ? Octant{c + 6, c + 7, 1, 1, 0, 1} : Octant{c + 4, c + 6, 1, 0, 1, 1};
    else if (x >= 0.0f)
        o = x >= -y ? Octant{c + 4, c + 5, 1, 0, 1, -1} : Octant{c + 5, c - 1, 1, -1, 0, -1};
    else if (y < 0.0f)
        o = -x > -y ? Octant{c + 1, c + 2, -1, 0, -1, -1} : Octant{c + 2, c - 1, -1, -1, 0, -1};
    else
        o = y > -x ? Octant{c + 3, c + 7, -1, 1, 0, 1} : Octant{c + 1, c + 3, -1, 0, -1, 1};
    DirectionalBlend out;
    out.clipA = o.a;
    out.clipB = o.b;
    // Cramer's rule on [eA eB] w = (x, y); the two directions of an octant are never parallel.
    const float det = o.ax * o.by - o.bx * o.ay;
    out.wA = (x * o.by - o.bx * y) / det;
    out.wB = (o.ax * y - x * o.ay) / det;
    // The sum equals the larger of |x| and |y|. For (0.25, 0.75) the pair is c + 6 and c + 7 with
    // wA 0.25 and wB 0.5, so the directional group gets 0.75 and track 1 gets 0.25. At (0, 0)
    // track 1 gets everything.
    const float s = out.wA + out.wB;
    out.upper[0] = std::fabs(s);
    out.upper[1] = std::fabs(1.0f - s);
    const float a = std::max(0.0f, out.wA);
    out.directional[0] = a;
    out.directional[1] = 1.0f - a;
    return out;
}

TurnBlend ComputeTurnBlend(int32_t c, float turn) {
    TurnBlend out;
    out.clip0 = c;
    if (turn > 0.0f) out.clip4 = c + 1;
    if (turn < 0.0f) out.clip4 = c + 2;
    // A turn of -40 gives c + 2 a quarter; from 160 on the variant has it all.
    const float w = std::min(std::fabs(turn) / 160.0f, 1.0f);
    out.lower[0] = 1.0f - w;
    out.lower[1] = w;
    return out;
}

LeanBlend ComputeLeanBlend(int32_t centre, int32_t left, int32_t right, int32_t back, int32_t forward, float steer,
                           float lean) {
    const float g = std::fabs(lean), h = std::fabs(steer);
    // With both inputs only their ratio counts: steer 0.3 and lean 0.1 give 0.75 and 0.25. With
    // one input, the centre clip on the other track takes the rest.
    float gw = 0.0f, hw = 1.0f;
    if (g > 0.0f && h > 0.0f) {
        gw = g / (g + h);
        hw = h / (g + h);
    } else if (g > 0.0f) {
        gw = g;
        hw = 1.0f - g;
    } else if (h > 0.0f) {
        hw = h;
        gw = 1.0f - h;
    }
    LeanBlend out;
    out.clip0 = steer > 0.0f ? right : steer < 0.0f ? left : centre;
    out.clip4 = lean > 0.0f ? forward : lean < 0.0f ? back : centre;
    out.lower[0] = hw;
    out.lower[1] = gw;
    return out;
}

void Tween::advance(float ms) {
    switch (mode) {
    case 1:
        progress = duration > 0.0f ? std::min(progress + ms / duration, 1.0f) : 1.0f;
        break;
    case 2:
        if (duration <= 0.0f) {
            progress = 0.0f;
            break;
        }
        progress += ms / duration;
        if (progress > 1.0f) progress = std::fmod(progress, 1.0f);
        break;
    case 3:
        if (duration <= 0.0f) {
            // Without a duration each call jumps to the other end.
            direction = -direction;
            progress = direction > 0 ? 0.0f : 1.0f;
            break;
        }
        progress += float(direction) * ms / duration;
        if (progress >= 1.0f) {
            // The overshoot is reflected: 1.2 going up becomes 0.8 going down.
            progress = 2.0f - progress;
            direction = -1;
        } else if (progress <= 0.0f) {
            progress = -progress;
            direction = 1;
        }
        break;
    default:
        return;
    }
    value = from + progress * (to - from);
}
