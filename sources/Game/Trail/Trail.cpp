/*
 * Draws fading ribbons, such as tyre marks, from a point's recent positions. Init sizes the point
 * and vertex arrays and builds a hidden mesh node; AddPoint then pushes a point or moves the
 * newest one, writing vertex pairs into the byte array that the vertex buffer borrows. Update ages
 * the points, rewrites their alpha and sets how many indices are drawn, so the ribbon grows only
 * at the next Update. It also recounts the live points, and AddPoint uses that count to choose
 * between merging and pushing.
 */
#include "Game/Trail/Trail.h"

#include "Core/Application.h"
#include "Game/World/World.h"

#include "quarra/core/Log.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/EShaderParameterType.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

using quarra::vector3d;

// "Unlit Textured Blend".
constexpr uint32_t kTrailMaterial = 7;
constexpr const char* kTrailTexture = "./trail.tga";
// v of the left and the right vertex per texture band.
constexpr float kBands[3][2] = {{0.0f, 1.0f}, {0.5f, 0.75f}, {0.25f, 0.5f}};

void WriteFloats(uint8_t* at, const float* values, int count) {
    std::memcpy(at, values, sizeof(float) * size_t(count));
}

} // namespace

// The mesh goes first, while vertices_ still exists, because the vertex buffer keeps a pointer
// into that array.
Trail::~Trail() {
    ReleaseMesh();
}

const Trail::Point* Trail::GetPoint(int32_t index) const {
    return index >= 0 && size_t(index) < points_.size() ? &points_[size_t(index)] : nullptr;
}

const uint16_t* Trail::GetIndices() const {
    if (!buffer_ || !buffer_->PrimitiveStream.IndexBuffer) return nullptr;
    return static_cast<const uint16_t*>(buffer_->PrimitiveStream.IndexBuffer->Data);
}

quarra::ISceneNode* Trail::GetNode() const {
    return node_.get();
}

bool Trail::HasTexture() const {
    return textured_;
}

bool Trail::IsShown() const {
    return node_ && node_->isVisible();
}

bool Trail::Init(int32_t capacity, int32_t style, int32_t lifetime, float width, float minDistance) {
    // The index buffer holds 6(N - 1) 16-bit indices over 2N vertices, and the fade divides by
    // the lifetime: anything else would draw garbage or divide by zero.
    if (capacity < 2 || capacity > kMaxCapacity || lifetime <= 0 || style < 0 || style > 2) {
        quarra::printLogf(quarra::ELL_ERROR, "Trail: refused %d points, style %d, lifetime %d", int(capacity),
                          int(style), int(lifetime));
        return false;
    }
    lifetime_ = lifetime;
    width_ = width;
    style_ = style;
    minDistanceSq_ = minDistance * minDistance;
    activeCount_ = 0;
    drawnIndices_ = 0;
    lastPosition_ = vector3d();
    // The old buffer must let go of vertices_ before the assign below, which may reallocate the
    // array it points into.
    ReleaseMesh();
    points_.assign(size_t(capacity), Point());
    vertices_.assign(size_t(capacity) * 2 * kVertexSize, 0);
    // The result is not passed on: without a driver there is no node or buffer, yet points are
    // still kept and aged.
    BuildMesh(capacity);
    return true;
}

