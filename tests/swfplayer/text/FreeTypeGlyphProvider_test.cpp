// Device glyphs through FreeType: DejaVu glyph images against PIL's ImageFont, cells with glow
// and blur room, monochrome (BDF) bitmaps, a full atlas under a stream of glyphs, faces opened
// from memory and by path, and the failure paths.
#include "swfplayer/display/CharacterEffect.h"

#include "FontWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Coverage bytes cropped to their non-zero box.
struct Coverage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

Coverage crop(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    int32_t x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (!pixels[size_t(y) * size_t(width) + size_t(x)]) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    Coverage c;
    if (x1 < 0) return c;
    c.width = x1 - x0 + 1;
    c.height = y1 - y0 + 1;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) c.bytes.push_back(pixels[size_t(y) * size_t(width) + size_t(x)]);
    }
    return c;
}

// The cell's pixels of an alpha atlas.
std::vector<uint8_t> cellPixels(const texttest::MemoryBitmap& atlas, const GlyphPixelRect& r) {
    std::vector<uint8_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) out.push_back(atlas.at(x, y));
    }
    return out;
}

texttest::MemoryBitmap& atlasOf(texttest::FontWorld& world) {
    return *static_cast<texttest::MemoryBitmap*>(world.provider()->getCache()->getTexture());
}

