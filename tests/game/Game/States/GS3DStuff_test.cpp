// The in-game state object: its operations and input face, the streaming transition and its
// fade, the gameplay query, the debug line batch and the overlay's switches.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/WorldReadiness.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/IVideoDriver.h"

#include "../../DeviceApplication.h"
#include "../../GLApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace {

uint32_t g_now = 0;
std::vector<uint32_t> g_sleeps;

class InGameState : public ::testing::Test {
protected:
    InGameState() {
        g_now = 50000;
        g_sleeps.clear();
        Application::SetFrameClock([] { return g_now; });
        Application::SetFrameSleep([](uint32_t ms) { g_sleeps.push_back(ms); });
        StateMachine::GetInstance()->Clear();
        ResetStreamingTransition();
        SetWorldReady(false);
        Player::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        TakeStandInCalls();
    }
    ~InGameState() override {
        StateMachine::GetInstance()->Clear();
        ResetStreamingTransition();
        SetWorldReady(false);
        Player::GetInstance()->Reset();
        HudSprites::GetInstance()->screenTouchEnabled = true;
        HudSprites::GetInstance()->inputBlocked = false;
        Application::SetFrameClock(nullptr);
        Application::SetFrameSleep(nullptr);
        GetEventDispatcher()->FlushRequests();
    }

    gametest::DeviceApplication app_;
};

