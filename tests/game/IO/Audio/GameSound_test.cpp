// The game sound manager over a sound-pack description, the radio's stations and the characters'
// voices: descriptions by tools/sound_pack.py, tables by tools/table_file.py, sounds by sox, in
// the data folder of an application of the test's own, which is also the process's current
// folder while the test runs (the audio engine opens its files from there). The engine's
// device is paused and its update thread stopped: the test runs the passes and mixes.
#include "IO/Audio/CharacterSFXManager.h"
#include "Game/HUD/RadioSelector.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/States/GSMain.h"
#include "StateMachine/StateMachine.h"
#include "IO/Audio/RadioStationController.h"
#include "IO/Audio/SoundManager.h"
#include "IO/Audio/VehicleSoundPacks.h"

#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../../AudioKit.h"
#include "TestSupport.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/memory/Memory.h"
#include "quarra/core/Randomizer.h"
#include "sonra/SonraEngine.h"
#include "sonra/events/SoundPack.h"
#include "sonra/platform/SonraEngineInternalSDL.h"
#include "sonra/platform/SonraOutputDriverSDL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A tone of the given length and pitch, 22.05 kHz mono 16-bit PCM.
bool WriteTone(const std::string& path, double seconds, int hz) {
    // The -R switch makes sox repeatable, so a tone has the same samples in every run. The volume
    // of 0.5 puts the peak near 16384, a mean magnitude of about 10400 at full gain, far above the
    // loudness limits of 300 and 500 used below. The command's error output is discarded, so a
    // caller learns of a failure from the false alone.
    return kztest::run("sox -R -n -r 22050 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(path) +
                       " synth " + std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5 2>/dev/null") ==
           0;
}

// Turns JSON into one of the game's binary tables. The "-" in the arguments is the JSON that
// RunTool feeds on standard input. A failure is reported here with the tool's printed output but
// does not end the test, so callers wrap the result in ASSERT_TRUE or EXPECT_TRUE.
bool WriteTable(const std::string& path, const std::string& json) {
    std::string out;
    const bool ok = gametest::RunTool("table_file.py", "write " + kztest::shellQuote(path) + " -", json, &out);
    if (!ok) ADD_FAILURE() << out;
    return ok;
}

// The groups, masks and banks of the game's description; the sounds are the test's.
std::string Description(const std::string& sounds) {
    // The sounds are pasted in as they stand, so they must be one complete JSON object with its
    // own size and items. Their "group" and "bank" numbers refer to the uids listed here: a sound
    // with group 0 and bank 3 is in MUSIC and in the music bank, which allows two playbacks.
    return R"({"sounds": )" + sounds + R"(,
        "groups": {"size": 5, "items": [{"uid": 0, "name": "MUSIC", "bus": "music", "pos3d": "no"},
            {"uid": 1, "name": "SFX", "bus": "sfx", "pos3d": "yes"}, {"uid": 2, "name": "VFX", "bus": "voice", "pos3d": "yes"},
            {"uid": 3, "name": "interface", "pos3d": "no"}, {"uid": 4, "name": "m_int", "pos3d": "no"}]},
        "groupmasks": [{"label": "MUSIC", "mask": 17}, {"label": "SFX", "mask": 10}, {"label": "VFX", "mask": 4}],
        "banks": {"size": 4, "items": [{"uid": 0, "name": "DEFAULT"}, {"uid": 1, "name": "fx", "maxplaybacks": 8},
            {"uid": 2, "name": "VFX_DIALOG", "maxplaybacks": 2}, {"uid": 3, "name": "music", "maxplaybacks": 2}]}})";
}

// Sounds: an effect, a dialogue line, a jingle and two radio items, and a randomised effect.
const char* const kSounds = R"({"size": 6, "items": [
    {"uid": 0, "label": "impact", "format": "pcm", "group": 1, "bank": 1, "loadingflags": "load to ram"},
    {"uid": 1, "label": "line", "format": "pcm", "group": 2, "bank": 2, "loadingflags": "load to ram"},
    {"uid": 2, "label": "car_radio_tune", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"},
    {"uid": 3, "label": "song_a", "format": "pcm", "group": 0, "bank": 3},
    {"uid": 4, "label": "song_b", "format": "pcm", "group": 0, "bank": 3},
    {"uid": 5, "label": "varied", "format": "pcm", "group": 1, "bank": 1, "loadingflags": "load to ram",
     "mingainmod": "0.5", "maxgainmod": "1", "minpitchmod": "0.8", "maxpitchmod": "1.2"}]})";

// What the engine mixed, as 32000 Hz frames of a left and a right sample. An index into samples is
// therefore twice the frame number, plus one for the right channel.
struct Mix {
    std::vector<int16_t> samples;   // interleaved stereo
    // Mean magnitude over both channels: the samples -100, 100, 300, -300 give 200. An empty mix
    // answers 0 instead of dividing by zero. The tests read a value below 1 as silence and one
    // above 300 or 500 as sound.
    double loudness() const {
        double sum = 0.0;
        for (int16_t s : samples) sum += std::abs(double(s));
        return samples.empty() ? 0.0 : sum / double(samples.size());
    }
};

// Gives each test a sound manager and a paused engine inside the application's data folder. The
// manager is a singleton that outlives the test, so both SetUp and TearDown release it and reset
// its emitters. Tests write their sounds and tables first, then call sound->init() or Init(), then
// advance the sound with play().
struct GameSound : ::testing::Test {
    // Its data folder becomes the current folder in SetUp, so the relative paths in the tests,
    // such as "_packRes/impact.wav", land inside it.
    gametest::DeviceApplication app;
    // Both pointers are borrowed from the engine singleton. A test that destroys and recreates the
    // engine has to fetch them again before using them.
    sonra::SonraEngine* audio = nullptr;
    sonra::SonraEngineInternal* core = nullptr;
    SoundManager* sound = nullptr;
    gametest::SuspendedAudio engine;
    // The folder the process was in before the test, restored at the end of TearDown.
    std::string home;
    // The game time in milliseconds that the frame clock returns. It is static because the clock's
    // lambda captures nothing. Time stands still until a test adds to it.
    static uint32_t s_now;

    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        // The move comes before the mkdir and before the engine starts, because everything after
        // this point uses paths relative to the data folder.
        ASSERT_EQ(chdir(app.data().c_str()), 0);
        ASSERT_EQ(kztest::run("mkdir -p _packRes"), 0);
        // Set again for each test, so the time one test adds does not carry into the next.
        s_now = 100000;
        Application::SetFrameClock([] { return s_now; });
        sound = SoundManager::GetInstance();
        // An earlier test in the process may have left the singleton initialised. It is emptied
        // before the new engine starts, so no emitter of the old engine is kept.
        sound->release();
        sound->ResetEmitters();
        ASSERT_TRUE(engine.Start());
        audio = engine.audio;
        core = engine.core;
        sound->SetSoundFolder("./_packRes/");
        // The listener sits at the origin looking along -Z with +Y up, which puts +X on its right.
        // A sound at (5, 0, 0) is therefore heard on the right, and the placed sounds below rely
        // on that.
        const float at[3] = {0.0f, 0.0f, 0.0f}, forward[3] = {0.0f, 0.0f, -1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
        sound->setListener(at, forward, up);
        // Starts the engine's random sequence from the same point for each test. This is separate
        // from the C generator behind the gain and pitch variation, which tests seed with
        // std::srand.
        quarra::Randomizer::reset();
    }
    // Runs even when SetUp or the test ended on a fatal failure. The manager lets go of its sounds
    // and emitters while the engine still exists, and the engine stops after that. The switches
    // and playlist names are put back because the singleton carries them into the next test.
    void TearDown() override {
        sound->release();
        sound->ResetEmitters();
        sound->useSounds = true;
        sound->setUserPlaylistNames({});
        Application::SetFrameClock(nullptr);
        engine.Stop();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }

    // The sounds of kSounds in the sound folder, the description beside them, then init.
    void Init(bool withTables = true) {
        // These assertions end Init but not the test that called it, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. Each file name matches a label in kSounds, and each pitch is
        // distinct so that Pitch can tell which sound is heard.
        ASSERT_TRUE(WriteTone("_packRes/impact.wav", 0.3, 440));
        ASSERT_TRUE(WriteTone("_packRes/line.wav", 1.0, 300));
        ASSERT_TRUE(WriteTone("_packRes/car_radio_tune.wav", 0.3, 2000));
        ASSERT_TRUE(WriteTone("_packRes/song_a.wav", 1.0, 250));
        ASSERT_TRUE(WriteTone("_packRes/song_b.wav", 1.0, 500));
        ASSERT_TRUE(WriteTone("_packRes/varied.wav", 0.5, 600));
        std::string out;
        // The description arrives on standard input and the argument is the file to write. The
        // tool's output is captured so that a failed assertion can show it.
        ASSERT_TRUE(gametest::RunTool("sound_pack.py", "_packRes/SONRA_SDD.xml", Description(kSounds), &out)) << out;
        if (withTables) {
            // Eight stations of one main item each (the first two of two), "song_a" between items.
            std::string stations = R"([{"int": 8})";
            // Each record holds the secondary items, the main items, the name and a number, in
            // that order. For i = 1 it has "song_a" as secondary, "song_a" and "song_b" as main,
            // and the name "station1"; from i = 2 on, "song_a" is the one main item.
            for (int i = 0; i < 8; ++i)
                stations += R"(, {"record": [{"strings": ["song_a"]}, {"strings": )" +
                            std::string(i < 2 ? R"(["song_a", "song_b"])" : R"(["song_a"])") +
                            R"(}, {"string": "station)" + std::to_string(i) + R"("}, {"int": 0}]})";
            // The loop leaves the array open, so the closing bracket is added here.
            ASSERT_TRUE(WriteTable("RadioStation.gmap", stations + "]"));
            ASSERT_TRUE(WriteTable("RadioAds.array", R"({"strings": ["song_b"]})"));
        }
        // Comes last, after the description and the tables are on disk. With withTables false, a
        // station table the test wrote beforehand stays in place and is the one used.
        sound->init();
    }
    // Advances the sound by whole 20 ms passes and returns all that was mixed. A pass runs the
    // manager's update, then the engine's two steps, then the mix, so a change made before the
    // call is heard in its first block. At 32000 Hz a pass is 640 frames; play(0.1f) makes five
    // passes and returns 6400 samples.
    Mix play(float seconds) {
        Mix mix;
        std::vector<int16_t> block(640 * 2);
        // Adding 0.02f repeatedly can end a hair below the requested length, which would run one
        // pass too many. The 1e-4 margin absorbs that rounding, so mixes of equal length have
        // equal sample counts.
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.02f) {
            sound->Update(20.0);
            core->PreUpdate();
            core->Update(0.02f);
            // The qualified name calls the base driver's FillBuffer directly, not an override in
            // the SDL driver.
            core->GetDriver()->sonra::SonraOutputDriver::FillBuffer(block.data(), 640);
            mix.samples.insert(mix.samples.end(), block.begin(), block.end());
        }
        return mix;
    }
    // A fresh snapshot at each call, so a before and after comparison needs two calls.
    sonra::SonraCounters counters() {
        sonra::SonraCounters c;
        core->GetCounters(&c);
        return c;
    }
};
uint32_t GameSound::s_now = 0;

