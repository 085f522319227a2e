// The engine-sound controller on the audio engine's emitters: sounds written by sox, the
// engine's update thread stopped and its device paused, so that gains, pitches and fades are
// read back from the engine after update passes the test runs.
#include "Game/Varkon/Vehicle/EngineSoundController.h"

#include "../../AudioKit.h"
#include "TestSupport.h"
#include "kzf/memory/Memory.h"
#include "sonra/SonraEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sonra::EmitterHandle;

// True needs a sox that runs and exits with 0. Its messages are thrown away, so a failure shows up
// just as a failed ASSERT_TRUE in SetUp. The file is mono at 32000 Hz, the same rate pass() uses
// to size its blocks.
bool WriteSine(const std::string& path, double seconds) {
    return kztest::run("sox -n -r 32000 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(path) +
                       " synth " + std::to_string(seconds) + " sine 440 vol 0.5 2>/dev/null") == 0;
}

// A controller made in a test body is a local, so it is destroyed before TearDown stops the
// engine. Keep it so: a controller held as a fixture member would outlive engine.Stop().
struct EngineSound : ::testing::Test {
    kztest::TempDir dir;
    sonra::SonraEngine* audio = nullptr;
    sonra::SonraEngineInternal* core = nullptr;
    sonra::DataHandle loop, shortShot;
    gametest::SuspendedAudio engine;

    void SetUp() override {
        ASSERT_TRUE(engine.Start());
        audio = engine.audio;
        core = engine.core;
        ASSERT_TRUE(WriteSine(dir.file("loop.wav"), 0.5));
        ASSERT_TRUE(WriteSine(dir.file("shot.wav"), 0.05));
        loop = sonra::LoadSound(dir.file("loop.wav").c_str(), sonra::kDecoderWav, 1, 0);
        shortShot = sonra::LoadSound(dir.file("shot.wav").c_str(), sonra::kDecoderWav, 1, 0);
        ASSERT_FALSE(loop.IsEmpty());
        ASSERT_FALSE(shortShot.IsEmpty());
    }
    void TearDown() override {
        // As members, the two data handles would otherwise live until the fixture is destroyed,
        // which is after engine.Stop(). Letting go of them here keeps their release ahead of the
        // engine's end.
        loop.Reset();
        shortShot.Reset();
        engine.Stop();
    }
    // Update passes over dt (the engine takes at most 0.1 s a pass), each with its block of
    // mixed output, so that sounds play on and end.
    void pass(float dt = 0.01f) {
        // Cuts dt into steps of at most 0.025 s: 0.01 is one step, 0.05 two, 0.125 five. The 1e-6
        // bound swallows the rounding left by the repeated subtraction, which could otherwise add
        // a step of almost no length.
        for (; dt > 1e-6f; dt -= 0.025f) {
            const float step = std::min(dt, 0.025f);
            core->PreUpdate();
            core->Update(step);
            // Two int16_t samples per frame, so a full step of 0.025 s is 800 frames or 1600
            // values. FillBuffer takes the count in frames, hence the division by 2.
            block.resize(size_t(step * 32000.0f) * 2);
            // The qualified name calls the base driver's own FillBuffer and bypasses virtual
            // dispatch. The block has to cover the same time as the Update before it, or sounds
            // would end earlier or later than the fades measured beside them.
            core->GetDriver()->sonra::SonraOutputDriver::FillBuffer(block.data(), int32_t(block.size() / 2));
        }
    }
    // Kept between passes so that its storage is reused; the mixed samples themselves are not
    // checked.
    std::vector<int16_t> block;
    // Counts for the whole engine, not for one controller, so a test that expects 0 must have let
    // go of its own handles too.
    int32_t emitters() {
        sonra::SonraCounters c;
        core->GetCounters(&c);
        return c.emitters;
    }
    // Three layers of the off-throttle bank (and the same on the on-throttle bank): 500…2500
    // at 1000, 2000…4000 at 2500, 3500…6000 at 4000; speeds 500…6000, margin 200.
    EngineSoundConfig threeLayers() {
        // Neighbouring layers overlap by 500: 2000…2500 and 3500…4000. In those stretches two
        // layers sound together. Several expected gains and bands below follow from these numbers,
        // so a change here moves them.
        EngineSoundConfig c;
        c.minRpm = 500;
        c.maxRpm = 6000;
        c.margin = 200;
        c.pitchRamp = 0.1f;
        const int32_t ref[3] = {1000, 2500, 4000}, lo[3] = {500, 2000, 3500}, hi[3] = {2500, 4000, 6000};
        for (EngineSoundBankConfig* b : {&c.offBank, &c.onBank}) {
            b->layerCount = 3;
            for (int i = 0; i < 3; ++i) {
                b->data[i] = loop;
                b->reference[i] = ref[i];
                b->lower[i] = lo[i];
                b->upper[i] = hi[i];
            }
        }
        return c;
    }
    // Load 0 selects the off-throttle bank and a non-zero load the on-throttle bank. The gear
    // stays at 1 unless given, so that plain speed changes raise no gear-change flag.
    static EngineSoundInput running(int32_t rpm, int32_t load = 0, int32_t gear = 1) {
        EngineSoundInput in;
        in.m_state = 2;
        in.m_rpm = rpm;
        in.m_load = load;
        in.m_gear = gear;
        return in;
    }
    // An empty handle counts as not playing and is never passed to the engine. False therefore
    // does not tell a stopped emitter from one that was never made.
    bool playing(const EmitterHandle& e) { return !e.IsEmpty() && audio->IsPlaying(e); }
};

} // namespace

