/*
 * Sends failed assertions to a replaceable handler held in an atomic pointer; null selects the
 * default, which prints and aborts.
 */
#include "physics/Common.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ph {
namespace {

void DefaultAssertHandler(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "[physics] %s:%d: assertion failed: %s\n", file, line, condition);
    std::abort();
}

std::atomic<AssertHandler> g_assertHandler{nullptr};

} // namespace

AssertHandler SetAssertHandler(AssertHandler handler) {
    return g_assertHandler.exchange(handler);
}

void AssertFailed(const char* condition, const char* file, int line) {
    // Loaded once, so a concurrent swap cannot slip a null between test and call.
    AssertHandler handler = g_assertHandler.load();
    (handler ? handler : DefaultAssertHandler)(condition, file, line);
}

} // namespace ph
