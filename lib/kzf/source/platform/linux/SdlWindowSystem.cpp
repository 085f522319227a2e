/*
 * Runs the framework's windows, OpenGL ES contexts, input and gyroscope on SDL 2. Init must
 * succeed before windows or contexts can be made. PollEvent is the hub for input: it checks the
 * quit requests, feeds due script steps into SDL's queue, has Translate turn SDL events into
 * entries of pending_, and hands these out one per call. PresentFramebuffer shows frames and
 * counts those of the main window, and that count drives both the frame limit and the key script.
 * The current context and surface are remembered per thread, while the quit flag, the exit status
 * and the hold on SDL's video belong to the process.
 */
#include "kzf/platform/LinuxShell.h"

#include "X11Watch.h"
#include "kzf/console/Console.h"
#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "kzf/thread/Thread.h"

#include <SDL.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kzf {

// One SDL window with its size in points and its scale. Callers keep the pointer while
// SetWindowContentScale swaps the SDL window inside. The same type also serves as the hidden home
// of a context, which has screen -1 and is not listed in windows_.
class PlatformWindow {
public:
    SDL_Window* sdl = nullptr;
    int screen = 0;
    // Set for the first window made on screen 0 while no other main window exists. Lifecycle
    // events, the frame count and the key script go by this window.
    bool main = false;
    // The size in points; the wanted pixel size is this times scale, rounded by PixelSide.
    SizeF points;
    float scale = 1.0f;
    std::string title;
    bool vsync = false;   // the swap interval was set for this window
    unsigned long xid = 0;   // its X window, where SDL runs on X11
};

// A context together with the window it can always be made current on. It owns home, and
// DestroyContext frees both.
class GraphicsContext {
public:
    SDL_GLContext gl = nullptr;
    PlatformWindow* home = nullptr;   // the hidden one-pixel surface of the context
    int api = 2;
};

namespace {

// Process-wide, so a request can be made without a window system at hand. PollEvent takes it with
// an exchange, which makes one request give one quit event.
std::atomic<bool> g_quitRequested{false};
// The highest status asked for so far; it stays until ClearRequestedExitStatus sets it back to 0.
std::atomic<int> g_exitStatus{0};

// Mesa does not free all it holds when its display is terminated and its library unloaded,
// so the process keeps SDL's video and the GL library from the first window system on and
// does not tear them down with each window system: only EndVideo does, once, at the end.
std::mutex g_pinMutex;
// True while PinVideo's extra hold on SDL's video and the GL library is in force. Read and written
// only under g_pinMutex.
bool g_pinned = false;

// SDL counts how often a subsystem was started. Init has started video once already, so this adds
// a second count, and the destructor's quit then leaves video running. A failure here is silent:
// g_pinned stays false and the next Init tries again.
void PinVideo() {
    std::lock_guard<std::mutex> guard(g_pinMutex);
    if (g_pinned) return;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return;
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        // Gives back the count just taken, or a failed attempt would hold video with no EndVideo
        // to release it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return;
    }
    g_pinned = true;
}

// Marks every library the process has loaded so far to stay mapped when it is closed.
void KeepLoadedLibraries() {
    // The names are collected first and opened after the walk, so the loader's list is not worked
    // on while it is being iterated.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program is listed with an empty name; it needs no mark and is skipped.
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names) {
        // Loads nothing new: only raises a library already there to "never unmapped".
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
    }
}

// SDL keeps per-thread records (the current GL context among them) that it frees by itself
// only for threads it started: other threads give theirs back as they end. The initial
// thread keeps its records; SDL still uses them.
void ReleaseSdlThreadRecords(void*) {
    // On Linux the thread id equals the process id on the initial thread alone.
    if (gettid() != getpid()) SDL_TLSCleanup();
}

// AddThreadHooks gets this as its start function, since only the end of a thread needs work here.
void NoThreadStart(void*) {}

// What the calling thread has current, as this window system made it.
thread_local GraphicsContext* t_context = nullptr;
// Belongs with t_context: MakeCurrent skips the SDL call when both already match, so code that
// calls SDL_GL_MakeCurrent directly must set the two by hand.
thread_local SDL_Window* t_surface = nullptr;

// Turns a length in points into whole pixels between 1 and 16384: 320 points at scale 1.5 give
// 480, and 0.2 points at scale 1 give 1.
int PixelSide(float points, float scale) {
    float pixels = std::round(points * scale);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as 1
    // and never reaches the conversion to int.
    if (!(pixels >= 1.0f)) return 1;
    return pixels > 16384.0f ? 16384 : int(pixels);
}

// A display mode list without the repeats of one size at several refresh rates.
std::vector<SizeF> DisplayModes(int display) {
    // The order is the one SDL lists. SetScreenMode's index refers to this shortened list, not to
    // SDL's own numbering, so both must keep leaving out the same repeats.
    std::vector<SizeF> modes;
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
        SizeF size{float(mode.w), float(mode.h)};
        bool seen = false;
        for (const SizeF& m : modes) seen = seen || (m.width == size.width && m.height == size.height);
        if (!seen) modes.push_back(size);
    }
    return modes;
}

// The one table of keys: SDL scancode (a place on the keyboard) to the framework's key
// index. Digits, letters, the keypad and the modifiers sit where the keyboard's character
// table and modifier bits expect them; the desktop keys the game reads (arrows, space,
// return, escape) sit within its key translation's range. README's "Controls" lists it.
struct KeyMapping {
    SDL_Scancode scancode;
    int32_t key;
};

