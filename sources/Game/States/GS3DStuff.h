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
