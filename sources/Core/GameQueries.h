#pragma once
// Game-wide queries and small services of the application that the platform layer uses.
#include <cstddef>

// Room for the version text and its zero.
constexpr size_t kGameVersionSize = 16;

// Writes the game's version text, "1.4.1c", into the buffer (cut to size) and returns it.
char* GetGameVersion(char* buffer, size_t size);

// Whether the player may act: no cinematic plays, the scripts' control marker is not 255, the
// scripts are not paused and do not block (hold) the player, and no streaming transition runs.
// Any thread (the values it reads are atomic or locked).
bool IsGameplayInteractive();

// Set from program start until the main menu's start-up loading has ended; unlocked
// achievements queue no notification meanwhile. Game thread.
bool IsStartupLoading();
void SetStartupLoading(bool loading);

// Whether the streamed world around the player is loaded (the world's streaming has nothing
// left to bring in). Game thread.
bool IsWorldReady();

// Set while mission results must not be shown (a flow that shows its own). Game thread.
bool AreMissionResultsSuppressed();
void SetMissionResultsSuppressed(bool suppressed);

// Set when the player continued a saved game (rather than starting a new one). Game thread.
bool IsGameContinued();
void SetGameContinued(bool continued);
