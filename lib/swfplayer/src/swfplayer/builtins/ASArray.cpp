/*
 * Implements the script array: a vector of values that sits beside the member table inherited from
 * ASObject. Script calls arrive at the natives, which fetch their array through thisArray and
 * return without effect when the this object is not one. Requests to grow are checked against the
 * element limit before memory is reserved, and natives that rebuild an array reserve first and
 * move elements afterwards, so a refusal leaves the array as it was. Sorting takes the elements
 * out, orders keys or positions, rearranges the elements once and puts them back. The mark and
 * clearStaleReferences methods extend the object's generation bookkeeping to the elements.
 */
#include "swfplayer/builtins/ASArray.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/StandardMembers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace swfplayer {

namespace {

// The count is 64 bits wide so that callers can add to a 32-bit size or index before asking,
// without overflow.
bool withinLimit(int64_t count) {
    if (count <= ASArray::kMaxElements) return true;
    swf_log("error: array of %lld elements refused; the limit is %d\n", static_cast<long long>(count),
            ASArray::kMaxElements);
    return false;
}

// A name made only of the digits 0 to 9 (the empty name too) read as an index; beyond the
// 32-bit range it saturates, which no array reaches.
bool indexFromName(const SwfString& name, int32_t* index) {
    // A name without digits leaves this at 0, so the empty name means element 0; leading zeros are
    // accepted, so "007" means element 7.
    int64_t value = 0;
    for (const char* p = name.c_str(); *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Once the value has passed INT32_MAX it stops growing, though the remaining characters
        // are still checked. The largest step, from 2147483647, stays far inside 64 bits.
        if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    }
    // A zero byte inside the name ends the loop early; the lengths then differ and the name is not
    // taken as an index.
    if (name.length() != int32_t(std::strlen(name.c_str()))) return false;
    *index = value > INT32_MAX ? INT32_MAX : int32_t(value);
    return true;
}

// The element texts joined by the separator: strings give their characters, every other
// value the empty text. The length is known first, so the text is written once.
void joinTexts(const SwfArray<ASValue>& elements, const char* separator, int32_t separatorLength, SwfString* out) {
    const int32_t n = elements.size();
    // Separators stand only between elements: three one-byte texts with a two-byte separator need
    // 2 * 2 + 3 = 7 bytes. The sum is 64 bits wide because many long texts can exceed 32.
    int64_t total = n > 1 ? int64_t(separatorLength) * (n - 1) : 0;
    for (const ASValue& v : elements) total += v.textOrEmpty().length();
    if (total > INT32_MAX / 2) {
        swf_log("error: joined text of %lld bytes refused\n", static_cast<long long>(total));
        out->resize(0);
        return;
    }
    out->resize(int32_t(total));
    // A length other than the one asked for means the buffer was not obtained, and the copies
    // below would run past its end.
    if (out->length() != total) {
        out->resize(0);
        return;
    }
    char* cursor = out->buffer();
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && separatorLength > 0) {
            std::memcpy(cursor, separator, size_t(separatorLength));
            cursor += separatorLength;
        }
        const SwfString& text = elements[i].textOrEmpty();
        if (text.length() > 0) {
            std::memcpy(cursor, text.c_str(), size_t(text.length()));
            cursor += text.length();
        }
    }
}

// The class check is what makes the cast valid: a script can call an array native with some other
// object as this.
ASArray* thisArray(const NativeCallInfo& fn) {
    ASObject* object = fn.thisObject;
    return object && object->isA(CLASS_ARRAY) ? static_cast<ASArray*>(object) : nullptr;
}

SwfPlayer* playerOf(const NativeCallInfo& fn) {
    if (fn.environment) return fn.environment->getPlayer();
    return fn.thisObject ? fn.thisObject->getPlayer() : nullptr;
}

// A new array of the call's player, already the call's result.
SwfPtr<ASArray> newResultArray(const NativeCallInfo& fn) {
    // Since the result is set before the array is filled, a caller that returns early still
    // answers with an empty array. The returned pointer keeps the array alive when the call wants
    // no result.
    SwfPtr<ASArray> array(new ASArray(playerOf(fn)));
    if (fn.result) fn.result->setObject(array.get());
    return array;
}

