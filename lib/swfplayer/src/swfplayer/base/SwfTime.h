#pragma once
// The clocks of the player and the local-time fields of the script Date class.
#include <cstdint>

namespace swfplayer {

// Seconds since 1970-01-01 (the C library's time).
int64_t swf_time_now();
// The framework's wall-clock time in milliseconds.
int64_t swf_ticks_ms();

// One field of a count of seconds since 1970 read as local time.
int32_t swf_local_day_of_month(int32_t seconds);   // 1-31
int32_t swf_local_day_of_week(int32_t seconds);    // 0 = Sunday
int32_t swf_local_hours(int32_t seconds);          // 0-23
int32_t swf_local_full_year(int32_t seconds);
int32_t swf_local_month(int32_t seconds);          // 0-11
int32_t swf_local_minutes(int32_t seconds);
int32_t swf_local_seconds(int32_t seconds);
int32_t swf_local_year(int32_t seconds);           // years since 1900
// Whole seconds carry no milliseconds.
int32_t swf_local_milliseconds(int32_t seconds);
// Seconds as milliseconds.
int64_t swf_seconds_to_ms(int32_t seconds);

} // namespace swfplayer
