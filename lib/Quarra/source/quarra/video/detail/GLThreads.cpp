/*
 * Tells callers which thread and context they are on, and moves GL work to the frame thread as a
 * queued task. A waiting poster and the task meet in a shared completion record, whose flag is
 * read and written under its mutex.
 */
#include "GLThreads.h"

#include "quarra/core/Log.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/Condition.h"

#include "kzf/app/App.h"
#include "kzf/thread/Mutex.h"

#include <memory>
#include <utility>

namespace quarra::detail {

namespace {

// What the poster waits on. Shared by the poster and the task, so that either may go first.
struct SCompletion {
    kzf::Mutex Mutex;
    Condition Cond{&Mutex};
    bool Done = false;
};

} // namespace

bool isFrameThread() {
    return kzf::App::IsContextThread();
}

bool hasCurrentGLContext() {
    kzf::App* app = kzf::App::GetInstance();
    return app && app->HasCurrentContext();
}

bool postToFrameThread(std::function<void()> work, bool wait, uint32_t timeout) {
    std::shared_ptr<SCompletion> completion;
    if (wait) completion = std::make_shared<SCompletion>();
    auto* task = new CCpuFunctorTask(
        getFrameConsumerMask(),
        [work = std::move(work), completion] {
            work();
            if (completion) {
                // Setting the flag under the mutex keeps the broadcast from falling between the
                // poster's test of Done and its wait.
                completion->Mutex.Lock();
                completion->Done = true;
                completion->Cond.broadcast();
                completion->Mutex.Unlock();
            }
        },
        true);
    // A refused task still belongs to this function, which must delete it.
    if (!CCpuFunctorTask::enqueue(task)) {
        delete task;
        printLog("GL work could not be handed to the frame thread", ELL_ERROR);
        return false;
    }
    if (!wait) return false;

    completion->Mutex.Lock();
    if (timeout == 0) {
        while (!completion->Done) completion->Cond.wait(0);
    } else {
        // One absolute deadline serves all rounds, so early wake-ups do not extend the wait: woken
        // after 30 of 50 ms, it waits 20 more.
        const timespec deadline = Condition::deadlineIn(timeout);
        while (!completion->Done)
            if (!completion->Cond.waitUntil(deadline)) break;
    }
    const bool done = completion->Done;
    completion->Mutex.Unlock();
    return done;
}

} // namespace quarra::detail
