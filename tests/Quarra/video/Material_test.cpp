// Material instances: what the setters store and mark, the converting setters, handles and
// their references, copies, the release protocol with the root scene node's list, the
// technique actually drawn and the attribute dump.
#include "quarra/video/CMaterial.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CMaterialRendererManager.h"

#include "MaterialTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace quarra;
using namespace materialtest;

namespace {

class Material : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        ASSERT_TRUE(t.r);
    }
    AllTypes t{driver.get()};
};

// Counts its releases, as a driver's object would go.
struct CountingAttachment : IMaterialDriverAttachment {
    void release() override { ++releases; }
    int releases = 0;
};

} // namespace

// --- setters and masks -------------------------------------------------------------------------

TEST_F(Material, ANewMaterialCopiesTheDefaultsWithEveryTechniqueMarked) {
    ASSERT_TRUE(t.r->setParameterTexture(t.flat, 1, flat.get()));
    ASSERT_TRUE(t.r->setParameterMatrix(t.matrix, 0, moved(3)));
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(t.r->setParameterCvtColor(t.cf, 0, white));
    const size_t matrices = matricesInUse();

    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get(), "first");
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->getName(), "first");
    EXPECT_EQ(m->getRenderer(), t.r.get());
    EXPECT_EQ(m->getBaseTechnique(), 0);
    EXPECT_EQ(m->getTechniqueSelector(), 0);
    EXPECT_EQ(m->getCommitMask(), 0x3FFFFFFFu);
    EXPECT_EQ(m->getKeyMask(), 0x3FFFFFFFu);
    EXPECT_EQ(m->getReferenceCount(), 1);
    EXPECT_EQ(m->getParameterTexture(t.flat, 1).get(), flat.get());
    EXPECT_EQ(flat->getReferenceCount(), 3) << "the test, the defaults and the material";
    EXPECT_EQ(matricesInUse(), matrices + 1) << "a pool entry of its own";
    matrix4 read;
    ASSERT_TRUE(m->getParameterMatrix(t.matrix, 0, read));
    EXPECT_TRUE(read.equals(moved(3)));
    ASSERT_TRUE(m->setParameterMatrix(t.matrix, 0, moved(5)));
    ASSERT_TRUE(t.r->getParameterMatrix(t.matrix, 0, read));
    EXPECT_TRUE(read.equals(moved(3))) << "the defaults keep their entry";

    EXPECT_FALSE(CMaterial::allocate(nullptr)) << "no renderer, no material";
    RefPtr<CMaterial> unnamed = CMaterial::allocate(t.r.get(), "");
    EXPECT_STREQ(unnamed->getName(), "");
    EXPECT_FALSE(unnamed->getNameHandle());

    m = nullptr;
    unnamed = nullptr;
    EXPECT_EQ(flat->getReferenceCount(), 2);
    EXPECT_EQ(matricesInUse(), matrices);
    EXPECT_EQ(t.r->getReferenceCount(), 1);
}

