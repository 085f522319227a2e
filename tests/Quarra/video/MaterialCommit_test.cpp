// Material commit without batching: what the concrete driver is asked to apply again, the
// technique marks and binding values, and materials and shaders that go away.
#include "quarra/video/IVideoDriver.h"

#include "MaterialTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

using namespace quarra;
using drivertest::MaterialDriver;

namespace {

class MaterialCommit : public MaterialDriver {};

} // namespace

TEST_F(MaterialCommit, TheSameOnePassTechniqueTwiceAppliesItsFirstPassOnce) {
    CMaterial* m = makeMaterial();
    driver->setMaterial(m, 0, nullptr);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 1);
    EXPECT_EQ(driver->renderStateApplies, 0);
    EXPECT_EQ(driver->getCommittedMaterial(), m);
    EXPECT_EQ(driver->getCommittedTechnique(), 0);
    EXPECT_TRUE(driver->getDriverFlags() & EDF_MATERIAL_COMMITTED);

    // Another material, another technique and a marked material each apply in full.
    CMaterial* other = makeMaterial();
    driver->setMaterial(other, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 2);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 3);
    m->markForReapply(0);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 4);
    EXPECT_FALSE(m->isMarkedForReapply(0)) << "the commit clears the mark";
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 4);
}

TEST_F(MaterialCommit, DirtyRenderStatesOfARepeatApplyOnlyTheRenderStates) {
    CMaterial* m = makeMaterial();
    driver->setMaterial(m, 0, nullptr);
    renderer->getPass(0, 0)->StateChanged = 1;
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 1);
    EXPECT_EQ(driver->renderStateApplies, 1);
    EXPECT_EQ(driver->lastRenderStateRenderer, renderer.get());
}

TEST_F(MaterialCommit, ATwoPassTechniqueIsAppliedEveryTime) {
    RefPtr<CMaterialRenderer> twoPass = makeRenderer("two passes", {2});
    CMaterial* m = makeMaterial(twoPass.get());
    driver->setMaterial(m, 0, nullptr);
    driver->setMaterial(m, 0, nullptr);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 3);
    EXPECT_EQ(driver->renderStateApplies, 0);
}

TEST_F(MaterialCommit, MarksAreClearedAndTheBindingValueStored) {
    // Technique 0 has one pass over the batching shader, technique 1 two passes, technique 2
    // one pass without a shader.
    RefPtr<CMaterialRenderer> r = makeRenderer("mixed", {1, 2}, nullptr, true);
    CMaterial* m = makeMaterial(r.get());
    EXPECT_EQ(m->getReapplyMask(), 0x7u);
    EXPECT_EQ(m->getBindingMask(), 0x7u);

    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(m->getBindingValue(0), 0x1234u) << "the baker's value";
    EXPECT_EQ(m->getReapplyMask(), 0x6u);
    EXPECT_EQ(m->getBindingMask(), 0x6u);

    // The binding value comes from the effective technique's first pass: with two passes
    // there it is left marked.
    m->setTechnique(1);
    driver->setMaterial(m, 1, nullptr);
    EXPECT_EQ(m->getReapplyMask(), 0x4u);
    EXPECT_EQ(m->getBindingMask(), 0x6u);
    EXPECT_EQ(m->getBindingValue(1), 0u);

    m->setTechnique(2);
    driver->setMaterial(m, 2, nullptr);
    EXPECT_EQ(m->getBindingValue(2), 0x22000u) << "a shader without a binding";
    EXPECT_EQ(m->getReapplyMask(), 0u);
    EXPECT_EQ(m->getBindingMask(), 0x2u);
}

