#pragma once
// The level ray test's debug switch and what its last call cast into the physics world.
// LevelObject::TestRay itself is declared with the level object.
#include <cstdint>

// "debugTestRay": draws every tested segment and the fixture that stopped it in red.
extern bool gDebugTestRay;

struct TestRayTrace {
    static constexpr int32_t kMaxPieces = 64;
    // The lengths of the physics-world casts of the last test (the first kMaxPieces).
    int32_t pieceCount = 0;
    float pieces[kMaxPieces] = {};
};
const TestRayTrace& GetTestRayTrace();
