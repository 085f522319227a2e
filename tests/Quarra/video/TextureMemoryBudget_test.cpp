#include "quarra/core/Timer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CTextureMemoryPolicy.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/ITexture.h"

#include "../core/EngineTestSupport.h"
#include "MaterialRendererTestKit.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quarra;
using namespace texturetest;

namespace {

// Textures of 1 byte a pixel, so that a texture's Size is its width.
class TextureBudget : public testing::Test {
protected:
    RefPtr<ITexture> bytes(uint32_t size) {
        RefPtr<ITexture> t = driver->createTexture("t", desc2D(size, 1, video::EPF_A8));
        EXPECT_EQ(t->getSize(), size);
        return t;
    }
    // Lets enough ticks pass that nothing counts as recently used.
    static void age() {
        for (int i = 0; i < 3; ++i) Timer::tick();
    }

    kztest::ScopedEngine engine;
    RefPtr<TextureDriver> driver{new TextureDriver()};
    CTextureMemoryBudget budget{driver->getTextureManager(), 100};
    RefPtr<ITexture> t30 = bytes(30), t50 = bytes(50), t20 = bytes(20);
};

TEST_F(TextureBudget, MakingRoomEvictsTheSmallestTexturesFirst) {
    for (ITexture* t : {t30.get(), t50.get(), t20.get()}) ASSERT_TRUE(budget.tryAdd(t));
    EXPECT_EQ(budget.getUsed(), 100u);
    age();
    EXPECT_TRUE(budget.makeRoom(40));
    EXPECT_EQ(budget.getListedTextures(), std::vector<ITexture*>{t50.get()}) << "20 went, then 30";
    EXPECT_EQ(budget.getUsed(), 50u);
    EXPECT_TRUE(budget.makeRoom(0));
    EXPECT_TRUE(budget.makeRoom(50)) << "fits without eviction";
    EXPECT_EQ(budget.getUsed(), 50u);
    EXPECT_FALSE(budget.makeRoom(200)) << "the list runs empty first";
    EXPECT_EQ(budget.getUsed(), 0u);
    EXPECT_TRUE(budget.getListedTextures().empty());
}

TEST_F(TextureBudget, ARecentlyUsedCandidateStopsTheEviction) {
    for (ITexture* t : {t30.get(), t50.get(), t20.get()}) ASSERT_TRUE(budget.tryAdd(t));
    age();
    budget.touch(t20.get());
    EXPECT_FALSE(budget.makeRoom(40));
    EXPECT_EQ(budget.getListedTextures(), (std::vector<ITexture*>{t30.get(), t50.get(), t20.get()}));
    EXPECT_EQ(budget.getUsed(), 100u);
    Timer::tick();
    Timer::tick();
    EXPECT_FALSE(budget.makeRoom(40)) << "two ticks later it still counts as used";
    Timer::tick();
    EXPECT_TRUE(budget.makeRoom(40));
}

TEST_F(TextureBudget, ListedOrOversizedTexturesAreRefused) {
    ASSERT_TRUE(budget.tryAdd(t30.get()));
    EXPECT_FALSE(budget.tryAdd(t30.get())) << "already listed, though it would fit";
    EXPECT_EQ(budget.getUsed(), 30u);
    ASSERT_TRUE(budget.tryAdd(t50.get()));
    RefPtr<ITexture> t21 = bytes(21);
    EXPECT_FALSE(budget.tryAdd(t21.get()));
    EXPECT_TRUE(budget.tryAdd(t20.get()));
    EXPECT_TRUE(budget.makeRoom(0));
    EXPECT_FALSE(budget.tryAdd(nullptr));

    EXPECT_TRUE(budget.remove(t50.get()));
    EXPECT_FALSE(budget.remove(t50.get()));
    EXPECT_EQ(budget.getListedTextures(), (std::vector<ITexture*>{t30.get(), t20.get()})) << "order kept";
    EXPECT_EQ(budget.getUsed(), 50u);
}

TEST_F(TextureBudget, AnEvictedBoundTextureLosesItsDataAndItsGpuCopy) {
    RecordingTexture* t = recording(t20.get());
    ASSERT_TRUE(t20->map(ETA_WRITE, 0, 0));
    t20->unmap();
    ASSERT_TRUE(t20->bind(ETBF_RELEASE_SOURCE, 0));
    ASSERT_TRUE(t20->isComplete());
    t20->setDirtyBits(ETD_TASK_PENDING);
    ASSERT_TRUE(budget.tryAdd(t20.get()));
    ASSERT_TRUE(budget.tryAdd(t30.get()));
    age();
    EXPECT_TRUE(budget.makeRoom(60));
    EXPECT_EQ(t20->getClientData(), nullptr);
    EXPECT_FALSE(t20->getDirtyBits() & ETD_TASK_PENDING);
    EXPECT_EQ(t->log.releases, std::vector<uint32_t>{0x4});
    EXPECT_FALSE(t20->isBound());
    EXPECT_FALSE(t20->isComplete()) << "to be loaded again on its next use";
    EXPECT_TRUE(recording(t30.get())->log.releases.empty()) << "not on the GPU: nothing to release";

    // Removal does the same to a bound texture.
    recording(t30.get())->markBound();
    EXPECT_TRUE(budget.remove(t30.get()));
    EXPECT_EQ(recording(t30.get())->log.releases, std::vector<uint32_t>{0x4});
}

// The game's kind of policy: its own answers, the engine's budget.
class ReducingPolicy : public CTextureMemoryPolicy {
public:
    using CTextureMemoryPolicy::CTextureMemoryPolicy;
    bool keepReduced(ITexture*) override { return true; }
    bool useProxy(ITexture*) override { return false; }
};

TEST_F(TextureBudget, TexturesLeaveTheirPolicyWhenTheyGo) {
    CTextureManager* manager = driver->getTextureManager();
    CTextureMemoryPolicy* policy = manager->getMemoryPolicy(t30.get());
    ASSERT_TRUE(policy);
    EXPECT_EQ(manager->getMemoryPolicy(nullptr), policy) << "one policy for every texture";
    EXPECT_EQ(policy->getBudget()->getLimit(), 67108864u);
    EXPECT_EQ(policy->getLevelSkipCount(t30.get()), 0u);
    EXPECT_FALSE(policy->keepReduced(t30.get()));
    EXPECT_FALSE(policy->deferLoading(t30.get()));
    EXPECT_TRUE(policy->useProxy(t30.get()));
    EXPECT_EQ(policy->getProxyLevelCount(t30.get()), 2u);
    EXPECT_EQ(policy->getProxyTexture(t30.get()), nullptr);

    t30->setMemoryPolicy(policy);
    ASSERT_TRUE(policy->add(t30.get()));
    t50->setMemoryPolicy(policy);
    ASSERT_TRUE(policy->add(t50.get()));
    recording(t50.get())->markBound();
    t30 = nullptr;
    t50 = nullptr;
    EXPECT_TRUE(policy->getBudget()->getListedTextures().empty());
    EXPECT_EQ(policy->getBudget()->getUsed(), 0u);
    EXPECT_EQ(driver->destroyed, 2);

    manager->PolicyHolder.reset(new CTextureMemoryPolicyHolder(new ReducingPolicy(manager)));
    CTextureMemoryPolicy* game = manager->getMemoryPolicy(t20.get());
    EXPECT_NE(game, nullptr);
    EXPECT_TRUE(game->keepReduced(t20.get()));
    EXPECT_FALSE(game->useProxy(t20.get()));
    EXPECT_EQ(game->getProxyLevelCount(t20.get()), 2u);
}

// The last material the driver drew with may hold the last reference to a budgeted texture:
// the texture leaves its policy while the driver goes, before the managers do.
TEST(TextureBudgetDriver, TheLastMaterialDrawnWithGoesBeforeTheManagers) {
    kztest::ScopedEngine engine;
    RefPtr<TextureDriver> driver(new TextureDriver());
    mrtest::RendererBuilder builder;
    builder.addParameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D);
    builder.beginTechnique("default");
    builder.addPass(nullptr);
    RefPtr<CMaterialRenderer> renderer = builder.build(driver.get(), "textured");
    ASSERT_TRUE(renderer);
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "city");
    RefPtr<ITexture> texture = driver->createTexture("t", desc2D(8, 8, video::EPF_A8));
    CTextureMemoryPolicy* policy = driver->getTextureManager()->getMemoryPolicy(texture.get());
    ASSERT_TRUE(policy);
    texture->setMemoryPolicy(policy);
    ASSERT_TRUE(policy->add(texture.get()));
    ASSERT_TRUE(material->setParameterTexture(0, 0, texture.get()));
    driver->setMaterial(material.get(), 0, nullptr);
    ASSERT_EQ(driver->getCurrentMaterial(), material.get());
    texture = nullptr;
    material = nullptr;
    renderer = nullptr;
    driver = nullptr;
}

} // namespace
