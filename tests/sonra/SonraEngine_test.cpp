// The facade and its update thread, the output driver on SDL's dummy device, interruptions, the
// suspend counter, the player's own music through a scripted library, and TrimQueue.
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"

#include "EngineTestKit.h"
#include "MixerTestKit.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace sonratest;
using namespace sonra;


TEST(SonraFacade, InitializeTwiceRegistersAndStartsTheThreadOnce) {
    // With false the update thread is left running, which this test needs; tests that step the
    // engine themselves use the default.
    Engine engine(false);
    SonraThread* thread = engine.facade->GetUpdateThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->Exists());
    EXPECT_STREQ(thread->GetName(), "SonraEngine::Update");
    // A second Initialize must leave the same thread object in place and must not register again,
    // or the two sources and six decoders would no longer be the counts found below.
    engine.facade->Initialize();
    EXPECT_EQ(engine.facade->GetUpdateThread(), thread);
    EXPECT_EQ(engine.core->Sources().Count(), 2);
    EXPECT_EQ(engine.core->Decoders().Count(), 6);
    // The thread's passes push the start-up settings to the device's mixer.
    engine.facade->SetDistanceModel(kParamDistanceModel, 4);
    SonraOutputDriver* driver = engine.driver();
    EXPECT_TRUE(kztest::waitFor(
        [driver] {
            // The mutex keeps this read apart from the device's mixing. The guard lives for one
            // poll only, which leaves the mutex free between polls for the pass that has to store
            // the value.
            SonraLockGuard mixing(driver->GetMutex());
            return Mixer().distanceModel == 4;
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(engine.driver()->IsRunning());
}

TEST(SonraFacade, WithoutACoreEveryOperationAnswersItsTableValue) {
    SonraEngine* facade = SonraEngine::GetInstance();
    // Taking the core away before Initialize leaves a facade with nothing behind it: no update
    // thread starts, and the calls below must answer by themselves without reaching a core.
    SonraEngineInternal::DestroyInstance();
    facade->Initialize();
    EXPECT_EQ(facade->GetUpdateThread(), nullptr);
    EXPECT_FALSE(facade->IsInitialized());
    EmitterHandle emitter;
    DataHandle data;
    EmitterHandle found[2];
    struct Answer {
        const char* operation;
        bool holds;
    } answers[] = {
        {"IsDone true", facade->IsDone(emitter)},
        {"IsValid false", !facade->IsValid(emitter)},
        {"IsPlaying false", !facade->IsPlaying(emitter)},
        {"IsSuspended false", !facade->IsSuspended()},
        {"GetGain 0", facade->GetGain(emitter) == 0.0f},
        {"GetGroupGain 0", facade->GetGroupGain(3) == 0.0f},
        {"GetState 0", facade->GetState(emitter) == 0},
        {"SetBankParameters false", !facade->SetBankParameters(0, 0, 4, 0)},
        {"LoadData empty", facade->LoadData(kStreamFile, "x.wav", 1, nullptr, 0).IsEmpty()},
        {"LoadDataAsync empty", facade->LoadDataAsync(kStreamFile, "x.wav", 1, nullptr, 0, 0).IsEmpty()},
        {"DecodeData empty", facade->DecodeData(data).IsEmpty()},
        {"CreateEmitter empty", facade->CreateEmitter(data, 0).IsEmpty()},
        {"CreateEmitterSync empty", facade->CreateEmitterSync(data, 0).IsEmpty()},
        {"GetEmittersOfData 0", facade->GetEmittersOfData(data, found, 2) == 0},
        {"GetUserPlaylistCount 0", facade->GetUserPlaylistCount() == 0},
        {"GetUserPlaylistName empty", std::string(facade->GetUserPlaylistName(0)).empty()},
        {"GetUserMusicState 3", facade->GetUserMusicState() == 3},
    };
    for (const Answer& a : answers) EXPECT_TRUE(a.holds) << a.operation;
    // The rest only must not reach a core.
    facade->SetGain(emitter, 1, 0), facade->SetPitch(emitter, 1, 0), facade->Play(emitter, true, 0);
    facade->Stop(emitter, 0), facade->Pause(emitter, 0), facade->Resume(emitter, 0);
    facade->StopGroups(~0u, 0), facade->PauseGroups(~0u, 0), facade->ResumeGroups(~0u, 0);
    facade->SetMasterGain(1, 0), facade->SetGroupGain(~0u, 1, 0), facade->SetListenerPosition(1, 2, 3);
    facade->SetListenerOrientation(0, 0, -1, 0, 1, 0), facade->SetDoppler(0, 1), facade->SetDistanceModel(2, 4);
    facade->SuspendEngine(), facade->ResumeEngine(), facade->UpdatePass();
    // Sevens show whether GetCounters writes anything: without a core the caller's struct must
    // stay as it was, so a zero in data would also be an error.
    SonraCounters counters{7, 7, 7, 7};
    facade->GetCounters(&counters);
    EXPECT_EQ(counters.data, 7);
    SonraEngine::DestroyInstance();
}

TEST(SonraFacade, ANegativeTimeStepPassesZero) {
    SonraEngine* facade = SonraEngine::GetInstance();
    SonraEngineInternal* core = SonraEngineInternal::GetInstance();
    // Ten seconds in the future makes the time since the last pass about -10, which has to reach
    // the core as 0. Below, 0.05 s in the past must arrive nearly whole; only a lower bound is
    // checked because a slow machine may add to it.
    facade->SetLastUpdateTime(SonraClock() + 10.0);
    facade->UpdatePass();
    EXPECT_EQ(core->GetLastUpdateDt(), 0.0f);
    facade->SetLastUpdateTime(SonraClock() - 0.05);
    facade->UpdatePass();
    EXPECT_GT(core->GetLastUpdateDt(), 0.04f);
    SonraEngine::DestroyInstance();
}

TEST(SonraThreads, NamesAreCutAndAFailedThreadIsNeverJoined) {
    {
        // This must come before Engine is made, as it is the next thread creation that fails. The
        // thread object is still there afterwards, so callers have to ask Exists rather than test
        // the pointer.
        SonraThread::FailNextCreationForTest();
        Engine engine(false);
        ASSERT_NE(engine.facade->GetUpdateThread(), nullptr);
        EXPECT_FALSE(engine.facade->GetUpdateThread()->Exists());
    }   // destroying it joins nothing (joining an unmade thread would fail or hang)
    const std::string longName(80, 'n');
    SonraThread named([](void*, int) {}, nullptr, 0, longName.c_str());
    EXPECT_EQ(std::string(named.GetName()), longName.substr(0, 63));
    SonraThread unnamed([](void*, int) {}, nullptr, 0, nullptr);
    EXPECT_STREQ(unnamed.GetName(), "SonraThread");
    SonraThread idle(nullptr, nullptr, 0, "idle");
    EXPECT_FALSE(idle.Exists());
}

TEST(SonraFacade, LoadSoundModesGiveTheSameSamples) {
    kztest::TempDir dir;
    const std::string wav = dir.file("tone.wav"), ogg = dir.file("tone.ogg"), mpc = dir.file("tone.mpc");
    ASSERT_TRUE(soxWrite(wav, 44100, 2, "signed-integer", 16, 0.3));
    ASSERT_TRUE(sh("oggenc -Q -q 4 " + shellQuote(wav) + " -o " + shellQuote(ogg)));
    ASSERT_TRUE(sh("mpcenc --silent --standard " + shellQuote(wav) + " " + shellQuote(mpc)));
    Engine engine;
    for (auto [file, decoder] : {std::pair{wav, int(kDecoderWav)}, {ogg, int(kDecoderVorbis)}, {mpc, int(kDecoderMpc)}}) {
        SCOPED_TRACE(file);
        std::vector<std::vector<uint8_t>> decoded;
        // The plain values load before LoadSound returns; those with 0x10000 may still be waiting,
        // so passes are run until the state leaves kDataWaiting. All six must end ready and decode
        // alike.
        for (int flags : {0, 1, 2, 0x10000 | kLoadStream, 0x10000 | kLoadToMemory, 0x10000 | kLoadAndDecode}) {
            SCOPED_TRACE(flags);
            DataHandle data = LoadSound(file.c_str(), decoder, flags, 0);
            ASSERT_FALSE(data.IsEmpty());
            EXPECT_EQ(engine.updateUntil(0.01f, 1.0f, [&] { return engine.core->GetDataLoadState(data) != kDataWaiting; }) >= 0,
                      true);
            ASSERT_EQ(engine.core->GetDataLoadState(data), kDataReady);
            // One megabyte is ample: 0.3 s of 16-bit stereo at 44100 Hz is 13230 frames, or 52920
            // bytes. The buffer is then cut to the bytes decoded, so the comparison below also
            // covers the length.
            std::vector<uint8_t> pcm(1 << 20);
            AudioFormat format;
            const int32_t bytes = engine.core->DecodeAll(data, pcm.data(), int32_t(pcm.size()), &format);
            ASSERT_GT(bytes, 0);
            EXPECT_EQ(format.channels, 2);
            pcm.resize(size_t(bytes));
            decoded.push_back(pcm);
        }
        // Modes are compared only within one file, since Vorbis and Musepack are lossy and their
        // samples differ from those of the WAV file.
        for (size_t i = 1; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], decoded[0]) << "mode " << i;
    }
    // Missing files give empty handles in every synchronous mode.
    for (int flags : {0, 1, 2}) EXPECT_TRUE(LoadSound(dir.file("none.wav").c_str(), kDecoderWav, flags, 0).IsEmpty());
    // Released handles let the pre-update step destroy their objects.
    engine.updateUntil(0.01f, 0.05f, [] { return false; });
    SonraCounters counters;
    engine.core->GetCounters(&counters);
    EXPECT_EQ(counters.data, 0);
}

// --- the driver and interruptions -------------------------------------------------------------

TEST(SonraDriver, NoDeviceGivesNullVoicesAndRetriesEachSecondUpToFiveFailures) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        SonraOutputDriverSDL driver;
        driver.Init();
        EXPECT_FALSE(driver.IsUnitReady());
        EXPECT_EQ(driver.CreateVoice(VoiceFormat{}, nullptr), nullptr);
        EXPECT_EQ(driver.GetSetUpAttempts(), 1);
        // Time adds up over the calls: 0.6 s is too little, and 1.2 s brings the second attempt.
        driver.Update(0.6f);
        EXPECT_EQ(driver.GetSetUpAttempts(), 1);   // not a second yet
        driver.Update(0.6f);
        EXPECT_EQ(driver.GetSetUpAttempts(), 2);
        EXPECT_EQ(driver.GetFailures(), 1);
        // Ten steps of over a second would allow ten retries, but they stop at five failures.
        // Init's own attempt is not counted as a failure, so five failures stand beside six
        // attempts.
        for (int second = 0; second < 10; ++second) driver.Update(1.01f);
        EXPECT_EQ(driver.GetFailures(), 5);
        EXPECT_EQ(driver.GetSetUpAttempts(), 6);
        // Filled with 99 so that the zeroes can only come from FillBuffer: without a device it
        // must still write silence for all 32 stereo frames, which are 64 samples.
        std::vector<int16_t> out(64, 99);
        driver.FillBuffer(out.data(), 32);
        EXPECT_EQ(out, std::vector<int16_t>(64, 0));
    }
    // The environment belongs to the whole process, so a working driver is put back for the tests
    // that follow, once the failing driver object is gone.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(SonraDriver, TwoSuspendsNeedTwoResumes) {
    Engine engine;
    SonraOutputDriverSDL* driver = engine.driver();
    ASSERT_TRUE(driver->IsRunning());
    engine.facade->SuspendEngine();
    engine.facade->SuspendEngine();
    EXPECT_TRUE(engine.facade->IsSuspended());
    EXPECT_FALSE(driver->IsRunning());
    engine.facade->ResumeEngine();
    EXPECT_TRUE(engine.facade->IsSuspended());
    EXPECT_FALSE(driver->IsRunning());
    engine.facade->ResumeEngine();
    EXPECT_FALSE(engine.facade->IsSuspended());
    EXPECT_TRUE(driver->IsRunning());
    engine.facade->ResumeEngine();   // one too many changes nothing
    EXPECT_FALSE(engine.facade->IsSuspended());
}

