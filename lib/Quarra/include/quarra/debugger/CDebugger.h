#pragma once
// STAND-IN: the engine debugger as far as the engine device makes, starts, runs and deletes
// one and the video driver reports render events and live buffers to it and reads its render
// settings, and the camera reads its view override: the process-wide instance whose render
// events and buffer list do nothing (it is never active), and settings and a view override that
// stay off unless set. The remote debugger replaces this file and its source.
#include "quarra/core/Matrix4.h"

#include <cstdint>

namespace quarra {

class CVertexStreams;
class IBuffer;
class IDevice;
class ITexture;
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
        // The skinning of one mesh buffer (its palette or its vertices).
        EEK_SKIN = 13,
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

    // The list of live GPU buffers the debugger shows; buffers join it when made and leave it
    // when destroyed.
    void registerBuffer(IBuffer* buffer);
    void unregisterBuffer(IBuffer* buffer);

    // The 1 x 1 texture drawn in place of every sampled texture of a texture type while the
    // render settings ask for debug textures; this stand-in has none (null).
    ITexture* getDebugTexture(uint32_t textureType) const {
        (void)textureType;
        return nullptr;
    }

private:
    IDevice* Device = nullptr;
};

// Settings the debugger may set for drawing: overdraw mode (0 off, 1 to 3), every viewport 1 x 1,
// debug textures in place of sampled ones, and no present.
struct SDebugRenderSettings {
    uint32_t overdrawMode = 0;
    bool viewport1x1 = false;
    bool debugTextures = false;
    bool skipPresent = false;
};

// The settings in force, never null; the debugger may point it at another record between frames,
// so readers take it afresh for every operation.
SDebugRenderSettings* getDebugRenderSettings();
// Points the settings at a record (kept by the caller while in use); null goes back to the
// defaults, all off.
void setDebugRenderSettings(SDebugRenderSettings* settings);

// The view override a debugger command sets: while it is on, the camera hands the driver
// matrix * its view in place of its view. Off unless the debugger turns it on; frame thread.
struct SDebugViewOverride {
    bool enabled = false;
    matrix4 matrix;
};
SDebugViewOverride& getDebugViewOverride();

} // namespace quarra
