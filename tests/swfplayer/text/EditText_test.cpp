// Text fields of movies written by tools/movie_file.py: DefineEditText read with every flag,
// the text and its bound variable, the members scripts use, the layout into runs (wrapping,
// breaks, margins, alignment), and the drawing, focus and key editing through a recording
// render handler.
#include "swfplayer/display/CharacterHandle.h"
#include "swfplayer/display/DisplayList.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/FlashGameHost.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/text/GlyphTextureCache.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/text/EditTextCharacter.h"

#include "ActionTestKit.h"
#include "HostNativesKit.h"
#include "FontWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Font 1, "Boxes": a small square for every printable ASCII character, advance one em (240
// twips at the fields' 12 pixels) and half an em for the space. No device font has the name, so
// a line is as high as the size. Font 2 names DejaVu Sans and has no outlines: its glyphs come
// from FreeType.
std::string fonts() {
    // The 95 codes from 32 to 126 get one glyph each, with equal positions in the three lists, so
    // glyph, code and advance must be added together. Code 127 has no entry, and the missing glyph
    // case relies on that.
    std::string glyphs, codes, advances;
    for (int c = 32; c < 127; ++c) {
        const std::string sep = c == 32 ? "" : ", ";
        glyphs += sep + texttest::squareGlyph(200);
        codes += sep + std::to_string(c);
        advances += sep + (c == 32 ? "512" : "1024");
    }
    // Advances are in units of 1024 to the em: at a height of 240 twips a letter moves the pen
    // 1024 * 240 / 1024 = 240 and the space 512 * 240 / 1024 = 120. The list ends in a comma, so a
    // caller must put another tag right after it.
    return R"({"tag": "DefineFont2", "id": 1, "name": "Boxes", "glyphs": [)" + glyphs + R"(], "codes": [)" + codes +
           R"(], "layout": {"advances": [)" + advances + R"(]}},
        {"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans", "glyphs": [], "codes": []},)";
}

// A field placed as "f" in the top clip of a movie played in the world's context.
struct Field {
    // The edit text tag has to define character 5, since that is what gets placed. The tags in
    // `more` follow the placement, and their text must begin with its own comma. The world has to
    // outlive the field, because the movie plays in its context.
    Field(texttest::FontWorld& world, const std::string& editText, const std::string& more = "")
        : movie(swftest::writeMovie(R"({"tags": [)" + fonts() + editText + R"(,
              {"tag": "PlaceObject2", "character": 5, "depth": 1, "name": "f"})" + more + R"(,
              {"tag": "ShowFrame"}, {"tag": "End"}]})"),
                world.context) {
        ASValue value;
        movie.top->getMember("f", &value);
        ASObject* object = value.getObject();
        // A constructor can't hand back a result, so a missing or wrong object is reported here
        // and leaves `field` null. Callers test `field` before they use it.
        if (!object || !object->isA(CLASS_EDIT_TEXT)) {
            ADD_FAILURE() << "no field f";
            return;
        }
        field = static_cast<EditTextCharacter*>(object);
    }
    std::string variable(const char* name) {
        ASValue value;
        // "(none)" tells a variable that was never made from one that holds an empty text.
        if (!movie.top->getMember(name, &value)) return "(none)";
        SwfString scratch;
        return value.toString(scratch).c_str();
    }
    // The runs as "x,y:text" lines (x and y in twips), the codes as they were laid out.
    std::string layout() const {
        // Positions are rounded to whole twips, so fractions of a twip don't show here; cases that
        // care about them look at the glyph advances. A run without glyphs still gives a line,
        // such as "600,240:".
        std::string out;
        for (const TextRecord& run : field->runs) {
            out += std::to_string(int(std::lround(run.xOffset))) + "," + std::to_string(int(std::lround(run.yOffset))) + ":";
            for (const GlyphEntry& e : run.glyphs) out += char(e.code);
            out += "\n";
        }
        return out;
    }

    // Members are destroyed in reverse order, so the field's reference is dropped before the movie
    // that placed it.
    swftest::PlayedMovie movie;
    SwfPtr<EditTextCharacter> field;
};

// DefineEditText with id 5 of the Boxes font, the given bounds and extra fields (JSON).
std::string editText(const std::string& extra, int width = 1000, int height = 400) {
    // With the default width of 1000 twips, three letters and a space (840) stay on one line and a
    // fourth letter (1080) does not. Cases that should not wrap pass 4000. Text added through
    // `extra` needs no leading comma.
    return R"({"tag": "DefineEditText", "id": 5, "bounds": [0, )" + std::to_string(width) + ", 0, " +
           std::to_string(height) + R"(], "font": 1, "height": 240)" + (extra.empty() ? "" : ", " + extra) + "}";
}

