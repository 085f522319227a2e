/*
 * Starts and joins pthreads, and keeps a registry of the running ones with the hooks that run at
 * their start and end. A thread made by Start goes through Entry, which lists it, sets up its
 * thread locals and hooks, runs it and then undoes those steps. A thread created elsewhere gets a
 * record the first time it asks for the current thread; that record leaves the running list in
 * OnThreadEnd but is deleted only by Shutdown.
 */
#include "kzf/thread/Thread.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/thread/ThreadLocal.h"
#include "kzf/thread/ThreadRegistry.h"
#include "kzf/thread/Time.h"

#include <algorithm>
#include <limits.h>
#include <sched.h>

namespace kzf {

namespace {
// Indices are never 0, which t_threadIndex uses for "not assigned yet" and RecursiveReadLock for
// "no writer".
std::atomic<int32_t> g_nextThreadIndex{2};
thread_local int32_t t_threadIndex = 0;
} // namespace

int32_t ThreadBackend::GetPriority() const {
    return owner_->priority_;
}

void ThreadBackend::SetPriority(int32_t priority) {
    // An attached thread has no backend handle, as Start never ran for it, so its own recorded id
    // is used.
    pthread_t h = owner_->attached_ ? owner_->self_.load() : handle_;
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(h, &policy, &param) != 0) policy = SCHED_OTHER;
    int lo = sched_get_priority_min(policy);
    int hi = sched_get_priority_max(policy);
    // The range depends on the policy: under Linux's SCHED_OTHER both ends are 0, so a request for
    // 5 becomes 0. The clamped value is what GetPriority reports.
    priority = std::clamp(priority, int32_t(lo), int32_t(hi));
    owner_->priority_ = priority;
    param.sched_priority = priority;
    pthread_setschedparam(h, policy, &param);
}

Thread::Thread(const char* name, uint32_t stackSize) : name_(name), stackSize_(stackSize) {}

// Describes the calling thread, so it must be constructed on the thread it stands for.
Thread::Thread() : state_(Running), attached_(true) {
    self_.store(pthread_self());
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) priority_ = param.sched_priority;
}

Thread::~Thread() {
    // Blocks until a started thread has left Entry, since that thread still uses this record.
    Join();
}

bool Thread::IsCurrent() const {
    return pthread_equal(self_.load(std::memory_order_acquire), pthread_self()) != 0;
}

void Thread::Start(int32_t priority) {
    if (attached_) return;
    // A finished run may still be leaving: reap it before reusing the record.
    if (GetState() != NotRunning && backend_.HasHandle()) return;
    Join();
    runnable_ = this;
    priority_ = priority;
    // Stored before pthread_create, because the new thread sets Running itself and a later store
    // here could overwrite that.
    state_.store(Starting, std::memory_order_release);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Zero keeps the platform's default. In a sanitized build 128 KiB becomes 512 KiB and is then
    // raised to 1 MiB, while 512 KiB becomes 2 MiB.
    size_t stack = stackSize_;
#if defined(KZ_SANITIZED)
    // Sanitizer instrumentation multiplies frame sizes; keep the requested headroom.
    if (stack) stack = std::max<size_t>(stack * 4, size_t(1) << 20);
#endif
    // Below the platform's minimum the request is refused and the default stack is used.
    if (stack) pthread_attr_setstacksize(&attr, stack);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, &Thread::Entry, this);
    pthread_attr_destroy(&attr);
    // No handle is set here, so a later Start is let through even though the state still reads
    // Starting.
    if (rc != 0) return;
    // The handle is written before the flag is released, so a Join that sees the flag reads a
    // complete handle.
    backend_.handle_ = handle;
    backend_.hasHandle_.store(true, std::memory_order_release);
    backend_.SetPriority(priority);
}

void Thread::Join() {
    if (attached_) return;
    // The exchange lets one caller through, as a pthread may be joined only once. Any other caller
    // returns at once, perhaps before the thread has ended.
    if (!backend_.hasHandle_.exchange(false, std::memory_order_acq_rel)) return;
    ProfileScope scope("Join");
    pthread_join(backend_.handle_, nullptr);
}

