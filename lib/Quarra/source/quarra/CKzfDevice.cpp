/*
 * Runs the engine's device on top of a kzf application. The constructor turns the application's
 * settings into creation parameters, then makes the file system, the pointer control and the video
 * driver from them; adopting the driver also creates the GUI and scene. Later, checkWindowResize
 * compares the window with the recorded size, resizes the driver and queues an event under the id
 * registered at construction. Without an application the device keeps default parameters and
 * resize checks do nothing.
 */
#include "quarra/CKzfDevice.h"

#include "quarra/CKzfPointerControl.h"
#include "quarra/CQuarraFactory.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/COSInfo.h"
#include "quarra/core/Log.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/COpenGLES2Driver.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Time.h"

#include <cstdio>
#include <string.h>
#include <sys/utsname.h>

namespace quarra {

namespace {

// Zero until a registration succeeds; a failed one leaves the last id in place.
int32_t g_resizeEventType = 0;

// The event type on this event manager. The registered id lives in one process-wide variable,
// but each framework application has an event manager of its own; a manager that does not
// know the id under our name gets the type registered anew.
int32_t registerResizeEventType(kzf::EventManager& events) {
    static const char kName[] = "quarra::CDeviceResizeEvent";
    kzf::EventTypeInfo info;
    // The manager's name for the id must be ours followed directly by '#', so a longer name that
    // merely starts with ours is not taken for it.
    if (g_resizeEventType >= kzf::kFirstAppEventType && events.GetEventType(g_resizeEventType, &info) &&
        info.name.compare(0, sizeof kName - 1, kName) == 0 && info.name[sizeof kName - 1] == '#')
        return g_resizeEventType;
    int32_t id = 0;
    int32_t registered = events.RegisterEventType(id, kName, sizeof(CDeviceResizeEvent));
    // A negative result means failure. It goes back to the caller, whose checkWindowResize then
    // queues no events.
    if (registered >= 0) g_resizeEventType = registered;
    return registered;
}

// "<system> <release>" of the running kernel.
void osVersionText(char* out, size_t size) {
    utsname u{};
    if (uname(&u) == 0) std::snprintf(out, size, "%s %s", u.sysname, u.release);
    else std::snprintf(out, size, "unknown");
}

// A driver of the type asked for (one reference for the caller), or null with the reason
// logged.
IVideoDriver* createDriverByType(IDevice* device, const SDeviceCreationParameters& params) {
    // Both OpenGL ES types get the ES 2 driver. EDT_NONE gives null without a log line.
    switch (params.driverType) {
    case EDT_NULL: return createNullDriver(device).release();
    case EDT_OGLES1:
    case EDT_OGLES2: {
        IVideoDriver* driver = createOpenGLES2Driver(device).release();
        if (!driver) printLog("Could not create OpenGL|ES 2.0 driver.", ELL_ERROR);
        return driver;
    }
    case EDT_NONE: return nullptr;
    case EDT_DIRECT3D9:
        printLog("DIRECT3D9 Driver was not compiled into this dll. Try another one.", ELL_ERROR);
        return nullptr;
    default:
        printLog("Unable to create video driver of unknown type or type not cimpiled in.", ELL_ERROR);
        return nullptr;
    }
}

} // namespace

static_assert(sizeof(CDeviceResizeEvent) == 20, "the resize event is registered with 20 bytes");

// The id registered last in the process, which can differ from a device's own ResizeEventType once
// another event manager has registered the type.
int32_t CDeviceResizeEvent::getEventType() {
    return g_resizeEventType;
}

// The order of the tests decides for combined bits: 3 gives EDT_OGLES1, 6 gives EDT_OGLES2 through
// bit 2, and 5 gives EDT_NONE through bit 1. The switch then compares the whole value, so 64 + 32
// matches no case and ends as EDT_NULL, as does 0.
int32_t CKzfDevice::driverTypeFromApiMask(int32_t mask) {
    if ((mask & 3) == 3) return EDT_OGLES1;
    if (mask & 2) return EDT_OGLES2;
    if (mask & 1) return EDT_NONE;
    if (mask & 0x1C) return EDT_OGLES1;
    switch (mask) {
    case 128: return SDeviceCreationParameters{}.driverType;
    case 64: return 1024;
    case 32: return EDT_DIRECT3D9;
    default: return EDT_NULL;
    }
}

// Expects exactly one of the four constants; anything else, a combination included, gives 0 like
// portrait.
int32_t CKzfDevice::screenOrientationFromBit(int32_t bit) {
    switch (bit) {
    case kzf::kPortrait: return 0;
    case kzf::kPortraitUpsideDown: return 2;
    case kzf::kLandscapeHomeRight: return 3;
    case kzf::kLandscapeHomeLeft: return 1;
    default: return 0;
    }
}

void CKzfDevice::applyCreationSettings(SDeviceCreationParameters& params, const kzf::CreationSettings& settings,
                                       uintptr_t viewHandle) {
    params.driverType = driverTypeFromApiMask(settings.driverType);
    params.windowSize.Width = static_cast<uint32_t>(settings.windowWidth);
    params.windowSize.Height = static_cast<uint32_t>(settings.windowHeight);
    params.colorBits = settings.pixelSize;
    params.depthBits = settings.zBufferSize;
    params.optionA = settings.isFullScreen;
    params.stencil = settings.useStencilbuffer;
    params.optionB = settings.waitVSync;
    params.multisample = settings.antiAliasSetting != 0;
    // Settings 1 to 3 pass through as the mode. A setting of 5 still turns multisampling on, but
    // with mode 0.
    params.multisampleMode =
        (settings.antiAliasSetting >= 1 && settings.antiAliasSetting <= 3) ? settings.antiAliasSetting : 0;
    params.flagC = settings.bufferingMode != 0;
    params.viewHandle = viewHandle;
    params.optionC = settings.swapBuffersOnPresent;
    params.screenOrientation = screenOrientationFromBit(settings.defaultOrientation);
}

// The creation parameters must be complete before the pointer control and the driver are made,
// because both are built from them.
CKzfDevice::CKzfDevice(kzf::App* app) : IDevice(SDeviceCreationParameters{}), App(app) {
    char osText[2 * sizeof(utsname::release) + 8];
    osVersionText(osText, sizeof osText);
    OSInfo = new COSInfo(osText);
    OSInfo->grab();

    if (App) {
        applyCreationSettings(CreationParams, App->GetCreationSettings(), App->GetViewInfo().words[0]);
        ResizeEventType = registerResizeEventType(App->GetEventManager());
    }

    kzf::AppPlatform* platform = kzf::AppPlatform::Get();
    // Without an application the platform's root is used, and null when there is no platform
    // either.
    kzf::FileSystem* dataRoot = App ? &App->GetDataRoot() : platform ? platform->fileSystemRoot : nullptr;
    FileSystem = CQuarraFactory::getInstance()->createFileSystem(dataRoot).release();

    kzf::Mouse* mouse = App ? App->GetInputManager().GetMouse() : nullptr;
    PointerControl =
        new CKzfPointerControl(mouse, this, CreationParams.windowSize.Width, CreationParams.windowSize.Height);
    PointerControl->grab();

    IVideoDriver* driver = createDriverByType(this, CreationParams);
    adoptVideoDriver(driver);
    // adoptVideoDriver took a reference of its own, so the one from creation is given back here.
    if (driver) driver->drop();
}

CKzfDevice::~CKzfDevice() = default;

void CKzfDevice::adoptVideoDriver(IVideoDriver* driver) {
    if (!driver) return;
    // Grabbed before the old driver is dropped, so that adopting the current driver again cannot
    // destroy it.
    driver->grab();
    if (VideoDriver) VideoDriver->drop();
    VideoDriver = driver;
    VideoDriver->setScreenOrientation(CreationParams.screenOrientation);
    createGUIAndScene(App ? &App->GetEventManager() : nullptr);
    if (ColladaResFileManager) ColladaResFileManager->setDriverFlag((VideoDriver->getDriverType() & 7) != 0);
}

void CKzfDevice::yield() {
    kzf::Yield();
}

void CKzfDevice::sleep(uint32_t milliseconds, bool pauseTimer) {
    // Only a running timer is paused; one that was already stopped must not be started by the
    // sleep.
    const bool pause = pauseTimer && Timer && !::quarra::Timer::isStopped();
    if (pause) ::quarra::Timer::stop();
    kzf::Sleep(milliseconds);
    if (pause) ::quarra::Timer::start();
}

// Returns 1 on every path, so the result does not tell whether the size changed.
int32_t CKzfDevice::checkWindowResize() {
    if (!App) return 1;
    int width = 0;
    int height = 0;
    App->GetWindowSize(0, width, height);
    if (width == RecordedWidth && height == RecordedHeight) return 1;
    // A size such as 800 x 1 is ignored and not recorded, so the next usable size is still
    // compared with the last accepted one.
    if (width < 2 || height < 2) {
        printLogf(ELL_INFORMATION, "Ignoring resize operation to (%d %d)", width, height);
        return 1;
    }
    printLogf(ELL_INFORMATION, "Resizing window (%d %d)", width, height);
    // The driver is resized before the event is queued, so handlers of the event find it at the
    // new size.
    if (VideoDriver) VideoDriver->onResize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (ResizeEventType >= 0) {
        CDeviceResizeEvent event;
        event.type = static_cast<uint16_t>(ResizeEventType);
        event.OldWidth = RecordedWidth;
        event.OldHeight = RecordedHeight;
        event.NewWidth = width;
        event.NewHeight = height;
        App->GetEventManager().QueueEvent(event);
    }
    // Recorded last because the event carries the old size too: going from 800 x 480 to 1024 x 600
    // reports both pairs.
    RecordedWidth = width;
    RecordedHeight = height;
    return 1;
}

// Returns null when no driver could be created; the device is then closed before its handle
// releases it.
RefPtr<CKzfDevice> createKzfDevice(kzf::App* app) {
    RefPtr<CKzfDevice> device(new CKzfDevice(app));
    if (!device->getVideoDriver()) {
        device->close();
        return nullptr;
    }
    return device;
}

} // namespace quarra
