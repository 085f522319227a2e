/*
 * A pull parser for XML that loads the whole file, converts it to the reader's character width and
 * then walks it with a cursor. Each read() finds the next "<", sets the node type and name, and
 * leaves the cursor after that node; element tags also fill the attribute list. The text is
 * followed by a zero character, which the parsing code relies on when it looks just past the
 * cursor. Node names and attributes live in buffers reused by later reads, so pointers to them
 * hold only until the next read().
 */
#include "quarra/io/CXMLReaderImpl.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"

#include "kzf/memory/Memory.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quarra {

namespace {

template <class C>
inline bool isWhitespace(C c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template <class C>
inline bool isDigit(C c) {
    return c >= '0' && c <= '9';
}

// The first c in [p, end), or end.
template <class C>
inline const C* findChar(const C* p, const C* end, C c) {
    // An empty range makes the search return null, which becomes end, so callers need no test of
    // their own.
    const C* hit = std::char_traits<C>::find(p, size_t(end - p), c);
    return hit ? hit : end;
}

// Negative powers of ten by count of fraction digits. Digits beyond the table are read and
// dropped: a float holds far fewer.
constexpr double kFractionScale[] = {1e0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,
                                     1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17};
constexpr int kMaxFractionDigits = int(sizeof kFractionScale / sizeof kFractionScale[0]) - 1;

// The engine's fast float parser: [-]digits[.digits[e[-]digits]], stopping at the first other
// character. No "+" sign, and an exponent counts only after a fraction.
template <class C>
float fastAtof(const C* s) {
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    double value = 0;
    // Worked example: "1.25e2" gives 1 here, then fraction 25 with 2 digits, so 1 + 25 * 0.01 =
    // 1.25, and the exponent makes it 125. "1e3" stops at the "e" and gives 1.
    for (; isDigit(*s); ++s) value = value * 10 + double(*s - '0');
    if (*s == '.') {
        ++s;
        uint64_t fraction = 0;
        int digits = 0;
        for (; isDigit(*s); ++s) {
            // The limit also protects the sum: 17 decimal digits fit a uint64_t.
            if (digits < kMaxFractionDigits) {
                fraction = fraction * 10 + uint64_t(*s - '0');
                ++digits;
            }
        }
        value += double(fraction) * kFractionScale[digits];
        if (*s == 'e') {
            ++s;
            bool negativeExponent = false;
            if (*s == '-') {
                negativeExponent = true;
                ++s;
            }
            // Once the exponent reaches 100000 more digits are read but not added, which keeps the
            // int from overflowing. The power is by then infinite or zero anyway.
            int exponent = 0;
            for (; isDigit(*s); ++s)
                if (exponent < 100000) exponent = exponent * 10 + int(*s - '0');
            value *= std::pow(10.0, negativeExponent ? -exponent : exponent);
        }
    }
    return float(negative ? -value : value);
}

// Truncation towards zero, held within the int32 range (NaN gives 0).
inline int32_t toInt32(float value) {
    // NaN can come from fastAtof: "0.0e999" multiplies zero by infinity.
    if (!(value == value)) return 0;
    // The limits are tested before the cast because converting a float outside the int32 range is
    // undefined. 2147483648.0f is exact, whereas INT32_MAX has no exact float, so the comparison
    // is made with the former.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters.
inline uint32_t loadUnit(const uint8_t* p, int unitSize, bool bigEndian) {
    if (unitSize == 2)
        return bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The count has to include the terminator. The memory is uninitialised, may be null, and is
// released with QuarraFree.
template <class C>
C* allocText(size_t characters) {
    return static_cast<C*>(QuarraAlloc(characters * sizeof(C), 0));
}

constexpr uint32_t kReplacement = 0xFFFD;

// Stores one character (a valid code point) in the reader's width: UTF-8 for 8-bit readers.
// Returns the units written.
inline size_t putCharacter(char* out, uint32_t c) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    // For example U+00E9 becomes C3 A9: the top bits give C0 | 3 and the low six bits give 80 | 29
    // in hexadecimal.
    if (c < 0x800) {
        out[0] = char(0xC0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | c >> 12);
        out[1] = char(0x80 | (c >> 6 & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | c >> 18);
    out[1] = char(0x80 | (c >> 12 & 0x3F));
    out[2] = char(0x80 | (c >> 6 & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// One unit per character in the wide reader, which lets load() size its buffer by the number of
// source units.
inline size_t putCharacter(wchar_t* out, uint32_t c) {
    out[0] = wchar_t(c);
    return 1;
}

// Decodes UTF-8 into 32-bit characters. Each ill-formed sequence (its longest start that could
// still have become a character, or a lone byte) gives one U+FFFD and sets invalid. Returns the
// characters written; there are never more than bytes.
inline size_t decodeUtf8(const uint8_t* in, size_t size, wchar_t* out, bool& invalid) {
    size_t n = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t b = in[i];
        if (b < 0x80) {
            out[n++] = wchar_t(b);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte, which rules out overlong forms,
        // surrogates and values above U+10FFFF.
        int length = 0;
        uint8_t low = 0x80, high = 0xBF;
        uint32_t code = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        size_t j = i + 1;
        bool ok = length != 0;
        for (int k = 1; ok && k < length; ++k, ++j) {
            // The narrowed range applies to the second byte only. On a mismatch j stays on the
            // offending byte, so that byte is decoded afresh: E2 82 41 gives one U+FFFD and then
            // "A".
            if (j >= size || in[j] < (k == 1 ? low : 0x80) || in[j] > (k == 1 ? high : 0xBF)) {
                ok = false;
                break;
            }
            code = code << 6 | (in[j] & 0x3F);
        }
        if (ok) {
            out[n++] = wchar_t(code);
        } else {
            out[n++] = wchar_t(kReplacement);
            invalid = true;
        }
        // This moves past everything accepted so far, at least one byte, so the loop always
        // advances.
        i = j;
    }
    return n;
}

} // namespace

template <class C>
CXMLReaderImpl<C>::CXMLReaderImpl(IReadFile* file)
    : parserFormat_(sizeof(C) == 1 ? ETF_UTF8 : ETF_UTF32_LE) {
    // The tab's reference is what the writer puts for tabs in attribute values.
    static const char* const names[] = {"&amp;", "<lt;", ">gt;", "\"quot;", "'apos;", "\n#10;", "\r#13;", "\t#9;"};
    for (const char* name : names) references_.emplace_back(name, name + std::strlen(name));
    // If loading fails text_ holds no text, the cursor is null and the first read() returns false.
    load(file);
    cursor_ = text_;
}

template <class C>
CXMLReaderImpl<C>::~CXMLReaderImpl() {
    QuarraFree(text_);
}

// Works out the encoding from the byte-order mark, then sets text_ and end_ to zero-terminated
// text in the reader's width. An 8-bit reader with 8-bit input keeps the loaded buffer as its
// text; the other paths convert into a new buffer and free the loaded one.
template <class C>
void CXMLReaderImpl<C>::load(IReadFile* file) {
    if (!file) return;
    const char* name = file->getFileName();
    int32_t size = file->getSize();
    if (size <= 0) return;
    // Four zero bytes after the content let the byte-order mark test look at four bytes.
    uint8_t* bytes = static_cast<uint8_t*>(QuarraAlloc(size_t(size) + 4, 0));
    if (!bytes) {
        printLogf(ELL_ERROR, "loading %s: out of memory", name);
        return;
    }
    int32_t got = file->read(bytes, uint32_t(size));
    if (got <= 0) {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        QuarraFree(bytes);
        return;
    }
    // A short read is accepted, and only the bytes that arrived are parsed.
    size_t length = size_t(got < size ? got : size);
    std::memset(bytes + length, 0, 4);

    uint32_t mark32 = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                      uint32_t(bytes[3]) << 24;
    uint32_t mark16 = mark32 & 0xFFFF;
    int unitSize = 1;
    // The 32-bit marks have to be tested first: the little-endian one is FF FE 00 00, whose first
    // two bytes are also the UTF-16 mark.
    if (length >= 4 && mark32 == 0xFEFF) {
        sourceFormat_ = ETF_UTF32_LE;
        unitSize = 4;
    } else if (length >= 4 && mark32 == 0xFFFE0000u) {
        sourceFormat_ = ETF_UTF32_BE;
        unitSize = 4;
    } else if (length >= 2 && mark16 == 0xFEFF) {
        sourceFormat_ = ETF_UTF16_LE;
        unitSize = 2;
    } else if (length >= 2 && mark16 == 0xFFFE) {
        sourceFormat_ = ETF_UTF16_BE;
        unitSize = 2;
    }

    if (unitSize == 1) {
        // A UTF-8 byte-order mark says how the rest is encoded; it is not text.
        size_t skip = 0;
        if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            sourceFormat_ = ETF_UTF8;
            skip = 3;
        }
        // 8-bit text ends at its first zero byte.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(bytes + skip, 0, length - skip));
        size_t count = (zero ? size_t(zero - bytes) : length) - skip;
        if constexpr (sizeof(C) == 1) {
            // Handed out as it stands (UTF-8 stays UTF-8), in the loaded buffer.
            if (skip) std::memmove(bytes, bytes + skip, count);
            // There is room for the terminator even when count equals the full length, thanks to
            // the four extra bytes.
            bytes[count] = 0;
            text_ = reinterpret_cast<C*>(bytes);
            end_ = text_ + count;
            // The early return skips the QuarraFree at the end, because text_ now owns this
            // buffer.
            return;
        } else {
            // The decoder gives at most one character per byte, so count plus a terminator is
            // enough.
            text_ = allocText<C>(count + 1);
            if (text_) {
                bool invalid = false;
                size_t n = decodeUtf8(bytes + skip, count, text_, invalid);
                text_[n] = 0;
                end_ = text_ + n;
                if (invalid) printLogf(ELL_WARNING, "loading %s: invalid UTF-8 replaced by U+FFFD", name);
            }
        }
    } else {
        // A trailing partial unit is dropped; the text ends at its first zero unit. UTF-8 takes
        // at most three bytes per UTF-16 unit (four for a pair of two) and four per UTF-32 unit.
        size_t units = length / size_t(unitSize);
        bool bigEndian = sourceFormat_ == ETF_UTF16_BE || sourceFormat_ == ETF_UTF32_BE;
        // The wide case needs no extra slot: unit 0 is the byte-order mark and is not copied,
        // which leaves its place for the terminator.
        text_ = allocText<C>(sizeof(C) == 1 ? units * size_t(unitSize == 2 ? 3 : 4) + 1 : units);
        if (text_) {
            size_t count = 0;
            bool invalid = false;
            // Starts at 1 to pass over the byte-order mark.
            for (size_t i = 1; i < units; ++i) {
                uint32_t unit = loadUnit(bytes + i * size_t(unitSize), unitSize, bigEndian);
                if (unit == 0) break;
                uint32_t code = unit;
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    // A UTF-16 pair joins into one character; any other surrogate is invalid.
                    uint32_t low = unitSize == 2 && unit <= 0xDBFF && i + 1 < units
                                       ? loadUnit(bytes + (i + 1) * 2, 2, bigEndian)
                                       : 0;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                        // extra increment consumes the second unit; when the pair does not match,
                        // that unit is looked at by itself in the next round.
                        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    } else {
                        code = kReplacement;
                        invalid = true;
                    }
                } else if (unit > 0x10FFFF) {
                    code = kReplacement;
                    invalid = true;
                }
                count += putCharacter(text_ + count, code);
            }
            text_[count] = 0;
            end_ = text_ + count;
            if (invalid) printLogf(ELL_WARNING, "loading %s: invalid characters replaced by U+FFFD", name);
        }
    }
    if (!text_) printLogf(ELL_ERROR, "loading %s: out of memory", name);
    QuarraFree(bytes);
}

// Moves to the next node and returns false once nothing is left. Text before a tag is a node of
// its own, in which case the cursor stops on the "<" and the tag follows with the next call.
template <class C>
bool CXMLReaderImpl<C>::read() {
    // A self-closing tag such as <a/> is reported twice, first as an element and now as its end.
    // nodeName_ is left alone, so the end node carries the same name.
    if (emptyElement_) {
        nodeType_ = EXN_ELEMENT_END;
        emptyElement_ = false;
        attributeCount_ = 0;
        return true;
    }
    if (!cursor_ || cursor_ >= end_) return false;

    const C* start = cursor_;
    const C* open = findChar(start, end_, C('<'));
    if (open == end_) {
        // Text after the last tag is not reported.
        cursor_ = end_;
        return false;
    }
    attributeCount_ = 0;
    if (open != start) {
        // Gaps of one or two characters, such as a line break, are dropped if they are all
        // whitespace. Longer gaps are reported as text even when blank, so callers have to expect
        // such nodes.
        bool skip = open - start <= 2;
        for (const C* p = start; skip && p != open; ++p) skip = isWhitespace(*p);
        if (!skip) {
            nodeType_ = EXN_TEXT;
            assignReplaced(nodeName_, start, open);
            cursor_ = open;
            return true;
        }
    }

    // If "<" is the last character, the cursor is now at end_ and the switch reads the terminator,
    // which leads to an element with an empty name.
    cursor_ = open + 1;
    switch (*cursor_) {
    // Declarations and processing instructions are passed over up to the first ">", and their
    // content is not kept.
    case '?': {
        nodeType_ = EXN_UNKNOWN;
        nodeName_.clear();
        const C* close = findChar(cursor_, end_, C('>'));
        cursor_ = close == end_ ? end_ : close + 1;
        break;
    }
    case '/': {
        nodeType_ = EXN_ELEMENT_END;
        ++cursor_;
        const C* close = findChar(cursor_, end_, C('>'));
        nodeName_.assign(cursor_, close);
        cursor_ = close == end_ ? end_ : close + 1;
        break;
    }
    case '!':
        // One character decides: "<![" is taken as a CDATA section, and any other "<!" tag goes
        // through the comment parser.
        if (cursor_[1] == '[')
            parseCData();
        else
            parseComment();
        break;
    default:
        parseElement();
        break;
    }
    return true;
}

template <class C>
void CXMLReaderImpl<C>::parseCData() {
    nodeType_ = EXN_CDATA;
    // Past "![CDATA[", or as much of it as the text holds.
    const C* p = cursor_ + (end_ - cursor_ < 8 ? end_ - cursor_ : 8);
    for (const C* q = p; (q = findChar(q, end_, C(']'))) != end_; ++q) {
        // The tests run in this order so that q[2] is read only after q[1] proved to be a "]",
        // which keeps it no further than the terminator. In "a]]]>" the first bracket fails, the
        // second matches and the content is "a]".
        if (q[1] == ']' && q[2] == '>') {
            // Copied without replacing references, as CDATA content is literal.
            nodeName_.assign(p, q);
            cursor_ = q + 3;
            return;
        }
    }
    // Without its "]]>" the section is empty and runs to the end.
    nodeName_.clear();
    cursor_ = end_;
}

template <class C>
void CXMLReaderImpl<C>::parseComment() {
    nodeType_ = EXN_COMMENT;
    const C* bang = cursor_;
    // The comment ends where the "<" and ">" inside it balance.
    int depth = 1;
    const C* p = bang;
    for (; p != end_; ++p) {
        if (*p == '<')
            ++depth;
        else if (*p == '>' && --depth == 0)
            break;
    }
    // Content between "<!--" and "-->"; empty when those overlap, as in "<!x>", and up to the
    // end of the text when the comment is not closed.
    const C* contentEnd = p == end_ ? end_ : p - 2;
    // Steps over the "!--", or to the end if the text is too short to hold it.
    const C* contentStart = end_ - bang < 3 ? end_ : bang + 3;
    if (contentEnd > contentStart)
        nodeName_.assign(contentStart, contentEnd);
    else
        nodeName_.clear();
    cursor_ = p == end_ ? end_ : p + 1;
}

// Takes the tag name, then name and value pairs, up to the closing ">". Text that ends too early
// stops the loop and puts the cursor at the end; the attributes completed before that are kept.
template <class C>
void CXMLReaderImpl<C>::parseElement() {
    nodeType_ = EXN_ELEMENT;
    emptyElement_ = false;
    attributeCount_ = 0;

    const C* p = cursor_;
    while (p != end_ && !isWhitespace(*p) && *p != '>') ++p;
    const C* nameEnd = p;
    // In <a/> the slash touches the name and was read as part of it, so it is taken off here. The
    // comparison with cursor_ keeps nameEnd[-1] from reaching before an empty name.
    if (p != end_ && *p == '>' && nameEnd != cursor_ && nameEnd[-1] == '/') {
        --nameEnd;
        emptyElement_ = true;
    }
    nodeName_.assign(cursor_, nameEnd);

    while (p != end_ && *p != '>') {
        if (isWhitespace(*p)) {
            ++p;
            continue;
        }
        // Seen only where an attribute name could start; a slash inside a quoted value is consumed
        // with the value below.
        if (*p == '/') {
            emptyElement_ = true;
            break;
        }
        const C* name = p;
        while (p != end_ && !isWhitespace(*p) && *p != '=') ++p;
        const C* nameStop = p;
        while (p != end_ && *p != '"' && *p != '\'') ++p;
        if (p == end_) break;
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside, and so may ">".
        const C quote = *p++;
        const C* value = p;
        p = findChar(p, end_, quote);
        if (p == end_) break;
        addAttribute(name, nameStop, value, p);
        ++p;
    }
    // Whatever stands between the slash of an empty element and its ">" is passed over.
    p = findChar(p, end_, C('>'));
    cursor_ = p == end_ ? end_ : p + 1;
}

template <class C>
void CXMLReaderImpl<C>::addAttribute(const C* name, const C* nameEnd, const C* value,
                                     const C* valueEnd) {
    // Slots from earlier elements are reused to save allocations, so attributes_ may be longer
    // than the current element's list. Only the first attributeCount_ slots are valid, and lookups
    // have to stop there.
    if (attributeCount_ == attributes_.size()) attributes_.emplace_back();
    Attribute& a = attributes_[attributeCount_++];
    a.name.assign(name, nameEnd);
    assignReplaced(a.value, value, valueEnd);
}

// Copies a range while replacing the known references. It makes a single pass and never looks at
// its own output again, so "&amp;lt;" becomes "&lt;" and not "<".
template <class C>
void CXMLReaderImpl<C>::assignReplaced(String& out, const C* begin, const C* end) const {
    const C* amp = findChar(begin, end, C('&'));
    if (amp == end) {
        out.assign(begin, end);
        return;
    }
    out.clear();
    for (;;) {
        out.append(begin, amp);
        if (amp == end) return;
        begin = amp + 1;
        // An "&" that starts no known reference stays as it is: "&foo;" comes out unchanged, since
        // the text after the "&" is copied in the next round.
        C replacement = '&';
        if (end - amp > 2) {
            size_t left = size_t(end - begin);
            for (const String& ref : references_) {
                size_t length = ref.size() - 1;
                // The length test comes first so that the comparison does not run past the end of
                // the range.
                if (length <= left && std::char_traits<C>::compare(begin, ref.data() + 1, length) == 0) {
                    replacement = ref[0];
                    begin += length;
                    break;
                }
            }
        }
        out.push_back(replacement);
        amp = findChar(begin, end, C('&'));
    }
}

// Skips text, comments and end tags alike, so it may leave the current element and stop at one
// further out in the document.
template <class C>
bool CXMLReaderImpl<C>::readToElement() {
    while (read())
        if (nodeType_ == EXN_ELEMENT) return true;
    return false;
}

// Exact, case-sensitive match over the current element's attributes. If a name occurs twice, the
// first one is found.
template <class C>
const typename CXMLReaderImpl<C>::Attribute* CXMLReaderImpl<C>::findAttribute(const C* name) const {
    if (!name) return nullptr;
    size_t length = std::char_traits<C>::length(name);
    for (size_t i = 0; i < attributeCount_; ++i) {
        const String& n = attributes_[i].name;
        if (n.size() == length && std::char_traits<C>::compare(n.data(), name, length) == 0)
            return &attributes_[i];
    }
    return nullptr;
}

template <class C>
const C* CXMLReaderImpl<C>::getAttributeName(int32_t index) const {
    if (index < 0 || size_t(index) >= attributeCount_) return nullptr;
    return attributes_[size_t(index)].name.c_str();
}

template <class C>
const C* CXMLReaderImpl<C>::getAttributeValue(int32_t index) const {
    if (index < 0 || size_t(index) >= attributeCount_) return nullptr;
    return attributes_[size_t(index)].value.c_str();
}

template <class C>
const C* CXMLReaderImpl<C>::getAttributeValue(const C* name) const {
    const Attribute* a = findAttribute(name);
    return a ? a->value.c_str() : nullptr;
}

// Gives an empty string for a missing attribute, so callers can pass the result straight to string
// functions. Those that must tell missing from empty need getAttributeValue.
template <class C>
const C* CXMLReaderImpl<C>::getAttributeValueSafe(const C* name) const {
    const Attribute* a = findAttribute(name);
    return a ? a->value.c_str() : empty_.c_str();
}

// Parses with atof, whereas the lookup by index uses fastAtof. The two accept different texts:
// "+5" gives 5 here and 0 by index, and "1e3" gives 1000 here and 1 by index.
template <class C>
float CXMLReaderImpl<C>::getAttributeValueAsFloat(const C* name) const {
    const Attribute* a = findAttribute(name);
    if (!a) return 0;
    if constexpr (sizeof(C) == 1) {
        return float(std::atof(a->value.c_str()));
    } else {
        // atof reads 8-bit text; a character outside it cannot be part of a number.
        EngineString narrow;
        narrow.reserve(a->value.size());
        // The "?" makes atof stop at that point, so digits before a foreign character still count.
        for (C c : a->value) narrow.push_back(c > 0 && c < 0x80 ? char(c) : '?');
        return float(std::atof(narrow.c_str()));
    }
}

template <class C>
float CXMLReaderImpl<C>::getAttributeValueAsFloat(int32_t index) const {
    const C* value = getAttributeValue(index);
    return value ? fastAtof(value) : 0.0f;
}

// Goes through the float value, so "2.9" gives 2, "1e2" gives 100, and a missing attribute gives
// 0.
template <class C>
int32_t CXMLReaderImpl<C>::getAttributeValueAsInt(const C* name) const {
    return toInt32(getAttributeValueAsFloat(name));
}

template <class C>
int32_t CXMLReaderImpl<C>::getAttributeValueAsInt(int32_t index) const {
    return toInt32(getAttributeValueAsFloat(index));
}

// The member templates are defined in this source file, so other sources can link only against the
// widths instantiated here.
template class CXMLReaderImpl<char>;
template class CXMLReaderImpl<wchar_t>;

} // namespace quarra
