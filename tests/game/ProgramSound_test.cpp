// The program's sounds heard: headless runs on the generated city with SDL's disk driver, which
// writes the mixed stream to a file at the device's pace. The player walks to the parked taxi
// and gets in, which starts its engine (the city's engine-sound pack) and the radio.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

constexpr int kRate = 32000;   // the engine's output rate, two channels of 16 bits

// The RMS of each second of the captured stream.
std::vector<double> RmsPerSecond(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    std::vector<double> rms;
    const size_t second = 2 * kRate;
    for (size_t at = 0; at + second / 2 <= samples.size(); at += second) {
        const size_t end = std::min(samples.size(), at + second);
        double sum = 0.0;
        for (size_t i = at; i < end; ++i) sum += double(samples[i]) * samples[i];
        rms.push_back(std::sqrt(sum / double(end - at)));
    }
    return rms;
}

// The amplitude of a frequency in the left channel of a stretch of the stream (Goertzel).
double Amplitude(const std::vector<uint8_t>& bytes, size_t firstFrame, size_t frames, double hz) {
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const double w = 2.0 * M_PI * hz / kRate, coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    size_t n = 0;
    for (size_t f = firstFrame; f < firstFrame + frames && 2 * f < samples.size(); ++f, ++n) {
        const double s0 = samples[2 * f] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (n == 0) return 0.0;
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / double(n);
}

} // namespace

// Standing at the spawn downtown by day, the downtown zone's ambience is heard at its pitch and
// the harbour's is not.
TEST(ProgramSound, TheCameraZonesAmbienceIsHeardAtItsPitch) {
    kztest::TempDir dir;
    const std::string capture = dir.file("zone.raw");
    const std::string command =
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + kztest::shellQuote(capture) + " KZF_USER_DIR=" +
        kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) + " --data " +
        kztest::shellQuote(kztest::binaryPath("data")) + kPaced + " --window 240x160 --frames 400 2>&1";
    int status = -1;
    const std::string out = kztest::runOutput(command, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("EnvZone: EnvZone_downtown at"), std::string::npos) << out;
    ASSERT_NE(out.find(kPacedLine), std::string::npos) << out;
    const std::vector<uint8_t> bytes = kztest::readFile(capture);
    const size_t frames = bytes.size() / 4;
    ASSERT_GE(frames, size_t(kRate)) << "a second at least";
    // The ambience starts once the story's opening fade is over; from then on every second holds
    // downtown's 370 Hz by day and nothing of the harbour's 587 Hz, until the run ends (leaving
    // the city stops it, and the device may write silence a while longer as the program exits).
    std::vector<bool> heard;
    for (size_t at = 0; at + kRate <= frames; at += kRate) {
        const double downtown = Amplitude(bytes, at, kRate, 370.0), harbour = Amplitude(bytes, at, kRate, 587.0);
        EXPECT_LT(harbour, 200.0) << "second " << at / kRate;
        heard.push_back(downtown > 500.0);
    }
    const auto first = std::find(heard.begin(), heard.end(), true);
    const auto last = std::find(heard.rbegin(), heard.rend(), true).base();
    EXPECT_GE(last - first, 2);
    for (auto it = first; it < last; ++it) EXPECT_TRUE(*it) << "second " << it - heard.begin() << ": the ambience stopped";
}

// The amplitude of a frequency in the left channel of a stretch, through a Hann window, so that
// the other zone's tone a few hundred hertz away leaks nothing into it.
double WindowedAmplitude(const std::vector<int16_t>& left, size_t first, size_t count, double hz) {
    double re = 0.0, im = 0.0, weights = 0.0;
    for (size_t n = 0; n < count && first + n < left.size(); ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double(n) + 0.5) / double(count));
        const double phase = 2.0 * M_PI * hz * double(n) / kRate;
        re += w * left[first + n] * std::cos(phase);
        im -= w * left[first + n] * std::sin(phase);
        weights += w;
    }
    return weights > 0.0 ? 2.0 * std::sqrt(re * re + im * im) / weights : 0.0;
}

