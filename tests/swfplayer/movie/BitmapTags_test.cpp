// Bitmap handles on the engine's texture manager (a recording driver), the bitmap tags that make
// them from movies written by tools/movie_file.py (pixels from PNG files ImageMagick makes), and
// the exports and imports that publish and take characters between movie files.
#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfImage.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/AssetTags.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/BitmapTags.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/SoundSample.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/swf/QuarraBitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/text/FontDefinition.h"

#include "quarra/video/CImage.h"
#include "quarra/video/IRenderTarget.h"

#include "../../Quarra/core/EngineTestSupport.h"
#include "RecordingLogger.h"
#include "SwfTestKit.h"
#include "TestSupport.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;
using quarra::RefPtr;

namespace {

// A target the null driver does not make: only its size matters here.
class TestTarget : public quarra::IRenderTarget {
public:
    // The size is copied from the texture, so a test can tell from a target's width which texture
    // it was made for.
    TestTarget(quarra::IVideoDriver* driver, quarra::ITexture* texture)
        : IRenderTarget(driver, int32_t(texture->getWidth()), int32_t(texture->getHeight()), -1) {}
    void bind() override {}
    void unbind() override {}
};

class TargetDriver : public texturetest::TextureDriver {
public:
    // A null texture gives a null target; otherwise the caller receives a new target of the
    // texture's size, and the two remaining arguments are ignored.
    RefPtr<quarra::IRenderTarget> createTextureRenderTarget(quarra::ITexture* texture, uint32_t, int32_t) override {
        return texture ? RefPtr<quarra::IRenderTarget>(new TestTarget(this, texture)) : nullptr;
    }
};

// The engine's bitmap handles without the rest of the engine render handler, installed for
// the process while it lives.
class HandleMaker : public RenderHandler {
public:
    // The handler in place before is remembered and put back by the destructor, so makers must be
    // destroyed in the reverse order of their construction.
    explicit HandleMaker(quarra::IVideoDriver* driver) : driver_(driver), previous_(swf_get_render_handler()) {
        swf_set_render_handler(this);
    }
    ~HandleMaker() override { swf_set_render_handler(previous_); }
    BitmapInfo* createBitmapInfo(const BitmapInfoDesc& desc) override { return new QuarraBitmapInfo(driver_, desc); }
    // Nothing is rendered. The arguments are stored so that a test can check the matrix,
    // rectangles and colour a character computed.
    void drawBitmap(const SwfMatrix& m, BitmapInfo* bitmap, const SwfRect& coords, const SwfRect& uv,
                    SwfColor color) override {
        drawn.push_back({m, bitmap, coords, uv, color});
    }
    struct Draw {
        SwfMatrix matrix;
        // Not a counted reference: it may be compared or followed only while the bitmap's owner is
        // alive.
        BitmapInfo* bitmap;
        SwfRect coords, uv;
        SwfColor color;
    };
    std::vector<Draw> drawn;

private:
    quarra::IVideoDriver* driver_;
    RenderHandler* previous_;
};

// A host that opens files as their paths stand and hands out one texture for every image
// name, reporting the image inside it as imageWidth x imageHeight.
class ImageHost : public swftest::RecordingHost {
public:
    // The size goes both ways: on entry it holds the bitmap's own size, on return the image's.
    // Without a texture only the path is recorded and null returned.
    quarra::ITexture* loadImage(const char* path, ImageSize* size) override {
        asked.push_back(path);
        if (!texture) return nullptr;
        asked.push_back(std::to_string(size->width) + "x" + std::to_string(size->height));
        size->width = imageWidth;
        size->height = imageHeight;
        // The caller gets a reference of its own and has to drop it; the host keeps the one in its
        // member.
        texture->grab();
        return texture.get();
    }
    RefPtr<quarra::ITexture> texture;
    int32_t imageWidth = 0, imageHeight = 0;
    std::vector<std::string> asked;
};

class BitmapTest : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so it matters: the driver needs
    // the engine, the handle maker needs the driver, and the player goes before all of them.
    kztest::ScopedEngine engine;
    RefPtr<TargetDriver> driver{new TargetDriver()};
    quarra::CTextureManager* textures = driver->getTextureManager();
    HandleMaker handles{driver.get()};
    ImageHost host;
    // The comma expression makes sure the standard members are set up before the player's
    // constructor runs.
    SwfPtr<SwfPlayer> player{(initStandardMembers(), new SwfPlayer())};

