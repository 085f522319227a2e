// The render handler drawing on Mesa: triangles, strips, colour transforms, bitmap quads and each
// blend technique over a fixed background, compared with tools/swf_raster_reference.py, which
// draws the same points, matrices and colours with numpy and the standard blend formulas (pixels
// within a pixel of an edge aside); line strips and the driver's state around a display.
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;
using quarra::RefPtr;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

std::string list(const float* v, size_t n) {
    std::ostringstream o;
    o << "[";
    for (size_t i = 0; i < n; ++i) o << (i ? ", " : "") << v[i];
    o << "]";
    return o.str();
}

std::string colorJson(SwfColor c) {
    std::ostringstream o;
    o << "[" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << "]";
    return o.str();
}

std::string matrixJson(const SwfMatrix& m) {
    const float v[6] = {m.a, m.b, m.tx, m.c, m.d, m.ty};
    return list(v, 6);
}

const char* modeName(int32_t mode) {
    switch (mode) {
    case SDM_MULTIPLY: return "multiply";
    case SDM_SCREEN: return "screen";
    case SDM_OVERLAY: return "overlay";
    default: return "normal";
    }
}

// An RGBA texture with its pixels, as the engine and the reference both get them.
struct TestTexture {
    RefPtr<quarra::ITexture> texture;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

class RenderHandlerGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        openScreen(kWidth, kHeight);
        if (HasFatalFailure()) return;
        PlayerInitRecord params;
        params.videoDriver = driver;
        handler.reset(static_cast<QuarraRenderHandler*>(createQuarraRenderHandler(params)));
        ASSERT_TRUE(handler);
        ASSERT_FALSE(host.logged("unsupported")) << host.text();
    }
    void TearDown() override {
        textures.clear();
        handler.reset();
        closeScreen();
    }

    void beginFrame(SwfColor background) {
        draws.clear();
        backgroundColor = background;
        driver->beginScene();
        driver->setClearColor(quarra::color(background.r, background.g, background.b, background.a));
        driver->clearBuffers(3);
        handler->beginDisplay(background, 0, 0, kWidth, kHeight, 0, kWidth * 20, 0, kHeight * 20);
    }
    // Ends the display and the frame; the screen, RGB, top row first.
    std::vector<uint8_t> endFrame() {
        handler->endDisplay();
        driver->endScene();
        return readScreen();
    }

    // A filled shape in twips through the matrix and the colour transform, in a blend mode;
    // with indices a list, else a strip or a list.
    void shape(int32_t mode, const std::vector<float>& points, bool strip, SwfColor color,
               const SwfMatrix& matrix = SwfMatrix(), const SwfCxform& cx = SwfCxform(),
               const std::vector<uint16_t>& indices = {}) {
        handler->setBlendMode(mode);
        handler->setMatrix(matrix);
        handler->setColorTransform(cx);
        handler->setFillColor(0, color);
        const int32_t n = int32_t(points.size() / 2);
        if (strip)
            handler->drawMeshStrip(points.data(), n);
        else if (!indices.empty())
            handler->drawTriangles(points.data(), nullptr, n, indices.data(), int32_t(indices.size()));
        else
            handler->drawTriangles(points.data(), nullptr, n, nullptr, 0);
        std::ostringstream o;
        o << R"({"kind": "triangles", "mode": ")" << modeName(mode) << R"(", "points": )"
          << list(points.data(), points.size()) << R"(, "primitive": ")" << (strip ? "strip" : "list")
          << R"(", "matrix": )" << matrixJson(matrix) << R"(, "color": )" << colorJson(color) << R"(, "cxform": [)";
        for (int i = 0; i < 4; ++i) o << (i ? ", " : "") << "[" << cx.m[i][0] << ", " << cx.m[i][1] << "]";
        o << "]";
        if (!indices.empty()) {
            o << R"(, "indices": [)";
            for (size_t i = 0; i < indices.size(); ++i) o << (i ? ", " : "") << indices[i];
            o << "]";
        }
        o << "}";
        draws.push_back(o.str());
    }
    // A rectangle (pixels) as a strip.
    void rect(int32_t mode, float x0, float y0, float x1, float y1, SwfColor color, const SwfCxform& cx = SwfCxform()) {
        shape(mode, {x0 * 20, y0 * 20, x1 * 20, y0 * 20, x0 * 20, y1 * 20, x1 * 20, y1 * 20}, true, color, SwfMatrix(),
              cx);
    }

    TestTexture& texture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        TestTexture t;
        quarra::STextureDesc desc;
        desc.PixelFormat = quarra::video::EPF_R8G8B8A8;
        desc.Width = w;
        desc.Height = h;
        t.texture = driver->createTexture("test bitmap", desc);
        EXPECT_TRUE(t.texture);
        auto* pixels = new uint8_t[rgba.size()];
        std::memcpy(pixels, rgba.data(), rgba.size());
        t.texture->setClientData(pixels, true, true);
        t.texture->setMinFilter(quarra::ETFT_LINEAR);
        t.texture->setMagFilter(quarra::ETFT_LINEAR);
        t.width = w;
        t.height = h;
        t.rgba = rgba;
        textures.push_back(std::make_unique<TestTexture>(std::move(t)));
        return *textures.back();
    }
    void bitmap(TestTexture& t, const SwfMatrix& matrix, const SwfRect& coords, const SwfRect& uv, SwfColor color) {
        BitmapInfoDesc desc;
        handler->describeTexture(t.texture.get(), &desc);
        SwfPtr<BitmapInfo> b(handler->createBitmapInfo(desc));
        handler->setBlendMode(0);
        handler->drawBitmap(matrix, b.get(), coords, uv, color);
        std::ostringstream o;
        o << R"({"kind": "bitmap", "mode": "normal", "matrix": )" << matrixJson(matrix) << R"(, "coords": )"
          << list(&coords.xmin, 4) << R"(, "uv": )" << list(&uv.xmin, 4) << R"(, "color": )" << colorJson(color)
          << R"(, "texture": {"width": )" << t.width << R"(, "height": )" << t.height << R"(, "rgba": [)";
        for (size_t i = 0; i < t.rgba.size(); ++i) o << (i ? "," : "") << int(t.rgba[i]);
        o << "]}}";
        draws.push_back(o.str());
    }

    // Every pixel the reference is certain of matches within the tolerance; returns how many
    // pixels were compared.
    int compareWithReference(const std::vector<uint8_t>& rgb, int tolerance = 3) {
        kztest::TempDir dir;
        std::ostringstream scene;
        scene << R"({"width": )" << kWidth << R"(, "height": )" << kHeight << R"(, "background": )"
              << colorJson(backgroundColor) << R"(, "draws": [)";
        for (size_t i = 0; i < draws.size(); ++i) scene << (i ? ",\n" : "") << draws[i];
        scene << "]}";
        kztest::writeFile(dir.file("scene.json"), scene.str());
        int status = -1;
        const std::string out = kztest::runOutput(std::string(kztest::python3()) + " " +
                                                      swftest::toolPath("swf_raster_reference.py") + " " +
                                                      dir.file("scene.json") + " " + dir.file("out.rgba") + " 2>&1",
                                                  &status);
        EXPECT_EQ(status, 0) << out;
        return compareWithReferencePixels(rgb, kztest::readFile(dir.file("out.rgba")), tolerance);
    }

    swftest::RecordingHost host;
    std::vector<std::unique_ptr<TestTexture>> textures;
    std::vector<std::string> draws;
    SwfColor backgroundColor;
};

} // namespace