// The flying camera crosses from one city part's zone into the other's at its fixed speed (133
// units a frame of 1/30 s, both ways round its loop): block by block of the output, each zone's
// tone is heard at the cross-fade's gain for where the camera was - the new zone's rising from 0
// to full over the first 3000 units out of the old box, the old one's falling from full to 0.
// The zones' cross-fade log places each frame's gains in the output stream (its frame count),
// however long the frames took.
TEST(ProgramSound, CrossingIntoAnotherZoneCrossFadesTheAmbienceOverDistance) {
    kztest::TempDir dir;
    const std::string capture = dir.file("fly.raw");
    const std::string command =
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 400 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + kztest::shellQuote(capture) + " KZF_USER_DIR=" +
        kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) + " --data " +
        kztest::shellQuote(kztest::binaryPath("data")) +
        kPaced + " --window 240x160 --fly-camera --tweak EnvZone:logCrossFade=true --frames 400 2>&1";
    int status = -1;
    const std::string out = kztest::runOutput(command, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("TweakRegistry: EnvZone: logCrossFade = true"), std::string::npos) << out;
    ASSERT_NE(out.find(kPacedLine), std::string::npos) << out;

    struct Box {
        double low[3], high[3];
    };
    struct Fade {
        std::string from, to;
        double camera[3];
        long long outputFrame;
    };
    std::map<std::string, Box> boxes;
    std::vector<Fade> fades;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        char name[64], to[64];
        Box box;
        Fade fade;
        if (std::sscanf(line.c_str(), "EnvZone: %63s over (%lf, %lf, %lf) - (%lf, %lf, %lf)", name, &box.low[0], &box.low[1], &box.low[2],
                        &box.high[0], &box.high[1], &box.high[2]) == 7) {
            boxes[name] = box;
        } else if (std::sscanf(line.c_str(), "EnvZone: cross-fade from %63s to %63s at (%lf, %lf, %lf), output frame %lld", name, to,
                               &fade.camera[0], &fade.camera[1], &fade.camera[2], &fade.outputFrame) == 6) {
            fade.from = name;
            fade.to = to;
            fades.push_back(fade);
        }
    }
    ASSERT_GE(fades.size(), 40u) << out;
    const std::vector<uint8_t> bytes = kztest::readFile(capture);
    std::vector<int16_t> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + 4 * i, 2);
    // The file starts with the output's first frame, but for what the device wrote while paused
    // before it, a buffer or two if anything: 1/30 of a fade's step, within the tolerance.
    const long long silence = 0;

    const std::map<std::string, double> tones = {{"EnvZone_downtown", 370.0}, {"EnvZone_harbour", 587.0}};
    auto distance = [&](const Fade& f) {
        const Box& b = boxes.at(f.from);
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::max({b.low[k] - f.camera[k], 0.0, f.camera[k] - b.high[k]});
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    // The crossings: runs of frames from one zone into the other, the camera moving away.
    std::vector<std::vector<Fade>> crossings;
    for (const Fade& f : fades) {
        ASSERT_TRUE(boxes.count(f.from) && tones.count(f.from) && tones.count(f.to)) << f.from << " -> " << f.to;
        if (crossings.empty() || crossings.back().back().from != f.from || distance(f) <= distance(crossings.back().back()))
            crossings.emplace_back();
        crossings.back().push_back(f);
    }
    ASSERT_GE(crossings.size(), 3u);

    // A tone at full: the loudest block of it in the run (each is heard alone between crossings).
    constexpr size_t kBlock = 1024;
    std::map<double, double> full;
    for (const auto& [zone, hz] : tones)
        for (size_t at = 0; at + kBlock <= left.size(); at += kBlock) full[hz] = std::max(full[hz], WindowedAmplitude(left, at, kBlock, hz));
    for (const auto& [hz, amplitude] : full) ASSERT_GT(amplitude, 1000.0) << hz << " Hz never heard";

    // A gain set at a frame is heard from the next buffer the device asks for (512 frames).
    constexpr long long kLatency = 256, kLag = 4096;
    int blocks = 0, gaps = 0;
    // A crossing that begins before the fade of the one before it ran its 3000 units (the loop
    // turns 2142 units into the first part's zone) starts from the gains that one left rather
    // than from the old zone's alone: only the crossings out of a finished fade are measured.
    // The fixed speed: every frame the same step along the loop (4000 units a second, a frame of
    // the recording's whole milliseconds).
    const double step = 4000.0 * (1000 / 30) / 1000.0;
    // The last fade's log line stands within a step of its end.
    double reached = 3000.0;   // the flight starts in the first part's zone alone
    for (const std::vector<Fade>& crossing : crossings) {
        SCOPED_TRACE(crossing.front().from + " -> " + crossing.front().to + " at output frame " + std::to_string(crossing.front().outputFrame));
        const bool fromFinishedFade = reached > 3000.0 - step - 1.0;
        reached = distance(crossing.back());
        // Away from the old box; straight away from it, a step a frame, but where the loop turns.
        for (size_t i = 1; i < crossing.size(); ++i) {
            const Fade &a = crossing[i - 1], &b = crossing[i];
            const double away = distance(b) - distance(a);
            EXPECT_TRUE(away > 0.0 && away < step + 1.0) << away;
            if (std::fabs(b.camera[1] - a.camera[1]) < 1.0 && std::fabs(b.camera[2] - a.camera[2]) < 1.0) {
                EXPECT_NEAR(away, step, 1.0);
            }
        }
        if (!fromFinishedFade || crossing.size() < 12) continue;   // or the run ended within it
        EXPECT_LE(distance(crossing.front()), step + 1.0);
        const double newHz = tones.at(crossing.front().to), oldHz = tones.at(crossing.front().from);
        auto gainAt = [&](long long frame) {
            double d = 0.0;
            for (const Fade& f : crossing)
                if (f.outputFrame + kLatency <= frame) d = distance(f);
            return std::min(d / 3000.0, 1.0);
        };
        const long long begin = crossing.front().outputFrame + kLatency + silence, end = crossing.back().outputFrame + kLatency + silence;
        for (long long at = begin; at + (long long)kBlock <= end; at += kBlock) {
            // The gains from a little before the block to a little after it: the engine's thread
            // takes a gain over to the voices a few buffers late on a loaded machine.
            double low = 1.0, high = 0.0;
            for (long long n = -kLag; n < (long long)kBlock + kLag; n += 64) {
                const double g = gainAt(at + n - silence);
                low = std::min(low, g);
                high = std::max(high, g);
            }
            const double heardNew = WindowedAmplitude(left, size_t(at), kBlock, newHz) / full[newHz];
            const double heardOld = WindowedAmplitude(left, size_t(at), kBlock, oldHz) / full[oldHz];
            // A stream buffer the engine's thread did not refill in time (a loaded machine) is a
            // gap in both tones at once: such blocks are counted, not measured.
            if (heardNew + heardOld < 0.9) {
                ++gaps;
                continue;
            }
            EXPECT_TRUE(heardNew > low - 0.1 && heardNew < high + 0.1)
                << "block at " << at - silence << ": new " << heardNew << ", the fade's " << low << " to " << high;
            EXPECT_TRUE(heardOld > 1.0 - high - 0.1 && heardOld < 1.0 - low + 0.1)
                << "block at " << at - silence << ": old " << heardOld << ", the fade's " << 1.0 - high << " to " << 1.0 - low;
            ++blocks;
        }
    }
    EXPECT_GE(blocks, 40);
    EXPECT_LE(gaps, blocks / 5) << "the ambience kept breaking off";
}

