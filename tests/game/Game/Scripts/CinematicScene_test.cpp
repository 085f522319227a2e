// Cinematic scenes written by the scene file writer, their trigger files by the script compiler: loading (the file name, the bindings of
// marker models and "go_" objects, the holder and the placement, the trigger file), the triggers
// by the timeline's time, the skip with a scene, the unload, and objects destroyed while the
// scene plays.
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/CinematicCommands.h"
#include "Game/World/World.h"
#include "Game/Scripts/CinematicCamera.h"
#include "kzf/event/Event.h"
#include "kzf/input/InputManager.h"
#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CColladaTransformCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "CinematicsKit.h"
#include "ColladaFileBuilder.h"
#include "../States/SceneFileKit.h"
#include "SceneFileWriter.h"
#include "../../GLApplication.h"
#include "../../LogCapture.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

using namespace cinetest;

std::vector<int32_t> g_order;

// VarSet records its value when it starts: the order scripts were started in.
class Mark : public ScriptCommandOf<VarSetParams> {
public:
    explicit Mark(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override { g_order.push_back(value); }
};

ScriptCommand* CreateMark(Script* owner) {
    return new Mark(owner);
}

const char* const kStory = R"(
category story
script T1
  VarSet index=0 value=1
  StoryWait duration=0
end
script T2
  VarSet index=0 value=2
  StoryWait duration=0
end
script T3
  VarSet index=0 value=3
  StoryWait duration=0
end
cinematic late 1 @T1 31 @T2
cinematic skip 1 @T1 31 @T2
mission First chapter=1 number=1
)";

scenefile::SNodeDesc Node(const std::string& name, std::array<float, 3> at = {0, 0, 0},
                          std::vector<scenefile::SNodeDesc> children = {}) {
    scenefile::SNodeDesc d;
    d.Id = d.Name = name;
    d.Position = at;
    d.Children = std::move(children);
    return d;
}

bool Save(scenefile::CSceneFileWriter& w, const std::string& path) {
    scenefile::SSceneFile file;
    std::string error;
    EXPECT_TRUE(w.build(file, &error)) << error;
    return file.save(path);
}

// What a scene holds besides its nodes: a camera under a node (at cameraAt, looking down -z with
// +y up), directional lights each under a node of the light's name, and a node "shape" drawing
// the scene kit's triangle in an unlit colour.
struct Extras {
    std::string cameraNode;
    std::vector<std::string> lights;
    std::array<float, 3> cameraAt = {0, 0, 50};
    std::vector<float> shapeColour;
};

