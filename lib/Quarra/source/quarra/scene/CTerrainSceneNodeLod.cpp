// The terrain's per-frame work: the level of every patch, the crack-free index list and the
// draw.
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CTerrainSceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ISceneNodeRegistrar.h"
#include "quarra/scene/ViewFrustum.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>

namespace quarra {

namespace {

// Factor from the radians std::atan2 returns to the degrees that foldDegrees and the camera turn
// threshold work in.
constexpr double kRadiansToDegrees = 57.29577951308232;

// Folds an angle in degrees into [0, 360) the way the level choice compares them.
float foldDegrees(float angle) {
    if (angle < 0) angle += 360.0f;
    // Tested after the addition rather than as its alternative: a tiny negative such as -0.000001
    // rounds to exactly 360.0f once 360 is added and must still fold to 0. One step each way
    // covers the inputs used here, which lie between -180 and 180.
    if (angle >= 360.0f) angle -= 360.0f;
    return angle;
}

// x with its low `bits` bits cleared.
uint32_t clearLowBits(uint32_t x, int32_t bits) {
    // The two guards keep the shift below 32, since shifting a 32-bit value by its full width is
    // undefined. With x = 13 and bits = 2 the result is 12.
    if (bits <= 0) return x;
    if (bits >= 32) return 0;
    return x & ~((1u << bits) - 1u);
}

} // namespace

// Fills one squared distance per level, so selectPatchLods can compare without a square root. The
// factor k runs 1, 2, 4, 5, 7 for n = 0 to 4; with PatchSize 17 and a scale of 1 the first three
// entries are 289, 1156 and 4624.
void CTerrainSceneNode::computeLodDistances() {
    LodDistances.clear();
    if (MaxLod <= 0) return;
    LodDistances.reserve(size_t(MaxLod));
    const float base = float(PatchSize * PatchSize) * TerrainScale.X * TerrainScale.Z;
    for (int32_t n = 0; n < MaxLod; ++n) {
        const int64_t k = int64_t(n) + n / 2 + 1;
        LodDistances.push_back(double(base) * double(k * k));
    }
}

// The order matters: buildIndices reads the levels that selectPatchLods has just set, both a
// patch's own and its neighbours'. The force flag is cleared only after both have run.
int32_t CTerrainSceneNode::onRegisterSceneNode(intptr_t) {
    if (!SceneManager || !SceneManager->getActiveCamera()) return 1;
    selectPatchLods();
    buildIndices();
    ForceRecalculation = false;
    return 1;
}

void CTerrainSceneNode::selectPatchLods() {
    ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    if (!camera) return;
    // Registration comes before the unmoved-camera test below, so the node is still queued for
    // drawing in frames that keep their old levels.
    if (ISceneNodeRegistrar* target = SceneManager->getRegistrationTarget()) {
        RefPtr<CMaterial> material = Mesh ? Mesh->getMaterial(0) : nullptr;
        target->registerNodeForRendering(this, 0, material.get(), 1, ESNRP_AUTOMATIC, nullptr, 2147483647);
    }

    const vector3d p = camera->getAbsolutePosition();
    const vector3d d = camera->getTarget() - p;
    const double dx = d.X, dy = d.Y, dz = d.Z;
    const float yaw = foldDegrees(float(std::atan2(dx, dz) * kRadiansToDegrees));
    // Measures the angle from the +Y axis and subtracts 90: a level view gives 0, straight down
    // gives 90, and straight up gives -90, which folds to 270.
    const float pitch = foldDegrees(float(std::atan2(std::sqrt(dx * dx + dz * dz), dy) * kRadiansToDegrees - 90.0));
    const float fov = camera->getFOV();

    // The angles are compared without wrapping, so a yaw going from 359.9 to 0.1 counts as a large
    // turn and merely triggers a recalculation.
    if (!ForceRecalculation && std::fabs(pitch - LastCameraRotation.X) < kCameraTurnThreshold &&
        std::fabs(yaw - LastCameraRotation.Y) < kCameraTurnThreshold &&
        std::fabs(p.X - LastCameraPosition.X) < kCameraMoveThreshold &&
        std::fabs(p.Y - LastCameraPosition.Y) < kCameraMoveThreshold &&
        std::fabs(p.Z - LastCameraPosition.Z) < kCameraMoveThreshold &&
        std::fabs(fov - LastCameraFov) < kCameraFovThreshold)
        return;

    // Stored only when the levels are recalculated, so a slow drift adds up against the last used
    // camera until it passes a threshold.
    LastCameraPosition = p;
    LastCameraRotation = vector3d(pitch, yaw, 0);
    LastCameraFov = fov;

    if (!Patches) return;
    const box3d& view = camera->getViewFrustum().boundingBox;
    // Taking the smaller count keeps the index below inside LodDistances even if MaxLod and the
    // table disagree.
    const int32_t levels = std::min<int32_t>(MaxLod, int32_t(LodDistances.size()));
    for (int32_t i = 0; i < PatchCount * PatchCount; ++i) {
        STerrainPatch& patch = Patches[i];
        if (!view.intersectsWithBox(patch.BoundingBox)) {
            // -1 marks a patch outside the view: writePatchIndices skips it, and since it is below
            // any real level, neighbours do not snap their edges to it.
            patch.CurrentLod = -1;
            continue;
        }
        const float s = (p - patch.Center).getLengthSQ();
        // Searches from the coarsest level down and falls back to 0. With thresholds 289, 1156 and
        // 4624, a squared distance of 2000 fails at level 2 and stops at level 1.
        for (int32_t n = levels - 1; n >= 0; --n) {
            patch.CurrentLod = n;
            if (double(s) >= LodDistances[size_t(n)]) break;
            patch.CurrentLod = 0;
        }
    }
}

// Turns a position inside a patch into an index in the whole grid. Patches advance by PatchQuads,
// not PatchSize, so x = PatchQuads in one column and x = 0 in the next name the same vertex.
uint32_t CTerrainSceneNode::getPatchVertexIndex(int32_t patchColumn, int32_t patchRow, int32_t patchIndex, uint32_t x,
                                                uint32_t z) const {
    const STerrainPatch& patch = Patches[patchIndex];
    const uint32_t quads = uint32_t(PatchQuads);
    // On an edge shared with a coarser patch only that patch's vertices may be used.
    const STerrainPatch* n = z == 0 ? patch.Top : z == quads ? patch.Bottom : nullptr;
    // Next to a level 2 patch, a level 0 patch's edge positions 4 to 7 all become 4. Some
    // triangles along the edge collapse, but both sides then use the same vertices and no gap
    // opens.
    if (n && patch.CurrentLod < n->CurrentLod) x = clearLowBits(x, n->CurrentLod);
    n = x == 0 ? patch.Left : x == quads ? patch.Right : nullptr;
    if (n && patch.CurrentLod < n->CurrentLod) z = clearLowBits(z, n->CurrentLod);
    if (z >= uint32_t(PatchSize)) z = quads;
    if (x >= uint32_t(PatchSize)) x = quads;
    return (uint32_t(patchRow) * quads + z) * uint32_t(GridSize) + (uint32_t(patchColumn) * quads + x);
}

namespace {

// Writes the two triangles of each quad between two rows of vertex indices.
template <class T>
T* writeQuadRow(T* out, const uint32_t* upper, const uint32_t* lower, uint32_t quads) {
    for (uint32_t k = 0; k < quads; ++k) {
        const T i11 = T(upper[k]), i21 = T(upper[k + 1]), i12 = T(lower[k]), i22 = T(lower[k + 1]);
        // Both triangles share the diagonal from i11 to i22 and run in the same direction;
        // changing the order of one would turn it to face the other way.
        out[0] = i12;
        out[1] = i11;
        out[2] = i22;
        out[3] = i22;
        out[4] = i11;
        out[5] = i21;
        out += 6;
    }
    return out;
}

} // namespace

// Appends the triangles of the visible patches. The capacity counts indices of type T, not bytes,
// and the caller must have reset IndicesToRender and sized RowScratch, whose halves hold the two
// vertex rows in work.
template <class T>
void CTerrainSceneNode::writePatchIndices(uint8_t* storage, uint64_t capacity) {
    T* const begin = reinterpret_cast<T*>(storage);
    T* out = begin;
    const uint32_t quads = uint32_t(PatchQuads);
    const uint32_t gridSize = uint32_t(GridSize);
    uint32_t* upper = RowScratch.data();
    uint32_t* lower = upper + RowScratch.size() / 2;
    for (int32_t pr = 0; pr < PatchCount; ++pr)
        for (int32_t pc = 0; pc < PatchCount; ++pc) {
            const int32_t index = pr * PatchCount + pc;
            const int32_t lod = Patches[index].CurrentLod;
            if (lod < 0) continue;
            const uint32_t step = lod >= 30 ? (1u << 30) : (1u << lod);
            // Quads per row: the last one reaches past the patch when the step does not
            // divide it (its far vertices are clamped to the edge).
            const uint32_t perRow = uint32_t((uint64_t(quads) + step - 1) / step);
            // Checks a whole patch at once, so the loops below need no bounds test. A patch that
            // does not fit ends the list, and the patches before it stay complete and counted.
            if (uint64_t(out - begin) + uint64_t(perRow) * perRow * 6 > capacity) return;
            for (uint32_t k = 0; k <= perRow; ++k) upper[k] = getPatchVertexIndex(pc, pr, index, k * step, 0);
            for (uint32_t m = 0; m < perRow; ++m) {
                const uint32_t z = (m + 1) * step;
                if (z < quads) {
                    // Inside the patch only the two ends of a row can be snapped or clamped; the
                    // vertices between are plain grid vertices.
                    const uint32_t first = (uint32_t(pr) * quads + z) * gridSize + uint32_t(pc) * quads;
                    lower[0] = getPatchVertexIndex(pc, pr, index, 0, z);
                    for (uint32_t k = 1; k < perRow; ++k) lower[k] = first + k * step;
                    lower[perRow] = getPatchVertexIndex(pc, pr, index, perRow * step, z);
                } else {
                    for (uint32_t k = 0; k <= perRow; ++k) lower[k] = getPatchVertexIndex(pc, pr, index, k * step, z);
                }
                out = writeQuadRow(out, upper, lower, perRow);
                // The lower row just written is the upper row of the next strip, so each inner row
                // is computed once.
                std::swap(upper, lower);
            }
            IndicesToRender += int32_t(perRow * perRow * 6);
        }
}

void CTerrainSceneNode::buildIndices() {
    if (!RenderBuffer) return;
    SPrimitiveDescription& primitives = RenderBuffer->PrimitiveStream;
    const uint16_t type = primitives.IndexType;
    IBuffer* buffer = primitives.IndexBuffer.get();
    if ((type != EIT_16BIT && type != EIT_32BIT) || !buffer || !Patches) return;
    if (RowScratch.size() < 2 * size_t(PatchSize + 2)) return;
    const uint32_t offset = primitives.IndexOffset;
    auto* storage = static_cast<uint8_t*>(buffer->mapRange(EBA_WRITE_ONLY, offset, buffer->Size));
    if (!storage) return;
    IndicesToRender = 0;
    // The test keeps the unsigned subtraction from wrapping when the offset lies beyond the
    // buffer's end; the capacity is then 0 and no patch is written.
    const uint64_t bytes = buffer->Size > offset ? buffer->Size - offset : 0;
    if (type == EIT_16BIT)
        writePatchIndices<uint16_t>(storage, bytes / 2);
    else
        writePatchIndices<uint32_t>(storage, bytes / 4);
    primitives.IndexCount = uint32_t(IndicesToRender);
    buffer->unmap();
}

void CTerrainSceneNode::render(uint32_t data) {
    if (!isTrulyVisible() || !SceneManager || !SceneManager->getActiveCamera() || !Mesh ||
        Mesh->getMeshBufferCount() == 0)
        return;
    IVideoDriver* driver = SceneManager->getVideoDriver();
    if (!driver) return;
    // The world matrix is identity because the terrain is handled in world space, as the level
    // choice also does when it measures patch centres against the camera's absolute position.
    driver->setTransform(ETS_WORLD, matrix4());
    if (data == 0) return;
    RefPtr<CMaterial> material = Mesh->getMaterial(0);
    RefPtr<CMaterialVertexAttributeMap> map = Mesh->getMaterialVertexAttributeMap(0);
    driver->setMaterial(material.get(), material ? material->getTechnique() : uint8_t(255), map.get());
    driver->drawPrimitives(RenderBuffer->VertexStreams.get(), RenderBuffer->PrimitiveStream, RenderBuffer->AttachedObject);
}

} // namespace quarra
