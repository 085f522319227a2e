/*
 * Serves the game's texts from packs that are read whole and converted one text at a time. The
 * constructor reads the index of languages, packs and keys, then publishes the manager; pack files
 * are opened by a language change or by the first request for one of their texts. A request splits
 * the id into pack and entry, loads the pack if needed, and converts the raw bytes once, keeping
 * the result. Loading another file replaces a pack's raw bytes and discards its converted texts,
 * so pointers handed out earlier die with it.
 */
#include "Game/Persistence/TextManager.h"

#include "Game/Persistence/PreferencesFile.h"
#include "IO/DataStream/FileBufferStream.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/memory/Memory.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::atomic<TextManager*> g_instance{nullptr};
bool g_languageChoicePending = false;
// kNoLanguage is 10, one past the last language index, so it cannot be mistaken for index 0, which
// is English.
int32_t g_forcedLanguage = kNoLanguage;

// Every id that names nothing reads this.
const char kEmpty[] = "";

// Low byte first: 0x34 then 0x12 gives 0x1234. The first read has its own statement because the
// two operands of one expression have no fixed order.
uint16_t readU16(TableReader& r) {
    const uint16_t low = r.ReadByte();
    return uint16_t(low | uint16_t(r.ReadByte()) << 8);
}

// An unsigned 16-bit length and that many bytes (what the file holds of them).
void readShortString(TableReader& r, std::string& out) {
    const int64_t length = std::min<int64_t>(readU16(r), r.GetRemaining());
    out.resize(size_t(length));
    for (char& c : out) c = char(r.ReadByte());
}

// A count of things that take at least two bytes each, within what the file still holds.
int32_t readU16Count(TableReader& r) {
    // The count is read before the remaining bytes are asked for, so its own two bytes are not
    // included. A count of 500 with 10 bytes left becomes 5, which keeps a damaged count from
    // sizing a huge table.
    const int32_t count = readU16(r);
    return int32_t(std::min<int64_t>(count, r.GetRemaining() / 2));
}

// Changes only ASCII letters; the bytes of multi-byte UTF-8 characters are all above 'Z' or
// negative and pass through untouched.
void lowerCase(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

const char* const kOpenTag = "<font color=\"#FFFF33\">";
const char* const kCloseTag = "</font>";

struct SystemLanguage {
    const char* code;
    int32_t index;
};

// Codes are compared whole and case-sensitively, so spellings such as "pt_PT" and "zh-Hans" need
// entries of their own. The indices are the fixed ones that the font choice also relies on.
const SystemLanguage kSystemLanguages[] = {
    {"en", 0}, {"fr", 1}, {"de", 2}, {"es", 3}, {"sp", 3}, {"it", 4}, {"ja", 5}, {"ko", 6}, {"zh", 7},
    {"zh-Hans", 7}, {"zh-Hant", 7}, {"po", 8}, {"pt_PT", 8}, {"pt", 8}, {"ru", 9},
};

} // namespace

void SetLanguageChoicePending(bool pending) {
    g_languageChoicePending = pending;
}

bool IsLanguageChoicePending() {
    return g_languageChoicePending;
}

int32_t ForcedLanguageIndex() {
    return g_forcedLanguage;
}

void SetForcedLanguageIndex(int32_t index) {
    g_forcedLanguage = index;
}

// --- markup -------------------------------------------------------------------------------