    // A movie of the tags (JSON) read into a new definition.
    SwfPtr<MovieDefImpl> read(const std::string& tags, int32_t skipBitmapData = 0) {
        registerTagLoaders();
        SwfPtr<MovieDefImpl> d(new MovieDefImpl(player.get(), skipBitmapData, 0));
        // The source is kept in the fixture until the test ends, so the bytes do not vanish while
        // the file opened on them may still be in use.
        sources.emplace_back(std::make_unique<swftest::MemorySource>(swftest::writeMovie(R"({"tags": [)" + tags + "]}")));
        d->read(sources.back()->open());
        return d;
    }
    // An ImageMagick image written as PNG24 (RGB) or PNG32 (RGBA).
    std::string png(const std::string& name, const std::string& magick, const std::string& format) {
        const std::string path = dir.file(name);
        // A failed conversion is reported but does not stop the test, since a fatal assertion
        // cannot be used in a function that returns a value. The format prefix on the path, not
        // the file extension, decides the PNG type.
        EXPECT_EQ(kztest::run("/usr/bin/convert " + magick + " " + format + ":" + path + " 2>/dev/null"), 0) << magick;
        return path;
    }
    // The cast holds because the installed handle maker creates no other kind of BitmapInfo.
    static QuarraBitmapInfo* engineHandle(BitmapInfo* info) { return static_cast<QuarraBitmapInfo*>(info); }
    // Copies the pixels that wait to become a texture, in memory order. A null handle and a handle
    // with no pending image both give an empty vector.
    static std::vector<uint8_t> pending(BitmapInfo* info) {
        quarra::CImage* image = info ? engineHandle(info)->getPendingImage() : nullptr;
        if (!image) return {};
        const auto* p = static_cast<const uint8_t*>(image->getData());
        return std::vector<uint8_t>(p, p + image->getDataSize());
    }

    kztest::TempDir dir;
    std::vector<std::unique_ptr<swftest::MemorySource>> sources;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // A fatal assertion leaves only this helper, so the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(kztest::writeFile(path, bytes.data(), bytes.size())) << path;
}

std::vector<uint8_t> repeat(std::vector<uint8_t> pixel, int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
}

// --- pixels --------------------------------------------------------------------------------------

TEST_F(BitmapTest, PixelsReachTheEngineImageAsAlphaRedGreenBlue) {
    const std::string grey = png("grey.png", "-size 3x2 xc:'rgb(10,20,30)'", "PNG24");
    const std::string half = png("half.png", "-size 2x2 xc:'rgba(0,0,255,0.5)'", "PNG32");
    struct Case {
        const char* name;
        std::function<SwfPtr<BitmapInfo>()> make;
        int32_t width, height;   // what getWidth and getHeight answer
        std::vector<uint8_t> bytes;
    };
    // The definition dies when the lambda returns. The counted pointer made before that keeps the
    // bitmap handle alive, and a missing character gives a null one, which the loop rejects.
    auto bitmap = [this](const std::string& tag) {
        SwfPtr<MovieDefImpl> d = read(tag);
        BitmapCharacter* c = d->getBitmapCharacter(1);
        return SwfPtr<BitmapInfo>(c ? c->getBitmapInfo() : nullptr);
    };
    // The empty bitmap stores one alpha byte per texel, so its 8 x 8 texture takes 64 bytes, of
    // which only the first is set.
    std::vector<uint8_t> corner(64, 0);
    corner[0] = 255;
    const Case cases[] = {
        {"format 3, two colours, rows of 4 index bytes",
         [&] {
             // The table size is stored as one less than the count, so 1 means two RGB entries,
             // red and green. Each row of three indexes is padded to four bytes: 00 01 00 gives
             // red, green, red, and 01 01 00 gives green, green, red.
             return bitmap(R"({"tag": "DefineBitsLossless", "id": 1, "format": 3, "width": 3, "height": 2,
                 "table_size": 1, "data": "ff000000ff00 00010000 01010000"})");
         },
         3, 2, {255, 255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0}},
        {"format 3 with RGBA entries and an index past the table",
         [&] {
             // A table size of 0 means one RGBA entry, 10 20 30 40, which comes out alpha first as
             // 40 10 20 30. Index 7 has no entry and must give a transparent zero pixel instead of
             // reading past the table.
             return bitmap(R"({"tag": "DefineBitsLossless2", "id": 1, "format": 3, "width": 2, "height": 1,
                 "table_size": 0, "data": "10203040 0007 0000"})");
         },
         2, 1, {0x40, 0x10, 0x20, 0x30, 0, 0, 0, 0}},
        {"format 4, 5-6-5 bytes 1F 00 and 00 F8",
         [&] {
             // Pixels are little-endian 16-bit words. 1F 00 is 0x001F, blue 31, and 31 shifted
             // left by 3 is 0xF8; 00 F8 is 0xF800, red 31, again 0xF8. The low bits are left at
             // zero, so full intensity is not 255.
             return bitmap(R"({"tag": "DefineBitsLossless", "id": 1, "format": 4, "width": 2, "height": 1,
                 "data": "1f0000f8"})");
         },
         2, 1, {255, 0, 0, 0xF8, 255, 0xF8, 0, 0}},
        {"format 4 in Lossless2 is opaque; odd widths pad rows",
         [&] {
             // One pixel takes two bytes, so two bytes of padding follow it in each row. E0 07 is
             // 0x07E0, green 63, and 63 shifted left by 2 is 0xFC. The second row must start at
             // byte 4 to read blue.
             return bitmap(R"({"tag": "DefineBitsLossless2", "id": 1, "format": 4, "width": 1, "height": 2,
                 "data": "e0070000 1f000000"})");
         },
         1, 2, {255, 0, 0xFC, 0, 255, 0, 0, 0xF8}},
        {"Lossless2 premultiplied (128, 64, 0, 128) and alpha 0",
         [&] {
             // The stored order is alpha, red, green, blue, with colours already multiplied by
             // alpha. Dividing back gives red 64 x 255 / 128 = 127.5, cut to 127, and blue 128 x
             // 255 / 128 = 255. An alpha of 0 cannot be divided by, so that pixel becomes all
             // zero.
             return bitmap(R"({"tag": "DefineBitsLossless2", "id": 1, "format": 5, "width": 2, "height": 1,
                 "data": "80400080 00090909"})");
         },
         2, 1, {128, 127, 0, 255, 0, 0, 0, 0}},
        {"RGB 3 x 2 from ImageMagick's PNG",
         [&] { return bitmap(R"({"tag": "DefineBitsLossless", "id": 1, "png": ")" + grey + R"("})"); }, 3, 2,
         repeat({255, 10, 20, 30}, 6)},
        {"Lossless2 from ImageMagick's half-transparent PNG",
         [&] { return bitmap(R"({"tag": "DefineBitsLossless2", "id": 1, "png": ")" + half + R"("})"); }, 2, 2,
         repeat({127, 0, 0, 255}, 4)},
        {"an RGBA image (10, 20, 30, 40)",
         [&] {
             SwfImageRgba* image = make_image_rgba(1, 1);
             image->setPixel(0, 0, 10, 20, 30, 40);
             SwfPtr<BitmapInfo> info(createBitmapInfoRgba(image));
             // The image is deleted before the loop reads the pixels, so the handle may not depend
             // on it after creation.
             delete image;
             return info;
         },
         1, 1, {40, 10, 20, 30}},
        {"the empty bitmap: 1 x 1 in an 8 x 8 texture, the first texel opaque",
         [&] { return SwfPtr<BitmapInfo>(createBitmapInfoEmpty(1, 1)); }, 8, 8, corner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfPtr<BitmapInfo> info = c.make();
        ASSERT_TRUE(info);
        // For the empty bitmap these answer 8 x 8, the texture's size, while the logical size
        // checked after the loop stays 1 x 1.
        EXPECT_EQ(info->getWidth(), c.width);
        EXPECT_EQ(info->getHeight(), c.height);
        EXPECT_EQ(pending(info.get()), c.bytes);
        EXPECT_FALSE(info->hasTexture()) << "textures come with the first draw";
    }
    SwfPtr<BitmapInfo> empty(createBitmapInfoEmpty(1, 1));
    EXPECT_EQ(empty->getLogicalWidth(), 1);
    EXPECT_EQ(host.text(), "");
}

