// Value keys, value comparison and the draw order of materials: the documented hashes, what
// is excluded, when keys are refreshed, the draw key, the sort order and the batching test.
#include "quarra/video/CMaterial.h"
#include "quarra/video/IShader.h"
#include "quarra/video/MaterialComparison.h"

#include "MaterialTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace quarra;
using namespace materialtest;

namespace {

// Folds bytes into a running 16-bit hash and returns it, so passing one result as the next seed
// hashes several buffers as if they were joined. From seed 0 the bytes 1, 2 give 1 and then 1 * 13
// + 2 = 15, while 2, 1 give 27, so order counts. Zero bytes leave a zero hash at 0.
uint16_t hashBytes(uint16_t h, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = uint16_t(h * 13u + bytes[i]);
    return h;
}

// Parameter indices of the keyed renderer.
enum : uint16_t { TINT, BONES, XFORM, DIFFUSE, WEIGHTS, TIME };

// Supplies the tests with a shader of seven parameters, a renderer over it and an independent
// computation of the value key. The enum above, the shader's parameter order, the renderer's
// parameter order and the map in makeRenderer must stay in step; changing one alone binds values
// to the wrong parameters.
class MaterialKeys : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        // The global parameter is registered first because makeRenderer puts its index into the
        // pass map. 0xFFFF means that no index was given; the assertion then ends SetUp and the
        // test body does not run.
        fog = driver->getGlobalMaterialParameterManager()->addParameter("KeysTestFog", ESPT_FOG_COLOR, ESPVT_COLOR, 1,
                                                                         255);
        ASSERT_NE(fog, 0xFFFF);
        shader = makeKeyedShader(3);
        renderer = makeRenderer(shader.get(), SRenderState());
        ASSERT_TRUE(renderer);
    }

    // Stage 0: tint, bones, xform, fog (global); stage 1: diffuse, weights, time.
    RefPtr<TestShader> makeKeyedShader(uint16_t id) {
        // This order, stage 0 and then stage 1, is the order in which handKey folds the values,
        // and the hash depends on it.
        return makeShader({shaderParameter("tint", ESPT_CONSTANT), shaderParameter("bones", ESPT_BONE_MATRICES),
                           shaderParameter("xform", ESPT_TEXTURE_MATRIX, 255, ESPVT_FLOAT4X4),
                           shaderParameter("fog", ESPT_FOG_COLOR, 255, ESPVT_COLOR)},
                          {shaderParameter("diffuse", ESPT_TEXTURE, 255, ESPVT_SAMPLER2D),
                           shaderParameter("weights", ESPT_WEIGHT_MASK), shaderParameter("time", ESPT_TIME, 255,
                                                                                           ESPVT_FLOAT)},
                          id);
    }
    // Technique "one" of one pass and "two" of two passes, both over the shader with the state.
    RefPtr<CMaterialRenderer> makeRenderer(IShader* s, const SRenderState& state, const char* name = "keyed") {
        RendererBuilder b;
        // These calls give the renderer's own indices 0 to 5 and so must follow the enum. Fog is
        // not among them, since it lives in the driver's global parameters.
        b.addParameter("tint", ESPT_CONSTANT, ESPVT_FLOAT4);
        b.addParameter("bones", ESPT_BONE_MATRICES, ESPVT_FLOAT4);
        b.addParameter("xform", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
        b.addParameter("diffuse", ESPT_TEXTURE, ESPVT_SAMPLER2D);
        b.addParameter("weights", ESPT_WEIGHT_MASK, ESPVT_FLOAT4);
        b.addParameter("time", ESPT_TIME, ESPVT_FLOAT);
        // One entry per shader parameter, in shader order. The global fog takes the fourth place,
        // so diffuse is the fifth shader parameter but has renderer index 3. The global bit tells
        // fog's index apart from an index into the renderer's own parameters.
        const std::vector<uint16_t> map = {TINT, BONES, XFORM, uint16_t(kGlobalParameterBit | fog),
                                           DIFFUSE, WEIGHTS, TIME};
        b.beginTechnique("one");
        b.addPass(s, map, state);
        b.beginTechnique("two");
        b.addPass(s, map, state);
        b.addPass(s, map, state);
        return b.build(driver.get(), name);
    }
    RefPtr<CMaterial> make(CMaterialRenderer* r = nullptr) { return CMaterial::allocate(r ? r : renderer.get()); }

    // The documented value key of technique 0, computed here byte by byte.
    uint32_t handKey(const CMaterial& m, bool excludeBonesAndWeights) const {
        // Two separate hashes run through the parameters: t takes texture handles and v takes the
        // other values. Fog is left out because globals do not belong to the material. Both start
        // at 0, so a parameter that is skipped leaves no trace in the result.
        uint16_t t = 0, v = 0;
        vector4d tint, bones, weights;
        m.getParameterFloat4(TINT, 0, tint);
        v = hashBytes(v, &tint, 16);
        if (!excludeBonesAndWeights) {
            m.getParameterFloat4(BONES, 0, bones);
            v = hashBytes(v, &bones, 16);
        }
        matrix4 xform;
        m.getParameterMatrix(XFORM, 0, xform);
        // The 64 bytes are the sixteen floats, read through a const reference so that the access
        // is read-only before the identity flag is fetched. The flag is hashed as a byte of its
        // own, which can tell a flagged identity from a stored matrix with the same floats.
        v = hashBytes(v, static_cast<const matrix4&>(xform).pointer(), 64);
        const uint8_t identity = xform.getDefinitelyIdentityMatrix() ? 1 : 0;
        v = hashBytes(v, &identity, 1);
        // What is hashed is the pointer itself, not the texture's content, so keys with a texture
        // can differ from one run to the next and must not be written into a test as constants. A
        // null texture hashes as zero bytes and leaves t at 0.
        ITexture* diffuse = m.getParameterTexture(DIFFUSE, 0).get();
        t = hashBytes(t, &diffuse, sizeof diffuse);
        if (!excludeBonesAndWeights) {
            m.getParameterFloat4(WEIGHTS, 0, weights);
            v = hashBytes(v, &weights, 16);
        }
        float time = 0;
        m.getParameterFloat(TIME, 0, time);
        v = hashBytes(v, &time, 4);
        // Textures fill the high half and values the low half: t = 0x0012 and v = 0x0034 give
        // 0x00120034. The tests rely on this split when they shift a key right by 16 to look at
        // the textures alone.
        return uint32_t(t) << 16 | v;
    }

    uint16_t fog = 0xFFFF;
    RefPtr<TestShader> shader;
    RefPtr<CMaterialRenderer> renderer;
};

