/*
 * Builds a square terrain grid from the brightness of an image and keeps it twice: an unscaled
 * local copy in Mesh and a scaled, moved and rotated copy in RenderBuffer. Each transformation
 * starts again from the local copy, so repeated changes do not pile up in the vertices. The grid
 * is divided into patches with bounds and neighbour links, which are recomputed after every
 * transformation. Loading checks the image and allocates storage before it changes the terrain,
 * then fills, smooths, computes normals and transforms, in that order. Position, rotation, scale
 * and texture scales set before a load are kept and applied by it.
 */
#include "quarra/scene/CTerrainSceneNode.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Log.h"
#include "quarra/core/Timer.h"
#include "quarra/io/CAttributes.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SVertexStreamMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CTerrainSceneNode";
constexpr uint32_t kTexCoord0Bit = 1u << EVA_TEXCOORD0;
constexpr uint32_t kTexCoord1Bit = 1u << EVA_TEXCOORD1;
constexpr uint32_t kTexCoordBits = 0x1FFFEu;
constexpr float kScaleEpsilon = 0.000001f;

// A failed allocation comes back as null, which loadHeightmapWith tests before it uses the buffer.
// Only the layout is set up here; the storage follows once the grid size is known.
RefPtr<CMeshBuffer> makeBuffer(uint32_t mask) {
    RefPtr<CMeshBuffer> buffer(new (0, 0, kSourceTag, __LINE__) CMeshBuffer());
    if (!buffer) return buffer;
    buffer->VertexStreams = CVertexStreams::allocate(mask);
    buffer->PrimitiveStream.IndexType = EIT_NONE;
    buffer->PrimitiveStream.PrimitiveType = EPT_TRIANGLES;
    return buffer;
}

// The stream of an attribute, or null when the layout has none.
const SVertexStream* streamOf(const CMeshBuffer* buffer, uint32_t attribute) {
    const CVertexStreams* streams = buffer ? buffer->VertexStreams.get() : nullptr;
    // The end pointer that findStream gives for a missing attribute is turned into null, so
    // callers need only one test.
    if (!streams || !(streams->AttributeMask & (1u << attribute))) return nullptr;
    const SVertexStream* s = streams->findStream(attribute);
    return s == streams->getStreamsEnd() ? nullptr : s;
}

// The first texture-coordinate stream, and the second one among those after it.
const SVertexStream* firstTextureStream(const CMeshBuffer* buffer) {
    const CVertexStreams* streams = buffer ? buffer->VertexStreams.get() : nullptr;
    if (!streams) return nullptr;
    for (const SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s)
        if (s->Attribute >= EVA_TEXCOORD0 && s->Attribute <= EVA_TEXCOORD15) return s;
    return nullptr;
}

// The inverse of the quaternion's rotation, applied to v.
vector3d rotateInverse(const quaternion& q, const vector3d& v) {
    // The three rows form the transpose of the usual rotation matrix, which is its inverse as long
    // as the quaternion has unit length. For a quarter turn about Y (y = w = 0.7071) the first row
    // is (0, 0, -1) and the third (1, 0, 0), so (10, 0, 0) becomes (0, 0, 10).
    const float x = q.X, y = q.Y, z = q.Z, w = q.W;
    const vector3d r0(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w);
    const vector3d r1(2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w);
    const vector3d r2(2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y);
    return vector3d(r0.dotProduct(v), r1.dotProduct(v), r2.dotProduct(v));
}

// A zeroed block of bytes with the source tag, or null.
uint8_t* allocateBytes(uint64_t bytes, int line) {
    // Zero bytes also give null, so a caller has to check the size before it takes null for a
    // failed allocation.
    if (bytes == 0) return nullptr;
    return new (0, 0, kSourceTag, line) uint8_t[size_t(bytes)]();
}

} // namespace

