// The camera, control-lock and cinematic commands, compiled by the script compiler and run by the
// script runner: the fades step by step, CinePlay's hold of the map screen, its fade-out and the
// day clock, the camera of the player's situation in Start and Skip, the controls lock by
// subject, CineStart's wait and the followers' flags, and the explosion's sound.
#include "Game/Camera/SceneCamera.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Scripts/CinematicCommands.h"
#include "Game/Varkon/CharacterState.h"

#include "CinematicsKit.h"
#include "../../LogCapture.h"

namespace {

using namespace cinetest;

// Most scripts put the command under test first and a zero-length StoryWait second, so the end of
// the first command shows as `current` moving from 0 to 1. Tests look scripts and objects up by
// these names, so a renamed script, "Anchor", "Cam" or "Barrel" must be changed in the tests as
// well. "Nowhere" and "Nothing" must stay names that no test gives to an object.
const char* const kStory = R"(
category story
script FadeIn
  CineFadeIn durationMs=1000
  StoryWait duration=0
end
script FadeOut0
  CineFadeOut durationMs=0
  StoryWait duration=0
end
script FadeOut
  CineFadeOut durationMs=300
  StoryWait duration=0
end
script End
  CineEnd durationMs=200
  StoryWait duration=0
end
script Play
  CinePlay anchor="Anchor" sound="" scene="none"
  StoryWait duration=0
end
script Default
  CamDefault blendMs=500
end
script Lock
  ControlsSetLock lock=1
end
script Start
  CineStart switchFlag=0
  StoryWait duration=0
end
script Stop
  CineStop
  StoryWait duration=0
end
script Camera
  CamSet camera="Cam" moveWithTarget=1 target="Player" blendMs=250
end
script NoCamera
  CamSet camera="Nowhere" moveWithTarget=0 target="Player" blendMs=250
end
script Boom
  CineExplosion object="Barrel"
end
script NoBoom
  CineExplosion object="Nothing"
end
script Scope
  CamToggleSniperScope show=1
end
mission First chapter=1 number=1
)";

// Googletest builds a new fixture for each test, so the story is loaded again every time. Run
// leaves the script where its first update brought it, and a test of a waiting command goes on
// stepping the returned script itself.
class CinematicCommands : public Fixture {
protected:
    CinematicCommands() { Load(kStory); }
    // Starts the script and runs one update of dt.
    Script* Run(const char* name, int32_t dt = 100) {
        Script* s = S(name);
        s->Start();
        s->Update(dt);
        return s;
    }
    // The script's current command is past the first one.
    static bool PastFirst(const Script* s) { return s->current >= 1 || s->state == kScriptIdle; }
};

