// Navigation paths: the heap search against a linear-scan search written here from the
// description of the search, on generated cities; the cases of the search on writer-made
// levels; waypoints, lanes and random destinations.
#include "Game/World/PhysicAttributes.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Character.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/LevelObject.h"

#include "LevelTestKit.h"
#include "../../LogCapture.h"
#include "../Vehicles/VehicleKit.h"

#include "physics/Body.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <queue>
#include <random>

using leveltest::Builder;
using levelfile::Level;
using quarra::vector3d;

namespace {

// --- the reference search: open and closed lists scanned front to back ----------------------

struct RefNode {
    // One entry of the open or closed list. parent is an index into the closed list and -1 for the
    // first node, so closed entries may never be moved or removed.
    uint32_t tri;
    int32_t parent;
    float estimate, cost;
    // exitSlot is the way out of the parent that led here: 0 to 2 for an edge, 3 and up for a
    // link. depth counts the steps from the first node, and run the latest steps in a row that Run
    // counts toward its surcharge.
    uint16_t exitSlot, depth, run;
};

// Divides each sum by 3 instead of multiplying by 1/3. The two can differ in the last bit, and
// since expansion orders and some waypoints are compared exactly, such a difference could swap two
// nearly equal nodes.
vector3d Centre(PhysicMgr& mgr, uint32_t id) {
    vector3d v[3];
    mgr.GetCorners(id, v);
    return vector3d((v[0].X + v[1].X + v[2].X) / 3.0f, (v[0].Y + v[1].Y + v[2].Y) / 3.0f,
                    (v[0].Z + v[1].Z + v[2].Z) / 3.0f);
}

// The distance on a grid with diagonal steps priced at 1.4. For differences of 300 and 100 it is
// 200 + 1.4 * 100 = 340. Height plays no part.
float Octile(const vector3d& a, const vector3d& b) {
    const float dx = std::fabs(a.X - b.X), dy = std::fabs(a.Y - b.Y);
    return (std::max(dx, dy) - std::min(dx, dy)) + 1.4f * std::min(dx, dy);
}

bool OnCategoryLayer(PhysicMgr& mgr, uint32_t id, int category) {
    const int layer = mgr.LayerOfCategory(NavSectorOf(id), category);
    // A sector without the category gives a negative index. It has to be ruled out before the cast
    // to unsigned, where it would become a huge layer number.
    return layer >= 0 && uint32_t(layer) == NavLayerOf(id);
}

bool EdgeBytes(PhysicMgr& mgr, uint32_t id) {
    return mgr.GetLayer(id)->hasEdgeBytes;
}

// The steps a search may take from a triangle: (neighbour slot, triangle) over its edges and its
// links (a marked link only onto water), never onto a wall.
std::vector<std::pair<uint32_t, uint32_t>> Steps(PhysicMgr& mgr, uint32_t id) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const NavTriangle* t = mgr.GetTriangle(id);
    // A negative firstLink means the triangle has no links, and linkCount is then not used.
    // Otherwise the index into the link table would start below zero.
    const uint32_t links = t->firstLink >= 0 ? t->linkCount : 0;
    for (uint32_t j = 0; j < 3 + links; ++j) {
        uint32_t n;
        if (j < 3) {
            if (t->neighbour[j] == -1) continue;
            n = uint32_t(t->neighbour[j]);
        } else {
            // Slots from 3 upward count through the triangle's links. With firstLink 10, slot 4
            // reads entry 11 of the table.
            n = mgr.GetLinks()[uint32_t(t->firstLink) + j - 3];
            if ((n & 1) && !OnCategoryLayer(mgr, n, kNavWater)) continue;
        }
        // Bits 1 and 2 of the state are the triangle's kind. Anything but zero there is a wall and
        // is never entered, whichever way it is reached.
        if (*mgr.StateOf(n) & 6) continue;
        // The slot is kept beside the triangle because the skipped ones leave gaps, and the search
        // needs the true slot for its edge rules and for the exit it records.
        out.emplace_back(j, n);
    }
    return out;
}

// Marks of one stamp: 1 open, 2 closed.
using Marks = std::map<uint32_t, int>;

// Marks are held by pointer because two searches can share one map, and the main search can be
// switched to a fresh one before it runs. Entries stay in insertion order, on which the choice
// between equal estimates depends.
struct RefSearch {
    PhysicMgr* mgrp;
    Marks* marksp;
    std::vector<RefNode> open, closed;

