#pragma once
// Interval timers: setInterval makes a timer that the root movie advances every step and that
// calls its function each time the accumulated time reaches the interval, until clearInterval
// takes it off the root movie's list. A timer lives in its player's heap: once cleared and no
// longer referenced by scripts, the collector frees it with what it held.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class Timer : public ASObject {
public:
    // A timer of the call's player, calling function with thisValue every intervalMs
    // milliseconds with the call's arguments from firstExtraArg on; it is advanced by the
    // player's root movie from now on.
    Timer(const ASValue& thisValue, const ASValue& function, double intervalMs, const NativeCallInfo& fn,
          int32_t firstExtraArg);
    ~Timer() override;

    bool isA(int32_t classId) const override { return classId == CLASS_TIMER || ASObject::isA(classId); }
    // Adds the step; once the interval is reached the accumulation restarts from 0 (so a timer
    // fires at most once a step) and the function is called with the extra arguments, the last
    // given as its argument 0. An interval of 0 or less fires every step, a NaN one never.
    void advance(float seconds) override;
    void mark() override;
    // References to objects the marking missed become the number 0.
    void clearStaleReferences(int32_t generation) override;

    float interval() const { return interval_; }
    float elapsed() const { return elapsed_; }

private:
    float interval_;
    ASValue thisValue_;
    ASValue function_;
    float elapsed_ = 0;
    SwfArray<ASValue> arguments_;
};

// setInterval(function, ms, ...) or setInterval(object, "method", ms, ...): the method is
// looked up once, now. The timer, or null when no function or no interval is given.
void as_global_set_interval(const NativeCallInfo& fn);
// clearInterval(timer): the timer is advanced no more. Anything but one timer is ignored.
void as_global_clear_interval(const NativeCallInfo& fn);

} // namespace swfplayer
