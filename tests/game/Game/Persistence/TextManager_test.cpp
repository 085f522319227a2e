// The localised text manager over index and pack files written by tools/text_pack.py, whose
// convert command is the reference of the markup conversion.
#include "Game/Persistence/TextManager.h"

#include "Game/Persistence/PreferencesFile.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The loop variable is unsigned char because a plain char may be negative, and its shift would
// then index before digits. Byte 0xC3 gives 12 and 3, so "c3".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Each test writes its files with write() before it builds a TextManager, so the manager finds the
// index and packs in the application's data folder. Later steps swap single files under dat() to
// see what a manager reads again and what it keeps.
class Texts : public ::testing::Test {
protected:
    // Both settings go through free functions rather than a manager, so a value left by one test
    // could reach the next without this reset.
    Texts() {
        SetLanguageChoicePending(false);
        SetForcedLanguageIndex(kNoLanguage);
    }
    bool write(const std::string& json) {
        return gametest::RunTool("text_pack.py", "write " + kztest::shellQuote(app_.data()) + " -", json);
    }
    // A pack file is named by the lower-cased pack name and the language code, such as "menu.en";
    // the index is "str_info.bin".
    std::string dat(const std::string& name) const { return app_.data() + "/" + name; }

    gametest::DeviceApplication app_;
};

// Packs 2 and 3 share a name (and so a file).
const char* kPacks = R"({"languages": ["EN", "fr", "de"], "packs": [
    {"name": "Front", "keys": ["start", "Quit"], "texts": {"en": ["Start", "Quit"], "fr": ["Jouer", "Quitter"]}},
    {"name": "story", "keys": ["k0", "k1", "k2", "k3", "k4", "k5"],
     "texts": {"en": ["s0", "s1", "s2", "s3", "s4", "five"], "fr": ["f0", "f1", "f2", "f3", "f4", "cinq"],
               "de": ["d0", "d1", "d2", "d3", "d4", "fünf"]}},
    {"name": "menu", "keys": ["quit", "start"], "texts": {"en": ["Away", "Begin"]}},
    {"name": "Menu", "keys": ["start", "quit"], "texts": {"en": ["Go", "Leave"]}}]})";