TEST_F(Material, SettersMarkBothMasksOnlyWhenTheValueChanges) {
    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get());
    ASSERT_TRUE(m->setParameterTexture(t.flat, 0, flat.get()));
    ASSERT_TRUE(m->setParameterLight(t.light, 0, light.get()));
    ASSERT_TRUE(m->setParameterFloat(t.f, 1, 0.5f));
    ASSERT_TRUE(m->setParameterColorf(t.cf, 0, colorf(0.25f, 0.5f, 0.75f, 1)));

    struct Case {
        const char* what;
        std::function<bool(CMaterial&)> set;
        bool accepted, marks;
    };
    const Case cases[] = {
        {"a float set to its own value", [&](CMaterial& x) { return x.setParameterFloat(t.f, 1, 0.5f); }, true, false},
        {"a float set to another", [&](CMaterial& x) { return x.setParameterFloat(t.f, 1, 0.75f); }, true, true},
        {"-0 equals 0 as a float", [&](CMaterial& x) { return x.setParameterFloat(t.f, 0, -0.0f); }, true, false},
        {"colorf within 1e-6",
         [&](CMaterial& x) { return x.setParameterColorf(t.cf, 0, colorf(0.2500005f, 0.5f, 0.75f, 1)); }, true,
         false},
        {"colorf beyond 1e-6",
         [&](CMaterial& x) { return x.setParameterColorf(t.cf, 0, colorf(0.25f, 0.5f, 0.75f, 0.99f)); }, true, true},
        {"int2 unchanged", [&](CMaterial& x) { return x.setParameterInt2(t.i2, 0, vector2di(0, 0)); }, true, false},
        {"one int2 component", [&](CMaterial& x) { return x.setParameterInt2(t.i2, 0, vector2di(0, 1)); }, true,
         true},
        {"int unchanged", [&](CMaterial& x) { return x.setParameterInt(t.i, 0, 0); }, true, false},
        {"int4 last component", [&](CMaterial& x) { return x.setParameterInt4(t.i4, 0, vector4di(0, 0, 0, 9)); },
         true, true},
        {"float3 unchanged", [&](CMaterial& x) { return x.setParameterFloat3(t.f3, 0, vector3d(0, 0, 0)); }, true,
         false},
        {"color unchanged", [&](CMaterial& x) { return x.setParameterColor(t.col, 0, color(0, 0, 0, 0)); }, true,
         false},
        {"color", [&](CMaterial& x) { return x.setParameterColor(t.col, 0, color(0, 0, 0, 1)); }, true, true},
        {"an identity matrix over the identity",
         [&](CMaterial& x) { return x.setParameterMatrix(t.matrix, 1, IdentityMatrix); }, true, true},
        {"the same texture", [&](CMaterial& x) { return x.setParameterTexture(t.flat, 0, flat.get()); }, true,
         false},
        {"another texture", [&](CMaterial& x) { return x.setParameterTexture(t.flat, 0, otherFlat.get()); }, true,
         true},
        {"the same light", [&](CMaterial& x) { return x.setParameterLight(t.light, 0, light.get()); }, true, false},
        {"no light", [&](CMaterial& x) { return x.setParameterLight(t.light, 0, nullptr); }, true, true},
        {"a wrong value type", [&](CMaterial& x) { return x.setParameterFloat(t.i, 0, 1.0f); }, false, false},
        {"int into float", [&](CMaterial& x) { return x.setParameterInt(t.f, 0, 1); }, false, false},
        {"an element past the array", [&](CMaterial& x) { return x.setParameterFloat(t.f, 2, 1.0f); }, false,
         false},
        {"a parameter past the list", [&](CMaterial& x) { return x.setParameterFloat(99, 0, 1.0f); }, false, false},
        {"a texture into a light", [&](CMaterial& x) { return x.setParameterTexture(t.light, 0, nullptr); }, false,
         false},
        {"a matrix into a float", [&](CMaterial& x) { return x.setParameterMatrix(t.f, 0, moved(1)); }, false,
         false},
        {"the technique field", [&](CMaterial& x) { return x.setTechnique(1), true; }, true, false},
        {"the selector", [&](CMaterial& x) { return x.setTechniqueSelector(2), true; }, true, false},
    };
    for (const Case& c : cases) {
        m->setCommitMask(0);
        m->setKeyMask(0);
        EXPECT_EQ(c.set(*m), c.accepted) << c.what;
        const uint32_t expected = c.marks ? 0x3FFFFFFFu : 0u;
        EXPECT_EQ(m->getCommitMask(), expected) << c.what;
        EXPECT_EQ(m->getKeyMask(), expected) << c.what;
    }

    // What the refused cases left and the tolerant colour stored.
    float f = 0;
    ASSERT_TRUE(m->getParameterFloat(t.f, 0, f));
    EXPECT_EQ(f, 0.0f);
    int32_t i = 7;
    ASSERT_TRUE(m->getParameterInt(t.i, 0, i));
    EXPECT_EQ(i, 0);
    colorf cf;
    ASSERT_TRUE(m->getParameterColorf(t.cf, 0, cf));
    EXPECT_EQ(cf, colorf(0.25f, 0.5f, 0.75f, 0.99f));
    EXPECT_EQ(light->getReferenceCount(), 1);
}

