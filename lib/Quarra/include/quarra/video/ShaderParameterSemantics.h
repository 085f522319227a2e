#pragma once
// Turns the names shaders and material renderers give their inputs (WorldViewProjectionMatrix,
// Light[0].Position, DiffuseMap_Size, TexCoord0) into the engine's fixed vocabulary, and finishes
// a shader's parameter list once the names are resolved. Name matching runs when a shader is
// linked or a renderer is built, never per frame.
#include "quarra/core/SSharedString.h"

#include <cstdint>

namespace quarra {

struct SShaderParameterDef;
struct SShaderVertexAttributeDef;

// The parameter type a name means, or ESPT_UNKNOWN. The name is lower-cased with its digits and
// anything in brackets dropped (Light[0].Position and Light0Position become "light.position"
// and "lightposition"). Unless `noSuffix`, a word after the last underscore (not the first
// character) that names a texture-bound value wins: DiffuseMap_Size is Texture Size. Otherwise
// the whole text must be a type name or one of its aliases. Interns nothing; needs the tables
// of a running engine (ESPT_UNKNOWN before the first start and after the last stop).
uint16_t getShaderParameterTypeFromName(const char* name, bool noSuffix);

// Which light, bone set, clip plane, fog or frame buffer a parameter of that type refers to: the
// number after "light", "bonequat" (or "bone_quat"), "clipplane" (or "clip_plane"), "fog" or
// "framebuffer", found without regard to case, its digits read modulo 256. Without a number:
// 0, except 255 for bone quaternions. 255 for every other type.
uint8_t getShaderParameterSubID(const char* name, uint16_t type);

// The name under which a light-bound parameter's light is grouped: "light" followed by the first
// run of digits after the name's first "light" (any case), or "light" when there are none; a null
// handle when the name holds no "light". The result is interned.
SSharedString getLightGroupName(const char* name);

// The vertex attribute a shader input's name means (the text after its first "." when there is
// one, without regard to case), or EVA_UNKNOWN. Needs no engine; its table is built by the first
// call in the process.
uint8_t getVertexAttributeFromName(const char* name);

// Gives every texture, frame buffer colour and depth parameter without a unit (SubID 255) the
// lowest units not already taken, in list order; gives every texture-bound parameter
// (Texture Bias .. Texture Alpha Channel Mask) the unit of the texture it is named after
// (Tex_Size is bound to Tex), re-typing those that name no texture: by the name without suffix
// rule, else a sampler becomes a texture with the next free unit and anything else a constant.
void assignTextureUnits(SShaderParameterDef* parameters, uint16_t count);

// Moves the automatic parameters (supplied by the driver at every draw) to the front, keeping the
// order within both groups; returns their number.
uint16_t moveAutomaticParametersFirst(SShaderParameterDef* parameters, uint16_t count);

// Binds texture matrices (<attribute>_transform) and texture-coordinate scale and offset
// parameters (<attribute>_scaleoffset, _scale, _offset) to the texture-coordinate input named by
// their prefix: SubID becomes that input's attribute code and a matrix becomes the input's
// ParameterLink. Parameters whose prefix names no such input are re-typed by their name without
// suffix rule, or become constants; a texture matrix without an "_"-separated prefix stays.
void linkTexCoordParameters(SShaderParameterDef* parameters, uint16_t count, SShaderVertexAttributeDef* attributes,
                            uint16_t attributeCount);

// Builds (1) or clears (0) the alias and suffix tables behind getShaderParameterTypeFromName.
// Registered on the engine's start and stop list at program start, after the shared-string
// table's own hook: it runs with 1 at the first engine start and 0 at the last stop. Clearing
// releases the 134 interned type names and empties both tables; the next start builds them
// again.
void buildShaderParameterTypeTables(int start);

namespace detail {
// How many times the vertex attribute key table has been built in this process (at most 1).
uint32_t getVertexAttributeTableBuildCount();
} // namespace detail

} // namespace quarra
