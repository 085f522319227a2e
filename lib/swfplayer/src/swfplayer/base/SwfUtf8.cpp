/*
 * Reads and writes zero-terminated text byte by byte, with no locale involved. The decoder takes
 * its bounds from the text itself, stopping at a zero byte, and counting characters is a loop over
 * that decoder. The encoder asks for the encoded length first and derives its lead byte and shifts
 * from it. The bounded copies report failure through their return value.
 */
#include "swfplayer/base/SwfUtf8.h"

#include <cctype>
#include <cstring>

namespace swfplayer {

uint32_t swf_utf8_decode_next(const char** cursor) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    unsigned lead = *p;
    if (lead == 0) return 0;
    if (lead < 0x80) {
        *cursor += 1;
        return lead;
    }
    // The high bits of the lead byte give the number of following bytes, and each of those adds
    // six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    int follow;
    uint32_t value;
    uint32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        follow = 1; value = lead & 0x1F; smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2; value = lead & 0x0F; smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3; value = lead & 0x07; smallest = 0x10000;
    } else if ((lead & 0xFC) == 0xF8) {
        follow = 4; value = lead & 0x03; smallest = 0x200000;
    } else if ((lead & 0xFE) == 0xFC) {
        follow = 5; value = lead & 0x01; smallest = 0x4000000;
    } else {
        // A stray continuation byte, 0xFE or 0xFF.
        *cursor += 1;
        return 0xFFFD;
    }
    ++p;
    for (int i = 0; i < follow; ++i, ++p) {
        if (*p == 0) {
            *cursor = reinterpret_cast<const char*>(p);
            return 0;
        }
        // The cursor stays on the byte that broke the sequence, so the next call reads it as a
        // lead: C3 41 gives 0xFFFD, then 'A'.
        if ((*p & 0xC0) != 0x80) {
            *cursor = reinterpret_cast<const char*>(p);
            return 0xFFFD;
        }
        value = (value << 6) | (*p & 0x3F);
    }
    *cursor = reinterpret_cast<const char*>(p);
    // C0 80 would decode to 0 and look like the end of the text; being below 0x80 it becomes
    // 0xFFFD.
    if (value < smallest) return 0xFFFD;
    if (follow == 2 && ((value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)) return 0xFFFD;
    return value;
}

int32_t swf_utf8_encoded_length(uint32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp <= 0xFFFF) return 3;
    if (cp <= 0x1FFFFF) return 4;
    if (cp <= 0x3FFFFFF) return 5;
    if (cp < 0x80000000u) return 6;
    return 0;
}

void swf_utf8_encode(char* buffer, int32_t* position, uint32_t cp) {
    int32_t n = swf_utf8_encoded_length(cp);
    if (n == 0) return;
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer + *position);
    if (n == 1) {
        out[0] = static_cast<unsigned char>(cp);
    } else {
        // Indexed by byte count. 0x20AC takes three bytes: 0xE0 | 0x2, then 0x80 | 0x02, then 0x80
        // | 0x2C, which is E2 82 AC.
        static const unsigned char kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        out[0] = static_cast<unsigned char>(kLeadMarks[n] | (cp >> (6 * (n - 1))));
        for (int i = 1; i < n; ++i) out[i] = static_cast<unsigned char>(0x80 | ((cp >> (6 * (n - 1 - i))) & 0x3F));
    }
    *position += n;
}

int32_t swf_utf8_length(const char* bytes, int32_t byteCount) {
    if (!bytes || byteCount <= 0) return 0;
    const char* end = bytes + byteCount;
    const char* cursor = bytes;
    int32_t count = 0;
    while (cursor < end && *cursor != 0) {
        const char* before = cursor;
        swf_utf8_decode_next(&cursor);
        // A zero byte inside a sequence leaves the cursor on it: the text ends there.
        if (cursor == before) break;
        ++count;
    }
    return count;
}

int swf_stricmp(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int cx = *x >= 'A' && *x <= 'Z' ? *x + 32 : *x;
        int cy = *y >= 'A' && *y <= 'Z' ? *y + 32 : *y;
        // A shorter text meets its terminator first and sorts before the longer one: "ab" against
        // "abc" gives 0 - 99.
        if (cx != cy || cx == 0) return cx - cy;
    }
}

int swf_strcpy_s(char* destination, size_t destinationSize, const char* source) {
    constexpr int kRangeError = 34;
    if (!destination || !source || destinationSize == 0) return kRangeError;
    size_t length = std::strlen(source);
    // The terminator counts too, so "abc" needs a size of 4.
    if (length + 1 > destinationSize) {
        destination[0] = 0;
        return kRangeError;
    }
    std::memcpy(destination, source, length + 1);
    return 0;
}

int swf_strncpy_s(char* destination, size_t destinationSize, const char* source, size_t count) {
    if (!destination || !source || destinationSize < count) return 1;
    size_t copied = 0;
    while (copied < count && source[copied] != 0) {
        destination[copied] = source[copied];
        ++copied;
    }
    // Copying "abcd" with count and size both 4 fills the buffer and leaves it without a
    // terminator.
    if (copied < destinationSize) destination[copied] = 0;
    return 0;
}

double swf_nan() {
    const uint64_t bits = 0xFFFFFFFFE0000000ull;
    double value;
    // Copying the bytes keeps the exact bit pattern without reading an integer through a double
    // pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace swfplayer
