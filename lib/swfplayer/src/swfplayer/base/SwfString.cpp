/*
 * Keeps UTF-8 text inline or in a heap block; the first byte of the shared body tells which,
 * holding either the inline size of 1 to 15 or the marker 255. The methods assign, append and
 * setUtf16 call resize to choose the storage and length, then write the bytes and drop the cached
 * hash, which resize leaves alone. A refused allocation leaves the old length in place, so they
 * compare length() with the request before writing. Case mapping and substrings build a separate
 * string and move it in.
 */
#include "swfplayer/base/SwfString.h"

#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfUtf8.h"

#include <cstring>
#include <cwctype>

namespace swfplayer {

SwfString::SwfString() {
    std::memset(&body_, 0, sizeof body_);
    // The size counts the terminator, so 1 is the empty text.
    body_.local[0] = 1;
}

SwfString::SwfString(const char* text) : SwfString() {
    if (text) assign(text, int32_t(std::strlen(text)));
}

SwfString::SwfString(const char* text, int32_t length) : SwfString() {
    if (text && length > 0) assign(text, length);
}

SwfString::SwfString(const SwfString& other) : SwfString() {
    assign(other.c_str(), other.length());
    // The mask clears bits 0 to 24, which puts the source's hash in place and leaves the copy not
    // interned.
    flags_ = (flags_ & ~0x1FFFFFFu) | other.hash();
}

SwfString::SwfString(SwfString&& other) noexcept : body_(other.body_), flags_(other.flags_ & ~kInternedBit) {
    // The heap block moves with the body; the source is left empty and inline.
    std::memset(&other.body_, 0, sizeof other.body_);
    // An all-zero body would read as size 0 and so length -1; size 1 makes the source a valid
    // empty string.
    other.body_.local[0] = 1;
    other.invalidateHash();
}

SwfString::~SwfString() {
    releaseHeap();
}

SwfString& SwfString::operator=(const SwfString& other) {
    if (this == &other) return *this;
    uint32_t h = other.hash();
    assign(other.c_str(), other.length());
    flags_ = (flags_ & ~0x1FFFFFFu) | h;
    return *this;
}

SwfString& SwfString::operator=(SwfString&& other) noexcept {
    if (this == &other) return *this;
    releaseHeap();
    body_ = other.body_;
    // This string keeps its own user bits 25 to 31, takes the source's cached hash and loses the
    // interned bit, unlike move construction, which takes the source's user bits as well.
    flags_ = (flags_ & ~0x1FFFFFFu) | (other.flags_ & kNoHash);
    std::memset(&other.body_, 0, sizeof other.body_);
    other.body_.local[0] = 1;
    other.invalidateHash();
    return *this;
}

SwfString& SwfString::operator=(const char* text) {
    if (!text) text = "";
    // The text may lie inside this string: copy it aside first.
    if (text >= c_str() && text <= c_str() + length()) {
        SwfString copy(text);
        return *this = static_cast<SwfString&&>(copy);
    }
    assign(text, int32_t(std::strlen(text)));
    return *this;
}

void SwfString::releaseHeap() {
    if (isHeap()) {
        swf_free(body_.heap.data);
        // Clearing the marker along with the pointer keeps a later release from freeing the block
        // twice.
        std::memset(&body_, 0, sizeof body_);
        body_.local[0] = 1;
    }
}

void SwfString::resize(int32_t n) {
    if (n < 0) n = 0;
    if (n == length()) return;
    if (!isHeap()) {
        if (n <= kInlineChars) {
            body_.local[0] = char(n + 1);
            body_.local[1 + n] = 0;
            return;
        }
        // The block has room for the terminator: n = 15 gives 16 bytes, n = 16 gives 32.
        int32_t capacity = blockSizeFor(n);
        char* block = static_cast<char*>(swf_malloc(size_t(capacity)));
        if (!block) return;
        std::memset(block, 0, size_t(capacity));
        // The inline bytes must be copied out before the heap fields are set, because both share
        // the same storage.
        std::memcpy(block, body_.local + 1, size_t(kInlineChars + 1));
        body_.heap.marker = kHeapMarker;
        body_.heap.size = n + 1;
        body_.heap.capacity = capacity;
        body_.heap.data = block;
        return;
    }
    if (n <= kInlineChars) {
        // The pointer is saved first, since copying into the inline bytes overwrites the heap
        // fields. Blocks hold at least 16 bytes, so reading 15 stays inside.
        char* block = body_.heap.data;
        std::memcpy(body_.local + 1, block, size_t(kInlineChars + 1));
        body_.local[0] = char(n + 1);
        body_.local[1 + n] = 0;
        swf_free(block);
        return;
    }
    int32_t capacity = blockSizeFor(n);
    // Lengths that round to the same block size reuse the block: going from 20 to 30 bytes stays
    // at 32.
    if (capacity != body_.heap.capacity) {
        int32_t old = body_.heap.capacity;
        char* block = static_cast<char*>(swf_realloc(body_.heap.data, size_t(capacity), size_t(old)));
        if (!block) return;
        if (capacity > old) std::memset(block + old, 0, size_t(capacity - old));
        body_.heap.data = block;
        body_.heap.capacity = capacity;
    }
    body_.heap.size = n + 1;
    body_.heap.data[n] = 0;
}

void SwfString::assign(const char* text, int32_t length) {
    if (length < 0) length = 0;
    // A text inside this string's own storage would move under a resize.
    const char* own = c_str();
    if (text && text >= own && text < own + size()) {
        // The copy holds the text while this string's storage is replaced, and the move then takes
        // over the copy's body.
        SwfString copy(text, length);
        *this = static_cast<SwfString&&>(copy);
        return;
    }
    resize(length);
    if (this->length() != length) return;   // memory refused: keep what there is
    char* out = isHeap() ? body_.heap.data : body_.local + 1;
    if (length > 0) std::memcpy(out, text, size_t(length));
    out[length] = 0;
    invalidateHash();
}

void SwfString::append(const char* text, int32_t count) {
    if (!text || count <= 0) return;
    const char* own = c_str();
    // Resizing may move or free the storage the text points into, so a piece of this string is
    // copied before it is appended.
    if (text >= own && text < own + size()) {
        SwfString copy(text, count);
        append(copy.c_str(), copy.length());
        return;
    }
    int32_t old = length();
    resize(old + count);
    if (length() != old + count) return;
    char* out = isHeap() ? body_.heap.data : body_.local + 1;
    std::memcpy(out + old, text, size_t(count));
    out[old + count] = 0;
    invalidateHash();
}

void SwfString::append(const char* text) {
    if (text) append(text, int32_t(std::strlen(text)));
}

void SwfString::appendUtf8(uint32_t codepoint) {
    char scratch[7];
    int32_t n = 0;
    swf_utf8_encode(scratch, &n, codepoint);
    append(scratch, n);
    invalidateHash();
}

void SwfString::setUtf16(const uint16_t* text) {
    if (!text) {
        assign("", 0);
        return;
    }
    // Two passes: the first adds up the encoded bytes, the second writes them after a single
    // resize. For "ab" the total is 3, the length becomes 2, and encoding the final zero unit
    // writes the terminator.
    int32_t total = 0;
    for (const uint16_t* p = text;; ++p) {
        total += swf_utf8_encoded_length(*p);
        if (*p == 0) break;
    }
    // The sum counts the terminator's byte too.
    resize(total - 1);
    if (length() != total - 1) return;
    char* out = isHeap() ? body_.heap.data : body_.local + 1;
    int32_t position = 0;
    for (const uint16_t* p = text;; ++p) {
        swf_utf8_encode(out, &position, *p);
        if (*p == 0) break;
    }
    invalidateHash();
}

int32_t SwfString::utf8Length() const {
    return swf_utf8_length(c_str(), length());
}

uint32_t SwfString::utf8CharAt(int32_t n) const {
    if (n < 0) return 0;
    // Characters vary in byte width, so each call decodes from the start and its cost grows with
    // n. A zero code point or a cursor that does not move ends the walk.
    const char* cursor = c_str();
    for (int32_t i = 0;; ++i) {
        const char* before = cursor;
        uint32_t cp = swf_utf8_decode_next(&cursor);
        if (cp == 0 || cursor == before) return 0;
        if (i == n) return cp;
    }
}

namespace {

// Rebuilds a string from another's code points through a case mapping.
template <typename Map>
SwfString mapCodepoints(const SwfString& source, Map map) {
    // Collecting into a separate string keeps the source intact while it is read, even when it is
    // also the destination. Each result is encoded afresh, so the byte length may change.
    SwfString out;
    const char* cursor = source.c_str();
    for (;;) {
        const char* before = cursor;
        uint32_t cp = swf_utf8_decode_next(&cursor);
        if (cp == 0 || cursor == before) break;
        out.appendUtf8(map(cp));
    }
    return out;
}

} // namespace

void SwfString::toUpper(const SwfString& source) {
    *this = mapCodepoints(source, [](uint32_t cp) { return uint32_t(std::towupper(wint_t(cp))); });
}

void SwfString::toLower(const SwfString& source) {
    *this = mapCodepoints(source, [](uint32_t cp) { return uint32_t(std::towlower(wint_t(cp))); });
}

void SwfString::utf8Substring(const SwfString& source, int32_t start, int32_t end) {
    if (start < 0) start = 0;
    if (end < start) end = start;
    const char* text = source.c_str();
    const char* cursor = text;
    const char* from = nullptr;
    for (int32_t i = 0;; ++i) {
        // The start is recorded before the end test, so equal indices give an empty text. For
        // "abcd" with 1 and 3, from stops at "b" and the cursor at "d", which yields "bc".
        if (i == start) from = cursor;
        if (i == end) break;
        const char* before = cursor;
        uint32_t cp = swf_utf8_decode_next(&cursor);
        if (cp == 0 || cursor == before) break;
    }
    // The text ended before the start index, so the result is empty.
    if (!from) from = cursor;
    SwfString part(from, int32_t(cursor - from));
    *this = static_cast<SwfString&&>(part);
}

// Runs from the last byte to the first, multiplying by 33 and xoring in each byte, then keeps the
// low 24 bits. Only ASCII capitals are folded, so "A" and "a" both give 177604.
uint32_t SwfString::hashText(const char* text, int32_t length) {
    uint32_t h = 5381;
    for (int32_t i = length - 1; i >= 0; --i) {
        uint32_t c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c += 32;
        h = (h * 33) ^ c;
    }
    return h & kNoHash;
}

uint32_t SwfString::computeHash() const {
    const uint32_t h = hashText(c_str(), length());
    // Bits 24 to 31 are kept, so caching a hash does not disturb the interned bit or the user
    // bits.
    flags_ = (flags_ & ~kNoHash) | h;
    return h;
}

// Compares by length and bytes, so zero bytes inside the text count, whereas the overload below
// stops at the first one.
bool SwfString::equals(const SwfString& other) const {
    return length() == other.length() && std::memcmp(c_str(), other.c_str(), size_t(length())) == 0;
}

// A null text equals nothing, not even an empty string.
bool SwfString::equals(const char* text) const {
    return text && std::strcmp(c_str(), text) == 0;
}

bool SwfString::equalsNoCase(const SwfString& other) const {
    return swf_stricmp(c_str(), other.c_str()) == 0;
}

bool SwfString::equalsNoCase(const char* text) const {
    return text && swf_stricmp(c_str(), text) == 0;
}

} // namespace swfplayer
