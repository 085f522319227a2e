// Bitmap fonts from ".fnt" files that tools/bitmap_font.py writes: the provider's look-ups and
// sharing, run-length decoding, glyph placement, the RGBA atlas, the fall-back to FreeType, and
// broken files.
#include "swfplayer/swf/BitmapInfo.h"

#include "FontWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// A ".fnt" written by bitmap_font.py from a JSON description; the path.
std::string writeFont(const kztest::TempDir& dir, const std::string& name, const std::string& spec) {
    // The description goes to disk first because the tool reads it from a path. With 2>&1 its
    // error text joins its normal output, so any message fails the check below. That check does
    // not stop the test: the path is returned even when no font was written, and the caller then
    // fails on its own font check.
    kztest::writeFile(dir.file(name + ".json"), spec);
    const std::string out = kztest::runOutput(std::string(kztest::python3()) + " " +
                                              swftest::toolPath("bitmap_font.py") + " write " +
                                              dir.file(name + ".json") + " " + dir.file(name) + " 2>&1");
    EXPECT_EQ(out, "");
    return dir.file(name);
}

// The decoded pixels of the glyph as 32-bit words in file byte order, or none.
std::vector<uint32_t> glyphPixels(BitmapFont* font, uint16_t code, BitmapGlyphImage* image = nullptr) {
    // Callers that only want pixels pass no image and the local one receives the result; the
    // run-length test passes its own to look at pitch and height as well.
    BitmapGlyphImage local;
    BitmapGlyphImage* out = image ? image : &local;
    // A null font and a glyph that cannot be decoded both give an empty vector, so callers that
    // must tell them apart check the font first.
    if (!font || !font->getGlyphPixels(out, code, 24, nullptr)) return {};
    const auto* words = reinterpret_cast<const uint32_t*>(out->pixels);
    // The words are copied out, so the result does not depend on the image afterwards. The copy
    // reads width x height words in one stretch and ignores the pitch, which is right only while
    // rows have no padding; the run-length test checks that the pitch is width * 4.
    return std::vector<uint32_t>(words, words + size_t(out->width) * size_t(out->height));
}

// Copying the four bytes instead of shifting them together keeps them in memory order, so the
// value compares equal to a word read from the decoded pixels on a machine of either byte order.
uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
}

// Each case sends its requests through one provider, then compares the names the host was asked
// for, the fonts returned and the number of map entries. Requests always name "Pixel"; the style
// shows up in the host's record as a suffix, so bold and italic gives "PixelBI".
TEST(BitmapFont, ProviderAsksTheHostOncePerStyleAndSharesOneFontPerFile) {
    kztest::TempDir dir;
    const std::string fnt =
        writeFont(dir, "pixel.fnt", R"({"width": 1, "height": 1, "first": 65, "glyphs": [{"runs": "8000000000"}]})");
    // A copy under a name that differs in case, so the extension check meets ".FNT" on a file
    // whose contents are known to load.
    const std::string upper = dir.file("PIXEL.FNT");
    ASSERT_EQ(kztest::run("cp " + fnt + " " + upper), 0);

    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> asks;   // (bold, italic) of each request of "Pixel"
        std::string path;                          // the host's answer
        std::vector<std::string> lookups;
        bool found;
        // Entries are counted per style key and not per font: two keys that share one file make 2,
        // and a remembered miss makes 1.
        int32_t fonts;                             // map entries afterwards
    };
    const std::vector<Case> cases = {
        {"the same name with bold asked twice asks the host once", {{true, false}, {true, false}}, fnt, {"PixelB"},
         true, 1},
        {"two style keys naming one file share one font", {{false, false}, {true, true}}, fnt, {"Pixel", "PixelBI"},
         true, 2},
        {"an upper-case extension is a bitmap font too", {{false, true}}, upper, {"PixelI"}, true, 1},
        {"a .ttf answer gives null and the miss is remembered", {{false, false}, {false, false}},
         texttest::kDejaVuSans, {"Pixel"}, false, 1},
    };
    for (const Case& c : cases) {
        // A new world for each case starts with an empty font map and an empty list of lookups; a
        // shared one would carry answers over from the case before.
        texttest::FontWorld world(256, 128, 1.0f, 64, 64);
        world.host.fonts["Pixel"] = c.path;
        std::vector<BitmapFont*> got;
        for (auto [bold, italic] : c.asks) got.push_back(world.bitmaps()->getFont("Pixel", bold, italic));
        EXPECT_EQ(world.host.lookups, c.lookups) << c.name;
        for (BitmapFont* font : got) {
            EXPECT_EQ(font != nullptr, c.found) << c.name;
            // Comparing pointers shows the sharing: equal contents loaded twice would fail here.
            // In the miss case all results are null, so this holds as well.
            EXPECT_EQ(font, got.front()) << c.name;
        }
        EXPECT_EQ(world.bitmaps()->fontCount(), c.fonts) << c.name;
    }
}

