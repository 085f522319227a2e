/*
 * Builds indexed triangle meshes for simple shapes: a hilly plane, cylinder, cone, arrow, sphere
 * and cube. The builders check their vertex count, let createMeshBuffer allocate zeroed vertices
 * and a 16-bit index buffer, fill both through short-lived mappings, and wrap the result in a mesh
 * with a fresh bounding box. The arrow is put together from a cylinder and a cone. The output
 * pointer is cleared first and set last, so a failure on the way leaves it null. Attributes absent
 * from the mask are simply not written.
 */
#include "quarra/scene/GeometryCreator.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SVertexStreamMapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quarra {

namespace {

// Handed to the tagged operator new together with the line number of the allocation.
constexpr const char* kSourceTag = "scene/GeometryCreator";
// Every vertex must be reachable through a 16-bit index.
constexpr uint64_t kMaxVertexCount = 65536;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr double kInvPi = 0.3183098861837907;
constexpr uint32_t kTexCoordBit = 1u << EVA_TEXCOORD0;
constexpr uint32_t kNormalBit = 1u << EVA_NORMAL;
constexpr uint32_t kColourBit = 1u << EVA_COLOR0;
// The access the cylinder, cone and sphere fill their new buffers with; the buffer treats it
// as a write through its client copy, like EBA_CLIENT_WRITE.
constexpr uint32_t kFillAccess = 5;

bool vertexCountFits(const char* shape, uint64_t vertices) {
    // Exactly 65536 vertices pass, since their indices run from 0 to 65535. The count arrives in
    // 64 bits so that a large request is compared before it is narrowed.
    if (vertices <= kMaxVertexCount) return true;
    printLogf(ELL_WARNING, "GeometryCreator: a %s of %llu vertices is beyond 16-bit indices; no mesh made", shape,
              static_cast<unsigned long long>(vertices));
    return false;
}

bool tesselationFits(const char* shape, uint32_t tesselation, uint64_t vertices) {
    // Tested apart from the vertex count, because the cylinder and cone formulas still give 1 or 2
    // vertices for no sides, and the angle step would divide by zero.
    if (tesselation == 0) {
        printLogf(ELL_WARNING, "GeometryCreator: a %s of tesselation 0 has no sides; no mesh made", shape);
        return false;
    }
    return vertexCountFits(shape, vertices);
}

// Each side has a lower and an upper vertex at its start angle and another pair at its half angle;
// the base centre and, if closed, the top centre follow. Eight sides with a top make 34.
uint64_t cylinderVertexCount(uint32_t tesselation, bool closeTop) {
    return 4 * uint64_t(tesselation) + (closeTop ? 2 : 1);
}

// Two rim points per side, then the apex and the base centre: eight sides make 18. createConeMesh
// relies on that order for its indices.
uint64_t coneVertexCount(uint32_t tesselation) {
    return 2 * uint64_t(tesselation) + 2;
}

// The four streams the builders write.
struct SGeometryStreams {
    // A stream that the buffer lacks stays unmapped and write skips it, so the builders need not
    // look at the attribute mask. Builders keep this object in a block of its own, ending its
    // mappings' lifetime before the next step uses the buffer.
    SVertexStreamMapping Position, TexCoord, Normal, Colour;

