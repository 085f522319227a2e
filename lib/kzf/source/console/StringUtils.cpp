/*
 * Wraps the C string and memory routines so that null strings and zero counts are accepted. The
 * comparisons return exactly -1, 0 or 1; a null string equals another null and sorts before a
 * non-null one, even an empty one.
 */
#include "kzf/console/StringUtils.h"

#include <cstring>

namespace kzf {

namespace {
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
} // namespace

int StrCaseCmp(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        unsigned char cx = Lower(*x);
        unsigned char cy = Lower(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (!cx) return 0;
    }
}

int StrCmp(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return Sign(std::strcmp(a, b));
}

int StrNCmp(const char* a, const char* b, size_t count) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return Sign(std::strncmp(a, b, count));
}

size_t StrLen(const char* text) {
    return text ? std::strlen(text) : 0;
}

// Returns the full source length, not the number of characters stored, so a result of at least
// size means the text did not fit: "abcdef" into size 4 stores "abc" and the terminator and
// returns 6.
size_t StrCopy(char* destination, size_t size, const char* source) {
    size_t length = StrLen(source);
    if (!destination || size == 0) return length;
    size_t n = length < size - 1 ? length : size - 1;
    if (n) std::memcpy(destination, source, n);
    destination[n] = '\0';
    return length;
}

void MemFill(void* destination, int value, size_t count) {
    if (count) std::memset(destination, value, count);
}

void MemCopy(void* destination, const void* source, size_t count) {
    if (count) std::memmove(destination, source, count);
}

} // namespace kzf
