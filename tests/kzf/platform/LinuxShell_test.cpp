/*
 * Runs the Linux shell headless inside the test program and checks its option parsing, display
 * detection, ways of ending, key scripts and video shutdown. RunMain gives the shell two plain
 * factory functions, which can carry no state, so a test steers the application through OnFrame
 * and afterwards reads g_frames and Codes. RunMain resets the counter and the codes but leaves
 * OnFrame alone. A test that runs the shell in this process must therefore set the hook back to
 * nullptr, above all when its lambda holds references to locals. The parser tests need no run:
 * they walk tables of cases, with EnvScope pinning the variables that decide the outcome.
 */
#include "ShellTestKit.h"

#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sets or clears an environment variable for a scope.
class EnvScope {
public:
    // Keeps the name pointer without copying it, so the name must outlive the scope; the callers
    // pass literals. The old value is copied because setenv may invalidate what getenv returned.
    EnvScope(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        // Null removes the variable, while "" sets it to an empty value. The display test needs
        // both.
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    // Tells a variable that was unset from one that was set but empty, as old_ is empty in both
    // cases.
    bool had_;
    std::string old_;
};

// Lives across runs and is cleared at the start of each, so after RunMain it holds the system
// event codes of the last run, in order of arrival.
std::vector<int>& Codes() {
    static std::vector<int> codes;
    return codes;
}

// The next application's frame does this.
std::function<void(kzftest::RecordingApp&)>& OnFrame() {
    // Empty until a test assigns it, which is why the update callback tests it before calling.
    static std::function<void(kzftest::RecordingApp&)> fn;
    return fn;
}

// Counts application updates, whether or not they present anything. It is raised before OnFrame is
// called, so a hook sees 1 in the first update.
int64_t g_frames = 0;

kzf::App* MakeApp(int, char**) {
    auto* app = new kzftest::RecordingApp;
    // Runs in Init before InitView, so the view is set up with this mode.
    app->fill = [](kzf::CreationSettings& s) { s.updateMode = 4; };
    // RecordingApp calls this with its mutex held: calling HeardEvents, SystemCodes or the like
    // from here would lock the same mutex twice.
    app->onSystem = [](int type, int code) {
        if (type == kzf::AET_SYSTEM) Codes().push_back(code);
    };
    // The raw pointer is sound here because the application owns the callback that holds it.
    app->onUpdate = [app] {
        ++g_frames;
        if (OnFrame()) OnFrame()(*app);
    };
    return app;
}

// Makes a fresh delegate for each run. Unlike DelegateRig it sets no application factory, because
// RunMain passes MakeApp to ApplicationMain separately.
kzf::AppDelegate* MakeDelegate() {
    auto* delegate = new kzf::AppDelegate;
    delegate->SetFolders("", "", "");
    return delegate;
}

// With the default of -1 no frame count ends the run, so the hook has to: by a window close, a
// signal or a quit request.
int RunMain(int64_t frames = -1, const std::vector<kzf::ScriptedInput>& script = {}) {
    // Declared first so that it is destroyed last, once ApplicationMain has returned and its
    // result is known.
    kzftest::MainThreadRestore restore;
    // Cleared before the run and not after it, so the caller can still inspect the codes and the
    // count.
    Codes().clear();
    g_frames = 0;
    kzf::LinuxShellOptions options;
    options.headless = true;
    options.frameLimit = frames;
    options.keyScript = script;
    return kzf::ApplicationMain(options, &MakeDelegate, &MakeApp);
}

} // namespace

// Rows that are refused give only an error text. Their other columns are fillers, since the loop
// moves on before comparing them.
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
        // The last three columns have defaults, so a row that doesn't concern them can stop at the
        // error text.
        int64_t pngEvery = 0;
        const char* frameTimes = "";
        bool drawCallTimes = false;
    };
    // A headless run without --frames gets 120 frames, whether it is headless by option or for
    // want of a display; with a display the limit stays -1. "--frames 5" without a display gives 5
    // in place of 120, and 0 is a valid count, distinct from -1.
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
        {{"--draw-call-times", "--frame-times", "/tmp/t.txt"}, true, true, false, -1, 960, 640, 1.0f, "", 0, "/tmp/t.txt", true},
        {{"--draw-call-times"}, true, false, false, 0, 0, 0, 0, "--draw-call-times: no --frame-times file"},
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
        // Cleared so that the environment the tests are started in can't decide the result:
        // DISPLAY alone then stands for the row's display column. The scopes end with each row, so
        // none leaks into the next.
        EnvScope driver("SDL_VIDEODRIVER", nullptr);
        EnvScope wayland("WAYLAND_DISPLAY", nullptr);
        EnvScope x11("DISPLAY", c.display ? ":0" : nullptr);
        // The first entry is the program's name, which is not an option. The casts only fit the
        // char** parameter: the pointers lead to literals, which must not be written to.
        std::vector<char*> argv{const_cast<char*>("varkon")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        kzf::LinuxShellOptions options;
        std::string error;
        bool ok = kzf::ParseLinuxShellOptions(int(argv.size()), argv.data(), options, error);
        // A mismatch ends the whole test here, so later rows don't run; the trace above names the
        // row.
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            // Only a part of the message has to match. An empty text would be found in any
            // message, so a refused row must name its error.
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
        EXPECT_EQ(options.drawCallTimes, c.drawCallTimes);
    }
}

