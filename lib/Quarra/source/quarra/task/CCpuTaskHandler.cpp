#include "quarra/task/CCpuTaskHandler.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskQueue.h"

#include "kzf/app/App.h"
#include "kzf/thread/Thread.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace quarra {

namespace {

// One worker: a framework thread that runs its consumer until told to stop. The framework
// already widens thread stacks in sanitizer builds, whose frames are several times larger.
class CCpuWorkerThread final : public kzf::Thread {
public:
    CCpuWorkerThread(std::shared_ptr<CWorkerTaskConsumer> consumer, uint32_t heapSize)
        : kzf::Thread("CpuTaskWorker", CCpuTaskHandler::kWorkerStackSize),
          Consumer(std::move(consumer)),
          HeapSize(heapSize) {
        Consumer->setThread(this);
    }
    ~CCpuWorkerThread() override { Join(); }

    CWorkerTaskConsumer& getConsumer() { return *Consumer; }

    void Run() override {
        prepareProcessBufferHeap(HeapSize);
        kzf::App* app = kzf::App::GetInstance();
        bool hasContext = app && app->AcquireSharedContext();
        while (Consumer->consume(true)) {
        }
        Consumer->setBusy(false);
        if (hasContext) app->ReleaseSharedContext();
    }

private:
    std::shared_ptr<CWorkerTaskConsumer> Consumer;
    uint32_t HeapSize;
};

struct HandlerState {
    std::mutex Lock;
    CCpuWorkerThread* Workers[CCpuTaskHandler::kMaxWorkers] = {};
    int32_t Count = 0;

    // Workers left running at process end would outlive the queue: stop them at once.
    ~HandlerState() {
        for (int32_t i = 0; i < Count; ++i) Workers[i]->getConsumer().requestStop(CWorkerTaskConsumer::ESM_STOP);
        for (int32_t i = 0; i < Count; ++i) delete Workers[i];
        Count = 0;
    }
};

HandlerState& handlerState() {
    // The worker queue first, so that it is destroyed after the workers.
    CCpuTaskQueue::getWorkerQueue();
    static HandlerState state;
    return state;
}

} // namespace

void CCpuTaskHandler::setWorkerCount(int32_t count, uint32_t heapSize) {
    HandlerState& s = handlerState();
    count = std::clamp(count, int32_t(0), kMaxWorkers);
    std::unique_lock<std::mutex> guard(s.Lock);
    if (count < s.Count) {
        // The surplus leave the set under the lock but are waited for outside it: their last
        // tasks may ask for the set (a texture load asks for the worker count), and would wait
        // for ever on a lock held by the thread waiting for them.
        CCpuWorkerThread* leaving[kMaxWorkers] = {};
        const int32_t leavingCount = s.Count - count;
        for (int32_t i = count; i < s.Count; ++i) {
            leaving[i - count] = s.Workers[i];
            s.Workers[i] = nullptr;
        }
        s.Count = count;
        guard.unlock();
        for (int32_t i = 0; i < leavingCount; ++i)
            leaving[i]->getConsumer().requestStop(CWorkerTaskConsumer::ESM_STOP_WHEN_EMPTY);
        for (int32_t i = 0; i < leavingCount; ++i) {
            leaving[i]->getConsumer().join();
            delete leaving[i];
        }
        return;
    }
    for (int32_t i = s.Count; i < count; ++i) {
        auto* worker = new CCpuWorkerThread(std::make_shared<CWorkerTaskConsumer>(), heapSize);
        s.Workers[i] = worker;
        worker->Start(kWorkerPriority);
    }
    s.Count = count;
}

int32_t CCpuTaskHandler::getWorkerCount() {
    HandlerState& s = handlerState();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.Count;
}

} // namespace quarra