constexpr KeyMapping kKeyTable[] = {
    {SDL_SCANCODE_0, kKey0},
    {SDL_SCANCODE_1, kKey0 + 1},
    {SDL_SCANCODE_2, kKey0 + 2},
    {SDL_SCANCODE_3, kKey0 + 3},
    {SDL_SCANCODE_4, kKey0 + 4},
    {SDL_SCANCODE_5, kKey0 + 5},
    {SDL_SCANCODE_6, kKey0 + 6},
    {SDL_SCANCODE_7, kKey0 + 7},
    {SDL_SCANCODE_8, kKey0 + 8},
    {SDL_SCANCODE_9, kKey0 + 9},
    // SDL numbers the letters A to Z in a row, as the framework does.
    {SDL_SCANCODE_UP, kKeyArrowUp},
    {SDL_SCANCODE_LEFT, kKeyArrowLeft},
    {SDL_SCANCODE_DOWN, kKeyArrowDown},
    {SDL_SCANCODE_RIGHT, kKeyArrowRight},
    {SDL_SCANCODE_SPACE, kKeySpace},
    {SDL_SCANCODE_F1, kKeyF1},
    {SDL_SCANCODE_F2, kKeyF1 + 1},
    {SDL_SCANCODE_F3, kKeyF1 + 2},
    {SDL_SCANCODE_F4, kKeyF1 + 3},
    {SDL_SCANCODE_F5, kKeyF1 + 4},
    {SDL_SCANCODE_RETURN, kKeyReturn},
    {SDL_SCANCODE_ESCAPE, kKeyEscape},
    {SDL_SCANCODE_TAB, kKeyTab},
    {SDL_SCANCODE_BACKSPACE, kKeyBackspace},
    {SDL_SCANCODE_F6, kKeyF6},
    {SDL_SCANCODE_F7, kKeyF6 + 1},
    {SDL_SCANCODE_F8, kKeyF6 + 2},
    {SDL_SCANCODE_F9, kKeyF6 + 3},
    {SDL_SCANCODE_F10, kKeyF6 + 4},
    {SDL_SCANCODE_F11, kKeyF6 + 5},
    {SDL_SCANCODE_KP_0, kKeyPad0},
    {SDL_SCANCODE_KP_1, kKeyPad0 + 1},
    {SDL_SCANCODE_KP_2, kKeyPad0 + 2},
    {SDL_SCANCODE_KP_3, kKeyPad0 + 3},
    {SDL_SCANCODE_KP_4, kKeyPad0 + 4},
    {SDL_SCANCODE_KP_5, kKeyPad0 + 5},
    {SDL_SCANCODE_KP_6, kKeyPad0 + 6},
    {SDL_SCANCODE_KP_7, kKeyPad0 + 7},
    {SDL_SCANCODE_KP_8, kKeyPad0 + 8},
    {SDL_SCANCODE_KP_9, kKeyPad0 + 9},
    {SDL_SCANCODE_KP_PLUS, kKeyPadPlus},
    {SDL_SCANCODE_KP_MINUS, kKeyPadMinus},
    {SDL_SCANCODE_KP_DIVIDE, kKeyPadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, kKeyPadMultiply},
    {SDL_SCANCODE_KP_ENTER, kKeyPadEnter},
    {SDL_SCANCODE_KP_PERIOD, kKeyPadPeriod},
    {SDL_SCANCODE_MINUS, kKeyMinus},
    {SDL_SCANCODE_PERIOD, kKeyPeriod},
    {SDL_SCANCODE_SLASH, kKeySlash},
    {SDL_SCANCODE_NONUSHASH, kKeyHash},
    {SDL_SCANCODE_EQUALS, kKeyEquals},
    {SDL_SCANCODE_F12, kKeyF12},
    {SDL_SCANCODE_LSHIFT, kKeyLeftShift},
    {SDL_SCANCODE_RSHIFT, kKeyRightShift},
    {SDL_SCANCODE_LCTRL, kKeyLeftControl},
    {SDL_SCANCODE_RCTRL, kKeyRightControl},
    {SDL_SCANCODE_LALT, kKeyLeftAlt},
    {SDL_SCANCODE_RALT, kKeyRightAlt},
};

} // namespace

// Letters are computed and everything else is searched in the table: C lies two places after A and
// gives kKeyA + 2. A key without an index gives -1, which makes Translate drop it and
// ParseKeyScript refuse it.
int32_t KeyIndexFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return kKeyA + (scancode - SDL_SCANCODE_A);
    for (const KeyMapping& m : kKeyTable)
        if (m.scancode == scancode) return m.key;
    return -1;
}

// Translate uses the result as a bit number in the 32-bit buttonsHeld_, so each constant returned
// here has to lie from 0 to 31. Other buttons give -1 and are ignored as buttons.
int32_t MouseButtonFromSdl(int button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return kMouseButtonLeft;
    case SDL_BUTTON_MIDDLE: return kMouseButtonMiddle;
    case SDL_BUTTON_RIGHT: return kMouseButtonRight;
    case SDL_BUTTON_X1: return kMouseButtonBack;
    case SDL_BUTTON_X2: return kMouseButtonForward;
    default: return -1;
    }
}

