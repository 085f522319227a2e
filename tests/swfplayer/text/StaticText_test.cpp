// Static text of movies written by tools/movie_file.py: the DefineText bodies read into runs,
// and the runs drawn through a recording render handler (outline glyphs, device glyphs from
// the glyph atlases, missing-glyph boxes, underlines, undefined fonts).
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/text/StaticTextDefinition.h"

#include "FontWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;
using texttest::squareGlyph;

namespace {

// Every draw the text makes, with the matrix in force.
class DrawRecorder : public texttest::MemoryRenderHandler {
public:
    // A snapshot of the handler's state at one draw call. Points is filled for line strips, and
    // coords, uv and texture for bitmaps; the other kinds leave them empty, so a check must pick
    // the kind with of() before reading them.
    struct Draw {
        enum Kind { Triangles, Lines, Bitmap } kind;
        SwfMatrix matrix;
        SwfColor color;
        std::vector<float> points;   // lines: the strip's points
        SwfRect coords, uv;
        BitmapInfo* texture = nullptr;
    };
    // The matrix and the two colours are sticky state. They arrive in calls of their own before a
    // draw, so they are held here and copied into the Draw when the draw comes.
    void setMatrix(const SwfMatrix& m) override { matrix_ = m; }
    void setLineColor(const SwfColor& c) override { lineColor_ = c; }
    void setFillColor(int32_t, const SwfColor& c) override { fillColor_ = c; }
    // The mesh itself is dropped: the tests tell outlines apart by number, matrix and fill colour,
    // not by their triangles.
    void drawTriangles(const float*, const uint8_t*, int32_t, const uint16_t*, int32_t) override {
        draws.push_back({Draw::Triangles, matrix_, fillColor_, {}, {}, {}, nullptr});
    }
    // The count is in points of two floats, so a closed box of 5 points copies 10 floats. They are
    // copied because the pointer belongs to the caller.
    void drawLineStrip(const float* points, int32_t count) override {
        draws.push_back({Draw::Lines, matrix_, lineColor_, std::vector<float>(points, points + 2 * count), {}, {},
                         nullptr});
    }
    // A bitmap brings its own matrix and colour, so the sticky ones are not used here.
    void drawBitmap(const SwfMatrix& m, BitmapInfo* texture, const SwfRect& coords, const SwfRect& uv,
                    SwfColor color) override {
        draws.push_back({Draw::Bitmap, m, color, {}, coords, uv, texture});
    }
    // Returns copies in the order drawn. A result taken before a further display() therefore stays
    // as it was, while draws keeps growing until a test clears it.
    std::vector<Draw> of(Draw::Kind kind) const {
        std::vector<Draw> out;
        for (const Draw& d : draws)
            if (d.kind == kind) out.push_back(d);
        return out;
    }

    std::vector<Draw> draws;

private:
    SwfMatrix matrix_;
    SwfColor lineColor_;
    SwfColor fillColor_;
};

// Counts occurrences of part in text. The search resumes one character after each hit, so
// overlapping ones count too: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Fonts: 1 a DefineFont2 of two squares (512 and 256 twips a side), 3 a DefineFont3 of one
// square with alignment zones.
std::string fonts() {
    // The squares are half an em (512 of 1024, 10240 of 20480) and a quarter of an em (256). The
    // string ends in a comma, so another tag has to follow it.
    return R"({"tag": "DefineFont2", "id": 1, "name": "Boxes", "glyphs": [)" + squareGlyph(512) + "," +
           squareGlyph(256) + R"(], "codes": [65, 66]},
        {"tag": "DefineFont3", "id": 3, "name": "Fine", "glyphs": [)" + squareGlyph(10240) + R"(], "codes": [65]},
        {"tag": "DefineFontAlignZones", "id": 3, "zones": [[[0.5, 1.0]]]},)";
}

// What show() hands back. Both members stay null when the movie or the text could not be read, so
// a test asserts on one of them before going on.
struct Shown {
    StaticTextDefinition* text = nullptr;
    SwfPtr<DisplayCharacter> character;
};

// The text with the id read from a movie of the fonts and these tags, and a character of it.
Shown show(texttest::FontWorld& world, const std::string& tags, int id) {
    // The comma before the End tag is added here, so tags must be non-empty and must not end with
    // a comma of its own.
    MovieDefImpl* movie = world.read(fonts() + tags + R"(, {"tag": "End"})");
    Shown shown;
    CharacterDefinition* definition = movie ? movie->getCharacterDef(id) : nullptr;
    if (!definition) {
        // ADD_FAILURE rather than an ASSERT, because an ASSERT macro returns without a value and
        // this function has to return a Shown.
        ADD_FAILURE() << "no text " << id;
        return shown;
    }
    // The cast is unchecked: the id given must be that of a DefineText or DefineText2 tag.
    shown.text = static_cast<StaticTextDefinition*>(definition);
    shown.character = definition->createCharacterInstance(nullptr, id);
    return shown;
}

