#pragma once
// Geometric questions about the scene: where a moving ellipsoid ends up when it collides with
// and slides along a triangle selector's triangles (with an optional gravity pass that tells
// whether the body falls), where a segment first meets those triangles, which world ray runs
// through a screen point, where a world point lies on the screen, and which node a ray picks
// by bounding box. The scene manager makes one and hands it out.
//
// The ray and ellipsoid queries share one triangle buffer, kept at its largest size, so that
// repeated queries do not allocate; they are therefore not re-entrant and run on the thread
// that updates and draws the scene.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

#include <cstdint>

namespace quarra {

class CSceneManager;
class ICameraSceneNode;
class ISceneNode;
class ITriangleSelector;
class IVideoDriver;

// The working record of one ellipsoid query. Ellipsoid space is world space divided component
// by component by `radius`: there the ellipsoid is a unit sphere.
struct SCollisionSweep {
    vector3d radius;               // world units
    vector3d worldVelocity;        // the movement of the current pass, world units
    vector3d worldPosition;        // the start of the current pass, world units
    vector3d velocity;             // the movement of the current step, ellipsoid space
    vector3d normalizedVelocity;   // velocity at length 1 (zero stays zero)
    vector3d basePoint;            // the start of the current step, ellipsoid space
    bool foundCollision = false;
    float nearestDistance = 0.0f;  // along velocity to the step's nearest hit
    vector3d intersectionPoint;
    triangle3d intersectionTriangle;
    int32_t triangleHits = 0;      // hits accepted during the current pass
    float veryCloseDistance = 0.0f;   // the stand-off, ellipsoid units
    ITriangleSelector* selector = nullptr;
};

class CCollisionManager : public virtual IRefCounted {
public:
    CCollisionManager(CSceneManager* manager, IVideoDriver* driver);
    ~CCollisionManager() override;

    // The nearest point where `ray` meets the selector's triangles, strictly between its ends;
    // the outs are written only when there is one.
    virtual bool findRayTriangleHit(const line3d& ray, ITriangleSelector* selector, vector3d& outPoint,
                                    triangle3d& outTriangle);

    // Moves an ellipsoid of `radius` from `position` by `direction` (the whole movement of
    // this call), sliding along the triangles it meets and keeping `slidingSpeed` (ellipsoid
    // units) away from them, then lets it fall by `gravity` when that is not zero. `outFalling`
    // says whether the fall met nothing; `outTriangle` is the last triangle hit, in world
    // units. Without a selector or with a zero radius component the position comes back and
    // the outs are untouched.
    virtual vector3d getEllipsoidSlidePosition(ITriangleSelector* selector, const vector3d& position,
                                               const vector3d& radius, const vector3d& direction,
                                               triangle3d& outTriangle, bool& outFalling, float slidingSpeed,
                                               const vector3d& gravity);

    // The world segment from the camera (null: the active camera) through a point of the
    // current viewport to the far plane; the zero segment without a camera or viewport.
    virtual line3d getRayFromScreenPoint(const vector2di& point, ICameraSceneNode* camera = nullptr);
    // The same ray for a point given as an (x, y) pair, written into `out`: the form the movie
    // player asks for.
    void getRayFromScreenCoordinates(line3d& out, const int32_t position[2], ICameraSceneNode* camera = nullptr) {
        out = getRayFromScreenPoint(vector2di(position[0], position[1]), camera);
    }

    // The pixel position of `position` in the current viewport as `camera` (null: the active
    // camera) sees it; (-1000, -1000) without manager, driver or camera, and (-10000, -10000)
    // for a point behind the camera.
    virtual vector2di projectToScreen(const vector3d& position, ICameraSceneNode* camera = nullptr);

    // The node whose bounding box the ray through a screen point meets with the smallest
    // object-space corner distance; null when the ray is degenerate.
    virtual RefPtr<ISceneNode> pickNodeAtScreenPoint(const vector2di& point, int32_t idBitMask,
                                                     bool noDebugObjects);
    // The same along a world segment, over the subtree of `root` (null: the scene's root).
    virtual RefPtr<ISceneNode> pickNodeAlongRay(const line3d& ray, int32_t idBitMask, bool noDebugObjects,
                                                ISceneNode* root = nullptr);
    // Along the camera's view direction to its far plane; null without a camera.
    virtual RefPtr<ISceneNode> pickNodeFromCamera(ICameraSceneNode* camera, int32_t idBitMask,
                                                  bool noDebugObjects);

    // One collide step in ellipsoid space (depth 0 to 5): the position it reaches from `pos`
    // moving by `vel`.
    vector3d collideStep(SCollisionSweep& sweep, int32_t depth, const vector3d& pos, const vector3d& vel);
    // The swept unit sphere of the current step against one triangle (ellipsoid space); a hit
    // nearer than the step's nearest is recorded.
    static void sweepUnitSphere(SCollisionSweep& sweep, const triangle3d& triangle);

    // The triangle buffer's storage (for tests of its reuse).
    int32_t getTriangleBufferCapacity() const { return Capacity; }

private:
    struct SPick {
        line3d ray;
        int32_t idBitMask;
        bool noDebugObjects;
        ISceneNode* best;
        float bestDistance;
    };

    // Sets the buffer to exactly `count` entries, new ones zero; the storage only grows.
    bool resizeTriangles(int32_t count);
    static void pickNodeInSubtree(SPick& pick, ISceneNode* parent);

    CSceneManager* Manager;   // the owner, which outlives this object
    RefPtr<IVideoDriver> Driver;
    triangle3d* Triangles = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
};

} // namespace quarra
