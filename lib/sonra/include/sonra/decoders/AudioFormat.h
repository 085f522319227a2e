#pragma once
#include <cstdint>

namespace sonra {

// What a decoder cursor produces. A channel count of 0 marks an unusable cursor: the engine
// refuses data whose cursor reports it.
struct AudioFormat {
    int32_t channels = 0;
    int32_t sampleRate = 0;      // Hz
    int32_t bitsPerSample = 0;   // 16, or 32 for float output (plain PCM passes its own depth)
    int32_t totalFrames = 0;

    int32_t FrameBytes() const { return channels * (bitsPerSample / 8); }
};

} // namespace sonra
