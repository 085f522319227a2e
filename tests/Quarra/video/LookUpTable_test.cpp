#include "quarra/video/CAttenuationTableGenerator.h"
#include "quarra/video/CLookUpTableManager.h"

#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "../core/EngineTestSupport.h"
#include "LookUpTableTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace quarra;

namespace {

std::string nameOf(uint32_t mode, float c, float l, float q) {
    RefPtr<CAttenuationTableGenerator> g(new CAttenuationTableGenerator(mode, c, l, q));
    return std::string(g->getName().c_str());
}

std::vector<float> samplesOf(uint32_t mode, float c, float l, float q, uint32_t n) {
    RefPtr<CAttenuationTableGenerator> g(new CAttenuationTableGenerator(mode, c, l, q));
    std::vector<float> v(n, 12345.0f);
    g->generate(v.data(), n);
    return v;
}

// A generator whose table is its own constant, counting its names and tables.
class ConstantGenerator : public ILookUpTableGenerator {
public:
    ConstantGenerator(const char* name, float value) : Text(name), Value(value) {}
    void generate(float* values, uint32_t count) const override {
        for (uint32_t i = 0; i < count; ++i) values[i] = Value;
        ++tables;
    }
    void makeName() override {
        Name = Text;
        ++names;
    }
    const char* Text;
    float Value;
    mutable int tables = 0;
    int names = 0;
};

class LookUpTables : public testing::Test {
protected:
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver{new lut::TableDriver()};
    CLookUpTableManager& manager = *driver->getLookUpTableManager();
};

} // namespace

// --- attenuation generator ------------------------------------------------------------------

TEST(AttenuationTableGenerator, NamesAreTheIntegerPartsOfTheCoefficientsAndTheMode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t mode;
        float c, l, q;
        const char* name;
    };
    const Case cases[] = {
        {0, 1, 0, 0, "Att" "00000001" "00000000" "00000000" "00"},
        {1, 1, 0, 0, "Att" "00000001" "00000000" "00000000" "01"},
        {0, 1.99f, 0.5f, 255.9f, "Att" "00000001" "00000000" "000000ff" "00"},
        {0, -1, -0.5f, -1e30f, "Att" "00000000" "00000000" "00000000" "00"},
        {0, nan, -nan, 3, "Att" "00000000" "00000000" "00000003" "00"},
        {0, 1e20f, inf, -inf, "Att" "ffffffff" "ffffffff" "00000000" "00"},
        {0, 4294967040.0f, 16777216.0f, 0, "Att" "ffffff00" "01000000" "00000000" "00"},
        {0xAB, 0, 0, 0, "Att" "00000000" "00000000" "00000000" "ab"},
    };
    for (const Case& k : cases) {
        const std::string name = nameOf(k.mode, k.c, k.l, k.q);
        EXPECT_EQ(name, k.name) << k.c << " " << k.l << " " << k.q;
        EXPECT_EQ(name.size(), 29u);
    }
}

TEST(AttenuationTableGenerator, TheNameIsMadeOnceAndAgainAfterAChange) {
    RefPtr<CAttenuationTableGenerator> g(new CAttenuationTableGenerator(0, 1, 0, 0));
    EXPECT_TRUE(g->isNameStale());
    EXPECT_EQ(g->getName(), "Att00000001000000000000000000");
    EXPECT_FALSE(g->isNameStale());
    g->setCoefficients(2, 0, 0);
    EXPECT_TRUE(g->isNameStale());
    EXPECT_EQ(g->getName(), "Att00000002000000000000000000");
    g->setMode(1);
    EXPECT_EQ(g->getName(), "Att00000002000000000000000001");
}