TEST_F(Material, ConvertingSettersConvertLikeTracksNeedAndMarkTheStoredValue) {
    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get());
    auto marked = [&] {
        const bool was = m->getCommitMask() == 0x3FFFFFFFu && m->getKeyMask() == 0x3FFFFFFFu;
        m->setCommitMask(0);
        m->setKeyMask(0);
        return was;
    };
    marked();

    // Floats into ints truncate toward zero.
    EXPECT_TRUE(m->setParameterCvtFloat(t.i, 0, 2.9f));
    int32_t i = 0;
    m->getParameterInt(t.i, 0, i);
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(marked());
    EXPECT_TRUE(m->setParameterCvtFloat(t.i, 0, 2.2f));
    EXPECT_FALSE(marked()) << "the stored int is still 2";
    EXPECT_TRUE(m->setParameterCvtFloat(t.i, 0, -2.9f));
    m->getParameterInt(t.i, 0, i);
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(m->setParameterCvtFloat(t.f, 1, 2.9f));
    float f = 0;
    m->getParameterFloat(t.f, 1, f);
    EXPECT_EQ(f, 2.9f);
    EXPECT_FALSE(m->setParameterCvtFloat(t.f4, 0, 1)) << "float4 does not take a float";
    EXPECT_FALSE(m->setParameterCvtFloat(t.f, 2, 1)) << "past the array";

    // Colour bytes: as bytes / 255 into colorf and float4, as they are into color.
    marked();
    EXPECT_TRUE(m->setParameterCvtColor(t.cf, 0, color(255, 0, 0, 128)));
    colorf cf;
    m->getParameterColorf(t.cf, 0, cf);
    EXPECT_EQ(cf.R, 1.0f);
    EXPECT_EQ(cf.G, 0.0f);
    EXPECT_EQ(cf.B, 0.0f);
    EXPECT_FLOAT_EQ(cf.A, 0.5019608f);
    EXPECT_EQ(cf.A, 128 * 0.003921569f) << "byte times 1/255 in single precision";
    EXPECT_TRUE(marked());
    EXPECT_TRUE(m->setParameterCvtColor(t.cf, 0, color(255, 0, 0, 128)));
    EXPECT_FALSE(marked());
    EXPECT_TRUE(m->setParameterCvtColor(t.col, 0, color(255, 0, 0, 128)));
    color c;
    m->getParameterColor(t.col, 0, c);
    EXPECT_EQ(c, color(255, 0, 0, 128));
    EXPECT_TRUE(marked());
    EXPECT_TRUE(m->setParameterCvtColor(t.f4, 0, color(0, 51, 255, 255)));
    vector4d f4;
    m->getParameterFloat4(t.f4, 0, f4);
    EXPECT_EQ(f4, vector4d(0, 51 * 0.003921569f, 1, 1));
    EXPECT_FALSE(m->setParameterCvtColor(t.f3, 0, color())) << "float3 takes no colour";

    // Four floats: packed into color, copied into colorf and float4.
    marked();
    EXPECT_TRUE(m->setParameterCvtFloat4(t.col, 0, vector4d(1, 0.5f, 0, 1)));
    m->getParameterColor(t.col, 0, c);
    EXPECT_EQ(c, color(255, 127, 0, 255));
    EXPECT_TRUE(marked());
    EXPECT_TRUE(m->setParameterCvtFloat4(t.col, 0, vector4d(1, 0.499f, 0, 1)));
    EXPECT_FALSE(marked()) << "the packed value is the same";
    EXPECT_TRUE(m->setParameterCvtColorf(t.cf, 0, colorf(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_TRUE(marked());
    EXPECT_TRUE(m->setParameterCvtColorf(t.cf, 0, colorf(0.1000004f, 0.2f, 0.3f, 0.4f)));
    EXPECT_FALSE(marked()) << "within 1e-6";
    EXPECT_TRUE(m->setParameterCvtFloat4(t.f4, 0, vector4d(0, 0.2f, 1, 1)));
    EXPECT_TRUE(marked());

    // Vectors go only into their own type.
    EXPECT_TRUE(m->setParameterCvtVector2(t.f2, 0, vector2d(1, 2)));
    EXPECT_TRUE(m->setParameterCvtVector3(t.f3, 0, vector3d(1, 2, 3)));
    EXPECT_TRUE(marked());
    EXPECT_FALSE(m->setParameterCvtVector3(t.f4, 0, vector3d(1, 2, 3)));
    EXPECT_FALSE(m->setParameterCvtVector2(t.f3, 0, vector2d(1, 2)));
    EXPECT_FALSE(m->setParameterCvtFloat4(t.f3, 0, vector4d()));
    EXPECT_FALSE(marked());

    // Textures as setParameterTexture.
    EXPECT_TRUE(m->setParameterCvtTexture(t.cube, 0, cube.get()));
    EXPECT_FALSE(m->setParameterCvtTexture(t.cube, 0, flat.get()));
    EXPECT_TRUE(marked());

    // The colour getter packs the float types.
    m->setParameterColorf(t.cf, 0, colorf(1, 0, 1, 0));
    ASSERT_TRUE(m->getParameterCvtColor(t.cf, 0, c));
    EXPECT_EQ(c, color(255, 0, 255, 0));
    ASSERT_TRUE(m->getParameterCvtColor(t.f4, 0, c));
    EXPECT_EQ(c, color(0, 51, 255, 255));
    EXPECT_FALSE(m->getParameterCvtColor(t.f3, 0, c));
}

TEST_F(Material, ArraysFollowTheRendererRulesAndMarkOnceTheTypesAreAccepted) {
    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get());
    m->setCommitMask(0);
    m->setKeyMask(0);

    // Int into float converts element by element; stride 0 then writes nothing but marks.
    const int32_t ints[2] = {3, -4};
    EXPECT_TRUE(m->setParameterArray(t.f, ESPVT_INT, ints, 0));
    EXPECT_EQ(m->getCommitMask(), 0x3FFFFFFFu);
    EXPECT_EQ(m->getKeyMask(), 0x3FFFFFFFu);
    float f = 1;
    m->getParameterFloat(t.f, 1, f);
    EXPECT_EQ(f, 0.0f) << "nothing written";
    EXPECT_TRUE(m->setParameterArray(t.f, ESPVT_INT, ints, 4));
    m->getParameterFloat(t.f, 1, f);
    EXPECT_EQ(f, -4.0f);

    // Refused sources change nothing, not even the masks.
    m->setCommitMask(0);
    m->setKeyMask(0);
    const uint8_t bytes[8] = {};
    EXPECT_FALSE(m->setParameterArray(t.f, ESPVT_UBYTE, bytes, 1));
    EXPECT_FALSE(m->setParameterArray(t.f, ESPVT_FLOAT4, bytes, 0));
    EXPECT_FALSE(m->setParameterArray(t.f, ESPVT_INT, nullptr, 4));
    EXPECT_FALSE(m->setParameterArray(99, ESPVT_INT, ints, 4));
    EXPECT_EQ(m->getCommitMask(), 0u);

    // Texture sources: counted, a wrong kind skipped, stride 0 writes nothing.
    ITexture* textures[2] = {cube.get(), otherFlat.get()};
    EXPECT_TRUE(m->setParameterArray(t.flat, ESPVT_SAMPLER2D, textures, sizeof(ITexture*)));
    EXPECT_EQ(m->getParameterTexture(t.flat, 0).get(), nullptr) << "a cube does not fit a 2D sampler";
    EXPECT_EQ(m->getParameterTexture(t.flat, 1).get(), otherFlat.get());
    EXPECT_EQ(otherFlat->getReferenceCount(), 2);

    // Matrix sources: 65-byte elements 68 apart by default.
    uint8_t matrices[2 * 68] = {};
    const matrix4 a = moved(2);
    std::memcpy(matrices, a.pointer(), 64);
    std::memcpy(matrices + 68, IdentityMatrix.pointer(), 64);
    matrices[68 + 64] = 1;
    const size_t before = matricesInUse();
    EXPECT_TRUE(m->setParameterArray(t.matrix, ESPVT_FLOAT4X4, matrices, 0));
    EXPECT_EQ(matricesInUse(), before + 1) << "the flagged identity takes no entry";
    matrix4 read;
    m->getParameterMatrix(t.matrix, 0, read);
    EXPECT_TRUE(read.equals(a));
    m = nullptr;
    EXPECT_EQ(otherFlat->getReferenceCount(), 1);
    EXPECT_EQ(matricesInUse(), before) << "returned with the material";
}

TEST_F(Material, HandlesCheckTheirKindAndCountTheirReferences) {
    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get());
    EXPECT_FALSE(m->setParameterTexture(t.flat, 0, cube.get())) << "a cube in a 2D sampler";
    EXPECT_FALSE(m->setParameterTexture(t.cube, 0, flat.get()));
    EXPECT_FALSE(m->setParameterTexture(t.flat, 2, flat.get()));
    EXPECT_TRUE(m->setParameterTexture(t.cube, 0, cube.get()));
    EXPECT_TRUE(m->setParameterTexture(t.cube, 0, nullptr)) << "null fits any sampler";
    EXPECT_TRUE(m->setParameterTexture(t.flat, 1, nullptr));
    EXPECT_EQ(cube->getReferenceCount(), 1);

    // The getter's output takes its reference and lets the previous one go.
    ASSERT_TRUE(m->setParameterTexture(t.flat, 0, flat.get()));
    RefPtr<ITexture> out = otherFlat;
    EXPECT_EQ(otherFlat->getReferenceCount(), 2);
    EXPECT_TRUE(m->getParameterTexture(t.flat, 0, out));
    EXPECT_EQ(out.get(), flat.get());
    EXPECT_EQ(otherFlat->getReferenceCount(), 1);
    EXPECT_EQ(flat->getReferenceCount(), 3);
    EXPECT_TRUE(m->getParameterTexture(t.flat, 1, out));
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_FALSE(m->getParameterTexture(t.light, 0, out));
    EXPECT_FALSE(m->getParameterTexture(t.flat, 2, out));

    ASSERT_TRUE(m->setParameterLight(t.light, 0, light.get()));
    RefPtr<CLight> lightOut;
    EXPECT_TRUE(m->getParameterLight(t.light, 0, lightOut));
    EXPECT_EQ(lightOut.get(), light.get());
    EXPECT_EQ(light->getReferenceCount(), 3);
    EXPECT_FALSE(m->getParameterLight(t.flat, 0, lightOut));

    // A null matrix element reads as the flagged identity; a stored one with its flag clear.
    matrix4 read = moved(9);
    ASSERT_TRUE(m->getParameterMatrix(t.matrix, 1, read));
    EXPECT_TRUE(read.getDefinitelyIdentityMatrix());
    EXPECT_TRUE(read.equals(IdentityMatrix));
    const size_t before = matricesInUse();
    ASSERT_TRUE(m->setParameterMatrix(t.matrix, 1, moved(4)));
    EXPECT_EQ(matricesInUse(), before + 1);
    ASSERT_TRUE(m->getParameterMatrix(t.matrix, 1, read));
    EXPECT_FALSE(read.getDefinitelyIdentityMatrix());
    EXPECT_TRUE(read.equals(moved(4)));
    ASSERT_TRUE(m->setParameterMatrix(t.matrix, 1, IdentityMatrix));
    EXPECT_EQ(matricesInUse(), before) << "the identity gives its entry back";
    EXPECT_FALSE(m->getParameterMatrix(t.f, 0, read));

    // Plain getters want the exact value type.
    vector4d v;
    EXPECT_FALSE(m->getParameterFloat4(t.cf, 0, v));
    color c;
    EXPECT_FALSE(m->getParameterColor(t.cf, 0, c));
    out = nullptr;
    lightOut = nullptr;
    m = nullptr;
    EXPECT_EQ(flat->getReferenceCount(), 1);
    EXPECT_EQ(light->getReferenceCount(), 1);
}