// Zero crossings a second of the left channel: the tone that plays.
double Pitch(const Mix& mix, size_t firstFrame, size_t frames) {
    // A tone changes sign twice a cycle, so half the crossings over the time span gives its
    // frequency. A 250 Hz tone over 6400 frames, 0.2 s, crosses about 100 times: 100 / 2 / 0.2 =
    // 250. Silence gives 0, since a zero sample counts as not negative.
    int crossings = 0;
    // Starts at the second frame because each step compares a frame with the one before it. The
    // size check keeps the reads inside the mix, but the division uses the full frame count, so
    // the span asked for must lie within the mix for a true reading.
    for (size_t i = firstFrame + 1; i < firstFrame + frames && 2 * i < mix.samples.size(); ++i)
        crossings += (mix.samples[2 * i - 2] < 0) != (mix.samples[2 * i] < 0);
    return crossings / 2.0 / (double(frames) / 32000.0);
}

} // namespace

// The blocks share one initialised manager and run in order. Each one stops its sounds and puts
// back the modes it changed, because the next block's counts and loudness checks start from that
// quiet state.
TEST_F(GameSound, ManagerTable) {
    // The macro ends this test if an assertion inside Init failed; without it the blocks would go
    // on over a half-built sound folder.
    ASSERT_NO_FATAL_FAILURE(Init());
    ASSERT_TRUE(sound->IsDescribed());
    const float right[3] = {5.0f, 0.0f, 0.0f};
    {
        SCOPED_TRACE("a dialogue label played twice loads its data twice; the first emitter keeps its copy");
        play(0.02f);   // the preloaded data enter the engine's map
        // Taken after one pass, so that the preloaded data are already counted. The later
        // expectations are relative to this number.
        const int32_t before = counters().data;
        EXPECT_EQ(before, 5) << "every sound but the dialogue line";
        EmitterHandle first, second;
        // The line lasts 1 s and 0.3 s pass before the checks, so both emitters are still inside
        // the sound when they are asked whether they play.
        sound->playEx(&first, "line", right, false, 0.0f);
        play(0.2f);
        sound->playEx(&second, "line", right, false, 0.0f);
        play(0.1f);
        EXPECT_EQ(counters().data, before + 2);
        EXPECT_TRUE(sound->isEmitterPlaying(first));
        EXPECT_TRUE(sound->isEmitterPlaying(second));
        EXPECT_TRUE(sound->GetSoundData("line").IsEmpty()) << "dialogue is not kept in the table";
        sound->stopEmitter(first, 0.0f);
        sound->stopEmitter(second, 0.0f);
        // The handles are dropped as well as stopped, so the test no longer refers to the emitters
        // when the five passes below run and the data count is read.
        first.Reset();
        second.Reset();
        play(0.1f);
        EXPECT_EQ(counters().data, before) << "each copy goes with its emitter";
    }
    {
        SCOPED_TRACE("a second game music does not pause the player's music again; the last end restores it");
        // -1 selects the player's own music with all songs; -2, set at the end of the block, turns
        // that mode off again.
        sound->setUserPlaylist(-1);
        sound->startRadio(-1);   // in the player's-music mode: the player's music plays
        ASSERT_EQ(sound->GetFlags() & SoundManager::kRadioOn, SoundManager::kRadioOn);
        EXPECT_EQ(sound->GetUserMusicState(), SoundManager::kMusicPlaying);
        sound->beginMusic();
        EXPECT_EQ(sound->GetUserMusicState(), SoundManager::kMusicPaused);
        // Reports a state change as if it came from the player's music. With the music playing
        // again, a repeated pause by the second beginMusic would show in the state.
        SoundManager::onMusicState(SoundManager::kMusicPlaying);   // the player resumed it meanwhile
        sound->beginMusic();
        EXPECT_EQ(sound->GetUserMusicState(), SoundManager::kMusicPlaying) << "paused again";
        // Set back to paused so that the next check means something: the first endMusic has to
        // leave the state alone, because one game music is still counted.
        SoundManager::onMusicState(SoundManager::kMusicPaused);
        sound->endMusic();
        EXPECT_EQ(sound->GetMusicCount(), 1);
        EXPECT_EQ(sound->GetUserMusicState(), SoundManager::kMusicPaused);
        EXPECT_NE(sound->GetFlags() & SoundManager::kGameMusic, 0);
        // The count goes from 1 to 0 here, and that last step both resumes the player's music and
        // clears the game-music flag.
        sound->endMusic();
        EXPECT_EQ(sound->GetUserMusicState(), SoundManager::kMusicPlaying);
        EXPECT_EQ(sound->GetFlags() & SoundManager::kGameMusic, 0);
        sound->endMusic();   // one too many: nothing
        EXPECT_EQ(sound->GetMusicCount(), 0);
        // The radio and the playlist mode belong to the shared manager, so both are turned off for
        // the blocks that follow.
        sound->stopRadio();
        sound->setUserPlaylist(-2);
    }
    {
        SCOPED_TRACE("with useSounds off plays are empty and the counters are still published");
        sound->useSounds = false;
        EmitterHandle h;
        sound->playEx(&h, "impact", right, false, 0.0f);
        EXPECT_TRUE(h.IsEmpty());
        EXPECT_TRUE(sound->createEmitter("impact", nullptr).IsEmpty());
        // The third argument of Get receives a stamp that grows with each publication. The stamp
        // is compared and not the value, because the number of playing sounds may be the same
        // before and after.
        uint64_t before = 0, after = 0;
        int32_t value = -1;
        // The result is not checked: if the counter has not been published yet, before keeps its 0
        // and the comparison still works.
        kzf::PerfCounters::GetInstance()->Get("Sound.Playing", &value, &before);
        sound->Update(16.0);
        ASSERT_TRUE(kzf::PerfCounters::GetInstance()->Get("Sound.Playing", &value, &after));
        EXPECT_GT(after, before);
        EXPECT_TRUE(kzf::PerfCounters::GetInstance()->Get("Sound.Emitters", &value));
        EXPECT_TRUE(kzf::PerfCounters::GetInstance()->Get("Sound.DataSources", &value));
        sound->useSounds = true;
    }
    {
        SCOPED_TRACE("playlists: -3 acts as -2, a 200-character name comes back as 127");
        const std::string longName(200, 'p');
        sound->setUserPlaylistNames({"Rock", longName});
        // Index 1 is the long name, the second in the list. A valid index turns the playlist mode
        // on, which gives the -3 below something to turn off.
        sound->setUserPlaylist(1);
        EXPECT_TRUE(sound->isUserPlaylistMode());
        sound->setUserPlaylist(-3);
        EXPECT_EQ(sound->getUserPlaylist(), -2);
        EXPECT_FALSE(sound->isUserPlaylistMode());
        // 128 characters hold the 127 that are kept plus the terminator.
        char name[128];
        sound->getUserPlaylistName(1, name);
        EXPECT_EQ(std::string(name), longName.substr(0, 127));
        EXPECT_EQ(sound->findUserPlaylist(longName), 1) << "compared on its first 127 characters";
        // Numbers below -1 read as the name for no playlist, while -1 is the name for all songs.
        sound->getUserPlaylistName(-5, name);
        EXPECT_STREQ(name, "VARKON_NONE");
        sound->getUserPlaylistName(-1, name);
        EXPECT_STREQ(name, "VARKON_ALL_SONGS");
        EXPECT_EQ(sound->findUserPlaylist("VARKON_ALL_SONGS"), -1);
        // An unknown name is answered with -2, the same number that means the playlist mode is
        // off.
        EXPECT_EQ(sound->findUserPlaylist("Jazz"), -2);
    }
    {
        SCOPED_TRACE("an unknown label gives an empty handle, and stop says so");
        gametest::LogCapture log;
        EmitterHandle h;
        // A failed play must leave the handle empty, and the following calls show that an empty
        // handle and an unknown label are both accepted by the query and the stop.
        sound->playEx(&h, "no_such_label", right, false, 0.0f);
        EXPECT_TRUE(h.IsEmpty());
        EXPECT_FALSE(sound->isEmitterPlaying(h));
        sound->stop("no_such_label", 0.0f);
        EXPECT_TRUE(log.contains("SoundManager::stop label no_such_label was not found")) << log.text();
    }
    {
        SCOPED_TRACE("a label stopped by name stops its playing emitters");
        // No handle is asked for, so the label is the one way left to reach these two emitters.
        // One is placed and the other has no position, and stopping by label has to find both.
        sound->playEx(nullptr, "impact", right, true, 0.0f);
        sound->playEx(nullptr, "impact", nullptr, true, 0.0f);
        EXPECT_GT(play(0.1f).loudness(), 500.0);
        sound->stop("impact", 0.0f);
        // Three passes let the stop take effect before the silence is measured in a separate mix.
        play(0.06f);
        EXPECT_LT(play(0.1f).loudness(), 1.0);
    }
    {
        SCOPED_TRACE("-mute holds the master gain at 0");
        GetLaunchSettings().mute = true;
        sound->playEx(nullptr, "impact", nullptr, true, 0.0f);
        // Asks for full gain while muted; after the passes the engine's master gain must still
        // read 0.
        core->SetMasterGain(1.0f, 0.0f);
        play(0.06f);
        EXPECT_EQ(core->GetMasterGainValue(), 0.0f);
        EXPECT_LT(play(0.1f).loudness(), 1.0);
        GetLaunchSettings().mute = false;
        // Clearing the flag is followed by an explicit request for full gain. The mute covered
        // 0.16 s of a 0.3 s sound, so the same emitter is heard again without a new play.
        core->SetMasterGain(1.0f, 0.0f);
        EXPECT_GT(play(0.1f).loudness(), 500.0);
        sound->stop("impact", 0.0f);
        play(0.06f);
    }
}