// Index arguments: negative ones count once from the end, then clamped into 0 .. size.
int32_t clampedIndex(const ASValue& argument, int32_t size) {
    // With a size of 5, -2 becomes 3, -9 becomes -4 and then 0, and 12 becomes 5.
    int64_t index = argument.toInt32();
    if (index < 0) index += size;
    return index < 0 ? 0 : index > size ? size : int32_t(index);
}

// --- sorting ---------------------------------------------------------------------------------
// The orders without a comparison function are made total (ties by original position), so that
// the library sort never meets an inconsistent answer; with a function, a merge sort whose loops
// are bounded by their ranges whatever the function answers.

struct NumberKey {
    double number;
    int32_t index;
};

// std::sort needs a consistent strict order. A NaN compares false with every number, which would
// make it seem equal to both 1 and 2, so NaNs form a group of their own, ordered by position.
bool numberBefore(const NumberKey& a, const NumberKey& b) {
    const bool aNaN = std::isnan(a.number);
    const bool bNaN = std::isnan(b.number);
    if (aNaN != bNaN) return bNaN;   // a NaN has no place among the numbers: after them
    if (!aNaN && a.number != b.number) return a.number < b.number;
    return a.index < b.index;
}

// The text is borrowed from the element, not copied, so the elements must stay untouched until the
// keys have been sorted.
struct TextKey {
    const char* text;
    int32_t index;
};

bool textBefore(const TextKey& a, const TextKey& b) {
    const int order = std::strcmp(a.text, b.text);
    return order != 0 ? order < 0 : a.index < b.index;
}

// Texts that differ only in case fall back to their exact bytes, so "A" (65) goes before "a" (97).
bool textBeforeNoCase(const TextKey& a, const TextKey& b) {
    const int folded = swf_stricmp(a.text, b.text);
    return folded != 0 ? folded < 0 : textBefore(a, b);
}

template <typename Key, typename Before>
void sortByKeys(SwfArray<Key>& keys, Before before, bool descending) {
    // Swapping the arguments reverses the whole order, ties included: of two equal elements the
    // later one comes first in a descending sort.
    if (descending) std::sort(keys.begin(), keys.end(), [before](const Key& a, const Key& b) { return before(b, a); });
    else std::sort(keys.begin(), keys.end(), before);
}

// Calls the script's comparison function: x goes before y when f(y, x) answers exactly 1.
class ScriptOrder {
public:
    // Every comparison calls the same function, held by the repeated call for the whole sort,
    // with itself as this and its two values as arguments.
    ScriptOrder(const ASValue& function, ASEnvironment* environment, SwfPlayer* player)
        : own_(player), call_(function, environment ? environment : &own_) {}

    bool before(const ASValue& x, const ASValue& y) {
        ASValue answer;
        call_.call(y, x, &answer);
        // toInt32() == 1, which a number answers exactly when it lies in [1, 2).
        if (answer.isNumber()) {
            const double number = answer.toNumber();
            return number >= 1.0 && number < 2.0;
        }
        return answer.toInt32() == 1;
    }

private:
    // Declared before call_, which may be given its address: members are constructed in the order
    // of their declaration. It serves calls that arrive without an environment.
    ASEnvironment own_;
    ASRepeatedCall call_;
};

// A stable merge sort of the positions [from, to) of order, with scratch of the same size.
void mergeSort(int32_t* order, int32_t* scratch, int32_t from, int32_t to, const SwfArray<ASValue>& values,
               ScriptOrder& script) {
    // Only positions are moved here; the values stay where they are until permute runs.
    if (to - from < 2) return;
    const int32_t middle = from + (to - from) / 2;
    mergeSort(order, scratch, from, middle, values, script);
    mergeSort(order, scratch, middle, to, values, script);
    int32_t left = from;
    int32_t right = middle;
    int32_t out = from;
    // The right-hand value is taken only when the script puts it first. On a tie the left one goes
    // out, which keeps equal elements in their earlier order.
    while (left < middle && right < to) {
        if (script.before(values[order[right]], values[order[left]])) scratch[out++] = order[right++];
        else scratch[out++] = order[left++];
    }
    while (left < middle) scratch[out++] = order[left++];
    while (right < to) scratch[out++] = order[right++];
    // The caller's merge reads its two halves from order, so the merged range has to be copied
    // back.
    std::memcpy(order + from, scratch + from, sizeof(int32_t) * size_t(to - from));
}

