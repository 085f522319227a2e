// Rotations of 70 bones: blending two and three quaternions with weights, and interpolating
// between keys through the quaternion track handler, against the same work written with glm
// quaternions (glm::slerp, with the weights turned into the same fractions). Items are bones.
#include "quarra/collada/CTrackHandlerFamilies.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace quarra;

constexpr int kBones = 70;

// Input shared by the benchmarks. keyData, arrays and animations hold pointers into the other
// members, so a copied or moved Poses would still point into the old one, and the vectors must not
// be resized once the pointers are taken.
struct Poses {
    std::vector<float> q[3];     // per pose, kBones quaternions x, y, z, w
    std::vector<glm::quat> g[3];
    float weights[3] = {0.5f, 0.3f, 0.2f};
    // Two keys per bone for interpolation.
    std::vector<float> keys;
    std::vector<int32_t> times{0, 100};
    std::array<uint8_t, 32> sampler{};
    SAnimationKeyArray arrays[2];
    SAnimationKeyData keyData;
    SColladaAnimation animations[kBones];
    std::vector<std::array<uint8_t, 32>> samplers;
    SAnimationTrackCache cache;

    Poses() {
        // The fixed seed gives each benchmark the same rotations, though each one builds its own
        // Poses.
        std::mt19937 rng(70);
        std::normal_distribution<float> n(0.0f, 1.0f);
        for (int p = 0; p < 3; ++p)
            for (int b = 0; b < kBones; ++b) {
                // Four normal draws, normalised, are evenly spread over all rotations. glm's
                // constructor takes w first, which doesn't matter for random values, but q is
                // stored as x, y, z, w.
                const glm::quat r = glm::normalize(glm::quat(n(rng), n(rng), n(rng), n(rng)));
                g[p].push_back(r);
                q[p].insert(q[p].end(), {r.x, r.y, r.z, r.w});
            }
        keys.resize(size_t(kBones) * 8);
        for (int b = 0; b < kBones; ++b) {
            // Bone b owns eight floats: its first key is pose 0 and its second is pose 1, so
            // interpolation works on the same pairs as the two-way blend.
            std::memcpy(&keys[8 * b], &q[0][4 * b], 16);
            std::memcpy(&keys[8 * b + 4], &q[1][4 * b], 16);
        }
        arrays[0] = {8, reinterpret_cast<const uint8_t*>(times.data())};
        arrays[1] = {uint32_t(4 * keys.size()), reinterpret_cast<const uint8_t*>(keys.data())};
        keyData.Count = 2;
        keyData.Arrays = arrays;
        samplers.resize(kBones);
        for (int b = 0; b < kBones; ++b) {
            const uint32_t fields[7] = {1, 4, 0, 0, 6, 4, 1};
            std::memcpy(samplers[b].data(), fields, sizeof fields);
            // Byte offset of the bone's first key and the 16-byte step to the next. Bone 2 has its
            // keys at bytes 64 and 80. The last offset, 69 * 32 = 2208, fits 16 bits; beyond 2048
            // bones it would not.
            const uint16_t placement[2] = {uint16_t(32 * b), 16};
            std::memcpy(samplers[b].data() + 28, placement, 4);
            animations[b].Samplers = SResView{samplers[b].data(), 32};
            animations[b].ChannelCount = 1;
        }
    }
};

void BM_BlendTwo(benchmark::State& state) {
    Poses p;
    float out[4];
    float sum = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            // The blend takes its quaternions back to back, so packing them is part of the timed
            // work.
            float pair[8];
            std::memcpy(pair, &p.q[0][4 * b], 16);
            std::memcpy(pair + 4, &p.q[1][4 * b], 16);
            blendRotationsSpherical(pair, p.weights, 2, out);
            sum += out[3];
        }
    }
    // Summing one component of each result keeps the work alive without a compiler barrier for
    // each bone.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBones);
}

void BM_GlmBlendTwo(benchmark::State& state) {
    Poses p;
    float sum = 0;
    // The share of the second pose within the pair: 0.3 / (0.5 + 0.3) = 0.375. The first two
    // weights don't add up to 1, so 0.3 itself would be the wrong fraction.
    const float s = p.weights[1] / (p.weights[0] + p.weights[1]);
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            const glm::quat r = glm::slerp(p.g[0][b], p.g[1][b], s);
            sum += r.w;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBones);
}

void BM_BlendThree(benchmark::State& state) {
    Poses p;
    float out[4];
    float sum = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            float three[12];
            for (int k = 0; k < 3; ++k) std::memcpy(three + 4 * k, &p.q[k][4 * b], 16);
            blendRotationsSpherical(three, p.weights, 3, out);
            sum += out[3];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBones);
}

void BM_GlmBlendThree(benchmark::State& state) {
    Poses p;
    float sum = 0;
    const float s1 = p.weights[1] / (p.weights[0] + p.weights[1]);
    // Nested slerps need the last weight as a share of the whole: 0.2 / 1.0 = 0.2. The first pair
    // then keeps 0.8, split as 0.625 and 0.375, which gives back 0.5, 0.3 and 0.2.
    const float s2 = p.weights[2] / (p.weights[0] + p.weights[1] + p.weights[2]);
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            const glm::quat r = glm::slerp(glm::slerp(p.g[0][b], p.g[1][b], s1), p.g[2][b], s2);
            sum += r.w;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBones);
}

void BM_InterpolateKeys(benchmark::State& state) {
    Poses p;
    const IAnimationTrackHandler& h = CNodeRotationFloatTrackHandler::instance();
    float out[4];
    float sum = 0;
    float t = 0.1f;
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            const SAnimationTrackAccessor a{&p.animations[b], &p.keyData, &p.cache};
            h.getInterpolatedKeyValue(a, 0, 1, t, out);
            sum += out[3];
        }
        // Sweeps the fraction from 0.1 to just past 0.9 and starts again, so the ends 0 and 1 are
        // not reached. The glm loop steps identically; change both together.
        t = t > 0.9f ? 0.1f : t + 0.01f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBones);
}

void BM_GlmInterpolateKeys(benchmark::State& state) {
    Poses p;
    float sum = 0;
    float t = 0.1f;
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            glm::quat a, c;
            // Copies four floats starting at x, which relies on glm's default member order x, y,
            // z, w matching the order in keys.
            std::memcpy(&a.x, &p.keys[8 * b], 16);
            std::memcpy(&c.x, &p.keys[8 * b + 4], 16);
            const glm::quat r = glm::slerp(a, c, t);
            sum += r.w;
        }
        t = t > 0.9f ? 0.1f : t + 0.01f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBones);
}

} // namespace

// bench-pair: BM_BlendTwo vs BM_GlmBlendTwo >= 1
// bench-pair: BM_BlendThree vs BM_GlmBlendThree >= 1
// bench-pair: BM_InterpolateKeys vs BM_GlmInterpolateKeys >= 1
BENCHMARK(BM_BlendTwo);
BENCHMARK(BM_GlmBlendTwo);
BENCHMARK(BM_BlendThree);
BENCHMARK(BM_GlmBlendThree);
BENCHMARK(BM_InterpolateKeys);
BENCHMARK(BM_GlmInterpolateKeys);
BENCHMARK_MAIN();