// The sound file is real and the description is cut off in the middle of a tag, so the silence
// comes from the description and not from a lacking file.
TEST_F(GameSound, ADocumentThatFailsToParseLeavesEveryPlayEmpty) {
    ASSERT_TRUE(WriteTone("_packRes/impact.wav", 0.3, 440));
    ASSERT_TRUE(kztest::writeFile("_packRes/SONRA_SDD.xml", "<soundpack><sounds size=\"1\"><sound uid=\"0\""));
    gametest::LogCapture log;
    sound->init();
    // A bad description does not stop init: the manager counts as initialised but not as
    // described, and plays then come back empty.
    EXPECT_TRUE(sound->IsInitialised());
    EXPECT_FALSE(sound->IsDescribed());
    EmitterHandle h;
    sound->playEx(&h, "impact", nullptr, false, 0.0f);
    EXPECT_TRUE(h.IsEmpty()) << "the loose file is not played either";
    // The other overload, the effects volume and the radio are all called without a description.
    // They must return without starting anything, which the emitter count of 0 checks.
    sound->playEx("impact", 1.0f, 1.0f, false);
    sound->setSfxVolume(0.5f);
    sound->startRadio(0);
    EXPECT_LT(play(0.1f).loudness(), 1.0);
    EXPECT_EQ(counters().emitters, 0);
    EXPECT_TRUE(log.contains("SONRA_SDD.xml could not be read")) << "[" << log.text() << "]";
}

// The same label through the folder and through "sounds.pak" (the profile's packed-data option
// and -useZip): the mixed samples are the same.
TEST_F(GameSound, WithAndWithoutTheArchiveTheSameSamplesAreHeard) {
    // The radio tables are left out, since this test plays effects and a dialogue line only.
    ASSERT_NO_FATAL_FAILURE(Init(false));
    const float right[3] = {4.0f, 0.0f, 1.0f};
    // Plays one varied, placed sound and one dialogue line without a position, then returns the
    // mix. The varied sound draws its gain and pitch from the C generator, so std::srand must come
    // right before each call for two results to be comparable.
    auto heard = [&] {
        sound->playEx(nullptr, "varied", right, false, 0.0f);
        sound->playEx(nullptr, "line", nullptr, false, 0.0f);
        return play(0.3f).samples;
    };
    std::srand(7);
    const std::vector<int16_t> folder = heard();
    ASSERT_FALSE(sound->UsesArchive());
    // The line is 1 s long and 0.3 s of it has been heard, so another second lets both sounds run
    // out before the second hearing.
    play(1.0f);
    sound->release();
    // The zip stores the files uncompressed and the loose ones are then deleted, so the second
    // hearing cannot come from the folder. The cd happens in the child shell and leaves the test's
    // own current folder alone. The && keeps the files if zip fails.
    ASSERT_EQ(kztest::run("cd _packRes && zip -0 -q -X ../sounds.pak * && rm *"), 0);
    PerformanceProfile* profile = GetPerformanceProfile();
    ASSERT_NE(profile, nullptr);
    // The profile and the launch settings are shared by the whole process. They are changed just
    // for the init call and put back directly after it; the manager goes on using the archive.
    const bool packed = profile->usePackArchives;
    profile->usePackArchives = true;
    GetLaunchSettings().useZip = true;
    sound->init();
    profile->usePackArchives = packed;
    GetLaunchSettings().useZip = false;
    EXPECT_TRUE(sound->UsesArchive());
    ASSERT_TRUE(sound->IsDescribed());
    std::srand(7);
    const std::vector<int16_t> archive = heard();
    // Checked before the samples are compared, so a difference in length is reported as such.
    ASSERT_EQ(folder.size(), archive.size());
    // Two silent mixes would also be equal, so the sound must first be shown to be there.
    EXPECT_GT(Mix{folder}.loudness(), 500.0);
    EXPECT_TRUE(folder == archive);
}

// The radio's table: stations and advertisements by tools/table_file.py, the engine's seeded
// random numbers.
TEST_F(GameSound, RadioTable) {
    // Writes both tables under the same two names each time, restarts the engine's random sequence
    // and builds a controller over them. It returns a value, so it uses EXPECT_TRUE, because the
    // fatal assertions need a function that returns nothing.
    auto controller = [&](const std::string& stations, const std::string& ads) {
        EXPECT_TRUE(WriteTable("s.gmap", stations));
        EXPECT_TRUE(WriteTable("a.array", ads));
        quarra::Randomizer::reset();
        return std::make_unique<RadioStationController>("./s.gmap", "./a.array");
    };
    // One station with the secondary items first, then the main items, the name and a number. The
    // label prefixes say which list an item came from.
    const std::string oneStation = R"([{"int": 1}, {"record": [{"strings": ["sec1", "sec2"]},
        {"strings": ["main1", "main2", "main3", "main4"]}, {"string": "Rock"}, {"int": 9}]}])";
    const std::string ads = R"({"strings": ["ad1", "ad2"]})";
    // Drops the last character, so "main3" becomes "main" and "ad1" becomes "ad". It works for
    // one-digit labels; an empty label stays empty.
    auto kind = [](const std::string& label) { return label.substr(0, label.size() - 1); };
    {
        SCOPED_TRACE("five items of a fresh station: three main, one advertisement, one secondary");
        for (int seed = 0; seed < 20; ++seed) {
            auto radio = controller(oneStation, ads);
            // Throwing away a different count of random numbers each round starts the radio at
            // another point of the same sequence, so twenty different orders are tried and each
            // can be repeated.
            for (int i = 0; i < seed; ++i) quarra::Randomizer::rand();
            std::map<std::string, int> kinds;
            // The map counts by kind and is compared whole, so an item of an unexpected kind fails
            // the check too.
            for (int i = 0; i < 5; ++i) ++kinds[kind(radio->nextItem())];
            EXPECT_EQ(kinds, (std::map<std::string, int>{{"main", 3}, {"ad", 1}, {"sec", 1}})) << seed;
        }
    }
    {
        SCOPED_TRACE("two main items alternate without a repeat within a cycle");
        auto radio = controller(R"([{"int": 1}, {"record": [{"strings": ["sec1"]}, {"strings": ["main1", "main2"]},
            {"string": "Pop"}, {"int": 0}]}])", ads);
        std::vector<std::string> mains;
        for (int i = 0; i < 60; ++i)
            if (const std::string item = radio->nextItem(); kind(item) == "main") mains.push_back(item);
        // Three items in five are main ones, so about 36 of the 60 are expected. The lower limit
        // keeps the pair check below from passing on an almost empty list.
        ASSERT_GE(mains.size(), 20u);
        // Steps two at a time because a cycle is two items long. Items 0 and 1 must differ, as
        // must 2 and 3, while 1 and 2 belong to different cycles and may be equal.
        for (size_t i = 0; i + 1 < mains.size(); i += 2) EXPECT_NE(mains[i], mains[i + 1]) << i;
    }
    {
        SCOPED_TRACE("a secondary item drawn while flagged becomes its neighbour kind: never two in a row");
        auto radio = controller(oneStation, ads);
        std::string last;
        int secondaries = 0;
        const int items = 500;
        for (int i = 0; i < items; ++i) {
            // The last kind is remembered across cycle borders, so a secondary item ending one
            // cycle and another opening the next would be caught as well.
            const std::string k = kind(radio->nextItem());
            EXPECT_FALSE(k == "sec" && last == "sec") << i;
            secondaries += k == "sec";
            last = k;
        }
        // A replaced draw leaves the secondary item in the bag for later in the cycle: at most
        // one a cycle, fewer where a cycle's last draw is replaced.
        EXPECT_LE(secondaries, items / 5);
        // 500 items are 100 cycles: at most 100 secondary items and more than 50. The lower limit
        // shows that avoiding neighbours does not drop them altogether.
        EXPECT_GT(secondaries, items / 10);
    }
    {
        SCOPED_TRACE("names: outside the table empty, in the player's-music mode USER_PLAYLIST");
        auto radio = controller(oneStation, ads);
        EXPECT_EQ(radio->getStationName(0), "Rock");
        EXPECT_EQ(radio->getStationName(1), "");
        EXPECT_EQ(radio->getStationName(-1), "");
        // The mode is set on the sound manager, yet the controller's names change: the two share
        // that state. It must go back to -2, or later names would read USER_PLAYLIST too.
        sound->setUserPlaylist(0);
        EXPECT_EQ(radio->getStationName(0), "USER_PLAYLIST");
        sound->setUserPlaylist(-2);
        EXPECT_EQ(radio->getStationName(0), "Rock");
    }
    {
        SCOPED_TRACE("empty lists and tables give an empty label, and the radio does not start on one");
        struct Case {
            const char* name;
            std::string stations, ads;
        };
        // An empty stations string marks the case with no station file at all.
        const Case cases[] = {
            {"no stations", R"({"int": 0})", ads},
            {"no advertisements", oneStation, R"({"strings": []})"},
            {"no main items", R"([{"int": 1}, {"record": [{"strings": ["s"]}, {"strings": []}, {"string": "X"},
                {"int": 0}]}])", ads},
            {"a missing station file", "", ads},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<RadioStationController> radio;
            // That case uses a file name that is never written, because "./s.gmap" still holds the
            // table of the case before it.
            if (c.stations.empty()) {
                ASSERT_TRUE(WriteTable("a.array", c.ads));
                radio = std::make_unique<RadioStationController>("./missing.gmap", "./a.array");
            } else {
                radio = controller(c.stations, c.ads);
            }
            // One empty label in ten is enough. With a single list empty, draws of the other kinds
            // still give labels, so not all ten need to be empty.
            int empty = 0;
            for (int i = 0; i < 10; ++i) empty += radio->nextItem().empty();
            EXPECT_GT(empty, 0);
        }
        // The manager's radio over a station table without items: nothing plays, it stays off.
        ASSERT_TRUE(WriteTable("RadioStation.gmap", R"({"int": 0})"));
        // Called with false so that Init does not overwrite the empty station table just written.
        ASSERT_NO_FATAL_FAILURE(Init(false));
        sound->startRadio(0);
        EXPECT_EQ(sound->GetFlags() & SoundManager::kRadioOn, 0);
    }
    {
        SCOPED_TRACE("counts past the bytes left end the table with a line naming it");
        gametest::LogCapture log;
        // The table claims two stations, but the second record opens with a count of 1000000 and
        // no strings behind it. Reading ends there and the first station is kept. The log counts
        // records from 0, so the second one is "record 1".
        auto radio = controller(R"([{"int": 2}, {"record": [{"strings": ["a"]}, {"strings": ["b"]}, {"string": "One"},
            {"int": 0}]}, {"int": 1000000}])", R"([{"int": 2000000000}])");
        EXPECT_EQ(radio->GetStationCount(), 1);
        EXPECT_TRUE(radio->GetAds().empty());
        EXPECT_TRUE(log.contains("./s.gmap: record 1")) << log.text();
        EXPECT_TRUE(log.contains("a.array")) << log.text();
    }
}

