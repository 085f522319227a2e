// PNG files through libpng: every colour type and depth is expanded to 8-bit RGB or RGBA.
#include "quarra/core/Log.h"
#include "quarra/video/IImageLoader.h"

#include "detail/ImageFileSupport.h"

#include "kzf/memory/Memory.h"

#include <cstring>

#include <png.h>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

// libpng does not allow its error callback to return; the jump goes to the setjmp in decode.
void fatalError(png_structp png, png_const_charp message) {
    printLogWithHint("PNG FATAL ERROR", message, ELL_ERROR);
    png_longjmp(png, 1);
}

// The error pointer is the name that decode gave to png_create_read_struct. Returning lets
// decoding continue.
void warning(png_structp png, png_const_charp message) {
    const char* name = static_cast<const char*>(png_get_error_ptr(png));
    printLogf(ELL_WARNING, "loading %s: %s", name ? name : "", message);
}

// The limit is tested first so that the length fits the signed count read() returns. A short read
// counts as an error, and png_error leaves through fatalError instead of returning here.
void readData(png_structp png, png_bytep data, png_size_t length) {
    IReadFile* file = static_cast<IReadFile*>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || file->read(data, uint32_t(length)) != int32_t(length))
        png_error(png, "Read Error");
}

// The decode between the error jump point and its end: only plain data and volatile pointers
// live across the jump.
CImage* decode(IReadFile* file, const char* name) {
    // The caller must have read the 8 signature bytes already, leaving the file right behind them.
    // The result carries one reference, which the caller adopts.
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(name), fatalError, warning);
    if (!png) {
        printLogWithHint("LOAD PNG: Internal PNG create read struct failure\n", name, ELL_ERROR);
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        printLogWithHint("LOAD PNG: Internal PNG create info struct failure\n", name, ELL_ERROR);
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    CImage* volatile image = nullptr;
    png_bytep* volatile rows = nullptr;
    // The one cleanup path for failures from here on, including the direct png_longjmp calls
    // below. image and rows stay null until their allocation, so each is released only if it
    // exists.
    if (setjmp(png_jmpbuf(png))) {
        printLogf(ELL_ERROR, "loading %s: PNG decoding failed", name);
        png_destroy_read_struct(&png, &info, nullptr);
        if (image) image->drop();
        if (rows) MemFree(rows);
        return nullptr;
    }
    png_set_read_fn(png, file, readData);
    // Tells libpng that the signature is already consumed; otherwise it would look for it in the
    // bytes that follow.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    // The transformations are chosen from the file's own colour type and depth, and all must be
    // requested before png_read_update_info.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (depth < 8) {
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    // Turns a transparent colour or palette alpha into a real alpha channel, so an RGB or palette
    // file can come out as RGBA.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Lets png_read_image merge the passes of an interlaced file into whole rows.
    png_set_interlace_handling(png);
    if (depth == 16) png_set_strip_16(png);
    // A 4-bit grey file is first widened to 8 bits per sample, then tripled to RGB; with
    // transparency it ends as RGBA.
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    // Read again because the update changed depth and colour type to those of the output, and the
    // image format is chosen from them.
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);

    const EPixelFormat format =
        colourType == PNG_COLOR_TYPE_RGB_ALPHA ? EPF_R8G8B8A8 : EPF_R8G8B8;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Every pixel is counted as 4 bytes, even in RGB. libpng will write rowBytes into each row, so
    // this must match the pitch of the format: 100 RGBA pixels need 400 bytes.
    if (uint64_t(width) * height * 4 > kMaxDecodedImageBytes ||
        rowBytes != computePitch(format, width)) {
        printLogf(ELL_ERROR, "loading %s: PNG of %u x %u is too large or not supported", name,
                  unsigned(width), unsigned(height));
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    CImage* made = new CImage(format, width, height);
    made->grab();
    // Stored in the volatile pointer before anything else can fail, so that the jump path finds
    // the image and drops it.
    image = made;
    if (!made->getData()) {
        printLogWithHint("LOAD PNG: Internal PNG create image struct failure\n", name, ELL_ERROR);
        png_longjmp(png, 1);
    }
    png_bytep* table = static_cast<png_bytep*>(MemAllocTagged(sizeof(png_bytep) * height,
                                                              "quarra/video/CImageLoaderPNG"));
    // Stored before the null test and before any row is read, so the jump path can free the table.
    rows = table;
    if (!table) {
        printLogWithHint("LOAD PNG: Internal PNG create row pointers failure\n", name, ELL_ERROR);
        png_longjmp(png, 1);
    }
    uint8_t* pixels = static_cast<uint8_t*>(made->getData());
    for (png_uint_32 y = 0; y < height; ++y) table[y] = pixels + size_t(y) * made->getPitch();
    png_read_image(png, table);
    // Reads the chunks behind the pixels. An error here still takes the jump path, so the finished
    // image is dropped as well.
    png_read_end(png, nullptr);
    // After this no jump can happen, so the table can be freed and the image returned directly.
    png_destroy_read_struct(&png, &info, nullptr);
    MemFree(table);
    return made;
}

class CImageLoaderPNG : public IImageLoader {
public:
    bool isALoadableFileExtension(const char* fileName) const override {
        // Compares from the last dot, so "a.png.bak" is refused; mixed case such as ".Png" is
        // refused too.
        const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
        return dot && (std::strcmp(dot, ".png") == 0 || std::strcmp(dot, ".PNG") == 0);
    }

    // Reads from the file's current position, so the file has to stand at its start, and moves it
    // on by 8 bytes.
    bool isALoadableFileFormat(IReadFile* file) const override {
        uint8_t signature[8];
        return file && readExact(file, signature, 8) && png_sig_cmp(signature, 0, 8) == 0;
    }

    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        const char* name = nameOf(file);
        uint8_t signature[8];
        // Starts from the beginning wherever an earlier format test left the file, and leaves it
        // where decode expects it.
        if (!file->seek(0) || !readExact(file, signature, 8)) {
            printLogWithHint("LOAD PNG: can't read file\n", name, ELL_ERROR);
            return nullptr;
        }
        if (png_sig_cmp(signature, 0, 8)) {
            printLogWithHint("LOAD PNG: not really a png\n", name, ELL_ERROR);
            return nullptr;
        }
        return RefPtr<CImage>::adopt(decode(file, name));
    }
};

} // namespace

RefPtr<IImageLoader> createImageLoaderPNG() {
    return new CImageLoaderPNG;
}

} // namespace quarra
