/*
 * Exercises framework threads, their registry, hooks and indices, thread-local values, the clocks,
 * and the mutex and condition. Much of the state behind these is process-wide, so the tests
 * compare counts with values taken beforehand, arm a shared hook only while they need it, and
 * remove their profiler at the end. FnThread supplies the body for a framework thread, while
 * std::thread stands for a thread the framework did not start.
 */
#include "kzf/debugger/Profiler.h"
#include "kzf/thread/Mutex.h"
#include "kzf/thread/Thread.h"
#include "kzf/thread/ThreadLocal.h"
#include "kzf/thread/ThreadRegistry.h"
#include "kzf/thread/Time.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a function on a framework thread; joins before its members go.
class FnThread : public kzf::Thread {
public:
    explicit FnThread(std::function<void()> fn, uint32_t stack = 0) : Thread("fn", stack), fn_(std::move(fn)) {}
    // When this body returns, fn_ is destroyed and the object stops being an FnThread, so a join
    // in the base destructor would come too late for a Run() still using fn_.
    ~FnThread() override { Join(); }
    void Run() override { fn_(); }

private:
    std::function<void()> fn_;
};

// Keeps the name and detail of each scope at the same position in two vectors. open rises on Begin
// and falls on End, so 0 afterwards means the scopes were balanced. Nothing here is locked.
class RecordingProfiler : public kzf::Profiler {
public:
    std::vector<std::string> names;
    std::vector<std::string> details;
    int open = 0;
    void Begin(const kzf::ProfilerScopeRecord& s) override {
        // A std::string must not be built from a null pointer, so a missing name or detail is kept
        // as an empty text.
        names.push_back(s.name ? s.name : "");
        details.push_back(s.detail ? s.detail : "");
        ++open;
    }
    void End() override { --open; }
};

// Installs a profiler for one test, only touched by the test's own thread.
struct ProfilerInstall {
    explicit ProfilerInstall(kzf::Profiler* p) { kzf::setProfiler(p); }
    // Locals are destroyed in reverse order: with the install declared after its profiler, the
    // global pointer is cleared before the profiler goes.
    ~ProfilerInstall() { kzf::setProfiler(nullptr); }
};

// A process-wide start hook that records only while a test arms it.
std::atomic<int64_t> g_hookTimeUs{0};
// The hook stays registered after its test, so this flag keeps threads started by other tests from
// overwriting the recorded time.
std::atomic<bool> g_hookArmed{false};
void RecordStart(void*) {
    if (g_hookArmed.load()) g_hookTimeUs.store(kzf::GetTimeUs());
}

} // namespace

TEST(Thread, RunStartsAtLeast10msAfterEntryAndAfterStartHooks) {
    // The static makes the registration happen once per process, so repeating the test does not
    // use up another of the limited hook slots.
    static int slot = kzf::AddThreadHooks(&RecordStart, nullptr, nullptr);
    ASSERT_GE(slot, 0);
    g_hookTimeUs = 0;
    g_hookArmed = true;
    std::atomic<int64_t> runAt{0};
    {
        // The end of this block joins the thread, so the times compared below are final.
        FnThread t([&] { runAt = kzf::GetTimeUs(); });
        t.Start(0);
        ASSERT_TRUE(kztest::waitFor([&] { return runAt.load() != 0; }, 5s));
    }
    g_hookArmed = false;
    ASSERT_NE(g_hookTimeUs.load(), 0);
    // Both times are in microseconds: 10000 is the 10 ms that must lie between the start hook and
    // Run().
    EXPECT_GE(runAt.load() - g_hookTimeUs.load(), 10000);
}

TEST(Thread, StatesAndRestartAfterFinish) {
    std::atomic<int> runs{0};
    FnThread t([&] { ++runs; });
    EXPECT_EQ(t.GetState(), kzf::Thread::NotRunning);
    t.Start(0);
    // runs goes up inside Run(), before the thread has finished, so the state is awaited as well;
    // only then is the second Start() a restart of a finished thread.
    ASSERT_TRUE(kztest::waitFor([&] { return runs.load() == 1 && t.GetState() == kzf::Thread::NotRunning; }, 5s));
    t.Start(0);
    ASSERT_TRUE(kztest::waitFor([&] { return runs.load() == 2; }, 5s));
    t.Join();
    EXPECT_EQ(t.GetState(), kzf::Thread::NotRunning);
}