// The manager's radio: the station clamped, the jingle then the station, the listening time.
TEST_F(GameSound, TheManagersRadio) {
    // Init writes eight stations, numbered 0 to 7, and the clamping checks below depend on that
    // count.
    ASSERT_NO_FATAL_FAILURE(Init());
    ASSERT_EQ(sound->GetRadio()->GetStationCount(), 8);
    {
        SCOPED_TRACE("setRadioStation is clamped to the table");
        // With eight stations 99 becomes 7, the last one, and -5 becomes 0.
        sound->setRadioStation(99, false);
        EXPECT_EQ(sound->GetRadio()->GetCurrentStation(), 7);
        sound->setRadioStation(-5, false);
        EXPECT_EQ(sound->GetRadio()->GetCurrentStation(), 0);
        // The manager answers -1 with station 0's name here, where the controller in RadioTable
        // gives an empty name for the same number.
        EXPECT_EQ(sound->getStationName(-1), "station0");
    }
    {
        SCOPED_TRACE("the radio's first seconds are the jingle, then the station's first item");
        sound->startRadio(0);
        ASSERT_NE(sound->GetFlags() & SoundManager::kRadioOn, 0);
        // Lets the first item of station 0 get going, so the change below interrupts a radio that
        // is already heard.
        play(0.3f);
        sound->setRadioStation(1, true);
        const Mix heard = play(0.9f);
        // The jingle (2000 Hz) for its 0.3 s, then an item of station 1 (250 or 500 Hz).
        EXPECT_NEAR(Pitch(heard, 640, 3200), 2000.0, 100.0);
        // Frame 16000 is 0.5 s into the mix, past the 0.3 s jingle, and the window ends at 0.7 s
        // of the 0.9 s played. The jingle's window above covers 0.02 s to 0.12 s.
        const double item = Pitch(heard, 16000, 6400);
        // Station 1 has both songs as main items and the draw is random, so either pitch is
        // accepted.
        EXPECT_TRUE(std::abs(item - 250.0) < 20.0 || std::abs(item - 500.0) < 20.0) << item;
        EXPECT_EQ(sound->GetRadio()->GetCurrentStation(), 1);
        sound->stopRadio();
        EXPECT_EQ(sound->GetFlags() & SoundManager::kRadioOn, 0);
        // The flag drops at the stop itself, while the sound gets 0.3 s of passes to die away
        // before silence is measured.
        play(0.3f);
        EXPECT_LT(play(0.1f).loudness(), 1.0);
    }
    {
        SCOPED_TRACE("listening seconds reach the achievements for stations 0 to 4 only");
        Achievements* achievements = Achievements::GetInstance();
        // The achievements are shared by the process, so the statistics are replaced by fresh ones
        // before any counter is read.
        achievements->Release();
        achievements->statistics.assign(Achievements::kStatistics, Statistic());
        auto radioSeconds = [&] {
            std::vector<int32_t> seconds;
            // Counters 77 to 81 belong to stations 0 to 4 in that order.
            for (int32_t i = 77; i <= 81; ++i) seconds.push_back(achievements->GetCounter(i));
            return seconds;
        };
        for (int32_t station = 0; station < 8; ++station) {
            SCOPED_TRACE(station);
            sound->setRadioStation(station, false);
            // Read before the listening starts, so each round checks the change alone. For station
            // 2 the third value, counter 79, rises by 3; for stations 5 to 7 all five stay as they
            // were.
            std::vector<int32_t> expected = radioSeconds();
            if (station <= 4) expected[size_t(station)] += 3;
            // Starts the measurement at the current clock. The 999 ms left over from the station
            // before are not carried on: otherwise station 1 would have 4998 ms and gain 4
            // seconds.
            sound->resetRadioListening();
            s_now += 3999;   // 3.999 s: whole seconds count
            sound->addRadioListening();
            EXPECT_EQ(radioSeconds(), expected);
        }
        achievements->Release();
    }
}

