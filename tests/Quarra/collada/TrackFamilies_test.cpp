// The handler families: the selection by channel type and value layout, the family rules of
// blending, deltas, decoding and interpolation, and what each member writes into its target.
#include "quarra/collada/CColladaAnimationTrackMaterial.h"
#include "quarra/collada/CFloatTrackHandler.h"
#include "quarra/collada/CTextureTransformTrackHandler.h"
#include "quarra/collada/CTrackHandlerFamilies.h"
#include "quarra/collada/CVisibilityTrackHandler.h"
#include "quarra/scene/CCameraSceneNode.h"

#include "../scene/SceneTestKit.h"
#include "../video/MaterialTestFixture.h"
#include "TrackHandlerTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace quarra;
using namespace tracktest;

namespace {

// --- selection -----------------------------------------------------------------------------------

struct SelectionCase {
    // One row of the selection table. The -1 values mean that a record is left out of the test
    // track altogether, which is different from a record that holds 0.
    const char* name;
    int32_t type;
    int32_t quantization;   // -1: no record
    uint32_t valueKind, components;
    // Set together as one record, so count is ignored while mask is -1.
    int32_t mask, count;    // mask -1: no target info
    // Null where no handler fits the channel.
    const IAnimationTrackHandler* expected;
};

TEST(TrackSelection, TheTableOfChannelTypesAndLayouts) {
    const IAnimationTrackHandler* none = nullptr;
    // For node channels the key format picks the variant: 0 for 8-bit, 1 for 16-bit, 2 or no
    // record for float, and 3 matches nothing. For type 114 the value kind (6 floats, 1 bytes) and
    // the component count decide. A single component also looks at the target info: masks 1, 2, 4
    // and 8 pick x, y, z and w within the target's size, so mask 8 on three components finds
    // nothing, while mask 3 of 4 falls back to the whole vector.
    const SelectionCase cases[] = {
        {"type 0", 0, -1, 6, 1, -1, 0, none},
        {"type 120", 120, -1, 6, 1, -1, 0, none},
        {"type 22", 22, -1, 6, 1, -1, 0, none},
        {"type 30, a whole material", 30, -1, 6, 1, -1, 0, none},
        {"type 105", 105, -1, 6, 1, -1, 0, none},
        {"z position without quantization", 4, -1, 6, 1, -1, 0, &CNodePositionZFloatTrackHandler::instance()},
        {"z position, 8-bit keys", 4, 0, 6, 1, -1, 0, &CNodePositionZInt8TrackHandler::instance()},
        {"z position, 16-bit keys", 4, 1, 6, 1, -1, 0, &CNodePositionZInt16TrackHandler::instance()},
        {"z position, key format 3", 4, 3, 6, 1, -1, 0, none},
        {"whole position", 1, 2, 6, 3, -1, 0, &CNodePositionFloatTrackHandler::instance()},
        {"rotation, 16-bit keys", 5, 1, 6, 4, -1, 0, &CNodeRotationInt16TrackHandler::instance()},
        {"rotation angle", 9, -1, 6, 1, -1, 0, &CNodeRotationAngleFloatTrackHandler::instance()},
        {"scale z, 8-bit keys", 13, 0, 6, 1, -1, 0, &CNodeScaleZInt8TrackHandler::instance()},
        {"whole scale", 10, -1, 6, 3, -1, 0, &CNodeScaleFloatTrackHandler::instance()},
        {"a particle scalar", 33, -1, 6, 1, -1, 0, &CFloatTrackHandler::instance()},
        {"a particle vector", 59, -1, 6, 3, -1, 0, &CParticleVector3TrackHandler::instance()},
        {"a particle vector's z", 62, -1, 6, 1, -1, 0, &CParticleVector3ZTrackHandler::instance()},
        {"a particle vector's x", 91, -1, 6, 1, -1, 0, &CParticleVector3XTrackHandler::instance()},
        {"morph weight", 18, -1, 6, 1, -1, 0, &CMorphWeightTrackHandler::instance()},
        {"light colour", 19, -1, 1, 3, -1, 0, &CLightColorTrackHandler::instance()},
        {"light scalar", 20, -1, 6, 1, -1, 0, &CLightScalarTrackHandler::instance()},
        {"visibility", 24, -1, 6, 1, -1, 0, &CVisibilityTrackHandler::instance()},
        {"camera field of view", 14, -1, 6, 1, -1, 0, &CCameraFovTrackHandler::instance()},
        {"camera orthographic size", 15, -1, 6, 1, -1, 0, &CCameraOrthoSizeTrackHandler::instance()},
        {"camera near", 16, -1, 6, 1, -1, 0, &CCameraNearTrackHandler::instance()},
        {"camera far", 17, -1, 6, 1, -1, 0, &CCameraFarTrackHandler::instance()},
        {"texture scale v", 119, -1, 6, 1, -1, 0, &CTextureTransformTrackHandler::instance()},
        {"floats, 1 of 4, mask 8", 114, -1, 6, 1, 8, 4, &CMaterialVector4WTrackHandler::instance()},
        {"floats, 1 of 4, no single mask", 114, -1, 6, 1, 3, 4, &CMaterialVector4TrackHandler::instance()},
        {"floats, 1 of 1, mask 2", 114, -1, 6, 1, 2, 1, none},
        {"floats, 1, no target info", 114, -1, 6, 1, -1, 0, &CMaterialFloatTrackHandler::instance()},
        {"floats, 1 of 2, mask 2", 114, -1, 6, 1, 2, 2, &CMaterialVector2YTrackHandler::instance()},
        {"floats, 1 of 3, mask 1", 114, -1, 6, 1, 1, 3, &CMaterialVector3XTrackHandler::instance()},
        {"floats, 1 of 3, mask 2", 114, -1, 6, 1, 2, 3, &CMaterialVector3YTrackHandler::instance()},
        {"floats, 1 of 3, mask 4", 114, -1, 6, 1, 4, 3, &CMaterialVector3ZTrackHandler::instance()},
        {"floats, 1 of 3, mask 8", 114, -1, 6, 1, 8, 3, none},
        {"floats, 1 of 5", 114, -1, 6, 1, 1, 5, none},
        {"floats, 3 components", 114, -1, 6, 3, -1, 0, &CMaterialVector3TrackHandler::instance()},
        {"floats, 5 components", 114, -1, 6, 5, -1, 0, none},
        {"bytes, 1 of 4, mask 15", 114, -1, 1, 1, 15, 4, &CMaterialColorRGBATrackHandler::instance()},
        {"bytes, 1 of 4, mask 2", 114, -1, 1, 1, 2, 4, &CMaterialColorGreenTrackHandler::instance()},
        {"bytes, 1 of 1, mask 15", 114, -1, 1, 1, 15, 1, none},
        {"bytes, 1 without target info", 114, -1, 1, 1, -1, 0, none},
        {"bytes, 2 components", 114, -1, 1, 2, -1, 0, none},
        {"bytes, 3 components", 114, -1, 1, 3, -1, 0, &CMaterialColorRGBTrackHandler::instance()},
        {"another value kind", 114, -1, 2, 1, -1, 0, none},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new track per row, so that a quantization or target record of one row cannot affect
        // the next.
        Track t;
        const uint32_t times = t.addArray(bytesOf(std::vector<int32_t>{0}));
        // Zeros are enough here, since the rows differ in their layout records and not in the key
        // values.
        const uint32_t values = t.addArray(std::vector<uint8_t>(64, 0));
        t.addChannel(c.type, samplerBytes(1, 4, times, values, c.valueKind, c.components));
        if (c.quantization >= 0) t.setQuantization(uint32_t(c.quantization), {1, 1, 1, 1}, {0, 0, 0, 0});
        if (c.mask >= 0) t.setTargetInfo(uint32_t(c.mask), uint32_t(c.count));
        // Compares addresses: each handler is one shared instance, so the pointer itself
        // identifies the choice.
        EXPECT_EQ(selectTrackHandler(t.animation()), c.expected);
        // The same inputs always give the same object.
        EXPECT_EQ(selectTrackHandler(t.animation()), c.expected);
    }
}

TEST(TrackSelection, KindCodes) {
    // The code belongs to the family and not to the component or key format: a z position in 8-bit
    // keys and a whole float position both answer 7, and both rotation layouts answer 64.
    // Material, light and camera members share 57.
    EXPECT_EQ(CNodePositionZInt8TrackHandler::instance().getKindCode(), 7);
    EXPECT_EQ(CNodePositionFloatTrackHandler::instance().getKindCode(), 7);
    EXPECT_EQ(CNodeScaleInt16TrackHandler::instance().getKindCode(), 56);
    EXPECT_EQ(CNodeRotationAngleFloatTrackHandler::instance().getKindCode(), 64);
    EXPECT_EQ(CNodeRotationInt8TrackHandler::instance().getKindCode(), 64);
    EXPECT_EQ(CMaterialColorRGBTrackHandler::instance().getKindCode(), 57);
    EXPECT_EQ(CLightScalarTrackHandler::instance().getKindCode(), 57);
    EXPECT_EQ(CCameraFarTrackHandler::instance().getKindCode(), 57);
}

// --- family rules ----------------------------------------------------------------------------------

TEST(TrackFamilies, BlendsDeltasAndByteTruncation) {
    const IAnimationTrackHandler& position = CNodePositionFloatTrackHandler::instance();
    // Filled with 9 so that the zeros written by an empty blend can be told from an untouched
    // buffer.
    float out[3] = {9, 9, 9};
    // With a count of 0 neither pointer may be read, as both are null.
    position.blendValues(nullptr, nullptr, 0, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0, 0}));
    const float one[3] = {1, 2, 3};
    const float weight = 0.3f;
    position.blendValuesAdditive(one, &weight, 1, out); // one value: its weight is not applied
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1, 2, 3}));
    const float two[6] = {1, 0, 0, 0, 1, 0};
    const float halves[2] = {0.5f, 0.5f};
    position.blendValues(two, halves, 2, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0.5f, 0.5f, 0}));

    // Bytes sum in float and truncate into 8 bits.
    const IAnimationTrackHandler& rgb = CMaterialColorRGBTrackHandler::instance();
    // Two colours of three bytes. Halved and summed they give 10.5, 150 and 127.5, stored as 10,
    // 150 and 127. Rounding each product to a byte before adding could give other results.
    const uint8_t colours[6] = {10, 200, 255, 11, 100, 0};
    const float weights[2] = {0.5f, 0.5f};
    uint8_t blended[3];
    rgb.blendValues(colours, weights, 2, blended);
    EXPECT_EQ(std::vector<uint8_t>(blended, blended + 3), (std::vector<uint8_t>{10, 150, 127}));

    // Deltas: bytes differ in integers, stored in 8 bits; four values add two differences.
    uint8_t delta[3];
    // The first value minus the second: 10 - 11 = -1 wraps to 255, 200 - 100 = 100 and 255 - 0 =
    // 255.
    rgb.computeDelta(colours, 2, delta);
    EXPECT_EQ(std::vector<uint8_t>(delta, delta + 3), (std::vector<uint8_t>{255, 100, 255}));
    const float four[12] = {5, 5, 5, 1, 2, 3, 10, 10, 10, 4, 4, 4};
    // The values pair up as first minus second plus third minus fourth: x is (5 - 1) + (10 - 4) =
    // 10, y is (5 - 2) + (10 - 4) = 9 and z is (5 - 3) + (10 - 4) = 8.
    position.computeDelta(four, 4, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{10, 9, 8}));
    // Masked: x takes the delta, y the fourth value, z is left alone.
    float masked[3] = {-1, -1, -1};
    // The mask holds two bits per component, x lowest: 1 takes the delta, 0 copies the last value
    // and 2 skips the component.
    position.computeMaskedDelta(four, 4, 0x1 | (0x0 << 2) | (0x2 << 4), masked);
    EXPECT_EQ(std::vector<float>(masked, masked + 3), (std::vector<float>{10, 4, -1}));
    // With two values the last one is the second, so a mask of all zeros copies 1, 2, 3 and also
    // overwrites the z skipped before.
    position.computeMaskedDelta(four, 2, 0x0, masked);
    EXPECT_EQ(std::vector<float>(masked, masked + 3), (std::vector<float>{1, 2, 3}));
    // Rotations define no deltas.
    float q[4] = {7, 7, 7, 7};
    // The buffer must keep its 7s. The twelve floats of four are more than the eight that two
    // quaternions take.
    CNodeRotationFloatTrackHandler::instance().computeDelta(four, 2, q);
    EXPECT_EQ(q[0], 7.0f);
}