    SGeometryStreams(CMeshBuffer* buffer, uint32_t access) {
        GeometryCreator::mapGeometryStreams(buffer, &Position, &TexCoord, &Normal, &Colour, access);
    }
    void write(uint32_t i, const vector3d& position, const vector2d& uv, const vector3d& normal, color c) const {
        if (Position) Position.set(i, position);
        if (TexCoord) TexCoord.set(i, uv);
        if (Normal) Normal.set(i, normal);
        if (Colour) Colour.set(i, c);
    }
};

vector3d normalized(vector3d v) {
    // The vector is taken by value, so normalising it leaves the caller's position untouched.
    return v.normalize();
}

// Appends triangles of 16-bit indices to a mapped index buffer.
class IndexWriter {
public:
    IndexWriter(CMeshBuffer* buffer, uint32_t access) : mapping_(buffer->PrimitiveStream.IndexBuffer.get(), access) {
        next_ = mapping_.data();
    }
    // Must be tested before the first triangle call, which writes through next_ without a null
    // check.
    explicit operator bool() const { return next_ != nullptr; }
    // There is no bounds check: a builder must write no more triangles than the index count it
    // gave createMeshBuffer allows. The narrowing loses nothing because vertex counts are held to
    // 65536, and memcpy asks for no alignment.
    void triangle(uint32_t a, uint32_t b, uint32_t c) {
        const uint16_t t[3] = {uint16_t(a), uint16_t(b), uint16_t(c)};
        std::memcpy(next_, t, sizeof t);
        next_ += sizeof t;
    }

private:
    SBufferMapping mapping_;
    uint8_t* next_;
};

// The plane's triangles in index order.
template <class F>
void forEachPlaneTriangle(uint32_t w, uint32_t h, F&& f) {
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t z = 0; z < h; ++z) {
            // Vertices are numbered along z first, h + 1 to a column. With h = 2, the tile at x =
            // 1, z = 0 has b = 3 and gives the triangles 3, 4, 6 and 4, 7, 6. The index and the
            // normal pass both use this walk, so they agree on corners and winding.
            const uint32_t b = x * (h + 1) + z;
            f(b, b + 1, b + h + 1);
            f(b + 1, b + h + 2, b + h + 1);
        }
}

struct SCubeVertex {
    vector3d Position;
    vector3d Normal;
    vector2d UV;
};

using CubeTable = std::array<SCubeVertex, 24>;

// Uses 24 vertices rather than 8, since a corner belongs to three faces and needs a different
// normal for each.
CubeTable buildCubeTable() {
    // Per face: its normal and its four corners in index order, with their texture coordinates
    // (1, 1), (1, 0), (0, 0), (0, 1).
    struct Face {
        vector3d normal;
        vector3d corners[4];
    };
    constexpr float h = 0.5f;
    const Face faces[6] = {
        {{0, 0, -1}, {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}}},
        {{1, 0, 0}, {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}}},
        {{0, 0, 1}, {{h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}}},
        {{-1, 0, 0}, {{-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}}},
        {{0, 1, 0}, {{h, h, h}, {h, h, -h}, {-h, h, -h}, {-h, h, h}}},
        {{0, -1, 0}, {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}},
    };
    const vector2d uvs[4] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    CubeTable table;
    // Face f takes the entries 4f to 4f + 3; createCubeMesh forms its indices from the same
    // numbering.
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) table[size_t(4 * f + k)] = {faces[f].corners[k], faces[f].normal, uvs[k]};
    return table;
}

const CubeTable& cubeTable() {
    // Built on first use; the initialisation of a local static is guarded for concurrent
    // first callers.
    static const CubeTable table = buildCubeTable();
    return table;
}

} // namespace