namespace {

// The words of a line, split at blanks.
std::vector<std::string> Words(const std::string& line) {
    // A carriage return counts as a blank, so files with Windows line ends work too: "12  Left
    // Shift down\r" gives the four words 12, Left, Shift and down. No word is ever empty, which
    // ParseKeyScript relies on.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts matter: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace

// Reads one step per line into a list of its own and moves it to steps only when the whole text is
// good. On failure steps stays as it was and error names the line. Blank lines and lines starting
// with # are skipped but still counted, so the number matches an editor's.
bool ParseKeyScript(const std::string& text, std::vector<ScriptedInput>& steps, std::string& error) {
    std::vector<ScriptedInput> read;
    size_t at = 0;
    for (int lineNumber = 1; at < text.size(); ++lineNumber) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // Steps over the line break. After a last line without one, this lies past the end of the
        // text, which ends the loop.
        at = end + 1;
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (words.size() < 3) {
            error = where + "not \"FRAME KEY down|up\": " + line;
            return false;
        }
        ScriptedInput step;
        char* stop = nullptr;
        errno = 0;
        const long long frame = std::strtoll(words[0].c_str(), &stop, 10);
        // Three ways to be wrong: a number too large sets errno, trailing characters as in "12a"
        // leave stop short of the end, and frames below 1 do not exist.
        if (errno != 0 || *stop != '\0' || frame < 1) {
            error = where + "not a frame from 1: " + words[0];
            return false;
        }
        step.frame = frame;
        // Tested before the down or up ending, because a motion line ends in a coordinate. "30
        // Mouse to 100 50.5" has five words and becomes a motion to x 100, y 50.5 at frame 30.
        if (words.size() >= 2 && EqualNoCase(words[1], "Mouse") && words.size() >= 3 && EqualNoCase(words[2], "to")) {
            float at[2] = {0.0f, 0.0f};
            bool good = words.size() == 5;
            for (int i = 0; good && i < 2; ++i) {
                errno = 0;
                char* end = nullptr;
                const double v = std::strtod(words[3 + i].c_str(), &end);
                // strtod also accepts "nan" and "inf", so being finite is checked separately. The
                // range is tested on the double, before it is narrowed to float.
                good = errno == 0 && *end == '\0' && std::isfinite(v) && v >= -100000.0 && v <= 100000.0;
                at[i] = float(v);
            }
            if (!good) {
                error = where + "not \"FRAME Mouse to X Y\": " + line;
                return false;
            }
            step.motion = true;
            step.x = at[0];
            step.y = at[1];
            read.push_back(step);
            continue;
        }
        const std::string& action = words.back();
        if (EqualNoCase(action, "down")) {
            step.down = true;
        } else if (!EqualNoCase(action, "up")) {
            error = where + "neither down nor up: " + action;
            return false;
        }
        // A key name may have several words: everything between the frame and the last word is
        // joined with single blanks, so "5 Left Shift down" names "Left Shift".
        std::string name = words[1];
        for (size_t i = 2; i + 1 < words.size(); ++i) name += " " + words[i];
        if (EqualNoCase(name, "Mouse Left") || EqualNoCase(name, "Mouse Middle") || EqualNoCase(name, "Mouse Right")) {
            step.button = true;
            step.code = EqualNoCase(name, "Mouse Left") ? SDL_BUTTON_LEFT
                        : EqualNoCase(name, "Mouse Middle") ? SDL_BUTTON_MIDDLE
                                                            : SDL_BUTTON_RIGHT;
        } else {
            step.code = int(SDL_GetScancodeFromName(name.c_str()));
            // That SDL knows the name is not enough. A key without an index would be dropped
            // silently by Translate when its frame comes, so it is refused here, where the line
            // can still be named.
            if (step.code == SDL_SCANCODE_UNKNOWN || KeyIndexFromScancode(step.code) < 0) {
                error = where + "not a key the game has: " + name;
                return false;
            }
        }
        read.push_back(step);
    }
    // FeedScript stops at the first step of a later frame, so the list must ascend. The sort is
    // stable to keep the file's order within a frame; otherwise a down and an up on the same frame
    // could change places.
    std::stable_sort(read.begin(), read.end(),
                     [](const ScriptedInput& a, const ScriptedInput& b) { return a.frame < b.frame; });
    steps = std::move(read);
    return true;
}

// Loads the whole file in blocks, then parses it. On any failure the path is put in front of the
// message and steps is left alone.
bool ReadKeyScript(const std::string& path, std::vector<ScriptedInput>& steps, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    bool tooLong = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Checked before the block is added, so text never grows beyond the limit, even for an
        // endless source such as a device.
        if (text.size() + n > kMaxKeyScriptBytes) {
            tooLong = true;
            break;
        }
        text.append(buffer, n);
    }
    // The error state must be read while the stream is still open: fread returns 0 both at the end
    // and on failure.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLong) {
        error = path + ": longer than " + std::to_string(kMaxKeyScriptBytes) + " bytes";
        return false;
    }
    if (failed) {
        error = path + ": cannot be read";
        return false;
    }
    if (!ParseKeyScript(text, steps, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

SdlWindowSystem::SdlWindowSystem(const LinuxShellOptions& options) : options_(options) {}

// If Init never succeeded there is nothing to give back. Windows still in windows_ are destroyed
// here; contexts are not in that list and are freed through DestroyContext.
SdlWindowSystem::~SdlWindowSystem() {
    if (!started_) return;
    if (gyro_) SDL_SensorClose(gyro_);
    gyro_ = nullptr;
    for (PlatformWindow* window : windows_) {
        SDL_DestroyWindow(window->sdl);
        delete window;
    }
    windows_.clear();
    t_context = nullptr;
    t_surface = nullptr;
    // Gives back the count Init took. Where PinVideo succeeded, its own count keeps SDL's video
    // alive until EndVideo.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (sensors_) SDL_QuitSubSystem(SDL_INIT_SENSOR);
}

void SdlWindowSystem::KeepLibrariesMapped() {
    KeepLoadedLibraries();
}

// Undoes PinVideo in reverse order, the GL library before the video subsystem. A second call finds
// g_pinned false and does nothing. Video really shuts down only when no window system still holds
// a count of its own.
void SdlWindowSystem::EndVideo() {
    std::lock_guard<std::mutex> guard(g_pinMutex);
    if (!g_pinned) return;
    // The driver ends its threads (rasterisers, shader and disk cache queues) when its display
    // is terminated; left running, they are still being torn down by the C library's exit
    // handlers while the leak check of a sanitised build stops the world, which makes it crash.
    // The libraries stay mapped: what they keep in their own globals is still reachable, and
    // a report can still name their code.
    KeepLoadedLibraries();
    SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g_pinned = false;
}

// Sets a flag and nothing more; no SDL event is pushed. A thread inside WaitEvents therefore
// notices it when its wait, at most 50 ms long, is over.
void SdlWindowSystem::RequestQuit() {
    g_quitRequested.store(true, std::memory_order_release);
}

void SdlWindowSystem::RequestQuit(int exitStatus) {
    int seen = g_exitStatus.load(std::memory_order_acquire);
    // Keeps the largest status: after requests with 1, 3 and 2 the value is 3. A failed exchange
    // reloads seen, so the comparison is made again with what another thread stored; the weak form
    // may also fail for no reason, which the loop covers.
    while (exitStatus > seen && !g_exitStatus.compare_exchange_weak(seen, exitStatus, std::memory_order_acq_rel)) {
    }
    // The flag is raised after the status is stored, so whoever sees the quit through PollEvent
    // also sees the status.
    RequestQuit();
}

int SdlWindowSystem::RequestedExitStatus() {
    return g_exitStatus.load(std::memory_order_acquire);
}

void SdlWindowSystem::ClearRequestedExitStatus() {
    g_exitStatus.store(0, std::memory_order_release);
}

SDL_Window* SdlWindowSystem::GetSdlWindow(PlatformWindow* window) {
    return window ? window->sdl : nullptr;
}

// Calling it again after success changes nothing. It returns false only when video cannot start,
// and then started_ stays false, so the other methods refuse to work; a missing sensor or GL
// library does not fail it.
bool SdlWindowSystem::Init() {
    if (started_) return true;
    // The shell handles SIGTERM and SIGINT itself; fingers must not also arrive as mouse
    // presses.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    headless_ = options_.headless;
    // SDL picks its driver while video starts, so the hint has to come first. The override
    // priority makes it win over a driver named in the environment.
    if (headless_) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        // Copied, because the second attempt below can replace SDL's error text and the report
        // wants both reasons.
        std::string reason = SDL_GetError();
        if (headless_) {
            ReportError("SDL video could not start: %s\n", reason.c_str());
            return false;
        }
        // No display after all: go on headless, for a bounded run.
        headless_ = true;
        // A negative limit means none was set; a limit the caller chose is kept.
        if (options_.frameLimit < 0) options_.frameLimit = kDefaultHeadlessFrames;
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            ReportError("SDL video could not start: %s; offscreen: %s\n", reason.c_str(), SDL_GetError());
            return false;
        }
    }
    started_ = true;
    PinVideo();
    static std::atomic<bool> hooked{false};
    // The hook is for the whole process, so it is added once however many window systems follow.
    // If adding fails, hooked stays false and the next Init tries again.
    if (!hooked.load() && AddThreadHooks(&NoThreadStart, &ReleaseSdlThreadRecords, nullptr) >= 0) hooked = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    // The environment can also select a driver without a screen, so the driver actually running
    // has the last word on headless_.
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) headless_ = true;
    if (!headless_) x11::InstallErrorHandlers();
    // Gives uint32_t(-1) when SDL has no event numbers left; Wake checks for that.
    wakeEvent_ = SDL_RegisterEvents(1);

    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) {
        sensors_ = true;
        // The first gyroscope found is remembered by its index but not opened; StartGyroscope does
        // that.
        for (int i = 0; i < SDL_NumSensors(); ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_GYRO) {
                gyroIndex_ = i;
                break;
            }
    }

    // The window's own frame buffer only receives finished frames: colour, nothing else.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    return true;
}