TEST(EditText, TheTagIsReadWithEveryFlagAndField) {
    texttest::FontWorld world;
    // Each case pairs the JSON of one tag with the checks on the definition read from it. The
    // checks get the definition alone, as nothing is placed or played in this test.
    struct Case {
        const char* name;
        std::string json;
        std::function<void(const EditTextDefinition&)> check;
    };
    // The HTML cases pin down one rule: the text between the first closing tag and the last '>'
    // before it is kept. "<p></p>" leaves nothing between the two, and "a</p>" has no '>' to start
    // from, so it stays whole. The stripping does not wait for the html flag, which "<p></p>" is
    // written without.
    const std::vector<Case> cases = {
        {"every flag set, every optional field",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [-40, 2000, 20, 600], "variable": "_root.score",
             "text": "Hi", "font": 1, "height": 300, "color": [10, 20, 30, 40], "max_length": 7,
             "layout": {"align": 2, "left": 11, "right": 12, "indent": -13, "leading": -14},
             "word_wrap": true, "multiline": true, "password": true, "read_only": true, "font_class": true,
             "auto_size": true, "no_select": true, "border": true, "was_static": true, "html": true,
             "use_outlines": true})",
         [](const EditTextDefinition& d) {
             // The JSON lists the bounds as xmin, xmax, ymin, ymax, not as two corners. Four
             // different numbers, one of them negative, make a swapped pair or a lost sign show
             // up.
             EXPECT_EQ(d.bounds.xmin, -40.0f);
             EXPECT_EQ(d.bounds.xmax, 2000.0f);
             EXPECT_EQ(d.bounds.ymin, 20.0f);
             EXPECT_EQ(d.bounds.ymax, 600.0f);
             EXPECT_STREQ(d.variableName.c_str(), "_root.score");
             EXPECT_STREQ(d.initialText.c_str(), "Hi");
             // The flags are checked as numbers against exactly 1, so a bit stored unshifted, such
             // as 4 or 16, would fail.
             const uint8_t flags[] = {d.wordWrap, d.multiline, d.password, d.readOnly, d.autoSize,
                                      d.noSelect, d.border,   d.html,     d.useOutlines};
             for (uint8_t f : flags) EXPECT_EQ(f, 1);
             EXPECT_EQ(d.fontId, 1);
             EXPECT_EQ(d.fontHeight, 300.0f);
             EXPECT_EQ(d.textColor.r, 10);
             EXPECT_EQ(d.textColor.a, 40);
             EXPECT_EQ(d.maxLength, 7);
             EXPECT_EQ(d.align, 2);
             EXPECT_EQ(d.leftMargin, 11.0f);
             EXPECT_EQ(d.rightMargin, 12.0f);
             // Indent and leading are negative to prove a signed read: taken as unsigned 16-bit
             // values, -13 would come back as 65523.
             EXPECT_EQ(d.indent, -13.0f);
             EXPECT_EQ(d.leading, -14.0f);
         }},
        {"nothing optional: the defaults stay",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 100, 0, 100]})",
         [](const EditTextDefinition& d) {
             // -1 marks a field without a font, since any id from 0 up could belong to a real one.
             // Such a field keeps its text but is laid out into no runs.
             EXPECT_EQ(d.fontId, -1);
             EXPECT_EQ(d.fontHeight, 240.0f);
             EXPECT_EQ(d.textColor.a, 255);
             // A maximum of 0 means no limit: the fields of the other tests that leave it out keep
             // their whole text.
             EXPECT_EQ(d.maxLength, 0);
             EXPECT_TRUE(d.variableName.empty());
             EXPECT_TRUE(d.initialText.empty());
             const uint8_t flags[] = {d.wordWrap, d.multiline, d.password, d.readOnly, d.autoSize,
                                      d.noSelect, d.border,   d.html,     d.useOutlines};
             for (uint8_t f : flags) EXPECT_EQ(f, 0);
         }},
        {"HTML initial text: the first run of plain text",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 100, 0, 100],
             "text": "<p align=\"left\"><font face=\"x\">Score</font></p>", "html": true})",
         [](const EditTextDefinition& d) { EXPECT_STREQ(d.initialText.c_str(), "Score"); }},
        {"a closing tag right after an opening one: empty",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 100, 0, 100], "text": "<p></p>"})",
         [](const EditTextDefinition& d) { EXPECT_STREQ(d.initialText.c_str(), ""); }},
        {"no '>' before the closing tag: as written",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 100, 0, 100], "text": "a</p>"})",
         [](const EditTextDefinition& d) { EXPECT_STREQ(d.initialText.c_str(), "a</p>"); }},
        {"a run of 3000 characters is kept whole",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 100, 0, 100], "text": "<p>)" + std::string(3000, 'x') +
             R"(</p>"})",
         [](const EditTextDefinition& d) { EXPECT_EQ(d.initialText.length(), 3000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one world, and each reads a movie of its own. The font tags come first
        // so that font 1 is known when the edit text tag names it.
        MovieDefImpl* movie = world.read(fonts() + c.json);
        ASSERT_NE(movie, nullptr);
        CharacterDefinition* definition = movie->getCharacterDef(5);
        ASSERT_NE(definition, nullptr);
        // The cast has no type check behind it; it holds because each case defines id 5 as an edit
        // text.
        c.check(*static_cast<EditTextDefinition*>(definition));
    }
}

