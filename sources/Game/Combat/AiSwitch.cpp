/*
 * Keeps one process-wide flag, with no lock around it.
 */
#include "Game/Combat/AiSwitch.h"

namespace {

bool g_aiEnabled = true;

} // namespace

bool IsAiEnabled() {
    return g_aiEnabled;
}

void SetAiEnabled(bool on) {
    g_aiEnabled = on;
}
