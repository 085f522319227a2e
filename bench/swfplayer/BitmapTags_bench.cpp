// Decoding a DefineBitsLossless2 tag of a 1024 x 1024 RGBA image (inflating the pixels out of the
// movie file, turning premultiplied alpha back into straight colour and the pixels into the
// engine's byte order, in a pending engine image of the bitmap handle) against libpng reading the
// same pixels, as RGBA rows, from a PNG file that libpng wrote at the same zlib level (6).
//
// The image is a smooth picture with fine noise and soft-edged transparency, so that both files
// compress as real menu art does (4 MB of pixels; about 1.6 MB in the tag, whose rows are not
// filtered, and 1.1 MB in the PNG). Each side decodes from memory per iteration and frees what it
// made.
#include "BenchMain.h"

#include "swfplayer/base/SwfFile.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/BitmapTags.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/swf/QuarraBitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"

#include "quarra/video/CImage.h"
#include "quarra/video/CNullDriver.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace swfplayer;

namespace {

constexpr int kSide = 1024;
constexpr int kLevel = 6;

// Straight RGBA pixels of the picture.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
            const int jitter = int(noise >> 29);
            p[0] = uint8_t((x * 255 / kSide + jitter) & 255);
            p[1] = uint8_t((y * 255 / kSide + jitter) & 255);
            p[2] = uint8_t(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013));
            const double dx = x - kSide / 2.0, dy = y - kSide / 2.0;
            const double edge = std::sqrt(dx * dx + dy * dy) - kSide * 0.4;
            p[3] = edge < 0 ? 255 : edge > 40 ? 0 : uint8_t(255 - edge * 255 / 40);
        }
    return rgba;
}

// The whole DefineBitsLossless2 tag (id 1, format 5) of the picture, premultiplied.
std::vector<uint8_t> losslessTag(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> argb(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t a = rgba[i + 3];
        argb[i] = a;
        for (int c = 0; c < 3; ++c) argb[i + 1 + c] = uint8_t(rgba[i + c] * a / 255);
    }
    uLongf packedSize = compressBound(uLong(argb.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, argb.data(), uLong(argb.size()), kLevel);
    packed.resize(packedSize);
    const uint32_t length = uint32_t(7 + packed.size());
    const uint8_t header[13] = {uint8_t((36 << 6 | 63) & 0xFF), uint8_t((36 << 6 | 63) >> 8), uint8_t(length),
                                uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24), 1, 0, 5,
                                uint8_t(kSide & 0xFF), uint8_t(kSide >> 8), uint8_t(kSide & 0xFF), uint8_t(kSide >> 8)};
    std::vector<uint8_t> tag(sizeof header + packed.size());
    std::memcpy(tag.data(), header, sizeof header);
    std::memcpy(tag.data() + sizeof header, packed.data(), packed.size());
    return tag;
}

std::vector<uint8_t> pngFile(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_compression_level(png, kLevel);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y) png_write_row(png, &rgba[size_t(y) * kSide * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// A movie file's bytes in memory behind SwfFile's operations.
struct Memory {
    const std::vector<uint8_t>* bytes;
    int32_t pos = 0;
};

SwfFile* openMemory(Memory* m) {
    return new SwfFile(
        m,
        [](void* dst, int32_t count, void* h) {
            auto* s = static_cast<Memory*>(h);
            const int32_t n = std::min(count, int32_t(s->bytes->size()) - s->pos);
            if (n <= 0) return int32_t(0);
            std::memcpy(dst, s->bytes->data() + s->pos, size_t(n));
            s->pos += n;
            return n;
        },
        [](const void*, int32_t, void*) { return int32_t(0); },
        [](int32_t position, void* h) { return static_cast<Memory*>(h)->pos = position; },
        [](void* h) {
            auto* s = static_cast<Memory*>(h);
            return s->pos = int32_t(s->bytes->size());
        },
        [](void* h) { return static_cast<Memory*>(h)->pos; },
        [](void* h) {
            auto* s = static_cast<Memory*>(h);
            return s->pos >= int32_t(s->bytes->size());
        },
        [](void*) { return int32_t(0); });
}

class HandleMaker : public RenderHandler {
public:
    explicit HandleMaker(quarra::IVideoDriver* driver) : driver_(driver) {}
    BitmapInfo* createBitmapInfo(const BitmapInfoDesc& desc) override { return new QuarraBitmapInfo(driver_, desc); }

private:
    quarra::IVideoDriver* driver_;
};

void BM_DefineBitsLossless2(benchmark::State& state) {
    const std::vector<uint8_t> tag = losslessTag(picture());
    quarra::RefPtr<quarra::CNullDriver> driver(new quarra::CNullDriver(nullptr));
    HandleMaker handles(driver.get());
    swf_set_render_handler(&handles);
    const uint8_t* firstPixel = nullptr;
    for (auto _ : state) {
        Memory memory{&tag};
        SwfFile* file = openMemory(&memory);
        SwfPtr<MovieDefImpl> definition(new MovieDefImpl(nullptr, 0, 0));
        {
            SwfStream in(file, false);
            in.openTag();
            defineBitsLosslessLoader(&in, 36, definition.get());
            in.closeTag();
        }
        delete file;
        auto* info = static_cast<QuarraBitmapInfo*>(definition->getBitmapCharacter(1)->getBitmapInfo());
        firstPixel = static_cast<const uint8_t*>(info->getPendingImage()->getData());
        benchmark::DoNotOptimize(firstPixel[0]);
    }
    swf_set_render_handler(nullptr);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["compressed_KB"] = double(tag.size()) / 1024;
}

void BM_LibpngRgba(benchmark::State& state) {
    const std::vector<uint8_t> file = pngFile(picture());
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            state.SkipWithError("libpng refused its own file");
            break;
        }
        image.format = PNG_FORMAT_RGBA;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(image)]);
        png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        benchmark::DoNotOptimize(pixels[0]);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["compressed_KB"] = double(file.size()) / 1024;
}

BENCHMARK(BM_DefineBitsLossless2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngRgba)->Unit(benchmark::kMillisecond);

} // namespace

// bench-pair: BM_DefineBitsLossless2 vs BM_LibpngRgba >= 1

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
