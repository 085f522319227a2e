#pragma once
// The generated city's textures and materials scene files.
//
// Textures are small procedural patterns (facades with windows, roofs, asphalt, sidewalk,
// grass, crates, sky), the same pixels for the same name and seed, written as TGA through the
// engine's own image writer. A materials file holds the city's lit effect and one material per
// texture, material i sampling texture i: the streamed batches of a city part name their
// material by that index.
#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace citygen {

// The names the generator knows ("facade_a", "facade_b", "facade_c", "roof", "asphalt",
// "sidewalk", "grass", "crate", "sky" (the sky box's sides), "sky_top", "sky_bottom", "cube"
// (the city's reflection), "water").
const std::vector<std::string>& TextureKinds();

// The RGBA pixels (row 0 first) of a texture kind at the size; empty for an unknown kind.
std::vector<uint8_t> TexturePixels(const std::string& kind, uint32_t size, uint32_t seed);

// Writes "city_<kind>.tga" of every kind into the folder; false with a message on failure.
bool WriteTextures(const std::string& folder, uint32_t size, uint32_t seed, std::string* error);

// The effect the city's surfaces draw with ("GLSL/CityLit.vsh" and ".fsh"): the texture times
// the vertex colour (the baked light) weighed by the global lightmap percentages
// ("lmpercentage0", "lmpercentage1"), under the first dynamic light (the day cycle's main light:
// its ambient, and its diffuse by the vertex normal towards its direction) and the lightmap's
// own light scaled by the global "lmboost".
inline constexpr const char* kCityLitEffect = "City Lit Textured";
scenefile::SEffectDesc CityLitEffect();

// The materials scene file: material i named after textures[i], sampling image textures[i],
// drawn with the city's lit effect.
bool MaterialsFile(const std::vector<std::string>& textures, scenefile::SSceneFile& out, std::string* error);

// An effects scene file: one effect of each name (id and name), each the "Unlit Textured"
// effect of the default library. It stands in for the lit effects the game takes its shared
// material renderers from, until lit effects are written. A name "NAME=BASE" takes the library's
// effect BASE instead (false with a message when there is none).
bool EffectsFile(const std::vector<std::string>& effects, scenefile::SSceneFile& out, std::string* error);

// The effect the sky's bodies and glows draw with, written into an effects file under its name:
// the unlit shaders with the texture "Diffuse" and a float "Object_Alpha" that scales the
// alpha; techniques "L0_----_Ad_----_----_----_----" (added over the sky, depth tested),
// "L0_----_Al_----_----_----_----" (blended over it) and "L0_----_Ad_----_----_----_Ndt"
// (added, not depth tested).
inline constexpr const char* kSkyEffect = "Multilight-fx";
scenefile::SEffectDesc SkyEffect();

// The frame's bloom composite ("Bloom" of "PostEffects.bdae"): the unlit vertex shader with a
// texture and GLSL/Bloom.fsh, technique "default" drawn opaque without depth; the texture
// "texture0" and the three-float "bloomThreshold", "bloomFactor" and "sceneFactor".
inline constexpr const char* kBloomEffect = "Bloom";
scenefile::SEffectDesc BloomEffect();

// A model file of textured rectangles and boxes from a text description, one statement a line
// ('#' starts a comment):
//     effect NAME TECHNIQUE...       the "Unlit Textured" effect of the default library under
//                                    NAME, with one technique (the same pass) of each name
//     look LIBRARY EFFECT NAME       (after effect) the passes and parameters of that effect
//                                    of the default library (its blending, depth and culling)
//                                    for every technique
//     texture FILE                   the image of the next material (material k samples the
//                                    k-th texture given; each texture once)
//     node NAME PARENT [X Y Z]       a node of the visual scene ('-': at the top), at that
//                                    place in its parent (the origin by default); its mesh
//                                    draws with the material of the texture given last
//     quad NODE X0 Y0 X1 Y1 Z U V [GREY]
//                                    a rectangle facing up, the texture repeated U and V times,
//                                    its vertex colour GREY (255 by default)
//     box NODE X0 Y0 X1 Y1 Z0 Z1 U V the four sides and the top of a box
//     animate NODE MS                the node's scale growing from 1 to 1.5 over MS milliseconds:
//                                    the file's one animation, over its whole range
//     move NODE MS X Y Z             the node moving from its place to X Y Z over MS milliseconds
//                                    (instead of animate): the file's one animation
//     camera NODE                    a perspective camera under the node, looking down its -Z
//                                    axis with Y up (one a model)
//     light NODE                     a white directional light "<NODE>-light" under the node
//     clip NAME START END            a named clip of that animation (milliseconds, within it)
//     ring NODE R0 Z0 R1 Z1 N U V0 V1 [GREY]
//                                    a band of a surface of revolution about the node's Z axis,
//                                    from the circle of radius R0 at height Z0 to R1 at Z1, in
//                                    N quads facing the axis; u runs 0 to U round it, v from V0
//                                    on the first circle to V1 on the second
//     path NODE MS X Y Z [MS X Y Z]...
//                                    the node's place keyed at those times (the first at 0,
//                                    ascending), straight between keys: a track of the file's
//                                    one animation, which several nodes may each have (not
//                                    with animate or move); the animation lasts to the last key
// Each node with rectangles instances a mesh of its own, "<node>-mesh".
bool ModelFile(const std::string& spec, scenefile::SSceneFile& out, std::string* error);

} // namespace citygen
