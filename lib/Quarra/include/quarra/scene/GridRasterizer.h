#pragma once
// The cells of a regular grid that a closed polygon touches: the cells its edges cross, traced
// cell by cell, and per row the spans of cells between its left and right boundary. The
// game's grid culler gives the polygon its view frustum cuts out of a plane of the grid.
#include <cstdint>
#include <vector>

namespace quarra {

// A regular grid: its corners and cell counts. Only x and y take part in the rasterization.
struct SGridDescription {
    float minX, minY, minZ;
    float maxX, maxY, maxZ;
    int32_t countX, countY, countZ;
};

// A polygon edge in grid space.
struct SGridEdge {
    float x0, y0, x1, y1;
};

// A cell: column (x) and row (y).
struct SGridCell {
    int32_t column, row;
    bool operator==(const SGridCell&) const = default;
};

// Interior cells of one row, first to last column inclusive.
struct SGridSpan {
    int32_t row, first, last;
    bool operator==(const SGridSpan&) const = default;
};

// Appends every cell the edge passes through, from the cell of (x0, y0) to the cell of
// (x1, y1), in walking order, the end cell last. Each step moves one column or one row towards
// the end cell and never past it, so the walk appends |columns crossed| + |rows crossed| + 1
// cells. Cells beyond the ring of cells round the grid (columns -1 and countX, rows -1 and
// countY) are taken onto that ring, once each in a row, so an edge from far off costs no more
// than the ring; rasterizeGridPolygon marks the same cells either way. An edge with a
// coordinate that is not finite, or whose cell lies beyond 2^30 cells, appends nothing.
void traceGridEdge(const SGridEdge& edge, const SGridDescription& grid, std::vector<SGridCell>& cells);

// Appends the polygon's boundary cells inside the grid (by row, then column, no cell twice in
// a row) to `cells`, and the spans of interior cells between its first and last row to
// `spans`; neither array is cleared. Edges whose y0 exceeds y1 get their ends swapped in place.
void rasterizeGridPolygon(std::vector<SGridEdge>& edges, const SGridDescription& grid, std::vector<SGridCell>& cells,
                          std::vector<SGridSpan>& spans);

} // namespace quarra