// Clearing and reloading differ in depth. Clearing empties the atlas keys but keeps the font map,
// while reloading drops the map too, with its misses, so the host is asked again for both names.
TEST(BitmapFont, ClearingForgetsGlyphImagesAndReloadingForgetsFontsAndMisses) {
    kztest::TempDir dir;
    texttest::FontWorld world(256, 128, 1.0f, 64, 64);
    world.host.fonts["Pixel"] =
        writeFont(dir, "pixel.fnt", R"({"width": 1, "height": 1, "first": 65, "glyphs": [{"runs": "80ffffffff"}]})");
    BitmapFont* font = world.bitmaps()->getFont("Pixel", false, false);
    ASSERT_NE(font, nullptr);
    // The miss is made on purpose: it takes a map entry of its own, which is why the font count
    // further down is 2 with just one font loaded.
    EXPECT_EQ(world.bitmaps()->getFont("Missing", false, false), nullptr);
    GlyphTextureCache* cache = world.bitmaps()->getCache();
    GlyphTexelRect rect;
    getBitmapGlyphRect(cache, 'A', font, 12, &rect);
    EXPECT_EQ(cache->keyCount(), 1);

    // Drawing hands the atlas to the engine: the context unlocks it with FreeType's.
    EXPECT_TRUE(cache->isLocked());
    PlayerContext::unlockGlyphCaches(world.context);
    EXPECT_FALSE(cache->isLocked());

    PlayerContext::clearGlyphCaches(world.context);
    EXPECT_EQ(cache->keyCount(), 0);

    // Preloading puts a bitmap font's glyphs into its atlas ahead of drawing.
    SwfPtr<FontDefinition> definition(new FontDefinition(world.player.get()));
    definition->name = "Pixel";
    // The same code twice: the call returns 2 because it counts the codes it was given, while the
    // atlas gains a single key for the one glyph.
    const uint16_t codes[] = {'A', 'A'};
    EXPECT_EQ(PlayerContext::preloadGlyphCodes(world.context, codes, 2, definition.get(), 12, nullptr), 2);
    EXPECT_EQ(cache->keyCount(), 1);
    // FreeType's cache stays empty, so the preloaded glyph went to the bitmap atlas alone.
    EXPECT_EQ(world.provider()->getCache()->keyCount(), 0);
    EXPECT_EQ(world.bitmaps()->fontCount(), 2);

    PlayerContext::reloadGlyphs(world.context);
    EXPECT_EQ(world.bitmaps()->fontCount(), 0);
    world.bitmaps()->getFont("Pixel", false, false);
    world.bitmaps()->getFont("Missing", false, false);
    // Four lookups in all, two before the reload and two after. Preloading "Pixel" adds none,
    // since it found the font already in the map.
    EXPECT_EQ(world.host.lookups, (std::vector<std::string>{"Pixel", "Missing", "Pixel", "Missing"}));
}

