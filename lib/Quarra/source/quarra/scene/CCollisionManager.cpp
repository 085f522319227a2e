/*
 * Answers geometric queries on a scene: the nearest triangle a segment hits, where an ellipsoid
 * ends after sliding along triangles, conversion between screen points and world space, and which
 * node a ray picks. Both triangle queries fill one shared buffer, so they must not overlap on one
 * object. The sliding query divides by the radii to turn the ellipsoid into a unit sphere, sweeps
 * that in collideStep and scales the result back. Picking turns a screen point or a camera into a
 * segment and walks the node tree with it.
 */
#include "quarra/scene/CCollisionManager.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Intersection.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ITriangleSelector.h"
#include "quarra/scene/ViewFrustum.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace quarra {

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

vector3d unitOf(vector3d v) {
    return v.normalize();
}

vector3d divide(const vector3d& a, const vector3d& b) {
    // The ellipsoid becomes a unit sphere in this space: radius (2, 4, 2) takes (10, 4, 0) to (5,
    // 1, 0). A zero in b would give infinities or NaN, so the caller rejects such radii first.
    return {a.X / b.X, a.Y / b.Y, a.Z / b.Z};
}

// The smaller root of a r^2 + b r + c = 0 that lies strictly between 0 and `limit`, else the
// larger one when it does. No test of a against 0: a zero a gives no usable root.
bool lowestRoot(float a, float b, float c, float limit, float& root) {
    // With a = 1, b = -5 and c = 6 the roots are 2 and 3: a limit of 2.5 yields 2, a limit of 2
    // yields none.
    const float determinant = b * b - 4.0f * a * c;
    if (determinant < 0.0f) return false;
    const float s = std::sqrt(determinant);
    float r1 = (-b - s) / (2.0f * a);
    float r2 = (-b + s) / (2.0f * a);
    // A negative a, which the edge test passes in, puts the roots in reverse order.
    if (r1 > r2) std::swap(r1, r2);
    if (r1 > 0.0f && r1 < limit) {
        root = r1;
        return true;
    }
    if (r2 > 0.0f && r2 < limit) {
        root = r2;
        return true;
    }
    return false;
}

// Inside test by sign bits: -0.0 counts as negative, +0.0 as not negative.
bool isPointInsideTriangle(const vector3d& p, const triangle3d& t) {
    const vector3d u = t.pointB - t.pointA, v = t.pointC - t.pointA, w = p - t.pointA;
    const float a = u.dotProduct(u), b = u.dotProduct(v), c = v.dotProduct(v);
    const float d = w.dotProduct(u), e = w.dotProduct(v);
    // Barycentric weights without the division: x belongs to B, y to C, and a negative z means
    // their sum stays below 1. For corners (0, 0, 0), (1, 0, 0), (0, 1, 0) and p (0.25, 0.25, 0),
    // x and y are 0.25 and z is -0.5: inside. On the edge from B to C z is 0: outside.
    const float x = d * c - e * b;
    const float y = e * a - d * b;
    const float z = x + y - (a * c - b * b);
    return std::signbit(z) && !std::signbit(x) && !std::signbit(y);
}

// The far corner where the far plane meets `second` and that line meets `third`; (0, 0, 0)
// when the planes are parallel or the line runs exactly along the third plane.
vector3d farCorner(const ViewFrustum& f, uint32_t second, uint32_t third) {
    vector3d point, direction;
    if (!f.planes[ViewFrustum::VF_FAR_PLANE].intersectWithPlane(f.planes[second], point, direction)) return {};
    const plane3d& p = f.planes[third];
    const float along = p.Normal.dotProduct(direction);
    if (along == 0.0f) return {};
    const float t = -(p.Normal.dotProduct(point) + p.D) / along;
    return point + direction * t;
}

} // namespace

CCollisionManager::CCollisionManager(CSceneManager* manager, IVideoDriver* driver) : Manager(manager), Driver(driver) {}

CCollisionManager::~CCollisionManager() {
    QuarraFree(Triangles);
}

