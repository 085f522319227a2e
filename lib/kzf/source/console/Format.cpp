/*
 * Formats text in the manner of printf. VFormat copies plain runs and hands each '%' to
 * ReadConversion, fetches the argument with the type its length modifier names, and lets an Emit
 * function write it to a Sink, which counts everything but stores only what fits.
 * FormatMayPrintTagOpen walks the same format without writing, so both must take the same
 * arguments for each conversion, and a change to one switch needs its match in the other. VFormat
 * and Format return the full length, FormatN the length kept.
 */
#include "kzf/console/Format.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/types.h>

namespace kzf {

namespace {

// Also the last index of kPow10 in EmitFixed; raising it needs a longer table.
constexpr int kMaxFixedPrecision = 9;
// Widths and precisions beyond this are clamped: the result length must stay an int.
constexpr long kMaxField = INT_MAX / 2;

// Collects the output: counts every character, stores those that fit.
struct Sink {
    char* buffer;
    size_t capacity;   // characters that may be stored, the terminator excluded
    // Runs on past capacity, which is how the full length is known after the buffer is full.
    size_t length = 0;

    void Put(char c) {
        if (length < capacity) buffer[length] = c;
        ++length;
    }
    void Put(const char* text, size_t n) {
        if (length < capacity) {
            // With capacity 10 and length 8, a run of 5 stores 2 characters and moves length to
            // 13; later output is then only counted. At capacity 0 the buffer is not touched, so
            // it may be null.
            size_t room = capacity - length;
            std::memcpy(buffer + length, text, n < room ? n : room);
        }
        length += n;
    }
    void Repeat(char c, size_t n) {
        if (length < capacity) {
            size_t room = capacity - length;
            std::memset(buffer + length, c, n < room ? n : room);
        }
        length += n;
    }
};

// ReadConversion keeps width within 0 to kMaxField and precision within -1 to kMaxField, which the
// padding sums rely on.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    long width = 0;
    long precision = -1;   // -1: none given
};

// BigL means long double for the floating conversions and long long for the integer ones.
enum class Length { None, HH, H, L, LL, BigL, Z, J, T };

// Writes a sign, zero padding and digits within the field width.
void EmitNumber(Sink& out, const Spec& spec, char sign, const char* digits, size_t count, size_t zeros) {
    size_t body = (sign ? 1 : 0) + zeros + count;
    // The zero flag has already been turned into zeros by the callers, filling the width, so no
    // spaces are left to add. Order matters: spaces, sign, zeros, digits.
    size_t pad = spec.width > long(body) ? size_t(spec.width) - body : 0;
    if (!spec.left) out.Repeat(' ', pad);
    if (sign) out.Put(sign);
    out.Repeat('0', zeros);
    out.Put(digits, count);
    if (spec.left) out.Repeat(' ', pad);
}

// Formats an integer magnitude in the given base, with its sign.
void EmitInteger(Sink& out, const Spec& spec, bool negative, bool isSigned, uint64_t magnitude, unsigned base,
                 bool upper) {
    char digits[72];
    size_t n = 0;
    const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[72];
    while (magnitude != 0) {
        reversed[n++] = table[magnitude % base];
        magnitude /= base;
    }
    // With precision 0 the value 0 prints no digit at all.
    if (n == 0 && spec.precision != 0) reversed[n++] = '0';
    // Division yields the lowest digit first, so the digits are turned round here.
    for (size_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];

    char sign = 0;
    if (negative) sign = '-';
    else if (isSigned && spec.plus) sign = '+';
    else if (isSigned && spec.space) sign = ' ';

    size_t zeros = 0;
    if (spec.precision >= 0) {
        // A precision sets the least number of digits and switches the zero flag off: "%08.3d" of
        // 5 gives five spaces and "005". Without one, "%05d" of -42 has 3 characters used and gets
        // 2 zeros: "-0042".
        if (size_t(spec.precision) > n) zeros = size_t(spec.precision) - n;
    } else if (spec.zero && !spec.left) {
        size_t used = n + (sign ? 1 : 0);
        if (spec.width > long(used)) zeros = size_t(spec.width) - used;
    }
    EmitNumber(out, spec, sign, digits, n, zeros);
}

void EmitSigned(Sink& out, const Spec& spec, int64_t value, unsigned base, bool upper) {
    // Negated as unsigned, because the lowest int64_t has no positive counterpart; it yields 2^63
    // here.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    EmitInteger(out, spec, value < 0, true, magnitude, base, upper);
}

// Decimal digits of an integral double of any size (at least 2^64): the mantissa is doubled
// exponent times in base 10^9 limbs, so the text is exact.
size_t IntegralDigits(double value, char* digits, size_t capacity) {
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent);   // value = mantissa * 2^exponent
    uint64_t m = uint64_t(std::ldexp(mantissa, 53));
    // The value now equals m * 2^exponent with m whole. For 2^64 that is 2^52 and 12. Values below
    // 2^53 would leave a negative exponent, which the loop ignores, hence the lower bound on the
    // input.
    exponent -= 53;
    uint32_t limbs[40];   // 2^1024 has 309 digits: 35 limbs
    size_t count = 0;
    while (m) {
        // Lowest limb first: 2^52, or 4503599627370496, is stored as 627370496 and then 4503599.
        limbs[count++] = uint32_t(m % 1000000000u);
        m /= 1000000000u;
    }
    while (exponent > 0) {
        // A limb is below 2^30, so a shift of 29 stays below 2^59 and leaves ample room for the
        // carry in 64 bits.
        int step = exponent > 29 ? 29 : exponent;
        uint64_t carry = 0;
        for (size_t i = 0; i < count; ++i) {
            uint64_t v = (uint64_t(limbs[i]) << step) + carry;
            limbs[i] = uint32_t(v % 1000000000u);
            carry = v / 1000000000u;
        }
        while (carry && count < 40) {
            limbs[count++] = uint32_t(carry % 1000000000u);
            carry /= 1000000000u;
        }
        exponent -= step;
    }
    size_t n = 0;
    char chunk[16];
    for (size_t i = count; i-- > 0;) {
        int len = 0;
        uint32_t v = limbs[i];
        // Nine digits per limb, zeros included, since a lower limb of 42 stands for "000000042"
        // inside the number.
        for (int d = 0; d < 9; ++d) {
            chunk[len++] = char('0' + v % 10);
            v /= 10;
        }
        // The top limb carries no leading zeros.
        if (i == count - 1)
            while (len > 1 && chunk[len - 1] == '0') --len;
        for (int d = len - 1; d >= 0 && n < capacity; --d) digits[n++] = chunk[d];
    }
    return n;
}