TEST_F(CinematicCommands, FadesStepByStep) {
    // One fade run in steps of 100 ms. `alphas` holds what is seen while the command is still
    // current; the update that finishes it is checked through `endAlpha` alone, so an empty list
    // means the first update was enough.
    struct Case {
        const char* script;
        int32_t startAlpha;
        std::vector<int32_t> alphas;  // after each update until the command is done
        int32_t endAlpha;
    };
    // The first update only shows the starting alpha, and time counts from the second. FadeIn
    // after one counted step has 900 of 1000 ms left: 255 * 900 / 1000 = 229, rounded down. The
    // fades to black fit 255 minus the rounded-down remainder: End halfway is 255 - 127 = 128, not
    // 127. The last alpha, 0 or 255, is held for one update before the command ends.
    const Case cases[] = {
        {"FadeIn", ScriptManager::kNoFade, {255, 229, 204, 178, 153, 127, 102, 76, 51, 25, 0}, ScriptManager::kNoFade},
        {"FadeOut0", ScriptManager::kNoFade, {}, 255},
        {"FadeOut", ScriptManager::kNoFade, {0, 85, 170, 255}, 255},
        {"FadeOut", 255, {}, 255},  // black already: done in its first update
        {"End", ScriptManager::kNoFade, {0, 128, 255}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Both values are set for every row because the row before leaves its own end state, and a
        // leftover 255 would make a fade-out finish at once.
        m()->fadeAlpha = c.startAlpha;
        m()->fadeRemaining = ScriptManager::kNoFade;
        Script* s = S(c.script);
        s->Start();
        std::vector<int32_t> seen;
        // The limit of 20 turns a command that never ends into a failed comparison instead of a
        // hang. The longest row, FadeIn, needs 12 updates: 11 recorded ones and the one that
        // finishes it.
        for (int i = 0; i < 20 && !PastFirst(s); ++i) {
            s->Update(100);
            if (!PastFirst(s)) seen.push_back(m()->fadeAlpha.load());
        }
        EXPECT_EQ(seen, c.alphas);
        EXPECT_EQ(m()->fadeAlpha.load(), c.endAlpha);
        // The end of a fade must also clear the remaining time, even where the alpha stays at 255
        // to keep the screen black.
        EXPECT_EQ(m()->fadeRemaining.load(), ScriptManager::kNoFade);
        s->Stop();
    }
}

TEST_F(CinematicCommands, FadeInGivesTheHudBackOnlyOutsideACinematic) {
    for (bool cinematic : {false, true}) {
        m()->SetCinematicPlaying(cinematic);
        Script* s = S("FadeIn");
        s->Start();
        // Calls recorded up to here are thrown away, so that only those made by the updates of the
        // fade are judged.
        TakeStandInCalls();
        for (int i = 0; i < 20 && !PastFirst(s); ++i) s->Update(100);
        const std::vector<std::string> calls = Calls({"CHudManager::"});
        // The two passes expect opposite results: some HUD call when no cinematic plays, none at
        // all when one does.
        EXPECT_EQ(calls.empty(), cinematic) << cinematic;
        s->Stop();
    }
    // The last pass leaves the cinematic flag set, so it is put back by hand.
    m()->SetCinematicPlaying(false);
}

TEST_F(CinematicCommands, SkipsSetTheFadesEndsDirectly) {
    // The commands are built directly and never started, which shows that Skip reaches the end
    // state without relying on anything Start or Update would have prepared.
    CineFadeIn in(S("FadeIn"));
    m()->fadeAlpha = 255;
    // A fade caught with 400 ms left: Skip has to drop the remaining time as well as the alpha,
    // not just one of them.
    m()->fadeRemaining = 400;
    in.Skip();
    EXPECT_EQ(m()->fadeAlpha.load(), ScriptManager::kNoFade);
    EXPECT_EQ(m()->fadeRemaining.load(), ScriptManager::kNoFade);
    CineFadeOut out(S("FadeOut"));
    TakeStandInCalls();
    out.Skip();
    EXPECT_EQ(m()->fadeAlpha.load(), 255);
    // The order counts here: touch is disabled first, then the HUD is hidden.
    EXPECT_EQ(Calls({"CHudManager::"}), (std::vector<std::string>{"CHudManager::DisableScreenTouch", "CHudManager::HideHud"}));
}

TEST_F(CinematicCommands, CinePlayWaitsForTheMapThenFadesOutAndKeepsAPausedClock) {
    // Run with the clock first going and then already paused, since CinePlay pauses it in both
    // cases and must restore the state it found, not simply start it again.
    for (bool clockPaused : {false, true}) {
        SCOPED_TRACE(clockPaused);
        cine::SetDayClockPaused(clockPaused);
        Script* other = S("Lock");
        other->Start();
        // This script is never updated; its state is set by hand so that it stands as a running
        // script for CinePlay to hold and later release.
        other->state = kScriptRunning;
        other->current = 0;
        Script* play = S("Play");
        play->Start();
        play->Update(16);
        EXPECT_EQ(other->state, kScriptHeldByCinematic);
        EXPECT_TRUE(cine::IsDayClockPaused());
        EXPECT_TRUE(IsInMapMode()) << "the load waits for streaming";
        auto* command = static_cast<CinePlay*>(play->GetCommandAt(0));
        // A scene is up (a stand-in for one: a timeline of 2000 ms is not needed to test the hold).
        m()->SetCinematicSceneLoaded(true);
        const int32_t alpha = m()->fadeAlpha.load();
        play->Update(100);
        EXPECT_EQ(m()->fadeAlpha.load(), alpha) << "the map screen holds it";
        // Streaming is declared finished by clearing both the transition and the manager's own
        // waiting flag. Only then does the next update's 100 ms count towards the fade.
        ResetStreamingTransition();
        m()->waitForStreaming = false;
        play->Update(100);
        EXPECT_EQ(m()->fadeMode, 2) << "the 100 ms fade from black ran out; with no time left the fade-out began";
        EXPECT_TRUE(command->fadeOutStarted);
        EXPECT_EQ(m()->fadeTotal, 500);
        EXPECT_EQ(play->current, 0);
        // The scene ends.
        m()->SetCinematicSceneLoaded(false);
        // The scene's end overrules the fade-out that has just begun: 100 ms into 500 ms a linear
        // fade would stand near 51, yet the command finishes in this update with the screen fully
        // black.
        m()->scenePlaying = false;
        play->Update(100);
        EXPECT_TRUE(PastFirst(play));
        EXPECT_EQ(m()->fadeAlpha.load(), 255);
        EXPECT_EQ(other->state, kScriptRunning);
        EXPECT_EQ(cine::IsDayClockPaused(), clockPaused);
        play->Stop();
        other->Stop();
        // The cinematic state is returned to 0 so that the second pass starts from the same point
        // as the first.
        m()->SetCinematicState(0);
    }
    // A paused day clock left behind would stop the time of day for every later test.
    cine::SetDayClockPaused(false);
}

TEST_F(CinematicCommands, CamDefaultByVehicleKindInStartAndSkip) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // The new types go at the end of the shared table, so the old size is the index of the first
    // one and also the size to cut back to afterwards. Rows with index -1 have no entry in the
    // table.
    const int32_t plane = int32_t(objects->metaTypes.size());
    objects->metaTypes.emplace_back();
    objects->metaTypes.back().kind = 8;
    objects->metaTypes.emplace_back();
    objects->metaTypes.back().kind = 41;
    const int32_t jetpack = plane + 1;
    struct Case {
        const char* what;
        bool seated;
        int32_t kind;
        int32_t index;
        int32_t start, skip;
        const char* skipBlend;
    };
    // Start and Skip are listed apart because they can choose different cameras: the aeroplane
    // gets kind 2 from Start but kind 1 from Skip. Skip cuts with a blend of 0 except for the
    // jetpack, where the command's 500 ms appears as 0.5 seconds. On foot the camera is set on
    // "Hero" instead of the vehicle.
    const Case cases[] = {
        {"object kind 7", true, 7, -1, 2, 2, "Ride 0 0"},
        {"aeroplane", true, 8, plane, 2, 1, "Ride 0 0"},
        {"jetpack keeps its blend", true, 41, jetpack, 7, 7, "Ride 0.5 0"},
        {"car", true, 43, -1, 1, 1, "Ride 0 0"},
        {"on foot", false, 7, -1, 0, 0, "Hero 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MetaType type;
        type.kind = c.kind;
        LevelObject v(false);
        v.name = "Ride";
        v.metaType = &type;
        v.metaTypeIndex = c.index;
        v.flags |= LevelObject::kFlagActive;
        character::State(&player_).inVehicle = c.seated;
        GetPlayerState().currentVehicle = c.seated ? &v : nullptr;
        CamDefault command(S("Default"));
        command.blendMs = 500;
        command.Start();
        EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), c.start);
        // Start sets a camera too, so its call is dropped before Skip; the check below wants
        // exactly one.
        TakeStandInCalls();
        command.Skip();
        EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), c.skip);
        const std::vector<std::string> calls = Calls({"camera set"});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(c.skipBlend), std::string::npos) << calls[0];
    }
    // The vehicles are locals of the loop body, so the player's state must not go on pointing at
    // one after the loop.
    GetPlayerState().currentVehicle = nullptr;
    objects->metaTypes.resize(size_t(plane));
}

