/*
 * Serves glyphs from bitmap font files whose images are run-length packed. A provider maps a font
 * name and style to a font through the host interface, remembers the outcome, and owns the atlas
 * its fonts draw from. Loading a font validates the header and offset table before anything else
 * relies on them; glyph images stay packed until asked for. Asking for a glyph decodes it once to
 * prove it usable, then keeps its metrics per code and size, so repeats skip the decoding. Fonts
 * point back to their provider without owning it, so the provider cuts that link before it goes.
 */
#include "swfplayer/text/BitmapFont.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/text/GlyphTextureCache.h"

#include <cmath>
#include <cstring>

namespace swfplayer {

namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t bigEndian16(const uint8_t* p) {
    return uint16_t(uint32_t(p[0]) << 8 | p[1]);
}

// Glyph images larger than the largest texture are no glyphs.
constexpr int32_t kLargestGlyphSide = 16384;

// Matches the extension anywhere in the path, in all lower or all upper case only. Any other path
// leaves getFont with a null font.
bool namesFontFile(const SwfString& path) {
    const char* text = path.c_str();
    return text && (std::strstr(text, ".fnt") || std::strstr(text, ".FNT"));
}

// The order is x offset, u extent, y offset, v extent, so the axes are interleaved. Either output
// may be null.
void copyOut(const BitmapGlyphMetrics& m, float rect[4], float* advance) {
    if (rect) {
        rect[0] = m.xOffset;
        rect[1] = m.uExtent;
        rect[2] = m.yOffset;
        rect[3] = m.vExtent;
    }
    if (advance) *advance = m.advance;
}

} // namespace

BitmapFont::BitmapFont(BitmapFontProvider* owner, const SwfString& file) : provider(owner), path(file) {}

BitmapFont::~BitmapFont() = default;

bool BitmapFont::getGlyphPixels(BitmapGlyphImage*, uint16_t, int32_t, BitmapGlyphPlacement*) {
    return false;
}

BitmapInfo* BitmapFont::getGlyph(uint16_t code, int32_t size, float rect[4], float* advance) {
    GlyphTextureCache* cache = provider ? provider->getCache() : nullptr;
    // The code fills the low 16 bits and the size the high 16: code 65 at size 32 gives
    // 0x00200041.
    const uint32_t key = uint32_t(code) | (uint32_t(size) & 0xFFFF) << 16;
    if (const BitmapGlyphMetrics* known = metrics.find(key)) {
        copyOut(*known, rect, advance);
        return cache ? cache->getTexture() : nullptr;
    }
    // The image is decoded once here too: a glyph whose data cannot give its pixels is absent
    // (the caller then asks FreeType) rather than failing to enter the atlas at every draw.
    BitmapGlyphPlacement glyph;
    BitmapGlyphImage image;
    if (!getGlyphPixels(&image, code, size, &glyph)) return nullptr;
    if (!cache) {
        swf_log("bitmap texture cache not initialized\n");
        return nullptr;
    }
    // The cell is at least a pixel larger than the glyph each way before rounding. Extents and
    // offsets are fractions of the rounded cell: a 24 pixel wide glyph in a 32 pixel cell has
    // extent 0.75, and a left of 4 becomes 0.125.
    int32_t cw = glyph.width + 1, ch = glyph.height + 1;
    GlyphTextureCache::roundCellSize(&cw, &ch);
    BitmapGlyphMetrics m;
    m.uExtent = float(glyph.width) / float(cw);
    m.vExtent = float(glyph.height) / float(ch);
    m.xOffset = m.uExtent * float(glyph.left) / float(glyph.width);
    m.yOffset = m.vExtent * float(glyph.top) / float(glyph.height);
    // Cancels the 20 in getGlyphPixels' divisor, leaving about pixels x 1024 / size. The integer
    // between them has already dropped its fraction, so the result moves in steps of 20.
    m.advance = float(glyph.advance) * 20.0f;
    metrics.set(key, m);
    copyOut(m, rect, advance);
    return cache->getTexture();
}