// Fixed notation serves the e and g conversions too; no exponent is printed.
void EmitFixed(Sink& out, const Spec& spec, double value, bool upper) {
    // Negative zero prints without a minus. The sign is taken before rounding, so -0.3 with "%.0f"
    // still prints "-0".
    bool negative = std::signbit(value) && !(value == 0.0);
    char sign = 0;
    if (negative) sign = '-';
    else if (spec.plus) sign = '+';
    else if (spec.space) sign = ' ';

    if (!std::isfinite(value)) {
        // NaN carries the sign bit it has, as glibc prints it.
        if (std::isnan(value) && std::signbit(value)) sign = '-';
        const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        Spec padded = spec;
        padded.zero = false;
        // No zeros are passed, so "%06f" of infinity is padded with spaces.
        EmitNumber(out, padded, sign, text, 3, 0);
        return;
    }

    // Six decimals by default and nine at most: "%.12f" prints nine.
    int precision = spec.precision < 0 ? 6 : int(spec.precision > kMaxFixedPrecision ? kMaxFixedPrecision : spec.precision);
    static const uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};
    double magnitude = std::fabs(value);

    // Holds the 309 digits of the largest double, the point and nine decimals.
    char text[400];
    size_t n = 0;
    uint64_t fraction = 0;
    if (magnitude >= 18446744073709551616.0) {
        // Every double this large is an integer.
        n = IntegralDigits(magnitude, text, 340);
    } else {
        // The conversion is defined only below 2^64, which the branch above ensures.
        uint64_t whole = uint64_t(magnitude);
        double rest = magnitude - double(whole);
        fraction = uint64_t(rest * double(kPow10[precision]) + 0.5);
        // Rounding may reach the next whole number: 2.999 with "%.2f" gives a fraction of 100,
        // which becomes 0 and carries into 3, printing "3.00". Halves go up, so 2.5 with "%.0f"
        // prints "3".
        if (fraction >= kPow10[precision]) {
            // Only values below 2^53 have a fraction, so the carry cannot overflow.
            fraction -= kPow10[precision];
            whole += 1;
        }
        char reversed[24];
        size_t r = 0;
        do {
            reversed[r++] = char('0' + whole % 10);
            whole /= 10;
        } while (whole);
        while (r) text[n++] = reversed[--r];
    }
    if (precision > 0) {
        text[n++] = '.';
        // Filled from the right to a fixed count, which keeps leading zeros: a fraction of 5 at
        // precision 2 becomes "05".
        for (int i = precision - 1; i >= 0; --i) {
            text[n + size_t(i)] = char('0' + fraction % 10);
            fraction /= 10;
        }
        n += size_t(precision);
    }
    size_t zeros = 0;
    // Unlike for integers, a precision leaves the zero flag in force: "%08.2f" of -1.5 uses 5
    // characters and gets 3 zeros, "-0001.50".
    if (spec.zero && !spec.left) {
        size_t used = n + (sign ? 1 : 0);
        if (spec.width > long(used)) zeros = size_t(spec.width) - used;
    }
    EmitNumber(out, spec, sign, text, n, zeros);
}

