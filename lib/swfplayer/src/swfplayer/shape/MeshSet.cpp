/*
 * Turns a shape's paths into triangles and line strips, draws them through the render handler, and
 * computes the overlap of two triangles. The MeshSet constructor sorts paths into one
 * StyleAccumulator per style, which flattens curves into contours; flushAccumulator hands these
 * on, GLU's callbacks collect fill triangles in a TessContext, and finish moves the result into
 * the last layer. ShapeDefinition::drawMeshes picks or builds the set that suits the display
 * scale. flushAccumulator and intersectTriangles reset the same static vertex pool, so neither may
 * run while the other has a polygon open.
 */
#include "swfplayer/shape/MeshSet.h"

#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/shape/ShapeStyles.h"
#include "swfplayer/swf/RenderHandler.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace swfplayer {

namespace {

// The tessellator keeps pointers to the vertices it is given until the polygon ends: they live in
// blocks that are never moved, and a polygon that needs more than the blocks hold gets another
// block rather than writing past the last one. Reset at every polygon.
class VertexPool {
public:
    // Hands out room for one x, y, z vertex. The count grows by one at a time, so a missing block
    // is always the next one: vertex 8192 is slot 0 of block 1.
    GLdouble* next() {
        const size_t block = used_ / kBlock, slot = used_ % kBlock;
        if (block == blocks_.size()) blocks_.push_back(std::make_unique<GLdouble[]>(kBlock * 3));
        ++used_;
        return &blocks_[block][slot * 3];
    }
    // Keeps the blocks for reuse; pointers handed out earlier will be overwritten by the next
    // polygon's vertices.
    void reset() { used_ = 0; }
    size_t used() const { return used_; }

private:
    static constexpr size_t kBlock = 8192;
    std::vector<std::unique_ptr<GLdouble[]>> blocks_;
    size_t used_ = 0;
};

VertexPool& pool() {
    static VertexPool vertices;
    return vertices;
}

using Points = std::vector<float>;   // x, y pairs

// The merge distance, applied to each axis by itself. EndIndex sizes its cells from this value, so
// the two must change together.
bool near(float a, float b) {
    return std::fabs(a - b) < 1e-4f;
}

} // namespace

// The state of one GLU tessellator and what its callbacks produce. primitive holds the points of
// the piece in progress; outVertices and outIndices gather all pieces of the polygon until they
// are taken. It owns tess, which is why it cannot be copied.
struct TessContext {
    int32_t primitiveType = 0;
    Points primitive;
    Points outVertices;
    std::vector<uint32_t> outIndices;   // split into 16-bit pieces by the mesh
    bool lineMode = false;
    bool stripOutput = false;
    float tolerance = 1;
    GLUtesselator* tess = nullptr;

    TessContext(GLenum winding, bool boundaryOnly, bool lines, bool strip);
    ~TessContext() {
        if (tess) gluDeleteTess(tess);
    }
    TessContext(const TessContext&) = delete;
    TessContext& operator=(const TessContext&) = delete;
};

namespace {

void GLAPIENTRY onBegin(GLenum type, void* data) {
    auto* c = static_cast<TessContext*>(data);
    c->primitiveType = int32_t(type);
    c->primitive.clear();
}

void GLAPIENTRY onVertex(void* vertex, void* data) {
    auto* c = static_cast<TessContext*>(data);
    const auto* v = static_cast<const GLdouble*>(vertex);
    c->primitive.insert(c->primitive.end(), {float(v[0]), float(v[1])});
}

// GLU calls this where edges cross or vertices coincide and it needs a vertex that was not
// supplied. GLU keeps the returned pointer until the polygon ends, so it must come from the pool
// and not from the stack.
void GLAPIENTRY onCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void*) {
    GLdouble* v = pool().next();
    v[0] = coords[0];
    v[1] = coords[1];
    v[2] = coords[2];
    *out = v;
}

void GLAPIENTRY onError(GLenum, void*) {}