// One movie covers both text tags. Text 5 has four records, where the second gives no font or
// height and the third is empty; text 6 has an alpha colour and CSM settings. The checks go
// through the parsed runs without drawing them.
TEST(StaticText, RecordsAreReadIntoRunsWithTheirStyles) {
    texttest::FontWorld world;
    Shown a = show(world, R"({"tag": "DefineText", "id": 5, "bounds": [-20, 900, -40, 300],
        "matrix": {"scale": [2.0, 2.0], "translate": [7, 9]}, "records": [
          {"font": 1, "height": 480, "color": [10, 20, 30], "x": 100, "y": -40, "glyphs": [[0, 300], [1, -12]]},
          {"color": [40, 50, 60], "y": 200, "glyphs": [[1, 1000]]},
          {"glyphs": []},
          {"x": 5, "glyphs": [[0, 1]]}]},
        {"tag": "DefineText2", "id": 6, "records": [{"font": 3, "height": 240, "color": [1, 2, 3, 4],
          "glyphs": [[0, 20000]]}]},
        {"tag": "CSMTextSettings", "id": 6, "flash_type": 1, "grid_fit": 2, "thickness": 1.5, "sharpness": -2.0},
        {"tag": "CSMTextSettings", "id": 44})",
                   5);
    ASSERT_NE(a.text, nullptr);
    const StaticTextDefinition& t = *a.text;
    // A count byte of 0 ends the records: the fourth record is not the text's.
    ASSERT_EQ(t.runs.size(), 2);
    // The expected form of a TextRecord. Glyphs are pairs of index and advance, in the order of
    // the movie's JSON.
    struct Run {
        int32_t font;
        float height, x, y;
        uint8_t hasX, hasY;
        SwfColor color;
        std::vector<std::pair<int, float>> glyphs;
    };
    // The second record names neither font nor height, so it must carry over 1 and 480 from the
    // first. DefineText colours have no alpha, which is why both runs expect 255.
    const Run expected[] = {
        {1, 480, 100, -40, 1, 1, {10, 20, 30, 255}, {{0, 300.0f}, {1, -12.0f}}},
        // Without HasXOffset the run has no x of its own: it goes on from the pen.
        {1, 480, 0, 200, 0, 1, {40, 50, 60, 255}, {{1, 1000.0f}}},
    };
    for (int i = 0; i < 2; ++i) {
        const TextRecord& r = t.runs[i];
        const Run& e = expected[i];
        EXPECT_EQ(r.fontId, e.font) << i;
        EXPECT_EQ(r.height, e.height) << i;
        EXPECT_EQ(r.xOffset, e.x) << i;
        EXPECT_EQ(r.yOffset, e.y) << i;
        EXPECT_EQ(r.hasXOffset, e.hasX) << i;
        EXPECT_EQ(r.hasYOffset, e.hasY) << i;
        EXPECT_EQ(r.color.r, e.color.r) << i;
        EXPECT_EQ(r.color.b, e.color.b) << i;
        EXPECT_EQ(r.color.a, e.color.a) << i;
        // This one is an ASSERT because the loop below indexes the expected glyphs by the parsed
        // count, and would run past their end if the sizes differed.
        ASSERT_EQ(r.glyphs.size(), int32_t(e.glyphs.size())) << i;
        for (int32_t g = 0; g < r.glyphs.size(); ++g) {
            EXPECT_EQ(r.glyphs[g].glyphIndex, e.glyphs[g].first) << i;
            EXPECT_EQ(r.glyphs[g].advance, e.glyphs[g].second) << i;
        }
    }
    // The bounds in the JSON are in the order xmin, xmax, ymin, ymax, so checking the first and
    // the last value also catches a mix-up of the order.
    SwfRect bound;
    a.text->getBound(&bound);
    EXPECT_EQ(bound.xmin, -20);
    EXPECT_EQ(bound.ymax, 300);
    EXPECT_EQ(t.textMatrix.a, 2.0f);
    EXPECT_EQ(t.textMatrix.tx, 7.0f);

    // DefineText2 colours carry alpha; its CSM settings are read and kept.
    auto* second = static_cast<StaticTextDefinition*>(world.definitions.back()->getCharacterDef(6));
    ASSERT_NE(second, nullptr);
    // ASSERT guards runs[0] on the next line, which would otherwise index an empty array.
    ASSERT_EQ(second->runs.size(), 1);
    EXPECT_EQ(second->runs[0].color.a, 4);
    EXPECT_EQ(second->csmSettings.useFlashType, 1);
    EXPECT_EQ(second->csmSettings.gridFit, 2);
    EXPECT_EQ(second->csmSettings.thickness, 1.5f);
    EXPECT_EQ(second->csmSettings.sharpness, -2.0f);
    // Id 44 appears in this movie only in the last CSMTextSettings tag, so this line comes from
    // that tag, although its wording speaks of alignment zones. Reading goes on past it.
    EXPECT_TRUE(world.host.logged("define_font_alignzones: can't find font w/ id 44\n"));
}


