// Placed sounds heard in the program: headless runs on the generated city with SDL's disk driver
// and the sound manager's play log (each play's place, its distance from the listener and the
// output's frame count then), so that each logged play can be found in the written stream. The
// camera manager puts the listener at the player, facing the camera's way.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 32000;   // the engine's output rate, two channels of 16 bits
constexpr double kPi = 3.14159265358979323846;

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

// The game's clock goes 1/30 s a frame in a recording however long the frame took, while the
// device plays the stream at its own pace: frames drawn quicker than that would squeeze the
// game's seconds together in the stream (steps that came apart in the game overlapping, a fade
// over fewer blocks). The cap holds the frames to 30 a second on the wall clock, so that the
// stream plays the game's time as it went, however fast the machine draws; slower frames only
// spread it out.
const std::string kPaced = " --tweak Frame:frameRateCap=30";
// The Frame page says it took the value when the game loads: a run without the line ran unpaced.
const std::string kPacedLine = "TweakRegistry: Frame: frameRateCap = 30";

struct Play {
    std::string label;
    bool placed = false;
    double at[3] = {};
    double distance = 0.0;
    long long frame = 0;
};

std::vector<Play> LoggedPlays(const std::string& out) {
    std::vector<Play> plays;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        char label[128];
        Play p;
        if (std::sscanf(line.c_str(), "Sound: %127s plays at (%lf, %lf, %lf), %lf units from the listener, output frame %lld", label,
                        &p.at[0], &p.at[1], &p.at[2], &p.distance, &p.frame) == 6) {
            p.placed = true;
        } else if (std::sscanf(line.c_str(), "Sound: %127s plays at the listener, output frame %lld", label, &p.frame) != 2) {
            continue;
        }
        p.label = label;
        plays.push_back(p);
    }
    return plays;
}

// A second-order section (the audio cookbook's low and high pass, Q 0.7071), run over the
// signal in place.
void Filter(std::vector<double>& x, double hz, bool highPass) {
    const double w = 2.0 * kPi * hz / kRate, alpha = std::sin(w) / (2.0 * 0.70710678), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    double b0, b1, b2;
    if (highPass) {
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
    } else {
        b0 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
    }
    b2 = b0;
    const double a1 = -2.0 * c, a2 = 1.0 - alpha;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (double& v : x) {
        const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

// The left channel through two sections of the filter.
std::vector<double> Band(const std::vector<uint8_t>& bytes, double hz, bool highPass) {
    std::vector<double> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); ++i) {
        int16_t s;
        std::memcpy(&s, bytes.data() + 4 * i, 2);
        left[i] = s;
    }
    Filter(left, hz, highPass);
    Filter(left, hz, highPass);
    return left;
}

// The RMS of each block of the signal.
constexpr size_t kBlock = 512;
std::vector<double> BlockRms(const std::vector<double>& x) {
    std::vector<double> rms;
    for (size_t at = 0; at + kBlock <= x.size(); at += kBlock) {
        double sum = 0.0;
        for (size_t i = at; i < at + kBlock; ++i) sum += x[i] * x[i];
        rms.push_back(std::sqrt(sum / kBlock));
    }
    return rms;
}

// The loudest and the quietest block within [from, to) output frames.
double MaxOver(const std::vector<double>& blocks, long long from, long long to) {
    double m = 0.0;
    for (long long b = std::max(0LL, from / (long long)kBlock); b < to / (long long)kBlock && b < (long long)blocks.size(); ++b)
        m = std::max(m, blocks[size_t(b)]);
    return m;
}
double MinOver(const std::vector<double>& blocks, long long from, long long to) {
    double m = 1e18;
    for (long long b = std::max(0LL, from / (long long)kBlock); b < to / (long long)kBlock && b < (long long)blocks.size(); ++b)
        m = std::min(m, blocks[size_t(b)]);
    return m;
}

struct Recording {
    std::string out;
    std::vector<uint8_t> bytes;
};

// The README's command with the disk driver, the play log and a key script.
Recording RunProgram(const kztest::TempDir& dir, const std::string& name, const std::string& keys, int frames,
               const std::string& options = "") {
    Recording run;
    const std::string capture = dir.file(name + ".raw"), script = dir.file(name + ".keys");
    if (!kztest::writeFile(script, keys)) return run;
    const std::string command =
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 400 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + kztest::shellQuote(capture) + " KZF_USER_DIR=" +
        kztest::shellQuote(dir.file("user_" + name)) + " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) + " --data " +
        kztest::shellQuote(kztest::binaryPath("data")) + kPaced + " --window 240x160 --tweak Sound:logPlays=true --keys " +
        kztest::shellQuote(script) + " --frames " + std::to_string(frames) + options + " 2>&1";
    int status = -1;
    run.out = kztest::runOutput(command, &status);
    if (status != 0) run.out = "exit status " + std::to_string(status) + "\n" + run.out;
    else if (run.out.find(kPacedLine) == std::string::npos) run.out = "the frames ran unpaced\n" + run.out;
    else run.bytes = kztest::readFile(capture);
    return run;
}

} // namespace

