#pragma once
#include "kzf/thread/SpinLock.h"
#include "kzf/thread/Thread.h"

#include <atomic>
#include <pthread.h>
#include <vector>

namespace kzf {

// A spin lock that its owner may take again.
class RecursiveSpinLock {
public:
    void Lock();
    void Unlock();

private:
    SpinLock lock_;
    std::atomic<pthread_t> owner_{};
    std::atomic<bool> owned_{false};
    int32_t count_ = 0;
};

// Knows the main thread, the threads inside their run operation, the records made for
// threads started elsewhere, the per-thread hooks and the graphics context thread.
class ThreadRegistry {
public:
    static constexpr int kHookSlots = 16;

    // Built on the main thread: the main record describes the calling thread.
    ThreadRegistry();
    ~ThreadRegistry();
    // Joins every framework thread still running and deletes the attached records.
    void Shutdown();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    Thread* MainThread() { return &mainThread_; }

    void AddRunning(Thread* thread);
    void RemoveRunning(Thread* thread);
    Thread* FindOrAttachCurrent();
    // Takes the calling thread's attached record (if it has one) out of the running list; the
    // record itself is kept until the registry goes.
    void RetireAttachedCurrent();
    size_t RunningCount();
    size_t AttachedCount();

    int AddHooks(ThreadHookFn start, ThreadHookFn end, void* argument);
    void RunStartHooks();
    void RunEndHooks();

    // Main-thread attachment: the caller becomes the context thread, then gets its
    // thread-local values and start hooks. Release undoes it.
    void AttachMainThread();
    void ReleaseMainThread();

    void SetContextThread();
    void ClearContextThread();
    bool IsContextThread() const;

private:
    struct Hook {
        ThreadHookFn start = nullptr;
        ThreadHookFn end = nullptr;
        void* argument = nullptr;
    };

    RecursiveSpinLock lock_;
    Thread mainThread_;
    std::vector<Thread*> running_;
    std::vector<Thread*> attached_;
    SpinLock hookLock_;
    Hook hooks_[kHookSlots];
    std::atomic<pthread_t> contextThread_{};
    std::atomic<bool> hasContextThread_{false};
};

// The registry of the platform object, or null before it exists.
ThreadRegistry* GetThreadRegistry();

} // namespace kzf
