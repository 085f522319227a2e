/*
 * Turns a command line into shell options, then runs one application from the start of the window
 * system to the exit status. ParseLinuxShellOptions settles the options, including the switch to
 * headless when the environment names no display, and ApplicationMain takes them as given.
 * Termination signals and the requested exit status pass through static functions of
 * SdlWindowSystem, since a signal handler has no object to call. ApplicationMain hands out raw
 * pointers to its local window system and delegate, so the order of its declarations and of its
 * closing steps matters.
 */
#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/console/Console.h"
#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"
#include "kzf/platform/LinuxShell.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kzf {

namespace {

// Accepts text only if all of it is a decimal number from low to high: "12a" fails because the
// parse stops at the 'a'. out is written on success only, so the caller's value survives a
// refusal.
bool ParseInt(const char* text, long long low, long long high, long long& out) {
    if (!text || !*text) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would make
    // a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // The range test alone would miss an overflow: strtoll then returns the largest long long,
    // which passes when high is INT64_MAX, as it is for --frames.
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// Splits at the first 'x': "960x640" gives 960 and 640, while "960x640x2" fails because "640x2" is
// no number. Both outputs are written only after both halves pass, so a bad size leaves the
// earlier width and height alone.
bool ParseSize(const char* text, int& width, int& height) {
    if (!text) return false;
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    std::string w(text, size_t(x - text));
    long long a = 0;
    long long b = 0;
    if (!ParseInt(w.c_str(), 1, 16384, a) || !ParseInt(x + 1, 1, 16384, b)) return false;
    width = int(a);
    height = int(b);
    return true;
}

// Can interrupt the program at almost any point, so whatever it calls must stay within what is
// allowed in a signal handler: no locks, no allocation, no stdio.
extern "C" void OnTerminationSignal(int) {
    SdlWindowSystem::RequestQuit();
}

// Routes SIGTERM and SIGINT to a quit request while it lives. Only the first: the handler
// then gives way to the default action, so that a second signal ends a program whose clean end
// is stuck (as a second Ctrl-C does elsewhere).
class TerminationSignals {
public:
    TerminationSignals() {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &OnTerminationSignal;
        // The reset works per signal: after one SIGINT a second SIGINT meets the default action,
        // but a first SIGTERM still reaches the handler.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGINT, &action, &oldInt_);
    }
    // Puts back what the constructor found, whether or not a handler has been reset since. Nested
    // instances must therefore end in reverse order of their creation.
    ~TerminationSignals() {
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGINT, &oldInt_, nullptr);
    }

private:
    struct sigaction oldTerm_;
    struct sigaction oldInt_;
};

// With KZF_ECHO_INPUT=1 in the environment, prints every key and mouse event as the
// framework's devices saw it (one line each on the standard output, written out at once,
// whether the console is on or not), so that a person or a test can check what arrives from
// the window system.
class InputEcho : public EventListener {
public:
    static bool Wanted() {
        const char* value = std::getenv("KZF_ECHO_INPUT");
        return value && std::strcmp(value, "1") == 0;
    }

    explicit InputEcho(InputManager* input) : input_(input) {}

    // Returns false for every event, echoed or not, so it never claims one. The state and total
    // values are read from the devices during the call, not from the event, and input_ must not be
    // null once this is registered as a listener.
    bool OnEvent(Event& event) override {
        if (event.type == IET_KEY_PRESSED || event.type == IET_KEY_RELEASED) {
            // The type tag is the only ground for this cast and those below; static_cast checks
            // nothing at run time.
            const auto& key = static_cast<const KeyEvent&>(event);
            std::printf("input: key %d %s char %d modifiers %d state 0x%04x\n", key.key,
                        event.type == IET_KEY_PRESSED ? "down" : "up", int(key.value), key.modifiers,
                        unsigned(input_->GetKeyboard()->GetButton(key.key)));
        } else if (event.type == IET_MOUSE_MOVED) {
            const auto& m = static_cast<const MouseEvent&>(event);
            std::printf("input: mouse moved to %d,%d\n", m.x, m.y);
        } else if (event.type == IET_MOUSE_WHEEL) {
            const auto& m = static_cast<const MouseEvent&>(event);
            std::printf("input: mouse wheel %d at %d,%d total %d\n", m.wheel, m.x, m.y,
                        input_->GetMouse()->WheelTotal());
        } else if (event.type == IET_MOUSE_BTN_DOWN || event.type == IET_MOUSE_BTN_UP) {
            const auto& m = static_cast<const MouseEvent&>(event);
            std::printf("input: mouse button %d %s at %d,%d state 0x%04x\n", m.button,
                        event.type == IET_MOUSE_BTN_DOWN ? "down" : "up", m.x, m.y,
                        unsigned(input_->GetMouse()->GetButton(m.button)));
        } else {
            return false;
        }
        // Standard output is fully buffered when it goes to a pipe or a file, so without the flush
        // a reader would see the lines late.
        std::fflush(stdout);
        return false;
    }

private:
    // Not owned. Null when no echo is wanted, in which case the listener is never registered.
    InputManager* input_;
};

} // namespace

