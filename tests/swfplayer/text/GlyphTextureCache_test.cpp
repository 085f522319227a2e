// The glyph atlas: cells and free regions, allocation and eviction by stamp, keys, clearing,
// and bitmap-font glyphs copied into an RGBA atlas.
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/GlyphTextureCache.h"

#include "TextTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;

namespace {

struct FreeRegion {
    int32_t cell, width, height;
    bool operator==(const FreeRegion& o) const { return cell == o.cell && width == o.width && height == o.height; }
};

std::vector<FreeRegion> freeRegions(const GlyphTextureCache& cache) {
    std::vector<FreeRegion> out;
    for (GlyphCacheRegion* r : cache.freeRegions()) out.push_back({cache.cellIndexOf(r), r->width, r->height});
    return out;
}

std::string describe(const std::vector<FreeRegion>& regions) {
    std::string s;
    for (const FreeRegion& r : regions) {
        s += std::to_string(r.width) + "x" + std::to_string(r.height) + "@" + std::to_string(r.cell) + " ";
    }
    return s;
}

// A bitmap font whose glyph for any code is a w x h block of pixels (r = x, g = y, b = code, a = 255).
class BlockFont : public BitmapFont {
public:
    BlockFont(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[3] = 255;
            }
        }
    }
    bool getGlyphPixels(BitmapGlyphImage* image, uint16_t code, int32_t, BitmapGlyphPlacement*) override {
        ++asked;
        if (code == 0xFFFF) return false;
        for (size_t i = 2; i < pixels.size(); i += 4) pixels[i] = uint8_t(code);
        image->pitch = width * 4;
        image->width = width;
        image->height = height;
        image->pixels = pixels.data();
        return true;
    }
    int32_t width, height;
    std::vector<uint8_t> pixels;
    int asked = 0;
};

TEST(GlyphTextureCache, CellsAndFreeRegionsAfterConstructionAndAllocation) {
    texttest::MemoryRenderHandler handler;
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<std::pair<int32_t, int32_t>> allocations;   // pixels
        int32_t cellsPerRow;
        std::vector<int32_t> cells;   // of the allocations, in order
        std::vector<FreeRegion> free;
    };
    const std::vector<Case> cases = {
        {"1024 x 512 starts as one free region", 1024, 512, {}, 64, {}, {{0, 64, 32}}},
        {"32 x 16 from a fresh cache", 1024, 512, {{32, 16}}, 64, {0}, {{2, 62, 1}, {64, 64, 31}}},
        {"sizes round up to whole cells", 1000, 500, {}, 63, {}, {{0, 63, 32}}},
        {"the narrowest fitting free region is taken", 128, 64, {{32, 16}, {16, 16}}, 8, {0, 2},
         {{8, 8, 3}, {3, 5, 1}}},
        {"an exact fit leaves nothing", 32, 32, {{32, 32}}, 2, {0}, {}},
    };
    for (const Case& c : cases) {
        GlyphTextureCache cache(c.width, c.height, 1);
        EXPECT_EQ(cache.cellsPerRow(), c.cellsPerRow) << c.name;
        std::vector<int32_t> cells;
        for (auto [w, h] : c.allocations) {
            GlyphCacheRegion* r = cache.allocate(w, h);
            ASSERT_NE(r, nullptr) << c.name;
            EXPECT_EQ(r->width, w / 16) << c.name;
            EXPECT_EQ(r->height, h / 16) << c.name;
            cells.push_back(cache.cellIndexOf(r));
        }
        EXPECT_EQ(cells, c.cells) << c.name;
        EXPECT_EQ(freeRegions(cache), c.free) << c.name << ": " << describe(freeRegions(cache));
    }
    GlyphTextureCache small(32, 32, 1);
    EXPECT_EQ(small.allocate(48, 16), nullptr);
    int32_t w = 15, h = 33;
    GlyphTextureCache::roundCellSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 48);
    w = 0;
    h = 16;
    GlyphTextureCache::roundCellSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
}

TEST(GlyphTextureCache, TexelRectanglesHoldForWidthsThatAreNoPowerOfTwoOfCells) {
    texttest::MemoryRenderHandler handler;
    // Three cells a row: the second row's second cell is index 4.
    GlyphTextureCache cache(48, 32, 1);
    ASSERT_NE(cache.allocate(16, 16), nullptr);   // cell 0
    ASSERT_NE(cache.allocate(16, 16), nullptr);   // cell 1 (from the 2 x 1 right part)
    ASSERT_NE(cache.allocate(16, 16), nullptr);   // cell 2
    ASSERT_NE(cache.allocate(16, 16), nullptr);   // cell 3
    GlyphCacheRegion* r = cache.allocate(16, 16);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(cache.cellIndexOf(r), 4);
    GlyphTexelRect t = cache.texelRect(r);
    EXPECT_EQ(t.x0, 16.0f);
    EXPECT_EQ(t.x1, 32.0f);
    EXPECT_EQ(t.y0, 16.0f);
    EXPECT_EQ(t.y1, 32.0f);
}

