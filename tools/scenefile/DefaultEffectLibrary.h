#pragma once
// The project's default effect library ("./DefaultEffects.bdae") as scene-file records: one
// effect per built-in material renderer, from the library's descriptions. Parameters without a
// default of their own get the value the renderer starts with (the identity for matrices), so
// that every effect parameter entry carries a value.
#include "ColladaFileBuilder.h"

#include <string>
#include <vector>

namespace scenefile {

// Adds the library's effects, except those named in `without`, to `builder`.
void addDefaultEffectLibrary(CColladaFileBuilder& builder, const std::vector<std::string>& without = {});

// The whole file (version "0,0,0,826"); false with a message otherwise.
bool buildDefaultEffectLibrary(SSceneFile& out, std::string* error = nullptr,
                               const std::vector<std::string>& without = {});

} // namespace scenefile