// Pads with spaces only; the zero flag has no effect on text. Width counts bytes.
void EmitText(Sink& out, const Spec& spec, const char* text, size_t n) {
    size_t pad = spec.width > long(n) ? size_t(spec.width) - n : 0;
    if (!spec.left) out.Repeat(' ', pad);
    out.Put(text, n);
    if (spec.left) out.Repeat(' ', pad);
}

// Small types reach a variadic function as int, so they are read as int and then narrowed: "%hhd"
// of 300 prints 44. The list is passed by reference so that the caller's position moves on.
int64_t SignedArgument(Length length, va_list& args) {
    switch (length) {
    case Length::HH: return static_cast<signed char>(va_arg(args, int));
    case Length::H: return static_cast<short>(va_arg(args, int));
    case Length::L: return va_arg(args, long);
    case Length::LL:
    case Length::BigL: return va_arg(args, long long);
    case Length::Z: return va_arg(args, ssize_t);
    case Length::J: return va_arg(args, intmax_t);
    case Length::T: return va_arg(args, ptrdiff_t);
    case Length::None: break;
    }
    return va_arg(args, int);
}

// Narrowing matters here as well: "%hhu" of -1 prints 255, not the full unsigned value.
uint64_t UnsignedArgument(Length length, va_list& args) {
    switch (length) {
    case Length::HH: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::H: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::L: return va_arg(args, unsigned long);
    case Length::LL:
    case Length::BigL: return va_arg(args, unsigned long long);
    case Length::Z: return va_arg(args, size_t);
    case Length::J: return va_arg(args, uintmax_t);
    case Length::T: return uint64_t(va_arg(args, ptrdiff_t));
    case Length::None: break;
    }
    return va_arg(args, unsigned);
}

// The count includes characters that did not fit the buffer, and the width of the write follows
// the length modifier, so the pointer must match it.
void StoreCount(Length length, va_list& args, size_t count) {
    long long n = count > size_t(LLONG_MAX) ? LLONG_MAX : (long long)count;
    switch (length) {
    case Length::HH: *va_arg(args, signed char*) = static_cast<signed char>(n); return;
    case Length::H: *va_arg(args, short*) = static_cast<short>(n); return;
    case Length::L: *va_arg(args, long*) = long(n); return;
    case Length::LL:
    case Length::BigL: *va_arg(args, long long*) = n; return;
    case Length::Z: *va_arg(args, ssize_t*) = ssize_t(n); return;
    case Length::J: *va_arg(args, intmax_t*) = intmax_t(n); return;
    case Length::T: *va_arg(args, ptrdiff_t*) = ptrdiff_t(n); return;
    case Length::None: break;
    }
    *va_arg(args, int*) = int(n > INT_MAX ? INT_MAX : n);
}

