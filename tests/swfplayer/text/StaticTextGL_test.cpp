// Text drawn on Mesa through the root movie and the engine's render handler: outline glyphs of
// static text against tools/movie_reference.py filling the same outlines, device glyphs of
// DejaVu Sans against PIL's rendering of the string at the same pen positions, and bitmap-font
// glyphs against the images tools/bitmap_font.py wrote into the font.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/FontDefinition.h"
#include "swfplayer/text/StaticTextDefinition.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"
#include "TextTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

class StaticTextGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        PlayerContext::resetForTests();
        openScreen(kWidth, kHeight);
        if (HasFatalFailure()) return;
        installHandler();
    }
    void TearDown() override {
        devicePlayer.reset();
        PlayerContext::resetForTests();
        removeHandler();
        closeScreen();
    }
    // The context the glyphs come from (its FreeType atlas 512 x 256, the bitmap fonts' 256 x
    // 256), with the host mapping font names, and a player of it for the fonts that ask.
    void makeContext() {
        PlayerInitRecord record;
        record.hostInterface = &host;
        record.glyphTextureWidth = 512;
        record.glyphTextureHeight = 256;
        record.bitmapGlyphCacheWidth = 256;
        record.bitmapGlyphCacheHeight = 256;
        context = PlayerContext::getOrCreate(record);
        handler->setGlyphContext(context);
        devicePlayer = new SwfPlayer(context);
    }

    // The text with id 1 of the movie gets one run per (size, string) of the font's device
    // glyphs, one line each, starting at x = 10 pixels on baselines 40 pixels apart from 30:
    // the entries as an edit text lays them out. The pen positions (pixels) go to pens.
    void layOut(swftest::PlayedMovie& movie, FontDefinition* font,
                const std::vector<std::pair<int, std::string>>& lines, std::vector<std::vector<float>>* pens) {
        auto* text = static_cast<StaticTextDefinition*>(movie.definition->getCharacterDef(1));
        ASSERT_NE(text, nullptr);
        text->runs.resize(0);
        float baseline = 30;
        for (const auto& [size, string] : lines) {
            TextRecord run;
            run.font = font;
            run.height = float(size) * 20.0f;
            run.color = SwfColor{255, 255, 255, 255};
            run.hasXOffset = run.hasYOffset = 1;
            run.xOffset = 200;
            run.yOffset = baseline * 20;
            std::vector<float> line;
            float pen = 10;
            for (char c : string) {
                GlyphEntry entry;
                ASSERT_EQ(font->getGlyph(&entry, uint16_t(c), size), 1) << c;
                entry.code = uint16_t(c);
                entry.pixelSize = uint16_t(size);
                // From the 1024-unit em of the size to twips of the run's height.
                entry.advance = entry.advance * run.height / 1024.0f;
                line.push_back(pen);
                pen += entry.advance / 20.0f;
                run.glyphs.pushBack(entry);
            }
            pens->push_back(line);
            text->runs.pushBack(run);
            baseline += 40;
        }
    }

    // Every drawn pixel lies within the tolerance of the reference's values in its 3 x 3
    // neighbourhood (a glyph may sit a pixel off), and the ink (the sum of the difference from
    // the background) agrees within a tenth; returns the ink pixels of the reference.
    int compareWithinAPixel(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& reference, int background,
                            int tolerance) {
        EXPECT_EQ(drawn.size(), reference.size());
        if (drawn.size() != reference.size()) return 0;
        int wrong = 0, inked = 0;
        double inkDrawn = 0, inkReference = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (size_t(y) * kWidth + size_t(x)) * 3 + size_t(c);
                    int lo = 255, hi = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = std::clamp(x + dx, 0, kWidth - 1), ny = std::clamp(y + dy, 0, kHeight - 1);
                            const int v = reference[(size_t(ny) * kWidth + size_t(nx)) * 3 + size_t(c)];
                            lo = std::min(lo, v);
                            hi = std::max(hi, v);
                        }
                    }
                    const int v = drawn[at];
                    if ((v < lo - tolerance || v > hi + tolerance) && ++wrong <= 5) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": drawn " << v
                                      << ", reference " << lo << " to " << hi;
                    }
                    inkDrawn += std::abs(v - background);
                    inkReference += std::abs(int(reference[at]) - background);
                    if (c == 0 && reference[at] != background) ++inked;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_NEAR(inkDrawn, inkReference, inkReference / 10);
        return inked;
    }

    // The shift (dx, dy) of the drawn rows [top, bottom) against the reference, each within
    // -2..2, that leaves the least summed difference of the first channel: how far the drawn
    // text sits from where the reference puts it.
    static std::pair<int, int> bestShift(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& reference,
                                         int top, int bottom) {
        std::pair<int, int> best{0, 0};
        double least = -1;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                double sum = 0;
                for (int y = std::max(top, 2); y < std::min(bottom, kHeight - 2); ++y) {
                    for (int x = 2; x < kWidth - 2; ++x) {
                        sum += std::abs(int(drawn[(size_t(y) * kWidth + size_t(x)) * 3]) -
                                        int(reference[(size_t(y + dy) * kWidth + size_t(x + dx)) * 3]));
                    }
                }
                if (least < 0 || sum < least) {
                    least = sum;
                    best = {dx, dy};
                }
            }
        }
        return best;
    }

    texttest::FontHost host;
    PlayerContext* context = nullptr;
    SwfPtr<SwfPlayer> devicePlayer;
};

