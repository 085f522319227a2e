// JPEG files through libjpeg (6b interface): decoded from a copy of the whole file in memory
// into R8G8B8 images.
#include "quarra/core/Log.h"
#include "quarra/video/IImageLoader.h"

#include "detail/ImageFileSupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

// Turns a JPEG file into an RGB image by giving libjpeg one block of memory and a set of
// callbacks. loadImage finds or reads that block, and decode drives libjpeg over it from header to
// last row. Errors leave libjpeg by a long jump back into decode, which releases what was made so
// far. Data that runs out is ended artificially and refused once decoding is over. The callbacks
// and structures follow interface version 62, so any other version stops the build here.
static_assert(JPEG_LIB_VERSION == 62, "the JPEG code is written against the libjpeg 6b interface");

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

// libjpeg hands the callbacks a pointer to pub, and they cast it back to the whole structure, so
// pub has to stay the first member.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const char* fileName;
};

// libjpeg requires that this callback does not return. The jump lands in decode, whose frame is
// still active, and drops the libjpeg frames in between.
[[noreturn]] void errorExit(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    printLogWithHint("JPEG FATAL ERROR", text, ELL_ERROR);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Returns to libjpeg, so decoding goes on after the message; errorExit is what ends it.
void outputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    printLogf(ELL_WARNING, "loading %s: %s", reinterpret_cast<ErrorManager*>(cinfo->err)->fileName,
              text);
}

// The source is the file's bytes and nothing else: asked for more, it ends the stream with an
// end-of-image marker and remembers that the data ran out.
struct MemorySource {
    // First member for the same reason as in ErrorManager: fillInputBuffer casts cinfo->src back
    // to MemorySource.
    jpeg_source_mgr pub;
    bool ranOut;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Nothing to prepare or release: decode sets the pointers itself, and the bytes belong to its
// caller.
void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// TRUE tells libjpeg that bytes are there; FALSE would suspend decoding, which decode does not
// handle. Further calls supply the same marker again. libjpeg may then finish without an error,
// which is why decode tests ranOut.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
    MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
    src->ranOut = true;
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

// Skipping 100 bytes with 40 left uses up the 40 and switches to the end marker, so the pointer
// never passes the end of the block.
void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (size_t(count) > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        fillInputBuffer(cinfo);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

// Decodes a whole JPEG stream; the automatic objects that live across the error jump are
// plain data, and what changes after the jump point is volatile.
CImage* decode(const uint8_t* bytes, size_t size, const char* name) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    MemorySource src;
    CImage* volatile image = nullptr;

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = outputMessage;
    err.fileName = name;
    // Has to come before jpeg_CreateDecompress, the first call that can raise an error. After a
    // jump, image is null unless the failure came after the allocation.
    if (setjmp(err.jump)) {
        printLogf(ELL_ERROR, "loading %s: JPEG decoding failed", name);
        jpeg_destroy_decompress(&cinfo);
        if (image) image->drop();
        return nullptr;
    }
    // Clears the structure apart from err, so the error manager is attached before this call and
    // the source after it.
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    src.pub.init_source = initSource;
    src.pub.fill_input_buffer = fillInputBuffer;
    src.pub.skip_input_data = skipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = termSource;
    src.pub.next_input_byte = bytes;
    src.pub.bytes_in_buffer = size;
    src.ranOut = false;
    cinfo.src = &src.pub;

    jpeg_read_header(&cinfo, TRUE);
    // Set after the header is read, because reading it fills in the defaults. A colour space
    // libjpeg cannot convert to RGB ends in errorExit.
    cinfo.out_color_space = JCS_RGB;
    cinfo.do_fancy_upsampling = FALSE;
    // Tested before libjpeg and CImage allocate for the full size. In 64 bits 65500 x 65500 x 3
    // gives 12,870,750,000, which would wrap in 32.
    if (uint64_t(cinfo.image_width) * cinfo.image_height * 3 > kMaxDecodedImageBytes) {
        printLogf(ELL_ERROR, "loading %s: JPEG of %u x %u is too large", name,
                  unsigned(cinfo.image_width), unsigned(cinfo.image_height));
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);
    CImage* made = new CImage(EPF_R8G8B8, cinfo.output_width, cinfo.output_height);
    // Takes the reference that the drop() calls below give back, or that loadImage adopts on
    // success.
    made->grab();
    image = made;
    uint8_t* pixels = static_cast<uint8_t*>(made->getData());
    if (!pixels || cinfo.output_components != 3) {
        printLogf(ELL_ERROR, "loading %s: out of memory", name);
        jpeg_destroy_decompress(&cinfo);
        made->drop();
        return nullptr;
    }
    const uint32_t pitch = made->getPitch();
    // An image 100 rows high is asked for as six batches of 16 and one of 4. libjpeg may deliver
    // fewer rows than asked, so each round starts again from output_scanline.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const uint32_t first = cinfo.output_scanline;
        uint32_t count = cinfo.output_height - first;
        if (count > 16) count = 16;
        for (uint32_t i = 0; i < count; ++i) rows[i] = pixels + size_t(first + i) * pitch;
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Tested after jpeg_finish_decompress, which reads on to the end-of-image marker and can
    // itself be the call that runs out.
    if (src.ranOut) {
        printLogf(ELL_ERROR, "loading %s: read error (JPEG data ends early)", name);
        made->drop();
        return nullptr;
    }
    return made;
}

class CImageLoaderJPG : public IImageLoader {
public:
    bool isALoadableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".jpg") || std::strstr(fileName, ".JPG"));
    }

    bool isALoadableFileFormat(IReadFile* file) const override {
        if (!file || file->getSize() < 6) return false;
        char marker[4];
        // The identifier follows the start marker, the segment marker and the segment length, two
        // bytes each.
        if (!file->seek(6) || !readExact(file, marker, 4)) return false;
        return std::memcmp(marker, "JFIF", 4) == 0 || std::memcmp(marker, "FIFJ", 4) == 0;
    }

    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        const char* name = nameOf(file);
        const int32_t size = file->getSize();
        if (size <= 0) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }
        // A file in memory is decoded where it lies; any other is read into one block first.
        int32_t position = 0;
        if (const void* memory = file->isMemoryFile() ? file->getMemory(&position) : nullptr)
            return RefPtr<CImage>::adopt(decode(static_cast<const uint8_t*>(memory), size_t(size), name));
        TaggedBuffer buffer(uint32_t(size), "quarra/video/CImageLoaderJPG");
        if (!buffer.get()) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return nullptr;
        }
        if (!file->seek(0) || !readExact(file, buffer.get(), uint32_t(size))) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }
        return RefPtr<CImage>::adopt(decode(buffer.get(), size_t(size), name));
    }
};

} // namespace

RefPtr<IImageLoader> createImageLoaderJPG() {
    return new CImageLoaderJPG;
}

} // namespace quarra