// Sets the number of usable triangles; memory grows but does not shrink. If the allocation fails,
// the buffer, Count and Capacity stay as they were and false is returned.
bool CCollisionManager::resizeTriangles(int32_t count) {
    count = std::max(count, 0);
    if (count > Capacity) {
        auto* grown = static_cast<triangle3d*>(QuarraAlloc(size_t(count) * sizeof(triangle3d), 0));
        if (!grown) return false;
        if (Count > 0) std::memcpy(static_cast<void*>(grown), Triangles, size_t(Count) * sizeof(triangle3d));
        QuarraFree(Triangles);
        Triangles = grown;
        Capacity = count;
    }
    // Slots past the old Count are constructed afresh, even within existing memory: going from 10
    // to 4 and then to 8 allocates nothing and constructs slots 4 to 7.
    for (int32_t i = Count; i < count; ++i) new (&Triangles[i]) triangle3d();
    Count = count;
    return true;
}

bool CCollisionManager::findRayTriangleHit(const line3d& ray, ITriangleSelector* selector, vector3d& outPoint,
                                           triangle3d& outTriangle) {
    if (!selector) return false;
    const int32_t wanted = selector->getTriangleCount();
    if (wanted > Count && !resizeTriangles(wanted)) return false;

    box3d box;
    box.reset(ray.start);
    box.addInternalPoint(ray.end);
    int32_t returned = 0;
    selector->getTrianglesInBox(Triangles, Count, returned, box, nullptr);
    // Only what the buffer holds is examined, whatever the selector claims.
    returned = std::clamp(returned, 0, Count);

    const vector3d direction = unitOf(ray.getVector());
    const float lengthSQ = ray.getVector().getLengthSQ();
    const vector3d& lo = box.MinEdge;
    const vector3d& hi = box.MaxEdge;
    float nearest = kLargest;
    bool found = false;
    for (int32_t i = 0; i < returned; ++i) {
        const triangle3d& t = Triangles[i];
        const vector3d& a = t.pointA;
        const vector3d& b = t.pointB;
        const vector3d& c = t.pointC;
        if ((a.X < lo.X && b.X < lo.X && c.X < lo.X) || (a.X > hi.X && b.X > hi.X && c.X > hi.X) ||
            (a.Y < lo.Y && b.Y < lo.Y && c.Y < lo.Y) || (a.Y > hi.Y && b.Y > hi.Y && c.Y > hi.Y) ||
            (a.Z < lo.Z && b.Z < lo.Z && c.Z < lo.Z) || (a.Z > hi.Z && b.Z > hi.Z && c.Z > hi.Z))
            continue;
        // No point of the triangle can be nearer than its box's point nearest to the start.
        // (Its corners' distances are no such bound: a large triangle can pass close to the
        // start with every corner far away.)
        const vector3d& o = ray.start;
        // The gap on one axis between the start and the triangle's range, or 0 within it: a range
        // of 8 to 12 gives 3 from a start at 5 and 0 from 10. nearest is squared too, so the sum
        // of squares compares directly.
        const float gx = std::max({std::min({a.X, b.X, c.X}) - o.X, 0.0f, o.X - std::max({a.X, b.X, c.X})});
        const float gy = std::max({std::min({a.Y, b.Y, c.Y}) - o.Y, 0.0f, o.Y - std::max({a.Y, b.Y, c.Y})});
        const float gz = std::max({std::min({a.Z, b.Z, c.Z}) - o.Z, 0.0f, o.Z - std::max({a.Z, b.Z, c.Z})});
        if (gx * gx + gy * gy + gz * gz >= nearest) continue;
        vector3d hit;
        if (!triangleIntersectSegment(t, ray.start, direction, hit)) continue;
        const float fromStart = (hit - ray.start).getLengthSQ();
        // A point on the line lies strictly between the ends when it is closer to each than they
        // are to one another. For length 10, a hit 12 ahead fails on the start (144 against 100)
        // and one 3 behind fails on the end (169).
        if (fromStart < lengthSQ && (hit - ray.end).getLengthSQ() < lengthSQ && fromStart < nearest) {
            nearest = fromStart;
            outPoint = hit;
            outTriangle = t;
            found = true;
        }
    }
    return found;
}