// Makes a buffer ready to be filled, with zeroed vertices and index memory whose content is not
// yet set. The result is handed over only at the end, so any failure leaves it null and the
// references held here release what was made.
void GeometryCreator::createMeshBuffer(RefPtr<CMeshBuffer>& out, uint32_t attributeMask, IVideoDriver* driver,
                                       uint32_t vertexCount, uint32_t indexCount, uint8_t usage) {
    out = nullptr;
    if (!driver || !vertexCountFits("mesh buffer", vertexCount)) return;
    const uint64_t indexBytes = 2 * uint64_t(indexCount);
    // The size is passed on as 32 bits, so a larger one has to be refused before the cast.
    if (indexBytes > 0xFFFFFFFFu) {
        printLogf(ELL_WARNING, "GeometryCreator: %u indices do not fit one buffer; no mesh made", indexCount);
        return;
    }
    RefPtr<CMeshBuffer> buffer(new (0, 0, kSourceTag, __LINE__) CMeshBuffer());
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate(attributeMask);
    if (!buffer || !streams) return;

    uint8_t* indices = indexBytes ? new (0, 0, kSourceTag, __LINE__) uint8_t[indexBytes] : nullptr;
    if (indexBytes && !indices) {
        printLogf(ELL_ERROR, "GeometryCreator: out of memory for %u indices", indexCount);
        return;
    }
    RefPtr<IBuffer> indexBuffer = driver->createBuffer(EBT_INDEX, usage, uint32_t(indexBytes), indices, true);
    if (!indexBuffer) {
        // The index memory is freed here only when no buffer was created; after a successful
        // createBuffer this function must not delete it.
        delete[] indices;
        return;
    }
    buffer->VertexStreams = streams;
    SPrimitiveDescription& p = buffer->PrimitiveStream;
    p.IndexBuffer = indexBuffer;
    p.IndexOffset = 0;
    p.IndexCount = indexCount;
    p.FirstVertex = 0;
    // One past the last vertex, so FirstVertex and EndVertex together cover 0 to vertexCount - 1.
    p.EndVertex = vertexCount;
    p.IndexType = EIT_16BIT;
    p.PrimitiveType = EPT_TRIANGLES;
    buffer->setAttachedObject(nullptr, true);
    buffer->RuntimeFilled = 0;

    // Created empty because the vertex size is not known until setInterleavedStreams has laid out
    // the attributes and returned the stride; setData then supplies the memory.
    RefPtr<IBuffer> vertexBuffer = driver->createBuffer(EBT_VERTEX, usage, 0, nullptr, true);
    if (!vertexBuffer) return;
    const uint32_t stride = streams->setInterleavedStreams(vertexBuffer.get(), 0xFFFFFFFFu, false, false);
    streams->VertexCount = vertexCount;
    const uint64_t vertexBytes = uint64_t(stride) * vertexCount;
    // Zeroed, so that attributes no builder writes hold 0.
    uint8_t* vertices = vertexBytes ? new (0, 0, kSourceTag, __LINE__) uint8_t[vertexBytes]() : nullptr;
    if (vertexBytes && !vertices) {
        printLogf(ELL_ERROR, "GeometryCreator: out of memory for %u vertices of %u bytes", vertexCount, stride);
        return;
    }
    vertexBuffer->setData(uint32_t(vertexBytes), vertices, true);
    out = std::move(buffer);
}

// Maps the streams a caller asks for; a null argument means that stream is not wanted. A requested
// mapping is first unmapped, so after the call it tests false if the buffer is null or lacks the
// attribute, and callers rely on that test.
void GeometryCreator::mapGeometryStreams(CMeshBuffer* buffer, SVertexStreamMapping* positions,
                                         SVertexStreamMapping* texCoords, SVertexStreamMapping* normals,
                                         SVertexStreamMapping* colours, uint32_t access) {
    CVertexStreams* streams = buffer ? buffer->VertexStreams.get() : nullptr;
    auto mapOne = [&](SVertexStreamMapping* mapping, uint32_t attribute) {
        if (!mapping) return;
        mapping->unmap();
        if (!streams || !(streams->AttributeMask & (1u << attribute))) return;
        SVertexStream* s = streams->findStream(attribute);
        // findStream reports a missing attribute with the end pointer, which must not be
        // dereferenced.
        if (s != streams->getStreamsEnd()) mapping->map(*s, access);
    };
    mapOne(positions, EVA_POSITION);
    mapOne(texCoords, EVA_TEXCOORD0);
    mapOne(normals, EVA_NORMAL);
    mapOne(colours, EVA_COLOR0);
}

