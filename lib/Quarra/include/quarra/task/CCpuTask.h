#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/task/Condition.h"

#include "kzf/thread/Mutex.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarra {

class CWorkerTaskConsumer;

// A count of unfinished tasks: each task added to the group counts until it finishes.
struct STaskGroup {
    std::atomic<int32_t> Count{0};

    int32_t getCount() const { return Count.load(std::memory_order_acquire); }
    bool isDone() const { return getCount() == 0; }
};

// A unit of work that a consumer (a worker thread, or the frame thread) runs. The consumer
// mask holds the ids of the consumers allowed to run it (see getWorkerConsumerMask and
// getFrameConsumerMask); 0 means "run it on the calling thread at start".
//
// A task is pending from start until a consumer takes it, running during run, and done after
// finish. Its owner may then delete it; a task marked delete-when-done is deleted by whoever
// ran it and must not be waited for.
class CCpuTask {
public:
    explicit CCpuTask(uint32_t consumerMask, bool deleteWhenDone = false, bool recursiveMutex = false);
    virtual ~CCpuTask();
    CCpuTask(const CCpuTask&) = delete;
    CCpuTask& operator=(const CCpuTask&) = delete;

    // Hands the task to its consumers (or runs it at once).
    virtual void start() = 0;
    // Waits for the task to finish: false at once when it is already done; otherwise true once
    // it has finished, or false when the milliseconds (0: no limit) ran out first.
    virtual bool wait(uint32_t milliseconds);
    // The work; ends with finish().
    virtual void run() = 0;
    // Called by finish under the task's lock, before waiters are told. Empty here.
    virtual void onFinished() {}

    // Marks the task done: onFinished, every group it belongs to counts one down, waiters wake.
    void finish();
    // Makes the group count this task until it finishes. Call before start.
    void addToGroup(STaskGroup* group);

    bool isDone();
    uint32_t getConsumerMask() const { return ConsumerMask; }
    void setConsumerMask(uint32_t mask) { ConsumerMask = mask; }
    bool getDeleteWhenDone() const { return DeleteWhenDone; }
    void setDeleteWhenDone(bool value) { DeleteWhenDone = value; }

protected:
    // Guard the done flag and the group list; finish signals the condition under the mutex.
    kzf::Mutex Mutex;
    Condition Cond;

private:
    friend class CCpuTaskQueue;
    friend class CWorkerTaskConsumer;

    uint32_t ConsumerMask;
    // Most tasks belong to no group or one; more spill into the list.
    STaskGroup* InlineGroups[2] = {};
    std::vector<STaskGroup*, EngineAllocator<STaskGroup*>> MoreGroups;
    bool DeleteWhenDone;
    bool Done = false;
    // The consumer that took the task, so that finish can take it off that consumer's hands
    // before the owner is free to delete it.
    CWorkerTaskConsumer* RunningConsumer = nullptr;
};

// A task that runs a callable. This is the task the engine posts: loading work to the
// workers, graphics work to the frame thread.
class CCpuFunctorTask : public CCpuTask {
public:
    // The owned callable.
    class IFunctor {
    public:
        virtual ~IFunctor() = default;
        virtual void invoke() = 0;
    };

    // Takes the callable (made with new) over.
    CCpuFunctorTask(uint32_t consumerMask, IFunctor* functor, bool deleteWhenDone = false);
    // Keeps a copy of the function; a small one inside the task itself.
    template <class F, class = std::enable_if_t<std::is_invocable_v<std::decay_t<F>&>>>
    CCpuFunctorTask(uint32_t consumerMask, F&& function, bool deleteWhenDone = false)
        : CCpuTask(consumerMask, deleteWhenDone) {
        using Stored = Functor<std::decay_t<F>>;
        if constexpr (sizeof(Stored) <= sizeof(InlineCallable) && alignof(Stored) <= alignof(std::max_align_t)) {
            Callable = new (InlineCallable) Stored(std::forward<F>(function));
            CallableInline = true;
        } else {
            Callable = new Stored(std::forward<F>(function));
        }
    }
    ~CCpuFunctorTask() override;

    // With a consumer mask, appends the task to the worker queue; with mask 0 runs it here and
    // now (and deletes it afterwards when it is marked delete-when-done).
    void start() override;
    // Invokes the callable, then finish().
    void run() override;
    // A request the callable may look at to end early.
    virtual void requestCancel() { CancelRequested.store(true, std::memory_order_release); }
    virtual bool isCancelRequested() const { return CancelRequested.load(std::memory_order_acquire); }

    // Appends the task to the frame queue, whose tasks run on the frame thread inside the
    // engine device's frame step. False (logged) when the queue could not take it.
    static bool enqueue(CCpuFunctorTask* task);

private:
    template <class F>
    class Functor final : public IFunctor {
    public:
        template <class G>
        explicit Functor(G&& f) : f_(std::forward<G>(f)) {}
        void invoke() override { f_(); }

    private:
        F f_;
    };

    IFunctor* Callable = nullptr;
    bool CallableInline = false;
    std::atomic<bool> CancelRequested{false};
    // Room for the usual small lambda, saving an allocation per task.
    alignas(std::max_align_t) unsigned char InlineCallable[48];
};

} // namespace quarra