void GLAPIENTRY onEnd(void* data) {
    auto* c = static_cast<TessContext*>(data);
    // The base index has to be read before the new points are appended, since the piece's points
    // are numbered from it.
    const uint32_t b = uint32_t(c->outVertices.size() / 2);
    const size_t n = c->primitive.size() / 2;
    c->outVertices.insert(c->outVertices.end(), c->primitive.begin(), c->primitive.end());
    auto triangle = [c](size_t i, size_t j, size_t k) {
        c->outIndices.insert(c->outIndices.end(), {uint32_t(i), uint32_t(j), uint32_t(k)});
    };
    // No edge flag callback is registered, so GLU may send strips and fans as well as separate
    // triangles; all become plain index triples. With base 10 and four points, a strip gives
    // 10-11-12 and 11-12-13, a fan 10-11-12 and 10-12-13. Alternate triangles of a strip come out
    // wound the other way.
    if (c->primitiveType == GL_TRIANGLES) {
        for (size_t j = 0; j + 2 < n; j += 3) triangle(b + j, b + j + 1, b + j + 2);
    } else if (c->primitiveType == GL_TRIANGLE_STRIP) {
        for (size_t j = 2; j < n; ++j) triangle(b + j - 2, b + j - 1, b + j);
    } else if (c->primitiveType == GL_TRIANGLE_FAN) {
        for (size_t j = 2; j < n; ++j) triangle(b, b + j - 1, b + j);
    }
}

// The intersection's pieces joined into one strip by degenerate triangles.
void GLAPIENTRY onStripEnd(void* data) {
    auto* c = static_cast<TessContext*>(data);
    Points& s = c->outVertices;
    const Points& p = c->primitive;
    const size_t n = p.size() / 2;
    if (n == 0) return;
    auto append = [&s, &p](size_t i) { s.insert(s.end(), {p[2 * i], p[2 * i + 1]}); };
    auto repeatLast = [&s] {
        const float x = s[s.size() - 2], y = s[s.size() - 1];
        s.insert(s.end(), {x, y});
    };
    const bool joined = !s.empty();
    // To jump from a strip ending in z to a piece starting with a, z and a are both doubled: z z a
    // a. Each triangle spanning the gap then has two equal corners and covers no area.
    if (joined) repeatLast();
    if (c->primitiveType == GL_TRIANGLE_STRIP) {
        if (joined) append(0);
        for (size_t i = 0; i < n; ++i) append(i);
    } else if (c->primitiveType == GL_TRIANGLE_FAN) {
        if (joined) append(1);
        // A fan has its centre at point 0, so it is reordered to zigzag around it: four points
        // become 1 0 2 3, which reads as triangles 1-0-2 and 0-2-3. From the fifth point on, the
        // centre is put in before each new point, so that 3 0 4 forms the next triangle.
        append(1);
        append(0);
        if (n >= 3) append(2);
        if (n >= 4) append(3);
        for (size_t i = 4; i < n; ++i) {
            append(0);
            append(i);
        }
    } else if (c->primitiveType == GL_TRIANGLES) {
        if (joined) append(0);
        for (size_t k = 0; 3 * k + 2 < n; ++k) {
            // Separate triangles are bridged in the same way: a b c and d e f become a b c c d d e
            // f, where only the first and last three points span an area.
            if (k > 0) {
                repeatLast();
                append(3 * k);
            }
            append(3 * k);
            append(3 * k + 1);
            append(3 * k + 2);
        }
    }
}

} // namespace

// If GLU gives no tessellator, tess stays null, and flushAccumulator and intersectTriangles return
// without output. The _DATA callbacks receive the pointer given to gluTessBeginPolygon, so that
// has to be this context. strip decides whether pieces end up as indexed triangles or as one
// joined strip.
TessContext::TessContext(GLenum winding, bool boundaryOnly, bool lines, bool strip) : lineMode(lines), stripOutput(strip) {
    tess = gluNewTess();
    if (!tess) return;
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, winding);
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, boundaryOnly ? GL_TRUE : GL_FALSE);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(onError));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(strip ? onStripEnd : onEnd));
}

namespace {

// Collects the flattened outlines of one fill or line style until flushAccumulator consumes them,
// after which it is empty and can serve the next layer. The style is a 0-based index, while paths
// hold 1-based ones.
struct StyleAccumulator {
    int32_t kind = 0;   // 0 fill, 1 line
    int32_t style = 0;
    float tolerance = 1;
    std::vector<Points> contours;
    Points current;
    float penX = 0, penY = 0;