// A text id holds the pack number above the low 12 bits and the key number within them: 0x1005 is
// pack 1, key 5, which is "k5" of "story" and reads "five".
TEST_F(Texts, IdsKeysPacksAndLanguages) {
    ASSERT_TRUE(write(kPacks));
    TextManager text;
    EXPECT_EQ(text.GetLanguages(), (std::vector<std::string>{"en", "fr", "de"}));
    ASSERT_EQ(text.GetPacks().size(), 4u);
    EXPECT_EQ(text.GetPacks()[0].name, "front") << "names and keys are lower-cased";
    EXPECT_EQ(text.GetPacks()[0].keys[1], "quit");

    // Before any language is current: "" and nothing is opened.
    EXPECT_STREQ(text.GetString(0x1005), "");
    EXPECT_FALSE(text.GetPacks()[1].loaded);
    EXPECT_EQ(text.GetLanguageIndex(), 0) << "the shell's readers see 0";
    EXPECT_EQ(text.GetCurrentLanguage(), -1);

    // Setting the index makes a language current without reading packs; the first GetString that
    // needs a pack loads it.
    text.SetLanguageIndex(0);
    EXPECT_STREQ(text.GetString(-1), "");
    EXPECT_FALSE(text.GetPacks()[1].loaded) << "id -1 loads nothing";
    EXPECT_STREQ(text.GetString(0x1005), "five");
    EXPECT_TRUE(text.GetPacks()[1].loaded);
    EXPECT_FALSE(text.GetPacks()[0].loaded) << "packs load when a text needs them";
    // Ids past either bound read "": 0x1006 is one past the six keys of pack 1, and 0x4000 is one
    // past the four packs.
    for (int32_t id : {0x1006, 0x4000, 0xF000, 0x10005, 0x7FFFFFFF}) EXPECT_STREQ(text.GetString(id), "") << std::hex << id;

    // The search compares exactly, while stored names and keys are lower case, so callers must
    // pass lower case.
    EXPECT_EQ(text.FindStringId("story", "k5"), 0x1005);
    EXPECT_EQ(text.FindStringId("story", "K5"), -1) << "a capital never matches";
    EXPECT_EQ(text.FindStringId("Story", "k5"), -1);
    // Both "menu" packs hold "start". The earlier one would give 0x2001, the later one has it as
    // key 0 and gives 0x3000.
    EXPECT_EQ(text.FindStringId("menu", "start"), 0x3000) << "the last pack of a name counts";
    EXPECT_EQ(text.FindStringId("menu", "nothing"), -1);
    EXPECT_STREQ(text.GetStringByName("menu", "quit"), "Leave");
    EXPECT_STREQ(text.GetStringByName("nothing", "quit"), "");

    // A missing pack file: the pack stays unloaded, reads "" and is tried again.
    ASSERT_EQ(std::remove(dat("menu.en").c_str()), 0);
    // A fresh manager is needed here, as the first has already loaded the pack and would not miss
    // the file.
    TextManager second;
    second.SetLanguageIndex(0);
    EXPECT_STREQ(second.GetString(0x2000), "");
    EXPECT_FALSE(second.GetPacks()[2].loaded);
    // The file is a 16-bit count of 1, a 16-bit length of 4 and the text, low bytes first. The
    // size is passed because the data holds zero bytes, and the literal is split because "B" would
    // otherwise continue the hex escape.
    ASSERT_TRUE(kztest::writeFile(dat("menu.en"), std::string("\x01\x00\x04\x00" "Back", 8)));
    EXPECT_STREQ(second.GetString(0x2000), "Back");

    // A language change loads every pack; a pack without a file keeps the previous texts.
    EXPECT_STREQ(second.GetString(0x0000), "Start");
    second.SetLanguage(1);
    second.SetLanguageIndex(1);
    EXPECT_STREQ(second.GetString(0x0000), "Jouer");
    EXPECT_STREQ(second.GetString(0x1005), "cinq");
    EXPECT_STREQ(second.GetString(0x2000), "Back") << "no menu.fr: the English text stays";
    EXPECT_STREQ(second.GetLanguageCode(), "fr");
    // SetLanguage of the current index does nothing, even with new files.
    ASSERT_TRUE(kztest::writeFile(dat("menu.fr"), std::string("\x01\x00\x03\x00" "Fin", 7)));
    second.SetLanguage(1);
    EXPECT_STREQ(second.GetString(0x2000), "Back");
    second.SetLanguage(2);
    EXPECT_STREQ(second.GetString(0x1005), "fünf");
    EXPECT_STREQ(second.GetLanguageCodeAt(9), "");

    // Languages.
    gametest::LogCapture log;
    EXPECT_EQ(second.FindLanguage("de"), 2);
    EXPECT_EQ(second.FindLanguage("xx"), kNoLanguage);
    EXPECT_TRUE(log.contains("no language xx")) << log.text();
    // Indices beyond the three languages of the index file are accepted, and the font follows from
    // the number alone: 5, 9 and 3 give three different fonts.
    second.SetLanguageIndex(5);
    EXPECT_STREQ(second.GetFontFileName(), "font_japanese.ttf");
    EXPECT_TRUE(second.IsJapanese());
    EXPECT_TRUE(TextManager::IsAsianLanguage(7));
    EXPECT_FALSE(TextManager::IsAsianLanguage(8));
    second.SetLanguageIndex(9);
    EXPECT_STREQ(second.GetFontFileName(), "font_russian.ttf");
    second.SetLanguageIndex(3);
    EXPECT_STREQ(second.GetFontFileName(), "font_latin.ttf");
}