// Lays out a grid centred on the origin in x and z, then writes the indices, then derives normals
// from the finished positions. A grid of 4 x 4 tiles has 25 vertices and 96 indices.
void GeometryCreator::createHillPlaneMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver,
                                          const dimension2df& tileSize, const dimension2du& tileCount,
                                          CMaterial* material, CMaterialVertexAttributeMap* attributeMap,
                                          float hillHeight, const dimension2df& countHills,
                                          const dimension2df& textureRepeatCount) {
    out = nullptr;
    const uint32_t w = tileCount.Width, h = tileCount.Height;
    if (w == 0 || h == 0) {
        printLogf(ELL_WARNING, "GeometryCreator: a hill plane of %u x %u tiles has no tiles; no mesh made", w, h);
        return;
    }
    const uint64_t vertexCount = (uint64_t(w) + 1) * (uint64_t(h) + 1);
    if (!vertexCountFits("hill plane", vertexCount)) return;
    RefPtr<CMeshBuffer> buffer;
    createMeshBuffer(buffer, attributeMask, driver, uint32_t(vertexCount), w * h * 6, EBU_CLIENT);
    if (!buffer) return;

    {
        SGeometryStreams s(buffer.get(), EBA_CLIENT_WRITE);
        // A hill count below 0.01, including 0 and negative values, is taken as 1; to get a flat
        // plane, pass a hillHeight of 0.
        const float hillsX = countHills.Width < 0.01f ? 1.0f : countHills.Width;
        const float hillsZ = countHills.Height < 0.01f ? 1.0f : countHills.Height;
        const float halfX = float(w) * tileSize.Width * 0.5f;
        const float halfZ = float(h) * tileSize.Height * 0.5f;
        const float du = textureRepeatCount.Width / float(w);
        const float dv = textureRepeatCount.Height / float(h);
        const color white(255, 255, 255, 255);
        // Positions and texture coordinates grow by repeated addition.
        float px = -halfX, u = 0;
        for (uint32_t x = 0; x <= w; ++x) {
            float pz = -halfZ, v = 0;
            for (uint32_t z = 0; z <= h; ++z) {
                float py = 0;
                // px runs from -halfX to halfX, so the sine passes through hillsX full periods
                // across the plane, and the cosine does the same along z. A zero height also skips
                // the divisions by the half sizes.
                if (hillHeight != 0)
                    py = std::sin(hillsX * px * kPi / halfX) * std::cos(hillsZ * pz * kPi / halfZ) * hillHeight;
                const uint32_t i = x * (h + 1) + z;
                if (s.Position) s.Position.set(i, vector3d(px, py, pz));
                // Flips v: with a repeat count of 1 the edge at z = 0 gets 1 and the far edge gets
                // 0.
                if (s.TexCoord) s.TexCoord.set(i, vector2d(u, 1.0f - v));
                if (s.Colour) s.Colour.set(i, white);
                pz += tileSize.Height;
                v += dv;
            }
            px += tileSize.Width;
            u += du;
        }
    }
    {
        IndexWriter indices(buffer.get(), EBA_WRITE_ONLY);
        if (indices) forEachPlaneTriangle(w, h, [&](uint32_t a, uint32_t b, uint32_t c) { indices.triangle(a, b, c); });
    }
    // Runs after the block that wrote the positions, because it reads them back; hence the read
    // and write access.
    if (attributeMask & kNormalBit) {
        // Flat normals: each triangle's vertices take its normal, so a shared vertex ends with
        // the normal of the last triangle that has it.
        SVertexStreamMapping positions, normals;
        mapGeometryStreams(buffer.get(), &positions, nullptr, &normals, nullptr, EBA_READ_WRITE);
        if (positions && normals)
            forEachPlaneTriangle(w, h, [&](uint32_t a, uint32_t b, uint32_t c) {
                const vector3d p0 = positions.get<vector3d>(a);
                // Follows the triangle's index order. For a flat tile the edges are (0, 0, 1) and
                // (1, 0, 0), whose cross product points to +Y, so the normals face up.
                const vector3d n =
                    normalized((positions.get<vector3d>(b) - p0).crossProduct(positions.get<vector3d>(c) - p0));
                normals.set(a, n);
                normals.set(b, n);
                normals.set(c, n);
            });
    }

    RefPtr<CMesh> mesh(new (0, 0, kSourceTag, __LINE__) CMesh());
    if (!mesh) return;
    mesh->addMeshBuffer(buffer.get(), material, attributeMap);
    mesh->recalculateBoundingBox();
    out = std::move(mesh);
}

void GeometryCreator::createTerrainMesh(RefPtr<CMesh>& out, CImage*, CImage*, const dimension2df&, float,
                                        IVideoDriver*, const dimension2du&, bool) {
    out = nullptr;
}