TEST_F(RenderHandlerGL, SolidAndColourTransformedTrianglesAndStrips) {
    beginFrame({40, 60, 80, 255});
    rect(0, 4, 4, 30, 20, {230, 20, 20, 255});
    // Two strips in one batch, the second through a rotating, scaling matrix.
    SwfMatrix turned;
    turned.setScaleRotation(1.5f, 0.8f, 0.6f);
    turned.tx = 700;
    turned.ty = 300;
    shape(0, {0, 0, 400, 0, 0, 300, 400, 300}, true, {20, 200, 40, 255}, turned);
    // A list through a colour transform: red halved, green raised, alpha at 60 %.
    SwfCxform cx;
    cx.m[0][0] = 0.5f;
    cx.m[1][1] = 60;
    cx.m[3][0] = 0.6f;
    shape(0, {200, 600, 1000, 700, 300, 1200, 1300, 200, 1800, 300, 1500, 900}, false, {220, 100, 200, 255},
          SwfMatrix(), cx);
    // Indexed triangles: a quad from four points.
    shape(0, {1400, 800, 1850, 800, 1400, 1200, 1850, 1200}, false, {250, 250, 0, 200}, SwfMatrix(), SwfCxform(),
          {0, 1, 2, 1, 3, 2});
    EXPECT_GT(compareWithReference(endFrame()), 3000);
}

