// Navigation paths over the level's triangles: the best-first search, the path it leaves in a
// mover's PhysicAttributes, the waypoints and lanes a follower reads, and random destinations.
#include "Game/World/PhysicAttributes.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Character.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/LevelObject.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using quarra::vector3d;

namespace {

// Finds routes over linked triangles with a weighted best-first search, stores them as steps in a
// mover's path, and turns the steps back into points to follow. ComputeShortestPath resolves both
// ends to triangles, runs Search forwards, or backwards first when the goal's category is
// forbidden, and writes triangles and exits. ChooseLane and GetWaypoint read those steps, so a
// search has to come first. Searches share one static pool and mark triangles under a visit stamp,
// so one must finish before the next begins. The random destinations use only the sectors' layers
// and rand().
constexpr uint16_t kOpenMark = 1u << 3;
constexpr uint16_t kClosedMark = 2u << 3;
constexpr uint16_t kSearchMask = PhysicMgr::kStateSearchMask;
constexpr float kForbidden = 500.0f;

// Scales the remaining distance in the estimates. Where a category's cost factor is below this
// weight, the estimate can exceed the real remaining cost, so the route found need not be the
// cheapest.
float g_heuristicWeight = 10.0f;

// Search memory kept from one search to the next, so that a search allocates only when it
// grows past every search before it.
struct NodePool {
    std::vector<PathNode> nodes;      // every node of both searches, open or closed
    std::vector<int32_t> heap[2];     // open nodes of each search, a binary heap on (estimate, order)
    std::vector<int32_t> closed[2];   // closed nodes of each search, in expansion order
    std::vector<int32_t> openIndex;   // per state index: the open node of the triangle
};

NodePool& pool() {
    static NodePool p;
    return p;
}

NavSearchTrace& trace() {
    static NavSearchTrace t;
    return t;
}

vector3d centreOf(PhysicMgr& mgr, uint32_t id) {
    vector3d v[3];
    if (!mgr.GetCorners(id, v)) return vector3d();
    return vector3d((v[0].X + v[1].X + v[2].X) / 3.0f, (v[0].Y + v[1].Y + v[2].Y) / 3.0f,
                    (v[0].Z + v[1].Z + v[2].Z) / 3.0f);
}

// The category of a triangle's layer in its sector (kNavNoCategory when none names it).
int categoryOf(PhysicMgr& mgr, uint32_t id) {
    return mgr.CategoryOfTriangle(id);
}

bool isCategoryLayer(PhysicMgr& mgr, uint32_t id, int category) {
    const int layer = mgr.LayerOfCategory(NavSectorOf(id), category);
    return layer >= 0 && uint32_t(layer) == NavLayerOf(id);
}

bool layerHasEdgeBytes(PhysicMgr& mgr, uint32_t id) {
    const NavLayer* layer = mgr.GetLayer(id);
    return layer && layer->hasEdgeBytes;
}

// The search of one open and one closed list (indices into the pool's nodes).
class Search {
public:
    Search(PhysicMgr& mgr, NodePool& pool, uint8_t id)
        : mgr_(mgr), pool_(pool), id_(id), heap_(pool.heap[id]), closed_(pool.closed[id]) {
        heap_.clear();
        closed_.clear();
    }

    void Start(uint32_t triangle, float estimate) {
        PathNode n;
        n.triangle = triangle;
        n.estimate = estimate;
        Push(n);
        // The start is marked open like any other node.
        if (uint16_t* w = mgr_.StateOf(triangle)) Mark(*w, kOpenMark);
    }