// A control byte with its high bit set repeats the next 4-byte pixel (low seven bits + 1) times;
// with the bit clear, that many pixels follow literally. So 0x83 gives 3 + 1 = 4 copies, and 0x02
// is followed by 2 + 1 = 3 pixels, 12 bytes. Too much data is cut at the last pixel, but too
// little yields no glyph at all.
TEST(BitmapFont, GlyphImagesAreRunLengthDecoded) {
    kztest::TempDir dir;
    const uint32_t p1 = word(1, 2, 3, 4), p2 = word(5, 6, 7, 8), p3 = word(9, 10, 11, 12);
    struct Case {
        const char* name;
        int width, height;
        const char* runs;
        std::vector<uint32_t> pixels;   // empty: no glyph
    };
    // In the mixed case 81 writes p1 twice and each 00 brings one literal pixel, filling 4 x 1
    // exactly. ff asks for 128 copies and stops after 3. The cut literal run needs 12 bytes and
    // has 7, and 81 alone fills just 2 of the 2 x 2 pixels.
    const std::vector<Case> cases = {
        {"0x83 with one pixel gives four copies", 2, 2, "8301020304", {p1, p1, p1, p1}},
        {"0x02 with three pixels copies them", 3, 1, "02010203040506070809 0a0b0c", {p1, p2, p3}},
        {"runs of both kinds follow one another", 4, 1, "81010203040005060708 0009 0a0b0c", {p1, p1, p2, p3}},
        {"a final run longer than the image stops at its last pixel", 3, 1, "ff01020304", {p1, p1, p1}},
        {"a literal run cut before its pixels end is no glyph", 3, 1, "0201020304050607", {}},
        {"data ending before W x H pixels is no glyph", 2, 2, "8101020304", {}},
        {"a repeat run without its pixel is no glyph", 1, 1, "80010203", {}},
    };
    for (const Case& c : cases) {
        texttest::FontWorld world(256, 128, 1.0f, 64, 64);
        std::string runs = c.runs;
        // The spaces merely group the hex digits in the table above and are taken out before the
        // string goes into the JSON.
        runs.erase(std::remove(runs.begin(), runs.end(), ' '), runs.end());
        world.host.fonts["Runs"] = writeFont(dir, "runs.fnt",
                                             R"({"width": )" + std::to_string(c.width) + R"(, "height": )" +
                                                 std::to_string(c.height) + R"(, "first": 65, "glyphs": [{"runs": ")" +
                                                 runs + R"("}]})");
        BitmapFont* font = world.bitmaps()->getFont("Runs", false, false);
        // The font has to load even in the cases with bad runs: damaged pixel data shows only when
        // the glyph is decoded, not when the file is opened.
        ASSERT_NE(font, nullptr) << c.name;
        BitmapGlyphImage image;
        EXPECT_EQ(glyphPixels(font, 'A', &image), c.pixels) << c.name;
        if (!c.pixels.empty()) {
            EXPECT_EQ(image.pitch, c.width * 4) << c.name;
            EXPECT_EQ(image.height, c.height) << c.name;
        } else {
            EXPECT_TRUE(world.host.logged("ends before its")) << c.name;
            float rect[4];
            float advance = 0;
            // The drawing path must refuse the glyph too, not just the direct decoding used above.
            EXPECT_EQ(font->getGlyph('A', 24, rect, &advance), nullptr) << c.name;
        }
    }
}

