// The radio selector heard: the sound manager over five stations whose songs are tones of their
// own pitch (sox), the engine's output mixed block by block as the sound manager's tests do, and
// the HUD's selector tapped by a finger on the test sheet. What plays is the station the
// selector shows; its power button silences the stream and brings the same station back.
#include "Game/HUD/RadioSelector.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "IO/Audio/SoundManager.h"
#include "HudKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../AudioKit.h"
#include "TestSupport.h"
#include "quarra/core/Randomizer.h"
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"
#include "sonra/platform/SonraOutputDriverSDL.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace radioheard {

// Station i's songs are a sine of kPitch[i] Hz; the tuning jingle between stations is 2000 Hz
// and the advertisement, which any station may play between its songs, 900 Hz.
constexpr int kPitch[hudtest::kStationCount] = {300, 420, 540, 660, 780};
constexpr int kJingle = 2000;
constexpr int kAdvert = 900;

bool WriteTone(const std::string& path, double seconds, int hz) {
    return kztest::run("sox -R -n -r 22050 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(path) +
                       " synth " + std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5 2>/dev/null") ==
           0;
}

bool WriteTable(const std::string& path, const std::string& json) {
    std::string out;
    const bool ok = gametest::RunTool("table_file.py", "write " + kztest::shellQuote(path) + " -", json, &out);
    if (!ok) ADD_FAILURE() << out;
    return ok;
}

// The game's music group and bank, the jingle loaded, the songs and the advertisement streamed.
std::string Description() {
    std::string sounds = R"({"size": 7, "items": [{"uid": 0, "label": "car_radio_tune", "format": "pcm", "group": 0,
        "bank": 1, "loadingflags": "load to ram"})";
    for (int i = 0; i < hudtest::kStationCount; ++i)
        sounds += R"(, {"uid": )" + std::to_string(i + 1) + R"(, "label": "song_)" + std::to_string(i) +
                  R"(", "format": "pcm", "group": 0, "bank": 1})";
    sounds += R"(, {"uid": 6, "label": "advert", "format": "pcm", "group": 0, "bank": 1})";
    return R"({"sounds": )" + sounds + R"(]},
        "groups": {"size": 1, "items": [{"uid": 0, "name": "MUSIC", "bus": "music", "pos3d": "no"}]},
        "groupmasks": [{"label": "MUSIC", "mask": 17}],
        "banks": {"size": 2, "items": [{"uid": 0, "name": "DEFAULT"}, {"uid": 1, "name": "music", "maxplaybacks": 2}]}})";
}

// The pitch of a stretch of the left channel by its zero crossings.
double Pitch(const std::vector<int16_t>& stereo, size_t firstFrame, size_t frames) {
    int crossings = 0;
    for (size_t i = firstFrame + 1; i < firstFrame + frames && 2 * i < stereo.size(); ++i)
        crossings += (stereo[2 * i - 2] < 0) != (stereo[2 * i] < 0);
    return crossings / 2.0 / (double(frames) / 32000.0);
}

// The song of the station heard in a second from a station's start: from half a second in,
// or, when an advertisement (0.4 s) came first, from a second in.
double StationHeard(const std::vector<int16_t>& stereo) {
    constexpr size_t kStretch = 6400;
    const double first = Pitch(stereo, 16000, kStretch);
    return std::abs(first - kAdvert) < 40.0 ? Pitch(stereo, 32000, kStretch) : first;
}

double Loudness(const std::vector<int16_t>& stereo) {
    double sum = 0.0;
    for (int16_t s : stereo) sum += std::abs(double(s));
    return stereo.empty() ? 0.0 : sum / double(stereo.size());
}

uint32_t g_now = 0;

class RadioHeard : public hudtest::HudTest {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        // The audio engine opens its files from the current folder.
        ASSERT_EQ(chdir(app_.data().c_str()), 0);
        ASSERT_EQ(kztest::run("mkdir -p _packRes"), 0);
        g_now = 100000;
        Application::SetFrameClock([] { return g_now; });
        sound_ = SoundManager::GetInstance();
        sound_->release();
        sound_->ResetEmitters();
        ASSERT_TRUE(engine_.Start());
        audio_ = engine_.audio;
        core_ = engine_.core;
        sound_->SetSoundFolder("./_packRes/");
        quarra::Randomizer::reset();

