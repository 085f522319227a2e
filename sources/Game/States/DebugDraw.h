#pragma once
// The frame's batch of coloured 3D debug lines: any code of the game thread appends lines
// during a frame, and the frame draws and empties the batch once (after the scene, while the
// in-game state is on top). Colours are AARRGGBB words; positions are engine units, z up. The
// arrays grow but never shrink, so a frame's lines cost no allocation once they are large
// enough. Game thread only.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"

#include <cstdint>
#include <vector>

namespace ph {
class phFixture;
}

namespace DebugDraw {

using quarra::vector3d;

constexpr uint32_t kBlack = 0xFF000000u;
// Points drawn by one draw call (32,768 lines): the 16-bit indices reach every point of it.
constexpr uint32_t kPointsPerDraw = 65536;

void AddLine(const vector3d& a, const vector3d& b, uint32_t colour);
void AddGradientLine(const vector3d& a, const vector3d& b, uint32_t colourA, uint32_t colourB);
// Ends in metres (x and y times 100), both at the height.
void AddLineScaled(float x1, float y1, float x2, float y2, float height, uint32_t colour);
// Both ends raised by the offset.
void AddLineRaised(const vector3d& a, const vector3d& b, float heightOffset, uint32_t colour);
// A polygon of `segments` sides in the horizontal plane at the centre's height (nothing for
// fewer than 3 sides).
void AddCircle(const vector3d& centre, float radius, int32_t segments, uint32_t colour);
// The twelve edges of the axis-aligned box between the two points.
void AddBoxEdges(const vector3d& minimum, const vector3d& maximum, uint32_t colour);
void AddBlackBoxEdges(const vector3d& minimum, const vector3d& maximum);
void AddBox3d(const quarra::box3d& box, uint32_t colour);
// The box spanned by two corners in any order.
void AddBoxFromCorners(const vector3d& a, const vector3d& b, uint32_t colour);
// A physics bounding rectangle (x and y in metres) with its height range in metres, all
// times 100.
void AddPhysicsBox(float minX, float minY, float maxX, float maxY, float minZ, float maxZ, uint32_t colour);
// The box of half size around the point raised by height.
void AddBox(const vector3d& p, float height, float halfSize, uint32_t colour);
// The box from p - 5 to p + 5.
void AddCube(const vector3d& p, uint32_t colour);

// The outline of a physics fixture's shape in engine units (circles with AddCircle, polygons and
// edges with lines, capsules as their two end circles and the two sides) at its body's height,
// then its box when the "gDebugCollisionAABB" switch is on and its broad-phase box when
// "gDebugCollisionFatAABB" is, both with AddPhysicsBox.
void AddShape(const ph::phFixture* fixture, uint32_t colour);

// Empties the batch without drawing it (capacity kept).
void Clear();

// Draws the lines through the driver's built-in unlit vertex-colour material, 65,536 points
// a draw call, and empties the batch (capacity kept). Nothing is drawn without a video driver,
// but the batch is emptied all the same.
void Flush();

// --- what the batch holds (tests, statistics) ------------------------------------------------
size_t GetPointCount();
size_t GetPointCapacity();
const std::vector<float>& GetPositions();
const std::vector<quarra::color>& GetColours();
const std::vector<uint16_t>& GetIndices();
// Flushes so far, and the draw calls of the last flush.
int32_t GetFlushCount();
int32_t GetLastFlushDrawCount();
// The AARRGGBB word as the engine's colour.
quarra::color ToColour(uint32_t argb);

} // namespace DebugDraw
