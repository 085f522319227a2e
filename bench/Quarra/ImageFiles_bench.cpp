// 2048 x 2048 JPEG and PNG files through the engine's loaders beside libjpeg-turbo and libpng
// called directly on the same bytes, and DDS and PVR images from memory files beside a memcpy
// of the same size, copied into a buffer made once.
#include "quarra/io/IReadFile.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

using namespace quarra;
using namespace quarra::video;

namespace {

// Encodes test images into memory once, then times decoding them again and again. makeFiles fills
// the four global byte vectors, and main runs it before the benchmarks, which only read them. The
// engine's loaders share loadThrough, while the two library benchmarks decode into the global
// pixel buffer. BM_Memcpy copies the same image data the DDS and PVR loaders are given, without
// the file headers.
constexpr uint32_t kSide = 2048;
std::vector<uint8_t> g_jpeg, g_png, g_dds, g_pvr;
// 16 MiB, allocated and zeroed before main, so the library benchmarks do not time a first touch of
// the memory. It holds 4 bytes per pixel, which also covers the JPEG's 3.
std::vector<uint8_t> g_pixels(size_t(kSide) * kSide * 4);

// Collects what an image writer produces. Bytes can only be appended and seek refuses, so a writer
// has to emit its file from front to back.
class VectorWriteFile : public IWriteFile {
public:
    int32_t write(const void* buffer, uint32_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + size);
        return int32_t(size);
    }
    bool flush() override { return true; }
    bool seek(int32_t, bool) override { return false; }
    int32_t getPos() const override { return int32_t(data.size()); }
    const char* getFileName() const override { return "bench"; }
    const char* getFullPath() const override { return "bench"; }
    std::vector<uint8_t> data;
};

// A photograph-like picture: smooth gradients with a little noise.
RefPtr<CImage> picture(EPixelFormat format) {
    RefPtr<CImage> image = new CImage(EPF_R8G8B8A8, kSide, kSide);
    uint8_t* p = static_cast<uint8_t*>(image->getData());
    // A fixed seed gives the same picture, and so the same files, on every run.
    uint32_t x = 12345;
    for (uint32_t j = 0; j < kSide; ++j)
        for (uint32_t i = 0; i < kSide; ++i, p += 4) {
            // A linear congruential generator that wraps at 32 bits. Its low bits repeat after
            // short periods, so the noise below is taken from the top ones: 0 to 7 for red, 0 to 3
            // for green.
            x = x * 1664525u + 1013904223u;
            // The mask lets the sum wrap near the right edge: at i = 2047 with noise 7, 255 + 7 =
            // 262 becomes 6.
            p[0] = uint8_t((i / 8 + (x >> 29)) & 0xFF);
            p[1] = uint8_t((j / 8 + (x >> 28 & 3)) & 0xFF);
            p[2] = uint8_t(((i + j) / 16) & 0xFF);
            // Alpha runs from 255 at the left to 128 at the right, so the PNG has a real fourth
            // channel to decode.
            p[3] = uint8_t(255 - (i / 16));
        }
    if (format == EPF_R8G8B8A8) return image;
    return new CImage(format, image.get());
}

// The writers' results are not looked at here; a writer that fails shows up in the size checks at
// the end.
bool makeFiles() {
    RefPtr<VectorWriteFile> jpeg = new VectorWriteFile, png = new VectorWriteFile,
                            pvr = new VectorWriteFile, dds = new VectorWriteFile;
    createImageWriterJPG()->writeImage(jpeg.get(), picture(EPF_R8G8B8).get(), 85);
    createImageWriterPNG()->writeImage(png.get(), picture(EPF_R8G8B8A8).get());
    const EPixelFormat f = EPF_COMPRESSED_RGBA_S3TC_DXT5;
    // 2048 halves to 1 in 11 steps, which with the base makes 12 levels.
    const uint32_t chain = computeMipChainSize2D(f, kSide, kSide, 12, false);
    std::vector<uint8_t> block(chain);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    RefPtr<CImage> compressed = new CImage(f, kSide, kSide, block.data(), chain, 11, false, true);
    createImageWriterDDS()->writeImage(dds.get(), compressed.get());
    // ETC1 is among the formats the PVR image loader decodes.
    const EPixelFormat etc = EPF_COMPRESSED_ETC1_RGB8;
    const uint32_t etcChain = computeMipChainSize2D(etc, kSide, kSide, 12, false);
    // Reuses the DXT5 bytes. ETC1 takes 8 bytes per 4 x 4 block where DXT5 takes 16, so the buffer
    // is large enough.
    RefPtr<CImage> etcImage = new CImage(etc, kSide, kSide, block.data(), etcChain, 11, false, true);
    createImageWriterPVR()->writeImage(pvr.get(), etcImage.get());
    g_jpeg = jpeg->data;
    g_png = png->data;
    g_dds = dds->data;
    g_pvr = pvr->data;
    // A DDS file starts with 4 magic bytes and a 124-byte header, a PVR version 3 file with 52
    // bytes. Exact sizes prove that nothing else sits before or after the image data, which
    // BM_Memcpy relies on when it skips those headers.
    return !g_jpeg.empty() && !g_png.empty() && g_dds.size() == 128 + chain && g_pvr.size() == 52 + etcChain;
}

