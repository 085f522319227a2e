/*
 * Finds the first moment at which two swept convex shapes come within a small target distance, by
 * stepping time forward without passing the contact. TimeOfImpact measures the distance at t1, and
 * the cache filled by that query tells SeparationFunction which axis to measure along. The inner
 * loop then pulls t2 back from tMax until the deepest points on that axis sit at the target. t1
 * moves there and a new axis is built, until the shapes touch, overlap, stay apart or an iteration
 * limit is reached.
 */
#include "physics/Distance.h"

#include <cmath>
#include <initializer_list>

namespace ph {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kMaxToiIterations = 20;
constexpr int32_t kMaxRootIterations = 50;

} // namespace

// Needs a cache holding at least one point pair. A count of 1 gives an axis between two points;
// any other count reads the first two pairs and uses a face normal. The point axis is kept in
// world space, while a face axis is local to its body and turns with it.
float SeparationFunction::Initialize(const SimplexCache* cache, const DistanceProxy* pA, const Sweep& sA,
                                     const DistanceProxy* pB, const Sweep& sB, float t1) {
    proxyA = pA;
    proxyB = pB;
    sweepA = sA;
    sweepB = sB;
    int32_t count = cache->count;

    Transform xfA, xfB;
    sweepA.GetTransform(&xfA, t1);
    sweepB.GetTransform(&xfB, t1);

    if (count == 1) {
        type = kPoints;
        Vec2 localPointA = proxyA->GetVertex(cache->indexA[0]);
        Vec2 localPointB = proxyB->GetVertex(cache->indexB[0]);
        Vec2 pointA = Mul(xfA, localPointA);
        Vec2 pointB = Mul(xfB, localPointB);
        axis = pointB - pointA;
        float s = axis.Normalize();
        localPoint.SetZero();
        return s;
    }
    if (cache->indexA[0] == cache->indexA[1]) {
        // One point on A, two on B: B's face.
        type = kFaceB;
        Vec2 localPointB1 = proxyB->GetVertex(cache->indexB[0]);
        Vec2 localPointB2 = proxyB->GetVertex(cache->indexB[1]);
        axis = Cross(localPointB2 - localPointB1, 1.0f);
        axis.Normalize();
        Vec2 normal = Mul(xfB.R, axis);
        localPoint = 0.5f * (localPointB1 + localPointB2);
        Vec2 pointB = Mul(xfB, localPoint);
        Vec2 pointA = Mul(xfA, proxyA->GetVertex(cache->indexA[0]));
        float s = Dot(pointA - pointB, normal);
        // The edge's direction depends on the order of the cached points, so its normal may point
        // away from A. Flipping it makes the separation at t1 non-negative, and later negative
        // values then mean penetration.
        if (s < 0.0f) {
            axis = -axis;
            s = -s;
        }
        return s;
    }
    // Two points on A: A's face.
    type = kFaceA;
    Vec2 localPointA1 = proxyA->GetVertex(cache->indexA[0]);
    Vec2 localPointA2 = proxyA->GetVertex(cache->indexA[1]);
    axis = Cross(localPointA2 - localPointA1, 1.0f);
    axis.Normalize();
    Vec2 normal = Mul(xfA.R, axis);
    localPoint = 0.5f * (localPointA1 + localPointA2);
    Vec2 pointA = Mul(xfA, localPoint);
    Vec2 pointB = Mul(xfB, proxyB->GetVertex(cache->indexB[0]));
    float s = Dot(pointB - pointA, normal);
    if (s < 0.0f) {
        axis = -axis;
        s = -s;
    }
    return s;
}