TEST_F(BitmapTest, TexturesComeOnFirstUseAndGoWithTheirHandles) {
    // Later counts are compared with this one, so textures already registered do not matter.
    const uint32_t before = textures->getTextureCount();
    SwfImageRgb* image = make_image_rgb(4, 4);
    std::memset(image->data, 7, size_t(image->pitch) * 4);
    SwfPtr<BitmapInfo> rgb(createBitmapInfoRgb(image));
    delete image;
    SwfPtr<BitmapInfo> alpha(createBitmapInfoAlpha(16, 8, nullptr));
    // Making handles registers nothing, even for the alpha bitmap that was given no pixel data.
    EXPECT_EQ(textures->getTextureCount(), before);

    // First use makes and registers the texture, without mip levels, filtered Linear, and the
    // pending image goes.
    driver->setOption(quarra::EVDO_CREATE_MIPMAPS, true);
    quarra::ITexture* texture = rgb->ensureTexture();
    ASSERT_NE(texture, nullptr);
    // A second call must return the same texture rather than build and register another one.
    EXPECT_EQ(rgb->ensureTexture(), texture);
    EXPECT_EQ(textures->getTextureCount(), before + 1);
    EXPECT_EQ(texture->getMipCount(), 1u);
    EXPECT_TRUE(driver->getOptions() & quarra::EVDO_CREATE_MIPMAPS) << "the option comes back";
    EXPECT_EQ(texture->getMinFilter(), uint32_t(quarra::ETFT_LINEAR));
    EXPECT_EQ(engineHandle(rgb.get())->getPendingImage(), nullptr);
    EXPECT_TRUE(engineHandle(rgb.get())->isRegistered());

    // An updatable handle's texture is written through lock.
    alpha->setUpdatable();
    // Locking counts as a first use: it creates the texture, which brings the count to two above
    // the start.
    auto* pixels = static_cast<uint8_t*>(alpha->lock());
    ASSERT_NE(pixels, nullptr);
    pixels[0] = 9;
    alpha->unlock();
    EXPECT_EQ(alpha->getWidth(), 16);
    EXPECT_EQ(textures->getTextureCount(), before + 2);

    // setTexture lets the handle's own registration go first; a texture it was given stays
    // registered by its owner.
    RefPtr<quarra::ITexture> given = textures->addTexture(32, 16, "given", quarra::video::EPF_A8R8G8B8);
    // The given texture raises the count to three above the start. Taking it makes the handle
    // unregister its own, which brings the count back to two.
    rgb->setTexture(given.get());
    EXPECT_EQ(textures->getTextureCount(), before + 2);
    EXPECT_FALSE(engineHandle(rgb.get())->isRegistered());
    EXPECT_EQ(rgb->getWidth(), 32);
    // Releasing treats the two handles differently: the texture that alpha made is unregistered,
    // while the one given to rgb stays with the manager.
    rgb->releaseResources();
    alpha->releaseResources();
    EXPECT_EQ(textures->getTextureCount(), before + 1) << "only the given texture";
    EXPECT_FALSE(alpha->hasTexture());
    // The pending pixels went when the texture was made, so after a release the handle cannot
    // rebuild it and lock answers null.
    EXPECT_EQ(alpha->lock(), nullptr) << "nothing left to make a texture from";
}