// A null or empty program name becomes "program". The defaults are spelled out in the text, so a
// change to them, such as to kDefaultHeadlessFrames, has to be repeated here.
std::string LinuxShellUsage(const char* program) {
    return std::string("usage: ") + (program && *program ? program : "program") +
           " [--data DIR] [--headless] [--frames N] [--png-every N] [--frame-times FILE]\n"
           "       [--draw-call-times] [--keys FILE] [--window WIDTHxHEIGHT] [--scale S] [--help]\n"
           "  --data DIR      the game's data folder\n"
           "  --headless      no window on a display (also when no display is reachable)\n"
           "  --frames N      end after N drawn frames (headless default: 120), as a recording:\n"
           "                  game time steps 1/30 s a frame and frames are written as PNGs\n"
           "  --png-every N   a recording writes every Nth drawn frame as a PNG too (default: the\n"
           "                  first and the last only)\n"
           "  --frame-times FILE  write each in-game frame's CPU time, draws and triangles to FILE\n"
           "  --draw-call-times   with --frame-times, time the GL draw calls too (their column\n"
           "                  is 0 without it): two reads of the thread's CPU clock a draw\n"
           "  --keys FILE     replay a key script: lines \"FRAME KEY down|up\" (KEY as SDL names\n"
           "                  it: W, Up, Space, Left Shift, ...; or Mouse Left, Mouse Right,\n"
           "                  Mouse Middle), each before that drawn frame; \"FRAME Mouse to X Y\"\n"
           "                  moves the mouse to (X, Y) points (a held left button drags)\n"
           "  --window WxH    the main screen in points (default: 960x640)\n"
           "  --scale S       pixels per point of the main screen, 1 to 4 (default: 1)\n"
           "  --help          this text\n"
           "  -NAME [VALUE]   the game's own launch options (such as -swfFile FILE, -lang CODE)\n";
}

// Judges by the environment alone and connects to nothing. A non-empty SDL_VIDEODRIVER decides by
// itself: "dummy" means no display even with DISPLAY set. Variables that are set but empty count
// as unset.
bool HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver)
        return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Stops at the first bad argument with error filled in; options read before it stay changed. When