TEST(Thread, DeletingRunningThreadWaitsForRun) {
    std::atomic<bool> finished{false};
    auto t = std::make_unique<FnThread>([&] {
        kzf::Sleep(50);
        finished = true;
    });
    t->Start(0);
    // The body needs 50 ms to set finished, so it can be true right after reset() only if the
    // destructor waited for it.
    t.reset();
    EXPECT_TRUE(finished.load());
}

// The main thread's record is attached, not started by Start(). The calling thread is that very
// thread, so a Join() that really waited would never return.
TEST(Thread, JoinOnMainRecordReturnsAtOnce) {
    kzf::Thread* main = kzf::GetThreadRegistry()->MainThread();
    EXPECT_TRUE(main->IsAttached());
    EXPECT_EQ(main->GetState(), kzf::Thread::Running);
    int64_t t0 = kzf::GetTimeMs();
    main->Join();
    EXPECT_LT(kzf::GetTimeMs() - t0, 100);
    EXPECT_EQ(kzf::GetCurrentThread(), main);
}

TEST(Thread, SetPriorityClampsIntoPolicyRange) {
    // stop is declared before t and so outlives it: t's destructor joins a thread that still reads
    // the flag.
    std::atomic<bool> stop{false};
    FnThread t([&] {
        while (!stop) kzf::Sleep(1);
    });
    t.Start(1000);
    int policy;
    sched_param param;
    ASSERT_EQ(pthread_getschedparam(t.GetBackend()->Handle(), &policy, &param), 0);
    // 1000 and -1000 lie outside the range, so each must end at the nearer limit. The limits are
    // asked for by the thread's actual policy; under Linux's default policy both are 0, and the
    // two checks then expect the same value.
    EXPECT_EQ(t.GetPriority(), sched_get_priority_max(policy));
    t.GetBackend()->SetPriority(-1000);
    EXPECT_EQ(t.GetPriority(), sched_get_priority_min(policy));
    stop = true;
}

TEST(Thread, ForeignThreadGetsAttachedRecordOnce) {
    kzf::Thread* first = nullptr;
    kzf::Thread* second = nullptr;
    size_t attachedBefore = kzf::GetThreadRegistry()->AttachedCount();
    size_t runningBefore = kzf::GetThreadRegistry()->RunningCount();
    std::thread foreign([&] {
        first = kzf::GetCurrentThread();
        second = kzf::GetCurrentThread();
        // The thread signs off by an explicit call. The record outlives it: it is still read after
        // the join, still says Running, and still counts as attached, while the running count
        // falls back.
        kzf::OnThreadEnd();
    });
    foreign.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsAttached());
    EXPECT_EQ(first->GetState(), kzf::Thread::Running);
    EXPECT_EQ(kzf::GetThreadRegistry()->AttachedCount(), attachedBefore + 1);
    // Its end took it out of the running list.
    EXPECT_EQ(kzf::GetThreadRegistry()->RunningCount(), runningBefore);
}

TEST(Thread, RegistryGrowsPastSixteenRunningThreads) {
    constexpr int kThreads = 24;
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    size_t before = kzf::GetThreadRegistry()->RunningCount();
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(std::make_unique<FnThread>([&] {
            ++inside;
            while (!release) kzf::Sleep(1);
        }));
        threads.back()->Start(0);
    }
    ASSERT_TRUE(kztest::waitFor([&] { return inside.load() == kThreads; }, 10s));
    EXPECT_EQ(kzf::GetThreadRegistry()->RunningCount(), before + kThreads);
    release = true;
    // Destroying each FnThread joins it, so the count can be compared directly afterwards without
    // polling.
    threads.clear();
    EXPECT_EQ(kzf::GetThreadRegistry()->RunningCount(), before);
}