void* Thread::Entry(void* arg) {
    Thread* self = static_cast<Thread*>(arg);
    self->self_.store(pthread_self(), std::memory_order_release);
    self->state_.store(Running, std::memory_order_release);
    ThreadRegistry* registry = GetThreadRegistry();
    // Needs self_ to be set, since lookups compare it. Listing comes before the start hooks so
    // that a hook asking for the current thread finds this record instead of attaching a second
    // one.
    if (registry) registry->AddRunning(self);
    OnThreadStart();
    Sleep(10);
    self->runnable_->Run();
    // Set before the end hooks run, so NotRunning does not mean the thread has left; only Join
    // guarantees that.
    self->state_.store(NotRunning, std::memory_order_release);
    OnThreadEnd();
    if (registry) registry->RemoveRunning(self);
    return nullptr;
}

Thread* GetCurrentThread() {
    ThreadRegistry* registry = GetThreadRegistry();
    return registry ? registry->FindOrAttachCurrent() : nullptr;
}

int AddThreadHooks(ThreadHookFn start, ThreadHookFn end, void* argument) {
    ThreadRegistry* registry = GetThreadRegistry();
    return registry ? registry->AddHooks(start, end, argument) : -1;
}

void OnThreadStart() {
    AllocateThreadLocals();
    if (ThreadRegistry* registry = GetThreadRegistry()) registry->RunStartHooks();
}

void OnThreadEnd() {
    ThreadRegistry* registry = GetThreadRegistry();
    // End hooks run first, while the thread's locals still exist.
    if (registry) registry->RunEndHooks();
    FreeThreadLocals();
    if (App* app = App::GetInstance()) app->ReleaseSharedContext();
    // A thread started elsewhere leaves the running list here: the system may hand its id to
    // the next new thread, which must get a record of its own.
    if (registry) registry->RetireAttachedCurrent();
}

int32_t GetThreadIndex() {
    int32_t index = t_threadIndex;
    if (index == 0) {
        // Relaxed order is enough: only uniqueness matters, and nothing else is published with the
        // index.
        index = g_nextThreadIndex.fetch_add(1, std::memory_order_relaxed);
        t_threadIndex = index;
    }
    return index;
}

// ---------------------------------------------------------------------------------------

void RecursiveSpinLock::Lock() {
    pthread_t me = pthread_self();
    // Only this thread ever stores its own id as owner, and the acquire on owned_ makes the latest
    // owner visible, so a match proves the lock is already held here.
    if (owned_.load(std::memory_order_acquire) && pthread_equal(owner_.load(std::memory_order_relaxed), me)) {
        ++count_;
        return;
    }
    lock_.Lock();
    owner_.store(me, std::memory_order_relaxed);
    owned_.store(true, std::memory_order_release);
    count_ = 1;
}

void RecursiveSpinLock::Unlock() {
    if (--count_ == 0) {
        // Cleared while the spin lock is still held; done afterwards, it could wipe the flag of
        // the next owner.
        owned_.store(false, std::memory_order_release);
        lock_.Unlock();
    }
}

ThreadRegistry::ThreadRegistry() {
    running_.reserve(kHookSlots);
    running_.push_back(&mainThread_);
}

ThreadRegistry::~ThreadRegistry() {
    Shutdown();
}

void ThreadRegistry::Shutdown() {
    std::vector<Thread*> toJoin;
    std::vector<Thread*> toDelete;
    lock_.Lock();
    for (Thread* t : running_)
        if (!t->IsAttached()) toJoin.push_back(t);
    // Swapping empties attached_, so a second Shutdown, such as the destructor's, finds nothing
    // left to delete.
    toDelete.swap(attached_);
    lock_.Unlock();
    // Joined outside the lock: a finishing thread takes the lock to leave the running list.
    for (Thread* t : toJoin) t->Join();
    lock_.Lock();
    // The records leave the running list before they are deleted, so that no lookup meets a
    // dangling pointer.
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [&](Thread* t) { return std::find(toDelete.begin(), toDelete.end(), t) != toDelete.end(); }),
                   running_.end());
    lock_.Unlock();
    for (Thread* t : toDelete) delete t;
}

void ThreadRegistry::AddRunning(Thread* thread) {
    lock_.Lock();
    running_.push_back(thread);
    lock_.Unlock();
}

