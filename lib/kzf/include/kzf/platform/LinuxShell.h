#pragma once
// The Linux platform layer: SDL2 windows and events, OpenGL ES contexts through Mesa's EGL
// (SDL's offscreen video driver when there is no display), and the process's main loop.
#include "kzf/app/AppDelegate.h"
#include "kzf/app/WindowSystem.h"
#include "kzf/input/InputDevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;
union SDL_Event;
struct _SDL_Sensor;

namespace kzf {

// One step of a key script (--keys FILE): before the frame-th drawn frame of the main window
// (counted from 1, as the written frames are) a key (an SDL scancode) or a mouse button (an SDL
// button) goes down or up.
struct ScriptedInput {
    int64_t frame = 0;
    bool button = false;
    int code = 0;
    bool down = false;
    // A move of the mouse to (x, y) in the window's points (a held left button drags touch 0).
    bool motion = false;
    float x = 0.0f;
    float y = 0.0f;
};

// Reads a key script: a line per step, "FRAME NAME down" or "FRAME NAME up", where NAME is
// SDL's name of a key the framework has an index for ("W", "Up", "Space", "Left Shift", letter
// case aside) or "Mouse Left", "Mouse Middle" or "Mouse Right"; "FRAME Mouse to X Y" moves the
// mouse to (X, Y) in the main window's points; blank lines and lines starting with '#' are
// skipped. The steps come in frame order (the file's order within a frame). False
// with a message naming the line for anything else; a file above kMaxKeyScriptBytes is refused.
constexpr size_t kMaxKeyScriptBytes = 1 << 20;
bool ParseKeyScript(const std::string& text, std::vector<ScriptedInput>& steps, std::string& error);
bool ReadKeyScript(const std::string& path, std::vector<ScriptedInput>& steps, std::string& error);

// The launch options of the window system. The folders are the headless shell's (the data
// folder from "--data DIR").
struct LinuxShellOptions {
    // Frames presented in the main window before the program ends; -1 for no limit.
    int64_t frameLimit = -1;
    // No window on a display: SDL's offscreen driver. Set by --headless, and when no display
    // can be reached.
    bool headless = false;
    // The main screen in points, and its scale (pixels per point).
    int width = 960;
    int height = 640;
    float scale = 1.0f;
    // --help was given: the caller prints LinuxShellUsage and ends.
    bool help = false;
    // --png-every N: a headless run writes every Nth drawn frame as a PNG besides the first;
    // 0 for the first only.
    int64_t pngEvery = 0;
    // --frame-times FILE: the program writes a line per in-game frame there (its CPU time,
    // draws and triangles); empty for none.
    std::string frameTimes;
    // --draw-call-times: the frame times also split out the CPU time inside the GL draw calls,
    // which reads the thread's CPU clock (a system call) twice a draw and so weighs on a frame
    // by its draws; without it that column is 0.
    bool drawCallTimes = false;
    // --keys FILE: the key script, replayed through SDL's event queue as if typed.
    std::string keysFile;
    std::vector<ScriptedInput> keyScript;
};

// Frames a headless run presents when no --frames is given.
constexpr int64_t kDefaultHeadlessFrames = 120;

// Reads the shell's launch options into options:
//   [--data DIR] [--headless] [--frames N] [--png-every N] [--frame-times FILE]
//   [--draw-call-times] [--keys FILE] [--window WxH] [--scale S] [--help]
// ("--data" belongs to the folders and is only stepped over here, and so are the application's
// own one-dash options "-NAME [VALUE]").
// Without a display (see HasDisplay) the run is headless with kDefaultHeadlessFrames unless
// --frames says otherwise. False with a message for an unknown option or a bad value.
bool ParseLinuxShellOptions(int argc, char** argv, LinuxShellOptions& options, std::string& error);
// Whether the environment names a display server to open windows on.
bool HasDisplay();
// The usage text of the launch options, its first line naming the program.
std::string LinuxShellUsage(const char* program);

// The framework's key index (KeyIndex) of an SDL scancode: keys by their place on the
// keyboard, named as on a US layout. -1 for keys the framework has no index for.
int32_t KeyIndexFromScancode(int scancode);
// The framework's mouse button index (MouseButtonIndex) of an SDL button, -1 for none.
int32_t MouseButtonFromSdl(int button);

// The window system on SDL2: screen 0 is the main window's screen, of the options' size;
// screen 1 is a second SDL display when one exists. Contexts are OpenGL ES contexts (ES
// profile) each with a hidden one-pixel window of its own as the surface it is current with
// when no view window is asked for. The left mouse button is touch 0 as well as a mouse
// button; fingers get touch ids from 1. Keys come by scancode; key repeats are dropped, and
// every key and button still held when the main window loses the focus is let go. The options'
// key script is pushed onto SDL's event queue step by step as the main window's frames are
// presented, and so comes the way typed keys and pressed buttons come.
class SdlWindowSystem : public WindowSystem {
public:
    explicit SdlWindowSystem(const LinuxShellOptions& options = LinuxShellOptions());
    ~SdlWindowSystem() override;
    SdlWindowSystem(const SdlWindowSystem&) = delete;
    SdlWindowSystem& operator=(const SdlWindowSystem&) = delete;

