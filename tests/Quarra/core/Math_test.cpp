/*
 * Checks the engine's vectors, boxes, planes, matrices, quaternions and colours against exact
 * values, against algebraic rules on random input, and against GLM as an independent reference. A
 * matrix is sixteen floats in four groups, one per turned axis and the last for the translation,
 * which matches GLM's column order, so elements compare index by index. It also carries a flag
 * that marks it as identity and lets operations skip arithmetic, so many tests check the flag
 * along with the elements. The random generators have fixed seeds, so a failing case comes back on
 * the next run.
 */
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

using namespace quarra;

namespace {

// Exposes the exact representation, since == treats 0 and -0 as equal and fails for NaN. Copying
// the bytes avoids the aliasing rule that a pointer cast would break.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Takes exactly sixteen values in memory order: the copy has no bounds check, and a shorter list
// would leave the rest of m uninitialised.
matrix4 fromElements(std::initializer_list<float> e) {
    float m[16];
    std::copy(e.begin(), e.end(), m);
    return matrix4(m);
}

// Stricter than comparing floats: 0 and -0 differ, equal NaN patterns match, and the identity
// flags must agree, because the flag decides whether later operations look at the elements at all.
bool sameBits(const matrix4& a, const matrix4& b) {
    return std::memcmp(a.pointer(), b.pointer(), 16 * sizeof(float)) == 0 &&
           a.getDefinitelyIdentityMatrix() == b.getDefinitelyIdentityMatrix();
}

// A random rotation, scale and translation: well conditioned while the translation stays
// near the scale.
matrix4 randomAffine(std::mt19937& rng, float reach = 3) {
    // Scales from 0.5 to 2 keep the determinant between 0.125 and 8, far from singular, so
    // inverses of these matrices stay accurate.
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.5f, 2.0f), move(-reach, reach);
    quaternion q;
    q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
    matrix4 m(matrix4::EM4CONST_NOTHING);
    q.getMatrix(m);
    float s[3] = {scale(rng), scale(rng), scale(rng)};
    // Group g is the image of axis g, so multiplying the whole group scales along the axis before
    // the rotation is applied.
    for (int g = 0; g < 3; ++g)
        for (int j = 0; j < 3; ++j) m[4 * g + j] *= s[g];
    m.setTranslation({move(rng), move(rng), move(rng)});
    return m;
}

} // namespace

TEST(MathValues, DefaultsAndLayouts) {
    EXPECT_EQ(vector3d(), vector3d(0, 0, 0));
    EXPECT_EQ(vector4di(), vector4di(0, 0, 0, 0));
    EXPECT_EQ(line2d().end, vector2d(1, 1));
    EXPECT_EQ(line3d().start, vector3d(0, 0, 0));
    EXPECT_EQ(line3d().end, vector3d(1, 1, 1));
    EXPECT_EQ(quaternion(), quaternion(0, 0, 0, 1));
    plane3d p;
    EXPECT_EQ(p.Normal, vector3d(0, 1, 0));
    EXPECT_EQ(bits(p.D), 0x80000000u) << "minus zero";
    EXPECT_EQ(color().toWord(), 0xFFFFFFFFu);
    EXPECT_EQ(colorf(), colorf(1, 1, 1, 1));
    // The sizes leave no room for padding: a box is two vectors of 12 bytes, a triangle three.
    EXPECT_EQ(sizeof(rect), 16u);
    EXPECT_EQ(sizeof(box3d), 24u);
    EXPECT_EQ(sizeof(plane3d), 16u);
    EXPECT_EQ(sizeof(triangle3d), 36u);
    EXPECT_EQ(offsetof(color, R), 0u);
    EXPECT_EQ(offsetof(color, A), 3u);
}