TEST_F(RenderHandlerGL, BitmapQuads) {
    // Four texels of four colours, one of them half transparent, drawn large so that most
    // pixels sample well inside a texel.
    TestTexture& t = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
    beginFrame({30, 30, 30, 255});
    SwfMatrix at;
    at.tx = 100;
    at.ty = 100;
    bitmap(t, at, SwfRect{0, 800, 0, 800}, SwfRect{0, 1, 0, 1}, {255, 255, 255, 255});
    // A tinted, scaled quad showing the texture's right half.
    SwfMatrix scaled;
    scaled.a = 2;
    scaled.tx = 1000;
    scaled.ty = 200;
    bitmap(t, scaled, SwfRect{0, 380, 0, 900}, SwfRect{0.5f, 1, 0, 1}, {255, 200, 100, 220});
    EXPECT_GT(compareWithReference(endFrame(), 4), 1000);
}

TEST_F(RenderHandlerGL, BitmapsOfAFreeHepMovieDrawnThroughTheirCharacters) {
    // Pictures by ImageMagick: a gradient, a half-transparent block and a speckled square,
    // written into a movie by FreeHEP's bitmap tags; the reference gets the pictures' own pixels.
    kztest::TempDir dir;
    const std::string pictures[3][2] = {
        {"a.png", "-size 12x8 gradient:'#ff4020-#2040ff' PNG24:"},
        {"b.png", "-size 8x8 xc:none -fill 'rgb(250,200,0)' -draw 'rectangle 0,0 3,7' PNG32:"},
        {"c.png", "-size 6x6 xc:'rgb(40,160,90)' -fill white -draw 'point 2,2' PNG24:"},
    };
    std::vector<std::vector<uint8_t>> rgba;
    for (const auto& [name, magick] : pictures) {
        ASSERT_EQ(kztest::run("/usr/bin/convert " + magick + dir.file(name) + " 2>/dev/null"), 0) << magick;
        ASSERT_EQ(kztest::run("/usr/bin/convert " + dir.file(name) + " -depth 8 rgba:" + dir.file(name + ".rgba")), 0);
        rgba.push_back(kztest::readFile(dir.file(name + ".rgba")));
    }
    const std::string cp = swftest::freehepClasspath();
    const std::string out = kztest::runOutput("javac -cp " + cp + " -d " + dir.path() + " " +
                                              swftest::toolPath("movies/MovieWriter.java") +
                                              " 2>&1 && java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp +
                                              " MovieWriter " + dir.path() + " 2>&1");
    ASSERT_FALSE(kztest::readFile(dir.file("bitmaps.swf")).empty()) << out;

    // The player's bitmaps come from this handler, and it draws them.
    struct Installed {
        explicit Installed(RenderHandler* handler) : previous(swf_get_render_handler()) { swf_set_render_handler(handler); }
        ~Installed() { swf_set_render_handler(previous); }
        RenderHandler* previous;
    } installed(handler.get());
    const uint32_t texturesBefore = driver->getTextureManager()->getTextureCount();
    swftest::PlayedMovie movie(kztest::readFile(dir.file("bitmaps.swf")));
    EXPECT_EQ(driver->getTextureManager()->getTextureCount(), texturesBefore) << "no texture before the first draw";

    struct Placed {
        float scale, tx, ty;   // pixels
        SwfCxform cx;
    };
    SwfCxform tint;
    tint.m[0][0] = 0.5f;
    tint.m[2][1] = -60;
    tint.m[3][0] = 0.75f;
    const Placed placed[3] = {{3, 4, 4, SwfCxform()}, {4, 50, 6, tint}, {5, 60, 30, SwfCxform()}};
    const uint32_t sizes[3][2] = {{12, 8}, {8, 8}, {6, 6}};
    beginFrame({30, 30, 30, 255});
    for (int id = 1; id <= 3; ++id) {
        BitmapCharacter* character = movie.definition->getBitmapCharacter(id);
        ASSERT_NE(character, nullptr) << id;
        ASSERT_EQ(character->getBitmapInfo()->getLogicalWidth(), int32_t(sizes[id - 1][0])) << id;
        const Placed& p = placed[id - 1];
        SwfPtr<DisplayCharacter> instance(character->createCharacterInstance(movie.top.get(), id));
        SwfMatrix m;
        m.a = m.d = p.scale;
        m.tx = p.tx * 20;
        m.ty = p.ty * 20;
        instance->setMatrix(m);
        instance->setColorTransform(p.cx);
        instance->display();
        std::ostringstream o;
        SwfRect bound;
        character->getBound(&bound);
        o << R"({"kind": "bitmap", "mode": "normal", "matrix": )" << matrixJson(m) << R"(, "coords": )"
          << list(&bound.xmin, 4) << R"(, "uv": [0, 1, 0, 1], "color": )"
          << colorJson(p.cx.transformColor(SwfColor{255, 255, 255, 255})) << R"(, "texture": {"width": )"
          << sizes[id - 1][0] << R"(, "height": )" << sizes[id - 1][1] << R"(, "rgba": [)";
        const std::vector<uint8_t>& t = rgba[id - 1];
        for (size_t i = 0; i < t.size(); ++i) o << (i ? "," : "") << int(t[i]);
        o << "]}}";
        draws.push_back(o.str());
    }
    EXPECT_GT(compareWithReference(endFrame(), 4), 1500);
    EXPECT_EQ(driver->getTextureManager()->getTextureCount(), texturesBefore + 3);
    // Unloading: the handler lets go of what it left bound, and the movie's bitmaps of theirs.
    handler->resetState();
    for (int i = 0; i < movie.definition->getBitmapInfoCount(); ++i) movie.definition->getBitmapInfo(i)->releaseResources();
    EXPECT_EQ(driver->getTextureManager()->getTextureCount(), texturesBefore);
}