TEST_F(EngineSound, LayersCrossFadeAndFollowTheSpeedWithTheirPitch) {
    EngineSoundController c;
    c.Setup(threeLayers());
    const auto& bank = c.OffBank();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(bank.emitters[i].IsEmpty()) << "made at set-up";
    // In an overlap the gains are linear and add up to 1. At 2100 the second layer is 100 into the
    // 500 wide overlap, so it has 0.2 and the first has 0.8; at 3750 both have 0.5.
    struct Case {
        int32_t rpm;
        bool playing[3];
        // Entries left out of a row are zero and are not compared, because the gain is read just
        // for layers expected to play.
        float gain[3];   // of the playing ones
    } cases[] = {
        {500, {true, false, false}, {0.0f}},                 // gain 0 exactly at the lower bound
        {1000, {true, false, false}, {1.0f}},
        {2250, {true, true, false}, {0.5f, 0.5f}},          // fading out into the next, in from the previous
        {2100, {true, true, false}, {0.8f, 0.2f}},
        {2600, {true, true, false}, {0.0f, 1.0f}},          // beyond its bound, within the margin: still plays
        {3000, {false, true, false}, {0.0f, 1.0f}},         // beyond the margin: stopped
        {3500, {false, true, true}, {0.0f, 1.0f, 0.0f}},
        {3750, {false, true, true}, {0.0f, 0.5f, 0.5f}},
        {5000, {false, false, true}, {0.0f, 0.0f, 1.0f}},
        {9000, {false, false, true}, {0.0f, 0.0f, 1.0f}},   // limited to the maximum
        {2600, {false, true, false}, {0.0f, 1.0f}},         // the first layer starts only inside its range
        {2400, {true, true, false}, {0.2f, 0.8f}},
    };
    // The rows share one controller, so their order matters. At the first 2600 layer 0 is already
    // playing and holds on up to 2500 + 200 = 2700. At the second 2600 it had been stopped, and
    // being within the margin does not start it; 2400 does.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rpm);
        c.Update(running(k.rpm));
        pass();
        pass();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(playing(bank.emitters[i]), k.playing[i]) << "layer " << i;
            if (k.playing[i]) {
                EXPECT_NEAR(audio->GetGain(bank.emitters[i]), k.gain[i], 1e-4f) << "layer " << i;
            }
        }
    }
    {
        SCOPED_TRACE("the pitch is the speed over the layer's reference, reached over the ramp");
        // 3000 / 2500 = 1.2, and twelve passes of 0.01 s outlast the 0.1 s ramp. The next target
        // is 3250 / 2500 = 1.3, so after 0.05 s the pitch is halfway, at 1.25.
        c.Update(running(3000));
        for (int i = 0; i < 12; ++i) pass();
        EXPECT_NEAR(audio->GetPitch(bank.emitters[1]), 1.2f, 1e-4f);
        c.Update(running(3250));
        pass(0.05f);
        EXPECT_NEAR(audio->GetPitch(bank.emitters[1]), 1.25f, 1e-4f);
        pass(0.05f);
        EXPECT_NEAR(audio->GetPitch(bank.emitters[1]), 1.3f, 1e-4f);
    }
    EXPECT_TRUE(c.OnBank().emitters[0].IsEmpty() == false) << "the idle bank's twin waits unplayed";
    EXPECT_FALSE(playing(c.OnBank().emitters[1]));
}