CTerrainSceneNode::CTerrainSceneNode(IFileSystem* fileSystem, int32_t id, uint32_t vertexAttributeMask, int32_t maxLod,
                                     int32_t patchSize, const vector3d& position, const quaternion& rotation,
                                     const vector3d& scale)
    : ISceneNode(id, position, rotation, scale),
      TerrainPosition(position),
      TerrainRotation(rotation),
      TerrainScale(scale),
      PatchSize(patchSize),
      PatchQuads(patchSize - 1),
      MaxLod(maxLod),
      FileSystem(fileSystem) {
    uint32_t mask = vertexAttributeMask | (1u << EVA_POSITION);
    // The second texture coordinate set is looked for after the first texture stream.
    if ((mask & kTexCoord1Bit) && !(mask & kTexCoord0Bit)) mask |= kTexCoord0Bit;
    Mesh = RefPtr<CMesh>(new (0, 0, kSourceTag, __LINE__) CMesh());
    // Both buffers must be built from the same mask, because the loader copies the local vertex
    // block over the render block byte for byte.
    RefPtr<CMeshBuffer> local = makeBuffer(mask);
    if (Mesh) Mesh->addMeshBuffer(local.get(), nullptr, nullptr);
    RenderBuffer = makeBuffer(mask);
}

CTerrainSceneNode::~CTerrainSceneNode() {
    // The patches are a plain array owned by the node. The Top, Bottom, Left and Right links point
    // into the same array and own nothing.
    delete[] Patches;
    Patches = nullptr;
}

// --- loading ---------------------------------------------------------------------------------

bool CTerrainSceneNode::loadHeightmap(IReadFile* file, color vertexColour, int32_t smoothingPasses) {
    if (!file) return false;
    return loadHeightmapWith(SceneManager ? SceneManager->getVideoDriver() : nullptr, file, vertexColour,
                             smoothingPasses);
}

