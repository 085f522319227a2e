// The player's software blur (blurHorizontal then blurVertical, radius 4) of a 256 x 256 RGBA
// and a 256 x 256 A8 buffer, against pixman's separable convolution filter with the same nine
// Gaussian weights on the same buffers (a composite with the filter on the source, nothing
// outside the image). Each side writes into a buffer of its own, allocated once.
#include "BenchMain.h"

#include "swfplayer/display/FilterList.h"

#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace swfplayer;

namespace {

constexpr int kSide = 256;
constexpr int kRadius = 4;

std::vector<uint8_t> picture(int bytesPerPixel) {
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * size_t(bytesPerPixel));
    uint32_t noise = 777;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &pixels[(size_t(y) * kSide + x) * size_t(bytesPerPixel)];
            const bool inside = (x / 32 + y / 32) % 2 == 0;
            for (int c = 0; c < bytesPerPixel; ++c) p[c] = uint8_t(inside ? 200 + (noise >> 28) : noise >> 29);
        }
    return pixels;
}

ImageView view(std::vector<uint8_t>& pixels, int bytesPerPixel) {
    ImageView v;
    v.data = pixels.data();
    v.width = v.height = kSide;
    v.stride = kSide * bytesPerPixel;
    v.bytesPerPixel = bytesPerPixel;
    return v;
}

void ours(benchmark::State& state, int bytesPerPixel) {
    std::vector<uint8_t> source = picture(bytesPerPixel), middle(source.size()), out(source.size());
    FilterRecord blur;
    blur.blurX = blur.blurY = float(kRadius);
    const FilterContext across{&blur, view(source, bytesPerPixel), view(middle, bytesPerPixel)};
    const FilterContext down{&blur, view(middle, bytesPerPixel), view(out, bytesPerPixel)};
    for (auto _ : state) {
        blurHorizontal(across);
        blurVertical(down);
        benchmark::DoNotOptimize(out[size_t(kSide) * 2 + 7]);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void withPixman(benchmark::State& state, int bytesPerPixel) {
    std::vector<uint8_t> source = picture(bytesPerPixel), out(source.size());
    const pixman_format_code_t format = bytesPerPixel == 4 ? PIXMAN_a8r8g8b8 : PIXMAN_a8;
    pixman_image_t* src = pixman_image_create_bits(format, kSide, kSide, reinterpret_cast<uint32_t*>(source.data()),
                                                   kSide * bytesPerPixel);
    pixman_image_t* dst =
        pixman_image_create_bits(format, kSide, kSide, reinterpret_cast<uint32_t*>(out.data()), kSide * bytesPerPixel);
    // Width, height and phase bits of both axes, then the weights along x and along y.
    std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(2 * kRadius + 1), pixman_int_to_fixed(2 * kRadius + 1),
                                          pixman_int_to_fixed(0), pixman_int_to_fixed(0)};
    double weights[2 * kRadius + 1], sum = 0;
    const double sigma = kRadius / 2.0;
    for (int k = -kRadius; k <= kRadius; ++k) sum += weights[k + kRadius] = std::exp(-k * k / (2 * sigma * sigma));
    for (int axis = 0; axis < 2; ++axis)
        for (double w : weights) params.push_back(pixman_double_to_fixed(w / sum));
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(out[size_t(kSide) * 2 + 7]);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_BlurRgba(benchmark::State& state) {
    ours(state, 4);
}
void BM_PixmanRgba(benchmark::State& state) {
    withPixman(state, 4);
}
void BM_BlurA8(benchmark::State& state) {
    ours(state, 1);
}
void BM_PixmanA8(benchmark::State& state) {
    withPixman(state, 1);
}

BENCHMARK(BM_BlurRgba)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanRgba)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurA8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanA8)->Unit(benchmark::kMicrosecond);

} // namespace

// bench-pair: BM_BlurRgba vs BM_PixmanRgba >= 1
// bench-pair: BM_BlurA8 vs BM_PixmanA8 >= 1

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
