#pragma once
#include <cstdint>

namespace kzf {

// The remote debugger's performance-counter table: named integers set once a frame from all
// over the game. Stand-in until the debugger exists: it keeps each counter's last value and
// the order of the writes, for anyone who wants to read them back.
class PerfCounters {
public:
    static constexpr int kMaxCounters = 256;
    static constexpr int kMaxNameLength = 63;

    // The process table (built on first use).
    static PerfCounters* GetInstance();

    // Sets the counter, adding it when missing. Names longer than kMaxNameLength characters
    // are cut; when the table is full new names are dropped.
    void Set(const char* name, int32_t value);
    // The counter's last value and the serial number of that write (writes count up from 1
    // over the whole table). False when the counter was never set.
    bool Get(const char* name, int32_t* value, uint64_t* serial = nullptr) const;

private:
    PerfCounters() = default;
};

} // namespace kzf

// Sets a named integer in the debugger's counter table.
void SetDebugCounter(const char* name, int32_t value);
