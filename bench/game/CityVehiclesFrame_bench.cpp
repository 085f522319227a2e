// The in-game frame of the generated city with its vehicles against the same city without any:
// the program itself, run headless with the same options and key script, on the default city (its
// vehicles parked round the spawn, parked cars and traffic spawned by the zones, the player started
// at the wheel of the car south of the spawn and driving it) and on the same city generated with
// --no-vehicles (none placed, none spawned; the player starts on foot and the same keys walk it).
// The keys drive north up the avenue of the spawn: W for a second, S for two thirds of one (the
// brake: the car slows to a walk, never reversing), a third of a second with neither, over and
// over, so that the car stays on the avenue within about 16 m of the start, twice as far as the
// walk goes (a shuttle of W and S, reversing, ended off the street at a different place in every
// build), and both sides go the same way along the same street.
//
// The program reports each in-game frame (--frame-times): the CPU time of the thread that runs
// the frame, from the start of the application's update to its end, the swap left out, and where
// the player (its car) was. An iteration is one run of each side, the side that goes first
// alternating (KZ_BENCH_NONE_FIRST=1 starts without); its time is the median frame of the run
// with vehicles. A run that leaves the avenue fails the benchmark: its frames would not be the
// frames the pair means.
// Counters: median and 90th percentile frame CPU time with vehicles and without, the ratio of the
// medians (goal: at most 1.2), the same ratio over the frames of every repetition of the process
// so far (pooled_ratio: the last repetition's is the batch's, steadier than the median of the
// repetitions' ratios, which swing with the runs' spawns and the machine's load), the frames
// measured, and the machine's load when the runs started;
// to tell where a difference lies, the median draws per frame on each side and how far north each
// side went. KZ_BENCH_DRAW_CALLS=1 also times the draw calls (--draw-call-times) and adds the
// median CPU time inside them (llvmpipe's vertex stage and binning); their timer reads the
// thread's CPU clock twice a draw within the frame, which weighs more on the side that draws
// more, so the ratio is measured without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// About 12 s of game at the headless step of 1/30 s: a run of each side takes about 40 s quiet.
constexpr int kFrames = 360;
// The first key four seconds in, then a second of throttle and two thirds of one of brake every
// three seconds. Over the first seconds the background spawns place the parked cars and the
// traffic round the start; a throttle at two seconds sent the car askew in some runs and not in
// others, and those drives then went different ways (one along the avenue's west side, braked
// into reverse), drawing other frames.
constexpr int kFirstKey = 120;
constexpr int kPress = 30;
constexpr int kBrake = 20;
constexpr int kPeriod = 90;
// How far (in world units) the player may stray sideways from where it started and still be on
// the avenue: the road's width.
constexpr double kAvenueHalfWidth = 160.0;
// How far north each side goes at least (the car goes about 1500, the walk about 700).
constexpr double kLeastNorth = 300.0;

bool WriteKeys(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    std::fprintf(out, "# north up the avenue: a second of throttle, then the brake\n");
    for (int frame = kFirstKey; frame + kPress + kBrake <= kFrames; frame += kPeriod)
        std::fprintf(out, "%d W down\n%d W up\n%d S down\n%d S up\n", frame, frame + kPress, frame + kPress,
                     frame + kPress + kBrake);
    return std::fclose(out) == 0;
}

// The frames of one run: CPU time, the part of it inside draw calls (milliseconds; 0 unless they
// are timed), draws, and where the player was.
struct Frames {
    std::vector<double> ms, drawMs, draws, x, y;
    bool empty() const { return ms.empty(); }
};

// Whether the draw calls are timed too (KZ_BENCH_DRAW_CALLS=1).
bool TimesDrawCalls() {
    const char* on = std::getenv("KZ_BENCH_DRAW_CALLS");
    return on && std::strcmp(on, "1") == 0;
}

// One run of the program on the data folder; its frames (none when the run failed).
Frames RunOnce(const std::string& folder, const char* data, const char* tag, std::string& error) {
    const std::string times = folder + "/frame_times_" + tag + ".txt";
    const std::string log = folder + "/out_" + tag + ".txt";
    std::remove(times.c_str());
    // llvmpipe rasterises on the calling thread when it sees one processor (a run pinned to a
    // core), which would put the raster of every frame into the frame's CPU time: two raster
    // threads of its own keep it out, pinned or not.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER LP_NUM_THREADS=2 SDL_AUDIODRIVER=dummy KZF_USER_DIR='" +
                                folder + "/user_" + tag + "' timeout 300 '" KZ_PROGRAM "' --data '" + data +
                                "' --headless --start-in car --keys '" + folder + "/keys.txt' --frames " +
                                std::to_string(kFrames) + (TimesDrawCalls() ? " --draw-call-times" : "") + " --frame-times '" +
                                times + "' > '" + log + "' 2>&1";
    Frames frames;
    const int status = std::system(command.c_str());
    if (status != 0) {
        error = std::string("the run ") + tag + " ended with status " + std::to_string(status) + " (its output: " + log + ")";
        return frames;
    }
    FILE* in = std::fopen(times.c_str(), "r");
    if (!in) {
        error = std::string("the run ") + tag + " wrote no frame times";
        return frames;
    }
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        int drawn = 0;
        double cpuUs = 0, drawUs = 0, draws = 0, triangles = 0, wallUs = 0, x = 0, y = 0;
        if (line[0] != '#' && std::sscanf(line, "%d %lf %lf %lf %lf %lf %lf %lf", &drawn, &cpuUs, &drawUs, &draws,
                                          &triangles, &wallUs, &x, &y) == 8) {
            frames.ms.push_back(cpuUs / 1000.0);
            frames.drawMs.push_back(drawUs / 1000.0);
            frames.draws.push_back(draws);
            frames.x.push_back(x);
            frames.y.push_back(y);
        }
    }
    std::fclose(in);
    if (frames.empty()) {
        error = std::string("the run ") + tag + " reported no in-game frame";
        return frames;
    }
    for (size_t i = 0; i < frames.x.size(); ++i) {
        if (std::fabs(frames.x[i] - frames.x.front()) > kAvenueHalfWidth) {
            error = std::string("the run ") + tag + " left the avenue (x " + std::to_string(frames.x[i]) + " against " +
                    std::to_string(frames.x.front()) + " at the start)";
            return Frames();
        }
    }
    return frames;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

