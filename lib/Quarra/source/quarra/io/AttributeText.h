#pragma once
// Text helpers shared by the attribute classes, the container and the XML attribute blocks.
#include "quarra/core/EngineString.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quarra::attr {

// Keeps the low eight bits of each character. Null gives the empty text.
EngineString narrow(const wchar_t* text);
EngineString narrow(const EngineWString& text);
// Zero-extends each byte. Null gives the empty text.
EngineWString widen(const char* text);
EngineWString widen(const EngineString& text);

// Truncation toward zero as the ARM conversion does it: out-of-range values saturate and NaN
// gives 0, where a plain C++ conversion would be undefined.
inline int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// "%d" and "%g" texts; the integer form goes through a small block of the thread's scratch heap.
EngineString formatInt(int32_t value);
EngineWString formatIntW(int32_t value);
EngineString formatFloat(float value);

// Copies text into buffer (size bytes or characters), cutting it short when needed; always
// terminated when size > 0.
void copyTruncated(const char* text, size_t length, char* buffer, size_t size);
void copyTruncated(const wchar_t* text, size_t length, wchar_t* buffer, size_t size);

} // namespace quarra::attr
