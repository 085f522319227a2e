#pragma once
// The project's default effect library ("./DefaultEffects.bdae") as scene-file records: one
// effect per built-in material renderer. Matrix parameters start as the identity (texture
// matrices as the neutral texture transform that gives it), so that every effect parameter
// entry carries a value.
#include "ColladaFileBuilder.h"

#include <string>
#include <vector>

namespace scenefile {

// The bytes of `count` floats, as effect parameter values store them.
std::vector<uint8_t> floatBytes(const float* values, size_t count);

// An opaque effect of the library's unlit shaders ("GLSL/Unlit.vsh", "GLSL/Unlit.fsh") with those
// defines, depth tested and written, back faces culled, one technique "default"; its parameters
// as the defines ask (MATERIAL_COLOR: "DiffuseColor", white). For models that draw in it.
SEffectDesc opaqueUnlitEffect(const std::string& name, const char* defines);

// The library's effects, in the file's order.
std::vector<SEffectDesc> defaultEffectDescriptions();

// Adds the library's effects, except those named in `without`, to `builder`.
void addDefaultEffectLibrary(CColladaFileBuilder& builder, const std::vector<std::string>& without = {});

// The whole file (version "0,0,0,826"); false with a message otherwise.
bool buildDefaultEffectLibrary(SSceneFile& out, std::string* error = nullptr,
                               const std::vector<std::string>& without = {});

} // namespace scenefile
