/*
 * Builds C strings in blocks from SonraAlloc, which the caller then holds, and prints formatted
 * log lines to the console.
 */
#include "sonra/SonraObject.h"

#include "kzf/console/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sonra {

// Null stays null here, while JoinTexts turns two nulls into an empty string.
char* CopyText(const char* text) {
    return text ? JoinTexts(text, nullptr) : nullptr;
}

char* JoinTexts(const char* first, const char* second) {
    size_t a = first ? std::strlen(first) : 0;
    size_t b = second ? std::strlen(second) : 0;
    char* out = static_cast<char*>(SonraAlloc(a + b + 1));
    if (!out) return nullptr;
    if (a) std::memcpy(out, first, a);
    if (b) std::memcpy(out + a, second, b);
    out[a + b] = '\0';
    return out;
}

void Log(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and stay terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kzf::Println("[sonra] %s", text);
}

} // namespace sonra