// --- copies ------------------------------------------------------------------------------------

TEST_F(Material, CopiesOwnTheirValuesAndResetGoesBackToTheDefaults) {
    const vector4d tint(1, 2, 3, 4);
    ASSERT_TRUE(t.r->setParameterArray(t.f4, ESPVT_FLOAT4, &tint, 0));
    ASSERT_TRUE(t.r->setParameterTexture(t.flat, 0, flat.get()));
    const size_t matrices = matricesInUse();

    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get(), "source");
    ASSERT_TRUE(m->setParameterTexture(t.flat, 0, otherFlat.get()));
    ASSERT_TRUE(m->setParameterLight(t.light, 0, light.get()));
    ASSERT_TRUE(m->setParameterMatrix(t.matrix, 1, moved(7)));
    ASSERT_TRUE(m->setParameterInt3(t.i3, 0, vector3di(1, 2, 3)));
    m->setTechnique(1);
    m->setTechniqueSelector(3);
    m->setCommitMask(0x5);
    m->setKeyMask(0x6);
    m->setAlphaCompanion(true);
    EXPECT_EQ(matricesInUse(), matrices + 1);

    // The general form: values from a block, masks and technique as given.
    RefPtr<CMaterial> general = CMaterial::allocate(t.r.get(), "general", 1, 0x3, 0xFFFFFFFF, 2, m->getValues());
    ASSERT_TRUE(general);
    EXPECT_EQ(general->getBaseTechnique(), 1);
    EXPECT_EQ(general->getCommitMask(), 0x3u);
    EXPECT_EQ(general->getKeyMask(), 0x3FFFFFFFu) << "30 bits";
    EXPECT_EQ(general->getTechniqueSelector(), 2);
    EXPECT_EQ(general->getParameterTexture(t.flat, 0).get(), otherFlat.get());
    EXPECT_EQ(matricesInUse(), matrices + 2) << "its own matrix entry";
    EXPECT_EQ(light->getReferenceCount(), 3);

    // The scratch copy: everything but the root and the attachment, the name unless given.
    CMaterial* copy = m->cloneToScratch();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isScratchCopy());
    EXPECT_FALSE(m->isScratchCopy());
    EXPECT_STREQ(copy->getName(), "source");
    EXPECT_EQ(copy->getReferenceCount(), 1);
    EXPECT_EQ(copy->getBaseTechnique(), 1);
    EXPECT_EQ(copy->getTechniqueSelector(), 3);
    EXPECT_EQ(copy->getCommitMask(), 0x5u);
    EXPECT_EQ(copy->getKeyMask(), 0x6u);
    EXPECT_TRUE(copy->hasAlphaCompanion());
    vector3di i3;
    copy->getParameterInt3(t.i3, 0, i3);
    EXPECT_EQ(i3, vector3di(1, 2, 3));
    EXPECT_EQ(otherFlat->getReferenceCount(), 4);
    EXPECT_EQ(matricesInUse(), matrices + 3);
    ASSERT_TRUE(m->setParameterMatrix(t.matrix, 1, moved(8)));
    matrix4 read;
    copy->getParameterMatrix(t.matrix, 1, read);
    EXPECT_TRUE(read.equals(moved(7))) << "entries are not shared";
    EXPECT_EQ(t.r->getReferenceCount(), 4);
    CMaterial* renamed = m->cloneToScratch("renamed");
    EXPECT_STREQ(renamed->getName(), "renamed");
    CMaterial::destroyScratchCopy(renamed);
    CMaterial::destroyScratchCopy(copy);
    EXPECT_FALSE(getProcessBufferHeap()->hasAllocatedBuffers()) << "both went back to the scratch heap";
    EXPECT_EQ(otherFlat->getReferenceCount(), 3);
    EXPECT_EQ(matricesInUse(), matrices + 2);
    CMaterial::destroyScratchCopy(m.get());
    EXPECT_EQ(m->getReferenceCount(), 1) << "only scratch copies are destroyed that way";

    // Reset: technique, selector, masks and the renderer's defaults with their references.
    m->resetToDefaults();
    EXPECT_EQ(m->getBaseTechnique(), 0);
    EXPECT_EQ(m->getTechniqueSelector(), 0);
    EXPECT_EQ(m->getCommitMask(), 0x3FFFFFFFu);
    EXPECT_EQ(m->getKeyMask(), 0x3FFFFFFFu);
    EXPECT_EQ(m->getParameterTexture(t.flat, 0).get(), flat.get());
    vector4d f4;
    m->getParameterFloat4(t.f4, 0, f4);
    EXPECT_EQ(f4, tint);
    m->getParameterInt3(t.i3, 0, i3);
    EXPECT_EQ(i3, vector3di(0, 0, 0));
    EXPECT_EQ(light->getReferenceCount(), 2) << "only the general copy keeps it";
    EXPECT_EQ(matricesInUse(), matrices + 1);

    general = nullptr;
    m = nullptr;
    EXPECT_EQ(light->getReferenceCount(), 1);
    EXPECT_EQ(otherFlat->getReferenceCount(), 1);
    EXPECT_EQ(flat->getReferenceCount(), 2);
    EXPECT_EQ(matricesInUse(), matrices);
    EXPECT_EQ(t.r->getReferenceCount(), 1);
}