TEST(BitmapFont, GlyphPlacementAdvanceAndAtlasFollowTheFile) {
    // A 10 x 6 glyph 'B' with left offset 3, advance base 14, adjustment 2, vertical offset 5:
    // at 16 pixels the advance is int(1024 / 320 x (14 + 2 - 3 + 1)) = 44, times 20.
    kztest::TempDir dir;
    std::string pixels;
    // Pixel i is [i, 2i, 7, 255 - i]. With i up to 59 all values fit a byte, and red and alpha
    // differ from pixel to pixel, so a shifted or swapped pixel shows in the atlas check at the
    // end.
    for (int i = 0; i < 60; ++i) {
        pixels += std::string(pixels.empty() ? "" : ", ") + "[" + std::to_string(i) + ", " + std::to_string(2 * i) +
                  ", 7, " + std::to_string(255 - i) + "]";
    }
    // The first code is 65, so the null entry belongs to 'A' and the 10 x 6 glyph to 'B'.
    const std::string fnt = writeFont(dir, "placed.fnt", R"({"width": 10, "height": 6, "offset": 5, "basis": 7,
        "adjust": 2, "first": 65, "glyphs": [null, {"left": 3, "advance": 14, "pixels": [)" + pixels + "]}]}");
    texttest::FontWorld world(256, 128, 1.0f, 64, 64);
    world.host.fonts["Placed"] = fnt;
    BitmapFont* font = world.bitmaps()->getFont("Placed", false, false);
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->getLineHeight(), 51.2f);

    float rect[4] = {};
    float advance = 0;
    GlyphTextureCache* cache = world.bitmaps()->getCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(font->getGlyph('B', 16, rect, &advance), cache->getTexture());
    // The cell of 11 x 7 pixels (one border row and column) is 16 x 16.
    EXPECT_FLOAT_EQ(rect[1], 10.0f / 16);
    EXPECT_FLOAT_EQ(rect[3], 6.0f / 16);
    // The left offset as a share of the cell: the glyph's 10/16 scaled by 3/10 is 3/16, or 0.1875.
    // The vertical offset works the same way on the next line: 6/16 x 5/6 = 5/16.
    EXPECT_FLOAT_EQ(rect[0], 10.0f / 16 * 3 / 10);
    EXPECT_FLOAT_EQ(rect[2], 6.0f / 16 * 5 / 6);
    // 1024 / 320 x 14 is 44.8, cut to 44 before the factor of 20, so 880 is expected; rounding
    // would give 900.
    EXPECT_FLOAT_EQ(advance, 44.0f * 20);
    // Kept per code and size: a second request reads no file and gives the same.
    EXPECT_EQ(font->metrics.size(), 1);
    float again[4] = {};
    font->getGlyph('B', 16, again, &advance);
    EXPECT_EQ(font->metrics.size(), 1);
    EXPECT_EQ(std::vector<float>(again, again + 4), std::vector<float>(rect, rect + 4));
    // The code below the first and the absent first glyph (equal offsets) give none.
    EXPECT_EQ(font->getGlyph('@', 16, rect, &advance), nullptr);
    EXPECT_EQ(font->getGlyph('A', 16, rect, &advance), nullptr);
    // 'C' would be the third entry of a table that holds two.
    EXPECT_EQ(font->getGlyph('C', 16, rect, &advance), nullptr);

    // The atlas gets the pixels as stored, with a zero border row and column.
    GlyphTexelRect texels;
    getBitmapGlyphRect(cache, 'B', font, 16, &texels);
    // The cast relies on FontWorld backing the atlas with a MemoryBitmap. The check after it
    // catches a null texture but not one of another type.
    auto* atlas = static_cast<texttest::MemoryBitmap*>(cache->getTexture());
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(texels.x1 - texels.x0, 16.0f);
    // The loops run one row and one column past the 10 x 6 glyph to take in the border. Inside, x
    // = 9 and y = 5 give i = 59 with alpha 196; at x = 10 or y = 6 both channels must be 0.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 11; ++x) {
            const int i = y * 10 + x;
            const bool inside = x < 10 && y < 6;
            EXPECT_EQ(atlas->at(int(texels.x0) + x, int(texels.y0) + y, 0), inside ? i : 0) << x << "," << y;
            EXPECT_EQ(atlas->at(int(texels.x0) + x, int(texels.y0) + y, 3), inside ? 255 - i : 0) << x << "," << y;
        }
    }
}