// Starts from the default state and changes one field, so two results with different arguments
// differ in that field alone.
SRenderState blended(uint32_t source) {
    SRenderState s;
    s.BlendFactorSrc = source;
    return s;
}

} // namespace

// --- value keys --------------------------------------------------------------------------------

TEST_F(MaterialKeys, TheValueKeyIsTheDocumentedHashOfTheBoundParameters) {
    RefPtr<CMaterial> m = make();
    ASSERT_TRUE(m->setParameterFloat4(TINT, 0, vector4d(0.5f, 1, 2, 3)));
    ASSERT_TRUE(m->setParameterFloat4(BONES, 0, vector4d(4, 5, 6, 7)));
    ASSERT_TRUE(m->setParameterTexture(DIFFUSE, 0, flat.get()));
    ASSERT_TRUE(m->setParameterFloat(TIME, 0, 9));

    // A null matrix hashes as the flagged identity, a stored one with its flag clear.
    EXPECT_EQ(m->computeValueKey(0, kDefaultExcludedParameterTypes), handKey(*m, true));
    // With the mask 0 nothing is excluded, so bones and weights enter the hash in their shader
    // positions.
    EXPECT_EQ(m->computeValueKey(0, 0), handKey(*m, false));
    ASSERT_TRUE(m->setParameterMatrix(XFORM, 0, moved(2)));
    const uint32_t key = m->computeValueKey(0, kDefaultExcludedParameterTypes);
    EXPECT_EQ(key, handKey(*m, true));

    // 0x22000 leaves out types 13 (bones) and 17 (weights) ...
    ASSERT_TRUE(m->setParameterFloat4(BONES, 0, vector4d(1, 1, 1, 1)));
    ASSERT_TRUE(m->setParameterFloat4(WEIGHTS, 0, vector4d(2, 2, 2, 2)));
    EXPECT_EQ(m->computeValueKey(0, kDefaultExcludedParameterTypes), key);
    EXPECT_NE(m->computeValueKey(0, 0), handKey(*m, true));
    // ... a full mask leaves out types 0 to 63 but never textures' handles or types from 64 on.
    const uint32_t all = m->computeValueKey(0, ~0ull);
    ASSERT_TRUE(m->setParameterFloat4(TINT, 0, vector4d(8, 8, 8, 8)));
    EXPECT_EQ(m->computeValueKey(0, ~0ull), all);
    // Only the low half can move here. As little-endian floats, 9 and 10 differ in their third
    // byte, 0x10 against 0x20, which is multiplied by 13 once more, so the hash shifts by 16 * 13
    // = 208 and the keys cannot collide.
    ASSERT_TRUE(m->setParameterFloat(TIME, 0, 10));
    EXPECT_NE(m->computeValueKey(0, ~0ull), all) << "Time is type 98";
    EXPECT_EQ(m->computeValueKey(0, ~0ull) >> 16, all >> 16);
    ASSERT_TRUE(m->setParameterTexture(DIFFUSE, 0, otherFlat.get()));
    EXPECT_NE(m->computeValueKey(0, ~0ull) >> 16, all >> 16) << "the texture hash";

    EXPECT_EQ(m->computeValueKey(5, 0), 0u) << "a technique without passes";
}

