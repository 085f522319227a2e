/*
 * Parses the packed mesh data of a geometry into a SColladaMeshData, checking the size of each
 * block before reading from it. Array and group records are unpacked into vectors the object owns,
 * while vertex and index bytes stay in place and are only pointed to. The source memory must
 * therefore last as long as anything reads through those pointers. The destructor gives buffers
 * that are still used elsewhere their own copy of the data.
 */
#include "quarra/collada/CColladaMeshDataRecord.h"

#include "quarra/core/Log.h"

#include "kzf/memory/Memory.h"

#include <cinttypes>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaMeshDataRecord";

// A buffer that others still use keeps working on its own copy of the data.
void letGo(RefPtr<IBuffer>& buffer) {
    // One reference is the caller's own, so a count above one means another user.
    if (buffer && buffer->getReferenceCount() > 1) buffer->ensureOwnData();
    buffer = nullptr;
}

} // namespace

RefPtr<CColladaMeshDataRecord> CColladaMeshDataRecord::read(SResView record, const Resolver& target,
                                                            const char* name) {
    name = name ? name : "";
    auto fail = [&](const char* what, uint64_t a = 0, uint64_t b = 0) -> RefPtr<CColladaMeshDataRecord> {
        printLogf(ELL_ERROR, "mesh data of geometry \"%s\": %s (%" PRIu64 ", %" PRIu64 ")", name, what, a, b);
        return nullptr;
    };
    if (!record.has(0, kColladaMeshDataSize)) return fail("the record does not fit", record.Size, kColladaMeshDataSize);
    RefPtr<CColladaMeshDataRecord> out(new (0, 0, kSourceTag, __LINE__) CColladaMeshDataRecord());
    if (!out) return nullptr;
    SColladaMeshData& d = out->Data;
    d.Name = name;
    d.Interleaved = (record.u32(0) & 1) != 0;
    d.VertexCount = record.u32(4);
    const uint32_t arrayCount = record.u32(8);
    const uint32_t groupCount = record.u32(56);

    const SResView arrays = target(record.at(12));
    // The product is taken in 64 bits, since a large count could wrap in 32 and pass the test.
    // Zero arrays need no block at all.
    if (arrayCount && !arrays.has(0, uint64_t(arrayCount) * kColladaVertexArraySize))
        return fail("the array records do not fit", arrayCount, arrays.Size);
    out->Arrays.resize(arrayCount);
    for (uint32_t i = 0; i < arrayCount; ++i) {
        const SResView a = arrays.from(i * kColladaVertexArraySize);
        SColladaVertexArray& v = out->Arrays[i];
        v.Stride = a.u32(0);
        v.DataOffset = a.u32(4);
        v.Format = a.u16(8);
        v.ComponentCount = a.u16(10);
        v.HasDequantization = a.u32(12) != 0;
        v.Dequantization.Scale = vector3d(a.f32(16), a.f32(20), a.f32(24));
        v.Dequantization.Offset = vector3d(a.f32(28), a.f32(32), a.f32(36));
    }
    // Points into the vector's storage, so Arrays must not be resized from here on.
    d.Arrays = out->Arrays.data();
    d.ArrayCount = arrayCount;

    d.VertexDataSize = record.u32(16);
    const SResView vertices = target(record.at(20));
    if (d.VertexDataSize && !vertices.has(0, d.VertexDataSize))
        return fail("the vertex data does not fit", d.VertexDataSize, vertices.Size);
    d.VertexData = d.VertexDataSize ? vertices.Data : nullptr;

    const SResView groups = target(record.at(60));
    if (groupCount && !groups.has(0, uint64_t(groupCount) * kColladaPrimitiveGroupSize))
        return fail("the group records do not fit", groupCount, groups.Size);
    out->Groups.resize(groupCount);
    for (uint32_t i = 0; i < groupCount; ++i) {
        const SResView r = groups.from(i * kColladaPrimitiveGroupSize);
        SColladaPrimitiveGroup& g = out->Groups[i];
        g.PrimitiveCode = r.u8(0);
        // Read as signed, so a stored 255 becomes -1.
        g.Position = int8_t(r.u8(1));
        g.Normal = int8_t(r.u8(2));
        g.Color0 = int8_t(r.u8(3));
        g.Color1 = int8_t(r.u8(4));
        g.SkinWeights = int8_t(r.u8(5));
        g.SkinIndices = int8_t(r.u8(6));
        // Four bytes per kind, side by side: k = 2 reads offsets 10, 14 and 18.
        for (uint32_t k = 0; k < 4; ++k) {
            g.TexCoords[k] = int8_t(r.u8(8 + k));
            g.Tangents[k] = int8_t(r.u8(12 + k));
            g.Binormals[k] = int8_t(r.u8(16 + k));
        }
        g.IndexCount = r.u32(20);
        g.IndexDataSize = r.u32(28);
        const SResView indices = target(r.at(24));
        // One bad group fails the whole record, and the message gives its index and size; the
        // partly filled object is freed on return.
        if (g.IndexDataSize && !indices.has(0, g.IndexDataSize))
            return fail("the index data of a group does not fit", i, g.IndexDataSize);
        g.IndexData = g.IndexDataSize ? indices.Data : nullptr;
        g.FirstVertex = r.u32(32);
        g.LastVertex = r.u32(36);
    }
    d.Groups = out->Groups.data();
    d.GroupCount = groupCount;
    d.BoundingBox = box3d(vector3d(record.f32(64), record.f32(68), record.f32(72)),
                          vector3d(record.f32(76), record.f32(80), record.f32(84)));
    return out;
}

CColladaMeshDataRecord::~CColladaMeshDataRecord() {
    // The shared mesh buffers first, so that the buffers' counts say who else uses them; one that
    // is still held elsewhere keeps working on copies of its data.
    for (SColladaPrimitiveGroup& g : Groups) {
        CMeshBuffer* shared = g.SharedMeshBuffer.get();
        if (shared && shared->getReferenceCount() > 1) {
            if (IBuffer* indices = shared->PrimitiveStream.IndexBuffer.get()) indices->ensureOwnData();
            if (CVertexStreams* streams = shared->VertexStreams.get())
                for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s)
                    if (s->Buffer) s->Buffer->ensureOwnData();
        }
        // Dropping the shared buffer also drops its references to the index and vertex buffers. An
        // index buffer held by just the group and the shared buffer falls from 2 to 1, and letGo
        // then makes no copy.
        g.SharedMeshBuffer = nullptr;
    }
    for (SColladaPrimitiveGroup& g : Groups) letGo(g.IndexBuffer);
    // Comes after the shared buffers are gone, because streams of several groups may refer to this
    // one vertex buffer.
    letGo(Data.VertexBuffer);
}

} // namespace quarra