TEST(BitmapFont, FontDefinitionAsksTheBitmapFontBeforeFreeType) {
    // The bitmap-font provider asks the host first: the name's first answer is the ".fnt", the
    // next (FreeType's) DejaVu Sans.
    kztest::TempDir dir;
    // 8f repeats one pixel 16 times, which fills the 4 x 4 glyph of 'A'. The null after it gives
    // 'B' equal offsets, so the font knows the code but has no image for it.
    const std::string fnt = writeFont(dir, "menu.fnt", R"({"width": 4, "height": 4, "offset": 3, "first": 65,
        "glyphs": [{"left": 0, "advance": 3, "runs": "8fffffffff"}, null]})");
    const std::string noBasis = writeFont(dir, "nobasis.fnt", R"({"width": 4, "height": 4, "basis": 0, "first": 65,
        "glyphs": [{"left": 0, "advance": 3, "runs": "8fffffffff"}]})");
    struct Case {
        const char* name;
        std::string fnt;
        uint16_t code;
        bool bitmap;           // the glyph comes from the bitmap font's atlas (else FreeType's)
        // This follows the font and not the glyph: it stays 1024 when FreeType draws a code that
        // the bitmap font lacks. The value -1 marks the cases where no bitmap font was made and
        // the line height is not compared.
        float lineHeight;      // the font definition's device line height
        const char* message;   // logged, or null
    };
    const std::vector<Case> cases = {
        {"a code the bitmap font holds", fnt, 'A', true, 1024, nullptr},
        {"equal offsets: FreeType draws the glyph", fnt, 'B', false, 1024, nullptr},
        {"a code past the font's glyphs: FreeType", fnt, 'Z', false, 1024, nullptr},
        {"a header with line-height basis 0 is no bitmap font", noBasis, 'A', false, -1, "line-height basis 0"},
        {"a file that cannot be opened is no bitmap font", dir.file("absent.fnt"), 'A', false, -1, "cannot be opened"},
    };
    for (const Case& c : cases) {
        texttest::FontWorld world(256, 128, 1.0f, 64, 64);
        // The order of the two answers matters: the first serves the bitmap provider's request and
        // the second FreeType's.
        world.host.answers["Menu"] = {c.fnt, texttest::kDejaVuSans};
        SwfPtr<FontDefinition> font(new FontDefinition(world.player.get()));
        font->name = "Menu";
        GlyphEntry entry;
        EXPECT_EQ(font->getGlyph(&entry, c.code, 24), 1) << c.name;
        BitmapInfo* bitmapAtlas = world.bitmaps()->getCache()->getTexture();
        BitmapInfo* freeTypeAtlas = world.provider()->getCache()->getTexture();
        // The entry does not say who drew it, so the atlas its texture belongs to tells the two
        // sources apart.
        EXPECT_EQ(entry.texture.get(), c.bitmap ? bitmapAtlas : freeTypeAtlas) << c.name;
        EXPECT_EQ(entry.deviceFont != nullptr, true) << c.name;
        if (c.message) EXPECT_TRUE(world.host.logged(c.message)) << c.name;
        if (c.lineHeight > 0) {
            EXPECT_FLOAT_EQ(font->getDeviceLineHeight(), c.lineHeight) << c.name;
            EXPECT_FLOAT_EQ(font->getDeviceUnitsPerEm(), 1024.0f) << c.name;
        } else {
            // DejaVu's own em.
            EXPECT_FLOAT_EQ(font->getDeviceUnitsPerEm(), 2048.0f) << c.name;
        }
    }
}