// A glyph outline from (x, y) points in glyph units, closed, filled with style 1.
std::string outline(const std::vector<std::pair<int, int>>& points, bool first = true) {
    std::string s = R"({"move": [)" + std::to_string(points[0].first) + ", " + std::to_string(points[0].second) +
                    "]" + (first ? R"(, "fill1": 1)" : "") + "}";
    for (size_t i = 1; i <= points.size(); ++i) {
        const auto& from = points[i - 1];
        const auto& to = points[i % points.size()];
        s += R"(, {"edge": [)" + std::to_string(to.first - from.first) + ", " +
             std::to_string(to.second - from.second) + "]}";
    }
    return s;
}

TEST_F(StaticTextGL, OutlineGlyphsMatchTheReferenceFillingTheSameOutlines) {
    // Glyphs: a square with a square hole, a triangle, a rounded blob of curves; a DefineFont3
    // square of 10240 units with alignment zones (its em is 20480).
    const std::string ring = "[" + outline({{0, -700}, {600, -700}, {600, -100}, {0, -100}}) + ", " +
                             outline({{150, -550}, {450, -550}, {450, -250}, {150, -250}}, false) + "]";
    const std::string triangle = "[" + outline({{0, 0}, {600, 0}, {300, -700}}) + "]";
    const std::string blob = R"([{"move": [300, -700], "fill1": 1}, {"curve": [300, 0, 0, 350]},
        {"curve": [0, 350, -300, 0]}, {"curve": [-300, 0, 0, -350]}, {"curve": [0, -350, 300, 0]}])";
    const std::string fine = "[" + outline({{0, -10240}, {10240, -10240}, {10240, 0}, {0, 0}}) + "]";
    const std::string tags = R"(
        {"tag": "DefineFont2", "id": 2, "name": "Shapes", "glyphs": [)" + ring + ", " + triangle + ", " + blob + R"(],
         "codes": [65, 66, 67]},
        {"tag": "DefineFont3", "id": 3, "name": "Fine", "glyphs": [)" + fine + R"(], "codes": [65]},
        {"tag": "DefineFontAlignZones", "id": 3, "zones": [[[0.5, 1.0]]]},
        {"tag": "DefineText", "id": 1, "bounds": [0, 3000, -800, 1300], "records": [
          {"font": 2, "height": 1024, "color": [220, 60, 40], "x": 0, "y": 0, "glyphs": [[0, 700], [1, 700], [2, 700]]},
          {"color": [40, 200, 90], "x": 0, "y": 1200, "glyphs": [[1, 700]]},
          {"color": [250, 230, 60], "glyphs": [[0, 700], [2, 0]]}]},
        {"tag": "DefineText2", "id": 4, "bounds": [0, 600, -600, 0], "records": [
          {"font": 3, "height": 1024, "color": [30, 60, 220, 180], "x": 0, "y": 0, "glyphs": [[0, 0]]}]},
        {"tag": "PlaceObject2", "character": 1, "depth": 1, "translate": [200, 900]},
        {"tag": "PlaceObject2", "character": 4, "depth": 2, "translate": [3300, 1900]},
        {"tag": "PlaceObject2", "character": 1, "depth": 3, "translate": [2300, 1300], "scale": [0.5, 0.5],
         "mult": [256, 128, 256, 256]})";
    const std::string spec = screenMovie(tags);
    const std::vector<uint8_t> reference = movieReference(spec, "30,30,30");
    ASSERT_FALSE(reference.empty());
    const std::vector<uint8_t> bytes = swftest::writeMovie(spec);
    ASSERT_FALSE(bytes.empty());
    showMovie(bytes, quarra::color(30, 30, 30, 255));
    const std::vector<uint8_t> drawn = readScreen();
    EXPECT_GE(compareWithReferencePixels(drawn, reference, 3), 15000);
    // The glyphs are there: the ring's red and the DefineFont3 square's blend.
    int red = 0, blue = 0;
    for (size_t p = 0; p + 2 < drawn.size(); p += 3) {
        red += drawn[p] == 220 && drawn[p + 1] == 60 && drawn[p + 2] == 40;
        blue += drawn[p + 2] > 150 && drawn[p] < 60;
    }
    EXPECT_GT(red, 300);
    EXPECT_GT(blue, 400);
}

