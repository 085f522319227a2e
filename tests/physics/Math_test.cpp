/*
 * Checks the 2×2 and 3×3 linear solvers, the rigid transform and the sweep interpolation with
 * GoogleTest. Singular systems must yield exact zeros, while well-conditioned ones are compared
 * with GLM in double precision under a relative bound. The transform cases use hand-computable
 * poses, and each test builds its own inputs, so none depends on another having run.
 */
#include "PhysicsTestKit.h"
#include "physics/Math.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <cmath>

namespace {

using ph::Mat22;
using ph::Mat33;
using ph::Vec2;
using ph::Vec3;

TEST(MatrixSolve, SingularMatricesGiveTheZeroVector) {
    // Rank 2 (third column = first + second), rank 1, and zero.
    const Mat33 singular[] = {
        Mat33(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(5, 7, 9)),
        Mat33(Vec3(1, 2, 3), Vec3(2, 4, 6), Vec3(-1, -2, -3)),
        Mat33(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0)),
    };
    // The entries are small integers, so the determinants come out as exactly zero in float. For
    // the first matrix, the second column cross the third is (3, -6, 3), and its dot product with
    // (1, 2, 3) is 3 - 12 + 9 = 0.
    for (const Mat33& A : singular) {
        Vec3 x = A.Solve33(Vec3(1, -2, 3));
        EXPECT_EQ(x.x, 0.0f);
        EXPECT_EQ(x.y, 0.0f);
        EXPECT_EQ(x.z, 0.0f);
    }
    // The 2×2 block of the second matrix is singular while the whole matrix is not.
    Mat33 block(Vec3(1, 2, 0), Vec3(2, 4, 0), Vec3(0, 0, 1));
    Vec2 x2 = block.Solve22(Vec2(1, 1));
    EXPECT_EQ(x2.x, 0.0f);
    EXPECT_EQ(x2.y, 0.0f);
    Vec2 y2 = Mat22(Vec2(1, 2), Vec2(2, 4)).Solve(Vec2(3, 4));
    EXPECT_EQ(y2.x, 0.0f);
    EXPECT_EQ(y2.y, 0.0f);
    Mat22 inverse = Mat22(Vec2(1, 2), Vec2(2, 4)).GetInverse();
    EXPECT_EQ(inverse.col1.x, 0.0f);
    EXPECT_EQ(inverse.col2.y, 0.0f);
}

// Dividing by the reference length makes one bound fit solutions of any size; the reference must
// be nonzero.
double RelativeError(const glm::dvec3& x, const glm::dvec3& reference) {
    return glm::length(x - reference) / glm::length(reference);
}

// Diagonally dominant random systems are well conditioned; GLM's double inverse is the oracle.
TEST(MatrixSolve, WellConditionedSystemsAgreeWithGlm) {
    phtest::Random random(120);
    for (int i = 0; i < 2000; ++i) {
        float m[9];
        for (float& v : m) v = random.Float(-1.0f, 1.0f);
        // Indices 0, 4 and 8 are the diagonal. Moving each entry away from zero by 3 leaves a
        // magnitude of at least 3, against at most 2 for the other two entries in its row or
        // column.
        for (int d = 0; d < 3; ++d) m[d * 4] += (m[d * 4] < 0 ? -3.0f : 3.0f);
        Vec3 b(random.Float(-10, 10), random.Float(-10, 10), random.Float(-10, 10));
        Mat33 A(Vec3(m[0], m[1], m[2]), Vec3(m[3], m[4], m[5]), Vec3(m[6], m[7], m[8]));
        glm::dmat3 G(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);   // by columns

        Vec3 x = A.Solve33(b);
        glm::dvec3 reference = glm::inverse(G) * glm::dvec3(b.x, b.y, b.z);
        ASSERT_LT(RelativeError(glm::dvec3(x.x, x.y, x.z), reference), 1e-5) << i;

        // Skipping m[2] and m[5] keeps the upper-left block, the part Solve22 must use.
        glm::dmat2 G2(m[0], m[1], m[3], m[4]);
        glm::dvec2 reference2 = glm::inverse(G2) * glm::dvec2(b.x, b.y);
        Vec2 x2 = A.Solve22(Vec2(b.x, b.y));
        ASSERT_LT(glm::length(glm::dvec2(x2.x, x2.y) - reference2) / glm::length(reference2), 1e-5) << i;
        Vec2 y2 = Mat22(Vec2(m[0], m[1]), Vec2(m[3], m[4])).Solve(Vec2(b.x, b.y));
        // Both 2×2 solvers must agree exactly, so changing the arithmetic in just one can fail
        // here.
        ASSERT_EQ(y2.x, x2.x);
        ASSERT_EQ(y2.y, x2.y);
        Vec2 z2 = ph::Mul(Mat22(Vec2(m[0], m[1]), Vec2(m[3], m[4])).GetInverse(), Vec2(b.x, b.y));
        ASSERT_LT(glm::length(glm::dvec2(z2.x, z2.y) - reference2) / glm::length(reference2), 1e-5) << i;
    }
}

TEST(Transform, MulAndMulTAreInversesAndSweepsInterpolate) {
    ph::Transform xf;
    xf.SetIdentity();
    xf.Set(Vec2(3.0f, -2.0f), 0.7f);
    Vec2 p(1.5f, 4.0f);
    Vec2 back = ph::MulT(xf, ph::Mul(xf, p));
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(xf.GetAngle(), 0.7f, 1e-6f);

    ph::Sweep sweep;
    sweep.localCenter = Vec2(1.0f, 0.0f);
    sweep.c0 = Vec2(0.0f, 0.0f);
    sweep.c = Vec2(4.0f, 2.0f);
    sweep.a0 = 0.0f;
    sweep.a = 1.0f;
    ph::Transform at;
    // Set beforehand to show that GetTransform leaves z alone.
    at.z = 7.0f;
    at.up = Vec3(0, 0, 1);
    sweep.GetTransform(&at, 0.5f);
    // The centre lies at (2, 1), so the origin one local unit behind it along the rotation.
    EXPECT_NEAR(at.position.x, 2.0f - std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(at.position.y, 1.0f - std::sin(0.5f), 1e-6f);
    EXPECT_EQ(at.z, 7.0f);
    // A quarter of the way from (0, 0) to (4, 2) has x = 1, and both c0 and c must land there.
    sweep.AdvanceTo(0.25f);
    EXPECT_EQ(sweep.c0.x, 1.0f);
    EXPECT_EQ(sweep.c.x, 1.0f);
    EXPECT_EQ(sweep.a, 0.25f);
}

} // namespace