    // A zero, negative or NaN tolerance becomes 1: no distance is below zero, so the subdivision
    // in curve would not end otherwise.
    StyleAccumulator(int32_t k, int32_t index, float t) : kind(k), style(index), tolerance(t > 0 ? t : 1.0f) {}

    void point(float x, float y) {
        current.insert(current.end(), {x, y});
        penX = x;
        penY = y;
    }

    // Flattens a quadratic curve by halving it until its midpoint is close enough to the chord's
    // midpoint, measured as |dx| + |dy|. From (0,0) by control (50,100) to (100,0) the midpoints
    // are (50,50) and (50,0), 50 apart. Each halving quarters that distance, to 12.5, 3.125 and
    // 0.78, so a tolerance of 1 gives eight segments. Only end points are emitted, as the start is
    // already in the contour.
    void curve(float x0, float y0, float cx, float cy, float x2, float y2) {
        const float mx = ((x0 + x2) / 2 + cx) / 2, my = ((y0 + y2) / 2 + cy) / 2;
        const float chordX = (x0 + x2) / 2, chordY = (y0 + y2) / 2;
        // A comparison with NaN is false, so without the finite test such a curve would be split
        // for ever.
        if (std::fabs(mx - chordX) + std::fabs(my - chordY) < tolerance || !std::isfinite(mx + my)) {
            point(x2, y2);
            return;
        }
        curve(x0, y0, (x0 + cx) / 2, (y0 + cy) / 2, mx, my);
        curve(mx, my, (cx + x2) / 2, (cy + y2) / 2, x2, y2);
    }

    void addPath(const ShapePath& path) {
        current.clear();
        // The start point also sets the pen, from which the first edge's curve is flattened; later
        // edges start where the one before ended.
        point(path.startX, path.startY);
        for (const ShapeEdge& e : path.edges) {
            if (e.isStraight())
                point(e.ax, e.ay);
            else
                curve(penX, penY, e.cx, e.cy, e.ax, e.ay);
        }
        contours.push_back(std::move(current));
        current.clear();
    }

    // Outlines that meet end to end become one contour, so that the odd rule sees a fill's
    // pieces as one boundary.
    void mergeContours();
};

// A contour being merged: its points in a deque read forwards or backwards, so that a piece
// joins either end, either way round, by copying the shorter of the two into the longer.
class Chain {
public:
    explicit Chain(const Points& p) {
        for (size_t i = 0; i + 1 < p.size(); i += 2) points_.push_back({p[i], p[i + 1]});
    }
    size_t size() const { return points_.size(); }
    float x(size_t i) const { return point(i).first; }
    float y(size_t i) const { return point(i).second; }
    // Only flips the reading direction; no point moves, and the other methods choose the deque's
    // end by this flag.
    void reverse() { reversed_ = !reversed_; }
    void dropFirst() { reversed_ ? points_.pop_back() : points_.pop_front(); }
    void dropLast() { reversed_ ? points_.pop_front() : points_.pop_back(); }
    // This chain followed by next (next is left empty).
    void append(Chain& next) {
        // When next is longer, this chain's points go in front of it, last one first to keep their
        // order, and the two swap places. Joining 2 points to 1000 then copies 2. The direction
        // flag is swapped along with the points.
        if (next.size() > size()) {
            for (size_t i = size(); i-- > 0;) next.pushFront(point(i));
            std::swap(*this, next);
        } else {
            for (size_t i = 0; i < next.size(); ++i) pushBack(next.point(i));
        }
        next = Chain();
    }
    Points flat() const {
        Points out;
        out.reserve(2 * size());
        for (size_t i = 0; i < size(); ++i) out.insert(out.end(), {x(i), y(i)});
        return out;
    }

private:
    using Point = std::pair<float, float>;
    Chain() = default;
    const Point& point(size_t i) const { return reversed_ ? points_[points_.size() - 1 - i] : points_[i]; }
    void pushBack(const Point& p) { reversed_ ? points_.push_front(p) : points_.push_back(p); }
    void pushFront(const Point& p) { reversed_ ? points_.push_back(p) : points_.push_front(p); }
    std::deque<Point> points_;
    bool reversed_ = false;
};

// Chains' first and last points by cells twice the merge distance wide: points near each other
// lie in the same or neighbouring cells. Each cell keeps its chains in order, so the first chain
// that touches a point is found without a scan of all of them.
class EndIndex {
public:
    void add(size_t chain, float x, float y) { cells_[cell(x, y)].insert(chain); }
    // The coordinates must be those the chain was added with, or another cell is searched and the
    // old entry stays behind.
    void remove(size_t chain, float x, float y) {
        auto it = cells_.find(cell(x, y));
        if (it == cells_.end()) return;
        it->second.erase(chain);
        if (it->second.empty()) cells_.erase(it);
    }
    // The lowest chain other than skip for which touches holds, among those indexed near (x, y);
    // limit when none does.
    template <class Touches>
    size_t first(float x, float y, size_t skip, size_t limit, const Touches& touches) const {
        // limit is also an upper bound: chains at or above it are not considered, so a result
        // passed in as the next call's limit can only get lower.
        size_t best = limit;
        const Cell c = cell(x, y);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = cells_.find({c.first + dx, c.second + dy});
                if (it == cells_.end()) continue;
                for (size_t chain : it->second) {
                    // The set is in ascending order, so nothing further in this cell can improve
                    // on best.
                    if (chain >= best) break;
                    if (chain != skip && touches(chain)) {
                        best = chain;
                        break;
                    }
                }
            }
        }
        return best;
    }

