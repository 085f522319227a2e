// The lifecycle events against the threads they meet: frames on another thread (the events come
// between frames, under the frame mutex, as the game view hands them over) and a texture
// upload holding the graphics mutex while the application goes to the background.
#include "Core/Application.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "StateMachine/StateMachine.h"

#include "../DeviceApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

class EventThreads : public ::testing::Test {
protected:
    EventThreads() {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) cwd_ = buf;
        StateMachine::GetInstance()->Clear();
        app_.InitGame();
    }
    ~EventThreads() override {
        app_.Shutdown();
        StateMachine::GetInstance()->Clear();
        Application::SetSkipFrames(false);
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }
    bool System(int32_t code) {
        kzf::SystemEvent event;
        event.type = kzf::AET_SYSTEM;
        event.code = code;
        return app_.OnEvent(event);
    }
    std::string cwd_;
    gametest::DeviceApplication app_{0, 64, 48};
};

TEST_F(EventThreads, LifecycleEventsPostedWhileFramesRunAreHandledBetweenFrames) {
    std::mutex frameMutex;
    std::atomic<bool> stop{false}, inFrame{false};
    std::atomic<int> frames{0}, overlaps{0};
    std::thread frameThread([&] {
        while (!stop.load()) {
            std::lock_guard<std::mutex> guard(frameMutex);
            inFrame = true;
            app_.Update();
            inFrame = false;
            ++frames;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const int32_t codes[] = {kzf::kSystemWillResignActive, kzf::kSystemEnteredBackground, kzf::kSystemMemoryWarning,
                             kzf::kSystemWillEnterForeground, kzf::kSystemBecameActive};
    for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
        const int framesBefore = frames.load();
        for (int32_t code : codes) {
            std::lock_guard<std::mutex> guard(frameMutex);
            if (inFrame) ++overlaps;
            EXPECT_TRUE(System(code));
        }
        // The mutex is not fair: a frame gets its turn before the next round, so that events
        // and frames really alternate.
        while (frames.load() == framesBefore && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    stop = true;
    frameThread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(frames.load(), 0);
    EXPECT_FALSE(Application::IsSuspended());
    EXPECT_FALSE(app_.HoldsGraphicsMutex());
}

TEST_F(EventThreads, BackgroundWaitsForAnUploadAndHoldsTheNextOneUntilForeground) {
    std::recursive_mutex& graphics = CCustomQuarraFactory::GetGraphicsMutex();
    std::atomic<int> step{0};
    std::atomic<bool> secondUploadDone{false};
    std::thread worker([&] {
        {
            // An upload in progress when the background event comes.
            std::lock_guard<std::recursive_mutex> upload(graphics);
            step = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        while (step.load() < 2) std::this_thread::yield();
        // The next upload waits for the foreground.
        std::lock_guard<std::recursive_mutex> upload(graphics);
        secondUploadDone = true;
    });
    while (step.load() < 1) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(System(kzf::kSystemEnteredBackground));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20)) << "it waited for the upload";
    EXPECT_TRUE(app_.HoldsGraphicsMutex());
    step = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondUploadDone.load()) << "no upload while in the background";
    EXPECT_TRUE(System(kzf::kSystemWillEnterForeground));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!secondUploadDone.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(secondUploadDone.load()) << "the foreground let it go";
    worker.join();
}

} // namespace
