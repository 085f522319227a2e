// HTML text in text fields: the tag reader over friendly and hostile tags, and the runs (fonts,
// sizes, colours, underline, positions) the HTML layout makes of tags, entities, style-sheet
// classes and inline images of a movie written by tools/movie_file.py.
#include "swfplayer/builtins/ASTextFormat.h"
#include "swfplayer/text/EditTextCharacter.h"

#include "ActionTestKit.h"
#include "FontWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Font 1, "Boxes": a square for every printable ASCII character, advance one em, half an em
// for the space; no device font has its name. Font 2 names DejaVu Sans and has the same
// outlines, so its derived bold and italic fonts come from FreeType. Bitmap 9, exported as
// "pic", is 3 x 2 white pixels.
std::string tags(int fieldFont) {
    // Three parallel lists for the 95 codes from 32 to 126: entry i of each belongs to code 32 +
    // i, so they must grow together. Advances are in 1024ths of an em, so at a height of 240 twips
    // 1024 gives 240 and the space's 512 gives 120.
    std::string glyphs, codes, advances;
    for (int c = 32; c < 127; ++c) {
        const std::string sep = c == 32 ? "" : ", ";
        glyphs += sep + texttest::squareGlyph(200);
        codes += sep + std::to_string(c);
        advances += sep + (c == 32 ? "512" : "1024");
    }
    // Ends the glyph list begun by each font tag and closes the tag, so that both fonts share the
    // same codes and advances.
    const std::string font = R"(], "codes": [)" + codes + R"(], "layout": {"advances": [)" + advances + "]}}";
    // The bitmap's 48 hex digits are 24 bytes, four for each of its 3 x 2 pixels. The field is
    // 4000 x 2000 twips, and its width sets where lines wrap.
    return R"({"tags": [{"tag": "DefineFont2", "id": 1, "name": "Boxes", "glyphs": [)" + glyphs + font +
           R"(, {"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans", "glyphs": [)" + glyphs + font +
           R"(, {"tag": "DefineBitsLossless2", "id": 9, "format": 5, "width": 3, "height": 2, "data": ")" +
           std::string(48, 'f') + R"("}, {"tag": "ExportAssets", "assets": [[9, "pic"]]},
           {"tag": "DefineEditText", "id": 5, "bounds": [0, 4000, 0, 2000], "font": )" +
           std::to_string(fieldFont) + R"(, "height": 240, "multiline": true, "color": [0, 0, 0, 255]},
           {"tag": "PlaceObject2", "character": 5, "depth": 1, "name": "f"},
           {"tag": "ShowFrame"}, {"tag": "End"}]})";
}

// Plays the movie and fetches its field by the name it was placed under. A constructor can't use
// the ASSERT macros, so on failure it reports and leaves field null; each test therefore asserts
// the field before it uses it.
struct HtmlField {
    HtmlField(texttest::FontWorld& world, int fieldFont = 1) : movie(swftest::writeMovie(tags(fieldFont)), world.context) {
        ASValue value;
        movie.top->getMember("f", &value);
        ASObject* object = value.getObject();
        if (!object || !object->isA(CLASS_EDIT_TEXT)) {
            ADD_FAILURE() << "no field f";
            return;
        }
        // The class check above is what permits this cast.
        field = static_cast<EditTextCharacter*>(object);
    }
    // Parses the CSS into a new sheet and assigns it through setMember, the same route as setHtml.
    // The table test calls it before setHtml, so that the classes are known when the HTML is laid
    // out.
    void setStyleSheet(const std::string& css) {
        SwfPtr<StyleSheet> sheet(new StyleSheet(field->getPlayer()));
        sheet->parseCss(css.c_str(), int32_t(css.size()));
        ASValue value;
        value.setObject(sheet.get());
        field->setMember("styleSheet", value);
    }
    void setHtml(const std::string& html) {
        ASValue value;
        value.setString(html.c_str(), int32_t(html.size()));
        field->setMember("htmlText", value);
    }
    // Each run with glyphs: "x,y size r,g,b,a [u] [font flags] : codes" (twips; images as '#').
    std::string layout() const {
        // Turns the runs into one string, so that a case can state positions, sizes, colours and
        // text in a single comparison. Positions are rounded to whole twips, while the height is
        // cut to an integer.
        std::string out;
        for (const TextRecord& run : field->runs) {
            // Runs without glyphs are skipped, so the expected text doesn't depend on how many
            // empty runs the tags leave behind.
            if (run.glyphs.empty()) continue;
            const SwfColor& c = run.color;
            out += std::to_string(int(std::lround(run.xOffset))) + "," + std::to_string(int(std::lround(run.yOffset))) +
                   " " + std::to_string(int(run.height)) + " " + std::to_string(c.r) + "," + std::to_string(c.g) +
                   "," + std::to_string(c.b) + "," + std::to_string(c.a);
            if (run.underline) out += " u";
            // A run without a font prints no name, as the image runs do: they read "240,240 1024
            // 255,255,255,255 :#".
            if (FontDefinition* f = run.hasFont ? run.font.get() : nullptr) {
                out += std::string(" ") + f->name.c_str();
                if (f->bold) out += " bold";
                if (f->italic) out += " italic";
                // A font without outlines of its own is marked as device, which is what the
                // style-sheet case expects for its family "Other".
                if (f->getGlyphCount() == 0) out += " device";
            }
            out += " :";
            // The cast to char is enough here because the table's texts lay out as ASCII.
            for (const GlyphEntry& e : run.glyphs) out += e.kind == 2 ? '#' : char(e.code);
            out += "\n";
        }
        return out;
    }