// A scene of those nodes whose timeline runs 0 to lengthMs (a node "timeline-node" moved by it).
bool WriteScene(const std::string& path, std::vector<scenefile::SNodeDesc> nodes, int32_t lengthMs = 2000,
                const Extras& extras = {}) {
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    if (!extras.cameraNode.empty()) {
        // The camera record (52 bytes: name, perspective, field of view, aspect, near, far, up,
        // view direction, no target) in the root's camera table, and its instance (8 bytes).
        const scenefile::SPlace camera = w.addRecord(scenefile::kResident, 52);
        w.setPointer(camera, b.text("scene_camera"));
        w.setF32(camera + 8, 1.0f);
        w.setF32(camera + 12, 1.0f);
        w.setF32(camera + 16, 1.0f);
        w.setF32(camera + 20, 5000.0f);
        w.setF32(camera + 28, 1.0f);
        w.setF32(camera + 44, -1.0f);
        b.setTable(68, 1, camera);
        const scenefile::SPlace instance = w.addRecord(scenefile::kResident, 8);
        w.setPointer(instance + 4, b.text("#scene_camera"));
        scenefile::SNodeDesc holder = Node(extras.cameraNode, extras.cameraAt);
        holder.Instances.push_back(scenefile::SInstanceDesc{1, instance});
        nodes.push_back(holder);
    }
    if (!extras.lights.empty()) {
        // Directional light records (48 bytes: name, kind 3, colour, intensity) end to end.
        // The records first, so that no text lands between them.
        std::vector<scenefile::SPlace> records;
        for (size_t i = 0; i < extras.lights.size(); ++i) records.push_back(w.addRecord(scenefile::kResident, 48));
        const scenefile::SPlace first = records[0];
        for (size_t i = 0; i < extras.lights.size(); ++i) {
            const scenefile::SPlace light = records[i];
            w.setPointer(light, b.text(extras.lights[i] + "-light"));
            w.setU32(light + 8, 3);
            w.setU32(light + 12, 0xFFFFFFFFu);
            w.setF32(light + 16, 1.0f);
        }
        b.setTable(76, uint32_t(extras.lights.size()), first);
        for (const std::string& name : extras.lights) {
            const scenefile::SPlace instance = w.addRecord(scenefile::kResident, 12);
            w.setPointer(instance + 4, b.text("#" + name + "-light"));
            scenefile::SNodeDesc holder = Node(name);
            holder.Instances.push_back(scenefile::SInstanceDesc{4, instance});
            nodes.push_back(holder);
        }
    }
    std::function<scenefile::SPlace()> triangle;
    if (!extras.shapeColour.empty()) {
        scenefile::SEffectDesc effect = scenekit::UnlitEffect("flat", false, {"main"});
        effect.Sets[0].Parameters[0] =
            scenekit::FloatParameter("DiffuseColor", quarra::ESPVT_FLOAT4, quarra::ESPT_DIFFUSE_COLOR, extras.shapeColour);
        // The kit's state writes depth only: this one draws its colour.
        quarra::SRenderState state;
        state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = 1;
        effect.Sets[0].Techniques[0].Passes[0].RenderState = scenefile::renderStateBlock(state);
        b.addEffect(effect);
        scenefile::SMaterialDesc material;
        material.Name = "flat";
        material.EffectIndex = 0;
        b.addMaterial(material);
        triangle = scenekit::AddTriangle(b, true);
        scenefile::SNodeDesc shape = Node("shape");
        shape.Instances.push_back(scenefile::SInstanceDesc{3, triangle()});
        nodes.push_back(shape);
    }
    nodes.push_back(Node("timeline-node"));
    b.setDefaultRange(scenefile::SRangeDesc{"all", 0, lengthMs});
    b.setSharedKeyTimes(0);
    b.addVisualScene("cine", "cine", nodes);
    b.addSceneInstance(6, "#cine");
    b.addNodeVectorTrack("move", "timeline-node", 1, {0, lengthMs}, {0, 0, 0, 10, 0, 0});
    b.finish();
    return Save(w, path);
}

// A model of one node tree.
bool WriteModel(const std::string& path, const scenefile::SNodeDesc& node) {
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.addVisualScene("model", "model", {node});
    b.addSceneInstance(6, "#model");
    b.finish();
    return Save(w, path);
}

bool WriteInts(const std::string& path, const std::vector<int32_t>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
    return bool(out);
}

class CinematicScene : public Fixture {
protected:
    CinematicScene() {
        m()->creators[VarSetParams::kId] = &CreateMark;
        Load(kStory);
        g_order.clear();
        objects_ = GameObjectManager::GetInstance();
        anchor_.name = "Anchor";
        anchor_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        anchor_.SetPosition(quarra::vector3d(5, 6, 0));
        crate_.name = "Crate";
        crate_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        crateParent_->addChild(crate_.sceneNode.get());
        objects_->AddToList(&anchor_, 0);
        objects_->AddToList(&crate_, 0);
    }
    ~CinematicScene() override {
        m()->ReleaseCinematicScene();
        objects_->RemoveFromList(&anchor_);
        if (crate_.list) objects_->RemoveFromList(&crate_);
    }
    std::string Data(const std::string& name) const { return app_.data() + "/" + name; }
    // Streaming done and the map closed: the scene's frames run.
    void Stream() {
        m()->waitForStreaming = false;
        ResetStreamingTransition();
    }
    void Advance(float ms) { m()->GetCinematicTimeline()->onPostAnimate(ms); }
    quarra::IClipTimelineController* Controller() { return m()->GetCinematicTimeline()->getController().get(); }

