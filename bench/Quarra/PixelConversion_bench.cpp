// 1024 x 1024 images: convertPixels against pixman (PIXMAN_OP_SRC) on the same data, a
// same-format copy against memcpy, decompressETC1 against Mesa decoding the same data (llvmpipe
// has no ETC1 hardware and decodes on the CPU when it samples: an upload and draw from ETC1 less
// the same from the decoded pixels), and PVRTC decoding speed.
// tools/bench.sh prints the ratios of the pairs.
#include "quarra/video/EPixelFormat.h"

#include "BenchMain.h"
#include "GLTestContext.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace quarra::video;

namespace {

constexpr uint32_t kSize = 1024;

std::vector<uint32_t> randomWords(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(count);
    for (auto& w : v) w = rng();
    return v;
}

struct Format {
    EPixelFormat engine;
    pixman_format_code_t pixman;
};

const Format R5G6B5{EPF_R5G6B5, PIXMAN_r5g6b5};
const Format A1R5G5B5{EPF_A1R5G5B5, PIXMAN_a1r5g5b5};
const Format A4R4G4B4{EPF_A4R4G4B4, PIXMAN_a4r4g4b4};
const Format R8G8B8A8{EPF_R8G8B8A8, PIXMAN_a8b8g8r8};
const Format B8G8R8A8{EPF_B8G8R8A8, PIXMAN_a8r8g8b8};

void setBytes(benchmark::State& state, Format from, Format to) {
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            (computePitch(from.engine, kSize) + computePitch(to.engine, kSize)) * kSize);
}

void BM_convertPixels(benchmark::State& state, Format from, Format to) {
    const auto src = randomWords(kSize * kSize, 1);
    std::vector<uint32_t> dst(kSize * kSize);
    for (auto _ : state) {
        convertPixels(from.engine, src.data(), 0, to.engine, dst.data(), 0, kSize, kSize, 0);
        benchmark::ClobberMemory();
    }
    setBytes(state, from, to);
}

void BM_pixman(benchmark::State& state, Format from, Format to) {
    auto src = randomWords(kSize * kSize, 1);
    std::vector<uint32_t> dst(kSize * kSize);
    pixman_image_t* s = pixman_image_create_bits(from.pixman, kSize, kSize, src.data(),
                                                 int(computePitch(from.engine, kSize)));
    pixman_image_t* d = pixman_image_create_bits(to.pixman, kSize, kSize, dst.data(),
                                                 int(computePitch(to.engine, kSize)));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSize, kSize);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    setBytes(state, from, to);
}

#define CONVERSION(label, from, to)                                                               \
    BENCHMARK_CAPTURE(BM_convertPixels, label, from, to)->Unit(benchmark::kMicrosecond);          \
    BENCHMARK_CAPTURE(BM_pixman, label, from, to)->Unit(benchmark::kMicrosecond)

CONVERSION(565_to_RGBA8, R5G6B5, R8G8B8A8);
CONVERSION(1555_to_RGBA8, A1R5G5B5, R8G8B8A8);
CONVERSION(4444_to_RGBA8, A4R4G4B4, R8G8B8A8);
CONVERSION(RGBA8_to_565, R8G8B8A8, R5G6B5);
CONVERSION(BGRA8_to_RGBA8, B8G8R8A8, R8G8B8A8);
// bench-pair: BM_convertPixels/565_to_RGBA8 vs BM_pixman/565_to_RGBA8 >= 1
// bench-pair: BM_convertPixels/1555_to_RGBA8 vs BM_pixman/1555_to_RGBA8 >= 1
// bench-pair: BM_convertPixels/4444_to_RGBA8 vs BM_pixman/4444_to_RGBA8 >= 1
// bench-pair: BM_convertPixels/RGBA8_to_565 vs BM_pixman/RGBA8_to_565 >= 1
// bench-pair: BM_convertPixels/BGRA8_to_RGBA8 vs BM_pixman/BGRA8_to_RGBA8 >= 1