    bool Run(uint32_t target, const vector3d& hp, int mode, bool strict, bool reverse, bool destIsPoint,
             int32_t maxExpansions) {
        PhysicMgr& mgr = *mgrp;
        Marks& marks = *marksp;
        const float(&costs)[4][9] = mgr.GetPathCosts();
        // A destination given as a point and without strict uses the cost rows two further on:
        // mode 0 reads row 2 and mode 1 row 3. Everything else uses the mode's own row.
        const int row = destIsPoint && !strict ? mode + 2 : mode;
        int32_t done = 0;
        for (;;) {
            if (open.empty()) return false;
            // Checked before a node is taken, so a limit of 500 closes exactly 500 nodes. Zero
            // means no limit.
            if (maxExpansions > 0 && done >= maxExpansions) return false;
            size_t b = 0;
            for (size_t i = 1; i < open.size(); ++i)
                if (open[i].estimate < open[b].estimate) b = i;
            const RefNode best = open[b];
            // The node is closed before the goal is tested, so after a success the last closed
            // entry is the end of the path. Reference starts its walk back from there.
            marks[best.tri] = 2;
            closed.push_back(best);
            ++done;
            const int cat = mgr.CategoryOfTriangle(best.tri);
            if (reverse) {
                // The reverse search need not get as far as the target. It also stops at the first
                // triangle that the mode allows, and it asks the mode's own row even when the
                // costs come from another.
                if (best.tri == target || costs[mode][cat] != 500.0f) return true;
            } else {
                // The marker bit is masked on both sides, as the same triangle may be named with
                // or without it.
                if ((best.tri & ~1u) == (target & ~1u)) return true;
                // A search for a triangle may also end early, once it has cost more than 3000 and
                // is at least 51 steps deep. It does not stop on a layer with edge bytes unless
                // that is the road, and a search for a point never ends this way.
                if (!destIsPoint && best.cost > 3000 && best.depth >= 51 &&
                    !(EdgeBytes(mgr, best.tri) && !OnCategoryLayer(mgr, best.tri, kNavRoad)))
                    return true;
            }
            // Erasing closes the gap without changing the order of the rest. Swapping the last
            // entry in would be quicker but would change which of two equal estimates comes first.
            open.erase(open.begin() + std::ptrdiff_t(b));
            const NavTriangle* t = mgr.GetTriangle(best.tri);
            const vector3d cb = Centre(mgr, best.tri);
            for (const auto& [j, n] : Steps(mgr, best.tri)) {
                auto m = marks.find(n);
                // A closed triangle is never opened again, even if a cheaper way to it turns up.
                // With a strongly weighted estimate the path found can therefore be longer than
                // the shortest.
                if (m != marks.end() && m->second == 2) continue;
                // The table value loses its fraction before use, so a cost of 1.9 counts as 1 and
                // one below 1 makes the step free.
                float factor = std::trunc(costs[row][mgr.CategoryOfTriangle(n)]);
                uint16_t run = 0;
                if (mode == 1 && j <= 2 && (!destIsPoint || strict) && EdgeBytes(mgr, best.tri)) {
                    // The low two bits name one closed edge, counted from 1: a value of 1 bars
                    // edge 0, and 0 bars none. On the road layer the next two bits bar another
                    // edge in the same way.
                    if (j + 1 == uint32_t(t->edgeByte & 3)) continue;
                    if (OnCategoryLayer(mgr, best.tri, kNavRoad) && j + 1 == uint32_t((t->edgeByte >> 2) & 3)) continue;
                    if (EdgeBytes(mgr, n) && !OnCategoryLayer(mgr, n, kNavRoad) && !strict) {
                        // Counts steps in a row onto layers that have edge bytes but are not road.
                        // Five of them keep their normal price, the sixth and later ones cost a
                        // factor of 1000. A step that does not qualify starts again from 0.
                        run = uint16_t(best.run + 1);
                        if (run > 5) factor = 1000.0f;
                    }
                }
                const vector3d cn = Centre(mgr, n);
                // The price is set by the category of the triangle being entered, not the one
                // being left, and is multiplied by the distance between the two centres.
                const float cost = best.cost + factor * Octile(cb, cn);
                // The factor 10 has to equal the weight the game's search uses by default. Another
                // value would change the order of expansion.
                const float estimate = cost + 10.0f * Octile(cn, hp);
                RefNode* existing = nullptr;
                if (m != marks.end() && m->second == 1)
                    for (RefNode& o : open)
                        if (o.tri == n) {
                            existing = &o;
                            break;
                        }
                if (existing) {
                    if (cost < existing->cost)
                        *existing = {n, int32_t(closed.size()) - 1, estimate, cost, uint16_t(j), uint16_t(best.depth + 1), run};
                } else {
                    marks[n] = 1;
                    open.push_back({n, int32_t(closed.size()) - 1, estimate, cost, uint16_t(j), uint16_t(best.depth + 1), run});
                }
            }
        }
    }
};

// The closed lists are filled even when no path is found, while steps and exits then stay empty.
// exits has one entry fewer than steps, since the last triangle is not left.
struct RefResult {
    std::vector<uint32_t> mainClosed, reverseClosed, steps;
    std::vector<uint8_t> exits;
};

