// Skinning against plain peers, in one binary:
//   software skinning of 50,000 vertices (positions and normals, 1 to 4 influences of 70 bones)
//                                                      vs the same sums written with Eigen
//   the 70-bone palette (bone x inverse bind)          vs the same products with GLM
//   the modular mesh's static attribute copy of two parts into a merged buffer
//                                                      vs memcpy of the same elements vertex by
//                                                      vertex (and, as a ceiling, of the same
//                                                      byte count in one block)
// Compare the "min" rows (--benchmark_repetitions=7).
#include "quarra/collada/IColladaSkinTechnique.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/core/Quaternion.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <random>
#include <vector>

using namespace quarra;

namespace {

// Must stay even, because StaticCopy splits it into two equal parts of 25,000 and fills the merged
// buffer from both.
constexpr uint32_t kVertices = 50000;
// Bone indices are stored as uint8_t, so this count must not exceed 256.
constexpr uint32_t kBones = 70;

// Builds rotation with a separate scale per axis, then translation, so the result is affine but in
// general not a pure rotation. The generator is passed by reference and advances, so successive
// calls give different matrices.
matrix4 randomAffine(std::mt19937& random) {
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), scale(0.5f, 2.0f), move(-5.0f, 5.0f);
    matrix4 m;
    m.setRotationScale(quaternion().fromEulerRadians(angle(random), angle(random), angle(random)),
                       vector3d(scale(random), scale(random), scale(random)));
    m.setTranslation(vector3d(move(random), move(random), move(random)));
    return m;
}

// Input and output arrays shared by both skinning benchmarks. The seed is fixed, so they skin
// identical data, and the outputs are sized up front so that no allocation falls into a timed
// loop.
struct Skin {
    std::vector<float> positions, normals, outPositions, outNormals;
    std::vector<uint8_t> bones; // 4 indices and 4 weights a vertex
    std::vector<matrix4> palette;

    Skin() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-10, 10), weight(0.05f, 1.0f);
        // Both ends are inclusive: bone indices run from 0 to 69 and a vertex uses 1 to 4
        // influences.
        std::uniform_int_distribution<int> bone(0, kBones - 1), used(1, 4);
        positions.resize(3 * kVertices);
        normals.resize(3 * kVertices);
        outPositions.resize(3 * kVertices);
        outNormals.resize(3 * kVertices);
        for (float& v : positions) v = value(random);
        for (float& v : normals) v = value(random) / 10;
        // A vertex record takes 20 bytes: four one-byte indices at offset 0, then four floats at
        // offsets 4, 8, 12 and 16. Vertex 2, for example, starts at byte 40 and its weights at
        // byte 44.
        bones.resize(20 * kVertices);
        for (uint32_t v = 0; v < kVertices; ++v) {
            uint8_t* b = bones.data() + 20 * v;
            const int n = used(random);
            for (int k = 0; k < 4; ++k) {
                // Unused slots get an index too, so all four indices stay inside the palette even
                // where the weight is zero.
                b[k] = uint8_t(bone(random));
                // Used weights are at least 0.05 and come first; the rest are exactly 0. With n =
                // 2 a record may hold 0.3, 0.7, 0, 0. The Eigen loop depends on this packing,
                // since it stops at the first zero. The weights are not scaled to sum to 1.
                const float w = k < n ? weight(random) : 0.0f;
                std::memcpy(b + 4 + 4 * k, &w, 4);
            }
        }
        for (uint32_t i = 0; i < kBones; ++i) palette.push_back(randomAffine(random));
    }
};

// Built on the first call, which both benchmarks make ahead of their timed loops, and reused
// afterwards.
Skin& skin() {
    static Skin s;
    return s;
}

