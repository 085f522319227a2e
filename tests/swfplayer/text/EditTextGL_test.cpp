// Text fields of DejaVu Sans drawn on Mesa through the root movie and the engine's render
// handler (left, centred, right, wrapped, bordered with a background, with a glow), against PIL
// drawing the same glyphs at the pen positions the layout rules give: pens, wraps and alignment
// worked out in the test from FreeType's advances (PIL's, which are FreeType's) and the face's
// line height.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/text/FontDefinition.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"
#include "TextTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 100;

struct FieldSpec {
    const char* text;
    int x, y, width, height;   // pixels
    int align;                 // 0 left, 1 right, 2 centre
    bool multiline;
    bool border;
};

class EditTextGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        PlayerContext::resetForTests();
        openScreen(kWidth, kHeight);
        if (HasFatalFailure()) return;
        installHandler();
        PlayerInitRecord record;
        record.hostInterface = &host;
        record.glyphTextureWidth = 512;
        record.glyphTextureHeight = 256;
        context = PlayerContext::getOrCreate(record);
        handler->setGlyphContext(context);
        devicePlayer = new SwfPlayer(context);
    }
    void TearDown() override {
        devicePlayer.reset();
        PlayerContext::resetForTests();
        removeHandler();
        closeScreen();
    }

    // The movie of the fields (ids 10 up, font 2 "DejaVu Sans" at 12 pixels), the text colour
    // and each field's filters (movie_file.py's JSON list, or empty).
    std::string movie(const std::vector<FieldSpec>& fields, const std::string& color, const std::string& filters) {
        std::string tags = R"({"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans", "glyphs": [], "codes": []})";
        int id = 10;
        for (const FieldSpec& f : fields) {
            tags += R"(, {"tag": "DefineEditText", "id": )" + std::to_string(id) + R"(, "bounds": [0, )" +
                    std::to_string(f.width * 20) + ", 0, " + std::to_string(f.height * 20) +
                    R"(], "font": 2, "height": 240, "color": )" + color + R"(, "text": ")" + f.text +
                    R"(", "read_only": true, "layout": {"align": )" + std::to_string(f.align) + "}" +
                    (f.multiline ? R"(, "multiline": true)" : "") + (f.border ? R"(, "border": true)" : "") + "}";
            tags += R"(, {"tag": ")" + std::string(filters.empty() ? "PlaceObject2" : "PlaceObject3") +
                    R"(", "character": )" + std::to_string(id) + R"(, "depth": )" + std::to_string(id) +
                    R"(, "translate": [)" + std::to_string(f.x * 20) + ", " + std::to_string(f.y * 20) + "]" +
                    (filters.empty() ? "" : R"(, "filters": )" + filters) + "}";
            ++id;
        }
        return screenMovie(tags);
    }

    // PIL's picture (grey levels as RGB) of the fields over a black screen: each box (border:
    // the pixels inside its edges white, a black one-pixel outline around them), each character at its pen on its baseline in
    // the grey level ink. Pens by the layout rules: lines start at x 0, a character that would
    // reach 4 pixels from the right edge or more goes to the next line with its word (from the
    // last space on; the space is dropped), a finished line shifts by its free room (all of it
    // for right, half for centre), baselines 12 pixels down and then a line height apart.
    std::vector<uint8_t> reference(const std::vector<FieldSpec>& fields, int ink, float lineHeight) {
        std::string program = "from PIL import Image, ImageDraw, ImageFont\n"
                              "im = Image.new('L', (" + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
                              "), 0)\n"
                              "d = ImageDraw.Draw(im)\n"
                              "f = ImageFont.truetype('" + std::string(texttest::kDejaVuSans) +
                              "', 12, layout_engine=ImageFont.Layout.BASIC)\n"
                              "def field(text, x0, y0, w, h, align, border):\n"
                              "    if border:\n"
                              "        d.rectangle([x0 - 1, y0 - 1, x0 + w, y0 + h], outline=0)\n"
                              "        d.rectangle([x0, y0, x0 + w - 1, y0 + h - 1], fill=255)\n"
                              "    limit = w - 4\n"
                              "    lines, line, x, brk = [], [], 0.0, -1\n"
                              "    for c in text:\n"
                              "        a = f.getlength(c)\n"
                              "        if c == ' ':\n"
                              "            brk = len(line)\n"
                              "        line.append((c, a))\n"
                              "        if x + a < limit:\n"
                              "            x += a\n"
                              "            continue\n"
                              "        if brk >= 0:\n"
                              "            rest = line[brk + 1:]\n"
                              "            lines.append(line[:brk])\n"
                              "        else:\n"
                              "            rest = line[-1:]\n"
                              "            lines.append(line[:-1])\n"
                              "        line, brk = rest, -1\n"
                              "        x = sum(a for _, a in line)\n"
                              "    lines.append(line)\n"
                              "    for n, glyphs in enumerate(lines):\n"
                              "        width = sum(a for _, a in glyphs)\n"
                              "        free = w - width - 4\n"
                              "        pen = x0 + (free if align == 1 else free / 2 if align == 2 else 0)\n"
                              "        base = y0 + 12 + n * " + std::to_string(lineHeight) + "\n"
                              "        for c, a in glyphs:\n"
                              "            d.text((pen, base), c, font=f, fill=" + std::to_string(ink) +
                              ", anchor='ls')\n"
                              "            pen += a\n";
        for (const FieldSpec& s : fields) {
            program += "field('" + std::string(s.text) + "', " + std::to_string(s.x) + ", " + std::to_string(s.y) +
                       ", " + std::to_string(s.width) + ", " + std::to_string(s.height) + ", " +
                       std::to_string(s.align) + ", " + (s.border ? "True" : "False") + ")\n";
        }
        program += "import sys\nsys.stdout.write(im.tobytes().hex())\n";
        const std::string hex = swftest::python(program);
        EXPECT_EQ(hex.size(), size_t(kWidth * kHeight * 2));
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            const uint8_t v = uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16));
            out.insert(out.end(), {v, v, v});
        }
        return out;
    }

    // Every drawn pixel within the tolerance of the reference's values in its 3 x 3
    // neighbourhood (a glyph or an edge may sit a pixel off); the reference's ink pixels.
    int compareWithinAPixel(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& reference, int tolerance) {
        EXPECT_EQ(drawn.size(), reference.size());
        if (drawn.size() != reference.size()) return 0;
        int wrong = 0, inked = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    int lo = 255, hi = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = std::clamp(x + dx, 0, kWidth - 1), ny = std::clamp(y + dy, 0, kHeight - 1);
                            const int v = reference[(size_t(ny) * kWidth + size_t(nx)) * 3 + size_t(c)];
                            lo = std::min(lo, v);
                            hi = std::max(hi, v);
                        }
                    }
                    const size_t at = (size_t(y) * kWidth + size_t(x)) * 3 + size_t(c);
                    const int v = drawn[at];
                    if ((v < lo - tolerance || v > hi + tolerance) && ++wrong <= 5) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": drawn " << v
                                      << ", reference " << lo << " to " << hi;
                    }
                    if (c == 0 && reference[at] != 0) ++inked;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        return inked;
    }

    // The movie shown in a frame of its own, its player of the test's context (whose provider
    // gives the fields their device glyphs).
    void show(const std::string& spec) {
        swftest::PlayedMovie played(swftest::writeMovie(spec), context);
        played.root->setViewport(0, 0, kWidth, kHeight);
        played.root->setDisplayViewport(0, 0, kWidth, kHeight, 0);
        driver->beginScene();
        driver->setClearColor(quarra::color(0, 0, 0, 255));
        driver->clearBuffers(3);
        played.root->display();
        driver->endScene();
        if (handler) handler->resetState();
    }

    // The line height of DejaVu Sans at 12 pixels as the layout takes it from the face.
    float lineHeight() {
        SwfPtr<FontDefinition> font(new FontDefinition(devicePlayer.get()));
        font->name = "DejaVu Sans";
        const float em = font->getDeviceUnitsPerEm();
        return em > 0 ? 12.0f * font->getDeviceLineHeight() / em : 12.0f;
    }

    texttest::FontHost host;
    PlayerContext* context = nullptr;
    SwfPtr<SwfPlayer> devicePlayer;
};

