// Key search of sequential playback at 30 frames a second: 70 tracks of 300 keys each (16-bit
// frame numbers, one to three frames apart), each track searched once per frame from the key it
// found the frame before, against std::upper_bound over the same keys with the same fraction.
// One iteration is one frame of all 70 tracks; items are track searches.
#include "quarra/collada/IAnimationTrackHandler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace quarra;

constexpr int kTracks = 70;
constexpr int kKeys = 300;

struct Scene {
    std::vector<std::vector<uint16_t>> times;
    std::vector<float> values;
    std::vector<SAnimationKeyArray> arrays;
    SAnimationKeyData keyData;
    std::vector<std::array<uint8_t, 32>> samplers;
    std::vector<SColladaAnimation> animations;
    SAnimationTrackCache cache; // disabled: every track searches
    float lengthMs = 0;

    Scene() : times(kTracks), values(kKeys, 1.0f), samplers(kTracks), animations(kTracks) {
        std::mt19937 rng(300);
        arrays.reserve(kTracks + 1);
        for (int t = 0; t < kTracks; ++t) {
            uint16_t frame = 0;
            for (int k = 0; k < kKeys; ++k) {
                times[t].push_back(frame);
                frame = uint16_t(frame + 1 + rng() % 3);
            }
            arrays.push_back({uint32_t(2 * kKeys), reinterpret_cast<const uint8_t*>(times[t].data())});
        }
        arrays.push_back({uint32_t(4 * kKeys), reinterpret_cast<const uint8_t*>(values.data())});
        keyData.Count = uint32_t(arrays.size());
        keyData.Arrays = arrays.data();
        for (int t = 0; t < kTracks; ++t) {
            const uint32_t fields[7] = {1, 3, 0, uint32_t(t), 6, 1, uint32_t(kTracks)};
            std::memcpy(samplers[t].data(), fields, sizeof fields);
            const uint16_t stride[2] = {0, 4};
            std::memcpy(samplers[t].data() + 28, stride, 4);
            animations[t].Samplers = SResView{samplers[t].data(), 32};
            animations[t].ChannelCount = 1;
        }
        lengthMs = 2 * kKeys * kAnimationFrameMs;
    }
};

void BM_HintedSearch(benchmark::State& state) {
    Scene s;
    std::vector<int32_t> hints(kTracks, 0);
    float time = 0;
    float sum = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            const SAnimationTrackAccessor a{&s.animations[t], &s.keyData, &s.cache};
            float fraction = 0;
            int32_t key = 0;
            findKeyHinted(a, 0, s.arrays[t], time, key, fraction, hints[t]);
            hints[t] = key;
            sum += fraction;
        }
        time += kAnimationFrameMs;
        if (time > s.lengthMs) time = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kTracks);
}

// The same job as one hinted search of a track, done with std::upper_bound: the last key not
// after the time and the fraction towards the next.
__attribute__((noinline)) int upperBoundSearch(const uint16_t* keys, int32_t n, float timeMs, int32_t& key,
                                               float& fraction) {
    const float frame = timeMs / kAnimationFrameMs;
    const uint16_t* it = std::upper_bound(keys, keys + n, frame, [](float f, uint16_t k) { return f < float(k); });
    key = std::max<int32_t>(int32_t(it - keys) - 1, 0);
    if (key + 1 >= n) return 0;
    const float a = float(int32_t(float(keys[key]) * kAnimationFrameMs));
    const float b = float(int32_t(float(keys[key + 1]) * kAnimationFrameMs));
    fraction = std::clamp((timeMs - a) / (b - a), 0.0f, 1.0f);
    return fraction > 0.0f && fraction < 1.0f;
}

void BM_UpperBound(benchmark::State& state) {
    Scene s;
    float time = 0;
    float sum = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            float fraction = 0;
            int32_t key = 0;
            upperBoundSearch(s.times[t].data(), kKeys, time, key, fraction);
            sum += fraction;
        }
        time += kAnimationFrameMs;
        if (time > s.lengthMs) time = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kTracks);
}

} // namespace

// bench-pair: BM_HintedSearch vs BM_UpperBound >= 2
BENCHMARK(BM_HintedSearch);
BENCHMARK(BM_UpperBound);
BENCHMARK_MAIN();