// --- release -----------------------------------------------------------------------------------

TEST_F(Material, AMaterialHeldByItsRootAndOneHolderGoesWithThatHolder) {
    RefPtr<CRootSceneNode> root(new CRootSceneNode());
    CountingAttachment attachment, replaced;
    RefPtr<CMaterial> held = CMaterial::allocate(t.r.get(), "listed");
    ASSERT_TRUE(held->setParameterTexture(t.flat, 0, otherFlat.get()));
    held->setDriverAttachment(&replaced);
    held->setDriverAttachment(&attachment);
    EXPECT_EQ(replaced.releases, 1) << "the previous attachment goes";
    root->addMaterial(held.get());
    root->addMaterial(held.get());
    EXPECT_EQ(root->getMaterialCount(), 1u);
    EXPECT_EQ(held->getRootSceneNode(), root.get());
    EXPECT_EQ(held->getReferenceCount(), 2);
    EXPECT_EQ(root->findMaterial("listed").get(), held.get());

    // A third holder's release leaves it listed.
    RefPtr<CMaterial> third = held;
    third = nullptr;
    EXPECT_EQ(root->getMaterialCount(), 1u);
    EXPECT_EQ(attachment.releases, 0);

    // The driver forgets the material it committed when the material goes.
    RefPtr<CMaterialRenderer> bare;
    {
        RendererBuilder b;
        b.beginTechnique("t");
        b.addPass(nullptr);
        bare = b.build(driver.get(), "bare");
    }
    RefPtr<CMaterial> drawn = CMaterial::allocate(bare.get());
    driver->setMaterial(drawn.get(), 0, nullptr);
    driver->setMaterial(nullptr, 255, nullptr);
    EXPECT_EQ(driver->getCommittedMaterial(), drawn.get());
    root->addMaterial(drawn.get());
    drawn = nullptr;
    EXPECT_EQ(driver->getCommittedMaterial(), nullptr) << "destruction told the driver";
    EXPECT_EQ(root->getMaterialCount(), 1u);

    held = nullptr;
    EXPECT_EQ(root->getMaterialCount(), 0u) << "the list let it go";
    EXPECT_EQ(attachment.releases, 1);
    EXPECT_EQ(otherFlat->getReferenceCount(), 1);
    EXPECT_EQ(t.r->getReferenceCount(), 1);
    EXPECT_EQ(bare->getReferenceCount(), 1);

    // A root that goes first clears the link of what it still lists.
    RefPtr<CMaterial> survivor = CMaterial::allocate(t.r.get());
    root->addMaterial(survivor.get());
    root = nullptr;
    EXPECT_EQ(survivor->getRootSceneNode(), nullptr);
    EXPECT_EQ(survivor->getReferenceCount(), 1);
    RefPtr<CMaterial> another = survivor;
    another = nullptr;
    EXPECT_EQ(survivor->getReferenceCount(), 1) << "no root to ask any more";
}