// Puts the elements in sorted order in place: position i receives the element that stood at
// position source(i). Each cycle of the permutation is walked once, marking its positions done.
template <typename Source, typename MarkDone>
void permute(SwfArray<ASValue>& work, Source source, MarkDone done) {
    const int32_t n = work.size();
    for (int32_t i = 0; i < n; ++i) {
        // A negative source marks a position already filled by an earlier cycle.
        int32_t from = source(i);
        if (from < 0) continue;
        if (from == i) {
            done(i);
            continue;
        }
        // Lifting out one element opens a gap that the cycle then fills. With sources 2, 0, 1 and
        // elements A, B, C: A is lifted, C moves to 0, B moves to 2, and A lands in 1, giving C,
        // A, B.
        ASValue first(std::move(work[i]));
        int32_t at = i;
        for (;;) {
            // The source has to be read before done is called, because done overwrites it with -1.
            from = source(at);
            done(at);
            if (from == i) {
                work[at] = std::move(first);
                break;
            }
            work[at] = std::move(work[from]);
            at = from;
        }
    }
}

void sortArray(ASArray* array, const ASValue& function, int32_t flags, const NativeCallInfo& fn) {
    // The comparison function may drop the last script reference to the array, which is still
    // needed for the elements to return to.
    SwfPtr<ASObject> hold(array);
    // The elements leave the array while it is sorted: a comparison function that changes the
    // array works on an empty one and cannot move the ground under the sort.
    SwfArray<ASValue> work(std::move(array->elements()));
    const int32_t n = work.size();
    const bool descending = (flags & ASArray::DESCENDING) != 0;
    // A comparison function takes precedence; without one the NUMERIC flag chooses between number
    // keys and text keys.
    if (function.isFunction()) {
        SwfArray<int32_t> order;
        SwfArray<int32_t> scratch;
        // When memory for the positions is refused the sort is skipped, and the elements go back
        // in their old order.
        if (order.resize(n) && scratch.resize(n)) {
            for (int32_t i = 0; i < n; ++i) order[i] = i;
            ScriptOrder script(function, fn.environment, playerOf(fn));
            mergeSort(order.data(), scratch.data(), 0, n, work, script);
            permute(work, [&order](int32_t i) { return order[i]; }, [&order](int32_t i) { order[i] = -1; });
        }
    } else if (flags & ASArray::NUMERIC) {
        SwfArray<NumberKey> keys;
        if (keys.reserve(n)) {
            // Each element is converted once here, not once per comparison. The index ties the key
            // to its element and also breaks ties.
            for (int32_t i = 0; i < n; ++i) keys.pushBack(NumberKey{work[i].toNumber(), i});
            sortByKeys(keys, numberBefore, descending);
            permute(work, [&keys](int32_t i) { return keys[i].index; }, [&keys](int32_t i) { keys[i].index = -1; });
        }
    } else {
        SwfArray<TextKey> keys;
        if (keys.reserve(n)) {
            for (int32_t i = 0; i < n; ++i) keys.pushBack(TextKey{work[i].textOrEmpty().c_str(), i});
            if (flags & ASArray::CASEINSENSITIVE) sortByKeys(keys, textBeforeNoCase, descending);
            else sortByKeys(keys, textBefore, descending);
            permute(work, [&keys](int32_t i) { return keys[i].index; }, [&keys](int32_t i) { keys[i].index = -1; });
        }
    }
    // This replaces whatever the comparison function stored in the array during the sort.
    array->elements() = std::move(work);
}

} // namespace

// The constructor value wraps the same native as the global Array class, but in a function object
// made for this array.
ASArray::ASArray(SwfPlayer* player) : ASObject(player) {
    ASValue constructor;
    constructor.setObject(new ASCppFunction(player, as_global_array_ctor));
    setConstructorValue(constructor);
}

ASArray::~ASArray() = default;

const char* ASArray::toString() {
    joinTexts(elements_, ",", 1, &textCache_);
    return textCache_.c_str();
}

bool ASArray::setMember(const SwfString& name, const ASValue& value) {
    int32_t index;
    // An index that cannot be stored falls through to the member table: "2000000" lies above the
    // limit of 1048576 and is handed on as an ordinary member name.
    if (indexFromName(name, &index) && setMemberByIndex(index, value)) return true;
    return ASObject::setMember(name, value);
}