// ---------------------------------------------------------------------------------------
// Screens

bool SdlWindowSystem::SecondDisplay() const {
    // All uses of screen 1 go through this test, asked anew each time because a display can be
    // plugged in or out while the game runs. Headless runs have one screen.
    return started_ && !headless_ && SDL_GetNumVideoDisplays() >= 2;
}

int SdlWindowSystem::GetScreenCount() {
    return SecondDisplay() ? 2 : 1;
}

// Screen 0 is the game's main window, not the monitor: its size comes from the options, which
// Translate updates when the player resizes the window.
SizeF SdlWindowSystem::GetScreenBounds(int screen) {
    if (screen == 0) return SizeF{float(options_.width), float(options_.height)};
    if (screen != 1 || !SecondDisplay()) return SizeF{};
    std::vector<SizeF> modes = DisplayModes(1);
    // The index was stored unchecked and the list may have changed since, so one out of range
    // falls back to the display's present bounds.
    if (selectedSecondMode_ >= 0 && size_t(selectedSecondMode_) < modes.size()) return modes[size_t(selectedSecondMode_)];
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(1, &bounds) != 0) return SizeF{};
    return SizeF{float(bounds.w), float(bounds.h)};
}

std::optional<float> SdlWindowSystem::GetScreenScale(int screen) {
    if (screen == 0) return options_.scale;
    if (screen == 1 && SecondDisplay()) return 1.0f;
    return std::nullopt;
}

// For screen 0 this is in pixels: 480 by 320 points at scale 2 give 960 by 640.
std::optional<SizeF> SdlWindowSystem::GetScreenCurrentMode(int screen) {
    if (screen == 0) return SizeF{float(options_.width) * options_.scale, float(options_.height) * options_.scale};
    if (screen != 1 || !SecondDisplay()) return std::nullopt;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(1, &mode) != 0) return std::nullopt;
    return SizeF{float(mode.w), float(mode.h)};
}

std::vector<SizeF> SdlWindowSystem::GetScreenModes(int screen) {
    if (screen == 0) return {*GetScreenCurrentMode(0)};
    if (screen != 1 || !SecondDisplay()) return {};
    return DisplayModes(1);
}

void SdlWindowSystem::SetScreenMode(int screen, int index) {
    // Only remembers the choice, which GetScreenBounds then reports; the display itself is not
    // switched here.
    if (screen == 1) selectedSecondMode_ = index;
}

double SdlWindowSystem::GetRefreshRate(int screen) {
    SDL_DisplayMode mode;
    int display = screen == 1 && SecondDisplay() ? 1 : 0;
    // SDL gives a rate of 0 where it is unknown, and that must not reach callers who divide by it,
    // so 60 is answered instead.
    if (started_ && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60.0;
}

std::string SdlWindowSystem::GetSystemVersion() {
    // The desktop offers everything the version checks ask about (display link, external
    // screens), so it answers a version above all of them.
    return "6.0";
}

// ---------------------------------------------------------------------------------------
// Windows

PlatformWindow* SdlWindowSystem::CreateWindow(int screen, const RectF& frame, const char* title) {
    if (!started_) return nullptr;
    int display = screen == 1 && SecondDisplay() ? 1 : 0;
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (screen == 1) flags |= SDL_WINDOW_BORDERLESS;
    else if (!headless_) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                                       int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), PixelSide(frame.width, 1.0f),
                                       PixelSide(frame.height, 1.0f), flags);
    if (!sdl) {
        ReportError("SDL window could not be created: %s\n", SDL_GetError());
        return nullptr;
    }
    PlatformWindow* window = new PlatformWindow;
    window->sdl = sdl;
    window->screen = screen;
    window->points = SizeF{frame.width, frame.height};
    window->title = title ? title : "";
    if (screen == 0) {
        bool hasMain = false;
        // Looks for a living main window, so once that one is destroyed the next window on screen
        // 0 takes its place.
        for (PlatformWindow* w : windows_) hasMain = hasMain || w->main;
        window->main = !hasMain;
    }
    window->xid = x11::WindowId(sdl);
    if (window->main) x11::Watch(window->xid);
    windows_.push_back(window);
    return window;
}

void SdlWindowSystem::ShowWindow(PlatformWindow* window, bool visible) {
    if (!window) return;
    if (!visible) {
        SDL_HideWindow(window->sdl);
        return;
    }
    SDL_ShowWindow(window->sdl);
    // The main window takes the keyboard as it appears, also where no window manager hands
    // out the focus.
    if (window->main && !headless_) {
        SDL_RaiseWindow(window->sdl);
        SDL_SetWindowInputFocus(window->sdl);
    }
}

// The pointer is looked up before it is used, so one that is not in windows_ is ignored without
// being read. The GL surface, touches, mouse state and X watch let go of the window first; only
// then are the SDL window and the record freed.
void SdlWindowSystem::DestroyWindow(PlatformWindow* window) {
    if (!window) return;
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it == windows_.end()) return;
    windows_.erase(it);
    if (t_surface == window->sdl) {
        // The context stays current, on its own surface.
        if (t_context && t_context->home != window) MakeCurrent(t_context, nullptr);
        else MakeCurrent(nullptr, nullptr);
    }
    for (auto f = fingers_.begin(); f != fingers_.end();) {
        if (f->second.window == window) f = fingers_.erase(f);
        else ++f;
    }
    if (mouseTouch_.window == window) {
        // With mouseDown_ cleared, a later release of the left button no longer ends a touch in a
        // window that is gone.
        mouseTouch_.window = nullptr;
        mouseDown_ = false;
    }
    if (mouseWindow_ == window) mouseWindow_ = nullptr;
    if (window->main) {
        // Nothing is left to hear the releases.
        keysHeld_.fill(false);
        buttonsHeld_ = 0;
        // Its own end is no loss.
        x11::Watch(0);
    }
    SDL_DestroyWindow(window->sdl);
    delete window;
}