// The player stands at the spawn among the three walkers, then walks north (W) some twenty
// metres away from them and stands again. Its own footsteps play at its feet, where the
// listener is however far it walks, and each is heard: the band below 150 Hz (the step's brown
// noise, under the ambience's tone) rises after the logged play well above the quiet before it. The walkers' footsteps are placed
// where they step: a step heard within 8 m of the listener is louder than one from 15 m or more
// (all three walkers step together, so the steps come in clusters; a cluster's distance is its
// nearest step).
TEST(ProgramSound, ThePlayersFootstepsAreHeardAndOthersFadeWithTheirDistanceFromTheListener) {
    constexpr int kWalk = 150, kStop = 240, kFrames = 330;
    kztest::TempDir dir;
    const Recording run = RunProgram(dir, "walk", std::to_string(kWalk) + " W down\n" + std::to_string(kStop) + " W up\n", kFrames);
    ASSERT_FALSE(run.bytes.empty()) << run.out;
    ASSERT_NE(run.out.find("TweakRegistry: Sound: logPlays = true"), std::string::npos) << run.out;
    std::vector<Play> own, others;
    for (const Play& p : LoggedPlays(run.out)) {
        if (p.label != "footstep" || !p.placed) continue;
        (p.distance < 10.0 ? own : others).push_back(p);
    }
    // The steps' band in blocks of 16 ms; a step lasts 90 ms and the next comes some frames of
    // the game later (at least 300 ms of the stream, its frames held to their pace).
    const std::vector<double> low = BlockRms(Band(run.bytes, 150.0, false));
    constexpr long long kAfter = 8192, kBefore = 6144;

    ASSERT_GE(own.size(), 6u) << "the player's steps";
    EXPECT_GT(std::hypot(own.back().at[0] - own.front().at[0], own.back().at[1] - own.front().at[1]), 1000.0)
        << "the listener stayed with the player as it walked";
    int heard = 0;
    for (const Play& step : own) {
        const double peak = MaxOver(low, step.frame, step.frame + kAfter), quiet = MinOver(low, step.frame - kBefore, step.frame);
        std::printf("own step at output frame %lld: %.0f after, %.0f before\n", step.frame, peak, quiet);
        if (peak > 1000.0 && peak > 4.0 * quiet) ++heard;
    }
    EXPECT_GE(heard * 5, int(own.size()) * 4) << heard << " of " << own.size() << " of the player's steps heard";

    // The walkers' steps in clusters away from the player's own.
    std::vector<double> near, far;
    for (size_t i = 0; i < others.size();) {
        size_t end = i + 1;
        double nearest = others[i].distance;
        while (end < others.size() && others[end].frame - others[i].frame < 2048) nearest = std::min(nearest, others[end++].distance);
        const long long at = others[i].frame;
        i = end;
        const bool alone = std::none_of(own.begin(), own.end(), [&](const Play& s) { return std::llabs(s.frame - at) < kAfter; });
        if (!alone) continue;
        const double peak = MaxOver(low, at, at + kAfter);
        std::printf("others' steps at output frame %lld, nearest %.0f units: %.0f\n", at, nearest, peak);
        if (nearest < 800.0) near.push_back(peak);
        else if (nearest > 1500.0) far.push_back(peak);
    }
    ASSERT_GE(near.size(), 3u);
    ASSERT_GE(far.size(), 3u);
    std::sort(near.begin(), near.end());
    std::sort(far.begin(), far.end());
    const double nearMedian = near[near.size() / 2], farMedian = far[far.size() / 2];
    EXPECT_GT(nearMedian, 2.0 * farMedian) << "near " << nearMedian << ", far " << farMedian;
    EXPECT_GT(farMedian, 200.0) << "the far steps are still heard";
}

