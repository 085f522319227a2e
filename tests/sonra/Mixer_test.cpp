// The fixed-point mixer heard sample for sample against tools/mixer_reference.py, block by block
// through a driver without a device and once through SDL's disk driver.
#include "sonra/platform/SonraOutputDriverSDL.h"

#include "MixerTestKit.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace sonratest;
using sonra::SonraVoice;

namespace {

Op mix(int frames) { return {Op::kMix, frames}; }
Op play(int voice) { return {Op::kPlay, voice}; }
Op pause(int voice) { return {Op::kPause, voice}; }

VoiceSetup at(float x, float y, float z) {
    VoiceSetup v;
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    return v;
}

// Interleaved frame k's left (0) or right (1) sample.
int16_t sample(const std::vector<int16_t>& out, size_t k, int channel) { return out[2 * k + size_t(channel)]; }

// check may be null; the case then rests on the comparison with the model alone.
struct Case {
    Scenario scenario;
    // A check beyond the reference model's, on the engine's run.
    std::function<void(const MixRun&)> check;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    // A voice at the listener, mixed at its own rate: no interpolation, the centre's gains
    // from the first frame on (a new voice does not fade in).
    all.push_back({{"UnitPitchAt32kHz", {VoiceSetup{}}, {play(0), mix(700), mix(900)}}, [](const MixRun& r) {
                       // 11585 / 16384 is about 0.7071, the share each side gets from a voice in
                       // the centre, in fixed point with 14 fraction bits. A sample of 16384 comes
                       // out as 11585.
                       const int16_t s = r.pcm[0][0];
                       EXPECT_EQ(sample(r.out, 0, 0), (s * 11585) >> 14);
                       EXPECT_EQ(sample(r.out, 1, 1), (r.pcm[0][1] * 11585) >> 14);
                       // 700 + 900 frames use up exactly the 1600 frames that 0.05 s at 32 kHz
                       // holds, at two bytes each.
                       EXPECT_EQ(r.voices[0]->GetPlayedBytes(), 1600 * 2);
                   }});
    // 16000 / 32000 moves half a source frame per output frame, so 1000 frames mixed consume 500
    // of the 800 there are.
    VoiceSetup half;
    half.rate = 16000;
    all.push_back({{"HalfRateStepsHalfAFrame", {half}, {play(0), mix(1000)}},
                   [](const MixRun& r) { EXPECT_EQ(r.voices[0]->GetPlayedBytes(), 500 * 2); }});
    VoiceSetup fast;
    fast.pitch = 3.0f;
    // At double speed 1000 output frames need 2000 source frames. The default 0.05 s has only 1600
    // and would run dry, hence the longer sound of 6400.
    fast.synth = "0.2 sine 300 vol 0.5";
    all.push_back({{"PitchThreeIsHeldAtTwo", {fast}, {play(0), mix(1000)}}, [](const MixRun& r) {
                       EXPECT_EQ(r.voices[0]->GetTargetPitchQ14(), 32768);
                       EXPECT_EQ(r.voices[0]->GetPlayedBytes(), 2000 * 2);
                   }});
    VoiceSetup still;
    still.pitch = 0.0f;
    // A step of 1/16384 frame needs 16384 output frames to move on by one. 20000 is past that, and
    // 20000 >> 14 = 1 frame, or two bytes.
    all.push_back({{"PitchZeroTakesTheSmallestStep", {still}, {play(0), mix(20000)}}, [](const MixRun& r) {
                       EXPECT_EQ(r.voices[0]->GetTargetPitchQ14(), 1);
                       EXPECT_EQ(r.voices[0]->GetPlayedBytes(), (20000 >> 14) * 2);
                   }});
    Scenario right{"ToTheRightIsRightOnly", {at(10, 0, 0)}, {play(0), mix(1200)}};
    // With this model the distance of 10 costs no gain, so the right side must equal the source
    // exactly and the left must be zero.
    right.distanceModel = 0;
    all.push_back({right, [](const MixRun& r) {
                       for (size_t k = 0; k < 1200; ++k) {
                           ASSERT_EQ(sample(r.out, k, 0), 0) << k;
                           ASSERT_EQ(sample(r.out, k, 1), r.pcm[0][k]) << k;
                       }
                   }});
    for (float distance : {6.0f, 20.0f}) {
        VoiceSetup v = at(0, 0, -distance);
        // The gain falls linearly from distance 1 to 11: at 6 it is 1 - (6 - 1) / (11 - 1) = 0.5,
        // and 20 is held at 11, where it is 0.
        v.referenceDistance = 1, v.maxDistance = 11, v.rolloff = 1;
        Scenario s{distance == 6 ? "LinearClampedHalfAtSix" : "LinearClampedSilentAtTwenty", {v}, {play(0), mix(800)}};
        s.distanceModel = 4;
        all.push_back({s, [distance](const MixRun& r) {
                           // Half gain at the centre's pan: 8192 × 11585 / 16384.
                           for (size_t k = 0; k < 800; ++k)
                               ASSERT_EQ(sample(r.out, k, 0), distance == 6 ? (r.pcm[0][k] * 5792) >> 14 : 0) << k;
                       }});
    }
    for (float degrees : {60.0f, 100.0f}) {
        VoiceSetup v;
        v.direction[2] = 1;
        // The cone angles are full widths, so the edges lie at 45 and 90 degrees from the axis. At
        // 60 the gain is 1 - (60 - 45) / (90 - 45) = 2/3; 100 is outside and gets the outer gain
        // of 0.
        v.coneInner = 90, v.coneOuter = 180, v.coneOuterGain = 0;
        const float radians = degrees * 3.14159265f / 180.0f;
        Scenario s{degrees == 60 ? "ConeTwoThirdsAtSixty" : "ConeSilentAtHundred", {v}, {play(0), mix(800)}};
        s.distanceModel = 0;
        // The voice sits at the origin facing +z, so this puts the listener 10 away at the wanted
        // angle from its axis.
        s.listenerPosition[0] = 10 * std::sin(radians);
        s.listenerPosition[2] = 10 * std::cos(radians);
        all.push_back({s, [degrees](const MixRun& r) {
                           long loud = 0;
                           for (int16_t x : r.out) loud = std::max<long>(loud, std::abs(x));
                           // 2/3 of a half-scale sine, panned: well above silence.
                           if (degrees == 100) {
                               EXPECT_EQ(loud, 0);
                           } else {
                               // Half scale is 16384, two thirds of it 10922, and the bound is
                               // half of that, 5461, which leaves room for the pan. Exact values
                               // are left to the model.
                               EXPECT_GT(loud, 16384 * 2 / 3 / 2);
                           }
                       }});
    }
    VoiceSetup loud;
    loud.channels = 2;
    loud.synth = "0.05 square 200 square 300 vol 0.9";
    // Both voices play the same samples, peaking near 29490. Even at 0.707 each the sum would be
    // about 41700, beyond 16 bits, so both limits must show up in the output.
    all.push_back({{"SumsSaturate", {loud, loud}, {play(0), play(1), mix(1600)}}, [](const MixRun& r) {
                       EXPECT_NE(std::find(r.out.begin(), r.out.end(), 32767), r.out.end());
                       EXPECT_NE(std::find(r.out.begin(), r.out.end(), -32768), r.out.end());
                   }});
    VoiceSetup dry;
    dry.synth = "0.03125 sine 440 vol 0.5";   // 1000 frames
    // The fade lasts 96 frames and has to be over when the data is, so it begins before the end:
    // frame 903 is the last at full gain and frame 999 is already silent.
    all.push_back({{"RunningDryFadesOutWithin3ms", {dry}, {play(0), mix(1300)}}, [](const MixRun& r) {
                       EXPECT_EQ(sample(r.out, 999, 0), 0);
                       // 96 frames before the end the voice still sounds at its full gains.
                       EXPECT_EQ(sample(r.out, 903, 0), (r.pcm[0][903] * 11585) >> 14);
                       for (size_t k = 1000; k < 1300; ++k) ASSERT_EQ(sample(r.out, k, 0), 0);
                       EXPECT_EQ(r.voices[0]->GetState(), sonra::kVoiceStopped);
                   }});
    VoiceSetup paused;
    // A square wave keeps its magnitude near 26214, so a small sample after the restart can only
    // come from the fade. One step of it gives about 26214 × 0.707 / 96 = 193, just under the
    // bound of 200.
    paused.synth = "0.1 square 200 vol 0.8";
    all.push_back({{"PausedAndPlayedAgainFadesIn", {paused}, {play(0), mix(500), pause(0), mix(300), play(0), mix(500)}},
                   [](const MixRun& r) {
                       for (size_t k = 500; k < 800; ++k) ASSERT_EQ(sample(r.out, k, 0), 0);
                       // From silence to the full gains over 96 frames (3 ms at 32 kHz).
                       EXPECT_LT(std::abs(sample(r.out, 800, 0)), 200);
                       // The pause holds the source position, so output frame 800 continues with
                       // source frame 500.
                       EXPECT_EQ(sample(r.out, 800 + 95, 0), (r.pcm[0][500 + 95] * 11585) >> 14);
                   }});
    // Resampling across buffer edges, mono and stereo, at awkward rates and pitches.
    VoiceSetup split;
    // Each output frame moves 44100 × 0.77 / 32000, about 1.061 source frames, and the one-frame
    // buffer in the middle makes interpolation reach over two edges in a row. The 2334 queued
    // frames run out during the third block.
    split.rate = 44100;
    split.pitch = 0.77f;
    split.synth = "0.1 sine 100-4000 vol 0.7";
    split.spans = {{0, 333}, {333, 1}, {334, 2000}};
    VoiceSetup stereo;
    stereo.channels = 2;
    stereo.rate = 22050;
    stereo.pitch = 1.3f;
    stereo.gain = 0.6f;
    stereo.synth = "0.1 sine 500 triangle 1200 vol 0.8";
    stereo.spans = {{0, 700}, {700, 900}};
    all.push_back({{"ResamplesAcrossBufferEdges", {split, stereo}, {play(0), play(1), mix(333), mix(1000), mix(2000)}},
                   nullptr});
    return all;
}

} // namespace