TEST(FreeTypeGlyphProvider, DejaVuGlyphsMatchWhatPilDrawsAt12_24And48Pixels) {
    texttest::FontWorld world(512, 256);
    const std::string text = "Ag@&Wj";
    // PIL's masks, one glyph a line: size, code, width, height, hex of the cropped coverage.
    const std::string program = "from PIL import ImageFont\n"
                                "for size in (12, 24, 48):\n"
                                "    f = ImageFont.truetype('" +
                                std::string(texttest::kDejaVuSans) +
                                "', size, layout_engine=ImageFont.Layout.BASIC)\n"
                                "    for ch in '" +
                                text +
                                "':\n"
                                "        m = f.getmask(ch)\n"
                                "        box = m.getbbox()\n"
                                "        w, h = box[2] - box[0], box[3] - box[1]\n"
                                "        data = bytes(m.getpixel((box[0] + x, box[1] + y))\n"
                                "                     for y in range(h) for x in range(w))\n"
                                "        print(size, ord(ch), w, h, data.hex())\n";
    std::istringstream lines(swftest::python(program));
    FontFace* face = world.provider()->getFace("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    int compared = 0;
    int size, code, w, h;
    std::string hex;
    while (lines >> size >> code >> w >> h >> hex) {
        GlyphPixelRect rect;
        ASSERT_TRUE(world.provider()->getCachedGlyphRect(uint16_t(code), face, size, GlyphEffect{}, &rect));
        Coverage ours = crop(cellPixels(atlasOf(world), rect), rect.right - rect.left, rect.bottom - rect.top);
        const std::string what = std::to_string(size) + " px '" + char(code) + "'";
        ASSERT_EQ(ours.width, w) << what;
        ASSERT_EQ(ours.height, h) << what;
        int worst = 0;
        for (size_t i = 0; i < ours.bytes.size(); ++i) {
            const int pil = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
            worst = std::max(worst, std::abs(pil - int(ours.bytes[i])));
        }
        EXPECT_LE(worst, 1) << what;
        ++compared;
    }
    EXPECT_EQ(compared, 3 * int(text.size()));
}

TEST(FreeTypeGlyphProvider, CellsMakeRoomForTheGlowOrTheBlurAndTheContextClearsAndReloads) {
    struct Case {
        const char* name;
        int32_t pitch, rows, glow, blurX, blurY, width, height;
    };
    const std::vector<Case> cases = {
        {"a 10 x 12 glyph with glow 2", 10, 12, 2, 0, 0, 32, 32},
        {"no effect: one border row and column", 14, 14, 0, 0, 0, 16, 16},
        {"just over a cell", 15, 14, 0, 0, 0, 32, 16},
        {"blur widens by its own radius on each axis", 10, 12, 0, 6, 0, 32, 16},
        {"the glow wins over a blur", 10, 12, 1, 20, 20, 16, 32},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        FreeTypeGlyphProvider::cellSizeFor(c.pitch, c.rows, c.glow, c.blurX, c.blurY, &w, &h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }

    // Glow and blur spread coverage around the glyph; the keys keep the effects apart.
    texttest::FontWorld world(512, 256);
    FreeTypeGlyphProvider* provider = world.provider();
    FontFace* face = provider->getFace("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    std::map<std::string, Coverage> made;
    for (auto [name, effect] : {std::pair<const char*, GlyphEffect>{"plain", {}}, {"glow", {3, 0, 0}},
                                {"blur", {0, 4, 2}}}) {
        GlyphPixelRect rect;
        ASSERT_TRUE(provider->getCachedGlyphRect('I', face, 24, effect, &rect)) << name;
        made[name] = crop(cellPixels(atlasOf(world), rect), rect.right - rect.left, rect.bottom - rect.top);
    }
    EXPECT_EQ(made["glow"].width, made["plain"].width + 6);
    EXPECT_EQ(made["glow"].height, made["plain"].height + 6);
    EXPECT_GT(made["blur"].width, made["plain"].width);
    EXPECT_GT(made["blur"].height, made["plain"].height);
    EXPECT_EQ(provider->getCache()->keyCount(), 3);

    // Preloading with a glow filter rasterises under the glow's key.
    FontDefinition font(world.player.get());
    font.name = "DejaVu Sans";
    FilterRecord glow;
    glow.type = FilterRecord::GLOW;
    glow.blurX = 2;
    glow.blurY = 5;
    const uint16_t codes[] = {'x', 'y'};
    EXPECT_EQ(PlayerContext::preloadGlyphCodes(world.context, codes, 2, &font, 12, &glow), 2);
    EXPECT_GE(provider->getCache()->findRegion(GlyphCacheKey(face, 'x' | 12 << 16, 5)), 0);
    EXPECT_GE(provider->getCache()->findRegion(GlyphCacheKey(face, 'y' | 12 << 16, 5)), 0);
    EXPECT_EQ(provider->getCache()->findRegion(GlyphCacheKey(face, 'x' | 12 << 16, 0)), -1);

    // The draw batcher's unlock hands the atlas over; the next glyph locks it again.
    EXPECT_TRUE(atlasOf(world).locked);
    PlayerContext::unlockGlyphCaches(world.context);
    EXPECT_FALSE(atlasOf(world).locked);

    // Clearing the glyph caches forgets the cells; reloading forgets the faces as well.
    PlayerContext::clearGlyphCaches(world.context);
    EXPECT_EQ(provider->getCache()->keyCount(), 0);
    const size_t lookups = world.host.lookups.size();
    EXPECT_EQ(provider->getFace("DejaVu Sans", false, false), face);
    EXPECT_EQ(world.host.lookups.size(), lookups);
    GlyphPixelRect again;
    ASSERT_TRUE(provider->getCachedGlyphRect('I', face, 24, GlyphEffect{}, &again));
    PlayerContext::reloadGlyphs(world.context);
    EXPECT_EQ(provider->getCache()->keyCount(), 0);
    EXPECT_NE(provider->getFace("DejaVu Sans", false, false), nullptr);
    EXPECT_EQ(world.host.lookups.size(), lookups + 1);
}

TEST(FreeTypeGlyphProvider, TheScaleMultipliesPixelSizesAndEffectRadii) {
    texttest::FontWorld plain(512, 256, 1.0f);
    Coverage big;
    {
        FontFace* face = plain.provider()->getFace("DejaVu Sans", false, false);
        ASSERT_NE(face, nullptr);
        GlyphPixelRect rect;
        ASSERT_TRUE(plain.provider()->getCachedGlyphRect('R', face, 24, GlyphEffect{}, &rect));
        big = crop(cellPixels(atlasOf(plain), rect), rect.right - rect.left, rect.bottom - rect.top);
    }
    plain.player.reset();
    PlayerContext::resetForTests();

    // At scale 2 a 12-pixel request draws the 24-pixel glyph; a glow of 1 spreads 2 pixels.
    texttest::FontWorld scaled(512, 256, 2.0f);
    FontFace* face = scaled.provider()->getFace("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    GlyphPixelRect rect;
    ASSERT_TRUE(scaled.provider()->getCachedGlyphRect('R', face, 12, GlyphEffect{}, &rect));
    Coverage twice = crop(cellPixels(atlasOf(scaled), rect), rect.right - rect.left, rect.bottom - rect.top);
    EXPECT_EQ(twice.width, big.width);
    EXPECT_EQ(twice.height, big.height);
    EXPECT_EQ(twice.bytes, big.bytes);
    ASSERT_TRUE(scaled.provider()->getCachedGlyphRect('R', face, 12, GlyphEffect{1, 0, 0}, &rect));
    Coverage glow = crop(cellPixels(atlasOf(scaled), rect), rect.right - rect.left, rect.bottom - rect.top);
    EXPECT_EQ(glow.width, big.width + 4);
}

TEST(FreeTypeGlyphProvider, SizesThatAgreeInTheirLowByteKeepTheirOwnCells) {
    // 4 and 260 pixels differ only above the low byte of the size.
    texttest::FontWorld world(512, 512);
    FreeTypeGlyphProvider* provider = world.provider();
    FontFace* face = provider->getFace("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    GlyphPixelRect small, large;
    ASSERT_TRUE(provider->getCachedGlyphRect('x', face, 4, {}, &small));
    ASSERT_TRUE(provider->getCachedGlyphRect('x', face, 260, {}, &large));
    EXPECT_EQ(provider->getCache()->keyCount(), 2);
    EXPECT_EQ(small.right - small.left, 16);
    // An x of 260 pixels is more than a hundred pixels wide and high.
    EXPECT_GT(large.right - large.left, 100);
    EXPECT_GT(large.bottom - large.top, 100);
}

TEST(FreeTypeGlyphProvider, MonochromeBitmapsAreStoredAsFullCoverage) {
    // An 8-pixel BDF font whose 'A' is a hollow square: FreeType gives it as a one-bit bitmap.
    kztest::TempDir dir;
    std::string bdf = "STARTFONT 2.1\nFONT -test-box-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
                      "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
                      "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
                      "FF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n";
    ASSERT_TRUE(kztest::writeFile(dir.file("box.bdf"), bdf));
    texttest::FontWorld world;
    world.host.fonts["Box"] = dir.file("box.bdf");
    FontFace* face = world.provider()->getFace("Box", false, false);
    ASSERT_NE(face, nullptr);
    GlyphPixelRect rect;
    ASSERT_TRUE(world.provider()->getCachedGlyphRect('A', face, 8, GlyphEffect{}, &rect));
    const texttest::MemoryBitmap& atlas = atlasOf(world);
    // The square sits one pixel in from the cell's corner, inside a clear border.
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const bool border = x == 0 || y == 0 || x == 9 || y == 9;
            const bool edge = !border && (x == 1 || y == 1 || x == 8 || y == 8);
            EXPECT_EQ(atlas.at(rect.left + x, rect.top + y), edge ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(FreeTypeGlyphProvider, AFullAtlasReusesOldCellsThenClearsAndNeverServesAReusedCellUnderItsOldKey) {
    // 64 x 64 pixels: sixteen cells.
    texttest::FontWorld world(64, 64);
    FreeTypeGlyphProvider* provider = world.provider();
    GlyphTextureCache* cache = provider->getCache();
    FontFace* face = provider->getFace("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    struct Drawn {
        uint16_t code;
        int32_t size;
        GlyphPixelRect rect;
        std::vector<uint8_t> pixels;
    };
    std::vector<Drawn> drawn;
    int reused = 0, cleared = 0;
    const std::string codes = ".,:;ilIjt!|1fr'-AaBbCcDdWwMm@#%&";
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < codes.size(); ++i) {
            const uint16_t code = uint16_t(codes[i]);
            const int32_t size = (i % 5 == 4) ? 40 : (round == 0 ? 12 : 20);
            const int32_t keysBefore = cache->keyCount();
            const int flushesBefore = world.handler.flushes;
            GlyphPixelRect rect;
            ASSERT_TRUE(provider->getCachedGlyphRect(code, face, size, GlyphEffect{}, &rect)) << codes[i];
            if (world.handler.flushes > flushesBefore) {
                if (cache->keyCount() == 1 && keysBefore > 1) {
                    ++cleared;
                } else {
                    ++reused;
                }
            }
            drawn.push_back({code, size, rect, cellPixels(atlasOf(world), rect)});
            // Every glyph the atlas still finds shows the pixels it was drawn with.
            for (const Drawn& d : drawn) {
                GlyphPixelRect now;
                const int32_t index = cache->findRegion(GlyphCacheKey(face, d.code | uint32_t(d.size) << 16, 0));
                if (index < 0) continue;
                ASSERT_TRUE(provider->getCachedGlyphRect(d.code, face, d.size, GlyphEffect{}, &now));
                if (now.left != d.rect.left || now.top != d.rect.top) continue;   // drawn again elsewhere
                EXPECT_EQ(cellPixels(atlasOf(world), now), d.pixels)
                    << "'" << char(d.code) << "' at " << d.size << " px after '" << codes[i] << "'";
            }
        }
    }
    EXPECT_GT(reused, 0);
    EXPECT_GT(cleared, 0);
}

TEST(FreeTypeGlyphProvider, FailuresAreLoggedAndDrawNothing) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("notafont.ttf"), "this is not a font file\n"));
    // DejaVu Sans with every glyph outline overwritten: the face opens, no character loads.
    const std::string broken = dir.file("broken.ttf");
    std::string patch = "import struct, sys\n"
                        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                        "count = struct.unpack('>H', data[4:6])[0]\n"
                        "for i in range(count):\n"
                        "    tag, _, offset, length = struct.unpack('>4sIII', data[12 + 16 * i:28 + 16 * i])\n"
                        "    if tag == b'glyf':\n"
                        "        data[offset:offset + length] = b'\\xff' * length\n"
                        "open(sys.argv[2], 'wb').write(data)\n";
    swftest::python(patch, std::string(texttest::kDejaVuSans) + " " + broken);

    texttest::FontWorld world;
    world.host.fonts["Junk"] = dir.file("notafont.ttf");
    world.host.fonts["Gone"] = dir.file("missing.ttf");
    world.host.fonts["Broken"] = broken;
    FreeTypeGlyphProvider* provider = world.provider();
    // A glyph already in the atlas, which no failure may cost its cell.
    FontFace* good = provider->getFace("DejaVu Sans", false, false);
    GlyphPixelRect kept;
    ASSERT_TRUE(provider->getCachedGlyphRect('K', good, 24, GlyphEffect{}, &kept));

    struct Case {
        const char* name;
        const char* font;
        bool byPath;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"an unknown font name", "Unknown", false, "can't find font file 'Unknown'\n"},
        {"a file that is no font", "Junk", false, "some error opening font '"},
        {"a missing file, read into memory", "Gone", false, "some error opening font '"},
        {"a missing file, opened by path", "Gone", true, "some error opening font '"},
        {"a character FreeType cannot load", "Broken", false, nullptr},
    };
    for (const Case& c : cases) {
        world.host.lines.clear();
        world.host.loadIntoMemory = !c.byPath;
        float rect[4] = {-1, -1, -1, -1};
        float advance = -1;
        EXPECT_EQ(provider->getGlyph('A', c.font, false, false, 24, rect, &advance), nullptr) << c.name;
        EXPECT_EQ(advance, -1) << c.name;
        FontFace* face = provider->getFace(c.font, false, false);
        if (c.logged) {
            EXPECT_TRUE(world.host.logged(c.logged)) << c.name << ": " << world.host.text();
            EXPECT_EQ(face, nullptr) << c.name;
        } else {
            ASSERT_NE(face, nullptr) << c.name;
            GlyphPixelRect rect2;
            EXPECT_FALSE(provider->getCachedGlyphRect('A', face, 24, GlyphEffect{}, &rect2)) << c.name;
            EXPECT_EQ(provider->rasterizeGlyph('A', face, 24, GlyphEffect{}, 0), 0) << c.name;
        }
        FontDefinition font(world.player.get());
        font.name = c.font;
        GlyphEntry entry;
        EXPECT_EQ(font.getGlyph(&entry, 'A', 24), 0) << c.name;
        EXPECT_EQ(entry.advance, 512.0f) << c.name;
    }
    // The good glyph kept its cell throughout.
    EXPECT_GE(provider->getCache()->findRegion(GlyphCacheKey(good, 'K' | 24 << 16, 0)), 0);
    EXPECT_EQ(world.handler.flushes, 0);
    // A face that failed to open is tried again (nothing was remembered); an unknown name is not.
    world.host.lookups.clear();
    provider->getFace("Junk", false, false);
    provider->getFace("Unknown", false, false);
    EXPECT_EQ(world.host.lookups, std::vector<std::string>{"Junk"});
}

TEST(FreeTypeGlyphProvider, FacesByPathAndGlyphsWithoutAnAtlas) {
    // No atlas: every glyph gets its own power-of-two alpha texture.
    texttest::FontWorld world(0, 0);
    FreeTypeGlyphProvider* provider = world.provider();
    EXPECT_EQ(provider->getCache(), nullptr);
    world.host.loadIntoMemory = false;
    float rect[4] = {};
    float advance = 0;
    BitmapInfo* a = provider->getGlyph('A', "DejaVu Sans", true, false, 24, rect, &advance);
    ASSERT_NE(a, nullptr);
    auto* texture = static_cast<texttest::MemoryBitmap*>(a);
    EXPECT_EQ(texture->getLogicalWidth() & (texture->getLogicalWidth() - 1), 0);
    EXPECT_EQ(texture->getLogicalHeight() & (texture->getLogicalHeight() - 1), 0);
    EXPECT_GT(rect[1], 0.5f);
    EXPECT_LE(rect[1], 1.0f);
    EXPECT_GT(advance, 0.0f);
    // The bold face came from the bold file, by path.
    EXPECT_EQ(world.host.lookups, std::vector<std::string>{"DejaVu SansB"});
    FontFace* bold = provider->getFace("DejaVu Sans", true, false);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->bytes, nullptr);
    // Metrics are kept per code and size: the same texture again.
    float again[4] = {};
    EXPECT_EQ(provider->getGlyph('A', "DejaVu Sans", true, false, 24, again, &advance), a);
    EXPECT_EQ(again[1], rect[1]);
    EXPECT_NE(provider->getGlyph('B', "DejaVu Sans", true, false, 24, again, &advance), a);
    // Emptying the face table forgets the faces: the host is asked again.
    provider->emptyFaces();
    provider->getFace("DejaVu Sans", true, false);
    EXPECT_EQ(world.host.lookups.size(), 2u);
}

} // namespace
