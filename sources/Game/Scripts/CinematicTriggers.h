#pragma once
// A cinematic scene's trigger file ("<scene>.cinematicScripts.gmap"): the frame numbers (30 a
// second of the scene's timeline, counted from 1) and, at the same positions, the story script
// each starts.
#include <cstdint>
#include <vector>

class TableReader;

// Both lists emptied, then read: a count and its frames, a count and its script indices. Counts
// are bounded by the bytes left (a cut count is logged with the file's name); a file ending early
// keeps what came. False for a file that is not there.
bool ReadCinematicTriggers(TableReader& reader, std::vector<int32_t>& frames, std::vector<int32_t>& scripts);

// The trigger file's name for a scene name.
inline constexpr const char* kCinematicTriggerSuffix = ".cinematicScripts.gmap";
