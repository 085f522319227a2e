// Particle system scene nodes from scene-file records: the record copied into the system's named
// parameters, refused records, the force links, the per-frame update and the draw through the
// driver's per-frame vertex data, watched through a recording particle system.
#include "AnimationLibraryTestKit.h"
#include "ColladaTestKit.h"

#include "quarra/collada/CParticleSystemSceneNode.h"
#include "quarra/particlesystem/PSManager.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CDriverBinding.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EShaderParameterType.h"

#include "../video/DriverTestKit.h"
#include "../video/MaterialRendererTestKit.h"

#include <cstring>

using namespace coltest;

namespace {

// A particle system that records what the node asks of it; it starts with a direction and a
// spin axis of its own and, like systems of some kinds, has no "Width".
class RecorderSystem : public CParticleSystem {
public:
    // The preset values make it visible what a record overwrites. A record of direction kind 0
    // leaves 0, 2, 0 of the preset 1, 2, 3, while kinds that do not touch the direction leave all
    // three numbers.
    RecorderSystem(IVideoDriver* driver, uint32_t options) : CParticleSystem(driver, options) {
        // With the parameter gone a lookup of "Width" finds nothing, so the node has to cope with
        // a system that lacks one of the values it copies.
        removeParameter("Width");
        const float direction[3] = {1, 2, 3}, axis[3] = {4, 5, 6};
        std::memcpy(getFloatParameter("Direction"), direction, sizeof direction);
        std::memcpy(getFloatParameter("SpinAxis"), axis, sizeof axis);
    }
    // Nothing is simulated, so particles exist only when a test resizes the particle list itself.
    void update(float seconds, color colour) override { updates.push_back({seconds, colour}); }
    // Counts the call and still runs the real set-up, which the render buffers depend on.
    void finishSetup() override {
        ++finished;
        CParticleSystem::finishSetup();
    }
    bool writesVertexColors() const override { return vertexColours; }

    struct Update {
        float seconds;
        color colour;
    };
    std::vector<Update> updates;
    int finished = 0;
    // Switched on in the middle of the draw test to make the node treat the system as one that
    // colours its own vertices.
    bool vertexColours = false;
};

// Holds a reference to each recorder made, so a system outlives its node until ScopedRecorders
// empties the list.
std::vector<RefPtr<RecorderSystem>>& made() {
    static std::vector<RefPtr<RecorderSystem>> systems;
    return systems;
}

// Handed to the manager by address, with no object of its own to write to, which is why the list
// is reached through a function at file scope.
RefPtr<CParticleSystem> makeRecorder(IVideoDriver* driver, uint32_t options) {
    RefPtr<RecorderSystem> system(new RecorderSystem(driver, options));
    made().push_back(system);
    return RefPtr<CParticleSystem>(system.get());
}

// A particle system record: emitter shape values, direction and spin axis values behind their
// pointers (none: a null pointer), the emitter (kind 0 with a generated-mesh shape of kind 3).
struct Row {
    std::string Name;
    int32_t Emitter;
    // How many values are read depends on Emitter: {1, 2, 3} for kind 0, {4} for kind 1, and {5,
    // 6} for kind 2, which end up as a radius of 5 and a height of 6.
    std::vector<float> Shape;
    int32_t DirectionKind;
    // Kind 1 reads four values, the direction and then its variation. Kind 2 uses only the second:
    // {9, 0.75} gives a variation of 0.75 and leaves the direction alone. Kind 0 reads none.
    std::vector<float> Direction;
    int32_t SpinKind;
    std::vector<float> Axis;
    // A 0 here arrives in the system as 1.0, while 2.5 arrives unchanged.
    float Multiplier;
};

// Answers the first record.
SPlace writeRows(CSceneFileWriter& w, CColladaFileBuilder& b, const std::vector<Row>& rows) {
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(r.Name);
    const SPlace first = namedTable(w, b, ECRF_PARTICLE_SYSTEMS, 144, names);
    // Writes the floats, four bytes each, elsewhere in the file and points the slot at them; an
    // empty list leaves the slot null, which is how the refusal test makes its records.
    auto values = [&](SPlace slot, const std::vector<float>& v) {
        if (!v.empty()) w.setPointer(slot, w.addBytes(kResident, v.data(), uint32_t(v.size() * 4)));
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const SPlace r = first + 144 * uint32_t(i);
        w.setI32(r + 8, row.Emitter);
        values(r + 12, row.Shape);
        // The row's index is part of the particle limit, so the third row asks for 42 and a value
        // taken from a neighbouring record would show.
        w.setI32(r + 24, 40 + int32_t(i));
        // Every float field from +32 to +132 (but the kinds and pointers) its offset / 4.
        for (uint32_t at = 32; at <= 132; at += 4)
            if (at != 72 && at != 76 && at != 80 && at != 84 && at != 100) w.setF32(r + at, float(at) / 4);
        // Has to follow the loop, which has already put 112 / 4 = 28 into this field.
        w.setF32(r + 112, row.Multiplier);
        // An integer among the floats, hence left out of the loop above, like the kinds and
        // pointers at +72 to +84.
        w.setI32(r + 100, 3);
        w.setI32(r + 72, row.DirectionKind);
        values(r + 76, row.Direction);
        w.setI32(r + 80, 0);
        // The shape is a record of its own behind the pointer at +84. The mesh emission test later
        // replaces both the kind at +80 and this pointer.
        const SPlace shape = w.addRecord(kResident, 36);
        w.setI32(shape, 3);
        w.setPointer(r + 84, shape);
        // These two lie past +132, where the run of floats ends.
        w.setI32(r + 136, row.SpinKind);
        values(r + 140, row.Axis);
    }
    // Callers reach record i at 144 * i from here when they need to change a field.
    return first;
}

// Systems made while it lives are recorders.
class ScopedRecorders {
public:
    // Setting the maker answers the one it replaces, which is kept so that the destructor can put
    // it back.
    ScopedRecorders() : Previous(PSManager::getInstance().setMaker(&makeRecorder)) {}
    ~ScopedRecorders() {
        // The list is one for the whole process; emptying it here keeps one test's systems out of
        // the next.
        made().clear();
        PSManager::getInstance().setMaker(Previous);
    }

private:
    PSManager::Maker Previous;
};

// Looks the record up by name and has the default factory build a real node from it, so what is
// tested is the product's own maker and not the recording one.
RefPtr<CParticleSystemSceneNode> buildNode(CColladaDatabase& db, IVideoDriver* driver, const char* name,
                                           SResView instance = SResView{}, CRootSceneNode* root = nullptr) {
    SResView record;
    // Stops at the first match, since a found record makes the condition false. An unknown name
    // leaves the record empty, and it is passed on like that.
    for (uint32_t i = 0; !record && i < db.getRoot()->ParticleSystems.Count; ++i)
        if (str(db.text(db.getParticleSystemRecord(i).at(0))) == name) record = db.getParticleSystemRecord(i);
    RefPtr<IColladaParticleSystemSceneNode> node =
        CColladaFactory::getDefault()->createParticleSystemSceneNode(db, driver, record, instance, root);
    // A refused record gives a null pointer, which the cast keeps null. Otherwise the returned
    // pointer takes its own reference before the local one is dropped.
    return RefPtr<CParticleSystemSceneNode>(dynamic_cast<CParticleSystemSceneNode*>(node.get()));
}

class ParticleNodes : public testing::Test {
protected:
    // The manager is shared by the whole process, so tests compare its count with the one found at
    // the start and not with zero.
    void SetUp() override { liveBefore = PSManager::getInstance().getLiveCount(); }
    RefPtr<CParticleSystemSceneNode> build(CColladaDatabase& db, const char* name, SResView instance = SResView{},
                                           CRootSceneNode* root = nullptr) {
        return buildNode(db, driver.get(), name, instance, root);
    }
    RecorderSystem* systemOf(CParticleSystemSceneNode* node) const {
        // The cast relies on the recorders member below: while it lives, the manager makes
        // RecorderSystem objects. A node without a system gives null here.
        return static_cast<RecorderSystem*>(node->getParticleSystem());
    }