TEST(AttenuationTableGenerator, ModeZeroIsALinearRampWhateverTheCoefficients) {
    for (float c : {1.0f, 0.0f, 7.5f}) {
        const std::vector<float> v = samplesOf(0, c, 3, 4, 512);
        EXPECT_EQ(v.front(), 1.0f);
        EXPECT_EQ(v.back(), 0.001953125f);
        EXPECT_EQ(v[256], 0.5f);
        for (size_t i = 1; i < v.size(); ++i) ASSERT_LT(v[i], v[i - 1]) << i;
    }
    // Any mode but 1 is the ramp.
    EXPECT_EQ(samplesOf(7, 1, 0, 0, 4), (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
}

TEST(AttenuationTableGenerator, ModeOneHoldsAttenuationsThenTheirDifferences) {
    // Constant attenuation: 1 everywhere, no differences, and the closing entry -1 - 1.
    const std::vector<float> flat = samplesOf(1, 1, 0, 0, 512);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(flat[i], 1.0f) << i;
    for (size_t i = 256; i < 511; ++i) ASSERT_EQ(flat[i], 0.0f) << i;
    EXPECT_EQ(flat[511], -2.0f);

    // Four samples by hand, c = 2, l = 0.5: distances 0 and 1000.
    const float far = 1.0f / 502.0f;
    const std::vector<float> four = samplesOf(1, 2, 0.5f, 0, 4);
    EXPECT_FLOAT_EQ(four[0], 0.5f);
    EXPECT_FLOAT_EQ(four[1], far);
    EXPECT_FLOAT_EQ(four[2], far - 0.5f);
    EXPECT_FLOAT_EQ(four[3], -2 * far);

    // Eight samples with a quadratic term: distances 0, 333.3, 666.7, 1000.
    const std::vector<float> eight = samplesOf(1, 1, 0, 1e-4f, 8);
    const float d1 = 1000.0f / 3, d2 = 2000.0f / 3;
    const float a1 = 1 / (1 + 1e-4f * d1 * d1), a2 = 1 / (1 + 1e-4f * d2 * d2), a3 = 1 / (1 + 100.0f);
    EXPECT_FLOAT_EQ(eight[1], a1);
    EXPECT_FLOAT_EQ(eight[2], a2);
    EXPECT_FLOAT_EQ(eight[3], a3);
    EXPECT_FLOAT_EQ(eight[4], a1 - 1);
    EXPECT_FLOAT_EQ(eight[5], a2 - a1);
    EXPECT_FLOAT_EQ(eight[6], a3 - a2);
    EXPECT_FLOAT_EQ(eight[7], -a3 - a3);
}

TEST(AttenuationTableGenerator, TinyTablesStayInsideTheirSamples) {
    // Exactly sized buffers: ASan reports any write outside them.
    for (uint32_t n = 0; n < 4; ++n) {
        std::vector<float> v(n, 9.0f);
        RefPtr<CAttenuationTableGenerator> g(new CAttenuationTableGenerator(1, 4, 0, 0));
        g->generate(n ? v.data() : nullptr, n);
        if (n == 1) {
            EXPECT_EQ(v[0], 0.25f);
        } else if (n >= 2) {
            EXPECT_EQ(v[n - 1], -0.25f - 0.25f);
        }
    }
    ILookUpTableGenerator base;
    float untouched = 3;
    base.generate(&untouched, 1);
    base.makeName();
    EXPECT_EQ(untouched, 3.0f);
    EXPECT_TRUE(base.getName().empty());
}

// --- manager -----------------------------------------------------------------------------------

TEST_F(LookUpTables, AGeneratorBecomesA512By1FloatTextureOfItsSamples) {
    RefPtr<CAttenuationTableGenerator> g(new CAttenuationTableGenerator(1, 1, 0.25f, 0));
    RefPtr<ITexture> table;
    manager.getTable(table, g.get());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->getName(), "Att00000001000000000000000001");
    STextureDesc desc;
    table->getDescription(desc);
    EXPECT_EQ(desc.Type, ETT_2D) << "every driver has 2D textures";
    EXPECT_EQ(desc.PixelFormat, video::EPF_RGBA32F);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Depth, 1u);
    EXPECT_FALSE(desc.HasMipmaps);
    EXPECT_EQ(table->getMinFilter(), uint32_t(ETFT_NEAREST));
    EXPECT_EQ(table->getMagFilter(), uint32_t(ETFT_NEAREST));
    EXPECT_EQ(table->getSize(), 8192u);
    ASSERT_NE(table->getClientData(), nullptr);
    std::vector<float> expected(512);
    g->generate(expected.data(), 512);
    const float* texels = static_cast<const float*>(table->getClientData());
    for (uint32_t i = 0; i < 512; ++i) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(texels[i * 4 + c], expected[i]) << i;
        ASSERT_EQ(texels[i * 4 + 3], 1.0f);
    }

    const uint16_t id = manager.getTableID("Att00000001000000000000000001");
    EXPECT_EQ(id, 0);
    EXPECT_EQ(manager.getTableTexture(id), table.get());
    EXPECT_EQ(manager.getTableGenerator(id).get(), g.get()) << "the generator stays with its table";
    EXPECT_EQ(table->getReferenceCount(), 2);
}

