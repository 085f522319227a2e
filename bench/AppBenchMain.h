#pragma once
// The main of benchmark programs that run inside the application platform (its file system,
// threads and log), with the main thread attached when it draws or takes frame-thread work.
#include "BenchMain.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/Memory.h"
#include "kzf/thread/ThreadRegistry.h"

namespace kzbench {

// beforeRun runs once the platform stands, before the benchmarks; beforeExit after them while
// the platform still stands: what the benchmarks set up that would keep the process from ending
// (engine workers) is stopped there.
inline int runAppBenchmarks(int argc, char** argv, bool attachMainThread, void (*beforeExit)() = nullptr,
                            void (*beforeRun)() = nullptr) {
    absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    if (attachMainThread) platform.Threads().AttachMainThread();
    if (beforeRun) beforeRun();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit) beforeExit();
    return 0;
}

// The main of programs whose benchmarks report allocations per iteration (MemGetStats): the
// allocation counters start before the runs.
inline int runCountingAppBenchmarks(int argc, char** argv) {
    return runAppBenchmarks(argc, argv, false, nullptr, &MemInitStats);
}

} // namespace kzbench