TEST(SonraDriver, AnInterruptionEndsInOneOfThreeWays) {
    enum Ending { kNoResume, kResumeDuring, kTwoBeginsOneResume };
    for (Ending ending : {kNoResume, kResumeDuring, kTwoBeginsOneResume}) {
        SCOPED_TRACE(ending);
        Engine engine;
        SonraOutputDriverSDL* driver = engine.driver();
        engine.core->Update(0.0f);   // (the stopped thread may have left a time step of its own)
        engine.core->InterruptionListener(1);
        // The single ResumeEngine below comes while both interruptions are on and must be
        // remembered until the last one ends; the first end leaves one open and the output
        // stopped.
        if (ending == kTwoBeginsOneResume) engine.core->InterruptionListener(1);
        EXPECT_FALSE(driver->IsRunning());
        EXPECT_TRUE(engine.core->IsInterrupted());
        // Passes meanwhile wait for the interruption: no update runs.
        engine.core->Update(0.05f);
        // Still the 0 from the pass before the interruption; had this pass run, it would read
        // 0.05.
        EXPECT_EQ(engine.core->GetLastUpdateDt(), 0.0f);
        if (ending != kNoResume) engine.facade->ResumeEngine();
        engine.core->InterruptionListener(0);
        if (ending == kTwoBeginsOneResume) {
            EXPECT_FALSE(driver->IsRunning());   // one interruption is still on
            engine.core->InterruptionListener(0);
        }
        if (ending == kNoResume) {
            // Not at once: the recovery step restarts the output about a second later.
            EXPECT_FALSE(driver->IsRunning());
            const float took = engine.updateUntil(0.05f, 3.0f, [&] { return driver->IsRunning(); });
            EXPECT_GE(took, 0.9f);
            EXPECT_LE(took, 1.6f);
            EXPECT_EQ(engine.core->GetInterruptionCount(), 0);
            EXPECT_EQ(engine.core->GetMasterGainValue(), 1.0f);   // emitters kept as they were
        } else {
            EXPECT_TRUE(driver->IsRunning());
            EXPECT_EQ(engine.core->GetInterruptionCount(), 0);
            // The game fades back in from silence over half a second.
            EXPECT_EQ(engine.core->GetMasterGainValue(), 0.0f);
            engine.core->Update(0.05f);
            engine.core->Update(0.05f);
            engine.core->Update(0.05f);
            // Three steps of 0.05 s are 0.15 s of the half-second fade, hence 0.3.
            EXPECT_NEAR(engine.core->GetMasterGainValue(), 0.3f, 0.02f);
            engine.updateUntil(0.05f, 0.5f, [] { return false; });
            EXPECT_EQ(engine.core->GetMasterGainValue(), 1.0f);
        }
        // Passes run again.
        engine.core->Update(0.02f);
        EXPECT_FLOAT_EQ(engine.core->GetLastUpdateDt(), 0.02f);
    }
}