    // Expands until the target or a stop; true on success. closed holds the closed nodes in
    // expansion order.
    bool Run(uint32_t target, const vector3d& heuristicPoint, int mode, bool strictRoute, bool reverse,
             bool destinationIsPoint, int32_t maxExpansions) {
        const float(&costs)[4][9] = mgr_.GetPathCosts();
        // The four cost rows form two pairs, so mode must be 0 or 1. A point destination without
        // strictRoute uses the second pair: mode 1 then reads row 3. The forbidden test in reverse
        // stays on the plain mode row.
        const int row = destinationIsPoint && !strictRoute ? mode + 2 : mode;
        int32_t done = 0;
        while (!heap_.empty()) {
            if (maxExpansions > 0 && done >= maxExpansions) return false;
            const int32_t bestIndex = Pop();
            // A copy, because Push below may grow the node vector and leave a reference into it
            // dangling.
            PathNode best = pool_.nodes[size_t(bestIndex)];
            uint16_t* word = mgr_.StateOf(best.triangle);
            if (word) Mark(*word, kClosedMark);
            closed_.push_back(bestIndex);
            // Parents are stored as positions in the closed list, not as pool indices.
            const int32_t bestClosed = int32_t(closed_.size()) - 1;
            ++done;
            const int bestCategory = categoryOf(mgr_, best.triangle);
            // In reverse, the first closed triangle whose category is not forbidden for the mode
            // ends the search, as does the target. Forwards, the target ends it with bit 0 of the
            // ids ignored. On success the last closed node is the end of the route, and callers
            // walk back from there.
            if (reverse) {
                if (best.triangle == target) return true;
                if (costs[mode][bestCategory] != kForbidden) return true;
            } else {
                if ((best.triangle & ~1u) == (target & ~1u)) return true;
                // A triangle destination gets a partial route once the cost passes 3000 at a depth
                // of 51 or more. The route does not break off on a layer with edge bytes other
                // than road; it runs on until a triangle outside such layers is closed.
                if (!destinationIsPoint && best.cost > 3000.0f && best.depth >= 51 &&
                    !(layerHasEdgeBytes(mgr_, best.triangle) && !isCategoryLayer(mgr_, best.triangle, kNavRoad)))
                    return true;
            }
            const NavTriangle* t = mgr_.GetTriangle(best.triangle);
            if (!t) continue;
            const vector3d bestCentre = centreOf(mgr_, best.triangle);
            const bool laneRules = mode == 1 && (!destinationIsPoint || strictRoute) && layerHasEdgeBytes(mgr_, best.triangle);
            const bool onRoadLayer = isCategoryLayer(mgr_, best.triangle, kNavRoad);
            const NavArray<uint32_t>& links = mgr_.GetLinks();
            const uint32_t linkCount = t->firstLink >= 0 ? t->linkCount : 0;
            // Slots 0 to 2 are edge neighbours and slots from 3 up are links. The slot is kept as
            // exitSlot, which later tells GetWaypoint whether there is an edge to aim at.
            for (uint32_t j = 0; j < 3 + linkCount; ++j) {
                uint32_t n;
                if (j < 3) {
                    if (t->neighbour[j] == -1) continue;
                    n = uint32_t(t->neighbour[j]);
                } else {
                    const uint32_t at = uint32_t(t->firstLink) + (j - 3);
                    if (at >= links.size()) break;
                    n = links[at];
                    if (n == kNoTriangle) continue;
                    if ((n & 1u) && !isCategoryLayer(mgr_, n, kNavWater)) continue;
                }
                uint16_t* nw = mgr_.StateOf(n);
                // Bits 1 and 2 of the state word shut a triangle out. A closed triangle is never
                // reopened, even if a cheaper way to it turns up later.
                if (!nw || (*nw & 0x6) || IsMarked(*nw, kClosedMark)) continue;
                const int nCategory = categoryOf(mgr_, n);
                float factor = std::trunc(costs[row][nCategory]);
                uint16_t run = 0;
                if (laneRules && j <= 2) {
                    // Edge numbers in the byte count from 1, with 0 for no edge. With edgeByte
                    // 0x06 the low two bits give 2, closing slot 1, and the next two give 1,
                    // closing slot 0 as well on the road layer.
                    if (j + 1 == uint32_t(t->edgeByte & 3)) continue;
                    if (onRoadLayer && j + 1 == uint32_t((t->edgeByte >> 2) & 3)) continue;
                    // Counts steps in a row onto layers with edge bytes that are not road. The
                    // fifth still pays the normal factor and the sixth pays 1000 per unit of
                    // distance. Any other step puts the run back to 0.
                    if (layerHasEdgeBytes(mgr_, n) && !isCategoryLayer(mgr_, n, kNavRoad) && !strictRoute) {
                        run = uint16_t(best.intersectionRun + 1);
                        if (run > 5) factor = 1000.0f;
                    }
                }
                const vector3d nCentre = centreOf(mgr_, n);
                const float cost = best.cost + factor * Octile(bestCentre, nCentre);
                const float estimate = cost + g_heuristicWeight * Octile(nCentre, heuristicPoint);
                const int32_t open = IsMarked(*nw, kOpenMark) ? OpenNodeOf(*mgr_.GetTriangle(n), n) : -1;
                if (open >= 0) {
                    PathNode& o = pool_.nodes[size_t(open)];
                    // The heuristic part is the same for the same triangle, so a lower cost means
                    // a lower estimate. The node can only move up the heap, which is why SiftUp is
                    // enough.
                    if (cost < o.cost) {
                        o.parent = bestClosed;
                        o.exitSlot = uint16_t(j);
                        o.estimate = estimate;
                        o.cost = cost;
                        o.depth = uint16_t(best.depth + 1);
                        o.intersectionRun = run;
                        SiftUp(o.heapPosition);
                    }
                } else {
                    Mark(*nw, kOpenMark);
                    PathNode node;
                    node.triangle = n;
                    node.parent = bestClosed;
                    node.estimate = estimate;
                    node.cost = cost;
                    node.exitSlot = uint16_t(j);
                    node.depth = uint16_t(best.depth + 1);
                    node.intersectionRun = run;
                    Push(node);
                }
            }
        }
        return false;
    }