// --- materials, particles and lights ------------------------------------------------------------

class MaterialTracks : public materialtest::MaterialTest {};

TEST_F(MaterialTracks, ColoursAndFloatsReachTheirParameters) {
    materialtest::AllTypes types(driver.get());
    RefPtr<CMaterial> m = CMaterial::allocate(types.r.get());
    // Ties the track to one parameter of the material; the handler is given it with each apply and
    // finds its destination through it.
    const CColladaAnimationTrackMaterial colour("col", types.col);
    const uint8_t rgb[3] = {10, 20, 30};
    // Three bytes carry no alpha, and the stored colour ends up with alpha 255.
    CMaterialColorRGBTrackHandler::instance().applyValue(rgb, m.get(), &colour);
    color c;
    ASSERT_TRUE(m->getParameterColor(types.col, 0, c));
    EXPECT_EQ(c, color(10, 20, 30, 255));

    // Key bytes 10 and 20 at 0.55 give 15 (15.5 truncated).
    Track bytes;
    const uint32_t times = bytes.addArray(bytesOf(std::vector<int32_t>{0, 100}));
    // Two keys of three bytes each, which is why the sampler is given 3 components and a last
    // argument of 3.
    const uint32_t values = bytes.addArray(std::vector<uint8_t>{10, 20, 30, 20, 40, 60});
    bytes.addChannel(114, samplerBytes(1, 4, times, values, 1, 3, 0, 3));
    // The same cache goes to the accessors of three different tracks below, so values left from
    // one track must not show up in the next.
    SAnimationTrackCache cache;
    uint8_t out[3];
    // The other channels: 20 to 40 gives 31, and 30 to 60 gives 46.5, truncated to 46.
    CMaterialColorRGBTrackHandler::instance().getInterpolatedKeyValue(bytes.accessor(&cache), 0, 1, 0.55f, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{15, 31, 46}));

    // A single green byte over the stored colour.
    Track green;
    const uint32_t gt = green.addArray(bytesOf(std::vector<int32_t>{0}));
    const uint32_t gv = green.addArray(std::vector<uint8_t>{99});
    green.addChannel(114, samplerBytes(1, 4, gt, gv, 1, 1, 0, 1));
    // Mask 2 of 4 components names green, the layout for which the selection returns the green
    // handler.
    green.setTargetInfo(2, 4);
    // The three channels that the key does not hold come from these bytes, not from the 10, 20, 30
    // written to the material earlier. That is why the result is 1, 99, 3, 4.
    green.setDefaultBytes({1, 2, 3, 4});
    CMaterialColorGreenTrackHandler::instance().applyValueAtTime(green.accessor(&cache), 0.0f, m.get(), &colour, 1);
    ASSERT_TRUE(m->getParameterColor(types.col, 0, c));
    EXPECT_EQ(c, color(1, 99, 3, 4));

    // Floats by size: a three-float vector's z over the stored value, a four-float colour.
    Track z;
    const uint32_t zt = z.addArray(bytesOf(std::vector<int32_t>{0}));
    const uint32_t zv = z.addArray(bytesOf(std::vector<float>{7.5f}));
    z.addChannel(114, samplerBytes(1, 4, zt, zv, 6, 1));
    // Mask 4 of 3 components is z. The x and y of the result are the 1 and 2 of the default, and
    // the default's 3 gives way to the key's 7.5.
    z.setTargetInfo(4, 3);
    z.setDefault({1, 2, 3});
    const CColladaAnimationTrackMaterial f3("f3", types.f3);
    CMaterialVector3ZTrackHandler::instance().applyValueAtTime(z.accessor(&cache), 0.0f, m.get(), &f3, 1);
    vector3d v3;
    ASSERT_TRUE(m->getParameterFloat3(types.f3, 0, v3));
    EXPECT_EQ(v3, vector3d(1, 2, 7.5f));
    const CColladaAnimationTrackMaterial cf("cf", types.cf);
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The four floats go in as red, green, blue, alpha, so blue is the third, 0.75.
    CMaterialVector4TrackHandler::instance().applyValue(rgba, m.get(), &cf);
    colorf cfv;
    ASSERT_TRUE(m->getParameterColorf(types.cf, 0, cfv));
    EXPECT_EQ(cfv.B, 0.75f);
    const CColladaAnimationTrackMaterial f("f", types.f);
    const float scalar = 3.25f;
    CMaterialFloatTrackHandler::instance().applyValue(&scalar, m.get(), &f);
    float fv = 0;
    ASSERT_TRUE(m->getParameterFloat(types.f, 0, fv));
    EXPECT_EQ(fv, 3.25f);
    // Materials cannot be read back.
    float untouched[4] = {-1, -1, -1, -1};
    // The read leaves the buffer as it was, so a caller must not take its contents for the
    // material's value.
    CMaterialVector4TrackHandler::instance().readTargetValue(m.get(), untouched);
    EXPECT_EQ(untouched[0], -1.0f);
}

