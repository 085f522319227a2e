/*
 * Registers the visible nodes of a scene, leaving ordinary nodes to a default culler and finding
 * streamed batch segments through a ground grid. For a whole-scene pass, the frustum's corners are
 * flattened to a convex outline, the outline is rasterized into grid cells, and the segments
 * listed in those cells are registered with the batch node. Cells inside the outline skip the box
 * test, while those on its border need it. Bit sets keep each segment and each linked object from
 * being handled twice in a pass, and the work vectors are reused between frames.
 */
#include "Game/Render/CCustomCuller.h"

#include "Batching/LODStreaming.h"
#include "Batching/StreamedBatchMesh.h"
#include "Game/World/World.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CLODStreaming.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ViewFrustum.h"

#include <algorithm>
#include <cmath>

using quarra::box3d;
using quarra::vector3d;

namespace {

GridCullingSources WorldSources() {
    GridCullingSources s;
    World* world = World::GetIfMade();
    // Without a world the sources stay empty, and registerSceneNodes then leaves out the grid
    // pass.
    if (!world) return s;
    s.grid = world->GetActiveGridStreaming();
    s.batchMesh = world->GetActiveBatchMesh();
    s.batchNode = world->GetActiveSceneNode();
    s.segmentTable = world->GetActiveLodStreaming();
    return s;
}

CCustomCuller::SourcesHook g_sourcesHook = nullptr;

// The root counts as below itself; a null node or root gives false.
bool IsBelow(const quarra::ISceneNode* node, const quarra::ISceneNode* root) {
    for (; node && root; node = node->getParent())
        if (node == root) return true;
    return false;
}


float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// Squared distance of p from the segment a-b in (x, y).
float SegmentDistanceSq(const vector3d& a, const vector3d& b, const vector3d& p) {
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    const float len = dx * dx + dy * dy;
    // A segment of no length takes t = 0, so the result is the distance to a and nothing is
    // divided by zero.
    float t = len > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.X + t * dx - p.X, ey = a.Y + t * dy - p.Y;
    return ex * ex + ey * ey;
}

// Compared with a cross product, which is twice a triangle's area and not a distance. Points on
// the line or barely right of it do not count, so rounding noise adds no sliver edges to the hull.
constexpr float kSideEpsilon = -1e-4f;

bool RightOf(const vector3d& a, const vector3d& b, const vector3d& p) {
    // Seen with y up: for a = (0, 0), b = (1, 0) and p = (0, -1) the product is -1, so p is on the
    // right.
    return Cross(b.X - a.X, b.Y - a.Y, p.X - a.X, p.Y - a.Y) < kSideEpsilon;
}

// One side of the quickhull: the points of `set` lie right of a-b. At most eight points, so a
// fixed array per level.
void HullSide(const vector3d* pts, const uint8_t* set, size_t n, size_t a, size_t b, std::vector<quarra::SGridEdge>& edges,
              int depth) {
    // With no point outside it, a-b is itself an edge of the hull. Each level drops at least the
    // farthest point, so eight points cannot reach depth 16; the limit is only a backstop.
    if (n == 0 || depth > 16) {
        edges.push_back({pts[a].X, pts[a].Y, pts[b].X, pts[b].Y});
        return;
    }
    size_t far = set[0];
    // Starts below any squared distance, so the first point is taken even at distance 0.
    float best = -1.0f;
    for (size_t i = 0; i < n; ++i) {
        const float d = SegmentDistanceSq(pts[a], pts[b], pts[set[i]]);
        if (d > best) {
            best = d;
            far = set[i];
        }
    }
    // A point goes into one list at most. Those in neither lie within the triangle a, far, b and
    // cannot be on the hull.
    uint8_t left[8], right[8];
    size_t nl = 0, nr = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t p = set[i];
        if (p == far) continue;
        if (RightOf(pts[a], pts[far], pts[p])) left[nl++] = uint8_t(p);
        else if (RightOf(pts[far], pts[b], pts[p])) right[nr++] = uint8_t(p);
    }
    // First a to far, then far to b, which keeps the edges in order along the outline.
    HullSide(pts, left, nl, a, far, edges, depth + 1);
    HullSide(pts, right, nr, far, b, edges, depth + 1);
}

} // namespace

void CCustomCuller::SetSourcesHook(SourcesHook hook) {
    g_sourcesHook = hook;
}

CCustomCuller::CCustomCuller() : sceneCuller(new quarra::CDefaultCuller) {}

CCustomCuller::~CCustomCuller() = default;