vector3d CCollisionManager::getEllipsoidSlidePosition(ITriangleSelector* selector, const vector3d& position,
                                                      const vector3d& radius, const vector3d& direction,
                                                      triangle3d& outTriangle, bool& outFalling, float slidingSpeed,
                                                      const vector3d& gravity) {
    if (!selector || radius.X == 0.0f || radius.Y == 0.0f || radius.Z == 0.0f) return position;

    SCollisionSweep sweep;
    sweep.radius = radius;
    sweep.worldPosition = position;
    sweep.worldVelocity = direction;
    sweep.nearestDistance = kLargest;
    // Compared with distances in unit sphere space, so it is measured in radii, not in world
    // units.
    sweep.veryCloseDistance = slidingSpeed;
    sweep.selector = selector;
    sweep.triangleHits = 0;

    vector3d result = collideStep(sweep, 0, divide(position, radius), divide(direction, radius));
    outFalling = false;
    if (gravity.X != 0.0f || gravity.Y != 0.0f || gravity.Z != 0.0f) {
        // The gravity pass starts where the movement ended, so its search box must be laid around
        // that place. The hit count starts again so that falling speaks of gravity alone.
        sweep.worldPosition = result * radius;
        sweep.worldVelocity = gravity;
        sweep.triangleHits = 0;
        result = collideStep(sweep, 0, result, divide(gravity, radius));
        outFalling = sweep.triangleHits == 0;
    }
    if (sweep.triangleHits != 0) {
        const triangle3d& t = sweep.intersectionTriangle;
        outTriangle = triangle3d(t.pointA * radius, t.pointB * radius, t.pointC * radius);
    }
    return result * radius;
}

vector3d CCollisionManager::collideStep(SCollisionSweep& sweep, int32_t depth, const vector3d& pos,
                                        const vector3d& vel) {
    // Ends a slide that keeps meeting triangles: depths 0 to 5 each sweep once, then the position
    // reached so far stands.
    if (depth >= 6) return pos;
    sweep.velocity = vel;
    sweep.normalizedVelocity = unitOf(vel);
    sweep.basePoint = pos;
    // The found flag and the nearest distance start afresh for each step, while triangleHits runs
    // on through the whole pass.
    sweep.foundCollision = false;
    sweep.nearestDistance = kLargest;

    // The box of the whole pass, in world units.
    box3d box;
    box.reset(sweep.worldPosition);
    box.addInternalPoint(sweep.worldPosition + sweep.worldVelocity);
    box.MinEdge -= sweep.radius;
    box.MaxEdge += sweep.radius;

    int32_t returned = 0;
    if (resizeTriangles(sweep.selector->getTriangleCount())) {
        matrix4 scale;
        // The box is in world units but the triangles are wanted in unit sphere space, so the
        // selector gets this scale: radii (2, 4, 2) give 0.5, 0.25 and 0.5.
        scale[0] = 1.0f / sweep.radius.X;
        scale[5] = 1.0f / sweep.radius.Y;
        scale[10] = 1.0f / sweep.radius.Z;
        // A flag that still called the matrix an identity could let the scale be skipped.
        scale.setDefinitelyIdentityMatrix(false);
        sweep.selector->getTrianglesInBox(Triangles, Count, returned, box, &scale);
        returned = std::clamp(returned, 0, Count);
    }
    for (int32_t i = 0; i < returned; ++i) sweepUnitSphere(sweep, Triangles[i]);

    if (!sweep.foundCollision) return pos + vel;

    const vector3d destination = pos + vel;
    vector3d newBase = pos;
    // Stops veryCloseDistance short of the hit: with the hit at 3 and 0.5 to keep, the sphere
    // moves 2.5. The hit point is drawn back by the same 0.5, so the normal taken from it keeps
    // its direction.
    if (sweep.nearestDistance >= sweep.veryCloseDistance) {
        const vector3d v = unitOf(sweep.velocity) * (sweep.nearestDistance - sweep.veryCloseDistance);
        newBase = sweep.basePoint + v;
        sweep.intersectionPoint -= unitOf(v) * sweep.veryCloseDistance;
    }
    // Slide along the plane through the hit whose normal points to the new base.
    const vector3d normal = unitOf(newBase - sweep.intersectionPoint);
    // Drops the destination onto the sliding plane. With no distance to keep, a sphere at (0, 2,
    // 0) moving by (4, -4, 0) onto a floor at y = 0 stops at (1, 1, 0), touching (1, 0, 0); the
    // destination (4, -2, 0) becomes (4, 0, 0), and (3, 0, 0) is left to slide.
    const vector3d newDestination =
        destination - normal * (normal.dotProduct(destination) - normal.dotProduct(sweep.intersectionPoint));
    const vector3d newVelocity = newDestination - sweep.intersectionPoint;
    if (newVelocity.getLength() < sweep.veryCloseDistance) return newBase;
    return collideStep(sweep, depth + 1, newBase, newVelocity);
}

