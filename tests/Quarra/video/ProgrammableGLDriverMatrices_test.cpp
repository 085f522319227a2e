// Transforms and the matrices shaders ask for, checked against GLM.
#include "ProgrammableGLTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quarra;
using progtest::ProgrammableRig;

// value_ptr exposes the 16 floats column by column, so matrix4 has to use the same element order
// for the index-by-index comparison in expectNear to hold.
matrix4 fromGlm(const glm::mat4& m) {
    return matrix4(glm::value_ptr(m));
}

void expectNear(const glm::mat4& expected, const matrix4& actual, const char* what) {
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) {
        // The tolerance is absolute up to magnitude 1 and relative above it: an expected 0.01 may
        // differ by 0.00001, an expected 200 by 0.002.
        const float tolerance = 1e-5f * std::max(1.0f, std::fabs(e[i]));
        EXPECT_NEAR(e[i], actual[i], tolerance) << what << " element " << i;
    }
}

struct SScene {
    glm::mat4 world, view, projection;
};

SScene testScene() {
    SScene s;
    // Each GLM call multiplies on the right, so a vertex is scaled first, then rotated, then
    // translated. The uneven scale makes the inverse transpose differ from the matrix itself, so a
    // mix-up between the two cannot pass unnoticed.
    s.world = glm::scale(glm::rotate(glm::translate(glm::mat4(1), glm::vec3(3, -2, 5)), 0.7f, glm::vec3(0.3f, 1, 0.2f)),
                         glm::vec3(2, 0.5f, 1.5f));
    s.view = glm::lookAt(glm::vec3(4, 3, 10), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
    s.projection = glm::perspective(0.9f, 1.5f, 0.5f, 200.0f);
    return s;
}

TEST(ProgrammableGLDriverMatrices, DerivedMatricesMatchGlm) {
    ProgrammableRig rig;
    ASSERT_TRUE(rig.ok);
    const SScene s = testScene();
    rig.driver->setTransform(ETS_WORLD, fromGlm(s.world));
    rig.driver->setTransform(ETS_VIEW, fromGlm(s.view));
    rig.driver->setTransform(ETS_PROJECTION, fromGlm(s.projection));

    const glm::mat4 w = s.world, v = s.view, p = s.projection;
    // With column vectors the rightmost factor acts first, so p * v * w takes a vertex through
    // world, view and projection in that order.
    const glm::mat4 vw = v * w, pvw = p * v * w, pv = p * v;
    const struct {
        uint32_t id;
        glm::mat4 value;
    } cases[] = {
        {68, w},
        {69, v},
        {70, p},
        {71, vw},
        {72, pvw},
        {73, pv},
        {74, glm::inverse(w)},
        {75, glm::inverse(v)},
        {76, glm::inverse(pv)},
        {77, glm::inverse(vw)},
        {78, glm::inverse(pvw)},
        {79, glm::transpose(glm::inverse(w))},
        {80, glm::transpose(glm::inverse(v))},
        {81, glm::transpose(glm::inverse(pv))},
        {82, glm::transpose(pv)},
        {83, glm::transpose(glm::inverse(vw))},
        {84, glm::transpose(glm::inverse(pvw))},
        {85, glm::transpose(w)},
        {86, glm::transpose(v)},
        {87, glm::transpose(vw)},
        {88, glm::transpose(pvw)},
        {89, glm::inverse(p)},
        {90, glm::transpose(p)},
        {91, glm::transpose(glm::inverse(p))},
    };
    // The message is the id, so a failure names the matrix. Reading every derived id here is also
    // what leaves the dirty mask at zero for the next check.
    for (const auto& c : cases) expectNear(c.value, rig.driver->getMatrix(c.id), std::to_string(c.id).c_str());
    EXPECT_EQ(rig.driver->getDirtyMatrixMask(), 0u);
    // Ids outside the range read as the identity.
    EXPECT_TRUE(rig.driver->getMatrix(67).getDefinitelyIdentityMatrix());
    EXPECT_TRUE(rig.driver->getMatrix(92).getDefinitelyIdentityMatrix());
}

TEST(ProgrammableGLDriverMatrices, OnlyMatricesOfTheChangedTransformGoStale) {
    ProgrammableRig rig;
    ASSERT_TRUE(rig.ok);
    const SScene s = testScene();
    rig.driver->setTransform(ETS_WORLD, fromGlm(s.world));
    rig.driver->setTransform(ETS_VIEW, fromGlm(s.view));
    rig.driver->setTransform(ETS_PROJECTION, fromGlm(s.projection));
    // Brings every derived matrix up to date, so that bits found later can only come from the
    // transform set after this. The bit of an id is id - 71: 74 has bit 3 (value 8) and 75 has bit
    // 4 (value 16).
    for (uint32_t id = 71; id <= 91; ++id) rig.driver->getMatrix(id);
    ASSERT_EQ(rig.driver->getDirtyMatrixMask(), 0u);

    const glm::mat4 view2 = glm::lookAt(glm::vec3(-6, 2, 1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
    // The setup has flushed already, so flushes are compared with a count taken just before the
    // change.
    const int flushes = rig.driver->flushes;
    rig.driver->setTransform(ETS_VIEW, fromGlm(view2));
    EXPECT_EQ(rig.driver->flushes, flushes + 1);
    const uint32_t dirty = rig.driver->getDirtyMatrixMask();
    // The shift binds tighter than the &, so this tests dirty & (1u << 3).
    EXPECT_FALSE(dirty & 1u << (74 - 71)) << "W^-1 does not read V";
    EXPECT_TRUE(dirty & 1u << (75 - 71));
    // W⁻¹ stays as it was computed; V⁻¹ follows the new view.
    const matrix4 worldInverse = rig.driver->getMatrix(74);
    expectNear(glm::inverse(s.world), worldInverse, "74");
    expectNear(glm::inverse(view2), rig.driver->getMatrix(75), "75");
    // Reading 75 recomputed it and cleared its bit.
    EXPECT_FALSE(rig.driver->getDirtyMatrixMask() & 1u << (75 - 71));

    // World changes leave the batch alone, projection changes flush it.
    const int before = rig.driver->flushes;
    rig.driver->setTransform(ETS_WORLD, fromGlm(glm::translate(glm::mat4(1), glm::vec3(1, 2, 3))));
    EXPECT_EQ(rig.driver->flushes, before);
    // Other bits may still be set from the view change, since only 74 and 75 were read after it.
    // Masking first asks just that every world-dependent bit is set.
    EXPECT_EQ(rig.driver->getDirtyMatrixMask() & CProgrammableGLDriver::kWorldDependents,
              CProgrammableGLDriver::kWorldDependents);
    // This is the projection already in place, and the flush is still expected: an equal value
    // does not exempt a projection change.
    rig.driver->setTransform(ETS_PROJECTION, fromGlm(s.projection));
    EXPECT_EQ(rig.driver->flushes, before + 1);

    // The slots 2D mode keeps copies in are only stored.
    const matrix4 kept = fromGlm(s.view);
    // Slot 4 must leave both the mask and the flush count as they are; the value only has to read
    // back.
    const uint32_t mask = rig.driver->getDirtyMatrixMask();
    rig.driver->setTransform(4, kept);
    EXPECT_TRUE(rig.driver->getTransform(4).equals(kept));
    EXPECT_EQ(rig.driver->getDirtyMatrixMask(), mask);
    EXPECT_EQ(rig.driver->flushes, before + 1);
}

TEST(ProgrammableGLDriverMatrices, FlippedProjectionNegatesTheSecondRowForShadersOnly) {
    ProgrammableRig rig;
    ASSERT_TRUE(rig.ok);
    const glm::mat4 p = glm::perspective(0.9f, 1.5f, 0.5f, 200.0f);
    // The flag is set before the projection, and below it is cleared before the projection is set
    // again, so each expectation rests on a projection stored under the current flag.
    rig.driver->setFlippedForTest(true);
    rig.driver->setTransform(ETS_PROJECTION, fromGlm(p));
    glm::mat4 flipped = p;
    // GLM indexes column first, so [c][1] walks the second row. Negating it turns clip-space y
    // into -y and leaves x, z and w alone.
    for (int c = 0; c < 4; ++c) flipped[c][1] = -flipped[c][1];
    expectNear(flipped, rig.driver->getMatrix(70), "70");
    EXPECT_FALSE(rig.driver->getMatrix(70).getDefinitelyIdentityMatrix());
    expectNear(p, rig.driver->getTransform(ETS_PROJECTION), "transform 2");
    // The inverse must belong to the flipped matrix that shaders see, not to the stored one.
    expectNear(glm::inverse(flipped), rig.driver->getMatrix(89), "89");

    // An identity projection while flipped is no identity for shaders.
    rig.driver->setTransform(ETS_PROJECTION, matrix4());
    EXPECT_FALSE(rig.driver->getMatrix(70).getDefinitelyIdentityMatrix());
    // Element 5 is column 1, row 1, the y scale: the identity's 1 becomes -1.
    EXPECT_EQ(rig.driver->getMatrix(70)[5], -1.0f);
    EXPECT_TRUE(rig.driver->getTransform(ETS_PROJECTION).getDefinitelyIdentityMatrix());

    rig.driver->setFlippedForTest(false);
    rig.driver->setTransform(ETS_PROJECTION, fromGlm(p));
    expectNear(p, rig.driver->getMatrix(70), "70 unflipped");
}

TEST(ProgrammableGLDriverMatrices, DriverIdentity) {
    ProgrammableRig rig;
    ASSERT_TRUE(rig.ok);
    EXPECT_EQ(rig.driver->getDriverType(), 248u);
    EXPECT_EQ(rig.driver->getMaxClipPlanes(), 6);
    EXPECT_EQ(rig.driver->getDriverFamily(), 10);
    EXPECT_NE(rig.driver->getIrradianceManager(), nullptr);
    for (uint32_t s = 0; s < CProgrammableGLDriver::kTransformSlotCount; ++s)
        EXPECT_TRUE(rig.driver->getTransform(s).getDefinitelyIdentityMatrix());
    // presentAndClear clears only with flags.
    rig.driver->presentAndClear(0);
    EXPECT_EQ(rig.driver->clears, 0);
    EXPECT_TRUE(rig.driver->swapBuffers(3));
    // Still counted from zero, as the call with no flags added nothing; the 3 must arrive at the
    // clear unchanged.
    EXPECT_EQ(rig.driver->clears, 1);
    EXPECT_EQ(rig.driver->lastClearFlags, 3u);
}

} // namespace