// --- technique ---------------------------------------------------------------------------------

TEST_F(Material, TheTechniqueDrawnComesThroughTheDriversOffsetsAndTheRegistryMap) {
    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get());
    m->setTechnique(1);
    EXPECT_EQ(m->getTechnique(), 1) << "no maps anywhere: the field";

    CMaterialRendererManager* manager = driver->getMaterialRendererManager();
    const uint16_t id = manager->addRenderer(t.r.get());
    ASSERT_NE(id, 0xFFFF);
    t.r->setID(id);
    static const uint8_t map[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    manager->setTechniqueMap(id, map);
    EXPECT_EQ(m->getTechnique(), 1) << "a registry map but no driver offsets";

    const uint32_t offsets[2] = {0, 4};
    driver->setTechniqueMapOffsets(offsets, 2);
    EXPECT_EQ(driver->getTechniqueMapOffsetCount(), 2u);
    EXPECT_EQ(m->getTechnique(), 6) << "map[1 + offsets[0]]";
    m->setTechniqueSelector(1);
    EXPECT_EQ(m->getTechnique(), 2) << "map[1 + offsets[1]]";
    EXPECT_EQ(m->getBaseTechnique(), 1);
    m->setTechniqueSelector(2);
    EXPECT_EQ(m->getTechnique(), 1) << "a selector past the offsets: the field";

    m->setTechniqueSelector(0);
    manager->setTechniqueMap(id, nullptr);
    EXPECT_EQ(m->getTechnique(), 1) << "offsets but no registry map";
    manager->setTechniqueMap(id, map);
    RefPtr<CMaterialRenderer> unregistered = AllTypes(driver.get()).r;
    RefPtr<CMaterial> other = CMaterial::allocate(unregistered.get());
    other->setTechnique(1);
    EXPECT_EQ(other->getTechnique(), 1) << "a renderer without a registry entry";

    driver->setTechniqueMapOffsets(nullptr, 0);
    EXPECT_EQ(m->getTechnique(), 1);
    EXPECT_EQ(detail::g_techniqueMapDriverCount, 0u);
}