TEST(Mixer, VoicesMatchTheReferenceModelSampleForSample) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.scenario.name);
        kztest::TempDir dir;
        sonra::SonraPullDriver driver;
        driver.Init();
        MixRun run = makeVoices(driver, c.scenario, dir.path());
        // The program indexes run.voices, so a missing voice has to end the case here.
        ASSERT_EQ(run.voices.size(), c.scenario.voices.size());
        for (const Op& op : c.scenario.program) {
            if (op.kind != Op::kMix) {
                applyOp(run, op);
                continue;
            }
            // The filler shows up as a difference if FillBuffer leaves a sample unwritten or adds
            // to what is there.
            std::vector<int16_t> block(size_t(op.value) * 2, 12345);
            driver.FillBuffer(block.data(), op.value);
            run.out.insert(run.out.end(), block.begin(), block.end());
        }
        const std::vector<int16_t> reference = referenceMix(scenarioJson(c.scenario, run.pcm, dir.path()), dir.path());
        ASSERT_EQ(reference.size(), run.out.size());
        const long at = firstDifference(run.out, reference);
        // The message is evaluated only on failure, so the index of -1 that means no difference is
        // never used.
        EXPECT_EQ(at, -1) << "frame " << at / 2 << " channel " << at % 2 << ": " << run.out[size_t(at)] << " vs "
                          << reference[size_t(at)];
        if (c.check) c.check(run);
    }
}