TEST_F(BitmapTest, RenderTargetsAreTakenOnlyWithTheirTextures) {
    RefPtr<quarra::ITexture> texture = textures->addTexture(64, 64, "mine", quarra::video::EPF_R8G8B8A8);
    RefPtr<quarra::IRenderTarget> target(new TestTarget(driver.get(), texture.get()));
    // Counted after the test's own texture is registered, so any increase comes from a handle.
    const uint32_t before = textures->getTextureCount();

    BitmapInfoDesc both;
    both.kind = BitmapInfoDesc::RenderTarget;
    both.textureWidth = both.textureHeight = 64;
    both.renderTarget = target.get();
    both.texture = texture.get();
    // With target and texture both supplied the handle takes them as they are and registers
    // nothing new.
    SwfPtr<QuarraBitmapInfo> kept(static_cast<QuarraBitmapInfo*>(handles.createBitmapInfo(both)));
    EXPECT_EQ(kept->getRenderTarget(), target.get());
    EXPECT_EQ(kept->getTexture(), texture.get());

    BitmapInfoDesc targetOnly = both;
    targetOnly.texture = nullptr;
    // The width differs from the supplied target's 64, so a target 128 wide can only be one the
    // handle made itself.
    targetOnly.textureWidth = 128;
    SwfPtr<QuarraBitmapInfo> made(static_cast<QuarraBitmapInfo*>(handles.createBitmapInfo(targetOnly)));
    ASSERT_NE(made->getTexture(), nullptr);
    // A target without its texture is ignored, and the handle makes a matching pair of its own.
    EXPECT_NE(made->getRenderTarget(), target.get());
    ASSERT_NE(made->getRenderTarget(), nullptr);
    EXPECT_EQ(made->getRenderTarget()->getWidth(), 128);
    EXPECT_TRUE(made->getTexture()->isRenderTarget());
    EXPECT_EQ(made->getTexture()->getPixelFormat(), quarra::video::EPF_R8G8B8A8);
    EXPECT_EQ(textures->getTextureCount(), before + 1);
    // Dropping the handle that made its texture lowers the count again. Dropping the other leaves
    // the supplied texture registered, which is why the count returns to the starting value and
    // not below it.
    made = nullptr;
    kept = nullptr;
    EXPECT_EQ(textures->getTextureCount(), before) << "the made texture goes with its handle";
}

TEST_F(BitmapTest, ImageFilesOfTheOwnTagDecodeOnFirstUse) {
    const std::string file = png("wide.png", "-size 5x3 xc:orange", "PNG24");
    SwfPtr<MovieDefImpl> d = read(R"({"tag": "DefineBitmapFile", "id": 1, "width": 5, "height": 3, "png": ")" + file +
                                  R"(", "compressed": true},
        {"tag": "DefineBitmapFile", "id": 2, "width": 4, "height": 4, "data": "00112233445566778899"})");
    BitmapInfo* good = d->getBitmapCharacter(1)->getBitmapInfo();
    BitmapInfo* bad = d->getBitmapCharacter(2)->getBitmapInfo();
    // Reading the movie only stores the encoded file; decoding waits for the first request for a
    // texture.
    EXPECT_TRUE(engineHandle(good)->hasPendingEncoded());
    const uint32_t before = textures->getTextureCount();
    ASSERT_NE(good->ensureTexture(), nullptr);
    EXPECT_EQ(good->getWidth(), 5);
    EXPECT_EQ(good->getHeight(), 3);
    EXPECT_FALSE(engineHandle(good)->hasPendingEncoded());

    // Bytes no loader takes: no texture, nothing to lock, nothing drawn.
    {
        // The decoding failure is expected, so the engine's messages about it are caught here
        // instead of reaching the test output.
        kztest::ScopedLogger quiet;
        EXPECT_EQ(bad->lock(), nullptr);
    }
    EXPECT_FALSE(bad->hasTexture());
    // The encoded bytes are dropped after the failed attempt too, so later uses do not try to
    // decode them again.
    EXPECT_FALSE(engineHandle(bad)->hasPendingEncoded());
    // Only the good image added a texture; the failed one must not leave a registration behind.
    EXPECT_EQ(textures->getTextureCount(), before + 1);

    // Releasing every handle of the definition leaves no texture of it registered.
    for (int i = 0; i < d->getBitmapInfoCount(); ++i) d->getBitmapInfo(i)->releaseResources();
    EXPECT_EQ(textures->getTextureCount(), before);
}

// --- tags ---------------------------------------------------------------------------------------

