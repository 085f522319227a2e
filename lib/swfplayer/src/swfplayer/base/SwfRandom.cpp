/*
 * Steps a lag-8 multiply-with-carry generator, for a caller's state or the shared one.
 */
#include "swfplayer/base/SwfRandom.h"

namespace swfplayer {

namespace {
SwfRandomState g_random;
} // namespace

uint32_t swf_random_next(SwfRandomState* s) {
    constexpr uint64_t kMultiplier = 716514398u;
    s->i = (s->i + 1) & 7;
    uint64_t t = kMultiplier * s->q[s->i] + s->c;
    s->c = uint32_t(t >> 32);
    uint32_t x = uint32_t(t) + s->c;
    // A sum below its addend has wrapped past 32 bits, so the carry is added back.
    if (x < s->c) {
        ++x;
        ++s->c;
    }
    s->q[s->i] = 0xFFFFFFFEu - x;
    return s->q[s->i];
}

uint32_t swf_random() {
    return swf_random_next(&g_random);
}

} // namespace swfplayer