TEST_F(RenderHandlerGL, AlphaBitmapsAreWhiteThroughTheirCoverage) {
    // A glyph's kind of bitmap: alpha bytes only, read as white of that coverage (the reference
    // gets the same texels as white RGBA). Drawn large, and tinted, after an RGBA bitmap whose
    // texels are taken as they are.
    const std::vector<uint8_t> alpha = {255, 0, 128, 40};
    BitmapInfoDesc desc;
    desc.kind = BitmapInfoDesc::Alpha;
    desc.width = desc.textureWidth = 2;
    desc.height = desc.textureHeight = 2;
    desc.alphaData = alpha.data();
    SwfPtr<BitmapInfo> b(handler->createBitmapInfo(desc));
    std::vector<uint8_t> white;
    for (uint8_t a : alpha)
        for (uint8_t v : {uint8_t(255), uint8_t(255), uint8_t(255), a}) white.push_back(v);
    TestTexture& rgba = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
    beginFrame({30, 60, 90, 255});
    SwfMatrix below;
    below.tx = 100;
    below.ty = 1000;
    bitmap(rgba, below, SwfRect{0, 400, 0, 200}, SwfRect{0, 1, 0, 1}, {255, 255, 255, 255});
    auto draw = [&](const SwfMatrix& at, const SwfRect& coords, SwfColor color) {
        handler->drawBitmap(at, b.get(), coords, SwfRect{0, 1, 0, 1}, color);
        std::ostringstream o;
        o << R"({"kind": "bitmap", "mode": "normal", "matrix": )" << matrixJson(at) << R"(, "coords": )"
          << list(&coords.xmin, 4) << R"(, "uv": [0, 1, 0, 1], "color": )" << colorJson(color)
          << R"(, "texture": {"width": 2, "height": 2, "rgba": [)";
        for (size_t i = 0; i < white.size(); ++i) o << (i ? "," : "") << int(white[i]);
        o << "]}}";
        draws.push_back(o.str());
    };
    SwfMatrix at;
    at.tx = 100;
    at.ty = 100;
    draw(at, SwfRect{0, 800, 0, 800}, {255, 255, 255, 255});
    at.tx = 1000;
    draw(at, SwfRect{0, 700, 0, 900}, {250, 120, 0, 200});
    EXPECT_GT(compareWithReference(endFrame(), 4), 1000);
}

TEST_F(RenderHandlerGL, EveryDisplayBlendsAsTheFirst) {
    // The display gives the driver's states back at its end; the next one, drawing with the same
    // material, must set its blending again.
    for (int display = 0; display < 3; ++display) {
        beginFrame({40, 60, 80, 255});
        rect(0, 4, 4, 60, 40, {230, 20, 20, 255});
        rect(0, 30, 20, 90, 60, {20, 200, 240, 120});
        const std::vector<uint8_t> rgb = endFrame();
        EXPECT_GT(compareWithReference(rgb), 2000) << "display " << display;
    }
}