TEST(MathValues, EmptyBoxBitPatternsAndGrowth) {
    box3d box;
    // These patterns are the largest finite float and its negative. The empty box is thus
    // inverted, and taking the minimum and maximum with the first point sets both edges without a
    // special case.
    for (float v : {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z}) EXPECT_EQ(bits(v), 0x7F7FFFFFu);
    for (float v : {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z}) EXPECT_EQ(bits(v), 0xFF7FFFFFu);
    EXPECT_TRUE(box.isEmpty());
    box.addInternalPoint({1, -2, 3});
    EXPECT_EQ(box.MinEdge, vector3d(1, -2, 3));
    EXPECT_EQ(box.MaxEdge, vector3d(1, -2, 3));
    EXPECT_FALSE(box.isEmpty());
    // Merging an empty box changes nothing, since its inverted edges lose each minimum and
    // maximum.
    box.addInternalBox(box3d());
    EXPECT_EQ(box.MaxEdge, vector3d(1, -2, 3));
    box.addInternalPoint({-1, 5, 3});
    EXPECT_EQ(box.MinEdge, vector3d(-1, -2, 3));
    EXPECT_EQ(box.MaxEdge, vector3d(1, 5, 3));
    // The box is flat at Z = 3, so this point lies on its boundary: the edges count as inside.
    EXPECT_TRUE(box.isPointInside({0, 0, 3}));
    EXPECT_FALSE(box.isPointInside({0, 6, 3}));
}

TEST(MathValues, PlaneThroughTriangle) {
    // The corner order sets the side the normal points to: the edges (0,0,1) and (1,0,0) have the
    // cross product (0,1,0). D is minus the normal's dot product with a corner, so -2, and the
    // point at height 7 is 7 - 2 = 5 away.
    triangle3d t({0, 2, 0}, {0, 2, 1}, {1, 2, 0});
    plane3d p = t.getPlane();
    EXPECT_EQ(p.Normal, vector3d(0, 1, 0));
    EXPECT_FLOAT_EQ(p.D, -2.0f);
    EXPECT_FLOAT_EQ(p.getDistanceTo({5, 7, 5}), 5.0f);
    vector3d hit;
    // The line is given as a point and a direction. From Y = 0 it climbs to the plane at Y = 2;
    // the direction in the second call runs parallel to the plane and has no hit.
    ASSERT_TRUE(p.getIntersectionWithLine({3, 0, 4}, {0, 1, 0}, hit));
    EXPECT_EQ(hit, vector3d(3, 2, 4));
    EXPECT_FALSE(p.getIntersectionWithLine({3, 0, 4}, {1, 0, 0}, hit));
}

TEST(Matrix, IdentityFlagAndElementWrites) {
    matrix4 m;
    EXPECT_TRUE(m.getDefinitelyIdentityMatrix());
    EXPECT_TRUE(IdentityMatrix.getDefinitelyIdentityMatrix());
    EXPECT_TRUE(m.equals(IdentityMatrix));
    m[5] = 1.0f;  // any write clears it, even of the same value
    EXPECT_FALSE(m.getDefinitelyIdentityMatrix());
    // A cleared flag does not mean that the matrix differs from identity, just that nobody vouches
    // for it; equals looks at the elements.
    EXPECT_TRUE(m.equals(IdentityMatrix));

    matrix4 t = matrix4::translation(vector3d(1, 2, 3));
    EXPECT_FALSE(t.getDefinitelyIdentityMatrix());
    EXPECT_EQ(t.transformVect({1, 1, 1}), vector3d(2, 3, 4));
    // rotateVect leaves out the translation, as a direction needs.
    EXPECT_EQ(t.rotateVect({1, 1, 1}), vector3d(1, 1, 1));
    matrix4 t4 = matrix4::translation(vector4d(1, 2, 3, 4));
    EXPECT_EQ(t4[15], 4.0f);
}