size_t CCustomCuller::GetStorageCapacity() const {
    // A sum of element counts, not bytes. It stays the same from call to call as long as no work
    // vector has to grow.
    return borderCells.capacity() + middleSpans.capacity() + visited.capacity() + edges.capacity() + cellIds.capacity() +
           linkedObjects.capacity();
}

void CCustomCuller::onActiveCameraChanged(quarra::CSceneManager* manager) {
    cullDirty = 1;
    sceneCuller->onActiveCameraChanged(manager);
}

void CCustomCuller::onNodeSceneManagerChanged(quarra::CSceneManager* manager, quarra::ISceneNode* node) {
    cullDirty = 1;
    sceneCuller->onNodeSceneManagerChanged(manager, node);
}

void CCustomCuller::registerSceneNodeArray(quarra::CSceneManager* manager, const quarra::SSceneNodeArray& nodes) {
    sceneCuller->registerSceneNodeArray(manager, nodes);
    // The counts are replaced here, whereas registerSceneNodes adds to them.
    visitedCount = sceneCuller->getVisitedCount();
    testedCount = sceneCuller->getTestedCount();
    culledCount = sceneCuller->getCulledCount();
}

void CCustomCuller::registerSceneNodes(quarra::CSceneManager* manager, const quarra::RefPtr<quarra::ISceneNode>& start) {
    visitedCount = testedCount = culledCount = 0;
    registeredBatches = 0;
    // The batch node's segments are the grid's to register for the whole scene: the default
    // walk would hand every one of them to the frustum test besides. Below a given root the
    // default walk culls them, when the node is there at all.
    const GridCullingSources sources = g_sourcesHook ? g_sourcesHook() : WorldSources();
    // The grid takes over only for a pass over the whole scene, and only while the batch node
    // hangs in the scene.
    const bool gridCulling = !start && sources.batchNode && sources.batchNode->getParent();
    // Must be set before the default walk below, which depends on it. A pass from a root above the
    // batch node switches it off, so the walk handles the segments; a pass elsewhere leaves the
    // flag as it was.
    if (sources.batchNode && (gridCulling || IsBelow(sources.batchNode, start.get())))
        sources.batchNode->setGridCulled(gridCulling);
    // The whole scene from the manager's root: the cameras hang beside the world's root.
    sceneCuller->registerSceneNodes(manager, start);
    visitedCount += sceneCuller->getVisitedCount();
    testedCount += sceneCuller->getTestedCount();
    culledCount += sceneCuller->getCulledCount();
    if (start) return;
    // RegisterBatch and RegisterLinked register through this member, so it is set before the grid
    // pass.
    batchNode = sources.batchNode;
    if (gridCulling) GridCulling(manager, sources);
}

CCustomCuller::BatchState CCustomCuller::FindBatch(uint32_t id, const box3d*& box) const {
    // Expects the mesh's state mutex to be held, as GridCulling does. box points into the segment
    // and is set only when the result is not Unknown.
    const quarra::SStreamedSegment* segment = batchMesh ? batchMesh->findSegmentHeld(id) : nullptr;
    if (!segment) return BatchState::Unknown;
    box = &segment->Box;
    return (segment->Flags & 1) ? BatchState::Shown : BatchState::Hidden;
}

void CCustomCuller::RegisterBatch(uint32_t id, bool shown) {
    if (shown) {
        batchNode->onRegisterSceneNode(intptr_t(id));
        ++registeredBatches;
    }
    // Done for hidden segments too: a base segment that is not shown can still have linked
    // segments that are.
    if (segmentTable) RegisterLinked(id);
}

void CCustomCuller::RegisterLinked(uint32_t id) {
    const int32_t object = segmentTable->getObjectOfSegment(id);
    if (object < 0) return;
    // One bit per object, 32 to a word: object 70 is bit 6 of word 2.
    const size_t word = size_t(object) >> 5;
    const uint32_t bit = 1u << (uint32_t(object) & 31);
    if (word >= linkedObjects.size()) linkedObjects.resize(word + 1, 0u);
    // Several base segments can belong to one object; its links are walked for the first one only.
    if (linkedObjects[word] & bit) return;
    // Segments in the grid's cells are the grid's to register (with their own test); a level
    // not shown (or not streamed in) is left out.
    const int32_t found = segmentTable->forEachLinkedSegment(id, [this](uint32_t linked) {
        if (linked < visitedBits) return;
        const box3d* box = nullptr;
        if (FindBatch(linked, box) == BatchState::Shown) batchNode->onRegisterSceneNode(intptr_t(linked));
    });
    // An object not active yet may be by the next base segment of this frame.
    if (found >= 0) linkedObjects[word] |= bit;
}

