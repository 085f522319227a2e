// STAND-IN support: see the header.
#include "Core/StandInCalls.h"

#include <mutex>

namespace {

std::mutex& callsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

} // namespace

void RecordStandInCall(const std::string& call) {
    std::lock_guard<std::mutex> guard(callsMutex());
    // A long session of the program never reads the record: keep it bounded.
    if (calls().size() >= 4096) calls().erase(calls().begin(), calls().begin() + 2048);
    calls().push_back(call);
}

std::vector<std::string> TakeStandInCalls() {
    std::lock_guard<std::mutex> guard(callsMutex());
    std::vector<std::string> out;
    out.swap(calls());
    return out;
}