// The text is 1024 high in a font with a 1024 unit em, so the glyph scale is 1 and the matrix's ty
// is the baseline itself, in twips.
TEST(StaticText, SnappingMovesEachGlyphsBaselineToAWholePixel) {
    texttest::FontWorld world;
    DrawRecorder recorder;
    Shown shown = show(world, R"({"tag": "DefineText", "id": 5, "records": [
        {"font": 1, "height": 1024, "x": 0, "y": 215, "glyphs": [[0, 300]]}]})",
                       5);
    ASSERT_TRUE(shown.character);
    // The run's font is resolved from its id once and kept.
    EXPECT_FALSE(shown.text->runs[0].font);
    shown.character->display();
    EXPECT_EQ(shown.text->runs[0].font.get(), world.definitions.back()->getFont(1));
    // The baseline 215 is 10.75 pixels. At scale 2 that is 21.5 device pixels, floored to 21,
    // which gives 10.5 x 20 = 210. At scale 1 it is floored to 10, which gives 200. At scale 4 it
    // is exactly 43, so 215 stays.
    struct Case {
        bool snap;
        float pixelScale, ty;
    };
    // floor(215 / 20 x scale) / scale x 20.
    for (const Case& c : {Case{false, 2.0f, 215.0f}, Case{true, 2.0f, 210.0f}, Case{true, 1.0f, 200.0f},
                          Case{true, 4.0f, 215.0f}}) {
        // The recorder accumulates over displays, and the display above has already left a draw in
        // it. Without the clear the size check below would fail.
        recorder.draws.clear();
        recorder.snapToPixels = c.snap;
        recorder.pixelScale = c.pixelScale;
        shown.character->display();
        const auto outlines = recorder.of(DrawRecorder::Draw::Triangles);
        ASSERT_EQ(outlines.size(), 1u);
        EXPECT_FLOAT_EQ(outlines[0].matrix.ty, c.ty) << c.snap << " " << c.pixelScale;
    }
}

// Runs built as the edit texts build them: glyph entries filled by the font's getGlyph.
struct Runs {
    SwfArray<TextRecord> runs;
    // Appends a run with its font already set, so no lookup by id is needed to find it. The
    // reference points into the array: fill the run in before adding another, since growing the
    // array may move it.
    TextRecord& add(FontDefinition* font, float height) {
        runs.pushBack(TextRecord());
        TextRecord& r = runs[runs.size() - 1];
        r.font = font;
        r.fontId = 1;
        r.height = height;
        r.color = SwfColor{200, 100, 50, 240};
        return r;
    }
};