TEST_F(StaticTextGL, DeviceGlyphsMatchPilAtTheSamePenPositions) {
    makeContext();
    SwfPtr<FontDefinition> font(new FontDefinition(devicePlayer.get()));
    font->name = "DejaVu Sans";
    const std::vector<std::pair<int, std::string>> lines = {{12, "Kazoo text 12"}, {24, "Glyphs 24"}};
    const std::string spec =
        screenMovie(R"({"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans"},
        {"tag": "DefineText", "id": 1, "records": [{"font": 2, "height": 240, "glyphs": [[0, 0]]}]},
        {"tag": "PlaceObject2", "character": 1, "depth": 1})");
    std::vector<std::vector<float>> pens;
    showMovie(swftest::writeMovie(spec), quarra::color(0, 0, 0, 255),
              [&](swftest::PlayedMovie& movie) { layOut(movie, font.get(), lines, &pens); });
    ASSERT_EQ(pens.size(), lines.size());
    const std::vector<uint8_t> drawn = readScreen();

    // PIL draws each character at its pen position on the baseline, white on black.
    std::string program = "from PIL import Image, ImageDraw, ImageFont\n"
                          "im = Image.new('L', (" + std::to_string(kWidth) + ", " + std::to_string(kHeight) + "), 0)\n"
                          "d = ImageDraw.Draw(im)\n";
    float baseline = 30;
    for (size_t l = 0; l < lines.size(); ++l) {
        program += "f = ImageFont.truetype('" + std::string(texttest::kDejaVuSans) + "', " +
                   std::to_string(lines[l].first) + ", layout_engine=ImageFont.Layout.BASIC)\n";
        for (size_t i = 0; i < lines[l].second.size(); ++i) {
            program += "d.text((" + std::to_string(pens[l][i]) + ", " + std::to_string(baseline) + "), '" +
                       lines[l].second[i] + "', font=f, fill=255, anchor='ls')\n";
        }
        baseline += 40;
    }
    program += "import sys\nsys.stdout.write(im.tobytes().hex())\n";
    const std::string hex = swftest::python(program);
    ASSERT_EQ(hex.size(), size_t(kWidth * kHeight * 2));
    std::vector<uint8_t> reference;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const uint8_t v = uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16));
        reference.insert(reference.end(), {v, v, v});
    }
    EXPECT_GT(compareWithinAPixel(drawn, reference, 0, 24), 300);
    // The neighbourhood above forgives a whole glyph sitting a pixel off; each line as a whole
    // must sit where PIL puts it.
    for (size_t l = 0; l < lines.size(); ++l) {
        const int top = 10 + 40 * int(l);
        EXPECT_EQ(bestShift(drawn, reference, top, top + 40), std::make_pair(0, 0)) << lines[l].second;
    }
}

