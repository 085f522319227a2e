#pragma once
#include "kzf/app/PlatformShell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kzf {

// A window of the window system, owned by it. Null is "no window".
class PlatformWindow;

struct SizeF {
    float width = 0.0f;
    float height = 0.0f;
};

struct RectF {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// What the window system hands the delegate's run loop: lifecycle changes, touches (the
// left mouse button is touch 0), keys and the mouse, screens coming and going, and window
// changes.
struct PlatformEvent {
    enum Kind : int32_t {
        kNone = 0,
        kLifecycle,          // code: a SystemCode (1 to 6)
        kQuit,               // the user or the system asks the program to end
        kTouchBegan,
        kTouchMoved,
        kTouchEnded,
        kTouchCancelled,     // a touch still down when the window lost the focus
        kScreenConnected,    // code: screen index
        kScreenDisconnected, // code: screen index
        kWindowResized,
        kWindowClosed,
        kKeyDown,            // code: the framework's key index (KeyIndex); never a repeat
        kKeyUp,              // code: key index; also for keys held when the focus went
        kMouseDown,          // code: the framework's mouse button index (MouseButtonIndex)
        kMouseUp,            // code: button index; also for buttons held when the focus went
        kMouseMoved,
        kMouseWheel,         // code: wheel steps, positive away from the user
    };
    Kind kind = kNone;
    int32_t code = 0;
    PlatformWindow* window = nullptr;
    int32_t touchId = 0;
    float x = 0.0f;   // touch or mouse position in the window, in points
    float y = 0.0f;
};

// Device attitude in radians.
struct Attitude {
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
};

// The window system under the application delegate: screens, windows, OpenGL ES contexts,
// the drawable storage of a window (the "layer" of a view), events and the gyroscope.
// Screens are numbered 0 (main) and 1 (a second display). Everything is called on the main
// thread unless noted.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // --- screens and system ------------------------------------------------------------
    virtual int GetScreenCount() = 0;
    // Bounds in points; 0 x 0 for a missing screen.
    virtual SizeF GetScreenBounds(int screen) = 0;
    // The screen's scale, when the screen answers the question.
    virtual std::optional<float> GetScreenScale(int screen) = 0;
    // The current mode in pixels, when the screen answers the question.
    virtual std::optional<SizeF> GetScreenCurrentMode(int screen) = 0;
    // The modes the screen offers, in pixels.
    virtual std::vector<SizeF> GetScreenModes(int screen) = 0;
    virtual void SetScreenMode(int screen, int index) = 0;
    // Refresh rate in hertz (60 when unknown).
    virtual double GetRefreshRate(int screen) = 0;
    // The version text the system-version checks compare against.
    virtual std::string GetSystemVersion() = 0;

    // --- windows -----------------------------------------------------------------------
    // A hidden window on the screen with the frame in points.
    virtual PlatformWindow* CreateWindow(int screen, const RectF& frame, const char* title) = 0;
    virtual void ShowWindow(PlatformWindow* window, bool visible) = 0;
    virtual void DestroyWindow(PlatformWindow* window) = 0;
    // Pixels per point of the window's drawable.
    virtual void SetWindowContentScale(PlatformWindow* window, float scale) = 0;
    virtual void GetDrawableSize(PlatformWindow* window, int& width, int& height) = 0;
    // The window's size in points.
    virtual SizeF GetWindowSize(PlatformWindow* window) = 0;

    // --- contexts (any thread) ----------------------------------------------------------
    // An OpenGL ES context of major version api (2 or 1), in share's share group when given;
    // null on failure.
    virtual GraphicsContext* CreateContext(int api, GraphicsContext* share) = 0;
    virtual void DestroyContext(GraphicsContext* context) = 0;
    virtual int GetContextApi(GraphicsContext* context) = 0;
    // Makes the context current on the calling thread, drawing to the window (null: the
    // context's own surface); a null context clears the current one. True on success.
    virtual bool MakeCurrent(GraphicsContext* context, PlatformWindow* window) = 0;
    virtual GraphicsContext* GetCurrentContext() = 0;

    // --- the drawable storage of a window (the frame thread) -----------------------------
    // Gives the bound renderbuffer storage of the window's drawable size in the colour format
    // (GL_RGB565 or GL_RGBA8) and reports that size; false when it could not.
    virtual bool StorageFromDrawable(PlatformWindow* window, uint32_t internalFormat, int& width, int& height) = 0;
    // Shows the colour of the framebuffer (width x height) in the window: copies it to the
    // window's own framebuffer and swaps. Framebuffer 0 only swaps.
    virtual bool PresentFramebuffer(PlatformWindow* window, uint32_t framebuffer, int width, int height) = 0;
    // Whether the main window takes more frames: false once a frame limit has been presented
    // (those who run frames then stop, so that a limit of N shows exactly N). Any thread.
    virtual bool AcceptsMoreFrames() { return true; }

    // --- events --------------------------------------------------------------------------
    // Takes the next event; false when none is pending.
    virtual bool PollEvent(PlatformEvent& event) = 0;
    // Waits until an event may be pending or the time (milliseconds) passed.
    virtual void WaitEvents(int timeoutMs) = 0;
    // Ends a WaitEvents early. Any thread.
    virtual void Wake() = 0;

    // --- gyroscope (any thread) ---------------------------------------------------------
    virtual bool HasGyroscope() = 0;
    virtual bool StartGyroscope() = 0;
    virtual void StopGyroscope() = 0;
    virtual Attitude GetAttitude() = 0;
};

// Compares two version texts the way the system-version checks do: runs of digits as
// numbers, other characters one by one; a text that is a prefix of the other is smaller.
// -1, 0 or 1.
int CompareVersions(const std::string& a, const std::string& b);

} // namespace kzf