bool CTerrainSceneNode::loadHeightmapWith(IVideoDriver* driver, IReadFile* file, color vertexColour,
                                          int32_t smoothingPasses) {
    if (!file) return false;
    const uint32_t start = Timer::getRealTime();
    // Without a driver there is no texture manager and hence no image, so the return below also
    // guarantees a driver for the createBuffer calls further down.
    CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    RefPtr<CImage> image = textures ? textures->createImageFromReadFile(file) : nullptr;
    if (!image) {
        printLog("Unable to load heightmap.", ELL_INFORMATION);
        return false;
    }
    CMeshBuffer* local = Mesh ? Mesh->getMeshBuffer(0).get() : nullptr;
    if (!local || !local->VertexStreams || !RenderBuffer || !RenderBuffer->VertexStreams) return false;

    // Everything that can refuse the image is decided before the terrain changes.
    const char* fileName = file->getFileName() ? file->getFileName() : "";
    const uint64_t width = image->getWidth();
    if (width < 2) {
        printLogf(ELL_WARNING, "Unable to load heightmap %s: a width of %llu gives no grid; the terrain stays",
                  fileName, static_cast<unsigned long long>(width));
        return false;
    }
    // PatchQuads is the divisor of the patch count below, so a patch size of 1 or less has to be
    // refused before that.
    if (PatchQuads < 1) {
        printLogf(ELL_WARNING, "Unable to load heightmap %s: a patch size of %d gives no patches; the terrain stays",
                  fileName, PatchSize);
        return false;
    }
    // The cap is the power of two that gives the quads along a patch side: size 9 has 8 = 2^3
    // quads and allows at most 3, size 129 has 128 = 2^7 and allows 7. Other sizes keep the given
    // value. The result is stored in MaxLod, so a later load can lower it further but never raise
    // it.
    int32_t maxLod = MaxLod;
    switch (PatchSize) {
    case 9: maxLod = std::min(maxLod, 3); break;
    case 17: maxLod = std::min(maxLod, 4); break;
    case 33: maxLod = std::min(maxLod, 5); break;
    case 65: maxLod = std::min(maxLod, 6); break;
    case 129: maxLod = std::min(maxLod, 7); break;
    default: break;
    }
    const uint64_t vertexCount = width * width;
    // The division rounds down, so patches cover only whole multiples of PatchQuads. With 16
    // quads, a width of 257 gives 256 / 16 = 16 patches per side; a width of 256 gives 15, and the
    // vertices past row and column 240 belong to no patch.
    const uint64_t patchCount = (width - 1) / uint64_t(PatchQuads);
    // A width of 255 gives 65025 vertices and 16-bit indices; a width of 256 gives 65536 and needs
    // 32-bit ones.
    const uint8_t indexType = vertexCount < 65535 ? EIT_16BIT : EIT_32BIT;
    const uint64_t indexSize = indexType == EIT_16BIT ? 2 : 4;
    // Six indices per quad with every patch at full detail. Width 257 with 16 quads per patch side
    // gives 16 * 16 * 16 * 16 * 6 = 393216 indices, or 1572864 bytes at four bytes each.
    const uint64_t indexCount = patchCount * patchCount * uint64_t(PatchQuads) * uint64_t(PatchQuads) * 6;
    // Both copies share the layout; a layout without buffers yet is measured on a new one.
    uint32_t stride = 0;
    if (const SVertexStream* s = streamOf(local, EVA_POSITION); s && s->Buffer) {
        stride = s->Stride;
    } else {
        RefPtr<CVertexStreams> probe = CVertexStreams::allocate(local->VertexStreams->AttributeMask);
        RefPtr<IBuffer> none = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
        if (probe && none) stride = probe->setInterleavedStreams(none.get(), 0xFFFFFFFFu, false, false);
    }
    const uint64_t vertexBytes = vertexCount * stride;
    const uint64_t indexBytes = indexCount * indexSize;
    // Sizes are worked out in 64 bits so that they can be tested before they are narrowed to the
    // 32-bit values the buffers take. The patch total has to fit a signed 32-bit number because
    // patches are indexed with int32_t arithmetic.
    if (stride == 0 || vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu ||
        patchCount * patchCount > 0x7FFFFFFFu) {
        printLogf(ELL_WARNING,
                  "Unable to load heightmap %s: a grid of %llu x %llu vertices does not fit 32-bit vertex and index "
                  "storage; the terrain stays",
                  fileName, static_cast<unsigned long long>(width), static_cast<unsigned long long>(width));
        return false;
    }

    // New storage first, so that a failed allocation leaves the old terrain whole.
    uint8_t* localBlock = allocateBytes(vertexBytes, __LINE__);
    uint8_t* renderBlock = allocateBytes(vertexBytes, __LINE__);
    uint8_t* indexBlock = allocateBytes(indexBytes, __LINE__);
    STerrainPatch* patches = patchCount ? new (0, 0, kSourceTag, __LINE__) STerrainPatch[size_t(patchCount * patchCount)]
                                        : nullptr;
    // A grid narrower than one patch has no patches and no indices, so null is a valid result for
    // those two blocks and counts as a failure only when a size was asked for.
    if (!localBlock || !renderBlock || (indexBytes && !indexBlock) || (patchCount && !patches)) {
        delete[] localBlock;
        delete[] renderBlock;
        delete[] indexBlock;
        delete[] patches;
        printLogf(ELL_ERROR, "Unable to load heightmap %s: out of memory for %llu x %llu vertices", fileName,
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(width));
        return false;
    }

    HeightmapName.assign(fileName);
    // GridSize has to be set before smoothHeights, computeNormals and the transformation run,
    // since they take the grid's dimensions from it.
    GridSize = int32_t(width);
    MaxLod = maxLod;

    // Vertex storage of both copies.
    for (CMeshBuffer* buffer : {local, RenderBuffer.get()}) {
        CVertexStreams* streams = buffer->VertexStreams.get();
        const SVertexStream* position = streamOf(buffer, EVA_POSITION);
        if (!position || !position->Buffer) {
            // One buffer serves all attributes of the interleaved layout, so storage set through
            // the position stream below holds whole vertices. On a later load the existing buffer
            // is kept and only its contents are replaced.
            RefPtr<IBuffer> vertices = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
            if (vertices) streams->setInterleavedStreams(vertices.get(), 0xFFFFFFFFu, false, false);
        }
        if (const SVertexStream* p = streamOf(buffer, EVA_POSITION); p && p->Buffer)
            p->Buffer->setData(uint32_t(vertexBytes), buffer == local ? localBlock : renderBlock, true);
        streams->VertexCount = uint32_t(vertexCount);
    }
    // Only the render copy gets an index buffer; the local mesh just holds the source vertices.
    SPrimitiveDescription& primitives = RenderBuffer->PrimitiveStream;
    if (!primitives.IndexBuffer) {
        primitives.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT, 0, nullptr, true);
        primitives.IndexOffset = 0;
        primitives.IndexCount = 0;
        primitives.FirstVertex = 0;
        primitives.EndVertex = 0;
        primitives.IndexType = EIT_16BIT;
        primitives.PrimitiveType = EPT_TRIANGLES;
    }

    // The local grid: row r along x, column c along z; row 0 reads the image's last column.
    {
        // The mappings live in a scope of their own, so they are gone before smoothHeights and
        // computeNormals map the same buffer again. An attribute missing from the layout leaves
        // its mapping unset, and the loop skips it.
        SVertexStreamMapping positions, texCoords0, texCoords1, normals, colours;
        if (const SVertexStream* s = streamOf(local, EVA_POSITION)) positions.map(*s, EBA_READ_WRITE);
        if (const SVertexStream* s = streamOf(local, EVA_TEXCOORD0)) texCoords0.map(*s, EBA_READ_WRITE);
        if (const SVertexStream* s = streamOf(local, EVA_TEXCOORD1)) texCoords1.map(*s, EBA_READ_WRITE);
        if (const SVertexStream* s = streamOf(local, EVA_NORMAL)) normals.map(*s, EBA_READ_WRITE);
        if (const SVertexStream* s = streamOf(local, EVA_COLOR0)) colours.map(*s, EBA_READ_WRITE);
        const uint32_t n = uint32_t(width);
        const float d = 1.0f / float(n - 1);
        float rd = 0;
        for (uint32_t r = 0; r < n; ++r) {
            float cd = 0;
            for (uint32_t c = 0; c < n; ++c) {
                const uint32_t i = r * n + c;
                const color pixel = image->getPixel(n - 1 - r, c);
                // The weights add up to 1, so heights run from 0 to 255 before scaling. A pixel of
                // (100, 50, 200) gives 30 + 29.5 + 22 = 81.5.
                const float h = 0.3f * float(pixel.R) + 0.59f * float(pixel.G) + 0.11f * float(pixel.B);
                if (positions) positions.set(i, vector3d(float(r), h, float(c)));
                // Row 0 was read from the image's last column, so its first coordinate starts at 1
                // and falls to 0 along the rows. A texture laid out like the heightmap therefore
                // lines up with it.
                if (texCoords0) texCoords0.set(i, vector2d(1 - rd, cd));
                if (texCoords1) texCoords1.set(i, vector2d(1 - rd, cd));
                if (normals) normals.set(i, vector3d(0, 1, 0));
                if (colours) colours.set(i, vertexColour);
                cd += d;
            }
            rd += d;
        }
    }
    // The order matters: normals are taken from the smoothed heights, and the render copy below
    // takes over the finished block with both.
    smoothHeights(smoothingPasses);
    computeNormals();

    // The render copy: the local block, positions scaled and moved (rotated below).
    std::memcpy(renderBlock, localBlock, size_t(vertexBytes));
    {
        SVertexStreamMapping localPositions, renderPositions;
        if (const SVertexStream* s = streamOf(local, EVA_POSITION)) localPositions.map(*s, EBA_READ);
        if (const SVertexStream* s = streamOf(RenderBuffer.get(), EVA_POSITION)) renderPositions.map(*s, EBA_READ_WRITE);
        if (localPositions && renderPositions)
            for (uint32_t i = 0; i < uint32_t(vertexCount); ++i)
                renderPositions.set(i, localPositions.get<vector3d>(i) * TerrainScale + TerrainPosition);
    }
    // Texture scales set before this load (or kept from the last one) hold for the new grid.
    if (TextureScale1 != 1.0f || TextureScale2 != 1.0f) fillTextureCoordinates(TextureScale1, TextureScale2);

    computeLodDistances();
    PatchCount = int32_t(patchCount);
    delete[] Patches;
    Patches = patches;
    const float big = 3.4028235e38f;
    for (uint64_t i = 0; i < patchCount * patchCount; ++i) {
        // These values hold until computePatchBounds fills the patches in; the inverted box marks
        // a patch without any points.
        Patches[i].CurrentLod = -1;
        Patches[i].BoundingBox = box3d(vector3d(big, big, big), vector3d(-big, -big, -big));
    }
    computePatchBounds();

    // The bounds pass above supplies the centre to turn about. setRotation then rebuilds the
    // render positions with the rotation included and computes LOD distances and bounds once more
    // from the result.
    RotationPivot = TerrainCenter;
    setRotation(TerrainRotation);

    // Index storage for every patch at full detail, written anew at each registration.
    IBuffer* indices = primitives.IndexBuffer.get();
    if (indices) {
        // The buffer takes over the block, which is why it is deleted here only when there is no
        // buffer to receive it.
        indices->setData(uint32_t(indexBytes), indexBlock, true);
    } else {
        delete[] indexBlock;
    }
    primitives.IndexType = indexType;
    primitives.IndexCount = indices ? uint32_t(indexCount) : 0;
    primitives.FirstVertex = 0;
    primitives.EndVertex = uint32_t(vertexCount);
    RowScratch.assign(2 * size_t(PatchSize + 2), 0);

    char line[255];
    std::snprintf(line, sizeof line, "Generated terrain data (%dx%d) in %.4f seconds", GridSize, GridSize,
                  double(Timer::getRealTime() - start) / 1000.0);
    printLog(line, ELL_INFORMATION);
    return true;
}