// Picks the deepest vertices at time t by asking each shape for its support point towards the
// other. MulT brings the world direction into the body's frame, where the vertices are stored. An
// index of -1 marks the side whose face midpoint is used instead of a vertex; Evaluate ignores
// that index.
float SeparationFunction::FindMinSeparation(int32_t* indexA, int32_t* indexB, float t) const {
    Transform xfA, xfB;
    sweepA.GetTransform(&xfA, t);
    sweepB.GetTransform(&xfB, t);
    switch (type) {
        case kPoints: {
            Vec2 axisA = MulT(xfA.R, axis);
            Vec2 axisB = MulT(xfB.R, -axis);
            *indexA = proxyA->GetSupport(axisA);
            *indexB = proxyB->GetSupport(axisB);
            Vec2 pointA = Mul(xfA, proxyA->GetVertex(*indexA));
            Vec2 pointB = Mul(xfB, proxyB->GetVertex(*indexB));
            return Dot(pointB - pointA, axis);
        }
        case kFaceA: {
            Vec2 normal = Mul(xfA.R, axis);
            Vec2 pointA = Mul(xfA, localPoint);
            Vec2 axisB = MulT(xfB.R, -normal);
            *indexA = -1;
            *indexB = proxyB->GetSupport(axisB);
            Vec2 pointB = Mul(xfB, proxyB->GetVertex(*indexB));
            return Dot(pointB - pointA, normal);
        }
        case kFaceB: {
            Vec2 normal = Mul(xfB.R, axis);
            Vec2 pointB = Mul(xfB, localPoint);
            Vec2 axisA = MulT(xfA.R, -normal);
            *indexB = -1;
            *indexA = proxyA->GetSupport(axisA);
            Vec2 pointA = Mul(xfA, proxyA->GetVertex(*indexA));
            return Dot(pointA - pointB, normal);
        }
        default:
            *indexA = -1;
            *indexB = -1;
            return 0.0f;
    }
}

// Measures the pair chosen by FindMinSeparation at another time without searching again. Keeping
// the pair fixed gives the root search one continuous function of t.
float SeparationFunction::Evaluate(int32_t indexA, int32_t indexB, float t) const {
    Transform xfA, xfB;
    sweepA.GetTransform(&xfA, t);
    sweepB.GetTransform(&xfB, t);
    switch (type) {
        case kPoints: {
            Vec2 pointA = Mul(xfA, proxyA->GetVertex(indexA));
            Vec2 pointB = Mul(xfB, proxyB->GetVertex(indexB));
            return Dot(pointB - pointA, axis);
        }
        case kFaceA: {
            Vec2 normal = Mul(xfA.R, axis);
            Vec2 pointA = Mul(xfA, localPoint);
            Vec2 pointB = Mul(xfB, proxyB->GetVertex(indexB));
            return Dot(pointB - pointA, normal);
        }
        case kFaceB: {
            Vec2 normal = Mul(xfB.R, axis);
            Vec2 pointB = Mul(xfB, localPoint);
            Vec2 pointA = Mul(xfA, proxyA->GetVertex(indexA));
            return Dot(pointA - pointB, normal);
        }
        default:
            return 0.0f;
    }
}