TEST(ThreadHooks, SeventeenthSlotRefusedAndEndHooksRunDownwards) {
    kzf::ThreadRegistry registry;   // a private table: the process one keeps its slots
    // The hooks are passed as plain function pointers, so their lambdas cannot capture; a static
    // is the variable they can still reach. It is cleared first because it survives a repeated
    // run.
    static std::vector<int> order;
    order.clear();
    // The hook argument carries a small number instead of an address. Start hooks append it as it
    // is and end hooks append it negated, so one list shows which hook ran, of which kind, and in
    // what order.
    auto start = [](void* a) { order.push_back(int(reinterpret_cast<intptr_t>(a))); };
    auto end = [](void* a) { order.push_back(-int(reinterpret_cast<intptr_t>(a))); };

    EXPECT_EQ(registry.AddHooks(start, end, reinterpret_cast<void*>(1)), 0);
    // A slot without a start function counts as free, yet its end function runs.
    EXPECT_EQ(registry.AddHooks(nullptr, end, reinterpret_cast<void*>(2)), 1);
    registry.RunEndHooks();
    EXPECT_EQ(order, (std::vector<int>{-2, -1}));
    order.clear();
    registry.RunStartHooks();
    EXPECT_EQ(order, (std::vector<int>{1}));

    // Slot 1 has no start function and is handed out again, so this loop fills slots 1 to 15 with
    // arguments 2 to 16. Slot 0 still holds 1, and the next AddHooks() finds no room.
    for (int i = 1; i < kzf::ThreadRegistry::kHookSlots; ++i)
        EXPECT_EQ(registry.AddHooks(start, end, reinterpret_cast<void*>(intptr_t(i + 1))), i);
    EXPECT_EQ(registry.AddHooks(start, end, nullptr), -1);
    order.clear();
    registry.RunEndHooks();
    ASSERT_EQ(order.size(), 16u);
    // Downward order puts slot 15 first: order[0] is -16 and order[15] is -1.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(order[size_t(i)], -(16 - i));
}

// Joining the first thread before starting the second fixes who asks first. The repeated call in
// ta checks that a thread keeps its index instead of drawing a new one.
static bool FirstTwoIndicesAreTwoAndThree() {
    int32_t a1 = 0, a2 = 0, b = 0;
    std::thread ta([&] {
        a1 = kzf::GetThreadIndex();
        a2 = kzf::GetThreadIndex();
    });
    ta.join();
    std::thread tb([&] { b = kzf::GetThreadIndex(); });
    tb.join();
    return a1 == 2 && a2 == 2 && b == 3;
}

