/*
 * Turns one primitive group of a scene-file mesh into a drawable mesh buffer. The create method
 * first checks the group's ranges, arrays and indices against the mesh's data, then makes or
 * reuses the shared GPU buffers under a lock, and last describes the vertex streams that point
 * into them. The vertex buffer is shared by the whole mesh and the index buffer is kept in the
 * group, so building the same group again reuses both. A refused group is logged and yields null.
 */
#include "quarra/scene/CMeshBuffer.h"

#include "kzf/memory/Memory.h"
#include "kzf/thread/SpinLock.h"
#include "quarra/collada/SColladaMeshData.h"
#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"

#include <cstdio>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CMeshBuffer";

// Makes the shared buffers of scene-file meshes once, whichever threads build their mesh
// buffers.
kzf::SpinLock g_sharedBufferLock;

// Primitive codes 0 to 4 of a group.
constexpr uint16_t kPrimitiveTypes[5] = {EPT_TRIANGLES, EPT_TRIANGLE_STRIP, EPT_LINES, EPT_LINE_STRIP,
                                         EPT_LINE_LOOP};

// Streams of one group: position, texture coordinates 0 to 3, normal, colours 0 and 1,
// tangents 0 to 3, binormals 0 to 3, skin weights and skin indices, at most.
constexpr uint32_t kMaxGroupStreams = 18;

struct SGroupStream {
    uint32_t Attribute;
    int8_t Array;
};

// The group's streams in ascending attribute order, each list of four ending at its first -1.
uint32_t collectStreams(const SColladaPrimitiveGroup& g, SGroupStream (&out)[kMaxGroupStreams]) {
    uint32_t n = 0;
    auto add = [&](uint32_t attribute, int8_t array) {
        // Only -1 means absent; other negative values pass through and are refused by create.
        if (array != -1) out[n++] = {attribute, array};
    };
    auto addList = [&](uint32_t first, const int8_t (&arrays)[4]) {
        for (uint32_t i = 0; i < 4 && arrays[i] != -1; ++i) add(first + i, arrays[i]);
    };
    add(EVA_POSITION, g.Position);
    addList(EVA_TEXCOORD0, g.TexCoords);
    add(EVA_NORMAL, g.Normal);
    add(EVA_COLOR0, g.Color0);
    add(EVA_COLOR1, g.Color1);
    addList(EVA_TANGENT0, g.Tangents);
    addList(EVA_BINORMAL0, g.Binormals);
    add(EVA_SKIN_WEIGHTS, g.SkinWeights);
    add(EVA_SKIN_INDICES, g.SkinIndices);
    return n;
}

// Bytes of vertex data a mesh's shared vertex buffer holds.
uint64_t vertexBufferSize(const SColladaMeshData& mesh) {
    if (mesh.ArrayCount == 0 || !mesh.Arrays) return 0;
    if (mesh.Interleaved) return uint64_t(mesh.VertexCount) * mesh.Arrays[0].Stride;
    uint64_t strides = 0;
    for (uint32_t i = 0; i < mesh.ArrayCount; ++i) strides += mesh.Arrays[i].Stride;
    return uint64_t(mesh.VertexCount) * strides;
}

// A count of zero succeeds without touching data, so null is allowed then. The bad value is
// written only on failure.
template <class T>
bool indicesBelow(const void* data, uint32_t count, uint32_t end, uint32_t& bad) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i) {
        T v;
        // Copying bytes avoids reading through a pointer that may not be aligned for T.
        std::memcpy(&v, p + size_t(i) * sizeof(T), sizeof(T));
        if (v >= end) {
            bad = uint32_t(v);
            return false;
        }
    }
    return true;
}

// Makes the slot's buffer over the data when there is none, else gives it the options' usage;
// then commits it when the options ask, unless it is a client buffer or already uploaded.
void prepareSharedBuffer(RefPtr<IBuffer>& slot, IVideoDriver* driver, uint8_t type, const SBufferOptions& options,
                         uint32_t size, const void* data) {
    if (slot) {
        if (slot->Usage != options.Usage) {
            const bool wasClient = slot->Usage == EBU_CLIENT;
            slot->Usage = uint8_t(options.Usage);
            // A client buffer never marks itself dirty: without the mark, the GPU copy its new
            // usage draws from would never be made (an index buffer's draws were dropped).
            if (wasClient) slot->markDirty();
        }
    } else {
        // The scene file keeps the data; the buffer only points at it.
        slot = driver->createBuffer(type, uint8_t(options.Usage), size, const_cast<void*>(data), false);
        if (!slot) return;
    }
    // Uploaded means that EBF_GPU_STORAGE is set and neither of the other two flags is. If the
    // client copy is newer or a reload is due, the masked value differs and the buffer is bound
    // again.
    if (options.CommitOnBuild && slot->Usage != EBU_CLIENT &&
        (slot->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU | EBF_GPU_STORAGE)) != EBF_GPU_STORAGE)
        slot->bind(options.CommitFlags, 0);
}

} // namespace

