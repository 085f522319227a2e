// Start to the first city frame: the program run headless on the generated city at its default
// screen size, a process per iteration, timed by its own report of the first frame that shows
// the city (after the start-up, the intro, the city's seventeen load phases and the streaming
// fade), in milliseconds since the process started. The draws and primitives of that frame are
// counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct CityFrame {
    bool found = false;
    long long ms = 0;
    unsigned draws = 0, primitives = 0;
};

// Runs the program and reads its report (the whole output is read, so the process ends first).
CityFrame RunOnce(const std::string& folder) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy KZF_CONSOLE=1 "
                                "KZF_USER_DIR='" + folder + "' '" KZ_PROGRAM "' --data '" KZ_CITY_DATA "' --headless --frames 200 2>&1";
    CityFrame frame;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return frame;
    const char* marker = "Application: the first city frame (drawn frame ";
    char line[1024];
    while (std::fgets(line, sizeof line, out)) {
        const char* at = std::strstr(line, marker);
        int drawn = 0;
        if (at && std::sscanf(at + std::strlen(marker), "%d) %lld ms after the start: %u draws, %u primitives", &drawn, &frame.ms,
                              &frame.draws, &frame.primitives) == 4)
            frame.found = true;
    }
    const int status = pclose(out);
    if (status != 0) frame.found = false;
    return frame;
}

void BM_StartToFirstCityFrame(benchmark::State& state) {
    char folder[] = "/tmp/kz_city_frame_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CityFrame last;
    for (auto _ : state) {
        last = RunOnce(folder);
        if (!last.found) {
            state.SkipWithError("the program reported no city frame");
            break;
        }
        state.SetIterationTime(double(last.ms) / 1000.0);
    }
    state.counters["draws"] = double(last.draws);
    state.counters["primitives"] = double(last.primitives);
    std::system((std::string("rm -rf '") + folder + "'").c_str());
}
BENCHMARK(BM_StartToFirstCityFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
