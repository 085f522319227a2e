/*
 * Checks the host interface through which the Flash player reaches the game's files, fonts, log
 * and images. Files are written to a temporary application's data folder and read back through the
 * interface, first directly and then through a real player or player context. The host interface,
 * the player context and the kept textures outlast a single call, so the tests restore or release
 * what they changed.
 */
#include "Game/Flash/GameFlashHostInterface.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"

#include "kzf/io/FileStream.h"
#include "quarra/video/ITexture.h"

#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The player's host interface for the duration of a test.
struct Installed {
    // The initialiser reads the old interface before the body replaces it, and the destructor puts
    // it back even when an ASSERT leaves the test early.
    Installed() : previous(swfplayer::swf_get_host_interface()) {
        swfplayer::swf_set_host_interface(GameFlashHostInterface::GetInstance());
    }
    ~Installed() { swfplayer::swf_set_host_interface(previous); }
    swfplayer::FlashHostInterface* previous;
};

TEST(GameFlashHostInterface, MoviesFromTheDataFolderAsAbcFiles) {
    gametest::DeviceApplication app(0, 64, 64);
    GameFlashHostInterface* host = GameFlashHostInterface::GetInstance();
    // The two notes files differ in content, so the bytes read tell which was opened: asking for
    // notes.swf must give "abc bytes".
    ASSERT_TRUE(kztest::writeFile(app.data() + "/notes.abc", std::string("abc bytes")));
    ASSERT_TRUE(kztest::writeFile(app.data() + "/notes.swf", std::string("swf bytes")));
    ASSERT_TRUE(kztest::writeFile(app.data() + "/readme.txt", std::string("text")));
    struct Case {
        const char* path;
        const char* expected;   // null: not opened
    };
    // "notes.swf.bak" must stay closed: an interface that cut the name at ".swf" would wrongly
    // find notes.abc.
    for (const Case& c : {Case{"notes.swf", "abc bytes"}, Case{"readme.txt", "text"}, Case{"missing.swf", nullptr},
                          Case{"notes.swf.bak", nullptr}}) {
        std::unique_ptr<kzf::FileStream> file(host->openFile(c.path, "rb"));
        if (!c.expected) {
            EXPECT_EQ(file, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(file, nullptr) << c.path;
        // The zeroed buffer and the read of one byte less than its size keep the text terminated
        // for the string comparison.
        char text[32] = {};
        EXPECT_EQ(file->Read(text, sizeof text - 1), int32_t(std::strlen(c.expected))) << c.path;
        EXPECT_STREQ(text, c.expected);
    }

    // A player reads "menu.swf" as the movie in menu.abc.
    const std::string writer = std::string(kztest::python3()) + " " + kztest::sourceDir() + "/tools/movie_file.py";
    // Movie rectangles are in twips, 20 to the pixel, so 6400 gives the width of 320 checked
    // below.
    ASSERT_TRUE(kztest::writeFile(app.data() + "/spec.json", std::string(R"({"rect": [0, 6400, 0, 4800], "tags": [{"tag": "End"}]})")));
    ASSERT_EQ(kztest::run(writer + " write " + app.data() + "/spec.json " + app.data() + "/menu.abc"), 0);
    // Declared before the player, so it is destroyed after it and the interface stays in place for
    // the player's whole life.
    Installed installed;
    swfplayer::SwfPtr<swfplayer::SwfPlayer> player(new swfplayer::SwfPlayer());
    swfplayer::MovieDefinitionSub* movie = player->loadDefinition("menu.swf");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->getWidthPixels(), 320);
}

TEST(GameFlashHostInterface, FontsLogsAndImages) {
    gametest::DeviceApplication app(0, 64, 64);
    GameFlashHostInterface* host = GameFlashHostInterface::GetInstance();
    // Every font name gives the bundled DejaVu Sans.
    for (const char* name : {"Arial", "_sans", ""}) {
        swfplayer::FontFileRequest request;
        request.name = name;
        swfplayer::FontFileResult result;
        EXPECT_TRUE(host->findFontFile(request, &result)) << name;
        EXPECT_STREQ(result.path.c_str(), GameFlashHostInterface::kFontPath);
        request.bold = 1;
        EXPECT_TRUE(host->findFontFile(request, &result)) << name;
        EXPECT_STREQ(result.path.c_str(), GameFlashHostInterface::kBoldFontPath);
    }
    // The loop above compares paths alone; these two lines ask the shell whether files exist
    // there.
    EXPECT_EQ(kztest::run(std::string("test -f ") + GameFlashHostInterface::kFontPath), 0);
    EXPECT_EQ(kztest::run(std::string("test -f ") + GameFlashHostInterface::kBoldFontPath), 0);

    {
        gametest::LogCapture log;
        host->log(1, "error: no object at depth 4\n", nullptr);
        // "% d" is a valid printf conversion, so this text would come out garbled if the message
        // were used as a format string.
        host->log(0, "100% done\n", nullptr);
        EXPECT_TRUE(log.contains("error: no object at depth 4\n"));
        EXPECT_TRUE(log.contains("100% done\n"));
    }

    // Images load through the texture manager, which the interface keeps until released (the
    // null driver takes square textures only).
    ASSERT_EQ(kztest::run("convert -size 8x8 xc:red " + kztest::shellQuote(app.data() + "/pic.png")), 0);
    swfplayer::ImageSize size;
    quarra::ITexture* texture = host->loadImage("pic.png", &size);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(size.width, 8);
    EXPECT_EQ(size.height, 8);
    EXPECT_EQ(host->GetTextureCount(), 1u);
    // Gives up the caller's reference. The count is still 1 below, because the interface holds the
    // texture itself.
    texture->drop();
    // A failed load returns null and adds nothing to the kept textures.
    EXPECT_EQ(host->loadImage("missing.png", &size), nullptr);
    EXPECT_EQ(host->GetTextureCount(), 1u);
    host->ReleaseTextures();
    EXPECT_EQ(host->GetTextureCount(), 0u);
}

TEST(GameFlashHostInterface, RegularAndBoldDejaVuReachThePlayersFontProvider) {
    gametest::DeviceApplication app(0, 64, 64);
    // The context is shared, so an earlier one is cleared first; otherwise getOrCreate could
    // return it without this record's interface.
    swfplayer::PlayerContext::resetForTests();
    swfplayer::PlayerInitRecord record;
    record.hostInterface = GameFlashHostInterface::GetInstance();
    record.glyphTextureWidth = 512;
    record.glyphTextureHeight = 512;
    swfplayer::FreeTypeGlyphProvider* fonts = swfplayer::PlayerContext::getOrCreate(record)->getFontGlyphProvider();
    ASSERT_NE(fonts, nullptr);
    float rect[4] = {};
    float regular = 0, bold = 0;
    EXPECT_NE(fonts->getGlyph('A', "Arial", false, false, 24, rect, &regular), nullptr);
    EXPECT_NE(fonts->getGlyph('A', "Arial", true, false, 24, rect, &bold), nullptr);
    // DejaVu Sans Bold's A is the wider one.
    EXPECT_GT(bold, regular);
    // Bold must be a face of its own, not the regular one reused under the same name.
    EXPECT_NE(fonts->getFace("Arial", true, false), fonts->getFace("Arial", false, false));
    swfplayer::PlayerContext::resetForTests();
}

} // namespace
