#pragma once
// Helpers shared by the solver's tests.
#include "physics/Common.h"

#include "kzf/memory/Memory.h"

#include <atomic>
#include <cstdint>

namespace phtest {

// Counts the solver's debug assertions while it lives instead of aborting. In release builds
// nothing asserts, so tests compare Fired() against Expected(n).
class AssertCounter {
public:
    AssertCounter() { previous_ = ph::SetAssertHandler(&Count); count_ = 0; }
    ~AssertCounter() { ph::SetAssertHandler(previous_); }
    AssertCounter(const AssertCounter&) = delete;
    AssertCounter& operator=(const AssertCounter&) = delete;

    int Fired() const { return count_; }
#ifdef NDEBUG
    static int Expected(int) { return 0; }
#else
    static int Expected(int n) { return n; }
#endif

private:
    static void Count(const char*, const char*, int) { ++count_; }
    static inline std::atomic<int> count_{0};
    ph::AssertHandler previous_;
};

// Allocations of the process allocator (the physics entry and every tagged one) since the
// object was made; tests run on one thread, so a difference of 0 means the code under test
// allocated nothing.
class AllocationCounter {
public:
    AllocationCounter() : start_(MemGetStats().numAllocs) {}
    int32_t Count() const { return MemGetStats().numAllocs - start_; }

private:
    int32_t start_;
};

// A small deterministic generator (the tests' seeds fix every case).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state_ >> 33);
    }
    // Uniform in [low, high).
    float Float(float low, float high) { return low + (high - low) * float(Next() & 0xFFFFFF) / 16777216.0f; }
    double Double(double low, double high) { return low + (high - low) * double(Next()) / 4294967296.0; }
    int Int(int low, int high) { return low + int(Next() % uint32_t(high - low + 1)); }

private:
    uint64_t state_;
};

} // namespace phtest
