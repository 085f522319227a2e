/*
 * Packs glyph images into one texture by handing out rectangles of 16-pixel cells. regions_ holds
 * one descriptor per cell, and a rectangle is known by the descriptor of its top-left cell, so
 * free_ and keys_ hold plain pointers into that array. A caller looks a key up with findRegion; on
 * a miss it calls beginWriting, takes a region from allocate or evictAndAllocate, stamps it,
 * registers it with addKey and writes the pixels. unlock ends the write before drawing, and clear
 * returns the atlas to a single free region.
 */
#include "swfplayer/text/GlyphTextureCache.h"

#include "swfplayer/base/SwfImage.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"

#include <cstring>

namespace swfplayer {

namespace {

// Zero and negative sizes become one cell, 16 stays 16 and 17 becomes 32.
int32_t roundUpToCells(int32_t value) {
    if (value < GlyphTextureCache::kCellSize) return GlyphTextureCache::kCellSize;
    return (value + GlyphTextureCache::kCellSize - 1) / GlyphTextureCache::kCellSize * GlyphTextureCache::kCellSize;
}

} // namespace

GlyphTextureCache::GlyphTextureCache(int32_t width, int32_t height, int32_t bytesPerPixel)
    : width_(roundUpToCells(width)), height_(roundUpToCells(height)), bytesPerPixel_(bytesPerPixel == 1 ? 1 : 4) {
    makeTexture();
    clear();
}

// Replaces the texture only when there is none, or when a render handler has appeared since one
// was made without it. A failed attempt leaves madeByHandler_ false, so the next getTexture or
// beginWriting tries again.
void GlyphTextureCache::makeTexture() {
    RenderHandler* handler = swf_get_render_handler();
    if (texture_ && (madeByHandler_ || !handler)) return;
    BitmapInfoDesc desc;
    desc.width = desc.textureWidth = width_;
    desc.height = desc.textureHeight = height_;
    BitmapInfo* made = nullptr;
    if (bytesPerPixel_ == 1) {
        desc.kind = BitmapInfoDesc::Alpha;
        made = handler ? handler->createBitmapInfo(desc) : createBitmapInfoAlpha(width_, height_, nullptr);
    } else {
        // The handle copies the pixels, so the zeroed image goes once the handle exists.
        SwfImageRgba* image = make_image_rgba(width_, height_);
        if (image) {
            std::memset(image->data, 0, size_t(width_) * size_t(height_) * 4);
            desc.kind = BitmapInfoDesc::Rgba;
            desc.rgbaImage = image;
            made = handler ? handler->createBitmapInfo(desc) : createBitmapInfoRgba(image);
        }
        delete image;
    }
    // lockedPixels_ points into the old texture, so the lock must end before that texture is
    // replaced.
    unlock();
    texture_ = made;
    madeByHandler_ = handler != nullptr && made != nullptr;
    if (texture_) texture_->setUpdatable();
}

BitmapInfo* GlyphTextureCache::getTexture() {
    // An atlas made before the render handler existed gets its texture once there is one.
    if (!madeByHandler_) makeTexture();
    return texture_.get();
}

GlyphTextureCache::~GlyphTextureCache() {
    unlock();
}

void GlyphTextureCache::clear() {
    // Both containers point into regions_, so they are emptied before the array is rebuilt.
    keys_.clear();
    free_.clear();
    ++stampCounter_;
    if (lockedPixels_) std::memset(lockedPixels_, 0, size_t(width_) * size_t(height_) * size_t(bytesPerPixel_));
    const int32_t columns = width_ / kCellSize;
    const int32_t rows = height_ / kCellSize;
    regions_.resize(0);
    // On failure free_ stays empty, so allocate returns null until a later clear succeeds.
    if (!regions_.resize(columns * rows)) return;
    regions_[0].width = columns;
    regions_[0].height = rows;
    free_.pushBack(&regions_[0]);
}

void GlyphTextureCache::roundCellSize(int32_t* width, int32_t* height) {
    if (width) *width = roundUpToCells(*width);
    if (height) *height = roundUpToCells(*height);
}

int32_t GlyphTextureCache::cellIndexOf(const GlyphCacheRegion* region) const {
    return int32_t(region - regions_.data());
}

GlyphTexelRect GlyphTextureCache::texelRect(const GlyphCacheRegion* region) const {
    GlyphTexelRect r;
    const int32_t index = cellIndexOf(region);
    // Division, not a mask: a row need not hold a power of two of cells.
    const int32_t columns = cellsPerRow();
    r.x0 = float((index % columns) * kCellSize);
    r.y0 = float((index / columns) * kCellSize);
    r.x1 = r.x0 + float(region->width * kCellSize);
    r.y1 = r.y0 + float(region->height * kCellSize);
    return r;
}

// Keeps the top-left cellsWide x cellsHigh of a region at least that large and frees the rest as
// up to two rectangles. Cutting 1 x 2 out of 4 x 4 leaves a 3 x 2 piece on the right, as high as
// the cut, and a 4 x 2 piece below over the full width, so 2 + 6 + 8 cells cover the original 16.
// Free pieces are not joined again until clear.
void GlyphTextureCache::split(GlyphCacheRegion* region, int32_t cellsWide, int32_t cellsHigh) {
    const int32_t index = cellIndexOf(region);
    const int32_t columns = cellsPerRow();
    if (region->width > cellsWide) {
        GlyphCacheRegion* right = &regions_[index + cellsWide];
        right->stamp = 0;
        right->width = region->width - cellsWide;
        right->height = cellsHigh;
        free_.pushBack(right);
    }
    if (region->height > cellsHigh) {
        GlyphCacheRegion* below = &regions_[index + cellsHigh * columns];
        below->stamp = 0;
        below->width = region->width;
        below->height = region->height - cellsHigh;
        free_.pushBack(below);
    }
    region->width = cellsWide;
    region->height = cellsHigh;
}

// w and h must already be rounded with roundCellSize, because the division truncates: 20 pixels
// would count as one cell. The region returned is in neither free_ nor keys_, so the caller has to
// stamp it and pass it to addKey, or it stays out of use until clear.
GlyphCacheRegion* GlyphTextureCache::allocate(int32_t w, int32_t h) {
    const int32_t cellsWide = w / kCellSize;
    const int32_t cellsHigh = h / kCellSize;
    int32_t chosen = -1;
    for (int32_t i = 0; i < free_.size(); ++i) {
        const GlyphCacheRegion* r = free_[i];
        if (r->width < cellsWide || r->height < cellsHigh) continue;
        // A later fit wins when it is narrower or lower than the current choice, so list order
        // matters: with 4 x 4 chosen, an 8 x 2 takes its place.
        if (chosen < 0 || r->width < free_[chosen]->width || r->height < free_[chosen]->height) chosen = i;
    }
    if (chosen < 0) return nullptr;
    GlyphCacheRegion* region = free_[chosen];
    free_.removeAt(chosen);
    split(region, cellsWide, cellsHigh);
    return region;
}

GlyphCacheRegion* GlyphTextureCache::evictAndAllocate(int32_t w, int32_t h) {
    const int32_t cellsWide = w / kCellSize;
    const int32_t cellsHigh = h / kCellSize;
    int32_t chosen = -1;
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        const GlyphCacheRegion* r = it->value;
        if (r->width < cellsWide || r->height < cellsHigh) continue;
        if (chosen < 0 || r->stamp < keys_.at(chosen).value->stamp) chosen = it.index();
    }
    if (chosen < 0) return nullptr;
    GlyphCacheRegion* region = keys_.at(chosen).value;
    // Copied because remove empties the slot the key lives in.
    const GlyphCacheKey key = keys_.at(chosen).key;
    keys_.remove(key);
    split(region, cellsWide, cellsHigh);
    return region;
}