// Keeps the size in points and changes the pixels: 480 by 320 points at scale 2 need a drawable of
// 960 by 640. If it already has that size only the scale is stored. The negated comparison also
// turns away NaN.
void SdlWindowSystem::SetWindowContentScale(PlatformWindow* window, float scale) {
    if (!window || !(scale > 0.0f)) return;
    window->scale = scale;
    int width = PixelSide(window->points.width, scale);
    int height = PixelSide(window->points.height, scale);
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (w == width && h == height) return;
    // Some surfaces keep the size they were made with, so the window is made again at the
    // new size.
    bool wasCurrent = t_surface == window->sdl;
    GraphicsContext* context = t_context;
    if (wasCurrent) {
        if (context && context->home != window) MakeCurrent(context, nullptr);
        else MakeCurrent(nullptr, nullptr);
    }
    uint32_t flags = SDL_GetWindowFlags(window->sdl) & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN);
    int display = window->screen == 1 && SecondDisplay() ? 1 : 0;
    // The new window is made while the old one still exists, so a failure leaves the old one
    // usable and it is made current again.
    SDL_Window* sdl = SDL_CreateWindow(window->title.c_str(), int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                                       int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), width, height,
                                       SDL_WINDOW_OPENGL | flags);
    if (!sdl) {
        ReportError("SDL window could not be resized: %s\n", SDL_GetError());
        if (wasCurrent && context) MakeCurrent(context, window);
        return;
    }
    // The watch is lifted before the old window goes, so that replacing it is not taken for a
    // loss; the new one is watched afterwards.
    if (window->main) x11::Watch(0);
    SDL_DestroyWindow(window->sdl);
    window->sdl = sdl;
    // The swap interval was set with the old surface, so PresentFramebuffer has to set it again.
    window->vsync = false;
    window->xid = x11::WindowId(sdl);
    if (window->main) x11::Watch(window->xid);
    if (wasCurrent && context) MakeCurrent(context, window);
}

void SdlWindowSystem::GetDrawableSize(PlatformWindow* window, int& width, int& height) {
    width = 0;
    height = 0;
    if (window) SDL_GL_GetDrawableSize(window->sdl, &width, &height);
}

SizeF SdlWindowSystem::GetWindowSize(PlatformWindow* window) {
    return window ? window->points : SizeF{};
}

// ---------------------------------------------------------------------------------------
// Contexts

GraphicsContext* SdlWindowSystem::CreateContext(int api, GraphicsContext* share) {
    if (!started_ || (api != 1 && api != 2)) return nullptr;
    GraphicsContext* previous = t_context;
    SDL_Window* previousSurface = t_surface;

    SDL_Window* home = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!home) {
        ReportError("SDL context surface could not be created: %s\n", SDL_GetError());
        return nullptr;
    }
    bool shared = false;
    if (share) {
        // SDL shares with the context current on the calling thread.
        if (t_context != share) MakeCurrent(share, nullptr);
        // When share cannot be made current this is false, and the new context is created without
        // sharing.
        shared = t_context == share;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, api);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, api == 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shared ? 1 : 0);
    SDL_GLContext gl = SDL_GL_CreateContext(home);
    // SDL keeps these attributes for all later contexts, so sharing is turned off again at once.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!gl) {
        ReportError("OpenGL ES %d context could not be created: %s\n", api, SDL_GetError());
        SDL_DestroyWindow(home);
        if (previous) SDL_GL_MakeCurrent(previousSurface, previous->gl);
        return nullptr;
    }
    PlatformWindow* homeWindow = new PlatformWindow;
    homeWindow->sdl = home;
    homeWindow->screen = -1;
    homeWindow->points = SizeF{1.0f, 1.0f};
    GraphicsContext* context = new GraphicsContext;
    context->gl = gl;
    context->home = homeWindow;
    context->api = api;
    // SDL made the new context current; the caller keeps what it had.
    if (previous) SDL_GL_MakeCurrent(previousSurface, previous->gl);
    else SDL_GL_MakeCurrent(nullptr, nullptr);
    // SDL was called directly above, past MakeCurrent, and share may have been made current in
    // between. The records must match the real state, or MakeCurrent would skip a switch that is
    // needed.
    t_context = previous;
    t_surface = previous ? previousSurface : nullptr;
    return context;
}

// Releases the context if the calling thread has it current, then frees the context before the
// window it was made on. What other threads have current is not known here, so they must let go of
// it first.
void SdlWindowSystem::DestroyContext(GraphicsContext* context) {
    if (!context) return;
    if (t_context == context) MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context->gl);
    SDL_DestroyWindow(context->home->sdl);
    delete context->home;
    delete context;
}

int SdlWindowSystem::GetContextApi(GraphicsContext* context) {
    return context ? context->api : 0;
}

// A null context leaves nothing current; a null window means the context's own hidden surface.
// When SDL refuses, the records keep their old values, which lets CreateContext tell from
// t_context whether the switch worked.
bool SdlWindowSystem::MakeCurrent(GraphicsContext* context, PlatformWindow* window) {
    if (!context) {
        if (t_context) SDL_GL_MakeCurrent(nullptr, nullptr);
        t_context = nullptr;
        t_surface = nullptr;
        return true;
    }
    SDL_Window* surface = window ? window->sdl : context->home->sdl;
    if (t_context == context && t_surface == surface) return true;
    if (SDL_GL_MakeCurrent(surface, context->gl) != 0) return false;
    t_context = context;
    t_surface = surface;
    return true;
}

GraphicsContext* SdlWindowSystem::GetCurrentContext() {
    return t_context;
}

// ---------------------------------------------------------------------------------------
// Drawable storage and present

bool SdlWindowSystem::StorageFromDrawable(PlatformWindow* window, uint32_t internalFormat, int& width, int& height) {
    width = 0;
    height = 0;
    if (!window || !t_context) return false;
    SDL_GL_GetDrawableSize(window->sdl, &width, &height);
    // Clears errors left by earlier GL calls, so the check at the end speaks of this storage
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
    return glGetError() == GL_NO_ERROR && width > 0 && height > 0;
}