void loadThrough(benchmark::State& state, IImageLoader* loader, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        // Made anew each time, because loading moves the read position. Its cost, and that of
        // allocating and releasing the image, is part of the measured time.
        RefPtr<IReadFile> file = createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "bench", false);
        RefPtr<CImage> image = loader->loadImage(file.get());
        if (!image) {
            // The benchmark library expects the loop to be left after an error is reported.
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(image->getData());
    }
}

void BM_JPEGLoader(benchmark::State& state) {
    RefPtr<IImageLoader> loader = createImageLoaderJPG();
    loadThrough(state, loader.get(), g_jpeg);
}

void BM_Libjpeg(benchmark::State& state) {
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, g_jpeg.data(), g_jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        // Reading the header sets the defaults and starting the decompression fixes them, so these
        // two settings belong exactly between the calls.
        cinfo.out_color_space = JCS_RGB;
        cinfo.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&cinfo);
        const size_t pitch = size_t(cinfo.output_width) * 3;
        while (cinfo.output_scanline < cinfo.output_height) {
            // libjpeg may deliver fewer rows than the 16 offered and advances output_scanline by
            // the number it wrote. The modulo keeps the spare pointers inside the image at the
            // end: from scanline 2040, entry 8 points to row 0, but only 8 rows are left to write.
            JSAMPROW rows[16];
            for (int i = 0; i < 16; ++i)
                rows[i] = g_pixels.data() + (cinfo.output_scanline + i) % cinfo.output_height * pitch;
            jpeg_read_scanlines(&cinfo, rows, 16);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(g_pixels.data());
    }
}

void BM_PNGLoader(benchmark::State& state) {
    RefPtr<IImageLoader> loader = createImageLoaderPNG();
    loadThrough(state, loader.get(), g_png);
}

struct PngSource {
    const uint8_t* p;
    size_t left;
};

void readMemory(png_structp png, png_bytep out, png_size_t n) {
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in BM_Libpng, so the copy below only runs
    // when enough bytes remain.
    if (n > s->left) png_error(png, "short");
    std::memcpy(out, s->p, n);
    s->p += n;
    s->left -= n;
}

void BM_Libpng(benchmark::State& state) {
    // Built before setjmp and outside the loop, so a jump out of libpng skips no destructor and
    // the allocation is not timed.
    std::vector<png_bytep> rows(kSide);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngSource src{g_png.data(), g_png.size()};
        // Has to come before the first libpng call that reads data. png and info are not changed
        // after this point, so their values are still defined when the error branch destroys them.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            png_destroy_read_struct(&png, &info, nullptr);
            break;
        }
        png_set_read_fn(png, &src, readMemory);
        png_read_info(png, info);
        png_read_update_info(png, info);
        // Valid only after png_read_update_info. Four 8-bit channels give 8192 bytes a row, and
        // 2048 such rows fill g_pixels exactly.
        const size_t pitch = png_get_rowbytes(png, info);
        for (uint32_t y = 0; y < kSide; ++y) rows[y] = g_pixels.data() + y * pitch;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(g_pixels.data());
    }
}

void BM_DDSLoader(benchmark::State& state) {
    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    loadThrough(state, loader.get(), g_dds);
}

void BM_PVRLoader(benchmark::State& state) {
    RefPtr<IImageLoader> loader = createImageLoaderPVR();
    loadThrough(state, loader.get(), g_pvr);
}

// The image data of the file (0: DDS, 1: PVR) copied into a buffer made once: the plain copy
// the loader is held against.
void BM_Memcpy(benchmark::State& state) {
    const bool dds = state.range(0) == 0;
    const uint8_t* source = dds ? g_dds.data() + 128 : g_pvr.data() + 52;
    const size_t n = dds ? g_dds.size() - 128 : g_pvr.size() - 52;
    // Zeroed on construction, so its pages are already in place when the timing starts.
    std::vector<uint8_t> target(n);
    for (auto _ : state) {
        std::memcpy(target.data(), source, n);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_JPEGLoader)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PNGLoader)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DDSLoader)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PVRLoader)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
// The arguments become part of the names, BM_Memcpy/0 and BM_Memcpy/1, which the pair lines below
// refer to.
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
// bench-pair: BM_JPEGLoader vs BM_Libjpeg >= 0.95
// bench-pair: BM_PNGLoader vs BM_Libpng >= 0.95
// bench-pair: BM_DDSLoader vs BM_Memcpy/0 >= 0.8
// bench-pair: BM_PVRLoader vs BM_Memcpy/1 >= 0.8

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    benchmark::Initialize(&argc, argv);
    // Must succeed before anything is run, since the benchmarks do not check for empty files.
    if (!makeFiles()) {
        std::fprintf(stderr, "the benchmark files could not be made\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform.Threads().ReleaseMainThread();
    return 0;
}
