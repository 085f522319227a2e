#pragma once
// STAND-IN: the engine debugger as far as the engine device makes, starts, runs and deletes
// one and the video driver reports render events to it: the process-wide instance whose render
// events do nothing (it is never active). The remote debugger replaces this file and its source.
#include <cstdint>

namespace quarra {

class CVertexStreams;
class IDevice;
struct SPrimitiveDescription;

class CDebugger {
public:
    // Render-event kinds.
    enum EEventKind : int32_t {
        EEK_FRAME_STEP = 1,
        EEK_CLEAR = 2,
        EEK_PRESENT = 3,
        EEK_DRAW_PRIMITIVES = 4,
        EEK_DRIVER_DRAW = 5,
        EEK_TEXTURE_MAP = 7,
        EEK_TEXTURE_UNMAP = 8,
        EEK_BUFFER_MAP = 9,
        EEK_BUFFER_UNMAP = 10,
        EEK_PUSH_RENDER_TARGET = 11,
        EEK_POP_RENDER_TARGET = 12,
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
    // A draw event with the vertex and index figures of what is drawn (either may be null).
    void beginEvent(int32_t kind, const CVertexStreams* streams, const SPrimitiveDescription* primitives);
    void endEvent();

private:
    IDevice* Device = nullptr;
};

} // namespace quarra