TEST_F(MaterialCommit, ChangingATextureMarksTheMaterialAgain) {
    driver->addFeature(EVDF_NON_SQUARE_TEXTURES);
    RefPtr<ITexture> texture = driver->createTexture("t", STextureDesc{});
    ASSERT_TRUE(texture);
    CMaterial* m = makeMaterial();
    driver->setMaterial(m, 0, nullptr);
    EXPECT_TRUE(m->setParameterTexture(0, 0, texture.get()));
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 2);
    EXPECT_TRUE(m->setParameterTexture(0, 0, texture.get())) << "the same texture again";
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 2) << "changes nothing";

    // Parameters of other kinds, elements and texture types are refused.
    STextureDesc cubeDesc;
    cubeDesc.Type = ETT_CUBE_MAP;
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
    RefPtr<ITexture> cube = driver->createTexture("cube", cubeDesc);
    ASSERT_TRUE(cube);
    EXPECT_FALSE(m->setParameterTexture(0, 0, cube.get()));
    EXPECT_FALSE(m->setParameterTexture(0, 1, texture.get()));
    EXPECT_FALSE(m->setParameterTexture(1, 0, texture.get()));
    EXPECT_EQ(m->getParameterTexture(0, 0).get(), texture.get());
}

TEST_F(MaterialCommit, DestroyingTheCommittedMaterialForcesAFullApply) {
    CMaterial* m = makeMaterial();
    CMaterial* other = makeMaterial();
    driver->setMaterial(m, 0, nullptr);
    ASSERT_EQ(driver->getCommittedMaterial(), m);
    // Only the driver's current reference is left; clearing it destroys the material.
    materials.front() = nullptr;
    driver->setMaterial(nullptr, 255, nullptr);
    EXPECT_EQ(driver->getCommittedMaterial(), nullptr) << "forgotten when destroyed";
    EXPECT_EQ(driver->getCommittedTechnique(), 255);
    driver->setMaterial(other, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 2);

    // A current material that is destroyed is forgotten without a second release.
    driver->onMaterialDestroyed(other);
    EXPECT_EQ(driver->getCurrentMaterial(), nullptr);
    EXPECT_EQ(driver->getCurrentTechnique(), 255);
    EXPECT_EQ(driver->getCurrentAttributeMap(), nullptr);
    EXPECT_EQ(driver->getCommittedMaterial(), nullptr);
    other->drop();
}

TEST_F(MaterialCommit, ARequestedShadowRestoreRunsOnceBeforeTheNextMaterial) {
    CMaterial* m = makeMaterial();
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->shadowRestores, 0);
    driver->requestShadowRestore();
    driver->setMaterial(m, 0, nullptr);
    driver->setMaterial(nullptr, 255, nullptr);
    EXPECT_EQ(driver->shadowRestores, 1);
    EXPECT_FALSE(driver->getDriverFlags() & EDF_RESTORE_SHADOW_STATE);
}

TEST_F(MaterialCommit, ADestroyedShaderIsForgotten) {
    RefPtr<IShader> s(new CNullShader(0, "gone", driver.get()));
    driver->currentShader() = s.get();
    RefPtr<IShader> other(new CNullShader(1, "other", driver.get()));
    other = nullptr;
    EXPECT_EQ(driver->currentShader(), s.get()) << "another shader leaves it";
    s = nullptr;
    EXPECT_EQ(driver->currentShader(), nullptr);
}

// Techniques beyond the 30 bits of the masks are taken as unmarked, change no mark and are
// reported with the material's name, instead of failing inside a draw.
TEST_F(MaterialCommit, TechniquesBeyondTheMasksAreUnmarkedAndReported) {
    kztest::ScopedLogger log;
    CMaterial* m = makeMaterial();
    m->setName("far technique");
    m->setTechnique(31);
    const uint32_t masks = m->getReapplyMask();
    driver->setMaterial(m, 31, nullptr);
    EXPECT_EQ(driver->firstPasses, 1);
    EXPECT_TRUE(log->contains("far technique", ELL_ERROR));
    driver->setMaterial(m, 31, nullptr);
    EXPECT_EQ(driver->firstPasses, 1) << "unmarked, so the repeat applies nothing";
    EXPECT_EQ(m->getReapplyMask(), masks);
    m->markForReapply(30);
    m->clearReapplyMark(45);
    m->setBindingValue(40, 7);
    EXPECT_EQ(m->getReapplyMask(), masks);
    EXPECT_EQ(m->getBindingValue(40), 0u);
    EXPECT_FALSE(m->isBindingMarked(200));
}
