#pragma once
// STAND-IN for the full-screen post effects and the debug console as the application's frame
// uses them: the post effects' calls are recorded as stand-in calls ("post ..."), the console's
// per-frame calls are counted. The post effects' and the debug console's issues replace them.
#include <cstdint>

class PostEffects {
public:
    void Start();
    void Apply();
    // The two render targets and the full-screen view port.
    void SetSize(int32_t width, int32_t height);
    // The frame so far into the other render target (the HD sea's refraction reads it).
    static void CopyFrameBuffer();
    // The day cycle's values of this frame (extra factor, bloom threshold, bloom factor, scene
    // factor), kept for the passes.
    static void SetValues(const float (&values)[10]);
    static const float* GetValues();
};

namespace DebugConsole {
// The console and the engine debugger collect the frame.
void Collect();
void Draw();
int32_t GetCollectCount();
int32_t GetDrawCount();
} // namespace DebugConsole
