#pragma once
// The bitmap tags of a movie: lossless bitmaps decoded here, the player's own tag of image
// file bytes the engine decodes, and JPEG tags, which become placeholders (the player does not
// decode JPEG data).
#include <cstdint>

namespace swfplayer {

class MovieDefinitionSub;
class SwfFile;
class SwfStream;

enum BitmapTagCode : int {
    TAG_DEFINE_BITS = 6,
    TAG_JPEG_TABLES = 8,
    TAG_DEFINE_BITS_LOSSLESS = 20,
    TAG_DEFINE_BITS_JPEG2 = 21,
    TAG_DEFINE_BITS_JPEG3 = 35,
    TAG_DEFINE_BITS_LOSSLESS2 = 36,
    TAG_DEFINE_BITMAP_FILE = 200,
};

// Inflates size bytes of a zlib stream out of the file, from its position now, reading no more
// than limit bytes of it (the bytes its tag still holds). Errors are logged; what was inflated
// before one stays in the destination. Whether the whole size came out.
bool inflateWrapper(SwfFile* file, void* destination, int32_t size, int32_t limit);

void defineBitsJpegLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void defineBitsLosslessLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void defineBitmapFileLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
