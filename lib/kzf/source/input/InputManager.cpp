/*
 * Hands out the keyboard, mouse and gamepad held by one InputBackend and turns acceleration
 * samples from the shell into queued gamepad sensor events. Each InputManager creates its own
 * backend, which publishes itself in a global pointer that GetInputBackend reads. Devices reported
 * through MarkChanged are collected until EndFrame closes the frame for them.
 */
#include "kzf/input/InputManager.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/event/EventManager.h"
#include "kzf/thread/Time.h"

namespace kzf {

namespace {
std::atomic<InputBackend*> g_backend{nullptr};
constexpr double kDefaultAccelerometerInterval = 0.1;
} // namespace

void AccelerometerDelegate::OnAcceleration(double x, double y, double z) {
    // A sample that still arrives after the accelerometer was switched off is dropped here.
    if (!backend_->IsAccelerometerEnabled()) return;
    EventManager* events = backend_->GetManager()->GetEventManager();
    if (!events) return;
    SensorEvent event;
    event.type = IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED;
    event.device = &backend_->GetGamepad();
    event.time = GetTimeMs();
    event.index = 0;
    event.values[0] = float(x);
    event.values[1] = float(y);
    event.values[2] = float(z);
    events->QueueEvent(event);
}

InputBackend::InputBackend(InputManager* manager)
    : manager_(manager), keyboard_(manager), mouse_(manager), gamepad_(manager),
      delegate_(new AccelerometerDelegate(this)) {
    g_backend.store(this, std::memory_order_release);
    EnableAccelerometer(true, kDefaultAccelerometerInterval);
}

// The receiver goes first, while the delegate it refers to still exists. The compare-exchange
// clears the global pointer only if it still names this backend, so a backend published later
// stays reachable.
InputBackend::~InputBackend() {
    GetShell().RemoveAccelerometerReceiver(delegate_.get());
    accelerometerEnabled_.store(false, std::memory_order_release);
    InputBackend* self = this;
    g_backend.compare_exchange_strong(self, nullptr);
}

void InputBackend::EnableAccelerometer(bool enable, double interval) {
    if (enable) GetShell().SetAccelerometerReceiver(delegate_.get(), interval);
    else GetShell().RemoveAccelerometerReceiver(delegate_.get());
    accelerometerEnabled_.store(enable, std::memory_order_release);
}

InputBackend* GetInputBackend() {
    return g_backend.load(std::memory_order_acquire);
}

InputManager::InputManager(EventManager* events, App* app) : events_(events), app_(app), backend_(new InputBackend(this)) {}

InputManager::~InputManager() = default;

Keyboard* InputManager::GetKeyboard(int) {
    return &backend_->GetKeyboard();
}

Mouse* InputManager::GetMouse(int) {
    return &backend_->GetMouse();
}

Gamepad* InputManager::GetGamepad(int) {
    return &backend_->GetGamepad();
}

void InputManager::EnableAccelerometer(bool enable, double interval) {
    backend_->EnableAccelerometer(enable, interval);
}

void InputManager::MarkChanged(InputDevice* device) {
    if (device) changed_.insert(device);
}

// The collection is cleared before the backend updates, so a device marked during Update stays in
// it for the next EndFrame.
void InputManager::EndFrame() {
    for (InputDevice* device : changed_) device->EndFrame();
    changed_.clear();
    backend_->Update();
}

void InputManager::Configure(int) {}

App* InputManager::GetApp() const {
    return app_ ? app_ : App::GetInstance();
}

} // namespace kzf
