#pragma once
#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace kzf {

// Anything a thread can run.
class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void Run() {}
};

// The POSIX side of a thread record.
class Thread;

class ThreadBackend {
public:
    explicit ThreadBackend(Thread* owner) : owner_(owner) {}

    // Clamps into the thread's scheduling policy's range, stores and applies it.
    void SetPriority(int32_t priority);
    int32_t GetPriority() const;
    pthread_t Handle() const { return handle_; }
    bool HasHandle() const { return hasHandle_.load(std::memory_order_acquire); }

private:
    friend class Thread;
    Thread* owner_;
    pthread_t handle_{};
    std::atomic<bool> hasHandle_{false};
};

// A framework thread. Subclasses override Run(). The started thread registers itself, runs the
// start hooks, waits 10 ms, runs Run(), then the end hooks. A finished thread can be started
// again. Destroying a thread joins it; a subclass whose Run() uses its own members must call
// Join() in its own destructor, since those members are gone by the time ours runs.
class Thread : public Runnable {
public:
    enum State : int32_t { Starting = 0, Running = 1, NotRunning = 3 };

    Thread(const char* name, uint32_t stackSize);
    // A record of the calling thread: running, attached, with its current priority.
    Thread();
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Start(int32_t priority);
    void Join();
    int32_t GetState() const { return state_.load(std::memory_order_acquire); }
    bool IsAttached() const { return attached_; }
    const char* GetName() const { return name_; }
    int32_t GetPriority() const { return priority_; }
    uint32_t GetStackSize() const { return stackSize_; }
    ThreadBackend* GetBackend() { return &backend_; }

    // Whether the record stands for the calling thread.
    bool IsCurrent() const;

private:
    friend class ThreadRegistry;
    friend class ThreadBackend;
    static void* Entry(void* self);

    Runnable* runnable_ = nullptr;
    const char* name_ = nullptr;
    uint32_t stackSize_ = 0;
    std::atomic<int32_t> state_{NotRunning};
    int32_t priority_ = 0;
    bool attached_ = false;
    std::atomic<pthread_t> self_{};   // written by the thread itself; compared by lookups
    ThreadBackend backend_{this};
};

using ThreadHookFn = void (*)(void* argument);

// The record of the calling thread; threads started outside the framework get an attached
// record (and their start hooks run) on first call.
Thread* GetCurrentThread();
// Puts the hook pair into the first free slot and returns its index, or -1 when all 16 are
// used. A slot is free while its start function is null.
int AddThreadHooks(ThreadHookFn start, ThreadHookFn end, void* argument);
// Gives the calling thread its thread-local values and runs the start hooks (slot 0 up).
void OnThreadStart();
// Runs the end hooks (slot 15 down), frees the calling thread's thread-local values and lets
// go of its shared graphics context.
void OnThreadEnd();
// 2, 3, 4 ... in order of first use per thread, never reused.
int32_t GetThreadIndex();

} // namespace kzf