TEST_F(MaterialKeys, KeysAreRecomputedOnlyWithTheCommitBitAndMultiPassTechniquesNeverBatch) {
    RefPtr<CMaterial> m = make();
    ASSERT_TRUE(m->setParameterFloat4(TINT, 0, vector4d(1, 2, 3, 4)));
    EXPECT_TRUE(m->isValueKeyStale(0));
    m->updateValueKey(0, kDefaultExcludedParameterTypes);
    const uint32_t first = m->getValueKey(0);
    EXPECT_EQ(first, handKey(*m, true));
    EXPECT_FALSE(m->isValueKeyStale(0));
    EXPECT_TRUE(m->isCommitPending(0)) << "the driver's bit is the driver's";

    // Without the commit bit the stale key stays as it was; the key bit is cleared all the same.
    ASSERT_TRUE(m->setParameterFloat4(TINT, 0, vector4d(5, 6, 7, 8)));
    // This has to follow the setter, which marks the technique for commit again. Cleared before
    // it, the bit would be set once more and the update below would recompute the key.
    m->clearCommitPending(0);
    m->updateValueKey(0, kDefaultExcludedParameterTypes);
    EXPECT_EQ(m->getValueKey(0), first);
    EXPECT_FALSE(m->isValueKeyStale(0));
    // Both bits are needed for a recomputation: the key bit says that the key is stale, the commit
    // bit that there is something to commit. The tint set above now reaches the key at last.
    m->setCommitMask(1);
    m->setKeyMask(1);
    m->updateValueKey(0, kDefaultExcludedParameterTypes);
    EXPECT_EQ(m->getValueKey(0), handKey(*m, true));

    // Two passes in the effective technique: never batched.
    m->setTechnique(1);
    m->updateValueKey(1, kDefaultExcludedParameterTypes);
    EXPECT_EQ(m->getValueKey(1), 0xFFFFFFFFu);
    EXPECT_FALSE(m->isValueKeyStale(1));
    EXPECT_EQ(m->getValueKey(9), 0u) << "no such technique";
}

// --- value comparison --------------------------------------------------------------------------