// an option is repeated the last one counts, and --help does not end the parse, so a bad argument
// after it still fails.
bool ParseLinuxShellOptions(int argc, char** argv, LinuxShellOptions& options, std::string& error) {
    // Tells "--frames 0" apart from no --frames at all, which the limit's value alone could not
    // do.
    bool framesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        // Takes the next argument whatever it looks like and moves the loop past it, as i is
        // captured by reference. "--frames --headless" thus tries "--headless" as the count and
        // fails.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc || !argv[i + 1]) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(arg, "--frames") == 0) {
            const char* v = value("--frames");
            long long n = 0;
            if (!v) return false;
            if (!ParseInt(v, 0, INT64_MAX, n)) {
                error = std::string("--frames: not a frame count: ") + v;
                return false;
            }
            options.frameLimit = n;
            framesGiven = true;
        } else if (std::strcmp(arg, "--png-every") == 0) {
            const char* v = value("--png-every");
            long long n = 0;
            if (!v) return false;
            if (!ParseInt(v, 1, INT64_MAX, n)) {
                error = std::string("--png-every: not a frame count from 1: ") + v;
                return false;
            }
            options.pngEvery = n;
        } else if (std::strcmp(arg, "--frame-times") == 0) {
            const char* v = value("--frame-times");
            if (!v) return false;
            if (*v == '\0') {
                error = "--frame-times: no file named";
                return false;
            }
            options.frameTimes = v;
        } else if (std::strcmp(arg, "--draw-call-times") == 0) {
            options.drawCallTimes = true;
        } else if (std::strcmp(arg, "--keys") == 0) {
            const char* v = value("--keys");
            if (!v) return false;
            std::string why;
            if (!ReadKeyScript(v, options.keyScript, why)) {
                error = std::string("--keys: ") + why;
                return false;
            }
            options.keysFile = v;
        } else if (std::strcmp(arg, "--window") == 0) {
            const char* v = value("--window");
            if (!v) return false;
            if (!ParseSize(v, options.width, options.height)) {
                error = std::string("--window: not a size WIDTHxHEIGHT: ") + v;
                return false;
            }
        } else if (std::strcmp(arg, "--scale") == 0) {
            const char* v = value("--scale");
            if (!v) return false;
            char* end = nullptr;
            double s = std::strtod(v, &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused too:
            // every comparison with it is false.
            if (*v == '\0' || *end != '\0' || !(s >= 1.0 && s <= 4.0)) {
                error = std::string("--scale: not a scale from 1 to 4: ") + v;
                return false;
            }
            options.scale = float(s);
        } else if (std::strcmp(arg, "--data") == 0) {
            // Only steps over the folder name; otherwise the next turn of the loop would report it
            // as an unknown option.
            if (!value("--data")) return false;
        } else if (std::strncmp(arg, "--data=", 7) == 0) {
            // The folders read it themselves.
        } else if (arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1]))) {
            // One dash: the application's own launch options, which it reads from the same
            // arguments; a value follows unless the next argument is an option itself.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-') ++i;
        } else {
            // Besides unknown double-dash names, this catches a lone "-", "-5" and stray words,
            // such as "fr" in "-lang en fr".
            error = std::string("unknown option: ") + arg;
            return false;
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (options.drawCallTimes && options.frameTimes.empty()) {
        error = "--draw-call-times: no --frame-times file to write them to";
        return false;
    }
    // Must come before the frame limit is chosen: a run made headless by a missing display then
    // gets the default limit too, while "--frames 300" keeps its 300.
    if (!options.headless && !HasDisplay()) options.headless = true;
    if (options.headless && !framesGiven) options.frameLimit = kDefaultHeadlessFrames;
    return true;
}

// Returns 1 if the window system does not start or there is no GL context, otherwise the status
// requested during the run. A null makeDelegate gives a plain AppDelegate.
int ApplicationMain(const LinuxShellOptions& options, DelegateFactory makeDelegate,
                    AppDelegate::ApplicationFactory createApplication) {
    // Declared first and so destroyed last: the old signal actions return only after the delegate
    // and window system are gone.
    TerminationSignals signals;
    // The status is not tied to one window system object, so it is cleared to keep an earlier run
    // in this process from deciding this one's result.
    SdlWindowSystem::ClearRequestedExitStatus();
    SdlWindowSystem windowSystem(options);
    if (!windowSystem.Init()) return 1;

    std::unique_ptr<AppDelegate> delegate(makeDelegate ? makeDelegate() : new AppDelegate);
    delegate->SetWindowSystem(&windowSystem);
    delegate->SetApplicationFactory(createApplication);

    AppPlatform* platform = AppPlatform::Get();
    if (platform) platform->SetShell(delegate.get());
    delegate->didFinishLaunchingWithOptions();
    delegate->applicationDidBecomeActive();

    // The echo listens before anything that could consume the events: listeners of every type
    // are offered an event before those of its own type, and the application itself (which
    // consumes its input) listens to every type, so the echo does too, at the top priority.
    App* echoed = InputEcho::Wanted() ? delegate->application() : nullptr;
    InputEcho echo(echoed ? &echoed->GetInputManager() : nullptr);
    if (echoed) echoed->GetEventManager().AddListener(&echo, INT32_MAX);

    int status = 0;
    // No early return here: launching has already happened, so the closing steps below must run in
    // this case as well.
    if (!delegate->context()) {
        ReportError("no OpenGL ES context: nothing can be drawn\n");
        status = 1;
    } else {
        delegate->Run();
    }
    // Frames stop before the application hears that the program ends, so that it hears it
    // outside any frame.
    delegate->StopFrames();
    // The run may have ended or replaced the application, so the pointer is compared before it is
    // used. The echo is a local object and must leave the listeners before it goes out of scope.
    if (echoed && delegate->application() == echoed) echoed->GetEventManager().RemoveListener(&echo);
    delegate->applicationWillTerminate();
    delegate->Shutdown();
    // The platform holds a raw pointer to the delegate, so it is cleared before the delegate is
    // destroyed.
    if (platform) platform->SetShell(nullptr);
    delegate.reset();
    // A status asked from inside the program (a frame that ends it) counts once all is released.
    if (status == 0) status = SdlWindowSystem::RequestedExitStatus();
    return status;
}

} // namespace kzf
