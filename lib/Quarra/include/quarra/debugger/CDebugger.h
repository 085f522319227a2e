#pragma once
// STAND-IN: the engine debugger as far as the engine device makes, starts, runs and deletes
// one: the process-wide instance whose render events do nothing (it is never active). The
// remote debugger replaces this file and its source.
#include <cstdint>

namespace quarra {

class IDevice;

class CDebugger {
public:
    // Render-event kinds.
    enum EEventKind : int32_t {
        EEK_FRAME_STEP = 1,
    };

    // Becomes the process-wide instance.
    CDebugger();
    // Stops being the instance (when it still is).
    ~CDebugger();
    CDebugger(const CDebugger&) = delete;
    CDebugger& operator=(const CDebugger&) = delete;

    // The debugger made last and still alive, or null.
    static CDebugger* getInstance();

    void start(IDevice* device);
    IDevice* getDevice() const { return Device; }
    bool isActive() const { return false; }

    // Open and close a render event of a kind; nothing happens while the debugger is inactive.
    void beginEvent(int32_t kind);
    void endEvent();

private:
    IDevice* Device = nullptr;
};

} // namespace quarra