int32_t GlyphTextureCache::findRegion(const GlyphCacheKey& key) const {
    return keys_.findIndex(key);
}

GlyphCacheRegion* GlyphTextureCache::regionAt(int32_t mapIndex) const {
    if (mapIndex < 0 || mapIndex >= keys_.slotCount()) return nullptr;
    return keys_.at(mapIndex).value;
}

void GlyphTextureCache::addKey(const GlyphCacheKey& key, GlyphCacheRegion* region) {
    keys_.set(key, region);
}

// The lock is kept between calls, so later calls return the same pointer until unlock.
uint8_t* GlyphTextureCache::beginWriting() {
    if (!madeByHandler_) makeTexture();
    if (!lockedPixels_ && texture_) {
        lockedPixels_ = static_cast<uint8_t*>(texture_->lock());
        if (lockedPixels_ && keys_.empty()) {
            std::memset(lockedPixels_, 0, size_t(width_) * size_t(height_) * size_t(bytesPerPixel_));
        }
    }
    return lockedPixels_;
}

void GlyphTextureCache::unlock() {
    if (!lockedPixels_) return;
    lockedPixels_ = nullptr;
    if (texture_) texture_->unlock();
}

void GlyphTextureCache::unlockGlyphCaches(PlayerContext* context) {
    if (!context) return;
    if (FreeTypeGlyphProvider* fonts = context->getFontGlyphProvider()) {
        if (GlyphTextureCache* cache = fonts->getCache()) cache->unlock();
    }
    if (BitmapFontProvider* bitmaps = context->getBitmapFontProvider()) {
        if (GlyphTextureCache* cache = bitmaps->getCache()) cache->unlock();
    }
}