// Splits each side at its half angle, giving 2t points on both rings. The wall has 2t quads and
// each cap 2t triangles, hence 18 indices per side when open and 24 when the top is closed. The
// base lies at y = 0, and oblique shifts the upper ring and top centre along x.
void GeometryCreator::createCylinderMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver,
                                         float radius, float length, uint32_t tesselation, const color& colour,
                                         bool closeTop, float oblique, uint8_t usage) {
    out = nullptr;
    const uint64_t vertexCount = cylinderVertexCount(tesselation, closeTop);
    if (!tesselationFits("cylinder", tesselation, vertexCount)) return;
    const uint32_t t = tesselation;
    RefPtr<CMeshBuffer> buffer;
    createMeshBuffer(buffer, attributeMask, driver, uint32_t(vertexCount), t * (closeTop ? 24 : 18), usage);
    if (!buffer) return;

    {
        SGeometryStreams s(buffer.get(), kFillAccess);
        const float angleStep = kTwoPi / float(t);
        const float half = angleStep * 0.5f;
        const float du = 1.0f / float(t);
        float u = 0;
        for (uint32_t i = 0; i < t; ++i) {
            const float a = angleStep * float(i);
            const float x0 = radius * std::cos(a), z0 = radius * std::sin(a);
            const float x1 = radius * std::cos(a + half), z1 = radius * std::sin(a + half);
            // Within the four vertices, even numbers are on the lower ring and odd ones on the
            // upper. The index loops below step by 2 on the strength of this.
            const vector3d p[4] = {{x0, 0, z0}, {x0 + oblique, length, z0}, {x1, 0, z1}, {x1 + oblique, length, z1}};
            const vector2d uv[4] = {{u, 0}, {u, 1}, {u + du / 2, 0}, {u + du / 2, 1}};
            for (uint32_t k = 0; k < 4; ++k) s.write(4 * i + k, p[k], uv[k], normalized(p[k]), colour);
            u += du;
        }
        // The base centre takes the index right after the wall and the top centre the one after
        // that, matching bottom and top in the index block.
        s.write(4 * t, vector3d(0, 0, 0), vector2d(1, 1), vector3d(0, -1, 0), colour);
        if (closeTop) s.write(4 * t + 1, vector3d(oblique, length, 0), vector2d(0, 0), vector3d(0, 1, 0), colour);
    }
    {
        IndexWriter indices(buffer.get(), kFillAccess);
        if (indices) {
            const uint32_t n = 4 * t;
            // Joins neighbouring pairs up to the last one. The test adds to j instead of
            // subtracting from n, which keeps unsigned arithmetic from wrapping.
            for (uint32_t j = 0; j + 4 <= n; j += 2) {
                indices.triangle(j + 2, j, j + 1);
                indices.triangle(j + 2, j + 1, j + 3);
            }
            // Closes the ring by joining the last pair to vertices 0 and 1. With t = 4, n is 16
            // and the pair 14, 15 meets 0, 1.
            indices.triangle(0, n - 2, n - 1);
            indices.triangle(0, n - 1, 1);
            const uint32_t bottom = n;
            for (uint32_t j = 0; j + 4 <= n; j += 2) indices.triangle(bottom, j, j + 2);
            indices.triangle(bottom, n - 2, 0);
            if (closeTop) {
                const uint32_t top = n + 1;
                // Starts at 1 to walk the upper ring. The centre sits in the middle of the triple,
                // which reverses the winding against the base so that the two caps face opposite
                // ways.
                for (uint32_t j = 1; j + 4 <= n + 1; j += 2) indices.triangle(j, top, j + 2);
                indices.triangle(n - 1, top, 1);
            }
        }
    }

    RefPtr<CMesh> mesh(new (0, 0, kSourceTag, __LINE__) CMesh());
    if (!mesh) return;
    mesh->addMeshBuffer(buffer.get(), nullptr, nullptr);
    mesh->recalculateBoundingBox();
    out = std::move(mesh);
}

