// Material commit without batching: what the concrete driver is asked to apply again, the
// technique marks and value keys, and materials and shaders that go away.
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
    m->setCommitMask(1);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->firstPasses, 4);
    EXPECT_FALSE(m->isCommitPending(0)) << "the commit clears the mark";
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

TEST_F(MaterialCommit, MarksAreClearedAndTheValueKeyRefreshed) {
    // Technique 0 has one pass over the batching shader, technique 1 two passes, technique 2
    // one pass without a shader. The shader binds the tint, so that the baker's exclusions show
    // in the key.
    RefPtr<IShader> tinted(new mrtest::TestShader(7, "tinted", {mrtest::shaderParameter("tint", ESPT_TEXTURE_ENV_COLOR)}, {},
                                                   driver.get()));
    ASSERT_TRUE(driver->getShaderManager()->addShader(tinted.get()));
    RefPtr<drivertest::RecordingBaker> excluding(new drivertest::RecordingBaker(tinted.get()));
    bindShader(tinted.get(), excluding.get());
    mrtest::RendererBuilder b;
    b.addParameter("texture", ESPT_TEXTURE, ESPVT_SAMPLER2D);
    b.addParameter("tint", ESPT_TEXTURE_ENV_COLOR, ESPVT_FLOAT4);
    b.beginTechnique("one");
    b.addPass(tinted.get(), {1});
    b.beginTechnique("two");
    b.addPass(tinted.get(), {1});
    b.addPass(tinted.get(), {1});
    b.beginTechnique("no shader");
    b.addPass(nullptr);
    RefPtr<CMaterialRenderer> r = b.build(driver.get(), "mixed");
    CMaterial* m = makeMaterial(r.get());
    ASSERT_TRUE(m->setParameterFloat4(1, 0, vector4d(0.25f, 0.5f, 0.75f, 1)));
    EXPECT_EQ(m->getCommitMask(), kAllTechniquesMask);
    EXPECT_EQ(m->getKeyMask(), kAllTechniquesMask);

    // The baker's binding value is the set of excluded types: 0x1234 holds type 4 (Texture Env
    // Color).
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(m->getValueKey(0), 0u) << "the tint's type is excluded";
    EXPECT_NE(m->computeValueKey(0, kDefaultExcludedParameterTypes), 0u);
    EXPECT_EQ(m->getCommitMask(), kAllTechniquesMask & ~1u);
    EXPECT_EQ(m->getKeyMask(), kAllTechniquesMask & ~1u);

    // An effective technique of two passes is never batched.
    m->setTechnique(1);
    driver->setMaterial(m, 1, nullptr);
    EXPECT_EQ(m->getValueKey(1), 0xFFFFFFFFu);
    EXPECT_EQ(m->getCommitMask(), kAllTechniquesMask & ~3u);
    EXPECT_EQ(m->getKeyMask(), kAllTechniquesMask & ~3u);

    // A pass without a shader has no binding: the default exclusions, and no parameters.
    m->setTechnique(2);
    driver->setMaterial(m, 2, nullptr);
    EXPECT_EQ(m->getValueKey(2), 0u);
    EXPECT_EQ(m->getCommitMask(), kAllTechniquesMask & ~7u);
    EXPECT_EQ(m->getKeyMask(), kAllTechniquesMask & ~7u);

    // A stale key with a clear commit bit is not recomputed, only marked fresh.
    m->setKeyMask(1);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(m->getKeyMask(), 1u) << "nothing to commit, so the key is left for the draw batching";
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
    const uint32_t masks = m->getCommitMask();
    driver->setMaterial(m, 31, nullptr);
    EXPECT_EQ(driver->firstPasses, 1);
    EXPECT_TRUE(log->contains("far technique", ELL_ERROR));
    driver->setMaterial(m, 31, nullptr);
    EXPECT_EQ(driver->firstPasses, 1) << "unmarked, so the repeat applies nothing";
    EXPECT_EQ(m->getCommitMask(), masks);
    m->clearCommitPending(45);
    m->updateValueKey(40, kDefaultExcludedParameterTypes);
    EXPECT_EQ(m->getCommitMask(), masks);
    EXPECT_EQ(m->getKeyMask(), masks);
    EXPECT_EQ(m->getValueKey(40), 0u);
    EXPECT_FALSE(m->isValueKeyStale(200));
}