TEST_F(BitmapTest, TagsWithoutDecodablePixelsGivePlaceholders) {
    const std::string jpeg = "swfplayer is not linked to jpeglib -- can't load jpeg image data!\n";
    const std::string jpeg3 = "swfplayer is not linked to jpeglib/zlib -- can't load jpeg/zipped image data!\n";
    struct Case {
        const char* name;
        std::string tags;
        // Passed on to the definition: 1 makes it keep a bitmap's size but not its pixels, without
        // any message.
        int32_t skipBitmapData;
        int32_t width, height;   // of the bitmap with id 1
        int32_t kind;
        // The whole log is compared, so an extra message fails the case just as a missing one
        // does.
        std::vector<std::string> log;
    };
    // Two cases carry raw bodies. In 0100051e000a00 the fields are id 1, format 5, width 0x1E = 30
    // and height 0x0A = 10, with no pixels after them. In the tag 200 body the length field reads
    // 256 while only two bytes follow. Sizes and lengths are checked before pixel memory is used:
    // 4000 x 4000 from 4 bytes is refused. The inflate results are zlib's own: -3 is a data error
    // and -5 means the input ran out.
    const Case cases[] = {
        {"DefineBitsJPEG2", R"({"tag": "DefineBitsJPEG2", "id": 1, "data": "ffd8ffd9"})", 0, 1, 1,
         BitmapInfoDesc::Alpha, {jpeg}},
        {"DefineBits after JPEGTables", R"({"tag": "JPEGTables", "data": "ffd8"}, {"tag": "DefineBits", "id": 1, "data": "ffd9"})",
         0, 1, 1, BitmapInfoDesc::Alpha, {jpeg}},
        {"DefineBitsJPEG3", R"({"tag": "DefineBitsJPEG3", "id": 1, "data": "ffd8ffd9"})", 0, 1, 1,
         BitmapInfoDesc::Alpha, {jpeg3}},
        {"JPEG in a movie that skips bitmap data", R"({"tag": "DefineBitsJPEG2", "id": 1, "data": "ffd8"})", 1, 1,
         1, BitmapInfoDesc::Alpha, {}},
        {"lossless without pixel data", R"({"code": 20, "body": "0100051e000a00", "long": true})", 0, 30, 10,
         BitmapInfoDesc::Alpha, {}},
        {"lossless in a movie that skips bitmap data",
         R"({"tag": "DefineBitsLossless", "id": 1, "format": 5, "width": 2, "height": 1, "data": "0001020300040506"})",
         1, 2, 1, BitmapInfoDesc::Alpha, {}},
        {"an unknown format", R"({"tag": "DefineBitsLossless", "id": 1, "format": 7, "width": 3, "height": 2, "data": "00"})",
         0, 3, 2, BitmapInfoDesc::Rgb, {}},
        {"a corrupt zlib stream, then a good bitmap",
         R"({"tag": "DefineBitsLossless2", "id": 1, "format": 5, "width": 2, "height": 2, "zdata": "789cffffffffffffffff"},
            {"tag": "DefineBitsLossless", "id": 2, "format": 4, "width": 1, "height": 1, "data": "1f000000"})",
         0, 2, 2, BitmapInfoDesc::Rgba, {"error: inflate_wrapper() inflate() returned -3\n"}},
        {"a stream cut short",
         R"({"tag": "DefineBitsLossless", "id": 1, "format": 4, "width": 2, "height": 1, "zdata": "789c"})", 0, 2, 1,
         BitmapInfoDesc::Rgb, {"error: inflate_wrapper() inflate() returned -5\n"}},
        {"more pixels than the tag's bytes could hold",
         R"({"tag": "DefineBitsLossless2", "id": 1, "format": 5, "width": 4000, "height": 4000, "zdata": "789c0300"})",
         0, 4000, 4000, BitmapInfoDesc::Alpha, {"bitmap 1: 4000 x 4000 pixels cannot come from 4 bytes\n"}},
        {"a tag 200 longer than its tag",
         R"({"code": 200, "body": "0100040004000000010000ffd8", "long": true})", 0, 4, 4, BitmapInfoDesc::Alpha,
         {"bitmap 1: 256 bytes of image data cannot come from 2 bytes\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host serves the whole test, so messages of the previous case have to go before the
        // exact comparison.
        host.lines.clear();
        SwfPtr<MovieDefImpl> d = read(c.tags, c.skipBitmapData);
        BitmapCharacter* character = d->getBitmapCharacter(1);
        // Even a tag without usable pixels defines its character, so that shapes referring to the
        // id still find a bitmap of the right size.
        ASSERT_NE(character, nullptr);
        BitmapInfo* info = character->getBitmapInfo();
        EXPECT_EQ(info->getKind(), c.kind);
        EXPECT_EQ(info->getLogicalWidth(), c.width);
        EXPECT_EQ(info->getLogicalHeight(), c.height);
        SwfRect bound;
        character->getBound(&bound);
        // Bounds are in twips, 20 to a pixel, so the 30 x 10 placeholder spans 600 x 200.
        EXPECT_EQ(bound.xmax, c.width * 20.0f);
        EXPECT_EQ(bound.ymax, c.height * 20.0f);
        EXPECT_EQ(host.lines, c.log);
        // The Rgb and Rgba kinds keep a pixel buffer of full size. Missing colours read as zero in
        // both, but an Rgb pixel has no stored alpha and is therefore opaque black, while an Rgba
        // one is fully transparent.
        if (c.kind != BitmapInfoDesc::Alpha) {
            // What did not arrive reads as zero.
            const uint8_t opaque = c.kind == BitmapInfoDesc::Rgb ? 255 : 0;
            EXPECT_EQ(pending(info), repeat({opaque, 0, 0, 0}, c.width * c.height));
        }
    }
    // Index 7 is the corrupt zlib case, the only one that defines a second bitmap. A case inserted
    // before it shifts the index.
    SwfPtr<MovieDefImpl> d = read(cases[7].tags);
    EXPECT_EQ(pending(d->getBitmapCharacter(2)->getBitmapInfo()), (std::vector<uint8_t>{255, 0, 0, 0xF8}))
        << "the tag loop goes on after the broken stream";
}

// The header word 0x323F holds code 200 in its upper bits (200 x 64 = 12800) and 63 in the lower
// six, which announces a 32-bit length, here 20. The body is id 7, width 2, height 3, a zero
// compression byte, the length 6 and six image bytes, 17 in all, and then the three extra bytes.
TEST_F(BitmapTest, AnUncompressedImageFileLeavesTheStreamRightAfterItsBytes) {
    // Tag 200 of 6 image bytes, followed by 3 more bytes the tag still holds.
    const std::vector<uint8_t> bytes = {0x3F, 0x32, 20, 0, 0, 0, 7, 0, 2, 0, 3, 0, 0, 6, 0, 0, 0,
                                        1,    2,    3,  4, 5, 6, 0xAA, 0xBB, 0xCC};
    swftest::MemorySource source(bytes);
    SwfFile* file = source.open();
    SwfPtr<MovieDefImpl> d(new MovieDefImpl(player.get(), 0, 0));
    {
        // The stream works on the file, so it gets a scope of its own and is gone before the file
        // is deleted below.
        SwfStream in(file, false);
        ASSERT_EQ(in.openTag(), 200);
        // The loader is called directly, not through the tag loop, so that the position can be
        // read before closeTag moves it.
        defineBitmapFileLoader(&in, 200, d.get());
        // Six header bytes and 17 body bytes make 23. Reading to the end of the tag instead of
        // obeying the length field would give 26.
        EXPECT_EQ(in.getPosition(), 23);
        in.closeTag();
    }
    delete file;
    BitmapInfo* info = d->getBitmapCharacter(7)->getBitmapInfo();
    EXPECT_EQ(info->getKind(), BitmapInfoDesc::Encoded);
    EXPECT_EQ(info->getLogicalWidth(), 2);
    EXPECT_EQ(info->getLogicalHeight(), 3);
}

TEST_F(BitmapTest, ABitmapCharacterDrawsItsRectangleInTheWorldColour) {
    // Bitmaps are not placed by the timeline (shapes fill with them): the instance is made here,
    // inside a clip that is itself moved and tinted.
    swftest::PlayedMovie played(swftest::writeMovie(R"({"tags": [
        {"tag": "DefineBitsLossless", "id": 1, "format": 4, "width": 2, "height": 3, "data": "1f0000f81f0000f81f0000f8"},
        {"tag": "ShowFrame"}]})"));
    BitmapCharacter* character = played.definition->getBitmapCharacter(1);
    ASSERT_NE(character, nullptr);
    // The character must answer to both its own class and the base class.
    EXPECT_TRUE(character->isA(DEF_BITMAP) && character->isA(DEF_CHARACTER));
    SwfMatrix clipMatrix;
    clipMatrix.tx = 60;
    played.top->setMatrix(clipMatrix);
    SwfCxform tint;
    // The first column of the colour transform multiplies and the second adds, so this halves red
    // for everything inside the clip.
    tint.m[0][0] = 0.5f;
    played.top->setColorTransform(tint);
    // The instance gets the clip as its parent, which is how the clip's matrix and tint reach its
    // drawing.
    SwfPtr<DisplayCharacter> instance(character->createCharacterInstance(played.top.get(), 1));
    ASSERT_TRUE(instance);
    SwfMatrix own;
    own.tx = 40;
    own.ty = 200;
    instance->setMatrix(own);
    SwfCxform add;
    add.m[0][1] = 10;
    instance->setColorTransform(add);
    instance->display();
    ASSERT_EQ(handles.drawn.size(), 1u);
    const HandleMaker::Draw& draw = handles.drawn[0];
    EXPECT_EQ(draw.bitmap, character->getBitmapInfo());
    // The offsets of clip and instance add up: 60 + 40 = 100. Only the instance moves vertically,
    // so ty stays 200.
    EXPECT_EQ(draw.matrix.tx, 100);
    EXPECT_EQ(draw.matrix.ty, 200);
    EXPECT_EQ(draw.matrix.a, 1);
    // The rectangle is the bitmap's size in twips: 2 x 20 = 40 by 3 x 20 = 60.
    EXPECT_EQ(draw.coords.xmax, 40);
    EXPECT_EQ(draw.coords.ymax, 60);
    EXPECT_EQ(draw.uv.xmax, 1);
    EXPECT_EQ(draw.uv.ymax, 1);
    // The instance's own addition comes first and the clip's factor second, 265 x 0.5 = 132.5, cut
    // to 132. The other order would give 255 x 0.5 + 10 = 137.5.
    EXPECT_EQ(draw.color.r, 132) << "(255 + 10) x 0.5";
    EXPECT_EQ(draw.color.g, 255);
    EXPECT_EQ(draw.color.a, 255);

    // The far edges count as inside: (40, 60) hits, while half a twip beyond either edge misses.
    const std::pair<float, float> inside[] = {{0, 0}, {40, 60}, {20, 30}};
    const std::pair<float, float> outside[] = {{40.5f, 10}, {-1, 10}, {10, 60.5f}};
    for (auto [x, y] : inside) EXPECT_TRUE(character->pointTestLocal(x, y)) << x << "," << y;
    for (auto [x, y] : outside) EXPECT_FALSE(character->pointTestLocal(x, y)) << x << "," << y;
}

