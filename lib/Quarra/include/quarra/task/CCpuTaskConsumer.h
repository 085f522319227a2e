#pragma once
#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace kzf {
class Thread;
}

namespace quarra {

class CCpuTask;
class CCpuTaskQueue;

// The ids of every worker consumer, and of the frame consumers; a task made with one of these
// masks may be run by any consumer of that kind.
uint32_t getWorkerConsumerMask();
uint32_t getFrameConsumerMask();

// Takes the lowest free of the 32 task-type bits and returns it (as a mask); 0 when all are
// used. Two are taken at start-up: one for the frame consumer, one for workers.
uint32_t allocateTaskType();
uint32_t getFrameTaskType();
uint32_t getWorkerTaskType();

// Something that runs tasks. Each consumer holds one id bit of a process-wide 32-bit set
// (0 when all are taken: such a consumer matches no task) and one task-type bit.
class CCpuTaskConsumer {
public:
    explicit CCpuTaskConsumer(uint32_t taskType);
    virtual ~CCpuTaskConsumer();
    CCpuTaskConsumer(const CCpuTaskConsumer&) = delete;
    CCpuTaskConsumer& operator=(const CCpuTaskConsumer&) = delete;

    uint32_t getId() const { return Id; }
    uint32_t getTaskType() const { return TaskType; }

    // Runs what is due; returns whether the consumer should go on.
    virtual bool consume(bool wait) = 0;

protected:
    // Moves the id from the worker mask to the frame mask.
    void becomeFrameConsumer();

    uint32_t Id;
    uint32_t TaskType;
};

// A consumer of the worker queue, run by one worker thread.
class CWorkerTaskConsumer : public CCpuTaskConsumer {
public:
    enum EStopMode : int32_t {
        ESM_RUN = 0,
        // Stop once no queued task is left for this consumer.
        ESM_STOP_WHEN_EMPTY = 1,
        ESM_STOP = 2,
        // Stop and ask the current task to cancel.
        ESM_STOP_AND_CANCEL = 3,
    };

    // Joins the worker mask; reads the worker queue.
    CWorkerTaskConsumer();
    ~CWorkerTaskConsumer() override;

    // Runs at most one task from the queue (with wait, sleeps until one comes) and says
    // whether the worker should go on.
    bool consume(bool wait) override;
    // Sets the stop mode, marks the stop requested and wakes every waiter of the queue; mode 3
    // also asks the current task to cancel.
    void requestStop(int32_t mode);
    // Waits for the worker to end. A calling thread with a graphics context current keeps
    // running this consumer's tasks meanwhile, so that a worker waiting for graphics work of
    // that thread can end; the context thread also runs the frame tasks (a worker may wait for
    // a shader or an upload that only the context thread can make).
    void join();

    // The worker's thread, and whether the worker is still in its loop.
    void setThread(kzf::Thread* thread) { Thread = thread; }
    kzf::Thread* getThread() const { return Thread; }
    bool isBusy() const { return Busy.load(std::memory_order_acquire); }
    void setBusy(bool busy) { Busy.store(busy, std::memory_order_release); }
    int32_t getState() const { return State.load(std::memory_order_acquire); }
    bool isStopRequested() const { return StopRequested.load(std::memory_order_acquire); }

protected:
    CWorkerTaskConsumer(CCpuTaskQueue* queue, uint32_t taskType);

    // Takes and runs one task; true when one ran.
    bool runOne(bool wait);

    CCpuTaskQueue* Queue;

private:
    friend class CCpuTaskQueue;
    friend class CCpuTask;

    // The task taken last, until it finishes. Guarded so that a cancel request never reaches
    // a task its owner has already deleted.
    void setCurrentTask(CCpuTask* task);
    void clearCurrentTask(CCpuTask* task);

    kzf::SpinLock CurrentLock;
    CCpuTask* CurrentTask = nullptr;
    std::atomic<int32_t> State{ESM_RUN};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> Busy{true};
    kzf::Thread* Thread = nullptr;
};

// The frame thread's consumer: reads the frame queue, and its id is in the frame mask. The
// engine device owns one and lets it run once per frame.
class CFrameTaskConsumer : public CWorkerTaskConsumer {
public:
    // The time the frame thread spends on queued tasks per frame; checked after each task, so
    // one long task may overrun it.
    static constexpr uint64_t kBudgetMicroseconds = 1000;

    CFrameTaskConsumer();
    ~CFrameTaskConsumer() override;

    // Runs frame tasks until the queue is empty or the budget has passed; at least one attempt
    // (with wait, that one sleeps until a task comes). Returns whether any task ran.
    bool consume(bool wait) override;
    // Runs queued frame tasks, at most limit of them, without a budget and without waiting;
    // returns how many ran. For the context thread when no frame will come to run them.
    int32_t runPending(int32_t limit);

    // The newest frame consumer still alive (the device's), or null: a context thread that
    // waits for another thread runs its tasks meanwhile, since that thread may be waiting for
    // one of them.
    static CFrameTaskConsumer* getNewest();
};

} // namespace quarra
