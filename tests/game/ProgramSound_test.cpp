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
#include <string>
#include <vector>

namespace {

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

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
        kztest::shellQuote(kztest::binaryPath("data")) + " --window 240x160 --frames 400 2>&1";
    int status = -1;
    const std::string out = kztest::runOutput(command, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("EnvZone: EnvZone_downtown at"), std::string::npos) << out;
    const std::vector<uint8_t> bytes = kztest::readFile(capture);
    const size_t frames = bytes.size() / 4;
    ASSERT_GE(frames, size_t(kRate)) << "a second at least";
    // The ambience starts once the story's opening fade is over; from then on every second holds
    // downtown's 370 Hz by day and nothing of the harbour's 587 Hz.
    int heard = 0;
    for (size_t at = 0; at + kRate <= frames; at += kRate) {
        const double downtown = Amplitude(bytes, at, kRate, 370.0), harbour = Amplitude(bytes, at, kRate, 587.0);
        EXPECT_LT(harbour, 200.0) << "second " << at / kRate;
        if (downtown > 500.0) ++heard;
        else EXPECT_EQ(heard, 0) << "second " << at / kRate << ": the ambience stopped";
    }
    EXPECT_GE(heard, 2);
}

// The README's command with the disk driver: once the player sits in the taxi its engine runs
// and the stream is loud; with -mute the same run writes silence.
TEST(ProgramSound, TheTaxisEngineIsHeardOnceThePlayerGetsInAndMuteSilencesIt) {
    constexpr int kPress = 150, kRelease = kPress + 14, kEnter = kRelease + 36, kFrames = kEnter + 160;
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), std::to_string(kPress) + " D down\n" + std::to_string(kRelease) +
                                                            " D up\n" + std::to_string(kEnter) + " E down\n" +
                                                            std::to_string(kEnter + 2) + " E up\n"));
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
            " --window 240x160 --keys " + kztest::shellQuote(dir.file("keys.txt")) + " --frames " +
            std::to_string(kFrames) + run.options + " 2>&1";
        int status = -1;
        const std::string out = kztest::runOutput(command, &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_NE(out.find("vehicle step 124 seated, Taxi_start, seat 0"), std::string::npos) << out;
        EXPECT_NE(out.find("audio output on SDL's driver disk"), std::string::npos) << out;
        run.bytes = kztest::readFile(capture);
        run.rms = RmsPerSecond(run.bytes);
        ASSERT_GE(run.rms.size(), 3u) << run.bytes.size() << " bytes";
    }
    // Seated for the last two seconds or more of the run: its last whole second is loud (a
    // sawtooth loop of the pack at a few thousand), where the floor of the mixer is silence.
    const std::vector<double>& heard = runs[0].rms;
    EXPECT_GT(heard[heard.size() - 1], 300.0);
    const std::vector<uint8_t>& muted = runs[1].bytes;
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](uint8_t b) { return b == 0; }))
        << "-mute holds the master gain at 0";
}
