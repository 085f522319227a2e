#pragma once
// Text helpers of the player: UTF-8 decoding and encoding, the case-insensitive comparison of
// names, bounded copies, and the script engine's "not a number".
#include <cstdint>
#include <cstddef>

namespace swfplayer {

// The code point at the cursor, advancing the cursor past it. 0 at the terminator (the cursor
// stays on it) and for a zero byte inside a sequence (the cursor stays on that byte); 0xFFFD
// for a broken, overlong or surrogate sequence, which never stops a scan.
uint32_t swf_utf8_decode_next(const char** cursor);
// Writes the UTF-8 bytes of a code point (1 to 6 of them) at buffer[*position] and advances
// the position; code points from 0x80000000 up write nothing. The buffer needs room for 6.
void swf_utf8_encode(char* buffer, int32_t* position, uint32_t codepoint);
// How many bytes swf_utf8_encode writes for a code point.
int32_t swf_utf8_encoded_length(uint32_t codepoint);
// The number of characters in a byte range, up to its end or a zero byte; 0 for counts of 0
// or less. A sequence cut by the range's end counts as one character.
int32_t swf_utf8_length(const char* bytes, int32_t byteCount);

// Compares two texts without regard to ASCII case: 0 when equal, else the difference of the
// first folded bytes that differ.
int swf_stricmp(const char* a, const char* b);
// Copies source with its terminator into destination. 34 (a range error) when a pointer is
// missing, the size is 0, or the source does not fit (the destination is then left empty);
// 0 when copied.
int swf_strcpy_s(char* destination, size_t destinationSize, const char* source);
// Copies at most count characters, stopping at the source's terminator, and ends the copy
// with a terminator when there is room for one. 1 when a pointer is missing or the size is
// below count; else 0.
int swf_strncpy_s(char* destination, size_t destinationSize, const char* source, size_t count);

// The quiet NaN of the script engine (bits 0xFFFFFFFFE0000000).
double swf_nan();

} // namespace swfplayer