TEST(TrackFamilies, ParticleVectorsAndLights) {
    // For the particle handlers the target is the bare vector in memory; no track material is
    // needed to find it.
    float storage[3] = {1, 2, 3};
    const float values[6] = {2, 4, 6, 4, 8, 12};
    const float weights[2] = {0.5f, 0.25f};
    // Plain weighted sums: x is 2 * 0.5 + 4 * 0.25 = 2. The weights add up to 0.75 and are not
    // scaled up to 1, and the old contents 1, 2, 3 are replaced, not added to.
    CParticleVector3TrackHandler::instance().blendValuesAndApply(values, weights, 2, storage, nullptr);
    EXPECT_EQ(std::vector<float>(storage, storage + 3), (std::vector<float>{2, 4, 6}));
    float read[3];
    CParticleVector3TrackHandler::instance().readTargetValue(storage, read);
    EXPECT_EQ(read[2], 6.0f);

    RefPtr<CLight> light;
    CLight::allocate(light);
    ASSERT_TRUE(light);
    light->DiffuseColor = colorf(0.5f, 1.0f, 0.0f, 1.0f);
    uint8_t rgb[3];
    // Float channels become bytes by truncation: 0.5 * 255 = 127.5 gives 127. Three bytes come
    // back, so alpha is not part of the value.
    CLightColorTrackHandler::instance().readTargetValue(light.get(), rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{127, 255, 0}));
    const uint8_t red[3] = {255, 0, 0};
    CLightColorTrackHandler::instance().applyValue(red, light.get(), nullptr);
    EXPECT_EQ(light->DiffuseColor.G, 1.0f);
    const float intensity = 0.25f;
    // The scalar goes to the light's intensity with no track material given.
    CLightScalarTrackHandler::instance().applyValue(&intensity, light.get(), nullptr);
    EXPECT_EQ(light->Intensity, 0.25f);
    float back = 0;
    CLightScalarTrackHandler::instance().readTargetValue(light.get(), &back);
    EXPECT_EQ(back, 0.25f);
}

