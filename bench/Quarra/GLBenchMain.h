#pragma once
// The main of the GL benchmark programs: the main thread draws (it is the context thread), the
// engine is started around the run, and the program's fixture (its headless context, driver
// and GL objects) lives exactly as long as the benchmarks, so that it is torn down while the
// engine still runs.
#include "BenchMain.h"

#include "quarra/core/EngineHooks.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include <benchmark/benchmark.h>

namespace kzbench {

template <class Fixture>
int runGLBenchmarks(int argc, char** argv, Fixture*& current) {
    absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    quarra::engineDeviceStarted();
    {
        Fixture fixture;
        current = &fixture;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        current = nullptr;
    }
    quarra::engineDeviceEnded();
    platform.Threads().ReleaseMainThread();
    return 0;
}

} // namespace kzbench