// --- exports and imports -------------------------------------------------------------------------

TEST_F(BitmapTest, ExportsNameCharactersAndImportsTakeThemFromOtherMovies) {
    // The library: a bitmap, a sprite and a sound exported; it is read first (as the player
    // would read it for an import) so that a sound, which no tag here makes, can be added.
    const std::string library = dir.file("lib.swf");
    writeBytes(library, swftest::writeMovie(R"({"tags": [
        {"tag": "DefineBitsLossless", "id": 3, "format": 4, "width": 1, "height": 1, "data": "1f000000"},
        {"tag": "DefineSprite", "id": 4, "tags": [{"tag": "ShowFrame"}]},
        {"tag": "ExportAssets", "assets": [[3, "pic"], [4, "clip"], [99, "nothing"]]},
        {"tag": "ShowFrame"}]})"));
    writeBytes(dir.file("other.swf"), swftest::writeMovie(R"({"tags": [{"tag": "ShowFrame"}]})"));
    // Loading here puts the library in the player's cache, so the import below gets this same
    // definition, including the sound added to it by hand.
    MovieDefinitionSub* source = player->loadDefinition(library.c_str());
    ASSERT_NE(source, nullptr);
    // Id 99 names no character, so its export is reported and left out while the two before it
    // still take effect.
    EXPECT_EQ(host.lines, (std::vector<std::string>{"export error: don't know how to export resource 'nothing'\n"}));
    SwfPtr<SoundSample> sound(new SoundSample(player.get()));
    source->addSoundSample(9, sound.get());
    source->exportResource("snd", sound.get());
    // The export error has been checked; clearing it leaves only messages of the importing movie.
    host.lines.clear();

    // The importing movie: a font and a character of one id, a character under two names; its
    // imports name the library by a path relative to the base directory, then by another
    // library, then by the first path in other letter case.
    player->setBaseDirectory((dir.path() + "/main.swf").c_str());
    registerTagLoaders();
    // The definition is built by hand so that its font and characters are in place before the
    // ExportAssets tag looks them up.
    SwfPtr<MovieDefImpl> main(new MovieDefImpl(player.get(), 0, 0));
    SwfPtr<FontDefinition> font(new FontDefinition(player.get()));
    SwfPtr<SoundSample> character(new SoundSample(player.get()));
    main->addFont(5, font.get());
    main->addCharacter(5, character.get());
    // The same object is registered under a second id, which the tag then exports under two names.
    main->addCharacter(6, character.get());
    swftest::MemorySource bytes(swftest::writeMovie(R"({"tags": [
        {"tag": "ExportAssets", "assets": [[5, "shared"], [6, "first"], [6, "second"]]},
        {"tag": "ImportAssets", "url": "lib.swf", "assets": [[20, "pic"], [21, "snd"], [22, "clip"], [23, "unknown"]]},
        {"tag": "ImportAssets", "url": "other.swf", "assets": [[30, "none"]]},
        {"tag": "ImportAssets", "url": "LIB.swf", "assets": [[24, "PIC"]]},
        {"tag": "ImportAssets", "url": "missing.swf", "assets": [[25, "pic"]]},
        {"tag": "ShowFrame"}]})"));
    // Reading runs the tags in order, so exports and imports are complete when this returns and
    // everything below only inspects the result.
    main->read(bytes.open());

    BitmapCharacter* pic = source->getBitmapCharacter(3);
    struct Case {
        const char* what;
        bool found;
    };
    // The conditions are evaluated while the table is built; the loop only reports them. Imported
    // characters are compared by address, because an import shares the library's object and does
    // not copy it.
    const Case cases[] = {
        {"a font and a character of one id export the font", main->getExportedResource("shared") == font.get()},
        {"two names find one character",
         main->getExportedResource("first") == character.get() && main->getExportedResource("SECOND") == character.get()},
        {"the base-directory retry found the library", main->getCharacterDef(22) == source->getCharacterDef(4)},
        {"an imported bitmap is a character", main->getCharacterDef(20) == pic && main->getBitmapCharacter(20) == nullptr},
        {"an imported sound is a character",
         main->getCharacterDef(21) == sound.get() && main->getSoundSample(21) == nullptr},
        {"a name the library does not export is skipped", main->getCharacterDef(23) == nullptr},
        {"export names are compared without case", main->getCharacterDef(24) == pic},
        {"a library that does not open gives nothing", main->getCharacterDef(25) == nullptr},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.found) << c.what;
    // Collects the visited URLs in order. The string is copied, so the list does not depend on the
    // reference passed in.
    struct Visitor : ImportVisitor {
        void visit(const SwfString& url) override { urls.push_back(url.c_str()); }
        std::vector<std::string> urls;
    } visitor;
    main->visitImportedMovies(&visitor);
    // One entry per movie: "LIB.swf" differs from the first only in case and is not listed again,
    // and the movie that could not be opened is left out.
    EXPECT_EQ(visitor.urls, (std::vector<std::string>{"lib.swf", "other.swf"}));
    EXPECT_TRUE(host.logged("can't import movie from url missing.swf\n"));
    // A name that an opened library lacks is skipped silently, unlike a library that cannot be
    // opened.
    EXPECT_FALSE(host.logged("unknown"));
}