// --- cameras -------------------------------------------------------------------------------------

// Each lens member writes through its setter (the projection is rebuilt from the new value) and
// reads back through its getter; the camera is reached as the scene node the binding finds.
TEST(TrackFamilies, CameraLensMembers) {
    using Get = float (CCameraSceneNode::*)() const;
    struct Case {
        const char* name;
        int32_t type;
        const IAnimationTrackHandler* handler;
        Get get;
    } cases[] = {
        {"field of view", 14, &CCameraFovTrackHandler::instance(), &CCameraSceneNode::getFOV},
        {"orthographic size", 15, &CCameraOrthoSizeTrackHandler::instance(), &CCameraSceneNode::getOrthoHalfHeight},
        {"near", 16, &CCameraNearTrackHandler::instance(), &CCameraSceneNode::getNearValue},
        {"far", 17, &CCameraFarTrackHandler::instance(), &CCameraSceneNode::getFarValue},
    };
    SAnimationTrackCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new camera for each member, so that a lens value written by one case cannot make
        // another pass.
        RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
        // Handlers are given the camera through its ISceneNode pointer, here and in the cast near
        // the end of this test. Keep that type: a pointer to a derived class need not have the
        // same address as its base.
        ISceneNode* target = camera.get();
        EXPECT_EQ(c.handler->getValueSize(), 4);
        // Starts at -1 so that the default of 0 has to be written to be seen.
        float value = -1;
        c.handler->getDefaultValue(&value);
        EXPECT_EQ(value, 0.0f);

        // Camera far: one value blended at weight 0.3 applies the value itself.
        const float alone = 100.0f, weight = 0.3f;
        // Asking for the matrix brings the projection up to date and clears the dirty flag, so the
        // flag seen after the apply comes from the handler's write.
        camera->getProjectionMatrix();
        ASSERT_FALSE(camera->isProjectionDirty());
        c.handler->blendValuesAndApply(&alone, &weight, 1, target, nullptr);
        EXPECT_EQ(((*camera).*c.get)(), 100.0f);
        EXPECT_TRUE(camera->isProjectionDirty());
        c.handler->readTargetValue(target, &value);
        EXPECT_EQ(value, 100.0f);
        const float two[2] = {10, 30}, weights[2] = {0.25f, 0.75f};
        // The sum is 10 * 0.25 + 30 * 0.75 = 25. Although the blend is the additive one, it does
        // not add to the 100 already in the camera.
        c.handler->blendValuesAdditiveAndApply(two, weights, 2, target, nullptr);
        EXPECT_EQ(((*camera).*c.get)(), 25.0f);

        // Keys of a file: 2 and 6, a quarter of the way.
        Track t;
        const uint32_t times = t.addArray(bytesOf(std::vector<int32_t>{0, 100}));
        const uint32_t values = t.addArray(bytesOf(std::vector<float>{2, 6}));
        t.addChannel(c.type, samplerBytes(1, 4, times, values));
        // Ties the row's channel type to its handler before the keys are applied through it.
        ASSERT_EQ(selectTrackHandler(t.animation()), c.handler);
        // 2 + 0.25 * (6 - 2) = 3, written to the camera through the same setter path.
        c.handler->applyInterpolatedKeyValue(t.accessor(&cache), 0, 1, 0.25f, target, nullptr);
        EXPECT_EQ(((*camera).*c.get)(), 3.0f);
        c.handler->applyKeyValue(t.accessor(&cache), 1, target, nullptr);
        EXPECT_EQ(((*camera).*c.get)(), 6.0f);
        // The layout describes the key as stored in the track: one number of four bytes, a float.
        STrackKeyLayout layout;
        ASSERT_TRUE(getTrackKeyLayout(c.handler, layout));
        EXPECT_EQ(layout.NumbersPerKey, 1u);
        EXPECT_EQ(layout.NumberBytes, 4u);
    }

    // The far member drives the projection the camera hands out.
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
    const float far = 50.0f;
    CCameraFarTrackHandler::instance().applyValue(&far, static_cast<ISceneNode*>(camera.get()), nullptr);
    const float* m = camera->getProjectionMatrix().pointer();
    // The depth term -(far + near) / (far - near) with a near distance of 1 gives -51 / 49, about
    // -1.04. It would differ if the matrix still came from the old far value.
    EXPECT_FLOAT_EQ(m[10], -(1.0f + 50.0f) / (50.0f - 1.0f));
}