    const PathNode& Closed(size_t i) const { return pool_.nodes[size_t(closed_[i])]; }
    size_t ClosedCount() const { return closed_.size(); }
    const std::vector<int32_t>& ClosedList() const { return closed_; }

    // Distance in the plane with diagonal moves at 1.4 and height left out. Differences of 30 and
    // 100 give 70 + 42 = 112.
    static float Octile(const vector3d& a, const vector3d& b) {
        const float dx = std::fabs(a.X - b.X), dy = std::fabs(a.Y - b.Y);
        const float lo = std::min(dx, dy), hi = std::max(dx, dy);
        return (hi - lo) + 1.4f * lo;
    }

private:
    // A mark counts only under the current visit stamp, so advancing the stamp discards all marks
    // without touching the state words.
    bool IsMarked(uint16_t word, uint16_t mark) const {
        return (word & kSearchMask) == mark && PhysicMgr::StampOf(word) == mgr_.GetVisitStamp();
    }
    void Mark(uint16_t& word, uint16_t mark) {
        word = PhysicMgr::WithStamp(uint16_t((word & ~kSearchMask) | mark), mgr_.GetVisitStamp());
    }
    // The open node of a triangle marked open, or -1 when the mark has no node (a mark left
    // from before a stamp wrap): such a triangle counts as not open.
    int32_t OpenNodeOf(const NavTriangle& t, uint32_t id) const {
        const size_t at = size_t(t.stateIndex);
        if (at >= pool_.openIndex.size()) return -1;
        const int32_t n = pool_.openIndex[at];
        if (n < 0 || size_t(n) >= pool_.nodes.size()) return -1;
        const PathNode& node = pool_.nodes[size_t(n)];
        // openIndex is not cleared between searches, so an entry may be old or belong to the other
        // search. The node must name this triangle, still sit in a heap and carry this search's
        // id. In a reverse search this tells the waiting main search's start node from its own.
        return node.triangle == id && node.heapPosition >= 0 && node.search == id_ ? n : -1;
    }
    // Equal estimates fall back to insertion order, which makes the route repeatable for the same
    // input.
    bool Less(int32_t a, int32_t b) const {
        const PathNode& x = pool_.nodes[size_t(a)];
        const PathNode& y = pool_.nodes[size_t(b)];
        return x.estimate < y.estimate || (x.estimate == y.estimate && x.order < y.order);
    }
    // The node, its heap entry and its openIndex entry are all in place before SiftUp, because
    // Swap writes heap positions back through the pool. openIndex grows on demand, with -1 for
    // triangles that have had no node.
    void Push(PathNode node) {
        node.order = order_++;
        node.search = id_;
        const int32_t index = int32_t(pool_.nodes.size());
        node.heapPosition = int32_t(heap_.size());
        pool_.nodes.push_back(node);
        heap_.push_back(index);
        if (const NavTriangle* t = mgr_.GetTriangle(node.triangle)) {
            if (size_t(t->stateIndex) >= pool_.openIndex.size()) pool_.openIndex.resize(size_t(t->stateIndex) + 1, -1);
            pool_.openIndex[size_t(t->stateIndex)] = index;
        }
        SiftUp(node.heapPosition);
    }
    int32_t Pop() {
        const int32_t top = heap_.front();
        pool_.nodes[size_t(top)].heapPosition = -1;
        const int32_t last = heap_.back();
        heap_.pop_back();
        // With a single entry, last and top are the same node. Skipping the move keeps its
        // position at -1, which is how OpenNodeOf knows that it has left the heap.
        if (!heap_.empty()) {
            heap_[0] = last;
            pool_.nodes[size_t(last)].heapPosition = 0;
            SiftDown(0);
        }
        return top;
    }
    void SiftUp(int32_t pos) {
        while (pos > 0) {
            const int32_t parent = (pos - 1) / 2;
            if (!Less(heap_[size_t(pos)], heap_[size_t(parent)])) break;
            Swap(pos, parent);
            pos = parent;
        }
    }
    void SiftDown(int32_t pos) {
        const int32_t n = int32_t(heap_.size());
        for (;;) {
            const int32_t l = 2 * pos + 1, r = l + 1;
            int32_t m = pos;
            if (l < n && Less(heap_[size_t(l)], heap_[size_t(m)])) m = l;
            if (r < n && Less(heap_[size_t(r)], heap_[size_t(m)])) m = r;
            if (m == pos) return;
            Swap(pos, m);
            pos = m;
        }
    }
    void Swap(int32_t a, int32_t b) {
        std::swap(heap_[size_t(a)], heap_[size_t(b)]);
        pool_.nodes[size_t(heap_[size_t(a)])].heapPosition = a;
        pool_.nodes[size_t(heap_[size_t(b)])].heapPosition = b;
    }

