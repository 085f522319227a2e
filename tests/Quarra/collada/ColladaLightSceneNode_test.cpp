// Light scene nodes from a scene file's light records: the light filled per kind, the colour
// bytes, the intensity and the extras, and records whose parameters lie past the file refused.
#include "ColladaTestKit.h"

#include "quarra/collada/CColladaLightSceneNode.h"

using namespace coltest;

namespace {

// The colour is four bytes in the order R, G, B, A, and 255 stands for 1.0, so 51 is read back as
// 0.2.
struct LightDesc {
    std::string Name;
    int32_t Kind;
    uint8_t Colour[4];
    float Intensity;
    std::vector<float> Parameters; // none: a null pointer
};

// Light records with their parameter arrays and the extras +20 to +43 set to known values.
std::string saveLights(CacheFixture& cache, const std::vector<LightDesc>& lights) {
    return cache.save("lights.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        std::vector<std::string> names;
        for (const LightDesc& l : lights) names.push_back(l.Name);
        // One record of 48 bytes for each light, in the order of the names. The loop below relies
        // on that order to reach a record by its index.
        const SPlace first = namedTable(w, b, ECRF_LIGHTS, 48, names);
        for (size_t i = 0; i < lights.size(); ++i) {
            // Records follow one another without gaps: the third starts at first + 96.
            const SPlace r = first + 48 * uint32_t(i);
            w.setI32(r + 8, lights[i].Kind);
            for (uint32_t k = 0; k < 4; ++k) w.setU8(r + 12 + k, lights[i].Colour[k]);
            w.setF32(r + 16, lights[i].Intensity);
            // The word and the floats depend on the index, so extras taken from a neighbouring
            // record would be noticed. The second light has the word 0x1235 and the floats 1, 1.5,
            // 2, 2.5 and 3.
            w.setU16(r + 20, uint16_t(0x1234 + i));
            w.setU8(r + 22, 7);
            w.setU8(r + 23, 9);
            for (uint32_t k = 0; k < 5; ++k) w.setF32(r + 24 + 4 * k, float(i) + 0.5f * float(k));
            // An empty list writes no pointer at all, which is how a test makes a light without
            // parameters.
            if (!lights[i].Parameters.empty())
                w.setPointer(r + 44, w.addBytes(kResident, lights[i].Parameters.data(),
                                                uint32_t(lights[i].Parameters.size() * 4)));
        }
    }));
}

// Null when the factory makes no node, since the cast passes null on, and also when the node is of
// another class. The returned pointer takes its own reference before the local one goes.
RefPtr<CColladaLightSceneNode> makeLight(CColladaDatabase& db, const char* name) {
    RefPtr<ISceneNode> node = CColladaFactory::getDefault()->createLightSceneNode(db, db.getLightRecord(name));
    return RefPtr<CColladaLightSceneNode>(dynamic_cast<CColladaLightSceneNode*>(node.get()));
}

// Compares with a tolerance of a few float steps, because a byte divided by 255 need not round to
// the same float as a literal such as 0.2f.
void expectColour(const colorf& got, const colorf& want) {
    EXPECT_FLOAT_EQ(got.R, want.R);
    EXPECT_FLOAT_EQ(got.G, want.G);
    EXPECT_FLOAT_EQ(got.B, want.B);
    EXPECT_FLOAT_EQ(got.A, want.A);
}

} // namespace

