#pragma once
// The weights of the character blend tree's locomotion blends, computed apart from the tree so
// that the tree only writes them: the eight-direction aiming blend, the seated turn and the
// vehicle lean.
#include <cstdint>

struct DirectionalBlend {
    // Clips of the directional pair (tracks 2 and 3).
    int32_t clipA = 0, clipB = 0;
    // (x, y) = wA eA + wB eB.
    float wA = 0.0f, wB = 0.0f;
    // Upper group: [directional group, track 1]; directional group: [track 2, track 3].
    float upper[2] = {0.0f, 1.0f};
    float directional[2] = {0.0f, 1.0f};
};

// The octant of (x to the right, y forward) picks two of the clips c - 1 .. c + 7 (backward,
// base, left, back-left, forward-left, right, back-right, forward-right, forward) and the
// weights that rebuild the direction from their unit directions.
DirectionalBlend ComputeDirectionalBlend(int32_t baseClip, float x, float y);

struct TurnBlend {
    int32_t clip0 = 0;
    // -1: track 4 keeps its clip (no turn).
    int32_t clip4 = -1;
    float lower[2] = {1.0f, 0.0f};
};

// Turning in a seat: c plays, c + 1 turns one way and c + 2 the other, |turn| / 160 of it.
TurnBlend ComputeTurnBlend(int32_t baseClip, float turn);

struct LeanBlend {
    int32_t clip0 = 0, clip4 = 0;
    float lower[2] = {1.0f, 0.0f};
};

// A vehicle's steer (track 0: right, left or centre) against its lean (track 4: forward, back
// or centre).
LeanBlend ComputeLeanBlend(int32_t centre, int32_t left, int32_t right, int32_t back, int32_t forward, float steer,
                           float lean);

// The value animator of a character's vertical follow: progress from 0 to 1 by time over the
// duration, once (mode 1), restarting (mode 2) or back and forth (mode 3).
struct Tween {
    float from = 0.0f, to = 0.0f, value = 0.0f, progress = 0.0f;
    int32_t mode = 0;
    float duration = 0.0f;
    // Back and forth: +1 up, -1 down.
    int32_t direction = 1;

    void advance(float ms);
};
