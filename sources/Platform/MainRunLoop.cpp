/*
 * Keeps one attached run loop and the id of the thread that attached it, and uses both to decide
 * where work runs. Perform runs work directly when there is no loop or the caller is on that
 * thread, and otherwise queues it on the loop. RunFor pumps the same loop in slices until a
 * deadline passes or the loop stops.
 */
#include "Platform/MainRunLoop.h"

#include "kzf/app/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::atomic<kzf::RunLoop*> g_loop{nullptr};
std::mutex g_threadMutex;
std::thread::id g_mainThread;

// What a waiting caller and the queued work share; the work may outlive the wait.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
};

} // namespace

namespace MainRunLoop {

void Attach(kzf::RunLoop* loop) {
    std::lock_guard<std::mutex> guard(g_threadMutex);
    g_mainThread = loop ? std::this_thread::get_id() : std::thread::id();
    g_loop.store(loop, std::memory_order_release);
}

void Detach(kzf::RunLoop* loop) {
    kzf::RunLoop* expected = loop;
    std::lock_guard<std::mutex> guard(g_threadMutex);
    // Detaching a loop that has already been replaced changes nothing, so the newer loop keeps its
    // thread id.
    if (g_loop.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) g_mainThread = std::thread::id();
}

kzf::RunLoop* Get() {
    return g_loop.load(std::memory_order_acquire);
}

bool IsMainThread() {
    std::lock_guard<std::mutex> guard(g_threadMutex);
    return g_mainThread == std::this_thread::get_id();
}

void Perform(std::function<void()> work, bool wait) {
    kzf::RunLoop* loop = Get();
    if (!loop || IsMainThread()) {
        work();
        return;
    }
    if (!wait) {
        loop->PerformOnMainThread(std::move(work));
        return;
    }
    // Shared ownership, because a caller that gives up when the loop stops may return while the
    // work is still queued or running.
    auto completion = std::make_shared<Completion>();
    loop->PerformOnMainThread([completion, work = std::move(work)] {
        // Runs before the mutex is taken, so the waiter can still wake and check for a stop during
        // long work.
        work();
        std::lock_guard<std::mutex> guard(completion->mutex);
        completion->ran = true;
        completion->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(completion->mutex);
    // A loop that stops never runs the work; the caller must not wait for it forever.
    while (!completion->ran && !loop->IsStopping())
        completion->done.wait_for(lock, std::chrono::milliseconds(50));
}

bool RunFor(double seconds) {
    kzf::RunLoop* loop = Get();
    if (!loop || loop->IsStopping()) return false;
    double end = kzf::RunLoop::Now() + std::max(0.0, seconds);
    for (;;) {
        double left = end - kzf::RunLoop::Now();
        if (left <= 0.0) break;
        // Rounds to whole milliseconds: 0.25 s left gives 100, 0.0123 s gives 12.
        loop->RunOnce(int(std::min(left, 0.1) * 1000.0 + 0.5));
        if (loop->IsStopping()) return false;
    }
    return true;
}

} // namespace MainRunLoop
