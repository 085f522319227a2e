#pragma once
// STAND-IN support: the stand-ins of systems that are not built yet (player, weapons, shops,
// story, scripts, collectibles, statistics) record each call that changes game state here, so
// that the code calling them can be checked for what it did and for touching nothing. Goes
// with the last of those stand-ins.
#include <string>
#include <string_view>
#include <vector>

// Records the call into kept storage: once the record has held as many calls, recording a call
// of up to 128 characters allocates nothing, so that stand-ins reached from per-frame paths (the contact
// reports of the world step) keep those paths free of allocations.
void RecordStandInCall(std::string_view call);
// Whether calls are recorded: on from the start, for the tests that check them; the program
// turns it off, since nothing in it reads the record. A caller that builds a call's text many
// times a frame (the vehicles' physics steps) asks first.
void SetStandInCallsRecorded(bool on);
bool StandInCallsRecorded();
// The calls recorded since the last take, oldest first; empties the record (its storage is
// kept for the next calls).
std::vector<std::string> TakeStandInCalls();