private:
    using Cell = std::pair<int64_t, int64_t>;
    static int64_t axis(float v) {
        // Past 1e12 floats are further apart than the merge distance: only equal values meet,
        // and they share a cell of their own bits.
        if (std::fabs(v) < 1e12f) return int64_t(std::floor(double(v) * 5000.0));
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        // Ordinary cells stay within about 5e15 either side of zero, far below 2^60, so the two
        // kinds do not mix. NaN and infinity also end up here, which keeps them out of the integer
        // conversion above.
        return (int64_t(1) << 60) + int64_t(bits);
    }
    static Cell cell(float x, float y) { return {axis(x), axis(y)}; }
    struct CellHash {
        size_t operator()(const Cell& c) const {
            return size_t(uint64_t(c.first) * 0x9E3779B97F4A7C15ull ^ uint64_t(c.second));
        }
    };
    std::unordered_map<Cell, std::set<size_t>, CellHash> cells_;
};

// From the last contour to the first, each joins the first other contour that one of its ends
// touches, in this order of preference: that contour's start at its end, that contour's end at
// its end (joined reversed), that contour's end at its start, that contour's start at its start
// (joined reversed). The shared point is kept once.
void StyleAccumulator::mergeContours() {
    std::vector<Chain> chains;
    chains.reserve(contours.size());
    for (const Points& p : contours) chains.emplace_back(p);
    const size_t count = chains.size();
    EndIndex starts, ends;
    auto index = [&](size_t i, bool add) {
        const Chain& c = chains[i];
        // Empty chains are left out of the index, so endTouches can take size() - 1 without
        // wrapping round.
        if (c.size() == 0) return;
        if (add) {
            starts.add(i, c.x(0), c.y(0));
            ends.add(i, c.x(c.size() - 1), c.y(c.size() - 1));
        } else {
            starts.remove(i, c.x(0), c.y(0));
            ends.remove(i, c.x(c.size() - 1), c.y(c.size() - 1));
        }
    };
    for (size_t i = 0; i < count; ++i) index(i, true);
    auto at = [](const Chain& c, size_t i, float x, float y) { return near(c.x(i), x) && near(c.y(i), y); };
    for (size_t e = count; e-- > 0;) {
        // The references to chains stay valid throughout, since the vector does not change size
        // after it is filled.
        Chain& E = chains[e];
        if (E.size() == 0) continue;
        const size_t en = E.size();
        const float sx = E.x(0), sy = E.y(0), ex = E.x(en - 1), ey = E.y(en - 1);
        auto startTouches = [&](size_t q) { return at(chains[q], 0, ex, ey) || at(chains[q], 0, sx, sy); };
        auto endTouches = [&](size_t q) {
            const size_t last = chains[q].size() - 1;
            return at(chains[q], last, ex, ey) || at(chains[q], last, sx, sy);
        };
        size_t q = count;
        // Each lookup gets the previous result as its limit, so q ends as the lowest chain that
        // touches either end in any way. The branches below then settle which way it is joined.
        q = starts.first(ex, ey, e, q, startTouches);
        q = starts.first(sx, sy, e, q, startTouches);
        q = ends.first(ex, ey, e, q, endTouches);
        q = ends.first(sx, sy, e, q, endTouches);
        if (q == count) continue;
        Chain& P = chains[q];
        const size_t pn = P.size();
        // Both chains leave the index while their end points are still the ones they were added
        // with; the joined chain is entered again under q.
        index(e, false);
        index(q, false);
        // With E running A to B and P running B to C, B is dropped from E and P follows it, giving
        // A B C. The result is stored in slot q, so contours keep the place of the one they
        // joined.
        if (at(P, 0, ex, ey)) {
            E.dropLast();
            E.append(P);
            P = std::move(E);
        } else if (at(P, pn - 1, ex, ey)) {
            E.dropLast();
            E.reverse();
            P.append(E);
        } else if (at(P, pn - 1, sx, sy)) {
            P.dropLast();
            P.append(E);
        } else {
            // Both start at the same point S: E loses S and is turned round, so it runs towards S,
            // where P begins.
            E.dropFirst();
            E.reverse();
            E.append(P);
            P = std::move(E);
        }
        // A moved-from chain has no guaranteed contents, so it is set to empty explicitly; the
        // loop and the final copy skip empty chains.
        E = Chain(Points());
        index(q, true);
    }
    contours.clear();
    for (const Chain& c : chains)
        if (c.size() > 0) contours.push_back(c.flat());
}

