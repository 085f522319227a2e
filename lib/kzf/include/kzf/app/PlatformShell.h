#pragma once
#include "kzf/app/CreationSettings.h"

#include <optional>
#include <string>

namespace kzf {

// An opaque graphics context handle owned by the shell (an EGL context on Linux). Null is
// "no context".
class GraphicsContext;

// Receives the device's acceleration reports (in g), on whatever thread the shell reads them.
class AccelerometerReceiver {
public:
    virtual ~AccelerometerReceiver() = default;
    virtual void OnAcceleration(double x, double y, double z) = 0;
};

// Display status of a screen index (GetDisplayStatus).
enum ScreenStatus : int {
    kScreenAbsent = 0,
    kScreenAvailable = 1,
    kScreenInUse = 2,
};

// Everything the framework application needs of the platform: the application delegate's
// view and screen operations, graphics contexts, and a few device facts. One shell serves
// the process; the platform object hands it out (AppPlatform::Shell). Screen 0 is the main
// screen, 1 the external one. All operations may be called from any thread unless noted.
//
// A shell for a real window system derives from this (or from HeadlessShell, which answers
// the device questions portably) and is installed with AppPlatform::SetShell before the
// application is created.
class PlatformShell {
public:
    virtual ~PlatformShell() = default;

    // --- delegate operations -----------------------------------------------------------
    // Builds the main window, contexts and views from the settings. Completes the settings:
    // windowWidth/windowHeight (drawable pixels), screenScale, driverType (3 when neither of
    // its two low bits is set); may write the shared context it created into the view info.
    // Called once, on the main thread, from App::InitView.
    virtual void InitView(CreationSettings& settings, AppViewInfo& viewInfo) = 0;
    // The main graphics context, or null when there is none.
    virtual GraphicsContext* GetMainContext() = 0;
    // Binds the screen's view for drawing; true when bound (false for a missing screen).
    virtual bool Prepare(int screen) = 0;
    // Presents the screen's view.
    virtual void Present(int screen) = 0;
    // The screen's frame-buffer name, -1 when the screen has no view.
    virtual int GetFrameBuffer(int screen) = 0;
    // The screen's view size in points (not pixels); 0 x 0 without a view.
    virtual void GetWindowSize(int screen, int& width, int& height) = 0;
    // Starts taking an available external screen into use (carried out on the main thread);
    // true when a connection was started.
    virtual bool ConnectDisplay(int screen) = 0;
    // Starts releasing an external screen in use; true when started.
    virtual bool DisconnectDisplay(int screen) = 0;
    // kScreenAbsent, kScreenAvailable or kScreenInUse. Screen 0 is always in use.
    virtual int GetDisplayStatus(int screen) = 0;

    // --- graphics contexts --------------------------------------------------------------
    // Makes the context current on the calling thread (null clears it); true on success.
    virtual bool SetCurrentContext(GraphicsContext* context) = 0;
    // The context current on the calling thread, or null.
    virtual GraphicsContext* GetCurrentContext() = 0;

    // --- device -------------------------------------------------------------------------
    // Whether the device supports multitasking; no value when it does not answer at all.
    virtual std::optional<bool> IsMultitaskingSupported() = 0;
    // The hardware identifier (the uname machine field).
    virtual std::string GetMachineName() = 0;
    // The read-only bundle (data) folder, the writable documents folder and the temporary
    // folder.
    virtual std::string GetBundleFolder() = 0;
    virtual std::string GetDocumentsFolder() = 0;
    virtual std::string GetTemporaryFolder() = 0;
    // Sends the device's acceleration to the receiver about every interval seconds, replacing
    // any earlier receiver. A shell without an accelerometer only remembers it.
    virtual void SetAccelerometerReceiver(AccelerometerReceiver* receiver, double interval) = 0;
    // Stops reports to that receiver when it is the current one.
    virtual void RemoveAccelerometerReceiver(AccelerometerReceiver* receiver) = 0;
};

} // namespace kzf
