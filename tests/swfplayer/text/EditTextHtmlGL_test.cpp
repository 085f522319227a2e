// An HTML text field drawn on Mesa through the root movie and the engine's render handler: a
// coloured word, a bold word, an underlined word and an inline exported bitmap, against PIL
// drawing the glyphs (DejaVu Sans and its bold face) at the pens FreeType's advances give and
// numpy placing the bitmap on the baseline after them.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/text/EditTextCharacter.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"
#include "TextTestKit.h"

#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Two tests set the htmlText member of a text field called "f" from C++, draw the movie once over
// black and read the screen back as three bytes per pixel. The first compares each channel with a
// picture drawn by a Python program, then counts orange, green and white pixels to prove that the
// parts are there. The second counts pixels inside and outside one rectangle. Both rely on the
// fixture, which joins the driver, the render handler, the player context and a host that serves
// images by name.
constexpr int kWidth = 200;
constexpr int kHeight = 40;

class EditTextHtmlGL : public swftest::SwfGLTest {
protected:
    // The screen comes first because the handler and the image host both work with its driver. A
    // fatal assertion inside openScreen only leaves that helper, so the check after it stops the
    // set-up from going on without a screen.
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
        // Until this is set, loadImage answers null even for names that are in its map.
        host.driver = driver;
    }
    // Takes things down in the reverse order of SetUp: the context goes while the handler and the
    // driver still exist, and the screen closes last.
    void TearDown() override {
        PlayerContext::resetForTests();
        removeHandler();
        closeScreen();
    }

    // Answers the images of its map from the driver's texture manager.
    struct ImageHost : texttest::FontHost {
        // A null path is looked up as the empty string, and a name that is not in the map gives
        // null, which is how a test gets an image that nobody has. release() detaches the texture
        // from its temporary smart pointer, so the raw pointer outlives this call and the caller
        // takes over the reference.
        quarra::ITexture* loadImage(const char* path, ImageSize*) override {
            auto it = files.find(path ? path : "");
            if (it == files.end() || !driver) return nullptr;
            return driver->getTextureManager()->getTexture(it->second.c_str()).release();
        }
        std::map<std::string, std::string> files;
        quarra::IVideoDriver* driver = nullptr;
    };

    ImageHost host;
    PlayerContext* context = nullptr;
};