bool ASArray::getMember(const SwfString& name, ASValue* result) {
    ASValue found;
    // The lookup needs somewhere to write even when the caller only asks whether the member
    // exists.
    ASValue* out = result ? result : &found;
    if (lookupStandardMember(MEMBERS_ARRAY, name, out)) {
        // The lookup is not told which array is asking, so a property it finds is tied to this one
        // here.
        if (out->isProperty()) out->bindPropertyTarget(this);
        return true;
    }
    // Named members are tried before elements, so a digit name that landed in the member table is
    // found there first.
    if (ASObject::getMember(name, result)) return true;
    int32_t index;
    return indexFromName(name, &index) && getMemberByIndex(index, result);
}

bool ASArray::getMemberByIndex(int32_t index, ASValue* result) {
    if (!elements_.inRange(index)) return false;
    if (result) *result = elements_[index];
    return true;
}

bool ASArray::setMemberByIndex(int32_t index, const ASValue& value) {
    if (index < 0) return false;
    if (index >= elements_.size()) {
        // The value may be one of the elements, which the growth moves.
        const ASValue copy(value);
        // The limit check has to come first: it adds in 64 bits, while index + 1 in the resize
        // would overflow for INT32_MAX. Storing at index 5 of a two-element array resizes it to 6
        // and leaves 2 to 4 undefined.
        if (!withinLimit(int64_t(index) + 1) || !elements_.resize(index + 1)) return false;
        elements_[index] = copy;
        return true;
    }
    elements_[index] = value;
    return true;
}

void ASArray::enumerate(SwfArray<ASValue>* names) {
    if (!names) return;
    ASObject::enumerate(names);
    names->reserve(names->size() + elements_.size());
    for (int32_t i = 0; i < elements_.size(); ++i) names->pushBack(ASValue(double(i)));
}

// An element object whose generation is below the given one is replaced by undefined. The slot
// itself stays, so the other elements keep their indices.
void ASArray::clearStaleReferences(int32_t generation) {
    ASObject::clearStaleReferences(generation);
    for (ASValue& v : elements_) {
        ASObject* o = v.getObject();
        if (o && o->getGeneration() < generation) v.setUndefined();
    }
}

void ASArray::mark() {
    SwfPlayer* player = getPlayer();
    // An array already at the player's generation is not walked again, which is what ends the
    // recursion when arrays contain each other or themselves.
    if (player && getGeneration() >= player->getGeneration()) return;
    ASObject::mark();
    if (!player) return;
    for (ASValue& v : elements_) {
        ASObject* o = v.getObject();
        if (o && o->getGeneration() < player->getGeneration()) o->mark();
    }
}

bool ASArray::push(const ASValue& value) {
    if (!withinLimit(int64_t(elements_.size()) + 1)) return false;
    return elements_.pushBack(value);
}

bool ASArray::push(ASValue&& value) {
    if (!withinLimit(int64_t(elements_.size()) + 1)) return false;
    return elements_.pushBack(std::move(value));
}

void ASArray::pop(ASValue* out) {
    if (elements_.empty()) {
        if (out) out->setUndefined();
        return;
    }
    // The value is moved out before popBack removes its slot, and reaches out only after the array
    // has its new size.
    ASValue last(std::move(elements_.back()));
    elements_.popBack();
    if (out) *out = std::move(last);
}

bool ASArray::resize(int32_t count) {
    if (count < 0) count = 0;
    if (!withinLimit(count)) return false;
    return elements_.resize(count);
}

ASValue createArrayClass(SwfPlayer* player) {
    // The pointer holds the new function until value refers to it.
    SwfPtr<ASCppFunction> array(new ASCppFunction(player, as_global_array_ctor));
    static const struct {
        const char* name;
        int32_t value;
    } kConstants[] = {
        {"CASEINSENSITIVE", ASArray::CASEINSENSITIVE}, {"DESCENDING", ASArray::DESCENDING},
        {"UNIQUESORT", ASArray::UNIQUESORT},           {"RETURNINDEXEDARRAY", ASArray::RETURNINDEXEDARRAY},
        {"NUMERIC", ASArray::NUMERIC},
    };
    for (const auto& c : kConstants) array->setHiddenMember(c.name, ASValue(double(c.value)));
    ASValue value;
    value.setObject(array.get());
    return value;
}