TEST_F(Texts, SystemCodesMoneyAndFormatting) {
    ASSERT_TRUE(write(kPacks));
    TextManager text;
    struct Case {
        const char* code;
        int32_t index;
    };
    // Codes are matched whole, not by prefix: "pt" and "pt_PT" give 8, yet "pt-BR" below is
    // unlisted. The numbers don't depend on the languages packed by write().
    const Case cases[] = {{"en", 0}, {"fr", 1}, {"de", 2}, {"es", 3}, {"sp", 3}, {"it", 4}, {"ja", 5},
                          {"ko", 6}, {"zh", 7}, {"zh-Hans", 7}, {"zh-Hant", 7}, {"po", 8}, {"pt_PT", 8},
                          {"pt", 8}, {"ru", 9}};
    for (const Case& c : cases) EXPECT_EQ(text.LanguageFromCode(c.code, false), c.index) << c.code;
    EXPECT_FALSE(IsLanguageChoicePending());
    // An unlisted code: 0, and the player chooses when no preferences file exists.
    EXPECT_EQ(text.LanguageFromCode("pt-BR", false), 0);
    EXPECT_TRUE(IsLanguageChoicePending());
    // The flag is cleared by hand so that the next lookup can show it staying false once the file
    // exists.
    SetLanguageChoicePending(false);
    // One byte of content is enough, as the file's presence is what the lookup goes by.
    ASSERT_TRUE(kztest::writeFile(app_.documents() + "/" + GetPreferencesFileName(), "x"));
    EXPECT_EQ(text.LanguageFromCode("pt-BR", false), 0);
    EXPECT_FALSE(IsLanguageChoicePending());
    text.SetLanguageIndex(2);
    // With true as second argument, an unlisted code falls back to the current language, here 2,
    // instead of 0. A listed code still wins, as "fr" shows.
    EXPECT_EQ(text.LanguageFromCode("pt-BR", true), 2);
    EXPECT_EQ(text.LanguageFromCode("fr", true), 1);

    struct Money {
        int32_t amount;
        int32_t currency;
        const char* text;
    };
    // The rows cover the grouping edges: 999 takes no dot, 1000 is the first that does, 100000
    // keeps its zeros, and a minus sign stands before the first group. Currency 1 adds "R$",
    // currency 0 adds nothing.
    const Money money[] = {{1000, 1, "R$1.000"}, {999, 0, "999"}, {0, 0, "0"}, {0, 1, "R$0"}, {1234567, 0, "1.234.567"},
                           {2147483647, 1, "R$2.147.483.647"}, {100000, 0, "100.000"}, {-1500, 0, "-1.500"}};
    for (const Money& m : money) EXPECT_STREQ(TextManager::FormatMoney(m.amount, 0, m.currency), m.text) << m.amount;

    char buffer[256];
    EXPECT_EQ(TextManager::Format(buffer, "%s %d", "wave", 7), 6);
    EXPECT_STREQ(buffer, "wave 7");
    const std::string longText(600, 'x');
    // The 600 characters are cut to 255, which leaves the last of the 256 bytes for the
    // terminator.
    TextManager::Format(buffer, "%s", longText.c_str());
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
}