TEST_F(BitmapTest, AnExportedBitmapShowsTheHostsImageOfItsName) {
    host.texture = textures->addTexture(256, 256, "menu_icon", quarra::video::EPF_A8R8G8B8);
    host.imageWidth = 200;
    host.imageHeight = 100;
    // Taken before the movie is read, so that the difference later shows exactly which references
    // the bitmap kept.
    const int32_t references = host.texture->getReferenceCount();
    SwfPtr<MovieDefImpl> d = read(R"({"tag": "DefineBitsLossless", "id": 1, "format": 4, "width": 4, "height": 2,
        "data": "1f0000f81f0000f81f0000f81f0000f8"}, {"tag": "ExportAssets", "assets": [[1, "menu_icon"]]})");
    BitmapInfo* info = d->getBitmapCharacter(1)->getBitmapInfo();
    // The export name is what the host is asked for, along with the bitmap's own size of 4 x 2.
    EXPECT_EQ(host.asked, (std::vector<std::string>{"menu_icon", "4x2"}));
    EXPECT_EQ(info->ensureTexture(), host.texture.get());
    // The image fills only part of the texture: 200 / 256 = 0.78125 across and 100 / 256 =
    // 0.390625 down.
    EXPECT_FLOAT_EQ(info->getUScale(), 0.78125f);
    EXPECT_FLOAT_EQ(info->getVScale(), 0.390625f);
    // The logical size stays that of the tag, so the replacement does not change how large the
    // bitmap appears in the movie.
    EXPECT_EQ(info->getLogicalWidth(), 4);
    EXPECT_EQ(engineHandle(info)->getPendingImage(), nullptr) << "the tag's pixels are gone";
    // Two references were added on the way, the host's grab and the handle's own, and one was
    // released. A difference of 2 would be a leak.
    EXPECT_EQ(host.texture->getReferenceCount(), references + 1) << "the host's reference was released";

    // Drawn, the character shows only the image's share of the texture.
    SwfPtr<DisplayCharacter> instance(d->getBitmapCharacter(1)->createCharacterInstance(nullptr, 1));
    instance->display();
    ASSERT_EQ(handles.drawn.size(), 1u);
    EXPECT_FLOAT_EQ(handles.drawn[0].uv.xmax, 0.78125f);
    EXPECT_FLOAT_EQ(handles.drawn[0].uv.ymax, 0.390625f);

    // Without an image of that name the bitmap keeps its pixels.
    host.texture = nullptr;
    SwfPtr<MovieDefImpl> plain = read(R"({"tag": "DefineBitsLossless", "id": 1, "format": 4, "width": 1, "height": 1,
        "data": "1f000000"}, {"tag": "ExportAssets", "assets": [[1, "elsewhere"]]})");
    EXPECT_EQ(pending(plain->getBitmapCharacter(1)->getBitmapInfo()), (std::vector<uint8_t>{255, 0, 0, 0xF8}));
}

TEST_F(BitmapTest, MoviesThatImportFromEachOtherStop) {
    // Full paths are used in both files, so neither import relies on a base directory.
    const std::string a = dir.file("a.swf"), b = dir.file("b.swf");
    writeBytes(a, swftest::writeMovie(R"({"tags": [{"tag": "ImportAssets", "url": ")" + b +
                                             R"(", "assets": [[1, "x"]]}, {"tag": "ShowFrame"}]})"));
    writeBytes(b, swftest::writeMovie(R"({"tags": [{"tag": "ImportAssets", "url": ")" + a +
                                             R"(", "assets": [[1, "x"]]}, {"tag": "ShowFrame"}]})"));
    // Loading a asks for b, which asks for a again before either is finished. The nesting limit
    // ends the chain; only the import at that depth fails, and the outermost load still returns
    // its definition.
    EXPECT_NE(player->loadDefinition(a.c_str()), nullptr);
    EXPECT_TRUE(host.logged("imports nest too deep"));
}

} // namespace