TEST_F(EditTextHtmlGL, ColouredBoldUnderlinedWordsAndABitmapMatchPilAndNumpy) {
    // Bitmap 9 ("pic"): 6 x 8 pixels of pure green.
    std::string pixels;
    // Four bytes in eight hex digits for each of the 48 pixels: an unused byte, then red, green
    // and blue. The bitmap is opaque although the first byte is zero, since this tag's format 5
    // has no alpha.
    for (int i = 0; i < 6 * 8; ++i) pixels += "0000ff00";
    // Sizes are in twips, 20 to a pixel: the bounds of 3800 by 600 make a field of 190 x 30
    // pixels, the height 240 is 12-pixel text, and the translation of 200 puts the field at (10,
    // 10). The font has a name but no outlines, so its glyphs have to come from the device font.
    const std::string tags =
        R"({"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans", "glyphs": [], "codes": []},
           {"tag": "DefineBitsLossless", "id": 9, "format": 5, "width": 6, "height": 8, "data": ")" + pixels + R"("},
           {"tag": "ExportAssets", "assets": [[9, "pic"]]},
           {"tag": "DefineEditText", "id": 5, "bounds": [0, 3800, 0, 600], "font": 2, "height": 240,
            "color": [255, 255, 255, 255], "read_only": true},
           {"tag": "PlaceObject2", "character": 5, "depth": 1, "name": "f", "translate": [200, 200]})";
    swftest::PlayedMovie played(swftest::writeMovie(screenMovie(tags)), context);
    ASValue value;
    played.top->getMember("f", &value);
    ASObject* object = value.getObject();
    ASSERT_TRUE(object && object->isA(CLASS_EDIT_TEXT));
    // The image gives no width or height, so it is expected at the bitmap's own 6 x 8 pixels. Its
    // bottom rests on the baseline at y 22, so it fills rows 14 to 21 of the reference.
    const std::string html = R"(<font color="#FF8000">Hot</font> <b>Big</b> <u>low</u><img src="pic">)";
    ASValue text;
    text.setString(html.c_str(), int32_t(html.size()));
    object->setMember("htmlText", text);

    // Viewport and display viewport are both exactly the screen's size, so a movie pixel falls on
    // a screen pixel and the reference can use the same coordinates.
    played.root->setViewport(0, 0, kWidth, kHeight);
    played.root->setDisplayViewport(0, 0, kWidth, kHeight, 0);
    driver->beginScene();
    driver->setClearColor(quarra::color(0, 0, 0, 255));
    driver->clearBuffers(3);
    played.root->display();
    driver->endScene();
    if (handler) handler->resetState();
    const std::vector<uint8_t> drawn = readScreen();

    // The field sits at (10, 10); its first baseline is 12 pixels down. Each piece continues at
    // the pen of the one before; the underline is a one-pixel line under the baseline.
    const std::string program =
        "from PIL import Image, ImageDraw, ImageFont\n"
        "import numpy, sys\n"
        "im = Image.new('RGB', (" + std::to_string(kWidth) + ", " + std::to_string(kHeight) + "), (0, 0, 0))\n"
        "d = ImageDraw.Draw(im)\n"
        "regular = ImageFont.truetype('" + std::string(texttest::kDejaVuSans) + "', 12, "
        "layout_engine=ImageFont.Layout.BASIC)\n"
        "bold = ImageFont.truetype('" + std::string(texttest::kDejaVuSansBold) + "', 12, "
        "layout_engine=ImageFont.Layout.BASIC)\n"
        "pen, base = 10.0, 22\n"
        "for word, font, ink, under in [('Hot', regular, (255, 128, 0), False), (' ', regular, (255, 255, 255), False),\n"
        "                               ('Big', bold, (255, 255, 255), False), (' ', regular, (255, 255, 255), False),\n"
        "                               ('low', regular, (255, 255, 255), True)]:\n"
        "    for c in word:\n"
        "        a = font.getlength(c)\n"
        "        d.text((pen, base), c, font=font, fill=ink, anchor='ls')\n"
        "        if under:\n"
        "            d.line([(round(pen), base), (round(pen + a) - 1, base)], fill=ink)\n"
        "        pen += a\n"
        "a = numpy.array(im)\n"
        "x = int(round(pen))\n"
        "a[base - 8:base, x:x + 6] = (0, 255, 0)\n"
        "sys.stdout.write(a.tobytes().hex())\n";
    const std::string hex = swftest::python(program);
    // Two hex digits for each of three channels of 200 x 40 pixels make 48000 characters. A Python
    // run that failed gives another length, and the test must stop here because the loops below
    // index the reference without a check.
    ASSERT_EQ(hex.size(), size_t(kWidth * kHeight * 3 * 2));
    std::vector<uint8_t> reference;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) reference.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));

    // Every drawn channel within the tolerance of the reference's values in its 3 x 3
    // neighbourhood (a glyph, line or edge may sit a pixel off).
    const int tolerance = 48;
    int wrong = 0, orange = 0, green = 0, white = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Clamping repeats the edge pixels, so the neighbourhood of (0, 0) is read
                        // from x and y 0 to 1 and never outside the picture.
                        const int nx = std::clamp(x + dx, 0, kWidth - 1), ny = std::clamp(y + dy, 0, kHeight - 1);
                        const int v = reference[(size_t(ny) * kWidth + size_t(nx)) * 3 + size_t(c)];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                const int v = drawn[at + size_t(c)];
                // Over an all-black neighbourhood values from 0 to 48 pass; over an all-white one,
                // 207 and up. The increment stands behind the &&, so it runs just for values out
                // of range: each of them is counted, but only the first five are printed.
                if ((v < lo - tolerance || v > hi + tolerance) && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": drawn " << v
                                  << ", reference " << lo << " to " << hi;
                }
            }
            const uint8_t* p = &drawn[at];
            // Adds one for each pixel that is clearly of the colour. For the ink (255, 128, 0)
            // green must lie between 91 and 169, which keeps white and pure red out; faint pixels
            // at glyph edges count for nothing.
            orange += p[0] > 200 && p[1] > 90 && p[1] < 170 && p[2] < 60;
            green += p[0] < 40 && p[1] > 200 && p[2] < 40;
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    }
    // This counts channels, not pixels, so one bad pixel can add three. It can't prove that the
    // words were drawn: thin strokes mostly have black beside them, so a missing stroke is still
    // within range. The colour counts below cover that.
    EXPECT_EQ(wrong, 0);
    // Each part shows: the coloured word, the bitmap's 48 pixels, the white words.
    EXPECT_GT(orange, 15);
    // Up to eight of the bitmap's 48 pixels may miss the strict green range.
    EXPECT_GE(green, 40);
    EXPECT_GT(white, 40);
}

