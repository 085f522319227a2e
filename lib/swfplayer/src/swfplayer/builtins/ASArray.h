#pragma once
// The script array. So far what the player itself makes arrays for (a call's arguments): its
// elements by index; the Array class and its methods follow.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

namespace swfplayer {

class ASArray : public ASObject {
public:
    explicit ASArray(SwfPlayer* player);

    bool isA(int32_t classId) const override { return classId == CLASS_ARRAY || ASObject::isA(classId); }
    bool getMemberByIndex(int32_t index, ASValue* result) override;
    bool setMemberByIndex(int32_t index, const ASValue& value) override;
    void clearStaleReferences(int32_t generation) override;
    void mark() override;

    void push(const ASValue& value) { values.pushBack(value); }
    int32_t size() const { return values.size(); }

    SwfArray<ASValue> values;
};

} // namespace swfplayer
