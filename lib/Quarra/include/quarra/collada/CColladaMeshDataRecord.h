#pragma once
// The native form of a geometry's stored mesh data record (SColladaMeshData), read through the
// loader's view of a scene file: from the resident data for ordinary geometries (kept by the
// file, CColladaResFile::getMeshData) or from the loaded block of a geometry kept on demand
// (kept with the block, SResOnDemand::attach). Vertex and index data stay in place; the record
// holds the run-time buffers that the meshes built from it share.
//
// Stored layout (little-endian, 88 bytes):
//   +0  flags: bit 0 the arrays are interleaved (one stride covers every attribute)
//   +4  vertex count            +8  array count          +12 slot: the 40-byte array records
//   +16 vertex data size        +20 slot: the vertex data
//   +24..+51 zero               +52 zero (run time: the shared vertex buffer)
//   +56 primitive group count   +60 slot: the 56-byte group records
//   +64 bounding box: minimum x, y, z, maximum x, y, z (six floats)
// Array record (40 bytes): +0 stride, +4 byte offset in the vertex data, +8 format (16-bit value
// type), +10 component count (16-bit), +12 nonzero when dequantized, +16 scale x, y, z, +28
// offset x, y, z.
// Group record (56 bytes): +0 primitive code (byte), +1..+6 array indexes (signed bytes, -1
// absent) of position, normal, colour 0, colour 1, skin weights, skin indices, +7 zero, +8, +12,
// +16 four array indexes each of texture coordinates, tangents and binormals (each list ends at
// its first -1), +20 index count, +24 slot: index data, +28 index data size, +32 first vertex,
// +36 last vertex, +40..+47 zero, +48 zero (run time: the index buffer), +52 zero (run time:
// the shared mesh buffer).
#include "quarra/collada/SColladaMeshData.h"
#include "quarra/collada/SResFile.h"
#include "quarra/core/IRefCounted.h"

#include <functional>
#include <vector>

namespace quarra {

inline constexpr uint32_t kColladaMeshDataSize = 88;
inline constexpr uint32_t kColladaVertexArraySize = 40;
inline constexpr uint32_t kColladaPrimitiveGroupSize = 56;

class CColladaMeshDataRecord : public IRefCounted {
public:
    // What a stored slot designates (an empty view for a word that is no slot).
    using Resolver = std::function<SResView(const void* slot)>;

    // Reads the stored record; null, with an error line naming the geometry, when the record,
    // its arrays, groups or the data they designate do not fit where they lie.
    static RefPtr<CColladaMeshDataRecord> read(SResView record, const Resolver& target, const char* name);

    // Lets go of the run-time objects: a buffer still used elsewhere first takes its own copy of
    // the data, which is about to go.
    ~CColladaMeshDataRecord() override;

    SColladaMeshData& get() { return Data; }

private:
    CColladaMeshDataRecord() = default;

    SColladaMeshData Data;
    std::vector<SColladaVertexArray> Arrays;
    std::vector<SColladaPrimitiveGroup> Groups;
};

} // namespace quarra