// Copies the finished frame into the window and swaps. Framebuffer 0 means the frame is already in
// the window's own buffer, so only the swap remains. The two bindings and the scissor test are put
// back, so the game's GL state carries over to its next frame.
bool SdlWindowSystem::PresentFramebuffer(PlatformWindow* window, uint32_t framebuffer, int width, int height) {
    if (!window || !t_context) return false;
    if (t_surface != window->sdl && !MakeCurrent(t_context, window)) return false;
    if (framebuffer != 0) {
        GLint read = 0;
        GLint draw = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        // The scissor test also cuts a blit; left on, only the part inside the game's last
        // rectangle would reach the window.
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        if (scissor) glDisable(GL_SCISSOR_TEST);
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window->sdl, &w, &h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Equal sizes are copied pixel for pixel; a frame of 960 by 640 in a window of 1280 by 800
        // is stretched with smoothing.
        glBlitFramebuffer(0, 0, width, height, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                          w == width && h == height ? GL_NEAREST : GL_LINEAR);
        if (scissor) glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    }
    if (!window->vsync) {
        // The display link of this platform: swaps wait for the vertical blank. Surfaces
        // without one (offscreen) refuse, which changes nothing.
        SDL_GL_SetSwapInterval(1);
        window->vsync = true;
    }
    SDL_GL_SwapWindow(window->sdl);
    if (window->main) {
        // fetch_add returns the count before this frame, hence the + 1. With a limit of 3 the
        // third present gives 3 and wakes the event loop, where PollEvent turns it into a quit.
        int64_t count = presents_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (options_.frameLimit >= 0 && count >= options_.frameLimit) Wake();
    }
    return true;
}

// With a limit of 3 this holds at 0, 1 and 2 presents and no longer at 3; a negative limit never
// stops it.
bool SdlWindowSystem::AcceptsMoreFrames() {
    return options_.frameLimit < 0 || PresentCount() < options_.frameLimit;
}

// ---------------------------------------------------------------------------------------
// Events

PlatformWindow* SdlWindowSystem::FindWindow(uint32_t sdlWindowId) {
    SDL_Window* sdl = SDL_GetWindowFromID(sdlWindowId);
    for (PlatformWindow* w : windows_)
        if (w->sdl == sdl) return w;
    return nullptr;
}

PlatformWindow* SdlWindowSystem::MainWindow() {
    for (PlatformWindow* w : windows_)
        if (w->main) return w;
    return nullptr;
}

void SdlWindowSystem::PushTouch(PlatformEvent::Kind kind, const ActiveTouch& touch) {
    PlatformEvent event;
    event.kind = kind;
    event.window = touch.window;
    event.touchId = touch.id;
    event.x = touch.x;
    event.y = touch.y;
    pending_.push_back(event);
}

void SdlWindowSystem::PushInput(PlatformEvent::Kind kind, PlatformWindow* window, int32_t code, float x, float y) {
    PlatformEvent event;
    event.kind = kind;
    event.window = window;
    event.code = code;
    event.x = x;
    event.y = y;
    pending_.push_back(event);
}

// Reports a move only when the window or the position changed. Buttons and the wheel call it
// first, so the game knows the place before it hears of the press.
void SdlWindowSystem::MouseTo(PlatformWindow* window, float x, float y) {
    if (window == mouseWindow_ && x == mouseX_ && y == mouseY_) return;
    mouseWindow_ = window;
    mouseX_ = x;
    mouseY_ = y;
    PushInput(PlatformEvent::kMouseMoved, window, 0, x, y);
}

// Once the focus is gone the real releases may go to another program, so they are made up here for
// each key and button still held. Clearing the held state also makes Translate ignore a real
// release that does arrive later.
void SdlWindowSystem::ReleaseHeld() {
    PlatformWindow* main = MainWindow();
    for (size_t key = 0; key < keysHeld_.size(); ++key) {
        if (!keysHeld_[key]) continue;
        keysHeld_[key] = false;
        PushInput(PlatformEvent::kKeyUp, main, int32_t(key), 0.0f, 0.0f);
    }
    for (int32_t button = 0; button < 32; ++button) {
        if (!(buttonsHeld_ & (1u << button))) continue;
        PushInput(PlatformEvent::kMouseUp, mouseWindow_ ? mouseWindow_ : main, button, mouseX_, mouseY_);
    }
    buttonsHeld_ = 0;
}

// Ends the mouse's touch and all fingers as cancelled instead of ended, so the game can tell an
// interruption from a tap.
void SdlWindowSystem::CancelTouches() {
    if (mouseDown_) {
        mouseDown_ = false;
        PushTouch(PlatformEvent::kTouchCancelled, mouseTouch_);
    }
    for (const auto& finger : fingers_) PushTouch(PlatformEvent::kTouchCancelled, finger.second);
    fingers_.clear();
}