TEST(Matrix, FlaggedOperandGivesTheOtherBitForBit) {
    // Junk in the fourth elements is copied unchanged, flag included.
    matrix4 other = fromElements({1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9.5f, 9, 10, 11, 12, 7});
    matrix4 flagged;
    // Both products must take the same shortcut. For the affine one this is visible in the
    // elements: real arithmetic would replace the 9s by 0 and the last 7 by 1.
    for (auto op : {&matrix4::multiply, &matrix4::multiplyAffine}) {
        matrix4 out(matrix4::EM4CONST_NOTHING);
        op(flagged, other, out);
        EXPECT_TRUE(sameBits(out, other));
        op(other, flagged, out);
        EXPECT_TRUE(sameBits(out, other));
        op(flagged, flagged, out);
        EXPECT_TRUE(out.getDefinitelyIdentityMatrix());
    }
    // An unflagged identity is a general matrix: the product is computed and unflagged.
    matrix4 plainIdentity = IdentityMatrix;
    plainIdentity.setDefinitelyIdentityMatrix(false);
    matrix4 out(matrix4::EM4CONST_NOTHING);
    matrix4::multiplyAffine(plainIdentity, plainIdentity, out);
    EXPECT_FALSE(out.getDefinitelyIdentityMatrix());
    EXPECT_TRUE(out.equals(IdentityMatrix));
}

TEST(Matrix, AffineProductIgnoresAndClearsTheFourthElements) {
    matrix4 a = fromElements({1, 2, 3, 100, 4, 5, 6, -7, 7, 8, 9, 1e30f, 10, 11, 12, 5});
    // Infinity and NaN sit in the fourth elements because even a multiplication by zero would
    // carry them into the result as NaN.
    matrix4 b = fromElements({2, 0, 1, INFINITY, 0, 3, 0, NAN, 1, 0, 2, 8, 5, 6, 7, -3});
    matrix4 c(matrix4::EM4CONST_NOTHING);
    matrix4::multiplyAffine(a, b, c);
    // Compared as bits so that minus zero fails too.
    EXPECT_EQ(bits(c[3]), 0u);
    EXPECT_EQ(bits(c[7]), 0u);
    EXPECT_EQ(bits(c[11]), 0u);
    EXPECT_EQ(c[15], 1.0f);
    EXPECT_FALSE(c.getDefinitelyIdentityMatrix());
    // c[4g+j] = b[4g]a[j] + b[4g+1]a[4+j] + b[4g+2]a[8+j]; translation adds a[12+j].
    EXPECT_EQ(c[0], 2 * 1 + 0 * 4 + 1 * 7);
    EXPECT_EQ(c[5], 0 * 2 + 3 * 5 + 0 * 8);
    EXPECT_EQ(c[10], 1 * 3 + 0 * 6 + 2 * 9);
    // The sum is 5 + 24 + 49 + 10 = 88. The translation of a enters once at full weight, although
    // b[15] is -3.
    EXPECT_EQ(c[12], 5 * 1 + 6 * 4 + 7 * 7 + 10);
    EXPECT_EQ(c[14], 5 * 3 + 6 * 6 + 7 * 9 + 12);

    // Applying b and then a to a point.
    std::mt19937 rng(7);
    matrix4 ra = randomAffine(rng, 50);
    matrix4 rb = randomAffine(rng, 50);
    matrix4::multiplyAffine(ra, rb, c);
    vector3d p(0.5f, -2, 3), viaBoth = ra.transformVect(rb.transformVect(p)), viaProduct = c.transformVect(p);
    // Coordinates can pass 200 here, where neighbouring floats are about 1.5e-5 apart, so the
    // tolerance has to be wider than for small values.
    EXPECT_NEAR(viaBoth.X, viaProduct.X, 1e-3);
    EXPECT_NEAR(viaBoth.Y, viaProduct.Y, 1e-3);
    EXPECT_NEAR(viaBoth.Z, viaProduct.Z, 1e-3);
}