bool addBitmapGlyph(GlyphTextureCache* cache, uint16_t code, BitmapFont* font, int32_t size) {
    if (!cache || !font) return false;
    uint8_t* pixels = cache->beginWriting();
    if (!pixels) return false;
    BitmapGlyphImage image;
    // Fetched before allocate, so a glyph the font cannot supply takes no cell.
    if (!font->getGlyphPixels(&image, code, size, nullptr) || !image.pixels || image.width < 0 || image.height < 0) {
        return false;
    }
    // The spare row and column can cost a whole cell: 15 pixels become 16, but 16 become 17 and
    // round up to 32.
    int32_t cw = image.width + 1, ch = image.height + 1;
    GlyphTextureCache::roundCellSize(&cw, &ch);
    GlyphCacheRegion* region = cache->allocate(cw, ch);
    if (!region) return false;
    region->stamp = cache->takeStamp();
    cache->addKey(GlyphCacheKey(font, GlyphCacheKey::codeWord(code, size), 0), region);

    const GlyphTexelRect rect = cache->texelRect(region);
    const int32_t bpp = cache->bytesPerPixel();
    const size_t stride = size_t(cache->width()) * size_t(bpp);
    uint8_t* origin = pixels + size_t(rect.y0) * stride + size_t(rect.x0) * size_t(bpp);
    // The whole region is zeroed first, so nothing left in those cells shows in the border or
    // beside the glyph.
    for (int32_t y = 0; y < ch; ++y) std::memset(origin + y * stride, 0, size_t(cw) * size_t(bpp));
    const size_t rowBytes = size_t(image.width) * size_t(bpp);
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(origin + y * stride, image.pixels + int64_t(y) * image.pitch, rowBytes);
    }
    return true;
}

void getBitmapGlyphRect(GlyphTextureCache* cache, uint16_t code, BitmapFont* font, int32_t size, GlyphTexelRect* out) {
    if (!cache || !out) return;
    const GlyphCacheKey key(font, GlyphCacheKey::codeWord(code, size), 0);
    if (cache->findRegion(key) < 0 && !addBitmapGlyph(cache, code, font, size)) {
        // Flushed before the wipe because quads already queued may still sample the cells about to
        // be handed out again.
        if (RenderHandler* handler = swf_get_render_handler()) handler->flush();
        cache->clear();
        addBitmapGlyph(cache, code, font, size);
    }
    const int32_t index = cache->findRegion(key);
    if (index < 0) return;
    *out = cache->texelRect(cache->regionAt(index));
}

} // namespace swfplayer
