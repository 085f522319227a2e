#include "quarra/scene/GridRasterizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quarra {

namespace {

// Cells further out than this are refused rather than converted.
constexpr float kCellLimit = 1073741824.0f;

bool Usable(float c) {
    return std::isfinite(c) && std::fabs(c) < kCellLimit;
}

} // namespace

namespace {

// The cell walk between two points in cell coordinates, every cell on the way.
void walkCells(float cx0, float cy0, float cx1, float cy1, std::vector<SGridCell>& cells) {
    int32_t x = int32_t(std::floor(cx0)), y = int32_t(std::floor(cy0));
    const int32_t endX = int32_t(std::floor(cx1)), endY = int32_t(std::floor(cy1));
    if (x == endX && y == endY) {
        cells.push_back({x, y});
        return;
    }
    float dx = cx1 - cx0, dy = cy1 - cy0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length != 0.0f) {
        dx /= length;
        dy /= length;
    }
    const int32_t stepX = dx < 0.0f ? -1 : 1, stepY = dy < 0.0f ? -1 : 1;
    float tMaxX = dx != 0.0f ? (float(dx >= 0.0f ? x + 1 : x) - cx0) / dx : FLT_MAX;
    float tMaxY = dy != 0.0f ? (float(dy >= 0.0f ? y + 1 : y) - cy0) / dy : FLT_MAX;
    const float tDeltaX = dx != 0.0f ? float(stepX) / dx : FLT_MAX;
    const float tDeltaY = dy != 0.0f ? float(stepY) / dy : FLT_MAX;
    // The crossing values choose the order of the steps; the end cell bounds them, so that
    // rounding can neither carry the walk past the end column or row nor keep it going.
    for (;;) {
        cells.push_back({x, y});
        while (x != endX && (y == endY || tMaxX < tMaxY)) {
            tMaxX += tDeltaX;
            x += stepX;
            if (x == endX && y == endY) {
                cells.push_back({x, y});
                return;
            }
            cells.push_back({x, y});
        }
        tMaxY += tDeltaY;
        y += stepY;
        if (x == endX && y == endY) {
            cells.push_back({x, y});
            return;
        }
    }
}

// The walk of an edge that leaves the grid and its ring of outside cells: the cells beyond the
// ring are taken onto it. Those cells only shape the rows' runs, and a row's runs come out the
// same when the cells left or right of the ring count as ring cells; rows above and below only
// matter as far as the first of them. So the far parts cost a cell per ring cell passed, not
// one per cell of their length.
void walkClamped(float cx0, float cy0, float cx1, float cy1, int32_t columns, int32_t rows,
                 std::vector<SGridCell>& cells) {
    const float lowX = -1.0f, highX = float(columns) + 1.0f;
    const float lowY = -1.0f, highY = float(rows) + 1.0f;
    const size_t first = cells.size();
    auto onRing = [&](SGridCell c) {
        return SGridCell{std::clamp(c.column, -1, columns), std::clamp(c.row, -1, rows)};
    };
    auto add = [&](int32_t column, int32_t row) {
        const SGridCell c = onRing({column, row});
        if (cells.size() == first || !(cells.back() == c)) cells.push_back(c);
    };
    // Breakpoints where the edge crosses the ring's outer lines: between them it stays in one
    // of nine regions (the grid with its ring, or beside, above, below or diagonally beyond).
    struct SPoint {
        double t;
        float x, y;
    };
    SPoint points[6];
    int32_t count = 0;
    points[count++] = {0.0, cx0, cy0};
    const double dx = double(cx1) - double(cx0), dy = double(cy1) - double(cy0);
    for (const float line : {lowX, highX}) {
        if (dx == 0.0) continue;
        const double t = (double(line) - double(cx0)) / dx;
        if (t > 0.0 && t < 1.0) points[count++] = {t, line, float(double(cy0) + t * dy)};
    }
    for (const float line : {lowY, highY}) {
        if (dy == 0.0) continue;
        const double t = (double(line) - double(cy0)) / dy;
        if (t > 0.0 && t < 1.0) points[count++] = {t, float(double(cx0) + t * dx), line};
    }
    points[count++] = {1.0, cx1, cy1};
    // At most four crossings lie between the ends. An insertion sort of its own: GCC's
    // optimiser reads std::sort's sixteen-element insertion step as running past the array.
    for (int32_t i = 2; i < count - 1; ++i)
        for (int32_t j = i; j > 1 && points[j].t < points[j - 1].t; --j) std::swap(points[j], points[j - 1]);

    for (int32_t i = 0; i + 1 < count; ++i) {
        const SPoint& a = points[i];
        const SPoint& b = points[i + 1];
        const double mid = 0.5 * (a.t + b.t);
        const double mx = double(cx0) + mid * dx, my = double(cy0) + mid * dy;
        const bool inside = mx >= lowX && mx < highX && my >= lowY && my < highY;
        const int32_t ax = int32_t(std::floor(a.x)), ay = int32_t(std::floor(a.y));
        const int32_t bx = int32_t(std::floor(b.x)), by = int32_t(std::floor(b.y));
        if (inside) {
            // Within the ring the walk is bounded by its size. Its cells are appended, then
            // taken onto the ring (rounding at the breakpoints) and joined in place.
            size_t kept = cells.size();
            walkCells(a.x, a.y, b.x, b.y, cells);
            for (size_t k = kept; k < cells.size(); ++k) {
                const SGridCell c = onRing(cells[k]);
                if (kept == first || !(cells[kept - 1] == c)) cells[kept++] = c;
            }
            cells.resize(kept);
        } else {
            // Beside, above, below or diagonally beyond: the cells taken onto the ring run
            // along one of its columns or rows (or stay in its corner), a step at a time.
            SGridCell at = onRing({ax, ay});
            const SGridCell to = onRing({bx, by});
            add(at.column, at.row);
            while (!(at == to)) {
                if (at.column != to.column)
                    at.column += at.column < to.column ? 1 : -1;
                else
                    at.row += at.row < to.row ? 1 : -1;
                add(at.column, at.row);
            }
        }
    }
}

} // namespace

