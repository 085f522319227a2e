#pragma once
// Device glyphs from pre-rendered bitmap fonts: ".fnt" files holding one run-length encoded
// RGBA image per character. The provider finds a font's file through the host, loads each file
// once and remembers misses; glyph images are copied into its RGBA atlas when text is drawn,
// and their placement is kept per code and size.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"

#include <cstdint>

namespace swfplayer {

class BitmapFontProvider;
class BitmapInfo;
class GlyphTextureCache;

struct BitmapGlyphImage {
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = nullptr;
};

// The glyph's left offset, vertical offset, image size (pixels) and advance.
struct BitmapGlyphPlacement {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t advance = 0;
};

// A glyph's placement in its atlas cell: offsets and extents are fractions of the cell.
struct BitmapGlyphMetrics {
    float advance = 0;
    float xOffset = 0, uExtent = 0, yOffset = 0, vExtent = 0;
};

class BitmapFont : public SwfRefCounted {
public:
    explicit BitmapFont(BitmapFontProvider* provider = nullptr, const SwfString& path = SwfString());
    ~BitmapFont() override;

    // The glyph's 32-bit pixels and placement (either may be null); false when there is none.
    virtual bool getGlyphPixels(BitmapGlyphImage* image, uint16_t code, int32_t size, BitmapGlyphPlacement* glyph);
    // The font's line height in pixels (0 for a font without one).
    virtual float getLineHeight() const { return 0; }

    // The glyph's placement (left offset, u extent, top offset, v extent) and advance (in a
    // 1024-unit em of the size) with the provider's atlas texture; null when the font has no
    // such glyph or the provider has no atlas.
    BitmapInfo* getGlyph(uint16_t code, int32_t size, float rect[4], float* advance);

    BitmapFontProvider* provider = nullptr;
    SwfString path;
    // (code | size << 16) to the glyph's placement.
    SwfHash<uint32_t, BitmapGlyphMetrics> metrics;
};

// A font read from a ".fnt" file (numbers big-endian): glyph count, glyph image width and
// height, vertical offset, line-height basis, advance adjustment and first code at 12..39, then
// G + 1 glyph offsets from the file's start; each glyph is its left offset and advance base
// (16 bits each) and its W x H pixels, run-length encoded.
class BitmapFontFile : public BitmapFont {
public:
    static constexpr int32_t kFixedHeaderSize = 44;

    // Reads the whole file; a file that cannot be opened or whose header cannot be used leaves
    // the font unusable (isUsable), and the provider makes no font of it.
    BitmapFontFile(BitmapFontProvider* provider, const SwfString& path, bool loadAll);
    ~BitmapFontFile() override;

    bool getGlyphPixels(BitmapGlyphImage* image, uint16_t code, int32_t size, BitmapGlyphPlacement* glyph) override;
    float getLineHeight() const override { return lineHeight; }
    // False when the file cannot be read or its header cannot describe glyphs (no line-height
    // basis, glyph table cut short, sizes out of range).
    bool isUsable() const { return usable_; }

    float lineHeight = 0;
    // The last decoded glyph image.
    SwfArray<uint32_t> pixels;
    SwfByteBuffer header;
    SwfByteBuffer* data = nullptr;

    int32_t glyphCount = 0;
    int32_t glyphWidth = 0;
    int32_t glyphHeight = 0;
    int32_t verticalOffset = 0;
    int32_t lineBasis = 0;
    int32_t advanceAdjustment = 0;
    int32_t firstCode = 0;

private:
    uint32_t offsetAt(int32_t index) const;
    bool usable_ = true;
    int64_t fileSize_ = 0;
};

class BitmapFontProvider : public SwfAllocated {
public:
    // The RGBA atlas exists only when both sizes are at least 1.
    BitmapFontProvider(int32_t cacheWidth, int32_t cacheHeight);
    virtual ~BitmapFontProvider();
    BitmapFontProvider(const BitmapFontProvider&) = delete;
    BitmapFontProvider& operator=(const BitmapFontProvider&) = delete;

    // The bitmap font of the name and style, or null; the answer (a miss too) is remembered.
    BitmapFont* getFont(const SwfString& name, bool bold, bool italic);
    // A font loaded from the path, or null when the file cannot serve as one.
    virtual SwfPtr<BitmapFont> createFont(const SwfString& path, bool loadAll);

    GlyphTextureCache* getCache() const { return cache_; }
    // Forgets every glyph image; emptyFonts forgets every font, remembered misses included.
    void clear();
    void emptyFonts();
    int32_t fontCount() const { return fonts_.size(); }

private:
    SwfHash<SwfString, SwfPtr<BitmapFont>> fonts_;
    GlyphTextureCache* cache_ = nullptr;
};

} // namespace swfplayer
