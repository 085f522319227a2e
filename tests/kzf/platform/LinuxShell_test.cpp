#include "ShellTestKit.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sets or clears an environment variable for a scope.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

std::vector<int>& Codes() {
    static std::vector<int> codes;
    return codes;
}

// The next application's frame does this.
std::function<void(kzftest::RecordingApp&)>& OnFrame() {
    static std::function<void(kzftest::RecordingApp&)> fn;
    return fn;
}

int64_t g_frames = 0;

kzf::App* MakeApp(int, char**) {
    auto* app = new kzftest::RecordingApp;
    app->fill = [](kzf::CreationSettings& s) { s.updateMode = 4; };
    app->onSystem = [](int type, int code) {
        if (type == kzf::AET_SYSTEM) Codes().push_back(code);
    };
    app->onUpdate = [app] {
        ++g_frames;
        if (OnFrame()) OnFrame()(*app);
    };
    return app;
}

kzf::AppDelegate* MakeDelegate() {
    auto* delegate = new kzf::AppDelegate;
    delegate->SetFolders("", "", "");
    return delegate;
}

int RunMain(int64_t frames = -1) {
    kzftest::MainThreadRestore restore;
    Codes().clear();
    g_frames = 0;
    kzf::LinuxShellOptions options;
    options.headless = true;
    options.frameLimit = frames;
    return kzf::ApplicationMain(options, &MakeDelegate, &MakeApp);
}

} // namespace

