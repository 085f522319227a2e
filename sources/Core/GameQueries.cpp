/*
 * Keeps three process-wide flags behind getters and setters, and answers the remaining questions
 * by asking the world, the script manager and the map mode at the moment of the call. The flags
 * are plain bools without a lock, so their readers and writers share one thread. The interactivity
 * test instead loads its script values with acquire order.
 */
#include "Core/GameQueries.h"

#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/World/World.h"
#include "kzf/console/Format.h"

char* GetGameVersion(char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    // The text takes six characters and a zero, so seven bytes hold it whole.
    kzf::Format(buffer, size, "%d.%d.%d%c", 1, 4, 1, 'c');
    return buffer;
}

namespace {
bool g_startupLoading = true;
bool g_missionResultsSuppressed = false;
bool g_gameContinued = false;
} // namespace

bool IsGameContinued() {
    return g_gameContinued;
}

void SetGameContinued(bool continued) {
    g_gameContinued = continued;
}

bool IsWorldReady() {
    return World::GetInstance()->IsReady();
}

bool AreMissionResultsSuppressed() {
    return g_missionResultsSuppressed;
}

void SetMissionResultsSuppressed(bool suppressed) {
    g_missionResultsSuppressed = suppressed;
}

bool IsStartupLoading() {
    return g_startupLoading;
}

void SetStartupLoading(bool loading) {
    g_startupLoading = loading;
}

bool IsGameplayInteractive() {
    const ScriptManager* scripts = ScriptManager::GetInstance();
    return !scripts->IsCinematicPlaying() && scripts->fadeAlpha.load(std::memory_order_acquire) != 255 &&
           !scripts->paused.load(std::memory_order_acquire) && !scripts->waitForStreaming.load(std::memory_order_acquire) &&
           !scripts->streamingWaitShown.load(std::memory_order_acquire) && !IsInMapMode();
}
