#pragma once
// What every benchmark program's main does before anything else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace kzbench {

// Makes a relative --benchmark_out=FILE absolute, against the directory the program was started
// in: an application's file system enters its data folder when it starts, and the results file
// is opened only after that, when the runs end.
inline void absoluteOutputPath(int argc, char** argv) {
    static std::deque<std::string> kept;
    const std::string flag = "--benchmark_out=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg.compare(0, flag.size(), flag) != 0 || arg.size() == flag.size() || arg[flag.size()] == '/') continue;
        char here[4096];
        if (!getcwd(here, sizeof here)) return;
        kept.push_back(flag + here + "/" + arg.substr(flag.size()));
        argv[i] = kept.back().data();
    }
}

// The fastest repetition, for ComputeStatistics("min", kzbench::fastest): on a shared machine the
// quickest run is the one least disturbed by other work.
inline double fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// The whole main of a benchmark program that needs nothing around its runs.
inline int runBenchmarks(int argc, char** argv) {
    absoluteOutputPath(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kzbench