void as_global_array_ctor(const NativeCallInfo& fn) {
    SwfPtr<ASArray> array(new ASArray(playerOf(fn)));
    ASEnvironment* environment = fn.environment;
    // One number is a length: Array(3) has three undefined elements. Array("3") and Array(NaN)
    // fail this test and become one-element arrays through the last branch. A count of 0 or less
    // leaves the array empty.
    if (fn.argCount == 1 && fn.arg(0).isNumber() && !std::isnan(fn.arg(0).toNumber())) {
        const int32_t count = fn.arg(0).toInt32();
        if (count > 0) array->resize(count);
    } else if (fn.argCount == -1 && fn.firstArgIndex == -1) {
        if (environment && !environment->stack.empty()) {
            SwfArray<ASValue>& stack = environment->stack;
            // The count lies on top of the stack, with the elements beneath it.
            int32_t count = stack.back().toInt32();
            stack.popBack();
            // A literal never holds more than the stack: a count beyond it takes what is there.
            if (count > stack.size()) count = stack.size();
            if (count > 0 && withinLimit(count) && array->elements().reserve(count)) {
                // The topmost value becomes element 0: a stack of c, b, a, 3 from the bottom up
                // gives a, b, c. The stack keeps its size during the loop, so the index arithmetic
                // holds, and the emptied slots are dropped afterwards.
                for (int32_t i = 0; i < count; ++i) array->elements().pushBack(std::move(stack[stack.size() - 1 - i]));
                stack.resize(stack.size() - count);
            }
        }
    } else if (fn.argCount > 0) {
        if (withinLimit(fn.argCount) && array->elements().reserve(fn.argCount)) {
            for (int32_t i = 0; i < fn.argCount; ++i) array->elements().pushBack(fn.arg(i));
        }
    }
    if (fn.result) fn.result->setObject(array.get());
}

void array_to_string(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array || !fn.result) return;
    fn.result->setString(array->toString());
}

void array_push(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    // The first refused value ends the loop, so the returned size can be lower than the number of
    // arguments suggests.
    for (int32_t i = 0; i < fn.argCount; ++i) {
        if (!array->push(fn.arg(i))) break;
    }
    if (fn.result) fn.result->setNumber(array->size());
}

void array_pop(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    ASValue last;
    array->pop(&last);
    if (fn.result) *fn.result = std::move(last);
}

void array_shift(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array || array->size() == 0) return;
    // The element is moved out first, because removeAt closes the gap over its slot.
    ASValue first(std::move(array->at(0)));
    array->elements().removeAt(0);
    if (fn.result) *fn.result = std::move(first);
}

void array_unshift(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    const int32_t count = fn.argCount > 0 ? fn.argCount : 0;
    // The arguments go in front in their given order: unshift(1, 2) on [3] gives [1, 2, 3]. The
    // old elements are moved only once the new vector has its memory, so a failed reserve loses
    // nothing.
    if (count > 0 && withinLimit(int64_t(array->size()) + count)) {
        SwfArray<ASValue> joined;
        if (joined.reserve(array->size() + count)) {
            for (int32_t i = 0; i < count; ++i) joined.pushBack(fn.arg(i));
            for (ASValue& v : array->elements()) joined.pushBack(std::move(v));
            array->elements() = std::move(joined);
        }
    }
    if (fn.result) fn.result->setNumber(array->size());
}

void array_concat(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    // Held so that storing the new array as the call's result cannot end the one still being read.
    SwfPtr<ASObject> hold(array);
    SwfPtr<ASArray> made = newResultArray(fn);
    // The sizes are added up first, so the limit is judged on the whole result and the memory is
    // reserved once.
    int64_t total = array->size();
    for (int32_t i = 0; i < fn.argCount; ++i) {
        ASObject* o = fn.arg(i).getObject();
        if (o && o->isA(CLASS_ARRAY)) total += static_cast<ASArray*>(o)->size();
    }
    if (!withinLimit(total) || !made->elements().reserve(int32_t(total))) return;
    for (const ASValue& v : array->elements()) made->elements().pushBack(v);
    for (int32_t i = 0; i < fn.argCount; ++i) {
        ASObject* o = fn.arg(i).getObject();
        if (!o || !o->isA(CLASS_ARRAY)) continue;
        for (const ASValue& v : static_cast<ASArray*>(o)->elements()) made->elements().pushBack(v);
    }
}