// The radio heard through SDL's disk driver, as the device plays it: station 0's items, then
// the HUD radio selector's change of station (the function its taps and swipes call) cuts them
// for the tuning jingle, and the new station's items follow.
TEST_F(GameSound, TheRadioHeardThroughTheDiskDriverFollowsTheSelectorsStationChange) {
    // Station 0 plays 250 Hz items, station 1 500 Hz ones; the advertisement is 1000 Hz, the
    // jingle 2000 Hz.
    ASSERT_TRUE(WriteTone("_packRes/car_radio_tune.wav", 0.3, 2000));
    // Every item has a pitch of its own, so the recording alone tells which station was playing.
    // The sounds of Init are not used here.
    ASSERT_TRUE(WriteTone("_packRes/rock.wav", 0.4, 250));
    ASSERT_TRUE(WriteTone("_packRes/pop.wav", 0.4, 500));
    ASSERT_TRUE(WriteTone("_packRes/ad.wav", 0.4, 1000));
    std::string out;
    ASSERT_TRUE(gametest::RunTool("sound_pack.py", "_packRes/SONRA_SDD.xml", Description(R"({"size": 4, "items": [
        {"uid": 0, "label": "car_radio_tune", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"},
        {"uid": 1, "label": "rock", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"},
        {"uid": 2, "label": "pop", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"},
        {"uid": 3, "label": "ad", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"}]})"),
                                  &out))
        << out;
    // Both lists of a station name the same label, so a main and a secondary draw sound alike. The
    // advertisement is the one other tone a station can give.
    ASSERT_TRUE(WriteTable("RadioStation.gmap", R"([{"int": 2},
        {"record": [{"strings": ["rock"]}, {"strings": ["rock"]}, {"string": "RadioRock"}, {"int": 0}]},
        {"record": [{"strings": ["pop"]}, {"strings": ["pop"]}, {"string": "RadioPop"}, {"int": 0}]}])"));
    ASSERT_TRUE(WriteTable("RadioAds.array", R"({"strings": ["ad"]})"));

    // The engine again, on the disk driver, with its own update thread and the device running.
    const std::string capture = app.data() + "/radio.raw";
    // The old engine goes before the variables change, because SDL reads them when the audio
    // device is opened. The disk driver writes the raw samples to the named file instead of
    // playing them.
    sonra::SonraEngine::DestroyInstance();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    // The new engine is a new object, so both pointers of the fixture are fetched again.
    audio = sonra::SonraEngine::GetInstance();
    audio->Initialize();
    core = sonra::SonraEngineInternal::GetInstance();
    auto* device = dynamic_cast<sonra::SonraOutputDriverSDL*>(core->GetDriver());
    ASSERT_NE(device, nullptr);
    // The analysis below counts frames as 32000 a second, so any other rate would shift every
    // pitch it reads.
    ASSERT_EQ(device->GetDeviceRate(), 32000) << "the disk driver takes the engine's rate";
    sound->init();
    ASSERT_TRUE(sound->IsDescribed());
    // The game thread's frames: the sound manager's update every 20 ms of real time.
    auto frames = [&](int ms) {
        // Sleeps in real time because here the engine's own thread and the device advance the
        // sound, not play().
        for (int t = 0; t < ms; t += 20) {
            sound->Update(20.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    sound->startRadio(0);
    ASSERT_NE(sound->GetFlags() & SoundManager::kRadioOn, 0);
    // 1.2 s is about three items of 0.4 s, enough to hear station 0 even if one of them is the
    // advertisement.
    frames(1200);
    HudRadioSetStation(1, true);
    EXPECT_EQ(sound->GetRadio()->GetCurrentStation(), 1);
    // Covers the 0.3 s jingle and about four items of the new station.
    frames(2000);
    sound->stopRadio();
    frames(300);
    sonra::SonraEngine::DestroyInstance();   // the driver closes its file
    // The dummy driver is chosen again and an engine is made on it, so TearDown has an engine to
    // work with and nothing more is written to the recording.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio = sonra::SonraEngine::GetInstance();
    audio->Initialize();

    const std::vector<uint8_t> bytes = kztest::readFile(capture);
    Mix heard;
    // Two bytes make a sample. The copy is skipped for an empty recording, and the length check
    // after it then fails the test with its message.
    heard.samples.resize(bytes.size() / 2);
    if (!heard.samples.empty()) std::memcpy(heard.samples.data(), bytes.data(), heard.samples.size() * 2);
    ASSERT_GT(heard.samples.size(), size_t(2 * 32000 * 2)) << "at least two seconds written";
    // Each 50 ms window that sounds is one of the four tones.
    const int tones[] = {250, 500, 1000, 2000};
    // The tone of each window that sounds, in the order heard. Quiet windows and windows matching
    // no tone leave no entry, so neighbours here need not be neighbours in time.
    std::vector<int> heardTones;
    // The position counts frames: 1600 of them are 50 ms. The condition admits whole windows only,
    // so the tail of the recording is ignored.
    for (size_t at = 0; 2 * (at + 1600) <= heard.samples.size(); at += 1600) {
        double level = 0.0;
        for (size_t i = at; i < at + 1600; ++i) level += std::abs(double(heard.samples[2 * i]));
        // The level is the left channel's mean magnitude; quiet windows, such as those before the
        // start and after the stop, are skipped.
        if (level / 1600.0 < 300.0) continue;
        const double pitch = Pitch(heard, at, 1600);
        // In 50 ms one crossing more or less moves the reading by 10 Hz. The 8 % margin is 20 Hz
        // at 250 and 160 Hz at 2000, and the four ranges do not overlap, so a window matches one
        // tone at most.
        for (int tone : tones)
            if (std::abs(pitch - tone) < 0.08 * tone) heardTones.push_back(tone);
    }
    // A window across a change (an item's fade into the next) can read as a tone between the
    // two for one window: a tone counts where it holds for two windows in a row.
    std::vector<int> held;
    // An entry stays when the one before or after it is equal: 250 250 1000 500 500 becomes 250
    // 250 500 500. A real advertisement of 0.4 s fills several windows and stays.
    for (size_t i = 0; i < heardTones.size(); ++i)
        if ((i > 0 && heardTones[i - 1] == heardTones[i]) ||
            (i + 1 < heardTones.size() && heardTones[i + 1] == heardTones[i]))
            held.push_back(heardTones[i]);
    heardTones = held;
    std::string sequence;
    for (int tone : heardTones) sequence += std::to_string(tone) + " ";
    SCOPED_TRACE(sequence);
    // The first jingle window splits the recording into before and after the station change.
    const auto jingle = std::find(heardTones.begin(), heardTones.end(), 2000);
    ASSERT_NE(jingle, heardTones.end()) << "the jingle";
    const auto after = std::find_if(jingle, heardTones.end(), [](int tone) { return tone != 2000; });
    // 0.3 s is six windows at best. Four are asked for, which leaves room for the windows lost at
    // the fades on either side.
    EXPECT_GE(after - jingle, 4) << "the jingle's 0.3 s";
    EXPECT_GE(std::count(heardTones.begin(), jingle, 250), 4) << "station 0 before the change";
    EXPECT_EQ(std::count(heardTones.begin(), jingle, 500), 0);
    EXPECT_GE(std::count(after, heardTones.end(), 500), 4) << "station 1 after the jingle";
    // Neither the old station nor a second jingle may be heard after the change. The advertisement
    // is allowed, so 1000 Hz is not checked.
    EXPECT_EQ(std::count(after, heardTones.end(), 250), 0);
    EXPECT_EQ(std::count(after, heardTones.end(), 2000), 0);
}

// When the player's own music changes, the menu on top plays its music only while the player's
// does not: the pause menu's "map" stops (with its fade) and comes back; the main menu's "menu"
// the same, never restarted while it plays.
TEST_F(GameSound, TheMenuOnTopPlaysItsMusicOnlyWhileThePlayersOwnDoesNot) {
    ASSERT_TRUE(WriteTone("_packRes/menu.wav", 1.0, 330));
    ASSERT_TRUE(WriteTone("_packRes/map.wav", 1.0, 440));
    std::string out;
    ASSERT_TRUE(gametest::RunTool("sound_pack.py", "_packRes/SONRA_SDD.xml", Description(R"({"size": 2, "items": [
        {"uid": 0, "label": "menu", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"},
        {"uid": 1, "label": "map", "format": "pcm", "group": 0, "bank": 3, "loadingflags": "load to ram"}]})"),
                                  &out))
        << out;
    sound->init();
    ASSERT_TRUE(sound->IsDescribed());
    // Reports the new state and runs one manager update, so the menu on top gets the change before
    // the test looks.
    auto musicBecomes = [&](int32_t state) {
        SoundManager::onMusicState(state);
        sound->Update(20.0);
    };
    // The player's music must be reported as stopped before the menu opens; otherwise the menu
    // would have a reason not to start its own on entering.
    musicBecomes(SoundManager::kMusicStopped);
    StateMachine* states = StateMachine::GetInstance();
    // The state machine is shared by the process, so states left by an earlier test are removed
    // first.
    states->Clear();
    states->PushState(new GSInGameMenu());
    states->Update(16);
    auto* menu = dynamic_cast<GSInGameMenu*>(states->GetTopState());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(sound->isEmitterPlaying(menu->mapMusic)) << "entering plays the map music";
    // Each state of the player's music and whether the map music should be heard with it. Playing
    // is the one state that silences the menu; paused and unavailable both let its music play.
    struct Step {
        int32_t music;
        bool mapPlays;
    } steps[] = {{SoundManager::kMusicPlaying, false}, {SoundManager::kMusicPaused, true},
                 {SoundManager::kMusicPlaying, false}, {SoundManager::kMusicUnavailable, true}};
    // The engine's passes alone over the stop's 1 s fade: the sound manager's own update would
    // poll the player's music (the test's engine has none) within the second.
    auto engine = [&](float seconds) {
        // The same passes as play() makes, but without the manager's update, and the samples are
        // thrown away.
        std::vector<int16_t> block(640 * 2);
        for (float t = 0.0f; t < seconds; t += 0.02f) {
            core->PreUpdate();
            core->Update(0.02f);
            core->GetDriver()->sonra::SonraOutputDriver::FillBuffer(block.data(), 640);
        }
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.music);
        musicBecomes(step.music);
        // 1.1 s is just longer than the 1 s fade. Asked earlier, a music that is still fading out
        // could count as playing.
        engine(1.1f);
        EXPECT_EQ(sound->isEmitterPlaying(menu->mapMusic), step.mapPlays);
    }
    // Closes the menu and checks that no state is left, so the second half runs with no menu state
    // on top.
    menu->RequestClose();
    states->Update(16);
    EXPECT_EQ(states->StateCount(), 0u);

    // The main menu's music, as the update runs it with the main menu on top.
    NativeMenuMgr::GetInstance()->worldLoaded = true;
    musicBecomes(SoundManager::kMusicStopped);
    // The returned list is dropped on purpose: this empties the record, so the next take holds the
    // calls of the two refreshes alone.
    TakeStandInCalls();
    RefreshMenuMusic();
    ASSERT_TRUE(sound->IsMenuMusicPlaying());
    // The second refresh finds the music playing. One recorded call for two refreshes shows that
    // it was not started again.
    RefreshMenuMusic();
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"sound play menu music menu 1"}))
        << "started once, not restarted while it plays";
    musicBecomes(SoundManager::kMusicPlaying);
    RefreshMenuMusic();
    EXPECT_FALSE(sound->IsMenuMusicPlaying());
    musicBecomes(SoundManager::kMusicPaused);
    RefreshMenuMusic();
    EXPECT_TRUE(sound->IsMenuMusicPlaying());
    // Released with its music playing, the manager starts it again after the next init.
    sound->release();
    EXPECT_FALSE(sound->IsMenuMusicPlaying());
    sound->init();
    musicBecomes(SoundManager::kMusicStopped);
    // Empties the record again, since the release and the new start add calls of their own.
    TakeStandInCalls();
    RefreshMenuMusic();
    EXPECT_TRUE(sound->IsMenuMusicPlaying());
    sound->StopMenuMusic();
    // The flag lives in a shared manager, so it is put back for the tests that follow, after the
    // music has been stopped.
    NativeMenuMgr::GetInstance()->worldLoaded = false;
}

// Character voices and the vehicle packs' reading, one table.
TEST_F(GameSound, CharacterSoundsTable) {
    // Two sets: "Pedestrian" speaks when aimed at (event 10, column 0), when idle (event 21,
    // column 48) and to its leader in a vehicle (event 37, column 25), its bumped column (event 17,
    // column 22) is empty; "Assassinos" has none of its own.
    auto set = [](const std::string& name, std::vector<std::pair<int, std::string>> labels) {
        // Builds one set as 94 string columns, all empty at first. Column 66 holds the set's name,
        // so a label must not be given for that column. A call with {{48, "impact"}} fills column
        // 48 and leaves the other 92 empty.
        std::vector<std::string> columns(94);
        columns[66] = name;
        for (auto& [column, label] : labels) columns[size_t(column)] = label;
        std::string json = R"({"record": [)";
        for (size_t i = 0; i < columns.size(); ++i) json += (i ? ", " : "") + std::string(R"({"string": ")") + columns[i] + "\"}";
        return json + "]}";
    };
    // Two sets, then a number and two strings. The first of those strings is the label that event
    // 90 gives for any set.
    ASSERT_TRUE(WriteTable("CharacterSoundFX.gmap",
                           "[{\"int\": 2}, " + set("Pedestrian", {{0, "impact"}, {48, "impact"}, {25, "impact"}}) + ", " +
                               set("Assassinos", {}) + R"(, {"int": 0}, {"string": "shared"}, {"string": "unused"}])"));
    // Frames 0, 3 and 30 (0, 99 and 999 ms) start scripts 5, 6 and 7.
    ASSERT_TRUE(WriteTable("timelines.gmap", R"([{"int": 1}, {"ints": [0, 3, 30]}, {"ints": [5, 6, 7]}])"));
    // The tables must be on disk before this: destroying the old instance makes GetInstance build
    // a new one from the files just written.
    CharacterSFXManager::destroyInstance();
    CharacterSFXManager* sfx = CharacterSFXManager::GetInstance();
    ASSERT_EQ(sfx->GetSetCount(), 2);
    CharacterSoundContext ped;
    ped.set = sfx->findCharacter("Pedestrian");
    EXPECT_EQ(ped.set, 0);
    // A character's name finds its set when the set's name is followed by an underscore.
    // "Pedestrians" merely begins with the same letters and finds none.
    EXPECT_EQ(sfx->findSetFor("Pedestrian_walker_3"), 0);
    EXPECT_EQ(sfx->findSetFor("Pedestrians"), -1);
    {
        SCOPED_TRACE("labels: columns, the shared event 90, and outside the table");
        // Events are not column numbers: event 10 reads column 0, and event 17 reads column 22,
        // which is empty here.
        EXPECT_EQ(sfx->getLabel(0, 10), "impact");
        EXPECT_EQ(sfx->getLabel(0, 17), "");
        // The shared label needs no valid set: set 5 is past the two in the table and still gets
        // it.
        EXPECT_EQ(sfx->getLabel(5, 90), "shared");
        EXPECT_EQ(sfx->getLabel(2, 10), "") << "set past the table";
        EXPECT_EQ(sfx->getLabel(-1, 10), "");
        EXPECT_EQ(sfx->getLabel(0, 94), "") << "event past 93";
        EXPECT_EQ(sfx->getLabel(0, -1), "");
    }
    {
        SCOPED_TRACE("an empty column plays nothing and answers false");
        EXPECT_FALSE(sfx->playSound(ped, 17, 1000));
        EXPECT_TRUE(sfx->playSound(ped, 10, 1000));
    }
    {
        SCOPED_TRACE("idle lines 3 s apart: the second refused; 6 s apart played");
        // The stamp is shared by all characters and survives between blocks, so it is cleared
        // before the spacing is measured.
        CharacterSFXManager::IdleStamp() = 0;
        EXPECT_TRUE(sfx->playSound(ped, 21, 10000));
        // The refusal does not move the stamp. If it did, the line at 16000 would be just 3 s
        // after the last one and would be refused too.
        EXPECT_FALSE(sfx->playSound(ped, 21, 13000));
        EXPECT_TRUE(sfx->playSound(ped, 21, 16000));
        EXPECT_TRUE(sfx->playSound(ped, 10, 16001)) << "other events are not held back";
    }
    {
        SCOPED_TRACE("the Assassinos' lines follow the player's level");
        struct Case {
            int32_t level, event, vehicleKind;
            const char* label;
        };
        // The label ends in l1 up to level 6, in l2 from 7 to 14 and in l3 at 15. Event 4 names
        // the vehicle by the remembered kind: car, bike, or vehicle for another kind; event 3 says
        // car with no kind remembered. At level -1 the stolen bike gets an ending of its own, and
        // event 11 has no line at all.
        const Case cases[] = {{7, 4, CharacterSFXManager::kCarKind, "env_assassinos_car_stolen_l2"},
                              {7, 3, -1, "env_assassinos_car_stolen_l2"},
                              {-1, 4, CharacterSFXManager::kMotorbikeKind, "env_assassinos_bike_stolen_vesk"},
                              {-7, 10, -1, "env_assassinos_aimed_l1"},
                              {6, 17, -1, "env_assassinos_bumped_l1"},
                              {14, 21, -1, "env_assassinos_idle_l2"},
                              {15, 4, 6, "env_assassinos_vehicle_stolen_l3"},
                              {15, 11, -1, ""}};
        CharacterSoundContext gang;
        gang.set = sfx->findCharacter("Assassinos");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            gang.playerLevel = c.level;
            gang.rememberedVehicleKind = c.vehicleKind;
            // Asks for the label without playing it, so neither the idle gap nor the description
            // matters here.
            EXPECT_EQ(sfx->labelFor(gang, c.event), c.label);
        }
    }
    {
        SCOPED_TRACE("a timeline entry at 0 fires once while a stays above 0; reverse play");
        // Static so that the starter, a lambda without captures, can write to it. It keeps its
        // contents between runs, hence the clear.
        static std::vector<int32_t> started;
        started.clear();
        CharacterSFXManager::ScriptStarter kept = CharacterSFXManager::Starter();
        // Replaces the function that starts scripts with one that records their numbers. The
        // previous one is put back at the end of the block.
        CharacterSFXManager::Starter() = [](int32_t script, void*) { started.push_back(script); };
        // The step from 0 to 0 starts script 5, and the step from 1 to 50 must not start it again.
        // 50 to 120 crosses 99 ms and starts 6, 120 to 500 crosses nothing, and 500 to 1000
        // crosses 999 ms and starts 7.
        sfx->triggerAnimationMapScript(nullptr, 0, 0, 0, false);
        sfx->triggerAnimationMapScript(nullptr, 0, 1, 50, false);
        sfx->triggerAnimationMapScript(nullptr, 0, 50, 120, false);
        sfx->triggerAnimationMapScript(nullptr, 0, 120, 500, false);
        sfx->triggerAnimationMapScript(nullptr, 0, 500, 1000, false);
        sfx->triggerAnimationMapScript(nullptr, 1, 0, 1000, false);   // no such timeline
        EXPECT_EQ(started, (std::vector<int32_t>{5, 6, 7}));
        // The answer is an index into the timeline, not a script number. From 990 it is entry 2,
        // at 999 ms; from 1200, past the last entry, it is entry 0, at 0 ms.
        EXPECT_EQ(sfx->chooseTimelineEntry(0, 990, 100, true), 2);
        EXPECT_EQ(sfx->chooseTimelineEntry(0, 1200, 50, true), 0);
        // An animation's step (ms before and after, of a 1200 ms clip): a wrap crosses the end
        // and then the start, at most one entry each.
        struct Step {
            float before, after;
            bool wrapped;
            std::vector<int32_t> scripts;
        };
        // From 900 wrapped to 20, the 999 ms entry and then the 0 ms entry fire, giving 7 and 5.
        // From 990 to 999 the entry exactly at the end counts. From 50 to 1000 both 99 and 999 ms
        // are passed, but an unwrapped step starts one script, the first.
        const Step steps[] = {{0, 40, false, {5}},       {40, 80, false, {}},      {80, 120, false, {6}},
                              {1100, 30, true, {5}},     {900, 20, true, {7, 5}},  {990, 999, false, {7}},
                              {500, 1100, false, {7}},   {50, 1000, false, {6}}};
        int dummy = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::to_string(step.before) + " -> " + std::to_string(step.after));
            started.clear();
            sfx->playAnimationSound(reinterpret_cast<LevelObject*>(&dummy), 0, step.before, step.after, 1200.0f,
                                    step.wrapped);
            EXPECT_EQ(started, step.scripts);
        }
        started.clear();
        sfx->playAnimationSound(nullptr, 3, 0, 1000, 1200.0f, false);
        EXPECT_TRUE(started.empty()) << "no such timeline";
        CharacterSFXManager::Starter() = kept;
    }
    {
        SCOPED_TRACE("event 37 plays only while the linked character drives, then within the idle gap");
        // The blocks above left a stamp behind, so it is cleared again.
        CharacterSFXManager::IdleStamp() = 0;
        CharacterSoundContext follower = ped;
        EXPECT_EQ(sfx->labelFor(follower, 37), "impact");
        follower.linkedCharacterDrives = false;
        // A refusal because the leader does not drive must not use up the idle gap either: the
        // same line at the same time plays once he does.
        EXPECT_FALSE(sfx->playSound(follower, 37, 20000));
        follower.linkedCharacterDrives = true;
        EXPECT_TRUE(sfx->playSound(follower, 37, 20000));
        EXPECT_FALSE(sfx->playSound(follower, 37, 23000));
        // Event 21 comes 4 s after event 37 was played and is refused, so the two events share one
        // stamp. At 26000 the gap of 6 s is long enough.
        EXPECT_FALSE(sfx->playSound(follower, 21, 24000)) << "the idle gap is shared";
        EXPECT_TRUE(sfx->playSound(follower, 37, 26000));
    }
    {
        SCOPED_TRACE("missing files and counts past the bytes give empty or shortened tables");
        gametest::LogCapture log;
        // A null table of length 0 is what a missing file amounts to: no sets, and no shared label
        // for event 90 either.
        CharacterSFXManager none(nullptr, 0, nullptr, 0);
        EXPECT_EQ(none.GetSetCount(), 0);
        EXPECT_EQ(none.findCharacter("Pedestrian"), -1);
        EXPECT_EQ(none.getLabel(0, 90), "");
        const uint8_t huge[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
        // The same bytes serve as sound table and as timeline table. Both readers must check the
        // count against the length given and end up empty.
        CharacterSFXManager bad(huge, 8, huge, 8);
        EXPECT_EQ(bad.GetSetCount(), 0);
        EXPECT_EQ(bad.GetTimelineCount(), 0);
        EXPECT_TRUE(log.contains("does not fit")) << log.text();
        // A timeline with more times than scripts keeps the times that have one.
        ASSERT_TRUE(WriteTable("short.gmap", R"([{"int": 1}, {"ints": [0, 3, 30]}, {"ints": [5]}])"));
        const std::vector<uint8_t> timelines = kztest::readFile("short.gmap");
        // The entries are cut to the shorter of the two lists. The times 0, 99 and 999 ms with one
        // script leave the entry at 0, so looking from 50 to 1000 finds none and answers -1.
        CharacterSFXManager shortened(nullptr, 0, timelines.data(), int32_t(timelines.size()));
        ASSERT_NE(shortened.GetTimeline(0), nullptr);
        EXPECT_EQ(shortened.GetTimeline(0)->timesMs, std::vector<int32_t>{0});
        EXPECT_EQ(shortened.chooseTimelineEntry(0, 50, 1000, false), -1) << "no script for 99 ms or 999 ms";
        EXPECT_TRUE(log.contains("3 times and 1 scripts")) << log.text();
    }
    // The singleton holds this test's tables. Destroying it lets the next user build one from its
    // own files.
    CharacterSFXManager::destroyInstance();
}

