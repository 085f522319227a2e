/*
 * Stores an attribute as a fixed-length list of floats or ints and converts it to and from the
 * engine's vectors, colours, matrices, shapes and text. Getters read through numberAt and intAt,
 * which answer 0 past the end, and the setters for composite values pack their parts in a fixed
 * order and go through setNumbers, which fits them to the list. The order used by a setter must
 * match that of its getter. Text is read by a number scanner that depends on no process locale.
 * The typed classes at the end fix the count and the kind, and replace conversions where the plain
 * list reading would mean something else.
 */
#include "quarra/io/CAttributeImpl.h"

#include "AttributeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

namespace quarra {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The length of the word at p when it is word (any case), else 0.
size_t wordAt(const char* p, const char* word) {
    // The compare stops at the first difference, which includes the end of p, so nothing is read
    // past its terminator. word itself must be in lower case.
    size_t n = 0;
    for (; word[n]; ++n)
        if (lower(p[n]) != word[n]) return 0;
    return n;
}

// 10^-k for k fraction digits; k = 0 (a '.' without digits) adds nothing.
constexpr double kFractionScale[16] = {0.0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                       1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
// Matches the last index of the table above, which the fraction loop uses as its limit.
constexpr int kMaxFractionDigits = 15;
// Far beyond any float; keeps the exponent's accumulator from wrapping.
constexpr uint32_t kMaxExponent = 1000;
// Integer parts up to this many digits are read exactly; longer ones wrap.
constexpr ptrdiff_t kExactIntegerDigits = 9;

} // namespace

// A '-' counts whatever follows it. A leading '+' does not, so "+5" is found at its 5.
bool startsAttributeNumber(const char* text) {
    const char* p = text;
    if (*p == '-') return true;
    return isDigit(*p) || wordAt(p, "nan") || wordAt(p, "inf");
}

// Reads one number at text and moves text just past it. The end is found first, by hand, and only
// then is the value worked out from the characters in between. The sign is kept apart until the
// return, so the conversions see digits without it. A '-' with no number after it is used up and
// gives zero.
float scanAttributeNumber(const char*& text) {
    const char* p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    if (size_t n = wordAt(p, "nan")) {
        text = p + n;
        return negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
    }
    if (size_t n = wordAt(p, "inf")) {
        // The longer word is tried as well, so that "infinity" is used up whole and "inity" is not
        // left for the next scan.
        if (size_t m = wordAt(p, "infinity")) n = m;
        text = p + n;
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    const char* digits = p;
    for (; isDigit(*p); ++p) {
    }
    const char* integerEnd = p;
    const char* fractionStart = nullptr;
    if (*p == '.') {
        fractionStart = ++p;
        for (; isDigit(*p); ++p) {
        }
    }
    const char* numberEnd = p;
    // An exponent counts only with digits after its sign.
    if (*p == 'e' || *p == 'E') {
        // Looks ahead on a second pointer, so numberEnd stays before the 'e' when no digits
        // follow: "5em" gives 5 and leaves "em", while "5e2m" gives 500 and leaves "m".
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (isDigit(*e)) {
            for (; isDigit(*e); ++e) {
            }
            numberEnd = e;
        }
    }
    text = numberEnd;
    float value = 0.0f;
    // The first branch needs at least one digit, before or after the point, since from_chars would
    // have nothing to convert otherwise. Without any, the other branch adds up to 0.
    if (integerEnd - digits <= kExactIntegerDigits && (integerEnd != digits || (fractionStart && isDigit(*fractionStart)))) {
        // Correctly rounded from the whole text.
        std::from_chars_result r = std::from_chars(digits, numberEnd, value, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the normal range: the C library rounds to a subnormal, zero or infinity
            // (in the C locale, whatever the process's is).
            static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
            // strtof_l needs a terminated string, and the copy also keeps it from reading past
            // numberEnd.
            const std::string token(digits, numberEnd);
            value = cLocale ? strtof_l(token.c_str(), nullptr, cLocale) : 0.0f;
        } else if (r.ec != std::errc()) {
            value = 0.0f;
        }
    } else {
        // A long integer part wraps as an unsigned 32-bit number, as it always has; fraction
        // digits past the table are passed over.
        uint32_t whole = 0;
        // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour: "4294967297.5" has
        // ten integer digits, whole becomes 1, and the result is 1.5.
        for (const char* q = digits; q != integerEnd; ++q) whole = whole * 10u + uint32_t(*q - '0');
        double exact = double(whole);
        if (fractionStart) {
            uint64_t fraction = 0;
            int count = 0;
            for (const char* q = fractionStart; isDigit(*q) && count < kMaxFractionDigits; ++q, ++count)
                fraction = fraction * 10u + uint64_t(*q - '0');
            // count is the number of digits taken, so it picks the matching power: for ".25"
            // fraction is 25, count is 2 and 0.25 is added.
            exact += double(fraction) * kFractionScale[count];
        }
        const char* e = integerEnd;
        while (e != numberEnd && *e != 'e' && *e != 'E') ++e;
        if (e != numberEnd) {
            ++e;
            bool negativeExponent = *e == '-';
            if (*e == '+' || *e == '-') ++e;
            uint32_t exponent = 0;
            // Clamped at each step, so the product stays near 10,000 at most however many digits
            // there are.
            for (; e != numberEnd; ++e) exponent = std::min(exponent * 10u + uint32_t(*e - '0'), kMaxExponent);
            exact *= std::pow(10.0, negativeExponent ? -double(exponent) : double(exponent));
        }
        value = float(exact);
    }
    // Negating last keeps the sign of zero: "-0" gives -0.0.
    return negative ? -value : value;
}

// A negative count becomes 0, as the cast to size_t would otherwise ask for a huge list. Only the
// vector chosen by IsFloat is sized; the other stays empty and must not be indexed.
CNumberListAttribute::CNumberListAttribute(int32_t count, bool isFloat) : Count(std::max(count, 0)), IsFloat(isFloat) {
    if (IsFloat)
        Floats.assign(size_t(Count), 0.0f);
    else
        Ints.assign(size_t(Count), 0);
}

// An index outside the list gives 0, which lets the getters below ask for more parts than there
// are: a list of two read as a vector3d has Z at 0.
float CNumberListAttribute::numberAt(int32_t i) const {
    if (i < 0 || i >= Count) return 0.0f;
    return IsFloat ? Floats[size_t(i)] : float(Ints[size_t(i)]);
}

// Integers are returned directly instead of through numberAt, as a float cannot hold every
// int32_t: 16777217 would come back as 16777216.
int32_t CNumberListAttribute::intAt(int32_t i) const {
    if (i < 0 || i >= Count) return 0;
    return IsFloat ? attr::truncateToInt(Floats[size_t(i)]) : Ints[size_t(i)];
}

// Sets the whole list: missing values become 0 and surplus ones are dropped. With a Count of 4 and
// two values 1 and 2, the result is 1, 2, 0, 0. values must not point into this list, because the
// clearing comes before the copy.
void CNumberListAttribute::setNumbers(const float* values, size_t n) {
    size_t count = std::min(n, size_t(Count));
    if (IsFloat) {
        std::fill(Floats.begin(), Floats.end(), 0.0f);
        std::copy(values, values + count, Floats.begin());
    } else {
        std::fill(Ints.begin(), Ints.end(), 0);
        for (size_t i = 0; i < count; ++i) Ints[i] = attr::truncateToInt(values[i]);
    }
}

// The integer twin of the one above, with the same clearing. An integer list takes the values
// unchanged, with no detour through float.
void CNumberListAttribute::setNumbers(const int32_t* values, size_t n) {
    size_t count = std::min(n, size_t(Count));
    if (IsFloat) {
        std::fill(Floats.begin(), Floats.end(), 0.0f);
        for (size_t i = 0; i < count; ++i) Floats[i] = float(values[i]);
    } else {
        std::fill(Ints.begin(), Ints.end(), 0);
        std::copy(values, values + count, Ints.begin());
    }
}

int32_t CNumberListAttribute::getInt() const {
    return intAt(0);
}

float CNumberListAttribute::getFloat() const {
    return numberAt(0);
}

// An integer list holds colour parts from 0 to 255, a float list from 0 to 1: a stored 51 is
// returned as 0.2. A list shorter than four gives an alpha of 0.
colorf CNumberListAttribute::getColorf() const {
    if (IsFloat) return colorf(numberAt(0), numberAt(1), numberAt(2), numberAt(3));
    return colorf(numberAt(0) / 255.0f, numberAt(1) / 255.0f, numberAt(2) / 255.0f, numberAt(3) / 255.0f);
}

color CNumberListAttribute::getColor() const {
    return color(getColorf());
}

// The separator is one that setString skips, so the text can be read back in the same order.
EngineString CNumberListAttribute::getString() const {
    EngineString text;
    for (int32_t i = 0; i < Count; ++i) {
        if (i) text += ", ";
        text += IsFloat ? attr::formatFloat(Floats[size_t(i)]) : attr::formatInt(Ints[size_t(i)]);
    }
    return text;
}

EngineWString CNumberListAttribute::getStringW() const {
    // The qualified call keeps to the comma-separated form even where a derived class has its own
    // getString.
    return attr::widen(CNumberListAttribute::getString());
}

// One element other than zero is enough. NaN counts as true, since it compares unequal to 0, and
// -0.0 as false.
bool CNumberListAttribute::getBool() const {
    for (int32_t i = 0; i < Count; ++i)
        if (numberAt(i) != 0) return true;
    return false;
}

vector3d CNumberListAttribute::getVector3d() const {
    return vector3d(numberAt(0), numberAt(1), numberAt(2));
}

vector4d CNumberListAttribute::getVector4d() const {
    return vector4d(numberAt(0), numberAt(1), numberAt(2), numberAt(3));
}

rect CNumberListAttribute::getRect() const {
    // A missing second corner repeats the first one.
    int32_t x0 = intAt(0), y0 = intAt(1);
    // Tested against Count, because intAt would give 0 here: a list of 5, 7 becomes the rectangle
    // 5, 7, 5, 7 and not one that ends at the origin.
    int32_t x1 = Count > 2 ? intAt(2) : x0;
    int32_t y1 = Count > 3 ? intAt(3) : y0;
    return rect(x0, y0, x1, y1);
}

quaternion CNumberListAttribute::getQuaternion() const {
    return quaternion(numberAt(0), numberAt(1), numberAt(2), numberAt(3));
}

matrix4 CNumberListAttribute::getMatrix() const {
    matrix4 m;
    // Stops at 16, the size of the matrix, for longer lists. With a shorter list the remaining
    // elements keep what the default constructor gave them.
    for (int32_t i = 0; i < Count && i < 16; ++i) m[i] = numberAt(i);
    return m;
}

// Nine numbers, three for each corner in the order A, B, C, as setTriangle stores them.
triangle3d CNumberListAttribute::getTriangle() const {
    return triangle3d(vector3d(numberAt(0), numberAt(1), numberAt(2)), vector3d(numberAt(3), numberAt(4), numberAt(5)),
                      vector3d(numberAt(6), numberAt(7), numberAt(8)));
}

vector2d CNumberListAttribute::getVector2d() const {
    return vector2d(numberAt(0), numberAt(1));
}

vector2di CNumberListAttribute::getVector2di() const {
    return vector2di(intAt(0), intAt(1));
}

vector3di CNumberListAttribute::getVector3di() const {
    return vector3di(intAt(0), intAt(1), intAt(2));
}

vector4di CNumberListAttribute::getVector4di() const {
    return vector4di(intAt(0), intAt(1), intAt(2), intAt(3));
}

line2d CNumberListAttribute::getLine2d() const {
    return line2d(vector2d(numberAt(0), numberAt(1)), vector2d(numberAt(2), numberAt(3)));
}

line2di CNumberListAttribute::getLine2di() const {
    return line2di{vector2di(intAt(0), intAt(1)), vector2di(intAt(2), intAt(3))};
}

line3d CNumberListAttribute::getLine3d() const {
    return line3d(vector3d(numberAt(0), numberAt(1), numberAt(2)), vector3d(numberAt(3), numberAt(4), numberAt(5)));
}

line3di CNumberListAttribute::getLine3di() const {
    return line3di{vector3di(intAt(0), intAt(1), intAt(2)), vector3di(intAt(3), intAt(4), intAt(5))};
}

dimension2di CNumberListAttribute::getDimension2di() const {
    return dimension2di{intAt(0), intAt(1)};
}

box3d CNumberListAttribute::getBox3d() const {
    return box3d(vector3d(numberAt(0), numberAt(1), numberAt(2)), vector3d(numberAt(3), numberAt(4), numberAt(5)));
}

// The first three numbers are the normal and the fourth is D, the order setPlane uses.
plane3d CNumberListAttribute::getPlane() const {
    return plane3d(vector3d(numberAt(0), numberAt(1), numberAt(2)), numberAt(3));
}

// Writes the value to every element, not just the first, although getInt reads only the first.
void CNumberListAttribute::setInt(int32_t value) {
    if (IsFloat)
        std::fill(Floats.begin(), Floats.end(), float(value));
    else
        std::fill(Ints.begin(), Ints.end(), value);
}

void CNumberListAttribute::setFloat(float value) {
    if (IsFloat)
        std::fill(Floats.begin(), Floats.end(), value);
    else
        std::fill(Ints.begin(), Ints.end(), attr::truncateToInt(value));
}

void CNumberListAttribute::setBool(bool value) {
    setInt(value ? 1 : 0);
}

// Takes numbers from the text in order and passes over anything between them, so commas, blanks
// and brackets all separate. "(1, 2)" on a list of three gives 1, 2, 0.
void CNumberListAttribute::setString(const char* text) {
    // Clears first, so elements the text does not reach are 0 and a null text leaves an all-zero
    // list.
    setInt(0);
    if (!text) return;
    const char* p = text;
    for (int32_t i = 0; i < Count; ++i) {
        while (*p && !startsAttributeNumber(p)) ++p;
        if (!*p) break;
        // p is moved past the number by the call, which is what lets the next round go on from
        // there.
        float value = scanAttributeNumber(p);
        if (IsFloat)
            Floats[size_t(i)] = value;
        else
            Ints[size_t(i)] = attr::truncateToInt(value);
    }
}

void CNumberListAttribute::setColorf(const colorf& value) {
    if (IsFloat) {
        float v[4] = {value.R, value.G, value.B, value.A};
        setNumbers(v, 4);
    } else {
        // Scaled to the 0 to 255 range that getColorf divides by; the integer setNumbers branch
        // then converts each part with attr::truncateToInt, so 0.5 is handed over as 127.5.
        float v[4] = {value.R * 255.0f, value.G * 255.0f, value.B * 255.0f, value.A * 255.0f};
        setNumbers(v, 4);
    }
}

// A float list takes the parts as colorf gives them, an integer list takes them as they are,
// without a conversion to float and back.
void CNumberListAttribute::setColor(const color& value) {
    if (IsFloat) {
        colorf c(value);
        float v[4] = {c.R, c.G, c.B, c.A};
        setNumbers(v, 4);
    } else {
        int32_t v[4] = {value.R, value.G, value.B, value.A};
        setNumbers(v, 4);
    }
}

void CNumberListAttribute::setVector2d(const vector2d& value) {
    float v[2] = {value.X, value.Y};
    setNumbers(v, 2);
}

void CNumberListAttribute::setVector3d(const vector3d& value) {
    float v[3] = {value.X, value.Y, value.Z};
    setNumbers(v, 3);
}

void CNumberListAttribute::setVector4d(const vector4d& value) {
    float v[4] = {value.X, value.Y, value.Z, value.W};
    setNumbers(v, 4);
}

// Corners go in as left, top, right, bottom, the order getRect reads.
void CNumberListAttribute::setRect(const rect& value) {
    int32_t v[4] = {value.UpperLeftCorner.X, value.UpperLeftCorner.Y, value.LowerRightCorner.X,
                    value.LowerRightCorner.Y};
    setNumbers(v, 4);
}

void CNumberListAttribute::setQuaternion(const quaternion& value) {
    float v[4] = {value.X, value.Y, value.Z, value.W};
    setNumbers(v, 4);
}

void CNumberListAttribute::setMatrix(const matrix4& value) {
    // Reads 16 floats from the matrix in its own storage order, the same one getMatrix writes by
    // index.
    setNumbers(value.pointer(), 16);
}

void CNumberListAttribute::setTriangle(const triangle3d& value) {
    float v[9] = {value.pointA.X, value.pointA.Y, value.pointA.Z, value.pointB.X, value.pointB.Y,
                  value.pointB.Z, value.pointC.X, value.pointC.Y, value.pointC.Z};
    setNumbers(v, 9);
}

void CNumberListAttribute::setVector2di(const vector2di& value) {
    int32_t v[2] = {value.X, value.Y};
    setNumbers(v, 2);
}

void CNumberListAttribute::setVector3di(const vector3di& value) {
    int32_t v[3] = {value.X, value.Y, value.Z};
    setNumbers(v, 3);
}

void CNumberListAttribute::setVector4di(const vector4di& value) {
    int32_t v[4] = {value.X, value.Y, value.Z, value.W};
    setNumbers(v, 4);
}

void CNumberListAttribute::setLine2d(const line2d& value) {
    float v[4] = {value.start.X, value.start.Y, value.end.X, value.end.Y};
    setNumbers(v, 4);
}

void CNumberListAttribute::setLine2di(const line2di& value) {
    int32_t v[4] = {value.start.X, value.start.Y, value.end.X, value.end.Y};
    setNumbers(v, 4);
}

void CNumberListAttribute::setLine3d(const line3d& value) {
    float v[6] = {value.start.X, value.start.Y, value.start.Z, value.end.X, value.end.Y, value.end.Z};
    setNumbers(v, 6);
}

void CNumberListAttribute::setLine3di(const line3di& value) {
    int32_t v[6] = {value.start.X, value.start.Y, value.start.Z, value.end.X, value.end.Y, value.end.Z};
    setNumbers(v, 6);
}

void CNumberListAttribute::setDimension2di(const dimension2di& value) {
    int32_t v[2] = {value.Width, value.Height};
    setNumbers(v, 2);
}

// The lower corner comes first, then the upper one, as getBox3d hands them to box3d.
void CNumberListAttribute::setBox3d(const box3d& value) {
    float v[6] = {value.MinEdge.X, value.MinEdge.Y, value.MinEdge.Z, value.MaxEdge.X, value.MaxEdge.Y, value.MaxEdge.Z};
    setNumbers(v, 6);
}

void CNumberListAttribute::setPlane(const plane3d& value) {
    float v[4] = {value.Normal.X, value.Normal.Y, value.Normal.Z, value.D};
    setNumbers(v, 4);
}

// The result has Count elements whichever way the list is stored; integers are converted.
std::vector<float> CNumberListAttribute::getFloatArray() const {
    std::vector<float> out(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) out[size_t(i)] = numberAt(i);
    return out;
}

std::vector<int32_t> CNumberListAttribute::getIntArray() const {
    std::vector<int32_t> out(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) out[size_t(i)] = intAt(i);
    return out;
}

// The list keeps its length: a longer span is cut and a shorter one is filled up with 0. An empty
// span clears the list.
void CNumberListAttribute::setFloatArray(std::span<const float> values) {
    setNumbers(values.data(), values.size());
}

void CNumberListAttribute::setIntArray(std::span<const int32_t> values) {
    setNumbers(values.data(), values.size());
}

// The typed classes: fixed counts, filled by the setter of their own value.

namespace {

// The integer form of a colour: alpha in the low byte, then red, green, blue.
uint32_t colorWord(const color& c) {
    // Each part is widened to unsigned before the shift, so a blue of 128 or more does not
    // overflow a signed int. Red 0x11, green 0x22, blue 0x33 and alpha 0x44 give 0x33221144.
    return uint32_t(c.A) | uint32_t(c.R) << 8 | uint32_t(c.G) << 16 | uint32_t(c.B) << 24;
}

// The inverse of colorWord; each cast to uint8_t drops the bits above the wanted byte.
color colorFromWord(uint32_t w) {
    return color(uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), uint8_t(w));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Also the answer for the terminating zero, which is how setString notices the end of its
    // text.
    return -1;
}

} // namespace

CColorfAttribute::CColorfAttribute(const colorf& value) : CNumberListAttribute(4, true) {
    CNumberListAttribute::setColorf(value);
}

// The four parts packed into one word, where the plain list would give only red. A blue of 128 or
// more sets the top bit, so the result is negative.
int32_t CColorfAttribute::getInt() const {
    return int32_t(colorWord(getColor()));
}

float CColorfAttribute::getFloat() const {
    return float(colorWord(getColor()));
}

void CColorfAttribute::setInt(int32_t value) {
    setColor(colorFromWord(uint32_t(value)));
}

void CColorfAttribute::setFloat(float value) {
    // The word as an unsigned number, so that getFloat's answer sets the same colour.
    int64_t word = 0;
    // The lower bound admits negative words as getInt returns them, and the upper one is the
    // largest float below 2^32. Both -16777216 and 4278190080 end as the word 0xFF000000. NaN is
    // left out because clamp would pass it on and its conversion to an integer is undefined; it
    // gives the word 0.
    if (!std::isnan(value)) word = int64_t(std::clamp(value, -2147483648.0f, 4294967040.0f));
    setInt(int32_t(uint32_t(word)));
}

// The base is first built with zeros, then the 8-bit parts are stored through the list's own
// setColor, which turns them into floats.
CColorAttribute::CColorAttribute(const color& value) : CColorfAttribute(colorf(0, 0, 0, 0)) {
    CNumberListAttribute::setColor(value);
}

EngineWString CColorAttribute::getStringW() const {
    color c = getColor();
    wchar_t text[16];
    // Eight digits in the order setString reads, alpha first: red 255, green 128, blue 0 and alpha
    // 255 give "ffff8000". With the terminator that is 9 of the 16 characters.
    std::swprintf(text, 16, L"%02x%02x%02x%02x", unsigned(c.A), unsigned(c.R), unsigned(c.G), unsigned(c.B));
    return EngineWString(text);
}

void CColorAttribute::setString(const char* text) {
    // Four fields of up to two hex digits: alpha, red, green, blue; fields the text does not
    // supply are 0.
    uint8_t fields[4] = {0, 0, 0, 0};
    const char* p = text ? text : "";
    for (uint8_t& field : fields) {
        int high = hexDigit(*p);
        // The first character that is not a hex digit ends the reading, even at the very start,
        // and the fields from here on stay 0.
        if (high < 0) break;
        ++p;
        int low = hexDigit(*p);
        if (low < 0) {
            // A lone last digit is the value itself, not the high half: "ff8" gives alpha 255 and
            // red 8, with green and blue 0.
            field = uint8_t(high);
            break;
        }
        ++p;
        field = uint8_t(high << 4 | low);
    }
    // Reordered, since the text begins with alpha while color takes it last.
    setColor(color(fields[1], fields[2], fields[3], fields[0]));
}

CVector2dAttribute::CVector2dAttribute(const vector2d& value) : CNumberListAttribute(2, true) {
    CNumberListAttribute::setVector2d(value);
}

CVector3dAttribute::CVector3dAttribute(const vector3d& value) : CNumberListAttribute(3, true) {
    CNumberListAttribute::setVector3d(value);
}

// A position read as a matrix means a move by it, where the list's version would copy the three
// numbers into the first matrix elements.
matrix4 CVector3dAttribute::getMatrix() const {
    return matrix4::translation(getVector3d());
}

CVector4dAttribute::CVector4dAttribute(const vector4d& value) : CNumberListAttribute(4, true) {
    CNumberListAttribute::setVector4d(value);
}

matrix4 CVector4dAttribute::getMatrix() const {
    return matrix4::translation(getVector4d());
}

CVector2diAttribute::CVector2diAttribute(const vector2di& value) : CNumberListAttribute(2, false) {
    CNumberListAttribute::setVector2di(value);
}

CVector3diAttribute::CVector3diAttribute(const vector3di& value) : CNumberListAttribute(3, false) {
    CNumberListAttribute::setVector3di(value);
}

CVector4diAttribute::CVector4diAttribute(const vector4di& value) : CNumberListAttribute(4, false) {
    CNumberListAttribute::setVector4di(value);
}

CRectAttribute::CRectAttribute(const rect& value) : CNumberListAttribute(4, false) {
    CNumberListAttribute::setRect(value);
}

// Sixteen floats, one for each element that getMatrix copies, so no element is left at its
// default.
CMatrixAttribute::CMatrixAttribute(const matrix4& value) : CNumberListAttribute(16, true) {
    CNumberListAttribute::setMatrix(value);
}

// Derived from the whole matrix; the list's version would take its first four elements as X, Y, Z
// and W.
quaternion CMatrixAttribute::getQuaternion() const {
    quaternion q;
    q.fromMatrix(getMatrix());
    return q;
}

CQuaternionAttribute::CQuaternionAttribute(const quaternion& value) : CNumberListAttribute(4, true) {
    CNumberListAttribute::setQuaternion(value);
}

// Converts the quaternion to a matrix, instead of placing its four parts in the first elements.
matrix4 CQuaternionAttribute::getMatrix() const {
    matrix4 m;
    getQuaternion().getMatrix(m);
    return m;
}

CBox3dAttribute::CBox3dAttribute(const box3d& value) : CNumberListAttribute(6, true) {
    CNumberListAttribute::setBox3d(value);
}

CPlaneAttribute::CPlaneAttribute(const plane3d& value) : CNumberListAttribute(4, true) {
    CNumberListAttribute::setPlane(value);
}

CTriangleAttribute::CTriangleAttribute(const triangle3d& value) : CNumberListAttribute(9, true) {
    CNumberListAttribute::setTriangle(value);
}

// The plane through the three corners. The list's version would misread corner A as a normal and
// the X of corner B as D.
plane3d CTriangleAttribute::getPlane() const {
    triangle3d t = getTriangle();
    return plane3d::fromPoints(t.pointA, t.pointB, t.pointC);
}

CLine2dAttribute::CLine2dAttribute(const line2d& value) : CNumberListAttribute(4, true) {
    CNumberListAttribute::setLine2d(value);
}

CLine3dAttribute::CLine3dAttribute(const line3d& value) : CNumberListAttribute(6, true) {
    CNumberListAttribute::setLine3d(value);
}

} // namespace quarra