TEST(Matrix, FullProductAndAliasing) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-2, 2);
    matrix4 a(matrix4::EM4CONST_NOTHING), b(matrix4::EM4CONST_NOTHING);
    for (int i = 0; i < 16; ++i) {
        a[i] = d(rng);
        b[i] = d(rng);
    }
    matrix4 c = a * b;
    for (int g = 0; g < 4; ++g)
        for (int j = 0; j < 4; ++j) {
            double want = 0;
            // Summing in double keeps the reference's own rounding well below the tolerance.
            for (int k = 0; k < 4; ++k) want += double(a[4 * k + j]) * b[4 * g + k];
            EXPECT_NEAR(c[4 * g + j], want, 1e-5) << g << "," << j;
        }
    matrix4 inA = a, inB = b;
    // The output is also an operand. Writing results straight into it would feed new elements into
    // later sums, so the product has to finish reading before it overwrites. The calls below
    // repeat this for the second operand and for the affine product.
    matrix4::multiply(inA, b, inA);
    EXPECT_TRUE(sameBits(inA, c));
    matrix4::multiply(a, inB, inB);
    EXPECT_TRUE(sameBits(inB, c));
    matrix4 affine(matrix4::EM4CONST_NOTHING);
    matrix4::multiplyAffine(a, b, affine);
    matrix4 inAffine = b;
    matrix4::multiplyAffine(a, inAffine, inAffine);
    EXPECT_TRUE(sameBits(inAffine, affine));
}

TEST(Matrix, InverseTimesMatrixIsIdentity) {
    std::mt19937 rng(11);
    for (int n = 0; n < 200; ++n) {
        // The default reach of 3 keeps the translation close to the scale, which the tight bound
        // on the product below depends on.
        matrix4 m = randomAffine(rng);
        // Some general (projective) ones as well.
        if (n % 2) {
            // Nonzero fourth elements make the matrix projective, so an inverse that assumed an
            // affine layout would fail. For n = 9 this one is 0.02; for n = 7 it is 0, and m[7]
            // and m[15] still do the work.
            m[3] = 0.01f * (n % 7);
            m[7] = -0.02f;
            m[15] = 1.5f;
        }
        matrix4 inv(matrix4::EM4CONST_NOTHING);
        ASSERT_TRUE(m.getInverse(inv)) << n;
        EXPECT_FALSE(inv.getDefinitelyIdentityMatrix());
        matrix4 product = inv * m;
        for (int i = 0; i < 16; ++i) ASSERT_NEAR(product[i], IdentityMatrix[i], 1e-5) << "matrix " << n << " element " << i;
    }
}

