/*
 * Copies positions and triangles out of raw vertex and index buffers, then tests segments against
 * that copy. Build leaves vertices_ and transformed_ equal, so queries work in model space until
 * Transform is called. Transform starts from vertices_ each time, so repeated calls do not
 * accumulate. Build checks the triangle indices once, and the queries then index transformed_
 * without checks, so the arrays must stay the same length.
 */
#include "Game/World/CollisionMesh.h"

#include "kzf/console/Console.h"
#include "quarra/core/Intersection.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/EVertexAttribute.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using quarra::vector3d;

namespace {

// The operand order sets the sign: X cross Y gives +Z, and swapping them gives -Z. Both the
// front-face test and the returned normals depend on it.
inline vector3d Cross(const vector3d& a, const vector3d& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

inline float Dot(const vector3d& a, const vector3d& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// Moller-Trumbore with back faces rejected: the segment's t where it meets the triangle's front.
inline bool FrontHit(const vector3d& origin, const vector3d& delta, const vector3d& v0, const vector3d& v1,
                     const vector3d& v2, float& t) {
    const vector3d e1 = v1 - v0, e2 = v2 - v0;
    const vector3d p = Cross(delta, e2);
    const float det = Dot(e1, p);
    // The determinant is positive only when delta runs against Cross(e1, e2). For v0 (0,0,0), v1
    // (1,0,0), v2 (0,1,0) and delta (0,0,-2) it is 2; with delta reversed it is -2 and the face is
    // rejected. The negated comparison also rejects NaN.
    if (!(det > 0.000001f)) return false;
    const vector3d s = origin - v0;
    // u and v are still scaled by det, so they are compared with det and the division waits for a
    // hit. From origin (0.25,0.25,1) in the example above, u and v are both 0.5, and t is 1 / 2 =
    // 0.5.
    const float u = Dot(s, p);
    if (u < 0.0f || u > det) return false;
    const vector3d q = Cross(s, e1);
    const float v = Dot(delta, q);
    if (v < 0.0f || u + v > det) return false;
    t = Dot(e2, q) / det;
    return true;
}

} // namespace

void CollisionMesh::Build(const quarra::IMesh* mesh, const char* name) {
    // A null mesh leaves the earlier copy untouched.
    if (!mesh) return;
    const char* what = name && *name ? name : "(unnamed)";
    bool damaged = false;
    for (uint32_t b = 0; b < mesh->getMeshBufferCount(); ++b) {
        const quarra::RefPtr<quarra::CMeshBuffer> buffer = mesh->getMeshBuffer(b);
        // Each buffer replaces the one before.
        vertices_.clear();
        transformed_.clear();
        triangles_.clear();
        box_.makeEmpty();
        // The arrays are already cleared here, so a null last buffer leaves the mesh empty.
        if (!buffer) continue;

        // Positions: three floats at data + offset + j * stride, as many as the stream's
        // buffer holds.
        const quarra::CVertexStreams* streams = buffer->VertexStreams.get();
        const uint32_t vertexCount = streams ? streams->VertexCount : 0;
        uint32_t held = 0;
        const uint8_t* data = nullptr;
        uint64_t offset = 0, stride = 0;
        if (vertexCount > 0) {
            const quarra::SVertexStream* s = streams->findStream(quarra::EVA_POSITION);
            if (s != streams->getStreamsEnd() && s->Buffer && s->Buffer->Data && s->ValueType == quarra::EVVT_FLOAT &&
                s->ComponentCount >= 3) {
                data = static_cast<const uint8_t*>(s->Buffer->Data);
                offset = s->Offset;
                stride = s->Stride;
                const uint64_t size = s->Buffer->Size;
                // A position needs 12 bytes from its start, not a whole stride. With offset 0,
                // stride 32 and size 100, 88 / 32 + 1 gives 3 positions, the last ending at byte
                // 76. The test keeps the unsigned subtraction from wrapping, and stride 0, which
                // repeats one position, must not reach the division.
                if (offset + 12 <= size)
                    held = stride == 0 ? vertexCount
                                       : uint32_t(std::min<uint64_t>(vertexCount, (size - offset - 12) / stride + 1));
            }
            if (held < vertexCount) damaged = true;
        }
        vertices_.reserve(held);
        transformed_.reserve(held);
        for (uint32_t j = 0; j < held; ++j) {
            float p[3];
            // Copied bytewise because offset and stride need not leave the floats aligned.
            std::memcpy(p, data + offset + uint64_t(j) * stride, sizeof p);
            const vector3d v(p[0], p[1], p[2]);
            vertices_.push_back(v);
            transformed_.push_back(v);
            box_.addInternalPoint(v);
        }

        // Triangles of a triangle list, each index checked against the vertices read.
        const quarra::SPrimitiveDescription& primitives = buffer->PrimitiveStream;
        // Other primitive types keep their vertices and box but get no triangles, so
        // IntersectSegment reports no hit.
        if (primitives.PrimitiveType != quarra::EPT_TRIANGLES) continue;
        const uint32_t triangleCount = primitives.IndexCount / 3;
        if (triangleCount == 0) continue;
        const quarra::IBuffer* indices = primitives.IndexBuffer.get();
        const uint32_t indexSize = quarra::getIndexTypeSize(primitives.IndexType);
        if (!indices || !indices->Data || indexSize == 0) {
            damaged = true;
            continue;
        }
        const uint8_t* base = static_cast<const uint8_t*>(indices->Data);
        const uint64_t first = primitives.IndexOffset, size = indices->Size;
        // Whole triangles that fit behind the offset: 100 bytes, offset 40 and 16-bit indices give
        // 60 / 6 = 10. An offset past the end gives 0 instead of a wrapped difference.
        const uint64_t fit = first <= size ? (size - first) / (3 * uint64_t(indexSize)) : 0;
        const uint32_t readable = uint32_t(std::min<uint64_t>(triangleCount, fit));
        if (readable < triangleCount) damaged = true;
        triangles_.reserve(readable);
        for (uint32_t k = 0; k < readable; ++k) {
            Triangle t;
            bool inside = true;
            for (int c = 0; c < 3; ++c) {
                const uint8_t* at = base + first + (uint64_t(k) * 3 + uint64_t(c)) * indexSize;
                uint32_t index = 0;
                if (indexSize == 1) {
                    index = *at;
                } else if (indexSize == 2) {
                    uint16_t v;
                    std::memcpy(&v, at, 2);
                    index = v;
                } else {
                    std::memcpy(&index, at, 4);
                }
                t.index[c] = index;
                // Compared with held rather than vertexCount, since only the positions actually
                // read can be indexed.
                inside = inside && index < held;
            }
            if (inside)
                triangles_.push_back(t);
            else
                damaged = true;
        }
    }
    // Reported once after the loop, even when the damage was in a buffer that a later one
    // replaced.
    if (damaged)
        kzf::ReportError("CollisionMesh: mesh %s has positions or indices outside its buffers; those vertices and "
                         "triangles are left out\n",
                         what);
}

bool CollisionMesh::BuildFromNode(const quarra::ISceneNode* node) {
    // The cast yields null for a null node as well as for another node type, and both return
    // false.
    const auto* meshNode = dynamic_cast<const quarra::IMeshSceneNode*>(node);
    const quarra::RefPtr<quarra::IMesh> mesh = meshNode ? meshNode->getMesh() : nullptr;
    if (!mesh) return false;
    Build(mesh.get(), node->getName());
    return true;
}

void CollisionMesh::Transform(const quarra::matrix4& m) {
    // The elements in locals: the stores into transformed_ could otherwise alias them and
    // force a reload of all twelve for every vertex.
    const float* e = m.pointer();
    // Elements 3, 7, 11 and 15 are not read, so the matrix is applied as an affine one.
    const float m0 = e[0], m1 = e[1], m2 = e[2], m4 = e[4], m5 = e[5], m6 = e[6];
    const float m8 = e[8], m9 = e[9], m10 = e[10], m12 = e[12], m13 = e[13], m14 = e[14];
    quarra::box3d box;
    const vector3d* in = vertices_.data();
    vector3d* out = transformed_.data();
    const size_t count = vertices_.size();
    for (size_t i = 0; i < count; ++i) {
        const vector3d v = in[i];
        const vector3d w(m0 * v.X + m4 * v.Y + m8 * v.Z + m12, m1 * v.X + m5 * v.Y + m9 * v.Z + m13,
                         m2 * v.X + m6 * v.Y + m10 * v.Z + m14);
        out[i] = w;
        box.addInternalPoint(w);
    }
    box_ = box;
}

// k must be below the triangle count. On a miss none of the outputs is written.
bool CollisionMesh::IntersectTriangle(const vector3d& origin, const vector3d& delta, uint32_t k, float& outT,
                                      vector3d& outPoint, vector3d* outNormal) const {
    const Triangle& t = triangles_[k];
    const vector3d& v0 = transformed_[t.index[0]];
    const vector3d& v1 = transformed_[t.index[1]];
    const vector3d& v2 = transformed_[t.index[2]];
    if (!FrontHit(origin, delta, v0, v1, v2, outT)) return false;
    outPoint = origin + delta * outT;
    if (outNormal) {
        // Same edge order as in FrontHit, so the normal points to the side from which hits are
        // accepted.
        vector3d n = Cross(v1 - v0, v2 - v0);
        const float length = std::sqrt(Dot(n, n));
        if (length != 0.0f) n = n * (1.0f / length);
        *outNormal = n;
    }
    return true;
}

int CollisionMesh::IntersectSegment(const vector3d& start, const vector3d& end, float& outFraction,
                                    vector3d& outPoint, vector3d* outNormal) const {
    // Set before any return, so a miss leaves 1 here, while outPoint and outNormal keep the
    // caller's values.
    outFraction = 1.0f;
    if (triangles_.empty()) return 0;
    // Nothing of the mesh lies outside its box: a segment that misses the box misses the mesh.
    if (!box_.isPointInside(start) && !box_.isPointInside(end)) {
        float t0, t1;
        if (!quarra::clipSegmentToBox(box_, quarra::line3d(start, end), t0, t1)) return 0;
    }
    const vector3d delta = end - start;
    const vector3d* p = transformed_.data();
    float best = 1.0f;
    const Triangle* nearest = nullptr;
    for (const Triangle& t : triangles_) {
        float f;
        // FrontHit must come first, because f is unset until it succeeds. The strict comparisons
        // ignore hits at either end of the segment, and of two equal hits the earlier triangle
        // wins.
        if (FrontHit(start, delta, p[t.index[0]], p[t.index[1]], p[t.index[2]], f) && f > 0.0f && f < best) {
            best = f;
            nearest = &t;
        }
    }
    if (!nearest) return 0;
    outFraction = best;
    outPoint = start + delta * best;
    if (outNormal) {
        // The normal is worked out for the winning triangle alone, which keeps the square root out
        // of the loop.
        const vector3d& v0 = p[nearest->index[0]];
        vector3d n = Cross(p[nearest->index[1]] - v0, p[nearest->index[2]] - v0);
        const float length = std::sqrt(Dot(n, n));
        if (length != 0.0f) n = n * (1.0f / length);
        *outNormal = n;
    }
    return 1;
}
