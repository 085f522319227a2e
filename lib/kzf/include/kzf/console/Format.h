#pragma once
#include <cstdarg>
#include <cstddef>

namespace kzf {

// The framework's own printf-style formatter. It follows the printf conventions for the flags
// "-", "+", space and "0", width and precision (either may be "*"), the length modifiers
// hh, h, l, ll, L, z, j, t and the conversions d i o u x X c s p n %, with these rules of its
// own:
//  - integer arguments are taken at the width their length modifier names; "#" has no effect;
//  - a null string prints "<NULL>";
//  - p prints the pointer as a signed number in lower-case hexadecimal, without prefix;
//  - e E f g G all print fixed-point: precision 6 by default and at most 9, the fraction
//    rounded half up; integer parts of any size are printed exactly; infinity and NaN print
//    as "inf"/"nan" ("INF"/"NAN" for E and G);
//  - "%w" is skipped together with the character after it, and any other conversion
//    character is skipped; neither takes an argument.
// Returns the full length of the result, which may exceed size - 1. The text is cut to
// size - 1 characters and always zero-terminated when buffer is given and size is not 0; a
// null buffer only measures.
int VFormat(char* buffer, size_t size, const char* format, va_list args);

// VFormat with the result cut to at most limit characters; returns the length kept.
int FormatN(char* buffer, size_t size, size_t limit, const char* format, va_list args);

// Whether VFormat's text for the format and arguments may hold a '{' (the start of a colour tag),
// or formatting it stores a count (%n): false only when neither can be, without formatting. It
// takes the arguments as VFormat does, so that every string argument is looked at.
bool FormatMayPrintTagOpen(const char* format, va_list args);

// VFormat over variadic arguments.
int Format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

} // namespace kzf
