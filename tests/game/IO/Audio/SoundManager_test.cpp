// The sound manager's labels heard through the audio engine: sounds written by sox and oggenc
// in a sound folder of the test's own, the engine's device paused so that the test mixes its
// blocks in step with the update passes it runs.
#include "IO/Audio/SoundManager.h"

#include "../../AudioKit.h"
#include "TestSupport.h"
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"
#include "sonra/platform/SonraOutputDriverSDL.h"

#include <set>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A sine of the given length in the sound folder, 32 kHz mono 16-bit; an ".ogg" name is
// written through oggenc.
bool WriteSound(const std::string& path, double seconds) {
    const bool vorbis = path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0;
    const std::string wav = vorbis ? path + ".wav" : path;
    const std::string synth = "sox -n -r 32000 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(wav) +
                              " synth " + std::to_string(seconds) + " sine 440 vol 0.5 2>/dev/null";
    if (kztest::run(synth) != 0) return false;
    return !vorbis || kztest::run("oggenc -Q -q 4 " + kztest::shellQuote(wav) + " -o " + kztest::shellQuote(path)) == 0;
}

struct Loudness {
    double left = 0.0, right = 0.0;
    double both() const { return left + right; }
};

// The engine with its update thread stopped and its device paused: the test runs the passes
// and mixes. The tests after it get a fresh engine, started when the test found one started.
struct HeardSounds : ::testing::Test {
    kztest::TempDir dir;
    sonra::SonraEngine* audio = nullptr;
    sonra::SonraEngineInternal* core = nullptr;
    SoundManager* sound = nullptr;
    gametest::SuspendedAudio engine;

    void SetUp() override {
        sound = SoundManager::GetInstance();
        sound->ResetEmitters();
        ASSERT_TRUE(engine.Start());
        audio = engine.audio;
        core = engine.core;
        audio->SetDistanceModel(sonra::kParamDistanceModel, 4);
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(folder("inner"))), 0);
        sound->SetSoundFolder(folder(""));
        const float at[3] = {0.0f, 0.0f, 0.0f}, forward[3] = {0.0f, 0.0f, -1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
        sound->setListener(at, forward, up);
    }
    // A name in the sound folder, a folder inside the test's own.
    std::string folder(const std::string& name) const { return dir.path() + "/sounds/" + name; }
    void TearDown() override {
        sound->ResetEmitters();
        sound->SetSoundFolder("./_packRes/");
        engine.Stop();
    }
    // Passes of 20 ms for the given time, with the mixed blocks' loudness (mean absolute sample).
    Loudness play(float seconds) {
        Loudness heard;
        std::vector<int16_t> block(640 * 2);
        int blocks = 0;
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.02f, ++blocks) {
            core->PreUpdate();
            core->Update(0.02f);
            core->GetDriver()->sonra::SonraOutputDriver::FillBuffer(block.data(), 640);
            for (size_t i = 0; i < block.size(); i += 2) {
                heard.left += std::abs(block[i]);
                heard.right += std::abs(block[i + 1]);
            }
        }
        const double samples = double(blocks) * 640.0;
        if (blocks) heard.left /= samples, heard.right /= samples;
        return heard;
    }
    int32_t emitters() {
        sonra::SonraCounters counters;
        core->GetCounters(&counters);
        return counters.emitters;
    }
};

} // namespace

