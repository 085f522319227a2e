#pragma once
// The movie player's effects file ("swfplayer_effects.bdae"): one effect, "_1_-_Default-fx",
// with a technique per way the player blends (normal, multiply, screen, overlay, drawing into
// and copying out of off-screen targets, the two blur passes and the colour matrix) over the
// shaders GLSL/SwfPlayer.vsh and GLSL/SwfPlayer.fsh of the data folder.
#include "ColladaFileBuilder.h"

#include <string>
#include <vector>

namespace scenefile {

// The effect, its parameters in the order "texture", "channel", "additive-color", "blur-size",
// "color-matrix", "color-matrix2". Techniques named in `without` are left out.
SEffectDesc swfPlayerEffectDescription(const std::vector<std::string>& without = {});

// The whole file (version "0,0,0,826"); false with a message otherwise.
bool buildSwfPlayerEffectsFile(SSceneFile& out, std::string* error = nullptr,
                               const std::vector<std::string>& without = {});

} // namespace scenefile
