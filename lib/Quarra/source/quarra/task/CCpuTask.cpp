#include "quarra/task/CCpuTask.h"

#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskQueue.h"

namespace quarra {

CCpuTask::CCpuTask(uint32_t consumerMask, bool deleteWhenDone, bool recursiveMutex)
    : Mutex(recursiveMutex ? kzf::Mutex::Recursive : kzf::Mutex::Default),
      Cond(&Mutex),
      ConsumerMask(consumerMask),
      DeleteWhenDone(deleteWhenDone) {}

CCpuTask::~CCpuTask() = default;

bool CCpuTask::wait(uint32_t milliseconds) {
    Mutex.Lock();
    if (Done) {
        Mutex.Unlock();
        return false;
    }
    // A wake-up alone does not mean the task finished: only the done flag does. Returning on a
    // spurious wake-up would let the owner free a task that is still queued.
    if (milliseconds == 0) {
        while (!Done) Cond.wait(0);
    } else {
        const timespec deadline = Condition::deadlineIn(milliseconds);
        while (!Done) {
            if (!Cond.waitUntil(deadline)) {
                // Timed out (or the wait failed): the task may still have finished just now.
                break;
            }
        }
    }
    bool finished = Done;
    Mutex.Unlock();
    return finished;
}

void CCpuTask::finish() {
    if (CWorkerTaskConsumer* consumer = RunningConsumer) {
        RunningConsumer = nullptr;
        consumer->clearCurrentTask(this);
    }
    Mutex.Lock();
    onFinished();
    for (STaskGroup* group : InlineGroups)
        if (group) group->Count.fetch_sub(1, std::memory_order_acq_rel);
    for (STaskGroup* group : MoreGroups) group->Count.fetch_sub(1, std::memory_order_acq_rel);
    Done = true;
    Cond.signal();
    // Nothing of the task may be touched after this unlock: a waiter may delete it.
    Mutex.Unlock();
}

void CCpuTask::addToGroup(STaskGroup* group) {
    if (!group) return;
    group->Count.fetch_add(1, std::memory_order_acq_rel);
    Mutex.Lock();
    if (!InlineGroups[0]) InlineGroups[0] = group;
    else if (!InlineGroups[1]) InlineGroups[1] = group;
    else MoreGroups.push_back(group);
    Mutex.Unlock();
}

bool CCpuTask::isDone() {
    Mutex.Lock();
    bool done = Done;
    Mutex.Unlock();
    return done;
}

// ---------------------------------------------------------------------------------------

CCpuFunctorTask::CCpuFunctorTask(uint32_t consumerMask, IFunctor* functor, bool deleteWhenDone)
    : CCpuTask(consumerMask, deleteWhenDone), Callable(functor) {}

CCpuFunctorTask::~CCpuFunctorTask() {
    if (CallableInline) Callable->~IFunctor();
    else delete Callable;
}

void CCpuFunctorTask::start() {
    if (getConsumerMask() != 0 && CCpuTaskQueue::getWorkerQueue().push(this)) return;
    // No consumer may take it (or the queue could not): it runs here. Read the flag first,
    // since a task that is not ours to delete may be deleted by its waiting owner.
    bool deleteWhenDone = getDeleteWhenDone();
    run();
    if (deleteWhenDone) delete this;
}

void CCpuFunctorTask::run() {
    if (Callable) Callable->invoke();
    finish();
}

bool CCpuFunctorTask::enqueue(CCpuFunctorTask* task) {
    return CCpuTaskQueue::getFrameQueue().push(task);
}

} // namespace quarra