// --- the player's own music ---------------------------------------------------------------------

namespace {

// Plays the part of the device's music player: it keeps the state, counts or records the calls the
// tests check, and reports each change through the callback on the calling thread, before Play,
// Pause or Stop returns.
class ScriptedLibrary : public SonraUserMusic {
public:
    bool HasPlayer() const override { return true; }
    void Play() override { Change(kPlayerPlaying); }
    void Pause() override {
        ++pauses;
        Change(kPlayerPaused);
    }
    void Stop() override { Change(kPlayerStopped); }
    void SetRepeatMode(int mode) override { repeat = mode; }
    int32_t PlaybackState() const override { return state; }
    int32_t FetchPlaylists() override {
        ++fetches;
        return 2;
    }
    const char* PlaylistName(int32_t i) const override { return i == 0 ? "Road" : "Night"; }
    void QueuePlaylist(int32_t i) override { queued.push_back("playlist " + std::to_string(i)); }
    void QueueAllSongs() override { queued.push_back("all songs"); }
    void SetStateCallback(StateCallback c, void* u) override {
        callback = c;
        user = u;
    }
    // The player's notification of a new state.
    void Change(int32_t s) {
        state = s;
        if (callback) callback(user, s);
    }

    int32_t state = kPlayerStopped;
    int pauses = 0, fetches = 0, repeat = -1;
    std::vector<std::string> queued;
    StateCallback callback = nullptr;
    void* user = nullptr;
};

std::vector<int> g_musicCodes;

struct MusicEngine {
    ScriptedLibrary library;
    std::unique_ptr<Engine> engine;
    MusicEngine() {
        // The library must be in place before the engine is made, so that the engine works with it
        // and not with the platform's own.
        SonraUserMusic::SetInstanceForTest(&library);
        engine = std::make_unique<Engine>();
        g_musicCodes.clear();
        engine->facade->SetUserMusicStateCallback([](int code) { g_musicCodes.push_back(code); });
        engine->facade->SetUserMusicSilencedGroups(0x6);   // groups 1 and 2 are the game's music
    }
    ~MusicEngine() {
        // The constructor's order reversed: the engine is destroyed while the library it works
        // with is still set, and only then is the library withdrawn.
        engine.reset();
        SonraUserMusic::SetInstanceForTest(nullptr);
    }
};

} // namespace