TEST(ColladaLightSceneNode, EachKindFillsItsLight) {
    CacheFixture cache;
    const std::vector<LightDesc> lights = {
        {"ambient", 0, {255, 0, 51, 255}, 2.0f, {}},
        {"point", 1, {255, 255, 0, 0}, 0.5f, {1, 0.25f, 0.125f}},
        {"spot", 2, {0, 255, 255, 255}, 3.0f, {2, 0.5f, 0.25f, 10, 30, 4}},
        {"sun", 3, {51, 102, 153, 204}, 1.5f, {}},
        {"other", 7, {255, 255, 255, 255}, 0.0f, {}},
    };
    const std::string path = saveLights(cache, lights);
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    // An ambient light puts its colour in the ambient term only; diffuse and specular stay at
    // zero, alpha included.
    const colorf none(0, 0, 0, 0);
    // For the other kinds the colour goes to both diffuse and specular, while ambient is opaque
    // black. Kind 7 matches none of the known kinds and still gives a light, with its colour and
    // intensity filled in.
    struct Want {
        uint16_t Type;
        colorf Ambient, Diffuse, Specular;
    } const wants[] = {
        {ELT_AMBIENT, colorf(1, 0, 0.2f, 1), none, none},
        {ELT_POINT, colorf(0, 0, 0, 1), colorf(1, 1, 0, 0), colorf(1, 1, 0, 0)},
        {ELT_SPOT, colorf(0, 0, 0, 1), colorf(0, 1, 1, 1), colorf(0, 1, 1, 1)},
        {ELT_DIRECTIONAL, colorf(0, 0, 0, 1), colorf(0.2f, 0.4f, 0.6f, 0.8f), colorf(0.2f, 0.4f, 0.6f, 0.8f)},
        {ELT_POINT, colorf(0, 0, 0, 1), colorf(1, 1, 1, 1), colorf(1, 1, 1, 1)}, // the type as made
    };
    for (size_t i = 0; i < lights.size(); ++i) {
        SCOPED_TRACE(lights[i].Name);
        RefPtr<CColladaLightSceneNode> node = makeLight(db, lights[i].Name.c_str());
        ASSERT_TRUE(node);
        EXPECT_STREQ(node->getUID(), lights[i].Name.c_str());
        EXPECT_EQ(node->getType(), ESNT_LIGHT);
        EXPECT_EQ(node->getID(), -1);
        const CLight& light = *node->getLight();
        EXPECT_EQ(light.Type, wants[i].Type);
        expectColour(light.AmbientColor, wants[i].Ambient);
        expectColour(light.DiffuseColor, wants[i].Diffuse);
        expectColour(light.SpecularColor, wants[i].Specular);
        EXPECT_EQ(light.Intensity, lights[i].Intensity);
        // The extras, field by field in the record's order.
        EXPECT_EQ(light.SceneFileExtras.Word, uint16_t(0x1234 + i));
        EXPECT_EQ(light.SceneFileExtras.Bytes[0], 7);
        EXPECT_EQ(light.SceneFileExtras.Bytes[1], 9);
        // Half steps are exact in binary, so the floats can be compared without a tolerance.
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(light.SceneFileExtras.Floats[k], float(i) + 0.5f * float(k)) << k;
    }
    // The parameters are checked on nodes of their own. A point light has three, the attenuation;
    // a spot light has six, the attenuation followed by inner angle, outer angle and falloff.
    RefPtr<CColladaLightSceneNode> point = makeLight(db, "point"), spot = makeLight(db, "spot");
    ASSERT_TRUE(point && spot);
    EXPECT_EQ(point->getLight()->getAttenuation(), vector3d(1, 0.25f, 0.125f));
    // Setting the attenuation marks the table computed from it as stale.
    EXPECT_TRUE(point->getLight()->getFlags() & CLight::ELF_ATTENUATION_TABLE_STALE);
    EXPECT_EQ(spot->getLight()->getAttenuation(), vector3d(2, 0.5f, 0.25f));
    EXPECT_EQ(spot->getLight()->getInnerConeAngle(), 10);
    EXPECT_EQ(spot->getLight()->getOuterConeAngle(), 30);
    EXPECT_EQ(spot->getLight()->getFalloff(), 4);
    // The mask leaves other flags out of the comparison. A spot light must have both tables
    // marked, as its cone values were set too.
    EXPECT_EQ(spot->getLight()->getFlags() & (CLight::ELF_ATTENUATION_TABLE_STALE | CLight::ELF_SPOT_TABLE_STALE),
              CLight::ELF_ATTENUATION_TABLE_STALE | CLight::ELF_SPOT_TABLE_STALE);
    // The node's box follows the light: a directional light culls nothing.
    RefPtr<CColladaLightSceneNode> sun = makeLight(db, "sun");
    EXPECT_EQ(sun->getAutomaticCulling(), 0u);
}

TEST(ColladaLightSceneNode, ParametersPastTheFileGiveNoLight) {
    CacheFixture cache;
    // The empty lists leave the parameter pointer unset in all three records, so only the kind
    // decides which light can be made.
    const std::string path = saveLights(cache, {{"point", 1, {255, 255, 255, 255}, 1, {}},
                                                {"spot", 2, {255, 255, 255, 255}, 1, {}},
                                                {"sun", 3, {255, 255, 255, 255}, 1, {}}});
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    for (const char* name : {"point", "spot"}) {
        // A new logger for each light, so the single line counted below belongs to that light
        // alone.
        kztest::ScopedLogger log;
        EXPECT_FALSE(makeLight(db, name)) << name;
        ASSERT_EQ(log->lines().size(), 1u) << name;
        // The message has to name both the file and the light, so that a bad record can be found
        // from the log.
        EXPECT_NE(log->lines()[0].text.find("lights.bdae"), std::string::npos) << log->lines()[0].text;
        EXPECT_NE(log->lines()[0].text.find(name), std::string::npos) << log->lines()[0].text;
    }
    EXPECT_TRUE(makeLight(db, "sun")) << "a directional light reads no parameters";
    // An empty view holds no record to read, and no node is made.
    EXPECT_FALSE(CColladaFactory::getDefault()->createLightSceneNode(db, SResView{}));
}