// In the taxi (D walks to it, Right gets in) the player drives off (W), then brakes (S) while
// steering (A): braking forwards is the handbrake the car's slide reads, so the car slides, the
// brake loop starts and the skid loop after it (both at the listener), and their noise is heard
// over the engine: the band above 4 kHz, where the engine's saw-tooth has little, rises after
// each start to well above the engine's alone. (The skid loop starts while the brake loop
// plays, so the rise after it is mostly the brake's.)
TEST(ProgramSound, AHandbrakeSlideInTheTaxiStartsTheSkidAndBrakeLoopsHeardOverTheEngine) {
    constexpr int kPress = 150, kRelease = kPress + 14, kEnter = kRelease + 36, kDrive = kEnter + 60, kSlide = kDrive + 40,
                  kSlideEnd = kSlide + 30, kFrames = kSlideEnd + 60;
    const std::string keys = std::to_string(kPress) + " D down\n" + std::to_string(kRelease) + " D up\n" + std::to_string(kEnter) +
                             " Right down\n" + std::to_string(kEnter + 2) + " Right up\n" + std::to_string(kDrive) + " W down\n" +
                             std::to_string(kSlide) + " W up\n" + std::to_string(kSlide) + " S down\n" + std::to_string(kSlide) +
                             " A down\n" + std::to_string(kSlideEnd) + " S up\n" + std::to_string(kSlideEnd) + " A up\n";
    kztest::TempDir dir;
    const Recording run = RunProgram(dir, "slide", keys, kFrames);
    ASSERT_FALSE(run.bytes.empty()) << run.out;
    ASSERT_NE(run.out.find("vehicle step 124 seated, Taxi_start, seat 0"), std::string::npos) << run.out;
    long long brake = -1, skid = -1;
    for (const Play& p : LoggedPlays(run.out)) {
        if (p.label == "brake_long" && brake < 0) brake = p.frame;
        if (p.label == "skid_long" && skid < 0) skid = p.frame;
    }
    ASSERT_GE(brake, 0) << "the brake loop never started\n" << run.out;
    ASSERT_GE(skid, 0) << "the skid loop never started\n" << run.out;
    const std::vector<double> high = BlockRms(Band(run.bytes, 4000.0, true));
    // The engine alone: the second before the first loop.
    const long long first = std::min(brake, skid);
    std::vector<double> engine(high.begin() + std::ptrdiff_t(std::max(0LL, first - kRate) / (long long)kBlock),
                               high.begin() + std::ptrdiff_t(std::min<long long>(first / (long long)kBlock, (long long)high.size())));
    ASSERT_FALSE(engine.empty());
    std::sort(engine.begin(), engine.end());
    const double engineLevel = engine[engine.size() / 2];
    EXPECT_GT(engineLevel, 20.0) << "the engine runs";
    for (const auto& [name, at] : {std::pair<const char*, long long>{"brake", brake}, {"skid", skid}}) {
        const double loud = MaxOver(high, at, at + kRate / 2);
        std::printf("%s loop from output frame %lld: %.0f above 4 kHz, the engine alone %.0f\n", name, at, loud, engineLevel);
        EXPECT_GT(loud, 2.0 * engineLevel) << name;
    }
}

// In the taxi (D walks to it, Right gets in) the player drives west along the south street (W
// held) until the car runs into what stands at its side (a crash at some 20 km/h, the car at
// twice that). The crash plays the car's crash sound once, at the car, where the listener is:
// its crunch (pink noise) is heard over the engine in the band above 4 kHz, where the engine's
// saw-tooth and the thud of the landing that may follow (brown noise) have little.
TEST(ProgramSound, TheTaxiRunningIntoSomethingPlaysItsCrashHeardOverTheEngine) {
    constexpr int kPress = 150, kRelease = kPress + 14, kEnter = kRelease + 36, kDrive = kEnter + 60, kFrames = kDrive + 360;
    const std::string keys = std::to_string(kPress) + " D down\n" + std::to_string(kRelease) + " D up\n" + std::to_string(kEnter) +
                             " Right down\n" + std::to_string(kEnter + 2) + " Right up\n" + std::to_string(kDrive) + " W down\n" +
                             std::to_string(kFrames - 10) + " W up\n";
    kztest::TempDir dir;
    const Recording run = RunProgram(dir, "crash", keys, kFrames);
    ASSERT_FALSE(run.bytes.empty()) << run.out;
    ASSERT_NE(run.out.find("vehicle step 124 seated, Taxi_start, seat 0"), std::string::npos) << run.out;
    std::vector<Play> crashes;
    for (const Play& p : LoggedPlays(run.out))
        if (p.label.rfind("env_car_crash_", 0) == 0) crashes.push_back(p);
    ASSERT_FALSE(crashes.empty()) << "no crash played\n" << run.out;
    const Play& crash = crashes.front();
    EXPECT_TRUE(crash.placed && crash.distance < 50.0) << "the crash plays at the car, where the listener is: " << crash.distance;
    EXPECT_LT(crashes.size(), 4u) << "one contact, one crash";
    const std::vector<double> high = BlockRms(Band(run.bytes, 4000.0, true));
    std::vector<double> engine(high.begin() + std::ptrdiff_t(std::max(0LL, crash.frame - kRate) / (long long)kBlock),
                               high.begin() + std::ptrdiff_t(std::min<long long>(crash.frame / (long long)kBlock, (long long)high.size())));
    ASSERT_FALSE(engine.empty());
    std::sort(engine.begin(), engine.end());
    const double engineLevel = engine[engine.size() / 2];
    const double loud = MaxOver(high, crash.frame, crash.frame + kRate / 2);
    std::printf("%s from output frame %lld: %.0f above 4 kHz, the engine alone %.0f\n", crash.label.c_str(), crash.frame, loud,
                engineLevel);
    EXPECT_GT(engineLevel, 5.0) << "the engine runs";
    EXPECT_GT(loud, 3.0 * engineLevel);
}