// The whole search for triangle start and goal with their positions.
RefResult Reference(PhysicMgr& mgr, uint32_t start, const vector3d& sp, uint32_t goal, const vector3d& gp, int mode,
                    bool strict, bool destIsPoint, int32_t maxExpansions) {
    RefResult r;
    Marks first, second;
    RefSearch main{&mgr, &first, {}, {}};
    // This estimate is a plain sum of the x and y differences, unlike all later ones. It cannot
    // affect the order, as the start is alone in the list when it is taken.
    main.open.push_back({start, -1, std::fabs(sp.X - gp.X) + std::fabs(sp.Y - gp.Y), 0, 0, 0, 0});
    first[start] = 1;
    bool found = false;
    // Shares the map in which the start is already marked open. That does no harm: Run looks for
    // the triangle in its own open list, does not find it there, and adds it like a new one.
    RefSearch reverse{&mgr, &first, {}, {}};
    int32_t x = -1;
    // A cost of 500 marks a category the mode may not enter. For such a goal the search first runs
    // backwards from it to the nearest allowed triangle it finds, and the main search then aims at
    // that one.
    if (mgr.GetPathCosts()[mode][mgr.CategoryOfTriangle(goal)] == 500.0f) {
        reverse.open.push_back({goal, -1, 10.0f * Octile(sp, gp), 0, 0, 0, 0});
        if (reverse.Run(start, sp, mode, strict, true, destIsPoint, maxExpansions) && !reverse.closed.empty()) {
            // A new stamp: the main search starts from its start node with no marks.
            x = int32_t(reverse.closed.size()) - 1;
            main.marksp = &second;
            const uint32_t target = reverse.closed.back().tri;
            found = main.Run(target, Centre(mgr, target), mode, strict, false, destIsPoint, maxExpansions);
        }
    } else {
        found = main.Run(goal, gp, mode, strict, false, destIsPoint, maxExpansions);
    }
    for (const RefNode& n : main.closed) r.mainClosed.push_back(n.tri);
    for (const RefNode& n : reverse.closed) r.reverseClosed.push_back(n.tri);
    if (!found || main.closed.empty()) return r;
    // Follows the parents from the last closed node to the start and inserts at the front, which
    // yields the steps in walking order. The start has no parent and so adds no exit.
    for (int32_t c = int32_t(main.closed.size()) - 1; c >= 0; c = main.closed[size_t(c)].parent) {
        r.steps.insert(r.steps.begin(), main.closed[size_t(c)].tri);
        if (main.closed[size_t(c)].parent >= 0) r.exits.insert(r.exits.begin(), uint8_t(main.closed[size_t(c)].exitSlot));
    }
    // The tail is added only if the main search really ended on the meeting triangle. The early
    // end for long searches can stop it elsewhere, and the tail would not connect there.
    if (x >= 0 && r.steps.back() == reverse.closed[size_t(x)].tri)
        for (int32_t c = reverse.closed[size_t(x)].parent; c >= 0; c = reverse.closed[size_t(c)].parent) {
            // Tail steps were found from the goal towards the start, so their recorded slots
            // belong to the other triangle. The fixed value 3 stands in for them and means a step
            // through the centres.
            r.exits.push_back(3);
            r.steps.push_back(reverse.closed[size_t(c)].tri);
        }
    return r;
}

class NavPathTest : public testing::Test {
protected:
    // The order matters: neighbours and tree are worked out on the writer's level and must be
    // there before the manager reads it. Levels from City are read directly without this helper.
    void Use(Level& level) {
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr, level));
    }
    // Declared before scoped, which takes it as the process instance. Members are built in this
    // order and destroyed in reverse, so the instance is released while the manager still exists.
    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
};

// Every triangle id of the level (no marker bit) with its centre.
std::vector<uint32_t> AllTriangles(const Level& level) {
    std::vector<uint32_t> ids;
    for (uint32_t s = 0; s < level.sectors.size(); ++s)
        for (uint32_t l = 0; l < level.sectors[s].layers.size(); ++l)
            for (uint32_t t = 0; t < level.sectors[s].layers[l].triangles.size(); ++t)
                ids.push_back(levelfile::MakeTriangleId(s, l, t));
    return ids;
}

} // namespace

