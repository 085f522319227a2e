#pragma once
#include <cstddef>

namespace kzf {

// Compares ASCII letters without regard to case; -1, 0 or 1. Null sorts before any text.
int StrCaseCmp(const char* a, const char* b);
// Byte-wise comparisons of zero-terminated texts; -1, 0 or 1.
int StrCmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, size_t count);
// Length of a zero-terminated text; 0 for null.
size_t StrLen(const char* text);
// Copies at most size - 1 characters and always terminates (when size is not 0); returns the
// length of the source, so a result of size or more means the copy was cut.
size_t StrCopy(char* destination, size_t size, const char* source);
void MemFill(void* destination, int value, size_t count);
void MemCopy(void* destination, const void* source, size_t count);

} // namespace kzf
