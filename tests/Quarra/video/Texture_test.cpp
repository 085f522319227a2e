#include "quarra/io/CAttributes.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"

#include "kzf/memory/Memory.h"

#include "../core/EngineTestSupport.h"
#include "RecordingLogger.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;
using namespace texturetest;

namespace {

class TextureBase : public testing::Test {
protected:
    kztest::ScopedEngine engine;
    RefPtr<TextureDriver> driver{new TextureDriver()};
};

int countLines(kztest::RecordingLogger& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines())
        if (line.text == text) ++n;
    return n;
}

TEST_F(TextureBase, RepeatOnSizesThatAreNotPowersOfTwoNeedsTheDriverFeature) {
    {
        kztest::ScopedLogger log;
        RefPtr<ITexture> texture = driver->createTexture("npot", desc2D(100, 60));
        ASSERT_TRUE(texture);
        EXPECT_EQ(countLines(log.get(), "set wrap mode Repeat failed"), 3);
        for (uint32_t axis = 0; axis < 3; ++axis) EXPECT_EQ(texture->getWrap(axis), ETW_CLAMP_TO_EDGE) << axis;
        // Mirror is a repeat too.
        EXPECT_FALSE(texture->setWrap(0, ETW_MIRROR));
        EXPECT_EQ(countLines(log.get(), "set wrap mode Mirror failed"), 1);
        EXPECT_TRUE(texture->setWrap(0, ETW_CLAMP));
    }
    driver->addFeature(EVDF_NPOT_REPEAT);
    kztest::ScopedLogger log;
    RefPtr<ITexture> texture = driver->createTexture("npot", desc2D(100, 60));
    for (uint32_t axis = 0; axis < 3; ++axis) EXPECT_EQ(texture->getWrap(axis), ETW_REPEAT) << axis;
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(TextureBase, MirrorNeedsMirroredRepeatAndAnAcceptedChangeMarksItsAxis) {
    RefPtr<ITexture> texture = driver->createTexture("pot", desc2D(64, 32));
    ASSERT_EQ(texture->getWrap(1), ETW_REPEAT);
    texture->clearDirtyBits(0xFFFF);
    {
        kztest::ScopedLogger log;
        EXPECT_FALSE(texture->setWrap(1, ETW_MIRROR));
        EXPECT_FALSE(texture->setWrap(1, 255));
        EXPECT_EQ(countLines(log.get(), "set wrap mode Mirror failed"), 1);
        EXPECT_EQ(countLines(log.get(), "set wrap mode unknown failed"), 1);
    }
    EXPECT_EQ(texture->getWrap(1), ETW_REPEAT);
    EXPECT_EQ(texture->getDirtyBits(), 0);
    driver->addFeature(EVDF_MIRRORED_REPEAT);
    EXPECT_TRUE(texture->setWrap(1, ETW_MIRROR));
    EXPECT_EQ(texture->getWrap(1), ETW_MIRROR);
    EXPECT_EQ(texture->getDirtyBits(), ETD_WRAP_T);
    texture->clearDirtyBits(0xFFFF);
    EXPECT_TRUE(texture->setWrap(1, ETW_MIRROR)) << "the same mode again";
    EXPECT_EQ(texture->getDirtyBits(), 0);
}

TEST_F(TextureBase, MipmapMinFiltersNeedMoreThanOneLevel) {
    RefPtr<ITexture> flat = driver->createTexture("flat", desc2D(16, 16));
    EXPECT_EQ(flat->getMinFilter(), ETFT_LINEAR);
    flat->clearDirtyBits(0xFFFF);
    flat->setMinFilter(ETFT_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(flat->getMinFilter(), ETFT_LINEAR);
    EXPECT_EQ(flat->getDirtyBits(), 0);
    flat->setMinFilter(ETFT_NEAREST);
    EXPECT_EQ(flat->getMinFilter(), ETFT_NEAREST);
    EXPECT_EQ(flat->getDirtyBits(), ETD_MIN_FILTER);

    RefPtr<ITexture> chain = driver->createTexture("chain", desc2D(16, 16, video::EPF_A8R8G8B8, true));
    EXPECT_EQ(chain->getMipCount(), 5u);
    EXPECT_EQ(chain->getMinFilter(), ETFT_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(chain->getMaxLOD(), 4.0f);
    chain->setMinFilter(ETFT_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(chain->getMinFilter(), ETFT_LINEAR_MIPMAP_LINEAR);

    chain->setAnisotropy(0.25f);
    EXPECT_EQ(chain->getAnisotropy(), 1.0f) << "never below 1";
    RefPtr<ITexture> copy = driver->createTexture("copy", desc2D(16, 16, video::EPF_A8R8G8B8, true));
    chain->setAnisotropy(8);
    chain->setWrap(0, ETW_CLAMP);
    chain->setWrap(2, ETW_CLAMP);
    copy->copySamplerState(chain.get());
    EXPECT_EQ(copy->getAnisotropy(), 8.0f);
    EXPECT_EQ(copy->getMinFilter(), ETFT_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(copy->getWrap(0), ETW_CLAMP);
    EXPECT_EQ(copy->getWrap(2), ETW_REPEAT) << "wrap R is not copied";
}

TEST_F(TextureBase, SizesAndLevelOffsetsFollowFormatLayoutAndFaces) {
    struct Case {
        const char* what;
        STextureDesc desc;
        std::vector<uint32_t> offsets;
        uint32_t size;
    };
    STextureDesc cube = desc2D(5, 5);
    cube.Type = ETT_CUBE_MAP;
    STextureDesc volume = desc2D(4, 4, video::EPF_A8, true);
    volume.Type = ETT_3D;
    volume.Depth = 4;
    STextureDesc uniform = desc2D(8, 8, video::EPF_A8R8G8B8, true);
    uniform.Layout = ETL_LINEAR_UNIFORM_PITCH;
    const Case cases[] = {
        {"cube map face of 100 bytes: five more faces on 128-byte boundaries", cube, {0, 100}, 740},
        {"mip chain", desc2D(8, 8, video::EPF_A8R8G8B8, true), {0, 256, 320, 336, 340}, 340},
        {"3D chain", volume, {0, 64, 72, 73}, 73},
        {"uniform pitch keeps the level-0 width", uniform, {0, 256, 384, 448, 480}, 480},
        {"compressed blocks", desc2D(8, 8, video::EPF_COMPRESSED_RGB_S3TC_DXT1), {0, 32}, 32},
    };
    for (const Case& c : cases) {
        RefPtr<ITexture> texture = driver->createTexture("t", c.desc);
        ASSERT_TRUE(texture) << c.what;
        ASSERT_EQ(texture->getMipCount() + 1, c.offsets.size()) << c.what;
        for (uint32_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(texture->getLevelOffset(i), c.offsets[i]) << c.what;
        EXPECT_EQ(texture->getSize(), c.size) << c.what;
    }

    RefPtr<ITexture> faces = driver->createTexture("cube", cube);
    auto* data = static_cast<uint8_t*>(faces->map(ETA_WRITE, 5, 0));
    ASSERT_TRUE(data);
    EXPECT_EQ(data, static_cast<uint8_t*>(faces->getClientData()) + 640);
    faces->unmap();
    RefPtr<ITexture> pitched = driver->createTexture("p", uniform);
    EXPECT_EQ(pitched->getPitch(3), 32u);
    RefPtr<ITexture> natural = driver->createTexture("n", desc2D(8, 8, video::EPF_A8R8G8B8, true));
    EXPECT_EQ(natural->getPitch(3), 4u);
}

TEST_F(TextureBase, MappingNestsOnOneLevelAndRefusesAnyOther) {
    RefPtr<ITexture> texture = driver->createTexture("m", desc2D(4, 4, video::EPF_A8R8G8B8, true));
    texture->clearDirtyBits(0xFFFF);
    texture->clearAllLevelsDirty();
    auto* base = static_cast<uint8_t*>(texture->map(ETA_WRITE, 0, 0));
    ASSERT_TRUE(base);
    EXPECT_EQ(base, texture->getClientData()) << "client data of Size bytes made on the first map";
    EXPECT_TRUE(texture->getFlags() & ETF_OWNS_CLIENT_DATA);
    EXPECT_TRUE(texture->getFlags() & ETF_MAPPED_BASE_LEVEL);
    EXPECT_TRUE(texture->getDirtyBits() & ETD_UPLOAD);
    EXPECT_TRUE(texture->isLevelDirty(0, 2)) << "new client data: every level awaits upload";

    EXPECT_EQ(texture->map(ETA_WRITE, 0, 1), nullptr) << "another level while level 0 is open";
    EXPECT_EQ(texture->map(ETA_READ, 0, 0), base);
    texture->unmap();
    EXPECT_TRUE(texture->isMapped()) << "the nested map needs its own unmap";
    texture->unmap();
    EXPECT_FALSE(texture->isMapped());
    EXPECT_FALSE(texture->getFlags() & ETF_MAPPED_BASE_LEVEL);

    EXPECT_EQ(texture->map(ETA_WRITE, 0, 3), nullptr) << "past the last level";
    EXPECT_EQ(texture->map(ETA_WRITE, 1, 0), nullptr) << "a 2D texture has one face";
    texture->clearAllLevelsDirty();
    EXPECT_EQ(texture->map(ETA_WRITE, 0, 2), base + 80);
    texture->unmap();
    EXPECT_TRUE(texture->isLevelDirty(0, 2));
    EXPECT_FALSE(texture->isLevelDirty(0, 0));
    EXPECT_TRUE(texture->getDirtyBits() & ETD_UPLOAD);

    STextureDesc cubeDesc = desc2D(4, 4);
    cubeDesc.Type = ETT_CUBE_MAP;
    RefPtr<ITexture> cube = driver->createTexture("c", cubeDesc);
    ASSERT_TRUE(cube->map(ETA_WRITE, 0, 0));
    EXPECT_EQ(cube->map(ETA_WRITE, 1, 0), nullptr) << "face 1 while face 0 is mapped";
    cube->unmap();
    EXPECT_TRUE(cube->map(ETA_WRITE, 1, 0));
    cube->unmap();
}

TEST_F(TextureBase, ABoundTextureWithoutClientDataIsMappedByTheDriver) {
    RefPtr<ITexture> texture = driver->createTexture("gpu", desc2D(4, 4));
    RecordingTexture* t = recording(texture.get());
    t->markBound();
    EXPECT_EQ(texture->map(ETA_READ, 0, 0), t->driverPixels);
    EXPECT_TRUE(texture->getFlags() & ETF_MAPPED_BY_DRIVER);
    EXPECT_EQ(texture->map(ETA_READ, 0, 0), t->driverPixels) << "nested, through the driver's mapping";
    texture->unmap();
    EXPECT_EQ(t->log.unmaps, 0);
    texture->unmap();
    EXPECT_EQ(t->log.unmaps, 1);
    EXPECT_EQ(texture->map(ETA_WRITE, 0, 0), t->driverPixels);
    texture->unmap();
    EXPECT_EQ(t->log.driverMaps, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(texture->getClientData(), nullptr);
}

TEST_F(TextureBase, LevelZeroOnlyDataGivesUpTheChainWhenTheDriverCannotGenerateIt) {
    {
        RefPtr<ITexture> texture = driver->createTexture("gen", desc2D(16, 16, video::EPF_A8R8G8B8, true));
        void* level0 = MemAllocTagged(16 * 16 * 4, "test");
        EXPECT_EQ(texture->setClientData(level0, true, true), 1024u) << "Size counts level 0 only";
        EXPECT_EQ(texture->getMipCount(), 5u);
        EXPECT_TRUE(texture->hasOnlyLevel0());
        EXPECT_TRUE(texture->isLevelDirty(0, 0));
        EXPECT_FALSE(texture->isLevelDirty(0, 1)) << "the other levels are the driver's to make";
    }
    driver->removeFeature(EVDF_COMPRESSED_MIPMAP_GENERATION);
    {
        RefPtr<ITexture> texture =
            driver->createTexture("dxt", desc2D(16, 16, video::EPF_COMPRESSED_RGB_S3TC_DXT1, true));
        texture->clearDirtyBits(ETD_MIN_FILTER);
        kztest::ScopedLogger log;
        void* level0 = MemAllocTagged(128, "test");
        EXPECT_EQ(texture->setClientData(level0, true, true), 128u);
        EXPECT_EQ(texture->getMipCount(), 1u);
        EXPECT_FALSE(texture->hasOnlyLevel0());
        EXPECT_EQ(texture->getMinFilter(), ETFT_NEAREST);
        EXPECT_TRUE(texture->getDirtyBits() & ETD_MIN_FILTER);
        EXPECT_TRUE(texture->isLevelDirty(0, 0));
        EXPECT_TRUE(log->contains("texture dxt: disablin mipmaps for texture with level 0 only data because "
                                  "compressed pixel format mipmap generation is not supported",
                                  3));
        // An uncompressed texture still has its chain made by the driver.
        RefPtr<ITexture> plain = driver->createTexture("rgba", desc2D(16, 16, video::EPF_A8R8G8B8, true));
        plain->setClientData(MemAllocTagged(1024, "test"), true, true);
        EXPECT_EQ(plain->getMipCount(), 5u);
    }
    driver->removeFeature(EVDF_MIPMAP_GENERATION);
    kztest::ScopedLogger log;
    RefPtr<ITexture> texture = driver->createTexture("rgba", desc2D(16, 16, video::EPF_A8R8G8B8, true));
    texture->setClientData(MemAllocTagged(1024, "test"), true, true);
    EXPECT_EQ(texture->getMipCount(), 1u);
    EXPECT_TRUE(log->contains(
        "texture rgba: disablin mipmaps for texture with level 0 only data because mipmap generation is not supported",
        3));
}

TEST_F(TextureBase, AlphaCompanionsNeedAChannelBelowFourAndTheSameType) {
    RefPtr<ITexture> texture = driver->createTexture("colour", desc2D(8, 8));
    RefPtr<ITexture> alpha = driver->createTexture("alpha", desc2D(8, 8));
    STextureDesc cubeDesc = desc2D(8, 8);
    cubeDesc.Type = ETT_CUBE_MAP;
    RefPtr<ITexture> cube = driver->createTexture("cube", cubeDesc);
    EXPECT_EQ(texture->getAlphaChannel(), 3u);

    EXPECT_FALSE(texture->setAlphaTexture(alpha.get(), 4));
    EXPECT_FALSE(texture->setAlphaTexture(cube.get(), 0));
    EXPECT_EQ(texture->getAlphaTexture(), nullptr);
    EXPECT_EQ(texture->getAlphaChannel(), 3u);

    EXPECT_TRUE(texture->setAlphaTexture(alpha.get(), 0));
    EXPECT_EQ(texture->getAlphaTexture(), alpha.get());
    EXPECT_EQ(texture->getAlphaChannel(), 0u);
    EXPECT_EQ(texture->getDepth(), 1u) << "the channel lives above the depth";
    EXPECT_TRUE(texture->setAlphaTexture(nullptr, 1));
    EXPECT_EQ(texture->getAlphaChannel(), 3u);
}

TEST_F(TextureBase, ResetKeepsTheIndexAndTheSamplingState) {
    CTextureManager* manager = driver->getTextureManager();
    RefPtr<ITexture> texture = manager->addTexture("r", desc2D(64, 64, video::EPF_A8R8G8B8, true));
    ASSERT_TRUE(texture);
    const uint16_t id = texture->getId();
    texture->setMinFilter(ETFT_NEAREST_MIPMAP_NEAREST);
    texture->setMagFilter(ETFT_NEAREST);
    texture->setWrap(0, ETW_CLAMP);
    texture->setAnisotropy(4);
    texture->setLODBias(0.5f);
    texture->setCompareFunc(ECF_LESS);
    ASSERT_TRUE(texture->map(ETA_WRITE, 0, 0));
    texture->unmap();

    ASSERT_TRUE(driver->initTexture(texture.get(), desc2D(32, 32, video::EPF_A8R8G8B8, true)));
    EXPECT_EQ(texture->getId(), id);
    EXPECT_EQ(texture->getWidth(), 32u);
    EXPECT_EQ(texture->getClientData(), nullptr);
    EXPECT_EQ(texture->getMinFilter(), ETFT_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(texture->getMagFilter(), ETFT_NEAREST);
    EXPECT_EQ(texture->getWrap(0), ETW_CLAMP);
    EXPECT_EQ(texture->getWrap(1), ETW_REPEAT);
    EXPECT_EQ(texture->getAnisotropy(), 4.0f);
    EXPECT_EQ(texture->getLODBias(), 0.5f);
    EXPECT_EQ(texture->getCompareFunc(), ECF_LESS);
    EXPECT_EQ(manager->getTexture(nullptr, "r"), texture);

    // Carried values still obey the setters: one level takes no mipmap filter, and a size
    // that is not a power of two no repeat.
    {
        kztest::ScopedLogger log;
        ASSERT_TRUE(driver->initTexture(texture.get(), desc2D(30, 30)));
        // Three at initialisation, two more for the carried T and R.
        EXPECT_EQ(countLines(log.get(), "set wrap mode Repeat failed"), 5);
    }
    EXPECT_EQ(texture->getMinFilter(), ETFT_LINEAR);
    EXPECT_EQ(texture->getWrap(0), ETW_CLAMP);
    EXPECT_EQ(texture->getWrap(1), ETW_CLAMP_TO_EDGE);
}

TEST_F(TextureBase, BindingUploadsOnlyWhatIsPendingAndReleasesTheSource) {
    RefPtr<ITexture> texture = driver->createTexture("b", desc2D(4, 4));
    RecordingTexture* t = recording(texture.get());
    static const uint8_t bytes[4] = {1, 2, 3, 4};
    RefPtr<IReadFile> file = createMemoryReadFile(bytes, 4, "b.bin", false);
    texture->setSourceFile(file.get());
    ASSERT_TRUE(texture->map(ETA_WRITE, 0, 0));
    texture->unmap();

    EXPECT_TRUE(texture->bind(ETBF_RELEASE_SOURCE | ETBF_NO_FORCED_UPLOAD, 0));
    EXPECT_TRUE(texture->isBound());
    EXPECT_TRUE(texture->isComplete());
    EXPECT_EQ(texture->getSourceFile(), nullptr);
    EXPECT_EQ(file->getReferenceCount(), 1);
    EXPECT_TRUE(texture->bind(0, 0));
    EXPECT_EQ(t->log.binds.size(), 1u) << "bound with nothing pending";

    ASSERT_TRUE(texture->map(ETA_WRITE, 0, 0));
    texture->unmap();
    EXPECT_TRUE(texture->bind(0, 0));
    EXPECT_EQ(t->log.binds.size(), 2u);

    EXPECT_TRUE(texture->unbind(ETBF_RELEASE_SOURCE, 0));
    EXPECT_FALSE(texture->isBound());
    EXPECT_FALSE(texture->isComplete());
    EXPECT_FALSE(texture->unbind(ETBF_RELEASE_SOURCE, 0)) << "nothing on the GPU";
    EXPECT_EQ(t->log.releases, std::vector<uint32_t>{ETBF_RELEASE_SOURCE});

    t->failBinds = true;
    EXPECT_FALSE(texture->bind(ETBF_RELEASE_SOURCE, 0));
    EXPECT_FALSE(texture->isComplete());
}

TEST_F(TextureBase, MemorySizesCountTheProxy) {
    RefPtr<ITexture> texture = driver->createTexture("big", desc2D(8, 8, video::EPF_A8R8G8B8, true));
    RefPtr<ITexture> proxy = driver->createTexture("small", desc2D(2, 2));
    EXPECT_EQ(texture->getEstimatedMemorySize(), 256u * 4 / 3);
    EXPECT_EQ(texture->getClientMemorySize(), 0u);
    texture->setProxy(proxy.get());
    EXPECT_EQ(texture->getEstimatedMemorySize(), 256u * 4 / 3 + 16);
    ASSERT_TRUE(texture->map(ETA_WRITE, 0, 0));
    texture->unmap();
    ASSERT_TRUE(proxy->map(ETA_WRITE, 0, 0));
    proxy->unmap();
    EXPECT_EQ(texture->getClientMemorySize(), 340u + 16u);
}

TEST_F(TextureBase, DescriptionsReadBackAsCreated) {
    STextureDesc desc = desc2D(32, 16, video::EPF_R5G6B5, true);
    desc.Layout = ETL_LINEAR_UNIFORM_PITCH;
    desc.Usage = ETU_DYNAMIC;
    desc.IsRenderTarget = true;
    RefPtr<ITexture> texture = driver->createTexture("d", desc);
    STextureDesc out;
    texture->getDescription(out);
    EXPECT_EQ(out.Type, uint32_t(ETT_2D));
    EXPECT_EQ(out.PixelFormat, video::EPF_R5G6B5);
    EXPECT_EQ(out.Layout, uint32_t(ETL_LINEAR_UNIFORM_PITCH));
    EXPECT_EQ(out.Usage, uint32_t(ETU_DYNAMIC));
    EXPECT_EQ(out.Width, 32u);
    EXPECT_EQ(out.Height, 16u);
    EXPECT_EQ(out.Depth, 1u);
    EXPECT_TRUE(out.HasMipmaps);
    EXPECT_TRUE(out.IsRenderTarget);
    EXPECT_EQ(texture->getMipCount(), 6u);
    EXPECT_EQ(texture->getDirtyBits(), ETD_INITIAL);
}

TEST_F(TextureBase, AttributesShowTheStateAndCarryTheSamplingState) {
    RefPtr<ITexture> texture =
        driver->getTextureManager()->addTexture("attr", desc2D(64, 32, video::EPF_R5G6B5, true));
    texture->setMinFilter(ETFT_NEAREST_MIPMAP_NEAREST);
    RefPtr<CAttributes> a(new CAttributes(driver.get()));
    texture->getAttributes(a.get());
    EXPECT_EQ(a->getString("Name"), "attr");
    EXPECT_EQ(a->getInt("Id"), int32_t(texture->getId()));
    EXPECT_STREQ(a->getEnumLiteral("Type"), "2D");
    EXPECT_STREQ(a->getEnumLiteral("Layout"), "Linear");
    EXPECT_STREQ(a->getEnumLiteral("Usage"), "Static");
    EXPECT_STREQ(a->getEnumLiteral("Pixel Format"), "R5G6B5");
    EXPECT_EQ(a->getInt("Width"), 64);
    EXPECT_EQ(a->getInt("Size"), int32_t(texture->getSize()));
    EXPECT_EQ(a->getInt("Pitch"), 128);
    EXPECT_EQ(a->getInt("Slice Pitch"), 128 * 32);
    EXPECT_EQ(a->getInt("Mipmap Count"), 7);
    EXPECT_FALSE(a->getBool("Has Only Client Level 0"));
    EXPECT_EQ(a->getString("Bind Status"), "not bound");
    a->beginGroup("Sampling State");
    EXPECT_STREQ(a->getEnumLiteral("Min Filter"), "Nearest Mipmap Nearest");
    EXPECT_STREQ(a->getEnumLiteral("Max Filter"), "Linear");
    EXPECT_STREQ(a->getEnumLiteral("Wrap S"), "Repeat");
    EXPECT_STREQ(a->getEnumLiteral("Compare Mode"), "Never");
    EXPECT_EQ(a->getFloat("Max LOD"), 6.0f);

    a->setEnum("Min Filter", "Linear Mipmap Linear", getTextureFilterNames());
    a->setEnum("Wrap S", "Clamp", getTextureWrapNames());
    a->setFloat("Anisotropy", 8);
    a->endGroup();
    RefPtr<ITexture> flat = driver->createTexture("flat", desc2D(30, 30));
    {
        kztest::ScopedLogger log;
        flat->setAttributes(a.get());
        EXPECT_EQ(countLines(log.get(), "set wrap mode Repeat failed"), 2) << "T and R, by the wrap rule";
    }
    EXPECT_EQ(flat->getMinFilter(), ETFT_LINEAR) << "one level takes no mipmap filter";
    EXPECT_EQ(flat->getWrap(0), ETW_CLAMP);
    EXPECT_EQ(flat->getAnisotropy(), 8.0f);
    EXPECT_STREQ(a->getGroupName(), "") << "the current group is left as it was";
    texture->setAttributes(a.get());
    EXPECT_EQ(texture->getMinFilter(), ETFT_LINEAR_MIPMAP_LINEAR);
}

// --- the release rule --------------------------------------------------------------------------

TEST_F(TextureBase, ReleasingTheSecondToLastReferenceUnregistersTheTexture) {
    CTextureManager* manager = driver->getTextureManager();
    RefPtr<ITexture> texture = manager->addTexture("held", desc2D(4, 4));
    ASSERT_TRUE(texture);
    const uint16_t id = texture->getId();
    RefPtr<ITexture> second = texture;
    second = nullptr;
    EXPECT_EQ(manager->getTextureCount(), 1u) << "the caller still holds it";
    EXPECT_EQ(driver->destroyed, 0);
    texture = nullptr;
    EXPECT_EQ(manager->getTextureCount(), 0u);
    EXPECT_EQ(manager->getTextureByIndex(id), nullptr);
    EXPECT_EQ(driver->destroyed, 1);

    // A companion held only by its texture and the table goes with the texture.
    RefPtr<ITexture> colour = manager->addTexture("button", desc2D(4, 4));
    RefPtr<ITexture> alpha = manager->addTexture("button-alpha", desc2D(4, 4));
    ASSERT_TRUE(colour->setAlphaTexture(alpha.get(), 3));
    alpha = nullptr;
    EXPECT_EQ(manager->getTextureCount(), 2u);
    colour = nullptr;
    EXPECT_EQ(manager->getTextureCount(), 0u);
    EXPECT_EQ(driver->destroyed, 3);

    RefPtr<ITexture> loose = driver->createTexture("loose", desc2D(4, 4));
    RefPtr<ITexture> other = loose;
    loose = nullptr;
    EXPECT_EQ(driver->destroyed, 3) << "unregistered textures follow the plain count";
    other = nullptr;
    EXPECT_EQ(driver->destroyed, 4);
}

} // namespace