    GameObjectManager* objects_ = nullptr;
    LevelObject anchor_{false};
    LevelObject crate_{false};
    quarra::RefPtr<quarra::ISceneNode> crateParent_{new quarra::CEmptySceneNode(-1)};
};

TEST_F(CinematicScene, LoadingBindsTheSceneAndHoldsItForStreaming) {
    ASSERT_TRUE(WriteModel(Data("hero.bdae"), Node("hero_root", {0, 0, 0}, {Node("Bip01_Head", {0, 0, 1})})));
    ASSERT_TRUE(WriteModel(Data("maincharacter.bdae"), Node("Bip01_Spine")));
    ASSERT_TRUE(WriteModel(Data("nobone.bdae"), Node("Root")));
    ASSERT_TRUE(WriteModel(Data("lost.bdae"), Node("Bip01_Hand")));
    const std::vector<scenefile::SNodeDesc> bound = {
        Node("marker_heroAB"), Node("Bip01_HeadAB", {1, 2, 3}), Node("marker_maincharacter"), Node("Bip01_Spine"),
        // No model, a name too short for a shorter form, no bone, no node for the bone.
        Node("marker_ghost"), Node("marker_x"), Node("marker_nobone"), Node("marker_lost"),
        Node("go_Crate"), Node("go_Nobody"),
    };
    struct Case {
        const char* what;
        const char* file;
        const char* loadAs;
        bool positionMarker;
        bool dummy;
        quarra::vector3d placedAt;
    };
    const Case cases[] = {
        {"name without .bdae, at the anchor", "cineA.bdae", "cineA", false, false, {5, 6, 0}},
        {"name with .bdae, at its position marker", "cineB.bdae", "cineB.bdae", true, false, {100, 200, 0}},
        {"its own holder", "cineC.bdae", "cineC", false, true, {5, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<scenefile::SNodeDesc> nodes = bound;
        if (c.positionMarker) nodes.push_back(Node("marker_scene_position-node", {100, 200, 0}));
        if (c.dummy) nodes.push_back(Node("scene_master_dummy-node"));
        ASSERT_TRUE(WriteScene(Data(c.file), nodes));
        TakeStandInCalls();
        m()->LoadCinematic(c.loadAs, "Anchor", "cine_music");
        ASSERT_TRUE(m()->HasCinematicScene());
        const std::vector<std::string> calls = TakeStandInCalls();

        const auto& bindings = m()->GetCinematicBindings();
        ASSERT_EQ(bindings.size(), 3u) << "hero with its suffix, the main character, the crate";
        // Children come before their parents, siblings in order.
        EXPECT_STREQ(bindings[0].node->getName(), "Bip01_HeadAB");
        EXPECT_STREQ(bindings[0].bone->getName(), "Bip01_Head");
        EXPECT_FALSE(bindings[0].player);
        EXPECT_TRUE(bindings[1].player);
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("Player::SetCinematicBody", 0) == 0; }),
                  1)
            << "the main character's model is the player's cinematic body";
        EXPECT_EQ(bindings[2].object, &crate_);
        EXPECT_EQ(crate_.list, objects_->GetList(2));
        EXPECT_EQ(crate_.sceneNode->getParent(), nullptr) << "the object's node leaves its parent";
        // The hero's bone stands on its node.
        m()->modelSyncRequest = true;
        m()->SyncCinematicModels();
        const quarra::vector3d head = bindings[0].bone->getAbsolutePosition();
        const quarra::vector3d node = bindings[0].node->getAbsolutePosition();
        EXPECT_NEAR(head.X, node.X, 1e-3f);
        EXPECT_NEAR(head.Y, node.Y, 1e-3f);
        EXPECT_NEAR(head.Z, node.Z, 1e-3f);

        const quarra::vector3d placed = m()->GetCinematicScene()->getAbsolutePosition();
        EXPECT_NEAR(placed.X, c.placedAt.X, 1e-3f);
        EXPECT_NEAR(placed.Y, c.placedAt.Y, 1e-3f);
        if (c.dummy)
            EXPECT_STREQ(m()->GetCinematicSceneHolder()->getName(), "scene_master_dummy-node");
        else
            EXPECT_EQ(m()->GetCinematicScene()->getParent(), m()->GetCinematicSceneHolder());
        EXPECT_EQ(m()->GetCinematicAnchor(), &anchor_);

        EXPECT_TRUE(m()->scenePlaying.load());
        EXPECT_EQ(m()->cinematicState.load(), 1);
        EXPECT_TRUE(m()->waitForStreaming.load());
        EXPECT_TRUE(IsInMapMode());
        EXPECT_TRUE(SpawnMgr::GetInstance()->spawnSuspended);
        EXPECT_EQ(m()->GetCinematicTimelineSpeed(), 0.0f);
        EXPECT_EQ(m()->GetCinematicLength(), 2000.0f);
        EXPECT_TRUE(player_.flags & (1u << 15));

        EXPECT_EQ(bindings[2].objectList, 0);
        m()->ReleaseCinematicScene();
        EXPECT_EQ(crate_.sceneNode->getParent(), crateParent_.get()) << "the crate's node given back";
        EXPECT_EQ(crate_.list, objects_->GetList(0));
        EXPECT_TRUE(m()->GetCinematicBindings().empty());
        m()->SetCinematicState(0);
        player_.flags = 0;
    }
}

