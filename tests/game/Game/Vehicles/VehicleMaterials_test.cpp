// The vehicle's materials on renderers and mesh buffers made here: the fade's techniques and
// alpha, the car shader's window passes, the colour variant copied from the body's UV sets and
// the reflection map by day and night.
#include "Core/PerformanceProfile.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Weapon/Weapon.h"

#include "quarra/core/Randomizer.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "VehicleKit.h"
#include "../World/PresentationKit.h"
#include "../../../Quarra/video/CountingBuffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

using namespace presenttest;
using quarra::CMaterial;

namespace {

const char* const kPlain = "L1_----_----_----_----_----_----";
const char* const kAlpha = "L1_----_Al_----_----_----_Dm";

class VehicleMaterials : public Presentation {
protected:
    VehicleMaterials() {
        hd_ = GetPerformanceProfile()->useHDCarShaders;
        // Two sets of six passes: with the window shading, then without (the "_off" set).
        shader_ = Renderer("CarShader_HD", {kPlain, kAlpha, "Body", "BodyFade", "Interior", "InteriorFade", "plain_off",
                                            "alpha_off", "Body_off", "BodyFade_off", "Interior_off", "InteriorFade_off"},
                           {"Object_Alpha"});
        generic_ = Renderer("Generic", {kPlain, kAlpha}, {"Object_Alpha"});
        flat_ = Renderer("Flat", {"only", "x1", "x2", "x3", "x4", "x5", "x6", "x7"}, {});
    }
    ~VehicleMaterials() override { GetPerformanceProfile()->useHDCarShaders = hd_; }

    static RefPtr<CMaterial> Material(const RefPtr<quarra::CMaterialRenderer>& renderer, const char* name,
                                      uint8_t technique = 0) {
        RefPtr<CMaterial> m = CMaterial::allocate(renderer.get(), name);
        m->setTechnique(technique);
        return m;
    }

    // A car whose model lists every material, with the body and interior nodes holding theirs.
    TestVehicle* MakeCar() {
        car_ = std::make_unique<TestVehicle>();
        RefPtr<PartNode> root(new PartNode("car"));
        RefPtr<PartNode> body(new PartNode("car_body-mesh-morpher-skin"));
        RefPtr<PartNode> interior(new PartNode("interior-mesh"));
        body->materials = {Material(shader_, "car_texture")};
        interior->materials = {Material(shader_, "interior")};
        root->materials = {body->materials[0],          interior->materials[0],           Material(shader_, "windows"),
                           Material(generic_, "wheels"), Material(generic_, "shadows"),    Material(generic_, "shadows_alpha"),
                           Material(flat_, "decal", 7)};
        root->addChild(body.get());
        root->addChild(interior.get());
        car_->sceneNode = root;
        car_->m_bodyMaterialNode = body.get();
        car_->m_interiorNode = interior.get();
        return car_.get();
    }
    CMaterial* Named(const char* name) const {
        for (uint32_t i = 0; i < car_->sceneNode->getMaterialCount(); ++i)
            if (std::string(car_->sceneNode->getMaterial(i)->getName()) == name)
                return car_->sceneNode->getMaterial(i).get();
        return nullptr;
    }
    static std::string TechniqueName(const CMaterial* m) {
        const quarra::STechnique* t = m->getRenderer()->getTechnique(m->getBaseTechnique());
        return t ? t->Name.c_str() : "none";
    }
    std::string TechniqueName(const char* material) const { return TechniqueName(Named(material)); }

    bool hd_ = false;
    RefPtr<quarra::CMaterialRenderer> shader_, generic_, flat_;
    std::unique_ptr<TestVehicle> car_;
};

} // namespace

