/*
 * Turns triangle soups into engine meshes and builds the simple solids that serve as soups. A soup
 * first goes through Index, which merges equal corners; MakeBuffer then lays the result out in raw
 * vertex and index bytes as the BufferLayout asks, and MakeMesh repeats this for each soup and
 * sets the bounding box. The shape builders at the end return plain soups, with CarShell and Bench
 * put together from Box.
 */
#include "CollisionMeshWriter.h"

#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/detail/CUnbindableBuffer_impl.h"

#include <cstring>
#include <map>
#include <tuple>

namespace collisionmesh {

using quarra::RefPtr;
using quarra::triangle3d;
using quarra::vector3d;

// Positions keep the order in which they first appear. Two triangles (a, b, c) and (a, c, d) give
// four positions and the indices 0 1 2 0 2 3. Corners merge only when all three coordinates
// compare equal, so 0 and -0 merge, and nearly equal ones stay apart. Coordinates must not be NaN,
// which would break the map's ordering.
IndexedSoup Index(const std::vector<triangle3d>& soup) {
    IndexedSoup out;
    std::map<std::tuple<float, float, float>, uint32_t> seen;
    for (const triangle3d& t : soup)
        for (const vector3d* p : {&t.pointA, &t.pointB, &t.pointC}) {
            const auto key = std::make_tuple(p->X, p->Y, p->Z);
            auto found = seen.find(key);
            if (found == seen.end()) {
                // The size is read before the push below, so it is the index the new position is
                // about to get.
                found = seen.emplace(key, uint32_t(out.positions.size())).first;
                out.positions.push_back(*p);
            }
            out.indices.push_back(found->second);
        }
    return out;
}

// The index width must reach the last vertex: at most 256 positions for one byte, 65536 for two.
RefPtr<quarra::CMeshBuffer> MakeBuffer(const IndexedSoup& soup, const BufferLayout& layout) {
    const uint32_t count = uint32_t(soup.positions.size());
    // The last vertex ends with its position, not with a full stride: 8 vertices at offset 12 and
    // stride 32 take 12 + 7 * 32 + 12 = 248 bytes. The zero case keeps count - 1 from wrapping.
    const uint32_t vertexBytes = count == 0 ? 0 : layout.positionOffset + (count - 1) * layout.stride + 12;
    auto* vertices = new uint8_t[vertexBytes == 0 ? 1 : vertexBytes];
    std::memset(vertices, 0xA5, vertexBytes);
    for (uint32_t j = 0; j < count; ++j) {
        const float p[3] = {soup.positions[j].X, soup.positions[j].Y, soup.positions[j].Z};
        // Offset and stride need not be multiples of four, so the floats are copied as bytes.
        std::memcpy(vertices + layout.positionOffset + size_t(j) * layout.stride, p, sizeof p);
    }
    RefPtr<quarra::IBuffer> vertexBuffer(
        new quarra::CUnbindableBuffer(quarra::EBT_VERTEX, quarra::EBU_STATIC, vertexBytes, vertices, true));

    const uint32_t indexBytes = layout.indexOffset + uint32_t(soup.indices.size()) * layout.indexSize;
    auto* indices = new uint8_t[indexBytes == 0 ? 1 : indexBytes];
    std::memset(indices, 0xEE, indexBytes);
    for (size_t i = 0; i < soup.indices.size(); ++i) {
        const uint32_t v = soup.indices[i];
        uint8_t* at = indices + layout.indexOffset + i * layout.indexSize;
        if (layout.indexSize == 1) {
            *at = uint8_t(v);
        } else if (layout.indexSize == 2) {
            const uint16_t s = uint16_t(v);
            std::memcpy(at, &s, 2);
        } else {
            std::memcpy(at, &v, 4);
        }
    }
    RefPtr<quarra::IBuffer> indexBuffer(
        new quarra::CUnbindableBuffer(quarra::EBT_INDEX, quarra::EBU_STATIC, indexBytes, indices, true));

    RefPtr<quarra::CMeshBuffer> buffer(new quarra::CMeshBuffer());
    quarra::SVertexStream position;
    position.Buffer = vertexBuffer;
    position.Offset = layout.positionOffset;
    position.ValueType = quarra::EVVT_FLOAT;
    position.ComponentCount = 3;
    position.Stride = uint16_t(layout.stride);
    buffer->VertexStreams = quarra::CVertexStreams::allocate(count, 1u << quarra::EVA_POSITION, 0, &position, nullptr);
    buffer->PrimitiveStream.IndexBuffer = indexBuffer;
    buffer->PrimitiveStream.IndexOffset = layout.indexOffset;
    buffer->PrimitiveStream.IndexCount = uint32_t(soup.indices.size());
    buffer->PrimitiveStream.FirstVertex = 0;
    // One past the last vertex, unlike the inclusive LastVertex of a primitive group in a model
    // file.
    buffer->PrimitiveStream.EndVertex = count;
    buffer->PrimitiveStream.IndexType =
        layout.indexSize == 1 ? quarra::EIT_8BIT : layout.indexSize == 2 ? quarra::EIT_16BIT : quarra::EIT_32BIT;
    buffer->PrimitiveStream.PrimitiveType = layout.primitiveType;
    return buffer;
}

// An empty soup still adds a buffer, with zero counts, so buffer i stays that of soup i.
RefPtr<quarra::CMesh> MakeMesh(const std::vector<std::vector<triangle3d>>& soups, const BufferLayout& layout) {
    RefPtr<quarra::CMesh> mesh(new quarra::CMesh());
    quarra::box3d box;
    for (const std::vector<triangle3d>& soup : soups) {
        mesh->addMeshBuffer(MakeBuffer(Index(soup), layout).get(), nullptr, nullptr);
        for (const triangle3d& t : soup) {
            box.addInternalPoint(t.pointA);
            box.addInternalPoint(t.pointB);
            box.addInternalPoint(t.pointC);
        }
    }
    mesh->setBoundingBox(box);
    return mesh;
}

// Corners 0 to 3 go round the bottom and 4 to 7 lie above them in the same order. MinEdge must not
// exceed MaxEdge on any axis, or faces turn inwards.
std::vector<triangle3d> Box(const quarra::box3d& b) {
    const vector3d& l = b.MinEdge;
    const vector3d& h = b.MaxEdge;
    const vector3d c[8] = {{l.X, l.Y, l.Z}, {h.X, l.Y, l.Z}, {h.X, h.Y, l.Z}, {l.X, h.Y, l.Z},
                           {l.X, l.Y, h.Z}, {h.X, l.Y, h.Z}, {h.X, h.Y, h.Z}, {l.X, h.Y, h.Z}};
    // Each face counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<triangle3d> out;
    for (const auto& f : faces) {
        // Both triangles share the diagonal from the first to the third corner, which keeps the
        // face's winding.
        out.emplace_back(c[f[0]], c[f[1]], c[f[2]]);
        out.emplace_back(c[f[0]], c[f[2]], c[f[3]]);
    }
    return out;
}

std::vector<triangle3d> CarShell(float length, float width, float roofHeight) {
    const float body = roofHeight * 0.55f;
    std::vector<triangle3d> out = Box(quarra::box3d({-length / 2, -width / 2, 0}, {length / 2, width / 2, body}));
    // The roof is inset 5 on each side, so the width must exceed 10. A 400 by 180 by 150 car has
    // its body up to 82.5 and its roof from x -100 to 80.
    const std::vector<triangle3d> roof =
        Box(quarra::box3d({-length / 4, -width / 2 + 5, body}, {length / 5, width / 2 - 5, roofHeight}));
    out.insert(out.end(), roof.begin(), roof.end());
    return out;
}

std::vector<triangle3d> Bench(float length, float seatHeight) {
    std::vector<triangle3d> out =
        Box(quarra::box3d({-length / 2, -20, seatHeight - 6}, {length / 2, 20, seatHeight}));
    // Each x is a leg's lower edge; at length 200 the legs span -95 to -85 and 85 to 95, both 5 in
    // from the ends.
    for (const float x : {-length / 2 + 5, length / 2 - 15}) {
        const std::vector<triangle3d> leg = Box(quarra::box3d({x, -15, 0}, {x + 10, 15, seatHeight - 6}));
        out.insert(out.end(), leg.begin(), leg.end());
    }
    return out;
}

} // namespace collisionmesh