TEST_F(MaterialKeys, EqualValuesSkipGlobalsAndExcludedTypes) {
    // The twin has the same shader and the same state but is another renderer object, so equality
    // has to come from the values and not from a shared renderer.
    RefPtr<CMaterialRenderer> twin = makeRenderer(shader.get(), SRenderState(), "twin");
    struct Case {
        const char* what;
        std::function<void(CMaterial&)> change;
        uint64_t excluded;
        bool equal;
    };
    // The change is made to b alone while a keeps its defaults, so a row's result depends on that
    // one change and on the mask. In the last row the mask 1 has only bit 0 set, which excludes
    // type 0, the tint's type.
    const Case cases[] = {
        {"defaults", [](CMaterial&) {}, kDefaultExcludedParameterTypes, true},
        {"another tint", [](CMaterial& b) { b.setParameterFloat4(TINT, 0, vector4d(0, 0, 0, 2)); },
         kDefaultExcludedParameterTypes, false},
        {"other bones, excluded", [](CMaterial& b) { b.setParameterFloat4(BONES, 0, vector4d(3, 3, 3, 3)); },
         kDefaultExcludedParameterTypes, true},
        {"other bones, counted", [](CMaterial& b) { b.setParameterFloat4(BONES, 0, vector4d(3, 3, 3, 3)); }, 0,
         false},
        {"another texture", [&](CMaterial& b) { b.setParameterTexture(DIFFUSE, 0, flat.get()); },
         kDefaultExcludedParameterTypes, false},
        {"a stored matrix", [](CMaterial& b) { b.setParameterMatrix(XFORM, 0, moved(1)); },
         kDefaultExcludedParameterTypes, false},
        {"another tint, excluded", [](CMaterial& b) { b.setParameterFloat4(TINT, 0, vector4d(0, 0, 0, 2)); }, 1,
         true},
    };
    for (const Case& c : cases) {
        RefPtr<CMaterial> a = make();
        RefPtr<CMaterial> b = make(twin.get());
        c.change(*b);
        EXPECT_EQ(a->hasEqualValues(0, 1, *b, 0, c.excluded), c.equal) << c.what;
        // Equality must not depend on which material is asked, so the same row is checked from
        // both sides.
        EXPECT_EQ(b->hasEqualValues(0, 1, *a, 0, c.excluded), c.equal) << c.what;
        EXPECT_EQ(a->hasEqualValues(1, 2, *b, 1, c.excluded), c.equal) << c.what << ", two passes";
    }

    // Matrices compare by their floats, in entries of their own.
    RefPtr<CMaterial> a = make(), b = make();
    a->setParameterMatrix(XFORM, 0, moved(1));
    b->setParameterMatrix(XFORM, 0, moved(1));
    EXPECT_TRUE(a->hasEqualValues(0, 1, *b, 0, 0));
    EXPECT_FALSE(a->hasEqualValues(0, 1, *b, 7, 0)) << "a technique without the passes";
}

TEST_F(MaterialKeys, IsLessOrdersByShaderThenTexturesThenStateThenValues) {
    RefPtr<TestShader> earlier = makeKeyedShader(2);
    RefPtr<CMaterialRenderer> earlierRenderer = makeRenderer(earlier.get(), SRenderState(), "earlier");
    // Textures are ordered by their addresses, and which of the two was allocated lower is not
    // known beforehand. Sorting the pointers first keeps the expectations below valid on every
    // run.
    ITexture* low = std::min(flat.get(), otherFlat.get());
    ITexture* high = std::max(flat.get(), otherFlat.get());

    // A lower shader id comes first, whatever the values.
    RefPtr<CMaterial> a = make(earlierRenderer.get()), b = make();
    a->setParameterTexture(DIFFUSE, 0, high);
    b->setParameterTexture(DIFFUSE, 0, low);
    EXPECT_TRUE(a->isLess(0, 1, *b, 0));
    EXPECT_FALSE(b->isLess(0, 1, *a, 0));

    // A texture difference decides at once, over an earlier value difference.
    a = make();
    b = make();
    // The tint is bound before the diffuse texture, so the value difference is met first. It may
    // only be kept in reserve until the textures have been compared.
    a->setParameterFloat4(TINT, 0, vector4d(0, 0, 0, 2));
    a->setParameterTexture(DIFFUSE, 0, low);
    b->setParameterTexture(DIFFUSE, 0, high);
    EXPECT_TRUE(a->isLess(0, 1, *b, 0));
    EXPECT_FALSE(b->isLess(0, 1, *a, 0));

    // The first render-state byte decides before the remembered value difference.
    RefPtr<CMaterialRenderer> one = makeRenderer(shader.get(), blended(1), "blend one");
    RefPtr<CMaterialRenderer> two = makeRenderer(shader.get(), blended(2), "blend two");
    a = make(one.get());
    b = make(two.get());
    // The tint alone would place a after b, as the check with equal states below shows. That a
    // still comes first proves that source factor 1 against 2 was decisive.
    a->setParameterFloat4(TINT, 0, vector4d(0, 0, 0, 9));
    EXPECT_TRUE(a->isLess(0, 1, *b, 0));
    EXPECT_FALSE(b->isLess(0, 1, *a, 0));
    // With equal states the value decides: the tint's bytes, compared as bytes.
    b = make(one.get());
    EXPECT_FALSE(a->isLess(0, 1, *b, 0));
    EXPECT_TRUE(b->isLess(0, 1, *a, 0));

    // Equal in every pass: not less either way.
    a = make();
    b = make();
    EXPECT_FALSE(a->isLess(1, 2, *b, 1));
    EXPECT_FALSE(b->isLess(1, 2, *a, 1));
    EXPECT_FALSE(a->isLess(0, 1, *a, 0));
}