TEST(EditText, TextVariablesMembersAndLayout) {
    // The case gets the field, already placed and laid out with its initial text, and the world
    // for the few cases that read the log.
    struct Case {
        const char* name;
        std::string editText;
        std::function<void(Field&, texttest::FontWorld&)> run;
    };
    // Expected positions follow from the Boxes font: 240 twips a letter, 120 a space, and
    // baselines 240 apart, the first at y 240. A line in 1000 twips has 920 to fill, as the
    // alignment case shows. So "aaa " ends at 840 and fits, the next letter would end at 1080, and
    // the line breaks at the space, which is then left out of the runs.
    const std::vector<Case> cases = {
        {"a text wider than the field wraps at its space without word wrap (multiline: lines stay)",
         editText(R"("multiline": true, "text": "aaa bbb")"),
         [](Field& f, texttest::FontWorld&) {
             // This guards the point of the case: the wrap below happens although the flag is off.
             EXPECT_EQ(f.field->definition()->wordWrap, 0);
             EXPECT_EQ(f.layout(), "0,240:aaa\n0,480:bbb\n");
         }},
        {"a single-line field that wraps moves up by half a line", editText(R"("text": "aaa bbb")"),
         [](Field& f, texttest::FontWorld&) { EXPECT_EQ(f.layout(), "0,120:aaa\n0,360:bbb\n"); }},
        {"a word without a space wraps at the letter that does not fit", editText(R"("multiline": true)"),
         [](Field& f, texttest::FontWorld&) {
             f.field->setText("abcdef", false);
             // The fourth letter would end at 960, inside the bounds of 1000 but past the 920 that
             // can be filled, so it starts the second line.
             EXPECT_EQ(f.layout(), "0,240:abc\n0,480:def\n");
         }},
        {"a break in an earlier run takes the whole last run to the next line",
         editText(R"("multiline": true)", 1200),
         [](Field& f, texttest::FontWorld&) {
             // layoutText() is called directly here because setText() gives one run per call,
             // while the case needs two in a row. The style carries the font and size the field
             // would have used.
             TextRunStyle style;
             style.font = f.field->font;
             style.size = 240;
             // layoutText() adds to what is already there, so the runs and the line's running
             // values must all be reset together. A leftover width or first run would shift the
             // positions expected below.
             f.field->runs.clear();
             f.field->lineWidth = f.field->laidOutHeight = 0;
             f.field->lineFirstRun = 0;
             f.field->layoutText("a b", style, false);
             f.field->layoutText("cccc", style, false);
             // "a b" ends at 240 + 120 + 240 = 600, and four more letters would reach 1560 of
             // 1200. The space inside the first run is not used as the break. The second run
             // leaves an empty record at 600 and moves down as a whole.
             EXPECT_EQ(f.layout(), "0,240:a b\n600,240:\n0,480:cccc\n");
         }},
        {"nbsp written in plain text is drawn as written", editText("", 4000),
         [](Field& f, texttest::FontWorld&) {
             // The entity goes in through the text member of a field without the html flag, and
             // all six of its characters come out.
             f.field->setMember("text", ASValue("a&nbsp;b"));
             EXPECT_EQ(f.layout(), "0,240:a&nbsp;b\n");
         }},
        {"character 17 is a space of no width", editText("", 4000),
         [](Field& f, texttest::FontWorld&) {
             // The literal is split in two because a hex escape takes every hex digit after it:
             // "\x11bb" would be read as one character, not as 17 followed by two letters.
             f.field->setText("aa\x11" "bb", false);
             EXPECT_EQ(f.layout(), "0,240:aa bb\n");
             // Code 17 is stored as a space entry that does not move the pen, so the b at index 3
             // starts where the a's ended, at 480.
             EXPECT_EQ(f.field->runs[0].glyphs[2].advance, 0.0f);
             EXPECT_EQ(f.field->runs[0].glyphs[3].advance, 240.0f);
         }},
        {"character 17 is where a line breaks", editText(R"("multiline": true)"),
         [](Field& f, texttest::FontWorld&) {
             f.field->setText("aaa\x11" "bbb", false);
             // The character counts as a break place like a normal space and is dropped at the
             // line's end in the same way.
             EXPECT_EQ(f.layout(), "0,240:aaa\n0,480:bbb\n");
         }},
        {"line ends: CR, LF, CR LF once, backspace takes the last letter back", editText(R"("multiline": true)", 4000),
         [](Field& f, texttest::FontWorld&) {
             f.field->setText("ab\rc\nd\r\ne\bf", false);
             // CR LF counts as one break; two would put "ef" at 1200 instead of 960.
             EXPECT_EQ(f.layout(), "0,240:ab\n0,480:c\n0,720:d\n0,960:ef\n");
             // Backspace does not remove the e from the run. It sets its advance to 0, so the f is
             // placed on top of it, and the layout still lists both letters.
             EXPECT_EQ(f.field->runs[3].glyphs[0].advance, 0.0f);
         }},
        {"max length 5: the field keeps five letters, the variable gets all eight",
         editText(R"("variable": "v", "max_length": 5)", 4000),
         [](Field& f, texttest::FontWorld&) {
             // The assignment goes two ways: the field cuts its own copy to the maximum, and the
             // bound variable receives the value before the cut.
             f.field->setMember("text", ASValue("abcdefgh"));
             EXPECT_STREQ(f.field->text().c_str(), "abcde");
             EXPECT_EQ(f.variable("v"), "abcdefgh");
             // The variable keeps its eight letters as the field advances.
             f.field->advance(0);
             // On advance the field reads the variable, which differs from its own text. It must
             // cut the value again and not write the short text back, or the script would lose
             // "fgh".
             EXPECT_STREQ(f.field->text().c_str(), "abcde");
             EXPECT_EQ(f.variable("v"), "abcdefgh");
             EXPECT_EQ(f.layout(), "0,240:abcde\n");
             // A new value from the script replaces the text, which shows that the field still
             // follows the variable after the cut.
             f.movie.top->setMember("v", ASValue("xyz"));
             f.field->advance(0);
             EXPECT_EQ(f.layout(), "0,240:xyz\n");
         }},
        {"the initial text goes to the variable; a script's value comes back on the next advance",
         editText(R"("variable": "score", "text": "10")", 4000),
         [](Field& f, texttest::FontWorld&) {
             EXPECT_EQ(f.variable("score"), "10");
             // A bound field has to be advanced, as that is when it looks at its variable. Setting
             // the variable alone changes nothing on screen until then.
             EXPECT_TRUE(f.field->needsAdvance);
             f.movie.top->setMember("score", ASValue(250));
             f.field->advance(0);
             EXPECT_STREQ(f.field->text().c_str(), "250");
             EXPECT_EQ(f.layout(), "0,240:250\n");
         }},
        {"a variable on a path that names nothing: the text stays", editText(R"("variable": "nobody.v", "text": "x")"),
         [](Field& f, texttest::FontWorld&) {
             // With no target for the path, the write has nowhere to go and the later read finds
             // nothing. The read must then leave the text alone instead of emptying it.
             f.field->setText("y", false);
             f.field->advance(0);
             EXPECT_STREQ(f.field->text().c_str(), "y");
         }},
        {"a variable on a path of another clip", editText(R"("variable": "_root.box.v", "text": "x")"),
         [](Field& f, texttest::FontWorld&) {
             // "box" is the empty sprite which the loop at the end of this test places beside the
             // field in every case. The field has to make the variable on that clip, not on its
             // own parent.
             ASValue box;
             ASSERT_TRUE(f.movie.top->getMember("box", &box));
             f.field->setText("moved", false);
             SwfString scratch;
             ASValue v;
             ASSERT_TRUE(box.getObject()->getMember("v", &v));
             EXPECT_STREQ(v.toString(scratch).c_str(), "moved");
         }},
        {"\"INPUT\" makes the field editable, \"Dynamic\" read-only, a number nothing",
         editText(R"("read_only": true)"),
         [](Field& f, texttest::FontWorld&) {
             // Type is a view of the read-only flag in the definition, and being a target for the
             // mouse follows the same flag. Both the member's name and its value are matched
             // without regard to case. A value that isn't a string leaves the flag as it was.
             ASValue type;
             f.field->getMember("type", &type);
             EXPECT_STREQ(type.toCString(), "dynamic");
             EXPECT_FALSE(f.field->isMouseTarget());
             f.field->setMember("type", ASValue("INPUT"));
             EXPECT_EQ(f.field->definition()->readOnly, 0);
             EXPECT_TRUE(f.field->isMouseTarget());
             f.field->setMember("type", ASValue(3));
             EXPECT_EQ(f.field->definition()->readOnly, 0);
             f.field->setMember("TYPE", ASValue("Dynamic"));
             EXPECT_EQ(f.field->definition()->readOnly, 1);
         }},
        {"\"widthOnly\" turns images-width-only on, \"widthonly\" off", editText(""),
         [](Field& f, texttest::FontWorld&) {
             // The member's name is matched in any case, but its value must be spelled exactly:
             // "widthonly" counts as some other value and turns the flag off.
             f.field->setMember("IMAGEWRAP", ASValue("widthOnly"));
             EXPECT_EQ(f.field->imagesWidthOnly, 1);
             f.field->setMember("imageWrap", ASValue("widthonly"));
             EXPECT_EQ(f.field->imagesWidthOnly, 0);
         }},
        {"textWidth and textHeight: 0 when empty, the pen's reach with text", editText(R"("multiline": true)"),
         [](Field& f, texttest::FontWorld&) {
             ASValue width, height;
             f.field->getMember("textWidth", &width);
             EXPECT_EQ(width.toNumber(), 0.0);
             f.field->setText("aaa bbb", false);
             f.field->getMember("textWidth", &width);
             f.field->getMember("textHeight", &height);
             // Both members are in pixels, twips divided by 20. The width is that of the widest
             // line and counts the space at which it broke: 3 * 240 + 120 = 840, not the 720 of
             // the letters. The height is two lines of 240.
             EXPECT_EQ(width.toNumber(), 840.0 / 20);
             EXPECT_EQ(height.toNumber(), 480.0 / 20);
         }},
        {"a style sheet is kept as a member; other members go to the character",
         editText(""),
         [](Field& f, texttest::FontWorld&) {
             // The same object must come back, not a copy of it. Names the text field does not
             // handle itself, such as _x, have to reach the base character, or placing a field
             // from a script would stop working.
             SwfPtr<ASObject> sheet(new ASObject(f.field->getPlayer()));
             f.field->setMember("styleSheet", ASValue(sheet.get()));
             ASValue v;
             ASSERT_TRUE(f.field->getMember("styleSheet", &v));
             EXPECT_EQ(v.getObject(), sheet.get());
             f.field->setMember("_x", ASValue(7));
             f.field->getMember("_x", &v);
             EXPECT_EQ(v.toNumber(), 7.0);
             f.field->getMember("_name", &v);
             EXPECT_STREQ(v.toCString(), "f");
         }},
        {"colours, flags and leading through members", editText(R"("multiline": true, "text": "a\rb")", 4000),
         [](Field& f, texttest::FontWorld&) {
             f.field->setMember("textColor", ASValue(0x102030));
             // The colour is stored in every run as it is laid out, so setting the member has to
             // reach the existing runs as well; otherwise the old colour would still be drawn.
             EXPECT_EQ(f.field->runs[0].color.g, 0x20);
             ASValue v;
             f.field->getMember("textColor", &v);
             EXPECT_EQ(v.toNumber(), double(0x102030));
             f.field->setMember("backgroundColor", ASValue(0xFF8000));
             f.field->getMember("backgroundColor", &v);
             EXPECT_EQ(v.toNumber(), double(0xFF8000));
             f.field->setMember("border", ASValue(true));
             f.field->getMember("border", &v);
             EXPECT_TRUE(v.toBool());
             f.field->setMember("Leading", ASValue(5));
             // Leading is given in pixels, so 5 adds 100 twips to each line: the second baseline
             // is at 240 + 240 + 100 = 580.
             EXPECT_EQ(f.layout(), "0,240:a\n0,580:b\n");
             f.field->setMember("multiline", ASValue(false));
             // Turning multiline off lays the text out again and moves it up by half a line,
             // leading included: (240 + 100) / 2 = 170, so 240 becomes 70 and 580 becomes 410.
             EXPECT_EQ(f.layout(), "0,70:a\n0,410:b\n");
         }},
        {"margins and indent: the first line at margin plus indent, wrapped lines at the margin",
         editText(R"("multiline": true, "text": "aaa bbb", "layout": {"left": 100, "indent": 60, "right": 20})", 1300),
         [](Field& f, texttest::FontWorld&) { EXPECT_EQ(f.layout(), "160,240:aaa\n100,480:bbb\n"); }},
        {"right and centre alignment share out the free room of each line",
         editText(R"("multiline": true, "text": "aa\rb", "layout": {"align": 1})"),
         [](Field& f, texttest::FontWorld&) {
             // Layout keeps 80 twips of the width back. "aa" is 480 wide, so 1000 - 80 - 480 = 440
             // are free, and right alignment puts all of them on the left. For "b" it is 1000 - 80
             // - 240 = 680. Each line is shifted by its own free room.
             EXPECT_EQ(f.layout(), "440,240:aa\n680,480:b\n");
             ASValue format(new ASObject(f.field->getPlayer()));
             format.getObject()->setMember("align", ASValue("center"));
             f.field->applyTextFormat(format.getObject());
             // Centring takes half of the same free room: 440 / 2 = 220 and 680 / 2 = 340.
             // Applying the format lays the text out again from the start, so the earlier shift is
             // not added to.
             EXPECT_EQ(f.layout(), "220,240:aa\n340,480:b\n");
         }},
        {"a text format's sizes, spacing and colour", editText(R"("text": "ab")", 4000),
         [](Field& f, texttest::FontWorld&) {
             SwfPtr<ASObject> format(new ASObject(f.field->getPlayer()));
             // A script's format is in pixels: size 24 becomes 480 twips and the left margin of 2
             // becomes 40.
             format->setMember("size", ASValue(24));
             format->setMember("letterSpacing", ASValue(1));
             format->setMember("leftMargin", ASValue(2));
             format->setMember("color", ASValue(0xFF0000));
             // The capital C is deliberate. Alignment names are matched exactly, so this one is
             // ignored, `align` stays 0 and the text starts at the margin.
             format->setMember("align", ASValue("Center"));
             f.field->applyTextFormat(format.get());
             // Twice the size: 480 twips an em; letter spacing 20 twips scaled by the size.
             EXPECT_EQ(f.layout(), "40,480:ab\n");
             // Letter spacing of 1 pixel is 20 twips, scaled like a glyph's advance: 20 * 480 /
             // 1024 = 9.375, which gives 489.375 for each letter.
             EXPECT_EQ(f.field->runs[0].glyphs[0].advance, 480.0f + 20.0f * 480 / 1024);
             EXPECT_EQ(f.field->runs[0].color.r, 255);
             EXPECT_EQ(f.field->align, 0);
         }},
        {"a text format naming another font makes one of that name", editText(R"("text": "ab")", 4000),
         [](Field& f, texttest::FontWorld&) {
             SwfPtr<ASObject> format(new ASObject(f.field->getPlayer()));
             format->setMember("font", ASValue("DejaVu Sans"));
             format->setMember("bold", ASValue(true));
             // The old font is kept only to compare pointers: the format must put a different font
             // object into the field.
             FontDefinition* before = f.field->font.get();
             f.field->applyTextFormat(format.get());
             ASSERT_NE(f.field->font.get(), before);
             EXPECT_STREQ(f.field->font->name.c_str(), "DejaVu Sans");
             EXPECT_EQ(f.field->font->bold, 1);
             ASSERT_EQ(f.field->runs.size(), 1);
             // This font has no outlines from the movie, so a texture on the glyph shows that the
             // new one found its letters through FreeType.
             EXPECT_TRUE(f.field->runs[0].glyphs[0].texture);
         }},
        {"an unknown font id logs at instance creation and lays out nothing",
         R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 1000, 0, 400], "font": 9, "text": "abc"})",
         [](Field& f, texttest::FontWorld& world) {
             // The message comes from placing the field, before the case does anything. Text and
             // layout are separate: scripts can still read the text of a field that shows nothing.
             EXPECT_TRUE(world.host.logged("error: text style with undefined font; font_id = 9\n"));
             EXPECT_STREQ(f.field->text().c_str(), "abc");
             EXPECT_TRUE(f.field->runs.empty());
         }},
        {"missing glyphs: the message at most 10 times in the process, the entry a box of 512", editText("", 40000),
         [](Field& f, texttest::FontWorld& world) {
             // The counter belongs to the process, not to the world, so earlier tests may have
             // used some of its messages. Only the difference is compared. With none used, 12
             // missing glyphs write 10 messages; with 4 used they write 6.
             const int32_t before = EditTextCharacter::missingGlyphMessagesWritten();
             f.field->setText(std::string(12, '\x7f').c_str(), false);
             const int32_t written = EditTextCharacter::missingGlyphMessagesWritten() - before;
             EXPECT_EQ(written, std::min(12, EditTextCharacter::kMissingGlyphMessages - before));
             int logged = 0;
             // The world is new for this case, so its log holds no messages of other cases, and
             // the lines counted here must match the counter's rise.
             for (const std::string& line : world.host.lines)
                 logged += line == "EditTextCharacter::display() -- missing glyph for char 127 -- make sure "
                                   "character shapes for font Boxes are being exported into your SWF file!\n";
             EXPECT_EQ(logged, written);
             // Index -1 marks the missing glyph. The entry still takes room, 512 * 240 / 1024 =
             // 120 twips, so the text after it keeps its place.
             EXPECT_EQ(f.field->runs[0].glyphs[0].glyphIndex, -1);
             EXPECT_EQ(f.field->runs[0].glyphs[0].advance, 120.0f);
         }},
        {"a handle sets the text and a reload of glyphs empties it with its variable",
         editText(R"("variable": "v", "text": "x")"),
         [](Field& f, texttest::FontWorld&) {
             // Setting the text through a handle goes the same way as from a script and reaches
             // the bound variable too. A handle to a clip that is not a text field answers false.
             CharacterHandle handle(f.field.get());
             EXPECT_TRUE(handle.setText(ASValue("hello")));
             EXPECT_STREQ(f.field->text().c_str(), "hello");
             EXPECT_EQ(f.variable("v"), "hello");
             CharacterHandle top(f.movie.top.get());
             EXPECT_FALSE(top.setText(ASValue("no")));
             EXPECT_TRUE(handle.preloadGlyphs());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a world of its own so that its log starts empty. It is declared before
        // the field because it must be destroyed after it.
        texttest::FontWorld world;
        Field f(world, c.editText,
                R"(, {"tag": "DefineSprite", "id": 6, "frames": 1, "tags": [{"tag": "ShowFrame"}]},
                   {"tag": "PlaceObject2", "character": 6, "depth": 2, "name": "box"})");
        // A field that could not be made has already been reported, so the loop goes on with the
        // next case instead of ending the test.
        if (!f.field) continue;
        c.run(f, world);
    }
}


