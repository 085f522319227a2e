// PNG files through libpng: grey (8 or 16 bits), grey with alpha, RGB and RGBA.
#include "quarra/core/Log.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/IImageWriter.h"

#include "detail/ImageFileSupport.h"

#include "kzf/memory/Memory.h"

#include <bit>
#include <cstring>

#include <png.h>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr const char* kTag = "quarra/video/CImageWriterPNG";

void fatalError(png_structp png, png_const_charp message) {
    printLogWithHint("PNG FATAL ERROR", message, ELL_ERROR);
    png_longjmp(png, 1);
}

void warning(png_structp, png_const_charp message) {
    printLogWithHint("PNG warning", message, ELL_WARNING);
}

void writeData(png_structp png, png_bytep data, png_size_t length) {
    IWriteFile* file = static_cast<IWriteFile*>(png_get_io_ptr(png));
    if (length > 0x7FFFFFFF || file->write(data, uint32_t(length)) != int32_t(length))
        png_error(png, "Write Error");
}

void flushData(png_structp) {}

// Formats whose bytes libpng takes as they are (with the transform named by writeRows).
bool isDirectFormat(EPixelFormat f) {
    switch (f) {
    case EPF_L8:
    case EPF_L16:
    case EPF_L8A8:
    case EPF_R8G8B8:
    case EPF_B8G8R8:
    case EPF_R8G8B8A8:
    case EPF_B8G8R8A8:
    case EPF_A8R8G8B8: return true;
    default: return false;
    }
}

// Only plain data and volatile pointers live across the error jump.
bool writeRows(IWriteFile* file, EPixelFormat format, const uint8_t* pixels, uint32_t pitch,
               uint32_t width, uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fatalError, warning);
    if (!png) {
        printLog("PNGWriter: Internal PNG create write struct failure\n", ELL_ERROR);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        printLog("PNGWriter: Internal PNG create info struct failure\n", ELL_ERROR);
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (rows) MemFree(rows);
        return false;
    }
    png_set_write_fn(png, file, writeData, flushData);
    const SPixelFormatDesc& d = getPixelFormatDesc(format);
    int colourType = (d.flags & EPFF_LUMINANCE) ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    if (d.flags & EPFF_ALPHA) colourType |= PNG_COLOR_MASK_ALPHA;
    png_set_IHDR(png, info, width, height, format == EPF_L16 ? 16 : 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_bytep* table =
        static_cast<png_bytep*>(MemAllocTagged(sizeof(png_bytep) * (height ? height : 1), kTag));
    rows = table;
    if (!table) {
        printLog("PNGWriter: Internal PNG create row pointers failure\n", ELL_ERROR);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) table[y] = const_cast<uint8_t*>(pixels) + size_t(y) * pitch;
    png_set_rows(png, info, table);
    int transforms = PNG_TRANSFORM_IDENTITY;
    if (format == EPF_B8G8R8A8 || format == EPF_B8G8R8) transforms = PNG_TRANSFORM_BGR;
    if (format == EPF_A8R8G8B8) transforms = PNG_TRANSFORM_SWAP_ALPHA;
    // PNG samples are big-endian; the engine's 16-bit grey is in memory order.
    if (format == EPF_L16 && std::endian::native == std::endian::little)
        transforms = PNG_TRANSFORM_SWAP_ENDIAN;
    png_write_png(png, info, transforms, nullptr);
    png_destroy_write_struct(&png, &info);
    MemFree(table);
    return file->flush();
}

class CImageWriterPNG : public IImageWriter {
public:
    bool isAWriteableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".png") || std::strstr(fileName, ".PNG"));
    }

    bool writeImage(IWriteFile* file, CImage* image, uint32_t) const override {
        if (!file || !image || !image->getData()) return false;
        const EPixelFormat format = image->getPixelFormat();
        const SPixelFormatDesc& d = getPixelFormatDesc(format);
        if (format >= EPF_UNKNOWN || isCompressedPixelFormat(format) ||
            (d.flags & (EPFF_FLOAT | EPFF_DEPTH | EPFF_STENCIL))) {
            printLog("PGNWriter: can only handle fixed bit width RGB/L+A formats", ELL_ERROR);
            return false;
        }
        if (isDirectFormat(format))
            return writeRows(file, format, static_cast<const uint8_t*>(image->getData()),
                             image->getPitch(), image->getWidth(), image->getHeight());
        // Packed and other layouts go through 8-bit RGB or RGBA.
        const EPixelFormat target = (d.flags & EPFF_ALPHA) ? EPF_R8G8B8A8 : EPF_R8G8B8;
        RefPtr<CImage> converted = new CImage(target, image);
        if (!converted->getData()) {
            printLog("PNGWriter: Internal PNG create image failure\n", ELL_ERROR);
            return false;
        }
        return writeRows(file, target, static_cast<const uint8_t*>(converted->getData()),
                         converted->getPitch(), converted->getWidth(), converted->getHeight());
    }
};

} // namespace

RefPtr<IImageWriter> createImageWriterPNG() {
    return new CImageWriterPNG;
}

} // namespace quarra
