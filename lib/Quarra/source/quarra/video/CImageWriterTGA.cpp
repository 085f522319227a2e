// Uncompressed true-colour TGA files, first row on top, with the version 2 footer.
#include "quarra/core/Log.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/IImageWriter.h"

#include "detail/ImageFileSupport.h"

#include <cstring>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

class CImageWriterTGA : public IImageWriter {
public:
    bool isAWriteableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".tga") || std::strstr(fileName, ".TGA"));
    }

    bool writeImage(IWriteFile* file, CImage* image, uint32_t) const override {
        if (!file || !image) return false;
        const EPixelFormat source = image->getPixelFormat();
        const uint32_t bits = getPixelFormatDesc(source).bitsPerPixel;
        EPixelFormat target = EPF_B8G8R8A8;
        uint8_t depth = 32, descriptor = 0x20;
        if (bits == 24) {
            target = EPF_B8G8R8;
            depth = 24;
        } else if (bits == 16) {
            target = EPF_A1R5G5B5;
            depth = 16;
            descriptor = 0x21;
        }
        uint8_t h[18] = {};
        h[2] = 2;
        putLe16(h + 12, image->getWidth());
        putLe16(h + 14, image->getHeight());
        h[16] = depth;
        h[17] = descriptor;
        if (!writeExact(file, h, sizeof h)) return false;
        // Rows are converted one at a time; compressed data has no rows to convert.
        if (!image->getData() || isCompressedPixelFormat(source)) return false;

        const uint32_t width = image->getWidth();
        const uint32_t rowBytes = computePitch(target, width);
        ScratchBuffer row(rowBytes ? rowBytes : 1);
        if (!row.get()) return false;
        const uint8_t* from = static_cast<const uint8_t*>(image->getData());
        for (uint32_t y = 0; y < image->getHeight(); ++y) {
            if (!convertPixels(source, from + size_t(y) * image->getPitch(), image->getPitch(),
                               target, row.get(), rowBytes, width, 1, 0) ||
                !writeExact(file, row.get(), rowBytes))
                return false;
        }
        uint8_t footer[26] = {};
        std::memcpy(footer + 8, "TRUEVISION-XFILE.", 18);
        return writeExact(file, footer, sizeof footer) && file->flush();
    }
};

} // namespace

RefPtr<IImageWriter> createImageWriterTGA() {
    return new CImageWriterTGA;
}

} // namespace quarra