    CacheFixture cache;
    // Declared after cache and so destroyed before it: the recorded systems are dropped while the
    // fixture's engine is still running.
    ScopedRecorders recorders;
    RefPtr<drivertest::RecordingDriver> driver{new drivertest::RecordingDriver(nullptr)};
    uint32_t liveBefore = 0;
};

// The answer -1000 stands for a parameter the system does not have; no row uses that number, so it
// cannot be mistaken for a copied value. The index is not checked against the parameter's size.
float floatOf(CParticleSystemSceneNode* node, const char* name, uint32_t index = 0) {
    const float* p = static_cast<const float*>(node->getSystemParameter(name));
    return p ? p[index] : -1000;
}
int32_t intOf(CParticleSystemSceneNode* node, const char* name) {
    const int32_t* p = static_cast<const int32_t*>(node->getSystemParameter(name));
    return p ? *p : -1000;
}

} // namespace

TEST_F(ParticleNodes, EveryRecordFieldLandsInItsParameter) {
    // Together the rows cover emitter kinds 0 to 2 and one outside them, direction kinds 0 to 3
    // and spin kinds 0 to 2. The numbers differ between rows, so a value that lands in the wrong
    // parameter is noticed.
    const std::vector<Row> rows = {
        {"box", 0, {1, 2, 3}, 0, {}, 0, {}, 0},
        {"sphere", 1, {4}, 1, {0.1f, 0.2f, 0.3f, 0.4f}, 1, {0.5f, 0.6f, 0.7f, 0.8f}, 2.5f},
        {"cylinder", 2, {5, 6}, 2, {9, 0.75f}, 2, {}, 0},
        {"unknown", 5, {}, 3, {}, 0, {}, 1},
    };
    const std::string path = cache.save("particles.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        writeRows(w, b, rows);
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    struct Want {
        // One entry per row, in the same order. The fourth number of Direction and Axis is the
        // expected variation, which the system keeps in a parameter of its own, and a Width of
        // -1000 means that the parameter is absent.
        float Radius, Width, Height;
        float Direction[4];
        float Axis[4];
        float Multiplier;
    } const wants[] = {
        {1, -1000, 3, {0, 2, 0, 0}, {0, 5, 0, 0}, 1.0f},          // no "Width" in the system; x, z cleared
        {4, -1000, 0, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, 2.5f},
        {5, -1000, 6, {1, 2, 3, 0.75f}, {0, 5, 0, 0}, 1.0f},      // kind 2: only the variation
        {0, -1000, 0, {1, 2, 3, 0}, {0, 5, 0, 0}, 1.0f},          // other kinds leave the direction
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].Name);
        RefPtr<CParticleSystemSceneNode> node = build(db, rows[i].Name.c_str());
        ASSERT_TRUE(node);
        ASSERT_TRUE(node->getParticleSystem());
        EXPECT_EQ(node->getType(), IColladaParticleSystemSceneNode::kType);
        EXPECT_STREQ(node->getUID(), rows[i].Name.c_str());
        EXPECT_EQ(intOf(node.get(), "EmitterType"), rows[i].Emitter);
        EXPECT_EQ(floatOf(node.get(), "RadiusLength"), wants[i].Radius);
        EXPECT_EQ(floatOf(node.get(), "Width"), wants[i].Width);
        EXPECT_EQ(floatOf(node.get(), "Height"), wants[i].Height);
        EXPECT_EQ(intOf(node.get(), "MaxParticles"), 40 + int32_t(i));
        // The limit has to reach the system as real room for particles, not only as a parameter:
        // the third row gives 42 for both.
        EXPECT_EQ(node->getParticleSystem()->getCapacity(), uint32_t(40 + i)) << "sized for MaxParticles";
        // Pairs a parameter with the byte offset of its field. As writeRows stores offset / 4,
        // BirthRate at +32 must read 8 and SpinTime at +120 must read 30, so two swapped fields
        // fail.
        const std::pair<const char*, uint32_t> fields[] = {
            {"BirthRate", 32}, {"Life", 40}, {"LifeVariation", 44}, {"TargetSize", 48}, {"SizeVariation", 52},
            {"SizeGrowthTime", 56}, {"SizeFadeTime", 60}, {"Speed", 64}, {"SpeedVariation", 68},
            {"AnimOffset", 92}, {"AnimOffsetVariation", 96}, {"DiffuseColorAnimLength", 104},
            {"DiffuseColorAnimLengthVariation", 108}, {"DiffuseColorAnimScaleMultiplierVariation", 116},
            {"SpinTime", 120}, {"SpinVariation", 124}, {"SpinPhase", 128}, {"SpinPhaseVariation", 132}};
        for (const auto& f : fields) EXPECT_EQ(floatOf(node.get(), f.first), float(f.second) / 4) << f.first;
        EXPECT_EQ(intOf(node.get(), "DiffuseColorAnimKeyMappingType"), 3);
        // Checked apart from the table above because this field comes from the row, and a 0 there
        // is expected to read as 1.
        EXPECT_EQ(floatOf(node.get(), "DiffuseColorAnimScaleMultiplier"), wants[i].Multiplier);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(floatOf(node.get(), "Direction", k), wants[i].Direction[k]) << "direction " << k;
            EXPECT_EQ(floatOf(node.get(), "SpinAxis", k), wants[i].Axis[k]) << "axis " << k;
        }
        EXPECT_EQ(floatOf(node.get(), "DirectionVariation"), wants[i].Direction[3]);
        EXPECT_EQ(floatOf(node.get(), "SpinAxisVariation"), wants[i].Axis[3]);
        // The kind is passed through as it stands, also for kind 2, whose axis comes out the same
        // as for kind 0.
        EXPECT_EQ(intOf(node.get(), "SpinAxisType"), rows[i].SpinKind);
        EXPECT_TRUE(node->usesGeneratedMesh());
        // Bits 0, 1, 17 and 18. The draw test meets the same word as the mask of its bind and
        // release calls.
        EXPECT_EQ(node->getVertexFormat(), 0x60003u);
        EXPECT_EQ(node->getParticleSystem()->getOptions(), 0x20000u) << "bit 17 of the format word";
    }
    // The nodes are gone by now but made() still holds their systems, so the count is back at its
    // start because the systems were taken off the list, not because they were destroyed.
    EXPECT_EQ(PSManager::getInstance().getLiveCount(), liveBefore) << "each node takes its system off the list";
}