TEST_F(CinematicCommands, ControlsLockOnlyForThePlayer) {
    LevelObject stranger(false);
    struct Case {
        LevelObject* subject;
        bool locks;
    };
    // A script without a subject counts as the player's, so null locks just as the player does;
    // another object's script leaves the controls alone.
    const Case cases[] = {{nullptr, true}, {&player_, true}, {&stranger, false}};
    for (const Case& c : cases) {
        // Without this reset the lock taken by the player's row would still be on when the
        // stranger's row expects none.
        CControlManager::GetInstance()->Reset();
        Script* s = S("Lock");
        s->subject = c.subject;
        s->Start();
        s->Update(16);
        EXPECT_EQ(CControlManager::GetInstance()->IsLocked(), c.locks);
        s->Stop();
    }
}

TEST_F(CinematicCommands, CineStartWaitsWhileControlsSwitchAndPreparesTheFollowers) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    MetaType people;
    people.kindMask = 2;  // characters
    // The two differ only in the name: both are characters that follow and target the player with
    // flag 0x80 set. The unnamed one loses the flag for the cinematic, while the named one keeps
    // it but still has its target cleared.
    LevelObject follower(false), named(false);
    named.name = "Buddy";
    for (LevelObject* o : {&follower, &named}) {
        o->metaType = &people;
        o->flags |= 0x80;
        character::State(o).followTarget = &player_;
        character::State(o).target = &player_;
        objects->AddToList(o, 0);
    }
    // A control switch in progress holds CineStart at its first command with the cinematic state
    // still 0; the same script goes on once the state is idle.
    CControlManager::GetInstance()->state = CControlManager::kStateLeave;
    Script* start = Run("Start");
    EXPECT_EQ(start->current, 0) << "waits while the controls switch";
    EXPECT_EQ(m()->controlSwitchFlag, 0);
    EXPECT_EQ(m()->cinematicState.load(), 0);
    CControlManager::GetInstance()->state = CControlManager::kStateIdle;
    TakeStandInCalls();
    start->Update(16);
    EXPECT_EQ(start->current, 1);
    EXPECT_EQ(m()->cinematicState.load(), 1);
    EXPECT_TRUE(start->isCinematic);
    EXPECT_EQ(follower.flags & 0x80, 0u) << "the anonymous follower";
    EXPECT_EQ(named.flags & 0x80, 0x80u);
    EXPECT_EQ(character::getTarget(&named), nullptr) << "every character's targets cleared";
    EXPECT_TRUE(Has(TakeStandInCalls(), "Character::setFlag400 <unnamed> 1"));

    // CineStop from state 2 ends the cinematic and gives the follower its flag back.
    m()->SetCinematicState(2);
    Script* stop = Run("Stop");
    EXPECT_EQ(m()->cinematicState.load(), 3);
    EXPECT_EQ(follower.flags & 0x80, 0x80u);
    EXPECT_EQ(stop->current, 0) << "waits for state 0";
    // CineStop does not bring the state to 0 by itself. The manager's update has to run between
    // the two script updates, or the script would stay at its first command.
    m()->Update(16);
    stop->Update(16);
    EXPECT_EQ(stop->current, 1);
    // The object lists hold pointers to these locals, so both must be taken out before the test
    // returns.
    objects->RemoveFromList(&follower);
    objects->RemoveFromList(&named);
    character::ForgetAll();
}