TEST(SonraUserMusic, ThePlayersMusicDucksTheGamesMusicGroups) {
    MusicEngine m;
    SonraEngineInternalSDL* core = m.engine->core;
    m.library.Play();
    // The state is answered at once, but the callback and the ducking are checked only after the
    // next Update. The codes in these tests are 0 for playing, 1 for paused, 2 for stopped and 3
    // without a player.
    EXPECT_EQ(m.engine->facade->GetUserMusicState(), 0);
    core->Update(0.01f);
    EXPECT_EQ(g_musicCodes, std::vector<int>{0});
    EXPECT_EQ(core->GetGroupGain(1), 0.0f);
    EXPECT_EQ(core->GetGroupGain(2), 0.0f);
    EXPECT_EQ(core->GetGroupGain(0), 1.0f);
    m.engine->updateUntil(0.05f, 0.3f, [] { return false; });
    // GetGroupGain gives the target, already 0, while the effective gain is still on its way:
    // about 0.3 s into a half-second fade it is near 0.4. After 0.3 s more it has arrived.
    EXPECT_GT(core->GetEffectiveGroupGain(1), 0.1f);   // fading over half a second
    m.engine->updateUntil(0.05f, 0.3f, [] { return false; });
    EXPECT_EQ(core->GetEffectiveGroupGain(1), 0.0f);
    EXPECT_EQ(core->GetEffectiveGroupGain(0), 1.0f);

    m.library.Stop();
    EXPECT_EQ(m.engine->facade->GetUserMusicState(), 2);
    core->Update(0.01f);
    EXPECT_EQ(g_musicCodes, (std::vector<int>{0, 2}));
    EXPECT_EQ(core->GetGroupGain(1), 1.0f);
    EXPECT_EQ(core->GetGroupGain(2), 1.0f);
}