void CTerrainSceneNode::smoothHeights(int32_t passes) {
    // Border vertices lack a neighbour on one side and keep their height, so a grid with fewer
    // than three vertices per side has nothing to smooth.
    if (passes <= 0 || GridSize < 3) return;
    const SVertexStream* stream = streamOf(Mesh ? Mesh->getMeshBuffer(0).get() : nullptr, EVA_POSITION);
    if (!stream) return;
    SVertexStreamMapping positions;
    positions.map(*stream, EBA_READ_WRITE);
    if (!positions) return;
    const uint32_t n = uint32_t(GridSize);
    auto height = [&](uint32_t r, uint32_t c) { return positions.get<vector3d>(r * n + c).Y; };
    for (int32_t pass = 0; pass < passes; ++pass)
        for (uint32_t r = 1; r + 1 < n; ++r)
            for (uint32_t c = 1; c + 1 < n; ++c) {
                // In place: the left and upper neighbours already hold this pass's value.
                vector3d p = positions.get<vector3d>(r * n + c);
                // The vertex's own height does not enter the average: neighbours of 0, 4, 8 and 4
                // give 4 whatever it was before.
                p.Y = 0.25f * (height(r, c - 1) + height(r, c + 1) + height(r - 1, c) + height(r + 1, c));
                positions.set(r * n + c, p);
            }
}