// Heard: a positional label whose sound varies its gain and pitch, played with a seeded C
// random generator and moved past the listener, mixes as tools/mixer_reference.py's model of
// the same voice (the gain and pitch the sound's ranges give for those random numbers, the
// sound's distances, the moves) within one step of the 16-bit output.
TEST_F(GameSound, APlacedVariedLabelMovedPastTheListenerMatchesTheMixersModel) {
    // Written at 32000 Hz, the rate given for the voice in the scenario below. At the highest
    // pitch, 1.2, the 1.2 s still last 1 s, longer than the 0.8 s that are compared, so the
    // sound's end is not reached.
    ASSERT_EQ(kztest::run("sox -R -n -r 32000 -c 1 -b 16 -e signed-integer -t wavpcm _packRes/varied.wav synth 1.2 "
                          "sine 300 sine 770 vol 0.6 2>/dev/null"),
              0);
    std::string out;
    // The distances and rolloff here are repeated in the scenario's params, and the gain and pitch
    // ranges in the formulas below. A change to one needs the same change in the other.
    ASSERT_TRUE(gametest::RunTool("sound_pack.py", "_packRes/SONRA_SDD.xml", Description(R"({"size": 1, "items": [
        {"uid": 0, "label": "varied", "format": "pcm", "group": 1, "bank": 1, "loadingflags": "load to ram",
         "refdistance": "1.5", "maxdistance": "30", "rolloff": "0.8", "basegain": "0.9",
         "mingainmod": "0.5", "maxgainmod": "1", "minpitchmod": "0.8", "maxpitchmod": "1.2"}]})"),
                                  &out))
        << out;
    sound->init();
    ASSERT_TRUE(sound->IsDescribed());
    // The draws playEx makes: the gain's, then the pitch's.
    std::srand(11);
    // The order matters: the gain's draw is the first random number and the pitch's the second.
    // Each is a whole number from 0 to 100.
    const int gainDraw = std::rand() % 101, pitchDraw = std::rand() % 101;
    // The draw picks a point between the range's ends, then the base gain scales it. A draw of 50
    // gives 0.9 * 0.75 = 0.675, and the same draw gives a pitch of 1.0.
    const float gain = 0.9f * (0.5f + float(gainDraw) / 100.0f * (1.0f - 0.5f));
    const float pitch = 1.0f * (0.8f + float(pitchDraw) / 100.0f * (1.2f - 0.8f));
    // The same seed again, so playEx gets the two numbers just computed. Nothing that draws from
    // the C generator may come between this line and the play.
    std::srand(11);
    const float start[3] = {-6.0f, 0.0f, -2.0f};
    EmitterHandle h;
    sound->playEx(&h, "varied", start, false, 0.0f);
    ASSERT_FALSE(h.IsEmpty());
    std::vector<int16_t> heard;
    std::ostringstream program;
    // Nine significant digits bring a float back unchanged from text, so the model works with the
    // very gain, pitch and positions the game used.
    program.precision(9);
    // The program lists what the game does in the same order: gain and first position, then the
    // play, and after that a move, an update and a mix for each pass.
    program << "[\"egain\",0," << gain << ",0],[\"position\",0,[-6,0,-2]],[\"eplay\",0,0]";
    for (int pass = 0; pass < 40; ++pass) {
        // Computed from the pass number, so no rounding builds up. The sound goes from x = -6 to
        // 5.7 in steps of 0.3, two units in front of the listener.
        const float x = -6.0f + 0.3f * float(pass);
        const float at[3] = {x, 0.0f, -2.0f};
        // The move comes before the pass, as "position" comes before "update" in the program.
        // Swapped, the game would lag one step behind the model.
        sound->setEmitterPosition(h, at);
        program << ",[\"position\",0,[" << x << ",0,-2]],[\"update\",0.02],[\"mix\",640]";
        const Mix block = play(0.02f);
        heard.insert(heard.end(), block.samples.begin(), block.samples.end());
    }
    const std::vector<uint8_t> wav = kztest::readFile("_packRes/varied.wav");
    // Guards the subtraction below: for a shorter file the unsigned length would wrap round to a
    // huge number.
    ASSERT_GT(wav.size(), 44u);
    // The model takes raw samples, so the 44 bytes of the plain PCM WAV header are left off.
    ASSERT_TRUE(kztest::writeFile("varied.raw", wav.data() + 44, wav.size() - 44));
    std::ostringstream scenario;
    scenario.precision(9);
    // The listener's position and orientation repeat the ones given to setListener in SetUp.
    scenario << "{\"distanceModel\":4,\"listener\":{\"position\":[0,0,0],\"orientation\":[0,0,-1,0,1,0]},"
             << "\"voices\":[{\"channels\":1,\"rate\":32000,\"data\":\"varied.raw\",\"pitch\":" << pitch
             << ",\"params\":{\"referenceDistance\":1.5,\"maxDistance\":30,\"rolloff\":0.8}}],"
             << "\"emitters\":[{\"voice\":0,\"group\":1}],\"program\":[" << program.str() << "]}";
    ASSERT_TRUE(kztest::writeFile("scenario.json", scenario.str()));
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " +
                          kztest::shellQuote(kztest::sourceDir() + "/tools/mixer_reference.py") +
                          " scenario.json reference.raw"),
              0);
    const std::vector<uint8_t> bytes = kztest::readFile("reference.raw");
    std::vector<int16_t> reference(bytes.size() / 2);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 2);
    // Both should hold 40 passes of 640 stereo frames, 51200 samples. Equal sizes also keep the
    // comparison loop inside the reference.
    ASSERT_EQ(reference.size(), heard.size());
    int worst = 0;
    size_t at = 0;
    // Keeps the largest difference and where it occurred. The index counts samples, so the message
    // halves it to name the frame.
    for (size_t i = 0; i < heard.size(); ++i)
        if (std::abs(heard[i] - reference[i]) > worst) worst = std::abs(heard[i] - reference[i]), at = i;
    EXPECT_LE(worst, 1) << "at frame " << at / 2;
    // Heard, and it crossed from the left to the right.
    const Mix first{std::vector<int16_t>(heard.begin() + 2 * 640, heard.begin() + 10 * 640)};
    // The last eight passes, with x from 3.6 to 5.7. The first stretch skips two passes and covers
    // x from -5.4 to -3.3, so the two lie on opposite sides of the listener.
    const Mix last{std::vector<int16_t>(heard.end() - 8 * 640, heard.end())};
    double firstLeft = 0, firstRight = 0, lastLeft = 0, lastRight = 0;
    for (size_t i = 0; i < first.samples.size(); i += 2) firstLeft += std::abs(first.samples[i]), firstRight += std::abs(first.samples[i + 1]);
    for (size_t i = 0; i < last.samples.size(); i += 2) lastLeft += std::abs(last.samples[i]), lastRight += std::abs(last.samples[i + 1]);
    EXPECT_GT(firstLeft, 1.5 * firstRight);
    EXPECT_GT(lastRight, 1.5 * lastLeft);
    // A game and a model that were both silent would agree as well, so the sound must also be loud
    // enough to be heard.
    EXPECT_GT(Mix{heard}.loudness(), 300.0);
}

