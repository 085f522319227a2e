#include "Core/GameQueries.h"

#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "kzf/console/Format.h"

char* GetGameVersion(char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    kzf::Format(buffer, size, "%d.%d.%d%c", 1, 4, 1, 'c');
    return buffer;
}

namespace {
bool g_startupLoading = true;
} // namespace

bool IsStartupLoading() {
    return g_startupLoading;
}

void SetStartupLoading(bool loading) {
    g_startupLoading = loading;
}

bool IsGameplayInteractive() {
    const ScriptManager* scripts = ScriptManager::GetInstance();
    return !scripts->IsCinematicPlaying() && scripts->controlMarker.load(std::memory_order_acquire) != 255 &&
           !scripts->paused.load(std::memory_order_acquire) && !scripts->HoldsPlayer() && !IsInMapMode();
}