TEST_F(NavPathTest, TheHeapSearchExpandsAsTheLinearScanDoes) {
    for (uint32_t seed : {4u, 9u}) {
        const Level level = leveltest::City(seed, 6000, 4);
        ASSERT_TRUE(leveltest::Read(mgr, level));
        const std::vector<uint32_t> ids = AllTriangles(level);
        std::mt19937 rng(seed);
        int paths = 0;
        for (int n = 0; n < 1500; ++n) {
            // Taking the remainder of the raw generator gives the same pairs on every platform,
            // which the standard distributions do not promise.
            const uint32_t a = ids[rng() % ids.size()], b = ids[rng() % ids.size()];
            if (*mgr.StateOf(a) & 6 || *mgr.StateOf(b) & 6) continue;
            const int mode = int(rng() % 2);
            const bool strict = rng() % 2, byPoint = rng() % 2;
            // No limit, a generous one and a tight one. With 40 many searches stop halfway, so
            // unfinished closed lists are compared as well.
            const int32_t limit = std::array<int32_t, 3>{0, 500, 40}[rng() % 3];
            PhysicAttributes attrs(1, nullptr, false);
            // The start is also set as the part's own triangle, because a search may be refused on
            // the state of the part's triangle and not only on that of the start passed in.
            attrs.parts[0].triangle = a;
            const vector3d sp = Centre(mgr, a);
            vector3d gp = Centre(mgr, b);
            const int got = byPoint ? ComputeShortestPath(&attrs, 0, mode, nullptr, nullptr, &a, &gp, nullptr, nullptr,
                                                          0, strict, limit)
                                    : ComputeShortestPath(&attrs, 0, mode, nullptr, nullptr, &a, nullptr, nullptr, &b, 0,
                                                          strict, limit);
            if (got == 0) continue;
            // A point's triangle is the lookup's, refined through the links.
            const NavSearchTrace& trace = GetLastSearchTrace();
            ASSERT_EQ(trace.start, a);
            const uint32_t goal = trace.goal;
            if (!byPoint) {
                ASSERT_EQ(goal, b);
            }
            // The goal triangle comes from the trace, as a point may resolve to another triangle
            // than b. The position stays the point that was passed, and the estimates aim at it.
            const RefResult want = Reference(mgr, a, sp, goal, gp, mode, strict, byPoint, limit);
            // Compares the full order of expansion and not just the path. Two searches can agree
            // on a path by luck, but they agree on this list only if costs, ties and stopping
            // rules are the same.
            ASSERT_EQ(trace.mainClosed, want.mainClosed) << n;
            ASSERT_EQ(trace.reverseClosed, want.reverseClosed) << n;
            ASSERT_EQ(attrs.path.stepTriangles, want.steps) << n;
            ASSERT_EQ(attrs.path.stepExits, want.exits) << n;
            ASSERT_EQ(attrs.path.stepCount, int32_t(want.steps.size()));
            paths += !want.steps.empty();

            // Connected, and on no forbidden category before the reverse tail.
            const float(&costs)[4][9] = mgr.GetPathCosts();
            for (size_t i = 0; i + 1 < want.steps.size(); ++i) {
                const uint32_t from = want.steps[i], to = want.steps[i + 1];
                const NavTriangle* t = mgr.GetTriangle(from);
                const uint8_t e = want.exits[i];
                bool linked = false;
                if (e <= 2) {
                    linked = t->neighbour[e] == int32_t(to);
                } else {
                    // Exit 3 can be a real link or a step of the reverse tail. The tail was
                    // searched from the far end, so the connection may be stored on either
                    // triangle, and both sides are looked at.
                    for (uint32_t k = 0; k < t->linkCount; ++k) linked |= mgr.GetLinks()[uint32_t(t->firstLink) + k] == to;
                    const NavTriangle* u = mgr.GetTriangle(to);
                    for (int k = 0; k < 3; ++k) linked |= t->neighbour[k] == int32_t(to) || u->neighbour[k] == int32_t(from);
                    for (uint32_t k = 0; k < u->linkCount; ++k) linked |= mgr.GetLinks()[uint32_t(u->firstLink) + k] == from;
                }
                EXPECT_TRUE(linked) << n << " step " << i;
                // Steps up to the end of the main search avoid the mode's forbidden categories
                // (a destination among them is reached through the reverse tail).
                const int row = byPoint && !strict ? mode + 2 : mode;
                // Steps with exit 3 are left out, which covers the tail and also a triangle's
                // first link. The check further needs the mode's own row to have been used and the
                // step to begin on an allowed category.
                if (e != 3 && row == mode && costs[mode][mgr.CategoryOfTriangle(from)] != 500.0f) {
                    EXPECT_NE(costs[mode][mgr.CategoryOfTriangle(to)], 500.0f) << n << " step " << i;
                }
            }
        }
        // Pairs that are refused, hit a limit or touch a wall yield no path. More than 400 real
        // ones out of 1500 draws for each seed keep the comparison from being empty.
        EXPECT_GT(paths, 400);
    }
}

namespace {

// Squares of 400 units: the start road square, a building base, the goal road square in a row,
// and a sidewalk detour above them; a water square beyond the goal.
struct Blocks {
    std::pair<uint32_t, uint32_t> start, building, goal, water;
    std::vector<std::pair<uint32_t, uint32_t>> detour;
};

// Neighbouring squares share whole edges, so FindNeighbours can join them. The three sidewalk
// squares lie directly above the first row, with detour[1] over the building, and this makes them
// the only way round it.
Blocks MakeBlocks(Builder& b) {
    Blocks k;
    b.Sector();
    k.start = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    k.building = b.Square(levelfile::kBuildingBase, 400, 0, 800, 400, 0);
    k.goal = b.Square(levelfile::kRoad, 800, 0, 1200, 400, 0);
    k.water = b.Square(levelfile::kWater, 1200, 0, 1600, 400, 0);
    for (int i = 0; i < 3; ++i) k.detour.push_back(b.Square(levelfile::kSidewalk, i * 400, 400, i * 400 + 400, 800, 0));
    return k;
}

// A path may cross a square through either of its triangles, so finding one of the two is enough.
bool Contains(const std::vector<uint32_t>& v, std::pair<uint32_t, uint32_t> square) {
    return std::find(v.begin(), v.end(), square.first) != v.end() ||
           std::find(v.begin(), v.end(), square.second) != v.end();
}

} // namespace

