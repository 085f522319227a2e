// The in-game frame of the generated city: the program itself, run headless at its default
// screen size on the generated city, the flying camera (--fly-camera) going round the city's loop
// through both parts (so that batches and levels of detail stream in and out and the parts
// switch). The program reports each in-game frame (--frame-times, --draw-call-times): the CPU
// time of the thread that runs the frame, from the start of the application's update to its end
// (the update with the in-game state's, streaming, the frame tasks and vertex uploads, culling,
// sorting, material commits and draw submission through the OpenGL ES 2 driver), without the
// swap; the CPU time inside the driver's glDraw* calls (llvmpipe's vertex stage and binning on
// the frame thread); and the frame's wall time on that thread from the start of the update
// through the swap, with llvmpipe's raster (on threads of its own) finished by a glFinish before
// the swap. Timing the draw calls costs two reads of the thread's CPU clock a draw, within the
// frame's time.
//
// An iteration is a run of the program; its time is the median frame's CPU time of the run.
// Counters: the frames measured, the median, 90th percentile and largest frame's CPU time, the
// median frame without its glDraw* calls and the median time in them, the median, 90th
// percentile and largest frame's wall time (wall_*), draws and triangles per frame (the
// driver's counters), the largest resident memory of a run (peak_rss_mb, the kernel's
// high-water mark of the program's process), and the machine's load when the runs started.
// Goal: median CPU time at most 2 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A run: the load, then about 15 s of game at the headless step of 1/30 s, close to four rounds
// of the loop.
constexpr int kFrames = 600;

struct Frame {
    double cpuUs = 0, drawCallUs = 0, wallUs = 0;
    unsigned draws = 0, triangles = 0;
};

// The largest resident set of any child process that has ended so far, in megabytes.
double ChildrenPeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Runs the program once and reads the frames it reported (none when the run failed).
std::vector<Frame> RunOnce(const std::string& folder, std::string& error) {
    const std::string times = folder + "/frame_times.txt";
    std::remove(times.c_str());
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy KZF_USER_DIR='" +
                                folder + "/user' timeout 300 '" KZ_PROGRAM "' --data '" KZ_CITY_DATA "' --headless --fly-camera --frames " +
                                std::to_string(kFrames) + " --draw-call-times --frame-times '" + times + "' > '" + folder +
                                "/out.txt' 2>&1";
    std::vector<Frame> frames;
    const int status = std::system(command.c_str());
    if (status != 0) {
        error = "the program ended with status " + std::to_string(status) + " (its output: " + folder + "/out.txt)";
        return frames;
    }
    FILE* in = std::fopen(times.c_str(), "r");
    if (!in) {
        error = "the program wrote no frame times";
        return frames;
    }
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        int drawn = 0;
        Frame f;
        if (line[0] != '#' &&
            std::sscanf(line, "%d %lf %lf %u %u %lf", &drawn, &f.cpuUs, &f.drawCallUs, &f.draws, &f.triangles, &f.wallUs) == 6)
            frames.push_back(f);
    }
    std::fclose(in);
    if (frames.empty()) error = "the program reported no in-game frame";
    return frames;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void BM_CityInGameFrame(benchmark::State& state) {
    char folder[] = "/tmp/kz_city_frame_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::vector<double> all, walls, withoutDrawCalls, inDrawCalls;
    double draws = 0, triangles = 0;
    bool failed = false;
    for (auto _ : state) {
        std::string error;
        const std::vector<Frame> frames = RunOnce(folder, error);
        if (frames.empty()) {
            state.SkipWithError(error.c_str());
            failed = true;
            break;
        }
        std::vector<double> ms;
        for (const Frame& f : frames) {
            ms.push_back(f.cpuUs / 1000.0);
            walls.push_back(f.wallUs / 1000.0);
            withoutDrawCalls.push_back((f.cpuUs - f.drawCallUs) / 1000.0);
            inDrawCalls.push_back(f.drawCallUs / 1000.0);
            draws += f.draws;
            triangles += f.triangles;
        }
        all.insert(all.end(), ms.begin(), ms.end());
        state.SetIterationTime(Percentile(ms, 0.5) / 1000.0);
    }
    if (!failed && !all.empty()) {
        const double n = double(all.size());
        state.counters["frames"] = n;
        state.counters["median_ms"] = Percentile(all, 0.5);
        state.counters["p90_ms"] = Percentile(all, 0.9);
        state.counters["max_ms"] = Percentile(all, 1.0);
        state.counters["median_without_gl_draw_ms"] = Percentile(withoutDrawCalls, 0.5);
        state.counters["median_gl_draw_ms"] = Percentile(inDrawCalls, 0.5);
        state.counters["wall_median_ms"] = Percentile(walls, 0.5);
        state.counters["wall_p90_ms"] = Percentile(walls, 0.9);
        state.counters["wall_max_ms"] = Percentile(walls, 1.0);
        state.counters["draws"] = draws / n;
        state.counters["triangles"] = triangles / n;
        // The program is the largest process a run starts.
        state.counters["peak_rss_mb"] = ChildrenPeakRssMb();
        state.counters["load1"] = load[0];
    }
    std::system((std::string("rm -rf '") + folder + "'").c_str());
}
BENCHMARK(BM_CityInGameFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