TEST_F(EngineSound, ThrottleSwitchesBanksWithFadesAndOnePopOfTheBand) {
    EngineSoundConfig config = threeLayers();
    EngineSoundController c;
    c.Setup(config);
    EngineWhineConfig whine;
    whine.loop = loop;
    whine.popCount = 3;
    for (int i = 0; i < 3; ++i) whine.pops[i] = shortShot;
    whine.popGain = 0.5f;
    c.SetupWhine(whine);
    {
        SCOPED_TRACE("bands for three pops: equal bands counted down from the top");
        const int32_t bounds[4] = {0, 2000, 4000, 6000};
        // The band width is a whole number: 7000 / 3 gives 2333, so the bounds from the top are
        // 7000, 4667 and 2334. The lowest bound is 0 and not 1, which leaves the remainder in the
        // bottom band. The minimum speed of 500 plays no part.
        for (int j = 0; j <= 3; ++j) EXPECT_EQ(c.PopBound(j), bounds[j]);
        EngineSoundConfig odd = config;
        odd.maxRpm = 7000;
        EngineSoundController d;
        d.Setup(odd);
        d.SetupWhine(whine);
        const int32_t oddBounds[4] = {0, 2334, 4667, 7000};
        for (int j = 0; j <= 3; ++j) EXPECT_EQ(d.PopBound(j), oddBounds[j]);
    }
    c.Update(running(3000, 0));
    pass();
    pass();
    // A copy is needed because the bank empties its handle at the switch, while the emitter goes
    // on fading and its gain must still be read.
    const EmitterHandle off = c.OffBank().emitters[1];
    ASSERT_TRUE(playing(off));
    EXPECT_FALSE(playing(c.OnBank().emitters[1]));

    // Throttle applied: the off-throttle loops fade out over 0.25 s and are let go of, the
    // on-throttle loops fade in.
    c.Update(running(3000, 1));
    EXPECT_FALSE(c.OffBank().active);
    EXPECT_TRUE(c.OnBank().active);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.OffBank().emitters[i].IsEmpty());
    const EmitterHandle on = c.OnBank().emitters[1];
    // Half of the 0.25 s fade, so both banks stand near 0.5. The other half follows, and two short
    // passes more let the faded emitter be reported as done.
    pass(0.125f);
    EXPECT_NEAR(audio->GetGain(off), 0.5f, 0.01f);
    EXPECT_NEAR(audio->GetGain(on), 0.5f, 0.01f);
    pass(0.125f);
    pass(0.01f);
    pass(0.01f);
    EXPECT_TRUE(audio->IsDone(off));
    EXPECT_NEAR(audio->GetGain(on), 1.0f, 1e-4f);
    EXPECT_EQ(c.PlayingPop(), -1) << "no pop while the throttle is applied";

    // A change between two non-zero loads changes nothing.
    c.Update(running(3000, 2));
    pass();
    EXPECT_TRUE(c.OnBank().emitters[1] == on);
    EXPECT_TRUE(playing(on));
    EXPECT_TRUE(c.OffBank().emitters[1].IsEmpty());

    // Released at 3000: the pop of the band 2000…4000, once.
    c.Update(running(3000, 0));
    EXPECT_EQ(c.PlayingPop(), 1);
    const EmitterHandle pop = c.PopEmitter();
    EXPECT_FALSE(pop.IsEmpty());
    pass();
    pass();
    EXPECT_NEAR(audio->GetGain(pop), 0.5f, 1e-4f);
    EXPECT_TRUE(playing(c.OffBank().emitters[1]));
    // Applying the throttle does not cut off a running pop. The release at 1000 would belong to
    // band 0, yet index 1 and the same emitter stay until the pop has ended.
    c.Update(running(3000, 1));
    c.Update(running(1000, 0));   // released again while the pop plays: none more
    EXPECT_EQ(c.PlayingPop(), 1);
    EXPECT_TRUE(c.PopEmitter() == pop);
    for (int i = 0; i < 10; ++i) pass();   // the 50 ms pop ends
    // The finished pop is noticed in Update. The load was already 0 in the update before, so this
    // is no new release and the index falls back to -1; the next pop needs a non-zero load first.
    c.Update(running(1000, 0));
    EXPECT_EQ(c.PlayingPop(), -1);
    c.Update(running(1000, 1));
    c.Update(running(1000, 0));
    EXPECT_EQ(c.PlayingPop(), 0);
    c.Update(running(1000, 1));
    for (int i = 0; i < 10; ++i) pass();
    c.Update(running(5900, 1));
    c.Update(running(5900, 0));
    EXPECT_EQ(c.PlayingPop(), 2);
}