TEST_F(NavPathTest, TheCasesOfTheSearch) {
    Level level;
    Builder b(level);
    const Blocks k = MakeBlocks(b);
    Use(level);
    const vector3d from(100, 100, 10), to(1000, 100, 10);

    // One triangle: one step, and waypoint 0 is the destination.
    {
        PhysicAttributes attrs(1, nullptr, false);
        // In the start square like from, so the search ends on the first triangle it closes. A
        // path of one step has no exit edge, and its only waypoint is the point itself, compared
        // exactly.
        const vector3d near(150, 60, 10);
        ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &near, nullptr, nullptr, 0, false, 0), 1);
        EXPECT_EQ(attrs.path.stepCount, 1);
        vector3d w;
        NavPath::GetWaypoint(w, &attrs, 0, 0, 0);
        EXPECT_EQ(w, near);
        uint32_t id;
        EXPECT_FALSE(NavPath::GetStepTriangle(&attrs, 0, id));
    }
    // A pedestrian's point destination: row 2, every category costs 1, straight through the
    // building; with strictRoute row 0, where the building costs 500 and the sidewalk 0.
    {
        PhysicAttributes attrs(1, nullptr, false);
        ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, false, 0), 1);
        EXPECT_TRUE(Contains(attrs.path.stepTriangles, k.building));
        EXPECT_FALSE(Contains(attrs.path.stepTriangles, k.detour[1]));
        // The same point again: kept, without a search.
        attrs.path.waypointIndex = 2;
        ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, false, 0), 1);
        // A new search would have replaced the path. The index that was set by hand is still 2,
        // which shows that the old path was kept.
        EXPECT_EQ(attrs.path.waypointIndex, 2);
        PhysicAttributes strict(1, nullptr, false);
        // Row 0 prices the sidewalk at 0, so the detour costs nothing, while every unit of way
        // into the building costs 500.
        ASSERT_EQ(ComputeShortestPath(&strict, 0, 0, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 1);
        EXPECT_FALSE(Contains(strict.path.stepTriangles, k.building));
        EXPECT_TRUE(Contains(strict.path.stepTriangles, k.detour[1]));
    }
    // On foot to the water (forbidden on row 0): the reverse search finds the goal square X,
    // the path ends with the water through centres (exit 3).
    {
        PhysicAttributes attrs(1, nullptr, false);
        const uint32_t water = k.water.first;
        // Passing the triangle and no point keeps the search on row 0, where water is forbidden.
        // With the same place given as a point, row 2 would apply and no reverse search would be
        // needed.
        ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, nullptr, nullptr, &water, 0, false, 0), 1);
        ASSERT_GE(attrs.path.stepCount, 2);
        EXPECT_EQ(attrs.path.stepTriangles.back(), water);
        EXPECT_EQ(attrs.path.stepExits.back(), 3);
        EXPECT_FALSE(GetLastSearchTrace().reverseClosed.empty());
        vector3d w;
        // The next to last step is the triangle from which the water is entered. Its exit is 3, so
        // there is no edge to aim for and the waypoint is this triangle's centre.
        NavPath::GetWaypoint(w, &attrs, attrs.path.stepCount - 2, 0, 0);
        const vector3d c = [&] {
            vector3d v[3];
            mgr.GetCorners(attrs.path.stepTriangles[size_t(attrs.path.stepCount - 2)], v);
            return vector3d((v[0].X + v[1].X + v[2].X) / 3, (v[0].Y + v[1].Y + v[2].Y) / 3, (v[0].Z + v[1].Z + v[2].Z) / 3);
        }();
        EXPECT_EQ(w, c) << "a tail waypoint is a centre";
    }
    // With gDebugAStar the closed triangles are drawn: the main search's red, the reverse
    // search's blue, into an emptied batch.
    {
        PhysicAttributes attrs(1, nullptr, false);
        const uint32_t water = k.water.first;
        DebugDraw::AddLine(vector3d(), vector3d(1, 1, 1), 0xFFFFFFFFu);
        gDebugAStar = true;
        ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, nullptr, nullptr, &water, 0, false, 0), 1);
        gDebugAStar = false;
        const NavSearchTrace& trace = GetLastSearchTrace();
        // Each closed triangle is drawn as three lines of two points, hence 6. The line added
        // before the search is not in the count, which shows that the batch was emptied first.
        ASSERT_EQ(DebugDraw::GetPointCount(), 6 * (trace.mainClosed.size() + trace.reverseClosed.size()));
        const auto& colours = DebugDraw::GetColours();
        // The first and last colours are enough to show the order: the main search is drawn before
        // the reverse one.
        EXPECT_EQ(colours.front(), DebugDraw::ToColour(0xFFFF0000u));
        EXPECT_EQ(colours.back(), DebugDraw::ToColour(0xFF0000FFu));
        DebugDraw::Clear();
    }
    // Off the mesh, start or destination: 0, the path untouched.
    {
        PhysicAttributes attrs(1, nullptr, false);
        ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 1);
        const std::vector<uint32_t> kept = attrs.path.stepTriangles;
        const vector3d off(-5000, -5000, 0);
        EXPECT_EQ(ComputeShortestPath(&attrs, 0, 0, &off, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 0);
        EXPECT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &off, nullptr, nullptr, 0, true, 0), 0);
        // Neither a position nor a triangle is given for the start, which is refused in the same
        // way as a start off the mesh.
        EXPECT_EQ(ComputeShortestPath(&attrs, 0, 0, nullptr, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 0);
        EXPECT_EQ(attrs.path.stepTriangles, kept);
        // Reachability: a destination with bit 0 from a part whose triangle lacks it.
        *mgr.StateOf(k.start.first) &= uint16_t(~1u);
        *mgr.StateOf(k.start.second) &= uint16_t(~1u);
        attrs.parts[0].triangle = k.start.first;
        // Forgets the last destination, so that the call cannot be answered by the shortcut for an
        // unchanged one and has to reach the test of the states.
        attrs.path.destinationTriangle = kNoTriangle;
        EXPECT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, false, 0), 0);
        EXPECT_EQ(attrs.path.stepTriangles, kept);
    }
}

