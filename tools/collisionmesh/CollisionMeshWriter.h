#pragma once
// Turns triangle soups into engine meshes whose buffers hold only client copies: positions at a
// chosen byte offset inside vertices of a chosen stride, indices of a chosen width at a chosen
// offset, any primitive type, one buffer per soup. Shared corners are merged, so indexed
// triangles share vertices as a model's would.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CMesh.h"

#include <cstdint>
#include <vector>

namespace collisionmesh {

struct BufferLayout {
    uint32_t stride = 12;            // bytes from one vertex to the next
    uint32_t positionOffset = 0;     // bytes from the start of the vertex data to the first position
    uint32_t indexSize = 2;          // 1, 2 or 4
    uint32_t indexOffset = 0;        // bytes before the first index
    uint16_t primitiveType = 6;      // 6: triangle list
};

// The positions and indices of a soup with shared corners merged (exact matches).
struct IndexedSoup {
    std::vector<quarra::vector3d> positions;
    std::vector<uint32_t> indices;
};
IndexedSoup Index(const std::vector<quarra::triangle3d>& soup);

// One mesh buffer over the soup, laid out as asked; bytes between positions are filled with a
// pattern that no position holds.
quarra::RefPtr<quarra::CMeshBuffer> MakeBuffer(const IndexedSoup& soup, const BufferLayout& layout = {});
// A mesh of one buffer per soup, in order.
quarra::RefPtr<quarra::CMesh> MakeMesh(const std::vector<std::vector<quarra::triangle3d>>& soups,
                                       const BufferLayout& layout = {});

// Closed shapes facing outwards, with +z up.
std::vector<quarra::triangle3d> Box(const quarra::box3d& box);
// A car shell: a body box with a flat roof box on top; the roof's top lies at roofHeight.
std::vector<quarra::triangle3d> CarShell(float length, float width, float roofHeight);
// A bench: a seat slab on two legs.
std::vector<quarra::triangle3d> Bench(float length, float seatHeight);

} // namespace collisionmesh