TEST_F(CinematicCommands, CamSetAndExplosionIgnoreNamesOfNothing) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // The camera named is a scene camera of the level: it takes the manager's scene slot.
    SceneCamera cam(false);
    LevelObject barrel(false);
    cam.name = "Cam";
    barrel.name = "Barrel";
    barrel.SetPosition(quarra::vector3d(3, 4, 5));
    objects->AddToList(&cam, 0);
    objects->AddToList(&barrel, 0);
    gametest::LogCapture log;

    Script* camera = Run("Camera");
    EXPECT_EQ(camera->subject, &cam);
    EXPECT_EQ(cine::GetSceneCamera(), &cam);
    EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), 3);
    // Back to kind 0 first, so that finding 0 after the unknown camera proves the command switched
    // nothing.
    CameraManager::GetInstance()->Reset();
    Run("NoCamera");
    EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), 0);
    EXPECT_EQ(log.count("CamSet: camera \"Nowhere\" names no object"), 1u);

    TakeStandInCalls();
    Run("Boom");
    const std::vector<std::string> sound = Calls({"sound "});
    ASSERT_EQ(sound.size(), 3u);
    EXPECT_EQ(sound[0], "sound override 1");
    // A search limited to position 0 tests the beginning of the call only; whatever follows the
    // sound's name and first number is left open. The override calls must enclose the play call,
    // on before it and off after it.
    EXPECT_EQ(sound[1].rfind("sound play car_explode 0", 0), 0u) << sound[1];
    EXPECT_EQ(sound[2], "sound override 0");
    Run("NoBoom");
    EXPECT_TRUE(Calls({"sound "}).empty());
    EXPECT_EQ(log.count("CineExplosion: \"Nothing\" names no object"), 1u);

    Run("Scope");
    EXPECT_TRUE(cine::IsSniperScopeShown());
    objects->RemoveFromList(&cam);
    objects->RemoveFromList(&barrel);
}

} // namespace
