#include "swfplayer/base/SwfTime.h"

#include "kzf/thread/Time.h"

#include <ctime>

namespace swfplayer {

namespace {

std::tm localFields(int32_t seconds) {
    std::time_t t = seconds;
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields;
}

} // namespace

int64_t swf_time_now() {
    return int64_t(std::time(nullptr));
}

int64_t swf_ticks_ms() {
    return kzf::GetTimeMs();
}

int32_t swf_local_day_of_month(int32_t s) { return localFields(s).tm_mday; }
int32_t swf_local_day_of_week(int32_t s) { return localFields(s).tm_wday; }
int32_t swf_local_hours(int32_t s) { return localFields(s).tm_hour; }
int32_t swf_local_full_year(int32_t s) { return localFields(s).tm_year + 1900; }
int32_t swf_local_month(int32_t s) { return localFields(s).tm_mon; }
int32_t swf_local_minutes(int32_t s) { return localFields(s).tm_min; }
int32_t swf_local_seconds(int32_t s) { return localFields(s).tm_sec; }
int32_t swf_local_year(int32_t s) { return localFields(s).tm_year; }
int32_t swf_local_milliseconds(int32_t) { return 0; }
int64_t swf_seconds_to_ms(int32_t s) { return int64_t(s) * 1000; }

} // namespace swfplayer