TEST_F(StaticTextGL, BitmapFontGlyphsAreTheImagesOfTheFontFile) {
    // DejaVu Sans drawn by bitmap_font.py at 20 pixels in orange; its metrics and images.
    kztest::TempDir dir;
    const std::string string = "Bitmap Wq";
    const std::string metrics = kztest::runOutput(std::string(kztest::python3()) + " " +
                                                  swftest::toolPath("bitmap_font.py") + " draw " + dir.file("f.fnt") +
                                                  " 20 '" + string + "' 32 126 250,160,40 " + dir.path());
    ASSERT_NE(metrics.find("\"width\""), std::string::npos) << metrics;
    auto number = [&](const std::string& key) {
        const size_t at = metrics.find("\"" + key + "\": ");
        return at == std::string::npos ? -1 : std::stoi(metrics.substr(at + key.size() + 4));
    };
    const int width = number("width"), height = number("height"), offset = number("offset");
    ASSERT_GT(width, 0);

    makeContext();
    host.answers["Pixels"] = {dir.file("f.fnt")};
    SwfPtr<FontDefinition> font(new FontDefinition(devicePlayer.get()));
    font->name = "Pixels";
    const std::string spec =
        screenMovie(R"({"tag": "DefineFont2", "id": 2, "name": "Pixels"},
        {"tag": "DefineText", "id": 1, "records": [{"font": 2, "height": 240, "glyphs": [[0, 0]]}]},
        {"tag": "PlaceObject2", "character": 1, "depth": 1})");
    std::vector<std::vector<float>> pens;
    showMovie(swftest::writeMovie(spec), quarra::color(20, 30, 60, 255),
              [&](swftest::PlayedMovie& movie) { layOut(movie, font.get(), {{20, string}}, &pens); });
    ASSERT_EQ(pens.size(), 1u);
    const std::vector<uint8_t> drawn = readScreen();

    // Each glyph's image laid over the background with its left offset at the pen and its
    // offset row on the baseline (y 30), as straight alpha.
    std::vector<double> reference(size_t(kWidth) * kHeight * 3);
    for (size_t p = 0; p < reference.size(); p += 3) {
        reference[p] = 20;
        reference[p + 1] = 30;
        reference[p + 2] = 60;
    }
    std::map<char, int> lefts;
    for (size_t i = 0; i < string.size(); ++i) {
        const char c = string[i];
        const std::vector<uint8_t> image = kztest::readFile(dir.file(std::to_string(int(c)) + ".rgba"));
        if (image.empty()) continue;   // the space has no pixels of its own
        ASSERT_EQ(image.size(), size_t(width) * height * 4);
        const size_t key = metrics.find("\"" + std::to_string(int(c)) + "\": {\"left\": ");
        ASSERT_NE(key, std::string::npos);
        const int left = std::stoi(metrics.substr(metrics.find(": ", metrics.find("left", key)) + 2));
        const int x0 = int(pens[0][i]) - left, y0 = 30 - offset;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* px = &image[(size_t(y) * width + size_t(x)) * 4];
                const int sx = x0 + x, sy = y0 + y;
                if (sx < 0 || sy < 0 || sx >= kWidth || sy >= kHeight) continue;
                double* out = &reference[(size_t(sy) * kWidth + size_t(sx)) * 3];
                const double a = px[3] / 255.0;
                for (int ch = 0; ch < 3; ++ch) out[ch] = out[ch] * (1 - a) + px[ch] * a;
            }
        }
    }
    int compared = 0, wrong = 0, inked = 0;
    for (size_t p = 0; p < reference.size(); ++p) {
        const int want = int(reference[p] + 0.5);
        ++compared;
        if (p % 3 == 0 && want != 20) ++inked;
        if (std::abs(int(drawn[p]) - want) > 3 && ++wrong <= 5) {
            ADD_FAILURE() << "pixel (" << (p / 3) % kWidth << ", " << (p / 3) / kWidth << ") channel " << p % 3
                          << ": drawn " << int(drawn[p]) << ", image " << want;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << compared;
    EXPECT_GT(inked, 200);
}

} // namespace