// Every case of drawing runs, from the records of a DefineText (fonts 1 and 3) or from runs
// built as the edit texts build them (font 6, named DejaVu Sans, with one outline).
TEST(StaticText, RunsAreDrawnAsThePenTheFontsAndTheScaleSay) {
    using Again = std::function<void()>;
    // A case fills in either records or build. With records the text is parsed and drawn through
    // display(); with build the runs go straight to drawTextRecords. The glow, the blurs and
    // overrideColor are passed on the build path only, so setting them in a records case has no
    // effect.
    struct Case {
        const char* name;
        float scale;   // the FreeType provider's
        uint8_t glow, blurX, blurY;
        std::string records;
        std::function<void(Runs&, FontDefinition*)> build;
        std::function<void(const DrawRecorder&, texttest::FontWorld&, const Again&)> check;
        // Drawn with the colour override (200, 0, 100, 255) when set.
        bool overrideColor = false;
    };
    // Builds a run of two device glyphs. The height of 480 twips is 24 pixels at 20 twips each,
    // the same size the glyphs are requested at, so atlas texels and screen pixels match one to
    // one.
    auto device = [](Runs& runs, FontDefinition* font) {
        TextRecord& r = runs.add(font, 480);
        for (char c : std::string("Hi")) {
            GlyphEntry e;
            // An ASSERT inside a lambda leaves just the lambda. The loop over the cases looks for
            // the failure after build returns.
            ASSERT_EQ(font->getGlyph(&e, uint16_t(c), 24), 1);
            e.code = uint16_t(c);
            e.pixelSize = 24;
            r.glyphs.pushBack(e);
        }
    };
    const std::vector<Case> cases = {
        {"a record without HasXOffset continues at the pen", 1.0f, 0, 0, 0,
         R"({"font": 1, "height": 1024, "x": 100, "y": 200, "glyphs": [[0, 300], [0, 300]]},
            {"color": [9, 9, 9], "glyphs": [[1, 50]]}, {"x": 20, "y": 10, "glyphs": [[1, 0]]})",
         nullptr,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             ASSERT_EQ(outlines.size(), 4u);
             // The pen starts at 100 and moves 300 per glyph: 100, 400, and 700 for the second
             // record, which has neither x nor y and so keeps the line at 200. The third record
             // sets both, and the pen jumps back to 20, 10.
             const float xs[] = {100, 400, 700, 20}, ys[] = {200, 200, 200, 10};
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ(outlines[i].matrix.tx, xs[i]) << i;
                 EXPECT_EQ(outlines[i].matrix.ty, ys[i]) << i;
                 EXPECT_FLOAT_EQ(outlines[i].matrix.a, 1.0f) << i;
             }
         }},
        {"DefineFont2 outlines are scaled by height / (1024 x k)", 0.5f, 0, 0, 0,
         R"({"font": 1, "height": 400, "glyphs": [[0, 10]]})",
         nullptr,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             ASSERT_EQ(outlines.size(), 1u);
             // With k = 0.5 the scale is 400 / 512 = 0.78125, twice what it would be at k = 1. A k
             // that was left out would show here.
             EXPECT_FLOAT_EQ(outlines[0].matrix.a, 400.0f / (1024 * 0.5f));
             EXPECT_FLOAT_EQ(outlines[0].matrix.d, 400.0f / (1024 * 0.5f));
         }},
        {"DefineFont3 outlines are scaled by height / (20480 x k)", 0.5f, 0, 0, 0,
         R"({"font": 3, "height": 400, "glyphs": [[0, 10]]})",
         nullptr,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             ASSERT_EQ(outlines.size(), 1u);
             // The DefineFont3 em is 20 times finer, so the same height gives 400 / 10240 =
             // 0.0390625, a twentieth of the DefineFont2 case.
             EXPECT_FLOAT_EQ(outlines[0].matrix.a, 400.0f / (20480 * 0.5f));
             EXPECT_FLOAT_EQ(outlines[0].matrix.d, 400.0f / (20480 * 0.5f));
         }},
        {"a glyph index with no outline draws nothing and the pen moves on", 1.0f, 0, 0, 0,
         R"({"font": 1, "height": 1024, "glyphs": [[7, 500], [0, 0]]})",
         nullptr,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             ASSERT_EQ(outlines.size(), 1u);
             // Font 1 has two glyphs, so index 7 has no outline, yet its advance of 500 still
             // places the next glyph.
             EXPECT_EQ(outlines[0].matrix.tx, 500.0f);
         }},
        {"an unknown font id logs on every display and skips its run", 1.0f, 0, 0, 0,
         R"({"font": 9, "height": 1024, "x": 0, "glyphs": [[0, 300]]},
            {"font": 1, "height": 1024, "glyphs": [[0, 0]]})",
         nullptr,
         [](const DrawRecorder& r, texttest::FontWorld& world, const Again& again) {
             // The skipped run does not move the pen.
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             ASSERT_EQ(outlines.size(), 1u);
             // The skipped run has an advance of 300 and the run after it has no x of its own, so
             // a pen moved by the skipped run would show as 300 here.
             EXPECT_EQ(outlines[0].matrix.tx, 0.0f);
             const std::string message = "error: text style with undefined font; font_id = 9\n";
             EXPECT_EQ(count(world.host.text(), message), 1);
             // A second display must log again, which shows that the failed lookup is repeated and
             // not remembered. The world is new for this case, so the counts start from zero.
             again();
             EXPECT_EQ(count(world.host.text(), message), 2);
         }},
        {"at FreeType scale 0.75 glyphs are drawn twice, the second at half alpha", 0.75f, 0, 0, 0, "", device,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto quads = r.of(DrawRecorder::Draw::Bitmap);
             // Two glyphs drawn twice make four quads, with the two draws of a glyph next to each
             // other. The second has the same place and texels at half the run's alpha: 240
             // becomes 120.
             ASSERT_EQ(quads.size(), 4u);
             for (int i = 0; i < 4; i += 2) {
                 EXPECT_EQ(quads[i].color.a, 240);
                 EXPECT_EQ(quads[i + 1].color.a, 120);
                 EXPECT_EQ(quads[i + 1].coords.xmin, quads[i].coords.xmin);
                 EXPECT_EQ(quads[i + 1].uv.xmax, quads[i].uv.xmax);
             }
         }},
        {"above 0.75 once", 0.8f, 0, 0, 0, "", device,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             // Together with the case before, this fixes the limit: 0.75 itself still draws twice,
             // 0.8 does not. The two cases after it stay at 0.75 and show that a glow or a blur
             // alone also turns the second draw off.
             EXPECT_EQ(r.of(DrawRecorder::Draw::Bitmap).size(), 2u);
         }},
        {"at 0.75 with a glow once", 0.75f, 2, 0, 0, "", device,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             EXPECT_EQ(r.of(DrawRecorder::Draw::Bitmap).size(), 2u);
         }},
        {"at 0.75 with a blur once", 0.75f, 0, 3, 0, "", device,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             EXPECT_EQ(r.of(DrawRecorder::Draw::Bitmap).size(), 2u);
         }},
        {"a device glyph's quad is its cell share in 1024-unit em scaled to the text", 1.0f, 0, 0, 0, "", device,
         [](const DrawRecorder& r, texttest::FontWorld& world, const Again&) {
             const auto quads = r.of(DrawRecorder::Draw::Bitmap);
             ASSERT_EQ(quads.size(), 2u);
             BitmapInfo* atlas = world.provider()->getCache()->getTexture();
             EXPECT_EQ(quads[0].texture, atlas);
             // 'H' at 24 pixels drawn at 24 pixels (480 twips): the quad is the glyph's pixels
             // times 20 twips, and its texels as many pixels of the atlas.
             const SwfMatrix& g = quads[0].matrix;
             const float wide = (quads[0].coords.xmax - quads[0].coords.xmin) * g.a;
             // The uv values are fractions of the atlas, so multiplying by its width turns them
             // into texels.
             const float texels = (quads[0].uv.xmax - quads[0].uv.xmin) * float(atlas->getWidth());
             EXPECT_NEAR(wide / 20.0f, texels, 1e-3f);
             // The second glyph starts one advance (FreeType's, in the 1024 em) further.
             EXPECT_GT(quads[1].matrix.tx, quads[0].matrix.tx);
         }},
        {"a glow pads the quad and its texels by 2 x glow x k", 1.0f, 3, 0, 0, "", device,
         [](const DrawRecorder& r, texttest::FontWorld& world, const Again&) {
             const auto quads = r.of(DrawRecorder::Draw::Bitmap);
             ASSERT_EQ(quads.size(), 2u);
             BitmapInfo* atlas = world.provider()->getCache()->getTexture();
             const float texels = (quads[0].uv.xmax - quads[0].uv.xmin) * float(atlas->getWidth());
             const float wide = (quads[0].coords.xmax - quads[0].coords.xmin) * quads[0].matrix.a / 20.0f;
             EXPECT_NEAR(wide, texels, 1e-3f);
             // The unpadded glyph's share of its cell, plus 2 x 3 pixels.
             FreeTypeGlyphProvider* fonts = world.provider();
             FontFace* face = fonts->getFace("DejaVu Sans", false, false);
             float rect[4];
             float advance = 0;
             // The plain glyph is requested without a glow first, so that its cell can be looked
             // up below with an empty GlyphEffect.
             fonts->getGlyph('H', face, 24, rect, &advance);
             GlyphPixelRect cell;
             ASSERT_TRUE(fonts->getCachedGlyphRect('H', face, 24, GlyphEffect{}, &cell));
             // rect[1] is the share of the cell's width that the glyph fills, so the product is
             // the bare glyph in pixels. The glow adds 2 x 3 x 1 = 6 to it.
             EXPECT_NEAR(texels, rect[1] * float(cell.right - cell.left) + 6.0f, 1e-3f);
         }},
        {"a missing glyph draws the 448 x 688 box scaled by the glyph scale", 1.0f, 0, 0, 0, "",
         [](Runs& runs, FontDefinition* font) {
             // A height of 2048 makes the glyph scale 2. The entries keep their default glyph
             // index, which stands for a missing glyph, and have nothing but an advance.
             TextRecord& r = runs.add(font, 2048);
             r.hasXOffset = 1;
             r.xOffset = 100;
             GlyphEntry e;
             e.advance = 600;
             r.glyphs.pushBack(e);
             r.glyphs.pushBack(e);
         },
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto boxes = r.of(DrawRecorder::Draw::Lines);
             ASSERT_EQ(boxes.size(), 2u);
             // The strip has five points, the last closing the box at the first. It is in glyph
             // units with y growing downwards, so -656 lies above the baseline: 480 - 32 = 448
             // wide and 32 + 656 = 688 high.
             const std::vector<float> box = {32, 32, 480, 32, 480, -656, 32, -656, 32, 32};
             EXPECT_EQ(boxes[0].points, box);
             float x0, y0, x1, y1;
             boxes[0].matrix.transformPoint(32, 32, &x0, &y0);
             boxes[0].matrix.transformPoint(480, -656, &x1, &y1);
             // At scale 2 the corners 32 and 480 land 64 and 960 right of the run's x of 100, and
             // the height of 688 becomes 1376.
             EXPECT_FLOAT_EQ(x0, 100 + 64);
             EXPECT_FLOAT_EQ(x1, 100 + 960);
             EXPECT_FLOAT_EQ(y1 - y0, -1376);
             // The advance is in the text's units and is not scaled: 100 + 600 = 700, not 1300.
             EXPECT_FLOAT_EQ(boxes[1].matrix.tx, 700);
             EXPECT_EQ(boxes[0].color.r, 200);
         }},
        {"an inline image is its extents' quad over the whole texture", 1.0f, 0, 0, 0, "",
         [](Runs& runs, FontDefinition*) {
             TextRecord& r = runs.add(nullptr, 1024);
             // An image run has no font. With hasFont cleared, the null font must not be reported
             // as undefined, which the check makes sure of at its end.
             r.hasFont = 0;
             GlyphEntry e;
             e.kind = 2;
             e.texture = createBitmapInfoAlpha(4, 4, nullptr);
             // For an image rect holds extents: 300 wide and 200 high. The image stands on the
             // baseline, so its quad runs from -200 to 0 in y.
             e.rect[1] = 300;
             e.rect[3] = 200;
             e.advance = 300;
             r.glyphs.pushBack(e);
         },
         [](const DrawRecorder& r, texttest::FontWorld& world, const Again&) {
             const auto quads = r.of(DrawRecorder::Draw::Bitmap);
             ASSERT_EQ(quads.size(), 1u);
             EXPECT_EQ(quads[0].coords.xmin, 0.0f);
             EXPECT_EQ(quads[0].coords.xmax, 300.0f);
             EXPECT_EQ(quads[0].coords.ymin, -200.0f);
             EXPECT_EQ(quads[0].coords.ymax, 0.0f);
             EXPECT_EQ(quads[0].uv.xmax, 1.0f);
             EXPECT_EQ(quads[0].uv.ymax, 1.0f);
             EXPECT_FALSE(world.host.logged("undefined font"));
         }},
        {"an underline runs the glyph's advance at 60 glyph units down", 1.0f, 0, 0, 0, "",
         [](Runs& runs, FontDefinition* font) {
             TextRecord& r = runs.add(font, 2048);
             r.underline = 1;
             GlyphEntry e;
             e.glyphIndex = 0;
             e.advance = 700;
             r.glyphs.pushBack(e);
         },
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto lines = r.of(DrawRecorder::Draw::Lines);
             ASSERT_EQ(lines.size(), 1u);
             // The line is recorded in glyph units under a matrix of scale 2, so the advance of
             // 700 becomes 700 / 2 = 350, at 60 units below the baseline.
             EXPECT_EQ(lines[0].points, (std::vector<float>{0, 60, 350, 60}));
             EXPECT_EQ(r.of(DrawRecorder::Draw::Triangles).size(), 1u);
         }},
        {"a font with alignment zones has device quads 20 times its finer em: the same on screen", 1.0f, 0, 0, 0,
         "",
         [](Runs& runs, FontDefinition* font) {
             // Font 7 shares its name with font 6 but has alignment zones. The build callback is
             // handed font 6 alone, so it reaches 7 through the movie that defines both.
             FontDefinition* zoned = font->definingMovie.get()->getFont(7);
             ASSERT_NE(zoned, nullptr);
             TextRecord& r = runs.add(zoned, 480);
             GlyphEntry e;
             ASSERT_EQ(zoned->getGlyph(&e, 'H', 24), 1);
             // More than half of a 20480 unit em. This tells the finer em from the 1024 one, in
             // which the advance of an 'H' is far smaller.
             EXPECT_GT(e.advance, 20 * 512.0f);
             e.code = 'H';
             e.pixelSize = 24;
             r.glyphs.pushBack(e);
         },
         [](const DrawRecorder& r, texttest::FontWorld& world, const Again&) {
             const auto quads = r.of(DrawRecorder::Draw::Bitmap);
             ASSERT_EQ(quads.size(), 1u);
             // The matrix is 20 times smaller than for a 1024 unit em and the quad 20 times
             // larger, so the two cancel out and the width below still equals the texels.
             EXPECT_FLOAT_EQ(quads[0].matrix.a, 480.0f / 20480);
             BitmapInfo* atlas = world.provider()->getCache()->getTexture();
             const float wide = (quads[0].coords.xmax - quads[0].coords.xmin) * quads[0].matrix.a;
             const float texels = (quads[0].uv.xmax - quads[0].uv.xmin) * float(atlas->getWidth());
             EXPECT_NEAR(wide / 20.0f, texels, 1e-3f);
         }},
        {"a colour override tints device glyphs and missing-glyph boxes, not outlines", 1.0f, 0, 0, 0, "",
         [](Runs& runs, FontDefinition* font) {
             TextRecord& r = runs.add(font, 480);
             // One entry for each way of drawing a glyph: an outline index, a default entry for
             // the missing-glyph box, and a device glyph. Each ends up in a different kind of
             // draw, so the colours can be checked apart.
             GlyphEntry outline, missing, device;
             outline.glyphIndex = 0;
             ASSERT_EQ(font->getGlyph(&device, 'H', 24), 1);
             device.code = 'H';
             device.pixelSize = 24;
             for (const GlyphEntry& e : {outline, missing, device}) r.glyphs.pushBack(e);
         },
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             const auto boxes = r.of(DrawRecorder::Draw::Lines);
             const auto quads = r.of(DrawRecorder::Draw::Bitmap);
             ASSERT_EQ(outlines.size(), 1u);
             ASSERT_EQ(boxes.size(), 1u);
             ASSERT_EQ(quads.size(), 1u);
             // Red is 200 in both the run's colour and the override, so it cannot tell them apart.
             // Green does: 100 is the run's own, 0 the override's.
             EXPECT_EQ(outlines[0].color.r, 200);
             EXPECT_EQ(outlines[0].color.g, 100);
             EXPECT_EQ(boxes[0].color.g, 0);
             EXPECT_EQ(boxes[0].color.b, 100);
             EXPECT_EQ(quads[0].color.g, 0);
             EXPECT_EQ(quads[0].color.a, 255);
         },
         true},
        {"a count byte of 0 ends the records: what follows is not drawn", 1.0f, 0, 0, 0,
         R"({"font": 1, "height": 1024, "x": 40, "glyphs": [[0, 300]]}, {"glyphs": []},
            {"x": 900, "glyphs": [[0, 300]]})",
         nullptr,
         [](const DrawRecorder& r, texttest::FontWorld&, const Again&) {
             const auto outlines = r.of(DrawRecorder::Draw::Triangles);
             ASSERT_EQ(outlines.size(), 1u);
             EXPECT_EQ(outlines[0].matrix.tx, 40.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case gives it its own FreeType scale, an empty log and an atlas
        // without glyphs from earlier cases.
        texttest::FontWorld world(256, 128, c.scale);
        // The text brings its own trailing comma, so the tag list stays valid with or without it.
        const std::string text =
            c.records.empty() ? "" : R"({"tag": "DefineText", "id": 5, "records": [)" + c.records + "]},";
        // Fonts 6 and 7 have an outline for code 1 only, so 'H' and 'i' are not among their own
        // glyphs and come from the FreeType face of the same name. Glyph index 0 still draws the
        // embedded square.
        MovieDefImpl* movie = world.read(fonts() +
                                         R"({"tag": "DefineFont2", "id": 6, "name": "DejaVu Sans", "glyphs": [)" +
                                         squareGlyph(512) + R"(], "codes": [1]},
            {"tag": "DefineFont3", "id": 7, "name": "DejaVu Sans", "glyphs": [)" + squareGlyph(10240) + R"(],
             "codes": [1]}, {"tag": "DefineFontAlignZones", "id": 7, "zones": [[[0.5, 1.0]]]},)" + text +
                                         R"({"tag": "End"})");
        ASSERT_NE(movie, nullptr);
        Runs runs;
        SwfPtr<CharacterDefinition> definition;
        if (c.build) {
            FontDefinition* font = movie->getFont(6);
            ASSERT_NE(font, nullptr);
            c.build(runs, font);
            // Ends the whole test, not just this case: runs that were only half built would make
            // the checks misleading.
            if (testing::Test::HasFatalFailure()) return;
            // The definition has no runs of its own. It is there to create the character that
            // drawTextRecords needs.
            definition = new StaticTextDefinition(world.player.get(), movie);
        } else {
            definition = movie->getCharacterDef(5);
            ASSERT_TRUE(definition);
        }
        DrawRecorder recorder;
        // Snapping would floor the baselines and spoil the exact matrix values the cases compare.
        recorder.snapToPixels = false;
        SwfPtr<DisplayCharacter> character(definition->createCharacterInstance(nullptr, 5));
        ASSERT_TRUE(character);
        // Passed to the check as well, so that a case can draw again. It captures this iteration's
        // locals by reference and must not be kept beyond it.
        const Again draw = [&] {
            if (c.build) {
                const SwfColor override{200, 0, 100, 255};
                drawTextRecords(character.get(), runs.runs, movie, 0, 0, c.overrideColor ? &override : nullptr,
                                c.glow, c.blurX, c.blurY);
            } else {
                character->display();
            }
        };
        draw();
        c.check(recorder, world, draw);
    }
}

} // namespace