bool Trail::BuildMesh(int32_t capacity) {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return false;
    const uint32_t vertexCount = uint32_t(capacity) * 2;
    const uint32_t indexCount = 6 * uint32_t(capacity - 1);
    uint16_t* indices = new uint16_t[indexCount];
    // Each segment is two triangles that share the edge from k + 1 to k + 2 and wind the same way.
    // Capacity 3 gives 0 1 2, 3 2 1 and 2 3 4, 5 4 3. At the largest capacity the last k is 65532,
    // so k + 3 is 65535, the highest 16-bit value.
    for (uint32_t i = 0; i + 1 < uint32_t(capacity); ++i) {
        const uint16_t k = uint16_t(2 * i);
        const uint16_t segment[6] = {k, uint16_t(k + 1), uint16_t(k + 2), uint16_t(k + 3), uint16_t(k + 2),
                                     uint16_t(k + 1)};
        std::memcpy(indices + 6 * i, segment, sizeof segment);
    }
    quarra::RefPtr<quarra::IBuffer> indexBuffer = driver->createBuffer(
        quarra::EBT_INDEX, quarra::EBU_STATIC, indexCount * 2, reinterpret_cast<uint8_t*>(indices), true);
    // The true argument gives the array to the buffer; when no buffer was made, nothing took it
    // and it is freed here.
    if (!indexBuffer) {
        delete[] indices;
        return false;
    }
    quarra::RefPtr<quarra::IBuffer> vertexBuffer =
        driver->createBuffer(quarra::EBT_VERTEX, quarra::EBU_DYNAMIC, uint32_t(vertices_.size()), vertices_.data(), false);
    constexpr uint32_t mask = (1u << quarra::EVA_POSITION) | (1u << quarra::EVA_TEXCOORD0) | (1u << quarra::EVA_COLOR0);
    quarra::RefPtr<quarra::CVertexStreams> streams = quarra::CVertexStreams::allocate(mask);
    if (!vertexBuffer || !streams) return false;
    // Streams in attribute order: position, texture coordinate 0, colour 0.
    quarra::SVertexStream layout[3];
    layout[0].Buffer = vertexBuffer;
    layout[0].Offset = 0;
    layout[0].ValueType = quarra::EVVT_FLOAT;
    layout[0].ComponentCount = 3;
    layout[1].Buffer = vertexBuffer;
    layout[1].Offset = kTexCoordOffset;
    layout[1].ValueType = quarra::EVVT_FLOAT;
    layout[1].ComponentCount = 2;
    layout[2].Buffer = vertexBuffer;
    layout[2].Offset = kColourOffset;
    layout[2].ValueType = quarra::EVVT_UNSIGNED_BYTE;
    layout[2].ComponentCount = 4;
    for (quarra::SVertexStream& s : layout) s.Stride = kVertexSize;
    streams->setStreams(layout, mask, false);
    streams->VertexCount = vertexCount;
    streams->updateFlags(false);

    quarra::RefPtr<quarra::CMeshBuffer> buffer(new quarra::CMeshBuffer());
    buffer->VertexStreams = streams;
    quarra::SPrimitiveDescription& p = buffer->PrimitiveStream;
    p.IndexBuffer = indexBuffer;
    p.IndexCount = 0;
    p.FirstVertex = 0;
    p.EndVertex = vertexCount;
    p.IndexType = quarra::EIT_16BIT;
    p.PrimitiveType = quarra::EPT_TRIANGLES;
    buffer->RuntimeFilled = 1;

    quarra::RefPtr<quarra::CMaterial> material;
    if (quarra::CMaterialRendererManager* renderers = driver->getMaterialRendererManager())
        material = renderers->createBuiltInMaterial(kTrailMaterial);
    quarra::RefPtr<quarra::ITexture> texture;
    if (quarra::CTextureManager* textures = driver->getTextureManager()) texture = textures->getTexture(kTrailTexture);
    textured_ = false;
    if (material && texture) {
        const uint16_t parameter = material->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE);
        textured_ = material->setParameterTexture(parameter, 0, texture.get());
    }

    quarra::RefPtr<quarra::CMesh> mesh(new quarra::CMesh());
    mesh->addMeshBuffer(buffer.get(), material.get(), nullptr);
    // The ribbon moves over the whole city: the node is never culled, so its box is not kept.
    node_ = quarra::RefPtr<quarra::CMeshSceneNode>(new quarra::CMeshSceneNode(
        mesh.get(), -1, vector3d(), quarra::quaternion(), vector3d(1.0f, 1.0f, 1.0f)));
    node_->setName("TrailMesh");
    node_->setAutomaticCulling(0);
    node_->setVisible(false);
    if (World* world = World::GetIfMade())
        if (quarra::ISceneNode* root = world->GetRootNode()) root->addChild(node_.get());
    buffer_ = buffer;
    return true;
}

void Trail::ReleaseMesh() {
    if (node_) node_->remove();
    // The scene manager may hold the node in a kept render list a little longer: it then draws
    // nothing rather than read the trail's vertices after they are gone.
    if (buffer_) {
        buffer_->PrimitiveStream.IndexCount = 0;
        buffer_->VertexStreams->getStreams()[0].Buffer->setData(0, nullptr, false);
    }
    node_ = nullptr;
    buffer_ = nullptr;
}