TEST_F(CinematicScene, TheSceneCameraAndTheLights) {
    struct Case {
        const char* what;
        Extras extras;
        bool camera;
    };
    const Case cases[] = {
        {"a camera and lights", {"camera-node", {"cine_key", "fill"}, {0, 0, 50}, {}}, true},
        {"no camera: the camera stays", {"", {}, {0, 0, 50}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteScene(Data("lit.bdae"), {}, 2000, c.extras));
        CameraManager::GetInstance()->Reset();
        CameraManager::GetInstance()->SetCamera(1, nullptr, 0.0f);
        TakeStandInCalls();
        m()->LoadCinematic("lit", "Anchor", "");
        ASSERT_TRUE(m()->HasCinematicScene());
        EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), c.camera ? 6 : 1);
        quarra::ISceneNode* camera = cine::GetCameraSceneNode();
        if (c.camera) {
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera->getType(), quarra::makeSceneNodeType('d', 'a', 'e', 'C'));
        } else {
            EXPECT_EQ(camera, nullptr);
        }
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("DayTime::AddCinematicLight", 0) == 0; }),
                  c.extras.lights.empty() ? 0 : 1)
            << "only the cine_ light is handed over";
        quarra::SSceneNodeArray lights;
        m()->GetCinematicScene()->findNodesByType(quarra::makeSceneNodeType('l', 'g', 'h', 't'), lights);
        EXPECT_EQ(lights.size(), c.extras.lights.size());
        for (const auto& light : lights) EXPECT_FALSE(light->isVisible()) << "every light of the scene off";
        m()->UnloadCinematic();
        EXPECT_EQ(cine::GetCameraSceneNode(), nullptr);
        EXPECT_TRUE(cine::GetCinematicLights().empty());
        m()->SetCinematicState(0);
    }
}