TEST_F(MaterialKeys, IsLessIsAStrictWeakOrderOverRandomMaterials) {
    // The fixed seed lets a failure be repeated with the same build. The small ranges are
    // deliberate in effect: they yield many equal materials beside the distinct ones, and a weak
    // order has to handle both.
    std::mt19937 random(18);
    ITexture* textures[3] = {nullptr, flat.get(), otherFlat.get()};
    std::vector<RefPtr<CMaterial>> materials;
    for (int i = 0; i < 200; ++i) {
        RefPtr<CMaterial> m = make();
        m->setParameterFloat4(TINT, 0, vector4d(float(random() % 3), 0, float(random() % 2), 1));
        m->setParameterTexture(DIFFUSE, 0, textures[random() % 3]);
        // A draw of 0 stores no matrix, so null matrices are mixed with the stored ones moved(1)
        // and moved(2).
        if (const uint32_t x = random() % 3) m->setParameterMatrix(XFORM, 0, moved(float(x)));
        // As little-endian bytes, 1.0f ends in 0x3F and -1.0f in 0xBF, so a byte comparison puts 1
        // before -1, the reverse of the float order. The test accepts either direction as long as
        // it is consistent.
        m->setParameterFloat(TIME, 0, random() % 2 ? -1.0f : 1.0f);
        m->setParameterFloat4(BONES, 0, vector4d(float(random() % 4), 0, 0, 0));
        materials.push_back(m);
    }
    auto less = [](const RefPtr<CMaterial>& a, const RefPtr<CMaterial>& b) { return a->isLess(1, 2, *b, 1); };
    // Insertion sort, which stays in bounds whatever the comparison does.
    std::vector<RefPtr<CMaterial>> sorted;
    for (const auto& m : materials) {
        // The end is fetched anew for each material because the insert below can invalidate
        // iterators. The search moves back only past elements that m is less than, so equal
        // materials keep their order of arrival.
        auto at = sorted.end();
        while (at != sorted.begin() && less(m, *(at - 1))) --at;
        sorted.insert(at, m);
    }
    // Runs of mutually unordered neighbours; the order must be exactly "an earlier run".
    std::vector<int> run(sorted.size());
    // The number goes up by one wherever a neighbour is strictly less than the next. For A, A, B
    // the runs are 0, 0, 1.
    for (size_t i = 1; i < sorted.size(); ++i)
        run[i] = run[i - 1] + (less(sorted[i - 1], sorted[i]) ? 1 : 0);
    int failures = 0;
    for (size_t i = 0; i < sorted.size() && failures < 5; ++i) {
        if (less(sorted[i], sorted[i])) ++failures;
        for (size_t j = i + 1; j < sorted.size() && failures < 5; ++j) {
            // For i before j, the later element must never be less, and the earlier one must be
            // less exactly when the runs differ. Checking all pairs and not only neighbours is
            // what exposes a comparison that is not transitive.
            if (less(sorted[j], sorted[i]) || less(sorted[i], sorted[j]) != (run[i] != run[j])) {
                ADD_FAILURE() << "positions " << i << " and " << j;
                ++failures;
            }
        }
    }
    // Guards against an empty success: a comparison that always returned false would pass the
    // loops with a single run. More than 10 steps means at least 12 runs.
    EXPECT_GT(run.back(), 10) << "the values make many distinct classes";
}

// --- draw keys and the render-list order -------------------------------------------------------