// With no pops to choose from, the release at 3000 that gives band 1 in the test above must give
// -1 and an empty handle.
TEST_F(EngineSound, AWhineWithoutPopsHasNoBandsAndNoPops) {
    EngineSoundController c;
    c.Setup(threeLayers());
    EngineWhineConfig whine;
    whine.loop = loop;
    whine.popCount = 0;
    c.SetupWhine(whine);
    c.Update(running(3000, 1));
    c.Update(running(3000, 0));
    EXPECT_EQ(c.PlayingPop(), -1);
    EXPECT_TRUE(c.PopEmitter().IsEmpty());
}

TEST_F(EngineSound, GearChangeFlagAndOneShots) {
    struct Case {
        const char* name;
        std::vector<int32_t> gears;
        std::vector<bool> flags;
    } cases[] = {
        {"1 -> 2", {1, 2}, {false, true}},
        {"1 -> 2 -> 1 -> 2", {1, 2, 1, 2}, {false, true, false, false}},
        {"1 -> 2 -> 3 -> 4", {1, 2, 3, 4}, {false, true, true, true}},
        {"held", {1, 2, 2, 2}, {false, true, false, false}},
        {"2 -> 3 -> 2", {2, 3, 2}, {false, true, false}},
    };
    // A fresh controller for every row, so that no gear history carries over. The first update
    // never raises the flag, and neither does a return to a gear already held: in 1 -> 2 -> 1 -> 2
    // just the first step up counts.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EngineSoundConfig config = threeLayers();
        config.shots[1].on = true;
        config.shots[1].data = shortShot;
        config.shots[1].gain = 0.25f;
        EngineSoundController c;
        c.Setup(config);
        for (size_t i = 0; i < k.gears.size(); ++i) {
            c.Update(running(1000, 1, k.gears[i]));
            EXPECT_EQ(c.GearChanged(), k.flags[i]) << "step " << i;
            if (k.flags[i]) {
                // ASSERT leaves the test here, before an empty handle could reach GetGain. In the
                // row up to gear 4 the changes come 0.02 s apart, so the next shot is due while
                // the 0.05 s one before it has not run out.
                ASSERT_FALSE(c.ShotEmitter(1).IsEmpty());
                pass();
                pass();
                EXPECT_NEAR(audio->GetGain(c.ShotEmitter(1)), 0.25f, 1e-4f);
            }
        }
    }
    {
        SCOPED_TRACE("the first one-shot on the trigger, released when it has finished");
        EngineSoundConfig config = threeLayers();
        config.shots[0].on = true;
        config.shots[0].data = shortShot;
        EngineSoundController c;
        c.Setup(config);
        EngineSoundInput in = running(1000);
        in.m_trigger = 1;
        c.Update(in);
        const EmitterHandle shot = c.ShotEmitter(0);
        ASSERT_FALSE(shot.IsEmpty());
        pass();
        EXPECT_TRUE(playing(shot));
        for (int i = 0; i < 10; ++i) pass();
        // The ten passes last 0.1 s, twice the length of the shot. The controller lets go of a
        // finished shot in its own Update, so one more call is needed before the handle is empty.
        c.Update(running(1000));
        EXPECT_TRUE(c.ShotEmitter(0).IsEmpty());
    }
}