// Every draw a field makes, with the matrix and colour in force.
class DrawRecorder : public texttest::MemoryRenderHandler {
public:
    // A draw is stored with copies of the matrix and colours set before it, since later calls
    // overwrite them. That lets a test check order and state after display() has returned.
    struct Draw {
        std::string kind;   // "bitmap", "mesh", "lines"
        SwfMatrix matrix;
        SwfColor color;
        std::vector<float> points;
        float width = 0;
    };
    void setMatrix(const SwfMatrix& m) override { matrix_ = m; }
    void setLineColor(const SwfColor& c) override { lineColor_ = c; }
    void setLineWidth(float w) override { lineWidth_ = w; }
    void setFillColor(int32_t, const SwfColor& c) override { fillColor_ = c; }
    void drawMeshStrip(const float* points, int32_t count) override {
        // The count is in points of two floats each, hence 2 * count. The points are copied
        // because the caller's array may not outlive the call.
        draws.push_back({"mesh", matrix_, fillColor_, std::vector<float>(points, points + 2 * count), 0});
    }
    void drawLineStrip(const float* points, int32_t count) override {
        draws.push_back({"lines", matrix_, lineColor_, std::vector<float>(points, points + 2 * count), lineWidth_});
    }
    void drawBitmap(const SwfMatrix& m, BitmapInfo*, const SwfRect&, const SwfRect&, SwfColor color) override {
        // A bitmap comes with its own matrix and colour, so the state saved by the setters is not
        // used for it.
        draws.push_back({"bitmap", m, color, {}, 0});
    }
    // The bitmap draws as "r,g,b,a@x,y" (x and y of the glyph's origin, twips).
    std::string bitmaps() const {
        // Meshes and lines are left out. Each entry ends in a space, so expected strings can
        // simply be joined in drawing order.
        std::string out;
        for (const Draw& d : draws) {
            if (d.kind != "bitmap") continue;
            out += std::to_string(d.color.r) + "," + std::to_string(d.color.g) + "," + std::to_string(d.color.b) +
                   "," + std::to_string(d.color.a) + "@" + std::to_string(int(std::lround(d.matrix.tx))) + "," +
                   std::to_string(int(std::lround(d.matrix.ty))) + " ";
        }
        return out;
    }