TEST(SonraUserMusic, RaisingAMusicGroupPausesThePlayersMusic) {
    MusicEngine m;
    SonraEngineInternalSDL* core = m.engine->core;
    m.library.Play();
    core->Update(0.01f);
    ASSERT_TRUE(core->IsMusicDucked());
    // Another group, or a music group going down, leaves the player alone.
    m.engine->facade->SetGroupGain(0x1, 0.7f, 0.0f);
    m.engine->facade->SetGroupGain(0x2, 0.0f, 0.0f);
    EXPECT_EQ(m.library.pauses, 0);
    // Raising group 1 (mask 0x2) above zero pauses the player at once, yet the duck is lifted only
    // by the next Update. The 0.8 is kept meanwhile and comes back in place of the gain from
    // before the ducking.
    m.engine->facade->SetGroupGain(0x2, 0.8f, 0.0f);
    EXPECT_EQ(m.library.pauses, 1);
    EXPECT_EQ(m.engine->facade->GetUserMusicState(), 1);
    EXPECT_EQ(core->GetGroupGain(1), 0.0f);   // stays silent while ducked
    core->Update(0.01f);
    EXPECT_FALSE(core->IsMusicDucked());
    EXPECT_FLOAT_EQ(core->GetGroupGain(1), 0.8f);   // back at the gain asked for meanwhile
    EXPECT_FLOAT_EQ(core->GetGroupGain(0), 0.7f);
}