TEST_F(LookUpTables, EquallyNamedGeneratorsShareOneTable) {
    RefPtr<ConstantGenerator> first(new ConstantGenerator("same", 1));
    RefPtr<ConstantGenerator> second(new ConstantGenerator("same", 2));
    RefPtr<ITexture> a, b;
    manager.getTable(a, first.get());
    manager.getTable(b, second.get());
    manager.getTable(b, second.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(first->tables + second->tables, 1) << "one table made";
    EXPECT_EQ(second->names, 1) << "the name is made once per generator";
    EXPECT_EQ(driver->texturesMade, 1);
    EXPECT_EQ(manager.getTableCount(), 1u);
    EXPECT_EQ(manager.getTableGenerator(0).get(), first.get());
}

TEST_F(LookUpTables, HeldTablesGoOnlyWhenForcedAndARemovedNameIsMadeAgain) {
    RefPtr<ConstantGenerator> g(new ConstantGenerator("held", 0.5f));
    RefPtr<ITexture> held;
    manager.getTable(held, g.get());
    const uint16_t id = manager.getTableID("held");
    ASSERT_EQ(id, 0);
    EXPECT_EQ(g->getReferenceCount(), 2);

    EXPECT_FALSE(manager.removeTable(id, false));
    EXPECT_EQ(manager.removeTables(false), 0u);
    EXPECT_EQ(manager.getTableCount(), 1u);
    EXPECT_TRUE(manager.removeTable(id, true));
    EXPECT_EQ(manager.getTableCount(), 0u);
    EXPECT_EQ(manager.getTableID("held"), 0xFFFF);
    EXPECT_EQ(manager.getTableTexture(id), nullptr);
    EXPECT_EQ(g->getReferenceCount(), 1) << "the generator went with its table";
    EXPECT_EQ(held->getReferenceCount(), 1) << "the holder keeps the texture";
    EXPECT_FALSE(manager.removeTable(id, true)) << "nothing left at that id";

    RefPtr<ITexture> again;
    manager.getTable(again, g.get());
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), held.get());
    EXPECT_EQ(g->tables, 2);
    EXPECT_EQ(manager.getTableID("held"), 0) << "the lowest free id is taken again";
}

TEST_F(LookUpTables, PruningRemovesOnlyUnheldTablesAndIdsAreReusedLowestFirst) {
    std::vector<RefPtr<ConstantGenerator>> generators;
    std::vector<RefPtr<ITexture>> tables(4);
    const char* names[] = {"t0", "t1", "t2", "t3"};
    for (int i = 0; i < 4; ++i) {
        generators.emplace_back(new ConstantGenerator(names[i], float(i)));
        manager.getTable(tables[i], generators[i].get());
        EXPECT_EQ(manager.getTableID(names[i]), i);
    }
    tables[1] = nullptr;
    tables[3] = nullptr;
    EXPECT_EQ(manager.removeTables(false), 2u);
    EXPECT_EQ(manager.getTableCount(), 2u);
    EXPECT_EQ(manager.getTableID("t1"), 0xFFFF);
    EXPECT_EQ(manager.getTableID("t2"), 2);

    RefPtr<ConstantGenerator> late(new ConstantGenerator("late", 9));
    RefPtr<ITexture> lateTable;
    manager.getTable(lateTable, late.get());
    EXPECT_EQ(manager.getTableID("late"), 1);

    tables.clear();
    lateTable = nullptr;
    EXPECT_EQ(manager.removeTables(false), 3u);
    EXPECT_EQ(manager.getTableCount(), 0u);
    RefPtr<ITexture> fresh;
    manager.getTable(fresh, generators[3].get());
    EXPECT_EQ(manager.getTableID("t3"), 0);
}

TEST_F(LookUpTables, InsertedTablesHaveNoGeneratorAndMayKeepTheirOwnName) {
    STextureDesc desc;
    desc.Type = ETT_2D;
    desc.PixelFormat = video::EPF_RGBA32F;
    desc.Width = 4;
    RefPtr<ITexture> texture = driver->createTexture("mine", desc);
    ASSERT_TRUE(texture);
    char scratch[] = "owned";
    EXPECT_EQ(manager.insertTable("borrowed", texture.get(), false), 0);
    EXPECT_EQ(manager.insertTable(scratch, texture.get(), true), 1);
    std::memcpy(scratch, "XXXXX", 5);
    EXPECT_EQ(manager.getTableID("owned"), 1) << "the manager's copy keys the table";
    EXPECT_EQ(manager.insertTable("owned", texture.get(), true), 0xFFFF) << "names are unique";
    EXPECT_EQ(manager.insertTable("null", nullptr, true), 0xFFFF);
    EXPECT_EQ(manager.getTableGenerator(0).get(), nullptr);
    EXPECT_EQ(manager.getTableTexture(1), texture.get());
    EXPECT_EQ(texture->getReferenceCount(), 3);

    // A table of that name is found rather than generated.
    RefPtr<ConstantGenerator> g(new ConstantGenerator("borrowed", 1));
    RefPtr<ITexture> found;
    manager.getTable(found, g.get());
    EXPECT_EQ(found.get(), texture.get());
    EXPECT_EQ(g->tables, 0);

    found = nullptr;
    texture = nullptr;
    EXPECT_EQ(manager.removeTables(false), 0u) << "each entry's texture is shared with the other";
    EXPECT_TRUE(manager.removeTable(1, true));
    EXPECT_EQ(manager.removeTables(false), 1u);
    EXPECT_EQ(manager.getTableCount(), 0u);
}