// Takes a half-open byte range and passes on an inclusive end: the newest pair, 0 to 72, becomes 0
// to 71.
void Trail::MarkVertices(uint32_t firstByte, uint32_t endByte) {
    if (!buffer_ || firstByte >= endByte) return;
    quarra::IBuffer* vertices = buffer_->VertexStreams->getStreams()[0].Buffer.get();
    vertices->addDirtyRange(firstByte, endByte - 1);
    vertices->markDirty();
}

bool Trail::AddPoint(const vector3d& position, const vector3d& normal, bool force) {
    if (points_.empty()) return false;
    // Merging needs a second live point, as the newest pair takes its direction from point 1; with
    // fewer, every sample is pushed.
    if (activeCount_ > 1 && !force) {
        const float dx = position.X - lastPosition_.X;
        const float dy = position.Y - lastPosition_.Y;
        // lastPosition_ is the last pushed position and a merge does not move it, so small steps
        // add up until one passes the limit. With a minimum distance of 10, an offset of (6, 8)
        // gives 100 <= 100 and still merges.
        if (dx * dx + dy * dy <= minDistanceSq_) {
            points_[0] = Point{position, normal, lifetime_};
            RebuildPair(0);
            MarkVertices(0, 2 * kVertexSize);
            return false;
        }
    }
    Push(position, normal);
    return true;
}

// Shifts points and vertex pairs together, so that they stay lined up; the oldest falls off the
// end. Init's minimum of two points makes &points_[1] valid.
void Trail::Push(const vector3d& position, const vector3d& normal) {
    lastPosition_ = position;
    const size_t n = points_.size();
    static_assert(std::is_trivially_copyable_v<Point>);
    std::memmove(&points_[1], &points_[0], (n - 1) * sizeof(Point));
    std::memmove(vertices_.data() + 2 * kVertexSize, vertices_.data(), (n - 1) * 2 * kVertexSize);
    points_[0] = Point{position, normal, lifetime_};
    activeCount_ = std::min(activeCount_ + 1, int32_t(n));
    // A single point has no direction, so its pair is built only when a second one arrives. Pair 1
    // must come before pair 0, which reads pair 1's texture coordinate.
    if (activeCount_ == 2) RebuildPair(1);
    if (activeCount_ > 1) RebuildPair(0);
    MarkVertices(0, uint32_t(vertices_.size()));
}

void Trail::RebuildPair(int32_t k) {
    const Point& p = points_[size_t(k)];
    // Always from the newer point towards the older one.
    vector3d d = k == 0 ? points_[1].position - p.position : p.position - points_[size_t(k) - 1].position;
    // One square root and one division each (a push rebuilds a pair or two).
    const float length = std::sqrt(d.dotProduct(d));
    if (length > 0.0f) d = d * (1.0f / length);
    vector3d across = d.crossProduct(p.normal);
    // Across is scaled to half the width: a width of 25 puts each vertex 12.5 from the point. If
    // the points coincide or the direction is parallel to the normal, it stays zero and both
    // vertices fall on the point, with no division by zero.
    const float acrossLength = std::sqrt(across.dotProduct(across));
    if (acrossLength > 0.0f) across = across * (width_ * 0.5f / acrossLength);
    const vector3d left = p.position - across;
    const vector3d right = p.position + across;

    uint8_t* pair = vertices_.data() + size_t(k) * 2 * kVertexSize;
    // Worked out afresh from the older pair, so repeated merges do not pile up: an older u of 0.5
    // and a distance of 250 give 0.75 each time. Pair 1 of a new ribbon starts at 0.
    float u = 0.0f;
    if (k == 0 && activeCount_ > 1) {
        float olderU;
        std::memcpy(&olderU, pair + 2 * kVertexSize + kTexCoordOffset, sizeof olderU);
        // The texture runs along the ground with the distance travelled (from point 1).
        u = olderU + length / 1000.0f;
    }
    const vector3d corners[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        uint8_t* vertex = pair + size_t(side) * kVertexSize;
        const float xyz[3] = {corners[side].X, corners[side].Y, corners[side].Z};
        WriteFloats(vertex, xyz, 3);
        const uint8_t rgba[4] = {colour.R, colour.G, colour.B, colour.A};
        std::memcpy(vertex + kColourOffset, rgba, 4);
        const float uv[2] = {u, kBands[style_][side]};
        WriteFloats(vertex + kTexCoordOffset, uv, 2);
    }
}

