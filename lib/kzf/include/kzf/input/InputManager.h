#pragma once
#include "kzf/app/PlatformShell.h"
#include "kzf/input/InputDevice.h"

#include <atomic>
#include <memory>
#include <set>

namespace kzf {

class App;
class EventManager;
class InputBackend;

// Receives the shell's acceleration reports and queues them as accelerometer events
// (IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED, index 0) on the gamepad while the accelerometer
// is enabled.
class AccelerometerDelegate : public AccelerometerReceiver {
public:
    explicit AccelerometerDelegate(InputBackend* backend) : backend_(backend) {}
    void OnAcceleration(double x, double y, double z) override;

private:
    InputBackend* backend_;
};

// The input manager's platform side: the three devices and the accelerometer receiver. The
// newest back end is the process-wide one (GetInputBackend). It starts with the
// accelerometer enabled at ten reports a second.
class InputBackend {
public:
    explicit InputBackend(InputManager* manager);
    virtual ~InputBackend();
    InputBackend(const InputBackend&) = delete;
    InputBackend& operator=(const InputBackend&) = delete;

    // Makes the delegate the shell's accelerometer receiver (or removes it) and stores the
    // flag.
    virtual void EnableAccelerometer(bool enable, double interval);
    // Called at each frame end.
    virtual void Update() {}

    bool IsAccelerometerEnabled() const { return accelerometerEnabled_.load(std::memory_order_acquire); }
    AccelerometerDelegate* GetAccelerometerDelegate() { return delegate_.get(); }
    InputManager* GetManager() { return manager_; }
    Keyboard& GetKeyboard() { return keyboard_; }
    Mouse& GetMouse() { return mouse_; }
    Gamepad& GetGamepad() { return gamepad_; }

private:
    InputManager* manager_;
    std::atomic<bool> accelerometerEnabled_{false};
    Keyboard keyboard_;
    Mouse mouse_;
    Gamepad gamepad_;
    std::unique_ptr<AccelerometerDelegate> delegate_;
};

// The process-wide input back end the shell reports to, or null.
InputBackend* GetInputBackend();

// One keyboard, one mouse and one gamepad. Devices update their state while their events are
// dispatched; EndFrame (at the start of each application frame) ends the frame of every
// device that changed since the last one.
class InputManager {
public:
    // Devices queue their events on events; touch positions convert through app (the process
    // application when null).
    explicit InputManager(EventManager* events = nullptr, App* app = nullptr);
    ~InputManager();
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    // The one device of each kind; the index is ignored.
    Keyboard* GetKeyboard(int index = 0);
    Mouse* GetMouse(int index = 0);
    Gamepad* GetGamepad(int index = 0);
    int GetKeyboardIndex(const InputDevice*) const { return 0; }
    int GetMouseIndex(const InputDevice*) const { return 0; }
    int GetGamepadIndex(const InputDevice*) const { return 0; }

    void EnableAccelerometer(bool enable, double interval);
    void MarkChanged(InputDevice* device);
    size_t ChangedCount() const { return changed_.size(); }
    void EndFrame();
    // Accepted and ignored.
    void Configure(int value);

    EventManager* GetEventManager() const { return events_; }
    App* GetApp() const;
    InputBackend* GetBackend() { return backend_.get(); }

private:
    EventManager* events_;
    App* app_;
    std::set<InputDevice*> changed_;   // ordered by address
    std::unique_ptr<InputBackend> backend_;
};

} // namespace kzf