// A play of a loaded label allocates what the engine's own emitter takes and nothing more: the
// label's lookups, placing and randomising make no strings or records.
TEST_F(GameSound, PlayingALoadedLabelAllocatesOnlyTheEmitter) {
    ASSERT_TRUE(WriteTone("_packRes/an_effect_with_a_long_label.wav", 0.2, 440));
    std::string out;
    ASSERT_TRUE(gametest::RunTool("sound_pack.py", "_packRes/SONRA_SDD.xml", Description(R"({"size": 1, "items": [
        {"uid": 0, "label": "an_effect_with_a_long_label", "format": "pcm", "group": 1, "bank": 1,
         "loadingflags": "load to ram", "mingainmod": "0.5", "maxgainmod": "1"}]})"),
                                  &out))
        << out;
    sound->init();
    ASSERT_TRUE(sound->IsDescribed());
    // With 27 characters the label is too long for the buffer inside a std::string in the common
    // libraries, so a copy made during playEx would show up as an allocation. This string itself
    // is made before any counting.
    const std::string label = "an_effect_with_a_long_label";
    const float at[3] = {1.0f, 2.0f, 3.0f};
    sonra::DataHandle data = sound->GetSoundData(label);
    ASSERT_FALSE(data.IsEmpty());
    // Two passes let the loaded data settle in the engine before the first count.
    play(0.04f);
    // The engine's emitter alone, made on its bus (the engine keeps a copy of the name) and
    // played directly; the first such round grows the engine's tables once.
    auto direct = [&] {
        const int32_t before = MemGetStats().numAllocs;
        {
            EmitterHandle e = audio->CreateEmitter(data, 0);
            audio->SetBusName(e, 0, "sfx");
            audio->Play(e, false, 0.0f);
        }
        // Read before play() runs, so that the passes and the mix buffers do not enter the figure.
        const int32_t made = MemGetStats().numAllocs - before;
        play(0.3f);
        return made;
    };
    direct();
    // Each round measures the engine's own emitter anew and compares it with the playEx that
    // follows, so both counts come from nearly the same engine state.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int32_t engineAllocs = direct();
        EXPECT_GT(engineAllocs, 0);
        EmitterHandle h;
        // The handle exists before the count is taken, and the check for an empty handle comes
        // after it, so the difference is playEx's alone.
        const int32_t before = MemGetStats().numAllocs;
        sound->playEx(&h, label, at, false, 0.0f);
        EXPECT_EQ(MemGetStats().numAllocs - before, engineAllocs);
        EXPECT_FALSE(h.IsEmpty());
        // Dropping the handle and playing 0.3 s outlasts the 0.2 s sound, so the next round does
        // not start with this emitter still playing.
        h.Reset();
        play(0.3f);
    }
}