CMeshBuffer::~CMeshBuffer() {
    // Passing null makes the setter delete an attached object that this buffer owns; one it does
    // not own is just forgotten.
    setAttachedObject(nullptr, true);
    PrimitiveStream.IndexBuffer = nullptr;
    VertexStreams = nullptr;
}

void CMeshBuffer::onLastRelease() {
    if (AttachedObject) AttachedObject->onLastRelease();
}

void CMeshBuffer::setAttachedObject(IRefCounted* object, bool owns) {
    // Attaching the same object again must not delete it, so that case only changes the ownership
    // flag.
    if (AttachedObject && AttachedObject != object && OwnsAttachedObject) delete AttachedObject;
    AttachedObject = object;
    OwnsAttachedObject = owns;
}

RefPtr<CMeshBuffer> CMeshBuffer::create(IVideoDriver* driver, SColladaMeshData& mesh, uint32_t group,
                                        const SBufferOptions& vertexOptions, const SBufferOptions& indexOptions) {
    const char* name = mesh.Name ? mesh.Name : "";
    // Formats the reason with up to two numbers, logs it with the mesh name and group, and returns
    // the null that create passes on.
    auto refuse = [&](const char* format, uint64_t a = 0, uint64_t b = 0) -> RefPtr<CMeshBuffer> {
        char why[160];
        std::snprintf(why, sizeof why, format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
        printLogf(ELL_ERROR, "mesh \"%s\", primitive group %u: %s; no mesh buffer made", name, group, why);
        return nullptr;
    };
    if (!driver) return refuse("no video driver");
    if (!mesh.Groups || group >= mesh.GroupCount) return refuse("the mesh has %llu groups", mesh.GroupCount);
    SColladaPrimitiveGroup& g = mesh.Groups[group];

    // Everything the group names is checked before anything is made.
    if (g.PrimitiveCode > 4) return refuse("primitive code %llu is unknown", g.PrimitiveCode);
    if (g.FirstVertex > g.LastVertex) return refuse("first vertex %llu lies after last vertex %llu", g.FirstVertex, g.LastVertex);
    if (g.LastVertex >= mesh.VertexCount)
        return refuse("last vertex %llu lies past the mesh's %llu vertices", g.LastVertex, mesh.VertexCount);
    const uint64_t vertexBytes = vertexBufferSize(mesh);
    if (vertexBytes > mesh.VertexDataSize || (vertexBytes && !mesh.VertexData))
        return refuse("%llu bytes of vertices lie past the %llu bytes of vertex data", vertexBytes, mesh.VertexDataSize);
    SGroupStream list[kMaxGroupStreams];
    const uint32_t streamCount = collectStreams(g, list);
    for (uint32_t k = 0; k < streamCount; ++k) {
        const int8_t index = list[k].Array;
        if (index < 0 || uint32_t(index) >= mesh.ArrayCount || !mesh.Arrays)
            return refuse("array index %llu is past the mesh's %llu arrays", uint64_t(int64_t(index)), mesh.ArrayCount);
        const SColladaVertexArray& a = mesh.Arrays[index];
        const uint32_t element = getVertexValueTypeSize(a.Format) * a.ComponentCount;
        if (element == 0 || a.Stride > 0xFFFF)
            return refuse("array %llu has format %llu and an unusable element or stride", uint64_t(index), a.Format);
        // Tests the end of the last vertex's element, not a whole stride. With offset 12, stride
        // 32, last vertex 99 and a 12-byte element the end is 12 + 3168 + 12 = 3192, which fits in
        // 3200 bytes.
        if (uint64_t(a.DataOffset) + uint64_t(a.Stride) * g.LastVertex + element > vertexBytes)
            return refuse("array %llu reaches past the %llu bytes of vertices", uint64_t(index), vertexBytes);
    }
    // Indices count from the group's first vertex: vertices 100 to 299 give 200, so valid indices
    // are 0 to 199.
    const uint32_t vertexEnd = g.LastVertex - g.FirstVertex + 1;
    // Up to 65535 vertices use 16-bit indices, the highest being 65534; from 65536 vertices on
    // they are 32-bit. The index data must already be stored in that width.
    const bool wide = g.LastVertex - g.FirstVertex >= 65535;
    const uint64_t indexBytes = uint64_t(g.IndexCount) * (wide ? 4 : 2);
    if (indexBytes > g.IndexDataSize || (indexBytes && !g.IndexData))
        return refuse("%llu bytes of indices lie past the %llu bytes of index data", indexBytes, g.IndexDataSize);
    uint32_t bad = 0;
    if (!(wide ? indicesBelow<uint32_t>(g.IndexData, g.IndexCount, vertexEnd, bad)
               : indicesBelow<uint16_t>(g.IndexData, g.IndexCount, vertexEnd, bad)))
        return refuse("index %llu is past the group's %llu vertices", bad, vertexEnd);

    RefPtr<CMeshBuffer> buffer(new (0, 0, kSourceTag, __LINE__) CMeshBuffer());
    if (!buffer) return nullptr;
    SPrimitiveDescription& p = buffer->PrimitiveStream;
    p.IndexOffset = 0;
    p.IndexCount = g.IndexCount;
    // Zero because each stream's offset already skips to the group's first vertex.
    p.FirstVertex = 0;
    p.EndVertex = vertexEnd;
    p.IndexType = wide ? EIT_32BIT : EIT_16BIT;
    p.PrimitiveType = kPrimitiveTypes[g.PrimitiveCode];
    buffer->RuntimeFilled = 0;

    RefPtr<IBuffer> vertices;
    {
        // Several groups may be built at once from one mesh, so testing, filling and reading the
        // shared slots happen under one lock. The references taken here serve the rest of the work
        // outside it.
        kzf::SpinLockGuard guard(g_sharedBufferLock);
        prepareSharedBuffer(g.IndexBuffer, driver, EBT_INDEX, indexOptions, uint32_t(indexBytes), g.IndexData);
        prepareSharedBuffer(mesh.VertexBuffer, driver, EBT_VERTEX, vertexOptions, uint32_t(vertexBytes),
                            mesh.VertexData);
        p.IndexBuffer = g.IndexBuffer;
        vertices = mesh.VertexBuffer;
    }

    // One stream per attribute, position always; the normalisers of the position and of each
    // texture-coordinate stream.
    SVertexStream streams[kMaxGroupStreams + 1];
    SVertexNormalizer normalizers[5];
    uint32_t mask = 1u << EVA_POSITION, n = 0, texCoords = 0;
    uint16_t flags = 0;
    // Without a position array, element 0 stays at its defaults and the others start at 1, so
    // there is one stream for each bit in the mask.
    if (streamCount == 0 || list[0].Attribute != EVA_POSITION) ++n;
    for (uint32_t k = 0; k < streamCount; ++k, ++n) {
        const SColladaVertexArray& a = mesh.Arrays[list[k].Array];
        SVertexStream& s = streams[n];
        s.Buffer = vertices;
        // With offset 12, stride 32 and first vertex 100, the stream starts at byte 3212.
        s.Offset = a.DataOffset + a.Stride * g.FirstVertex;
        s.ValueType = a.Format;
        s.ComponentCount = a.ComponentCount;
        s.Stride = uint16_t(a.Stride);
        const uint32_t attribute = list[k].Attribute;
        mask |= 1u << attribute;
        if (attribute == EVA_POSITION && a.HasDequantization) {
            normalizers[0] = a.Dequantization;
            flags |= CVertexStreams::EVSF_NORMALIZED_POSITION;
        }
        if (attribute >= EVA_TEXCOORD0 && attribute <= EVA_TEXCOORD3) {
            const uint32_t set = attribute - EVA_TEXCOORD0;
            ++texCoords;
            if (a.HasDequantization) {
                // Slot 0 belongs to the position, so texture coordinate set 2 uses slot 3, and its
                // flag is the base flag shifted left by 2.
                normalizers[1 + set] = a.Dequantization;
                flags |= uint16_t(CVertexStreams::EVSF_NORMALIZED_TEXCOORD << set);
            }
        }
    }
    RefPtr<CVertexStreams> record =
        CVertexStreams::allocate(vertexEnd, mask, uint8_t(texCoords), streams, normalizers);
    // The unfinished mesh buffer is released on this path, while the shared buffers stay with the
    // mesh for a later call.
    if (!record) return nullptr;
    record->updateFlags(false);
    // Added after updateFlags, so the dequantization bits stand whatever that call stores.
    record->Flags |= flags;
    buffer->VertexStreams = std::move(record);
    return buffer;
}

} // namespace quarra
