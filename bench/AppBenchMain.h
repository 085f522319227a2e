#pragma once
// The main of benchmark programs that run inside the application platform (its file system,
// threads and log), with the main thread attached when it draws or takes frame-thread work.
#include "BenchMain.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

namespace kzbench {

inline int runAppBenchmarks(int argc, char** argv, bool attachMainThread) {
    absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    if (attachMainThread) platform.Threads().AttachMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kzbench