    PhysicMgr& mgr_;
    NodePool& pool_;
    uint8_t id_;
    std::vector<int32_t>& heap_;
    std::vector<int32_t>& closed_;
    uint32_t order_ = 0;
};

// The link refinement of a looked-up triangle: a linked triangle under the point nearer below
// it wins; the scan goes on in the new candidate's links at the next position.
uint32_t refineThroughLinks(PhysicMgr& mgr, uint32_t id, float h0, const vector3d& p) {
    uint32_t current = id;
    float hBest = h0;
    const NavArray<uint32_t>& links = mgr.GetLinks();
    // i is not reset when the candidate changes: after a win at position 1, the next link read is
    // position 2 of the new candidate's links. Two triangles linked to each other therefore cannot
    // keep the loop going.
    for (uint32_t i = 0;; ++i) {
        const NavTriangle* c = mgr.GetTriangle(current);
        if (!c || c->firstLink < 0 || i >= c->linkCount) break;
        const uint32_t at = uint32_t(c->firstLink) + i;
        if (at >= links.size()) break;
        const uint32_t l = links[at];
        vector3d v[3];
        if (l == kNoTriangle || !mgr.GetCorners(l, v)) continue;
        const float minX = std::min({v[0].X, v[1].X, v[2].X}), maxX = std::max({v[0].X, v[1].X, v[2].X});
        const float minY = std::min({v[0].Y, v[1].Y, v[2].Y}), maxY = std::max({v[0].Y, v[1].Y, v[2].Y});
        if (p.X < minX || p.X > maxX || p.Y < minY || p.Y > maxY) continue;
        // Each value is the weight of the corner opposite its edge, and the three add up to det.
        // None is negative for a point inside a triangle whose corners run counterclockwise in X
        // and Y.
        const float wc = (v[1].X - v[0].X) * (p.Y - v[0].Y) - (v[1].Y - v[0].Y) * (p.X - v[0].X);
        const float wa = (v[2].X - v[1].X) * (p.Y - v[1].Y) - (v[2].Y - v[1].Y) * (p.X - v[1].X);
        const float wb = (v[0].X - v[2].X) * (p.Y - v[2].Y) - (v[0].Y - v[2].Y) * (p.X - v[2].X);
        if (wc < 0 || wa < 0 || wb < 0) continue;
        const float det = (v[1].X - v[0].X) * (v[2].Y - v[0].Y) - (v[1].Y - v[0].Y) * (v[2].X - v[0].X);
        if (det == 0) continue;
        const float hL = (wa * v[0].Z + wb * v[1].Z + wc * v[2].Z) / det;
        const float dz = p.Z - hL, dzBest = p.Z - hBest;
        // dz is how far the point stands above the linked surface. With the point at 100 and the
        // best surface at 40, a surface at 95 wins with 5 against 60, while one at 131 is skipped.
        // Once the best surface lies more than 1 above the point, the next one within the limit
        // replaces it.
        if (dz < -30.0f) continue;
        if (dz < dzBest || dzBest < -1.0f) {
            current = l;
            hBest = hL;
        }
    }
    return current;
}

// A point's triangle: a fresh lookup refined through the links; kNoTriangle when none.
uint32_t triangleAt(PhysicMgr& mgr, const vector3d& p) {
    uint32_t id = kNoTriangle;
    float h = kNoHeightYet;
    mgr.GetTriangleFromPos(id, p, h);
    if (id == kNoTriangle) return id;
    return refineThroughLinks(mgr, id, h, p);
}

void drawClosed(PhysicMgr& mgr, const Search& search, uint32_t colour) {
    for (size_t i = 0; i < search.ClosedCount(); ++i) {
        vector3d v[3];
        if (!mgr.GetCorners(search.Closed(i).triangle, v)) continue;
        for (int k = 0; k < 3; ++k) DebugDraw::AddLine(v[k], v[(k + 1) % 3], colour);
    }
}

} // namespace

void SetNavHeuristicWeight(float weight) {
    g_heuristicWeight = weight;
}

float GetNavHeuristicWeight() {
    return g_heuristicWeight;
}

const NavSearchTrace& GetLastSearchTrace() {
    return trace();
}