TEST_F(MaterialKeys, TheDrawKeyJoinsTheTechniqueKeyAndTheValueKeyRefreshingStaleOnes) {
    SRenderState state = blended(3);
    state.DepthTestEnable = 1;
    ASSERT_TRUE(renderer->setPassRenderState(0, 0, state));
    RefPtr<CMaterial> m = make();
    ASSERT_TRUE(m->setParameterFloat4(TINT, 0, vector4d(1, 2, 3, 4)));

    auto stateHash = [](const SRenderState& s) { return hashBytes(0, &s, sizeof s); };
    auto expected = [&](const SRenderState& s) {
        const uint32_t v = handKey(*m, true);
        // From the top, the key holds the shader id, texture hash, state hash and value hash, 16
        // bits each: 3, 0xAA, 0xBB and 0xCC give 0x000300AA00BB00CC. The casts come before the
        // shifts because a 16-bit hash would otherwise be shifted as an int and could spill its
        // sign into the high word.
        const uint64_t high = uint64_t(shader->getID()) << 16 | v >> 16;
        const uint64_t low = uint64_t(stateHash(s)) << 16 | (v & 0xFFFF);
        return high << 32 | low;
    };
    EXPECT_EQ(getMaterialDrawKey(m.get()), expected(state));
    // Read after the draw key, whose computation refreshes the technique key and clears the marks
    // checked next.
    EXPECT_EQ(renderer->getTechniqueKey(0), uint32_t(shader->getID()) << 16 | stateHash(state));
    EXPECT_EQ(renderer->getPass(0, 0)->KeyChanged, 0);
    EXPECT_FALSE(m->isValueKeyStale(0));

    // A new state and a new value are both picked up.
    state.DepthMask = 1;
    ASSERT_TRUE(renderer->setPassRenderState(0, 0, state));
    ASSERT_TRUE(m->setParameterFloat(TIME, 0, 3));
    EXPECT_EQ(getMaterialDrawKey(m.get()), expected(state));

    // A key kept by one material follows a technique key that another material refreshed, and
    // a value key that the driver refreshed.
    RefPtr<CMaterial> other = make();
    state.BlendFactorDest = 2;
    ASSERT_TRUE(renderer->setPassRenderState(0, 0, state));
    EXPECT_TRUE(renderer->isTechniqueKeyStale(0));
    // Both materials share the renderer, so this call refreshes the technique key and clears its
    // stale mark. Afterwards m can no longer learn of the change from that mark, yet its draw key
    // must still follow.
    const uint64_t otherKey = getMaterialDrawKey(other.get());
    EXPECT_FALSE(renderer->isTechniqueKeyStale(0));
    EXPECT_EQ(otherKey >> 48, shader->getID());
    EXPECT_EQ(getMaterialDrawKey(m.get()), expected(state));
    ASSERT_TRUE(m->setParameterFloat(TIME, 0, 4));
    m->updateValueKey(0, kDefaultExcludedParameterTypes);
    EXPECT_EQ(getMaterialDrawKey(m.get()), expected(state));
    renderer->setTechniqueKey(0, 0x12345678);
    EXPECT_EQ(getMaterialDrawKey(m.get()) >> 48, 0x1234u) << "a written technique key shows at once";

    // The current technique is the one keyed: two passes give the value key 0xFFFFFFFF.
    m->setTechnique(1);
    // The mask picks bits 0 to 15 and 32 to 47, where the two halves of the value key lie. The id
    // is back in the top bits because 0x12345678 was written for technique 0 only.
    const uint64_t key = getMaterialDrawKey(m.get());
    EXPECT_EQ(key & 0xFFFF0000FFFFull, 0xFFFF0000FFFFull);
    EXPECT_EQ(key >> 48, shader->getID());
}

TEST_F(MaterialKeys, RenderListsSortByDrawKeyThenPassCountThenValues) {
    RefPtr<TestShader> later = makeKeyedShader(9);
    RefPtr<CMaterialRenderer> laterRenderer = makeRenderer(later.get(), SRenderState(), "later");
    // Three passes over the same first pass: an equal draw key to a two-pass technique.
    RendererBuilder b3;
    for (const char* p : {"tint", "bones", "xform"}) b3.addParameter(p, ESPT_CONSTANT, ESPVT_FLOAT4);
    b3.beginTechnique("three");
    // The seven entries satisfy the shader's seven parameters from just three renderer parameters.
    // Which values they carry does not matter to the draw key, since a technique of several passes
    // has the fixed value key 0xFFFFFFFF.
    for (int p = 0; p < 3; ++p) b3.addPass(shader.get(), {0, 1, 1, uint16_t(kGlobalParameterBit | fog), 0, 1, 1});
    RefPtr<CMaterialRenderer> threePasses = b3.build(driver.get(), "three passes");
    ASSERT_TRUE(threePasses);

    RefPtr<CMaterial> plain = make(), tinted = make(), laterShader = make(laterRenderer.get());
    RefPtr<CMaterial> two = make(), three = make(threePasses.get()), twoTinted = make();
    tinted->setParameterFloat4(TINT, 0, vector4d(0, 0, 0, 5));
    two->setTechnique(1);
    twoTinted->setTechnique(1);
    twoTinted->setParameterFloat4(TINT, 0, vector4d(0, 0, 0, 5));
    // The rows on pass counts mean something only if the keys tie, so the test stops here if they
    // do not.
    ASSERT_EQ(getMaterialDrawKey(two.get()), getMaterialDrawKey(three.get()));

    struct Case {
        CMaterial *a, *b;
        bool less;
        const char* what;
    };
    // A hash has no meaningful direction, so the expected order of these two is taken from their
    // keys and not assumed.
    const bool tintedFirst = getMaterialDrawKey(tinted.get()) < getMaterialDrawKey(plain.get());
    const Case cases[] = {
        {plain.get(), laterShader.get(), true, "a lower shader id in the high word"},
        {laterShader.get(), plain.get(), false, "and not the other way"},
        {tinted.get(), plain.get(), tintedFirst, "by the value key"},
        {two.get(), three.get(), true, "equal keys: fewer passes first"},
        {three.get(), two.get(), false, "and not the other way"},
        {plain.get(), plain.get(), false, "itself"},
        {two.get(), twoTinted.get(), true, "equal keys and passes: the values"},
        {twoTinted.get(), two.get(), false, "and not the other way"},
    };
    for (const Case& c : cases) EXPECT_EQ(compareMaterialsForSort(c.a, c.b), c.less) << c.what;
}