TEST(SonraUserMusic, PlaylistsAreQueuedOnlyOnceCounted) {
    MusicEngine m;
    SonraEngine* facade = m.engine->facade;
    facade->SelectUserPlaylist(-1);
    facade->SelectUserPlaylist(0);
    EXPECT_TRUE(m.library.queued.empty());
    EXPECT_STREQ(facade->GetUserPlaylistName(0), "");
    // The first count fetches the list and makes names and selections work; the second is answered
    // from the cache, so fetches stays at 1.
    EXPECT_EQ(facade->GetUserPlaylistCount(), 2);
    EXPECT_EQ(facade->GetUserPlaylistCount(), 2);
    EXPECT_EQ(m.library.fetches, 1);
    EXPECT_STREQ(facade->GetUserPlaylistName(1), "Night");
    EXPECT_STREQ(facade->GetUserPlaylistName(2), "");
    // With two playlists, -1 queues all songs, 1 is the last valid index and 2 is passed over,
    // which leaves two entries queued.
    facade->SelectUserPlaylist(-1);
    facade->SelectUserPlaylist(1);
    facade->SelectUserPlaylist(2);
    EXPECT_EQ(m.library.queued, (std::vector<std::string>{"all songs", "playlist 1"}));
    facade->SetUserMusicRepeatMode(3);
    facade->SetUserMusicRepeatMode(4);
    EXPECT_EQ(m.library.repeat, 3);
    // A suspend drops the cached playlists: the next count fetches them again.
    facade->SuspendEngine();
    facade->ResumeEngine();
    facade->GetUserPlaylistCount();
    EXPECT_EQ(m.library.fetches, 2);
}

TEST(SonraUserMusic, ThisPlatformHasNoPlayer) {
    Engine engine;
    EXPECT_EQ(engine.facade->GetUserPlaylistCount(), 0);
    EXPECT_STREQ(engine.facade->GetUserPlaylistName(0), "");
    EXPECT_EQ(engine.facade->GetUserMusicState(), 3);
    engine.facade->SelectUserPlaylist(-1);
    engine.facade->PlayUserMusic();
    EXPECT_EQ(engine.facade->GetUserMusicState(), 3);
}

// --- TrimQueue ----------------------------------------------------------------------------------