void finish(TessContext* c, MeshSet* set, int32_t style) {
    // GLU runs the remaining callbacks inside this call, so the output is complete only after it.
    if (c->tess) gluTessEndPolygon(c->tess);
    if (c->lineMode) {
        c->outVertices = std::move(c->primitive);
        c->primitive.clear();
        // A strip needs two points, which is four floats; anything shorter is dropped.
        if (c->outVertices.size() >= 4) set->addLineStrip(style, c->outVertices.data(), int32_t(c->outVertices.size() / 2));
    } else if (!c->outVertices.empty()) {
        // The mesh is requested only when there are triangles, so a style that covers nothing gets
        // no mesh of its own here.
        set->getMesh(style)->addTriangles(c->outVertices.data(), int32_t(c->outVertices.size()), c->outIndices.data(),
                                          int32_t(c->outIndices.size()));
    }
    c->outVertices.clear();
    c->outIndices.clear();
}

void flushAccumulator(StyleAccumulator& a, TessContext* c, MeshSet* set) {
    if (a.contours.empty() || !c->tess) return;
    // Only fills are merged; strokes keep the outlines as the paths gave them.
    if (a.kind == 0) a.mergeContours();
    pool().reset();
    c->primitive.clear();
    c->outVertices.clear();
    c->outIndices.clear();
    if (c->lineMode) c->primitiveType = 3;
    gluTessBeginPolygon(c->tess, c);
    gluTessBeginContour(c->tess);
    for (const Points& contour : a.contours) {
        size_t n = contour.size() / 2;
        if (n == 0) continue;
        const bool closed = contour[0] == contour[2 * n - 2] && contour[1] == contour[2 * n - 1];
        // GLU closes a contour by itself, so a fill leaves out the repeated last point: a square
        // stored as five points is sent as four. A stroke keeps it, or its last side would be
        // missing.
        if (a.kind == 0 && closed) --n;
        for (size_t i = 0; i < n; ++i) {
            GLdouble* v = pool().next();
            v[0] = contour[2 * i];
            v[1] = contour[2 * i + 1];
            v[2] = 0;
            // Stroke points bypass GLU altogether and become the strip as they are.
            if (c->lineMode)
                c->primitive.insert(c->primitive.end(), {contour[2 * i], contour[2 * i + 1]});
            else
                gluTessVertex(c->tess, v, v);
        }
        if (closed) {
            gluTessEndContour(c->tess);
            if (c->lineMode) {
                // The stroke so far is one strip; the next contour starts another.
                finish(c, set, a.style);
                gluTessBeginPolygon(c->tess, c);
                c->primitiveType = 3;
                c->primitive.clear();
            }
            // A contour is opened after each closed one so that the gluTessEndContour after the
            // loop has a partner. After a closed last stroke, the final finish finds no points and
            // adds nothing.
            gluTessBeginContour(c->tess);
        }
    }
    gluTessEndContour(c->tess);
    finish(c, set, a.style);
    a.contours.clear();
}

} // namespace