// The generated city's sounds: every label its radio, voices and engine-sound packs name, and
// the labels the game plays by name, is a sound of its description, and the description's
// sounds all have their files in the sound folder and in "sounds.pak".
TEST(GeneratedCitySounds, EveryLabelTheTablesNameIsDescribedAndHasItsFile) {
    // The data folder comes from the build as a macro. The test reads files and needs no engine,
    // hence no fixture.
    const std::string pack = std::string(KZ_CITY_DATA) + "/_pack/";
    sonra::SoundPack description;
    ASSERT_TRUE(description.Load((pack + "_packRes/SONRA_SDD.xml").c_str()));
    // Labels that no table lists. The loops below append those the tables do list; a repeated
    // label is simply looked up again.
    std::vector<std::string> labels = {"menu",       "map",         "car_radio_tune", "explosion",       "env_car_impact_small",
                                       "race_go",    "mission_end", "sfx_cop_siren_1", "weapon_reload",  "cheer",
                                       "skid_long",  "brake_long",  "helicopter_loop", "boat_water_loop", "trophy",
                                       "tutorial_appear", "footstep"};
    const std::vector<uint8_t> stations = kztest::readFile(pack + "RadioStation.gmap");
    const std::vector<uint8_t> ads = kztest::readFile(pack + "RadioAds.array");
    RadioStationController radio(stations.data(), int32_t(stations.size()), ads.data(), int32_t(ads.size()));
    ASSERT_GE(radio.GetStationCount(), 1);
    for (const RadioStation& s : radio.GetStations()) {
        // Both lists are required because a draw from an empty list gives an empty label, as
        // RadioTable shows.
        EXPECT_FALSE(s.main.empty() || s.secondary.empty()) << s.name;
        labels.insert(labels.end(), s.main.begin(), s.main.end());
        labels.insert(labels.end(), s.secondary.begin(), s.secondary.end());
    }
    ASSERT_FALSE(radio.GetAds().empty());
    labels.insert(labels.end(), radio.GetAds().begin(), radio.GetAds().end());
    const std::vector<uint8_t> sets = kztest::readFile(pack + "CharacterSoundFX.gmap");
    CharacterSFXManager voices(sets.data(), int32_t(sets.size()), nullptr, 0);
    // Fatal because without the main character's set the table is not the expected one; the two
    // names after it go through the search by name and underscore.
    ASSERT_GE(voices.findCharacter("MainCharacter"), 0);
    EXPECT_GE(voices.findSetFor("Pedestrian_Male_walker_0"), 0);
    EXPECT_GE(voices.findSetFor("Guard_spawn"), 0);
    // Goes through every event of every set. Empty labels are allowed in the table and skipped;
    // the footstep at event 89 must be there in each set.
    for (int32_t set = 0; set < voices.GetSetCount(); ++set) {
        for (int32_t event = 0; event <= CharacterSFXManager::kLastEvent; ++event)
            if (!voices.getLabel(set, event).empty()) labels.push_back(voices.getLabel(set, event));
        EXPECT_EQ(voices.getLabel(set, 89), "footstep") << "every set steps with event 89";
    }
    // The walk's and the run's timelines step twice a cycle, each step the timelines' script 0.
    const std::vector<uint8_t> timelines = kztest::readFile(pack + "timelines.gmap");
    CharacterSFXManager steps(nullptr, 0, timelines.data(), int32_t(timelines.size()));
    ASSERT_EQ(steps.GetTimelineCount(), 2);
    // The times are in milliseconds. Two entries a cycle stand for the two steps, 400 ms apart in
    // timeline 0 and 300 ms apart in timeline 1.
    EXPECT_EQ(steps.GetTimeline(0)->timesMs, (std::vector<int32_t>{0, 400}));
    EXPECT_EQ(steps.GetTimeline(1)->timesMs, (std::vector<int32_t>{0, 300}));
    for (int32_t t = 0; t < 2; ++t) EXPECT_EQ(steps.GetTimeline(t)->scripts, (std::vector<int32_t>{0, 0}));
    const std::vector<uint8_t> packs = kztest::readFile(pack + "VehicleSoundPacks.gmap");
    const std::vector<VehicleSoundPack> engines = VehicleSoundPacks::Read(packs.data(), int32_t(packs.size()), "packs");
    ASSERT_FALSE(engines.empty());
    EXPECT_EQ(engines[0].id, 0) << "the id a vehicle record names by default";
    for (const VehicleSoundPack& p : engines) {
        labels.insert(labels.end(), p.listA.begin(), p.listA.end());
        labels.insert(labels.end(), p.listB.begin(), p.listB.end());
        // Pointers avoid copying the two strings. These sounds are optional in a pack, so an empty
        // one is passed over.
        for (const std::string* one : {&p.startSound, &p.shiftSound})
            if (!one->empty()) labels.push_back(*one);
    }
    const std::vector<uint8_t> npc = kztest::readFile(pack + "NPCVehicleSoundPacks.gmap");
    // Unlike the player's packs, both sounds are added without a check for empty, so a blank one
    // would be looked up below like any other label.
    for (const NpcVehicleSoundPack& p : VehicleSoundPacks::ReadNpc(npc.data(), int32_t(npc.size()), "npc packs")) {
        labels.push_back(p.idleSound);
        labels.push_back(p.driveSound);
    }
    for (const std::string& label : labels) {
        sonra::SoundParams params;
        int32_t event = -1;
        // A label may name a sound directly or an event that selects one. The event is tried when
        // the direct lookup fails.
        const bool found = description.GetSoundParamsByLabel(label.c_str(), &params) ||
                           description.SelectEventSound(label.c_str(), &event);
        EXPECT_TRUE(found) << label;
    }
    // With -Z1 unzip lists the archive's file names alone, one on each line, which the search
    // below depends on.
    const std::string listing = kztest::runOutput("unzip -Z1 " + kztest::shellQuote(pack + "sounds.pak"), nullptr);
    // Asking for each number from 0 up to the count also checks that the uids have no gaps.
    for (int32_t uid = 0; uid < description.GetSoundCount(); ++uid) {
        const sonra::SoundDesc* sound = description.GetSoundDesc(uid);
        ASSERT_NE(sound, nullptr) << uid;
        EXPECT_FALSE(kztest::readFile(pack + "_packRes/" + sound->fileName).empty()) << sound->fileName;
        // The line break is part of the search, so a file whose name merely starts with this one
        // does not count as a match.
        EXPECT_NE(listing.find(sound->fileName + "\n"), std::string::npos) << sound->fileName;
    }
}
