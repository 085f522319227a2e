/*
 * Turns a raw skin record into an SColladaSkinData: read() takes scalars from fixed byte offsets
 * and follows slots through the resolver to names, matrices, boxes and vertex data. Each array's
 * size is checked against its view before it is read. Data that does not fit gives null and a log
 * line, while data that fits but cannot be used gives a record with Refusal set. Matrices and
 * boxes are copied, but the vertex data stays in the resolved memory, which must outlive the
 * record.
 */
#include "quarra/collada/CColladaSkinDataRecord.h"

#include "quarra/core/Log.h"

#include "kzf/memory/Memory.h"

#include <cinttypes>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaSkinDataRecord";

// A text that ends inside the place its slot designates, or null.
const char* textAt(const CColladaSkinDataRecord::Resolver& target, const void* slot) {
    const SResView v = target(slot);
    // The terminator must lie inside the view: four bytes "abcd" without a zero give null instead
    // of a read past the end.
    if (!v.Data || !v.Size || !std::memchr(v.Data, 0, v.Size)) return nullptr;
    return reinterpret_cast<const char*>(v.Data);
}

} // namespace

RefPtr<CColladaSkinDataRecord> CColladaSkinDataRecord::read(SResView record, const Resolver& target,
                                                            const char* name) {
    name = name ? name : "";
    auto fail = [&](const char* what, uint64_t a = 0, uint64_t b = 0) -> RefPtr<CColladaSkinDataRecord> {
        printLogf(ELL_ERROR, "skin data of controller \"%s\": %s (%" PRIu64 ", %" PRIu64 ")", name, what, a, b);
        return nullptr;
    };
    // This one check covers the fixed-offset reads of the record below.
    if (!record.has(0, kColladaSkinDataSize)) return fail("the record does not fit", record.Size, kColladaSkinDataSize);
    RefPtr<CColladaSkinDataRecord> out(new (0, 0, kSourceTag, __LINE__) CColladaSkinDataRecord());
    if (!out) return nullptr;
    SColladaSkinData& d = out->Data;
    d.Name = name;
    float bindShape[16];
    std::memcpy(bindShape, record.Data + 8, sizeof bindShape);
    d.BindShape = matrix4(bindShape);
    d.Source = textAt(target, record.at(72));
    d.BoneCount = record.u32(76);
    d.InfluencesPerVertex = record.u8(88);
    d.VertexCount = record.u32(92);

    // The 64-bit count keeps the size products from wrapping: 67108864 bones * 64 is 2^32, which
    // would be 0 in 32 bits.
    const uint64_t bones = d.BoneCount;
    const SResView names = target(record.at(80));
    if (bones && !names.has(0, bones * 4)) return fail("the joint names do not fit", bones, names.Size);
    const SResView inverse = target(record.at(84));
    if (bones && !inverse.has(0, bones * 64)) return fail("the inverse bind matrices do not fit", bones, inverse.Size);
    out->Names.resize(size_t(bones));
    out->InverseBind.resize(size_t(bones), matrix4(matrix4::EM4CONST_NOTHING));
    for (uint32_t i = 0; i < d.BoneCount; ++i) {
        out->Names[i] = textAt(target, names.at(4 * i));
        float m[16];
        std::memcpy(m, inverse.Data + 64 * size_t(i), sizeof m);
        out->InverseBind[i] = matrix4(m);
    }
    // These point into the vectors' storage, so the vectors must not be resized afterwards.
    d.JointNames = out->Names.data();
    d.InverseBindMatrices = out->InverseBind.data();

    // A zero here means no boxes, and CColladaSkinnedMesh::rebuildBox() then uses joint positions
    // when BoneBoxes is null.
    if (record.u32(100)) {
        const SResView boxes = target(record.at(104));
        if (bones && !boxes.has(0, bones * 24)) return fail("the bone boxes do not fit", bones, boxes.Size);
        out->Boxes.resize(size_t(bones));
        for (uint32_t i = 0; i < d.BoneCount; ++i) {
            // A box is six floats, the minimum corner and then the maximum, 24 bytes in all.
            const SResView b = boxes.from(24 * i);
            out->Boxes[i] = box3d(vector3d(b.f32(0), b.f32(4), b.f32(8)), vector3d(b.f32(12), b.f32(16), b.f32(20)));
        }
        d.BoneBoxes = out->Boxes.data();
    }

    if (d.InfluencesPerVertex < 1 || d.InfluencesPerVertex > 4) {
        // Nothing past the count is read: the stride itself would be wrong.
        d.Refusal = "its influences per vertex lie outside 1 to 4";
        return out;
    }
    const uint32_t stride = d.vertexStride();
    const SResView vertices = target(record.at(96));
    if (d.VertexCount && !vertices.has(0, uint64_t(d.VertexCount) * stride))
        return fail("the bone data does not fit", d.VertexCount, vertices.Size);
    d.VertexData = d.VertexCount ? vertices.Data : nullptr;
    // Indices of the influences a vertex uses select palette entries: each must name a bone.
    for (uint32_t v = 0; v < d.VertexCount && !d.Refusal; ++v) {
        // The bone indices are the first bytes of each vertex. With 20 bones, 19 passes and 20 is
        // refused; the first bad index ends both loops.
        const uint8_t* p = d.VertexData + size_t(v) * stride;
        for (uint32_t k = 0; k < d.InfluencesPerVertex; ++k)
            if (p[k] >= d.BoneCount) {
                d.Refusal = "a bone index lies at or past the bone count";
                break;
            }
    }
    return out;
}

CColladaSkinDataRecord::~CColladaSkinDataRecord() {
    // A count above 1 means someone besides this record still holds the buffer, so it gets its own
    // data before the record lets go.
    if (Data.VertexBuffer && Data.VertexBuffer->getReferenceCount() > 1) Data.VertexBuffer->ensureOwnData();
    Data.VertexBuffer = nullptr;
}

} // namespace quarra