void BM_CityFrameWithVehiclesAgainstNone(benchmark::State& state) {
    char folder[] = "/tmp/kz_city_vehicles_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    if (!WriteKeys(std::string(folder) + "/keys.txt")) {
        state.SkipWithError("the key script could not be written");
        return;
    }
    double load[1] = {0};
    getloadavg(load, 1);
    Frames with, without;
    const auto append = [](Frames& to, const Frames& from) {
        to.ms.insert(to.ms.end(), from.ms.begin(), from.ms.end());
        to.drawMs.insert(to.drawMs.end(), from.drawMs.begin(), from.drawMs.end());
        to.draws.insert(to.draws.end(), from.draws.begin(), from.draws.end());
    };
    bool failed = false, keep = false;
    // Counted over the repetitions of one binary run; KZ_BENCH_NONE_FIRST starts with the side
    // without vehicles, so that runs of one pair each can alternate too.
    static int iteration = [] {
        const char* noneFirst = std::getenv("KZ_BENCH_NONE_FIRST");
        return noneFirst && std::strcmp(noneFirst, "1") == 0 ? 1 : 0;
    }();
    double northWith = 0, northWithout = 0;
    for (auto _ : state) {
        std::string error;
        // The side that runs first alternates from iteration to iteration.
        const bool vehiclesFirst = (iteration++ % 2) == 0;
        Frames a, b;
        if (vehiclesFirst) {
            a = RunOnce(folder, KZ_CITY_DATA, "vehicles", error);
            if (!a.empty()) b = RunOnce(folder, KZ_CITY_DATA_NO_VEHICLES, "none", error);
        } else {
            b = RunOnce(folder, KZ_CITY_DATA_NO_VEHICLES, "none", error);
            if (!b.empty()) a = RunOnce(folder, KZ_CITY_DATA, "vehicles", error);
        }
        // Both go a few metres north; one that stayed put did not take the keys.
        if (error.empty() && (a.y.back() - a.y.front() < kLeastNorth || b.y.back() - b.y.front() < kLeastNorth))
            error = "a side did not go north (" + std::to_string(a.y.back() - a.y.front()) + " with vehicles, " +
                    std::to_string(b.y.back() - b.y.front()) + " without; the runs' output is kept in " + folder + ")";
        if (!error.empty()) {
            keep = true;
            state.SkipWithError(error.c_str());
            failed = true;
            break;
        }
        append(with, a);
        append(without, b);
        northWith = a.y.back() - a.y.front();
        northWithout = b.y.back() - b.y.front();
        state.SetIterationTime(Percentile(a.ms, 0.5) / 1000.0);
    }
    if (!failed && !with.empty()) {
        state.counters["frames"] = double(with.ms.size());
        state.counters["median_ms"] = Percentile(with.ms, 0.5);
        state.counters["p90_ms"] = Percentile(with.ms, 0.9);
        state.counters["no_vehicles_median_ms"] = Percentile(without.ms, 0.5);
        state.counters["no_vehicles_p90_ms"] = Percentile(without.ms, 0.9);
        const double base = Percentile(without.ms, 0.5);
        state.counters["ratio"] = base > 0 ? Percentile(with.ms, 0.5) / base : 0;
        // Every repetition's frames, for the pooled ratio.
        static std::vector<double> allWith, allWithout;
        allWith.insert(allWith.end(), with.ms.begin(), with.ms.end());
        allWithout.insert(allWithout.end(), without.ms.begin(), without.ms.end());
        const double pooledBase = Percentile(allWithout, 0.5);
        state.counters["pooled_ratio"] = pooledBase > 0 ? Percentile(allWith, 0.5) / pooledBase : 0;
        if (TimesDrawCalls()) {
            state.counters["draw_calls_ms"] = Percentile(with.drawMs, 0.5);
            state.counters["no_vehicles_draw_calls_ms"] = Percentile(without.drawMs, 0.5);
        }
        state.counters["draws"] = Percentile(with.draws, 0.5);
        state.counters["no_vehicles_draws"] = Percentile(without.draws, 0.5);
        state.counters["north"] = northWith;
        state.counters["no_vehicles_north"] = northWithout;
        state.counters["load1"] = load[0];
    }
    if (!keep) std::system((std::string("rm -rf '") + folder + "'").c_str());
}
BENCHMARK(BM_CityFrameWithVehiclesAgainstNone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