    std::vector<Draw> draws;

private:
    SwfMatrix matrix_;
    SwfColor lineColor_, fillColor_;
    // It starts at -1 so that a recorded width of 0 proves that the width was really set to 0.
    float lineWidth_ = -1;
};

FilterRecord filter(int32_t type, uint8_t r, uint8_t g, uint8_t b, float blur, int32_t passes = 1, float distance = 0) {
    FilterRecord f;
    f.type = type;
    // The colour bytes are stored blue first, then green, red and alpha. The arguments come in the
    // usual order, and swapping them here would turn the red glow of the cases blue.
    f.color[0] = b;
    f.color[1] = g;
    f.color[2] = r;
    f.color[3] = 255;
    f.blurX = f.blurY = blur;
    f.passes = passes;
    f.distance = distance;
    return f;
}

// The draws of a field showing "ab" in DejaVu Sans at 12 pixels with the filters.
std::string displayed(texttest::FontWorld& world, const std::vector<FilterRecord>& filters) {
    // Font 2 is used because its glyphs are textures and are drawn as bitmaps, the one kind of
    // draw that bitmaps() lists.
    Field f(world, R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 4000, 0, 400], "font": 2, "height": 240,
                       "text": "ab"})");
    // An empty string matches none of the expected results, so a missing field also fails the
    // caller's comparison.
    if (!f.field) return "";
    CharacterEffect effect;
    for (const FilterRecord& r : filters) effect.filters.pushBack(r);
    f.field->setEffect(effect);
    // The recorder is never handed to display(). Creating it first is what makes it the handler
    // that receives the draws.
    DrawRecorder recorder;
    f.field->display();
    return recorder.bitmaps();
}

// The native handler is a plain function and can't capture anything, so it reports through these
// globals. A test has to reset the counter before it counts calls.
int32_t g_handlerCalls = 0;
ASObject* g_handlerThis = nullptr;
void countHandler(const NativeCallInfo& fn) {
    ++g_handlerCalls;
    g_handlerThis = fn.thisObject;
}

