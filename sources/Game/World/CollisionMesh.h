#pragma once
// A triangle copy of a scene node's mesh, for segment tests against the exact shape of a prop
// or a vehicle: the positions as read from the model and as last transformed into the world,
// the triangles' vertex indices and the box of the transformed positions.
#include "quarra/core/Geometry.h"

#include <cstdint>
#include <vector>

namespace quarra {
class IMesh;
class ISceneNode;
class matrix4;
} // namespace quarra

class CollisionMesh {
public:
    struct Triangle {
        uint32_t index[3];
    };

    // Three empty arrays and the empty box.
    CollisionMesh() = default;

    // Copies the mesh's buffers in order, each replacing the one before: the positions of the
    // buffer's vertex streams (three floats each) and, for triangle lists, its indices (8-, 16-
    // or 32-bit as the buffer says). Positions the stream's buffer does not hold and triangles
    // with an index past the vertices are left out, with one log line naming `name`. The box
    // then bounds the positions as read.
    void Build(const quarra::IMesh* mesh, const char* name = nullptr);
    // Build from the mesh a mesh node draws, named after the node; false, with the mesh left as
    // it was, for a node that draws no mesh.
    bool BuildFromNode(const quarra::ISceneNode* node);
    // transformed[i] = m * vertices[i] (translation in m12..m14); the box bounds them.
    void Transform(const quarra::matrix4& m);
    const quarra::box3d& GetBox() const { return box_; }

    // Segment origin + delta * t against triangle k of the transformed positions, back faces
    // rejected; t is not limited. `outNormal` (unit) is written when given.
    bool IntersectTriangle(const quarra::vector3d& origin, const quarra::vector3d& delta, uint32_t k, float& outT,
                           quarra::vector3d& outPoint, quarra::vector3d* outNormal) const;
    // The nearest hit of the segment with fraction 0 < f < 1 (of the segment as given):
    // outFraction = f, outPoint and, when given, outNormal. 1 on a hit, else 0 with
    // outFraction 1. A segment with both ends outside the box that misses it tests nothing.
    int IntersectSegment(const quarra::vector3d& start, const quarra::vector3d& end, float& outFraction,
                         quarra::vector3d& outPoint, quarra::vector3d* outNormal) const;

    const std::vector<quarra::vector3d>& Vertices() const { return vertices_; }
    const std::vector<quarra::vector3d>& Transformed() const { return transformed_; }
    const std::vector<Triangle>& Triangles() const { return triangles_; }

private:
    std::vector<quarra::vector3d> vertices_;
    std::vector<quarra::vector3d> transformed_;
    std::vector<Triangle> triangles_;
    quarra::box3d box_;
};