// The wall and the base share the 2t rim points, so a rim vertex has one outward normal and
// colourTop for both; only the base centre takes colourBottom. With 2t triangles each, wall and
// base need 12t indices.
void GeometryCreator::createConeMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver, float radius,
                                     float length, uint32_t tesselation, const color& colourTop,
                                     const color& colourBottom, float oblique, uint8_t usage) {
    out = nullptr;
    const uint64_t vertexCount = coneVertexCount(tesselation);
    if (!tesselationFits("cone", tesselation, vertexCount)) return;
    const uint32_t t = tesselation;
    RefPtr<CMeshBuffer> buffer;
    createMeshBuffer(buffer, attributeMask, driver, uint32_t(vertexCount), 12 * t, usage);
    if (!buffer) return;

    const uint32_t apex = 2 * t, bottom = 2 * t + 1;
    {
        SVertexStreamMapping positions, normals, colours;
        // No texture coordinates are requested, so where the mask includes them they keep the 0
        // that createMeshBuffer put there.
        mapGeometryStreams(buffer.get(), &positions, nullptr, &normals, &colours, kFillAccess);
        auto write = [&](uint32_t i, const vector3d& p, const vector3d& n, const color& c) {
            if (positions) positions.set(i, p);
            if (normals) normals.set(i, n);
            if (colours) colours.set(i, c);
        };
        const float angleStep = kTwoPi / float(t);
        for (uint32_t i = 0; i < t; ++i) {
            const float a = angleStep * float(i);
            // The second rim point of a side lies half a step on, so eight sides give a rim of 16
            // points.
            const float b = a + angleStep / 2;
            const vector3d p0(radius * std::cos(a), 0, radius * std::sin(a));
            const vector3d p1(radius * std::cos(b), 0, radius * std::sin(b));
            write(2 * i, p0, normalized(p0), colourTop);
            write(2 * i + 1, p1, normalized(p1), colourTop);
        }
        write(apex, vector3d(oblique, length, 0), vector3d(0, 1, 0), colourTop);
        write(bottom, vector3d(0, 0, 0), vector3d(0, -1, 0), colourBottom);
    }
    {
        IndexWriter indices(buffer.get(), kFillAccess);
        if (indices) {
            // Stops one short of the last rim point; the call after the loop joins that point back
            // to vertex 0. The base loop below closes in the same way.
            for (uint32_t k = 0; k + 1 < 2 * t; ++k) indices.triangle(k, apex, k + 1);
            indices.triangle(2 * t - 1, apex, 0);
            for (uint32_t k = 0; k + 1 < 2 * t; ++k) indices.triangle(bottom, k, k + 1);
            indices.triangle(bottom, 2 * t - 1, 0);
        }
    }

    RefPtr<CMesh> mesh(new (0, 0, kSourceTag, __LINE__) CMesh());
    if (!mesh) return;
    mesh->addMeshBuffer(buffer.get(), nullptr, nullptr);
    mesh->recalculateBoundingBox();
    out = std::move(mesh);
}

// Builds the shaft and the head at the origin, raises the head and adds its buffer to the shaft's
// mesh, so the arrow holds one buffer per part. With height 5 and cylinderHeight 4 the head is 1
// long and its tip ends at 5.
void GeometryCreator::createArrowMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver,
                                      uint32_t tesselationCylinder, uint32_t tesselationCone, float height,
                                      float cylinderHeight, float widthCylinder, float widthCone,
                                      color colourCylinder, color colourCone, uint8_t usage) {
    out = nullptr;
    // Both parts are judged before either is made.
    if (!tesselationFits("arrow shaft", tesselationCylinder, cylinderVertexCount(tesselationCylinder, false)) ||
        !tesselationFits("arrow head", tesselationCone, coneVertexCount(tesselationCone)))
        return;
    RefPtr<CMesh> shaft, head;
    createCylinderMesh(shaft, attributeMask, driver, widthCylinder, cylinderHeight, tesselationCylinder,
                       colourCylinder, false, 0, usage);
    createConeMesh(head, attributeMask, driver, widthCone, height - cylinderHeight, tesselationCone, colourCone,
                   colourCylinder, 0, usage);
    // Either part can still fail, for instance for lack of memory; the one that succeeded is then
    // released with its reference.
    if (!shaft || !head) return;
    for (uint32_t b = 0; b < head->getMeshBufferCount(); ++b) {
        RefPtr<CMeshBuffer> buffer = head->getMeshBuffer(b);
        {
            SVertexStreamMapping positions;
            // Reading is needed besides writing because positions are moved in place. Normals are
            // left alone, as a shift does not change them.
            mapGeometryStreams(buffer.get(), &positions, nullptr, nullptr, nullptr, EBA_READ_WRITE);
            if (positions) {
                // The smaller of the two counts keeps the loop inside both the declared vertices
                // and the mapped data.
                const uint32_t n = std::min(buffer->VertexStreams->VertexCount, positions.getCount());
                for (uint32_t i = 0; i < n; ++i) {
                    vector3d p = positions.get<vector3d>(i);
                    p.Y += cylinderHeight;
                    positions.set(i, p);
                }
            }
        }
        shaft->addMeshBuffer(buffer.get(), nullptr, nullptr);
    }
    // The box made by createCylinderMesh covers the shaft alone and has to be computed again with
    // the head in place.
    shaft->recalculateBoundingBox();
    out = std::move(shaft);
}