void CCustomCuller::GridCulling(quarra::CSceneManager* manager, const GridCullingSources& sources) {
    kzf::ProfileScope scope("Grid culling");
    quarra::RefPtr<quarra::ICameraSceneNode> camera(manager ? manager->getActiveCamera() : nullptr);
    if (!camera) return;
    grid = sources.grid;
    if (!grid || !grid->isUsable()) return;
    const quarra::ViewFrustum& frustum = camera->getViewFrustum();
    segmentTable = sources.segmentTable;
    batchMesh = sources.batchMesh;
    if (!batchMesh) return;
    kzf::Mutex& meshMutex = batchMesh->getStateMutex();
    // The mesh is locked first, then the grid, and they are released in reverse order. The
    // unlocking is done by hand, so every early return has to stay above this line.
    meshMutex.Lock();
    {
        kzf::ProfileScope flush("Flush Sub Data");
        batchMesh->flushVertexUploads();
    }
    grid->lock();
    const uint32_t bits = grid->getObjectCount();
    visitedBits = bits;
    // Rounded up to whole words: 70 objects need (70 + 31) / 32 = 3.
    visited.assign((size_t(bits) + 31) / 32, 0u);
    // Cleared but not shrunk; RegisterLinked makes it longer when a higher object number turns up.
    std::fill(linkedObjects.begin(), linkedObjects.end(), 0u);
    borderCells.clear();
    middleSpans.clear();
    int32_t counts[3];
    grid->getCellCounts(counts);
    {
        kzf::ProfileScope boxes("Get Frustum Boxes");
        vector3d corners[8];
        FrustumCorners(frustum, corners);
        // HullEdges appends, so edges from the last frame must go first.
        edges.clear();
        HullEdges(corners, 8, edges);
        const box3d& b = grid->getBounds();
        const quarra::SGridDescription desc{b.MinEdge.X, b.MinEdge.Y, b.MinEdge.Z, b.MaxEdge.X, b.MaxEdge.Y, b.MaxEdge.Z,
                                            counts[0],   counts[1],   counts[2]};
        quarra::rasterizeGridPolygon(edges, desc, borderCells, middleSpans);
    }
    // Every layer of a ground cell: the footprint is flat.
    auto forEachId = [&](int32_t column, int32_t row, auto&& f) {
        for (int32_t z = 0; z < counts[2]; ++z) {
            // Columns run fastest, then rows, then layers. With counts of 10, 8 and 2, column 3,
            // row 2, layer 1 is cell 3 + 10 * (2 + 8 * 1) = 103.
            const uint32_t cell = uint32_t(column + counts[0] * (row + counts[1] * z));
            const uint8_t *begin = nullptr, *end = nullptr;
            grid->getCellData(cell, begin, end);
            if (!begin) continue;
            cellIds.clear();
            DecodeCellList(begin, end, cellIds);
            for (uint32_t id : cellIds) {
                // The range test comes first, as it keeps the bit lookup inside the array. The bit
                // test skips a segment already handled through another cell it spans.
                if (id >= visitedBits || (visited[id >> 5] >> (id & 31) & 1u)) continue;
                f(id);
            }
        }
    };
    {
        kzf::ProfileScope middle("Middle Check");
        // The inner cells go first: a segment that also reaches into a border cell is registered
        // here without a box test and skipped there. The other way round, a failed border test
        // would mark it visited and hide it.
        for (const quarra::SGridSpan& span : middleSpans)
            for (int32_t column = span.first; column <= span.last; ++column)
                forEachId(column, span.row, [&](uint32_t id) {
                    const box3d* box = nullptr;
                    const BatchState state = FindBatch(id, box);
                    // Left unmarked, because there is no segment to register or test.
                    if (state == BatchState::Unknown) return;
                    RegisterBatch(id, state == BatchState::Shown);
                    visited[id >> 5] |= 1u << (id & 31);
                });
    }
    {
        kzf::ProfileScope border("Border Check");
        for (const quarra::SGridCell& cell : borderCells)
            forEachId(cell.column, cell.row, [&](uint32_t id) {
                const box3d* box = nullptr;
                const BatchState state = FindBatch(id, box);
                if (state == BatchState::Unknown) return;
                if (BorderBoxVisible(frustum, *box)) RegisterBatch(id, state == BatchState::Shown);
                ++testedCount;
                // Marked whether or not the box passed, so a segment spread over several border
                // cells is tested once.
                visited[id >> 5] |= 1u << (id & 31);
            });
    }
    grid->unlock();
    meshMutex.Unlock();
}