FillMesh::~FillMesh() {
    // Iterative, so that a long chain does not recurse.
    FillMesh* piece = next;
    while (piece) {
        FillMesh* following = piece->next;
        // Unlinking first means the piece's own destructor finds no chain to walk.
        piece->next = nullptr;
        delete piece;
        piece = following;
    }
}

// Appends to the last piece of the chain and opens a new one when a triangle does not fit. Points
// are shared within one call and one piece; a point used on both sides of a split is stored in
// both pieces.
void FillMesh::addTriangles(const float* points, int32_t floatCount, const uint32_t* list, int32_t indexCount) {
    const uint32_t pointCount = uint32_t(std::max(floatCount, 0) / 2);
    FillMesh* piece = this;
    while (piece->next) piece = piece->next;
    // Where each point went in the current piece (-1: not there yet).
    std::vector<int32_t> where(pointCount, -1);
    for (int32_t t = 0; t + 2 < indexCount; t += 3) {
        const uint32_t* corner = list + t;
        if (corner[0] >= pointCount || corner[1] >= pointCount || corner[2] >= pointCount) continue;
        int32_t fresh = 0;
        for (int k = 0; k < 3; ++k) fresh += where[corner[k]] < 0 ? 1 : 0;
        // All three corners must lie in the same piece, so the room is checked before any is
        // stored. With 65,535 vertices present and two new corners the total would be 65,537, so
        // the triangle opens a new piece. The highest slot is thus 65,535, the largest 16-bit
        // index.
        if (piece->vertices.size() / 2 + fresh > kMaxVertices) {
            piece->next = new FillMesh();
            if (!piece->next) return;
            piece = piece->next;
            // Slots refer to the piece just left, so they are forgotten and the corners are stored
            // afresh.
            std::fill(where.begin(), where.end(), -1);
        }
        for (int k = 0; k < 3; ++k) {
            int32_t& slot = where[corner[k]];
            if (slot < 0) {
                slot = piece->vertices.size() / 2;
                piece->vertices.pushBack(points[2 * corner[k]]);
                piece->vertices.pushBack(points[2 * corner[k] + 1]);
            }
            piece->indices.pushBack(uint16_t(slot));
        }
    }
}