TEST(Matrix, InverseOfSingularAndFlaggedMatrices) {
    // det = 1e-9: refused.
    matrix4 tiny(matrix4::EM4CONST_NOTHING);
    std::memcpy(tiny.pointer(), IdentityMatrix.pointer(), 16 * sizeof(float));
    // The other diagonal elements are 1, so this element alone is the determinant. The indexed
    // write also clears the identity flag; with it set, the matrix would answer itself and nothing
    // would be refused.
    tiny[0] = 1e-9f;
    // A refused inverse leaves its output exactly as it was, flag included.
    matrix4 out = fromElements({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const matrix4 before = out;
    EXPECT_FALSE(tiny.getInverse(out));
    EXPECT_TRUE(sameBits(out, before));
    out.setDefinitelyIdentityMatrix(true);
    EXPECT_FALSE(tiny.getInverse(out));
    EXPECT_TRUE(out.getDefinitelyIdentityMatrix());
    // One hundred times larger is accepted, so the limit lies between 1e-9 and 1e-7.
    tiny[0] = 1e-7f;
    EXPECT_TRUE(tiny.getInverse(out));
    // Floats near 1e7 are 1 apart, hence the wide tolerance.
    EXPECT_NEAR(out[0], 1e7f, 1.0f);

    // A flagged matrix answers itself without arithmetic: its (ignored) elements are copied.
    matrix4 flagged = fromElements({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // All-zero elements have determinant 0 and would be refused if computed, so success below
    // shows that the flag is asked first.
    flagged.setDefinitelyIdentityMatrix(true);
    EXPECT_TRUE(flagged.getInverse(out));
    EXPECT_TRUE(sameBits(out, flagged));
}

TEST(Matrix, TranslationRotationScaleBuildAgainstGlm) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.25f, 4.0f), move(-50.0f, 50.0f);
    for (int n = 0; n < 100; ++n) {
        quaternion q;
        q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
        // Every fourth case with unit scale, which skips the column scaling.
        const vector3d s = n % 4 ? vector3d(scale(rng), scale(rng), scale(rng)) : vector3d(1, 1, 1);
        const vector3d t(move(rng), move(rng), move(rng));
        matrix4 m;
        m.setRotationScale(q, s);
        m.setTranslation(t);
        // The matrix starts as a flagged identity, so the build has to clear the flag; otherwise
        // later products would skip this matrix.
        EXPECT_FALSE(m.getDefinitelyIdentityMatrix());

        // Read from right to left: scale, then rotate, then translate. GLM's quaternion
        // constructor takes W first, while the engine's takes it last.
        const glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(t.X, t.Y, t.Z)) *
                                   glm::mat4_cast(glm::quat(q.W, q.X, q.Y, q.Z)) *
                                   glm::scale(glm::mat4(1.0f), glm::vec3(s.X, s.Y, s.Z));
        const float* e = glm::value_ptr(expected);
        // The bound grows with the element: 0.0001 near zero, 0.0051 at a translation of 50.
        for (int i = 0; i < 16; ++i) ASSERT_NEAR(m[i], e[i], 1e-4f * (1 + std::fabs(e[i]))) << n << " element " << i;
        const vector3d back = m.getScale();
        EXPECT_NEAR(back.X, s.X, 1e-5f * s.X);
        EXPECT_NEAR(back.Y, s.Y, 1e-5f * s.Y);
        EXPECT_NEAR(back.Z, s.Z, 1e-5f * s.Z);
    }
}

TEST(Matrix, TransformedBoxIsTheBoxOfTheEightCorners) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f), size(0.0f, 10.0f);
    for (int n = 0; n < 200; ++n) {
        // Case 0 is a flagged identity, so the box also passes through a matrix that needs no
        // arithmetic.
        matrix4 m = n == 0 ? matrix4() : randomAffine(rng, 30);
        const vector3d lo(coord(rng), coord(rng), coord(rng));
        // Case 1 is a single point.
        const vector3d hi = n == 1 ? lo : lo + vector3d(size(rng), size(rng), size(rng));
        // transformBox works in place, so lo and hi stay behind as the input for the reference.
        box3d box(lo, hi);
        m.transformBox(box);

        const glm::mat4 g = glm::make_mat4(m.pointer());
        glm::vec3 mn(1e30f), mx(-1e30f);
        // The three bits of c pick the corner: c = 5 takes hi.X, lo.Y and hi.Z. An affine map has
        // its extremes over a box at the corners, so these eight points are enough.
        for (int c = 0; c < 8; ++c) {
            const glm::vec4 p = g * glm::vec4(c & 1 ? hi.X : lo.X, c & 2 ? hi.Y : lo.Y, c & 4 ? hi.Z : lo.Z, 1.0f);
            mn = glm::min(mn, glm::vec3(p));
            mx = glm::max(mx, glm::vec3(p));
        }
        const float tol = 1e-4f * 60;
        EXPECT_NEAR(box.MinEdge.X, mn.x, tol) << n;
        EXPECT_NEAR(box.MinEdge.Y, mn.y, tol) << n;
        EXPECT_NEAR(box.MinEdge.Z, mn.z, tol) << n;
        EXPECT_NEAR(box.MaxEdge.X, mx.x, tol) << n;
        EXPECT_NEAR(box.MaxEdge.Y, mx.y, tol) << n;
        EXPECT_NEAR(box.MaxEdge.Z, mx.z, tol) << n;
    }
}

