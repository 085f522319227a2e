// The engine-sound controller updating on the game thread while a second thread copies,
// queries and drops handles of the same emitters (as a debugger page or the sound manager
// would), and the audio engine's update thread runs its passes: the handles' counts are kept
// under the engine's lock, so no emitter dies while a handle names it and none is left over.
#include "Game/Varkon/Vehicle/EngineSoundController.h"

#include "TestSupport.h"
#include "sonra/SonraEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

TEST(EngineSoundStress, HandlesCopiedAndDroppedOnAnotherThreadWhileTheControllerUpdates) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    kztest::TempDir dir;
    const std::string wav = dir.file("loop.wav");
    ASSERT_EQ(kztest::run("sox -n -r 32000 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(wav) +
                          " synth 0.3 sine 440 vol 0.5 2>/dev/null"),
              0);
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    const bool wasStarted = audio->IsInitialized();
    audio->Initialize();   // with its own update thread
    {
        sonra::DataHandle data = sonra::LoadSound(wav.c_str(), sonra::kDecoderWav, 1, 0);
        ASSERT_FALSE(data.IsEmpty());
        EngineSoundConfig config;
        config.minRpm = 500;
        config.maxRpm = 6000;
        config.margin = 100;
        config.pitchRamp = 0.05f;
        for (EngineSoundBankConfig* b : {&config.onBank, &config.offBank}) {
            b->layerCount = 3;
            const int32_t lo[3] = {500, 2000, 3500}, hi[3] = {2500, 4000, 6000};
            for (int i = 0; i < 3; ++i) {
                b->data[i] = data;
                b->reference[i] = 1000 * (i + 1);
                b->lower[i] = lo[i];
                b->upper[i] = hi[i];
            }
        }
        EngineSoundController controller;
        controller.Setup(config);
        // The handles the other thread starts from; the controller drops its own on every bank
        // switch and makes new ones.
        std::vector<sonra::EmitterHandle> seen;
        for (int i = 0; i < 3; ++i) seen.push_back(controller.OffBank().emitters[i]);
        std::atomic<bool> done{false};
        std::atomic<long> queries{0};
        std::thread other([&] {
            std::vector<sonra::EmitterHandle> mine = seen;
            while (!done.load()) {
                for (size_t i = 0; i < mine.size(); ++i) {
                    sonra::EmitterHandle copy = mine[i];
                    if (audio->IsValid(copy)) audio->GetGain(copy);
                    audio->IsPlaying(copy);
                    sonra::EmitterHandle again(copy);
                    copy.Reset();
                    mine[i] = again;
                    ++queries;
                }
                if (queries.load() % 64 == 0) {
                    mine.clear();   // lets go of every one for a while
                    std::this_thread::yield();
                    mine = seen;
                }
            }
        });
        for (int frame = 0; frame < 3000; ++frame) {
            EngineSoundInput in;
            in.m_state = 2;
            in.m_rpm = 500 + (frame * 37) % 5500;
            in.m_load = (frame / 50) % 2;
            in.m_gear = 1 + (frame / 120) % 4;
            controller.Update(in);
            if (frame % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EngineSoundInput off;
        controller.Update(off);
        done = true;
        other.join();
        EXPECT_GT(queries.load(), 0);
        seen.clear();
        controller.StopAll(true);
    }
    // Every emitter ends once nobody names it.
    sonra::SonraCounters counters;
    for (int i = 0; i < 500; ++i) {
        audio->GetCounters(&counters);
        if (counters.emitters == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(counters.emitters, 0);
    sonra::SonraEngine::DestroyInstance();
    if (wasStarted) sonra::SonraEngine::GetInstance()->Initialize();
}
