#pragma once
// The native form of a skin controller's stored data record (SColladaSkinData), read through the
// loader's view of a scene file: from the resident data (kept by the file,
// CColladaResFile::getSkinData) or from the loaded block of a controller kept on demand (kept
// with the block, SResOnDemand::attach). Vertex data stays in place; the record holds the GPU
// buffer over it that the skin techniques make and every skinned mesh of the skin shares.
//
// Stored layout (little-endian, 112 bytes):
//   +0..+7 zero
//   +8   bind-shape matrix, 16 floats in column order (translation in elements 12-14)
//   +72  slot: reference text of the source geometry or controller ('#' and its id)
//   +76  bone count             +80 slot: one slot per bone designating its joint name text
//   +84  slot: the inverse bind matrices (bone count x 16 floats, column order)
//   +88  influences per vertex (byte, 1 to 4), +89..+91 zero
//   +92  vertex count           +96 slot: per-vertex bone data (vertex count x stride bytes)
//   +100 nonzero when per-bone boxes are present
//   +104 slot: per-bone boxes (bone count x six floats: minimum x, y, z, maximum x, y, z, in the
//        bone's space)
//   +108 zero (run time: the GPU buffer of the bone data)
// Per-vertex bone data: four bone indices (unsigned bytes), then one float weight per influence;
// stride 4 + 4 x influences.
#include "quarra/collada/SResFile.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/IBuffer.h"

#include <atomic>
#include <functional>
#include <vector>

namespace quarra {

inline constexpr uint32_t kColladaSkinDataSize = 112;

struct SColladaSkinData {
    // Named in messages (the controller's name).
    const char* Name = "";
    matrix4 BindShape;
    // The source reference as stored ('#' and the id), or null.
    const char* Source = nullptr;
    uint32_t BoneCount = 0;
    // BoneCount entries each (names may be null).
    const char* const* JointNames = nullptr;
    const matrix4* InverseBindMatrices = nullptr;
    uint8_t InfluencesPerVertex = 0;
    uint32_t VertexCount = 0;
    const uint8_t* VertexData = nullptr;
    // Per-bone boxes in the bone's space, or null.
    const box3d* BoneBoxes = nullptr;
    // Run time: the GPU buffer over VertexData (made by the skin techniques under a process-wide
    // lock, shared by every mesh of the skin).
    RefPtr<IBuffer> VertexBuffer;
    // Empty when the skin can be used; else why it is refused (bone indices past the bone
    // count, influences outside 1 to 4). Techniques refuse such a skin when they bind it.
    const char* Refusal = nullptr;
    // Set by the first technique that logged the refusal (or a missing joint), so that each is
    // logged once per skin.
    std::atomic<bool> RefusalLogged{false};
    std::atomic<bool> MissingJointLogged{false};

    uint32_t vertexStride() const { return 4u + 4u * InfluencesPerVertex; }
};

class CColladaSkinDataRecord : public IRefCounted {
public:
    using Resolver = std::function<SResView(const void* slot)>;

    // Reads the stored record; null, with an error line naming the controller, when the record
    // or what it designates does not fit where it lies. A record that fits but whose bone data
    // cannot be used is read with a refusal (see SColladaSkinData::Refusal).
    static RefPtr<CColladaSkinDataRecord> read(SResView record, const Resolver& target, const char* name);

    // A GPU buffer that others still hold takes its own copy of the data, which is about to go.
    ~CColladaSkinDataRecord() override;

    SColladaSkinData& get() { return Data; }

private:
    CColladaSkinDataRecord() = default;

    SColladaSkinData Data;
    std::vector<const char*> Names;
    std::vector<matrix4> InverseBind;
    std::vector<box3d> Boxes;
};

} // namespace quarra
