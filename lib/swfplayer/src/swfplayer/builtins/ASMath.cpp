/*
 * Turns native script calls into C math and local-time lookups. A math or getter callback reads
 * its input from the NativeCallInfo, computes a double and writes it through setResult, which
 * drops the answer when the caller gave no result slot. createMathObject and the ASDate
 * constructor attach the callbacks by name as hidden members. The math functions never look at the
 * receiver, while the date getters take their second from it and leave the result untouched when
 * it is not a date.
 */
#include "swfplayer/builtins/ASMath.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfRandom.h"
#include "swfplayer/base/SwfTime.h"
#include "swfplayer/base/SwfUtf8.h"

#include <cmath>

namespace swfplayer {

namespace {

// The bounds test comes before the read, so callbacks may ask for an argument without checking
// argCount; the NaN then carries through, and sqrt() with nothing given answers NaN.
double numberArgument(const NativeCallInfo& fn, int32_t n) {
    return n < fn.argCount ? fn.arg(n).toNumber() : swf_nan();
}

void setResult(const NativeCallInfo& fn, double value) {
    if (fn.result) fn.result->setNumber(value);
}

// F is a template argument so that each instance has the plain signature a native entry needs; its
// double(double) type also picks the double overload of functions such as std::fabs.
template <double (*F)(double)>
void unary(const NativeCallInfo& fn) {
    setResult(fn, F(numberArgument(fn, 0)));
}

// A date getter's receiver, or null for anything that is not a date.
const ASDate* thisDate(const NativeCallInfo& fn) {
    return fn.thisObject && fn.thisObject->isA(CLASS_DATE) ? static_cast<const ASDate*>(fn.thisObject) : nullptr;
}

template <int32_t (*Field)(int64_t)>
void dateField(const NativeCallInfo& fn) {
    if (const ASDate* date = thisDate(fn)) setResult(fn, Field(date->seconds()));
}

void dateTime(const NativeCallInfo& fn) {
    if (const ASDate* date = thisDate(fn)) setResult(fn, double(swf_seconds_to_ms(date->seconds())));
}

// Dates hold whole seconds, so the fraction is 0; the receiver is still checked, so that a
// non-date gets no answer rather than 0.
void dateMilliseconds(const NativeCallInfo& fn) {
    if (thisDate(fn)) setResult(fn, 0);
}

} // namespace

void math_abs(const NativeCallInfo& fn) { unary<std::fabs>(fn); }
void math_acos(const NativeCallInfo& fn) { unary<std::acos>(fn); }
void math_asin(const NativeCallInfo& fn) { unary<std::asin>(fn); }
void math_atan(const NativeCallInfo& fn) { unary<std::atan>(fn); }
void math_ceil(const NativeCallInfo& fn) { unary<std::ceil>(fn); }
void math_cos(const NativeCallInfo& fn) { unary<std::cos>(fn); }
void math_exp(const NativeCallInfo& fn) { unary<std::exp>(fn); }
void math_floor(const NativeCallInfo& fn) { unary<std::floor>(fn); }
void math_log(const NativeCallInfo& fn) { unary<std::log>(fn); }
void math_sin(const NativeCallInfo& fn) { unary<std::sin>(fn); }
void math_sqrt(const NativeCallInfo& fn) { unary<std::sqrt>(fn); }
void math_tan(const NativeCallInfo& fn) { unary<std::tan>(fn); }

void math_atan2(const NativeCallInfo& fn) {
    setResult(fn, std::atan2(numberArgument(fn, 0), numberArgument(fn, 1)));
}

void math_max(const NativeCallInfo& fn) {
    // With one argument, max(5) tests 5 > NaN, which is false, so the second value, NaN, is the
    // answer.
    const double a = numberArgument(fn, 0), b = numberArgument(fn, 1);
    setResult(fn, a > b ? a : b);
}

void math_min(const NativeCallInfo& fn) {
    const double a = numberArgument(fn, 0), b = numberArgument(fn, 1);
    setResult(fn, a < b ? a : b);
}

// std::pow answers 1 for an exponent of 0 whatever the base, so pow(NaN, 0) is 1, not NaN.
void math_pow(const NativeCallInfo& fn) {
    setResult(fn, std::pow(numberArgument(fn, 0), numberArgument(fn, 1)));
}

void math_random(const NativeCallInfo& fn) {
    setResult(fn, double(swf_random()) / 4294967295.0);
}

void math_round(const NativeCallInfo& fn) {
    // 2.5 becomes floor(3.0) = 3 and -2.5 becomes floor(-2.0) = -2.
    setResult(fn, std::floor(numberArgument(fn, 0) + 0.5));
}

ASValue createMathObject(SwfPlayer* player) {
    SwfPtr<ASObject> math(new ASObject(player));
    math->reserveMembers(48);
    static const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"e", 2.718281828459045},      {"ln2", 0.6931471805599453},     {"log2e", 1.4426950408889634},
        {"ln10", 2.302585092994046},   {"log10e", 0.4342944819032518},  {"pi", 3.141592653589793},
        {"sqrt1_2", 0.7071067811865476}, {"sqrt2", 1.4142135623730951},
    };
    for (const auto& c : kConstants) math->setHiddenMember(c.name, ASValue(c.value));
    static const struct {
        const char* name;
        NativeEntry entry;
    } kFunctions[] = {
        {"abs", math_abs},     {"acos", math_acos},   {"asin", math_asin}, {"atan", math_atan},
        {"atan2", math_atan2}, {"ceil", math_ceil},   {"cos", math_cos},   {"exp", math_exp},
        {"floor", math_floor}, {"log", math_log},     {"max", math_max},   {"min", math_min},
        {"pow", math_pow},     {"random", math_random}, {"round", math_round}, {"sin", math_sin},
        {"sqrt", math_sqrt},   {"tan", math_tan},
    };
    for (const auto& f : kFunctions) math->setHiddenMember(f.name, ASValue::nativeFunction(f.entry));
    return ASValue(math.get());
}

// The clock is read once, here. The getters are attached to each date separately and find their
// second through the receiver when called.
ASDate::ASDate(SwfPlayer* player) : ASObject(player), seconds_(swf_time_now()) {
    static const struct {
        const char* name;
        NativeEntry entry;
    } kGetters[] = {
        {"getDate", dateField<swf_local_day_of_month>}, {"getDay", dateField<swf_local_day_of_week>},
        {"getFullYear", dateField<swf_local_full_year>}, {"getHours", dateField<swf_local_hours>},
        {"getMilliseconds", dateMilliseconds},          {"getMinutes", dateField<swf_local_minutes>},
        {"getMonth", dateField<swf_local_month>},       {"getSeconds", dateField<swf_local_seconds>},
        {"getTime", dateTime},                          {"getYear", dateField<swf_local_year>},
    };
    for (const auto& g : kGetters) setHiddenMember(g.name, ASValue::nativeFunction(g.entry));
}

void as_global_date_ctor(const NativeCallInfo& fn) {
    if (fn.argCount > 0) swf_log("Additional parameters are not supported yet\n");
    // new Date(2001, 0, 1) therefore still holds the present second. Without an environment the
    // date is made with a null player.
    SwfPtr<ASDate> date(new ASDate(fn.environment ? fn.environment->getPlayer() : nullptr));
    if (fn.result) fn.result->setObject(date.get());
}

} // namespace swfplayer
