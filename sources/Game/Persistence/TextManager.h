#pragma once
// Every text the game shows: string packs listed by the index file "str_info.bin" with one text
// file per pack and language ("./<pack>.<language code>"), the current language, its font, and
// the formatting of amounts of money. Text ids are (pack << 12) | entry; a negative id is no
// text. Texts are UTF-8 with a little markup converted when a pack loads. The application makes
// one manager; game thread only, but for the current language index, which the shell reads on
// the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Language indices: 0 EN, 1 FR, 2 DE, 3 ES, 4 IT, 5 JA, 6 KO, 7 ZH, 8 PT, 9 RU.
constexpr int32_t kNoLanguage = 10;

// The longest text a pack holds, in bytes, after its conversion.
constexpr size_t kMaxTextBytes = 1023;

// Set when the system language is not supported and no preferences file exists yet: the
// start-up waits for the player to choose.
void SetLanguageChoicePending(bool pending);
bool IsLanguageChoicePending();
// The language given by the launch option "lang"; kNoLanguage when none.
int32_t ForcedLanguageIndex();
void SetForcedLanguageIndex(int32_t index);

// The markup of pack texts: a space before "!", "?" or ";" becomes "&nbsp;", "|" becomes the
// byte 17, "\\" one backslash, "\0" and "\1" open and close a yellow font tag, a backslash
// before anything else (or at the end) goes with that byte. The result is cut to at most
// kMaxTextBytes at the last whole UTF-8 character; true when it had to be cut.
bool ConvertTextMarkup(const std::string& text, std::string& out);
// The same appended to out (which the conversion may read back for the "&nbsp;" rule only
// from where it starts).
bool AppendConvertedText(const char* text, size_t length, std::vector<char>& out);
// French capitals with accents become plain capitals (two bytes to one), in place; the new
// length.
size_t StripCapitalAccents(char* text, size_t length);
void StripCapitalAccents(std::string& text);
// The longest prefix of at most limit bytes that ends on a whole UTF-8 character.
size_t Utf8CutLength(const std::string& text, size_t limit);

class TextManager {
public:
    // A pack keeps its file as read; each text is converted when it is first asked for.
    struct TextPack {
        struct FileBlock {
            void operator()(uint8_t* block) const;
        };
        static constexpr uint32_t kNoText = 0xFFFFFFFFu;

        bool loaded = false;
        std::string name;
        // The entries' keys in entry order.
        std::vector<std::string> keys;
        // The pack file of the texts, the language it is in, and per entry where its bytes
        // start in it (kNoText: none) and how many there are.
        std::unique_ptr<uint8_t, FileBlock> file;
        int32_t fileLanguage = -1;
        std::vector<uint32_t> offsets;
        std::vector<uint16_t> lengths;
        // The converted texts of the entries asked for so far (1 in converted).
        std::vector<std::string> texts;
        std::vector<uint8_t> converted;
        bool cutLogged = false;
    };

    // Reads the index. The text manager made last becomes the process's until it goes.
    TextManager();
    virtual ~TextManager();
    TextManager(const TextManager&) = delete;
    TextManager& operator=(const TextManager&) = delete;

    static TextManager* GetInstance();

    // Reads "str_info.bin": the language codes and the packs with their keys (lower-cased).
    // Counts are bounded by the bytes the file holds. Returns 1.
    int LoadIndex();
    // Reads a pack's texts for a language; false (texts kept) when the file does not open.
    bool LoadPack(int32_t language, int32_t pack);
    // The text of an id: "" for a negative id, an id outside the tables, or while no language
    // is current (nothing is opened then). Valid until the pack loads again.
    const char* GetString(int32_t id);
    // (pack << 12) | entry of a pack name and key (the last pack of that name, the first key);
    // -1 when absent. Names and keys are stored lower-case: a capital never matches.
    int32_t FindStringId(const char* pack, const char* key) const;
    const char* GetStringByName(const char* pack, const char* key);
    // Loads every pack for the language and makes it current; nothing for the current one.
    // Returns 0.
    int SetLanguage(int32_t index);
    // Makes the index current without loading. Returns 1.
    int SetLanguageIndex(int32_t index);
    // The current language, -1 while none is.
    int32_t GetCurrentLanguage() const { return current_.load(std::memory_order_acquire); }
    // The current language for the shell's readers (any thread): 0 while none is current.
    int GetLanguageIndex() const;
    const char* GetLanguageCode() const;
    const char* GetLanguageCodeAt(int32_t index) const;
    // The index of a listed code; 0 with no list; kNoLanguage (logged) for a code not listed.
    int32_t FindLanguage(const char* code) const;
    const char* GetFontFileName() const;
    static bool IsAsianLanguage(int32_t index) { return index >= 5 && index <= 7; }
    bool IsJapanese() const { return GetCurrentLanguage() == 5; }
    bool IsKorean() const { return GetCurrentLanguage() == 6; }
    bool IsChinese() const { return GetCurrentLanguage() == 7; }
    bool IsRussian() const { return GetCurrentLanguage() == 9; }
    // The language of a system code ("en", "pt_PT", "zh-Hant", ...). For a code not listed:
    // with keepCurrent the current language (0 while none), else 0, and the choice is left to
    // the player when no preferences file exists.
    int32_t LanguageFromCode(const char* code, bool keepCurrent);
    // Digits grouped by "." in threes, "R$" in front with the currency flag; a static buffer of
    // 64 bytes, overwritten by the next call.
    static const char* FormatMoney(int32_t amount, int32_t ignored, int32_t withCurrency);
    // printf into a buffer of at least 256 bytes.
    static int Format(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::vector<std::string>& GetLanguages() const { return languages_; }
    const std::vector<TextPack>& GetPacks() const { return packs_; }

private:
    std::vector<std::string> languages_;
    // The entry's text, converted on first use.
    const char* GetText(TextPack& pack, size_t entry);
    void Convert(TextPack& pack, size_t entry);

    std::vector<TextPack> packs_;
    // Written on the game thread, read by the shell on the main thread.
    std::atomic<int32_t> current_{-1};
};