TEST_F(EngineSound, StoppingFadesEverythingAndOffLeavesNoEmitter) {
    EngineSoundController c;
    c.Setup(threeLayers());
    c.Update(running(2250));
    pass();
    pass();
    // Copies again, so that gains and the done state can be read whatever the controller does with
    // its own handles.
    EmitterHandle a = c.OffBank().emitters[0], b = c.OffBank().emitters[1];
    EngineSoundInput stopping = running(2250);
    stopping.m_state = 1;
    c.Update(stopping);
    pass(0.25f);
    EXPECT_NEAR(audio->GetGain(a), 0.25f, 0.01f);   // half of its 0.5 gain over half of 0.5 s
    EXPECT_NEAR(audio->GetGain(b), 0.25f, 0.01f);
    c.Update(stopping);   // staying in state 1 fades nothing again
    // This completes the 0.5 s fade. Had the second update in state 1 begun a new fade, the
    // emitters would not be done after these passes.
    pass(0.25f);
    pass();
    pass();
    EXPECT_TRUE(audio->IsDone(a));
    EXPECT_TRUE(audio->IsDone(b));
    EXPECT_GT(emitters(), 0);
    EngineSoundInput off;
    c.Update(off);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.OffBank().emitters[i].IsEmpty());
    EXPECT_TRUE(c.OnBank().emitters[0].IsEmpty());
    // The copies must go before the count, so that an emitter still counted could not be one held
    // by the test itself.
    a.Reset();
    b.Reset();
    pass();
    pass();
    EXPECT_EQ(emitters(), 0) << "no emitter lives on";
}

TEST_F(EngineSound, NoVoicesLeavesLayersSilentUntilVoicesReturn) {
    // Set before Setup, so that making the emitters fails there already. The controller must keep
    // running with empty handles and try again in later updates.
    audio->SetVoiceLimit(0);
    EngineSoundController c;
    c.Setup(threeLayers());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.OffBank().emitters[i].IsEmpty());
    for (int frame = 0; frame < 3; ++frame) {
        c.Update(running(2250));
        pass();
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.OffBank().emitters[i].IsEmpty());
        EXPECT_EQ(emitters(), 0);
    }
    audio->SetVoiceLimit(1);
    c.Update(running(2250));
    pass();
    pass();
    EXPECT_TRUE(playing(c.OffBank().emitters[0]));
    EXPECT_TRUE(c.OffBank().emitters[1].IsEmpty()) << "no second voice";
    // Enough for all six layers of the two banks. The missing layer is made by the next Update,
    // without another Setup, and comes in at the gain its speed calls for.
    audio->SetVoiceLimit(64);
    c.Update(running(2250));
    pass();
    pass();
    EXPECT_TRUE(playing(c.OffBank().emitters[1]));
    EXPECT_NEAR(audio->GetGain(c.OffBank().emitters[1]), 0.5f, 1e-4f);
    audio->SetVoiceLimit(2147483647);
}