    // Members are destroyed in reverse order, so the field's reference is dropped before the movie
    // it came from.
    swftest::PlayedMovie movie;
    SwfPtr<EditTextCharacter> field;
};

// Checks parseHtmlTag on the text between the angle brackets. The tag's own name is stored under
// the key "name", beside the attributes. The odd cases follow from one rule: an attribute takes
// the next quoted text after its '=', even when that belongs to a later attribute, so in size=+2
// color="#FF8000" the size becomes #FF8000 and there is no color.
TEST(EditTextHtml, TagsAreReadIntoNamesAndQuotedValues) {
    struct Case {
        const char* name;
        std::string tag;
        bool whole;
        std::vector<std::pair<std::string, std::string>> entries; // "" value: the entry is absent
    };
    const std::vector<Case> cases = {
        {"both quote kinds", R"(font color="#FF8000" size='12')", true,
         {{"name", "font"}, {"color", "#FF8000"}, {"size", "12"}}},
        {"names without case", R"(FONT Color="1")", true, {{"name", "FONT"}, {"color", "1"}}},
        {"an unquoted value takes the next quoted one", R"(font size=+2 color="#FF8000")", true,
         {{"name", "font"}, {"size", "#FF8000"}, {"color", ""}}},
        {"no quote after '=': the earlier entries stay", R"(font color="#FF8000" size=+2)", false,
         {{"name", "font"}, {"color", "#FF8000"}, {"size", ""}}},
        {"an unpaired quote", R"(font face="Sans)", false, {{"name", "font"}, {"face", ""}}},
        {"a space before '=': an empty name", R"(font size ="20")", true, {{"name", "font"}, {"", "20"}, {"size", ""}}},
        {"'=' first: the name runs from the start", R"(="x")", true, {{"name", "=\"x\""}, {"", "x"}}},
        {"a name without space before '=' runs from the start", R"(a="1")", true, {{"name", "a=\"1\""}, {"a", "1"}}},
        {"a self-closing tag", "br/", true, {{"name", "br"}}},
        {"a closing tag", "/font", false, {{"name", ""}}},
        {"a tag of 600 characters", "img src=\"" + std::string(590, 'p') + "\"", true,
         {{"name", "img"}, {"src", std::string(590, 'p')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tag alone in its own allocation, so that ASan sees any read outside it.
        std::vector<char> text(c.tag.begin(), c.tag.end());
        // A new map for each case, so that an entry left by an earlier tag can't pass for one of
        // this tag.
        HtmlAttributes map;
        // The vector has no terminating zero, so the parser has to go by the length alone. A false
        // result can still leave entries in the map, and the loop below checks those as well.
        EXPECT_EQ(parseHtmlTag(text.data(), int32_t(text.size()), &map), c.whole);
        for (const auto& [key, expected] : c.entries) {
            SwfString value;
            // The lookup ignores case: the tag written with "Color" is found here under "color".
            const bool found = map.get(SwfString(key.c_str()), &value);
            EXPECT_EQ(found, !expected.empty()) << key;
            if (found) EXPECT_STREQ(value.c_str(), expected.c_str()) << key;
        }
    }
}

TEST(EditTextHtml, TagsEntitiesAndClassesLayOutAsExpected) {
    // One world serves all the cases, but each case plays a movie of its own.
    texttest::FontWorld world;
    // Boxes at 12 pixels: a character is 240 twips wide, a space 120, a line 240 twips high;
    // the first baseline is at 240; a line wraps before 3920 (the width less 80).
    struct Case {
        const char* name;
        std::string html;
        std::string css;
        std::string expected;
        bool imagesWidthOnly = false;
    };
    // Expected positions can be worked out by hand. Size +2 makes 240 + 2 x 20 = 280 twips, so the
    // shared baseline drops to 280, b starts at 240 and c at 240 + 280 = 520. For the wrap, 13
    // letters and a space reach 3120 + 120 = 3240; two more letters reach 3720, and a third would
    // reach 3960, past 3920. With nbsp the line is cut right there, leaving nine letters for the
    // next; with a plain space the whole second word moves down.
    const std::vector<Case> cases = {
        {"plain text", "ab", "", "0,240 240 0,0,0,255 Boxes :ab\n"},
        {"two paragraphs give two lines", "<p>ab</p><p>cd</p>", "",
         "0,240 240 0,0,0,255 Boxes :ab\n0,480 240 0,0,0,255 Boxes :cd\n"},
        {"size +2 adds 40 twips", "a<font size=\"+2\">b</font>c", "",
         "0,280 240 0,0,0,255 Boxes :a\n240,280 280 0,0,0,255 Boxes :b\n520,280 240 0,0,0,255 Boxes :c\n"},
        {"size 150% and -2 against the enclosing size", "<font size=\"150%\">a<font size=\"-2\">b</font></font>", "",
         "0,360 360 0,0,0,255 Boxes :a\n360,360 320 0,0,0,255 Boxes :b\n"},
        {"colour in hex and in decimal", "<font color=\"#FF8000\">a</font><font color=\"16744448\">b</font>", "",
         "0,240 240 255,128,0,255 Boxes :a\n240,240 240 255,128,0,255 Boxes :b\n"},
        {"br with and without slash gives no break", "a<br>b<br/>c", "",
         "0,240 240 0,0,0,255 Boxes :a\n240,240 240 0,0,0,255 Boxes :b\n480,240 240 0,0,0,255 Boxes :c\n"},
        {"an unquoted size takes the colour's text", "<font size=20 color=\"#FF8000\">a</font>", "",
         "0,240 240 0,0,0,255 Boxes :a\n"},
        {"no quote after the size: the colour before it applies", "<font color=\"#FF8000\" size=20>a</font>", "",
         "0,240 240 255,128,0,255 Boxes :a\n"},
        {"a space before '=' has no effect", "<font color =\"#FF8000\">a</font>", "",
         "0,240 240 0,0,0,255 Boxes :a\n"},
        {"a class differing in case", "<span class=\"HOT\">a</span>b", ".hot { color: #00FF00; font-size: 20; }",
         "0,400 400 0,255,0,255 Boxes :a\n400,400 240 0,0,0,255 Boxes :b\n"},
        {"font and b ignore class", "<font class=\"hot\">a</font><p class=\"hot\">b</p>", ".hot { color: #00FF00; }",
         "0,240 240 0,0,0,255 Boxes :a\n240,240 240 0,255,0,255 Boxes :b\n"},
        {"style-sheet decoration, family, weight and style", "<span class=\"x\">a</span>",
         ".x { text-decoration: underline; font-family: Other; font-weight: bold; font-style: italic; }",
         "0,240 240 0,0,0,255 u Other bold italic device :a\n"},
        {"underline and its closing tag", "<u>a</u>b", "",
         "0,240 240 0,0,0,255 u Boxes :a\n240,240 240 0,0,0,255 Boxes :b\n"},
        {"entities", "&lt;&amp;&gt;", "", "0,240 240 0,0,0,255 Boxes :<&>\n"},
        {"nbsp never breaks",
         "aaaaaaaaaaaaa&nbsp;bbbbbbbbbbb", "",
         "0,240 240 0,0,0,255 Boxes :aaaaaaaaaaaaa bb\n0,480 240 0,0,0,255 Boxes :bbbbbbbbb\n"},
        {"a plain space breaks there", "aaaaaaaaaaaaa bbbbbbbbbbb", "",
         "0,240 240 0,0,0,255 Boxes :aaaaaaaaaaaaa\n0,480 240 0,0,0,255 Boxes :bbbbbbbbbbb\n"},
        {"'<' without '>' ends the layout", "ab<font c", "", "0,240 240 0,0,0,255 Boxes :ab\n"},
        {"unknown tag, class and property change nothing",
         "<blink>a</blink><span class=\"none\">b</span><span class=\"odd\">c</span>", ".odd { margin: 4; }",
         "0,240 240 0,0,0,255 Boxes :a\n240,240 240 0,0,0,255 Boxes :b\n480,240 240 0,0,0,255 Boxes :c\n"},
        {"img with width 0 takes the bitmap's width", "a<img src=\"pic\" width=\"0\" height=\"0\">b", "",
         "0,240 240 0,0,0,255 Boxes :a\n240,240 1024 255,255,255,255 :#\n300,240 240 0,0,0,255 Boxes :b\n"},
        {"a tall image lowers its line", "a<img src=\"pic\" width=\"4\" height=\"20\">b", "",
         "0,400 240 0,0,0,255 Boxes :a\n240,400 1024 255,255,255,255 :#\n320,400 240 0,0,0,255 Boxes :b\n"},
        {"with images wrapped by width only it does not", "a<img src=\"pic\" width=\"4\" height=\"20\">b", "",
         "0,240 240 0,0,0,255 Boxes :a\n240,240 1024 255,255,255,255 :#\n320,240 240 0,0,0,255 Boxes :b\n", true},
        {"an image nobody has is left out", "a<img src=\"nothing.png\">b", "",
         "0,240 240 0,0,0,255 Boxes :a\n240,240 240 0,0,0,255 Boxes :b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new field for each case, so a style sheet or an imageWrap setting does not carry over
        // into the next one.
        HtmlField f(world);
        ASSERT_TRUE(f.field);
        if (!c.css.empty()) f.setStyleSheet(c.css);
        // In this mode the image 20 pixels high no longer pushes the baseline to 400 twips; it
        // stays at the text's 240, and only the image's width of 80 twips moves the pen.
        if (c.imagesWidthOnly) {
            ASValue value;
            value.setString("widthOnly");
            f.field->setMember("imageWrap", value);
        }
        // The HTML goes in last, so the runs read below are laid out with the sheet and the wrap
        // mode already in place.
        f.setHtml(c.html);
        EXPECT_EQ(f.layout(), c.expected);
    }
}

// The regular text keeps the outlines embedded in font 2, while bold and italic have none there
// and must come from the device font of the same name. The three letters therefore take two
// different glyph paths within one field.
TEST(EditTextHtml, BoldInAFieldWithOutlinesUsesTheDeviceFont) {
    texttest::FontWorld world;
    HtmlField f(world, 2);
    ASSERT_TRUE(f.field);
    f.setHtml("a<b>b</b><i>c</i>");
    ASSERT_GE(f.field->runs.size(), 3);
    // The pointers refer to entries of the field's own run list, so they hold only as long as the
    // HTML is not set again. Empty runs are left out, so that index 0, 1 and 2 stand for a, b and
    // c and glyphs[0] exists in each.
    std::vector<const TextRecord*> runs;
    for (const TextRecord& run : f.field->runs)
        if (!run.glyphs.empty()) runs.push_back(&run);
    ASSERT_EQ(runs.size(), 3u);
    // An outline glyph has an index into its font and no device font.
    EXPECT_GE(runs[0]->glyphs[0].glyphIndex, 0);
    EXPECT_EQ(runs[0]->glyphs[0].deviceFont, nullptr);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const GlyphEntry& e = runs[size_t(i)]->glyphs[0];
        // A device glyph is the reverse: index -1, with a device font and a texture that holds its
        // picture.
        EXPECT_EQ(e.glyphIndex, -1);
        EXPECT_NE(e.deviceFont, nullptr);
        EXPECT_NE(e.texture.get(), nullptr);
        EXPECT_STREQ(runs[size_t(i)]->font->name.c_str(), "DejaVu Sans");
    }
    // The family name is the same in both derived fonts, so only these flags tell which style each
    // run was given.
    EXPECT_EQ(runs[1]->font->bold, 1);
    EXPECT_EQ(runs[2]->font->italic, 1);
}

// There is no expected layout here: a text passes when setHtml comes back without a crash, and
// under ASan without a read outside the text. The cases are an overlong attribute, '=' with no
// name, quotes that never pair, values with a sign but no digits, and closing tags with nothing to
// close.
TEST(EditTextHtml, HostileHtmlStaysInsideItsText) {
    texttest::FontWorld world;
    std::string nested;
    // Ten thousand font tags that are never closed, each asking for a size one step above the
    // enclosing one, so both the nesting depth and the text size are driven far past normal use.
    for (int i = 0; i < 10000; ++i) nested += "<font color=\"#123456\" size=\"+1\">";
    nested += "x";
    const std::vector<std::string> texts = {
        "<img src=\"" + std::string(600, 'q') + "\">a",
        "<=\"a\">b",
        "<=>c",
        "<font face=\"abc>d",
        "<font face='abc\">e",
        "<font color=\"#\" size=\"%\">f</font>",
        nested,
        std::string(20000, '<') + ">",
        "</></></>g<",
    };
    for (const std::string& text : texts) {
        // Only the first 40 characters name the case, since some of these texts are many thousands
        // long.
        SCOPED_TRACE(text.substr(0, 40));
        // Each text gets a fresh field, so a failure belongs to that text alone and not to state
        // left by the one before.
        HtmlField f(world);
        ASSERT_TRUE(f.field);
        f.setHtml(text);
    }
}

} // namespace
