#include "quarra/task/CCpuTaskConsumer.h"

#include "quarra/core/Timer.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskQueue.h"

#include "kzf/app/App.h"
#include "kzf/thread/Thread.h"
#include "kzf/thread/Time.h"

#include <bit>

namespace quarra {

namespace {

// Consumer ids and task types: two process-wide 32-bit sets under one lock.
constinit kzf::SpinLock g_bitsLock;
constinit uint32_t g_usedIds = 0;
constinit uint32_t g_usedTaskTypes = 0;
constinit std::atomic<uint32_t> g_workerMask{0};
constinit std::atomic<uint32_t> g_frameMask{0};
// The newest frame consumer, which a waiting context thread runs (see join).
constinit std::atomic<CFrameTaskConsumer*> g_newestFrameConsumer{nullptr};

uint32_t takeLowestFreeBit(uint32_t& used) {
    uint32_t free = ~used;
    if (free == 0) return 0;
    uint32_t bit = free & (~free + 1u);
    used |= bit;
    return bit;
}

const uint32_t g_frameTaskType = allocateTaskType();
const uint32_t g_workerTaskType = allocateTaskType();

} // namespace

uint32_t getWorkerConsumerMask() {
    return g_workerMask.load(std::memory_order_acquire);
}

uint32_t getFrameConsumerMask() {
    return g_frameMask.load(std::memory_order_acquire);
}

uint32_t allocateTaskType() {
    kzf::SpinLockGuard guard(g_bitsLock);
    return takeLowestFreeBit(g_usedTaskTypes);
}

uint32_t getFrameTaskType() {
    return g_frameTaskType;
}

uint32_t getWorkerTaskType() {
    return g_workerTaskType;
}

// ---------------------------------------------------------------------------------------

CCpuTaskConsumer::CCpuTaskConsumer(uint32_t taskType) : TaskType(taskType) {
    kzf::SpinLockGuard guard(g_bitsLock);
    Id = takeLowestFreeBit(g_usedIds);
    g_workerMask.fetch_or(Id, std::memory_order_acq_rel);
}

CCpuTaskConsumer::~CCpuTaskConsumer() {
    kzf::SpinLockGuard guard(g_bitsLock);
    g_workerMask.fetch_and(~Id, std::memory_order_acq_rel);
    g_frameMask.fetch_and(~Id, std::memory_order_acq_rel);
    g_usedIds &= ~Id;
}

void CCpuTaskConsumer::becomeFrameConsumer() {
    kzf::SpinLockGuard guard(g_bitsLock);
    g_workerMask.fetch_and(~Id, std::memory_order_acq_rel);
    g_frameMask.fetch_or(Id, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------------------

CWorkerTaskConsumer::CWorkerTaskConsumer() : CWorkerTaskConsumer(&CCpuTaskQueue::getWorkerQueue(), getWorkerTaskType()) {}

CWorkerTaskConsumer::CWorkerTaskConsumer(CCpuTaskQueue* queue, uint32_t taskType)
    : CCpuTaskConsumer(taskType), Queue(queue) {}

CWorkerTaskConsumer::~CWorkerTaskConsumer() = default;

void CWorkerTaskConsumer::setCurrentTask(CCpuTask* task) {
    task->RunningConsumer = this;
    kzf::SpinLockGuard guard(CurrentLock);
    CurrentTask = task;
}

void CWorkerTaskConsumer::clearCurrentTask(CCpuTask* task) {
    kzf::SpinLockGuard guard(CurrentLock);
    if (CurrentTask == task) CurrentTask = nullptr;
}

bool CWorkerTaskConsumer::runOne(bool wait) {
    CCpuTask* task = Queue->pop(this, wait);
    if (!task) return false;
    // Read before run: once finished, a task that is not ours to delete may already be gone.
    bool deleteWhenDone = task->getDeleteWhenDone();
    task->run();
    // A task whose run never called finish is still ours to forget here.
    clearCurrentTask(task);
    if (deleteWhenDone) delete task;
    return true;
}

bool CWorkerTaskConsumer::consume(bool wait) {
    runOne(wait);
    switch (getState()) {
    case ESM_STOP:
    case ESM_STOP_AND_CANCEL: return false;
    case ESM_STOP_WHEN_EMPTY:
        // Tasks that no consumer of ours may take (frame tasks appended here) do not keep the
        // worker alive; otherwise stopping would never end.
        return Queue->isOpen() && Queue->hasTaskFor(getId());
    default: return Queue->isOpen() && !isStopRequested();
    }
}

void CWorkerTaskConsumer::requestStop(int32_t mode) {
    State.store(mode, std::memory_order_release);
    StopRequested.store(true, std::memory_order_release);
    Queue->wakeAll();
    if (mode == ESM_STOP_AND_CANCEL) {
        kzf::SpinLockGuard guard(CurrentLock);
        if (auto* functorTask = dynamic_cast<CCpuFunctorTask*>(CurrentTask)) functorTask->requestCancel();
    }
}

void CWorkerTaskConsumer::join() {
    kzf::App* app = kzf::App::GetInstance();
    if (app && app->HasCurrentContext()) {
        // The worker may be waiting for graphics work queued for the context thread; when that
        // is the thread waiting here, nobody else would ever run it.
        CFrameTaskConsumer* frame = kzf::App::IsContextThread() ? CFrameTaskConsumer::getNewest() : nullptr;
        // A worker whose thread never started is never going to clear its flag.
        while (isBusy() && Thread && Thread->GetBackend()->HasHandle()) {
            bool ran = runOne(false);
            if (frame && frame != this && frame->runPending(1) > 0) ran = true;
            if (!ran) kzf::Yield();
        }
    }
    if (Thread) Thread->Join();
}

// ---------------------------------------------------------------------------------------

CFrameTaskConsumer::CFrameTaskConsumer() : CWorkerTaskConsumer(&CCpuTaskQueue::getFrameQueue(), getFrameTaskType()) {
    becomeFrameConsumer();
    // No worker thread runs this consumer.
    setBusy(false);
    g_newestFrameConsumer.store(this, std::memory_order_release);
}

CFrameTaskConsumer::~CFrameTaskConsumer() {
    CFrameTaskConsumer* self = this;
    g_newestFrameConsumer.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CFrameTaskConsumer* CFrameTaskConsumer::getNewest() {
    return g_newestFrameConsumer.load(std::memory_order_acquire);
}

int32_t CFrameTaskConsumer::runPending(int32_t limit) {
    int32_t ran = 0;
    while (ran < limit && runOne(false)) ++ran;
    return ran;
}

bool CFrameTaskConsumer::consume(bool wait) {
    const uint64_t begin = Timer::getRealTimeMicroseconds();
    bool ranAny = false;
    bool first = true;
    do {
        bool ran = runOne(wait && first);
        first = false;
        if (!ran) break;
        ranAny = true;
    } while (Timer::getRealTimeMicroseconds() - begin < kBudgetMicroseconds);
    return ranAny;
}

} // namespace quarra