void Trail::Update() {
    activeCount_ = 0;
    // A point that has run out ends the count, and the older ones behind it are neither aged nor
    // counted. Unused points have life 0, so they end it too.
    for (Point& p : points_) {
        p.life = std::max(0, p.life - 1);
        if (p.life < 1) break;
        ++activeCount_;
    }
    // Three live points give 12 indices, one gives 0 and none gives -6, so the value stays signed
    // until it is tested.
    const int32_t indexCount = 6 * activeCount_ - 6;
    drawnIndices_ = indexCount >= 1 ? uint32_t(indexCount) : 0;
    if (indexCount >= 1) {
        // int(alpha x life / lifetime) as a multiplication by the divider's reciprocal (a
        // division each took most of the fade's time): with 2^l the power of two at or above the
        // lifetime and s = max(64, 39 + l), m = ceil(2^s / lifetime) gives the exact quotient as
        // (x m) >> s for every x below 2^(s - l), and alpha x life stays below 2^39.
        const uint64_t a = colour.A, lifetime = uint64_t(lifetime_);
        const int shift = std::max(64, 39 + int(std::bit_width(lifetime - 1)));
        // For alpha 255, lifetime 600 and life 300, the bit width of 599 is 10, the shift 64, x
        // 76500 and the result 127, which is 127.5 cut down. Lifetime 1 is kept apart because its
        // multiplier, 2^64, does not fit in 64 bits.
        const uint64_t m = lifetime == 1 ? 0 : uint64_t(((static_cast<unsigned __int128>(1) << shift) - 1) / lifetime + 1);
        const int rest = shift - 64;
        for (int32_t k = 0; k < activeCount_; ++k) {
            const uint64_t x = a * uint64_t(points_[size_t(k)].life);
            const uint64_t q = lifetime == 1 ? x : uint64_t((static_cast<unsigned __int128>(x) * m) >> 64) >> rest;
            const uint8_t alpha = uint8_t(q);
            uint8_t* pair = vertices_.data() + size_t(k) * 2 * kVertexSize;
            pair[kColourOffset + 3] = alpha;
            pair[kVertexSize + kColourOffset + 3] = alpha;
        }
        // From the first alpha byte to the end of the last live pair; pairs behind the cut keep
        // their old bytes, which no drawn index reaches.
        MarkVertices(kColourOffset + 3, uint32_t(activeCount_) * 2 * kVertexSize);
    }
    if (buffer_) buffer_->PrimitiveStream.IndexCount = drawnIndices_;
    if (node_) node_->setVisible(drawnIndices_ >= 1 && textured_);
}

bool TrailPool::Init(int32_t pointCount, int32_t style, int32_t lifetime, float width, float minDistance) {
    bool all = true;
    bool untextured = false;
    for (int32_t i = 0; i < kTrailCount; ++i) {
        inUse_[i] = false;
        // Init stands before the && so that it runs for every trail, even after one has refused.
        all = trails_[i].Init(pointCount, style, lifetime, width, minDistance) && all;
        untextured = untextured || (trails_[i].GetNode() && !trails_[i].HasTexture());
    }
    // One line for the four trails: they all ask for the same file.
    if (untextured) quarra::printLogf(quarra::ELL_WARNING, "Trail: no texture %s; tyre marks are not shown", kTrailTexture);
    return all;
}

Trail* TrailPool::Acquire() {
    for (int32_t i = 0; i < kTrailCount; ++i) {
        // A released trail is passed over until its newest point has run out, so null can come
        // back while no trail is in use. With a lifetime of 600 that takes 600 updates after its
        // last sample.
        if (inUse_[i] || !trails_[i].HasFaded()) continue;
        inUse_[i] = true;
        return &trails_[i];
    }
    return nullptr;
}

void TrailPool::Release(Trail* trail) {
    for (int32_t i = 0; i < kTrailCount; ++i)
        if (&trails_[i] == trail) inUse_[i] = false;
}

void TrailPool::UpdateAll() {
    // Trails that are not lent are updated as well; otherwise a released one would never fade and
    // Acquire would keep passing it over.
    for (Trail& t : trails_) t.Update();
}

void TrailPool::SetWidthAll(float width) {
    // Only pairs built from now on take the new width; those already written keep theirs.
    for (Trail& t : trails_) t.SetWidth(width);
}