// Generated texts rich in markup and two-byte capitals: the manager's conversion (through its
// pack loading) equals the Python reference byte for byte, in French and in German.
TEST_F(Texts, MarkupConversionMatchesThePythonReference) {
    // The checks at the end of the test read these by position, so new texts belong after the
    // existing ones.
    std::vector<std::string> texts = {
        "Go !", "Go!", "!start", " !", "a  ;b", "x ?", "\\0yellow\\1 word", "back\\\\slash", "drop\\x this",
        "end\\", "\\", "pipe|here", "\xC3\x89t\xC3\xA9 \xC3\x80 \xC3\x87" "a", "\xC3\x94 \xC3\x9B \xC3\x81 \xC3\x84",
        "plain text", "", "\xC3\x89\\0\xC3\x88\\1 !",
    };
    // The standard fixes this generator's sequence for a given seed. Taking remainders instead of
    // using a distribution keeps the texts the same with any standard library.
    std::mt19937 random(201);
    // Single characters let sequences arise by chance, such as a lone backslash followed by "0".
    // The space is listed twice to come up more often before punctuation.
    const std::vector<std::string> pieces = {"\\", "?", "!", ";", "|", " ", " ", "a", "Z", "0", "1", "\\0", "\\1",
                                             "\xC3\x80", "\xC3\x89", "\xC3\xA9", "\xC3\x8B", "\xC3\x87", "\xC3\x94",
                                             "\xC3\x9B", "\xC3\x81", "\xE2\x82\xAC"};
    for (int i = 0; i < 400; ++i) {
        std::string t;
        // The last 20 texts start at 600 bytes so that conversion can push them over the size
        // limit: "\\0" grows from 2 bytes to a 22-byte font tag. The cut is then compared with the
        // reference too.
        const int length = i < 380 ? 1 + int(random() % 40) : 600 + int(random() % 300);
        while (int(t.size()) < length) t += pieces[random() % pieces.size()];
        texts.push_back(t);
    }
    // The same texts go out in two shapes, as {"hex": ...} objects for the write command and as
    // bare strings for convert. Hex spares them any JSON escaping of backslashes.
    std::string keys, list, hexList;
    for (size_t i = 0; i < texts.size(); ++i) {
        keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
        list += (i ? ",{\"hex\": \"" : "{\"hex\": \"") + hex(texts[i]) + "\"}";
        hexList += (i ? ",\"" : "\"") + hex(texts[i]) + "\"";
    }
    // There is a single pack, so a text's id equals its position in texts.
    ASSERT_TRUE(write(R"({"languages": ["en", "fr", "de"], "packs": [{"name": "gen", "keys": [)" + keys +
                      R"(], "texts": {"fr": [)" + list + "], \"de\": [" + list + "]}}]}"));
    TextManager text;
    for (int32_t language : {1, 2}) {
        std::string reference;
        ASSERT_TRUE(gametest::RunTool("text_pack.py", "convert -",
                                      "{\"language\": " + std::to_string(language) + ", \"texts\": [" + hexList + "]}",
                                      &reference));
        text.SetLanguage(language);
        text.SetLanguageIndex(language);
        // This string copies the layout of the tool's output, with a comma and a space between
        // items and a closing newline, because the two are compared as whole strings.
        std::string mine = "[";
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string converted = text.GetString(int32_t(i));
            EXPECT_LE(converted.size(), kMaxTextBytes);
            mine += (i ? ", \"" : "\"") + hex(converted) + "\"";
        }
        mine += "]\n";
        EXPECT_EQ(mine, reference) << "language " << language;
    }
    // The Part's cases, read back in French.
    EXPECT_STREQ(text.GetString(0), "Go&nbsp;!") << "German";
    text.SetLanguage(1);
    text.SetLanguageIndex(1);
    EXPECT_STREQ(text.GetString(0), "Go&nbsp;!");
    EXPECT_STREQ(text.GetString(1), "Go!");
    EXPECT_STREQ(text.GetString(2), "!start");
    EXPECT_STREQ(text.GetString(6), "<font color=\"#FFFF33\">yellow</font> word");
    EXPECT_STREQ(text.GetString(7), "back\\slash");
    EXPECT_STREQ(text.GetString(8), "drop this") << "a backslash goes with the byte after it";
    EXPECT_STREQ(text.GetString(9), "end");
    EXPECT_STREQ(text.GetString(11), "pipe\x11here");
    // The capitals É, À and Ç lose their accents while the small é is kept.
    EXPECT_STREQ(text.GetString(12), "Et\xC3\xA9 A Ca");
    EXPECT_STREQ(text.GetString(13), "O U \xC3\x81 \xC3\x84") << "only the table's capitals";
}