// Returns 0 when an end cannot be resolved or the goal's state refuses the mover, and 1 otherwise,
// even when no route was found. stepCount is 0 in that case, so callers have to look at it too. An
// object is preferred to a triangle, and a triangle to a point.
int ComputeShortestPath(PhysicAttributes* attrs, int32_t partIndex, int mode, const vector3d* startPoint,
                        LevelObject* startObject, const uint32_t* startTriangle, const vector3d* destPoint,
                        LevelObject* destObject, const uint32_t* destTriangle, int32_t, bool strictRoute,
                        int32_t maxExpansions) {
    kzf::ProfileScope profile("ComputeShortestPath");
    if (!attrs) return 0;
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    NavPath& path = attrs->path;
    path.destinationIsPoint = true;

    uint32_t start = kNoTriangle;
    vector3d startPosition;
    if (startObject) {
        PhysicPart* part = startObject->physicAttributes ? startObject->physicAttributes->GetCurrentPart() : nullptr;
        start = part ? part->triangle : kNoTriangle;
        if (start == kNoTriangle) return 0;
        startPosition = startObject->GetPosition();
    } else if (startTriangle) {
        start = *startTriangle;
        if (start == kNoTriangle || !mgr.GetTriangle(start)) return 0;
        startPosition = centreOf(mgr, start);
    } else if (startPoint) {
        startPosition = *startPoint;
        start = triangleAt(mgr, startPosition);
        if (start == kNoTriangle) return 0;
    } else {
        // Nothing to start from.
        return 0;
    }

    uint32_t goal = kNoTriangle;
    vector3d goalPosition;
    if (destObject) {
        path.destination = destObject->GetPosition();
        PhysicPart* part = destObject->physicAttributes ? destObject->physicAttributes->GetCurrentPart() : nullptr;
        goal = part ? part->triangle : kNoTriangle;
        if (goal == kNoTriangle) return 0;
        goalPosition = path.destination;
    } else if (destTriangle) {
        goal = *destTriangle;
        if (goal == kNoTriangle || !mgr.GetTriangle(goal)) return 0;
        goalPosition = path.destination = centreOf(mgr, goal);
        // Only a triangle destination turns this off, which selects the plain cost row, lets long
        // routes stop early and skips the unchanged-goal shortcut below.
        path.destinationIsPoint = false;
    } else if (destPoint) {
        goal = triangleAt(mgr, *destPoint);
        if (goal == kNoTriangle) return 0;
        goalPosition = path.destination = *destPoint;
    } else {
        return 0;
    }
    if (!mgr.GetTriangle(start) || !mgr.GetTriangle(goal)) return 0;

    if (path.destinationIsPoint && !strictRoute) {
        // The same goal triangle keeps the existing path instead of searching again.
        // path.destination was already updated above, so a target moving inside one triangle still
        // shifts the final waypoint.
        if ((goal & ~1u) == (path.destinationTriangle & ~1u)) return 1;
        path.destinationTriangle = goal;
    }
    {
        // A part without ground yet has no state to compare: the rule does not apply.
        const uint16_t* goalWord = mgr.StateOf(goal);
        PhysicPart* part = attrs->GetPart(partIndex);
        const uint16_t* ownWord = part && part->triangle != kNoTriangle ? mgr.StateOf(part->triangle) : nullptr;
        // A goal whose state has bit 0 set is refused to a mover standing on a triangle without
        // it. A mover already on such a triangle may go there.
        if (goalWord && (*goalWord & 1) && ownWord && !(*ownWord & 1)) return 0;
    }

    path.ResetFollower();
    mgr.AdvanceVisitStamp();

    NodePool& nodes = pool();
    nodes.nodes.clear();
    Search main(mgr, nodes, 0);
    main.Start(start, std::fabs(startPosition.X - goalPosition.X) + std::fabs(startPosition.Y - goalPosition.Y));

    const float(&costs)[4][9] = mgr.GetPathCosts();
    bool found = false;
    // Built even when it is not run, so that the lists of an earlier reverse search are emptied
    // before the trace and the debug drawing read them.
    Search reverse(mgr, nodes, 1);
    bool reverseFound = false;
    int32_t xNode = -1;
    // For a forbidden goal the reverse search walks out from the goal to the first allowed
    // triangle, X. The main search then goes from the start to X, and X's parents supply the rest
    // of the route.
    if (costs[mode][categoryOf(mgr, goal)] == kForbidden) {
        reverse.Start(goal, g_heuristicWeight * Search::Octile(startPosition, goalPosition));
        reverseFound = reverse.Run(start, startPosition, mode, strictRoute, true, path.destinationIsPoint, maxExpansions);
        // The main search has to be free to enter triangles the reverse search closed. The start's
        // open mark goes stale too, but its node is already in the main heap and is marked closed
        // when popped.
        mgr.AdvanceVisitStamp();
        if (reverseFound && reverse.ClosedCount() > 0) {
            xNode = reverse.ClosedList().back();
            const uint32_t x = nodes.nodes[size_t(xNode)].triangle;
            found = main.Run(x, centreOf(mgr, x), mode, strictRoute, false, path.destinationIsPoint, maxExpansions);
        }
    } else {
        found = main.Run(goal, goalPosition, mode, strictRoute, false, path.destinationIsPoint, maxExpansions);
    }

    NavSearchTrace& last = trace();
    last.start = start;
    last.goal = goal;
    last.mainClosed.clear();
    last.reverseClosed.clear();
    for (size_t i = 0; i < main.ClosedCount(); ++i) last.mainClosed.push_back(main.Closed(i).triangle);
    for (size_t i = 0; i < reverse.ClosedCount(); ++i) last.reverseClosed.push_back(reverse.Closed(i).triangle);

    if (gDebugAStar) {
        DebugDraw::Clear();
        drawClosed(mgr, main, 0xFFFF0000u);
        drawClosed(mgr, reverse, 0xFF0000FFu);
    }

    path.stepTriangles.clear();
    path.stepExits.clear();
    path.stepCount = 0;
    path.waypointIndex = 0;
    // The old steps are gone by now, so a failed search leaves an empty path, for which
    // GetWaypoint answers with the destination.
    if (!found || main.ClosedCount() == 0) return 1;
    // The main path, from the start to its last node.
    for (int32_t c = int32_t(main.ClosedCount()) - 1; c >= 0;) {
        const PathNode& n = main.Closed(size_t(c));
        path.stepTriangles.insert(path.stepTriangles.begin(), n.triangle);
        // exitSlot sits on the triangle entered but names a slot of the one left, so exits line up
        // with the triangles they lead out of and are one fewer. Start A, over edge 2 to B, by
        // link slot 3 to C gives triangles A, B, C and exits 2, 3.
        if (n.parent >= 0) path.stepExits.insert(path.stepExits.begin(), uint8_t(n.exitSlot));
        c = n.parent;
    }
    if (xNode >= 0 && path.stepTriangles.back() == nodes.nodes[size_t(xNode)].triangle) {
        // X's reverse parents back to the destination, through their centres. Only after a
        // main path that reached X: one that stopped short (cost and depth) would jump.
        for (int32_t c = nodes.nodes[size_t(xNode)].parent; c >= 0;) {
            const PathNode& n = reverse.Closed(size_t(c));
            // A reverse node's exitSlot is a slot of its parent, the triangle that now comes next,
            // so it is of no use in this direction. Slot 3 makes GetWaypoint aim for the centre.
            path.stepExits.push_back(3);
            path.stepTriangles.push_back(n.triangle);
            c = n.parent;
        }
    }
    path.stepCount = int32_t(path.stepTriangles.size());
    return 1;
}