TEST(Quaternion, MatrixRoundTripThroughEveryTraceBranch) {
    // The sine and cosine of 45 degrees, the half angle that a quaternion stores for a turn of 90
    // degrees.
    const float h = std::sqrt(0.5f);
    struct Case {
        quaternion q;
        const char* branch;
    } cases[] = {
        {quaternion(0.1f, 0.2f, 0.3f, 0.927362f), "positive trace"},
        {quaternion(0.95f, 0.1f, 0.2f, 0.2179449f), "m0 largest"},
        {quaternion(0.1f, 0.95f, 0.2f, 0.2179449f), "m5 largest"},
        {quaternion(0.1f, 0.2f, 0.95f, 0.2179449f), "m10 largest"},
        {quaternion(h, 0, 0, h), "90 degrees about X"},
        {quaternion(0, 0, 1, 0), "180 degrees about Z"},
    };
    for (const Case& c : cases) {
        quaternion q = c.q;
        // The literals are rounded, and the comparison below needs q at unit length.
        q.normalize();
        matrix4 m(matrix4::EM4CONST_NOTHING);
        q.getMatrix(m);
        EXPECT_FALSE(m.getDefinitelyIdentityMatrix());
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
        quaternion back;
        back.fromMatrix(m);
        // q and -q describe the same rotation, so the matrix cannot tell which one it came from;
        // the sign brings both onto the same side.
        float sign = back.dotProduct(q) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.X * sign, q.X, 1e-5) << c.branch;
        EXPECT_NEAR(back.Y * sign, q.Y, 1e-5) << c.branch;
        EXPECT_NEAR(back.Z * sign, q.Z, 1e-5) << c.branch;
        EXPECT_NEAR(back.W * sign, q.W, 1e-5) << c.branch;
    }
    // The branch cases really land in their branches.
    auto trace = [](const quaternion& q) {
        matrix4 m(matrix4::EM4CONST_NOTHING);
        // Works on a normalised copy, as the loop above did, so the diagonal is the one that
        // fromMatrix saw.
        quaternion(q).normalize().getMatrix(m);
        return std::array<float, 3>{m[0], m[5], m[10]};
    };
    auto t = trace(cases[0].q);
    EXPECT_GT(t[0] + t[1] + t[2], 0);
    t = trace(cases[1].q);
    EXPECT_LE(t[0] + t[1] + t[2], 0);
    // Here the diagonal is about 0.9, -0.885 and -0.825 with the sum -0.81: not positive, and m0
    // leads.
    EXPECT_TRUE(t[0] > t[1] && t[0] > t[2]);
    t = trace(cases[2].q);
    EXPECT_LE(t[0] + t[1] + t[2], 0);
    // The conditions follow the order of the choice: m0 must beat both others, otherwise m5 is set
    // against m10, and m10 takes what remains.
    EXPECT_TRUE(!(t[0] > t[1] && t[0] > t[2]) && t[1] > t[2]);
    t = trace(cases[3].q);
    EXPECT_LE(t[0] + t[1] + t[2], 0);
    EXPECT_TRUE(!(t[0] > t[1] && t[0] > t[2]) && !(t[1] > t[2]));
}

TEST(Quaternion, MatrixRotatesLikeTheQuaternion) {
    // 90 degrees about Z takes X to Y (the first group is the turned X axis).
    quaternion q;
    q.fromEulerRadians(0, 0, 90 * DEGTORAD);
    matrix4 m(matrix4::EM4CONST_NOTHING);
    q.getMatrix(m);
    vector3d x = m.rotateVect({1, 0, 0});
    EXPECT_NEAR(x.X, 0, 1e-6);
    // The absolute value leaves the direction of the turn open; the comparisons with GLM settle
    // it.
    EXPECT_NEAR(std::fabs(x.Y), 1, 1e-6);
}

TEST(Quaternion, EulerAngles) {
    // Odd starting values would show up below if any component were left unwritten.
    quaternion q(5, 5, 5, 5);
    q.fromEulerRadians(0, 0, 0);
    EXPECT_EQ(q, quaternion(0, 0, 0, 1));
    // Pins the constant to a single float, since a differently rounded one would shift each
    // converted angle.
    EXPECT_EQ(bits(DEGTORAD), 0x3C8EFA35u);
    q.fromEulerRadians(90 * DEGTORAD, 0, 0);
    // A turn of 90 degrees stores sin 45 and cos 45, both 0.7071068.
    EXPECT_NEAR(q.X, 0.7071068f, 1e-7);
    EXPECT_NEAR(q.W, 0.7071068f, 1e-7);
    EXPECT_EQ(q.Y, 0.0f);
    EXPECT_EQ(q.Z, 0.0f);
    // There is no length to divide by; dividing anyway would fill the quaternion with NaN.
    quaternion zero(0, 0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero, quaternion(0, 0, 0, 0)) << "a zero quaternion is left alone";
}

