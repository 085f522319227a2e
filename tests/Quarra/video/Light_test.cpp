#include "quarra/video/CLight.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/CLookUpTableManager.h"

#include "../core/EngineTestSupport.h"
#include "LookUpTableTestKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

using namespace quarra;

namespace {

size_t matricesInUse() {
    return getRecordPoolUseCount(ERecordPool::Matrix);
}

} // namespace

TEST(Light, StartsWithTheDocumentedValuesAndItsOwnIdentityMatrix) {
    const size_t before = matricesInUse();
    RefPtr<CLight> light;
    CLight::allocate(light);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->getReferenceCount(), 1);
    EXPECT_EQ(matricesInUse(), before + 1);

    EXPECT_EQ(light->AmbientColor, colorf(0, 0, 0, 1));
    EXPECT_EQ(light->DiffuseColor, colorf(1, 1, 1, 1));
    EXPECT_EQ(light->SpecularColor, colorf(1, 1, 1, 1));
    EXPECT_EQ(light->getAttenuation(), vector3d(1, 0, 0));
    EXPECT_EQ(std::bit_cast<uint32_t>(light->Radius), 0x5E93CD3Au);
    EXPECT_EQ(light->getInnerConeAngle(), 0.0f);
    EXPECT_EQ(light->getOuterConeAngle(), 45.0f);
    EXPECT_EQ(light->getFalloff(), 2.0f);
    EXPECT_EQ(light->Type, ELT_POINT);
    EXPECT_EQ(light->getFlags(), 0x0D) << "casts shadows, both tables stale";
    EXPECT_EQ(light->getAttenuationTable(), nullptr);
    EXPECT_EQ(light->getSpotTable(), nullptr);
    // Lights of creators other than scene files start at full intensity and empty extras, so
    // premultiplied colours equal the stored ones.
    EXPECT_EQ(light->Intensity, 1.0f);
    EXPECT_EQ(light->SceneFileExtras.Word, 0);
    for (float f : light->SceneFileExtras.Floats) EXPECT_EQ(f, 0.0f);

    ASSERT_NE(light->getTransformation(), nullptr);
    EXPECT_FALSE(light->isTransformationBorrowed());
    EXPECT_TRUE(light->getTransformation()->getDefinitelyIdentityMatrix());
    EXPECT_EQ(light->getPosition(), vector3d(0, 0, 0));
    EXPECT_EQ(light->getDirection(), vector3d(0, 0, 1));

    light = nullptr;
    EXPECT_EQ(matricesInUse(), before) << "the last drop returns the pool entry";
}