TEST_F(RenderHandlerGL, EachTechniqueOverAFixedBackground) {
    struct Case {
        const char* name;
        int32_t mode;
        SwfCxform cx;
    };
    SwfCxform additive;
    additive.m[0][1] = 60;
    additive.m[1][1] = -40;
    additive.m[3][0] = 0.8f;
    const Case cases[] = {{"normal", 0, SwfCxform()},
                          {"multiply", SDM_MULTIPLY, SwfCxform()},
                          {"screen", SDM_SCREEN, SwfCxform()},
                          {"overlay", SDM_OVERLAY, SwfCxform()},
                          {"additive colour", 0, additive}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overlay blending reads the destination linearly: the background stays below half
        // brightness, where that is exact.
        beginFrame({60, 90, 110, 255});
        rect(0, 0, 0, 48, 64, {110, 40, 20, 255});
        // Each over both halves of the background and over nothing drawn in the technique.
        rect(c.mode, 20, 4, 76, 28, {200, 120, 60, 180}, c.cx);
        rect(c.mode, 20, 34, 76, 60, {40, 220, 250, 255}, c.cx);
        EXPECT_GT(compareWithReference(endFrame()), 3000);
    }
}

TEST_F(RenderHandlerGL, LineStripsAreDrawnAtOnceWithTheirWidth) {
    beginFrame({0, 0, 0, 255});
    handler->setMatrix(SwfMatrix());
    handler->setColorTransform(SwfCxform());
    handler->setLineColor({255, 200, 0, 255});
    handler->setLineWidth(60);  // three pixels at scale 1
    const float points[6] = {200, 410, 1600, 410, 1600, 1000};
    handler->drawLineStrip(points, 3);
    const std::vector<uint8_t> rgb = endFrame();
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
    auto at = [&](int x, int y) { return rgb.data() + 3 * (y * kWidth + x); };
    // Across the horizontal segment at x = 40: three lit rows round y = 20.5.
    int lit = 0;
    for (int y = 10; y < 30; ++y) lit += at(40, y)[0] > 128;
    EXPECT_EQ(lit, 3);
    EXPECT_EQ(at(40, 20)[0], 255);
    EXPECT_EQ(at(40, 20)[1], 200);
    // Down the vertical one at y = 40.
    lit = 0;
    for (int x = 70; x < 90; ++x) lit += at(x, 40)[1] > 100;
    EXPECT_EQ(lit, 3);
}

TEST_F(RenderHandlerGL, TheDriversStateAfterADisplayIsItsStateBefore) {
    driver->setBlendEnable(true);
    driver->setBlendFunc(quarra::EBLF_ONE, quarra::EBLF_ONE);
    driver->setDepthTestEnable(true);
    driver->setClearColor(quarra::color(1, 2, 3, 4));
    // Masks draw with a depth range and clear depth of their own.
    driver->setClearDepth(0.5f);
    driver->setDepthRange(0.2f, 0.8f);
    driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, true);
    const float view[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    driver->setTransform(quarra::ETS_VIEW, quarra::matrix4(view));
    quarra::IRenderTarget* target = driver->getCurrentRenderTarget();
    ASSERT_NE(target, nullptr);
    target->setViewport(quarra::rect(2, 3, 50, 40));
    quarra::SDriverRenderState before;
    driver->saveRenderState(before);
    const quarra::rect viewport = target->getViewport();

    handler->beginDisplay({0, 0, 0, 255}, 0, 0, kWidth, kHeight, 0, kWidth * 20, 0, kHeight * 20);
    EXPECT_EQ(driver->getOptions() & quarra::EVDO_DYNAMIC_BATCHING, 0u) << "the handler draws its own batches";
    EXPECT_EQ(target->getViewport(), quarra::rect(0, 0, kWidth, kHeight));
    handler->setFillColor(0, {255, 0, 0, 128});
    handler->setBlendMode(SDM_MULTIPLY);
    const float p[8] = {0, 0, 400, 0, 0, 400, 400, 400};
    handler->drawMeshStrip(p, 4);
    handler->setLineColor({0, 255, 0, 255});
    handler->setLineWidth(100);
    handler->drawLineStrip(p, 4);
    handler->setBlendMode(0);
    handler->endDisplay();

    quarra::SDriverRenderState after;
    driver->saveRenderState(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(driver->getClearDepth(), 0.5f);
    float nearValue = 0, farValue = 0;
    driver->getDepthRange(nearValue, farValue);
    EXPECT_EQ(nearValue, 0.2f);
    EXPECT_EQ(farValue, 0.8f);
    driver->setClearDepth(1.0f);
    driver->setDepthRange(0.0f, 1.0f);
    EXPECT_NE(driver->getOptions() & quarra::EVDO_DYNAMIC_BATCHING, 0u);
    EXPECT_EQ(target->getViewport(), viewport);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(driver->getTransform(quarra::ETS_VIEW)[i], view[i]) << i;
    EXPECT_TRUE(driver->getTransform(quarra::ETS_WORLD).getDefinitelyIdentityMatrix());
    driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
}