TEST_F(LookUpTables, UnknownIdsAndNamesFindNothing) {
    EXPECT_EQ(manager.getTableID("nothing"), 0xFFFF);
    EXPECT_EQ(manager.getTableID(nullptr), 0xFFFF);
    EXPECT_EQ(manager.getTableTexture(0), nullptr);
    EXPECT_EQ(manager.getTableTexture(0xFFFF), nullptr);
    EXPECT_EQ(manager.getTableGenerator(40).get(), nullptr);
    EXPECT_FALSE(manager.removeTable(0xFFFF, true));
    RefPtr<ITexture> out(nullptr);
    manager.getTable(out, nullptr);
    EXPECT_FALSE(out);
}

// Without float textures the samples go into 8-bit RGBA texels as 24-bit fixed-point numbers
// held to 0..1.
TEST(LookUpTableManager, ADriverWithoutFloatTexturesGetsEightBitEncodedSamples) {
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver(lut::TableDriver::kBytesOnly));
    CLookUpTableManager& manager = *driver->getLookUpTableManager();
    RefPtr<CAttenuationTableGenerator> g(new CAttenuationTableGenerator(0, 1, 0, 0));
    RefPtr<ITexture> table;
    manager.getTable(table, g.get());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->getPixelFormat(), video::EPF_R8G8B8A8);
    EXPECT_EQ(table->getSize(), 2048u);
    std::vector<float> expected(512);
    g->generate(expected.data(), 512);
    const uint8_t* texels = static_cast<const uint8_t*>(table->getClientData());
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(CLookUpTableManager::decodeSample(texels), 1.0f) << "the ramp's first sample, 1, is exact";
    for (uint32_t i = 0; i < 512; ++i) ASSERT_NEAR(CLookUpTableManager::decodeSample(texels + i * 4), expected[i], 1e-7) << i;
    struct Case {
        float value, decoded;
    } cases[] = {{-3.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {2.0f, 1.0f}};
    for (const Case& c : cases) {
        uint8_t texel[4];
        CLookUpTableManager::encodeSample(c.value, texel);
        EXPECT_NEAR(CLookUpTableManager::decodeSample(texel), c.decoded, 1e-7) << c.value;
        EXPECT_EQ(texel[3], 255);
    }
}

// A driver that takes neither format gives no table and keeps nothing; the failure is logged
// once, however often the table is asked for.
TEST(LookUpTableManager, ADriverWithoutEitherFormatGivesNoTableAndSaysSoOnce) {
    kztest::ScopedEngine engine;
    kztest::ScopedLogger logger;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver(lut::TableDriver::kNone));
    CLookUpTableManager& manager = *driver->getLookUpTableManager();
    RefPtr<ConstantGenerator> g(new ConstantGenerator("refused", 1));
    for (int i = 0; i < 5; ++i) {
        RefPtr<ITexture> out;
        manager.getTable(out, g.get());
        EXPECT_FALSE(out);
    }
    EXPECT_EQ(manager.getTableCount(), 0u);
    EXPECT_EQ(manager.getTableID("refused"), 0xFFFF);
    EXPECT_EQ(driver->texturesMade, 0);
    size_t lines = 0;
    for (const auto& line : logger->lines()) lines += line.text.find("look-up table refused") != std::string::npos;
    EXPECT_EQ(lines, 1u) << logger->lines()[0].text;
    EXPECT_TRUE(logger->contains("look-up table refused: the driver takes neither", ELL_ERROR));
}

TEST(LookUpTableManager, DestructionReleasesHeldTablesAndGenerators) {
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver());
    RefPtr<ConstantGenerator> g(new ConstantGenerator("kept", 1));
    RefPtr<ITexture> held;
    {
        CLookUpTableManager manager(driver.get());
        manager.getTable(held, g.get());
        RefPtr<ConstantGenerator> other(new ConstantGenerator("other", 2));
        RefPtr<ITexture> dropped;
        manager.getTable(dropped, other.get());
        EXPECT_EQ(held->getReferenceCount(), 2);
    }
    EXPECT_EQ(held->getReferenceCount(), 1);
    EXPECT_EQ(g->getReferenceCount(), 1);
}
