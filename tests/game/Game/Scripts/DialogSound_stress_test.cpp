// Dialogue lines whose sounds are heard through the audio engine: the engine's own update thread
// reports each sound's end while the game thread runs the script manager's frames, and a second
// thread finishes silent lines' sounds at the same time. The ends are queued and reach the lines
// on the game thread only, so every line of both scripts ends.
#include "Game/Scripts/DialogCommands.h"

#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/Audio/SoundManager.h"

#include "TestSupport.h"
#include "sonra/SonraEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

Script* AddLines(const char* name, const char* sound, int32_t lines) {
    auto script = std::make_unique<Script>(lines, kStoryScript);
    for (int32_t i = 0; i < lines; ++i) {
        auto* line = new Dialog(script.get());
        line->id = Dialog::kId;
        line->sound.Assign(sound, std::strlen(sound));
        line->animation = line->endAnimation = -1;
        line->textId = -1;
        script->AddCommand(line);
    }
    return ScriptManager::GetInstance()->AddScript(std::move(script), name);
}

} // namespace

TEST(DialogSoundStress, SoundEndsFromOtherThreadsReachTheLinesOnTheGameThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("sox -n -r 32000 -c 1 -b 16 -e signed-integer -t wavpcm " + kztest::shellQuote(dir.file("heard.wav")) +
                          " synth 0.05 sine 440 vol 0.5 2>/dev/null"),
              0);
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    const bool wasStarted = audio->IsInitialized();
    audio->Initialize();   // with its own update thread
    SoundManager* sound = SoundManager::GetInstance();
    sound->ResetEmitters();
    sound->SetSoundFolder(dir.path() + "/");
    sound->SetSilentSound("silent", true);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->Clear();
    constexpr int32_t kLines = 12;
    Script* heard = AddLines("Heard", "heard", kLines);
    Script* silent = AddLines("Silent", "silent", kLines);
    heard->Start();

    // The silent lines' sounds end on this thread, whichever line is current.
    std::atomic<bool> done{false};
    std::atomic<long> finished{0};
    std::thread other([&] {
        while (!done.load()) {
            finished.fetch_add(sound->FinishEmitters("silent"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool silentStarted = false;
    // Frames in which a heard line waited for its sound: its end came from the engine's thread.
    int32_t heardWaits = 0;
    while ((heard->finishCount == 0 || silent->finishCount == 0) && std::chrono::steady_clock::now() < limit) {
        scripts->Update(10);
        if (heard->state == kScriptRunning && heard->current >= 0 && heard->current < kLines)
            heardWaits += static_cast<Dialog*>(heard->GetCommandAt(heard->current))->soundDone == 0;
        if (!silentStarted && heard->current >= kLines / 2) {
            silent->Start();
            silentStarted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    other.join();
    EXPECT_EQ(heard->finishCount, 1) << "line " << heard->current;
    EXPECT_EQ(silent->finishCount, 1) << "line " << silent->current;
    // Lines of the two scripts stop each other (a new line stops the current one, and a stopped
    // silent sound reports its end at once), so how many ends came from this thread depends on
    // the interleaving; some did.
    EXPECT_GT(finished.load(), 0);
    EXPECT_GT(heardWaits, 0);

    scripts->Clear();
    sound->ResetEmitters();
    sound->SetSoundFolder("./_packRes/");
    sonra::SonraEngine::DestroyInstance();
    if (wasStarted) sonra::SonraEngine::GetInstance()->Initialize();
}