void ThreadRegistry::RemoveRunning(Thread* thread) {
    lock_.Lock();
    auto it = std::find(running_.begin(), running_.end(), thread);
    if (it != running_.end()) {
        *it = running_.back();
        running_.pop_back();
    }
    lock_.Unlock();
}

Thread* ThreadRegistry::FindOrAttachCurrent() {
    lock_.Lock();
    for (Thread* t : running_) {
        if (t->IsCurrent()) {
            lock_.Unlock();
            return t;
        }
    }
    Thread* record = new Thread();
    running_.push_back(record);
    // running_ makes the record findable; attached_ owns it until Shutdown.
    attached_.push_back(record);
    OnThreadStart();
    lock_.Unlock();
    return record;
}

void ThreadRegistry::RetireAttachedCurrent() {
    lock_.Lock();
    for (size_t i = 0; i < running_.size(); ++i) {
        Thread* t = running_[i];
        // Only attached records are retired here; started threads leave through RemoveRunning. The
        // record itself is kept, so pointers already given out stay valid.
        if (t->IsCurrent() && t != &mainThread_ &&
            std::find(attached_.begin(), attached_.end(), t) != attached_.end()) {
            running_[i] = running_.back();
            running_.pop_back();
            break;
        }
    }
    lock_.Unlock();
}

size_t ThreadRegistry::RunningCount() {
    lock_.Lock();
    size_t n = running_.size();
    lock_.Unlock();
    return n;
}

size_t ThreadRegistry::AttachedCount() {
    lock_.Lock();
    // Includes retired records, which stay in this list until Shutdown.
    size_t n = attached_.size();
    lock_.Unlock();
    return n;
}

int ThreadRegistry::AddHooks(ThreadHookFn start, ThreadHookFn end, void* argument) {
    SpinLockGuard guard(hookLock_);
    for (int i = 0; i < kHookSlots; ++i) {
        // A slot counts as free while its start is null, so a hook needs a start function to keep
        // its slot. With all slots taken the result is -1.
        if (!hooks_[i].start) {
            hooks_[i] = Hook{start, end, argument};
            return i;
        }
    }
    return -1;
}

void ThreadRegistry::RunStartHooks() {
    // Hooks are called from a copy, outside hookLock_, so a hook may add others; those are first
    // seen by the next run.
    Hook copy[kHookSlots];
    hookLock_.Lock();
    std::copy(std::begin(hooks_), std::end(hooks_), copy);
    hookLock_.Unlock();
    for (const Hook& h : copy)
        if (h.start) h.start(h.argument);
}

void ThreadRegistry::RunEndHooks() {
    Hook copy[kHookSlots];
    hookLock_.Lock();
    std::copy(std::begin(hooks_), std::end(hooks_), copy);
    hookLock_.Unlock();
    // Last slot first, so hooks in slots 0, 1, 2 end as 2, 1, 0 and a later hook can rely on an
    // earlier one.
    for (int i = kHookSlots - 1; i >= 0; --i)
        if (copy[i].end) copy[i].end(copy[i].argument);
}

void ThreadRegistry::AttachMainThread() {
    SetContextThread();
    // The keys must exist before OnThreadStart allocates this thread's locals; ReleaseMainThread
    // undoes the steps in reverse.
    CreateThreadLocalKeys();
    OnThreadStart();
}

void ThreadRegistry::ReleaseMainThread() {
    OnThreadEnd();
    DeleteThreadLocalKeys();
    ClearContextThread();
}

void ThreadRegistry::SetContextThread() {
    contextThread_.store(pthread_self(), std::memory_order_relaxed);
    hasContextThread_.store(true, std::memory_order_release);
}

void ThreadRegistry::ClearContextThread() {
    // The stored id stays behind, but IsContextThread tests the flag first.
    hasContextThread_.store(false, std::memory_order_release);
}

bool ThreadRegistry::IsContextThread() const {
    return hasContextThread_.load(std::memory_order_acquire) &&
           pthread_equal(contextThread_.load(std::memory_order_relaxed), pthread_self());
}

ThreadRegistry* GetThreadRegistry() {
    AppPlatform* platform = AppPlatform::Get();
    // Null while there is no platform object, which is why callers test the result.
    return platform ? &platform->Threads() : nullptr;
}

} // namespace kzf