// On failure the constructor returns early with usable_ false, which createFont turns into a null
// font. The fixed header is read first because the table's length depends on the glyph count in
// it.
BitmapFontFile::BitmapFontFile(BitmapFontProvider* owner, const SwfString& file, bool loadAll)
    : BitmapFont(owner, file) {
    SwfFile in;
    in.openHostFile(file.c_str(), "rb");
    // A font whose file cannot be read is no font: its line height would be 0 while FreeType
    // drew its glyphs.
    if (in.error != 0 || in.seekEnd() != SwfFile::kSeekOk) {
        swf_log("bitmap font '%s' cannot be opened\n", file.c_str());
        usable_ = false;
        return;
    }
    fileSize_ = in.position();
    in.seekTo(0);
    if (fileSize_ < kFixedHeaderSize) {
        swf_log("bitmap font '%s': %d bytes hold no header\n", file.c_str(), int32_t(fileSize_));
        usable_ = false;
        return;
    }
    if (!header.resize(kFixedHeaderSize) || in.readInto(&header, 40) != 40) {
        usable_ = false;
        return;
    }
    const uint8_t* h = header.data();
    glyphCount = int32_t(bigEndian32(h + 12));
    glyphWidth = int32_t(bigEndian32(h + 16));
    glyphHeight = int32_t(bigEndian32(h + 20));
    verticalOffset = int32_t(bigEndian32(h + 24));
    lineBasis = int32_t(bigEndian32(h + 28));
    advanceAdjustment = int32_t(bigEndian32(h + 32));
    firstCode = int32_t(bigEndian32(h + 36));
    // The line height is X x 1024 / (X x 20): without a basis there is none to divide by, and
    // the font cannot be laid out.
    if (lineBasis == 0) {
        swf_log("bitmap font '%s': line-height basis 0\n", file.c_str());
        usable_ = false;
        return;
    }
    // The basis cancels out, so every nonzero one gives about 51.2: for 30, 30 x (1024 / 600).
    lineHeight = float(lineBasis) * (1024.0f / (float(lineBasis) * 20.0f));
    // The glyph table must lie within the file.
    const int64_t headerSize = kFixedHeaderSize + 4 * int64_t(glyphCount);
    if (glyphCount < 0 || headerSize > fileSize_) {
        swf_log("bitmap font '%s': %d glyph offsets do not fit %d bytes\n", file.c_str(), glyphCount,
                int32_t(fileSize_));
        usable_ = false;
        return;
    }
    if (glyphWidth <= 0 || glyphHeight <= 0 || glyphWidth > kLargestGlyphSide || glyphHeight > kLargestGlyphSide) {
        swf_log("bitmap font '%s': glyph size %d x %d\n", file.c_str(), glyphWidth, glyphHeight);
        usable_ = false;
        return;
    }
    // Reads again from the start so that header holds the fixed part and the table together, which
    // offsetAt relies on. The file is then positioned at the glyph data.
    in.seekTo(0);
    if (!header.resize(int32_t(headerSize)) || in.readInto(&header, int32_t(headerSize)) != headerSize) {
        usable_ = false;
        return;
    }
    header.setSize(int32_t(headerSize));
    // Such a font has its header values but no data, so getGlyphPixels refuses each glyph.
    if (!loadAll) return;
    const int32_t rest = int32_t(fileSize_ - headerSize);
    data = new SwfByteBuffer;
    if (!data || (rest > 0 && (!data->resize(rest) || in.readInto(data, rest) != rest))) {
        swf_log("bitmap font '%s': glyph data unreadable\n", file.c_str());
        usable_ = false;
        return;
    }
    data->setSize(rest);
}

BitmapFontFile::~BitmapFontFile() {
    delete data;
}

// Entry 3, for example, is at byte 52. A glyph ends where the next entry's begins.
uint32_t BitmapFontFile::offsetAt(int32_t index) const {
    return bigEndian32(header.data() + 40 + 4 * index);
}

