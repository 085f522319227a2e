#pragma once
// The player's string: UTF-8 bytes, up to 14 of them held inline with no allocation (which
// covers nearly every member name), longer texts in a heap block of a multiple of 16 bytes.
// It caches a 24-bit case-insensitive hash of its text so that repeated lookups with the same
// name object cost no rehash.
#include <cstdint>

namespace swfplayer {

class SwfString {
public:
    static constexpr int32_t kInlineChars = 14;
    // Bits 0-23 of the flag word: the cached hash; this value means "not computed".
    static constexpr uint32_t kNoHash = 0xFFFFFF;
    // Bit 24: owned by a player's (or the process's) table of interned strings.
    static constexpr uint32_t kInternedBit = 1u << 24;

    SwfString();
    SwfString(const char* text);   // NOLINT: texts convert implicitly, as names do everywhere
    SwfString(const char* text, int32_t length);
    // Copies the characters and the hash (computed in the source first when it has none);
    // the copy is not interned.
    SwfString(const SwfString& other);
    SwfString(SwfString&& other) noexcept;
    ~SwfString();
    SwfString& operator=(const SwfString& other);
    SwfString& operator=(SwfString&& other) noexcept;
    SwfString& operator=(const char* text);

    const char* c_str() const { return isHeap() ? body_.heap.data : body_.local + 1; }
    // The text's length in bytes.
    int32_t length() const { return size() - 1; }
    // Length plus terminator.
    int32_t size() const { return isHeap() ? body_.heap.size : static_cast<uint8_t>(body_.local[0]); }
    bool empty() const { return length() == 0; }
    // The characters for writing (after a resize); the caller keeps the terminator.
    char* buffer() { invalidateHash(); return isHeap() ? body_.heap.data : body_.local + 1; }
    // Whether the text lives in a heap block, and that block's size.
    bool isHeap() const { return static_cast<uint8_t>(body_.local[0]) == kHeapMarker; }
    int32_t heapCapacity() const { return isHeap() ? body_.heap.capacity : 0; }

    // Makes the length n bytes, keeping the characters that fit and writing the terminator.
    // Does not touch the flag word.
    void resize(int32_t n);
    void assign(const char* text, int32_t length);
    void append(const char* text, int32_t length);
    void append(const char* text);
    void append(const SwfString& other) { append(other.c_str(), other.length()); }
    // Appends the UTF-8 bytes of one code point.
    void appendUtf8(uint32_t codepoint);
    // The UTF-8 encoding of a zero-terminated 16-bit text, unit by unit.
    void setUtf16(const uint16_t* text);

    // Characters, counted as decoded code points.
    int32_t utf8Length() const;
    // The code point at character index n, 0 when the text is shorter.
    uint32_t utf8CharAt(int32_t n) const;
    // Rebuild this string from source, every decoded code point through the C library's
    // upper- or lower-case mapping. Source may be this string.
    void toUpper(const SwfString& source);
    void toLower(const SwfString& source);
    // The characters of source from index start up to, not including, end (0 <= start <= end
    // <= its character count; out-of-range indices are clamped).
    void utf8Substring(const SwfString& source, int32_t start, int32_t end);

    // The 24-bit hash of the text with ASCII letters folded to lower case, cached when it is
    // not 0xFFFFFF (that value reads as "not computed" and is computed again on each use).
    uint32_t hash() const {
        const uint32_t cached = flags_ & kNoHash;
        return cached != kNoHash ? cached : computeHash();
    }
    // The hash as tables use it: sign-extended from 24 bits; -1 (kept for removed entries)
    // becomes -1 ^ 0x8000.
    int32_t tableHash() const {
        const int32_t extended = int32_t(hash() << 8) >> 8;
        return extended == -1 ? (-1 ^ 0x8000) : extended;
    }
    // The cached bits 0-23 as they stand (0xFFFFFF when not computed).
    uint32_t cachedHash() const { return flags_ & kNoHash; }

    bool isInterned() const { return (flags_ & kInternedBit) != 0; }
    void setInterned(bool on) { flags_ = on ? flags_ | kInternedBit : flags_ & ~kInternedBit; }
    // Bits 25-31 belong to the string's user; no string operation changes them.
    uint32_t userBits() const { return flags_ >> 25; }
    void setUserBits(uint32_t bits) { flags_ = (flags_ & 0x1FFFFFF) | (bits << 25); }

    bool equals(const SwfString& other) const;
    bool equals(const char* text) const;
    bool equalsNoCase(const SwfString& other) const;
    bool equalsNoCase(const char* text) const;
    bool operator==(const SwfString& other) const { return equals(other); }
    bool operator==(const char* text) const { return equals(text); }

    // The hash rule over any text (the same as hash() without caching).
    static uint32_t hashText(const char* text, int32_t length);

private:
    static constexpr uint8_t kHeapMarker = 255;
    static constexpr int32_t blockSizeFor(int32_t n) { return (n + 16) & ~15; }

    uint32_t computeHash() const;
    void invalidateHash() { flags_ = (flags_ & ~0x1FFFFFFu) | kNoHash; }
    void releaseHeap();

    struct Heap {
        uint8_t marker;
        int32_t size;
        int32_t capacity;
        char* data;
    };
    union Body {
        char local[16];
        Heap heap;
    } body_;
    mutable uint32_t flags_ = kNoHash;
};

} // namespace swfplayer