TEST_F(NavPathTest, LanesWaypointsAndRandomDestinations) {
    Level level;
    Builder b(level);
    const Blocks k = MakeBlocks(b);
    Use(level);
    // Along the sidewalk (two lanes, no edge bytes).
    PhysicAttributes attrs(1, nullptr, false);
    const vector3d from(100, 700, 0), to(1100, 700, 0);
    ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 1);
    ASSERT_GE(attrs.path.stepCount, 2);
    vector3d a, bb;
    {
        vector3d v[3];
        mgr.GetCorners(attrs.path.stepTriangles[0], v);
        // Exit slot e is the edge from corner e to corner e + 1. The remainder brings slot 2 back
        // to corner 0, so that edge runs from corner 2 to corner 0.
        a = v[attrs.path.stepExits[0]];
        bb = v[(attrs.path.stepExits[0] + 1) % 3];
    }
    vector3d w;
    NavPath::GetWaypoint(w, &attrs, 0, 0, 0);
    // With a last argument of 0 the waypoint is the middle of the exit edge whatever the lane,
    // raised by 3 above the ground.
    EXPECT_EQ(w, (a + bb) * 0.5f + vector3d(0, 0, 3));
    for (int lane : {1, 2}) {
        attrs.parts[0].lane = uint16_t(lane);
        NavPath::GetWaypoint(w, &attrs, 0, 0, 1);
        // Aims for the middle of the lane. Two lanes split the edge into halves, so lane 1 lies at
        // 1/4 and lane 2 at 3/4, counted from the first corner.
        const vector3d want = a + (bb - a) * (float(2 * lane - 1) / 4.0f) + vector3d(0, 0, 3);
        EXPECT_NEAR(w.X, want.X, 1e-3f);
        EXPECT_NEAR(w.Y, want.Y, 1e-3f);
        EXPECT_NEAR(w.Z, want.Z, 1e-3f);
    }
    // The lane is drawn when the count changes, and only then.
    attrs.parts[0].laneCount = 1;
    EXPECT_TRUE(NavPath::ChooseLane(&attrs));
    EXPECT_EQ(attrs.parts[0].laneCount, 2);
    EXPECT_GE(attrs.parts[0].lane, 1);
    EXPECT_LE(attrs.parts[0].lane, 2);
    // The count now matches the triangle's two lanes, so a second call draws nothing and the lane
    // stays the same along the way.
    EXPECT_FALSE(NavPath::ChooseLane(&attrs));

    // The nearest triangle of a category: distances 0 and 0, exhaustive.
    vector3d out;
    uint32_t id = kNoTriangle;
    // The position lies in the goal square, which covers x 800 to 1200. With both distances 0 the
    // call picks the nearest triangle of the category and not a random one.
    GetRandomDestination(out, kNavRoad, id, vector3d(1150, 50, 0), 0, 0, false);
    EXPECT_EQ(id & ~1u, k.goal.first);
    EXPECT_EQ(id & 1u, 1u) << "ids from here carry the marker bit";
    GetRandomDestination(out, kNavSidewalk, id, vector3d(0, 0, 0), 0, 2000, true);
    EXPECT_TRUE(mgr.IsTriangleInLayer(id & ~1u, kNavSidewalk));
    GetRandomTriangleOfCategory(out, kNavWater, id);
    EXPECT_TRUE((id & ~1u) == k.water.first || (id & ~1u) == k.water.second);
    // A category no sector has: (0, 0, 0), the id kept.
    id = 77;
    GetRandomDestination(out, kNavCliff, id, vector3d(5, 5, 5), 500, 1500, true);
    EXPECT_EQ(out, vector3d());
    EXPECT_EQ(id, 77u);
    // Column 8 (no category) and the values beyond name no layer of a sector: refused alike.
    for (int category : {int(kNavNoCategory), 9, -1, 255}) {
        SCOPED_TRACE(category);
        // A new capture for each category, so a message from an earlier value cannot satisfy the
        // check for a later one.
        gametest::LogCapture log;
        for (bool fast : {false, true}) {
            // Both outputs start from recognisable values. The refusal has to set the position to
            // zero but leave the id alone, and neither could be seen from a default.
            out = vector3d(1, 2, 3);
            id = 77;
            GetRandomDestination(out, category, id, vector3d(5, 5, 5), 0, 1500, fast);
            EXPECT_EQ(out, vector3d());
            EXPECT_EQ(id, 77u);
        }
        out = vector3d(1, 2, 3);
        GetRandomTriangleOfCategory(out, category, id);
        EXPECT_EQ(out, vector3d());
        EXPECT_EQ(id, 77u);
        EXPECT_TRUE(log.contains("category " + std::to_string(category) + " names no layer")) << log.text();
    }
}