// --- dump --------------------------------------------------------------------------------------

TEST_F(Material, TheDumpNamesTheRendererTechniqueAndTheMaterialsOwnValues) {
    RefPtr<CMaterial> m = CMaterial::allocate(t.r.get(), "dumped");
    ASSERT_TRUE(m->setParameterFloat4(t.f4, 0, vector4d(1, 2, 3, 4)));
    ASSERT_TRUE(m->setParameterInt2(t.i2, 0, vector2di(5, 6)));
    m->setTechnique(1);

    RefPtr<CAttributes> a(new CAttributes());
    m->serializeAttributes(a.get());
    EXPECT_EQ(a->getString("Name"), "dumped");
    EXPECT_EQ(a->getString("Material Renderer"), "all types");
    EXPECT_TRUE(a->existsAttribute("BDAE File"));
    EXPECT_EQ(a->getString("BDAE File"), "") << "no scene file is loaded";
    EXPECT_STREQ(a->getEnumLiteral("BaseTechnique"), "shadow");
    EXPECT_EQ(a->getAttributeName(0), std::string("Name"));
    EXPECT_EQ(a->getAttributeName(3), std::string("BaseTechnique"));
    ASSERT_EQ(a->getGroupCount(), 1);
    a->enterGroup(0);
    EXPECT_STREQ(a->getGroupName(), "Parameters");
    ASSERT_EQ(a->getGroupCount(), 15);
    a->enterGroup(t.f4);
    EXPECT_STREQ(a->getGroupName(), "f4");
    EXPECT_STREQ(a->getEnumLiteral("Type"), "Diffuse Color");
    EXPECT_EQ(a->getVector4d("value"), vector4d(1, 2, 3, 4));
    a->endGroup();
    a->enterGroup(t.i2);
    EXPECT_EQ(a->getVector2di("value"), vector2di(5, 6));
    a->endGroup();
    a->enterGroup(t.f);
    EXPECT_EQ(a->getInt("Array Size"), 2);
    EXPECT_TRUE(a->existsAttribute("[1]"));
    a->endGroup();
    a->enterGroup(t.u);
    EXPECT_EQ(a->getAttributeCount(), 3) << "ubyte values are not written";
}
