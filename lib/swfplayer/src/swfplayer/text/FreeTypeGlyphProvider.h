#pragma once
// Device glyphs from TrueType and OpenType files through FreeType: faces found by the host's
// font-file lookup and kept per name and style, glyph metrics kept per code and size, and
// glyph images (with room for a glow or blur around them) rasterised once into an 8-bit alpha
// atlas.
#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"

#include <cstdint>

// FreeType's handles, as its own header declares them (users need not see FreeType).
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_LibraryRec_* FT_Library;
struct FT_MemoryRec_;

namespace swfplayer {

class BitmapInfo;
class GlyphTextureCache;

struct CachedGlyph {
    SwfPtr<BitmapInfo> texture;
    float advance = 0;
    float x0 = 0, uExtent = 0, y0 = 0, vExtent = 0;
};

class FontFace : public SwfRefCounted {
public:
    FontFace(const SwfString& key, FT_Face face, SwfByteBuffer* bytes);
    ~FontFace() override;
    // Lets the FreeType face go (before its library does).
    void close();

    SwfString key;
    FT_Face face = nullptr;
    // The font file's bytes when the face was made from memory.
    SwfByteBuffer* bytes = nullptr;
    // (code | pixel size << 16) to the glyph's metrics.
    SwfHash<uint32_t, CachedGlyph> glyphs;
};

// What a glyph is drawn with around it, in unscaled pixels.
struct GlyphEffect {
    uint8_t glow = 0;
    uint8_t blurX = 0;
    uint8_t blurY = 0;
    uint32_t word() const { return uint32_t(glow) | uint32_t(blurY) << 8 | uint32_t(blurX) << 16; }
};

// A cell's pixels in the atlas.
struct GlyphPixelRect {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

class FreeTypeGlyphProvider : public SwfAllocated {
public:
    // The atlas exists only when both sizes are positive; scale multiplies every pixel size
    // and effect radius before rasterising.
    FreeTypeGlyphProvider(int32_t cacheWidth, int32_t cacheHeight, float scale);
    ~FreeTypeGlyphProvider();
    FreeTypeGlyphProvider(const FreeTypeGlyphProvider&) = delete;
    FreeTypeGlyphProvider& operator=(const FreeTypeGlyphProvider&) = delete;

    // The face of the name and style (a miss is remembered), or null.
    FontFace* getFace(const SwfString& name, bool bold, bool italic);
    // The glyph's texture (the atlas's when there is one, else its own), its rectangle
    // (left offset, u extent, top offset, v extent) and its advance in a 1024-unit em of the
    // requested size; null when there is no face or FreeType cannot load the character.
    BitmapInfo* getGlyph(uint16_t code, const SwfString& name, bool bold, bool italic, int32_t pixelSize,
                         float rect[4], float* advance);
    // The same for a face already looked up (null: none).
    BitmapInfo* getGlyph(uint16_t code, FontFace* face, int32_t pixelSize, float rect[4], float* advance);
    // Makes sure the glyph with the effect is in the atlas (reusing an old cell, then wiping
    // the atlas, when it is full) and gives its cell; false when it cannot be had.
    bool getCachedGlyphRect(uint16_t code, FontFace* face, int32_t pixelSize, const GlyphEffect& effect,
                            GlyphPixelRect* out);
    // Mode 0 takes a free cell, mode 1 reuses the least recently allocated one that fits. 1 on
    // success, 0 when no cell could be had or FreeType failed.
    int rasterizeGlyph(uint16_t code, FontFace* face, int32_t pixelSize, const GlyphEffect& effect, int mode);

    // The cell (width and height in pixels) a glyph bitmap of the pitch and rows takes with the
    // effect radii (already scaled): room for the glow or the blur, one border row and column.
    static void cellSizeFor(int32_t pitch, int32_t rows, int32_t glow, int32_t blurX, int32_t blurY, int32_t* width,
                            int32_t* height);

    // Forgets every glyph image; emptyFaces forgets every face, remembered misses included.
    void clear();
    void emptyFaces();

    GlyphTextureCache* getCache() const { return cache_; }
    float getScale() const { return scale_; }
    FT_Library getLibrary() const { return library_; }

private:
    enum class Outcome { Done, NoCell, Failed };
    Outcome rasterize(uint16_t code, FontFace* face, int32_t pixelSize, const GlyphEffect& effect, int mode);

    FT_MemoryRec_* memory_ = nullptr;
    FT_Library library_ = nullptr;
    float scale_ = 1.0f;
    SwfHash<SwfString, SwfPtr<FontFace>> faces_;
    GlyphTextureCache* cache_ = nullptr;
};

} // namespace swfplayer