TEST_F(ParticleNodes, ValuesPastTheFileGiveNoNode) {
    // Each of the first four rows lacks exactly one set of values that its kinds need: the shape
    // for emitter kinds 0 and 2, the direction for kind 1, the axis for spin kind 1. The last two
    // of them carry a valid shape, so that only the missing part can be the cause.
    const std::vector<Row> rows = {
        {"noShape", 0, {}, 0, {}, 0, {}, 0},
        {"shortShape", 2, {}, 0, {}, 0, {}, 0},
        {"noDirection", 1, {1}, 1, {}, 0, {}, 0},
        {"noAxis", 1, {1}, 0, {}, 1, {}, 0},
        {"fine", 3, {}, 5, {}, 7, {}, 0},
    };
    const std::string path = cache.save("broken.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        writeRows(w, b, rows);
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    // Stops one short of the end, because the last row is the one that must succeed.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        // A new logger for each row, so the single expected line belongs to that row alone.
        kztest::ScopedLogger log;
        EXPECT_FALSE(build(db, rows[i].Name.c_str())) << rows[i].Name;
        // Must end the test on failure, since the next line reads the first entry.
        ASSERT_EQ(log->lines().size(), 1u) << rows[i].Name;
        EXPECT_NE(log->lines()[0].text.find("broken.bdae"), std::string::npos) << log->lines()[0].text;
    }
    // Emitter 3, direction 5 and spin 7 are kinds that need no values, so their null pointers do
    // no harm.
    EXPECT_TRUE(build(db, "fine")) << "kinds that read no values";
    // A force list longer than its slots.
    std::vector<uint8_t> instance(8, 0);
    // 1048576 slots of four bytes would need 4 MB, while the view is 8 bytes long and its slot
    // pointer is zero.
    const int32_t count = 1 << 20;
    std::memcpy(instance.data(), &count, 4);
    kztest::ScopedLogger log;
    // The same record was accepted just above with an empty instance, so the refusal comes from
    // the force list.
    EXPECT_FALSE(build(db, "fine", SResView{instance.data(), 8}));
    EXPECT_EQ(log->lines().size(), 1u);
}