TEST(Light, ABorrowedSlotPlacesTheLightAndFreesNoPoolEntry) {
    const size_t before = matricesInUse();
    matrix4 placement = matrix4::translation(vector3d(1, 2, 3));
    placement[8] = 0.5f;
    const matrix4 original = placement;
    matrix4** slot = nullptr;
    RefPtr<CLight> light;
    CLight::allocate(light, &slot);
    ASSERT_TRUE(light);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(light->isTransformationBorrowed());
    EXPECT_EQ(light->getTransformation(), nullptr);
    EXPECT_EQ(matricesInUse(), before);

    *slot = &placement;
    EXPECT_EQ(light->getPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(light->getDirection(), vector3d(0.5f, 0, 1));

    light = nullptr;
    EXPECT_EQ(matricesInUse(), before);
    // Handing the borrowed matrix to the pool would have written a free-list link into it.
    EXPECT_EQ(std::memcmp(&placement, &original, sizeof placement), 0);
}

TEST(Light, TheLenderCanTakeItsMatrixBackAndGiveTheLightACopy) {
    const size_t before = matricesInUse();
    RefPtr<CLight> light;
    CLight::allocate(light);
    ASSERT_TRUE(light);
    matrix4 placement = matrix4::translation(vector3d(4, 5, 6));
    matrix4** slot = light->borrowTransformation();
    EXPECT_EQ(matricesInUse(), before) << "the owned entry went back";
    *slot = &placement;
    EXPECT_EQ(light->getPosition(), vector3d(4, 5, 6));

    ASSERT_TRUE(light->ownTransformation());
    EXPECT_FALSE(light->isTransformationBorrowed());
    EXPECT_EQ(matricesInUse(), before + 1);
    placement.setTranslation(vector3d(0, 0, 0));
    EXPECT_EQ(light->getPosition(), vector3d(4, 5, 6)) << "the light keeps its last placement";
    light = nullptr;
    EXPECT_EQ(matricesInUse(), before);
}

TEST(Light, ACopyTakesTheValuesButNoTablesAndMarksTheSourceSpotStale) {
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver());
    RefPtr<CLight> source;
    CLight::allocate(source);
    ASSERT_TRUE(source);
    source->AmbientColor = colorf(0.1f, 0.2f, 0.3f, 0.4f);
    source->DiffuseColor = colorf(0.5f, 0.5f, 0.5f, 1);
    source->SpecularColor = colorf(0, 1, 0, 1);
    source->setAttenuation(vector3d(3, 2, 1));
    source->Radius = 40;
    source->setInnerConeAngle(10);
    source->setOuterConeAngle(20);
    source->setFalloff(7);
    source->Type = ELT_SPOT;
    source->Intensity = 3;
    source->SceneFileExtras.Word = 9;
    source->updateAttenuationTable(driver.get());
    source->updateSpotTable(driver.get());
    ASSERT_NE(source->getAttenuationTable(), nullptr);
    ASSERT_EQ(source->getFlags(), CLight::ELF_CAST_SHADOWS);

    RefPtr<CLight> copy;
    CLight::allocateCopy(copy, *source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->AmbientColor, source->AmbientColor);
    EXPECT_EQ(copy->DiffuseColor, source->DiffuseColor);
    EXPECT_EQ(copy->SpecularColor, source->SpecularColor);
    EXPECT_EQ(copy->getAttenuation(), vector3d(3, 2, 1));
    EXPECT_EQ(copy->Radius, 40.0f);
    EXPECT_EQ(copy->getInnerConeAngle(), 10.0f);
    EXPECT_EQ(copy->getOuterConeAngle(), 20.0f);
    EXPECT_EQ(copy->getFalloff(), 7.0f);
    EXPECT_EQ(copy->Type, ELT_SPOT);
    EXPECT_EQ(copy->Intensity, 1.0f) << "intensity is not copied";
    EXPECT_EQ(copy->SceneFileExtras.Word, 0) << "nor are the extras";
    EXPECT_EQ(copy->getAttenuationTable(), nullptr);
    EXPECT_EQ(copy->getSpotTable(), nullptr);
    EXPECT_EQ(copy->getFlags(), CLight::ELF_CAST_SHADOWS) << "stale bits clear";
    EXPECT_FALSE(copy->isTransformationBorrowed());
    EXPECT_NE(copy->getTransformation(), source->getTransformation());

    EXPECT_TRUE(source->isSpotTableStale()) << "the falloff was read for writing";
    EXPECT_FALSE(source->isAttenuationTableStale());

    // A copy of a light that casts no shadows casts none; a slot output makes it borrow.
    source->setCastShadows(false);
    matrix4** slot = nullptr;
    CLight::allocateCopy(copy, *source, &slot);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->castsShadows());
    EXPECT_TRUE(copy->isTransformationBorrowed());
    EXPECT_NE(slot, nullptr);
}

TEST(Light, WritersMarkTheTableTheyAffect) {
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver());
    struct Case {
        const char* what;
        void (*write)(CLight&);
        uint8_t stale;
    };
    const Case cases[] = {
        {"attenuation", [](CLight& l) { l.setAttenuation(vector3d(1, 1, 0)); }, CLight::ELF_ATTENUATION_TABLE_STALE},
        {"inner cone", [](CLight& l) { l.setInnerConeAngle(5); }, CLight::ELF_SPOT_TABLE_STALE},
        {"outer cone", [](CLight& l) { l.setOuterConeAngle(50); }, CLight::ELF_SPOT_TABLE_STALE},
        {"falloff", [](CLight& l) { l.setFalloff(3); }, CLight::ELF_SPOT_TABLE_STALE},
        {"falloff reference", [](CLight& l) { (void)l.getFalloffRef(); }, CLight::ELF_SPOT_TABLE_STALE},
        {"colours, intensity, radius, type", [](CLight& l) {
             l.DiffuseColor = colorf(0, 0, 0, 1);
             l.Intensity = 0.5f;
             l.Radius = 1;
             l.Type = ELT_SPOT;
         }, 0},
    };
    for (const Case& c : cases) {
        RefPtr<CLight> light;
        CLight::allocate(light);
        ASSERT_TRUE(light);
        light->updateAttenuationTable(driver.get());
        light->updateSpotTable(driver.get());
        ASSERT_EQ(light->getFlags(), CLight::ELF_CAST_SHADOWS);
        c.write(*light);
        EXPECT_EQ(light->getFlags(), CLight::ELF_CAST_SHADOWS | c.stale) << c.what;
    }
}