void BM_SoftwareSkinning(benchmark::State& state) {
    Skin& s = skin();
    for (auto _ : state) {
        // The 12s are the byte strides of three packed floats, and 20 is the size of the bone
        // record laid out in Skin.
        CColladaSoftwareSkinTechnique::skinVertices(
            kVertices, reinterpret_cast<const uint8_t*>(s.positions.data()), 12,
            reinterpret_cast<const uint8_t*>(s.normals.data()), 12, s.bones.data(), 20, 4, s.palette.data(),
            reinterpret_cast<uint8_t*>(s.outPositions.data()), 12, reinterpret_cast<uint8_t*>(s.outNormals.data()), 12);
        benchmark::DoNotOptimize(s.outPositions.data());
        // Together with the line above, this makes the compiler treat the output as read, so the
        // stores can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SoftwareSkinning);

// The same sums with Eigen's fixed-size types over the same arrays.
void BM_SoftwareSkinningEigen(benchmark::State& state) {
    Skin& s = skin();
    std::vector<Eigen::Matrix4f> palette(kBones);
    // Eigen stores matrices by column unless told otherwise, so floats 12 to 14 land in the fourth
    // column, which the loop below adds as the translation. The copy is made before timing starts.
    for (uint32_t i = 0; i < kBones; ++i) palette[i] = Eigen::Map<const Eigen::Matrix4f>(s.palette[i].pointer());
    for (auto _ : state) {
        for (uint32_t v = 0; v < kVertices; ++v) {
            const uint8_t* b = s.bones.data() + 20 * v;
            float w[4];
            std::memcpy(w, b + 4, 16);
            // The maps are views on the float arrays: nothing is copied, and no alignment beyond
            // that of float is assumed.
            const Eigen::Map<const Eigen::Vector3f> p(s.positions.data() + 3 * v), n(s.normals.data() + 3 * v);
            Eigen::Vector3f sp = Eigen::Vector3f::Zero(), sn = Eigen::Vector3f::Zero();
            // The index test comes first, so w[4] is never read when all four influences are used.
            for (int k = 0; k < 4 && w[k] != 0.0f; ++k) {
                const Eigen::Matrix4f& m = palette[b[k]];
                // The translation is added inside the weighted sum, so each bone's offset counts
                // by its weight. Normals, below, use only the 3x3 part and are not renormalised.
                sp += w[k] * (m.topLeftCorner<3, 3>() * p + m.block<3, 1>(0, 3));
                sn += w[k] * (m.topLeftCorner<3, 3>() * n);
            }
            Eigen::Map<Eigen::Vector3f>(s.outPositions.data() + 3 * v) = sp;
            Eigen::Map<Eigen::Vector3f>(s.outNormals.data() + 3 * v) = sn;
        }
        benchmark::DoNotOptimize(s.outPositions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SoftwareSkinningEigen);

// Each palette benchmark builds its own copy, but the fixed seed gives both the same matrices. The
// "inverse" matrices are independent random ones, not inverses of the joints; the multiplication
// work is the same.
struct Palette {
    std::vector<matrix4> joints, inverse;
    SColladaSkinData skin;
    SColladaBoneTable table;
    // Must be declared after skin and table: members are constructed in declaration order and this
    // one is given their addresses.
    CColladaSoftwareSkinTechnique technique{&skin, &table};

    Palette() {
        std::mt19937 random(5);
        for (uint32_t i = 0; i < kBones; ++i) {
            joints.push_back(randomAffine(random));
            inverse.push_back(randomAffine(random));
        }
        skin.BoneCount = kBones;
        // Taken only once the vector has stopped growing, since a later push_back could reallocate
        // and leave the pointer dangling. The joint addresses collected below depend on the same
        // order.
        skin.InverseBindMatrices = inverse.data();
        for (const matrix4& j : joints) table.Bones.push_back(&j);
    }
};

void BM_BonePalette(benchmark::State& state) {
    Palette p;
    for (auto _ : state) {
        p.technique.computeBoneMatrices();
        // The result is reached through a static accessor, not through the technique object that
        // computed it.
        benchmark::DoNotOptimize(IColladaSkinTechnique::getBonePalette().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_BonePalette);

void BM_BonePaletteGlm(benchmark::State& state) {
    Palette p;
    std::vector<glm::mat4> joints(kBones), inverse(kBones), out(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
        joints[i] = glm::make_mat4(p.joints[i].pointer());
        inverse[i] = glm::make_mat4(p.inverse[i].pointer());
    }
    for (auto _ : state) {
        // The joint stands on the left, so a vertex goes through the inverse bind matrix first and
        // the joint second.
        for (uint32_t i = 0; i < kBones; ++i) out[i] = joints[i] * inverse[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(BM_BonePaletteGlm);

// Two parts of 25,000 vertices each, interleaved position, normal, colour and texture coordinate
// (36 bytes), copied as the merged buffer's static attributes (colour and texture coordinate,
// 12 bytes a vertex).
struct StaticCopy {
    static constexpr uint32_t kPart = kVertices / 2;
    // Bit mask with one bit per attribute. The same mask lays out the merged buffer and selects
    // what copyVertexData copies.
    static constexpr uint32_t kStatic = (1u << EVA_COLOR0) | (1u << EVA_TEXCOORD0);
    RefPtr<IBuffer> sources[2], merged;
    RefPtr<CVertexStreams> parts[2], target;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};

    StaticCopy() {
        const uint32_t mask = (1u << EVA_POSITION) | (1u << EVA_NORMAL) | kStatic;
        for (int i = 0; i < 2; ++i) {
            sources[i] = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
            parts[i] = CVertexStreams::allocate(mask);
            // The returned stride sizes the allocation: 36 bytes times 25,000 vertices gives
            // 900,000 bytes a part.
            const uint32_t stride = parts[i]->setInterleavedStreams(sources[i].get(), mask, false, true);
            sources[i]->setData(stride * kPart, new uint8_t[stride * kPart](), true);
            parts[i]->VertexCount = kPart;
        }
        merged = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
        target = CVertexStreams::allocate(mask);
        // Only the static attributes are placed in the merged buffer, though the target was
        // allocated with the full mask. That gives 12 bytes times 50,000 vertices, or 600,000
        // bytes.
        const uint32_t stride = target->setInterleavedStreams(merged.get(), kStatic, true, true);
        merged->setData(stride * kVertices, new uint8_t[stride * kVertices](), true);
    }
};

void BM_ModularStaticCopy(benchmark::State& state) {
    StaticCopy c;
    for (auto _ : state) {
        c.target->copyVertexData(*c.parts[0], 0, StaticCopy::kPart, 0, StaticCopy::kStatic);
        // The second part goes in behind the first, at vertex 25,000, so the two copies don't
        // overlap.
        c.target->copyVertexData(*c.parts[1], 0, StaticCopy::kPart, StaticCopy::kPart, StaticCopy::kStatic);
        benchmark::ClobberMemory();
    }
    // All three copy benchmarks count the bytes written, not those of the wider sources, so their
    // rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * c.merged->Size);
}
BENCHMARK(BM_ModularStaticCopy);

void BM_ModularStaticCopyMemcpy(benchmark::State& state) {
    StaticCopy c;
    // 300,000 bytes, read from the front of each 900,000-byte source. That spans about 8,333 whole
    // vertices with all their attributes, so the merged buffer gets no usable vertex data; only
    // the byte count matches the real copy.
    const uint32_t half = c.merged->Size / 2;
    for (auto _ : state) {
        std::memcpy(c.merged->Data, c.sources[0]->Data, half);
        std::memcpy(static_cast<uint8_t*>(c.merged->Data) + half, c.sources[1]->Data, half);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.merged->Size);
}
BENCHMARK(BM_ModularStaticCopyMemcpy);

// The same elements copied with memcpy, vertex by vertex: the peer of equal work.
void BM_ModularStaticCopyMemcpyPerVertex(benchmark::State& state) {
    StaticCopy c;
    const SVertexStream* uv[2] = {c.parts[0]->findStream(EVA_TEXCOORD0), c.parts[1]->findStream(EVA_TEXCOORD0)};
    const SVertexStream* colour[2] = {c.parts[0]->findStream(EVA_COLOR0), c.parts[1]->findStream(EVA_COLOR0)};
    const SVertexStream* toUv = c.target->findStream(EVA_TEXCOORD0);
    const SVertexStream* toColour = c.target->findStream(EVA_COLOR0);
    for (auto _ : state) {
        for (int p = 0; p < 2; ++p) {
            const uint8_t* from = static_cast<const uint8_t*>(c.sources[p]->Data);
            // Part 1 starts at 25,000 x 12 = 300,000 bytes. The texture coordinate's stride serves
            // for colour as well, because both are interleaved in the same buffer.
            uint8_t* to = static_cast<uint8_t*>(c.merged->Data) + size_t(p) * StaticCopy::kPart * toUv->Stride;
            for (uint32_t v = 0; v < StaticCopy::kPart; ++v) {
                // 8 bytes of texture coordinate here and 4 of colour below make up the 12 static
                // bytes. Constant sizes let the compiler replace the calls with plain loads and
                // stores.
                std::memcpy(to + size_t(v) * toUv->Stride + toUv->Offset, from + size_t(v) * uv[p]->Stride + uv[p]->Offset, 8);
                std::memcpy(to + size_t(v) * toColour->Stride + toColour->Offset,
                            from + size_t(v) * colour[p]->Stride + colour[p]->Offset, 4);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.merged->Size);
}
BENCHMARK(BM_ModularStaticCopyMemcpyPerVertex);

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    // The fixtures are built inside the benchmarks, so the engine has to be running before they
    // start. Palette and StaticCopy are locals and are gone again before engineDeviceEnded; the
    // static Skin lives until exit but holds only plain arrays and matrices.
    engineDeviceStarted();
    const int result = kzbench::runBenchmarks(argc, argv);
    engineDeviceEnded();
    return result;
}
