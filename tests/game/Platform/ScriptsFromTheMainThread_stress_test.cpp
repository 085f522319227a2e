// The in-game menu's script started from the main thread (a push notification, inside the frame
// lock) while the update thread steps the same scripts every frame: each start runs whole under
// the lock, the script goes on in the next frames, and nothing races.
#include "GameTestKit.h"
#include "PlatformDoubles.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Platform/PushNotifications.h"
#include "StateMachine/StateMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

using gametest::GameRig;
using gametest::KindState;

namespace {

// Done on every second update.
class EveryOther : public ScriptCommandOf<StoryWaitParams> {
public:
    explicit EveryOther(Script* owner) : ScriptCommandOf(owner) { id = kId; }
    int32_t Update(int32_t) override { return ++updates % 2 == 0 ? 1 : 0; }
    int32_t updates = 0;
};

Script* AddScript(const char* name, int32_t commands) {
    auto script = std::make_unique<Script>(commands, kStoryScript);
    for (int32_t i = 0; i < commands; ++i) script->AddCommand(new EveryOther(script.get()));
    return ScriptManager::GetInstance()->AddScript(std::move(script), name);
}

PushPayload Push() {
    PushPayload aps;
    aps.Set("alert", "news");
    PushPayload push;
    push.Set("aps", aps).Set("type", "news");
    return push;
}

} // namespace

TEST(ScriptsFromTheMainThreadStress, TheMenuScriptStartsUnderTheFrameLockWhileFramesStepIt) {
    constexpr int kPushes = 150;
    platformtest::ScriptedAlerts alerts;
    ScriptManager::GetInstance()->Clear();
    Script* menu = AddScript("OpenInGameMenu", 3);
    Script* story = AddScript("Story", 1000);
    story->Start();
    StateMachine::GetInstance()->Clear();
    StateMachine::GetInstance()->SwitchState(new KindState(GS3DStuffRtti()));

    GameRig rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    kzftest::RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    rig.delegate.setMainLoopState(GameDelegate::kStateRunning);
    std::atomic<int> frames{0};
    app->onUpdate = [&] {
        // The game's frame: every running story script steps.
        ScriptManager* scripts = ScriptManager::GetInstance();
        for (int32_t i = 0; i < scripts->GetScriptCount(kStoryScript); ++i)
            if (Script* s = scripts->GetScript(i, kStoryScript); s->state == kScriptRunning) s->Update(16);
        frames.fetch_add(1);
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kPushes && std::chrono::steady_clock::now() < end; ++i) {
        rig.delegate.didReceiveRemoteNotification(Push());
        rig.delegate.drawView();
    }
    while (frames.load() < 50 && std::chrono::steady_clock::now() < end) rig.delegate.drawView();
    rig.delegate.StopFrames();

    EXPECT_GE(menu->finishCount, 1);
    EXPECT_LE(menu->finishCount, kPushes);
    // A quick machine may step all of the story's commands meanwhile: it has then finished.
    EXPECT_TRUE(story->current > 0 || story->finishCount >= 1) << "the frames stepped the story meanwhile";
    StateMachine::GetInstance()->Clear();
    ScriptManager::GetInstance()->Clear();
}
