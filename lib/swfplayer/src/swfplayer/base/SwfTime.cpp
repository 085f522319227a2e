/*
 * Tells the time for the player: the current second comes from a replaceable clock, and the
 * calendar fields are worked out afresh from a count of seconds by localtime_r, in the process's
 * time zone.
 */
#include "swfplayer/base/SwfTime.h"

#include "kzf/thread/Time.h"

#include <ctime>

namespace swfplayer {

namespace {

// Null selects the C library's clock. swf_ticks_ms does not look here, so a replaced clock leaves
// the millisecond ticks as they are.
int64_t (*g_timeSource)() = nullptr;

std::tm localFields(int64_t seconds) {
    std::time_t t = seconds;
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields;
}

} // namespace

int64_t swf_time_now() {
    return g_timeSource ? g_timeSource() : int64_t(std::time(nullptr));
}

void swf_set_time_source(int64_t (*source)()) {
    g_timeSource = source;
}

int64_t swf_ticks_ms() {
    return kzf::GetTimeMs();
}

int32_t swf_local_day_of_month(int64_t s) { return localFields(s).tm_mday; }
int32_t swf_local_day_of_week(int64_t s) { return localFields(s).tm_wday; }
int32_t swf_local_hours(int64_t s) { return localFields(s).tm_hour; }
// tm_year counts from 1900: the year 2024 is held as 124.
int32_t swf_local_full_year(int64_t s) { return localFields(s).tm_year + 1900; }
int32_t swf_local_month(int64_t s) { return localFields(s).tm_mon; }
int32_t swf_local_minutes(int64_t s) { return localFields(s).tm_min; }
int32_t swf_local_seconds(int64_t s) { return localFields(s).tm_sec; }
int32_t swf_local_year(int64_t s) { return localFields(s).tm_year; }
int32_t swf_local_milliseconds(int64_t) { return 0; }
int64_t swf_seconds_to_ms(int64_t s) { return s * 1000; }

} // namespace swfplayer