TEST(ThreadIndex, FirstTwoThreadsGetTwoAndThreeAndKeepThem) {
    // In this style the child runs the test binary again instead of just forking, since a fork
    // would inherit the index counter as earlier tests left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so that no earlier test took an index.
    EXPECT_EXIT(std::exit(FirstTwoIndicesAreTwoAndThree() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(ThreadLocal, EachThreadHasItsOwnCopyFreedAtItsEnd) {
    static kzf::ThreadLocal<int> value(7);
    value.Get() = 99;
    int seen = 0;
    bool freed = false;
    std::thread other([&] {
        kzf::OnThreadStart();
        // The other thread must see the initial 7, not the 99 written by this one, and its own 5
        // must not show up here later.
        seen = value.Get();
        value.Get() = 5;
        kzf::OnThreadEnd();
        // Peeked on the same thread after its end call, so the copy must be gone while the thread
        // itself is still alive.
        freed = value.Peek() == nullptr;
    });
    other.join();
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(freed);
    EXPECT_EQ(value.Get(), 99);
}

TEST(Sleep, ZeroSleepsAMicrosecondInsideAScope) {
    RecordingProfiler profiler;
    ProfilerInstall install(&profiler);
    int64_t t0 = kzf::GetTimeUs();
    kzf::Sleep(0);
    int64_t dt = kzf::GetTimeUs() - t0;
    EXPECT_GE(dt, 1);
    EXPECT_LT(dt, 100000);
    ASSERT_EQ(profiler.names.size(), 1u);
    EXPECT_EQ(profiler.names[0], "[kzf] Sleep");
    EXPECT_EQ(profiler.open, 0);
}

TEST(Clocks, AgreeWithEachOther) {
    int64_t us = kzf::GetTimeUs();
    int64_t ms = kzf::GetTimeMs();
    int64_t usd = kzf::GetTimeUsDouble();
    // Both tolerances are 50 ms, once in milliseconds and once in microseconds; they leave room
    // for the time that passes between the three calls.
    EXPECT_NEAR(double(ms), double(us) / 1000.0, 50.0);
    EXPECT_NEAR(double(usd), double(us), 50000.0);
}

TEST(Mutex, TryLockHeldElsewhereFailsAtOnce) {
    kzf::Mutex m;
    m.Lock();
    int got = -1;
    int64_t dt = 0;
    std::thread other([&] {
        int64_t t0 = kzf::GetTimeMs();
        // The attempt has to come from another thread, as the question is whether a lock held
        // elsewhere is refused without waiting.
        got = m.TryLock();
        dt = kzf::GetTimeMs() - t0;
    });
    other.join();
    m.Unlock();
    EXPECT_EQ(got, 0);
    EXPECT_LT(dt, 50);
    EXPECT_EQ(m.TryLock(), 1);
    m.Unlock();
}

TEST(Mutex, RecursiveKindRelocks) {
    kzf::Mutex m(kzf::Mutex::Recursive);
    m.Lock();
    EXPECT_EQ(m.TryLock(), 1);
    m.Unlock();
    m.Unlock();
}

TEST(Mutex, ProfilesWithAddressOnlyWhenLockSwitchIsOn) {
    RecordingProfiler profiler;
    ProfilerInstall install(&profiler);
    kzf::Mutex m;
    // With a profiler installed but lockProfiling off, locking must open no scope; only the second
    // pair of calls is recorded.
    m.Lock();
    m.Unlock();
    EXPECT_TRUE(profiler.names.empty());
    profiler.lockProfiling = 1;
    m.Lock();
    m.Unlock();
    ASSERT_EQ(profiler.names.size(), 2u);
    EXPECT_EQ(profiler.names[0], "[kzf] Mutex::Lock");
    EXPECT_EQ(profiler.names[1], "[kzf] Mutex::Unlock");
    char expected[64];
    // The detail is the mutex's address in upper-case hexadecimal with a lower-case "0x", such as
    // 0x7FFC10.
    std::snprintf(expected, sizeof expected, "0x%llX", (unsigned long long)(uintptr_t)&m);
    EXPECT_EQ(profiler.details[0], expected);
}

TEST(Condition, WaitZeroWaitsForSignalAndTimedWaitTimesOut) {
    kzf::Mutex m;
    kzf::Condition c(&m);
    bool flag = false;
    std::thread signaller([&] {
        kzf::Sleep(30);
        m.Lock();
        flag = true;
        c.Signal();
        m.Unlock();
    });
    m.Lock();
    // woke starts at 1 because the loop may not run at all: if the signaller set flag before this
    // thread got the mutex, there is nothing to wait for.
    int woke = 1;
    while (!flag) woke = c.Wait(0);
    m.Unlock();
    signaller.join();
    EXPECT_EQ(woke, 1);

    m.Lock();
    int64_t t0 = kzf::GetTimeMs();
    // Nobody signals any more, so this wait has to end by its time-out and return 0.
    int r = c.Wait(50);
    int64_t dt = kzf::GetTimeMs() - t0;
    m.Unlock();
    EXPECT_EQ(r, 0);
    EXPECT_GE(dt, 45);
    EXPECT_LT(dt, 2000);
}

TEST(Condition, BroadcastWakesAllWaiters) {
    kzf::Mutex m;
    kzf::Condition c(&m);
    int waiting = 0;
    bool go = false;
    std::vector<std::thread> ts;
    std::atomic<int> woken{0};
    for (int i = 0; i < 4; ++i) {
        ts.emplace_back([&] {
            m.Lock();
            ++waiting;
            while (!go) c.Wait(0);
            m.Unlock();
            ++woken;
        });
    }
    // A waiter raises waiting under the mutex and gives the mutex up only inside Wait(). Seeing 4
    // while holding it therefore means all four are waiting, and the broadcast cannot come too
    // early for one of them.
    ASSERT_TRUE(kztest::waitFor([&] {
        m.Lock();
        bool all = waiting == 4;
        m.Unlock();
        return all;
    }, 5s));
    m.Lock();
    go = true;
    c.Broadcast();
    m.Unlock();
    for (auto& t : ts) t.join();
    EXPECT_EQ(woken.load(), 4);
}
