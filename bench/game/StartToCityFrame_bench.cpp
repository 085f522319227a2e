// Start to the first city frame: the program run headless on the generated city at its default
// screen size, a process per iteration, timed from its launch (before the process is spawned)
// until its report of the first frame that shows the city arrives (after the start-up, the
// intro, the city's seventeen load phases and the streaming fade): the loading of the program
// and its libraries and its static initialisation count too. The program's own figure (from its
// static initialisation), the sum of the times the seventeen load phases report (real time)
// and the draws and primitives of that frame are counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct CityFrame {
    bool found = false;
    long long ms = 0;         // the program's report
    double fromLaunchMs = 0;  // measured here
    long long loadMs = 0;     // the seventeen load phases' reports ("City1 took 3 ms"), summed
    unsigned draws = 0, primitives = 0;
};

// The in-game load's phases as the program names them when it reports their times.
bool IsLoadPhase(const std::string& label) {
    static const char* const kPhases[] = {"SceneNodeManager", "Driver",   "City1",        "City2",    "City3_0",
                                          "City3_1",          "City3_2",  "GameObjects",  "PhysicAttributes",
                                          "SkyBox",           "SunGlow",  "PlayerStep",   "RegisterGameObjects",
                                          "Scripts",          "Managers", "Misc",         "End"};
    for (const char* phase : kPhases)
        if (label == phase) return true;
    return false;
}

// Adds the load phases' times of the whole lines in text to the sum.
void AddLoadPhases(const std::string& text, long long& sum) {
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        char label[64];
        int ms = 0;
        if (std::sscanf(text.c_str() + at, "%63s took %d ms", label, &ms) == 2 && IsLoadPhase(label)) sum += ms;
    }
}

// Runs the program and reads its report; once the report is in, the run is ended. (A frame
// limit would end it by the presented frames, and on a fast machine the limit came before the
// streaming fade, which runs on the clock, was over.) No report within a minute: not found.
// The program's output goes through a pipe, where the C library buffers it by blocks: its lines
// came here seconds after they were written (the report at 5.6 s from the launch, for a frame it
// put at 2.2 s), so it runs with its output flushed by line.
CityFrame RunOnce(const std::string& folder) {
    const std::string command = "exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy KZF_CONSOLE=1 "
                                "KZF_USER_DIR='" + folder + "' stdbuf -oL -eL '" KZ_PROGRAM "' --data '" KZ_CITY_DATA
                                "' --headless --frames 100000 2>&1";
    CityFrame frame;
    int out[2];
    if (pipe(out) != 0) return frame;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    const auto launch = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return frame;
    }
    const char* marker = "Application: the first city frame (drawn frame ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string text;
    bool ended = false;
    while (!frame.found && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            continue;
        }
        text.append(buffer, size_t(n));
        const size_t at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            AddLoadPhases(text.substr(0, at), frame.loadMs);
            int drawn = 0;
            frame.fromLaunchMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - launch).count();
            frame.found = std::sscanf(text.c_str() + at + std::strlen(marker),
                                      "%d) %lld ms after the start: %u draws, %u primitives", &drawn, &frame.ms,
                                      &frame.draws, &frame.primitives) == 4;
            if (!frame.found) break;
        } else if (const size_t end = text.rfind('\n'); end != std::string::npos) {
            // Only the unfinished last line is kept for the next read.
            AddLoadPhases(text.substr(0, end + 1), frame.loadMs);
            text.erase(0, end + 1);
        }
    }
    close(out[0]);
    // exec made the program the shell's process: it is the one ended.
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return frame;
}

void BM_StartToFirstCityFrame(benchmark::State& state) {
    char folder[] = "/tmp/kz_city_frame_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CityFrame last;
    int run = 0;
    for (auto _ : state) {
        // Each run starts from an empty user folder: an ended run leaves its files behind.
        last = RunOnce(std::string(folder) + "/" + std::to_string(run++));
        if (!last.found) {
            state.SkipWithError("the program reported no city frame");
            break;
        }
        state.SetIterationTime(last.fromLaunchMs / 1000.0);
    }
    state.counters["program_report_ms"] = double(last.ms);
    state.counters["load_phases_ms"] = double(last.loadMs);
    state.counters["draws"] = double(last.draws);
    state.counters["primitives"] = double(last.primitives);
    std::system((std::string("rm -rf '") + folder + "'").c_str());
}
BENCHMARK(BM_StartToFirstCityFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