long ReadNumber(const char*& f) {
    long value = 0;
    while (*f >= '0' && *f <= '9') {
        value = value * 10 + (*f - '0');
        // Clamped at every digit, so a long row of digits cannot grow the value, yet all of them
        // are consumed. No digits at all give 0, which makes "%.f" mean precision 0.
        if (value > kMaxField) value = kMaxField;
        ++f;
    }
    return value;
}

// Reads the flags, width, precision and length modifier after a '%' (the arguments a '*' names
// included) and returns the conversion character, f left after it; 0 at the end of the format.
char ReadConversion(const char*& f, va_list& args, Spec& spec, Length& length) {
    // Flags may come in any order and repeat. A '0' is taken as a flag here, so "%08d" reads as
    // the zero flag and width 8.
    for (;; ++f) {
        if (*f == '-') spec.left = true;
        else if (*f == '+') spec.plus = true;
        else if (*f == ' ') spec.space = true;
        else if (*f == '0') spec.zero = true;
        else if (*f == '#') continue;   // no alternate forms
        else break;
    }
    if (*f == '*') {
        int w = va_arg(args, int);
        // A negative width from an argument means left alignment: -8 acts as "-8" written in the
        // format.
        if (w < 0) {
            spec.left = true;
            spec.width = w == INT_MIN ? kMaxField : -long(w);
        } else {
            spec.width = w;
        }
        if (spec.width > kMaxField) spec.width = kMaxField;
        ++f;
    } else {
        spec.width = ReadNumber(f);
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            int p = va_arg(args, int);
            // A negative precision from an argument counts as none given, so the defaults apply.
            spec.precision = p < 0 ? -1 : (p > kMaxField ? kMaxField : p);
            ++f;
        } else {
            spec.precision = ReadNumber(f);
        }
    }
    length = Length::None;
    switch (*f) {
    case 'h':
        ++f;
        if (*f == 'h') {
            ++f;
            length = Length::HH;
        } else {
            length = Length::H;
        }
        break;
    case 'l':
        ++f;
        if (*f == 'l') {
            ++f;
            length = Length::LL;
        } else {
            length = Length::L;
        }
        break;
    case 'L': ++f; length = Length::BigL; break;
    case 'z': ++f; length = Length::Z; break;
    case 'j': ++f; length = Length::J; break;
    case 't': ++f; length = Length::T; break;
    default: break;
    }
    const char conversion = *f;
    // At the end of the format f stays on the terminator; stepping over it would send the caller's
    // loop past the string.
    if (conversion) ++f;
    return conversion;
}

} // namespace