// Each vertex sums the normals of the triangles in the up to four quads around it. Every face
// normal is normalised first, so steep, large triangles weigh no more than flat ones. The input is
// the unscaled local grid with a spacing of one unit, and on level ground the result is (0, 1, 0).
void CTerrainSceneNode::computeNormals() {
    CMeshBuffer* local = Mesh ? Mesh->getMeshBuffer(0).get() : nullptr;
    const SVertexStream* normalStream = streamOf(local, EVA_NORMAL);
    const SVertexStream* positionStream = streamOf(local, EVA_POSITION);
    if (!normalStream || !positionStream) return;
    SVertexStreamMapping positions, normals;
    positions.map(*positionStream, EBA_READ);
    normals.map(*normalStream, EBA_READ_WRITE);
    if (!positions || !normals) return;
    const int32_t n = GridSize;
    auto P = [&](int32_t a, int32_t b) { return positions.get<vector3d>(uint32_t(a * n + b)); };
    auto face = [&](const vector3d& a, const vector3d& b, const vector3d& c) {
        return (b - a).crossProduct(c - a).normalize();
    };
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) {
            vector3d sum;
            bool any = false;
            // All eight triangles are wound alike, so that their normals add up instead of two
            // of them cancelling two others (which left the corners (0, 0) and (n - 1, n - 1)
            // without a normal).
            if (r > 0 && c > 0) {
                sum += face(P(r - 1, c - 1), P(r - 1, c), P(r, c));
                sum += face(P(r - 1, c - 1), P(r, c), P(r, c - 1));
                any = true;
            }
            if (r > 0 && c < n - 1) {
                sum += face(P(r - 1, c), P(r - 1, c + 1), P(r, c + 1));
                sum += face(P(r - 1, c), P(r, c + 1), P(r, c));
                any = true;
            }
            if (r < n - 1 && c < n - 1) {
                sum += face(P(r, c + 1), P(r + 1, c + 1), P(r, c));
                sum += face(P(r, c + 1), P(r + 1, c + 1), P(r + 1, c));
                any = true;
            }
            if (r < n - 1 && c > 0) {
                sum += face(P(r, c - 1), P(r, c), P(r + 1, c));
                sum += face(P(r, c - 1), P(r + 1, c), P(r + 1, c - 1));
                any = true;
            }
            // With at least two vertices per side every vertex touches a quad; the upward default
            // covers a grid of a single vertex.
            normals.set(uint32_t(r * n + c), any ? sum.normalize() : vector3d(0, 1, 0));
        }
}