// Walks the paths in order and builds the layers. A path goes to the accumulators of both its
// fills, as it may border one on each side, and to that of its line. Fills are gathered over a
// whole layer, because their outline can be spread over several paths.
MeshSet::MeshSet(const ShapeDefinition& shape, float tolerance) : tolerance_(tolerance) {
    TessContext fill(GLU_TESS_WINDING_ODD, false, false, false);
    TessContext line(GLU_TESS_WINDING_ODD, true, true, false);
    fill.tolerance = line.tolerance = tolerance;
    std::vector<StyleAccumulator> fills, lines;
    const int32_t fillCount = std::max<int32_t>(shape.fillStyles.size(), 1);
    for (int32_t k = 0; k < fillCount; ++k) fills.emplace_back(0, k, tolerance);
    for (int32_t k = 0; k < shape.lineStyles.size(); ++k) lines.emplace_back(1, k, tolerance);
    // getMesh and addLineStrip write to the last layer, so one has to exist before anything is
    // flushed.
    addLayer();
    const int32_t pathCount = shape.paths.size();
    for (int32_t i = 0; i < pathCount; ++i) {
        const ShapePath& path = shape.paths[i];
        if (path.edges.empty()) continue;
        // A glyph outline has no styles of its own: its fill (style 1) is the one accumulator,
        // drawn with the fill the text gives.
        if (path.fill0 >= 1 && path.fill0 <= fillCount) fills[path.fill0 - 1].addPath(path);
        if (path.fill1 >= 1 && path.fill1 <= fillCount) fills[path.fill1 - 1].addPath(path);
        if (path.line >= 1 && path.line <= shape.lineStyles.size()) lines[path.line - 1].addPath(path);
        // Strokes are flushed after every path, so strokes of different paths do not run together
        // in one strip.
        for (StyleAccumulator& a : lines) flushAccumulator(a, &line, this);
        if (i + 1 < pathCount && shape.paths[i + 1].newShape) {
            // The fills gathered so far belong to the layer being left, so they are flushed before
            // addLayer makes a new one the target.
            for (StyleAccumulator& a : fills) flushAccumulator(a, &fill, this);
            addLayer();
        }
    }
    for (StyleAccumulator& a : fills) flushAccumulator(a, &fill, this);
}

MeshSet::~MeshSet() {
    for (MeshLayer& layer : layers_) {
        // Deleting the first piece frees its whole chain, and null entries are harmless to delete.
        for (FillMesh* mesh : layer.fillMeshes) delete mesh;
        for (LineStrip* strip : layer.lineStrips) delete strip;
    }
}

void MeshSet::addLayer() {
    layers_.resize(layers_.size() + 1);
}

FillMesh* MeshSet::getMesh(int32_t fillStyle) {
    MeshLayer& layer = layers_[layers_.size() - 1];
    if (layer.fillMeshes.size() <= fillStyle) {
        const int32_t old = layer.fillMeshes.size();
        layer.fillMeshes.resize(fillStyle + 1);
        // New entries are set to null here because display and the destructor take null to mean
        // that the style has no mesh.
        for (int32_t i = old; i <= fillStyle; ++i) layer.fillMeshes[i] = nullptr;
    }
    if (!layer.fillMeshes[fillStyle]) layer.fillMeshes[fillStyle] = new FillMesh();
    return layer.fillMeshes[fillStyle];
}

// Copies the points, so the caller may reuse its buffer at once.
void MeshSet::addLineStrip(int32_t lineStyle, const float* points, int32_t pointCount) {
    auto* strip = new LineStrip();
    if (!strip) return;
    strip->lineStyle = lineStyle;
    for (int32_t i = 0; i < 2 * pointCount; ++i) strip->points.pushBack(points[i]);
    layers_[layers_.size() - 1].lineStrips.pushBack(strip);
}

// Draws layer by layer, fills before strokes, so a later layer covers both of an earlier one. The
// styles come from the caller and are matched by index; meshes and strips whose index is past the
// given arrays are skipped.
void MeshSet::display(const SwfMatrix& matrix, const SwfCxform& cxform, const SwfArray<FillStyle>& fills,
                      const SwfArray<LineStyle>& lines, float ratio) const {
    RenderHandler* handler = swf_get_render_handler();
    if (!handler) return;
    handler->setMatrix(matrix);
    handler->setColorTransform(cxform);
    for (const MeshLayer& layer : layers_) {
        for (int32_t i = 0; i < layer.fillMeshes.size(); ++i) {
            const FillMesh* mesh = layer.fillMeshes[i];
            if (!mesh || mesh->vertices.empty() || i >= fills.size()) continue;
            // Applied once per mesh, as all pieces of the chain share the style.
            const_cast<FillStyle&>(fills[i]).apply(0, ratio);
            for (const FillMesh* piece = mesh; piece; piece = piece->next)
                if (!piece->indices.empty())
                    handler->drawTriangles(piece->vertices.data(), nullptr, piece->vertices.size() / 2,
                                           piece->indices.data(), piece->indices.size());
        }
        for (const LineStrip* strip : layer.lineStrips) {
            if (strip->lineStyle >= lines.size()) continue;
            const_cast<LineStyle&>(lines[strip->lineStyle]).apply(ratio);
            handler->drawLineStrip(strip->points.data(), strip->points.size() / 2);
        }
    }
}