void CCollisionManager::sweepUnitSphere(SCollisionSweep& sweep, const triangle3d& triangle) {
    const vector3d& base = sweep.basePoint;
    const vector3d& vel = sweep.velocity;
    const vector3d normal = unitOf(triangle.getNormal());
    // A triangle facing away from the movement never blocks it.
    if (normal.dotProduct(sweep.normalizedVelocity) > 0.0f) return;

    const float distance = normal.dotProduct(base) - normal.dotProduct(triangle.pointA);
    const float along = normal.dotProduct(vel);
    bool embedded = false;
    float t0 = 0.0f;
    // Movement along the plane leaves the distance as it is: the sphere either stays clear of the
    // plane or cuts it all the way, and then corners and edges are what can stop it.
    if (std::fabs(along) <= 0.000001f) {
        if (std::fabs(distance) >= 1.0f) return;
        embedded = true;
    } else {
        // The times when the centre is 1 behind and 1 in front of the plane. Distance 3 and along
        // -4 give 1 and 0.5, swapped to 0.5 and 1. A span that misses 0 to 1 lies outside this
        // movement.
        t0 = (-1.0f - distance) / along;
        float t1 = (1.0f - distance) / along;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > 1.0f || t1 < 0.0f) return;
        t0 = std::max(t0, 0.0f);
    }

    bool hit = false;
    float t = 1.0f;
    vector3d point;
    if (!embedded) {
        const vector3d onPlane = base - normal + vel * t0;
        if (isPointInsideTriangle(onPlane, triangle)) {
            hit = true;
            t = t0;
            point = onPlane;
        }
    }
    // A hit inside the face is the earliest contact the plane allows, so corners and edges are
    // tried only without one.
    if (!hit) {
        const float velocitySQ = vel.getLengthSQ();
        // Corners: B only when A gave nothing, C only when neither did.
        const vector3d* corners[3] = {&triangle.pointA, &triangle.pointB, &triangle.pointC};
        for (const vector3d* corner : corners) {
            // Solves |base + vel * t - corner| = 1. From the origin with vel (4, 0, 0) and a
            // corner at (3, 0, 0), the coefficients are 16, -24 and 8 and the smaller root is 0.5,
            // where the centre is at x = 2, one radius away.
            const float b = 2.0f * vel.dotProduct(base - *corner);
            const float c = (*corner - base).getLengthSQ() - 1.0f;
            float root;
            if (lowestRoot(velocitySQ, b, c, t, root)) {
                t = root;
                hit = true;
                point = *corner;
                break;
            }
        }
        // Edges, all three, each against the nearest time so far.
        const std::pair<const vector3d*, const vector3d*> edges[3] = {{&triangle.pointA, &triangle.pointB},
                                                                      {&triangle.pointB, &triangle.pointC},
                                                                      {&triangle.pointC, &triangle.pointA}};
        for (const auto& [start, end] : edges) {
            const vector3d edge = *end - *start;
            const vector3d toCorner = *start - base;
            const float edgeSQ = edge.getLengthSQ();
            const float edgeDotVelocity = edge.dotProduct(vel);
            const float edgeDotToCorner = edge.dotProduct(toCorner);
            // The same equation for the distance to the endless line through the edge. An edge
            // without length makes all three terms 0, and the resulting NaN roots fail the
            // comparisons in lowestRoot, so the division by edgeSQ is not reached.
            const float a = edgeSQ * -velocitySQ + edgeDotVelocity * edgeDotVelocity;
            const float b = edgeSQ * (2.0f * vel.dotProduct(toCorner)) - 2.0f * edgeDotVelocity * edgeDotToCorner;
            const float c = edgeSQ * (1.0f - toCorner.getLengthSQ()) + edgeDotToCorner * edgeDotToCorner;
            float root;
            if (lowestRoot(a, b, c, t, root)) {
                const float f = (edgeDotVelocity * root - edgeDotToCorner) / edgeSQ;
                if (f >= 0.0f && f <= 1.0f) {
                    t = root;
                    hit = true;
                    point = *start + edge * f;
                }
            }
        }
    }
    if (!hit) return;
    const float hitDistance = t * vel.getLength();
    if (!sweep.foundCollision || hitDistance < sweep.nearestDistance) {
        sweep.nearestDistance = hitDistance;
        sweep.intersectionPoint = point;
        sweep.foundCollision = true;
        sweep.intersectionTriangle = triangle;
        // Counts each time the nearest hit improves, not the triangles touched; its readers only
        // ask whether it is 0.
        ++sweep.triangleHits;
    }
}

