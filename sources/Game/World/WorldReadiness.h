#pragma once
// STAND-IN: the world's streaming as the in-game state's transition meets it: whether the cells
// the camera sees are loaded, the streaming switch, and the streaming update around a point
// (recorded as "world streaming x y z inner outer"). Tests fill the readiness; the world
// streaming replaces this file.
#include <cstdint>

bool IsWorldReady();
void SetWorldReady(bool ready);
// The world-streaming switch (a tweak value; on by default).
bool IsWorldStreamingOn();
void SetWorldStreamingOn(bool on);
void UpdateWorldStreaming(float x, float y, float z, int32_t innerRadius, int32_t outerRadius);