TEST(EditText, DisplayFiltersFocusAndKeys) {
    // Pen positions of the two glyphs: the first at x 0, the second one advance on.
    float advance = 0;
    {
        // The advance comes from the font FreeType loads, so it is measured here instead of being
        // written down. The world closes with the block, so its glyph cache does not reach the
        // cases below.
        texttest::FontWorld world;
        Field f(world, R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 4000, 0, 400], "font": 2, "height": 240,
                           "text": "ab"})");
        ASSERT_TRUE(f.field);
        ASSERT_EQ(f.field->runs.size(), 1);
        ASSERT_EQ(f.field->runs[0].glyphs.size(), 2);
        advance = f.field->runs[0].glyphs[0].advance;
    }
    // The filters shift by whole twips, so the advance can be rounded once and added to each
    // shifted start.
    const int second = int(std::lround(advance));
    auto at = [&](const std::string& color, int x, int y) {
        return color + "@" + std::to_string(x) + "," + std::to_string(y) + " " + color + "@" +
               std::to_string(x + second) + "," + std::to_string(y) + " ";
    };
    const std::string text = at("0,0,0,255", 0, 240);
    struct Case {
        const char* name;
        std::vector<FilterRecord> filters;
        std::string drawn;
    };
    // Blur and distance are in pixels. A blur of 2 moves the copy 40 twips left and up, from 0,240
    // to -40,200. Glow alpha is 255 * passes / 10 without its fraction, held at 255 from 10 passes
    // on: 5 gives 127, 1 gives 25. The shadow's x is 3 * 20 - 1 * 20 = 40 and its y is 240 - 20 =
    // 220. A blur filter replaces the plain text; glow and shadow are drawn under it.
    const std::vector<Case> cases = {
        {"no filter: the text", {}, text},
        {"glow of 5 passes: alpha 127, before the text",
         {filter(FilterRecord::GLOW, 255, 0, 0, 2, 5)}, at("255,0,0,127", -40, 200) + text},
        {"glow of 1 pass: alpha 25", {filter(FilterRecord::GLOW, 255, 0, 0, 2, 1)}, at("255,0,0,25", -40, 200) + text},
        {"glow of 10 passes: alpha 255", {filter(FilterRecord::GLOW, 255, 0, 0, 2, 10)},
         at("255,0,0,255", -40, 200) + text},
        {"glow of 20 passes: alpha 255", {filter(FilterRecord::GLOW, 255, 0, 0, 2, 20)},
         at("255,0,0,255", -40, 200) + text},
        {"glow of 0 passes: nothing", {filter(FilterRecord::GLOW, 255, 0, 0, 2, 0)}, text},
        {"blur 0 and 0 changes nothing", {filter(FilterRecord::BLUR, 0, 0, 0, 0)}, text},
        {"blur 4: only the blurred text", {filter(FilterRecord::BLUR, 0, 0, 0, 4)}, at("0,0,0,255", -80, 160)},
        {"drop shadow: the filter's colour at its distance less its blur",
         {filter(FilterRecord::DROP_SHADOW, 0, 0, 255, 1, 1, 3)}, at("0,0,255,255", 40, 220) + text},
        {"two filters: the last first, both before the text",
         {filter(FilterRecord::GLOW, 255, 0, 0, 2, 10), filter(FilterRecord::DROP_SHADOW, 0, 0, 255, 1, 1, 3)},
         at("0,0,255,255", 40, 220) + at("255,0,0,255", -40, 200) + text},
        {"a colour matrix is not drawn", {filter(FilterRecord::COLOR_MATRIX, 0, 0, 0, 0)}, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        texttest::FontWorld world;
        EXPECT_EQ(displayed(world, c.filters), c.drawn);
    }

    // The blocks below share this world, and each makes its own field, so focus and text don't
    // carry over from one to the next.
    texttest::FontWorld world;
    {
        SCOPED_TRACE("border and background");
        Field f(world, editText(R"("border": true, "text": "a")"));
        ASSERT_TRUE(f.field);
        f.field->setMember("backgroundColor", ASValue(0x336699));
        DrawRecorder recorder;
        f.field->display();
        ASSERT_GE(recorder.draws.size(), 2u);
        EXPECT_EQ(recorder.draws[0].kind, "mesh");
        EXPECT_EQ(recorder.draws[0].color.b, 0x99);
        // The background comes first so that it can't cover the border or the text. Its four
        // corners are in strip order, top pair and then bottom pair, which makes two triangles
        // that fill the box.
        EXPECT_EQ(recorder.draws[0].points, (std::vector<float>{0, 0, 1000, 0, 0, 400, 1000, 400}));
        EXPECT_EQ(recorder.draws[1].kind, "lines");
        EXPECT_EQ(recorder.draws[1].color.r, 0);
        EXPECT_EQ(recorder.draws[1].width, 0.0f);
        // The outline needs five points: the first one is repeated at the end to close the box.
        EXPECT_EQ(recorder.draws[1].points, (std::vector<float>{0, 0, 1000, 0, 1000, 400, 0, 400, 0, 0}));
    }
    {
        SCOPED_TRACE("focus: the caret at the end, the handlers, the key listeners");
        Field f(world, editText(R"("text": "abc")", 4000));
        ASSERT_TRUE(f.field);
        f.field->setMember("onSetFocus", ASValue::nativeFunction(countHandler));
        f.field->setMember("onKillFocus", ASValue::nativeFunction(countHandler));
        g_handlerCalls = 0;
        EventRecord focus;
        focus.id = EVENT_SET_FOCUS;
        // One event has several effects: the script's handler runs with the field as `this`, the
        // caret goes behind the last letter, and the root movie records the focus and a key
        // listener. At three letters of 240 twips the caret is at x 720.
        EXPECT_TRUE(f.field->callEventHandler(focus));
        EXPECT_EQ(g_handlerCalls, 1);
        EXPECT_EQ(g_handlerThis, f.field.get());
        EXPECT_EQ(f.field->caretIndex, 3);
        EXPECT_EQ(f.field->caretX, 720.0f);
        EXPECT_EQ(f.field->caretY, 0.0f);
        EXPECT_EQ(f.movie.root->getFocus(), f.field.get());
        EXPECT_EQ(f.movie.root->keyListeners().liveCount(), 1);
        // A second focus event is still accepted but must not run the handler again, so the count
        // stays at 1.
        EXPECT_TRUE(f.field->callEventHandler(focus));
        EXPECT_EQ(g_handlerCalls, 1);
        {
            DrawRecorder recorder;
            f.field->display();
            ASSERT_FALSE(recorder.draws.empty());
            const DrawRecorder::Draw& caret = recorder.draws.back();
            EXPECT_EQ(caret.kind, "lines");
            EXPECT_EQ(caret.color.r, 255);
            EXPECT_EQ(caret.width, 40.0f);
            EXPECT_EQ(caret.points, (std::vector<float>{720, 0, 720, 240}));
        }

        // Key codes, in turn, from "abc" with the caret at its end.
        struct Key {
            char key;
            const char* text;
            int32_t caret;
        };
        // The rows build on each other: each starts from the text and caret the last one left. '%'
        // and '\'' step left and right and stop at the ends, '.' removes the letter after the
        // caret and '\b' the one before. From "abc" with the caret at 1, '.' gives "ac", 'x' gives
        // "axc" with the caret at 2, and '\b' goes back to "ac" at 1. At the end of the text '.'
        // does nothing.
        const Key keys[] = {
            {'(', "abc", 3}, {'$', "abc", 0},  {'!', "abc", 3}, {'"', "abc", 0},  {'#', "abc", 3},
            {'%', "abc", 2}, {'&', "abc", 0},  {'%', "abc", 0}, {'\'', "abc", 1}, {'.', "ac", 1},
            {'x', "axc", 2}, {'\b', "ac", 1}, {'\'', "ac", 2}, {'\'', "ac", 2},  {'.', "ac", 2},
            {'\b', "a", 1},
        };
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string("key ") + std::to_string(int(k.key)));
            EventRecord press;
            press.id = EVENT_KEY_PRESS;
            press.keyCode = uint8_t(k.key);
            // A key press answers false even when the field has used it, so the text and caret are
            // what show its effect.
            EXPECT_FALSE(f.field->callEventHandler(press));
            EXPECT_STREQ(f.field->text().c_str(), k.text);
            EXPECT_EQ(f.field->caretIndex, k.caret);
        }

        EventRecord kill;
        kill.id = EVENT_KILL_FOCUS;
        // Losing focus undoes what gaining it did: the second handler brings the count to 2, and
        // the key listener is taken off the root, so later keys no longer reach this field.
        EXPECT_TRUE(f.field->callEventHandler(kill));
        EXPECT_EQ(g_handlerCalls, 2);
        EXPECT_EQ(f.field->hasFocus, 0);
        EXPECT_EQ(f.movie.root->keyListeners().liveCount(), 0);
    }
    {
        SCOPED_TRACE("grid fit snaps an unrotated field's glyphs; the box is what the pointer hits");
        // The settings tag names the field's id and comes after its placement in the movie, and
        // the placed field still follows it.
        Field f(world, editText(R"("text": "a")"),
                R"(, {"tag": "CSMTextSettings", "id": 5, "grid_fit": 1})");
        ASSERT_TRUE(f.field);
        DrawRecorder recorder;
        // The flag is set to the opposite of the expected value first, so that a true afterwards
        // can only come from display(). The turned field then has to switch it back to false.
        recorder.snapToPixels = false;
        f.field->display();
        EXPECT_TRUE(recorder.snapToPixels);
        SwfMatrix turned;
        turned.setScaleRotation(1, 1, 0.5f);
        f.field->setMatrix(turned);
        f.field->display();
        EXPECT_FALSE(recorder.snapToPixels);
        SwfMatrix moved;
        moved.tx = 100;
        f.field->setMatrix(moved);
        // Moved by 100, the box runs from 100 to 1100 across and from 0 to 400 down, and its edges
        // count as hits. The first two points lie on corners, the last two one twip outside.
        const struct {
            float x, y;
            bool hit;
        } points[] = {{100, 0, true}, {1100, 400, true}, {99, 0, false}, {600, 401, false}};
        for (const auto& p : points) EXPECT_EQ(f.field->hitTestPoint(p.x, p.y), p.hit) << p.x << ", " << p.y;
        // The point tested next lies well inside the box, so only the visibility can make it miss.
        f.field->visible = false;
        EXPECT_FALSE(f.field->hitTestPoint(600, 200));
    }
    {
        SCOPED_TRACE("a read-only field takes no event");
        Field f(world, editText(R"("read_only": true, "text": "abc")"));
        ASSERT_TRUE(f.field);
        EventRecord e;
        e.id = EVENT_SET_FOCUS;
        EXPECT_FALSE(f.field->callEventHandler(e));
        EXPECT_EQ(f.field->hasFocus, 0);
        EXPECT_EQ(f.movie.root->getFocus(), nullptr);
        e.id = EVENT_KEY_PRESS;
        e.keyCode = 'x';
        EXPECT_FALSE(f.field->callEventHandler(e));
        // An editable field answers false to a key as well, so the unchanged text is the real
        // proof here.
        EXPECT_STREQ(f.field->text().c_str(), "abc");
    }
    {
        SCOPED_TRACE("a field whose parent is gone has no root movie and still takes focus");
        // This reference keeps the field alive when the block below destroys its movie. Such a
        // field has no root on which to record focus or a listener, and the events must work
        // without one.
        SwfPtr<EditTextCharacter> orphan;
        {
            Field f(world, editText(R"("text": "ab")"));
            ASSERT_TRUE(f.field);
            orphan = f.field;
        }
        EXPECT_EQ(orphan->getRootMovie(), nullptr);
        EventRecord e;
        e.id = EVENT_SET_FOCUS;
        EXPECT_TRUE(orphan->callEventHandler(e));
        EXPECT_EQ(orphan->caretIndex, 2);
        e.id = EVENT_KILL_FOCUS;
        EXPECT_TRUE(orphan->callEventHandler(e));
    }
}