line3d CCollisionManager::getRayFromScreenPoint(const vector2di& point, ICameraSceneNode* camera) {
    const line3d none(vector3d(0, 0, 0), vector3d(0, 0, 0));
    if (!Manager) return none;
    if (!camera) camera = Manager->getActiveCamera();
    if (!camera) return none;

    const ViewFrustum& f = camera->getViewFrustum();
    const vector3d farLeftUp = farCorner(f, ViewFrustum::VF_TOP_PLANE, ViewFrustum::VF_LEFT_PLANE);
    const vector3d farRightUp = farCorner(f, ViewFrustum::VF_TOP_PLANE, ViewFrustum::VF_RIGHT_PLANE);
    const vector3d farLeftDown = farCorner(f, ViewFrustum::VF_BOTTOM_PLANE, ViewFrustum::VF_LEFT_PLANE);
    const vector3d across = farRightUp - farLeftUp;
    const vector3d down = farLeftDown - farLeftUp;

    // The point is taken relative to the viewport's size, not its corner. An empty viewport
    // has no points: the zero segment rather than a ray of infinities.
    const IRenderTarget* target = Driver ? Driver->getCurrentRenderTarget() : nullptr;
    const rect viewport = target ? target->getViewport() : rect();
    const int32_t width = viewport.getWidth(), height = viewport.getHeight();
    if (width <= 0 || height <= 0) return none;
    const float dx = float(point.X) / float(width);
    const float dy = float(point.Y) / float(height);

    line3d ray;
    ray.start = f.cameraPosition;
    // In an orthogonal view the start shifts by the same shares as the end, less a half, so the
    // rays are parallel and the middle of the screen starts at the camera position. Otherwise they
    // all fan out from that position.
    if (camera->isOrthogonal()) ray.start = ray.start + across * (dx - 0.5f) + down * (dy - 0.5f);
    ray.end = farLeftUp + across * dx + down * dy;
    return ray;
}

// Returns (-1000, -1000) when there is nothing to project with and (-10000, -10000) for a point
// with negative w, which in a perspective view lies behind the camera.
vector2di CCollisionManager::projectToScreen(const vector3d& position, ICameraSceneNode* camera) {
    if (!Manager || !Driver) return {-1000, -1000};
    if (!camera) camera = Manager->getActiveCamera();
    if (!camera) return {-1000, -1000};

    const matrix4& projection = camera->getProjectionMatrix();
    const matrix4& view = camera->getViewMatrix();
    matrix4 transform(matrix4::EM4CONST_NOTHING);
    if (view.getDefinitelyIdentityMatrix())
        transform = projection;
    else if (projection.getDefinitelyIdentityMatrix())
        transform = view;
    else
        matrix4::multiply(projection, view, transform);

    const float x = position.X, y = position.Y, z = position.Z;
    const float cx = transform[0] * x + transform[4] * y + transform[8] * z + transform[12];
    const float cy = transform[1] * x + transform[5] * y + transform[9] * z + transform[13];
    const float w = transform[3] * x + transform[7] * y + transform[11] * z + transform[15];
    if (w < 0) return {-10000, -10000};

    rect viewport;
    if (const IRenderTarget* target = Driver->getCurrentRenderTarget()) viewport = target->getViewport();
    // For a viewport of 800 by 600, x = 0.25 and y = 0.5 after the division by w give 400 + 100
    // and 300 - 150, since screen y grows downwards. The viewport's corner is not added.
    const int32_t halfWidth = viewport.getWidth() / 2;
    const int32_t halfHeight = viewport.getHeight() / 2;
    const float scale = w == 0 ? 1.0f : 1.0f / w;
    // Rounded to the nearest pixel: truncating after adding 0.5 would round every offset left
    // of or above the centre up to 1.5 pixels towards it.
    return {halfWidth + int32_t(std::floor(float(halfWidth) * cx * scale + 0.5f)),
            halfHeight - int32_t(std::floor(float(halfHeight) * cy * scale + 0.5f))};
}

