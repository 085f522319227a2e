#pragma once
#include <cstdint>

namespace quarra {

// The engine's pseudo-random numbers: one process-wide multiplicative congruential sequence
// (multiplier 40692, modulus 2147483399) that starts from 0x0F0F0F0F in every run, so replays
// are repeatable. Not locked; the frame thread uses it.
class Randomizer {
public:
    static constexpr int32_t kInitialState = 0x0F0F0F0F;
    static constexpr int32_t kMultiplier = 40692;
    static constexpr int32_t kModulus = 2147483399;

    // Steps the sequence and returns the new state, in 1 .. kModulus - 1.
    static int32_t rand();
    // Puts the sequence back to its start, as at process start.
    static void reset();
};

} // namespace quarra