TEST(EditText, FreeHepsEditTextIsReadAndPlaced) {
    // tools/movies/MovieWriter.java's edittext.swf, written by Debian's FreeHEP library with
    // every field given. FreeHEP's two flag bytes are not the format's: of its flags the first
    // byte reads as HasText, WordWrap, Multiline and HasMaxLength, the second as Border, so the
    // font id's two bytes read as the max length (1), the font height's as the variable name
    // (0xF0) and the colour's as the initial text. Read by the format's layout, the field has
    // no font: its placement logs that and it lays nothing out.
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    // The writer is compiled and run from the temporary directory, which also receives the movie.
    // A failed step ends the test here, as there would be no file to read.
    ASSERT_EQ(kztest::run("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java")),
              0);
    ASSERT_EQ(kztest::run("java -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path()), 0);
    texttest::FontWorld world;
    swftest::PlayedMovie movie(kztest::readFile(dir.file("edittext.swf")), world.context);
    auto* d = static_cast<EditTextDefinition*>(movie.definition->getCharacterDef(5));
    ASSERT_NE(d, nullptr);
    // Only the size is compared, in twips, so it doesn't matter where the bounds start.
    EXPECT_EQ(d->bounds.xmax - d->bounds.xmin, 200.0f * 20);
    EXPECT_EQ(d->bounds.ymax - d->bounds.ymin, 40.0f * 20);
    EXPECT_EQ(d->wordWrap, 1);
    EXPECT_EQ(d->multiline, 1);
    EXPECT_EQ(d->border, 1);
    EXPECT_EQ(d->readOnly, 0);
    EXPECT_EQ(d->maxLength, 1);
    EXPECT_EQ(d->fontId, -1);
    // A height of 240 is stored as the bytes F0 00. The zero ends the string, which leaves a
    // single character.
    EXPECT_STREQ(d->variableName.c_str(), "\xF0");
    // The text runs to the next zero byte: the colour's 10, 20, 30 and 255, and then one byte of
    // the field that follows.
    EXPECT_STREQ(d->initialText.c_str(), "\x0A\x14\x1E\xFF\x14");
    EXPECT_FALSE(d->font);
    EXPECT_TRUE(world.host.logged("error: text style with undefined font; font_id = -1\n"));
    // FreeHEP's placement names it otherwise (a length word before the name): found by depth.
    ASSERT_EQ(movie.top->displayList().size(), 1);
    DisplayCharacter* placed = movie.top->displayList().at(0);
    ASSERT_TRUE(placed && placed->isA(CLASS_EDIT_TEXT));
    auto* text = static_cast<EditTextCharacter*>(placed);
    // The maximum length read above is 1, so the placed field keeps only the first of the five
    // characters held by the definition.
    EXPECT_STREQ(text->text().c_str(), "\x0A");
    EXPECT_TRUE(text->runs.empty());
}


// Accepts a language without loading anything, so the test can watch what the movie's own handler
// does.
class LanguageHost : public FlashGameHost {
public:
    bool setLanguage(const char*) override { return true; }
};

TEST(EditText, AReloadOfGlyphsEmptiesTheFieldsAndTheLanguageHandlersFillThemAgain) {
    using namespace actiontest;
    using swftest::writeMovie;
    texttest::FontWorld world;
    // "title" shows "Hello" bound to "caption"; the root's onChangeLanguage(l) sets its text.
    const std::string handler = setMember(var("this"), str("onChangeLanguage"),
                                          function({"l"}, setMember(var("title"), str("text"),
                                                                    plus(str("Bonjour "), var("l")))));
    const std::vector<uint8_t> movie = writeMovie(
        R"({"version": 8, "frames": 1, "tags": [)" + fonts() +
        R"({"tag": "DefineEditText", "id": 5, "bounds": [0, 4000, 0, 400], "font": 2, "height": 240,
            "text": "Hello", "variable": "caption"},
           {"tag": "PlaceObject2", "character": 5, "depth": 1, "name": "title"}, )" +
        doAction(handler) + ", " + kShow + "]}");
    kztest::TempDir dir;
    // The host loads by path, so the movie has to be on disk first.
    kztest::writeFile(dir.file("m.swf"), std::string(movie.begin(), movie.end()));
    swftest::ForgetHostNatives forget;
    LanguageHost host;
    host.loadMovie(dir.file("m.swf").c_str(), world.context);
    host.update(100, false);
    DisplayCharacter* top = host.getRootHandle().resolve();
    ASSERT_NE(top, nullptr);
    ASValue value;
    ASSERT_TRUE(top->getMember("title", &value));
    ASSERT_TRUE(value.getObject() && value.getObject()->isA(CLASS_EDIT_TEXT));
    // The reference keeps the same field object at hand, so the checks after the reload are about
    // that field and not a new one.
    SwfPtr<EditTextCharacter> title(static_cast<EditTextCharacter*>(value.getObject()));
    auto caption = [&] {
        ASValue v;
        SwfString scratch;
        return std::string(top->getMember("caption", &v) ? v.toString(scratch).c_str() : "(none)");
    };
    EXPECT_STREQ(title->text().c_str(), "Hello");
    EXPECT_EQ(caption(), "Hello");

    // Preloading: each glyph once per filter and once without; again, nothing new.
    CharacterEffect effect;
    // The effect must be set before preloading, because the filters decide which versions of a
    // glyph are made.
    effect.filters.pushBack(filter(FilterRecord::GLOW, 255, 0, 0, 2, 5));
    title->setEffect(effect);
    GlyphTextureCache* cache = world.provider()->getCache();
    ASSERT_NE(cache, nullptr);
    // Playing the movie may already have filled part of the cache, so growth is measured instead
    // of the total.
    const int32_t before = cache->keyCount();
    // An empty handle names no character, yet the preload still reaches the field in the movie.
    host.preloadGlyphs(CharacterHandle());
    // "Hello": four letters, each plain and with the glow.
    EXPECT_EQ(cache->keyCount(), before + 8);
    host.preloadGlyphs(CharacterHandle());
    EXPECT_EQ(cache->keyCount(), before + 8);

    PlayerContext::reloadGlyphs(world.context);
    EXPECT_STREQ(title->text().c_str(), "");
    EXPECT_EQ(caption(), "");
    // An emptied field may keep one run without glyphs or have none at all; both draw nothing.
    EXPECT_TRUE(title->runs.size() <= 1 && (title->runs.empty() || title->runs[0].glyphs.empty()));

    host.notifyLanguage("fr");
    EXPECT_STREQ(title->text().c_str(), "Bonjour fr");
    EXPECT_EQ(caption(), "Bonjour fr");
    ASSERT_EQ(title->runs.size(), 1);
    // "Bonjour fr" has 7 + 1 + 2 = 10 characters, and the space has an entry of its own. The
    // texture on the first glyph shows that glyphs are made anew after the reload.
    EXPECT_EQ(title->runs[0].glyphs.size(), 10);
    EXPECT_TRUE(title->runs[0].glyphs[0].texture);
}


