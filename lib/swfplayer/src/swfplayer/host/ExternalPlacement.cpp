/*
 * Carries the pointer from the screen onto a surface in the 3D world and gives it back as a movie
 * position. Both getters call update first, which returns early while pointer and surface stand
 * still; otherwise it gets a ray from screenRay, hands it to pick and keeps the outcome in mappedX
 * and mappedY. Those hold movie pixels, or kOffSurface after a miss. getLocalMouse goes on to
 * twips and the space of the character's parent.
 */
#include "swfplayer/host/ExternalPlacement.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"

#include "quarra/IDevice.h"
#include "quarra/core/Intersection.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/IVideoDriver.h"

namespace swfplayer {

using quarra::line3d;
using quarra::matrix4;
using quarra::triangle3d;
using quarra::vector3d;

namespace {

// The engine's ray from the active camera through a screen point; the zero segment when the
// player has no driver, device, scene or collision manager.
line3d screenRay(SwfPlayer* player, float x, float y) {
    line3d ray(vector3d(0, 0, 0), vector3d(0, 0, 0));
    PlayerContext* context = player ? player->getContext() : nullptr;
    quarra::IVideoDriver* driver = context ? context->getVideoDriver() : nullptr;
    quarra::IDevice* device = driver ? driver->getDevice() : nullptr;
    quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
    quarra::CCollisionManager* collision = scene ? scene->getCollisionManager() : nullptr;
    if (!collision) return ray;
    // The ray starts from a whole pixel: the fraction of the pointer's position is cut off here.
    const int32_t position[2] = {int32_t(x), int32_t(y)};
    collision->getRayFromScreenCoordinates(ray, position, nullptr);
    return ray;
}

// The comparison is exact, so the smallest change in one element counts as movement. The identity
// flags only spare the loop.
bool sameTransform(const matrix4& a, const matrix4& b) {
    if (a.getDefinitelyIdentityMatrix() && b.getDefinitelyIdentityMatrix()) return true;
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace

// Works in two spaces: the triangles are taken to world space to meet the ray, then the hit is
// taken back to the node's space, where the quad's corners lie. u and v are written only when the
// answer is true.
bool ExternalPlacement::pick(const float start[3], const float end[3], float* u, float* v) const {
    const matrix4 m = surfaceNode ? surfaceNode->getAbsoluteTransformation() : matrix4();
    const vector3d s(start[0], start[1], start[2]);
    const vector3d e(end[0], end[1], end[2]);
    const float length = s.getDistanceFrom(e);
    // Turns down the zero segment screenRay gives without a collision manager; written this way
    // round, the test also catches a NaN length.
    if (!(length > 0)) return false;
    const float lo[3] = {std::fmin(s.X, e.X), std::fmin(s.Y, e.Y), std::fmin(s.Z, e.Z)};
    const float hi[3] = {std::fmax(s.X, e.X), std::fmax(s.Y, e.Y), std::fmax(s.Z, e.Z)};

    bool found = false;
    float best = 0;
    vector3d hit;
    for (const auto& corners : surfaceTriangles) {
        vector3d p[3];
        for (int k = 0; k < 3; ++k) p[k] = m.transformVect(vector3d(corners[k][0], corners[k][1], corners[k][2]));
        bool outside = false;
        // A triangle wholly to one side of the segment's box on one axis cannot be hit: with the
        // segment at x 0 to 10, corners at x 11, 12 and 15 are skipped.
        for (int axis = 0; axis < 3 && !outside; ++axis) {
            const float a = (&p[0].X)[axis], b = (&p[1].X)[axis], c = (&p[2].X)[axis];
            outside = (a < lo[axis] && b < lo[axis] && c < lo[axis]) || (a > hi[axis] && b > hi[axis] && c > hi[axis]);
        }
        if (outside) continue;
        if (found && p[0].getDistanceFrom(s) > best && p[1].getDistanceFrom(s) > best && p[2].getDistanceFrom(s) > best)
            continue;
        vector3d point;
        if (!quarra::triangleIntersectSegment(triangle3d(p[0], p[1], p[2]), s, e - s, point)) continue;
        const float fromStart = point.getDistanceFrom(s);
        // Keeps the hit between the ray's ends: a point behind the start is farther than length
        // from the end, and one past the end is farther than length from the start.
        if (fromStart > length || point.getDistanceFrom(e) > length) continue;
        if (found && fromStart >= best) continue;
        found = true;
        best = fromStart;
        hit = point;
    }
    if (!found) return false;

    if (!m.getDefinitelyIdentityMatrix()) {
        matrix4 inverse;
        if (m.getInverse(inverse)) hit = inverse.transformVect(hit);
    }
    // The quad's corners come from the game's arrays: indices past them give no position.
    if (!surfaceVertices || !surfaceIndices || surfaceIndexCount < 4) return false;
    const int32_t corner[3] = {surfaceIndices[0], surfaceIndices[1], surfaceIndices[3]};
    vector3d q[3];
    for (int k = 0; k < 3; ++k) {
        if (corner[k] >= surfaceVertexCount) return false;
        const float* point = surfaceVertices + 3 * corner[k];
        q[k] = vector3d(point[0], point[1], point[2]);
    }
    const vector3d alongU = q[1] - q[0];
    const vector3d alongV = q[2] - q[0];
    // Projecting the hit on an edge and dividing by the edge's squared length gives the fraction
    // along it: for an edge (4, 0, 0) and a hit 1 unit along, 4 / 16 = 0.25. An edge without
    // length would divide by zero and is refused.
    const float lengthU = alongU.getLengthSQ();
    const float lengthV = alongV.getLengthSQ();
    if (!(lengthU > 0) || !(lengthV > 0)) return false;
    *u = (hit - q[0]).dotProduct(alongU) / lengthU;
    *v = (hit - q[0]).dotProduct(alongV) / lengthV;
    return true;
}

void ExternalPlacement::update() {
    SwfPlayer* owner = player.get();
    RootMovie* root = owner ? owner->getRootMovie() : nullptr;
    if (!root) return;
    const float sx = root->getScreenX();
    const float sy = root->getScreenY();
    const matrix4 transform = surfaceNode ? surfaceNode->getAbsoluteTransformation() : matrix4();
    // The last position starts as NaN, which equals nothing, so the first call gets past this
    // test.
    if (sx == lastScreenX && sy == lastScreenY && sameTransform(transform, cachedTransform)) return;

    const line3d ray = screenRay(owner, sx, sy);
    const float start[3] = {ray.start.X, ray.start.Y, ray.start.Z};
    const float end[3] = {ray.end.X, ray.end.Y, ray.end.Z};
    float u = 0, v = 0;
    if (pick(start, end, &u, &v)) {
        mappedX = u * float(root->viewport()[2]);
        mappedY = v * float(root->viewport()[3]);
        root->screenToMovie(&mappedX, &mappedY);
    } else {
        mappedX = kOffSurface;
        mappedY = kOffSurface;
    }
    // Stored after a miss too, so a pointer resting off the surface casts no new ray.
    cachedTransform = transform;
    lastScreenX = sx;
    lastScreenY = sy;
}

void ExternalPlacement::getMouse(int32_t* x, int32_t* y) {
    update();
    if (x) *x = int32_t(mappedX);
    if (y) *y = int32_t(mappedY);
}

void ExternalPlacement::getLocalMouse(DisplayCharacter* character, float* x, float* y) {
    update();
    // A pixel is 20 twips, so 1.5 pixels become 30. Without a parent the point stays in the
    // stage's space.
    float px = mappedX * 20.0f;
    float py = mappedY * 20.0f;
    if (DisplayCharacter* parent = character ? character->getParent() : nullptr) {
        SwfMatrix inverse;
        inverse.setInverse(parent->getWorldMatrix());
        inverse.transformPoint(px, py, &px, &py);
    }
    if (x) *x = px;
    if (y) *y = py;
}

} // namespace swfplayer