TEST_F(MaterialKeys, PassesAreEqualForBatchingOnlyWithTheSameShadersStatesAndBoundValues) {
    RefPtr<CMaterialRenderer> twin = makeRenderer(shader.get(), SRenderState(), "twin");
    RefPtr<CMaterialRenderer> blendedTwin = makeRenderer(shader.get(), blended(1), "blended twin");
    RefPtr<TestShader> otherShader = makeKeyedShader(4);
    RefPtr<CMaterialRenderer> otherShaderRenderer = makeRenderer(otherShader.get(), SRenderState(), "other shader");
    // The second pass of technique "two" differs only in its render state.
    RefPtr<CMaterialRenderer> secondPassDiffers = makeRenderer(shader.get(), SRenderState(), "second pass");
    // Pass 1 of technique 1 is changed and its first pass stays equal, so a comparison that
    // stopped after the first pass would wrongly report a match.
    ASSERT_TRUE(secondPassDiffers->setPassRenderState(1, 1, blended(2)));

    struct Case {
        const char* what;
        CMaterialRenderer* renderer;
        std::function<void(CMaterial&)> change;
        uint8_t technique, otherTechnique;
        uint64_t excluded;
        bool equal;
    };
    auto none = [](CMaterial&) {};
    const Case cases[] = {
        {"the same values of another renderer", twin.get(), none, 0, 0, kDefaultExcludedParameterTypes, true},
        {"another tint", twin.get(), [](CMaterial& m) { m.setParameterFloat4(TINT, 0, vector4d(1, 1, 1, 2)); }, 0, 0,
         kDefaultExcludedParameterTypes, false},
        {"other bones, excluded", twin.get(),
         [](CMaterial& m) { m.setParameterFloat4(BONES, 0, vector4d(1, 1, 1, 2)); }, 0, 0,
         kDefaultExcludedParameterTypes, true},
        {"other bones, counted", twin.get(),
         [](CMaterial& m) { m.setParameterFloat4(BONES, 0, vector4d(1, 1, 1, 2)); }, 0, 0, 0, false},
        {"another state", blendedTwin.get(), none, 0, 0, kDefaultExcludedParameterTypes, false},
        {"another shader", otherShaderRenderer.get(), none, 0, 0, kDefaultExcludedParameterTypes, false},
        {"another pass count", twin.get(), none, 0, 1, kDefaultExcludedParameterTypes, false},
        {"two passes alike", twin.get(), none, 1, 1, kDefaultExcludedParameterTypes, true},
        {"a second pass's state", secondPassDiffers.get(), none, 1, 1, kDefaultExcludedParameterTypes, false},
        {"no such technique", twin.get(), none, 0, 4, kDefaultExcludedParameterTypes, false},
    };
    for (const Case& c : cases) {
        // Both materials are made anew for each row, so a change from one row cannot leak into the
        // next.
        RefPtr<CMaterial> a = make();
        RefPtr<CMaterial> b = make(c.renderer);
        c.change(*b);
        EXPECT_EQ(materialPassesEqual(a.get(), c.technique, b.get(), c.otherTechnique, c.excluded), c.equal)
            << c.what;
    }
}
