#pragma once
// Model scene files of the vehicles for the tests and the default data, written through the
// scene file writer: a car whose node tree holds every node the vehicle looks up by name (the
// LOD groups, wheels, dummies of lights, particles and weapon, doors, seats, shadow and
// "collision-mesh"), each shown node drawing a box, and the small scenes of the vehicles'
// shared pools (one named node each).
#include "SceneFileWriter.h"

#include <string>
#include <vector>

namespace vehiclemodels {

// The car's file. False, with the writer's message in `error`, when it cannot be laid out.
bool CarFile(scenefile::SSceneFile& out, std::string* error = nullptr);
// The names of the car's nodes, in tree order.
const std::vector<std::string>& CarNodeNames();

// The files of the vehicles' shared pools, as the level registers them.
const std::vector<std::string>& PoolFiles();
// A pool file's scene: one node named after the file ("<stem>-node").
bool PoolFile(const std::string& file, scenefile::SSceneFile& out, std::string* error = nullptr);

// Writes "car.bdae" and every pool file into the folder; false with a message when one fails.
bool WriteAll(const std::string& folder, std::string* error = nullptr);

} // namespace vehiclemodels