// Scene files build transform cameras ('daeC'); a scene holding only a target camera ('daec') is
// seen through that one, and a transform camera wins wherever it stands.
TEST(CinematicCamera, ATransformCameraFirstThenATargetCamera) {
    struct Case {
        const char* what;
        std::vector<uint32_t> cameras;   // in tree order, each under a holder of its own
        int chosen;                      // index into cameras, -1 none
    };
    const uint32_t daec = quarra::makeSceneNodeType('d', 'a', 'e', 'c');
    const uint32_t daeC = quarra::makeSceneNodeType('d', 'a', 'e', 'C');
    const Case cases[] = {
        {"a target camera alone", {daec}, 0},
        {"a transform camera after a target camera", {daec, daeC}, 1},
        {"a transform camera before a target camera", {daeC, daec}, 0},
        {"no camera", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarra::RefPtr<quarra::ISceneNode> scene(new quarra::CEmptySceneNode(-1));
        std::vector<quarra::ISceneNode*> made;
        for (uint32_t type : c.cameras) {
            quarra::RefPtr<quarra::ISceneNode> holder(new quarra::CEmptySceneNode(-1));
            quarra::RefPtr<quarra::ISceneNode> camera(
                type == daeC ? new quarra::CColladaTransformCameraSceneNode(nullptr, quarra::SColladaCameraRecord())
                             : new quarra::CColladaCameraSceneNode(nullptr, quarra::SColladaCameraRecord()));
            ASSERT_EQ(camera->getType(), type);
            holder->addChild(camera.get());
            scene->addChild(holder.get());
            made.push_back(camera.get());
        }
        EXPECT_EQ(FindCinematicCamera(scene.get()), c.chosen < 0 ? nullptr : made[size_t(c.chosen)]);
    }
    EXPECT_EQ(FindCinematicCamera(nullptr), nullptr);
}

TEST_F(CinematicScene, TriggersFireByTheTimelinesFrames) {
    ASSERT_TRUE(WriteScene(Data("trig.bdae"), {}));
    // Frames 1, 31, 32, 45 and 46 -> T1, T2, T3, an index naming no script, and no index at all.
    ASSERT_TRUE(WriteInts(Data("trig.cinematicScripts.gmap"), {5, 1, 31, 32, 45, 46, 4, Index("T1"), Index("T2"),
                                                               Index("T3"), 999}));
    m()->LoadCinematic("trig", "Anchor", "");
    ASSERT_EQ(m()->GetTriggerFrames().size(), 5u);
    m()->CinematicFrame();
    EXPECT_TRUE(g_order.empty()) << "nothing while the world streams in";
    // The frame's wait for streaming keeps the timeline still until the world is in.
    CStreamTextureManager::GetInstance()->SetDidWork(true);
    m()->Update(16);
    EXPECT_TRUE(m()->waitForStreaming.load());
    EXPECT_EQ(m()->GetCinematicTimelineSpeed(), 0.0f);
    CStreamTextureManager::GetInstance()->SetDidWork(false);
    m()->Update(16);
    EXPECT_FALSE(m()->waitForStreaming.load());
    EXPECT_EQ(m()->GetCinematicTimelineSpeed(), 1.0f);
    EXPECT_TRUE(g_order.empty()) << "the map screen is still up";
    Stream();
    m()->CinematicFrame();
    EXPECT_EQ(g_order, std::vector<int32_t>{1}) << "time 0 is frame 1";
    EXPECT_EQ(m()->GetCinematicTimelineSpeed(), 1.0f);
    EXPECT_TRUE(S("T1")->isCinematic);
    Advance(999);
    m()->CinematicFrame();
    EXPECT_EQ(g_order, std::vector<int32_t>{1});
    Advance(1);
    m()->CinematicFrame();
    EXPECT_EQ(g_order, (std::vector<int32_t>{1, 2})) << "1000 ms is frame 31";
    // Frames 32 to 46 pass in one update: T3 and the two triggers that start nothing.
    Advance(600);
    m()->CinematicFrame();
    EXPECT_EQ(g_order, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(m()->nextTrigger, 5);
}

TEST_F(CinematicScene, LateTriggersFireAtUnloadAndTheScriptsStop) {
    ASSERT_TRUE(WriteScene(Data("late.bdae"), {}));
    m()->LoadCinematic("late", "Anchor", "cine_music");
    Stream();
    m()->CinematicFrame();
    Advance(1200);
    TakeStandInCalls();
    m()->UnloadCinematic();
    EXPECT_EQ(g_order, (std::vector<int32_t>{1, 2}));
    for (const char* name : {"T1", "T2"}) {
        EXPECT_EQ(S(name)->state, kScriptIdle) << name;
        EXPECT_FALSE(S(name)->isCinematic) << name;
    }
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_TRUE(Has(calls, "CHudManager::ShowHud"));
    EXPECT_TRUE(Has(calls, "camera scene node none"));
    EXPECT_FALSE(m()->HasCinematicScene());
    EXPECT_FALSE(SpawnMgr::GetInstance()->spawnSuspended);
    EXPECT_EQ(m()->cinematicState.load(), 3);
    EXPECT_FALSE(player_.flags & (1u << 15));
}

TEST_F(CinematicScene, AMissingTriggerFilePrintsTheRedLineAndTheScenePlays) {
    ASSERT_TRUE(WriteScene(Data("quiet.bdae"), {}));
    gametest::LogCapture log;
    m()->LoadCinematic("quiet", "Anchor", "");
    EXPECT_TRUE(log.contains("timeline quiet.cinematicScripts.gmap does not exist!!!")) << log.text();
    ASSERT_TRUE(m()->HasCinematicScene());
    Stream();
    m()->CinematicFrame();
    Advance(2100);
    EXPECT_TRUE(m()->timelineEnded) << "the end callback";
    m()->Update(16);
    EXPECT_FALSE(m()->HasCinematicScene()) << "the manager unloads an ended scene";
}

TEST_F(CinematicScene, SkipJumpsToTheEndAndRunsTheTriggerScriptsAgain) {
    ASSERT_TRUE(WriteScene(Data("skip.bdae"), {}));
    m()->LoadCinematic("skip", "Anchor", "");
    Stream();
    m()->CinematicFrame();
    EXPECT_EQ(g_order, std::vector<int32_t>{1});
    m()->SkipCinematic();
    EXPECT_EQ(Controller()->Time, 2000.0f) << "the timeline at its end";
    EXPECT_EQ(g_order, (std::vector<int32_t>{1, 1, 2})) << "both trigger scripts from their start";
    EXPECT_TRUE(m()->IsSkippingCinematic());
    m()->SkipCinematic();
    EXPECT_EQ(g_order.size(), 3u) << "a second skip does nothing";
}

// The timeline's debug scrub from the keyboard (framework key indices): 74 raises the step and
// 76 lowers it (not below 0), 73 and 75 step forward and back and hold the timeline there, the
// bindings placed again when the time changed. (The framework's keyboard has no key 129, the one
// held to leave the scrub.)
TEST_F(CinematicScene, TheKeyboardScrubsTheTimeline) {
    ASSERT_TRUE(WriteScene(Data("scrub.bdae"), {}));
    m()->LoadCinematic("scrub", "Anchor", "");
    Stream();
    kzf::InputManager& input = app_.GetInputManager();
    auto press = [&](int32_t key) {
        for (bool down : {true, false}) {
            kzf::KeyEvent e;
            e.type = uint16_t(down ? kzf::IET_KEY_PRESSED : kzf::IET_KEY_RELEASED);
            e.device = input.GetKeyboard();
            e.key = key;
            app_.GetEventManager().PostEvent(e);
        }
    };
    struct Step {
        std::vector<int32_t> keys;
        int32_t step;
        bool scrubbing;
        float time;
        bool sync;
    };
    const Step steps[] = {
        {{}, 10, false, 0.0f, true},          // playing: speed 1, the models follow
        {{74, 74}, 11, false, 0.0f, true},    // pressed twice in one frame: one press
        {{73}, 11, true, 11.0f, true},
        {{73}, 11, true, 22.0f, true},
        {{76}, 10, true, 22.0f, false},       // held still: no new placement
        {{75}, 10, true, 12.0f, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        for (int32_t key : s.keys) press(key);
        m()->modelSyncRequest = false;
        m()->CinematicFrame();
        input.EndFrame();
        EXPECT_EQ(m()->debugStep, s.step);
        EXPECT_EQ(m()->debugScrubbing, s.scrubbing);
        EXPECT_EQ(m()->GetCinematicTimelineSpeed(), s.scrubbing ? 0.0f : 1.0f);
        EXPECT_EQ(Controller()->Time, s.time);
        EXPECT_EQ(m()->modelSyncRequest, s.sync);
    }
    for (int i = 0; i < 12; ++i) {
        press(76);
        m()->CinematicFrame();
        input.EndFrame();
    }
    EXPECT_EQ(m()->debugStep, 0) << "not below 0";
}

TEST_F(CinematicScene, ObjectsDestroyedWhileTheScenePlaysAreForgotten) {
    ASSERT_TRUE(WriteScene(Data("gone.bdae"), {Node("go_Crate")}));
    // A guard the scene hides (its metatype says so).
    MetaType hidden;
    hidden.hideInCinematics = true;
    auto* guard = new LevelObject(false);
    guard->name = "Guard";
    guard->metaType = &hidden;
    objects_->AddToList(guard, 0);
    m()->LoadCinematic("gone", "Anchor", "");
    ASSERT_EQ(m()->GetCinematicBindings().size(), 1u);
    ASSERT_EQ(m()->GetHiddenObjects(), (std::vector<LevelObject*>{guard, &player_}));
    // The guard, the crate and the anchor go while the scene plays.
    objects_->RemoveFromList(guard);
    delete guard;
    objects_->RemoveFromList(&crate_);
    crate_.NotifyObjectRemoved();
    objects_->RemoveFromList(&anchor_);
    anchor_.NotifyObjectRemoved();
    EXPECT_EQ(m()->GetHiddenObjects(), std::vector<LevelObject*>{&player_});
    EXPECT_TRUE(m()->GetCinematicBindings().empty());
    EXPECT_EQ(m()->GetCinematicAnchor(), nullptr);
    // The unload touches none of them.
    m()->UnloadCinematic();
    EXPECT_FALSE(m()->HasCinematicScene());
    EXPECT_TRUE(m()->GetHiddenObjects().empty());
    objects_->AddToList(&anchor_, 0);
}

// --- drawn on the headless context ----------------------------------------------------------

class CinematicSceneGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OffscreenApplicationTest::SetUp());
        ResetAll();
        ASSERT_TRUE(scenekit::WriteUnlitShaders(folders_));
        quarra::IDevice* device = Application::GetDevice();
        ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive((folders_.path() + "/").c_str(), false, false));
        // The cinematic stands in the game's world: the world's root when an earlier test made the
        // world (hung in the drawn scene, as the level's load does), else the scene's root.
        gl_->SetGameSceneManager(device->getSceneManager());
        if (World* world = World::GetIfMade())
            if ((worldRoot_ = world->GetRootNode())) device->getSceneManager()->getRootSceneNode()->addChild(worldRoot_);
    }
    void TearDown() override {
        m()->ReleaseCinematicScene();
        if (worldRoot_) worldRoot_->remove();
        ResetAll();
        gl_->SetGameSceneManager(nullptr);
        OffscreenApplicationTest::TearDown();
    }
    // One frame of the game's scene through the scene manager's active camera, the script
    // overlays over it; RGB rows from the top.
    std::vector<std::array<int, 3>> Frame() {
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        driver_->beginScene();
        driver_->setClearColor(kClear);
        driver_->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver_->begin2DMode();
        m()->DrawOverlays();
        driver_->end2DMode();
        driver_->endScene();
        glFinish();
        const std::vector<uint8_t> rgba = target_->readPixels();
        std::vector<std::array<int, 3>> out;
        for (int y = 0; y < gametest::kHeight; ++y)
            for (int x = 0; x < gametest::kWidth; ++x)
                out.push_back(gametest::PixelAt(rgba, gametest::kWidth, gametest::kHeight, x, y));
        return out;
    }
    static constexpr int kTolerance = 3;
    quarra::ISceneNode* worldRoot_ = nullptr;
    const quarra::color kClear{30, 60, 90, 255};
};