// --- transformation --------------------------------------------------------------------------

void CTerrainSceneNode::transformVertices() {
    // Before the first load there is no grid, so the setters merely store their values and the
    // loader applies them later.
    if (!Mesh || Mesh->getMeshBufferCount() == 0 || GridSize == 0) return;
    const SVertexStream* localStream = streamOf(Mesh->getMeshBuffer(0).get(), EVA_POSITION);
    const SVertexStream* renderStream = streamOf(RenderBuffer.get(), EVA_POSITION);
    if (!localStream || !renderStream) return;
    {
        SVertexStreamMapping local, render;
        local.map(*localStream, EBA_READ);
        render.map(*renderStream, EBA_READ_WRITE);
        if (!local || !render) return;
        const uint32_t count = uint32_t(GridSize) * uint32_t(GridSize);
        for (uint32_t i = 0; i < count; ++i) {
            // Scale comes first, then the move, then the turn about the pivot. A local point (10,
            // 0, 0) with scale 2, position (5, 0, 0) and pivot (15, 0, 0) gives v = (10, 0, 0); a
            // quarter turn about Y makes that (0, 0, 10) and the final point (15, 0, 10).
            const vector3d v = local.get<vector3d>(i) * TerrainScale + TerrainPosition - RotationPivot;
            render.set(i, RotationPivot + rotateInverse(TerrainRotation, v));
        }
    }
    // The block above has ended both mappings by now, so computePatchBounds can map the render
    // positions anew. It also replaces RotationPivot, which must not change while the loop is
    // running.
    computeLodDistances();
    computePatchBounds();
}

void CTerrainSceneNode::computePatchBounds() {
    // The box starts inverted so that the first patch box added sets both corners. Without patches
    // or positions it stays that way, and its centre comes out as zero.
    TerrainBox = box3d(vector3d(999999.9f, 999999.9f, 999999.9f), vector3d(-999999.9f, -999999.9f, -999999.9f));
    SVertexStreamMapping positions;
    if (const SVertexStream* s = streamOf(RenderBuffer.get(), EVA_POSITION)) positions.map(*s, EBA_READ);
    if (Patches && positions) {
        const uint32_t n = uint32_t(GridSize);
        const uint32_t quads = uint32_t(PatchQuads);
        for (int32_t pr = 0; pr < PatchCount; ++pr)
            for (int32_t pc = 0; pc < PatchCount; ++pc) {
                STerrainPatch& patch = Patches[pr * PatchCount + pc];
                patch.CurrentLod = 0;
                // Neighbouring patches share a line of vertices: with 16 quads, patch 0 covers
                // rows 0 to 16 and patch 1 rows 16 to 32. The inclusive loops below rely on
                // PatchCount * PatchQuads being at most GridSize - 1.
                const uint32_t row0 = uint32_t(pr) * quads, col0 = uint32_t(pc) * quads;
                patch.BoundingBox.reset(positions.get<vector3d>(row0 * n + col0));
                for (uint32_t r = row0; r <= row0 + quads; ++r)
                    for (uint32_t c = col0; c <= col0 + quads; ++c)
                        patch.BoundingBox.addInternalPoint(positions.get<vector3d>(r * n + c));
                TerrainBox.addInternalBox(patch.BoundingBox);
                patch.Center = patch.BoundingBox.getCenter();
                // Top and Bottom step along the grid rows, the x direction of the local grid, and
                // Left and Right along the columns, its z direction. Patches at the rim get null
                // on the outer side.
                patch.Top = pr > 0 ? &Patches[(pr - 1) * PatchCount + pc] : nullptr;
                patch.Bottom = pr + 1 < PatchCount ? &Patches[(pr + 1) * PatchCount + pc] : nullptr;
                patch.Left = pc > 0 ? &Patches[pr * PatchCount + pc - 1] : nullptr;
                patch.Right = pc + 1 < PatchCount ? &Patches[pr * PatchCount + pc + 1] : nullptr;
            }
    }
    TerrainCenter = TerrainBox.getCenter();
    RotationPivot = TerrainCenter;
}