// Builds y rows of x + 1 vertices, the last of each row repeating the first for the texture seam,
// followed by the two poles. The rows are joined by quads and the poles by fans, which comes to x
// * y * 6 indices.
void GeometryCreator::createSphereMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver,
                                       float radius, uint32_t polyCountX, uint32_t polyCountY, uint8_t usage) {
    out = nullptr;
    uint64_t cx = std::max<uint32_t>(polyCountX, 2), cy = std::max<uint32_t>(polyCountY, 2);
    // The larger count is reduced. 300 x 200 becomes 162 x 200 with 32602 vertices, and 200 x 300
    // becomes 200 x 163 with 32765.
    if (cx * cy >= 32768) {
        // Keeps the vertex count within 16-bit indices; a count that this leaves below 2 is
        // refused below rather than wrapped.
        if (cx > cy)
            cx = 32767 / cy >= 1 ? 32767 / cy - 1 : 0;
        else
            cy = 32767 / (cx + 1);
    }
    // Reached, for example, with 1000000 x 20000: 32767 / 20000 is 1, less 1 leaves 0 for cx.
    if (cx < 2 || cy < 2) {
        printLogf(ELL_WARNING,
                  "GeometryCreator: a sphere of %u x %u segments has fewer than 2 in a direction once its vertices "
                  "fit 16-bit indices; no mesh made",
                  polyCountX, polyCountY);
        return;
    }
    const uint32_t x = uint32_t(cx), y = uint32_t(cy);
    const uint32_t pitch = x + 1;
    // The poles follow the rows. With x = 4 and y = 3 the pitch is 5, the rows fill 0 to 14, the
    // poles are 15 and 16, and lastRow is 10.
    const uint32_t northPole = pitch * y, southPole = northPole + 1;
    const uint32_t lastRow = (y - 1) * pitch;
    RefPtr<CMeshBuffer> buffer;
    createMeshBuffer(buffer, attributeMask, driver, pitch * y + 2, x * y * 6, usage);
    if (!buffer) return;

    {
        IndexWriter indices(buffer.get(), EBA_WRITE_ONLY);
        if (indices) {
            for (uint32_t row = 0; row + 1 < y; ++row)
                for (uint32_t c = 0; c < x; ++c) {
                    const uint32_t b = row * pitch + c;
                    indices.triangle(b + pitch, b, b + 1);
                    indices.triangle(b + pitch, b + 1, b + pitch + 1);
                }
            // Fans around the two poles, wound in opposite directions so that both face outward
            // like the quads. The two calls after the loop add the last triangle of each fan.
            for (uint32_t c = 1; c < x; ++c) {
                indices.triangle(northPole, c, c - 1);
                indices.triangle(lastRow + c - 1, lastRow + c, southPole);
            }
            indices.triangle(northPole, x, x - 1);
            indices.triangle(lastRow + x - 1, lastRow, southPole);
        }
    }
    {
        SGeometryStreams s(buffer.get(), kFillAccess);
        const color colour = color::fromWord(0x64FFFFFF);
        const float latStep = kPi / float(y);
        const float lonStep = kTwoPi / float(x);
        const double r = radius;
        double ay = 0;
        for (uint32_t row = 0; row < y; ++row) {
            // The angle from the north pole grows before it is used, so the first row lies one
            // step below the pole. With y = 4 the rows are at 45, 90, 135 and 180 degrees.
            ay += latStep;
            const double sinY = std::sin(ay), cosY = std::cos(ay);
            const float v = float(ay * kInvPi);
            double ax = 0;
            for (uint32_t c = 0; c < x; ++c) {
                const uint32_t i = row * pitch + c;
                const vector3d p(float(sinY * (r * std::cos(ax))), float(r * cosY), float(sinY * (r * std::sin(ax))));
                const vector3d n = normalized(p);
                float u = 0;
                if (row == 0) {
                    double tu = 0.5;
                    // Recovers the longitude as a fraction of a turn: at 90 degrees acos gives a
                    // quarter turn, 0.25. The clamp stops rounding from pushing the ratio past 1,
                    // where acos yields NaN.
                    if (n.Y != -1.0f && n.Y != 1.0f) tu = std::acos(std::clamp(n.X / sinY, -1.0, 1.0)) * 0.5 * kInvPi;
                    // acos covers only half a turn, so the half with negative z is mirrored: 270
                    // degrees first gives 0.25 and then 0.75.
                    if (n.Z < 0) tu = 1 - tu;
                    u = float(tu);
                } else if (s.TexCoord) {
                    // Later rows copy u from the vertex directly above, so a column keeps one u
                    // all the way down. Rows must therefore be filled from top to bottom.
                    u = s.TexCoord.get<vector2d>(i - pitch).X;
                }
                s.write(i, p, vector2d(u, v), n, colour);
                ax += lonStep;
            }
            // The seam: the row's first vertex again, its whole interleaved record (positions
            // lie at the start of each record), with u = 1.
            const uint32_t first = row * pitch, seam = first + x;
            if (s.Position) std::memcpy(s.Position.element(seam), s.Position.element(first), s.Position.getStride());
            if (s.TexCoord) s.TexCoord.set(seam, vector2d(1.0f, s.TexCoord.get<vector2d>(first).Y));
        }
        s.write(northPole, vector3d(0, radius, 0), vector2d(0.5f, 0), vector3d(0, 1, 0), colour);
        s.write(southPole, vector3d(0, -radius, 0), vector2d(0.5f, 1), vector3d(0, -1, 0), colour);
    }

    RefPtr<CMesh> mesh(new (0, 0, kSourceTag, __LINE__) CMesh());
    if (!mesh) return;
    mesh->addMeshBuffer(buffer.get(), nullptr, nullptr);
    mesh->recalculateBoundingBox();
    out = std::move(mesh);
}