TEST(Light, AttributesGoOutInOrderAndComeBackLeavingTheStaleBits) {
    kztest::ScopedEngine engine;
    RefPtr<CLight> light;
    CLight::allocate(light);
    ASSERT_TRUE(light);
    light->Type = ELT_DIRECTIONAL;
    light->AmbientColor = colorf(0.25f, 0.5f, 0.75f, 1);
    light->DiffuseColor = colorf(1, 0, 0, 1);
    light->SpecularColor = colorf(0, 0, 1, 0.5f);
    light->setAttenuation(vector3d(1, 0.5f, 0.25f));
    light->Radius = 100;
    light->setInnerConeAngle(12);
    light->setOuterConeAngle(30);
    light->setFalloff(4);
    light->setCastShadows(false);
    light->updateSpotTable(nullptr);
    ASSERT_FALSE(light->isSpotTableStale());

    RefPtr<CAttributes> attributes(new CAttributes());
    light->serializeAttributes(attributes.get());
    std::vector<std::string> names;
    for (int32_t i = 0; i < attributes->getAttributeCount(); ++i) names.push_back(attributes->getAttributeName(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Type", "AmbientColor", "DiffuseColor", "SpecularColor",
                                               "Attenuation", "Radius", "InnerConeAngle", "OuterConeAngle",
                                               "Falloff", "CastShadows"}));
    EXPECT_STREQ(attributes->getEnumLiteral("Type"), "Directional");
    EXPECT_EQ(attributes->getAttributeType("AmbientColor"), attributes->getAttributeType("SpecularColor"));
    EXPECT_EQ(attributes->getVector3d("Attenuation"), vector3d(1, 0.5f, 0.25f));
    EXPECT_EQ(attributes->getFloat("Falloff"), 4.0f);
    EXPECT_FALSE(attributes->getBool("CastShadows"));
    EXPECT_TRUE(light->isSpotTableStale()) << "writing reads the falloff for writing";

    // Read back into a fresh light whose stale bits differ from the writer's.
    RefPtr<CLight> back;
    CLight::allocate(back);
    ASSERT_TRUE(back);
    back->updateSpotTable(nullptr);
    const uint8_t staleBefore = back->getFlags() & (CLight::ELF_ATTENUATION_TABLE_STALE | CLight::ELF_SPOT_TABLE_STALE);
    back->Intensity = 2;
    back->deserializeAttributes(attributes.get());
    EXPECT_EQ(back->Type, ELT_DIRECTIONAL);
    EXPECT_EQ(back->AmbientColor, light->AmbientColor);
    EXPECT_EQ(back->DiffuseColor, light->DiffuseColor);
    EXPECT_EQ(back->SpecularColor, light->SpecularColor);
    EXPECT_EQ(back->getAttenuation(), light->getAttenuation());
    EXPECT_EQ(back->Radius, 100.0f);
    EXPECT_EQ(back->getInnerConeAngle(), 12.0f);
    EXPECT_EQ(back->getOuterConeAngle(), 30.0f);
    EXPECT_EQ(back->getFalloff(), 4.0f);
    EXPECT_FALSE(back->castsShadows());
    EXPECT_EQ(back->getFlags() & (CLight::ELF_ATTENUATION_TABLE_STALE | CLight::ELF_SPOT_TABLE_STALE), staleBefore);
    EXPECT_EQ(back->Intensity, 2.0f) << "intensity is not part of the attributes";

    // A type that is not one of the four names leaves the type alone.
    attributes->setEnum("Type", "Laser", nullptr);
    back->deserializeAttributes(attributes.get());
    EXPECT_EQ(back->Type, ELT_DIRECTIONAL);
}