namespace {

// Keeps each system it is linked with, so a second link would show as a second entry and a missing
// one as an empty list.
class LinkRecorder : public IParticleForceSceneNode {
public:
    void attach(ISceneNode*) override {}
    void link(CParticleSystem* system) override { linked.push_back(system); }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    std::vector<CParticleSystem*> linked;
};

} // namespace

// Follows a force list from the file to the nodes it names: an entry names a node of the scene,
// and the force nodes among that node's children are the ones to be linked.
TEST_F(ParticleNodes, ForceNodesLinkOnlyTheirForceChildren) {
    const std::string path = cache.save("forces.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        writeRows(w, b, {{"smoke", 1, {1}, 0, {}, 0, {}, 0}});
        // The instance: +24 the force list's count, +28 its text slots.
        const SPlace record = instanceRecord(w, b, 32, "", "#smoke");
        // Two text slots of four bytes each, matching the count of 2 written below.
        const SPlace slots = w.addRecord(kResident, 8);
        setText(w, b, slots, "#wind");
        // Names a node that the tree will not contain; the entry has to be passed over without
        // spoiling the link made through "#wind".
        setText(w, b, slots + 4, "#missing");
        w.setI32(record + 24, 2);
        w.setPointer(record + 28, slots);
        SNodeDesc emitter;
        emitter.Id = emitter.Name = "emitter";
        emitter.Instances.push_back({8, record});
        b.addVisualScene("scene", "scene", {emitter});
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    const SColladaNode* emitter = db.findNode("emitter");
    ASSERT_TRUE(emitter && emitter->Instances.Count == 1);
    // Dropping the first 24 bytes puts the count at 0 and the slot pointer at 4, the form in which
    // the node maker takes its instance data.
    const SResView instance = emitter->Instances[0].Record.from(24);
    // The view has to reach at least over these two words before it is handed on.
    ASSERT_TRUE(instance.has(0, 8));
    RefPtr<CRootSceneNode> root = CColladaFactory::getDefault()->createRootSceneNode(db);
    RefPtr<CParticleSystemSceneNode> node = build(db, "smoke", instance, root.get());
    ASSERT_TRUE(node);
    ASSERT_EQ(root->getParticleSystems().size(), 1u) << "the node joins the root's list";
    // The ids matter here: "#wind" in the file is matched with the node whose id is "wind", and
    // "other" is named by no entry.
    RefPtr<TestNode> wind(new TestNode(0, "wind")), other(new TestNode(0, "other"));
    RefPtr<LinkRecorder> a(new LinkRecorder), b(new LinkRecorder), elsewhere(new LinkRecorder);
    RefPtr<TestNode> notAForce(new TestNode(0, "plain"));
    root->addChild(wind.get());
    root->addChild(other.get());
    wind->addChild(a.get());
    // An ordinary node between the two forces: it must be skipped without ending the walk, or b
    // would stay unlinked.
    wind->addChild(notAForce.get());
    wind->addChild(b.get());
    other->addChild(elsewhere.get());
    // Called once the whole tree stands, as the named nodes are searched for under the root given
    // here.
    node->linkForceNodes(root.get());
    // Comparing with a list of one checks both the right system and that it was linked just once.
    EXPECT_EQ(a->linked, std::vector<CParticleSystem*>{node->getParticleSystem()});
    EXPECT_EQ(b->linked, std::vector<CParticleSystem*>{node->getParticleSystem()});
    EXPECT_TRUE(elsewhere->linked.empty());
    // Takes the children out of the root while the test's own references to them are still alive.
    root->removeAll();
}

namespace {

// Records the per-frame vertex data requests and answers them as told.
class FrameDriver : public drivertest::RecordingDriver {
public:
    using RecordingDriver::RecordingDriver;
    uint32_t bindProcessedVertices(uint32_t mode, uint32_t first, uint32_t end, uint32_t mask, CVertexStreams* streams,
                                   RefPtr<CDriverBinding>*, bool) override {
        // The text holds mode, first vertex, end vertex and mask, in that order. The binding
        // argument is left unset, so a matching release is logged without the word " binding".
        calls.push_back("bind " + std::to_string(mode) + " " + std::to_string(first) + " " + std::to_string(end) +
                        " " + std::to_string(mask));
        boundStreams = streams;
        return answer;
    }
    void releaseVertexBinding(uint32_t mode, CVertexStreams* streams, uint32_t mask, CDriverBinding* binding) override {
        calls.push_back("release " + std::to_string(mode) + " " + std::to_string(mask) + (binding ? " binding" : ""));
        releasedStreams = streams;
    }
    // What the next bind answers; a test changes it between draws to play a driver that has no
    // buffer to give.
    uint32_t answer = EBPV_READY;
    std::vector<std::string> calls;
    CVertexStreams* boundStreams = nullptr;
    CVertexStreams* releasedStreams = nullptr;
};

// Records the registrations instead of making render lists.
class RecordingScene : public CSceneManager {
public:
    // Only the driver is given; the other services are null because the test calls the node's
    // steps itself and does not run a whole scene.
    explicit RecordingScene(IVideoDriver* driver) : CSceneManager(driver, nullptr, nullptr, nullptr, nullptr, nullptr) {}
    // Answers true as if the node had been queued. Nothing is queued, so a draw happens only when
    // the test calls render.
    bool registerNodeForRendering(ISceneNode* node, intptr_t, CMaterial* material, uint32_t data, uint32_t pass,
                                  const vector3d* position, int32_t layer) override {
        registrations.push_back({node, material, data, pass, position, layer});
        return true;
    }
    struct Registration {
        ISceneNode* node;
        CMaterial* material;
        uint32_t data, pass;
        // Only the pointer is kept, not the vector behind it, so it is good for a comparison with
        // null but not for reading later.
        const vector3d* position;
        int32_t layer;
    };
    std::vector<Registration> registrations;
};

// Entries 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, the ones whose index divides by 5.
// The comparison is exact because an identity is set and not computed.
bool isIdentity(const matrix4& m) {
    for (int k = 0; k < 16; ++k)
        if (m[k] != (k % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

} // namespace

TEST_F(ParticleNodes, EachFrameUpdatesRegistersAndDrawsTheLiveParticles) {
    const std::string path = cache.save("frame.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        writeRows(w, b, {{"smoke", 1, {1}, 0, {}, 0, {}, 0}, {"bare", 1, {1}, 0, {}, 0, {}, 0}});
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    RefPtr<FrameDriver> frame(new FrameDriver(nullptr));
    RefPtr<RecordingScene> scene(new RecordingScene(frame.get()));
    // build passes the fixture's driver on, so it is replaced before the node is made; frame keeps
    // access to the recorded calls.
    driver = frame;

    mrtest::RendererBuilder rb;
    const uint16_t colourId = rb.addParameter("DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    rb.beginTechnique("t");
    rb.addPass(nullptr);
    RefPtr<CMaterialRenderer> renderer = rb.build(frame.get(), "particles");
    ASSERT_TRUE(renderer);
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "smokeMaterial");
    // Four different channel values, so channels in the wrong order would be noticed in the colour
    // handed to update.
    ASSERT_TRUE(material->setParameterCvtColor(colourId, 0, color(10, 20, 30, 40)));

    RefPtr<CParticleSystemSceneNode> node = build(db, "smoke");
    ASSERT_TRUE(node);
    // The material goes in before bindMaterialsAndTracks, which publishes the first one to the
    // system, and the node joins the scene only after its set-up is complete.
    node->addMaterial(material.get());
    node->buildRenderBuffers(frame.get());
    node->bindMaterialsAndTracks();
    scene->getRootSceneNode()->addChild(node.get());
    RecorderSystem* system = systemOf(node.get());
    // Once in total, over building, making the buffers and binding.
    EXPECT_EQ(system->finished, 1);
    EXPECT_EQ(system->getObjectParameter("RenderMesh"), node->getRenderMesh());
    EXPECT_NE(system->getObjectParameter("OutIndexBuffer"), nullptr);
    EXPECT_EQ(system->getDataParameter("DiffuseColorTrack"), nullptr) << "no colour animation";

    // Time in seconds, the first material's colour.
    node->onAnimate(2500);
    ASSERT_EQ(system->updates.size(), 1u);
    // 2500 milliseconds divided by 1000; 2.5 is exact in a float, so plain equality works.
    EXPECT_EQ(system->updates[0].seconds, 2.5f);
    EXPECT_EQ(system->updates[0].colour, color(10, 20, 30, 40));
    // The same address, not an equal matrix: the system looks at the node's own transformation and
    // sees later moves without being told.
    EXPECT_EQ(system->getTransformation(), &node->getAbsoluteTransformation());

    // Registered only while particles live, in the transparent pass with the first material.
    EXPECT_EQ(node->onRegisterSceneNode(0), 1);
    // The call answers 1 with no live particles as well, so the return value does not tell whether
    // anything was registered.
    EXPECT_TRUE(scene->registrations.empty());
    // Stands in for the simulation, which the recorder leaves out: three particles are alive from
    // here on.
    system->getParticles().resize(3);
    EXPECT_EQ(node->onRegisterSceneNode(0), 1);
    ASSERT_EQ(scene->registrations.size(), 1u);
    EXPECT_EQ(scene->registrations[0].node, node.get());
    EXPECT_EQ(scene->registrations[0].material, material.get());
    EXPECT_EQ(scene->registrations[0].data, 0u);
    EXPECT_EQ(scene->registrations[0].pass, 8u);
    EXPECT_EQ(scene->registrations[0].position, nullptr);
    // The largest 32-bit signed number.
    EXPECT_EQ(scene->registrations[0].layer, 0x7FFFFFFF);

    // Without a camera the view is the identity; without flag D so is the world.
    node->setPosition(vector3d(5, 6, 7));
    // The node is moved away from the origin first. An identity world matrix in the draw below
    // then shows that its place was left out, and not merely that it stood at the origin.
    node->updateAbsoluteTransformation(1);
    node->render(0);
    // Three particles of four vertices end at 12. The mask is written in decimal, as the driver's
    // log does.
    const std::string bind = "bind 0 0 12 " + std::to_string(0x60003); // four vertices per particle
    EXPECT_EQ(frame->calls, (std::vector<std::string>{bind, "release 0 " + std::to_string(0x60003)}));
    EXPECT_EQ(frame->boundStreams, system->getVertexStreams());
    EXPECT_EQ(frame->releasedStreams, system->getVertexStreams());
    ASSERT_EQ(frame->draws.size(), 1u);
    EXPECT_EQ(frame->draws[0].material, material.get());
    // Three particles of six indices each, two triangles per particle.
    EXPECT_EQ(frame->draws[0].primitives.IndexCount, 18u);
    EXPECT_TRUE(isIdentity(frame->draws[0].transforms[ETS_WORLD]));
    EXPECT_TRUE(isIdentity(*reinterpret_cast<const matrix4*>(node->getSystemParameter("ViewMatrix"))));

    // Flag D places the particles at the node; the view is the active camera's.
    system->getOrientation().FlagD = true;
    // Ten units back along z, so that its view matrix differs from the identity the earlier draw
    // used.
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(-1, vector3d(0, 0, -10), vector3d(1, 0, 0), false));
    scene->getRootSceneNode()->addChild(camera.get());
    scene->setActiveCamera(camera.get());
    camera->updateAbsoluteTransformation(1);
    camera->updateMatrices();
    // If the camera's view were the identity, the comparison below could not tell it from having
    // no camera.
    ASSERT_FALSE(isIdentity(camera->getViewMatrix()));
    node->render(0);
    ASSERT_EQ(frame->draws.size(), 2u);
    matrix4 placed;
    placed.setTranslation(vector3d(5, 6, 7));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(frame->draws[1].transforms[ETS_WORLD][k], placed[k]) << k;
    const float* view = static_cast<const float*>(node->getSystemParameter("ViewMatrix"));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(view[k], camera->getViewMatrix()[k]) << k;

    // A system writing its own vertex colours draws with a white material colour.
    system->vertexColours = true;
    // The third draw that goes through; the count checked further down relies on it.
    node->render(0);
    color now;
    ASSERT_TRUE(material->getParameterCvtColor(colourId, 0, now));
    // Drawing wrote white into the material itself, so the 10, 20, 30, 40 set at the start is no
    // longer there afterwards.
    EXPECT_EQ(now, color(255, 255, 255, 255));

    // A driver answer other than ready draws nothing.
    frame->answer = EBPV_NO_BUFFER;
    // Empties the log so that the comparison below sees this one render alone.
    frame->calls.clear();
    node->render(0);
    // Still the three earlier draws: without a camera, with the camera, and with vertex colours.
    EXPECT_EQ(frame->draws.size(), 3u);
    // The bind is not followed by a release, because a release belongs only to a bind that was
    // answered with ready.
    EXPECT_EQ(frame->calls, std::vector<std::string>{bind});

    // A node without materials: white, and nothing drawn.
    frame->answer = EBPV_READY;
    RefPtr<CParticleSystemSceneNode> bare = build(db, "bare");
    ASSERT_TRUE(bare);
    bare->buildRenderBuffers(frame.get());
    bare->bindMaterialsAndTracks();
    scene->getRootSceneNode()->addChild(bare.get());
    RecorderSystem* bareSystem = systemOf(bare.get());
    // With live particles present, the missing draw below can only be due to the missing material.
    bareSystem->getParticles().resize(2);
    bare->onAnimate(10);
    ASSERT_EQ(bareSystem->updates.size(), 1u);
    EXPECT_EQ(bareSystem->updates[0].colour, color(255, 255, 255, 255));
    bare->render(0);
    EXPECT_EQ(frame->draws.size(), 3u);
    // Empties the scene while the nodes, the camera and the driver are still held by the test.
    scene->clear();
}

TEST(ParticleNodeTracks, TheDiffuseTrackIsLookedUpInItsOrderAndTheTextureTransformSetsTheFlag) {
    animtest::LibraryFixture lib;
    ScopedRecorders recorders;
    RefPtr<FrameDriver> driver(new FrameDriver(nullptr));
    mrtest::RendererBuilder rb;
    // Named differently from the colour parameter in the draw test: the track lookup has to find
    // the diffuse parameter by its type and then search for an animation with that parameter's
    // name.
    const uint16_t colourId = rb.addParameter("Tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    const uint16_t matrixId = rb.addParameter("UVMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
    rb.beginTechnique("t");
    rb.addPass(nullptr);
    RefPtr<CMaterialRenderer> renderer = rb.build(driver.get(), "tracks");
    ASSERT_TRUE(renderer);
    using animtest::AnimDesc;
    struct Case {
        const char* Name;
        // The first row holds a match for all three lookups and the one naming the parameter wins,
        // though it comes last. Without it the entry of kind 29 wins, then
        // "__quarra_Diffuse_color". In "none" one entry has the right material but another
        // parameter, and the other has the right parameter but another material.
        std::vector<AnimDesc> Animations;
        int Diffuse;   // index of the animation that becomes "DiffuseColorTrack", -1 none
        int Transform; // the same for "TextureTransformTrack"
    } const cases[] = {
        {"parameter", {{"mat", 114, 4, 0, "__quarra_Diffuse_color"}, {"mat", 29, 4, 255}, {"mat", 114, 4, 0, "Tint"}}, 2, -1},
        {"diffuse", {{"mat", 114, 4, 0, "__quarra_Diffuse_color"}, {"mat", 29, 4, 255}}, 1, -1},
        {"named", {{"other", 29, 4, 255}, {"mat", 114, 4, 0, "__quarra_Diffuse_color"}}, 1, -1},
        {"none", {{"mat", 114, 4, 0, "Other"}, {"other", 114, 4, 0, "Tint"}}, -1, -1},
        {"transform", {{"mat", 117, 1, 255}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        animtest::LibraryDesc desc;
        desc.Animations = c.Animations;
        // The particle record is added to the same file as the animations, because the node
        // searches the database it was built from.
        const std::string path = lib.save(std::string(c.Name) + ".bdae", desc, [](CSceneFileWriter& w, CColladaFileBuilder& b) {
            writeRows(w, b, {{"smoke", 1, {1}, 0, {}, 0, {}, 0}});
        });
        CColladaDatabase db(path.c_str());
        ASSERT_TRUE(db.isLoaded());
        // The name is what ties the material to the animations, whose first field is "mat" or
        // "other".
        RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "mat");
        RefPtr<CParticleSystemSceneNode> node = buildNode(db, driver.get(), "smoke");
        ASSERT_TRUE(node);
        node->addMaterial(material.get());
        node->buildRenderBuffers(driver.get());
        // Taken after the buffers are built, so that the difference below belongs to
        // bindMaterialsAndTracks alone.
        const uint64_t locks = lib.Streaming->getLockCount();
        node->bindMaterialsAndTracks();
        CParticleSystem* system = node->getParticleSystem();
        // Compares addresses: the system is given the database's own animation, for example the
        // one at index 2 in the first case, and null when the case expects none.
        EXPECT_EQ(system->getDataParameter("DiffuseColorTrack"), c.Diffuse < 0 ? nullptr : db.getAnimation(uint32_t(c.Diffuse)));
        EXPECT_EQ(system->getDataParameter("TextureTransformTrack"),
                  c.Transform < 0 ? nullptr : db.getAnimation(uint32_t(c.Transform)));
        EXPECT_EQ(system->getDataParameter("RenderMaterial"), material.get());
        // The file streams its animations (it names a stream file): no block is asked for.
        EXPECT_NE(*db.getFile()->getStreamFileName(), '\0');
        EXPECT_EQ(lib.Streaming->getLockCount(), locks);
        EXPECT_EQ(lib.Streaming->getBlockCount(), 0u);
        EXPECT_EQ(system->getDataParameter("AnimationDatabase"), nullptr);
        // A texture transform track: each draw starts from the identity texture matrix.
        if (c.Transform >= 0) {
            RefPtr<CSceneManager> scene(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr, nullptr));
            scene->getRootSceneNode()->addChild(node.get());
            // Entries 0 and 1 are made different from an identity, so the check after the draw
            // fails if the matrix was not reset.
            matrix4 turned;
            turned[0] = 0;
            turned[1] = 1;
            ASSERT_TRUE(material->setParameterMatrix(matrixId, 0, turned));
            // One live particle is enough to make render go on to the draw, where the reset takes
            // place.
            system->getParticles().resize(1);
            node->render(0);
            matrix4 now;
            ASSERT_TRUE(material->getParameterMatrix(matrixId, 0, now));
            for (int k = 0; k < 16; ++k) EXPECT_EQ(now[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
            scene->clear();
        }
        (void)colourId;
    }
}

TEST(ParticleNodeTracks, AFileWithoutAStreamFileAsksForTheFirstKeysBlockAndHoldsNone) {
    animtest::LibraryFixture lib;
    ScopedRecorders recorders;
    RefPtr<drivertest::RecordingDriver> driver(new drivertest::RecordingDriver(nullptr));
    RefPtr<CMaterialRenderer> renderer = drivertest::makeBareRenderer("bare", driver.get());
    animtest::LibraryDesc desc;
    // With no blocks the library describes a file whose animation data is all in the file itself,
    // so it names no stream file, as is checked below.
    desc.Blocks.clear(); // no stream area
    desc.Clips = {{"first", 5, 9}};
    const std::string path = lib.save("resident.bdae", desc, [](CSceneFileWriter& w, CColladaFileBuilder& b) {
        writeRows(w, b, {{"smoke", 1, {1}, 0, {}, 0, {}, 0}});
    });
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    EXPECT_EQ(*db.getFile()->getStreamFileName(), '\0');
    RefPtr<CParticleSystemSceneNode> node = buildNode(db, driver.get(), "smoke");
    ASSERT_TRUE(node);
    // Two materials, so that a request made per material can be told from one made per node.
    RefPtr<CMaterial> first = CMaterial::allocate(renderer.get(), "a"), second = CMaterial::allocate(renderer.get(), "b");
    node->addMaterial(first.get());
    node->addMaterial(second.get());
    // The count only grows by what happens next, so the check can ask for exactly two more.
    const uint64_t locks = lib.Streaming->getLockCount();
    node->bindMaterialsAndTracks();
    EXPECT_EQ(lib.Streaming->getLockCount(), locks + 2) << "one request per material";
    // Without blocks to stream there is no animation data, and nothing is left held.
    EXPECT_EQ(node->getParticleSystem()->getDataParameter("AnimationDatabase"), nullptr);
    EXPECT_EQ(lib.Streaming->getBlockCount(), 0u);
    // Both materials ask for a block, but the system is given the first one to render with.
    EXPECT_EQ(node->getParticleSystem()->getDataParameter("RenderMaterial"), first.get());
}

namespace {

// A mesh of one buffer of four vertices, the prototype of mesh emission.
class EmitterMesh : public IColladaMesh {
public:
    // Position and normal streams with a count of four vertices; no vertex data is filled in,
    // since the test looks only at which buffer and which format the node takes.
    EmitterMesh() : Buffer(new CMeshBuffer()) {
        Buffer->VertexStreams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_NORMAL));
        Buffer->VertexStreams->VertexCount = 4;
    }
    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override { return 1; }
    // Null past the single buffer, so a request for a second one yields nothing.
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t i) const override { return i == 0 ? Buffer : nullptr; }
    RefPtr<CMaterial> getMaterial(uint32_t) const override { return nullptr; }
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t) const override { return nullptr; }
    void setMaterial(uint32_t, CMaterial*, CMaterialVertexAttributeMap*) override {}
    const box3d& getBoundingBox() const override { return Box; }
    void setBoundingBox(const box3d& box) override { Box = box; }
    uint32_t getMeshType() const override { return 0; }
    void bindToDriver(IVideoDriver*, int32_t) override {}
    void setSkeletonRoot(ISceneNode*) override {}

    RefPtr<CMeshBuffer> Buffer;
    box3d Box;
};

// Replaces only the mesh maker; the particle node itself comes from the real base class, which
// calls back into createMesh to get its emitter.
class EmitterFactory : public CColladaFactory {
public:
    RefPtr<IColladaMesh> createMesh(CColladaDatabase& db, IVideoDriver*, const SColladaGeometry* geometry) override {
        // One entry per request, so the list shows both which geometry was asked for and how
        // often; a missing geometry or name is noted as "".
        asked.push_back(geometry && geometry->Name ? geometry->Name : "");
        (void)db;
        // Hands out the one mesh again on each call, with a new reference, so the test can compare
        // buffers by address.
        return RefPtr<IColladaMesh>(mesh.get());
    }
    RefPtr<EmitterMesh> mesh{new EmitterMesh};
    std::vector<std::string> asked;
};

} // namespace

TEST_F(ParticleNodes, MeshEmissionTakesTheEmitterGeometrysFirstBuffer) {
    const std::string path = cache.save("meshes.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        // The rows are written first with a generated mesh, and then the emitter kind and pointer
        // of both records are replaced.
        const SPlace first = writeRows(w, b, {{"sparks", 1, {1}, 0, {}, 0, {}, 0}, {"lost", 1, {1}, 0, {}, 0, {}, 0}});
        // Kind 2: +84 designates a node reference, "#" and the emitter node's id.
        const SPlace reference = w.addRecord(kResident, 8);
        setText(w, b, reference, "#emitter");
        w.setI32(first + 80, 2);
        w.setPointer(first + 84, reference);
        const SPlace nowhere = w.addRecord(kResident, 8);
        setText(w, b, nowhere, "#nowhere");
        // 144 + 80 is the emitter kind of the second record.
        w.setI32(first + 144 + 80, 2);
        w.setPointer(first + 144 + 84, nowhere);
        b.addGeometry(SGeometryDesc{"geo", 0, {}});
        SNodeDesc emitter;
        emitter.Id = emitter.Name = "emitter";
        // Completes the chain the maker follows: the record names the node "emitter", the node's
        // instance refers to "#geo", and that geometry is passed to createMesh.
        emitter.Instances.push_back(SInstanceDesc{3, meshInstance(w, b, "#geo", {}, 0)});
        b.addVisualScene("v", "v", {emitter});
    }));
    // Declared before the database, which keeps using it, and so destroyed after it.
    EmitterFactory factory;
    CColladaDatabase db(path.c_str(), &factory);
    ASSERT_TRUE(db.isLoaded());
    SResView record = db.getParticleSystemRecord(0);
    // Calls the test's own factory directly, because buildNode goes to the default one, which
    // would build a real mesh.
    RefPtr<IColladaParticleSystemSceneNode> made =
        factory.createParticleSystemSceneNode(db, driver.get(), record, SResView{}, nullptr);
    auto* node = dynamic_cast<CParticleSystemSceneNode*>(made.get());
    ASSERT_TRUE(node);
    EXPECT_EQ(factory.asked, std::vector<std::string>{"geo"});
    ASSERT_TRUE(node->getParticleSystem());
    EXPECT_FALSE(node->usesGeneratedMesh());
    EXPECT_EQ(node->getRenderMesh(), factory.mesh->Buffer.get());
    // The format is that of the emitter's own streams and not the 0x60003 of a generated mesh.
    EXPECT_EQ(node->getVertexFormat(), (1u << EVA_POSITION) | (1u << EVA_NORMAL));
    node->buildRenderBuffers(driver.get());
    EXPECT_EQ(node->getParticleSystem()->getObjectParameter("RenderMesh"), factory.mesh->Buffer.get());
    // An emitter that names no node: the node is made without a system and draws nothing.
    RefPtr<IColladaParticleSystemSceneNode> lost =
        factory.createParticleSystemSceneNode(db, driver.get(), db.getParticleSystemRecord(1), SResView{}, nullptr);
    // Unlike a record whose values are missing, which gives no node, an emitter that cannot be
    // found still gives one.
    ASSERT_TRUE(lost);
    EXPECT_EQ(static_cast<CParticleSystemSceneNode*>(lost.get())->getParticleSystem(), nullptr);
    // The count has to be answered without a system to ask.
    EXPECT_EQ(lost->getParticleCount(), 0u);
}
