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

void traceGridEdge(const SGridEdge& edge, const SGridDescription& grid, std::vector<SGridCell>& cells) {
    const float sizeX = (grid.maxX - grid.minX) / float(grid.countX);
    const float sizeY = (grid.maxY - grid.minY) / float(grid.countY);
    const float cx0 = (edge.x0 - grid.minX) / sizeX, cy0 = (edge.y0 - grid.minY) / sizeY;
    const float cx1 = (edge.x1 - grid.minX) / sizeX, cy1 = (edge.y1 - grid.minY) / sizeY;
    if (!Usable(cx0) || !Usable(cy0) || !Usable(cx1) || !Usable(cy1)) return;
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
