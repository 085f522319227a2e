#pragma once
// Model scene files of props and vehicles for the collision tests and the default data: a
// visible node drawing the shape and, beside it, a hidden node of UID "collision-mesh" drawing
// the shape the collision mesh is built from. Each node draws one geometry of one primitive
// group (a triangle list over float positions with 16-bit indices), written as the engine's
// mesh data records through the scene file writer.
#include "quarra/core/Geometry.h"

#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include <string>
#include <vector>

namespace collisionmesh {

// The mesh data of a triangle soup: one primitive group, float positions, 16-bit indices, the
// soup's box. False when the soup has more than 65,536 distinct corners.
bool MeshData(const std::vector<quarra::triangle3d>& soup, scenefile::SMeshDataDesc& out);

// A geometry instance (24 bytes) of the geometry: +4 the reference text, no material bindings,
// layer 0.
scenefile::SPlace GeometryInstance(scenefile::CSceneFileWriter& w, scenefile::CColladaFileBuilder& b,
                                   const std::string& geometry);

// The file: visual scene "model" with node "<name>" (visible, geometry "<name>-visual") and
// node "collision-mesh" (hidden, geometry "<name>-collision"). False, with the writer's
// message in `error`, when the file cannot be laid out (or a soup has more than 65,536 corners).
bool ModelFile(const std::string& name, const std::vector<quarra::triangle3d>& visible,
               const std::vector<quarra::triangle3d>& collision, scenefile::SSceneFile& out, std::string* error = nullptr);

// The shapes of the models the writer knows: "car" (a 400 x 180 shell whose flat roof lies at
// 150), "crate" (a 100-unit cube standing on z = 0) and "bench" (200 long, seat at 45). The
// visible and the collision shape are the same. False for another kind.
bool ModelShapes(const std::string& kind, std::vector<quarra::triangle3d>& visible,
                 std::vector<quarra::triangle3d>& collision);

} // namespace collisionmesh
