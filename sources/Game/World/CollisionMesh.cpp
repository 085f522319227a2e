#include "Game/World/CollisionMesh.h"

#include "kzf/console/Console.h"
#include "quarra/core/Intersection.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/video/EVertexAttribute.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using quarra::vector3d;

namespace {

inline vector3d Cross(const vector3d& a, const vector3d& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

inline float Dot(const vector3d& a, const vector3d& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

} // namespace

void CollisionMesh::Build(const quarra::IMesh* mesh, const char* name) {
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
            std::memcpy(p, data + offset + uint64_t(j) * stride, sizeof p);
            const vector3d v(p[0], p[1], p[2]);
            vertices_.push_back(v);
            transformed_.push_back(v);
            box_.addInternalPoint(v);
        }

        // Triangles of a triangle list, each index checked against the vertices read.
        const quarra::SPrimitiveDescription& primitives = buffer->PrimitiveStream;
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
                inside = inside && index < held;
            }
            if (inside)
                triangles_.push_back(t);
            else
                damaged = true;
        }
    }
    if (damaged)
        kzf::ReportError("CollisionMesh: mesh %s has positions or indices outside its buffers; those vertices and "
                         "triangles are left out\n",
                         what);
}

void CollisionMesh::Transform(const quarra::matrix4& m) {
    box_.makeEmpty();
    const float* e = m.pointer();
    for (size_t i = 0; i < vertices_.size(); ++i) {
        const vector3d& v = vertices_[i];
        const vector3d w(e[0] * v.X + e[4] * v.Y + e[8] * v.Z + e[12], e[1] * v.X + e[5] * v.Y + e[9] * v.Z + e[13],
                         e[2] * v.X + e[6] * v.Y + e[10] * v.Z + e[14]);
        transformed_[i] = w;
        box_.addInternalPoint(w);
    }
}

bool CollisionMesh::IntersectTriangle(const vector3d& origin, const vector3d& delta, uint32_t k, float& outT,
                                      vector3d& outPoint, vector3d* outNormal) const {
    const Triangle& t = triangles_[k];
    const vector3d& v0 = transformed_[t.index[0]];
    const vector3d e1 = transformed_[t.index[1]] - v0, e2 = transformed_[t.index[2]] - v0;
    const vector3d p = Cross(delta, e2);
    const float det = Dot(e1, p);
    if (!(det > 0.000001f)) return false;
    const vector3d s = origin - v0;
    const float u = Dot(s, p);
    if (u < 0.0f || u > det) return false;
    const vector3d q = Cross(s, e1);
    const float v = Dot(delta, q);
    if (v < 0.0f || u + v > det) return false;
    outT = Dot(e2, q) / det;
    outPoint = origin + delta * outT;
    if (outNormal) {
        vector3d n = Cross(e1, e2);
        const float length = std::sqrt(Dot(n, n));
        if (length != 0.0f) n = n * (1.0f / length);
        *outNormal = n;
    }
    return true;
}

int CollisionMesh::IntersectSegment(const vector3d& start, const vector3d& end, float& outFraction,
                                    vector3d& outPoint, vector3d* outNormal) const {
    outFraction = 1.0f;
    if (triangles_.empty()) return 0;
    // Nothing of the mesh lies outside its box: a segment that misses the box misses the mesh.
    if (!box_.isPointInside(start) && !box_.isPointInside(end)) {
        float t0, t1;
        if (!quarra::clipSegmentToBox(box_, quarra::line3d(start, end), t0, t1)) return 0;
    }
    const vector3d delta = end - start;
    int hit = 0;
    uint32_t nearest = 0;
    for (uint32_t k = 0; k < triangles_.size(); ++k) {
        float f;
        vector3d point;
        if (!IntersectTriangle(start, delta, k, f, point, nullptr)) continue;
        if (f > 0.0f && f < outFraction) {
            outFraction = f;
            outPoint = point;
            nearest = k;
            hit = 1;
        }
    }
    if (hit && outNormal) {
        float f;
        vector3d point;
        IntersectTriangle(start, delta, nearest, f, point, outNormal);
    }
    return hit;
}