TEST(Light, LightsOfEqualCoefficientsShareOneAttenuationTable) {
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver());
    CLookUpTableManager* manager = driver->getLookUpTableManager();
    RefPtr<CLight> a, b;
    CLight::allocate(a);
    CLight::allocate(b);
    ASSERT_TRUE(a && b);
    b->setAttenuation(vector3d(1.75f, 0.5f, 0));  // same integer parts as (1, 0, 0)

    a->updateAttenuationTable(driver.get());
    b->updateAttenuationTable(driver.get());
    ASSERT_NE(a->getAttenuationTable(), nullptr);
    EXPECT_EQ(a->getAttenuationTable(), b->getAttenuationTable());
    EXPECT_FALSE(a->isAttenuationTableStale());
    EXPECT_TRUE(a->isSpotTableStale()) << "only the attenuation bit is cleared";
    EXPECT_EQ(manager->getTableCount(), 1u);
    EXPECT_EQ(driver->texturesMade, 1);
    ITexture* shared = a->getAttenuationTable();
    EXPECT_EQ(shared->getReferenceCount(), 3) << "the manager and both lights";

    // One light rebuilding with other coefficients leaves the shared table in place.
    a->setAttenuation(vector3d(2, 0, 0));
    a->updateAttenuationTable(driver.get());
    EXPECT_NE(a->getAttenuationTable(), shared);
    EXPECT_EQ(b->getAttenuationTable(), shared);
    EXPECT_EQ(manager->getTableCount(), 2u);
    EXPECT_EQ(manager->removeTables(false), 0u) << "both tables are held by a light";

    // Rebuilding with unchanged coefficients keeps the same texture.
    b->setAttenuation(b->getAttenuation());
    b->updateAttenuationTable(driver.get());
    EXPECT_EQ(b->getAttenuationTable(), shared);
    EXPECT_EQ(driver->texturesMade, 2);

    // After both lights are gone, pruning empties the manager and ids start over.
    a = nullptr;
    b = nullptr;
    EXPECT_EQ(manager->removeTables(false), 2u);
    EXPECT_EQ(manager->getTableCount(), 0u);
    RefPtr<CLight> c;
    CLight::allocate(c);
    ASSERT_TRUE(c);
    c->updateAttenuationTable(driver.get());
    EXPECT_EQ(manager->getTableID("Att00000001000000000000000000"), 0);
}

TEST(Light, ARebuildDropsAnOldTableThatOnlyTheLightStillHeld) {
    kztest::ScopedEngine engine;
    RefPtr<lut::TableDriver> driver(new lut::TableDriver());
    CLookUpTableManager* manager = driver->getLookUpTableManager();
    RefPtr<CLight> light;
    CLight::allocate(light);
    ASSERT_TRUE(light);
    light->updateAttenuationTable(driver.get());
    RefPtr<ITexture> old(light->getAttenuationTable());
    ASSERT_TRUE(old);
    EXPECT_TRUE(manager->removeTable(manager->getTableID("Att00000001000000000000000000"), true));
    old = nullptr;
    ASSERT_EQ(light->getAttenuationTable()->getReferenceCount(), 1);

    // The rebuild lets go of the orphan before asking the manager, which makes it again.
    light->setAttenuation(vector3d(1, 0, 0));
    light->updateAttenuationTable(driver.get());
    ASSERT_NE(light->getAttenuationTable(), nullptr);
    EXPECT_EQ(light->getAttenuationTable()->getReferenceCount(), 2);
    EXPECT_EQ(manager->getTableCount(), 1u);
    EXPECT_EQ(driver->texturesMade, 2);
}

TEST(Light, WithoutATableTheAttenuationStaysStaleAndTheSpotTableIsNeverBuilt) {
    kztest::ScopedEngine engine;
    RefPtr<CLight> light;
    CLight::allocate(light);
    ASSERT_TRUE(light);
    // A driver that takes no table format gives no table: the bit stays for a retry.
    RefPtr<lut::TableDriver> plain(new lut::TableDriver(lut::TableDriver::kNone));
    light->updateAttenuationTable(plain.get());
    EXPECT_EQ(light->getAttenuationTable(), nullptr);
    EXPECT_TRUE(light->isAttenuationTableStale());

    light->updateSpotTable(plain.get());
    EXPECT_EQ(light->getSpotTable(), nullptr);
    EXPECT_FALSE(light->isSpotTableStale());
}