// The README's command with the disk driver: Right gets the player into the taxi; once it sits
// the taxi's engine runs and the stream stays loud to the end of the game, through a drive with a
// braking slide (S held while A steers: the skid and brake loops start beside the engine's);
// with -mute the same run writes silence.
TEST(ProgramSound, TheTaxisEngineIsHeardOnceThePlayerGetsInAndMuteSilencesIt) {
    constexpr int kPress = 150, kRelease = kPress + 14, kEnter = kRelease + 36, kDrive = kEnter + 60, kSlide = kDrive + 40,
                  kSlideEnd = kSlide + 30, kFrames = kSlideEnd + 60;
    kztest::TempDir dir;
    const std::string keys = std::to_string(kPress) + " D down\n" + std::to_string(kRelease) + " D up\n" +
                             std::to_string(kEnter) + " Right down\n" + std::to_string(kEnter + 2) + " Right up\n" +
                             std::to_string(kDrive) + " W down\n" + std::to_string(kSlide) + " W up\n" +
                             std::to_string(kSlide) + " A down\n" + std::to_string(kSlide) + " S down\n" +
                             std::to_string(kSlideEnd) + " S up\n" + std::to_string(kSlideEnd) + " A up\n" +
                             std::to_string(kSlideEnd) + " W down\n";
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), keys));
    struct Run {
        const char* name;
        const char* options;
        std::vector<double> rms;
        std::vector<uint8_t> bytes;
    } runs[] = {{"heard", "", {}, {}}, {"muted", " -mute", {}, {}}};
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string capture = dir.file(std::string(run.name) + ".raw");
        const std::string command =
            "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
            "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + kztest::shellQuote(capture) +
            " KZF_USER_DIR=" + kztest::shellQuote(dir.file(std::string("user_") + run.name)) + " KZF_CONSOLE=1 " +
            kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(kztest::binaryPath("data")) +
            kPaced + " --window 240x160 --keys " + kztest::shellQuote(dir.file("keys.txt")) + " --frames " +
            std::to_string(kFrames) + run.options + " 2>&1";
        int status = -1;
        const std::string out = kztest::runOutput(command, &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_NE(out.find("vehicle step 124 seated, Taxi_start, seat 0"), std::string::npos) << out;
        ASSERT_NE(out.find(kPacedLine), std::string::npos) << out;
        EXPECT_NE(out.find("audio output on SDL's driver disk"), std::string::npos) << out;
        run.bytes = kztest::readFile(capture);
        // The game's sounds stop as it quits; the device writes silence until the process has
        // let go of everything, longer the busier the machine: that tail is no second of play.
        size_t played = run.bytes.size() & ~size_t(3);
        while (played >= 4 && std::all_of(run.bytes.begin() + std::ptrdiff_t(played - 4),
                                           run.bytes.begin() + std::ptrdiff_t(played), [](uint8_t b) { return b == 0; }))
            played -= 4;
        run.rms = RmsPerSecond(std::vector<uint8_t>(run.bytes.begin(), run.bytes.begin() + std::ptrdiff_t(played)));
        if (run.options[0] == 0) {
            ASSERT_GE(run.rms.size(), 3u) << run.bytes.size() << " bytes";
        }
    }
    // From the engine's start every second is loud (a sawtooth loop of the pack at a few
    // thousand, where the floor of the mixer is silence) to the game's end, seated and driving.
    const std::vector<double>& heard = runs[0].rms;
    size_t loud = 0;
    while (loud < heard.size() && heard[loud] < 3000.0) ++loud;
    ASSERT_LT(loud, heard.size()) << "the engine never ran";
    EXPECT_GE(heard.size() - loud, 4u) << "seconds with the engine running";
    for (size_t second = loud; second < heard.size(); ++second) EXPECT_GT(heard[second], 300.0) << "second " << second;
    const std::vector<uint8_t>& muted = runs[1].bytes;
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](uint8_t b) { return b == 0; }))
        << "-mute holds the master gain at 0";
}
