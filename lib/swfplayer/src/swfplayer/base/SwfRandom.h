#pragma once
// The script engine's random numbers: a lag-8 complement-multiply-with-carry generator with a
// fixed start, so every run yields the same sequence (a player skips ahead by a time-dependent
// amount when it starts).
#include <cstdint>

namespace swfplayer {

struct SwfRandomState {
    uint32_t q[8] = {0x0ECE59F5u, 0x7BE3FAADu, 0x927D4636u, 0x6DC8F60Bu,
                     0x123C5E6Fu, 0xA7CFA077u, 0x2BEC5B77u, 0xB0DF8DF6u};
    uint32_t c = 362436;
    uint32_t i = 7;
};

// The next value of a generator state.
uint32_t swf_random_next(SwfRandomState* state);
// The next value of the process-wide generator.
uint32_t swf_random();

} // namespace swfplayer
