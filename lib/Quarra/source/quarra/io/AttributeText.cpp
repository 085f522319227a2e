#include "AttributeText.h"

#include "quarra/core/ProcessBufferHeap.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace quarra::attr {

EngineString narrow(const wchar_t* text) {
    EngineString out;
    if (!text) return out;
    out.resize(std::wcslen(text));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF);
    return out;
}

EngineString narrow(const EngineWString& text) {
    return narrow(text.c_str());
}

EngineWString widen(const char* text) {
    EngineWString out;
    if (!text) return out;
    out.resize(std::strlen(text));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return out;
}

EngineWString widen(const EngineString& text) {
    return widen(text.c_str());
}

EngineString formatInt(int32_t value) {
    // At most 16 bytes are written, terminator included.
    constexpr size_t kBytes = 17;
    char local[kBytes];
    char* block = static_cast<char*>(allocProcessBuffer(kBytes));
    char* buffer = block ? block : local;
    std::snprintf(buffer, 16, "%d", value);
    EngineString text(buffer);
    freeProcessBuffer(block);
    return text;
}

EngineWString formatIntW(int32_t value) {
    // At most 16 wide characters are written, terminator included.
    constexpr size_t kBytes = 68;
    wchar_t local[kBytes / sizeof(wchar_t)];
    wchar_t* block = static_cast<wchar_t*>(allocProcessBuffer(kBytes));
    wchar_t* buffer = block ? block : local;
    std::swprintf(buffer, 16, L"%d", value);
    EngineWString text(buffer);
    freeProcessBuffer(block);
    return text;
}

EngineString formatFloat(float value) {
    // The C general form ("%g"), with more than its six significant digits where a float needs
    // them to read back the same (at most nine), so that attribute files keep their values bit
    // for bit: the shortest digits tell the precision. Independent of the locale.
    char buffer[48];
    if (!std::isfinite(value)) {
        std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
        return EngineString(buffer, r.ptr);
    }
    std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    int digits = 0;
    for (const char* p = buffer; p != shortest.ptr && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
    std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits > 6 ? digits : 6);
    return EngineString(buffer, r.ptr);
}

template <class C>
static void copyTruncatedImpl(const C* text, size_t length, C* buffer, size_t size) {
    if (!buffer || size == 0) return;
    size_t n = length < size - 1 ? length : size - 1;
    if (n) std::memcpy(buffer, text, n * sizeof(C));
    buffer[n] = 0;
}

void copyTruncated(const char* text, size_t length, char* buffer, size_t size) {
    copyTruncatedImpl(text, length, buffer, size);
}

void copyTruncated(const wchar_t* text, size_t length, wchar_t* buffer, size_t size) {
    copyTruncatedImpl(text, length, buffer, size);
}

} // namespace quarra::attr