void array_join(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array || !fn.result) return;
    SwfString joined;
    if (fn.argCount >= 1) {
        const SwfString& separator = fn.arg(0).textOrEmpty();
        joinTexts(array->elements(), separator.c_str(), separator.length(), &joined);
    } else {
        joinTexts(array->elements(), ",", 1, &joined);
    }
    fn.result->takeString(std::move(joined));
}

void array_reverse(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    SwfArray<ASValue>& elements = array->elements();
    // The indices meet in the middle: with five elements 0 and 4 swap, then 1 and 3, and element 2
    // stays.
    for (int32_t i = 0, j = elements.size() - 1; i < j; ++i, --j) std::swap(elements[i], elements[j]);
}

void array_sort(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    // The arguments are read before any script runs: the calls grow the stack they lie on.
    ASValue function;
    int32_t flags = 0;
    if (fn.argCount >= 1 && fn.arg(0).isFunction()) {
        function = fn.arg(0);
        if (fn.argCount >= 2) flags = fn.arg(1).toInt32();
    } else if (fn.argCount >= 1) {
        flags = fn.arg(0).toInt32();
    }
    if (array->size() > 1) sortArray(array, function, flags, fn);
    // The result is the array itself, not a sorted copy.
    if (fn.result) fn.result->setObject(array);
}

void array_slice(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    SwfPtr<ASObject> hold(array);
    const int32_t size = array->size();
    // Both ends lie in 0 .. size after clamping, so the copy loop needs no range check. On five
    // elements slice(-3, -1) gives start 2 and end 4, which copies elements 2 and 3.
    const int32_t start = fn.argCount >= 1 ? clampedIndex(fn.arg(0), size) : 0;
    const int32_t end = fn.argCount >= 2 ? clampedIndex(fn.arg(1), size) : size;
    SwfPtr<ASArray> made = newResultArray(fn);
    if (start >= end || !made->elements().reserve(end - start)) return;
    for (int32_t i = start; i < end; ++i) made->elements().pushBack(array->at(i));
}

void array_splice(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (!array) return;
    SwfPtr<ASObject> hold(array);
    const int32_t size = array->size();
    int64_t start = 0;
    int64_t end = size;
    if (fn.argCount >= 1) {
        start = fn.arg(0).toInt32();
        if (start < 0) start += size;
    }
    if (fn.argCount >= 2) end = start + fn.arg(1).toInt32();
    ASValue item;
    const bool inserting = fn.argCount >= 3 && !fn.arg(2).isUndefined();
    if (inserting) item = fn.arg(2);
    // With five elements splice(-2, 9) has start 3 and end 12, which clamp to 3 and 5. A negative
    // delete count puts end before start; the outer max then makes the removed range empty.
    const int32_t from = int32_t(std::max<int64_t>(0, std::min<int64_t>(start, size)));
    const int32_t to = std::max(from, int32_t(std::max<int64_t>(0, std::min<int64_t>(end, size))));

    SwfPtr<ASArray> removed = newResultArray(fn);
    SwfArray<ASValue>& elements = array->elements();
    SwfArray<ASValue> kept;
    // Both vectors get their memory before any element moves, so a failure leaves the array whole
    // and the result empty. Removing two of five elements and inserting one reserves 5 - 2 + 1 =
    // 4.
    if (!removed->elements().reserve(to - from) || !kept.reserve(size - (to - from) + (inserting ? 1 : 0))) return;
    for (int32_t i = from; i < to; ++i) removed->elements().pushBack(std::move(elements[i]));
    for (int32_t i = 0; i < from; ++i) kept.pushBack(std::move(elements[i]));
    if (inserting) kept.pushBack(std::move(item));
    for (int32_t i = to; i < size; ++i) kept.pushBack(std::move(elements[i]));
    elements = std::move(kept);
}

void array_length(const NativeCallInfo& fn) {
    ASArray* array = thisArray(fn);
    if (array && fn.result) fn.result->setNumber(array->size());
}

} // namespace swfplayer