// Through SDL's disk driver: the device's callback mixes blocks and converts them to the
// device's rate (the same rate here, which delays the stream by one frame).
TEST(Mixer, TheDiskDriverWritesWhatTheReferenceMixes) {
    kztest::TempDir dir;
    const std::string file = dir.file("device.raw");
    // Has to be set before Init opens the device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Scenario s{"Disk", {at(10, 0, 0), VoiceSetup{}}, {play(0), play(1)}};
    s.distanceModel = 0;
    s.voices[1].channels = 2;
    s.voices[1].rate = 16000;
    s.voices[1].synth = "0.1 sine 300 square 150 vol 0.6";
    int32_t block = 0;
    MixRun run;
    {
        sonra::SonraOutputDriverSDL driver;
        driver.Init();
        ASSERT_TRUE(driver.IsUnitReady());
        ASSERT_EQ(driver.GetDeviceRate(), 32000);
        block = driver.GetDeviceFrames();
        run = makeVoices(driver, s, dir.path());
        // Holding the driver's mutex keeps the callback from mixing a block between the two Play
        // calls; the model starts both voices on the same frame.
        driver.GetMutex().Lock();
        for (SonraVoice* v : run.voices) v->Play();
        driver.GetMutex().Unlock();
        EXPECT_TRUE(kztest::waitFor(
            [&] {
                for (SonraVoice* v : run.voices)
                    if (v->GetState() != sonra::kVoiceStopped) return false;
                return true;
            },
            std::chrono::seconds(20)));
        // A voice stops when its last data is mixed, which may be before the device has written
        // that block.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        driver.Shutdown();
    }
    // The Engine fixture does not overwrite a driver that is already set, so a later test in this
    // process would otherwise get the disk driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<uint8_t> bytes = kztest::readFile(file);
    std::vector<int16_t> captured(bytes.size() / 2);
    std::memcpy(captured.data(), bytes.data(), captured.size() * 2);

    // 1600 frames is the length of the mono voice. The two extra blocks take the comparison past
    // its end, while the stereo voice, 3200 frames long, still plays.
    const int frames = 3200 / 2 + 2 * block;
    const std::string conversion = ",\"conversion\":{\"deviceRate\":32000,\"block\":" + std::to_string(block) +
                                   ",\"frames\":" + std::to_string(frames) + "}";
    std::vector<int16_t> reference = referenceMix(scenarioJson(s, run.pcm, dir.path(), conversion), dir.path());
    ASSERT_EQ(reference.size(), size_t(frames) * 2);
    // The first frame with sound on either side, or -1 if all is silent.
    auto firstSound = [](const std::vector<int16_t>& v) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i]) return long(i / 2);
        return -1L;
    };
    const long r0 = firstSound(reference), c0 = firstSound(captured);
    ASSERT_GE(r0, 0);
    ASSERT_GE(c0, r0);
    // The file begins with the silence written before Play. The one-frame delay is in both streams
    // and cancels out: with blocks of 1024, first sounds at frames 1 and 3073 give 3072, three
    // whole blocks.
    const long offset = c0 - r0;
    // The voices started on a block's edge, and the conversion delays by one frame.
    EXPECT_EQ(offset % block, 0);
    // Guards the iterators below, which would run past a capture that is too short.
    ASSERT_GE(captured.size(), size_t(offset + frames) * 2);
    std::vector<int16_t> heard(captured.begin() + offset * 2, captured.begin() + (offset + frames) * 2);
    const long at = firstDifference(heard, reference);
    EXPECT_EQ(at, -1) << "frame " << at / 2 << ": " << heard[size_t(at)] << " vs " << reference[size_t(at)];
}