void TimeOfImpact(TOIOutput* output, const TOIInput* input) {
    output->state = TOIOutput::kUnknown;
    output->t = input->tMax;

    const DistanceProxy* proxyA = &input->proxyA;
    const DistanceProxy* proxyB = &input->proxyB;
    Sweep sweepA = input->sweepA;
    Sweep sweepB = input->sweepB;
    // Whole turns chosen by the start angle come off both angles.
    for (Sweep* sweep : {&sweepA, &sweepB}) {
        // A start angle of 7.0 loses one turn and becomes about 0.717; -1.0 gains one and becomes
        // about 5.283. Both angles shift equally, so the rotation swept is unchanged.
        float d = kTwoPi * std::floor(sweep->a0 / kTwoPi);
        sweep->a0 -= d;
        sweep->a -= d;
    }

    float tMax = input->tMax;
    float totalRadius = proxyA->radius + proxyB->radius;
    // The distance query leaves the radii out, so the target lies slightly inside their sum: for
    // radii of 0.1 each it is 0.185, unless kLinearSlop is larger.
    float target = Max(kLinearSlop, totalRadius - 0.015f);
    const float tolerance = 0.00125f;

    float t1 = 0.0f;
    int32_t iter = 0;
    SimplexCache cache;
    // No earlier result exists for the first query. Later rounds pass the cache back in as the
    // last query left it.
    cache.count = 0;
    DistanceInput distanceInput;
    distanceInput.proxyA = input->proxyA;
    distanceInput.proxyB = input->proxyB;
    distanceInput.useRadii = false;

    for (;;) {
        Transform xfA, xfB;
        sweepA.GetTransform(&xfA, t1);
        sweepB.GetTransform(&xfB, t1);
        distanceInput.transformA = xfA;
        distanceInput.transformB = xfB;
        DistanceOutput distanceOutput;
        Distance(&distanceOutput, &cache, &distanceInput);

        if (distanceOutput.distance <= 0.0f) {
            output->state = TOIOutput::kOverlapped;
            output->t = 0.0f;
            break;
        }
        if (distanceOutput.distance < target + tolerance) {
            output->state = TOIOutput::kTouching;
            output->t = t1;
            break;
        }

        SeparationFunction fcn;
        fcn.Initialize(&cache, proxyA, sweepA, proxyB, sweepB, t1);

        bool done = false;
        float t2 = tMax;
        int32_t pushBackIter = 0;
        for (;;) {
            int32_t indexA, indexB;
            float s2 = fcn.FindMinSeparation(&indexA, &indexB, t2);
            // On the first pass t2 is tMax, so even the deepest pair is still clear of the target
            // at the end of the interval.
            if (s2 > target + tolerance) {
                output->state = TOIOutput::kSeparated;
                output->t = tMax;
                done = true;
                break;
            }
            // Within tolerance of the target at t2: time advances to it, and the outer loop
            // measures again with a fresh axis.
            if (s2 > target - tolerance) {
                t1 = t2;
                break;
            }
            // The pair is too deep at t2, so its separation at t1 decides whether the interval
            // brackets a crossing. Below the band at t1 there is none to search for, and the
            // result is kFailed; inside the band the shapes already touch at t1.
            float s1 = fcn.Evaluate(indexA, indexB, t1);
            if (s1 < target - tolerance) {
                output->state = TOIOutput::kFailed;
                output->t = t1;
                done = true;
                break;
            }
            if (s1 <= target + tolerance) {
                output->state = TOIOutput::kTouching;
                output->t = t1;
                done = true;
                break;
            }

            // The root of s(t) = target on [t1, t2]: secant steps on odd iterations,
            // bisection on even ones.
            float a1 = t1, a2 = t2;
            for (int32_t rootIter = 1; rootIter <= kMaxRootIterations; ++rootIter) {
                // s1 is above the target and s2 below it, so the divisor is not zero. With a
                // target of 0.1, s1 = 0.4 and s2 = 0 on [0, 1], the secant step gives t = 0.75.
                // Bisection halves the interval when secant steps shrink it slowly.
                float t = (rootIter & 1) ? a1 + (target - s1) * (a2 - a1) / (s2 - s1) : 0.5f * (a1 + a2);
                float s = fcn.Evaluate(indexA, indexB, t);
                if (Abs(s - target) < tolerance) {
                    t2 = t;
                    break;
                }
                // Replacing the end on the same side of the target keeps the root between a1 and
                // a2.
                if (s > target) {
                    a1 = t;
                    s1 = s;
                } else {
                    a2 = t;
                    s2 = s;
                }
            }

            // Another vertex may be deeper at the new t2, so the search repeats. At the limit t1
            // stays where it was, and the outer loop starts over from there.
            ++pushBackIter;
            if (pushBackIter == kMaxPolygonVertices) break;
        }

        ++iter;
        if (done) break;
        if (iter == kMaxToiIterations) {
            output->state = TOIOutput::kFailed;
            output->t = t1;
            break;
        }
    }
}

} // namespace ph