// The shortest cost from a to every triangle over the graph the search walks, with a point
// destination's step costs (every category 1: the octile distance of the centres).
std::map<uint32_t, float> Dijkstra(PhysicMgr& mgr, uint32_t a) {
    std::map<uint32_t, float> best{{a, 0.0f}};
    std::priority_queue<std::pair<float, uint32_t>, std::vector<std::pair<float, uint32_t>>, std::greater<>> queue;
    queue.push({0.0f, a});
    while (!queue.empty()) {
        const auto [cost, id] = queue.top();
        queue.pop();
        // A triangle is queued again whenever a cheaper way to it is found, and the old entry
        // stays in the queue. Such an entry costs more than the recorded best and is dropped here.
        if (cost > best[id]) continue;
        for (const auto& [j, n] : Steps(mgr, id)) {
            // Uses the same steps and distances as the path search but no estimate towards a goal,
            // so its result is the true minimum and does not depend on the weight under test.
            const float next = cost + Octile(Centre(mgr, id), Centre(mgr, n));
            auto found = best.find(n);
            if (found == best.end() || next < found->second) {
                best[n] = next;
                queue.push({next, n});
            }
        }
    }
    return best;
}

// The game's heuristic is weighted (10 x octile): fast, not always the shortest. At weight 1 it
// is admissible, and the search finds the shortest paths, as a textbook search does.
TEST_F(NavPathTest, AtHeuristicWeightOneThePathsAreTheShortest) {
    EXPECT_EQ(GetNavHeuristicWeight(), 10.0f);
    const Level level = leveltest::City(7, 6000, 4);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    const std::vector<uint32_t> ids = AllTriangles(level);
    const float(&costs)[4][9] = mgr.GetPathCosts();
    std::mt19937 rng(107);
    int compared = 0, longerWeighted = 0;
    while (compared < 40) {
        const uint32_t a = ids[rng() % ids.size()], b = ids[rng() % ids.size()];
        // Walls cannot be stood on. Goals the mode forbids are skipped too, because they bring in
        // the reverse search, whose tail need not follow the shortest way.
        if (*mgr.StateOf(a) & 6 || *mgr.StateOf(b) & 6 || costs[0][mgr.CategoryOfTriangle(b)] == 500.0f) continue;
        const vector3d goalPoint = Centre(mgr, b);
        float found[2] = {0, 0};
        uint32_t goal = kNoTriangle;
        for (int k = 0; k < 2; ++k) {
            SetNavHeuristicWeight(k == 0 ? 1.0f : 10.0f);
            PhysicAttributes attrs(1, nullptr, false);
            ASSERT_EQ(ComputeShortestPath(&attrs, 0, 0, nullptr, nullptr, &a, &goalPoint, nullptr, nullptr, 0, false, 0), 1);
            // Read after each search because the point may resolve to another triangle than b. The
            // reference distance has to be looked up for the triangle that was really searched.
            goal = GetLastSearchTrace().goal;
            const std::vector<uint32_t>& steps = attrs.path.stepTriangles;
            for (size_t i = 0; i + 1 < steps.size(); ++i) found[k] += Octile(Centre(mgr, steps[i]), Centre(mgr, steps[i + 1]));
            // An empty path would otherwise sum to 0, which is also the length of a path that
            // starts on its goal. The value -1 keeps the two apart.
            if (steps.empty()) found[k] = -1;
        }
        // The weight is shared by all searches in the process, so it goes back to 10 for the tests
        // that follow.
        SetNavHeuristicWeight(10.0f);
        const std::map<uint32_t, float> shortest = Dijkstra(mgr, a);
        const auto reachable = shortest.find(goal);
        // Unreachable goals only check that the search found nothing either. They do not count
        // towards the 40 comparisons.
        if (reachable == shortest.end()) {
            EXPECT_EQ(found[0], -1.0f);
            continue;
        }
        // The tolerance grows with the length, as rounding adds up over the steps: a path of 9999
        // units may be off by 10. The weighted path is only checked from below, since it may be
        // longer but never shorter.
        EXPECT_NEAR(found[0], reachable->second, 1e-3f * (1.0f + reachable->second)) << compared;
        EXPECT_GE(found[1], reachable->second - 1e-3f * (1.0f + reachable->second)) << compared;
        // Counts a path as longer only when it exceeds the shortest by more than a thousandth, so
        // rounding alone cannot satisfy the final check.
        longerWeighted += found[1] > reachable->second * 1.001f;
        ++compared;
    }
    EXPECT_GT(longerWeighted, 0) << "the game's weight trades length for speed";
}

TEST_F(NavPathTest, StampAdvancesBetweenSearchesChangeNothing) {
    const Level level = leveltest::City(5, 4000, 4);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    const std::vector<uint32_t> ids = AllTriangles(level);
    std::mt19937 rng(12);
    // Each search leaves marks on the triangles it touched, told apart by the stamp. If a later
    // stamp could be taken for an earlier one, old marks would pass as open or closed and the
    // second path would differ.
    for (int advances : {1023, 1024, 2048}) {
        for (int n = 0; n < 20; ++n) {
            const uint32_t a = ids[rng() % ids.size()], c = ids[rng() % ids.size()];
            if (*mgr.StateOf(a) & 6 || *mgr.StateOf(c) & 6) continue;
            // Two separate objects, since a second call on the same one could keep its path for an
            // unchanged destination and never search.
            PhysicAttributes first(1, nullptr, false), again(1, nullptr, false);
            first.parts[0].triangle = again.parts[0].triangle = a;
            ComputeShortestPath(&first, 0, 1, nullptr, nullptr, &a, nullptr, nullptr, &c, 0, false, 0);
            for (int i = 0; i < advances; ++i) mgr.AdvanceVisitStamp();
            ComputeShortestPath(&again, 0, 1, nullptr, nullptr, &a, nullptr, nullptr, &c, 0, false, 0);
            ASSERT_EQ(again.path.stepTriangles, first.path.stepTriangles) << advances << " " << n;
        }
    }
}