TEST_F(EngineSound, FilterIntensityAndWhineCurves) {
    {
        SCOPED_TRACE("the one-pole filter against its closed form for a step");
        for (float cutoff : {0.1f, 0.3f, 0.8f}) {
            EngineSoundConfig config = threeLayers();
            config.smoothing = true;
            config.cutoff = cutoff;
            EngineSoundController c;
            c.Setup(config);
            // -k is the share of the gap left after one step. For cutoff 0.3, b is about 1.412 and
            // k about -0.415, so the first update moves the speed from 500 to about 2840. The
            // start value is minRpm, and no engine pass is needed since Speed() comes from the
            // controller.
            const double b = 2.0 - std::cos(M_PI * cutoff), k = std::sqrt(b * b - 1.0) - b;
            for (int n = 1; n <= 6; ++n) {
                c.Update(running(4500));
                const double expected = 4500.0 + (500.0 - 4500.0) * std::pow(-k, n);
                EXPECT_NEAR(c.Speed(), expected, 0.05) << "cutoff " << cutoff << " step " << n;
            }
        }
    }
    {
        SCOPED_TRACE("the speed-change intensity stays within 0…1");
        EngineSoundConfig config = threeLayers();
        config.change.on = true;
        config.change.data = loop;
        config.change.lower = 500;
        config.change.upper = 6000;
        config.change.highThreshold = 0.9f;
        config.intensityScale = 0.5f;   // 50 engine-speed units per unit
        EngineSoundController c;
        c.Setup(config);
        EXPECT_FLOAT_EQ(c.Intensity(), 0.5f);
        c.Update(running(510));   // +10 / 50 = 0.2, × 0.9
        EXPECT_NEAR(c.Intensity(), 0.5f + 0.18f, 1e-5f);
        // A jump of 5500 is 110 times the 50 unit scale, so without limiting the intensity would
        // leave 0…1 at once, in both directions. The repeated speeds cover a change of zero.
        for (int32_t rpm : {6000, 500, 6000, 6000, 500, 500, 3000}) {
            c.Update(running(rpm));
            EXPECT_GE(c.Intensity(), 0.0f);
            EXPECT_LE(c.Intensity(), 1.0f);
        }
    }
    {
        SCOPED_TRACE("the whine's raised cosine and pitch; the second loop's curve over the whole range");
        EngineSoundConfig config = threeLayers();
        config.maxRpm = 10000;
        config.minRpm = 0;
        EngineSoundController c;
        c.Setup(config);
        EngineWhineConfig whine;
        whine.loop = loop;
        whine.gain = 0.8f;
        whine.pitchDrop = 0.4f;
        whine.second = loop;
        whine.secondGain = 0.6f;
        c.SetupWhine(whine);
        // Curve start 800, end 6000, pitch reference 3000.
        struct Case {
            // 3400 is the middle of 800…6000, so the gain is half of 0.8. Beyond the ends the gain
            // holds at 0 or 0.8, but the pitch, 0.6 + 0.4 × speed / 3000, keeps rising: 1.4 at
            // 6000 and about 1.93 at 10000.
            int32_t rpm;
            float gain, secondGain, pitch;
        } cases[] = {
            {800, 0.0f, 0.6f * (1.0f - std::cos(float(M_PI) * 0.08f)) / 2.0f, 0.6f + 0.4f * 800.0f / 3000.0f},
            {3400, 0.4f, 0.6f * (1.0f - std::cos(float(M_PI) * 0.34f)) / 2.0f, 0.6f + 0.4f * 3400.0f / 3000.0f},
            {6000, 0.8f, 0.6f * (1.0f - std::cos(float(M_PI) * 0.6f)) / 2.0f, 1.4f},
            {10000, 0.8f, 0.6f, 0.6f + 0.4f * 10000.0f / 3000.0f},
            {0, 0.0f, 0.0f, 0.6f},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.rpm);
            c.Update(running(k.rpm));
            for (int i = 0; i < 12; ++i) pass();
            EXPECT_NEAR(audio->GetGain(c.WhineEmitter()), k.gain, 1e-4f);
            EXPECT_NEAR(audio->GetGain(c.SecondWhineEmitter()), k.secondGain, 1e-4f);
            EXPECT_NEAR(audio->GetPitch(c.WhineEmitter()), k.pitch, 1e-4f);
            EXPECT_FLOAT_EQ(audio->GetPitch(c.SecondWhineEmitter()), 1.0f);
        }
        // A range of no width must give 0 instead of a division by zero, and a gain of 0 stays 0
        // past the end of the curve.
        EXPECT_FLOAT_EQ(EngineSoundController::RaisedCosine(5.0f, 5.0f, 5.0f, 1.0f), 0.0f);
        EXPECT_FLOAT_EQ(EngineSoundController::RaisedCosine(9.0f, 1.0f, 5.0f, 0.0f), 0.0f);
    }
}

TEST_F(EngineSound, SteadyUpdatesMakeNoEmitterAndAllocateNothing) {
    EngineSoundConfig config = threeLayers();
    config.change.on = true;
    config.change.data = loop;
    config.change.lower = 500;
    config.change.upper = 6000;
    config.smoothing = true;
    config.cutoff = 0.5f;
    EngineSoundController c;
    c.Setup(config);
    EngineWhineConfig whine;
    whine.loop = loop;
    whine.second = loop;
    c.SetupWhine(whine);
    // Runs up and back down through the ranges of all three layers. The load stays at 1
    // throughout, so no bank switch or pop comes into the measurement.
    const int32_t sweep[] = {600, 1500, 2250, 3000, 3750, 5000, 5900, 5000, 3750, 3000, 2250, 1500};
    // The first sweep starts every loop once.
    for (int32_t rpm : sweep) {
        c.Update(running(rpm, 1));
        pass();
    }
    for (int round = 0; round < 3; ++round) {
        for (int32_t rpm : sweep) {
            const int32_t made = emitters();
            // The two readings enclose Update alone. Allocations made by the engine pass or by a
            // failing EXPECT's message fall outside them.
            const int64_t before = int64_t(MemGetStats().numAllocs);
            c.Update(running(rpm, 1));
            const int64_t after = int64_t(MemGetStats().numAllocs);
            EXPECT_EQ(after - before, 0) << rpm << " round " << round;
            pass();
            EXPECT_LE(emitters(), made) << rpm;
        }
    }
}
