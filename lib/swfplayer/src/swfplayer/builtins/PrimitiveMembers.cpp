#include "swfplayer/builtins/PrimitiveMembers.h"

#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/script/ASValue.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace swfplayer {

namespace {

const SwfString& thisText(const NativeCallInfo& fn) {
    static const SwfString empty;
    return fn.thisValue ? fn.thisValue->textOrEmpty() : empty;
}

// An integer argument; a missing one reads as undefined, which gives 0.
int32_t intArgument(const NativeCallInfo& fn, int32_t n) {
    return n < fn.argCount ? fn.arg(n).toInt32() : 0;
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

void setSubstring(const NativeCallInfo& fn, const SwfString& text, int32_t start, int32_t end) {
    SwfString part;
    part.utf8Substring(text, start, end);
    fn.result->takeString(std::move(part));
}

// A byte start of the searches, kept inside the text.
int32_t searchStart(const NativeCallInfo& fn, const SwfString& text) {
    return fn.argCount >= 2 ? clamp(intArgument(fn, 1), 0, text.length()) : 0;
}

// The number modulo 2^32, as a code point is taken from it.
uint32_t toUint32(double number) {
    if (!std::isfinite(number)) return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return uint32_t(wrapped);
}

// Walks the pieces of a split, handing each to the visitor (from, length) until it answers
// false, the limit is reached or the text ends.
template <typename Visit>
void forEachPiece(const SwfString& text, const SwfString& separator, int32_t limit, Visit visit) {
    const char* begin = text.c_str();
    // The walk by characters stops at a zero byte, where the text ends for these members.
    const char* end = begin + std::strlen(begin);
    int32_t count = 0;
    if (separator.empty()) {
        const char* cursor = begin;
        while (cursor < end && count < limit) {
            const char* from = cursor;
            swf_utf8_decode_next(&cursor);
            if (cursor == from || !visit(from, int32_t(cursor - from))) return;
            ++count;
        }
        return;
    }
    const char* sep = separator.c_str();
    const int32_t sepLength = separator.length();
    // A separator beginning with an ASCII byte can be looked for byte by byte: the walk by
    // characters stops on every ASCII byte, so it would meet the same places.
    const bool asciiLead = static_cast<unsigned char>(sep[0]) < 0x80;
    const char* piece = begin;
    while (count < limit) {
        const char* cursor = piece;
        const char* found = nullptr;
        while (cursor < end) {
            if (asciiLead) {
                cursor = static_cast<const char*>(std::memchr(cursor, sep[0], size_t(end - cursor)));
                if (!cursor) {
                    cursor = end;
                    break;
                }
            }
            if (end - cursor >= sepLength && std::memcmp(cursor, sep, size_t(sepLength)) == 0) {
                found = cursor;
                break;
            }
            const char* before = cursor;
            if (asciiLead) ++cursor;
            else swf_utf8_decode_next(&cursor);
            if (cursor == before) {
                cursor = end;
                break;
            }
        }
        if (!visit(piece, int32_t(cursor - piece))) return;
        ++count;
        if (!found) return;
        piece = found + sepLength;
        if (piece >= end) return;
    }
}

void splitText(ASArray* array, const SwfString& text, const SwfString& separator, int32_t limit) {
    // The pieces are counted first, so that the array is made once at its size.
    int32_t pieces = 0;
    forEachPiece(text, separator, limit, [&pieces](const char*, int32_t) { return ++pieces <= ASArray::kMaxElements; });
    array->elements().reserve(pieces < ASArray::kMaxElements ? pieces : ASArray::kMaxElements);
    forEachPiece(text, separator, limit, [array](const char* from, int32_t length) {
        ASValue piece;
        piece.setString(from, length);
        return array->push(std::move(piece));
    });
}

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZW";

} // namespace

void as_global_string_ctor(const NativeCallInfo& fn) {
    if (!fn.result) return;
    if (fn.argCount != 1) {
        fn.result->setString("");
        return;
    }
    SwfString scratch;
    const SwfString& text = fn.arg(0).toString(scratch);
    if (&text == &scratch) fn.result->takeString(std::move(scratch));
    else fn.result->setStringRef(text);
}

void as_global_number_ctor(const NativeCallInfo& fn) {
    if (fn.result) fn.result->setNumber(fn.argCount == 1 ? fn.arg(0).toNumber() : 0.0);
}

void as_global_boolean_ctor(const NativeCallInfo& fn) {
    if (fn.result) fn.result->setBool(fn.argCount == 1 ? fn.arg(0).toBool() : false);
}

void string_to_string(const NativeCallInfo& fn) {
    if (!fn.result) return;
    if (fn.thisValue && fn.thisValue->isString()) *fn.result = *fn.thisValue;
    else fn.result->setString("");
}

void string_from_char_code(const NativeCallInfo& fn) {
    if (!fn.result) return;
    SwfString text;
    for (int32_t i = 0; i < fn.argCount; ++i) text.appendUtf8(toUint32(fn.arg(i).toNumber()));
    fn.result->takeString(std::move(text));
}

void string_char_code_at(const NativeCallInfo& fn) {
    if (!fn.result) return;
    const SwfString& text = thisText(fn);
    const int32_t i = intArgument(fn, 0);
    if (i >= 0 && i < text.utf8Length()) fn.result->setNumber(text.utf8CharAt(i));
    else fn.result->setNumber(swf_nan());
}

void string_char_at(const NativeCallInfo& fn) {
    if (!fn.result) return;
    const SwfString& text = thisText(fn);
    const int32_t i = intArgument(fn, 0);
    if (i < 0 || i >= text.utf8Length()) return;
    // One byte: the low eight bits of the character's code.
    const char byte = char(text.utf8CharAt(i) & 0xFF);
    fn.result->setString(&byte, 1);
}

void string_concat(const NativeCallInfo& fn) {
    if (!fn.result) return;
    SwfString joined = thisText(fn);
    for (int32_t i = 0; i < fn.argCount; ++i) {
        SwfString scratch;
        joined.append(fn.arg(i).toString(scratch));
    }
    fn.result->takeString(std::move(joined));
}

void string_index_of(const NativeCallInfo& fn) {
    if (!fn.result) return;
    if (fn.argCount < 1) {
        fn.result->setNumber(-1);
        return;
    }
    const SwfString& text = thisText(fn);
    const char* found = std::strstr(text.c_str() + searchStart(fn, text), fn.arg(0).toCString());
    fn.result->setNumber(found ? swf_utf8_length(text.c_str(), int32_t(found - text.c_str())) : -1);
}

void string_last_index_of(const NativeCallInfo& fn) {
    if (!fn.result) return;
    if (fn.argCount < 1) {
        fn.result->setNumber(-1);
        return;
    }
    const SwfString& text = thisText(fn);
    const char* search = fn.arg(0).toCString();
    if (!*search) {
        fn.result->setNumber(text.utf8Length());
        return;
    }
    const char* last = nullptr;
    for (const char* found = std::strstr(text.c_str() + searchStart(fn, text), search); found;
         found = std::strstr(found + 1, search))
        last = found;
    fn.result->setNumber(last ? swf_utf8_length(text.c_str(), int32_t(last - text.c_str())) : -1);
}

void string_slice(const NativeCallInfo& fn) {
    if (!fn.result) return;
    const SwfString& text = thisText(fn);
    const int32_t n = text.utf8Length();
    int64_t start = 0;
    int64_t end = n;
    if (fn.argCount >= 1) {
        start = intArgument(fn, 0);
        if (start < 0) start += n;
    }
    if (fn.argCount >= 2) {
        end = intArgument(fn, 1);
        if (end < 0) end += n;
    }
    start = start < 0 ? 0 : start > n ? n : start;
    if (end > n) end = n;
    if (end < start) end = start;
    setSubstring(fn, text, int32_t(start), int32_t(end));
}

void string_split(const NativeCallInfo& fn) {
    const SwfString& text = thisText(fn);
    SwfPtr<ASArray> array(new ASArray(fn.environment ? fn.environment->getPlayer() : nullptr));
    if (fn.result) fn.result->setObject(array.get());
    static const SwfString none;
    const SwfString& separator = fn.argCount >= 1 ? fn.arg(0).textOrEmpty() : none;
    const int32_t limit = fn.argCount >= 2 ? intArgument(fn, 1) : text.utf8Length();
    if (limit <= 0) return;
    splitText(array.get(), text, separator, limit);
}

void string_substring(const NativeCallInfo& fn) {
    if (!fn.result) return;
    const SwfString& text = thisText(fn);
    const int32_t n = text.utf8Length();
    int32_t start = fn.argCount >= 1 ? clamp(intArgument(fn, 0), 0, n) : 0;
    int32_t end = fn.argCount >= 2 ? clamp(intArgument(fn, 1), 0, n) : n;
    if (end < start) std::swap(start, end);
    setSubstring(fn, text, start, end);
}

void string_substr(const NativeCallInfo& fn) {
    if (!fn.result || fn.argCount < 1) return;
    const SwfString& text = thisText(fn);
    const int32_t n = text.utf8Length();
    const int32_t start = clamp(intArgument(fn, 0), 0, n);
    const int32_t length = fn.argCount >= 2 ? clamp(intArgument(fn, 1), 0, n) : n;
    const int32_t end = int64_t(start) + length < n ? start + length : n;
    if (start >= end) return;
    setSubstring(fn, text, start, end);
}

void string_to_lower_case(const NativeCallInfo& fn) {
    if (!fn.result) return;
    SwfString lower;
    lower.toLower(thisText(fn));
    fn.result->takeString(std::move(lower));
}

void string_to_upper_case(const NativeCallInfo& fn) {
    if (!fn.result) return;
    SwfString upper;
    upper.toUpper(thisText(fn));
    fn.result->takeString(std::move(upper));
}

void string_length(const NativeCallInfo& fn) {
    if (fn.result) fn.result->setNumber(thisText(fn).length());
}

void number_to_string(const NativeCallInfo& fn) {
    if (!fn.result) return;
    const double number = fn.thisValue ? fn.thisValue->toNumber() : swf_nan();
    if (fn.argCount < 1) {
        SwfString scratch;
        fn.result->setString(ASValue(number).toString(scratch).c_str());
        return;
    }
    const int32_t radix = intArgument(fn, 0);
    if (radix < 2 || radix > 36) {
        fn.result->setString("");
        return;
    }
    // Digits from the least significant one; a negative number gets a sign before the digits
    // of its size.
    int64_t v = swf_number_to_int32(number);
    const bool negative = v < 0;
    if (negative) v = -v;
    char digits[40];
    int32_t at = int32_t(sizeof digits);
    do {
        digits[--at] = kDigits[v % radix];
        v /= radix;
    } while (v >= 1);
    if (negative) digits[--at] = '-';
    fn.result->setString(digits + at, int32_t(sizeof digits) - at);
}

void number_value_of(const NativeCallInfo&) {}

void boolean_to_string(const NativeCallInfo& fn) {
    if (fn.result) fn.result->setString(fn.thisValue && fn.thisValue->toBool() ? "true" : "false");
}

void boolean_value_of(const NativeCallInfo&) {}

} // namespace swfplayer