// --- following a path ------------------------------------------------------------------------

namespace {

// The lane count of step i of the path.
int laneCountOf(PhysicMgr& mgr, const NavPath& path, int32_t i) {
    const uint32_t t = path.stepTriangles[size_t(i)];
    const uint32_t e = path.stepExits[size_t(i)];
    const NavTriangle* tri = mgr.GetTriangle(t);
    if (!tri) return 1;
    int n;
    if (!layerHasEdgeBytes(mgr, t)) {
        n = isCategoryLayer(mgr, t, kNavSidewalk) ? 2 : 1;
    } else {
        n = (tri->edgeByte >> 6) & 3;
        if (!isCategoryLayer(mgr, t, kNavRoad)) {
            // On the other layers with edge bytes, bits 4-5 name an edge, counted from 1, and the
            // lanes depend on the exit. With 0x9C that edge is 1: exit 0 takes bits 2-3, which is
            // 3 lanes, exit 1 keeps bits 6-7, which is 2, and exit 2 takes its count from the next
            // triangle if that has edge bytes too.
            const uint32_t x = (tri->edgeByte >> 4) & 3;
            const bool hasNext = size_t(i) + 1 < path.stepTriangles.size();
            const uint32_t next = hasNext ? path.stepTriangles[size_t(i) + 1] : kNoTriangle;
            if (e == x - 1) {
                n = (tri->edgeByte >> 2) & 3;
            } else if (e != x % 3 && hasNext && layerHasEdgeBytes(mgr, next)) {
                const NavTriangle* nt = mgr.GetTriangle(next);
                const int roadLayer = mgr.LayerOfCategory(NavSectorOf(t), kNavRoad);
                bool besideRoad = false;
                for (int k = 0; k < 3; ++k)
                    if (tri->neighbour[k] != -1 && int(NavLayerOf(uint32_t(tri->neighbour[k]))) == roadLayer)
                        besideRoad = true;
                if (nt) n = besideRoad ? (nt->edgeByte >> 2) & 3 : (nt->edgeByte >> 6) & 3;
            }
        }
    }
    // A count of 0 becomes 1, because GetWaypoint divides by it and ChooseLane takes a remainder
    // by it.
    return n == 0 ? 1 : n;
}

} // namespace

