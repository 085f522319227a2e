#pragma once
// The clocks of the player and the local-time fields of the script Date class.
#include <cstdint>

namespace swfplayer {

// Seconds since 1970-01-01 (the C library's time, unless a source is set).
int64_t swf_time_now();
// Replaces the clock swf_time_now reads, so that dates can be made at a chosen second (tests);
// null restores the C library's clock.
void swf_set_time_source(int64_t (*source)());
// The framework's wall-clock time in milliseconds.
int64_t swf_ticks_ms();

// One field of a count of seconds since 1970 read as local time. The count is taken whole,
// so dates past 2038 read correctly.
int32_t swf_local_day_of_month(int64_t seconds);   // 1-31
int32_t swf_local_day_of_week(int64_t seconds);    // 0 = Sunday
int32_t swf_local_hours(int64_t seconds);          // 0-23
int32_t swf_local_full_year(int64_t seconds);
int32_t swf_local_month(int64_t seconds);          // 0-11
int32_t swf_local_minutes(int64_t seconds);
int32_t swf_local_seconds(int64_t seconds);
int32_t swf_local_year(int64_t seconds);           // years since 1900
// Whole seconds carry no milliseconds.
int32_t swf_local_milliseconds(int64_t seconds);
// Seconds as milliseconds.
int64_t swf_seconds_to_ms(int64_t seconds);

} // namespace swfplayer