// --- nodes -------------------------------------------------------------------------------------

TEST(TrackFamilies, NodeScaleAndPositionKeys) {
    RefPtr<scenetest::TestNode> node(new scenetest::TestNode);
    SAnimationTrackCache cache;

    // Scale z from an 8-bit key -2 at scale 0.5 and offset 1: 0, the others stored.
    Track scale;
    const uint32_t st = scale.addArray(bytesOf(std::vector<int32_t>{0}));
    // The key is a signed byte kept in an unsigned array, so -2 is stored as its bit pattern and
    // must be read back with its sign.
    const uint32_t sv = scale.addArray(std::vector<uint8_t>{uint8_t(int8_t(-2))});
    scale.addChannel(13, samplerBytes(1, 4, st, sv, 1, 1, 0, 1));
    // A key decodes as key * scale + offset: -2 * 0.5 + 1 = 0. One scale and one offset are enough
    // for a single-component key.
    scale.setQuantization(0, {0.5f}, {1.0f});
    // Supplies the 4 and 5 of the result; the 6 is replaced by the decoded z.
    scale.setDefault({4, 5, 6});
    ASSERT_EQ(selectTrackHandler(scale.animation()), &CNodeScaleZInt8TrackHandler::instance());
    CNodeScaleZInt8TrackHandler::instance().applyValueAtTime(scale.accessor(&cache), 0.0f, node.get(), nullptr, 1);
    EXPECT_EQ(node->getScale(), vector3d(4, 5, 0));

    // A z position of 7 over the stored (1, 2, 3), wherever the node was moved.
    Track z;
    const uint32_t zt = z.addArray(bytesOf(std::vector<int32_t>{0, 100}));
    const uint32_t zv = z.addArray(bytesOf(std::vector<float>{7, 9}));
    z.addChannel(4, samplerBytes(1, 4, zt, zv));
    z.setDefault({1, 2, 3});
    // Puts the node far from the default, so that x and y taken from the node instead of the track
    // would give 50 and 60.
    node->setPosition(vector3d(50, 60, 70));
    CNodePositionZFloatTrackHandler::instance().applyValueAtTime(z.accessor(&cache), 0.0f, node.get(), nullptr, 1);
    EXPECT_EQ(node->getPosition(), vector3d(1, 2, 7));
    float p[3];
    // Interpolating into a buffer also fills x and y from the default, and z is halfway between 7
    // and 9. The node is not touched, which is why the read after it still finds 7.
    CNodePositionZFloatTrackHandler::instance().getInterpolatedKeyValue(z.accessor(&cache), 0, 1, 0.5f, p);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 8}));
    CNodePositionZFloatTrackHandler::instance().readTargetValue(node.get(), p);
    EXPECT_EQ(p[2], 7.0f);

    // Quantised whole positions: 127 and -128 at scale 0.5 and offset 1.
    Track whole;
    const uint32_t wt = whole.addArray(bytesOf(std::vector<int32_t>{0, 100}));
    // Two keys of three signed bytes: (127, -128, 0) and (0, 2, 4).
    const uint32_t wv = whole.addArray(std::vector<uint8_t>{127, 0x80, 0, 0, 2, 4});
    whole.addChannel(1, samplerBytes(1, 4, wt, wv, 1, 3, 0, 3));
    whole.setQuantization(0, {0.5f, 0.5f, 2.0f}, {1.0f, 1.0f, 0.0f});
    const IAnimationTrackHandler* h = selectTrackHandler(whole.animation());
    ASSERT_EQ(h, &CNodePositionInt8TrackHandler::instance());
    // 127 * 0.5 + 1 = 64.5 and -128 * 0.5 + 1 = -63; z uses its own scale of 2 and offset of 0.
    h->getKeyValue(whole.accessor(&cache), 0, p);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{64.5f, -63.0f, 0.0f}));
    // The second key decodes to (1, 2, 8), so a quarter of the way x is 0.75 * 64.5 + 0.25 * 1 and
    // z is 0.25 * 8 = 2.
    h->getInterpolatedKeyValue(whole.accessor(&cache), 0, 1, 0.25f, p);
    EXPECT_FLOAT_EQ(p[0], 0.75f * 64.5f + 0.25f * 1.0f);
    EXPECT_FLOAT_EQ(p[2], 0.25f * 8.0f);

    // 16-bit keys.
    Track wide;
    const uint32_t dt = wide.addArray(bytesOf(std::vector<int32_t>{0}));
    const uint32_t dv = wide.addArray(bytesOf(std::vector<int16_t>{-1000, 0, 1000}));
    // The last argument is again the size of one key in bytes, here three 16-bit numbers.
    wide.addChannel(10, samplerBytes(1, 4, dt, dv, 1, 3, 0, 6));
    wide.setQuantization(1, {0.01f, 1, 0.001f}, {0, 5, 1});
    ASSERT_EQ(selectTrackHandler(wide.animation()), &CNodeScaleInt16TrackHandler::instance());
    // Per component: -1000 * 0.01 + 0 = -10, 0 * 1 + 5 = 5 and 1000 * 0.001 + 1 = 2.
    CNodeScaleInt16TrackHandler::instance().applyKeyValue(wide.accessor(&cache), 0, node.get(), nullptr);
    EXPECT_EQ(node->getScale(), vector3d(-10, 5, 2));
}