void traceGridEdge(const SGridEdge& edge, const SGridDescription& grid, std::vector<SGridCell>& cells) {
    const float sizeX = (grid.maxX - grid.minX) / float(grid.countX);
    const float sizeY = (grid.maxY - grid.minY) / float(grid.countY);
    const float cx0 = (edge.x0 - grid.minX) / sizeX, cy0 = (edge.y0 - grid.minY) / sizeY;
    const float cx1 = (edge.x1 - grid.minX) / sizeX, cy1 = (edge.y1 - grid.minY) / sizeY;
    if (!Usable(cx0) || !Usable(cy0) || !Usable(cx1) || !Usable(cy1)) return;
    auto withinRing = [&](float cx, float cy) {
        return cx >= -1.0f && cx < float(grid.countX) + 1.0f && cy >= -1.0f && cy < float(grid.countY) + 1.0f;
    };
    if (withinRing(cx0, cy0) && withinRing(cx1, cy1))
        walkCells(cx0, cy0, cx1, cy1, cells);
    else
        walkClamped(cx0, cy0, cx1, cy1, grid.countX, grid.countY, cells);
}

void rasterizeGridPolygon(std::vector<SGridEdge>& edges, const SGridDescription& grid, std::vector<SGridCell>& cells,
                          std::vector<SGridSpan>& spans) {
    for (SGridEdge& e : edges)
        if (e.y0 > e.y1) {
            std::swap(e.x0, e.x1);
            std::swap(e.y0, e.y1);
        }
    // One scratch array per thread: a culler rasterizes every frame.
    thread_local std::vector<SGridCell> traced;
    traced.clear();
    for (const SGridEdge& e : edges) traceGridEdge(e, grid, traced);
    if (traced.empty()) return;
    std::sort(traced.begin(), traced.end(), [](const SGridCell& a, const SGridCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    const int32_t columns = grid.countX, rows = grid.countY;
    if (traced[0].row >= rows) return;

    int32_t row = traced[0].row, runEnd = traced[0].column, secondStart = traced[0].column;
    bool gap = false;
    auto closeRow = [&] {
        if (row < 0) return;
        const int32_t first = std::clamp(runEnd + 1, 0, std::max(columns - 1, 0));
        const int32_t bound = std::min(secondStart, columns);
        const int32_t last = std::max(bound - 1, 0);
        if (bound > 0 && std::max(runEnd + 1, 0) < columns && last >= first) spans.push_back({row, first, last});
    };
    for (size_t i = 0; i < traced.size(); ++i) {
        const SGridCell c = traced[i];
        if (c.row != row) {
            closeRow();
            if (c.row >= rows) return;
            row = c.row;
            runEnd = secondStart = c.column;
            gap = false;
        }
        if (c.column >= 0 && c.column < columns && c.row >= 0 && c.row < rows &&
            (cells.empty() || !(cells.back() == c)))
            cells.push_back(c);
        // The last row is not closed: it is the polygon's bottom or top edge.
        if (i + 1 == traced.size()) return;
        if (c.column - runEnd < 2) {
            runEnd = c.column;
        } else if (!gap) {
            secondStart = c.column;
            gap = true;
        }
    }
}

} // namespace quarra
