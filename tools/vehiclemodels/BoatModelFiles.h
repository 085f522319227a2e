#pragma once
// The boat's model scene files for the tests and the default data, written through the scene
// file writer: a speedboat whose node tree holds every node the boat looks up by name (the hull
// "car_body-node" with its floor mesh, "propellor-mesh" under the hull, the clipping mesh
// "water_clipping-mesh", the front and back nodes that place the hull points, the two wake
// dummies and a hidden "collision-mesh"), the same boat without a propeller, and
// "CustomNonTextured.bdae": the effect "Custom Non Textured No Color Mask" (technique "default":
// depth test and depth writes, no colour written) that the boats clip the water with, the
// unlit effect "Custom Unlit Non Textured" (techniques "other" and "default") and the GPS
// route's "Custom Non Textured Blend No Depth" (the default library's blended vertex-colour
// effect without depth). The game reads all three from this one file, so its one writer holds
// them all.
//
// The boat lies along y, its front at negative y: the hull's floor is a square-ended plate at
// height 0 (kHullHalfWidth across, from kHullFront to kHullBack), drawn facing up in
// kHullColour; the clipping mesh is a plate at kClipHeight just inside the hull's outline. The
// parts use the unlit shaders of VehicleModelFiles.h.
#include "SceneFileWriter.h"

#include "quarra/core/Geometry.h"

#include <string>

namespace vehiclemodels {

constexpr float kHullHalfWidth = 90.0f, kHullFront = -220.0f, kHullBack = 200.0f;
constexpr float kClipHeight = 60.0f;
constexpr float kFrontNodeY = -180.0f, kBackNodeY = 160.0f;
// Red, green and blue of the hull, 0 to 1.
constexpr float kHullColour[3] = {1.0f, 0.5f, 0.0f};

extern const char* const kBoatFile;
extern const char* const kBoatWithoutPropellerFile;
extern const char* const kCustomNonTexturedFile;
extern const char* const kClipEffect;
extern const char* const kUnlitEffect;
extern const char* const kRouteEffect;

// The boat's file, with or without its propeller.
bool BoatFile(bool withPropeller, scenefile::SSceneFile& out, std::string* error = nullptr);
// The custom effects' file.
bool CustomNonTexturedFile(scenefile::SSceneFile& out, std::string* error = nullptr);
// A flat plate over the box's x-y extent at its minimum z, facing up, of one colour: opaque, or
// drawn with blending (the unlit effect's alpha technique) when transparent. Its node is
// "<name>-node".
bool PlateFile(const std::string& name, const quarra::box3d& box, const float rgb[3], bool transparent,
               scenefile::SSceneFile& out, std::string* error = nullptr);

// Writes the two boats and "CustomNonTextured.bdae" into the folder (the shaders come with
// WriteAll); false with a message when one fails.
bool WriteBoats(const std::string& folder, std::string* error = nullptr);

} // namespace vehiclemodels
