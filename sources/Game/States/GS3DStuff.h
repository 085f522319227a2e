#pragma once
// The in-game state's services that other code calls before the state exists.
//
// STAND-IN: the in-game state (loading the city, its update and drawing) is not built yet; of
// its shared services only the ground specular factor is real. The water values and the render
// distances are least functions here until the state replaces them.
#include <cstdint>

// Pushes the water values into the ocean's materials (here: counted).
void ApplyWaterTweaks();
int32_t GetWaterTweakApplications();

// The effective far distance of the high-resolution city. Until the in-game state computes it
// every frame, the current performance profile's farPlaneHighResDist.
float GetRenderDistanceSetting();

// The stored ground specular factor (1.0 at start), written to the global shader parameter
// "GroundSpecFactor" by SetGroundSpecFactor and again by ReapplyGroundSpecFactor. Without a
// video driver, or while no shader declares the parameter, only the stored value changes.
void SetGroundSpecFactor(float factor);
float GetGroundSpecFactor();
void ReapplyGroundSpecFactor();

// Set when the city's loading reaches its gameplay phase (player, weapons and missions exist):
// nothing is saved before, and a load applies the player's values only after.
bool IsDataSaveEnabled();
void SetDataSaveEnabled(bool enabled);

// The screen orientation code: 3 (orientation 4) until set, 1 for orientation 8. The window of
// this platform already has the shape of orientation 4, so the video driver's turn is taken
// relative to it: code 3 no turn, code 1 the half turn between 4 and 8. Any thread may read it.
void SetScreenOrientation(int32_t code);
int32_t GetScreenOrientation();

// STAND-IN for the in-game state's developer overlay and its debug line batch until the in-game
// state lands: each counts its calls.
void DrawPhysicsDebug();
int32_t GetPhysicsDebugDrawCount();
namespace DebugDraw {
void Flush();
int32_t GetFlushCount();
}
// The game's running time in seconds, which the in-game state advances every frame (STAND-IN:
// until the state runs, whoever sets it).
float GetGameRunningTime();
void SetGameRunningTime(float seconds);

// STAND-IN for the in-game state's streaming transition (recorded as "EnterMapMode").
void EnterMapMode();