// Faults in the header or the glyph table refuse the whole font, while faults in a single glyph's
// offsets or data leave the font usable and cost just that glyph. Both kinds must log their
// reason.
TEST(BitmapFont, BrokenFilesGiveNoGlyphAndSayWhy) {
    kztest::TempDir dir;
    // One 2 x 2 glyph 'A' of one run (5 bytes after its 4-byte head); the data start at 48.
    const std::string glyph = R"({"left": 0, "advance": 1, "runs": "8301020304"})";
    struct Case {
        const char* name;
        std::string spec;
        bool font;             // a font is made
        const char* message;
    };
    // An intact glyph spans 48 to 48 + 4 + 5 = 57. Cutting 2 bytes leaves 55, so the end offset 57
    // lies outside the data. With the offsets set to [48, 55] the range fits again, and the fault
    // is found later, when the repeat run lacks part of its pixel.
    const std::vector<Case> cases = {
        {"line-height basis 0", R"({"width": 2, "height": 2, "basis": 0, "first": 65, "glyphs": [)" + glyph + "]}",
         false, "line-height basis 0"},
        {"a glyph table longer than the file",
         R"({"width": 2, "height": 2, "first": 65, "count": 100000, "glyphs": [)" + glyph + "]}", false,
         "glyph offsets do not fit"},
        {"a negative glyph count", R"({"width": 2, "height": 2, "first": 65, "count": -1, "glyphs": [)" + glyph + "]}",
         false, "glyph offsets do not fit"},
        {"a zero glyph width", R"({"width": 0, "height": 2, "first": 65, "glyphs": [)" + glyph + "]}", false,
         "glyph size"},
        {"a file shorter than the fixed header", R"({"width": 2, "height": 2, "first": 65, "glyphs": [], "cut": 10})",
         false, "hold no header"},
        {"a file cut inside the glyph its offsets promise",
         R"({"width": 2, "height": 2, "first": 65, "glyphs": [)" + glyph + R"(], "cut": 2})", true,
         "outside its data"},
        {"glyph data that end before W x H pixels",
         R"({"width": 2, "height": 2, "first": 65, "offsets": [48, 55], "glyphs": [)" + glyph + R"(], "cut": 2})",
         true, "ends before its"},
        {"an end offset past the file", R"({"width": 2, "height": 2, "first": 65, "offsets": [48, 4000], "glyphs": [)" +
                                            glyph + "]}",
         true, "outside its data"},
        {"a start offset inside the glyph table",
         R"({"width": 2, "height": 2, "first": 65, "offsets": [8, 57], "glyphs": [)" + glyph + "]}", true,
         "outside its data"},
        {"offsets going backwards", R"({"width": 2, "height": 2, "first": 65, "offsets": [57, 48], "glyphs": [)" +
                                        glyph + "]}",
         true, "outside its data"},
    };
    for (const Case& c : cases) {
        texttest::FontWorld world(256, 128, 1.0f, 64, 64);
        world.host.fonts["Broken"] = writeFont(dir, "broken.fnt", c.spec);
        BitmapFont* font = world.bitmaps()->getFont("Broken", false, false);
        EXPECT_EQ(font != nullptr, c.font) << c.name;
        if (font) {
            EXPECT_TRUE(glyphPixels(font, 'A').empty()) << c.name;
            float rect[4];
            float advance = 0;
            EXPECT_EQ(font->getGlyph('A', 24, rect, &advance), nullptr) << c.name;
        }
        // Checked after the glyph requests, so that it also sees messages logged while a glyph is
        // being read and not just those from loading the file.
        EXPECT_TRUE(world.host.logged(c.message)) << c.name << ": " << world.host.text();
    }
}

TEST(BitmapFont, WithoutAnAtlasNoGlyphIsGivenAndTheLogSaysSo) {
    kztest::TempDir dir;
    texttest::FontWorld world;   // no bitmap atlas
    world.host.fonts["Pixel"] =
        writeFont(dir, "pixel.fnt", R"({"width": 1, "height": 1, "first": 65, "glyphs": [{"runs": "8000000000"}]})");
    BitmapFont* font = world.bitmaps()->getFont("Pixel", false, false);
    // Loading needs no atlas, so the font itself is made; the missing cache matters once a glyph
    // has to be placed.
    ASSERT_NE(font, nullptr);
    float rect[4];
    float advance = 0;
    EXPECT_EQ(font->getGlyph('A', 24, rect, &advance), nullptr);
    EXPECT_TRUE(world.host.logged("bitmap texture cache not initialized"));
}

} // namespace