TEST(LinuxShell, LaunchOptions) {
    struct Case {
        std::vector<const char*> args;
        bool display;
        bool ok;
        bool headless;
        int64_t frames;
        int width;
        int height;
        float scale;
        const char* error;
        int64_t pngEvery = 0;
        const char* frameTimes = "";
    };
    const Case cases[] = {
        {{}, true, true, false, -1, 960, 640, 1.0f, ""},
        {{}, false, true, true, 120, 960, 640, 1.0f, ""},   // no display: a bounded headless run
        {{"--frames", "5"}, false, true, true, 5, 960, 640, 1.0f, ""},
        {{"--headless"}, true, true, true, 120, 960, 640, 1.0f, ""},
        {{"--frames", "0", "--window", "1136x640", "--scale", "2"}, true, true, false, 0, 1136, 640, 2.0f, ""},
        {{"--data", "elsewhere", "--data=there"}, true, true, false, -1, 960, 640, 1.0f, ""},
        {{"--frames"}, true, false, false, 0, 0, 0, 0, "--frames needs a value"},
        {{"--frames", "-1"}, true, false, false, 0, 0, 0, 0, "not a frame count"},
        {{"--frames", "12x"}, true, false, false, 0, 0, 0, 0, "not a frame count"},
        {{"--window", "0x10"}, true, false, false, 0, 0, 0, 0, "not a size"},
        {{"--window", "100"}, true, false, false, 0, 0, 0, 0, "not a size"},
        {{"--window", "20000x10"}, true, false, false, 0, 0, 0, 0, "not a size"},
        {{"--scale", "0.5"}, true, false, false, 0, 0, 0, 0, "not a scale"},
        {{"--scale", "nan"}, true, false, false, 0, 0, 0, 0, "not a scale"},
        {{"--png-every", "30"}, false, true, true, 120, 960, 640, 1.0f, "", 30},
        {{"--png-every", "0"}, false, false, false, 0, 0, 0, 0, "--png-every: not a frame count from 1: 0"},
        {{"--png-every"}, false, false, false, 0, 0, 0, 0, "--png-every needs a value"},
        {{"--frame-times", "/tmp/t.txt"}, true, true, false, -1, 960, 640, 1.0f, "", 0, "/tmp/t.txt"},
        {{"--frame-times", ""}, true, false, false, 0, 0, 0, 0, "--frame-times: no file named"},
        {{"--frame-times"}, true, false, false, 0, 0, 0, 0, "--frame-times needs a value"},
        // The game's own options, with and without a value, are left to the game.
        {{"-swfFile", "menu.swf", "--frames", "3", "-mute", "-lang", "fr"}, true, true, false, 3, 960, 640, 1.0f, ""},
        {{"-mute", "--frames", "4"}, true, true, false, 4, 960, 640, 1.0f, ""},
        {{"-", "1"}, true, false, false, 0, 0, 0, 0, "unknown option: -"},
        {{"-5"}, true, false, false, 0, 0, 0, 0, "unknown option: -5"},
        {{"--framez", "1"}, true, false, false, 0, 0, 0, 0, "unknown option: --framez"},
        {{"stray"}, true, false, false, 0, 0, 0, 0, "unknown option: stray"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        SCOPED_TRACE(line + (c.display ? "(display)" : "(no display)"));
        EnvScope driver("SDL_VIDEODRIVER", nullptr);
        EnvScope wayland("WAYLAND_DISPLAY", nullptr);
        EnvScope x11("DISPLAY", c.display ? ":0" : nullptr);
        std::vector<char*> argv{const_cast<char*>("varkon")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        kzf::LinuxShellOptions options;
        std::string error;
        bool ok = kzf::ParseLinuxShellOptions(int(argv.size()), argv.data(), options, error);
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(options.headless, c.headless);
        EXPECT_EQ(options.frameLimit, c.frames);
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        EXPECT_FLOAT_EQ(options.scale, c.scale);
        EXPECT_EQ(options.pngEvery, c.pngEvery);
        EXPECT_EQ(options.frameTimes, c.frameTimes);
    }
}

TEST(LinuxShell, DisplayIsFoundFromTheEnvironment) {
    struct Case {
        const char* driver;
        const char* x11;
        const char* wayland;
        bool display;
    };
    for (const Case& c : {Case{nullptr, nullptr, nullptr, false}, Case{nullptr, ":1", nullptr, true},
                          Case{nullptr, "", nullptr, false}, Case{nullptr, nullptr, "wayland-0", true},
                          Case{"offscreen", ":1", nullptr, false}, Case{"dummy", ":1", nullptr, false},
                          Case{"x11", nullptr, nullptr, true}}) {
        EnvScope driver("SDL_VIDEODRIVER", c.driver);
        EnvScope x11("DISPLAY", c.x11);
        EnvScope wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(kzf::HasDisplay(), c.display)
            << (c.driver ? c.driver : "-") << " " << (c.x11 ? c.x11 : "-") << " " << (c.wayland ? c.wayland : "-");
    }
}

TEST(LinuxShell, ClosingTheMainWindowEndsTheProgramWithZero) {
    OnFrame() = [](kzftest::RecordingApp&) {
        if (g_frames != 3) return;
        kzf::AppDelegate* delegate = kzf::AppDelegate::Get();
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(kzf::SdlWindowSystem::GetSdlWindow(delegate->mainWindow()));
        SDL_PushEvent(&e);
    };
    EXPECT_EQ(RunMain(), 0);
    OnFrame() = nullptr;
    EXPECT_GE(g_frames, 3);
    EXPECT_LT(g_frames, 10);
    // Became active first, heard of the end last.
    ASSERT_FALSE(Codes().empty());
    EXPECT_EQ(Codes().front(), 1);
    EXPECT_EQ(Codes().back(), 3);
}

TEST(LinuxShell, TerminationSignalEndsTheProgramWithZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        // After the first signal the default action is back: a second one ends a program
        // whose clean end is stuck.
        void (*afterwards)(int) = nullptr;
        OnFrame() = [signal, &afterwards](kzftest::RecordingApp&) {
            if (g_frames != 2) return;
            raise(signal);
            struct sigaction now;
            sigaction(signal, nullptr, &now);
            afterwards = now.sa_handler;
        };
        EXPECT_EQ(RunMain(), 0);
        EXPECT_EQ(afterwards, SIG_DFL);
        OnFrame() = nullptr;
        EXPECT_GE(g_frames, 2);
        EXPECT_LT(g_frames, 10);
        ASSERT_FALSE(Codes().empty());
        EXPECT_EQ(Codes().back(), 3);
    }
    // The handlers are the process's own again.
    struct sigaction now;
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(LinuxShell, QuitWithAStatusFromAFrameEndsAfterTheCleanUpWithThatStatus) {
    OnFrame() = [](kzftest::RecordingApp&) {
        // Asked again on the frames before the loop sees it, as a state that keeps asking does.
        if (g_frames >= 2) kzf::SdlWindowSystem::RequestQuit(1);
    };
    EXPECT_EQ(RunMain(), 1);
    OnFrame() = nullptr;
    EXPECT_GE(g_frames, 2);
    EXPECT_LT(g_frames, 10);
    // The application heard of the end (the clean-up ran) before the status came back.
    ASSERT_FALSE(Codes().empty());
    EXPECT_EQ(Codes().back(), 3);
    // The next run starts without it.
    OnFrame() = [](kzftest::RecordingApp&) {
        if (g_frames == 2) kzf::SdlWindowSystem::RequestQuit();
    };
    EXPECT_EQ(RunMain(), 0);
    OnFrame() = nullptr;
}

TEST(LinuxShell, FrameLimitCountsPresentedFrames) {
    OnFrame() = [](kzftest::RecordingApp& app) {
        app.Prepare(0);
        glClear(GL_COLOR_BUFFER_BIT);
        app.CallDisplay(0);
    };
    EXPECT_EQ(RunMain(4), 0);
    OnFrame() = nullptr;
    EXPECT_GE(g_frames, 4);
    EXPECT_LE(g_frames, 6);
    // Frames that present nothing count nothing: the close ends that run.
    EXPECT_EQ(Codes().back(), 3);
}

namespace {

// The threads of the process, by name.
std::vector<std::string> ProcessThreads() {
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(tasks);
    }
    return names;
}

} // namespace

// The program ends its video before it returns from main: the GL driver's threads (rasterisers,
// shader and cache queues) are gone then, so that nothing but the main thread meets the exit
// handlers, and what the driver keeps stays reachable for the leak check at the exit.
TEST(LinuxShell, EndingTheVideoLeavesOnlyTheCallingThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const size_t before = ProcessThreads().size();
            OnFrame() = [](kzftest::RecordingApp& app) {
                app.Prepare(0);
                glClear(GL_COLOR_BUFFER_BIT);
                app.CallDisplay(0);
            };
            const int status = RunMain(3);
            const size_t during = ProcessThreads().size();
            kzf::SdlWindowSystem::EndVideo();
            // A joined thread may take a moment more to leave the kernel's list.
            std::vector<std::string> after = ProcessThreads();
            for (int i = 0; i < 200 && after.size() > before; ++i) {
                usleep(10000);
                after = ProcessThreads();
            }
            std::string names;
            for (const std::string& name : after) names += " " + name;
            std::fprintf(stderr, "status %d, threads %zu before, %zu after the run, %zu after the end:%s\n", status, before,
                         during, after.size(), names.c_str());
            std::exit(status == 0 && after.size() == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "status 0");
}