// Turns one SDL event into none, one or several entries of pending_. The held keys, buttons and
// touches are kept here as well, so that each begin has one end and repeats are left out.
void SdlWindowSystem::Translate(const SDL_Event& e) {
    auto lifecycle = [this](int32_t code) {
        PlatformEvent event;
        event.kind = PlatformEvent::kLifecycle;
        event.code = code;
        pending_.push_back(event);
    };
    auto simple = [this](PlatformEvent::Kind kind, PlatformWindow* window, int32_t code) {
        PlatformEvent event;
        event.kind = kind;
        event.window = window;
        event.code = code;
        pending_.push_back(event);
    };
    // The number is given out at run time and cannot be a case label. The event exists only to end
    // a wait and carries nothing.
    if (e.type == wakeEvent_) return;
    switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
        simple(PlatformEvent::kQuit, nullptr, 0);
        break;
    case SDL_SYSWMEVENT:
        // A window destroyed from outside (a tool, a crashed window manager) gets no close
        // request first: it is closed as if the user had asked.
        for (PlatformWindow* w : windows_)
            if (x11::IsDestroyOf(e, w->xid)) {
                simple(PlatformEvent::kWindowClosed, w, 0);
                break;
            }
        break;
    case SDL_APP_LOWMEMORY:
        lifecycle(kSystemMemoryWarning);
        break;
    case SDL_APP_DIDENTERBACKGROUND:
        lifecycle(kSystemEnteredBackground);
        break;
    case SDL_APP_WILLENTERFOREGROUND:
        lifecycle(kSystemWillEnterForeground);
        break;
    case SDL_WINDOWEVENT: {
        PlatformWindow* window = FindWindow(e.window.windowID);
        if (!window) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (window->main) lifecycle(kSystemBecameActive);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (window->main) {
                // The order counts: touches and keys are let go before the game hears that it
                // becomes inactive.
                CancelTouches();
                ReleaseHeld();
                lifecycle(kSystemWillResignActive);
            }
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // The flag pairs the two events. SDL also reports a restore after a maximised window,
            // and without the flag that would announce a return to the foreground that no
            // background came before.
            if (window->main && !minimized_) {
                minimized_ = true;
                lifecycle(kSystemEnteredBackground);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (window->main && minimized_) {
                minimized_ = false;
                lifecycle(kSystemWillEnterForeground);
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // SDL reports the window's own units, here divided by the scale: 960 at scale 2 is 480
            // points.
            const SizeF points{float(e.window.data1) / window->scale, float(e.window.data2) / window->scale};
            if (!(points.width >= 1.0f && points.height >= 1.0f)) break;
            // After SetWindowContentScale the pixels change but the points do not: 480 points at
            // 1.5 are 720 pixels, and 720 / 1.5 is 480 again. The game is not told of such a
            // change.
            if (points.width == window->points.width && points.height == window->points.height) break;
            window->points = points;
            // The main window is the main screen here: a later question about the screen's
            // size gets the size the player gave it.
            if (window->main) {
                options_.width = int(std::lround(points.width));
                options_.height = int(std::lround(points.height));
            }
            simple(PlatformEvent::kWindowResized, window, 0);
            break;
        }
        case SDL_WINDOWEVENT_CLOSE:
            simple(PlatformEvent::kWindowClosed, window, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: {
        bool fromTouch = e.type == SDL_MOUSEMOTION ? e.motion.which == SDL_TOUCH_MOUSEID : e.button.which == SDL_TOUCH_MOUSEID;
        // A mouse event SDL derives from a finger would double the finger event, which has its own
        // case below.
        if (fromTouch) break;
        uint32_t id = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
        PlatformWindow* window = FindWindow(id);
        if (!window) break;
        float x = float(e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x) / window->scale;
        float y = float(e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y) / window->scale;
        if (e.type == SDL_MOUSEMOTION) {
            // A drag continues its touch only over the window it began in; the plain mouse move is
            // reported either way.
            if (mouseDown_ && window == mouseTouch_.window) {
                mouseTouch_.x = x;
                mouseTouch_.y = y;
                PushTouch(PlatformEvent::kTouchMoved, mouseTouch_);
            }
            MouseTo(window, x, y);
            break;
        }
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // The left button is touch 0 for the touch controls ...
        if (e.button.button == SDL_BUTTON_LEFT && down && !mouseDown_) {
            mouseDown_ = true;
            mouseTouch_ = ActiveTouch{0, window, x, y};
            PushTouch(PlatformEvent::kTouchBegan, mouseTouch_);
        } else if (e.button.button == SDL_BUTTON_LEFT && !down && mouseDown_) {
            mouseDown_ = false;
            mouseTouch_.x = x;
            mouseTouch_.y = y;
            PushTouch(PlatformEvent::kTouchEnded, mouseTouch_);
        }
        // ... and a mouse button like the others.
        int32_t button = MouseButtonFromSdl(e.button.button);
        if (button < 0) break;
        uint32_t bit = 1u << button;
        // Skips a press of a button already held and a release of one that is not. Past this line
        // the bit differs from the new state, so flipping it is enough.
        if (down == ((buttonsHeld_ & bit) != 0)) break;
        buttonsHeld_ ^= bit;
        MouseTo(window, x, y);
        PushInput(down ? PlatformEvent::kMouseDown : PlatformEvent::kMouseUp, window, button, x, y);
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        PlatformWindow* window = FindWindow(e.wheel.windowID);
        if (!window) break;
        // With natural scrolling SDL reverses the sign; turning it back gives the same direction
        // on each setup. Purely sideways scrolling has y 0 and is dropped.
        int32_t steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (steps == 0) break;
        MouseTo(window, float(e.wheel.mouseX) / window->scale, float(e.wheel.mouseY) / window->scale);
        PushInput(PlatformEvent::kMouseWheel, window, steps, mouseX_, mouseY_);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int32_t key = KeyIndexFromScancode(e.key.keysym.scancode);
        if (key < 0 || size_t(key) >= keysHeld_.size()) break;
        bool down = e.type == SDL_KEYDOWN;
        // Repeats are no presses, nor is a second press of a held key.
        if ((down && e.key.repeat) || down == keysHeld_[size_t(key)]) break;
        keysHeld_[size_t(key)] = down;
        // Without a usable window the key goes to the main window, so a release is not lost.
        PlatformWindow* window = e.key.windowID ? FindWindow(e.key.windowID) : nullptr;
        PushInput(down ? PlatformEvent::kKeyDown : PlatformEvent::kKeyUp, window ? window : MainWindow(), key, 0.0f,
                  0.0f);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Two touch devices may use the same finger number, so only the pair identifies a finger.
        auto key = std::make_pair(int64_t(e.tfinger.touchId), int64_t(e.tfinger.fingerId));
        PlatformWindow* window = e.tfinger.windowID ? FindWindow(e.tfinger.windowID) : nullptr;
        if (!window) window = MainWindow();
        if (!window) break;
        // SDL gives finger places as a share of the window from 0 to 1, so the size in points
        // applies without the scale: 0.5 across 480 points is 240.
        float x = std::clamp(e.tfinger.x, 0.0f, 1.0f) * window->points.width;
        float y = std::clamp(e.tfinger.y, 0.0f, 1.0f) * window->points.height;
        auto found = fingers_.find(key);
        if (e.type == SDL_FINGERDOWN) {
            if (found != fingers_.end()) break;
            ActiveTouch touch{nextTouchId_, window, x, y};
            // Wraps from the largest value to 1 and not to 0, because 0 is the touch of the left
            // mouse button.
            nextTouchId_ = nextTouchId_ == INT32_MAX ? 1 : nextTouchId_ + 1;
            fingers_[key] = touch;
            PushTouch(PlatformEvent::kTouchBegan, touch);
        } else {
            if (found == fingers_.end()) break;
            found->second.x = x;
            found->second.y = y;
            // Copied because erasing the entry makes found invalid, while the end of the touch
            // still has to be reported.
            ActiveTouch touch = found->second;
            if (e.type == SDL_FINGERUP) {
                fingers_.erase(found);
                PushTouch(PlatformEvent::kTouchEnded, touch);
            } else {
                PushTouch(PlatformEvent::kTouchMoved, touch);
            }
        }
        break;
    }
    case SDL_DISPLAYEVENT:
        if (e.display.display != 1) break;
        if (e.display.event == SDL_DISPLAYEVENT_CONNECTED) simple(PlatformEvent::kScreenConnected, nullptr, 1);
        else if (e.display.event == SDL_DISPLAYEVENT_DISCONNECTED) simple(PlatformEvent::kScreenDisconnected, nullptr, 1);
        break;
    default:
        break;
    }
}

// Gives out one event per call, false when there is none. Quits come first and overtake what waits
// in pending_, which is kept for later calls.
bool SdlWindowSystem::PollEvent(PlatformEvent& event) {
    if (!started_) return false;
    bool quit = g_quitRequested.exchange(false, std::memory_order_acq_rel);
    // The exchange is reached only when the limit is met, and it lets the quit through once; later
    // calls return ordinary events again, so the game can still wind down.
    if (!quit && options_.frameLimit >= 0 && PresentCount() >= options_.frameLimit &&
        !limitReported_.exchange(true, std::memory_order_acq_rel))
        quit = true;
    // The X server refused a frame for the main window because it no longer exists: the
    // window is closed, even where the notice of its end has not come (yet).
    if (!quit && x11::WatchedWindowLost() && !windowLossReported_.exchange(true, std::memory_order_acq_rel))
        quit = true;
    if (quit) {
        event = PlatformEvent();
        event.kind = PlatformEvent::kQuit;
        return true;
    }
    FeedScript();
    // SDL is asked only while pending_ is empty. One SDL event, such as a lost focus, can fill
    // several entries, and these are all handed out before the next is read.
    SDL_Event e;
    while (pending_.empty() && SDL_PollEvent(&e)) Translate(e);
    UpdateGyroscope();
    if (pending_.empty()) return false;
    event = pending_.front();
    pending_.pop_front();
    return true;
}

// Script steps go into SDL's queue as ordinary events, so they pass through Translate with the
// same rules as real input. Without a main window nothing is fed and the steps wait.
void SdlWindowSystem::FeedScript() {
    const std::vector<ScriptedInput>& script = options_.keyScript;
    if (nextScripted_ >= script.size()) return;
    PlatformWindow* main = MainWindow();
    if (!main) return;
    // The number of the frame being prepared: before the first present it is 1, so steps for frame
    // 1 are due at once. Steps whose frame has already passed are caught up too.
    const int64_t next = PresentCount() + 1;
    while (nextScripted_ < script.size() && script[nextScripted_].frame <= next) {
        const ScriptedInput& step = script[nextScripted_++];
        SDL_Event e;
        // The zeros count: they mark a key event as no repeat and a mouse event as not coming from
        // a touch, and Translate drops both of those.
        std::memset(&e, 0, sizeof e);
        const uint32_t window = SDL_GetWindowID(main->sdl);
        if (step.motion) {
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = window;
            e.motion.state = buttonsHeld_ & (1u << kMouseButtonLeft) ? SDL_BUTTON_LMASK : 0;
            // From points to the window's units, which Translate divides by the scale again: 100.5
            // at scale 2 becomes 201 and returns as 100.5, while at scale 1 a place is rounded to
            // whole points.
            e.motion.x = int(std::lround(step.x * main->scale));
            e.motion.y = int(std::lround(step.y * main->scale));
        } else if (step.button) {
            // Where the mouse was last seen in the window, else its middle.
            const bool known = mouseWindow_ == main;
            e.type = step.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = window;
            e.button.button = uint8_t(step.code);
            e.button.state = step.down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(std::lround((known ? mouseX_ : main->points.width / 2) * main->scale));
            e.button.y = int(std::lround((known ? mouseY_ : main->points.height / 2) * main->scale));
        } else {
            e.type = step.down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = window;
            e.key.state = step.down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = SDL_Scancode(step.code);
            e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(step.code));
        }
        if (SDL_PushEvent(&e) < 0) ReportError("key script: SDL refused an event: %s\n", SDL_GetError());
    }
}

// Returns at once when PollEvent already has something to give. The null argument leaves the event
// in SDL's queue, so the next PollEvent still finds it.
void SdlWindowSystem::WaitEvents(int timeoutMs) {
    if (!started_ || !pending_.empty() || g_quitRequested.load(std::memory_order_acquire)) return;
    // Bounded, so that a signal's request is seen soon.
    SDL_WaitEventTimeout(nullptr, std::clamp(timeoutMs, 0, 50));
}

void SdlWindowSystem::Wake() {
    // Without a registered number, which is 0 or uint32_t(-1), there is no event to send; the wait
    // then simply runs out by itself.
    if (!started_ || wakeEvent_ == 0 || wakeEvent_ == uint32_t(-1)) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
}

// ---------------------------------------------------------------------------------------
// Gyroscope

bool SdlWindowSystem::HasGyroscope() {
    return gyroIndex_ >= 0;
}

// Starting twice keeps the sensor already open. Setting gyroTicks_ to 0 makes the next reading a
// new starting point, so a pause is not counted as turning. The attitude goes on from its last
// value.
bool SdlWindowSystem::StartGyroscope() {
    std::lock_guard<std::mutex> guard(gyroMutex_);
    if (gyroIndex_ < 0) return false;
    if (!gyro_) gyro_ = SDL_SensorOpen(gyroIndex_);
    gyroTicks_ = 0;
    return gyro_ != nullptr;
}

void SdlWindowSystem::StopGyroscope() {
    std::lock_guard<std::mutex> guard(gyroMutex_);
    if (gyro_) SDL_SensorClose(gyro_);
    gyro_ = nullptr;
}

Attitude SdlWindowSystem::GetAttitude() {
    // The lock makes pitch, yaw and roll come from the same update when another thread asks.
    std::lock_guard<std::mutex> guard(gyroMutex_);
    return attitude_;
}

// Runs with each PollEvent that does not return a quit, so the attitude advances only as often as
// events are polled.
void SdlWindowSystem::UpdateGyroscope() {
    std::lock_guard<std::mutex> guard(gyroMutex_);
    if (!gyro_) return;
    float rates[3] = {};
    // A failed reading leaves gyroTicks_ alone, so the next good one covers the whole time since
    // the last.
    if (SDL_SensorGetData(gyro_, rates, 3) != 0) return;
    uint64_t now = SDL_GetTicks64();
    // The attitude follows the angular rates (radians per second) integrated over time.
    if (gyroTicks_ != 0 && now > gyroTicks_) {
        // Milliseconds to seconds: a rate of 0.5 over 20 ms adds 0.5 * 0.02 = 0.01 radians.
        double dt = double(now - gyroTicks_) / 1000.0;
        attitude_.pitch += double(rates[0]) * dt;
        attitude_.yaw += double(rates[1]) * dt;
        attitude_.roll += double(rates[2]) * dt;
    }
    gyroTicks_ = now;
}

} // namespace kzf
