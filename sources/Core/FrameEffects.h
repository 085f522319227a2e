#pragma once
// STAND-IN for the debug console as the application's frame uses it: its per-frame calls are
// counted. The debug console's issue replaces it.
#include <cstdint>

namespace DebugConsole {
// The console and the engine debugger collect the frame.
void Collect();
void Draw();
int32_t GetCollectCount();
int32_t GetDrawCount();
} // namespace DebugConsole