// --- rotations ---------------------------------------------------------------------------------

glm::quat toGlm(const float* q) { return glm::quat(q[3], q[0], q[1], q[2]); }

TEST(TrackFamilies, RotationBlendsAgainstGlm) {
    const IAnimationTrackHandler& rotation = CNodeRotationFloatTrackHandler::instance();
    float out[4];
    // No values: the identity (the blend does not read a first value that is not there).
    rotation.blendValues(nullptr, nullptr, 0, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 1}));
    // q and -q blend to -q: the accumulated value is the one negated.
    const float q[8] = {0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f};
    const float weights[2] = {0.3f, 0.7f};
    // The two values have a dot product of -1 but describe the same rotation. With the first one
    // negated they are equal, and a blend of equals keeps the sign of the second.
    rotation.blendValues(q, weights, 2, out);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], -0.5f, 1e-6f);

    // Key interpolation: glm::slerp as a rotation (up to sign) where the keys differ enough, a
    // normalised straight blend where they nearly agree.
    std::mt19937 rng(68);
    std::normal_distribution<float> n(0.0f, 1.0f);
    Track t;
    std::vector<float> keys;
    for (int i = 0; i < 200; ++i) {
        glm::quat r = glm::normalize(glm::quat(n(rng), n(rng), n(rng), n(rng)));
        // The condition holds for i = 3, 7, 11 and so on, so there is always an earlier key. Such
        // a key copies the previous one and nudges only its w, which gives the nearly equal
        // neighbours needed for the straight blend; the index offsets -1, -4, -3, -2 are the
        // previous w, x, y, z.
        if (i % 2 && i % 4 != 1) r = glm::normalize(glm::quat(keys[keys.size() - 1] + 0.01f * n(rng), keys[keys.size() - 4], keys[keys.size() - 3], keys[keys.size() - 2]));
        keys.insert(keys.end(), {r.x, r.y, r.z, r.w});
    }
    std::vector<int32_t> times(200);
    for (int i = 0; i < 200; ++i) times[i] = 10 * i;
    const uint32_t tt = t.addArray(bytesOf(times));
    const uint32_t tv = t.addArray(bytesOf(keys));
    // Four floats per key, so a key takes 16 bytes.
    t.addChannel(5, samplerBytes(1, 4, tt, tv, 6, 4, 0, 16));
    SAnimationTrackCache cache;
    int near = 0, far = 0;
    for (int i = 0; i + 1 < 200; ++i) {
        const float s = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        rotation.getInterpolatedKeyValue(t.accessor(&cache), i, i + 1, s, out);
        const glm::quat a = toGlm(&keys[4 * i]), b = toGlm(&keys[4 * i + 4]);
        // The size of the dot product measures how close two rotations are, whichever sign each
        // key has.
        const float d = std::fabs(glm::dot(a, b));
        glm::quat expected;
        if (1.0f - d >= 0.05f) {
            // The second key is flipped when the dot product is negative, so that the blend takes
            // the short way round. Flipping it here, where the handler flips the accumulated
            // value, changes at most the sign of the result.
            expected = glm::slerp(a, glm::dot(a, b) < 0 ? -b : b, s);
            ++far;
        } else {
            const glm::quat bb = glm::dot(a, b) < 0 ? -b : b;
            expected = glm::normalize(a + s * (bb - a));
            ++near;
        }
        // The absolute value accepts q and -q as the same rotation, so this check says nothing
        // about the sign. The component-wise test further down covers that.
        const float agreement = std::fabs(glm::dot(glm::normalize(toGlm(out)), expected));
        EXPECT_NEAR(agreement, 1.0f, 1e-4f) << "key " << i;
    }
    // Guards the test itself: both branches must have been taken often enough for the comparisons
    // to mean something.
    EXPECT_GT(near, 10);
    EXPECT_GT(far, 10);

    // An angle of pi about z.
    Track angle;
    const uint32_t at = angle.addArray(bytesOf(std::vector<int32_t>{0}));
    const uint32_t av = angle.addArray(bytesOf(std::vector<float>{3.14159265f}));
    angle.addChannel(9, samplerBytes(1, 4, at, av));
    // The key holds just the angle, and the axis comes from the default, here z. The quaternion is
    // the axis times sin(pi / 2) = 1, with w = cos(pi / 2) = 0.
    angle.setDefault({0, 0, 1});
    CNodeRotationAngleFloatTrackHandler::instance().getKeyValue(angle.accessor(&cache), 0, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);
    EXPECT_NEAR(out[3], 0.0f, 1e-6f);

    // Additive: weight 1 multiplies the value in, 0 the identity, and a w outside -1..1 the
    // identity.
    const float turn[4] = {0, 0, 0.70710677f, 0.70710677f};
    const float unit = 1.0f, zero = 0.0f;
    // At weight 1 the value must come through bit for bit, hence the exact comparison; the
    // weighted cases allow a small error.
    rotation.blendValuesAdditive(turn, &unit, 1, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(turn, turn + 4));
    rotation.blendValuesAdditive(turn, &zero, 1, out);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f);
    EXPECT_NEAR(out[3], 1.0f, 1e-6f);
    // A w of 1.5 is no cosine, so no angle can be taken from it. The weighted value then becomes
    // the identity, and the 0.1 in x is dropped with it.
    const float wild[4] = {0.1f, 0, 0, 1.5f};
    const float half = 0.5f;
    rotation.blendValuesAdditive(wild, &half, 1, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 1}));
    // Two halves of a quarter turn make the quarter turn.
    const float both[8] = {0, 0, 0.70710677f, 0.70710677f, 0, 0, 0.70710677f, 0.70710677f};
    const float halves[2] = {0.5f, 0.5f};
    // Half of a quarter turn is 45 degrees, and two of them multiplied give 90 again, with z and w
    // both at sin(45 degrees), about 0.7071. A weighted sum of components would not scale the
    // angle this way.
    rotation.blendValuesAdditive(both, halves, 2, out);
    EXPECT_NEAR(out[2], 0.70710677f, 1e-5f);
    EXPECT_NEAR(out[3], 0.70710677f, 1e-5f);

    // Applying sets the node's rotation; read-back gives it.
    RefPtr<scenetest::TestNode> node(new scenetest::TestNode);
    rotation.applyValue(turn, node.get(), nullptr);
    // The node hands back the same four floats in x, y, z, w order, compared exactly.
    rotation.readTargetValue(node.get(), out);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(turn, turn + 4));
}

