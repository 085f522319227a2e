#pragma once
// The global math object (scripts reach it as Math too: names ignore case) and the Date class.
// A date holds the second it was made and never follows the clock; its fields are read in the
// device's local time zone.
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"

#include <cstdint>

namespace swfplayer {

class SwfPlayer;

// The math object: its constants and functions, every member hidden from for-in.
ASValue createMathObject(SwfPlayer* player);

// The math functions. Arguments convert to numbers, a missing one reads as NaN. max and min
// look at two arguments only and answer the second unless the first wins the comparison, so
// max(1, NaN) is NaN and max(NaN, 1) is 1; round moves halves towards +infinity.
void math_abs(const NativeCallInfo& fn);
void math_acos(const NativeCallInfo& fn);
void math_asin(const NativeCallInfo& fn);
void math_atan(const NativeCallInfo& fn);
void math_atan2(const NativeCallInfo& fn);
void math_ceil(const NativeCallInfo& fn);
void math_cos(const NativeCallInfo& fn);
void math_exp(const NativeCallInfo& fn);
void math_floor(const NativeCallInfo& fn);
void math_log(const NativeCallInfo& fn);
void math_max(const NativeCallInfo& fn);
void math_min(const NativeCallInfo& fn);
void math_pow(const NativeCallInfo& fn);
void math_random(const NativeCallInfo& fn);
void math_round(const NativeCallInfo& fn);
void math_sin(const NativeCallInfo& fn);
void math_sqrt(const NativeCallInfo& fn);
void math_tan(const NativeCallInfo& fn);

class ASDate : public ASObject {
public:
    // Made at the current second, with its ten getters as hidden members.
    explicit ASDate(SwfPlayer* player);

    bool isA(int32_t classId) const override { return classId == CLASS_DATE || ASObject::isA(classId); }
    int64_t seconds() const { return seconds_; }

private:
    int64_t seconds_;
};

// Date() and new Date(): now. Arguments are logged as unsupported and ignored.
void as_global_date_ctor(const NativeCallInfo& fn);

} // namespace swfplayer