// Gives a point on the edge that step index leaves by. The last step, and an index outside the
// path, give the destination. With null attrs, out is left as it was.
void NavPath::GetWaypoint(vector3d& out, PhysicAttributes* attrs, int32_t index, int32_t, int32_t useLanes) {
    if (!attrs) return;
    const NavPath& path = attrs->path;
    if (index < 0 || index >= path.stepCount - 1 || size_t(index) >= path.stepExits.size()) {
        out = path.destination;
        return;
    }
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    const uint32_t t = path.stepTriangles[size_t(index)];
    const uint32_t e = path.stepExits[size_t(index)];
    // Exits above 2 carry no edge number, so the centre is used, without the lift of 3 that edge
    // points get.
    if (e > 2) {
        out = centreOf(mgr, t);
        return;
    }
    vector3d v[3];
    if (!mgr.GetCorners(t, v)) {
        out = path.destination;
        return;
    }
    const vector3d a = v[e], b = v[(e + 1) % 3];
    if (useLanes != 1) {
        out = (a + b) * 0.5f;
        out.Z += 3;
        return;
    }
    const int n = laneCountOf(mgr, path, index);
    // A driving driver with the driver flag keeps to the near edge, off sidewalks, parks and
    // building bases.
    bool nearEdge = false;
    if (LevelObject* owner = attrs->GetOwner())
        if (LevelObject* first = VehicleDriverOf(owner))
            if (const GroundOwnerState* driver = FindGroundState(first)) {
                // A Character's driving is its own; the driver flag is the table's.
                const Character* c = AsCharacter(first);
                const bool driving = c ? c->isDriving() : driver->driving;
                nearEdge = driving && driver->driverFlag && !isCategoryLayer(mgr, t, kNavSidewalk) &&
                           !isCategoryLayer(mgr, t, kNavPark) && !isCategoryLayer(mgr, t, kNavBuildingBase);
            }
    if (nearEdge) {
        out = a + (b - a) / (16.66666f * float(n));
    } else {
        // Lanes count from 1 at corner a, and the point is the middle of the lane: with two lanes,
        // lane 1 lies at 1/4 of the edge and lane 2 at 3/4.
        const int lane = attrs->partCount > 0 ? attrs->parts[0].lane : 1;
        out = a + (b - a) * (float(2 * lane - 1) / float(2 * n));
    }
    out.Z += 3;
}

bool NavPath::GetStepTriangle(PhysicAttributes* attrs, int32_t index, uint32_t& out) {
    if (!attrs || index < 0 || index >= attrs->path.stepCount - 1) return false;
    out = attrs->path.stepTriangles[size_t(index)];
    return true;
}

bool NavPath::ChooseLane(PhysicAttributes* attrs) {
    if (!attrs || attrs->partCount <= 0) return false;
    const NavPath& path = attrs->path;
    const int32_t i = path.waypointIndex;
    if (i < 0 || i >= path.stepCount - 1 || path.stepExits[size_t(i)] > 2) return false;
    const int n = laneCountOf(PhysicMgr::GetInstance(), path, i);
    PhysicPart& part = attrs->parts[0];
    // A new lane is drawn only when the lane count changes, so a mover keeps its lane across steps
    // with equal counts. The result says whether a lane was drawn.
    if (n == part.laneCount) return false;
    part.laneCount = uint16_t(n);
    part.lane = uint16_t(std::rand() % n + 1);
    return true;
}

// --- random destinations ---------------------------------------------------------------------

namespace {

// Fisher-Yates over rand().
template <class T>
void shuffle(std::vector<T>& v) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[size_t(std::rand()) % i]);
}

// Only the eight layer categories name a sector's layer; 8 (no category) and the rest have
// none to draw from.
bool IsLayerCategory(int category, const char* caller) {
    if (category >= 0 && category < kNavNoCategory) return true;
    kzf::Println("%s: category %d names no layer; nothing drawn", caller, category);
    return false;
}

// The triangles of a sector's category layer, or null when it lists none (or no triangles).
const NavLayer* categoryLayer(PhysicMgr& mgr, uint32_t sector, int category) {
    const NavSector& s = mgr.GetSectors()[sector];
    const uint8_t l = s.categoryLayer[category];
    if (l == 254 || l >= s.layers.size() || s.layers[l].triangles.empty()) return nullptr;
    return &s.layers[l];
}

// The id of triangle t of the sector's category layer, with the marker bit.
uint32_t idOf(PhysicMgr& mgr, uint32_t sector, int category, uint32_t t) {
    return NavMakeId(sector, mgr.GetSectors()[sector].categoryLayer[category], t) | 1u;
}

} // namespace