// The spherical blend against the same slerp worked in double precision, component by
// component: angles between the poses from just past the straight-blend threshold up to a
// quarter turn (and the far way round, which turns back), fractions inside and outside 0..1
// (the latter leave the quarter-turn range of the step's sine), and three poses, whose second
// step continues from the first one's result.
TEST(TrackFamilies, SphericalBlendMatchesDoubleSlerp) {
    // The reference takes the sign flip on a, the accumulated side, as the blend does. Flipping b
    // instead would describe the same rotation but fail the comparison by component.
    auto slerp = [](const double* a, const double* b, double s, double* out) {
        double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        double sign = 1.0;
        if (d < 0.0) {
            sign = -1.0;
            d = -d;
        }
        // Must agree with the blend's own threshold. Pairs that fall on different sides of it
        // would be compared across two formulas.
        if (1.0 - d < 0.05) {
            // Poses this close blend straight, then normalised.
            double length = 0.0;
            for (int c = 0; c < 4; ++c) {
                out[c] = sign * a[c] + s * (b[c] - sign * a[c]);
                length += out[c] * out[c];
            }
            // The length is summed over all four components before the division starts; dividing
            // in the first loop would use a partial sum.
            for (int c = 0; c < 4; ++c) out[c] /= std::sqrt(length);
            return;
        }
        const double theta = std::acos(d);
        // The division is well defined: d is at least 0 and at most 0.95 here, so theta lies
        // between about 0.318 and a quarter turn, and its sine is not near 0.
        const double wa = std::sin((1.0 - s) * theta) / std::sin(theta), wb = std::sin(s * theta) / std::sin(theta);
        for (int c = 0; c < 4; ++c) out[c] = sign * a[c] * wa + b[c] * wb;
    };
    std::mt19937 rng(71);
    std::normal_distribution<double> n(0.0, 1.0);
    // The angle between the two quaternions, half that of the rotation. cos(0.3203) is about
    // 0.9491, which leaves 0.0509, just over the 0.05 limit. 1.5707 lies just below the point
    // where the dot product changes sign, and from 1.7 on it is negative, so a is negated. 2.8
    // flips to about 0.342 and still takes the spherical branch.
    const double halfAngles[] = {0.3203, 0.35, 0.5, 0.8, 1.0, 1.2, 1.45, 1.5707, 1.7, 2.5, 2.8};
    const double fractions[] = {0.0, 0.1, 0.5, 0.9, 1.0, -0.25, 1.5};
    for (double half : halfAngles) {
        for (int trial = 0; trial < 20; ++trial) {
            // a random unit quaternion, and one at the given angle from it (4D rotation of a
            // towards a random direction orthogonal to it).
            double a[4], u[4];
            for (double& v : a) v = n(rng);
            for (double& v : u) v = n(rng);
            const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
            for (double& v : a) v /= la;
            const double du = u[0] * a[0] + u[1] * a[1] + u[2] * a[2] + u[3] * a[3];
            // Removes the part of u along a. What is left is orthogonal to a, which makes the next
            // mix of cosine and sine a unit quaternion at exactly the wanted angle.
            for (int c = 0; c < 4; ++c) u[c] -= du * a[c];
            const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + u[3] * u[3]);
            double b[4];
            // u is scaled to unit length here, by lu, and not in place like a.
            for (int c = 0; c < 4; ++c) b[c] = a[c] * std::cos(half) + u[c] / lu * std::sin(half);
            float pair[8];
            for (int c = 0; c < 4; ++c) {
                pair[c] = float(a[c]);
                pair[4 + c] = float(b[c]);
            }
            double af[4], bf[4];
            for (int c = 0; c < 4; ++c) {
                // Read back from the floats, so that the reference starts from the same rounded
                // inputs as the blend and their rounding does not count as its error.
                af[c] = pair[c];
                bf[c] = pair[4 + c];
            }
            for (double s : fractions) {
                const float weights[2] = {float(1.0 - s), float(s)};
                float out[4];
                blendRotationsSpherical(pair, weights, 2, out);
                double expected[4];
                // The blend's fraction is the second weight over the sum so far. Taking it from
                // the float weights repeats their rounding; for s = 1.5 the weights are -0.5 and
                // 1.5 and the fraction is still 1.5.
                slerp(af, bf, double(weights[1]) / double(weights[0] + weights[1]), expected);
                for (int c = 0; c < 4; ++c) {
                    // Compared with its sign, so a result of -q for q fails here.
                    EXPECT_NEAR(out[c], expected[c], 1e-6) << "half angle " << half << " fraction " << s;
                }
            }
            // Three poses: a, b, then a again, weights 0.5, 0.3, 0.2.
            float three[12];
            std::copy(pair, pair + 8, three);
            // The third pose is a once more. Where a was negated in the first step, the running
            // result has a negative dot product with it, and the second step has to flip as well.
            std::copy(pair, pair + 4, three + 8);
            const float weights3[3] = {0.5f, 0.3f, 0.2f};
            float out[4];
            blendRotationsSpherical(three, weights3, 3, out);
            double first[4], expected[4];
            // Each step weighs its new pose against the sum so far: 0.3 / (0.5 + 0.3) = 0.375.
            slerp(af, bf, 0.3 / 0.8, first);
            // The last fraction is 0.2 / 1.0. The first step moved 0.375 of the way from a, so for
            // a half angle of 0.3203 about 0.12 is left, and this step takes the straight branch,
            // which the pairs above do not reach.
            slerp(first, af, 0.2, expected);
            // The tolerance is twice that of a single step, as the second step starts from the
            // rounded result of the first.
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], expected[c], 2e-6) << "three poses, half angle " << half;
        }
    }
}

} // namespace
