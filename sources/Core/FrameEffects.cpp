// STAND-IN: see the header.
#include "Core/FrameEffects.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {
float g_postEffectValues[10] = {};
}

void PostEffects::SetValues(const float (&values)[10]) {
    for (int i = 0; i < 10; ++i) g_postEffectValues[i] = values[i];
}

const float* PostEffects::GetValues() {
    return g_postEffectValues;
}

void PostEffects::Start() {
    RecordStandInCall("post start");
}

void PostEffects::Apply() {
    RecordStandInCall("post apply");
}

void PostEffects::SetSize(int32_t width, int32_t height) {
    RecordStandInCall("post size " + std::to_string(width) + "x" + std::to_string(height));
}

void PostEffects::CopyFrameBuffer() {
    RecordStandInCall("post copy frame buffer");
}

namespace {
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
