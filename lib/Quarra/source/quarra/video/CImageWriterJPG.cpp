// JPEG files through libjpeg (6b interface), 4,096 bytes at a time into the write file.
#include "quarra/core/Log.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/IImageWriter.h"

#include "detail/ImageFileSupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr uint32_t kChunk = 4096;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    printLogWithHint("JPEG FATAL ERROR", text, ELL_ERROR);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

struct FileDestination {
    jpeg_destination_mgr pub;
    IWriteFile* file;
    JOCTET buffer[kChunk];
};

void initDestination(j_compress_ptr cinfo) {
    FileDestination* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kChunk;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    FileDestination* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    if (!writeExact(d->file, d->buffer, kChunk)) ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kChunk;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    FileDestination* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    const uint32_t used = uint32_t(kChunk - d->pub.free_in_buffer);
    if (used && !writeExact(d->file, d->buffer, used)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The encode between the error jump point and its end: only plain data lives across the jump.
bool encode(IWriteFile* file, const CImage* image, int quality, uint8_t* row) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    FileDestination dest;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.file = file;
    cinfo.dest = &dest.pub;
    cinfo.image_width = image->getWidth();
    cinfo.image_height = image->getHeight();
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const uint8_t* pixels = static_cast<const uint8_t*>(image->getData());
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t y = cinfo.next_scanline;
        if (!convertPixels(image->getPixelFormat(), pixels + size_t(y) * image->getPitch(),
                           image->getPitch(), EPF_R8G8B8, row, 0, image->getWidth(), 1, 0)) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return file->flush();
}

class CImageWriterJPG : public IImageWriter {
public:
    bool isAWriteableFileExtension(const char* fileName) const override {
        const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
        return dot && (!std::strcmp(dot, ".jpg") || !std::strcmp(dot, ".jpeg") ||
                       !std::strcmp(dot, ".JPG") || !std::strcmp(dot, ".JPEG"));
    }

    bool writeImage(IWriteFile* file, CImage* image, uint32_t quality) const override {
        if (!file || !image || !image->getData() || isCompressedPixelFormat(image->getPixelFormat()))
            return false;
        ScratchBuffer row(size_t(image->getWidth()) * 3 + 1);
        if (!row.get()) return false;
        return encode(file, image, quality ? int(quality > 100 ? 100 : quality) : 75, row.get());
    }
};

} // namespace

RefPtr<IImageWriter> createImageWriterJPG() {
    return new CImageWriterJPG;
}

} // namespace quarra
