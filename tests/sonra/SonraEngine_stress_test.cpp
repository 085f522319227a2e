// The engine's threads at once: the game thread plays, pauses and stops voices and changes
// groups and the listener while SDL's callback mixes, the update thread runs its passes and the
// main thread begins and ends interruptions and suspends the engine.
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace sonra;

namespace {
constexpr auto kRunTime = std::chrono::milliseconds(1500);
}

TEST(SonraEngineStress, VoicesGroupsAndInterruptionsWhileTheDeviceMixesAndTheThreadUpdates) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SonraEngine* facade = SonraEngine::GetInstance();
    facade->Initialize();
    auto* core = static_cast<SonraEngineInternalSDL*>(SonraEngineInternal::GetInstance());
    SonraOutputDriver* driver = core->GetDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->IsUnitReady());

    std::vector<int16_t> tone(32000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 0.05));
    std::atomic<bool> stop{false};
    std::atomic<long> gameOps{0}, mainOps{0};

    std::thread game([&] {
        std::vector<SonraVoice*> voices;
        for (int round = 0; !stop.load(); ++round) {
            const int32_t buffers = 3;
            const VoiceFormat format{1 + round % 2, round % 3 ? 32000 : 22050, 16, 0};
            if (SonraVoice* v = driver->CreateVoice(format, &buffers)) voices.push_back(v);
            for (SonraVoice* v : voices) {
                while (v->NeedsData()) v->QueueBuffer(tone.data(), 4000);
                switch ((round + v->GetId()) % 5) {
                case 0: v->Play(); break;
                case 1: v->Pause(); break;
                case 2: v->SetPitch(0.5f + float(round % 7) * 0.25f); break;
                case 3: {
                    const float position[3] = {float(round % 11), 0.0f, -3.0f};
                    v->SetParam(kVoicePosition, position);
                    v->SetGain(float(round % 4) / 3.0f);
                    break;
                }
                default: v->Stop(); break;
                }
                v->Update(0.016f);
                int32_t dropped = 0, bytes = 0;
                v->TrimQueue(1000, &dropped, &bytes);
            }
            if (voices.size() > 12) {
                driver->DestroyVoice(voices.front());
                voices.erase(voices.begin());
            }
            facade->SetGroupGain(1u << (round % 32), float(round % 3) / 2.0f, 0.01f);
            facade->SetListenerPosition(float(round % 5), 0.0f, 0.0f);
            facade->SetDistanceModel(kParamDistanceModel, round % 7);
            facade->GetGroupGain(round % 32);
            ++gameOps;
        }
        for (SonraVoice* v : voices) driver->DestroyVoice(v);
    });
    std::thread mainThread([&] {
        for (int round = 0; !stop.load(); ++round) {
            if (round % 3 == 0) {
                facade->SuspendEngine();
                facade->ResumeEngine();
            } else {
                core->InterruptionListener(1);
                if (round % 2) facade->ResumeEngine();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                core->InterruptionListener(0);
            }
            facade->IsSuspended();
            ++mainOps;
        }
    });
    std::this_thread::sleep_for(kRunTime);
    stop.store(true);
    game.join();
    mainThread.join();
    EXPECT_GT(gameOps.load(), 10);
    EXPECT_GT(mainOps.load(), 10);
    // Whatever the interruptions left, the recovery step brings the output back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core->GetInterruptionCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(core->GetInterruptionCount(), 0);
    SonraEngine::DestroyInstance();
}

TEST(SonraEngineStress, ReadersShareThePollingLockAndWritersExcludeEveryone) {
    SonraRWLock lock;
    int value = 0;          // written only under the writer lock
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if ((i + t) % 4 == 0) {
                    lock.WriteLock();
                    if (inside.fetch_add(1) != 0) overlap.store(true);
                    ++value;
                    inside.fetch_sub(1);
                    lock.WriteUnlock();
                } else {
                    lock.ReadLock();
                    const int seen = value;
                    (void)seen;
                    if (inside.load() != 0) overlap.store(true);
                    lock.ReadUnlock();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(value, 200);
    EXPECT_EQ(lock.Readers(), 0);
    EXPECT_FALSE(lock.HasWriter());
}