// Scales the shared table, whose corners lie at 0.5 from the centre, so size is the full edge
// length. Six faces of 4 vertices and 2 triangles give the fixed counts of 24 and 36.
void GeometryCreator::createCubeMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver, float size,
                                     uint8_t usage) {
    out = nullptr;
    RefPtr<CMeshBuffer> buffer;
    createMeshBuffer(buffer, attributeMask, driver, 24, 36, usage);
    if (!buffer) return;
    {
        const CubeTable& table = cubeTable();
        SGeometryStreams s(buffer.get(), EBA_CLIENT_WRITE);
        const color white(255, 255, 255, 255);
        for (uint32_t v = 0; v < 24; ++v) s.write(v, table[v].Position * size, table[v].UV, table[v].Normal, white);
    }
    {
        IndexWriter indices(buffer.get(), EBA_CLIENT_WRITE);
        if (indices)
            for (uint32_t f = 0; f < 6; ++f) {
                // Splits the face along the diagonal from its first to its third corner, keeping
                // the corner order of the table and so its winding.
                indices.triangle(4 * f, 4 * f + 1, 4 * f + 2);
                indices.triangle(4 * f, 4 * f + 2, 4 * f + 3);
            }
    }

    RefPtr<CMesh> mesh(new (0, 0, kSourceTag, __LINE__) CMesh());
    if (!mesh) return;
    mesh->addMeshBuffer(buffer.get(), nullptr, nullptr);
    mesh->recalculateBoundingBox();
    out = std::move(mesh);
}

} // namespace quarra