// Draws with a cached set whose tolerance suits the scale, or builds and caches one.
void ShapeDefinition::drawMeshes(ShapeDefinition* shape, const SwfMatrix& world, const SwfCxform& cxform,
                                 float pixelScale, const SwfArray<FillStyle>& fills, const SwfArray<LineStyle>& lines) {
    if (!shape) return;
    // The larger of the two axis scales decides, so a shape stretched one way is still smooth in
    // that direction.
    const float s = std::sqrt(std::max(world.a * world.a + world.b * world.b, world.c * world.c + world.d * world.d));
    // Written as a negated comparison so that a NaN scale is rejected along with one near zero.
    if (!(std::fabs(s) >= 1e-6f)) return;
    // One screen pixel in the shape's twips.
    const float tolerance = 20.0f / s / pixelScale;
    if (!std::isfinite(tolerance)) return;
    SwfArray<MeshSet*>& cache = shape->meshCache();
    for (MeshSet* set : cache) {
        // The cache runs from coarse to fine. A set more than three times finer than needed ends
        // the search, since those after it are finer still; one that is too coarse is passed over.
        if (tolerance > 3 * set->getTolerance()) break;
        if (tolerance > set->getTolerance()) {
            set->display(world, cxform, fills, lines, 1.0f);
            return;
        }
    }
    // Building at three quarters of the tolerance lets the set serve nearby scales too: for 20 it
    // is built at 15 and then fits tolerances above 15 and up to 45.
    auto* set = new MeshSet(*shape, 0.75f * tolerance);
    if (!set) return;
    cache.pushBack(set);
    set->display(world, cxform, fills, lines, 1.0f);
    // Restores the coarse-to-fine order that the search above depends on.
    std::sort(cache.data(), cache.data() + cache.size(),
              [](const MeshSet* a, const MeshSet* b) { return a->getTolerance() > b->getTolerance(); });
}

TessContext* createIntersectionContext() {
    // This rule keeps areas whose winding number is at least 2 in size, which for two triangles
    // wound alike is where both cover.
    return new TessContext(GLU_TESS_WINDING_ABS_GEQ_TWO, false, false, true);
}

void destroyIntersectionContext(TessContext* context) {
    delete context;
}

void intersectTriangles(TessContext* c, const float first[6], const float second[6], SwfArray<float>* out) {
    if (!c || !c->tess || !out) return;
    pool().reset();
    c->primitive.clear();
    // onStripEnd takes existing points as a strip to be joined, so leftovers would end up in this
    // result.
    c->outVertices.clear();
    c->outIndices.clear();
    // Twice the signed area, whose sign tells the winding: (0,0), (10,0), (0,10) gives 100, and
    // the reverse order gives -100.
    auto cross = [](const float* t) { return (t[2] - t[0]) * (t[5] - t[1]) - (t[3] - t[1]) * (t[4] - t[0]); };
    const bool same = cross(first) * cross(second) >= 0;
    gluTessBeginPolygon(c->tess, c);
    auto contour = [c](const float* t, bool reversed) {
        gluTessBeginContour(c->tess);
        for (int k = 0; k < 3; ++k) {
            const int i = reversed ? 2 - k : k;
            GLdouble* v = pool().next();
            v[0] = t[2 * i];
            v[1] = t[2 * i + 1];
            v[2] = 0;
            gluTessVertex(c->tess, v, v);
        }
        gluTessEndContour(c->tess);
    };
    contour(first, false);
    // Triangles wound in opposite ways would add up to 0 where they overlap, so the second is then
    // fed backwards to make it 2 in size.
    contour(second, !same);
    gluTessEndPolygon(c->tess);
    // Triangles that do not overlap produce no pieces, which leaves out empty.
    out->resize(int32_t(c->outVertices.size()));
    for (size_t i = 0; i < c->outVertices.size(); ++i) (*out)[int32_t(i)] = c->outVertices[i];
    c->outVertices.clear();
}

} // namespace swfplayer