TEST_F(NavPathTest, TheGpsLimitEndsWithoutAPath) {
    // A road of 300 squares: about 600 expansions from one end to the other.
    Level level;
    Builder b(level);
    b.Sector();
    for (int i = 0; i < 300; ++i) b.Square(levelfile::kRoad, i * 400, 0, i * 400 + 400, 400, 0);
    Use(level);
    PhysicAttributes attrs(1, nullptr, false);
    const vector3d from(100, 100, 0), to(119900, 100, 999999);
    // The GPS's pattern: the destination forgotten, the map point at height 999999, strictRoute,
    // 500 expansions.
    attrs.path.destinationTriangle = kNoTriangle;
    // The return value 1 means that the search was carried out, not that a path was found. A
    // caller has to look at stepCount for that.
    ASSERT_EQ(ComputeShortestPath(&attrs, 0, 1, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 500), 1);
    EXPECT_EQ(GetLastSearchTrace().mainClosed.size(), 500u);
    EXPECT_EQ(attrs.path.stepCount, 0);
    vector3d w;
    NavPath::GetWaypoint(w, &attrs, 0, 0, 1);
    // Without steps the waypoint is the destination as it was given, including its height of
    // 999999, with nothing added for the ground.
    EXPECT_EQ(w, to);
    // Without the limit the road is found.
    ASSERT_EQ(ComputeShortestPath(&attrs, 0, 1, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 1);
    // The destination is the same as in the call before, yet a search runs, because the first one
    // left no steps that could be kept. The road has 600 triangles, so the path must be longer
    // than the 500 expansions allowed before would easily suggest.
    EXPECT_GT(attrs.path.stepCount, 300);
}

TEST_F(NavPathTest, ADriverWithTheDriverFlagKeepsToTheNearEdge) {
    Level level;
    Builder b(level);
    b.Sector();
    for (int i = 0; i < 3; ++i) b.Square(levelfile::kRoad, i * 400, 0, i * 400 + 400, 400, 0);
    Use(level);
    // A car whose first occupant drives with the driver flag.
    ph::phWorld world(ph::Vec2(0, 0), true);
    Character driver(false);
    TestVehicle car;
    BodyUserRecord record;
    // The body's user data is how the path code gets from the attributes to the car and its first
    // seat. The record has to be filled before CreateBody receives the definition.
    record.owner = &car;
    ph::BodyDef def;
    def.userData = &record;
    PhysicAttributes attrs(1, world.CreateBody(&def), false);
    // The seats must exist before the first one can be given an occupant.
    car.SetSeatCount(1);
    car.m_seats[0].occupant = &driver;
    const vector3d from(100, 100, 0), to(1100, 100, 0);
    ASSERT_EQ(ComputeShortestPath(&attrs, 0, 1, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 1);
    ASSERT_GE(attrs.path.stepCount, 2);
    vector3d v[3];
    mgr.GetCorners(attrs.path.stepTriangles[0], v);
    const vector3d a = v[attrs.path.stepExits[0]], e = v[(attrs.path.stepExits[0] + 1) % 3];
    // Only driving and flag together move the waypoint. It then lies about 6 percent along the
    // exit edge from its first corner, which is 24 units on an edge of 400, instead of in the
    // middle.
    struct Case {
        bool driving, flag;
        vector3d want;
    } cases[] = {
        // A road without edge bytes has one lane: lane 1 is the middle of the exit edge.
        {false, false, a + (e - a) * 0.5f},
        {true, false, a + (e - a) * 0.5f},
        {true, true, a + (e - a) / 16.66666f},
    };
    for (const Case& c : cases) {
        // The character drives when it sits in the car's first seat; the flag is the table's.
        driver.setVehicle(c.driving ? &car : nullptr);
        // The table's own driving entry is set to the opposite on purpose. If the code read it
        // instead of the seat, the last two cases would give each other's kind of answer or fail.
        GroundStateTable()[&driver].driving = !c.driving;
        GroundStateTable()[&driver].driverFlag = c.flag;
        vector3d w;
        NavPath::GetWaypoint(w, &attrs, 0, 0, 1);
        EXPECT_NEAR(w.X, c.want.X, 1e-3f);
        EXPECT_NEAR(w.Y, c.want.Y, 1e-3f);
        EXPECT_NEAR(w.Z, c.want.Z + 3, 1e-3f);
    }
    driver.setVehicle(nullptr);
    // The table is keyed by the character's address and outlives this test. An entry left behind
    // could be found by a later character placed at the same address.
    GroundStateTable().erase(&driver);
}
