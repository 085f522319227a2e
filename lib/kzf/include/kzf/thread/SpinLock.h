#pragma once
#include <atomic>
#include <cstdint>

namespace kzf {

// A busy-wait lock on one word for short critical sections. Not recursive, no owner.
class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // Returns the number of failed attempts (0 when the lock was free). After 64 quick
    // retries every further retry first sleeps one microsecond.
    uint32_t Lock() {
        uint32_t expected = 0;
        if (word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return 0;
        return LockContended();
    }

    bool TryLock() {
        uint32_t expected = 0;
        return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }

    void Unlock() {
        uint32_t expected = 1;
        word_.compare_exchange_strong(expected, 0, std::memory_order_release);
    }

    bool IsLocked() const { return word_.load(std::memory_order_relaxed) != 0; }

private:
    uint32_t LockContended();

    std::atomic<uint32_t> word_{0};
};

// Scoped holder for any lock with Lock()/Unlock().
template <class L>
class LockGuard {
public:
    explicit LockGuard(L& lock) : lock_(lock) { lock_.Lock(); }
    ~LockGuard() { lock_.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    L& lock_;
};

using SpinLockGuard = LockGuard<SpinLock>;

} // namespace kzf
