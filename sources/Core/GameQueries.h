#pragma once
// Game-wide queries and small services of the application that the platform layer uses.
#include <cstddef>

// Room for the version text and its zero.
constexpr size_t kGameVersionSize = 16;

// Writes the game's version text, "1.4.1c", into the buffer (cut to size) and returns it.
char* GetGameVersion(char* buffer, size_t size);

// STAND-IN: true when no script holds the player, no fade runs, no cinematic plays and the HUD
// mode is 0. Only the script hold exists yet; the fades, cinematics and HUD add their tests.
bool IsGameplayInteractive();

// Set from program start until the main menu's start-up loading has ended; unlocked
// achievements queue no notification meanwhile. Game thread.
bool IsStartupLoading();
void SetStartupLoading(bool loading);

// STAND-IN: makes the sound manager when missing and plays the menu music. The application's
// own music start-up replaces it.
void StartMenuMusic();