TEST(SonraVoiceQueue, TrimQueueKeepsTheWindowAndDropsFromTheNewestEnd) {
    // At 512 frames a mixer period and pitch 1 the voice keeps 1545 frames (3090 bytes).
    struct Case {
        const char* name;
        std::vector<int> buffers;   // frames of each queued mono buffer
        // The most bytes TrimQueue may drop; 0 drops nothing. The window is a bound too: with four
        // buffers of 4000 bytes and a limit of 100000, only 16000 - 3090 = 12910 bytes go.
        int limit;
        // The first counts only buffers dropped whole, while the bytes include the part cut from
        // the next one. A limit of 5000 frees the newest buffer of 4000 bytes and cuts 1000 from
        // the one before it, which gives 1 and 5000.
        int droppedBuffers, droppedBytes;
    } cases[] = {
        {"no limit drops nothing", {2000, 2000}, 0, 0, 0},
        {"everything within the window drops nothing", {1000, 500}, 100000, 0, 0},
        {"a large limit keeps only the window", {2000, 2000, 2000, 2000}, 100000, 3, 12000 + 910},
        {"a limit cuts the newest buffers", {2000, 2000, 2000, 2000}, 5000, 1, 5000},
        {"a buffer cut to nothing is freed", {2000, 2000, 2000, 2000}, 4000, 1, 4000},
        {"the window reaches into the second buffer", {1000, 2000, 2000}, 100000, 1, 4000 + 4000 - (3090 - 2000)},
    };
    std::vector<int16_t> pcm(2000, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sonra::SonraPullDriver driver;
        driver.Init();
        // The integer division gives 262, the mixer period on which the 1545-frame window of the
        // cases rests.
        Mixer().period.store(16384 * 512 / 32000);
        const int32_t count = 4;
        SonraVoice* voice = driver.CreateVoice(VoiceFormat{1, 32000, 16, 0}, &count);
        int total = 0;
        for (int frames : c.buffers) {
            voice->QueueBuffer(pcm.data(), frames * 2);
            total += frames * 2;
        }
        int32_t buffers = -1, bytes = -1;
        voice->TrimQueue(c.limit, &buffers, &bytes);
        EXPECT_EQ(buffers, c.droppedBuffers);
        EXPECT_EQ(bytes, c.droppedBytes);
        // The voice is made for four buffers. A queue filled with four has room again only if a
        // whole buffer was freed; shortening one frees no place.
        EXPECT_EQ(voice->NeedsData(), c.droppedBuffers > 0 || c.buffers.size() < 4);
        // What is left plays to its end.
        voice->Play();
        std::vector<int16_t> out(2 * 4096);
        // Four fills make 16384 frames, well above the 6000 frames (12000 bytes) that the fullest
        // case leaves, so each voice runs dry and the played bytes are all that was kept.
        for (int i = 0; i < 4; ++i) driver.FillBuffer(out.data(), 4096);
        EXPECT_EQ(voice->GetPlayedBytes(), total - c.droppedBytes);
    }
}

// --- interruptions and emitters -------------------------------------------------------------------

TEST(SonraDriver, AnInterruptionResumedDuringItKeepsLoopsAndStopsOneShots) {
    kztest::TempDir dir;
    const std::string wav = dir.file("long.wav");
    // Five seconds is longer than the three the recovery may take, so a one-shot found done was
    // ended by the interruption and not by reaching its end.
    ASSERT_TRUE(soxWrite(wav, 32000, 1, "signed-integer", 16, 5.0));
    for (bool resumeDuring : {true, false}) {
        SCOPED_TRACE(resumeDuring ? "a resume during it" : "the recovery step");
        Engine engine;
        DataHandle data = LoadSound(wav.c_str(), kDecoderWav, 1, 0);
        EmitterHandle loop = engine.facade->CreateEmitterSync(data, 0), once = engine.facade->CreateEmitterSync(data, 0);
        engine.facade->Play(loop, true, 0.0f);
        engine.facade->Play(once, false, 0.0f);
        engine.pass(0.01f);
        ASSERT_EQ(engine.facade->GetState(loop), 1);
        ASSERT_EQ(engine.facade->GetState(once), 1);
        engine.core->InterruptionListener(1);
        // A resume during the interruption makes its end restart the output, finish the one-shot
        // and bring the loop back from silence. Without it the recovery step leaves both emitters
        // in state 1, and the one-shot at full gain.
        if (resumeDuring) engine.facade->ResumeEngine();
        engine.core->InterruptionListener(0);
        if (resumeDuring) {
            EXPECT_TRUE(engine.facade->IsPlaying(loop));
            EXPECT_TRUE(engine.facade->IsDone(once));
            EXPECT_EQ(engine.facade->GetState(once), 4);
            EXPECT_EQ(engine.facade->GetGain(loop), 0.0f);   // from silence with the master fade
            // The step of 0.25 s counts as 0.1 s, a fifth of the half-second fade, hence 0.2 below
            // and not 0.5.
            engine.pass(0.25f);   // a tenth of a second at most
            EXPECT_NEAR(engine.facade->GetGain(loop), 0.2f, 0.01f);
        } else {
            EXPECT_GE(engine.updateUntil(0.05f, 3.0f, [&] { return engine.driver()->IsRunning(); }), 0.9f);
            EXPECT_EQ(engine.facade->GetState(loop), 1);
            EXPECT_EQ(engine.facade->GetState(once), 1);
            EXPECT_EQ(engine.facade->GetGain(once), 1.0f);
        }
    }
}