// The same rotation: angles may differ by whole turns, and at Y = 90 or 270 only the sum or
// difference of X and Z counts, so the matrices are compared.
void expectSameRotation(const vector3d& degrees, const glm::mat4& expected, const char* what) {
    // GLM takes the angles in the order of the name, Z first, and the X turn is the one applied
    // first to a vector.
    const glm::mat4 back = glm::eulerAngleZYX(glm::radians(degrees.Z), glm::radians(degrees.Y), glm::radians(degrees.X));
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(back[c][r], expected[c][r], 2e-5) << what << " element " << c << r;
}

TEST(Matrix, RotationDegreesInvertTheEulerBuildAgainstGlm) {
    std::mt19937 rng(41);
    // Y stays within 89 degrees of zero, where the three angles of a rotation are unique and can
    // be compared one by one.
    std::uniform_real_distribution<float> angle(-179.0f, 179.0f), pitch(-89.0f, 89.0f), scale(0.25f, 4.0f);
    for (int n = 0; n < 300; ++n) {
        const float x = angle(rng), y = pitch(rng), z = angle(rng);
        // The engine's Euler build turns about X, then Y, then Z: GLM's Z * Y * X.
        const glm::mat4 expected = glm::eulerAngleZYX(glm::radians(z), glm::radians(y), glm::radians(x));
        quaternion q;
        q.fromEulerRadians(x * DEGTORAD, y * DEGTORAD, z * DEGTORAD);
        matrix4 m(matrix4::EM4CONST_NOTHING);
        q.getMatrix(m);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) ASSERT_NEAR(m[4 * c + r], expected[c][r], 1e-5) << n;
        // Scaled columns and a translation change nothing.
        const float s[3] = {scale(rng), scale(rng), scale(rng)};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) m[4 * c + r] *= s[c];
        m.setTranslation({5, -7, 9});
        const vector3d d = m.getRotationDegrees();
        // Results lie in [0, 360), so an input of -30 is expected back as 330.
        auto folded = [](float a) { return a < 0 ? a + 360.0f : a; };
        EXPECT_NEAR(d.X, folded(x), 2e-3) << n;
        EXPECT_NEAR(d.Y, folded(y), 2e-3) << n;
        EXPECT_NEAR(d.Z, folded(z), 2e-3) << n;
        for (float a : {d.X, d.Y, d.Z}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, 360.0f);
        }
    }
}

TEST(Matrix, RotationDegreesEdges) {
    EXPECT_EQ(IdentityMatrix.getRotationDegrees(), vector3d(0, 0, 0));
    // The comparison above accepts -0 as 0, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(IdentityMatrix.getRotationDegrees().X));
    struct Case {
        float x, y, z;
        const char* what;
    } cases[] = {
        {0, 90, 30, "Y at 90: X and Z turn about one axis"},
        {20, -90, 50, "Y at -90"},
        {180, 0, 0, "half a turn about X"},
        {0, 0, 180, "half a turn about Z"},
        {0, 0, -1e-5f, "a tiny negative angle stays below 360"},
    };
    // The last case is the narrow one: near 360 floats are about 3e-5 apart, so -1e-5 + 360 rounds
    // to exactly 360, and folding alone would break the upper bound.
    for (const Case& c : cases) {
        const glm::mat4 expected = glm::eulerAngleZYX(glm::radians(c.z), glm::radians(c.y), glm::radians(c.x));
        const vector3d d = matrix4(glm::value_ptr(expected)).getRotationDegrees();
        for (float a : {d.X, d.Y, d.Z}) {
            EXPECT_GE(a, 0.0f) << c.what;
            EXPECT_LT(a, 360.0f) << c.what;
        }
        expectSameRotation(d, expected, c.what);
    }
    // At Y = 90 just the combined turn of X and Z is fixed. X comes back as exactly 0 and Z
    // carries the turn.
    const glm::mat4 lock = glm::eulerAngleZYX(glm::radians(30.0f), glm::radians(90.0f), 0.0f);
    EXPECT_EQ(matrix4(glm::value_ptr(lock)).getRotationDegrees().X, 0.0f);
}

