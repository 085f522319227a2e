// Fonts of movies written by tools/movie_file.py and FreeHEP: the font tags' bodies, glyph
// look-up with the device-font fall-back through FreeType (DejaVu), kerning and styles.
#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/swf/BitmapInfo.h"

#include "FontWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using texttest::squareGlyph;

namespace {

// DejaVu Sans's advance of the character at the pixel size in a 1024-unit em, as PIL lays it
// out.
float pilAdvance(char c, int size) {
    std::string out = swftest::python("from PIL import ImageFont\nf = ImageFont.truetype('" +
                                      std::string(texttest::kDejaVuSans) + "', " + std::to_string(size) +
                                      ")\nprint(f.getlength('" + std::string(1, c) + "'))");
    return std::stof(out) * 1024.0f / float(size);
}

TEST(FontDefinition, GlyphLookUpFromOutlinesAdvancesAndTheDeviceFont) {
    texttest::FontWorld world;
    const std::string square = squareGlyph(512);
    MovieDefImpl* movie = world.read(
        // 1: DefineFont, one outline, named by its info.
        R"({"tag": "DefineFont", "id": 1, "glyphs": [)" + square + R"(]},
           {"tag": "DefineFontInfo", "id": 1, "name": "DejaVu Sans", "codes": [65]},
           {"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans", "glyphs": [)" + square + "," + square +
        R"(], "codes": [65, 66], "layout": {"ascent": 900, "descent": 200, "leading": 30, "advances": [600, 300],
           "kerning": [[65, 66, -40]]}},
           {"tag": "DefineFont3", "id": 3, "name": "Boxes", "glyphs": [)" + square + R"(], "codes": [65]},
           {"tag": "DefineFontAlignZones", "id": 3, "hint": 2, "zones": [[[0.5, 1.0], [2.0, 4.0]]]},
           {"tag": "DefineFont2", "id": 4, "name": "Nowhere", "italic": true, "bold": true, "glyphs": [)" +
        square + R"(], "codes": [65]},
           {"tag": "End"})");
    ASSERT_NE(movie, nullptr);
    FontDefinition* info = movie->getFont(1);
    FontDefinition* layout = movie->getFont(2);
    FontDefinition* zones = movie->getFont(3);
    FontDefinition* missing = movie->getFont(4);
    ASSERT_TRUE(info && layout && zones && missing);
    BitmapInfo* atlas = world.provider()->getCache()->getTexture();

    struct Case {
        const char* name;
        FontDefinition* font;
        uint16_t code;
        int expected;
        int16_t index;
        float advance;   // < 0: DejaVu's own, as PIL has it
        bool device;
    };
    const std::vector<Case> cases = {
        {"an outline without an advance entry", info, 'A', 1, 0, 512, false},
        {"an outline with its advance", layout, 'B', 1, 1, 300, false},
        {"a font with alignment zones measures in 1/20480 em", zones, 'A', 1, 0, 10240, false},
        {"a code missing from the font comes from the device font", layout, 'Z', 1, -1, -1, true},
        {"the device font of a DefineFont named by its info", info, 'q', 1, -1, -1, true},
        {"no device font: nothing, advance 512, index -1", missing, 'Z', 0, -1, 512, false},
    };
    for (const Case& c : cases) {
        GlyphEntry entry;
        entry.glyphIndex = 77;
        entry.advance = 1;
        EXPECT_EQ(c.font->getGlyph(&entry, c.code, 24), c.expected) << c.name;
        EXPECT_EQ(entry.glyphIndex, c.index) << c.name;
        // FreeType's hinted advance is whole pixels; PIL lays out unhinted: within a pixel.
        const float advance = c.advance < 0 ? pilAdvance(char(c.code), 24) : c.advance;
        EXPECT_NEAR(entry.advance, advance, c.advance < 0 ? 1024.0f / 24 : 0.0f) << c.name;
        EXPECT_EQ(entry.texture.get() == atlas && atlas != nullptr, c.device) << c.name;
        EXPECT_EQ(entry.deviceFont != nullptr, c.device) << c.name;
    }

    // Outlines by index; none past the glyph count.
    ASSERT_NE(info->getGlyphShape(0), nullptr);
    EXPECT_FALSE(info->getGlyphShape(0)->paths.empty());
    EXPECT_EQ(info->getGlyphShape(1), nullptr);
    EXPECT_EQ(info->getGlyphShape(-1), nullptr);
    EXPECT_EQ(layout->getGlyphCount(), 2);

    // Kerning: the pair written, nothing for an absent pair or a font without a table.
    EXPECT_EQ(layout->getKerning('A', 'B'), -40.0f);
    EXPECT_EQ(layout->getKerning('B', 'A'), 0.0f);
    EXPECT_EQ(info->getKerning('A', 'B'), 0.0f);
    EXPECT_EQ(layout->ascent, 900.0f);
    EXPECT_EQ(layout->descent, 200.0f);
    EXPECT_EQ(layout->leading, 30.0f);
    EXPECT_EQ(zones->alignZones.size(), 1);
    EXPECT_EQ(zones->alignZones[0].data.size(), 2);
    EXPECT_EQ(zones->alignZones[0].data[1].coordinate, 2.0f);
    EXPECT_EQ(zones->alignZones[0].data[1].range, 4.0f);
    EXPECT_EQ(zones->csmTableHint, 2);

    // The style of the missing font was asked for as name + "B" + "I", once by each provider
    // (bitmap fonts, then FreeType): both keep the miss.
    EXPECT_EQ(std::count(world.host.lookups.begin(), world.host.lookups.end(), "NowhereBI"), 2);
    GlyphEntry again;
    EXPECT_EQ(missing->getGlyph(&again, 'Y', 12), 0);
    EXPECT_EQ(std::count(world.host.lookups.begin(), world.host.lookups.end(), "NowhereBI"), 2);
    EXPECT_TRUE(world.host.logged("can't find font file 'Nowhere'\n"));

    // Device metrics of DejaVu Sans: 2048 units an em, ascender minus descender.
    EXPECT_EQ(layout->getDeviceUnitsPerEm(), 2048.0f);
    EXPECT_EQ(layout->getDeviceLineHeight(), 1901.0f + 483.0f);
    EXPECT_EQ(missing->getDeviceUnitsPerEm(), 1.0f);
    EXPECT_EQ(missing->getDeviceLineHeight(), 0.0f);
}

TEST(FontDefinition, FontTagBodiesOffsetsCodeTablesAndInfo) {
    texttest::FontWorld world;
    const std::string square = squareGlyph(256);
    MovieDefImpl* movie = world.read(
        R"({"tag": "DefineFont", "id": 1, "glyphs": [)" + square + R"(], "first_offset": 2},
           {"tag": "DefineFont", "id": 2, "glyphs": [)" + square + R"(], "first_offset": 0},
           {"tag": "DefineFont2", "id": 3, "name": "Narrow", "glyphs": [)" + square + "," + square +
        R"(], "codes": [70, 70]},
           {"tag": "DefineFont3", "id": 4, "name": "Wide", "glyphs": [)" + square + "," + square +
        R"(], "codes": [300, 300]},
           {"tag": "DefineFont2", "id": 5, "name": "Cut", "glyphs": [)" + square +
        R"(], "codes": [65], "code_table_offset": 3},
           {"tag": "DefineFont2", "id": 6, "name": "Liar", "count": 60000},
           {"tag": "DefineFontInfo2", "id": 1, "name": "Renamed", "codes": [300], "wide_codes": true,
            "italic": true, "small_text": true},
           {"tag": "DefineFontInfo", "id": 99, "name": "Ghost", "codes": []},
           {"tag": "DefineFontAlignZones", "id": 98, "zones": []},
           {"tag": "End"})");
    struct Case {
        const char* name;
        int id;
        int32_t glyphs;
        uint16_t code;
        int16_t index;   // -1: the code is not in the table
    };
    const std::vector<Case> cases = {
        {"first offset 2: one glyph", 1, 1, 300, 0},
        {"first offset 0: no glyph", 2, 0, 0, -1},
        {"a repeated narrow code finds the later glyph", 3, 2, 70, 1},
        {"a repeated wide code maps to the later glyph", 4, 2, 300, 1},
        {"outlines that miss the code table keep no code table", 5, 1, 65, -1},
        {"a glyph count that the tag cannot hold reads nothing", 6, 0, 65, -1},
    };
    for (const Case& c : cases) {
        FontDefinition* font = movie->getFont(c.id);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(font->getGlyphCount(), c.glyphs) << c.name;
        uint16_t index = 0;
        EXPECT_EQ(font->codeTable.get(c.code, &index) ? int16_t(index) : int16_t(-1), c.index) << c.name;
    }
    EXPECT_TRUE(world.host.logged("define_font_info_loader: can't find font w/ id 99\n"));
    EXPECT_TRUE(world.host.logged("define_font_alignzones: can't find font w/ id 98\n"));
    FontDefinition* renamed = movie->getFont(1);
    EXPECT_STREQ(renamed->name.c_str(), "Renamed");
    EXPECT_EQ(renamed->italic, 1);
    EXPECT_EQ(renamed->smallText, 1);
    EXPECT_EQ(renamed->bold, 0);
    EXPECT_EQ(renamed->wideCodes, 1);
    EXPECT_STREQ(movie->getFont(3)->name.c_str(), "Narrow");
    EXPECT_STREQ(movie->getFont(2)->name.c_str(), "Times New Roman");

    // Styles copy; glyphs and tables do not.
    FontDefinition copy(world.player.get());
    copy.copyStyleFrom(*renamed);
    EXPECT_STREQ(copy.name.c_str(), "Renamed");
    EXPECT_EQ(copy.italic, 1);
    EXPECT_EQ(copy.getGlyphCount(), 0);
    EXPECT_TRUE(copy.codeTable.empty());
}

// Hex of little-endian 16-bit values.
std::string u16s(const std::vector<int>& values) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (int v : values)
        for (int byte : {v & 0xFF, (v >> 8) & 0xFF}) hex += {digits[byte >> 4], digits[byte & 15]};
    return hex;
}

std::string rawTag(int code, const std::string& bodyHex) {
    return R"({"code": )" + std::to_string(code) + R"(, "long": true, "body": ")" + bodyHex + "\"}";
}

TEST(FontDefinition, OutlinesAreReadOncePerOffsetAndWithinTheTagsBytes) {
    texttest::FontWorld world;
    const std::string square = swftest::python("import json, sys\nsys.path.insert(0, '" + swftest::toolPath("") +
                                               "')\nimport movie_file\nprint(movie_file._glyph(json.loads('" +
                                               squareGlyph(256) + "')).hex())");
    const std::string glyph = square.substr(0, square.find('\n'));
    ASSERT_FALSE(glyph.empty());
    // Every byte of a run of 0xFF starts an outline of edges that only the tag's end stops.
    constexpr int kLong = 4000, kOffsets = 1000;
    std::vector<int> into(kOffsets);
    for (int i = 0; i < kOffsets; ++i) into[i] = 2 * kOffsets + i;
    MovieDefImpl* movie = world.read(
        // DefineFont: three glyphs at one offset.
        rawTag(10, u16s({1, 6, 6, 6}) + glyph) + "," +
        // DefineFont2 (no flags, language 0, name "D"): two glyphs at one offset, then codes A and B.
        rawTag(48, u16s({2}) + "0000" + "0144" + u16s({2, 6, 6, 6 + int(glyph.size() / 2)}) + glyph + "4142") + "," +
        // DefineFont: a thousand offsets a byte apart into one long outline.
        rawTag(10, u16s({3}) + u16s(into) + std::string(2 * kLong, 'f')) + R"(, {"tag": "End"})");
    ASSERT_NE(movie, nullptr);

    FontDefinition* shared = movie->getFont(1);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->getGlyphCount(), 3);
    ASSERT_NE(shared->getGlyphShape(0), nullptr);
    EXPECT_FALSE(shared->getGlyphShape(0)->paths.empty());
    EXPECT_EQ(shared->getGlyphShape(1), shared->getGlyphShape(0));
    EXPECT_EQ(shared->getGlyphShape(2), shared->getGlyphShape(0));

    // The shared read leaves the stream where the outline ended: the code table follows.
    FontDefinition* coded = movie->getFont(2);
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->getGlyphCount(), 2);
    EXPECT_EQ(coded->getGlyphShape(1), coded->getGlyphShape(0));
    uint16_t index = 0;
    EXPECT_TRUE(coded->codeTable.get('A', &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(coded->codeTable.get('B', &index));
    EXPECT_EQ(index, 1);

    // The first outline reads the run to the tag's end; the second would read it again.
    FontDefinition* overlapping = movie->getFont(3);
    ASSERT_NE(overlapping, nullptr);
    ASSERT_EQ(overlapping->getGlyphCount(), kOffsets);
    ASSERT_NE(overlapping->getGlyphShape(0), nullptr);
    EXPECT_FALSE(overlapping->getGlyphShape(0)->paths.empty());
    EXPECT_EQ(overlapping->getGlyphShape(1), nullptr);
    EXPECT_EQ(overlapping->getGlyphShape(kOffsets - 1), nullptr);
    EXPECT_TRUE(world.host.logged("define_font_loader: glyph outlines overlap; glyphs from 1 on have none\n"));
}

TEST(FontDefinition, DeviceStepsAnswerNoFaceOnceThePlayerIsGone) {
    texttest::FontWorld world;
    SwfPtr<FontDefinition> font(new FontDefinition(world.player.get()));
    font->name = "DejaVu Sans";
    EXPECT_EQ(font->getDeviceUnitsPerEm(), 2048.0f);
    world.player.reset();
    GlyphEntry entry;
    EXPECT_EQ(font->getGlyph(&entry, 'A', 12), 0);
    EXPECT_EQ(entry.advance, 512.0f);
    EXPECT_EQ(entry.texture.get(), nullptr);
    EXPECT_EQ(font->getDeviceUnitsPerEm(), 1.0f);
    EXPECT_EQ(font->getDeviceLineHeight(), 0.0f);
}

TEST(FontDefinition, FreeHepsDefineFont2IsReadWithoutHarm) {
    // FreeHEP writes a length word before the font's name (as before every string), so the
    // player reads an empty name, takes the name's last bytes as the glyph count, finds the
    // offsets do not fit and keeps the font empty; the rest of the movie still loads.
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    ASSERT_EQ(kztest::run("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java")),
              0);
    ASSERT_EQ(kztest::run("java -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path()), 0);
    texttest::FontWorld world;
    swftest::MemorySource source(kztest::readFile(dir.file("font.swf")));
    SwfPtr<MovieDefImpl> movie(new MovieDefImpl(world.player.get(), 0, 0));
    movie->read(source.open());
    FontDefinition* font = movie->getFont(1);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name.c_str(), "");
    EXPECT_EQ(font->getGlyphCount(), 0);
    EXPECT_TRUE(world.host.logged("glyph offsets do not fit the tag"));
    EXPECT_EQ(movie->getFrameCount(), 1);
}

} // namespace