TEST_F(VehicleMaterials, FadeSwitchesTechniquesOnceAndSetsTheAlphaEveryTime) {
    struct Step {
        bool on;
        float alpha;
        bool hd;
        std::string generic, body, interior;
        float expected;
    };
    const Step steps[] = {
        // The window setting picks the body's set of passes when the fade switches.
        {true, 0.5f, true, kAlpha, "BodyFade", "InteriorFade", 0.5f},
        {true, 2.0f, true, kAlpha, "BodyFade", "InteriorFade", 1.0f},
        {true, -1.0f, false, kAlpha, "BodyFade", "InteriorFade", 0.0f},
        {false, 0.3f, false, kPlain, "Body_off", "Interior_off", 1.0f},
        {true, 0.25f, false, kAlpha, "BodyFade_off", "InteriorFade_off", 0.25f},
        {false, 0.0f, true, kPlain, "Body", "Interior", 1.0f},
    };
    TestVehicle* car = MakeCar();
    Weapon gun(false);
    RefPtr<PartNode> gunNode(new PartNode("gun"));
    gunNode->materials = {Material(shader_, "guns"), Material(generic_, "barrel")};
    gun.sceneNode = gunNode;
    car->m_mountedWeapon = &gun;
    int i = 0;
    for (const Step& s : steps) {
        GetPerformanceProfile()->useHDCarShaders = s.hd;
        car->SetFade(s.on, s.alpha);
        const std::string what = "step " + std::to_string(i++);
        EXPECT_EQ(car->m_fadeOn, s.on) << what;
        EXPECT_EQ(TechniqueName("wheels"), s.generic) << what;
        EXPECT_EQ(TechniqueName("windows"), s.generic) << what;
        EXPECT_EQ(TechniqueName("car_texture"), s.body) << what;
        EXPECT_EQ(TechniqueName("interior"), s.interior) << what;
        EXPECT_EQ(TechniqueName(gunNode->materials[0].get()), s.body) << what;
        EXPECT_EQ(TechniqueName(gunNode->materials[1].get()), kPlain) << what << ": only the weapon's body fades";
        // The shadows keep their technique; a renderer without the technique keeps its own.
        EXPECT_EQ(TechniqueName("shadows"), kPlain) << what;
        EXPECT_EQ(TechniqueName("shadows_alpha"), kPlain) << what;
        EXPECT_EQ(TechniqueName("decal"), "x7") << what;
        for (const char* name : {"car_texture", "interior", "windows", "wheels", "shadows"})
            EXPECT_FLOAT_EQ(FloatOf(Named(name), "Object_Alpha"), s.expected) << what << " " << name;
        EXPECT_FLOAT_EQ(FloatOf(gunNode->materials[1].get(), "Object_Alpha"), s.expected) << what;
    }
    car->m_mountedWeapon = nullptr;
}

TEST_F(VehicleMaterials, RepairMakesTheBodyOpaqueAgain) {
    TestVehicle* car = MakeCar();
    car->SetFade(true, 0.25f);
    car->repair(false);
    EXPECT_FLOAT_EQ(FloatOf(Named("car_texture"), "Object_Alpha"), 1.0f);
    EXPECT_FLOAT_EQ(FloatOf(Named("windows"), "Object_Alpha"), 0.25f) << "only the body's material";
}

TEST_F(VehicleMaterials, TheWindowSwitchMovesOnlyTheCarShadersPassesBySix) {
    TestVehicle* car = MakeCar();
    RefPtr<PartNode> root(static_cast<PartNode*>(car->sceneNode.get()));
    // Passes of both sets, and one without a technique.
    root->materials.push_back(Material(shader_, "low", 4));
    root->materials.push_back(Material(shader_, "high", 9));
    root->materials.push_back(Material(shader_, "none", 255));
    root->materials.push_back(Material(flat_, "flat_high", 7));
    auto passes = [&] {
        std::string out;
        for (const char* name : {"car_texture", "low", "high", "none", "flat_high"})
            out += (out.empty() ? "" : " ") + std::to_string(Named(name)->getBaseTechnique());
        return out;
    };
    car->m_bodyDoorsOpen = true;
    car->setWindowMode(false);
    EXPECT_EQ(passes(), "6 10 9 255 7");
    EXPECT_EQ(car->m_windowMode, 0);
    EXPECT_FALSE(car->m_bodyDoorsOpen);
    car->setWindowMode(false);
    EXPECT_EQ(passes(), "6 10 9 255 7") << "a second switch off leaves the plain set";
    car->setWindowMode(true);
    EXPECT_EQ(passes(), "0 4 3 255 7");
    EXPECT_EQ(car->m_windowMode, 1);
    car->setWindowMode(true);
    EXPECT_EQ(passes(), "0 4 3 255 7");
}