RefPtr<ISceneNode> CCollisionManager::pickNodeAtScreenPoint(const vector2di& point, int32_t idBitMask,
                                                            bool noDebugObjects) {
    const line3d ray = getRayFromScreenPoint(point, Manager ? Manager->getActiveCamera() : nullptr);
    if (ray.start == ray.end) return nullptr;
    return pickNodeAlongRay(ray, idBitMask, noDebugObjects, nullptr);
}

RefPtr<ISceneNode> CCollisionManager::pickNodeFromCamera(ICameraSceneNode* camera, int32_t idBitMask,
                                                         bool noDebugObjects) {
    if (!camera) return nullptr;
    line3d ray;
    ray.start = camera->getAbsolutePosition();
    ray.end = ray.start + unitOf(camera->getTarget() - ray.start) * camera->getFarValue();
    return pickNodeAlongRay(ray, idBitMask, noDebugObjects, nullptr);
}

RefPtr<ISceneNode> CCollisionManager::pickNodeAlongRay(const line3d& ray, int32_t idBitMask, bool noDebugObjects,
                                                       ISceneNode* root) {
    if (!root && Manager) root = Manager->getRootSceneNode();
    if (!root) return nullptr;
    SPick pick{ray, idBitMask, noDebugObjects, nullptr, kLargest};
    // Tests the descendants of root, not root itself.
    pickNodeInSubtree(pick, root);
    return pick.best;
}

void CCollisionManager::pickNodeInSubtree(SPick& pick, ISceneNode* parent) {
    for (ISceneNode* child : parent->getChildren()) {
        // An invisible node takes its whole subtree out of the search.
        if (!child->isTrulyVisible()) continue;
        // A debug object or an id outside the mask hides only the node itself.
        const bool hidden = (pick.noDebugObjects && child->isDebugObject()) ||
                            (pick.idBitMask != 0 && (child->getID() & pick.idBitMask) == 0);
        if (!hidden) {
            matrix4 inverse(matrix4::EM4CONST_NOTHING);
            // A node that cannot be inverted has no object space to test in, nor have its children.
            if (!child->getAbsoluteTransformation().getInverse(inverse)) continue;
            // Bringing the segment into object space lets the box be tested along its own axes,
            // however the node is turned.
            const line3d local(inverse.transformVect(pick.ray.start), inverse.transformVect(pick.ray.end));
            const box3d& box = child->getBoundingBox();
            float t0, t1;
            if (clipSegmentToBox(box, local, t0, t1)) {
                const vector3d& lo = box.MinEdge;
                const vector3d& hi = box.MaxEdge;
                float distance = 0.0f;
                // Ranks nodes by the farthest corner of the box, not by where the segment enters.
                // From the origin a box from (-1, -1, 4) to (1, 1, 6) scores 1 + 1 + 36 = 38. At
                // equal scale a small box inside a large one wins, although the large one is
                // entered first.
                for (int corner = 0; corner < 8; ++corner) {
                    const vector3d p((corner & 1) ? hi.X : lo.X, (corner & 2) ? hi.Y : lo.Y,
                                     (corner & 4) ? hi.Z : lo.Z);
                    distance = std::max(distance, (p - local.start).getLengthSQ());
                }
                if (distance < pick.bestDistance) {
                    pick.best = child;
                    pick.bestDistance = distance;
                }
            }
        }
        // Children are searched even when the parent's box was missed or the parent was filtered
        // out.
        pickNodeInSubtree(pick, child);
    }
}

} // namespace quarra