void CTerrainSceneNode::setPosition(const vector3d& position) {
    // The three setters work alike: the value is kept in the terrain's own member, the vertices
    // are rebuilt from the local copy, and ForceRecalculation is raised because earlier results no
    // longer fit.
    TerrainPosition = position;
    transformVertices();
    ForceRecalculation = true;
}

void CTerrainSceneNode::setRotation(const quaternion& rotation) {
    TerrainRotation = rotation;
    transformVertices();
    ForceRecalculation = true;
}

void CTerrainSceneNode::setScale(const vector3d& scale) {
    TerrainScale = scale;
    transformVertices();
    ForceRecalculation = true;
}

// --- texture coordinates ---------------------------------------------------------------------

void CTerrainSceneNode::setTextureScales(float scale1, float scale2) {
    const CVertexStreams* streams = RenderBuffer ? RenderBuffer->VertexStreams.get() : nullptr;
    // A layout without texture coordinates leaves the stored scales untouched. Otherwise they are
    // stored even before a grid exists, and the next load applies them.
    if (!streams || !(streams->AttributeMask & kTexCoordBits)) return;
    TextureScale1 = scale1;
    TextureScale2 = scale2;
    fillTextureCoordinates(scale1, scale2);
}

// Writes the render copy only; the local copy keeps the unscaled coordinates. With five vertices
// per side and a scale of 8 the step is 8 / 4 = 2, so row 1, column 2 gets (1 - 2, 4) = (-1, 4).
void CTerrainSceneNode::fillTextureCoordinates(float scale1, float scale2) {
    if (GridSize < 2) return;
    const SVertexStream* first = firstTextureStream(RenderBuffer.get());
    if (!first) return;
    const CVertexStreams* streams = RenderBuffer->VertexStreams.get();
    const SVertexStream* second = (streams->AttributeMask & kTexCoord1Bit)
                                      ? CVertexStreams::findStream(EVA_TEXCOORD1, first + 1, streams->getStreamsEnd())
                                      : streams->getStreamsEnd();
    SVertexStreamMapping one, two;
    one.map(*first, EBA_READ_WRITE);
    if (second != streams->getStreamsEnd()) two.map(*second, EBA_READ_WRITE);
    if (!one) return;
    const uint32_t n = uint32_t(GridSize);
    const float d1 = scale1 / float(n - 1);
    const float d2 = scale2 / float(n - 1);
    float r1 = 0, r2 = 0;
    for (uint32_t r = 0; r < n; ++r) {
        float c1 = 0, c2 = 0;
        for (uint32_t c = 0; c < n; ++c) {
            const uint32_t i = r * n + c;
            one.set(i, vector2d(1 - r1, c1));
            // A second scale of 0 makes the second set repeat the first one instead of collapsing
            // to a single point.
            if (two) two.set(i, scale2 == 0 ? vector2d(1 - r1, c1) : vector2d(1 - r2, c2));
            c1 += d1;
            c2 += d2;
        }
        r1 += d1;
        r2 += d2;
    }
}

