// STAND-IN support: see the header.
#include "Core/StandInCalls.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::mutex& callsMutex() {
    static std::mutex mutex;
    return mutex;
}

// The record: the first `count` strings of `slots`; the strings past it keep their storage for
// the next calls.
struct Record {
    std::vector<std::string> slots;
    size_t count = 0;
};

Record& record() {
    static Record r;
    return r;
}

std::atomic<bool> g_recorded{true};

} // namespace

void SetStandInCallsRecorded(bool on) {
    g_recorded.store(on, std::memory_order_relaxed);
}

bool StandInCallsRecorded() {
    return g_recorded.load(std::memory_order_relaxed);
}

void RecordStandInCall(std::string_view call) {
    if (!StandInCallsRecorded()) return;
    std::lock_guard<std::mutex> guard(callsMutex());
    Record& r = record();
    // A long session of the program never reads the record: keep it bounded, the newer half
    // moved to the front by swaps, so that no string gives up its storage.
    constexpr size_t kLimit = 4096;
    constexpr size_t kLineRoom = 128;
    if (r.count >= kLimit) {
        std::rotate(r.slots.begin(), r.slots.begin() + kLimit / 2, r.slots.begin() + r.count);
        r.count -= kLimit / 2;
    }
    if (r.count == r.slots.size()) {
        // Room for a line of the usual length from the start, so that a slot never grows when
        // a longer line follows a shorter one.
        r.slots.emplace_back();
        r.slots.back().reserve(kLineRoom);
    }
    r.slots[r.count++].assign(call);
}

std::vector<std::string> TakeStandInCalls() {
    std::lock_guard<std::mutex> guard(callsMutex());
    Record& r = record();
    std::vector<std::string> out(r.slots.begin(), r.slots.begin() + r.count);
    r.count = 0;
    return out;
}
