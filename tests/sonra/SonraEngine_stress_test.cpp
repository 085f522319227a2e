// The engine's threads at once: the game thread plays, pauses and stops voices and changes
// groups and the listener while SDL's callback mixes, the update thread runs its passes and the
// main thread begins and ends interruptions and suspends the engine.
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace sonra;

namespace {
constexpr auto kRunTime = std::chrono::milliseconds(1500);
}

TEST(SonraEngineStress, VoicesGroupsAndInterruptionsWhileTheDeviceMixesAndTheThreadUpdates) {
    // The last argument 0 keeps a driver already chosen in the environment, so a run can use
    // another one. It must be set before Initialize, which brings the output up.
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
            // The two remainders repeat every six rounds and give four formats: round 0 is mono at
            // 22050 Hz, round 1 stereo at 32000, round 2 mono at 32000, round 3 stereo at 22050.
            // Voices of different shapes are thus mixed side by side.
            const VoiceFormat format{1 + round % 2, round % 3 ? 32000 : 22050, 16, 0};
            if (SonraVoice* v = driver->CreateVoice(format, &buffers)) voices.push_back(v);
            for (SonraVoice* v : voices) {
                while (v->NeedsData()) v->QueueBuffer(tone.data(), 4000);
                // Adding the id gives voices different operations in one round and moves each
                // voice on to the next case every round: id 3 sets its pitch in round 4 (7 % 5 =
                // 2) and its position and gain in round 5.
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
            // At most one voice is made a round, so destroying the oldest above twelve bounds the
            // list. This stays outside the loop over voices because erase would invalidate that
            // loop's iterators.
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
            // Rounds divisible by 3 suspend and resume. The others begin and end an interruption,
            // with a resume during it on odd rounds (1, 5, 7) and without one on even rounds (2,
            // 4, 8). Begins and ends are paired, so this thread leaves no interruption open.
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
    // An interruption that ended without a resume is left to the update thread's recovery step,
    // which takes about a second in the driver tests, so the count is polled rather than checked
    // once. The ten seconds only bound a failing run.
    while (core->GetInterruptionCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(core->GetInterruptionCount(), 0);
    SonraEngine::DestroyInstance();
}

namespace {
std::atomic<long> g_callbacks{0};
// Calls 3, 6 and 9 start the emitter again if they carry code 4; the others only count. The
// callback thus keeps calling into the engine without answering each code 4 with a new start.
void CountAndPlay(const EmitterHandle& emitter, void*, int32_t code) {
    ++g_callbacks;
    // From the update thread, with no engine lock held: the engine may be called.
    if (code == 4 && g_callbacks % 3 == 0) SonraEngine::GetInstance()->Play(emitter, false, 0.01f);
}
} // namespace

TEST(SonraEngineStress, HandlesFromTwoGameThreadsWhileTheThreadUpdatesAndTheDeviceMixes) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    kztest::TempDir dir;
    const std::string wav = dir.file("tone.wav");
    // A tone of 0.15 s can end many times within the run, so one-shots keep reaching their end and
    // the callback gets work. The sox program is needed: if it fails, the test stops here.
    ASSERT_EQ(kztest::run("sox -n -r 22050 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(wav) +
                          " synth 0.15 sine 300 2>/dev/null"),
              0);
    SonraEngine* facade = SonraEngine::GetInstance();
    facade->Initialize();
    ASSERT_NE(facade->GetUpdateThread(), nullptr);
    DataHandle streamed = LoadSound(wav.c_str(), kDecoderWav, 0, 1);
    DataHandle memory = LoadSound(wav.c_str(), kDecoderWav, 1, 2);
    ASSERT_FALSE(streamed.IsEmpty());
    ASSERT_FALSE(memory.IsEmpty());
    facade->SetBankParameters(0, -100, 6, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> ops[2] = {{0}, {0}};
    g_callbacks = 0;
    auto game = [&](int who) {
        std::vector<EmitterHandle> held;
        for (int round = 0; !stop.load(); ++round) {
            // The data handles are shared by both threads.
            const DataHandle& data = (who + round) % 2 ? memory : streamed;
            // The data and the creating call both follow the round's parity, so one thread sees
            // only two pairings: thread 0 uses CreateEmitter for memory and CreateEmitterSync for
            // streamed, thread 1 the reverse. Together they cover all four.
            EmitterHandle e = round % 2 ? facade->CreateEmitter(data, round % 5) : facade->CreateEmitterSync(data, round % 5);
            facade->SetStateCallback(e, &CountAndPlay, nullptr);
            facade->Play(e, round % 4 == 0, 0.01f * float(round % 3));
            facade->SetPosition(e, float(round % 9), 0.0f, -2.0f);
            held.push_back(e);
            EmitterHandle copy = held[size_t(round) % held.size()];
            switch (round % 6) {
            case 0: facade->Pause(copy, 0.02f); break;
            case 1: facade->Resume(copy, 0.02f); break;
            case 2: facade->Stop(copy, 0.01f); break;
            case 3: facade->SetGain(copy, 0.5f, 0.05f); break;
            case 4: facade->StopGroups(1u << (1 + who), 0.0f); break;
            default: facade->PauseGroups(1u << (1 + who), 0.0f), facade->ResumeGroups(~0u, 0.0f); break;
            }
            EmitterHandle found[4];
            facade->GetEmittersOfData(data, found, 4);
            facade->IsDone(copy), facade->GetState(copy), facade->IsPlaying(copy);
            // At 11 handles one goes, at index 0 to 9, so the newest at index 10 stays. The
            // emitter may still be playing when its handle is dropped.
            if (held.size() > 10) held.erase(held.begin() + round % 10);
            ++ops[who];
            // A game's frame leaves gaps between its calls: the polling locks give writers
            // no precedence, and two threads reading without a pause would starve the update.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread first(game, 0), second(game, 1);
    std::this_thread::sleep_for(kRunTime);
    // On a loaded machine (and under ThreadSanitizer) a thread may have had few turns by then:
    // both go on until each has done some rounds, within a generous bound.
    kztest::waitFor([&] { return ops[0].load() > 10 && ops[1].load() > 10 && g_callbacks.load() > 0; },
                    std::chrono::seconds(60));
    stop.store(true);
    first.join();
    second.join();
    EXPECT_GT(ops[0].load(), 10);
    EXPECT_GT(ops[1].load(), 10);
    EXPECT_GT(g_callbacks.load(), 0);
    // Each thread's held handles went with its thread, but streamed and memory are destroyed after
    // this call, when the engine is gone.
    SonraEngine::DestroyInstance();
    // Handles that outlive the engine let go of nothing.
}

TEST(SonraEngineStress, ReadersShareThePollingLockAndWritersExcludeEveryone) {
    SonraRWLock lock;
    int value = 0;          // written only under the writer lock
    // Counts writers only: readers look at it but never add to it, so readers may overlap each
    // other without being reported.
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread writes on every fourth turn, thread 1 at i = 3, 7 and so on up to
                // 199. That is 50 writes a thread and 200 in all, the value checked at the end; a
                // smaller one would mean that writers overlapped and an increment was lost.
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