// A named SDL driver outweighs the other two variables: "offscreen" with DISPLAY ":1" means no
// display, and "x11" without DISPLAY means there is one. With no driver named, either variable is
// enough, but an empty DISPLAY counts as unset.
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
        // Acts in one update only, so a single close event is queued.
        if (g_frames != 3) return;
        kzf::AppDelegate* delegate = kzf::AppDelegate::Get();
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        // The event has to carry the SDL number of the delegate's main window, as that is the
        // window whose closing is tested.
        e.window.windowID = SDL_GetWindowID(kzf::SdlWindowSystem::GetSdlWindow(delegate->mainWindow()));
        SDL_PushEvent(&e);
    };
    // No frame limit is set, so the close event is what has to end this run.
    EXPECT_EQ(RunMain(), 0);
    OnFrame() = nullptr;
    EXPECT_GE(g_frames, 3);
    // The event waits in SDL's queue, so a few more updates may run before it is seen; hence a
    // range and not exactly 3.
    EXPECT_LT(g_frames, 10);
    // Became active first, heard of the end last.
    ASSERT_FALSE(Codes().empty());
    EXPECT_EQ(Codes().front(), 1);
    EXPECT_EQ(Codes().back(), 3);
}

TEST(LinuxShell, TerminationSignalEndsTheProgramWithZero) {
    // The second pass also shows that a new run installs its handlers again after the first run
    // gave them up.
    for (int signal : {SIGTERM, SIGINT}) {
        // After the first signal the default action is back: a second one ends a program
        // whose clean end is stuck.
        void (*afterwards)(int) = nullptr;
        // Holds a reference to a local of this pass, so the hook is cleared below before that
        // local goes out of scope.
        OnFrame() = [signal, &afterwards](kzftest::RecordingApp&) {
            if (g_frames != 2) return;
            // raise returns only after the handler has run on this thread, so the query below sees
            // what the handler left behind. Without a handler the default action would end the
            // test program here.
            raise(signal);
            struct sigaction now;
            // A null new action makes this a pure query.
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
    // No frame limit and no close event here: the status can only come from the request.
    EXPECT_EQ(RunMain(), 1);
    OnFrame() = nullptr;
    EXPECT_GE(g_frames, 2);
    EXPECT_LT(g_frames, 10);
    // The application heard of the end (the clean-up ran) before the status came back.
    ASSERT_FALSE(Codes().empty());
    EXPECT_EQ(Codes().back(), 3);
    // The next run starts without it.
    OnFrame() = [](kzftest::RecordingApp&) {
        // Without an argument the request means status 0. Had the 1 of the first run been kept,
        // this run would return it.
        if (g_frames == 2) kzf::SdlWindowSystem::RequestQuit();
    };
    EXPECT_EQ(RunMain(), 0);
    OnFrame() = nullptr;
}

// Each update draws and presents, so updates and presents advance nearly together. With a limit of
// 4 the test allows 4 to 6 updates, leaving room for updates that run before the end is noticed.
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
    // Each entry in the task directory is one thread. If a thread ends between the listing and the
    // read, its name comes out empty but it is still counted. If the directory can't be opened the
    // list is empty.
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            // Skips "." and "..", which are not threads.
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
    // This style starts the test program afresh for the child instead of only forking, so threads
    // left by earlier tests can't disturb the counts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole block runs in the child, which is why OnFrame isn't cleared. The child exits with
    // 0 only if the run returned 0 and the thread count is back to what it was before the video
    // started; the parent also looks for "status 0" in the child's stderr.
    EXPECT_EXIT(
        {
            const size_t before = ProcessThreads().size();
            OnFrame() = [](kzftest::RecordingApp& app) {
                // The limit of 3 counts presented frames, so without a present the run would not
                // reach it.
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
                // 200 waits of 10 ms give the threads about two seconds to vanish.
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

// Key scripts: a step per line, keys by SDL's names (letter case aside, names of several words
// too), the three mouse buttons, comments and blank lines; anything else names its line.
TEST(LinuxShell, KeyScriptsAreReadStepByStep) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<kzf::ScriptedInput> steps;
        const char* error;
    };
    using S = kzf::ScriptedInput;
    // Steps come out sorted by frame, and those of one frame keep their order in the text: lines
    // for frames 9, 3, 9, 3 give left button, G, right button, middle button. The last word is the
    // direction and everything between it and the frame is the key, so "5 up up" releases the Up
    // key and "Left Shift" needs no quotes.
    const Case cases[] = {
        {"", true, {}, ""},
        {"# W held\n\n  \r\n60 W down\n120 w UP\n", true, {S{60, false, SDL_SCANCODE_W, true}, S{120, false, SDL_SCANCODE_W, false}}, ""},
        {"5 Left Shift down\r\n5 up up\n7 Space down", true,
         {S{5, false, SDL_SCANCODE_LSHIFT, true}, S{5, false, SDL_SCANCODE_UP, false}, S{7, false, SDL_SCANCODE_SPACE, true}}, ""},
        {"9 mouse right down\n3 Mouse Left down\n9 Mouse Middle up\n3 G down", true,
         {S{3, true, SDL_BUTTON_LEFT, true}, S{3, false, SDL_SCANCODE_G, true}, S{9, true, SDL_BUTTON_RIGHT, true},
          S{9, true, SDL_BUTTON_MIDDLE, false}},
         ""},
        {"1 W down\n0 W up\n", false, {}, "line 2: not a frame from 1: 0"},
        {"x W down", false, {}, "line 1: not a frame from 1: x"},
        {"99999999999999999999 W down", false, {}, "not a frame from 1"},
        {"1 W", false, {}, "line 1: not \"FRAME KEY down|up\""},
        {"1 W pressed", false, {}, "line 1: neither down nor up: pressed"},
        {"1 Nokey down", false, {}, "line 1: not a key the game has: Nokey"},
        // SDL knows it, the game has no index for it.
        {"1 Caps Lock down", false, {}, "not a key the game has: Caps Lock"},
        {"1 Mouse Fourth down", false, {}, "not a key the game has: Mouse Fourth"},
        // Mouse moves, in points, kept in order with the buttons of their frame.
        {"4 Mouse Left down\n4 mouse to 120 520.5\n5 Mouse to -3 0", true,
         {S{4, true, SDL_BUTTON_LEFT, true}, S{4, false, 0, false, true, 120.0f, 520.5f}, S{5, false, 0, false, true, -3.0f, 0.0f}},
         ""},
        {"4 Mouse to 120", false, {}, "line 1: not \"FRAME Mouse to X Y\""},
        {"4 Mouse to 120 x", false, {}, "not \"FRAME Mouse to X Y\""},
        {"4 Mouse to 120 nan", false, {}, "not \"FRAME Mouse to X Y\""},
        {"4 Mouse to 1e9 0", false, {}, "not \"FRAME Mouse to X Y\""},
        {"4 Mouse to 1 2 3", false, {}, "not \"FRAME Mouse to X Y\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a stale step, so a parser that appended instead of replacing would fail,
        // even on the empty script.
        std::vector<kzf::ScriptedInput> steps{S{1, false, 1, true}};
        std::string error;
        ASSERT_EQ(kzf::ParseKeyScript(c.text, steps, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(steps.size(), c.steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].frame, c.steps[i].frame) << i;
            EXPECT_EQ(steps[i].button, c.steps[i].button) << i;
            // The code is an SDL mouse button when button is set and an SDL scancode otherwise.
            EXPECT_EQ(steps[i].code, c.steps[i].code) << i;
            EXPECT_EQ(steps[i].down, c.steps[i].down) << i;
            EXPECT_EQ(steps[i].motion, c.steps[i].motion) << i;
            // Exact comparison works because the coordinates used, such as 520.5, have exact float
            // values.
            EXPECT_EQ(steps[i].x, c.steps[i].x) << i;
            EXPECT_EQ(steps[i].y, c.steps[i].y) << i;
        }
    }
}

// --keys reads its file: a missing one, one too long and one with a bad line are refused with
// the file's name.
TEST(LinuxShell, TheKeysOptionReadsItsScript) {
    // mkdtemp writes the final name over the X's, so this must be an array and not a pointer to a
    // literal.
    char folder[] = "/tmp/kzf_keys_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/good.txt", bad = std::string(folder) + "/bad.txt",
                      big = std::string(folder) + "/big.txt", missing = std::string(folder) + "/missing.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // parser opens it.
    std::ofstream(good) << "2 A down\n4 A up\n";
    std::ofstream(bad) << "2 A down\n4 A sideways\n";
    // One byte over the limit, and all of it a comment line, so only the length can be the reason
    // for refusal.
    std::ofstream(big) << std::string(kzf::kMaxKeyScriptBytes + 1, '#');
    struct Case {
        std::string file;
        bool ok;
        const char* error;
    };
    for (const Case& c : {Case{good, true, ""}, Case{bad, false, "bad.txt: line 2: neither down nor up"},
                          Case{big, false, "big.txt: longer than"}, Case{missing, false, "missing.txt: No such file"}}) {
        SCOPED_TRACE(c.file);
        // Pins the driver so that the result doesn't depend on a display being present.
        EnvScope driver("SDL_VIDEODRIVER", "offscreen");
        std::vector<char*> argv{const_cast<char*>("varkon"), const_cast<char*>("--keys"), const_cast<char*>(c.file.c_str())};
        kzf::LinuxShellOptions options;
        std::string error;
        ASSERT_EQ(kzf::ParseLinuxShellOptions(int(argv.size()), argv.data(), options, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(options.keysFile, c.file);
            EXPECT_EQ(options.keyScript.size(), 2u);
        } else {
            // The message must name both the option and the full path; the next check covers the
            // reason.
            EXPECT_NE(error.find(std::string("--keys: ") + folder), std::string::npos) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // rmdir removes only an empty folder, so the files go first. The missing one was never made.
    for (const std::string& f : {good, bad, big}) std::remove(f.c_str());
    rmdir(folder);
}

// A key script's steps reach the framework's keyboard and mouse through SDL's queue, each
// before the drawn frame it names, none earlier; a held key is let go by its up step.
TEST(LinuxShell, AKeyScriptReachesTheDevicesBeforeItsFrames) {
    using S = kzf::ScriptedInput;
    // Per application frame: the presents before it, and whether W and the right button were down.
    struct Seen {
        // Presents finished when the sample was taken: a value of 2 means the third frame is about
        // to be drawn.
        int64_t presented;
        bool w;
        bool right;
    };
    std::vector<Seen> seen;
    int64_t presented = 0;
    OnFrame() = [&](kzftest::RecordingApp& app) {
        kzf::InputManager& input = app.GetInputManager();
        // Sampled before this frame is presented. Letter keys are reached by their distance from
        // A, 22 for W.
        seen.push_back(Seen{presented, kzf::ButtonState::IsDown(input.GetKeyboard()->GetButton(kzf::kKeyA + ('w' - 'a'))),
                            kzf::ButtonState::IsDown(input.GetMouse()->GetButton(kzf::kMouseButtonRight))});
        app.Prepare(0);
        glClear(GL_COLOR_BUFFER_BIT);
        app.CallDisplay(0);
        ++presented;
    };
    // The limit of 12 lies past the last step at frame 8, so every step has its turn.
    EXPECT_EQ(RunMain(12, {S{3, false, SDL_SCANCODE_W, true}, S{4, true, SDL_BUTTON_RIGHT, true},
                           S{6, false, SDL_SCANCODE_W, false}, S{8, true, SDL_BUTTON_RIGHT, false}}),
              0);
    OnFrame() = nullptr;
    // Also guards the calls to back() at the end, which need a sample.
    ASSERT_GE(seen.size(), 10u);
    // Gives the present count of the earliest matching sample, or -1 if there is none, which fails
    // every lower bound below.
    auto first = [&](auto down) {
        for (const Seen& s : seen)
            if (down(s)) return s.presented;
        return int64_t(-1);
    };
    // W is down from before the third drawn frame on (two frames presented), not earlier.
    const int64_t wDown = first([](const Seen& s) { return s.w; });
    // A step for frame 3 can show at the earliest with 2 presents done. The upper bounds leave two
    // more frames for the event to arrive.
    EXPECT_GE(wDown, 2);
    EXPECT_LE(wDown, 4);
    const int64_t rightDown = first([](const Seen& s) { return s.right; });
    EXPECT_GE(rightDown, 3);
    EXPECT_LE(rightDown, 5);
    // And up again from the sixth and eighth on.
    const int64_t wUp = first([&](const Seen& s) { return s.presented > wDown && !s.w; });
    EXPECT_GE(wUp, 5);
    EXPECT_LE(wUp, 7);
    const int64_t rightUp = first([&](const Seen& s) { return s.presented > rightDown && !s.right; });
    EXPECT_GE(rightUp, 7);
    EXPECT_LE(rightUp, 9);
    EXPECT_FALSE(seen.back().w);
    EXPECT_FALSE(seen.back().right);
}