bool Listens(InputListener* listener) {
    GetEventDispatcher()->FlushRequests();
    const std::vector<InputListener*> listeners = GetEventDispatcher()->GetListeners(GS3DStuff::kInputEventType);
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

TEST_F(InGameState, OperationsFrameTimeInputAndTeardown) {
    auto* state = new GS3DStuff;
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(state);
    EXPECT_TRUE(machine->IsTopStateOfKind(GS3DStuffRtti()));
    EXPECT_TRUE(HudSprites::GetInstance()->shown);

    // The city is drawn from the second update on, when the state listens to its input.
    EXPECT_EQ(state->IsSceneReady(), 0);
    state->Update(*machine);
    EXPECT_EQ(state->IsSceneReady(), 0);
    EXPECT_FALSE(Listens(state));
    g_now += 16;
    state->Update(*machine);
    EXPECT_EQ(state->GetLastFrameTime(), 16u);
    EXPECT_EQ(state->IsSceneReady(), 1);
    EXPECT_TRUE(Listens(state));
    // Each input event is handled twice.
    GameEvent event(GS3DStuff::kInputEventType);
    GetEventDispatcher()->Dispatch(&event);
    EXPECT_EQ(state->GetHandledEventCount(), 2);

    // A pause of 5 s is not counted: the first frame back measures 1 ms; likewise after the
    // application comes back.
    state->Pause(*machine);
    EXPECT_TRUE(SoundManager::GetInstance()->IsAllPaused());
    g_now += 5000;
    state->Resume(*machine);
    EXPECT_FALSE(SoundManager::GetInstance()->IsAllPaused());
    state->Update(*machine);
    EXPECT_EQ(state->GetLastFrameTime(), 1u);
    g_now += 3000;
    state->OnApplicationResume(*machine);
    state->Update(*machine);
    EXPECT_EQ(state->GetLastFrameTime(), 1u);
    // The 32-bit timer wraps.
    g_now = 0xFFFFFFF0u;
    state->Update(*machine);
    g_now = 0x10;
    state->Update(*machine);
    EXPECT_EQ(state->GetLastFrameTime(), 0x20u);

    // The teardown's order, and leaving the stack takes the state off the listeners.
    TakeStandInCalls();
    machine->Clear();
    const std::vector<std::string> calls = TakeStandInCalls();
    const std::vector<std::string> expected = {
        "camera drops the cinematic camera",
        "teardown: game objects unload their five lists",
        "teardown: player releases its resources",
        "teardown: spawn slots cleared",
        "teardown: scene node pool emptied",
        "teardown: behaviours release their data",
        "teardown: character sound effects deleted",
        "teardown: vehicle effects released",
        "teardown: day time reset",
        "teardown: wanted level deleted",
        "teardown: water and ocean nodes removed",
        "teardown: target lock marker released",
        "teardown: side missions deleted",
        "teardown: physics static bodies dropped",
        "teardown: scripts unloaded",
        "teardown: trail set deleted",
        "teardown: highlights cleared",
        "teardown: environment zones destroyed",
        "teardown: animation manager deleted",
        "teardown: scene factory cache emptied",
    };
    EXPECT_EQ(calls, expected);
    GetEventDispatcher()->FlushRequests();
    EXPECT_TRUE(GetEventDispatcher()->GetListeners(GS3DStuff::kInputEventType).empty());
}

TEST_F(InGameState, TheGameplayQueryFollowsTheScriptsAndTheTransition) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    struct Case {
        const char* what;
        std::function<void()> set;
        bool interactive;
    };
    const Case cases[] = {
        {"nothing set", [] {}, true},
        {"a cinematic plays", [scripts] { scripts->SetCinematicPlaying(true); }, false},
        {"the control marker 255", [scripts] { scripts->controlMarker = 255; }, false},
        {"the control marker 254", [scripts] { scripts->controlMarker = 254; }, true},
        {"the scripts paused", [scripts] { scripts->paused = true; }, false},
        {"a script blocks the player", [scripts] { scripts->SetHoldsPlayer(true); }, false},
        {"a streaming transition", [] { EnterMapMode(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(IsGameplayInteractive(), c.interactive);
        scripts->SetCinematicPlaying(false);
        scripts->controlMarker = 0;
        scripts->paused = false;
        scripts->SetHoldsPlayer(false);
        ResetStreamingTransition();
    }
}

// The transition, frame by frame, with a scripted world.
TEST_F(InGameState, TheStreamingTransitionWaitsForFiveReadyFrames) {
    StreamingTransition& t = GetStreamingTransition();
    HudSprites* hud = HudSprites::GetInstance();
    EnterMapMode();
    EXPECT_EQ(t.state.load(), 3);
    EXPECT_EQ(t.fade, 200);
    EXPECT_FALSE(hud->screenTouchEnabled);
    EXPECT_TRUE(hud->inputBlocked);
    EXPECT_EQ(GetTransitionFadeAlpha(), 255) << "state 3 starts black";
    UpdateStreamingTransition(16);
    EXPECT_EQ(t.state.load(), 2);
    EXPECT_FALSE(IsWaitingForWorld()) << "set by the first waiting frame";

    // Ready, ready, not ready: the count starts again; then five ready frames in a row.
    const bool ready[] = {true, true, false, true, true, true, true, true};
    for (size_t i = 0; i < std::size(ready); ++i) {
        SetWorldReady(ready[i]);
        UpdateStreamingTransition(16);
        EXPECT_EQ(t.state.load(), i + 1 < std::size(ready) ? 2 : 1) << "frame " << i;
        if (i == 0) {
            EXPECT_TRUE(IsWaitingForWorld());
        }
    }
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>(std::size(ready), 10u)) << "each waiting frame sleeps 10 ms";
    EXPECT_EQ(t.countdown, 500);
    EXPECT_EQ(t.fade, 500);
    EXPECT_FALSE(IsWaitingForWorld());
    EXPECT_TRUE(hud->screenTouchEnabled);
    EXPECT_FALSE(hud->inputBlocked);
    EXPECT_EQ(GetTransitionFadeAlpha(), 255);
    UpdateStreamingTransition(250);
    EXPECT_EQ(t.state.load(), 1);
    EXPECT_EQ(GetTransitionFadeAlpha(), 127);
    UpdateStreamingTransition(250);
    EXPECT_EQ(t.state.load(), 0);
    EXPECT_EQ(t.fade, 1);
    EXPECT_EQ(GetTransitionFadeAlpha(), 0);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScriptManager::NotifyWorldTransitionOver"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "camera run"), 7) << "every waiting frame but the last";
}

TEST_F(InGameState, TheTransitionChecksThePlacementAndTellsTheScripts) {
    StreamingTransition& t = GetStreamingTransition();
    StateMachine::GetInstance()->SwitchState(new GS3DStuff);
    auto waitUntilEnd = [&t](int32_t ms, int limit) {
        int frames = 0;
        while (t.state.load() == 2 && frames < limit) {
            UpdateStreamingTransition(ms);
            ++frames;
        }
        return frames;
    };
    struct Case {
        const char* what;
        float playerX;
        bool skipFadeIn;
        int frames;
        int placementMoves;
        int endState;
    };
    const Case cases[] = {
        // Five ready frames, then five placement checks each restarting the count, then the end.
        {"the player far from the target", 1501.0f, false, 5 + 5 * 5, 5, 1},
        {"the player on the target", 1500.0f, false, 5, 0, 1},
        {"skip the fade in", 0.0f, true, 5, 0, 0},
    };
    SetWorldReady(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetStreamingTransition();
        Player::GetInstance()->position[0] = c.playerX;
        EnterMapMode();
        t.checkPlacement = true;
        t.skipFadeIn = c.skipFadeIn;
        UpdateStreamingTransition(16);
        TakeStandInCalls();
        EXPECT_EQ(waitUntilEnd(16, 100), c.frames);
        EXPECT_EQ(t.state.load(), c.endState);
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "camera follows the player"), c.placementMoves);
        EXPECT_FALSE(t.checkPlacement);
        EXPECT_EQ(t.placementChecks, 0);
        EXPECT_FALSE(t.skipFadeIn);
    }

    // A long wait: past 1999 ms the scripts are told every frame.
    ResetStreamingTransition();
    SetWorldReady(false);
    EnterMapMode();
    UpdateStreamingTransition(1);
    TakeStandInCalls();
    for (int i = 0; i < 5; ++i) UpdateStreamingTransition(500);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScriptManager::NotifyLongWorldWait"), 2) << "at 2000 and 2500 ms";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("world streaming", 0) == 0; }), 5);
}