        ASSERT_TRUE(WriteTone("_packRes/car_radio_tune.wav", 0.3, kJingle));
        std::string stations = "[{\"int\": " + std::to_string(hudtest::kStationCount) + "}";
        for (int i = 0; i < hudtest::kStationCount; ++i) {
            const std::string song = "song_" + std::to_string(i);
            ASSERT_TRUE(WriteTone("_packRes/" + song + ".wav", 3.0, kPitch[i]));
            stations += R"(, {"record": [{"strings": [")" + song + R"("]}, {"strings": [")" + song +
                        R"("]}, {"string": ")" + std::string(hudtest::kStations[i]) + R"("}, {"int": 0}]})";
        }
        ASSERT_TRUE(WriteTable("RadioStation.gmap", stations + "]"));
        ASSERT_TRUE(WriteTone("_packRes/advert.wav", 0.4, kAdvert));
        ASSERT_TRUE(WriteTable("RadioAds.array", R"({"strings": ["advert"]})"));
        std::string out;
        ASSERT_TRUE(gametest::RunTool("sound_pack.py", "_packRes/SONRA_SDD.xml", Description(), &out)) << out;
        sound_->init();
        ASSERT_EQ(sound_->getStationCount(), hudtest::kStationCount);
        sound_->radioEnabled = true;
        radioPreferredOn = 1;

        // The selector takes its stations from the sound manager when the HUD is built.
        HudTest::SetUp();
        hud_->Reset();
        hudtest::g_player.exists = true;
        RadioSelector& radio = Radio();
        // The test sheet's frames lie in a grid: the touch area spans the power button, the
        // handle and the window (frames 161, 163 and 165 side by side in a row).
        radio.SetRect(radio.powerRect.left, radio.powerRect.top, radio.window[2], radio.window[3]);
        radio.panelRect = radio.rect;
        radio.Show();
        TakeStandInCalls();
    }
    void TearDown() override {
        HudTest::TearDown();
        sound_->stopRadio();
        sound_->release();
        sound_->ResetEmitters();
        radioPreferredOn = 1;
        Application::SetFrameClock(nullptr);
        engine_.Stop();
        ASSERT_EQ(chdir(home_.c_str()), 0);
    }

    RadioSelector& Radio() { return *static_cast<RadioSelector*>(hud_->radioSelector); }

    // seconds of frames of 20 ms: the HUD's touches and update, the sound manager's pass and
    // the engine's mix of the block the output driver asks for.
    std::vector<int16_t> Play(double seconds) {
        std::vector<int16_t> mix, block(640 * 2);
        for (double t = 0.0; t < seconds - 1e-4; t += 0.02) {
            fingers_.Frame();
            hud_->Update(20.0);
            Radio().Update(20.0);
            hudtest::g_clockMs += 20;
            g_now += 20;
            sound_->Update(20.0);
            core_->PreUpdate();
            core_->Update(0.02f);
            core_->GetDriver()->sonra::SonraOutputDriver::FillBuffer(block.data(), 640);
            mix.insert(mix.end(), block.begin(), block.end());
        }
        return mix;
    }
    // A finger down and up again a frame later.
    void Tap(int x, int y) {
        fingers_.Down(0, x, y);
        Play(0.02);
        fingers_.Up(0, x, y);
        Play(0.02);
    }
    void TapRight() {
        RadioSelector& radio = Radio();
        Tap(int(radio.window[2]) - 2, int(radio.window[1] + radio.window[3]) / 2);
    }
    void TapPower() { Tap(int(Radio().powerRect.left) + 3, int(Radio().powerRect.top) + 3); }

    gametest::DeviceApplication app_;
    std::string home_;
    SoundManager* sound_ = nullptr;
    sonra::SonraEngine* audio_ = nullptr;
    sonra::SonraEngineInternal* core_ = nullptr;
    gametest::SuspendedAudio engine_;
    hudtest::Fingers fingers_;
};

TEST_F(RadioHeard, ThePlayingStationFollowsTheSelectorAndItsPowerButton) {
    sound_->startRadio(0);
    Radio().SetStation(-1);
    ASSERT_EQ(Radio().currentOption, hudtest::kStationFrame);
    EXPECT_NEAR(StationHeard(Play(1.5)), kPitch[0], 20.0) << "station 0 plays";

    // Each tap on the right half: the tuning jingle, then the next station's song.
    for (int station : {1, 2}) {
        SCOPED_TRACE(station);
        TapRight();
        EXPECT_EQ(Radio().currentOption, hudtest::kStationFrame + station);
        EXPECT_EQ(sound_->GetRadio()->GetCurrentStation(), station);
        const std::vector<int16_t> heard = Play(1.5);
        EXPECT_NEAR(Pitch(heard, 640, 3200), kJingle, 100.0) << "the jingle";
        EXPECT_NEAR(StationHeard(heard), kPitch[station], 20.0) << "the station the selector shows";
    }

    // The power button: silence, and no swipe changes the station meanwhile.
    TapPower();
    ASSERT_TRUE(Radio().IsRadioOff());
    Play(0.5);
    EXPECT_LT(Loudness(Play(0.3)), 1.0) << "switched off";
    TapRight();
    EXPECT_EQ(sound_->GetRadio()->GetCurrentStation(), 2);
    EXPECT_LT(Loudness(Play(0.3)), 1.0);

    // On again: the station it was on.
    TapPower();
    ASSERT_FALSE(Radio().IsRadioOff());
    const std::vector<int16_t> back = Play(1.5);
    EXPECT_GT(Loudness(back), 500.0);
    EXPECT_NEAR(StationHeard(back), kPitch[2], 20.0);
}

} // namespace radioheard
