#pragma once
#include "quarra/IDevice.h"

#include "kzf/event/Event.h"

namespace kzf {
class App;
struct CreationSettings;
}

namespace quarra {

// Queued on the framework's event manager when the view changes size. Registered by the name
// "quarra::CDeviceResizeEvent" with its 20 bytes.
struct CDeviceResizeEvent : kzf::Event {
    int32_t OldWidth = 0;
    int32_t OldHeight = 0;
    int32_t NewWidth = 0;
    int32_t NewHeight = 0;

    // The type id last registered (by the newest device's event manager); 0 before.
    static int32_t getEventType();
};

// The engine device on the framework application: parameters from the framework's creation
// settings, pointer over its mouse, resizing from its view, the GUI environment on its event
// manager.
class CKzfDevice : public IDevice {
public:
    // The application may be null: the device then has no framework side (no view, no mouse,
    // no settings beyond the defaults).
    explicit CKzfDevice(kzf::App* app);
    ~CKzfDevice() override;

    void yield() override;
    void sleep(uint32_t milliseconds, bool pauseTimer) override;
    void setWindowCaption(const wchar_t*) override {}
    bool isWindowActive() const override { return true; }
    bool isWindowFocused() const override { return true; }
    bool isWindowMinimized() const override { return false; }
    void close() override {}
    void setResizable(bool) override {}
    // Compares the view's size with the one recorded at the last resize. A change to a size of
    // at least 2 x 2 is passed to the video driver, queued as a CDeviceResizeEvent and recorded;
    // a smaller one is ignored (and logged). Returns 1.
    int32_t checkWindowResize() override;

    kzf::App* getApp() const { return App; }
    // The size recorded at the last resize (0 x 0 before the first).
    int32_t getRecordedWidth() const { return RecordedWidth; }
    int32_t getRecordedHeight() const { return RecordedHeight; }

    // The parameters the framework settings give: the defaults with the settings applied.
    static void applyCreationSettings(SDeviceCreationParameters& params, const kzf::CreationSettings& settings,
                                      uintptr_t viewHandle);
    // The driver type a graphics API mask asks for.
    static int32_t driverTypeFromApiMask(int32_t mask);
    // The screen orientation code of an orientation bit (any other value gives 0).
    static int32_t screenOrientationFromBit(int32_t bit);

protected:
    // Takes the video driver (may be null): the screen orientation, the GUI environment, the
    // scene manager and the scene-file manager's driver flag follow from it.
    void adoptVideoDriver(IVideoDriver* driver);

private:
    kzf::App* App;
    int32_t ResizeEventType = -1;
    int32_t RecordedWidth = 0;
    int32_t RecordedHeight = 0;
};

// A new device on the application; null when it could not make a video driver.
RefPtr<CKzfDevice> createKzfDevice(kzf::App* app);

} // namespace quarra