namespace {

// Needs javac and java on the machine: MovieWriter is compiled into a temporary directory and run
// there, and the text.swf it leaves is read back.
TEST(StaticText, FreeHepsTextsAreReadAndDrawnAtThePen) {
    // FreeHEP writes its texts with 0 glyph bits and 0 advance bits, so every entry reads as
    // glyph 0 with advance 0; it clears the x flag of a record whose x offset is 0, so the
    // second record goes on at the pen. Its DefineFont2 reads as a font without glyphs (see the
    // font tests): text 2 draws nothing, text 4 (of a DefineFont) draws its outlines.
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    ASSERT_EQ(kztest::run("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java")),
              0);
    ASSERT_EQ(kztest::run("java -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path()), 0);
    texttest::FontWorld world;
    DrawRecorder recorder;
    recorder.snapToPixels = false;
    swftest::MemorySource source(kztest::readFile(dir.file("text.swf")));
    // The movie is built by hand instead of through world.read, because its bytes come from the
    // file and not from a JSON description.
    SwfPtr<MovieDefImpl> movie(new MovieDefImpl(world.player.get(), 0, 0));
    movie->read(source.open());

    for (int id : {2, 4}) {
        SCOPED_TRACE(id);
        auto* text = static_cast<StaticTextDefinition*>(movie->getCharacterDef(id));
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->runs.size(), 2);
        const TextRecord& first = text->runs[0];
        const TextRecord& second = text->runs[1];
        // Each text uses the font defined just before it: text 2 has font 1 and text 4 has font 3.
        EXPECT_EQ(first.fontId, id - 1);
        EXPECT_EQ(first.height, 1024.0f);
        EXPECT_EQ(first.xOffset, 100.0f);
        EXPECT_EQ(first.yOffset, 200.0f);
        EXPECT_EQ(first.color.r, 255);
        EXPECT_EQ(first.glyphs.size(), 2);
        EXPECT_EQ(second.hasXOffset, 0);
        EXPECT_EQ(second.yOffset, 900.0f);
        EXPECT_EQ(second.color.g, 255);
        EXPECT_EQ(second.fontId, id - 1);
        ASSERT_EQ(second.glyphs.size(), 1);
        EXPECT_EQ(second.glyphs[0].glyphIndex, 0);
        EXPECT_EQ(second.glyphs[0].advance, 0.0f);

        // Both texts draw into the same recorder, so what one left has to go before the next is
        // counted.
        recorder.draws.clear();
        SwfPtr<DisplayCharacter> character(text->createCharacterInstance(nullptr, id));
        ASSERT_TRUE(character);
        character->display();
        const auto outlines = recorder.of(DrawRecorder::Draw::Triangles);
        if (id == 2) {
            EXPECT_TRUE(outlines.empty());
            continue;
        }
        // Two glyphs of the first record and one of the second. With advances of 0 the pen never
        // leaves x = 100, and the second record changes only y, from 200 to 900.
        ASSERT_EQ(outlines.size(), 3u);
        const float ys[] = {200, 200, 900};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(outlines[i].matrix.tx, 100.0f) << i;
            EXPECT_EQ(outlines[i].matrix.ty, ys[i]) << i;
        }
    }
    // Text 2 drew nothing because its font has no glyphs, not because the font was unknown. The
    // empty log tells the two apart.
    EXPECT_FALSE(world.host.logged("undefined font"));
}

} // namespace