// Either output may be null; without an image nothing is decoded. The image returned points into
// the pixels array, which the next decoding overwrites, so use or copy it before then.
bool BitmapFontFile::getGlyphPixels(BitmapGlyphImage* image, uint16_t code, int32_t size,
                                    BitmapGlyphPlacement* glyph) {
    if (!usable_ || !data || header.size() < kFixedHeaderSize) return false;
    const int64_t i = int64_t(code) - firstCode;
    if (i < 0 || i >= glyphCount) return false;
    const uint32_t start = offsetAt(int32_t(i));
    const uint32_t end = offsetAt(int32_t(i) + 1);
    // Equal offsets mark a code without a glyph, which is ordinary and not logged.
    if (start == end) return false;
    // Offsets count from the file's start; the glyph must lie in the data after the table.
    const int64_t headerSize = header.size();
    // The order matters: end - start is unsigned and would wrap if end < start were not ruled out
    // first. The 4 bytes are the left and advance values read below.
    if (start < headerSize || end < start || int64_t(end) > fileSize_ || end - start < 4) {
        swf_log("bitmap font '%s': glyph %d at bytes %u to %u outside its data\n", path.c_str(), int32_t(code), start,
                end);
        return false;
    }
    const uint8_t* bytes = data->data() + (int64_t(start) - headerSize);
    const uint8_t* const glyphEnd = data->data() + (int64_t(end) - headerSize);
    const int32_t left = bigEndian16(bytes);
    const int32_t advanceBase = bigEndian16(bytes + 2);
    bytes += 4;

    if (image) {
        const int64_t count = int64_t(glyphWidth) * glyphHeight;
        // A control byte gives at most 128 pixels: an image that needs more than the glyph's
        // bytes can give is cut short, and is not worth the memory it would ask for.
        bool complete = count <= int64_t(glyphEnd - bytes) * 128 && pixels.resize(int32_t(count));
        int64_t written = 0;
        while (complete && written < count) {
            if (bytes >= glyphEnd) {
                complete = false;
                break;
            }
            const uint8_t control = *bytes++;
            // The low seven bits hold the run length less one. 0x83 repeats the next 4-byte pixel
            // four times; 0x03 is followed by four separate pixels, 16 bytes.
            const int64_t n = (control & 0x7F) + 1;
            const int64_t take = n < count - written ? n : count - written;
            if (control & 0x80) {
                if (glyphEnd - bytes < 4) {
                    complete = false;
                    break;
                }
                uint32_t pixel;
                // Copied bytewise because runs leave bytes at addresses not aligned for a
                // uint32_t.
                std::memcpy(&pixel, bytes, 4);
                bytes += 4;
                for (int64_t k = 0; k < take; ++k) pixels[int32_t(written + k)] = pixel;
            } else {
                // Decoding stops at the last pixel: a final run may claim more than it holds.
                if (glyphEnd - bytes < 4 * take) {
                    complete = false;
                    break;
                }
                std::memcpy(pixels.data() + written, bytes, size_t(take) * 4);
                bytes += 4 * take;
            }
            written += take;
        }
        if (!complete) {
            swf_log("bitmap font '%s': glyph %d ends before its %d x %d pixels\n", path.c_str(), int32_t(code),
                    glyphWidth, glyphHeight);
            return false;
        }
        image->pitch = glyphWidth * 4;
        image->width = glyphWidth;
        image->height = glyphHeight;
        image->pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    }
    if (glyph) {
        glyph->left = left;
        glyph->top = verticalOffset;
        glyph->width = glyphWidth;
        glyph->height = glyphHeight;
        // With base 20, adjustment 0 and left 3 this is 18 pixels; at size 32 the advance is 1.6 x
        // 18 = 28.8, stored as 28.
        const double pixels = double(advanceBase + advanceAdjustment - left + 1);
        const double advance = size > 0 ? 1024.0 / (double(size) * 20.0) * pixels : 0.0;
        // Converting a double outside int32_t's range is undefined, so such an advance becomes 0.
        glyph->advance = std::isfinite(advance) && std::fabs(advance) < 2e9 ? int32_t(advance) : 0;
    }
    return true;
}

BitmapFontProvider::BitmapFontProvider(int32_t cacheWidth, int32_t cacheHeight) {
    if (cacheWidth >= 1 && cacheHeight >= 1) cache_ = new GlyphTextureCache(cacheWidth, cacheHeight, 4);
}

BitmapFontProvider::~BitmapFontProvider() {
    // Must precede deleting the cache, which emptyFonts still clears.
    emptyFonts();
    delete cache_;
    cache_ = nullptr;
}

// Fonts and their metrics stay: metrics are relative to a cell, not to a place in the atlas.
void BitmapFontProvider::clear() {
    if (cache_) cache_->clear();
}

void BitmapFontProvider::emptyFonts() {
    // Atlas cells are keyed by font address: none may outlive its font.
    if (cache_) cache_->clear();
    for (auto& entry : fonts_) {
        // A font may outlive the map through another SwfPtr; getGlyph accepts a null provider.
        if (entry.value) entry.value->provider = nullptr;
    }
    fonts_.clear();
}

SwfPtr<BitmapFont> BitmapFontProvider::createFont(const SwfString& path, bool loadAll) {
    SwfPtr<BitmapFontFile> font(new BitmapFontFile(this, path, loadAll));
    if (!font || !font->isUsable()) return SwfPtr<BitmapFont>();
    return SwfPtr<BitmapFont>(font);
}

// The returned pointer is borrowed from the map and lasts until emptyFonts unless the caller takes
// its own reference.
BitmapFont* BitmapFontProvider::getFont(const SwfString& name, bool bold, bool italic) {
    SwfString key(name);
    if (bold) key.append("B");
    if (italic) key.append("I");
    // A stored null counts as known too, so a failed lookup is not repeated until emptyFonts.
    if (const SwfPtr<BitmapFont>* known = fonts_.find(key)) return known->get();

    SwfPtr<BitmapFont> font;
    FontFileRequest request;
    request.name = name;
    request.bold = bold ? 1 : 0;
    request.italic = italic ? 1 : 0;
    FontFileResult result;
    result.loadIntoMemory = 1;
    FlashHostInterface* host = swf_get_host_interface();
    if (host && host->findFontFile(request, &result) && namesFontFile(result.path)) {
        // Names or styles that resolve to the same path share one font, and so one copy of its
        // data and metrics.
        for (auto& entry : fonts_) {
            if (entry.value && entry.value->path.equals(result.path)) {
                font = entry.value;
                break;
            }
        }
        if (!font) font = createFont(result.path, true);
    }
    fonts_.set(key, font);
    return font.get();
}

} // namespace swfplayer
