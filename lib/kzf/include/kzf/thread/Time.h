#pragma once
#include <cstdint>

namespace kzf {

// Wall-clock time of day in microseconds since 1970.
int64_t GetTimeUs();
// GetTimeUs() in milliseconds, through double precision and truncated.
int64_t GetTimeMs();
// GetTimeUs() passed through seconds in double precision, truncated (the profiler's clock).
int64_t GetTimeUsDouble();

// Sleeps ms milliseconds; 0 sleeps one microsecond so that the caller really leaves the CPU.
void Sleep(uint32_t ms);
// Gives up the processor.
void Yield();

} // namespace kzf
