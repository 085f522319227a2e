#pragma once
// STAND-IN: the database's way to the scene files described in code (see CColladaDatabase.h).
#include "quarra/collada/CColladaDatabase.h"

namespace quarra {

// The code-described file that opening `name` finds (counted as an open), or null.
const SColladaCodeSceneFile* openCodeSceneFile(const char* name);
const SCodeEffect* findCodeEffect(const SColladaCodeSceneFile* file, const char* name);

} // namespace quarra
