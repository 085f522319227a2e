#pragma once
// A movie clip the game shows on a 3D surface of its world: the pointer's screen position is
// carried along the camera's ray onto the surface, and the point it meets there, read as
// texture coordinates of the surface's quad, becomes the pointer's movie position for the
// clip and its descendants. The game fills the surface; the player only reads it.
//
// The mapping is worked out again only when the pointer or the surface has moved.
#include "swfplayer/base/SwfRefCounted.h"

#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

#include <cmath>
#include <cstdint>

namespace swfplayer {

class DisplayCharacter;
class SwfPlayer;

struct ExternalPlacement {
    // Where the pointer lies when its ray misses the surface (movie pixels).
    static constexpr float kOffSurface = -100000.0f;

    // Places the surface in the world.
    quarra::RefPtr<quarra::ISceneNode> surfaceNode;
    // Two triangles, three points of (x, y, z) each, in the node's space.
    float surfaceTriangles[2][3][3] = {};
    // Points (x, y, z) in the node's space and the surface quad's indices into them: the
    // first, second and fourth name the corner at texture coordinate (0, 0), the corner along
    // u and the corner along v. The game owns both arrays.
    const float* surfaceVertices = nullptr;
    int32_t surfaceVertexCount = 0;
    const uint16_t* surfaceIndices = nullptr;
    int32_t surfaceIndexCount = 0;

    quarra::matrix4 cachedTransform;
    float lastScreenX = NAN;
    float lastScreenY = NAN;
    float mappedX = 0;
    float mappedY = 0;
    SwfWeakPtr<SwfPlayer> player;

    // Maps the root movie's pointer onto the surface when it or the surface moved.
    void update();
    // The mapped pointer in whole movie pixels.
    void getMouse(int32_t* x, int32_t* y);
    // The mapped pointer in twips in the space of the character's parent (the stage's when the
    // parent is gone, whose link is then dropped).
    void getLocalMouse(DisplayCharacter* character, float* x, float* y);

private:
    // Texture coordinates of the point where the ray first meets the surface.
    bool pick(const float start[3], const float end[3], float* u, float* v) const;
};

} // namespace swfplayer
