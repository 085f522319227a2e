#include "AttributeText.h"

#include "quarra/core/ProcessBufferHeap.h"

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
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return EngineString(buffer);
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
