#pragma once
// The mesh data of a scene file as the mesh-buffer builder reads it: vertex arrays over one
// block of vertex data, and primitive groups (sections) of indices into them. The scene
// database fills these records from its files; every data pointer is paired with the size in
// bytes of what lies behind it, and the builder reads nothing past those sizes. The buffer slots
// are filled by the builder on first need and shared by every mesh buffer made from the record.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IBuffer.h"

#include <cstdint>

namespace quarra {

// One vertex array: element i of the array lies at DataOffset + i * Stride in the vertex data.
struct SColladaVertexArray {
    uint32_t Stride = 0;
    uint32_t DataOffset = 0;
    // The format word: the value type (E_VERTEX_VALUE_TYPE) its streams take.
    uint16_t Format = EVVT_FLOAT;
    uint16_t ComponentCount = 0;
    // Stored values v stand for v * Scale + Offset; used when HasDequantization is set.
    bool HasDequantization = false;
    SVertexNormalizer Dequantization;
};

// A primitive group: its primitives, the arrays its attributes come from (-1: absent) and its
// vertex range and indices. Indices count from FirstVertex and are 32-bit when the range spans
// 65,536 vertices or more, 16-bit otherwise.
struct SColladaPrimitiveGroup {
    // 0 triangles, 1 triangle strip, 2 lines, 3 line strip, 4 line loop.
    uint8_t PrimitiveCode = 0;
    int8_t Position = -1;
    int8_t Normal = -1;
    int8_t Color0 = -1;
    int8_t Color1 = -1;
    int8_t SkinWeights = -1;
    int8_t SkinIndices = -1;
    // Each list ends at its first -1.
    int8_t TexCoords[4] = {-1, -1, -1, -1};
    int8_t Tangents[4] = {-1, -1, -1, -1};
    int8_t Binormals[4] = {-1, -1, -1, -1};
    uint32_t FirstVertex = 0;
    uint32_t LastVertex = 0;
    uint32_t IndexCount = 0;
    const void* IndexData = nullptr;
    uint32_t IndexDataSize = 0;
    // Made by the builder on first need.
    RefPtr<IBuffer> IndexBuffer;
    // The mesh buffer of this group that meshes built in share mode all use (made by the first).
    RefPtr<CMeshBuffer> SharedMeshBuffer;
};

struct SColladaMeshData {
    // Named in messages.
    const char* Name = "";
    // One array stride covers every attribute (the arrays are interleaved in one record per
    // vertex); otherwise each array has its own block of VertexCount elements.
    bool Interleaved = false;
    uint32_t VertexCount = 0;
    const SColladaVertexArray* Arrays = nullptr;
    uint32_t ArrayCount = 0;
    const void* VertexData = nullptr;
    uint32_t VertexDataSize = 0;
    // Made by the builder on first need, for all groups.
    RefPtr<IBuffer> VertexBuffer;
    SColladaPrimitiveGroup* Groups = nullptr;
    uint32_t GroupCount = 0;
    // The box of every vertex.
    box3d BoundingBox;
};

// How the builder makes (or switches) a buffer: its usage and, with CommitOnBuild, the flags of
// the commit that follows.
struct SBufferOptions {
    uint32_t Usage = EBU_STATIC;
    bool CommitOnBuild = false;
    uint32_t CommitFlags = 0;
};

} // namespace quarra