// A buffer of 4 with "%d" and 12345 holds "123" and the result is 5, so a result of size or more
// means the text was cut. A null buffer or size 0 only measures.
int VFormat(char* buffer, size_t size, const char* format, va_list arguments) {
    Sink out{buffer, (buffer && size) ? size - 1 : 0};
    if (!format) format = "";
    va_list args;
    // The copy leaves the caller's list where it was. It is also a true local va_list, which the
    // reference parameters need on platforms where va_list is an array and decays when passed.
    va_copy(args, arguments);
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            const char* run = f;
            while (*f && *f != '%') ++f;
            out.Put(run, size_t(f - run));
            continue;
        }
        ++f;
        Spec spec;
        Length length;
        const char conversion = ReadConversion(f, args, spec, length);
        if (!conversion) break;
        switch (conversion) {
        case 'd':
        case 'i': EmitSigned(out, spec, SignedArgument(length, args), 10, false); break;
        case 'u': EmitInteger(out, spec, false, false, UnsignedArgument(length, args), 10, false); break;
        case 'o': EmitInteger(out, spec, false, false, UnsignedArgument(length, args), 8, false); break;
        case 'x': EmitInteger(out, spec, false, false, UnsignedArgument(length, args), 16, false); break;
        case 'X': EmitInteger(out, spec, false, false, UnsignedArgument(length, args), 16, true); break;
        // Printed as hexadecimal without a "0x" prefix; a null pointer gives "0".
        case 'p': EmitSigned(out, spec, int64_t(intptr_t(va_arg(args, void*))), 16, false); break;
        case 'c': {
            char c = char(va_arg(args, int));
            EmitText(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "<NULL>";
            size_t n = spec.precision >= 0 ? strnlen(s, size_t(spec.precision)) : std::strlen(s);
            EmitText(out, spec, s, n);
            break;
        }
        case 'n': StoreCount(length, args, out.length); break;
        case '%': out.Put('%'); break;
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'G': {
            // A long double must be fetched as one before it is narrowed, or the arguments after
            // it would be misread.
            double value = length == Length::BigL ? double(va_arg(args, long double)) : va_arg(args, double);
            EmitFixed(out, spec, value, conversion == 'E' || conversion == 'G');
            break;
        }
        // Swallows the character after it as well, prints nothing and takes no argument.
        case 'w':
            if (*f) ++f;
            break;
        default: break;   // unknown conversions print nothing and take no argument
        }
    }
    va_end(args);
    // The terminator goes after the text, or in the byte held back from capacity when the text was
    // cut.
    if (buffer && size) buffer[out.length < out.capacity ? out.length : out.capacity] = '\0';
    return out.length > size_t(INT_MAX) ? INT_MAX : int(out.length);
}

// Lets a caller skip formatting when the result could not hold a colour tag. It stops at the first
// '{' found, leaving later arguments unread.
bool FormatMayPrintTagOpen(const char* format, va_list arguments) {
    if (!format) return false;
    va_list args;
    va_copy(args, arguments);
    bool may = false;
    const char* f = format;
    // The arguments are taken as VFormat takes them; only text can print a '{' (numbers print
    // digits, letters, signs, points and padding).
    while (*f && !may) {
        if (*f != '%') {
            f += std::strcspn(f, "%{");
            may = *f == '{';
            continue;
        }
        ++f;
        Spec spec;
        Length length;
        const char conversion = ReadConversion(f, args, spec, length);
        if (!conversion) break;
        switch (conversion) {
        case 'd':
        // Fetched only to move on to the next argument; skipping it would make a later "%s" read
        // the wrong one.
        case 'i': SignedArgument(length, args); break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': UnsignedArgument(length, args); break;
        case 'p': (void)va_arg(args, void*); break;
        case 'c': may = char(va_arg(args, int)) == '{'; break;
        case 's': {
            // A null string prints "<NULL>".
            if (const char* s = va_arg(args, const char*)) {
                // Only the part that would print is searched: "%.2s" of "ab{c" cannot print the
                // brace.
                if (spec.precision < 0)
                    may = std::strchr(s, '{') != nullptr;
                else
                    may = std::memchr(s, '{', strnlen(s, size_t(spec.precision))) != nullptr;
            }
            break;
        }
        case 'n': may = true; break;   // the count is stored only by formatting
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'G':
            if (length == Length::BigL)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            break;
        case 'w':
            if (*f) ++f;
            break;
        default: break;
        }
    }
    va_end(args);
    return may;
}

// The limit counts characters without the terminator. Since the result is what was kept, the
// caller can append at that index: size 1024 with limit 1022 leaves room for a newline and a
// terminator.
int FormatN(char* buffer, size_t size, size_t limit, const char* format, va_list args) {
    size_t cut = size;
    // The first test keeps limit + 1 from wrapping to 0, which would cut everything.
    if (limit < SIZE_MAX && limit + 1 < cut) cut = limit + 1;
    int full = VFormat(buffer, cut, format, args);
    size_t kept = size_t(full);
    if (kept > limit) kept = limit;
    // Nothing can be stored at size 0, and size - 1 below would wrap. A null buffer is bounded by
    // the limit alone.
    if (buffer && size == 0) kept = 0;
    else if (buffer && kept > size - 1) kept = size - 1;
    return int(kept);
}

// Returns the full length as VFormat does, so it is no index into the buffer unless it is below
// size.
int Format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VFormat(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace kzf
