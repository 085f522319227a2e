// The in-game state object: its operations and input face, the streaming transition and its
// fade, the gameplay query, the debug line batch and the overlay's switches.
#include "Game/AI/WantedLevelManager.h"
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Render/CStreamTextureManager.h"
#include "kzf/debugger/Profiler.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/IVideoDriver.h"

#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Trail/Trail.h"
#include "Game/States/SceneUtilities.h"
#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EShaderParameterType.h"

#include "../../DeviceApplication.h"
#include "../../GLApplication.h"
#include "SceneFileKit.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

using namespace scenekit;

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace {

// Time in milliseconds that the frame clock hands out. It stands still until a test moves it, so
// frame times come out exact.
uint32_t g_now = 0;
// Lengths of the sleeps asked for. They are recorded and not slept, so a test can check both their
// number and their size.
std::vector<uint32_t> g_sleeps;

// The world (no city parts here) is ready while texture streaming has no work left.
void SetWorldReady(bool ready) {
    // The flag is inverted: work done means not ready. A streaming update can change it, so tests
    // that need a busy world set it again before each frame.
    CStreamTextureManager::GetInstance()->SetDidWork(!ready);
}

// Counts the scopes of one label.
class LabelCounter : public kzf::Profiler {
public:
    explicit LabelCounter(const char* label) : label_(label) {}
    // The null check comes first because comparing a std::string with a null pointer is undefined.
    // The bool adds 0 or 1 to the count.
    void Begin(const kzf::ProfilerScopeRecord& scope) override { count += scope.name && label_ == scope.name; }
    void End() override {}
    int count = 0;

private:
    std::string label_;
};

// The tests work on process-wide singletons, so the fixture puts them back both before and after
// each test. A test that stops halfway on a failed assertion then leaves nothing behind for the
// next one.
class InGameState : public ::testing::Test {
protected:
    // The body runs after app_ is constructed, so the singletons are touched with an application
    // in place. The resets may record calls themselves; the final take throws those away, so a
    // test's counts start from an empty record.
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
    // States are cleared first, while the test clock is still installed and app_ still exists,
    // since members are destroyed after this body. The flush at the end carries out listener
    // requests left in the queue, so no removed state stays registered.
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

// Listener changes are queued requests, so the queue is flushed before the list is read. Without
// the flush a state that has just registered would still look absent.
bool Listens(InputListener* listener) {
    GetEventDispatcher()->FlushRequests();
    const std::vector<InputListener*> listeners = GetEventDispatcher()->GetListeners(GS3DStuff::kInputEventType);
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

TEST_F(InGameState, OperationsFrameTimeInputAndTeardown) {
    // The test never deletes the state. After the machine is cleared further down, the pointer is
    // not used again, and the listener list is checked for being empty instead.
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
    // The first update ran at 50000 and this one runs at 50016, which gives the 16 ms expected
    // below.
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
    // This jump has no Pause before it, so OnApplicationResume alone has to restart the
    // measurement. Otherwise the next frame would report 3000 ms.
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

    // The teardown's order, and leaving the stack takes the state off the listeners. The trail
    // set made by the load goes with it.
    SetTrailSet(new TrailPool());
    WantedLevelManager::GetInstance();
    BehaviorManager::Load();
    // Drops what was recorded so far, such as the calls of the pause and the updates, so that the
    // list taken after Clear holds the teardown alone.
    TakeStandInCalls();
    machine->Clear();
    EXPECT_EQ(GetTrailSet(), nullptr);
    // Peek is asked here, not GetInstance, so that the check itself does not bring the manager
    // back.
    EXPECT_EQ(WantedLevelManager::Peek(), nullptr);
    EXPECT_EQ(BehaviorManager::GetInstance(), nullptr);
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
        "teardown: scene factory cache emptied",
    };
    // The whole lists are compared, so a missing call, an extra one or two swapped steps fail the
    // test. A new teardown step that records a call must be added at its right place in the list.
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
    // Each row changes one thing against a neutral start, so a failing row names the condition at
    // fault. The rows 255 and 254 show that the marker blocks at full value and not one step below
    // it.
    const Case cases[] = {
        {"nothing set", [] {}, true},
        {"a cinematic plays", [scripts] { scripts->SetCinematicPlaying(true); }, false},
        {"the control marker 255", [scripts] { scripts->fadeAlpha = 255; }, false},
        {"the control marker 254", [scripts] { scripts->fadeAlpha = 254; }, true},
        {"the scripts paused", [scripts] { scripts->paused = true; }, false},
        {"a script blocks the player", [scripts] { scripts->streamingWaitShown = true; }, false},
        {"a streaming transition", [] { EnterMapMode(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(IsGameplayInteractive(), c.interactive);
        // Undoes whatever the row set, whichever it was. Without this the first blocking row would
        // make the later rows that expect true fail.
        scripts->SetCinematicPlaying(false);
        scripts->fadeAlpha = 0;
        scripts->paused = false;
        scripts->streamingWaitShown = false;
        ResetStreamingTransition();
    }
}

// The transition, frame by frame, with a scripted world.
TEST_F(InGameState, TheStreamingTransitionWaitsForFiveReadyFrames) {
    // A reference to the live object, so the checks below see what each update changed. The state
    // runs downwards: 3 on entering, 2 while waiting for the world, 1 while fading in, 0 when
    // over.
    StreamingTransition& t = GetStreamingTransition();
    HudSprites* hud = HudSprites::GetInstance();
    EnterMapMode();
    EXPECT_EQ(t.state.load(), 3);
    EXPECT_EQ(t.fade, 200);
    EXPECT_FALSE(hud->screenTouchEnabled);
    EXPECT_TRUE(hud->inputBlocked);
    EXPECT_EQ(GetTransitionFadeAlpha(), 255) << "state 3 starts black";
    // One 16 ms update is enough to leave state 3. The waiting itself starts with the next update,
    // which is why the waiting flag is still false after this one.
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
    // The countdown starts equal to the fade length, so the fade in begins fully black, with an
    // alpha of 255. Touch input is already given back at this point, before the picture is
    // visible.
    EXPECT_EQ(t.countdown, 500);
    EXPECT_EQ(t.fade, 500);
    EXPECT_FALSE(IsWaitingForWorld());
    EXPECT_TRUE(hud->screenTouchEnabled);
    EXPECT_FALSE(hud->inputBlocked);
    EXPECT_EQ(GetTransitionFadeAlpha(), 255);
    UpdateStreamingTransition(250);
    EXPECT_EQ(t.state.load(), 1);
    // Half of the 500 ms is left: 255 * 250 / 500 is 127.5, cut down to 127.
    EXPECT_EQ(GetTransitionFadeAlpha(), 127);
    // Uses up the remaining 250 ms exactly, so a countdown of zero already ends the transition and
    // no further frame is needed.
    UpdateStreamingTransition(250);
    EXPECT_EQ(t.state.load(), 0);
    EXPECT_EQ(t.fade, 1);
    EXPECT_EQ(GetTransitionFadeAlpha(), 0);
    const std::vector<std::string> calls = TakeStandInCalls();
    // The record covers the test from EnterMapMode on, so the scripts hear of the end once for the
    // whole transition and not once per fade frame.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScriptManager::NotifyWorldTransitionOver"), 1);
    // Eight frames were spent waiting. The last of them ends the wait without running the camera,
    // which leaves seven.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "camera run"), 7) << "every waiting frame but the last";
}

TEST_F(InGameState, TheTransitionChecksThePlacementAndTellsTheScripts) {
    StreamingTransition& t = GetStreamingTransition();
    StateMachine::GetInstance()->SwitchState(new GS3DStuff);
    // Counts the updates spent in state 2. The limit keeps a wait that never ends from hanging the
    // test; the returned limit then differs from the expected count and the case fails.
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
    // In the first row the count of five is reached six times: the first five times a placement
    // check moves the camera and restarts the count, and the sixth ends the wait, giving 30
    // frames. The player's x of 1500 passes without a move while 1501 does not, so the limit lies
    // between these two values. Skipping the fade in goes from state 2 straight to 0.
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
        // The position is set before the transition is entered, and the two flags after the reset
        // above, which would otherwise be free to clear them.
        Player::GetInstance()->position[0] = c.playerX;
        EnterMapMode();
        t.checkPlacement = true;
        t.skipFadeIn = c.skipFadeIn;
        // Takes the transition from state 3 to 2, so that the frames counted next are waiting
        // frames only. The calls recorded up to here are dropped for the same reason.
        UpdateStreamingTransition(16);
        TakeStandInCalls();
        EXPECT_EQ(waitUntilEnd(16, 100), c.frames);
        EXPECT_EQ(t.state.load(), c.endState);
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "camera follows the player"), c.placementMoves);
        // The flags and the check counter serve one transition. They have to be back at their
        // starting values, or the next transition would inherit them.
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
    // The counter is a local object that the profiler hook points to, so it is installed just
    // around the updates and taken out again before the test goes on.
    LabelCounter streaming("World::UpdateStreaming");
    kzf::setProfiler(&streaming);
    // Five frames of 500 ms bring the wait to 500, 1000, 1500, 2000 and 2500 ms. The last two lie
    // past 1999, hence the two notices expected below.
    for (int i = 0; i < 5; ++i) {
        // Each streaming update finds the textures' work done: the next frame has more.
        SetWorldReady(false);
        UpdateStreamingTransition(500);
    }
    kzf::setProfiler(nullptr);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ScriptManager::NotifyLongWorldWait"), 2) << "at 2000 and 2500 ms";
    EXPECT_EQ(streaming.count, 5) << "the world streams on every waiting frame";
    // With the streaming switch off, not at all.
    SetWorldStreamingOn(false);
    kzf::setProfiler(&streaming);
    SetWorldReady(false);
    UpdateStreamingTransition(500);
    kzf::setProfiler(nullptr);
    SetWorldStreamingOn(true);
    EXPECT_EQ(streaming.count, 5);
}

TEST(DebugDrawBatch, TheFormsAppendLinesOfTheirShapes) {
    // Empties the batch of lines an earlier test may have left, since the point counts below are
    // absolute.
    DebugDraw::Flush();
    struct Case {
        const char* what;
        std::function<void()> add;
        size_t lines;
        // Empty when nothing is to be added; the comparison loop then makes no checks.
        std::vector<float> firstLine;   // both ends, x y z each
    };
    // The scaled line multiplies x and y by 100 and leaves z at 7, while the raised one adds 30 to
    // both z values. The circle starts at angle 0, (10 + 2, 0), and its next corner is a quarter
    // turn on, (10, 2). The raised box takes 10 as half its size: x runs from 0 to 20 and its
    // lowest z is 50 - 10 = 40. The cube reaches 5 to either side of its centre.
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
        // Two points are stored per line; nothing is shared between lines, so a box has 24 points
        // for its 12 edges. This is an ASSERT because the loop below reads the positions by index.
        ASSERT_EQ(DebugDraw::GetPointCount(), 2 * c.lines);
        const std::vector<float>& p = DebugDraw::GetPositions();
        // The tolerance allows for rounding, for example in the circle's corners.
        for (size_t i = 0; i < c.firstLine.size(); ++i) EXPECT_NEAR(p[i], c.firstLine[i], 1e-4f) << i;
        // The indices simply count up from 0, one for each point.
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
class InGameStateGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        StateMachine::GetInstance()->Clear();
        ResetStreamingTransition();
        OffscreenApplicationTest::SetUp();
    }
    // The states and the transition go before the base class takes its part down, so the teardown
    // of a state still left on the stack runs with the application in place.
    void TearDown() override {
        StateMachine::GetInstance()->Clear();
        ResetStreamingTransition();
        OffscreenApplicationTest::TearDown();
    }
    void Clear(quarra::color c) {
        driver_->setClearColor(c);
        driver_->clearBuffers(1);
    }
};

TEST_F(InGameStateGL, SeventyThousandLinesDrawInThreeCalls) {
    // Identity transforms: the lines' ends are clip-space positions. Three bands of horizontal
    // lines, one per draw call: rows near the bottom red, the middle green, the top blue.
    for (uint32_t s : {quarra::ETS_WORLD, quarra::ETS_VIEW, quarra::ETS_PROJECTION}) driver_->setTransform(s, quarra::matrix4());
    driver_->beginScene();
    Clear(quarra::color(0, 0, 0, 255));
    // A 16-bit index reaches 65536 points, which is 32768 lines. 70000 lines therefore split into
    // draws of 32768, 32768 and 4464, and the colours change at those same limits, so a lost or
    // misplaced draw shows as a missing band.
    for (int i = 0; i < 70000; ++i) {
        const float y = i < 32768 ? -0.5f : i < 65536 ? 0.0f : 0.5f;
        const uint32_t colour = i < 32768 ? 0xFFFF0000u : i < 65536 ? 0xFF00FF00u : 0xFF0000FFu;
        DebugDraw::AddLine({-1.0f, y, 0.0f}, {1.0f, y, 0.0f}, colour);
    }
    // Read before the flush, to show afterwards that emptying the batch did not give its memory
    // back.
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
    // State 1 at 250 of 500 has alpha 127 and leaves 200 * 128 / 255, about 100. State 3 runs the
    // other way: halfway through, its alpha is 128 and leaves about 99. State 2 is black whatever
    // the countdown, and state 0 draws no fade even with a countdown left over.
    const Case cases[] = {
        {1, 250, 500, 200 * (255 - 127) / 255},
        {2, 0, 500, 0},
        {0, 250, 500, 200},
        {3, 100, 200, 200 * (255 - 128) / 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.state << " " << c.countdown << " " << c.fade);
        StreamingTransition& t = GetStreamingTransition();
        // The fields are set directly and no update runs, so the drawing is tested for exactly
        // these values.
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
        // One step of tolerance covers the rounding of the blend. Red and blue must still agree
        // exactly, as the fade darkens a grey without tinting it.
        EXPECT_NEAR(p[0], c.expected, 1);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_EQ(At(gametest::kWidth - 1, gametest::kHeight - 1), p) << "the whole screen";
    }
}

TEST_F(InGameStateGL, TheOverlayWithEverySwitchOffAddsNothingAndLeavesTheDriverAlone) {
    // The switches are global, so they are put back to their defaults before the test and again
    // after the one that is turned on below.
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
    // Three lines make six points. The fourth position value is the x of the first line's far end:
    // the camera's 1 plus an axis length of 100.
    EXPECT_EQ(DebugDraw::GetPointCount(), 6u);
    EXPECT_EQ(DebugDraw::GetPositions()[3], 101.0f);
    EXPECT_EQ(DebugDraw::GetColours()[0], DebugDraw::ToColour(0xFF0000FFu));
    EXPECT_EQ(driver_->getOptions() & 4u, 0u);
    DebugDraw::Flush();
}

} // namespace

// The material utilities over writer-made scene files: the custom unlit material of renderer 0,
// registered renderers by id, the texture carried over, the colour set to white, the object
// alpha of a root's material, and texture renderers made once under a name, their technique
// named by the seeded rand().
TEST_F(InGameStateGL, MaterialUtilitiesOnWriterMadeSceneFiles) {
    ASSERT_TRUE(kztest::writeFile(folders_.file("unlit.vsh"), std::string(kUnlitVertexShader)));
    ASSERT_TRUE(kztest::writeFile(folders_.file("unlit.fsh"), std::string(kUnlitFragmentShader)));
    {
        scenefile::CSceneFileWriter w;
        scenefile::CColladaFileBuilder b(w);
        b.setVersion("0,0,0,826");
        // The technique "default" is put second on purpose for the check further down: a material
        // that merely took the first technique would report 0 and not 1.
        b.addEffect(UnlitEffect(kCustomUnlitEffect, false, {"other", "default"}));
        b.finish();
        ASSERT_TRUE(SaveFile(w, folders_.file("CustomNonTextured.bdae")));
    }
    const std::string model = folders_.file("model.bdae");
    {
        scenefile::CSceneFileWriter w;
        scenefile::CColladaFileBuilder b(w);
        b.setVersion("0,0,0,826");
        b.addEffect(UnlitEffect("Skin", true, {"main"}));
        scenefile::SMaterialDesc m;
        m.Name = "body";
        m.EffectIndex = 0;
        b.addMaterial(m);
        scenefile::SNodeDesc n;
        n.Id = n.Name = "wheel";
        b.addVisualScene("v", "v", {n});
        b.addSceneInstance(6, "#v");
        b.finish();
        ASSERT_TRUE(SaveFile(w, model));
    }
    quarra::IDevice* device = Application::GetDevice();
    // Makes the folder's files reachable by bare name. The test never opens the custom effect's
    // file itself, so the folder has to be in place before the utilities are called.
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive((folders_.path() + "/").c_str(), false, false));

    // Id 0 names the custom material: the game's renderers come after the built-in ones.
    ASSERT_EQ(GetOrCreateTextureRenderer("first", 0), 0);
    quarra::RefPtr<quarra::ISceneNode> scene = Application::LoadScene(model.c_str(), false);
    ASSERT_TRUE(scene);
    // The type is checked before the static_cast below, which does no check of its own.
    ASSERT_EQ(scene->getType(), quarra::CRootSceneNode::kType);
    auto* root = static_cast<quarra::CRootSceneNode*>(scene.get());
    quarra::RefPtr<quarra::CMaterial> body = root->getMaterialByName("body", driver_);
    ASSERT_TRUE(body);
    const uint16_t alphaId = body->getRenderer()->getParameterID("Object_Alpha");
    // 0xFFFF is the id for a name that was not found. Going on with it would make the alpha checks
    // below meaningless.
    ASSERT_NE(alphaId, 0xFFFF);
    quarra::ISceneNode* wheel = FindNodeByUidPart(scene.get(), "wheel");
    ASSERT_NE(wheel, nullptr);
    // From a node below the root, and from the root itself; unknown names change nothing.
    float alpha = 0;
    SetSceneObjectAlpha(wheel, "body", 0.25f);
    ASSERT_TRUE(body->getParameterFloat(alphaId, 0, alpha));
    EXPECT_EQ(alpha, 0.25f);
    // 0.5 differs from the 0.25 set before and from the 0.75 passed by the two calls that must do
    // nothing, so the final value tells which call took effect. These fractions are exact in a
    // float, so plain equality is enough.
    SetSceneObjectAlpha(root, "body", 0.5f);
    SetSceneObjectAlpha(wheel, "nothing", 0.75f);
    SetSceneObjectAlpha(nullptr, "body", 0.75f);
    ASSERT_TRUE(body->getParameterFloat(alphaId, 0, alpha));
    EXPECT_EQ(alpha, 0.5f);

    // The scene's material on a mesh node, with a texture.
    quarra::RefPtr<quarra::ITexture> texture = driver_->getTextureManager()->addTexture(4, 4, "painted", quarra::video::EPF_R5G6B5);
    ASSERT_TRUE(texture);
    SetMaterialTexture(body.get(), texture.get());
    EXPECT_EQ(body->getParameterTexture(body->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE), 0), texture);
    // The smallest mesh that will do: one buffer with the scene's material in slot 0. Slot 1
    // therefore does not exist, which a later check relies on.
    auto buffer = quarra::RefPtr<quarra::CMeshBuffer>(new quarra::CMeshBuffer());
    buffer->VertexStreams = quarra::CVertexStreams::allocate(1u);
    auto mesh = quarra::RefPtr<quarra::CMesh>(new quarra::CMesh());
    mesh->addMeshBuffer(buffer.get(), body.get(), nullptr);
    auto node = quarra::RefPtr<quarra::CMeshSceneNode>(
        new quarra::CMeshSceneNode(mesh.get(), 0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));

    // Renderer 0: the custom effect in its technique "default", coloured white; it has no
    // texture to take.
    SetNodeMaterialUnlit(node.get(), 0, 0);
    quarra::RefPtr<quarra::CMaterial> unlit = mesh->getMaterial(0);
    ASSERT_TRUE(unlit);
    // The node gets a new material and the old one is not edited. The shared "body" stays intact
    // and can be put back for the next case.
    ASSERT_NE(unlit.get(), body.get());
    EXPECT_STREQ(unlit->getRenderer()->getName(), kCustomUnlitEffect);
    EXPECT_EQ(unlit->getTechnique(), 1);
    quarra::vector4d colour;
    ASSERT_TRUE(unlit->getParameterFloat4(unlit->getRenderer()->getParameterID("DiffuseColor"), 0, colour));
    EXPECT_EQ(colour, quarra::vector4d(1, 1, 1, 1));
    EXPECT_TRUE(mesh->getMaterialVertexAttributeMap(0));

    // A registered renderer by id takes the old material's texture.
    mesh->setMaterial(0, body.get(), nullptr);
    const uint16_t skin = driver_->getMaterialRendererManager()->getMaterialRendererID("Skin");
    ASSERT_NE(skin, 0xFFFF);
    SetNodeMaterialUnlit(node.get(), 0, skin);
    quarra::RefPtr<quarra::CMaterial> copy = mesh->getMaterial(0);
    ASSERT_NE(copy.get(), body.get());
    // Same renderer but another material object: the copy turned white must not recolour other
    // users of the original.
    EXPECT_EQ(copy->getRenderer(), body->getRenderer());
    EXPECT_EQ(copy->getParameterTexture(copy->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE), 0), texture);
    ASSERT_TRUE(copy->getParameterFloat4(copy->getRenderer()->getParameterID("DiffuseColor"), 0, colour));
    EXPECT_EQ(colour, quarra::vector4d(1, 1, 1, 1));
    // An id without a renderer takes the built-in vertex-colour renderer; a slot past the
    // buffers changes nothing.
    SetNodeMaterialUnlit(node.get(), 0, 0xFFF0);
    EXPECT_EQ(mesh->getMaterial(0)->getRenderer(), driver_->getMaterialRendererManager()->getBuiltInRenderer(0).get());
    // A plain pointer is enough for the comparison, as the mesh still holds the material.
    const quarra::CMaterial* before = mesh->getMaterial(0).get();
    SetNodeMaterialUnlit(node.get(), 1, skin);
    EXPECT_EQ(mesh->getMaterial(0).get(), before);

    // Texture renderers: a known name makes nothing; a new one's technique is named by 14
    // characters of the seeded rand().
    quarra::CMaterialRendererManager* renderers = driver_->getMaterialRendererManager();
    const uint32_t count = renderers->getRendererCount();
    // For a known name the kind plays no part: the existing id comes back and the renderer count
    // stays the same.
    EXPECT_EQ(GetOrCreateTextureRenderer("Skin", 20), skin);
    EXPECT_EQ(renderers->getRendererCount(), count);
    // 10 digits, 26 capitals and 26 small letters make the 62 characters used by the modulo below.
    // Their order matters, because the drawn number is an index into them.
    const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int kind : {20, 21, 22, 25, 26, 23, 0}) {
        SCOPED_TRACE(kind);
        const std::string name = "texture renderer " + std::to_string(kind);
        // The generator is seeded twice with the same value: once to work out the expected name
        // here, once for the call under test. This holds as long as the function draws one number
        // per character and none before them; an extra rand() call ahead of the name would shift
        // it.
        std::srand(unsigned(kind));
        std::string expected;
        for (int i = 0; i < 14; ++i) expected += kAlphabet[std::rand() % 62];
        std::srand(unsigned(kind));
        const uint16_t id = GetOrCreateTextureRenderer(name.c_str(), kind);
        ASSERT_NE(id, 0xFFFF);
        quarra::RefPtr<quarra::CMaterialRenderer> made = renderers->getMaterialRenderer(id);
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getName(), name.c_str());
        EXPECT_EQ(made->getTechniqueCount(), 1);
        // Finding the expected name at index 0 of a single technique proves the whole 14-character
        // name, not just its length.
        EXPECT_EQ(made->getTechniqueID(expected.c_str()), 0);
        // The "texture" parameter of the texture kinds is bound to no pass input yet, and the
        // registry lays out bound parameters only.
        EXPECT_EQ(made->getParameterID("texture"), 0xFFFF);
        // Asking again under the same name must return the first id and not register a second
        // renderer.
        EXPECT_EQ(GetOrCreateTextureRenderer(name.c_str(), kind), id);
    }
}