TEST_F(Texts, DamagedIndexAndPacksStayWithinTheirFiles) {
    gametest::LogCapture log;
    // A pack of more texts than keys, a text of 2000 bytes.
    const std::string longText(1500, 'a');
    // The pack has four texts but two keys, the second text being 1500 "a" and 500 "b". After the
    // cut to 1023 bytes no "b" is left, and id 2 reads "" although the file holds a third text.
    ASSERT_TRUE(write(R"({"languages": ["en"], "packs": [{"name": "p", "keys": ["a", "b"],
        "texts": {"en": ["one", ")" + longText + std::string(500, 'b') + R"(", "three", "four"]}}]})"));
    TextManager text;
    text.SetLanguageIndex(0);
    EXPECT_STREQ(text.GetString(0), "one");
    EXPECT_EQ(std::string(text.GetString(1)), std::string(1023, 'a'));
    EXPECT_STREQ(text.GetString(2), "");
    EXPECT_TRUE(log.contains("./p.en: 4 texts for 2 keys")) << log.text();
    EXPECT_EQ(log.count("texts longer than 1023 bytes were cut"), 1u);

    // Counts far beyond the bytes: an index claiming 65535 languages and packs.
    ASSERT_TRUE(kztest::writeFile(dat("str_info.bin"), std::string("\xFF\xFF\x02\x00" "en\xFF\xFF", 8)));
    TextManager damaged;
    // A language takes at least the two bytes of its length, so eight bytes can hold no more than
    // four.
    EXPECT_LE(damaged.GetLanguages().size(), 4u);
    EXPECT_LE(damaged.GetPacks().size(), 1u);

    // Mutations of a good index and pack.
    ASSERT_TRUE(write(kPacks));
    // The good files are read once, and each round damages fresh copies, so damage doesn't pile up
    // over the rounds.
    const std::vector<uint8_t> index = kztest::readFile(dat("str_info.bin"));
    const std::vector<uint8_t> pack = kztest::readFile(dat("story.fr"));
    std::mt19937 random(8201);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> a = index, b = pack;
        // Even rounds damage the index and odd rounds the pack; the other file is written back
        // intact.
        std::vector<uint8_t>& target = round % 2 ? b : a;
        // One to three edits are made. A cut at 0 empties the file and must end the loop, since
        // the next remainder would divide by zero.
        for (int e = 1 + int(random() % 3); e > 0 && !target.empty(); --e) {
            const size_t at = random() % target.size();
            if (random() % 3 == 0)
                target.resize(at);
            else
                target[at] = random() % 2 ? 0xFF : uint8_t(random());
        }
        ASSERT_TRUE(kztest::writeFile(dat("str_info.bin"), a.data(), a.size()));
        ASSERT_TRUE(kztest::writeFile(dat("story.fr"), b.data(), b.size()));
        TextManager t;
        // This adds up the least space the reported entries need: 2 bytes and the code per
        // language, 4 and the name per pack, 2 per key. The intact index gives 12 for its
        // languages and 58 for its packs, 70 in all.
        size_t bytes = 0;
        for (const std::string& code : t.GetLanguages()) bytes += 2 + code.size();
        for (const auto& p : t.GetPacks()) bytes += 4 + p.name.size() + p.keys.size() * 2;
        // Packs beyond the bytes read as empty; each is counted with the least it could take.
        EXPECT_LE(bytes, 3 * a.size() + 16) << round;
        t.SetLanguage(1);
        t.SetLanguageIndex(1);
        // With an intact index, id 0 is the one id here that has a key. The others have high key
        // numbers, which matter when damage has raised a key count.
        for (int32_t id = 0; id < 0x3010; id += 0x7F) EXPECT_LE(std::string(t.GetString(id)).size(), kMaxTextBytes);
    }
}

} // namespace
