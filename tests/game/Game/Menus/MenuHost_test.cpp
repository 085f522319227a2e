// The menus' movie host over the game's services: the texts of the text manager by key (the
// second text; the first is not used), the language switched by its code, and sounds played and
// stopped through the sound manager.
#include "Game/Menus/MenuHost.h"

#include "Core/StandInCalls.h"
#include "Game/Persistence/TextManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MenuHost, StringsLanguagesAndSoundsGoToTheGamesServices) {
    SetLanguageChoicePending(false);
    SetForcedLanguageIndex(kNoLanguage);
    gametest::DeviceApplication app;
    ASSERT_TRUE(gametest::RunTool("text_pack.py", "write " + kztest::shellQuote(app.data()) + " -",
                                  R"({"languages": ["en", "fr"], "packs": [
        {"name": "front", "keys": ["start", "quit"], "texts": {"en": ["Start", "Quit"], "fr": ["Jouer", "Quitter"]}},
        {"name": "story", "keys": ["k0", "quit"], "texts": {"en": ["s0", "Away"], "fr": ["f0", "Partir"]}}]})"));
    TextManager texts;
    texts.SetLanguage(0);
    MenuHost host;
    struct Case {
        const char* first;
        const char* second;
        const char* expected;   // null: no text
    };
    const Case english[] = {
        {nullptr, "start", "Start"},
        // The first pack that has the key answers; the first text plays no part.
        {"story", "quit", "Quit"},
        {nullptr, "k0", "s0"},
        // Keys are kept lower-case: a capital never matches.
        {nullptr, "Start", nullptr},
        {nullptr, "missing", nullptr},
        {"front", nullptr, nullptr},
        {nullptr, "", nullptr},
    };
    for (const Case& c : english) {
        SCOPED_TRACE(std::string(c.second ? c.second : "(null)"));
        const char* text = host.getString(c.first, c.second);
        if (c.expected) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.expected);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
    // A language the texts have is made current; one they lack changes nothing. Both answer true.
    EXPECT_TRUE(host.setLanguage("fr"));
    EXPECT_EQ(texts.GetCurrentLanguage(), 1);
    EXPECT_STREQ(host.getString(nullptr, "start"), "Jouer");
    EXPECT_TRUE(host.setLanguage("xx"));
    EXPECT_EQ(texts.GetCurrentLanguage(), 1);
    EXPECT_TRUE(host.setLanguage("fr"));
    EXPECT_EQ(texts.GetCurrentLanguage(), 1);

    TakeStandInCalls();
    swfplayer::SoundRequest request;
    request.name = "click";
    request.volume = 0.5f;
    request.loop = 1;
    EXPECT_TRUE(host.playSound(request));
    EXPECT_FALSE(host.stopSound(request));
    // A request without a name plays nothing and still answers as the menus do.
    EXPECT_TRUE(host.playSound(swfplayer::SoundRequest{}));
    const std::vector<std::string> calls = TakeStandInCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("SoundManager::playEx click 0.500000 1.000000 1", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1], "sound stop click 0");
    // The game host's defaults stay for the rest.
    EXPECT_EQ(host.getKeyState(swfplayer::KeyStateRequest{}), 0);
    EXPECT_EQ(host.getInputFlags(), uint32_t(swfplayer::FlashMovieHost::FLASH_BUTTONS));
}

} // namespace