void BM_convertPixels_copy(benchmark::State& state) {
    const auto src = randomWords(kSize * kSize, 2);
    std::vector<uint32_t> dst(kSize * kSize);
    for (auto _ : state) {
        convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_R8G8B8A8, dst.data(), 0, kSize, kSize, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

void BM_memcpy_copy(benchmark::State& state) {
    const auto src = randomWords(kSize * kSize, 2);
    std::vector<uint32_t> dst(kSize * kSize);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), size_t(kSize) * kSize * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

BENCHMARK(BM_convertPixels_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_copy)->Unit(benchmark::kMicrosecond);
// bench-pair: BM_convertPixels_copy vs BM_memcpy_copy >= 0.9

// ETC1 blocks with differential sums kept in range, as an encoder writes them.
std::vector<uint8_t> etc1Data() {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(size_t(kSize / 4) * (kSize / 4) * 8);
    for (size_t b = 0; b < data.size(); b += 8) {
        uint32_t high = rng() & ~2u, low = rng(); // individual mode
        for (int i = 0; i < 4; ++i) {
            data[b + i] = uint8_t(high >> (24 - 8 * i));
            data[b + 4 + i] = uint8_t(low >> (24 - 8 * i));
        }
    }
    return data;
}

void BM_decompressETC1(benchmark::State& state) {
    const auto data = etc1Data();
    std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
    for (auto _ : state) {
        decompressETC1(data.data(), kSize / 4 * 8, out.data(), kSize * 3, kSize, kSize, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}

// llvmpipe keeps ETC1 data as uploaded and decodes texels when it samples them: Mesa's decode is
// what an upload plus one nearest-sampled draw of every texel into an RGBA8 target of the same
// size costs from ETC1 data beyond what the same upload and draw cost from the decoded RGB8
// pixels, the baseline both ways share. Each iteration times the two in turn and reports the
// difference (a manual time; the machine's drift hits both halves alike).
void BM_mesaDecodeETC1(benchmark::State& state) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    if (!gl.ok() || !gl.hasExtension("GL_OES_compressed_ETC1_RGB8_texture")) {
        state.SkipWithError(gl.ok() ? "no ETC1 upload" : gl.error().c_str());
        return;
    }
    const auto data = etc1Data();
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3);
    decompressETC1(data.data(), kSize / 4 * 8, rgb.data(), kSize * 3, kSize, kSize, 0);
    kztest::GLOffscreenTarget target{int(kSize), int(kSize)};
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto uploadAndDraw = [&](bool compressed) {
        const auto start = std::chrono::steady_clock::now();
        glBindTexture(GL_TEXTURE_2D, textures[compressed ? 0 : 1]);
        if (compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, kSize, kSize, 0, GLsizei(data.size()), data.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kSize, kSize, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        target.bind();
        kztest::drawTextureFullscreen(textures[compressed ? 0 : 1]);
        glFinish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double etc1 = 0, baseline = 0;
    for (auto _ : state) {
        const double withDecode = uploadAndDraw(true);
        const double without = uploadAndDraw(false);
        etc1 += withDecode;
        baseline += without;
        // A decode that hides in the noise still counts as a little time.
        state.SetIterationTime(std::max(withDecode - without, 1e-7));
    }
    glDeleteTextures(2, textures);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
    state.counters["etc1_upload_draw_ms"] = 1000.0 * etc1 / double(state.iterations());
    state.counters["rgb8_upload_draw_ms"] = 1000.0 * baseline / double(state.iterations());
}

// Wall-clock times: llvmpipe samples on threads of its own.
BENCHMARK(BM_decompressETC1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_mesaDecodeETC1)->Unit(benchmark::kMicrosecond)->UseManualTime();
// bench-pair: BM_decompressETC1 vs BM_mesaDecodeETC1 >= 1

void BM_decompressPVRTC(benchmark::State& state, bool is2bpp) {
    const size_t bytes = size_t(kSize) * kSize / (is2bpp ? 4 : 2);
    const auto words = randomWords(bytes / 4, 4);
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
    for (auto _ : state) {
        decompressPVRTC(words.data(), is2bpp, kSize, kSize, out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * kSize * kSize / 1e6,
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_decompressPVRTC, 4bpp, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_decompressPVRTC, 2bpp, true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