TEST_F(HeardSounds, LabelsPlayThroughTheEnginesEmitters) {
    ASSERT_TRUE(WriteSound(folder("env_impact.wav"), 0.2));
    ASSERT_TRUE(WriteSound(folder("sfx_engine_loop.wav"), 0.3));
    ASSERT_TRUE(WriteSound(folder("music_theme.ogg"), 0.5));
    ASSERT_TRUE(WriteSound(dir.file("outside.wav"), 0.5));   // beside the sound folder
    const float right[3] = {5.0f, 0.0f, 0.0f}, left[3] = {-5.0f, 0.0f, 0.0f};

    {
        SCOPED_TRACE("a named one-shot is heard until its sound ends");
        EmitterHandle h;
        sound->playEx(&h, "env_impact", right, false, 0.0f);
        EXPECT_TRUE(sound->isEmitterPlaying(h));
        const Loudness start = play(0.1f);
        EXPECT_GT(start.both(), 1000.0);
        EXPECT_GT(start.right, 2.0 * start.left);   // placed to the listener's right
        play(0.2f);
        EXPECT_FALSE(sound->isEmitterPlaying(h));   // the engine's emitter is done
        EXPECT_LT(play(0.06f).both(), 1.0);
        sound->resetEmitter(h);
        play(0.02f);
        EXPECT_EQ(emitters(), 0);   // done and nobody names it
    }
    {
        SCOPED_TRACE("a loop follows its moving position and fades out when stopped");
        EmitterHandle h;
        sound->playEx(&h, "sfx_engine_loop", right, true, 0.0f);
        const Loudness first = play(0.4f);
        EXPECT_GT(first.right, 2.0 * first.left);
        sound->setEmitterPosition(h, left);
        play(0.04f);
        const Loudness moved = play(0.4f);
        EXPECT_GT(moved.left, 2.0 * moved.right);
        EXPECT_TRUE(sound->isEmitterPlaying(h));   // looping: never ends by itself
        sound->setEmitterGain(h, 0.5f);
        play(0.04f);
        const Loudness half = play(0.4f);
        EXPECT_NEAR(half.both() / moved.both(), 0.5, 0.05);
        sound->stopEmitter(h, 0.1f);
        const Loudness fading = play(0.1f);
        EXPECT_GT(fading.both(), 10.0);
        EXPECT_LT(fading.both(), half.both());
        play(0.04f);
        EXPECT_LT(play(0.1f).both(), 1.0);
        EXPECT_FALSE(sound->isEmitterPlaying(h));
        // The next play lets the sound manager's record go of the finished engine emitter; the
        // game's handle is the engine's counted one, so the emitter lives until it is let go.
        EXPECT_EQ(emitters(), 1);
        sound->playEx(nullptr, "env_impact", nullptr, false, 0.0f);
        play(0.3f);
        EXPECT_EQ(emitters(), 1);
        EXPECT_FALSE(sound->isEmitterPlaying(h));
        EXPECT_EQ(sound->PlayingCount("sfx_engine_loop"), 0);
        {
            const EmitterHandle copy = h;
            sound->resetEmitter(h);
            EXPECT_TRUE(h.IsEmpty());
            play(0.04f);
            EXPECT_EQ(emitters(), 1) << "a copy still counts";
            EXPECT_NE(sound->GetEmitter(copy), nullptr);
        }
        play(0.04f);
        EXPECT_EQ(emitters(), 0);
    }
    {
        SCOPED_TRACE("an unnamed loop is stopped by its label, and the engine lets it go");
        sound->playEx(nullptr, "sfx_engine_loop", nullptr, true, 0.0f);
        sound->playEx(nullptr, "sfx_engine_loop", right, true, 0.0f);
        const Loudness two = play(0.1f);
        EXPECT_GT(two.both(), 1000.0);
        EXPECT_EQ(emitters(), 2);
        sound->stop("sfx_engine_loop", 0.0f);
        play(0.04f);
        EXPECT_LT(play(0.1f).both(), 1.0);
        EXPECT_EQ(emitters(), 0);
    }
    {
        SCOPED_TRACE("a 2D one-shot at half volume, a Vorbis label, pausing and resuming everything");
        sound->playEx("music_theme", 1.0f, 1.0f, true);
        const Loudness full = play(0.2f);
        EXPECT_GT(full.both(), 1000.0);
        EXPECT_NEAR(full.left / full.right, 1.0, 0.05);   // beside the listener
        sound->pauseAll();
        play(0.04f);
        EXPECT_LT(play(0.1f).both(), 1.0);
        sound->resumeAll();
        play(0.04f);
        EXPECT_GT(play(0.1f).both(), 1000.0);
        sound->stop("music_theme", 0.0f);
        sound->playEx("env_impact", 0.5f, 1.0f, false);
        play(0.04f);   // the loop's stop and the one-shot's start
        const Loudness halfImpact = play(0.1f);
        EXPECT_GT(halfImpact.both(), 300.0);
        play(0.1f);   // past its end
        sound->playEx("env_impact", 1.0f, 1.0f, false);
        play(0.04f);
        EXPECT_NEAR(play(0.1f).both() / halfImpact.both(), 2.0, 0.2);
        play(0.3f);
        EXPECT_EQ(emitters(), 0);
    }
    {
        SCOPED_TRACE("labels without a file, or naming a path, are silent and still counted");
        struct Case {
            const char* label;
        } cases[] = {{"missing_label"}, {"../outside"}, {"inner/../env_impact"}, {"/etc/passwd"}, {""}, {".hidden"}};
        std::set<uint64_t> keys;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EmitterHandle h;
            sound->playEx(&h, c.label, nullptr, false, 0.0f);
            EXPECT_TRUE(sound->GetSoundData(c.label).IsEmpty());
            EXPECT_EQ(sound->PlayingCount(c.label), 1);
            EXPECT_TRUE(sound->isEmitterPlaying(h));   // as the stand-in's records say
            // Named by a key of its own that no engine object has: the engine's calls pass it by.
            EXPECT_FALSE(h.IsEmpty());
            EXPECT_TRUE(keys.insert(h.GetKey()).second);
            EXPECT_FALSE(sonra::SonraEngine::GetInstance()->IsValid(h));
            EXPECT_LT(play(0.06f).both(), 1.0);
            EXPECT_EQ(emitters(), 0);
        }
    }
}

// A sound that is to come in quietly (an ambience at the start of its cross-fade) is heard at
// its gain from the first block mixed after the play: set after the play, the gain would come
// one update pass too late, and that pass's block would be heard at full.
TEST_F(HeardSounds, APlayAtAGainIsHeardAtItFromTheFirstBlock) {
    ASSERT_TRUE(WriteSound(folder("amb_loop.wav"), 0.5));
    struct Case {
        float gain;
    } cases[] = {{1.0f}, {0.25f}, {0.0f}};
    double full = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        EmitterHandle h;
        sound->playAtGain(&h, "amb_loop", nullptr, true, 0.0f, c.gain);
        const double first = play(0.02f).both();
        EXPECT_NEAR(sound->getEmitterGain(h), c.gain, 1e-6f);
        if (c.gain == 1.0f) {
            full = first;
            ASSERT_GT(full, 1000.0);
        } else {
            EXPECT_NEAR(first / full, c.gain, 0.05);
        }
        // It goes on at that gain until told otherwise.
        EXPECT_NEAR(play(0.1f).both() / full, c.gain, 0.05);
        sound->stopEmitter(h, 0.0f);
        sound->resetEmitter(h);
        play(0.06f);
    }
}
