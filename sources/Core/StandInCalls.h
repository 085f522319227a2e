#pragma once
// STAND-IN support: the stand-ins of systems that are not built yet (player, weapons, shops,
// story, scripts, collectibles, statistics) record each call that changes game state here, so
// that the code calling them can be checked for what it did and for touching nothing. Goes
// with the last of those stand-ins.
#include <string>
#include <vector>

void RecordStandInCall(const std::string& call);
// The calls recorded since the last take, oldest first; empties the record.
std::vector<std::string> TakeStandInCalls();
