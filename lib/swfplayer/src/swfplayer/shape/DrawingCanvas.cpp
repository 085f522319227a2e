/*
 * Records pen commands as paths in the arrays inherited from ShapeDefinition, which MeshSet later
 * tessellates. Style changes and moves go through startPath, which finishes the path in hand and
 * copies the pen and current style indices into a new one. Lines and curves go through addEdge,
 * which grows the bounds, moves the pen and stores the edge.
 */
#include "swfplayer/shape/DrawingCanvas.h"

#include <cmath>

namespace swfplayer {

namespace {

float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

DrawingCanvas::DrawingCanvas(SwfPlayer* player) : ShapeDefinition(player) {}

void DrawingCanvas::beginFill(const SwfColor& color) {
    FillStyle style;
    style.color = color;
    fillStyles.pushBack(style);
    currentFill = fillStyles.size();
    startPath(true);
}

void DrawingCanvas::lineStyle(float width, const SwfColor& color) {
    LineStyle style;
    style.width = finiteOrZero(width);
    style.color = color;
    lineStyles.pushBack(style);
    currentLine = lineStyles.size();
    startPath(false);
}

void DrawingCanvas::clearLineStyle() {
    currentLine = 0;
    startPath(false);
}

void DrawingCanvas::moveTo(float x, float y) {
    x = finiteOrZero(x);
    y = finiteOrZero(y);
    // A move to where the pen already stands keeps the current path going, so its outline is not
    // closed early.
    if (x == penX && y == penY) return;
    penX = x;
    penY = y;
    startPath(false);
}

void DrawingCanvas::lineTo(float x, float y) {
    x = finiteOrZero(x);
    y = finiteOrZero(y);
    addEdge(x, y, x, y);
}

void DrawingCanvas::curveTo(float controlX, float controlY, float anchorX, float anchorY) {
    addEdge(finiteOrZero(controlX), finiteOrZero(controlY), finiteOrZero(anchorX), finiteOrZero(anchorY));
}

void DrawingCanvas::endFill() {
    closePath();
    // If an edge comes next, addEdge finds no path and starts one itself, without a fill and with
    // newShape set.
    currentPath = -1;
    currentFill = 0;
}

void DrawingCanvas::startPath(bool newShape) {
    if (currentPath >= 0 && currentPath < paths.size() && !paths[currentPath].edges.empty()) closePath();
    ShapePath path;
    path.startX = penX;
    path.startY = penY;
    path.fill0 = currentFill;
    path.fill1 = 0;
    path.line = currentLine;
    path.newShape = newShape;
    paths.pushBack(path);
    currentPath = paths.size() - 1;
    clearMeshCache();
}

void DrawingCanvas::closePath() {
    if (currentPath < 0 || currentPath >= paths.size()) return;
    ShapePath& path = paths[currentPath];
    if (path.edges.empty()) return;
    const ShapeEdge& last = path.edges[path.edges.size() - 1];
    // The pen stays where it is: after (0,0), (10,0), (10,10) the added edge runs back to (0,0),
    // but the pen is still at (10,10).
    if (last.ax != path.startX || last.ay != path.startY) {
        path.edges.pushBack(ShapeEdge{path.startX, path.startY, path.startX, path.startY});
        clearMeshCache();
    }
}

void DrawingCanvas::copyCanvas(const DrawingCanvas& other) {
    copyFrom(other);
    penX = other.penX;
    penY = other.penY;
    currentFill = other.currentFill;
    currentLine = other.currentLine;
    currentPath = other.currentPath;
    // Left false, this would make the next include overwrite the bounds with a single point.
    hasBounds_ = other.hasBounds_;
    clearMeshCache();
}

void DrawingCanvas::include(float x, float y) {
    const float half = currentLine > 0 && currentLine <= lineStyles.size() ? lineStyles[currentLine - 1].width / 2 : 0;
    if (!hasBounds_) {
        bounds.xmin = bounds.xmax = x;
        bounds.ymin = bounds.ymax = y;
        hasBounds_ = true;
    }
    bounds.xmin = std::fmin(bounds.xmin, x - half);
    bounds.xmax = std::fmax(bounds.xmax, x + half);
    bounds.ymin = std::fmin(bounds.ymin, y - half);
    bounds.ymax = std::fmax(bounds.ymax, y + half);
    edgeBounds = bounds;
}

void DrawingCanvas::addEdge(float controlX, float controlY, float anchorX, float anchorY) {
    if (currentPath < 0 || currentPath >= paths.size()) startPath(true);
    // The start counts only once an edge leaves it, so a move that draws nothing does not grow the
    // bounds.
    if (paths[currentPath].edges.empty()) include(paths[currentPath].startX, paths[currentPath].startY);
    // A quadratic curve stays inside the triangle of its start, control and anchor, so these
    // points bound it without a search for its extremes.
    include(controlX, controlY);
    include(anchorX, anchorY);
    penX = anchorX;
    penY = anchorY;
    paths[currentPath].edges.pushBack(ShapeEdge{controlX, controlY, anchorX, anchorY});
    clearMeshCache();
}

} // namespace swfplayer
