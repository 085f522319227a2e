#pragma once
// The main of game benchmark programs that build engine objects before their runs: the platform
// with the main thread attached and the frame thread's scratch heap, the set-up (a failure is
// said on standard error and ends the program with 1), the benchmarks, and the tear-down while
// the platform still stands.
#include "BenchMain.h"

#include "kzf/app/AppPlatform.h"
#include "quarra/core/ProcessBufferHeap.h"

#include <cstdio>

namespace kzbench {

// tearDown runs whether or not setUp succeeded (it frees what a partial set-up made).
inline int runGameBenchmarks(int argc, char** argv, bool (*setUp)(), void (*tearDown)(), const char* what) {
    absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    quarra::prepareProcessBufferHeap(quarra::kFrameThreadScratchBytes);
    const bool ready = setUp();
    if (ready) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } else {
        std::fprintf(stderr, "could not set up %s\n", what);
    }
    tearDown();
    platform.Threads().ReleaseMainThread();
    return ready ? 0 : 1;
}

} // namespace kzbench
