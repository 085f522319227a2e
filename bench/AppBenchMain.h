#pragma once
// The main of benchmark programs that run inside the application platform (its file system,
// threads and log), with the main thread attached when it draws or takes frame-thread work.
#include "BenchMain.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

namespace kzbench {

// beforeExit runs after the benchmarks while the platform still stands: what the benchmarks set
// up that would keep the process from ending (engine workers) is stopped there.
inline int runAppBenchmarks(int argc, char** argv, bool attachMainThread, void (*beforeExit)() = nullptr) {
    absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    if (attachMainThread) platform.Threads().AttachMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit) beforeExit();
    return 0;
}

} // namespace kzbench
