#pragma once
// The script array: numbered elements in a growable vector of values beside the member table,
// the global Array class with its sort constants, and the natives of the array's standard
// member table. Scripts make arrays with literals, `new Array(...)`, String.split and the
// members that return new arrays; the game's natives build them with push and empty them with
// pop.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class ASArray : public ASObject {
public:
    // Options of sort, also the members of the Array class.
    enum SortFlags : int32_t {
        CASEINSENSITIVE = 1,
        DESCENDING = 2,
        UNIQUESORT = 4,
        RETURNINDEXEDARRAY = 8,
        NUMERIC = 16,
    };
    // The most elements an array holds: a script asking for more (a huge count or index) is
    // refused with a log line rather than taking the memory.
    static constexpr int32_t kMaxElements = 1 << 20;

    explicit ASArray(SwfPlayer* player);
    ~ASArray() override;

    bool isA(int32_t classId) const override { return classId == CLASS_ARRAY || ASObject::isA(classId); }
    // The element texts joined with ","; valid until the next call or the array's end.
    const char* toString() override;
    // A name of digits only (the empty name too) is an element index; other names are
    // members. Reading, the array's standard members come first.
    bool setMember(const SwfString& name, const ASValue& value) override;
    bool getMember(const SwfString& name, ASValue* result) override;
    bool getMemberByIndex(int32_t index, ASValue* result) override;
    // An index past the end grows the array (new elements undefined); a negative index, or
    // one beyond the element limit (logged), fails.
    bool setMemberByIndex(int32_t index, const ASValue& value) override;
    // The own members, then the indices in ascending order as numbers.
    void enumerate(SwfArray<ASValue>* names) override;
    void clearStaleReferences(int32_t generation) override;
    void mark() override;

    // Appends a copy of the value; false (logged) when the array is at its element limit.
    bool push(const ASValue& value);
    bool push(ASValue&& value);
    // Moves the last element into out and drops it; undefined from an empty array.
    void pop(ASValue* out);

    int32_t size() const { return elements_.size(); }
    const ASValue& at(int32_t index) const { return elements_[index]; }
    ASValue& at(int32_t index) { return elements_[index]; }
    // Sets the element count (new elements undefined); false (logged) above the limit.
    bool resize(int32_t count);
    SwfArray<ASValue>& elements() { return elements_; }

private:
    SwfString textCache_;
    SwfArray<ASValue> elements_;
};

// The Array class object with its sort constants (once per player's globals).
ASValue createArrayClass(SwfPlayer* player);

// The Array constructor: one number (not NaN) gives that many undefined elements; argument
// count -1 with first index -1 pops the count and the elements from the environment's stack
// (array literals); otherwise the arguments become the elements.
void as_global_array_ctor(const NativeCallInfo& fn);

// The array members, in the order of their standard member table.
void array_to_string(const NativeCallInfo& fn);
void array_push(const NativeCallInfo& fn);
void array_pop(const NativeCallInfo& fn);
void array_concat(const NativeCallInfo& fn);
void array_join(const NativeCallInfo& fn);
void array_reverse(const NativeCallInfo& fn);
void array_sort(const NativeCallInfo& fn);
void array_shift(const NativeCallInfo& fn);
void array_unshift(const NativeCallInfo& fn);
void array_slice(const NativeCallInfo& fn);
void array_splice(const NativeCallInfo& fn);
void array_length(const NativeCallInfo& fn);

} // namespace swfplayer