TEST_F(EditTextHtmlGL, AnImageOfTheHostIsDrawnAtItsOwnSizeWhenAskedForWidthZero) {
    kztest::TempDir dir;
    const std::string png = dir.file("blue.png");
    // The file lies in the directory owned by dir, which lives until the end of the test, so it is
    // still there when the texture manager loads it.
    swftest::python("from PIL import Image\nImage.new('RGB', (10, 6), (0, 0, 255)).save('" + png + "')\n");
    // The key is the src text exactly as the HTML writes it. The movie exports nothing under this
    // name, so only the host can supply the image.
    host.files["blue"] = png;
    const std::string tags =
        R"({"tag": "DefineFont2", "id": 2, "name": "DejaVu Sans", "glyphs": [], "codes": []},
           {"tag": "DefineEditText", "id": 5, "bounds": [0, 3800, 0, 600], "font": 2, "height": 240,
            "color": [255, 255, 255, 255], "read_only": true},
           {"tag": "PlaceObject2", "character": 5, "depth": 1, "name": "f", "translate": [200, 200]})";
    swftest::PlayedMovie played(swftest::writeMovie(screenMovie(tags)), context);
    ASValue value;
    played.top->getMember("f", &value);
    ASObject* object = value.getObject();
    ASSERT_TRUE(object && object->isA(CLASS_EDIT_TEXT));
    const std::string html = R"(<img src="blue" width="0" height="6"><img src="missing" width="5" height="5">)";
    ASValue text;
    text.setString(html.c_str(), int32_t(html.size()));
    object->setMember("htmlText", text);
    played.root->setViewport(0, 0, kWidth, kHeight);
    played.root->setDisplayViewport(0, 0, kWidth, kHeight, 0);
    driver->beginScene();
    driver->setClearColor(quarra::color(0, 0, 0, 255));
    driver->clearBuffers(3);
    played.root->display();
    driver->endScene();
    if (handler) handler->resetState();
    const std::vector<uint8_t> drawn = readScreen();
    // The loop below indexes the picture directly, so a short read has to end the test here.
    ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight * 3));
    // With nothing before it the image's baseline is its own height down: it covers the field's
    // top left 10 x 6 pixels; the missing one leaves nothing.
    int blue = 0, other = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &drawn[(size_t(y) * kWidth + size_t(x)) * 3];
            // Columns 10 to 19 and rows 10 to 15, which is 10 x 6 = 60 pixels.
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 16;
            if (inside) blue += p[0] < 40 && p[1] < 40 && p[2] > 200;
            else other += p[0] > 40 || p[1] > 40 || p[2] > 40;
        }
    }
    // Exact counts are possible because the image sits on whole pixels at its own size, with no
    // glyphs around it. One missing or one stray pixel fails the test.
    EXPECT_EQ(blue, 60);
    EXPECT_EQ(other, 0);
}

} // namespace