TEST(Colors, ByteAndFloatConversions) {
    color c = colorf(1.0f, 0.5f, 0.0f, 2.0f).toColor();
    // Channels are multiplied by 255, truncated and cut to a byte, not clamped: 127.5 gives 127,
    // and 2.0 gives 510 = 0x1FE, whose low byte is 254.
    EXPECT_EQ(c, color(255, 127, 0, 254));
    colorf f(color(0, 0, 255, 128));
    EXPECT_EQ(f.R, 0.0f);
    EXPECT_FLOAT_EQ(f.B, 1.0f);
    EXPECT_FLOAT_EQ(f.A, 0.5019608f);
    EXPECT_EQ(bits(0.003921569f), 0x3B808081u);

    // Word order: R in the low byte, A in the top byte.
    EXPECT_EQ(color(0x11, 0x22, 0x33, 0x44).toWord(), 0x44332211u);
    // From the low byte up, the word reads 00, 00, FF, 80.
    EXPECT_EQ(color::fromWord(0x80FF0000u), color(0, 0, 255, 128));

    // Each row goes through int32 and keeps the low byte. Infinity ends at 0x7FFFFFFF, hence 255,
    // and minus infinity at 0x80000000, hence 0. A plain C++ cast is undefined for NaN and for
    // values out of range, so those rows need explicit handling in the conversion.
    struct Wrap {
        float in;
        uint8_t out;
    } wraps[] = {
        {-1.0f, 1},                  // -255 keeps its low byte
        {-0.001f, 0},                // truncation toward zero
        {4.0f, 252},                 // 1020 wraps
        {0.999f, 254},
        {256.5f, 127},               // 65407.5 -> 65407 = 0xFF7F
        {-256.5f, 129},              // -65407 = 0x...0081
        {NAN, 0},
        {INFINITY, 255},             // beyond the int32 range: its nearest end
        {-INFINITY, 0},
        {1e20f, 255},
        {-1e20f, 0},
    };
    for (const Wrap& w : wraps) EXPECT_EQ(color(colorf(w.in, 0, 0, 0)).R, w.out) << w.in;
}

TEST(Vectors, OrdinaryArithmetic) {
    vector3d a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, vector3d(5, -3, 9));
    EXPECT_EQ(a.crossProduct(b), vector3d(27, 6, -13));
    EXPECT_FLOAT_EQ(a.dotProduct(b), 12);
    vector3d n(3, 0, 4);
    n.normalize();
    EXPECT_FLOAT_EQ(n.getLength(), 1.0f);
    vector3d zero;
    // A zero vector has no direction and stays as it is, where a division by its length would give
    // NaN.
    zero.normalize();
    EXPECT_EQ(zero, vector3d());
    rect r(0, 0, 10, 5);
    EXPECT_EQ(r.getWidth(), 10);
    EXPECT_TRUE(r.isPointInside({9, 4}));
    // The right edge is exclusive: a width of 10 covers X from 0 to 9.
    EXPECT_FALSE(r.isPointInside({10, 4}));
    r.clipAgainst(rect(5, 2, 20, 20));
    EXPECT_EQ(r, rect(5, 2, 10, 5));
    // Without overlap the plain intersection would run from 50 back to 10, a width of -40; the
    // result must collapse to zero instead.
    r.clipAgainst(rect(50, 50, 60, 60));
    EXPECT_EQ(r.getWidth(), 0);
    EXPECT_EQ(r.getHeight(), 0);
}