// --- scene node ------------------------------------------------------------------------------

void CTerrainSceneNode::getCullingData(ICullingVisitor* visitor) {
    // The terrain is offered to the visitor once as a whole, with context 0, and not patch by
    // patch.
    if (visitor) visitor->visit(this, 0);
}

RefPtr<CMaterial> CTerrainSceneNode::getMaterial(uint32_t index) const {
    return Mesh ? Mesh->getMaterial(index) : nullptr;
}

uint32_t CTerrainSceneNode::getMaterialCount() const {
    return Mesh ? Mesh->getMeshBufferCount() : 0;
}

void CTerrainSceneNode::serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const {
    if (!attributes) return;
    ISceneNode::serializeAttributes(attributes, options);
    // The three keys must match those read by deserializeAttributes.
    attributes->addString("Heightmap", HeightmapName.c_str());
    attributes->addFloat("TextureScale1", TextureScale1);
    attributes->addFloat("TextureScale2", TextureScale2);
}

void CTerrainSceneNode::deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) {
    if (!attributes) return;
    const EngineString name = attributes->getString("Heightmap");
    float scale1 = attributes->getFloat("TextureScale1");
    float scale2 = attributes->getFloat("TextureScale2");
    // An empty name or the one already loaded does not trigger a reload. If the file cannot be
    // opened the present terrain stays, and the texture scales below are still applied.
    if (!name.empty() && name != HeightmapName) {
        RefPtr<IReadFile> file = FileSystem ? FileSystem->createAndOpenFile(name.c_str()) : nullptr;
        if (file)
            loadHeightmap(file.get(), color(255, 255, 255, 255), 0);
        else
            printLogWithHint("could not open heightmap", name.c_str(), ELL_INFORMATION);
    }
    // A scale this close to zero is read as 1, and the coordinates are rewritten only if a scale
    // really differs from the current one.
    if (std::fabs(scale1) <= kScaleEpsilon) scale1 = 1.0f;
    if (std::fabs(scale2) <= kScaleEpsilon) scale2 = 1.0f;
    if (std::fabs(scale1 - TextureScale1) > kScaleEpsilon || std::fabs(scale2 - TextureScale2) > kScaleEpsilon)
        setTextureScales(scale1, scale2);
    ISceneNode::deserializeAttributes(attributes, options);
}

RefPtr<ISceneNode> CTerrainSceneNode::clone() {
    // The copy uses the same attribute mask and patch size, so its buffers have the same layout.
    // Its heights are decoded again from the named file, with white vertices and no smoothing
    // passes; if that fails, the copy is returned without a grid.
    const uint32_t mask = RenderBuffer && RenderBuffer->VertexStreams ? RenderBuffer->VertexStreams->AttributeMask : 0;
    RefPtr<CTerrainSceneNode> copy(new (0, 0, kSourceTag, __LINE__) CTerrainSceneNode(
        FileSystem.get(), getID(), mask, MaxLod, PatchSize, TerrainPosition, TerrainRotation, TerrainScale));
    if (!copy) return nullptr;
    copy->cloneMembers(this);
    if (!HeightmapName.empty() && FileSystem) {
        // The copy belongs to no scene yet: it decodes through this node's driver.
        if (RefPtr<IReadFile> file = FileSystem->createAndOpenFile(HeightmapName.c_str()))
            copy->loadHeightmapWith(SceneManager ? SceneManager->getVideoDriver() : nullptr, file.get(),
                                    color(255, 255, 255, 255), 0);
    }
    // Done after the load so that the copy's coordinates are written for its finished grid;
    // without a grid the scales are just stored.
    copy->setTextureScales(TextureScale1, TextureScale2);
    if (Mesh && copy->Mesh)
        for (uint32_t i = 0; i < Mesh->getMeshBufferCount(); ++i)
            if (i < copy->Mesh->getMeshBufferCount() && copy->Mesh->getMeshBuffer(i) && Mesh->getMeshBuffer(i))
                copy->Mesh->setMaterial(i, Mesh->getMaterial(i).get(), Mesh->getMaterialVertexAttributeMap(i).get());
    return copy;
}

} // namespace quarra