TEST(GlyphTextureCache, EvictionTakesTheOldestLargeEnoughRegionAndForgetsItsKey) {
    texttest::MemoryRenderHandler handler;
    GlyphTextureCache cache(64, 32, 1);
    int owner[4];
    auto take = [&](int i, int32_t w, int32_t h) {
        GlyphCacheRegion* r = cache.allocate(w, h);
        EXPECT_NE(r, nullptr);
        r->stamp = cache.takeStamp();
        cache.addKey(GlyphCacheKey(&owner[i], 'a', 0), r);
        return r;
    };
    GlyphCacheRegion* oldBig = take(0, 32, 32);
    GlyphCacheRegion* small = take(1, 16, 16);
    take(2, 16, 16);
    take(3, 32, 16);
    EXPECT_EQ(cache.allocate(16, 16), nullptr);   // full

    // The small regions fit a 16 x 16 request better, but the 2 x 2 one is the oldest.
    GlyphCacheRegion* reused = cache.evictAndAllocate(16, 16);
    EXPECT_EQ(reused, oldBig);
    EXPECT_EQ(reused->width, 1);
    EXPECT_EQ(cache.findRegion(GlyphCacheKey(&owner[0], 'a', 0)), -1);
    EXPECT_GE(cache.findRegion(GlyphCacheKey(&owner[1], 'a', 0)), 0);
    // The rest of the old region is free again.
    EXPECT_EQ(freeRegions(cache), (std::vector<FreeRegion>{{1, 1, 1}, {4, 2, 1}}));
    // Nothing in use is 2 x 2 any more.
    EXPECT_EQ(cache.evictAndAllocate(32, 32), nullptr);
    // Keys differing in any word are different glyphs.
    EXPECT_EQ(cache.findRegion(GlyphCacheKey(&owner[1], 'a', 1)), -1);
    EXPECT_EQ(cache.findRegion(GlyphCacheKey(&owner[1], 'a' | 12 << 16, 0)), -1);
    EXPECT_EQ(cache.regionAt(cache.findRegion(GlyphCacheKey(&owner[1], 'a', 0))), small);

    // After clear every key misses, the whole atlas is one free region and stamps go on.
    const uint64_t stamp = cache.stampCounter();
    cache.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.findRegion(GlyphCacheKey(&owner[i], 'a', 0)), -1);
    EXPECT_EQ(cache.keyCount(), 0);
    EXPECT_EQ(freeRegions(cache), (std::vector<FreeRegion>{{0, 4, 2}}));
    EXPECT_EQ(cache.stampCounter(), stamp + 1);
}

TEST(GlyphTextureCache, BitmapGlyphsTakeTheirCellsWithABorderAndAreCopiedAsTheyStand) {
    texttest::MemoryRenderHandler handler;
    GlyphTextureCache cache(128, 64, 4);
    auto* texture = static_cast<texttest::MemoryBitmap*>(cache.getTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->updatable);
    EXPECT_EQ(texture->bytesPerPixel, 4);

    struct Case {
        int32_t w, h;
        float cellW, cellH;
    };
    // 15 x 15 (16 x 16 with the border) takes one cell; 16 x 16 takes 2 x 2.
    std::vector<SwfPtr<BlockFont>> fonts;
    for (Case c : {Case{15, 15, 16, 16}, Case{16, 16, 32, 32}, Case{3, 20, 16, 32}}) {
        fonts.emplace_back(new BlockFont(c.w, c.h));
        GlyphTexelRect rect;
        getBitmapGlyphRect(&cache, 'A', fonts.back().get(), 12, &rect);
        EXPECT_EQ(rect.x1 - rect.x0, c.cellW) << c.w << "x" << c.h;
        EXPECT_EQ(rect.y1 - rect.y0, c.cellH) << c.w << "x" << c.h;
        const int32_t x0 = int32_t(rect.x0), y0 = int32_t(rect.y0);
        EXPECT_EQ(texture->at(x0 + c.w - 1, y0 + c.h - 1, 0), c.w - 1);
        EXPECT_EQ(texture->at(x0 + c.w - 1, y0 + c.h - 1, 1), c.h - 1);
        EXPECT_EQ(texture->at(x0 + c.w - 1, y0 + c.h - 1, 2), 'A');
        EXPECT_EQ(texture->at(x0 + c.w - 1, y0 + c.h - 1, 3), 255);
        // The border column and row stay clear.
        EXPECT_EQ(texture->at(x0 + c.w, y0, 3), 0);
        EXPECT_EQ(texture->at(x0, y0 + c.h, 3), 0);
    }
    EXPECT_TRUE(texture->locked);
    // The same glyph again is found, not drawn again.
    GlyphTexelRect again;
    getBitmapGlyphRect(&cache, 'A', fonts[0].get(), 12, &again);
    EXPECT_EQ(fonts[0]->asked, 1);
    // A glyph the font lacks leaves the rectangle alone (after one flush and wipe).
    GlyphTexelRect untouched{-1, -1, -1, -1};
    getBitmapGlyphRect(&cache, 0xFFFF, fonts[0].get(), 12, &untouched);
    EXPECT_EQ(untouched.x0, -1);
    EXPECT_EQ(handler.flushes, 1);
    EXPECT_EQ(cache.keyCount(), 0);
    cache.unlock();
    EXPECT_FALSE(texture->locked);
    EXPECT_EQ(texture->unlocks, 1);
    // The next glyph locks again; a cache holding no glyph zeroes its pixels first.
    texture->pixels.assign(texture->pixels.size(), 0xCD);
    ASSERT_TRUE(addBitmapGlyph(&cache, 'B', fonts[0].get(), 12));
    EXPECT_EQ(texture->locks, 2);
    EXPECT_EQ(texture->at(127, 63, 3), 0);
}

} // namespace