void CCustomCuller::DecodeCellList(const uint8_t* begin, const uint8_t* end, std::vector<uint32_t>& ids) {
    // Appends to ids; the caller clears the vector for each cell.
    quarra::CRegularGridStreaming::forEachCellId(begin, end, [&ids](uint32_t id) { ids.push_back(id); });
}

void CCustomCuller::FrustumCorners(const quarra::ViewFrustum& frustum, vector3d (&corners)[8]) {
    static constexpr uint32_t kCaps[2] = {quarra::ViewFrustum::VF_FAR_PLANE, quarra::ViewFrustum::VF_NEAR_PLANE};
    static constexpr uint32_t kPairs[4][2] = {{5, 2}, {4, 2}, {5, 3}, {4, 3}};
    size_t k = 0;
    // The four far corners come first, then the four near ones. Each is the line where the cap
    // meets one side plane, cut by a second side plane.
    for (uint32_t cap : kCaps)
        for (const auto& pair : kPairs) {
            vector3d& corner = corners[k++];
            // A corner stays at the origin when its planes have no single common point.
            corner = vector3d(0, 0, 0);
            vector3d p, u;
            if (!frustum.planes[cap].intersectWithPlane(frustum.planes[pair[0]], p, u)) continue;
            const quarra::plane3d& side = frustum.planes[pair[1]];
            const float nu = side.Normal.dotProduct(u);
            if (nu == 0.0f) continue;
            // Solves N.(p + u * t) + D = 0 for t, which places the point of the line on the second
            // side plane.
            const float t = -(side.Normal.dotProduct(p) + side.D) / nu;
            if (!std::isfinite(t)) continue;
            corner = p + u * t;
        }
}

void CCustomCuller::HullEdges(const vector3d* points, size_t count, std::vector<quarra::SGridEdge>& edges) {
    if (count == 0 || count > 8) return;
    size_t lo = 0, hi = 0;
    for (size_t i = 1; i < count; ++i) {
        // The strict test keeps the first of equal points and the >= below takes the last, so lo
        // and hi differ for two or more points even when all share one X.
        if (points[i].X < points[lo].X) lo = i;
        if (points[i].X >= points[hi].X) hi = i;
    }
    uint8_t above[8], below[8];
    size_t na = 0, nb = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == lo || i == hi) continue;
        // Points on the line lo-hi, or within the tolerance of it, fall into neither list and add
        // no corner.
        if (RightOf(points[lo], points[hi], points[i])) below[nb++] = uint8_t(i);
        else if (RightOf(points[hi], points[lo], points[i])) above[na++] = uint8_t(i);
    }
    // From lo to hi along the lower points, then back along the upper ones: together a closed,
    // counter-clockwise outline.
    HullSide(points, below, nb, lo, hi, edges, 0);
    HullSide(points, above, na, hi, lo, edges, 0);
}

bool CCustomCuller::BorderBoxVisible(const quarra::ViewFrustum& frustum, const box3d& box) {
    const box3d& fb = frustum.boundingBox;
    // A cheap rejection by bounding boxes; boxes that only touch still pass. It is also the only
    // check here against the near, top and bottom sides.
    if (box.MinEdge.X > fb.MaxEdge.X || box.MinEdge.Y > fb.MaxEdge.Y || box.MinEdge.Z > fb.MaxEdge.Z ||
        fb.MinEdge.X > box.MaxEdge.X || fb.MinEdge.Y > box.MaxEdge.Y || fb.MinEdge.Z > box.MaxEdge.Z)
        return false;
    static constexpr uint32_t kPlanes[3] = {quarra::ViewFrustum::VF_FAR_PLANE, quarra::ViewFrustum::VF_LEFT_PLANE,
                                            quarra::ViewFrustum::VF_RIGHT_PLANE};
    for (uint32_t index : kPlanes) {
        const quarra::plane3d& plane = frustum.planes[index];
        const vector3d& n = plane.Normal;
        // Picks the box corner lowest along the normal. If even that one is on the positive, outer
        // side, the whole box is outside. With normal (1, 0, 0) and D = -10, a box from X 12 to 15
        // gives 2 and is rejected, while one from 8 to 15 gives -2 and stays.
        const vector3d corner(n.X >= 0 ? box.MinEdge.X : box.MaxEdge.X, n.Y >= 0 ? box.MinEdge.Y : box.MaxEdge.Y,
                              n.Z >= 0 ? box.MinEdge.Z : box.MaxEdge.Z);
        if (n.dotProduct(corner) + plane.D > 0) return false;
    }
    // Not an exact test: a box near a corner of the frustum can pass each plane and still lie
    // outside, which costs a draw but loses nothing visible.
    return true;
}
