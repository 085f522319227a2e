// STAND-IN: see the header.
#include "Core/FrameEffects.h"

namespace {
// Only Collect() changes this, by one a call and without a reset, so compare two readings.
int32_t g_consoleCollects = 0;
int32_t g_consoleDraws = 0;
} // namespace

void DebugConsole::Collect() {
    ++g_consoleCollects;
}

void DebugConsole::Draw() {
    ++g_consoleDraws;
}

int32_t DebugConsole::GetCollectCount() {
    return g_consoleCollects;
}

int32_t DebugConsole::GetDrawCount() {
    return g_consoleDraws;
}
