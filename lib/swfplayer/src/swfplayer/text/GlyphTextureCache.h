#pragma once
// One texture atlas of device-font glyph images, divided into 16 x 16-pixel cells. Glyphs take
// rectangles of whole cells; every region in use is keyed by (font, code and size, effect) and
// stamped with an allocation counter, so that a full atlas can reuse its least recently
// allocated region of a size before it is wiped. The texture stays locked for writing from the
// first glyph added until the draw batcher hands the atlas to the engine.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace swfplayer {

class BitmapFont;
class BitmapInfo;
class PlayerContext;

struct GlyphCacheRegion {
    uint64_t stamp = 0;
    // Size in cells.
    int32_t width = 0;
    int32_t height = 0;
};

// Compared as raw words: every field, padding included, is written.
struct GlyphCacheKey {
    uintptr_t font = 0;
    // codeWord: the character code in the low 16 bits, the pixel size in the high 16.
    uint32_t code = 0;
    // Glow radius | blur-y << 8 | blur-x << 16 for FreeType glyphs; 0 for bitmap fonts.
    uint32_t effect = 0;
    uint32_t reserved = 0;
    uint32_t padding = 0;

    GlyphCacheKey() = default;
    GlyphCacheKey(const void* f, uint32_t c, uint32_t e) : font(reinterpret_cast<uintptr_t>(f)), code(c), effect(e) {}

    // A glyph's code word. The size keeps all of its 16 bits: two sizes of one character
    // (12 and 268 pixels, say) must never find each other's cell.
    static uint32_t codeWord(uint16_t code, int32_t pixelSize) {
        return uint32_t(code) | (uint32_t(pixelSize) & 0xFFFF) << 16;
    }
};

// A region's texels, in pixels of the atlas.
struct GlyphTexelRect {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

class GlyphTextureCache : public SwfAllocated {
public:
    static constexpr int32_t kCellSize = 16;

    // width and height are rounded up to whole cells; bytesPerPixel 1 makes an alpha atlas,
    // any other value an RGBA one.
    GlyphTextureCache(int32_t width, int32_t height, int32_t bytesPerPixel);
    ~GlyphTextureCache();
    GlyphTextureCache(const GlyphTextureCache&) = delete;
    GlyphTextureCache& operator=(const GlyphTextureCache&) = delete;

    // Forgets every glyph: one free region of the whole atlas (and zeroed pixels when locked).
    void clear();
    // A region of w x h pixels (multiples of 16) from the free regions, or null.
    GlyphCacheRegion* allocate(int32_t w, int32_t h);
    // The region in use with the lowest stamp among those at least w x h, its key forgotten,
    // cut to w x h; null when none is large enough.
    GlyphCacheRegion* evictAndAllocate(int32_t w, int32_t h);
    // The key's index in the key map, or -1; regionAt turns it into the region.
    int32_t findRegion(const GlyphCacheKey& key) const;
    GlyphCacheRegion* regionAt(int32_t mapIndex) const;
    void addKey(const GlyphCacheKey& key, GlyphCacheRegion* region);
    // Each value rounded up to a multiple of 16, at least 16.
    static void roundCellSize(int32_t* width, int32_t* height);

    // The region's cell index and its texel rectangle.
    int32_t cellIndexOf(const GlyphCacheRegion* region) const;
    GlyphTexelRect texelRect(const GlyphCacheRegion* region) const;

    // The pixels for writing: the texture is locked when it is not yet, and a cache holding no
    // glyph has its pixels zeroed. Null when the texture gives no pixels.
    uint8_t* beginWriting();
    // Hands what was written to the engine; nothing when not locked.
    void unlock();
    bool isLocked() const { return lockedPixels_ != nullptr; }
    uint8_t* lockedPixels() const { return lockedPixels_; }

    // The stamp the next allocation gets, counting it.
    uint64_t takeStamp() { return stampCounter_++; }
    uint64_t stampCounter() const { return stampCounter_; }

    // The atlas texture (made from the render handler once there is one).
    BitmapInfo* getTexture();
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t bytesPerPixel() const { return bytesPerPixel_; }
    int32_t cellsPerRow() const { return width_ / kCellSize; }
    int32_t keyCount() const { return keys_.size(); }
    const SwfArray<GlyphCacheRegion*>& freeRegions() const { return free_; }

    // Unlocks the atlas of both glyph providers of the context (the draw batcher calls it
    // before it draws a batch).
    static void unlockGlyphCaches(PlayerContext* context);

private:
    void split(GlyphCacheRegion* region, int32_t cellsWide, int32_t cellsHigh);
    void makeTexture();

    uint64_t stampCounter_ = 0;
    SwfArray<GlyphCacheRegion> regions_;
    SwfArray<GlyphCacheRegion*> free_;
    SwfHash<GlyphCacheKey, GlyphCacheRegion*> keys_;
    SwfPtr<BitmapInfo> texture_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerPixel_ = 1;
    uint8_t* lockedPixels_ = nullptr;
    bool madeByHandler_ = false;
};

// Bitmap-font glyphs in an RGBA cache: the glyph's pixels copied into a region of its size
// plus one border row and column. False when the font has no such glyph or no cell is free.
bool addBitmapGlyph(GlyphTextureCache* cache, uint16_t code, BitmapFont* font, int32_t size);
// The glyph's texel rectangle, added on a miss (a full atlas is flushed and wiped once); the
// rectangle is left unwritten when the glyph cannot be had.
void getBitmapGlyphRect(GlyphTextureCache* cache, uint16_t code, BitmapFont* font, int32_t size,
                        GlyphTexelRect* out);

} // namespace swfplayer