TEST(EditText, TheTextFieldConstructorMakesAFieldOnNoList) {
    texttest::FontWorld world;
    ASEnvironment environment(world.player.get());
    ASValue result;
    NativeCallInfo fn;
    // The constructor is called as a script would call it, but with only the result and the
    // environment filled in: no `this` object and no arguments. `result` has to stay in scope,
    // since it is what holds the new field here.
    fn.result = &result;
    fn.environment = &environment;
    as_global_textfield_ctor(fn);
    ASObject* object = result.getObject();
    ASSERT_TRUE(object && object->isA(CLASS_EDIT_TEXT));
    auto* field = static_cast<EditTextCharacter*>(object);
    EXPECT_EQ(field->getParent(), nullptr);
    EXPECT_EQ(field->getRootMovie(), nullptr);
    EXPECT_EQ(field->id, 0);
    // With no parent and no variable, setting the text has nothing to write through to and still
    // changes the field.
    field->setMember("text", ASValue("abc"));
    EXPECT_STREQ(field->toString(), "abc");
    // Its definition has no font: nothing is laid out.
    EXPECT_TRUE(field->runs.empty());
    ASValue type;
    field->getMember("type", &type);
    // The type is "input" because a definition that was never read from a tag leaves the read-only
    // flag off.
    EXPECT_STREQ(type.toCString(), "input");
}

} // namespace