// Loaded, the scene waits for the world; after the wait its frame is the picture of its camera:
// the same as the test's own camera standing where the scene's does with its lens. A 1000 ms fade
// from black, 200 ms in, lays black at alpha 229 over that picture.
TEST_F(CinematicSceneGL, AFrameThroughTheScenesCameraAndTheFadeOverIt) {
    const std::string path = folders_.file("shot");
    Extras extras;
    extras.cameraNode = "camera-node";
    extras.cameraAt = {10, 20, 50};
    extras.shapeColour = {1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_TRUE(WriteScene(path + ".bdae", {}, 2000, extras));
    quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
    m()->LoadCinematic(path.c_str(), "", "");
    ASSERT_TRUE(m()->HasCinematicScene());
    const quarra::ISceneNode* top = m()->GetCinematicScene();
    while (top && top->getParent()) top = top->getParent();
    ASSERT_EQ(top, scene->getRootSceneNode()) << "the scene stands in the drawn world";
    ASSERT_NE(cine::GetCameraSceneNode(), nullptr);
    EXPECT_EQ(static_cast<quarra::ISceneNode*>(scene->getActiveCamera()), cine::GetCameraSceneNode());
    EXPECT_TRUE(m()->waitForStreaming.load());
    // The streaming wait ends with the first update that finds the world in; the map closes.
    m()->Update(16);
    ASSERT_FALSE(m()->waitForStreaming.load());
    ResetStreamingTransition();
    m()->CinematicFrame();
    EXPECT_EQ(m()->GetCinematicTimelineSpeed(), 1.0f);
    const std::vector<std::array<int, 3>> shot = Frame();
    // The reference: a camera of the test's at the scene camera's place with its lens (field of
    // view 1, aspect 1, near 1, far 5000), looking down.
    quarra::RefPtr<quarra::CCameraSceneNode> own(
        new quarra::CCameraSceneNode(-1, quarra::vector3d(10, 20, 50), quarra::vector3d(10, 20, 0), false));
    own->setUpVector(quarra::vector3d(0, 1, 0));
    own->setFOV(1.0f);
    own->setAspectRatio(1.0f);
    own->setNearValue(1.0f);
    own->setFarValue(5000.0f);
    scene->getRootSceneNode()->addChild(own.get());
    quarra::RefPtr<quarra::ICameraSceneNode> sceneCamera(scene->getActiveCamera());
    scene->setActiveCamera(own.get());
    const std::vector<std::array<int, 3>> reference = Frame();
    scene->setActiveCamera(sceneCamera.get());
    own->remove();

    int covered = 0, differing = 0;
    for (size_t i = 0; i < shot.size(); ++i) {
        bool same = true, clear = true;
        const int clearRgb[3] = {kClear.R, kClear.G, kClear.B};
        for (int c = 0; c < 3; ++c) {
            same &= std::abs(shot[i][size_t(c)] - reference[i][size_t(c)]) <= kTolerance;
            clear &= std::abs(reference[i][size_t(c)] - clearRgb[c]) <= kTolerance;
        }
        differing += !same;
        covered += !clear;
    }
    EXPECT_EQ(differing, 0);
    // The triangle fills the view but for the part beyond its corner at the origin, which the
    // camera sees off its middle: most of the picture, not all of it. The middle is the
    // triangle's colour.
    EXPECT_GT(covered, int(shot.size()) / 2);
    EXPECT_LT(covered, int(shot.size()));
    const std::array<int, 3> middle = shot[size_t(gametest::kHeight / 2 * gametest::kWidth + gametest::kWidth / 2)];
    EXPECT_NEAR(middle[0], 255, kTolerance);
    EXPECT_NEAR(middle[1], 128, kTolerance);
    EXPECT_NEAR(middle[2], 0, kTolerance);

    Script owner(1, kStoryScript);
    CineFadeIn fade(&owner);
    fade.durationMs = 1000;
    m()->fadeAlpha = 255;
    fade.Start();
    for (int32_t alpha : {255, 229}) {
        EXPECT_EQ(fade.Update(100), 0);
        EXPECT_EQ(m()->fadeAlpha.load(), alpha);
    }
    const std::vector<std::array<int, 3>> faded = Frame();
    for (size_t i = 0; i < shot.size(); ++i)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(faded[i][c], shot[i][c] * (255 - 229) / 255, kTolerance) << i << " " << c;
}

} // namespace