namespace {

// A body mesh whose one buffer has `sets` UV sets of one vertex each: set k holds (k, 10 k).
RefPtr<quarra::ISceneNode> BodyMesh(const char* name, uint32_t sets, RefPtr<quarra::IBuffer>& data) {
    uint32_t mask = 1u << quarra::EVA_POSITION;
    for (uint32_t k = 0; k < sets; ++k) mask |= 1u << (quarra::EVA_TEXCOORD0 + k);
    const uint32_t stride = 12 + 8 * sets, vertices = 2;
    auto* bytes = new uint8_t[stride * vertices]();
    for (uint32_t v = 0; v < vertices; ++v)
        for (uint32_t k = 0; k < sets; ++k) {
            const float uv[2] = {float(k + 1) + float(v), float(10 * (k + 1))};
            std::memcpy(bytes + v * stride + 12 + 8 * k, uv, 8);
        }
    data = RefPtr<quarra::IBuffer>(
        new bufftest::CCountingBuffer(quarra::EBT_VERTEX, quarra::EBU_STATIC, stride * vertices, bytes, true));
    RefPtr<quarra::CMeshBuffer> buffer(new quarra::CMeshBuffer());
    buffer->VertexStreams = quarra::CVertexStreams::allocate(mask);
    buffer->VertexStreams->VertexCount = vertices;
    for (uint32_t k = 0; k <= sets; ++k) {
        quarra::SVertexStream* s = buffer->VertexStreams->findStream(k == 0 ? quarra::EVA_POSITION : quarra::EVA_TEXCOORD0 + k - 1);
        s->Buffer = data;
        s->Offset = k == 0 ? 0 : 12 + 8 * (k - 1);
        s->ValueType = quarra::EVVT_FLOAT;
        s->ComponentCount = k == 0 ? 3 : 2;
        s->Stride = uint16_t(stride);
    }
    RefPtr<quarra::CMesh> mesh(new quarra::CMesh());
    mesh->addMeshBuffer(buffer.get(), nullptr, nullptr);
    RefPtr<quarra::ISceneNode> node(new quarra::CMeshSceneNode(mesh.get(), -1, {}, quarra::quaternion(), {1, 1, 1}));
    node->setName(name);
    return node;
}

// The first UV of vertex v of the drawn set.
float DrawnU(const RefPtr<quarra::IBuffer>& data, uint32_t sets, uint32_t v) {
    float u = 0;
    std::memcpy(&u, static_cast<const uint8_t*>(data->Data) + v * (12 + 8 * sets) + 12, 4);
    return u;
}

} // namespace

TEST_F(VehicleMaterials, TheColourVariantCopiesAUvSetIntoTheDrawnOne) {
    struct Case {
        const char* what;
        std::vector<const char*> nodes;
        uint32_t sets;
        bool changes;
    };
    const Case cases[] = {
        {"three sets on the skinned morpher", {"car_body-mesh-morpher-skin"}, 3, true},
        {"four sets on the plain mesh", {"car_body-mesh"}, 4, true},
        // The first of the three names wins: the plain mesh's sets stay.
        {"the morpher before the plain mesh", {"car_body-mesh", "car_body-mesh-morpher"}, 3, true},
        {"one extra set only", {"car_body-mesh"}, 2, false},
        {"another mesh", {"car_roof-mesh"}, 3, false},
    };
    for (const Case& c : cases) {
        TestVehicle car;
        car.sceneNode = new quarra::CEmptySceneNode(-1);
        std::vector<RefPtr<quarra::IBuffer>> data(c.nodes.size());
        for (size_t i = 0; i < c.nodes.size(); ++i)
            car.sceneNode->addChild(BodyMesh(c.nodes[i], c.sets, data[i]).get());
        const RefPtr<quarra::IBuffer>& body = data.back();
        car.SetUV(false);
        EXPECT_EQ(DrawnU(body, c.sets, 0), c.changes ? 2.0f : 1.0f) << c.what << ": set 2 restored";
        EXPECT_EQ(DrawnU(body, c.sets, 1), c.changes ? 3.0f : 2.0f) << c.what;
        if (data.size() > 1) {
            EXPECT_EQ(DrawnU(data[0], c.sets, 0), 1.0f) << c.what;
        }
        // Seeded: every set from 2 to the last comes up, the drawn one never.
        std::set<float> seen;
        quarra::Randomizer::reset();
        for (int round = 0; round < 40; ++round) {
            car.SetUV(true);
            seen.insert(DrawnU(body, c.sets, 0));
        }
        std::set<float> expected;
        for (uint32_t k = 2; k <= c.sets && c.changes; ++k) expected.insert(float(k));
        if (!c.changes) expected = {1.0f};
        EXPECT_EQ(seen, expected) << c.what;
        car.sceneNode = nullptr;
    }
}

TEST(VehicleReflection, TheReflectionMapFollowsDayAndNight) {
    gametest::DeviceApplication app(0);
    for (const char* colour : {"red", "blue"}) {
        const std::string file = app.data() + (std::string(colour) == "red" ? "/car_body_reflection.tga"
                                                                            : "/car_body_reflection_night.tga");
        ASSERT_EQ(std::system(("convert -size 4x4 xc:" + std::string(colour) + " " + file).c_str()), 0);
    }
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    ASSERT_NE(driver, nullptr);
    quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    auto bound = [&] {
        const uint16_t id = globals->getParameterID("ReflectionSampler");
        if (id == 0xFFFF) return std::string("no parameter");
        RefPtr<quarra::ITexture> out;
        globals->getParameterTexture(id, 0, out);
        return out ? std::string(out->getName().c_str()) : std::string("none");
    };
    Vehicle::ChangeCarEnvMap(true);
    EXPECT_NE(bound().find("car_body_reflection_night.tga"), std::string::npos) << bound();
    Vehicle::ChangeCarEnvMap(false);
    EXPECT_NE(bound().find("car_body_reflection.tga"), std::string::npos) << bound();
    EXPECT_EQ(bound().find("night"), std::string::npos) << bound();
}