    // Starts SDL's video (the offscreen driver when headless, and as a fallback when no other
    // driver starts). False, with a log line, when no video driver starts.
    bool Init();
    bool IsHeadless() const { return headless_; }
    // Frames presented in the main window so far.
    int64_t PresentCount() const { return presents_.load(std::memory_order_acquire); }
    bool AcceptsMoreFrames() override;
    // Ends SDL's video and the GL driver, which the first window system started and every
    // later one shares, with the driver's own threads: the program's last step, once no window
    // system is left, so that only the calling thread runs on into the process's exit.
    static void EndVideo();
    // Marks every library loaded so far never to be unmapped: for a process that ends a GL
    // driver it started itself, as EndVideo does for its own.
    static void KeepLibrariesMapped();
    // Makes the next PollEvent report kQuit. Async-signal-safe: SIGTERM and SIGINT call it.
    static void RequestQuit();
    // The same orderly end, with the exit status ApplicationMain is to return once everything
    // is released (the highest asked since the loop started). Any thread, also from a frame.
    static void RequestQuit(int exitStatus);
    static int RequestedExitStatus();
    // Forgets the asked status (ApplicationMain does so when it starts).
    static void ClearRequestedExitStatus();
    // The SDL window of a window, for tests and tools.
    static SDL_Window* GetSdlWindow(PlatformWindow* window);

    int GetScreenCount() override;
    SizeF GetScreenBounds(int screen) override;
    std::optional<float> GetScreenScale(int screen) override;
    std::optional<SizeF> GetScreenCurrentMode(int screen) override;
    std::vector<SizeF> GetScreenModes(int screen) override;
    void SetScreenMode(int screen, int index) override;
    double GetRefreshRate(int screen) override;
    std::string GetSystemVersion() override;

    PlatformWindow* CreateWindow(int screen, const RectF& frame, const char* title) override;
    void ShowWindow(PlatformWindow* window, bool visible) override;
    void DestroyWindow(PlatformWindow* window) override;
    void SetWindowContentScale(PlatformWindow* window, float scale) override;
    void GetDrawableSize(PlatformWindow* window, int& width, int& height) override;
    SizeF GetWindowSize(PlatformWindow* window) override;

    GraphicsContext* CreateContext(int api, GraphicsContext* share) override;
    void DestroyContext(GraphicsContext* context) override;
    int GetContextApi(GraphicsContext* context) override;
    bool MakeCurrent(GraphicsContext* context, PlatformWindow* window) override;
    GraphicsContext* GetCurrentContext() override;

    bool StorageFromDrawable(PlatformWindow* window, uint32_t internalFormat, int& width, int& height) override;
    bool PresentFramebuffer(PlatformWindow* window, uint32_t framebuffer, int width, int height) override;

    bool PollEvent(PlatformEvent& event) override;
    void WaitEvents(int timeoutMs) override;
    void Wake() override;

    bool HasGyroscope() override;
    bool StartGyroscope() override;
    void StopGyroscope() override;
    Attitude GetAttitude() override;

private:
    struct ActiveTouch {
        int32_t id;
        PlatformWindow* window;
        float x;
        float y;
    };

    void Translate(const SDL_Event& event);
    PlatformWindow* FindWindow(uint32_t sdlWindowId);
    PlatformWindow* MainWindow();
    void CancelTouches();
    void PushTouch(PlatformEvent::Kind kind, const ActiveTouch& touch);
    void PushInput(PlatformEvent::Kind kind, PlatformWindow* window, int32_t code, float x, float y);
    // A move to the position first when the mouse is not known to be there, so that a button
    // or wheel event finds the cursor where it happened.
    void MouseTo(PlatformWindow* window, float x, float y);
    void ReleaseHeld();
    // Pushes the key script's steps that are due before the next frame onto SDL's queue.
    void FeedScript();
    void UpdateGyroscope();
    bool SecondDisplay() const;

    LinuxShellOptions options_;
    bool started_ = false;
    bool sensors_ = false;
    bool headless_ = false;
    uint32_t wakeEvent_ = 0;
    std::vector<PlatformWindow*> windows_;
    std::deque<PlatformEvent> pending_;
    std::atomic<int64_t> presents_{0};
    std::atomic<bool> limitReported_{false};
    std::atomic<bool> windowLossReported_{false};
    bool minimized_ = false;
    bool mouseDown_ = false;
    ActiveTouch mouseTouch_{0, nullptr, 0.0f, 0.0f};
    std::map<std::pair<int64_t, int64_t>, ActiveTouch> fingers_;
    std::array<bool, Keyboard::kKeyCount> keysHeld_{};
    uint32_t buttonsHeld_ = 0;   // bit per mouse button index
    PlatformWindow* mouseWindow_ = nullptr;   // where the mouse was last reported
    float mouseX_ = 0.0f;
    float mouseY_ = 0.0f;
    int32_t nextTouchId_ = 1;
    size_t nextScripted_ = 0;
    int selectedSecondMode_ = -1;

    std::mutex gyroMutex_;
    int gyroIndex_ = -1;
    _SDL_Sensor* gyro_ = nullptr;
    Attitude attitude_;
    uint64_t gyroTicks_ = 0;
};

// The process's user-interface loop. Makes the window system and the delegate (makeDelegate,
// or a plain AppDelegate), gives the delegate the application factory,
// installs it as the platform shell, activates it (which makes and starts the application)
// and runs the main loop until the main window closes, SIGTERM or SIGINT arrives, or the
// frame limit is reached. Then the frames stop, code 3 is posted and the application, views
// and contexts are released. Returns 0, or 1 when the video or the graphics context could not
// be set up, or the status a RequestQuit(status) asked for.
using DelegateFactory = AppDelegate* (*)();
int ApplicationMain(const LinuxShellOptions& options, DelegateFactory makeDelegate,
                    AppDelegate::ApplicationFactory createApplication);

} // namespace kzf
