#pragma once
// What scripts draw into a movie clip: a shape built path by path from a pen, its fills and
// strokes. Every change to the outline drops the cached meshes, so that the next display
// tessellates what is there now.
#include "swfplayer/shape/ShapeDefinition.h"

#include <cstdint>

namespace swfplayer {

class DrawingCanvas : public ShapeDefinition {
public:
    explicit DrawingCanvas(SwfPlayer* player);

    bool isA(int32_t classId) const override { return classId == DEF_CANVAS || ShapeDefinition::isA(classId); }

    // A new solid fill, used by the paths from here on; a new path starts at the pen.
    void beginFill(const SwfColor& color);
    // A new line style (width in twips); a new path starts at the pen with the current fill.
    void lineStyle(float width, const SwfColor& color);
    // No line from here on; a new path starts at the pen.
    void clearLineStyle();
    // Coordinates in twips; those that are not finite are taken as 0.
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void curveTo(float controlX, float controlY, float anchorX, float anchorY);
    // Closes the current path back to its start; no fill afterwards.
    void endFill();
    // Closes the current path when it has edges, then starts another at the pen.
    void startPath(bool newShape);
    // The other canvas's styles, paths and pen (a duplicated clip's drawing).
    void copyCanvas(const DrawingCanvas& other);

    float penX = 0, penY = 0;
    int32_t currentFill = 0;   // 1-based, 0 none
    int32_t currentLine = 0;   // 1-based, 0 none
    int32_t currentPath = -1;  // -1 none

private:
    bool hasBounds_ = false;

    // The bounds take in every point drawn, widened by half the line in use, so that hit
    // tests and bounds see the drawing.
    void include(float x, float y);
    void closePath();
    void addEdge(float controlX, float controlY, float anchorX, float anchorY);
};

} // namespace swfplayer