TEST_F(EditTextGL, FieldsMatchPilAtThePensOfTheLayout) {
    const std::vector<FieldSpec> fields = {
        {"Left", 10, 4, 100, 16, 0, false, false},
        {"Centred", 120, 4, 110, 16, 2, false, false},
        {"Right", 10, 24, 100, 16, 1, false, false},
        {"Wrapped text", 120, 24, 70, 40, 0, true, false},
        {"Boxed", 10, 50, 100, 20, 0, false, true},
    };
    const float line = lineHeight();
    ASSERT_GT(line, 12.0f);
    // White text on black; the bordered field's text would vanish on its white box, so its
    // ink is checked in a second picture of black text.
    std::vector<FieldSpec> open(fields.begin(), fields.end() - 1);
    show(movie(open, "[255, 255, 255, 255]", ""));
    const std::vector<uint8_t> drawn = readScreen();
    EXPECT_GT(compareWithinAPixel(drawn, reference(open, 255, line), 40), 300);

    const std::vector<FieldSpec> boxed(fields.end() - 1, fields.end());
    show(movie(boxed, "[0, 0, 0, 255]", ""));
    const std::vector<uint8_t> box = readScreen();
    EXPECT_GT(compareWithinAPixel(box, reference(boxed, 0, line), 40), 1500);
}

TEST_F(EditTextGL, AGlowIsDrawnAroundTheTextBeforeIt) {
    const std::vector<FieldSpec> fields = {{"Glow", 20, 20, 120, 30, 0, false, false}};
    show(movie(fields, "[255, 255, 255, 255]",
               R"([{"type": "glow", "color": [255, 0, 0, 255], "blur": [3.0, 3.0], "passes": 10}])"));
    const std::vector<uint8_t> drawn = readScreen();
    const std::vector<uint8_t> text = reference(fields, 255, lineHeight());
    // Where PIL's glyphs are solid the text is white over its glow; red shows around them
    // where PIL draws nothing.
    int solid = 0, white = 0, red = 0;
    for (size_t p = 0; p + 2 < drawn.size(); p += 3) {
        if (text[p] >= 180) {
            ++solid;
            white += drawn[p] > 200 && drawn[p + 1] > 150 && drawn[p + 2] > 150;
        } else if (text[p] == 0) {
            red += drawn[p] > 80 && drawn[p + 1] < 40 && drawn[p + 2] < 40;
        }
    }
    EXPECT_GT(solid, 20);
    EXPECT_GE(white, solid * 9 / 10);
    EXPECT_GT(red, 50);
}

} // namespace
