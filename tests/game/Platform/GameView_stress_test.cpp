#include "GameTestKit.h"

#include "kzf/thread/Time.h"

#include <gtest/gtest.h>

#if defined(KZ_TSAN)
// Mesa's software renderer is not built with ThreadSanitizer: its own threads meet through
// synchronisation the sanitizer cannot see, so what it reports inside the renderer is noise.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\n"
           "mutex:swrast_dri.so\n"
           "race:libLLVM\n";
}
#endif

using gametest::GameRig;
using gametest::ThreadCounter;

// While the update thread runs frames, the main thread keeps doing context work, posting
// touches and asking the screens; then the thread is stopped. Several rounds, each with its
// own delegate and view.
TEST(GameViewStress, FramesAndMainThreadContextWorkStayApart) {
    for (int round = 0; round < 3; ++round) {
        ThreadCounter counter;
        GameRig rig;
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
        kzftest::RecordingApp* app = rig.Activate();
        ASSERT_NE(app, nullptr);
        GameView* view = rig.delegate.gameView();
        ASSERT_NE(view, nullptr);
        std::atomic<bool> inFrame{false};
        std::atomic<int> overlaps{0};
        int framesSeen = 0;   // written only inside frames, read after the join
        app->onUpdate = [&] {
            inFrame = true;
            ++framesSeen;
            rig.delegate.Prepare(0);
            glClear(GL_COLOR_BUFFER_BIT);
            inFrame = false;
        };
        view->drawView();
        for (int i = 0; i < 200; ++i) {
            view->runContextWork([&] {
                if (inFrame) overlaps.fetch_add(1);
                glFlush();
            });
            view->touchesBegan({{i, float(i % 50), 3.0f}});
            view->touchesEnded({{i, float(i % 50), 4.0f}});
            EXPECT_EQ(rig.delegate.GetDisplayStatus(0), kzf::kScreenInUse);
            if (i % 20 == 0) view->drawView();
        }
        ASSERT_TRUE(kztest::waitFor([&] { return view->framesRun() >= 3; }, std::chrono::seconds(20)));
        rig.delegate.StopFrames();
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(ThreadCounter::Made(), 1);
        EXPECT_EQ(int64_t(framesSeen), view->framesRun());
        // The frames took the queued touches in; nothing is left over on the queue.
        EXPECT_EQ(app->GetEventManager().QueuedCount() + app->Touches().size(), 400u);
    }
}