size_t Utf8CutLength(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // Reading text[limit] is valid because the text is longer than limit. With limit 4 and "abc"
    // followed by C3 A9, byte 4 is a continuation byte, so n steps back to 3 and the split
    // character is left out whole.
    size_t n = limit;
    // Back to the start of the character that the limit falls in.
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

namespace {

size_t utf8Cut(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t n = limit;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

bool isSpecial(char c) {
    return c == '\\' || c == '?' || c == '!' || c == ';' || c == '|';
}

// Bit i set when byte i of the 16 at p is one of the five markup characters.
#if defined(__SSE2__)
struct SpecialMask {
    __m128i backslash = _mm_set1_epi8('\\'), question = _mm_set1_epi8('?'), bang = _mm_set1_epi8('!'),
            semicolon = _mm_set1_epi8(';'), bar = _mm_set1_epi8('|');
    unsigned operator()(const char* p) const {
        // Reads a full 16 bytes at any alignment, so the caller must have that many left.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, question)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, bang), _mm_cmpeq_epi8(v, semicolon))),
            _mm_cmpeq_epi8(v, bar));
        // A matching byte compares to 0xFF and the others to 0; taking each byte's top bit yields
        // one bit per byte, the lowest for p[0].
        return unsigned(_mm_movemask_epi8(hits));
    }
};
#else
struct SpecialMask {
    unsigned operator()(const char* p) const {
        unsigned mask = 0;
        for (int i = 0; i < 16; ++i)
            if (isSpecial(p[i])) mask |= 1u << i;
        return mask;
    }
};
#endif

// The converted text is written through a raw cursor into room made ahead in the vector.
class Writer {
public:
    // While a Writer lives, the vector is larger than the text in it and size_ is the true end.
    // Existing content stays in front, and new bytes go after it.
    explicit Writer(std::vector<char>& out, size_t expected) : out_(out), size_(out.size()) {
        out_.resize(size_ + expected);
    }
    // Trims the spare room. Until this has run, the vector's own size does not tell where the text
    // ends.
    ~Writer() { out_.resize(size_); }
    void Write(const char* bytes, size_t n) {
        Room(n);
        std::memcpy(out_.data() + size_, bytes, n);
        size_ += n;
    }
    void Put(char c) {
        Room(1);
        out_[size_++] = c;
    }
    size_t Size() const { return size_; }
    char Last() const { return out_[size_ - 1]; }
    void Drop() { --size_; }
    void Truncate(size_t size) { size_ = size; }
    const char* Data() const { return out_.data(); }

private:
    // Must come before each raw write. The resize may move the storage, so a pointer from Data()
    // does not outlive a later write.
    void Room(size_t n) {
        // The vector grows its storage geometrically; only the bytes asked for are cleared.
        if (size_ + n > out_.size()) out_.resize(size_ + n + 64);
    }
    std::vector<char>& out_;
    size_t size_;
};

} // namespace

// Copies plain runs in one piece and handles each markup character between them. The source must
// not lie inside out, whose storage can move while it grows.
bool AppendConvertedText(const char* text, size_t length, std::vector<char>& out) {
    const size_t start = out.size();
    bool cut = false;
    {
        // The 32 spare bytes cover a little growth from tags and "&nbsp;"; beyond that the writer
        // makes more room itself. The enclosing block ends the writer, and so trims the vector,
        // before the function returns.
        Writer w(out, length + 32);
        const SpecialMask specials;
        const char* p = text;
        const char* end = text + length;
        const char* copied = p;   // bytes before this are in the output
        while (p < end) {
            // The next markup character: whole blocks of sixteen first, then byte by byte.
            unsigned mask = 0;
            while (end - p >= 16 && (mask = specials(p)) == 0) p += 16;
            const char* special;
            if (mask) {
                // The lowest set bit is the first markup character: a mask of binary 1000 gives p
                // + 3. The builtin is undefined for zero, hence the test on mask.
                special = p + __builtin_ctz(mask);
            } else {
                // Fewer than 16 bytes are left here, too few for a block read, so they are tested
                // singly.
                special = p;
                while (special < end && !isSpecial(*special)) ++special;
            }
            w.Write(copied, size_t(special - copied));
            if (special == end) {
                copied = end;
                break;
            }
            const char c = *special;
            p = special + 1;
            switch (c) {
            case '!':
            case '?':
            case ';':
                // Looks back in the output, but not before start, so a space that ends earlier
                // content of the vector is left alone. Only one space is replaced: "Oui !" becomes
                // "Oui&nbsp;!", and of two spaces the first stays.
                if (w.Size() > start && w.Last() == ' ') {
                    w.Drop();
                    w.Write("&nbsp;", 6);
                }
                w.Put(c);
                break;
            case '|': w.Put(char(17)); break;
            default:   // the backslash
                // The byte after the backslash is consumed here, so it is not taken as markup
                // itself: in "\!" both bytes vanish. A backslash at the very end has no partner
                // and is dropped alone.
                if (p < end) {
                    const char next = *p++;
                    if (next == '\\')
                        w.Put('\\');
                    else if (next == '0')
                        w.Write(kOpenTag, std::strlen(kOpenTag));
                    else if (next == '1')
                        w.Write(kCloseTag, std::strlen(kCloseTag));
                }
                break;
            }
            copied = p;
        }
        const size_t converted = w.Size() - start;
        // The limit applies to the converted bytes of this call, since tags and "&nbsp;" make the
        // text longer than its source; what was in the vector before does not count.
        const size_t keep = utf8Cut(w.Data() + start, converted, kMaxTextBytes);
        cut = keep < converted;
        w.Truncate(start + keep);
    }
    return cut;
}

bool ConvertTextMarkup(const std::string& text, std::string& out) {
    std::vector<char> bytes;
    const bool cut = AppendConvertedText(text.data(), text.size(), bytes);
    out.assign(bytes.begin(), bytes.end());
    return cut;
}

// Works in place because the write position never passes the read position: each step writes one
// byte and reads one or two. No terminator is written, so the caller must use the returned length.
size_t StripCapitalAccents(char* text, size_t length) {
    // Nothing moves up to the first lead byte of the table's letters.
    const void* first = std::memchr(text, 0xC3, length);
    if (!first) return length;
    size_t to = size_t(static_cast<const char*>(first) - text);
    for (size_t i = to; i < length; ++i) {
        char plain = 0;
        // These capitals are the lead byte C3 and a second byte, so C3 89 followed by "t" becomes
        // "Et". A C3 as the last byte has no partner and is copied, as are letters not listed,
        // such as the small C3 A9.
        if (uint8_t(text[i]) == 0xC3 && i + 1 < length) {
            switch (uint8_t(text[i + 1])) {
            case 0x80: case 0x82: plain = 'A'; break;
            case 0x88: case 0x89: case 0x8A: case 0x8B: plain = 'E'; break;
            case 0x8E: case 0x8F: plain = 'I'; break;
            case 0x94: plain = 'O'; break;
            case 0x99: case 0x9B: plain = 'U'; break;
            case 0x87: plain = 'C'; break;
            default: break;
            }
        }
        if (plain) {
            text[to++] = plain;
            // Steps over the second byte of the replaced pair, in addition to the loop's own step.
            ++i;
        } else {
            text[to++] = text[i];
        }
    }
    return to;
}

void StripCapitalAccents(std::string& text) {
    text.resize(StripCapitalAccents(text.data(), text.size()));
}

void TextManager::TextPack::FileBlock::operator()(uint8_t* block) const {
    MemFree(block);
}

// --- the manager ---------------------------------------------------------------------------

TextManager::TextManager() {
    // The tables are filled before the pointer is published, so a thread that gets the instance
    // sees them complete.
    LoadIndex();
    g_instance.store(this, std::memory_order_release);
}

TextManager::~TextManager() {
    // Clears the pointer only if it still names this manager; one made later stays in place. The
    // exchange overwrites its expected value on failure, so it gets a local copy of this.
    TextManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

TextManager* TextManager::GetInstance() {
    return g_instance.load(std::memory_order_acquire);
}

// The file is a count of language codes, then a count of packs, each with its name, key count and
// keys. Reading it again empties every pack and marks it unloaded, but leaves the current language
// as it is.
int TextManager::LoadIndex() {
    TableReader r("str_info.bin", TableReader::Path::kWholeFile);
    languages_.resize(size_t(readU16Count(r)));
    for (std::string& code : languages_) {
        readShortString(r, code);
        lowerCase(code);
    }
    packs_.resize(size_t(readU16Count(r)));
    for (TextPack& pack : packs_) {
        pack.loaded = false;
        readShortString(r, pack.name);
        lowerCase(pack.name);
        pack.keys.resize(size_t(readU16Count(r)));
        for (std::string& key : pack.keys) {
            readShortString(r, key);
            lowerCase(key);
        }
        pack.file.reset();
        pack.fileLanguage = -1;
        pack.offsets.assign(pack.keys.size(), TextPack::kNoText);
        pack.lengths.assign(pack.keys.size(), 0);
        pack.texts.clear();
        pack.converted.assign(pack.keys.size(), 0);
    }
    return 1;
}

bool TextManager::LoadPack(int32_t language, int32_t pack) {
    if (language < 0 || language >= int32_t(languages_.size()) || pack < 0 || pack >= int32_t(packs_.size()))
        return false;
    TextPack& p = packs_[size_t(pack)];
    const std::string name = "./" + p.name + "." + languages_[size_t(language)];
    int32_t size = 0;
    // Read into a local block first: when the file does not open, the pack still has its old bytes
    // and texts.
    std::unique_ptr<uint8_t, TextPack::FileBlock> file(static_cast<uint8_t*>(LoadFileToMemory(name.c_str(), &size)));
    if (!file) return false;
    const uint8_t* bytes = file.get();
    auto u16 = [bytes](size_t at) { return uint16_t(bytes[at] | uint16_t(bytes[at + 1]) << 8); };

    // Where each text lies; a count or length beyond the file is cut to what it holds.
    const size_t keys = p.keys.size();
    // Each text takes at least its two length bytes, which bounds the count. A file shorter than
    // two bytes has no count and yields 0.
    const int32_t count = size >= 2 ? std::min<int32_t>(u16(0), (size - 2) / 2) : 0;
    if (count > int32_t(keys))
        kzf::Println("%s: %d texts for %d keys; the extra texts have no entry", name.c_str(), count, int(keys));
    std::vector<uint32_t> offsets(keys, TextPack::kNoText);
    std::vector<uint16_t> lengths(keys, 0);
    size_t at = 2;
    for (int32_t i = 0; i < count && at + 2 <= size_t(size) && size_t(i) < keys; ++i) {
        // The loop condition guarantees at + 2 <= size, so the subtraction cannot wrap. In a
        // 10-byte file, a length of 5 found at offset 7 is cut to 10 - 7 - 2 = 1.
        const size_t length = std::min<size_t>(u16(at), size_t(size) - at - 2);
        offsets[size_t(i)] = uint32_t(at + 2);
        lengths[size_t(i)] = uint16_t(length);
        at += 2 + length;
    }
    const int32_t stored = count < int32_t(keys) ? count : int32_t(keys);

    // Entries the new file has no text for keep the one they had.
    std::vector<std::string> texts;
    std::vector<uint8_t> converted(keys, 0);
    for (size_t i = size_t(std::max(stored, 0)); i < keys; ++i) {
        if (p.offsets[i] == TextPack::kNoText && !p.converted[i]) continue;
        if (texts.empty()) texts.resize(keys);
        // Must run before the new file moves in, because GetText may still convert from the old
        // block under the old language. The kept text is marked converted, so its missing offset
        // is never used.
        texts[i] = GetText(p, i);
        converted[i] = 1;
    }
    // Frees the old block. The tables describing it are swapped in the same stretch, since offsets
    // are only valid for the file they were made from.
    p.file = std::move(file);
    p.fileLanguage = language;
    p.offsets.swap(offsets);
    p.lengths.swap(lengths);
    p.texts.swap(texts);
    p.converted.swap(converted);
    p.loaded = true;
    return true;
}

// The caller must have checked that the entry has an offset; kNoText would point far outside the
// file.
void TextManager::Convert(TextPack& p, size_t entry) {
    if (p.texts.empty()) p.texts.resize(p.keys.size());
    const char* raw = reinterpret_cast<const char*>(p.file.get()) + p.offsets[entry];
    const size_t length = p.lengths[entry];
    // Cutting the raw text first bounds the conversion work. The conversion can lengthen the text
    // again, so it applies the same limit a second time, and either cut sets the flag.
    const size_t keep = utf8Cut(raw, length, kMaxTextBytes);
    std::vector<char> out;
    bool cut = keep < length;
    cut |= AppendConvertedText(raw, keep, out);
    size_t size = out.size();
    // Index 1 is French. Stripping comes after the cut and only shortens, so the limit still
    // holds.
    if (p.fileLanguage == 1) size = StripCapitalAccents(out.data(), size);
    p.texts[entry].assign(out.data(), size);
    p.converted[entry] = 1;
    if (cut && !p.cutLogged) {
        p.cutLogged = true;
        kzf::Println("./%s.%s: texts longer than %d bytes were cut", p.name.c_str(),
                     GetLanguageCodeAt(p.fileLanguage), int(kMaxTextBytes));
    }
}

const char* TextManager::GetText(TextPack& p, size_t entry) {
    if (entry >= p.keys.size()) return kEmpty;
    // Tested before the offset: a text kept from an earlier file is converted but has no offset in
    // the present one.
    if (p.converted[entry]) return p.texts[entry].c_str();
    if (p.offsets[entry] == TextPack::kNoText) return kEmpty;
    Convert(p, entry);
    return p.texts[entry].c_str();
}

const char* TextManager::GetString(int32_t id) {
    const int32_t language = GetCurrentLanguage();
    if (id < 0 || language < 0) return kEmpty;
    // Four bits of pack and twelve of entry: 0x2005 is entry 5 of pack 2.
    const int32_t pack = (id >> 12) & 0xF;
    const int32_t entry = id & 0xFFF;
    // Ids beyond 16 bits name nothing either.
    if ((id >> 16) != 0 || pack >= int32_t(packs_.size())) return kEmpty;
    TextPack& p = packs_[size_t(pack)];
    if (entry >= int32_t(p.keys.size())) return kEmpty;
    // When the file does not open, the pack stays unloaded, so the next request tries again and
    // this one gets "" or a kept text.
    if (!p.loaded) LoadPack(language, pack);
    return GetText(p, size_t(entry));
}

int32_t TextManager::FindStringId(const char* pack, const char* key) const {
    if (!pack || !key) return -1;
    int32_t found = -1;
    for (size_t i = 0; i < packs_.size(); ++i)
        if (packs_[i].name == pack) found = int32_t(i);
    if (found < 0) return -1;
    const std::vector<std::string>& keys = packs_[size_t(found)].keys;
    // Pack 2 and entry 5 give 0x2005, the form GetString takes apart.
    for (size_t e = 0; e < keys.size(); ++e)
        if (keys[e] == key) return int32_t(uint16_t((found << 12) | int32_t(e & 0xFFF)));
    return -1;
}

const char* TextManager::GetStringByName(const char* pack, const char* key) {
    // An absent name arrives as -1, which GetString answers with "".
    return GetString(FindStringId(pack, key));
}

int TextManager::SetLanguage(int32_t index) {
    if (index == GetCurrentLanguage()) return 0;
    if (index < 0 || index >= int32_t(languages_.size())) {
        kzf::Println("TextManager::SetLanguage: no language %d", index);
        return 0;
    }
    // The packs are loaded before the index is published. Failures are not reported here: a pack
    // whose file does not open keeps the texts it had.
    for (int32_t p = 0; p < int32_t(packs_.size()); ++p) LoadPack(index, p);
    current_.store(index, std::memory_order_release);
    return 0;
}

int TextManager::SetLanguageIndex(int32_t index) {
    // Packs already loaded keep their texts; only those loaded from now on follow the new index.
    current_.store(index, std::memory_order_release);
    return 1;
}

int TextManager::GetLanguageIndex() const {
    const int32_t index = GetCurrentLanguage();
    return index < 0 ? 0 : index;
}

const char* TextManager::GetLanguageCode() const {
    return GetLanguageCodeAt(GetCurrentLanguage());
}

const char* TextManager::GetLanguageCodeAt(int32_t index) const {
    return index >= 0 && index < int32_t(languages_.size()) ? languages_[size_t(index)].c_str() : kEmpty;
}

int32_t TextManager::FindLanguage(const char* code) const {
    if (languages_.empty()) return 0;
    for (size_t i = 0; i < languages_.size(); ++i)
        if (code && languages_[i] == code) return int32_t(i);
    kzf::Println("TextManager::FindLanguage: no language %s", code ? code : "(null)");
    return kNoLanguage;
}

const char* TextManager::GetFontFileName() const {
    switch (GetCurrentLanguage()) {
    case 5: return "font_japanese.ttf";
    case 6: return "font_korean.ttf";
    case 7: return "font_chinese.ttf";
    case 9: return "font_russian.ttf";
    default: return "font_latin.ttf";
    }
}

// A null code matches nothing and takes the fallback. The pending flag is only ever raised here;
// clearing it is up to others.
int32_t TextManager::LanguageFromCode(const char* code, bool keepCurrent) {
    for (const SystemLanguage& l : kSystemLanguages)
        if (code && std::strcmp(code, l.code) == 0) return l.index;
    if (keepCurrent) return GetLanguageIndex();
    if (!PreferencesFile::Exists(GetPreferencesFileName())) SetLanguageChoicePending(true);
    return 0;
}

const char* TextManager::FormatMoney(int32_t amount, int32_t, int32_t withCurrency) {
    static char buffer[64];
    char digits[16];
    // Widened to 64 bits so that the lowest 32-bit amount can be negated without overflow.
    const int64_t value = amount;
    const uint64_t magnitude = uint64_t(value < 0 ? -value : value);
    const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
    size_t at = 0;
    if (withCurrency == 1) {
        buffer[at++] = 'R';
        buffer[at++] = '$';
    }
    if (value < 0) buffer[at++] = '-';
    for (int i = 0; i < length; ++i) {
        // A dot goes in wherever a multiple of three digits is left: 1234567 becomes "1.234.567",
        // and -1500 with currency "R$-1.500".
        if (i > 0 && (length - i) % 3 == 0) buffer[at++] = '.';
        buffer[at++] = digits[i];
    }
    buffer[at] = '\0';
    return buffer;
}

int TextManager::Format(char* buffer, const char* format, ...) {
    if (!buffer || !format) return 0;
    va_list args;
    va_start(args, format);
    // Writes at most 255 characters and the terminator. The result is the full length the text
    // needed, so it can exceed what was stored, and is negative on a format error.
    const int n = std::vsnprintf(buffer, 256, format, args);
    va_end(args);
    return n;
}