// The fast way picks one random sector and takes its first triangle in range; the full scan
// gathers the triangles in range from all sectors and draws one. When nothing is found, out
// becomes a default vector and outId is untouched.
void GetRandomDestination(vector3d& out, int category, uint32_t& outId, const vector3d& centre, float minDistance,
                          float maxDistance, bool fast) {
    if (!IsLayerCategory(category, "GetRandomDestination")) {
        out = vector3d();
        return;
    }
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    // Distances are compared squared. With limits 100 and 300, lo is 10000, hi 90000 and mid
    // 50000. A triangle at 90 scores 41900 and one at 310 scores 46100, so the nearer one is the
    // better fallback although both miss by 10.
    const double lo = double(minDistance) * minDistance, hi = double(maxDistance) * maxDistance, mid = (lo + hi) / 2;
    bool haveFallback = false;
    int64_t fallbackScore = 0;
    vector3d fallbackCentre;
    // Accepted, or scored as a fallback.
    auto consider = [&](uint32_t id, const vector3d& c) {
        const double d = double((c - centre).getLengthSQ());
        if (lo <= d && d <= hi) return true;
        const int64_t score = std::llabs(int64_t(std::trunc(d - mid)));
        if (!haveFallback || score < fallbackScore) {
            haveFallback = true;
            fallbackScore = score;
            fallbackCentre = c;
            outId = id;
        }
        return false;
    };
    const uint32_t sectors = mgr.GetSectors().size();
    if (fast) {
        std::vector<uint32_t> candidates;
        for (uint32_t s = 0; s < sectors; ++s) {
            if (mgr.GetSectors()[s].categoryLayer[category] == 254) continue;
            const NavLayer* layer = categoryLayer(mgr, s, category);
            if (!layer) continue;   // an empty layer has nothing to draw
            // One random triangle speaks for its whole sector, which becomes a candidate if that
            // centre lies within 98000 of the origin on both axes.
            const uint32_t t = uint32_t(std::rand()) % layer->triangles.size();
            const vector3d c = centreOf(mgr, idOf(mgr, s, category, t));
            if (std::fabs(c.X) < 98000 && std::fabs(c.Y) < 98000) candidates.push_back(s);
        }
        out = vector3d();
        if (candidates.empty()) return;
        shuffle(candidates);
        const uint32_t s = candidates.front();
        const NavLayer* layer = categoryLayer(mgr, s, category);
        const uint32_t n = layer->triangles.size();
        const uint32_t first = uint32_t(std::rand()) % n;
        // Goes once around the layer from a random start: with 5 triangles and first at 3, the
        // order is 3, 4, 0, 1, 2. The fallback comes from this sector alone.
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t id = idOf(mgr, s, category, (first + k) % n);
            const vector3d c = centreOf(mgr, id);
            if (consider(id, c)) {
                outId = id;
                out = c;
                return;
            }
        }
        out = haveFallback ? fallbackCentre : vector3d();
        return;
    }
    std::vector<std::pair<uint32_t, vector3d>> accepted;
    for (uint32_t s = 0; s < sectors; ++s) {
        const NavLayer* layer = categoryLayer(mgr, s, category);
        if (!layer) continue;
        for (uint32_t t = 0; t < layer->triangles.size(); ++t) {
            const uint32_t id = idOf(mgr, s, category, t);
            const vector3d c = centreOf(mgr, id);
            if (consider(id, c)) accepted.emplace_back(id, c);
        }
    }
    if (!accepted.empty()) {
        shuffle(accepted);
        outId = accepted.front().first;
        out = accepted.front().second;
        return;
    }
    out = haveFallback ? fallbackCentre : vector3d();
}

// The first draw in each sector only tests its position; the triangle returned is a second draw
// from the chosen sector. If no sector passes, out and outId keep the last sector's first draw.
// With no layer at all, out is a default vector and outId is untouched.
void GetRandomTriangleOfCategory(vector3d& out, int category, uint32_t& outId) {
    out = vector3d();
    if (!IsLayerCategory(category, "GetRandomTriangleOfCategory")) return;
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    std::vector<uint32_t> candidates;
    for (uint32_t s = 0; s < mgr.GetSectors().size(); ++s) {
        const NavLayer* layer = categoryLayer(mgr, s, category);
        if (!layer) continue;
        const uint32_t id = idOf(mgr, s, category, uint32_t(std::rand()) % layer->triangles.size());
        outId = id;
        out = centreOf(mgr, id);
        if (std::fabs(out.X) < 98000 && std::fabs(out.Y) < 98000) candidates.push_back(s);
    }
    if (candidates.empty()) return;
    shuffle(candidates);
    const uint32_t s = candidates.front();
    const NavLayer* layer = categoryLayer(mgr, s, category);
    outId = idOf(mgr, s, category, uint32_t(std::rand()) % layer->triangles.size());
    out = centreOf(mgr, outId);
}