TEST(DebugDrawBatch, TheFormsAppendLinesOfTheirShapes) {
    DebugDraw::Flush();
    struct Case {
        const char* what;
        std::function<void()> add;
        size_t lines;
        std::vector<float> firstLine;   // both ends, x y z each
    };
    const Case cases[] = {
        {"a line", [] { DebugDraw::AddLine({1, 2, 3}, {4, 5, 6}, 0xFF00FF00u); }, 1, {1, 2, 3, 4, 5, 6}},
        {"scaled from metres", [] { DebugDraw::AddLineScaled(1, 2, 3, 4, 7, 0xFF000000u); }, 1, {100, 200, 7, 300, 400, 7}},
        {"raised", [] { DebugDraw::AddLineRaised({1, 2, 3}, {4, 5, 6}, 30, 0xFF000000u); }, 1, {1, 2, 33, 4, 5, 36}},
        {"a circle of 4 segments", [] { DebugDraw::AddCircle({10, 0, 5}, 2, 4, 0xFF000000u); }, 4, {12, 0, 5, 10, 2, 5}},
        {"no circle of 2 segments", [] { DebugDraw::AddCircle({10, 0, 5}, 2, 2, 0xFF000000u); }, 0, {}},
        {"box edges", [] { DebugDraw::AddBlackBoxEdges({0, 0, 0}, {1, 2, 3}); }, 12, {0, 0, 0, 1, 0, 0}},
        {"a box from corners in any order", [] { DebugDraw::AddBoxFromCorners({1, 2, 3}, {0, 0, 0}, 0xFF000000u); }, 12,
         {0, 0, 0, 1, 0, 0}},
        {"a physics box", [] { DebugDraw::AddPhysicsBox(0, 0, 1, 2, 0, 3, 0xFF000000u); }, 12, {0, 0, 0, 100, 0, 0}},
        {"a raised box", [] { DebugDraw::AddBox({10, 10, 0}, 50, 10, 0xFF000000u); }, 12, {0, 0, 40, 20, 0, 40}},
        {"a cube", [] { DebugDraw::AddCube({10, 10, 10}, 0xFF000000u); }, 12, {5, 5, 5, 15, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.add();
        ASSERT_EQ(DebugDraw::GetPointCount(), 2 * c.lines);
        const std::vector<float>& p = DebugDraw::GetPositions();
        for (size_t i = 0; i < c.firstLine.size(); ++i) EXPECT_NEAR(p[i], c.firstLine[i], 1e-4f) << i;
        for (size_t i = 0; i < DebugDraw::GetIndices().size(); ++i) EXPECT_EQ(DebugDraw::GetIndices()[i], uint16_t(i));
        DebugDraw::Flush();
        EXPECT_EQ(DebugDraw::GetPointCount(), 0u);
    }
    // Colours are AARRGGBB words; a gradient line has one at each end.
    DebugDraw::AddGradientLine({0, 0, 0}, {1, 1, 1}, 0x80102030u, 0xFF0000FFu);
    EXPECT_EQ(DebugDraw::GetColours()[0], quarra::color(0x10, 0x20, 0x30, 0x80));
    EXPECT_EQ(DebugDraw::GetColours()[1], quarra::color(0, 0, 0xFF, 0xFF));
    DebugDraw::Flush();
}

// On the headless context: the batch and the fade drawn and read back.
class InGameStateGL : public ::testing::Test {
protected:
    void SetUp() override {
        StateMachine::GetInstance()->Clear();
        ResetStreamingTransition();
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(gametest::kWidth, gametest::kHeight);
        ASSERT_TRUE(target_->ok());
        shell_.framebuffers[0] = int(target_->framebuffer());
        const std::string bundle = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(bundle.empty());
        kzf::AppPlatform::Get()->SetShell(&shell_);
        gl_ = std::make_unique<gametest::GLApplication>(bundle, folders_.path());
        driver_ = Application::GetVideoDriver();
        ASSERT_NE(driver_, nullptr);
    }
    void TearDown() override {
        StateMachine::GetInstance()->Clear();
        ResetStreamingTransition();
        gl_.reset();
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }
    void Clear(quarra::color c) {
        driver_->setClearColor(c);
        driver_->clearBuffers(1);
    }
    std::array<int, 3> At(int x, int y) {
        glFinish();
        const std::vector<uint8_t> pixels = target_->readPixels();
        return gametest::PixelAt(pixels, gametest::kWidth, gametest::kHeight, x, y);
    }

    kztest::TempDir folders_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> gl_;
    quarra::IVideoDriver* driver_ = nullptr;
};

TEST_F(InGameStateGL, SeventyThousandLinesDrawInThreeCalls) {
    // Identity transforms: the lines' ends are clip-space positions. Three bands of horizontal
    // lines, one per draw call: rows near the bottom red, the middle green, the top blue.
    for (uint32_t s : {quarra::ETS_WORLD, quarra::ETS_VIEW, quarra::ETS_PROJECTION}) driver_->setTransform(s, quarra::matrix4());
    driver_->beginScene();
    Clear(quarra::color(0, 0, 0, 255));
    for (int i = 0; i < 70000; ++i) {
        const float y = i < 32768 ? -0.5f : i < 65536 ? 0.0f : 0.5f;
        const uint32_t colour = i < 32768 ? 0xFFFF0000u : i < 65536 ? 0xFF00FF00u : 0xFF0000FFu;
        DebugDraw::AddLine({-1.0f, y, 0.0f}, {1.0f, y, 0.0f}, colour);
    }
    const size_t capacity = DebugDraw::GetPointCapacity();
    DebugDraw::Flush();
    driver_->endScene();
    EXPECT_EQ(DebugDraw::GetLastFlushDrawCount(), 3);
    EXPECT_EQ(driver_->getDrawCallCount3D(), 3u);
    EXPECT_EQ(DebugDraw::GetPointCount(), 0u);
    EXPECT_EQ(DebugDraw::GetPointCapacity(), capacity) << "the arrays keep their room";
    // Clip y -0.5 is 3/4 down the target, 0 the middle, 0.5 a quarter down.
    auto band = [this](int y) {
        for (int dy : {-1, 0, 1}) {
            const std::array<int, 3> p = At(gametest::kWidth / 2, y + dy);
            if (p != std::array<int, 3>{0, 0, 0}) return p;
        }
        return std::array<int, 3>{0, 0, 0};
    };
    EXPECT_EQ(band(gametest::kHeight * 3 / 4), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(band(gametest::kHeight / 2), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(band(gametest::kHeight / 4), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(At(gametest::kWidth / 2, 5), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(InGameStateGL, TheFadeBlendsBlackOverTheFrame) {
    auto* state = new GS3DStuff;
    StateMachine::GetInstance()->SwitchState(state);
    struct Case {
        int32_t state, countdown, fade;
        int expected;   // the red channel over a clear of 200
    };
    const Case cases[] = {
        {1, 250, 500, 200 * (255 - 127) / 255},
        {2, 0, 500, 0},
        {0, 250, 500, 200},
        {3, 100, 200, 200 * (255 - 128) / 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.state << " " << c.countdown << " " << c.fade);
        StreamingTransition& t = GetStreamingTransition();
        t.state = c.state;
        t.countdown = c.countdown;
        t.fade = c.fade;
        driver_->beginScene();
        Clear(quarra::color(200, 200, 200, 255));
        driver_->begin2DMode();
        state->Draw2D(*StateMachine::GetInstance());
        driver_->end2DMode();
        driver_->endScene();
        const std::array<int, 3> p = At(10, 10);
        EXPECT_NEAR(p[0], c.expected, 1);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_EQ(At(gametest::kWidth - 1, gametest::kHeight - 1), p) << "the whole screen";
    }
}

TEST_F(InGameStateGL, TheOverlayWithEverySwitchOffAddsNothingAndLeavesTheDriverAlone) {
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    DebugDraw::Flush();
    const uint32_t options = driver_->getOptions();
    DrawPhysicsDebug();
    EXPECT_EQ(DebugDraw::GetPointCount(), 0u);
    EXPECT_EQ(driver_->getOptions(), options);
    // The look-at axes: three lines from the camera, and the overlay's option off again.
    GetPhysicsDebugSwitches().debugLookAt = true;
    CameraManager::GetInstance()->SetPosition(quarra::vector3d(1, 2, 3));
    DrawPhysicsDebug();
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    EXPECT_EQ(DebugDraw::GetPointCount(), 6u);
    EXPECT_EQ(DebugDraw::GetPositions()[3], 101.0f);
    EXPECT_EQ(DebugDraw::GetColours()[0], DebugDraw::ToColour(0xFF0000FFu));
    EXPECT_EQ(driver_->getOptions() & 4u, 0u);
    DebugDraw::Flush();
}

} // namespace