// The airplane's engine frame writes the body's and the shadow's alphas from the rotor's spin
// only when they change. Two airplanes go through the same frames, one made to write every
// frame as it did before, the other as it does: the alphas of their materials match bit for bit
// after every frame, through the spin up, the full spin, the spin down, a rest, a fade over the
// rest (which writes every material), a value written from outside with new parts taken, and
// another node.
TEST_F(VehicleMaterials, TheAirplanesEngineFrameLeavesTheAlphasItWouldHaveWrittenEveryFrame) {
    struct Plane {
        std::unique_ptr<Airplane> plane;
        RefPtr<PartNode> nodes[2];
    };
    const auto model = [&] {
        RefPtr<PartNode> root(new PartNode("airplane"));
        RefPtr<PartNode> body(new PartNode("body"));
        body->materials = {Material(shader_, "car_texture_alpha"), Material(generic_, "shadows_alpha"),
                           Material(shader_, "car_texture")};
        root->materials = {Material(generic_, "shadows_alpha")};
        root->addChild(body.get());
        return root;
    };
    const auto alphas = [](PartNode* root) {
        std::vector<uint32_t> out;
        const auto add = [&](PartNode* n) {
            for (const RefPtr<CMaterial>& m : n->materials) out.push_back(std::bit_cast<uint32_t>(FloatOf(m.get(), "Object_Alpha")));
        };
        add(root);
        for (quarra::ISceneNode* child : root->getChildren()) add(static_cast<PartNode*>(child));
        return out;
    };
    Character pilot(false);
    Plane planes[2];
    for (Plane& p : planes) {
        p.plane = std::make_unique<Airplane>(false);
        p.nodes[0] = model();
        p.nodes[1] = model();
        p.plane->sceneNode = p.nodes[0];
        p.plane->SetSeatCount(1);
        p.plane->m_seats[0].occupant = &pilot;
    }
    // Each frame: what happens before the engine's frame, and how many frames it lasts.
    enum Event { kNone, kSpinUp, kSpinDown, kFadeIn, kFadeOut, kOutsideWrite, kOtherNode, kBackToFirstNode };
    const std::pair<Event, int> script[] = {{kNone, 3},    {kSpinUp, 140},   {kNone, 5},         {kSpinDown, 140},
                                            {kNone, 5},    {kFadeIn, 1},     {kNone, 3},         {kFadeOut, 1},
                                            {kNone, 3},    {kOutsideWrite, 1}, {kNone, 2},       {kOtherNode, 1},
                                            {kNone, 3},    {kBackToFirstNode, 1}, {kSpinUp, 20}, {kNone, 2}};
    int frame = 0;
    for (const auto& [event, frames] : script) {
        for (int i = 0; i < frames; ++i, ++frame) {
            for (Plane& p : planes) {
                Airplane& a = *p.plane;
                if (i == 0) switch (event) {
                    case kSpinUp: a.m_rotorState = Airplane::kRotorSpinningUp; break;
                    case kSpinDown: a.m_rotorState = Airplane::kRotorSpinningDown; break;
                    case kFadeIn: a.SetFade(true, 0.4f); break;
                    case kFadeOut: a.SetFade(false, 1.0f); break;
                    case kOutsideWrite:
                        // A pooled node handed back after another airplane wrote its alphas.
                        for (quarra::ISceneNode* n : {static_cast<quarra::ISceneNode*>(p.nodes[0].get()),
                                                      p.nodes[0]->getChildren().front()})
                            for (const RefPtr<CMaterial>& m : static_cast<PartNode*>(n)->materials)
                                m->setParameterFloat(m->getRenderer()->getParameterID("Object_Alpha"), 0, 0.7f);
                        a.TakeParts();
                        break;
                    case kOtherNode: a.sceneNode = p.nodes[1]; break;
                    case kBackToFirstNode: a.sceneNode = p.nodes[0]; a.TakeParts(); break;
                    case kNone: break;
                }
            }
            planes[0].plane->m_alphaWritten = false;
            for (Plane& p : planes) p.plane->UpdateEngine(16.0f);
            for (int n = 0; n < 2; ++n)
                ASSERT_EQ(alphas(planes[1].nodes[n].get()), alphas(planes[0].nodes[n].get())) << "frame " << frame << " node " << n;
        }
    }
    EXPECT_EQ(planes[1].plane->m_rotorState, Airplane::kRotorSpinningUp);
    EXPECT_NE(alphas(planes[1].nodes[0].get()), alphas(planes[1].nodes[1].get())) << "the frames after the node's change wrote the first";
    for (Plane& p : planes) p.plane->m_seats[0].occupant = nullptr;
}
