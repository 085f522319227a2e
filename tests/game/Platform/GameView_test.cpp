#include "GameTestKit.h"

#include "Core/Application.h"
#include "kzf/console/Console.h"
#include "kzf/thread/Time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using gametest::GameRig;
using gametest::RunLoopUntil;
using gametest::ThreadCounter;

namespace {

kzf::App* CreateApplication(int argc, char** argv) {
    return Application::Create(argc, argv);
}

void WriteToStandardError(const char* chunk) {
    std::fputs(chunk, stderr);
}

} // namespace

TEST(GameView, TheGameDelegateGivesTheMainScreenAGameView) {
    GameRig rig;
    rig.Activate();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rig.delegate.mainView(), view);
    EXPECT_EQ(GameView::GetInstance(), view);
    EXPECT_NE(view->viewFramebuffer(), 0u);
    // The view sets the delegate's animation interval to the single-precision 1/60.
    EXPECT_EQ(rig.delegate.animationInterval(), double(1.0f / 60.0f));
    // Other screens get the framework's view.
    std::unique_ptr<kzf::GenericGLView> other(rig.delegate.NewGLView(false));
    EXPECT_EQ(dynamic_cast<GameView*>(other.get()), nullptr);
}

TEST(GameView, FirstDrawStartsExactlyOneUpdateThread) {
    ThreadCounter counter;
    GameRig rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 2; };
    kzftest::RecordingApp* app = rig.Activate();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    std::atomic<bool> offMain{true};
    std::thread::id mainId = std::this_thread::get_id();
    app->onUpdate = [&] {
        if (std::this_thread::get_id() == mainId) offMain = false;
    };
    EXPECT_FALSE(view->isThreadRunning());
    EXPECT_EQ(ThreadCounter::Made(), 0);

    EXPECT_TRUE(view->drawView());
    EXPECT_TRUE(view->drawView());
    view->startGameThread();
    EXPECT_EQ(ThreadCounter::Made(), 1);
    EXPECT_TRUE(view->isThreadRunning());
    // The delegate's driver draws through the view, which starts nothing more.
    ASSERT_TRUE(rig.RunUntil([&] { return view->drawCalls() >= 6 && view->framesRun() >= 5; }));
    EXPECT_EQ(ThreadCounter::Made(), 1);
    EXPECT_TRUE(offMain);
    EXPECT_GE(app->Updates(), view->framesRun());

    // Quitting ends the thread; it never starts again.
    rig.delegate.StopFrames();
    EXPECT_FALSE(view->isThreadRunning());
    int64_t frames = view->framesRun();
    view->startGameThread();
    view->drawView();
    kzf::Sleep(20);
    EXPECT_EQ(ThreadCounter::Made(), 1);
    EXPECT_EQ(view->framesRun(), frames);
}

TEST(GameViewDeathTest, FailedThreadCreationEndsTheProcessWithStatusOne) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            GameView::SetThreadCreator(&ThreadCounter::Refuse);
            kzf::SetConsoleOutput(true);
            kzf::SetConsoleWriter(&WriteToStandardError);
            GameView view;
            view.startGameThread();
        },
        testing::ExitedWithCode(1), "failed to create the update game thread");
}

TEST(GameView, MainThreadContextWorkNeverRunsInsideAFrame) {
    ThreadCounter counter;
    GameRig rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    kzftest::RecordingApp* app = rig.Activate();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    std::atomic<bool> inFrame{false};
    app->onUpdate = [&] {
        inFrame = true;
        glClear(GL_COLOR_BUFFER_BIT);
        kzf::Sleep(1);
        inFrame = false;
    };
    view->drawView();
    ASSERT_TRUE(kztest::waitFor([&] { return view->framesRun() >= 2; }, std::chrono::seconds(10)));
    int overlaps = 0;
    int withoutContext = 0;
    int64_t before = view->framesRun();
    for (int i = 0; i < 40; ++i) {
        view->runContextWork([&] {
            if (inFrame) ++overlaps;
            if (rig.ws.GetCurrentContext() != view->context()) ++withoutContext;
            glFinish();
        });
        view->layoutSubviews();
        kzf::Sleep(1);
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(withoutContext, 0);
    // The main thread gave the context back each time, and frames went on between.
    EXPECT_EQ(rig.ws.GetCurrentContext(), nullptr);
    EXPECT_GT(view->framesRun(), before);
}

// A frame whose context cannot be made current (its window was closed since the last frame)
// runs no update: a load step in it would hand its GL work to the frame thread, itself, and wait
// for ever. The main thread, which takes the window's loss, can still take the frame's lock.
TEST(GameView, AFrameWithoutItsContextRunsNoUpdateAndHoldsNothing) {
    ThreadCounter counter;
    GameRig rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    kzftest::RecordingApp* app = rig.Activate();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    std::atomic<int> updates{0};
    std::atomic<bool> withoutContext{false};
    app->onUpdate = [&] {
        if (rig.ws.GetCurrentContext() != view->context()) withoutContext = true;
        ++updates;
    };
    view->drawView();
    ASSERT_TRUE(kztest::waitFor([&] { return updates.load() >= 2; }, std::chrono::seconds(10)));
    rig.ws.windowGone = true;
    // The frame under way ends; none after it updates, and the main thread's work gets in.
    view->runContextWork([] {});
    const int before = updates.load();
    kzf::Sleep(200);
    EXPECT_EQ(updates.load(), before);
    EXPECT_FALSE(withoutContext.load());
    bool ran = false;
    view->runContextWork([&] { ran = true; });
    EXPECT_TRUE(ran);
    rig.ws.windowGone = false;
    EXPECT_TRUE(kztest::waitFor([&] { return updates.load() > before; }, std::chrono::seconds(10)));
}

TEST(GameView, GyroscopeIsOffWithoutOne) {
    ThreadCounter counter;
    GameRig rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    rig.Activate();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(rig.ws.HasGyroscope());
    EXPECT_FALSE(view->isGyroscopeEnable());
    view->initOSMotion();
    EXPECT_FALSE(view->isGyroscopeEnable());
    EXPECT_FALSE(view->enableGyroscope());
    view->disableGyroscope();
    kzftest::CapturedConsole console;
    view->drawGyro();
    EXPECT_EQ(console.Text(), "roll = 0.000000... pitch = 0.000000... yaw0.000000\n");
}

TEST(GameView, GameFramesDrawTheStartScreensOverBlack) {
    ThreadCounter counter;
    GameRig rig;
    kzftest::NextApp() = [] { return CreateApplication(0, nullptr); };
    rig.Activate();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    // The game's own settings: the event pump, a 24-bit depth buffer, one shared context.
    EXPECT_EQ(rig.delegate.updateMode(), 4);
    EXPECT_EQ(rig.delegate.creationSettings().zBufferSize, 24);
    ASSERT_TRUE(RunLoopUntil(rig, [&] { return view->framesRun() >= 3; }));
    EXPECT_EQ(ThreadCounter::Made(), 1);
    rig.delegate.StopFrames();
    ASSERT_TRUE(rig.ws.MakeCurrent(view->context(), view->window()));
    int w = 0;
    int h = 0;
    rig.ws.GetDrawableSize(view->window(), w, h);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, h - 1}}) {
        std::vector<uint8_t> pixel = kzftest::WindowPixel(x, y);
        // The intro and the main menu over the loading city draw over a black screen.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel[size_t(c)], 0) << c;
    }
}
