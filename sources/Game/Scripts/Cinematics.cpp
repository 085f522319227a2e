// The script manager's cinematic machinery: the cinematic state with its actions, the cinematic
// scene (loading, bindings of models and level objects to its nodes, its camera, its sound, its
// trigger table, its end and release), the skip, the holding of other scripts and the fade.
#include "Game/Scripts/ScriptManager.h"

#include "Core/Application.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/CinematicCamera.h"
#include "Game/Scripts/CinematicTriggers.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/SideMissions.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/World.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One frame of the cinematic timeline, in milliseconds; trigger frames are counted from 1.
constexpr float kFrameMs = 33.333332f;
// The player's in-cinematic object flag.
constexpr uint32_t kInCinematicFlag = 1u << 15;
constexpr int32_t kCineTutorialTitle = 12576;
constexpr int32_t kCineTutorialText = 12577;
// Spawned objects of these kinds go when a cinematic starts.
constexpr int32_t kClearedKinds[] = {4, 5, 6, 7, 10, 13};

constexpr uint32_t NodeType(char a, char b, char c, char d) {
    return quarra::makeSceneNodeType(a, b, c, d);
}

Mission* CurrentMission() {
    return StoryManager::GetInstance()->GetMission();
}

quarra::IClipTimelineController* ControllerOf(quarra::ISceneNodeAnimator* timeline) {
    return timeline ? timeline->getController().get() : nullptr;
}

bool NameHas(const quarra::ISceneNode* node, const char* part) {
    const char* name = node->getName();
    return name && std::strstr(name, part);
}

// Children before the node itself, depth first.
void CollectPostOrder(quarra::ISceneNode* node, std::vector<quarra::RefPtr<quarra::ISceneNode>>& out) {
    for (quarra::ISceneNode* child = node->getFirstChild(); child; child = child->getNextSibling())
        CollectPostOrder(child, out);
    out.emplace_back(node);
}

// The first node, depth first from node (itself included), whose name contains the text.
quarra::ISceneNode* FindByNamePart(quarra::ISceneNode* node, const char* part) {
    if (NameHas(node, part)) return node;
    for (quarra::ISceneNode* child = node->getFirstChild(); child; child = child->getNextSibling())
        if (quarra::ISceneNode* found = FindByNamePart(child, part)) return found;
    return nullptr;
}

// The model follows its scene node with its bone on the node.
void PlaceBinding(const ScriptManager::CinematicBinding& b) {
    if (!b.model || !b.node || !b.bone) return;
    b.model->updateAbsoluteTransformation(1);
    quarra::matrix4 modelInverse;
    if (!b.model->getAbsoluteTransformation().getInverse(modelInverse)) return;
    // The bone's place within the model, then the model put where that place lands on the node.
    const quarra::matrix4 boneInModel = modelInverse * b.bone->getAbsoluteTransformation();
    quarra::matrix4 boneInverse;
    if (!boneInModel.getInverse(boneInverse)) return;
    b.model->setAbsoluteTransformation(b.node->getAbsoluteTransformation() * boneInverse);
    b.model->updateAbsoluteTransformation(1);
}

void TimelineEnded(quarra::IClipTimelineController*, void* manager) {
    static_cast<ScriptManager*>(manager)->StopCinematicSound();
}

// The scene's position marker once it stands in the world: it leaves with the scene.
quarra::RefPtr<quarra::ISceneNode>& WorldMarker() {
    static quarra::RefPtr<quarra::ISceneNode> marker;
    return marker;
}

// The object manager's list the object is in; -1 for none.
int32_t ListIndexOf(const LevelObject* object) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (int32_t i = 0; i < GameObjectManager::kListCount; ++i)
        if (object->list && object->list == objects->GetList(i)) return i;
    return -1;
}

bool IsTextLayoutUp() {
    return NativeMenuMgr::GetInstance()->inGameTextLayout;
}

} // namespace

// --- the trigger file --------------------------------------------------------------------------

bool ReadCinematicTriggers(TableReader& reader, std::vector<int32_t>& frames, std::vector<int32_t>& scripts) {
    frames.clear();
    scripts.clear();
    if (!reader.IsOpen()) return false;
    frames.resize(size_t(reader.ReadBoundedCount("trigger frames", 4)));
    for (int32_t& frame : frames) frame = reader.ReadInt();
    scripts.resize(size_t(reader.ReadBoundedCount("trigger scripts", 4)));
    for (int32_t& script : scripts) script = reader.ReadInt();
    return true;
}

// --- state ---------------------------------------------------------------------------------------

void ScriptManager::ResetCinematics() {
    if (scene_ || !bindings_.empty()) ReleaseCinematicScene();
    cinematicState.store(0);
    skipCount.store(0);
    skipPending = false;
    waitForStreaming.store(false);
    SetCinematicSceneLoaded(false);
    anchorObject_ = nullptr;
    triggerFrames_.clear();
    triggerScripts_.clear();
    hiddenObjects_.clear();
    nextTrigger = 0;
    cinematicTime = 0.0f;
    soundName.clear();
    hasSound = false;
    soundStarted = false;
    timelineEnded = false;
    scenePlaying.store(false);
    modelSyncRequest = false;
    fadeAlpha.store(kNoFade);
    fadeRemaining.store(kNoFade);
    fadeTotal = 0;
    fadeMode = 0;
    controlSwitchFlag = 1;
    cineTutorialShown = false;
    debugStep = 10;
    debugScrubbing = false;
}

void ScriptManager::SetCinematicState(int32_t state) {
    if (state == cinematicState.load(std::memory_order_relaxed)) return;
    CHudManager* hud = CHudManager::GetInstance();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    switch (state) {
    case 1: {
        screenTapped = false;
        hud->HideHud();
        menus->ClearInGameTexts();
        if (!HasCinematicOverlay()) SetCinematicOverlay(true);
        cine::SetMenuCinematicFlag(true);
        Application::SetPendingMenuAction(1);
        cine::PlayerClearTargetLock();
        cine::PlayerStandIdle();
        cine::PlayerSetProperty(61, 0);
        cine::PlayerStopCurrentAction();
        hud->DisableScreenTouch();
        cine::SetCameraTargetFactor(0.0f);
        wanted->SaveHeat();
        wanted->Reset();
        wanted->Freeze();
        for (int32_t kind : kClearedKinds) cine::ClearObjectsOfKind(kind);
        GameObjectManager::GetInstance()->ForEachInList(
            0, [](LevelObject* o, int32_t&) { return IsCharacterObject(o); },
            [](LevelObject* o, int32_t) { o->ReleaseEffectNodes(); });
        if (LevelObject* player = GetPlayerObject()) player->ReleaseEffectNodes();
        cine::ClearCharacterPropertyStates();
        if (IsTextLayoutUp()) {
            menus->CloseAllTutorials();
            menus->ClearInGameTexts();
        }
        break;
    }
    case 3:
        if (skipPending) {
            if (skipCount.load() == 1) CurrentMission()->Update(0);
            if (skipCount.load() > 0) skipCount.fetch_sub(1);
            skipPending = false;
        }
        wanted->Unfreeze();
        wanted->RestoreHeat();
        cine::PlayerSetCinematicByte(0);
        break;
    case 0: {
        scenePlaying.store(false);
        SetCinematicOverlay(false);
        hud->ShowHud();
        hud->EnableScreenTouch();
        StoryManager* story = StoryManager::GetInstance();
        if (story->tutorialsEnabled && CurrentMission()->GetFailCount() >= 1 && !cineTutorialShown &&
            PlayerIsMainPlayer()) {
            cineTutorialShown = true;
            if (IsTextLayoutUp()) {
                menus->CloseAllTutorials();
                menus->ShowTutorial(kCineTutorialTitle, kCineTutorialText, 0);
            }
        }
        break;
    }
    default:
        break;
    }
    cinematicState.store(state, std::memory_order_relaxed);
}

void ScriptManager::StepCinematicState() {
    const int32_t state = cinematicState.load(std::memory_order_relaxed);
    SoundManager* sound = SoundManager::GetInstance();
    if (state == 1) {
        if (PlayerIsControlLayoutShown()) CControlManager::GetInstance()->SwitchToDefault(controlSwitchFlag != 0);
        SetCinematicState(2);
        if (GetPlayerVehicle() && !cine::IsRadioElementOff()) sound->stopRadio();
    } else if (state == 3) {
        SetCinematicState(0);
        if (PlayerDrivesVehicle() && !cine::IsRadioElementOff()) {
            sound->startRadio(-1);
            sound->radioEnabled = true;
        }
    }
}

// --- fade ----------------------------------------------------------------------------------------

void ScriptManager::StartFadeIn(int32_t ms) {
    fadeRemaining.store(ms);
    fadeAlpha.store(255);
    fadeTotal = ms;
    fadeMode = 1;
}

void ScriptManager::StartFadeOut(int32_t ms) {
    fadeRemaining.store(ms);
    fadeAlpha.store(0);
    fadeTotal = ms;
    fadeMode = 2;
}

void ScriptManager::UpdateFade(int32_t elapsedMs) {
    const int32_t remaining = fadeRemaining.load() - elapsedMs;
    fadeRemaining.store(remaining);
    if (remaining <= 0 || fadeTotal <= 0) {
        fadeAlpha.store(fadeMode == 2 ? 255 : 0);
        fadeMode = 0;
        return;
    }
    const int32_t part = int32_t(int64_t(remaining) * 255 / fadeTotal);
    fadeAlpha.store(fadeMode == 2 ? 255 - part : part);
}

// --- held scripts --------------------------------------------------------------------------------

void ScriptManager::HoldOtherScripts(const Script* except) {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s.get() != except && s->state == kScriptRunning) s->SetState(kScriptHeldByCinematic, -1);
}

void ScriptManager::ReleaseHeldScripts() {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s->state == kScriptHeldByCinematic) s->SetState(kScriptRunning, -1);
}

// --- the scene -----------------------------------------------------------------------------------

void ScriptManager::LoadCinematic(const char* sceneName, const char* anchorName, const char* sound) {
    ReleaseCinematicScene();
    SpawnMgr::GetInstance()->spawnSuspended = true;
    scenePlaying.store(false);
    timelineEnded = false;
    cinematicTime = 0.0f;
    soundName = sound ? sound : "";
    if (!soundName.empty()) {
        hasSound = true;
        soundStarted = false;
    }
    if (PlayerLastVehicle()) cine::PlayerBringVehicleNear();

    // The characters that would stand in the scene's way, and the player, are hidden.
    hiddenObjects_.clear();
    GameObjectManager* objects = GameObjectManager::GetInstance();
    objects->ForEachInList(
        0,
        [](LevelObject* o, int32_t&) {
            return (IsCharacterObject(o) && o->IsNamedOrAliased() && o->IsActive()) ||
                   (o->metaType && o->metaType->hideInCinematics);
        },
        [this](LevelObject* o, int32_t) {
            o->HideNode();
            hiddenObjects_.push_back(o);
        });
    LevelObject* player = GetPlayerObject();
    if (player) {
        player->HideNode();
        if (std::find(hiddenObjects_.begin(), hiddenObjects_.end(), player) == hiddenObjects_.end())
            hiddenObjects_.push_back(player);
        player->flags |= kInCinematicFlag;
    }

    const std::string name = sceneName ? sceneName : "";
    const std::string file = name.find(".bdae") == std::string::npos ? name + ".bdae" : name;
    scene_ = Application::LoadScene(file.c_str(), true);
    if (!scene_) kzf::Println("cinematic %s: the scene file did not load; the cinematic plays without a scene", file.c_str());

    if (scene_) {
        // Lights: all off, the cinematic ones handed to the day-night lighting.
        quarra::SSceneNodeArray lights;
        scene_->findNodesByType(NodeType('l', 'g', 'h', 't'), lights);
        for (const quarra::RefPtr<quarra::ISceneNode>& light : lights) {
            light->setVisible(false);
            // A light built from the file hangs under the node that places it, which bears its name.
            const char* uid = light->getUID();
            const quarra::ISceneNode* holder = light->getParent();
            if (NameHas(light.get(), "cine_") || (uid && std::strstr(uid, "cine_")) || (holder && NameHas(holder, "cine_")))
                cine::AddCinematicLight(light.get());
        }
        BindCinematicNodes();
        quarra::RefPtr<quarra::ISceneNode> holder = scene_->findNodeByName("scene_master_dummy-node");
        if (!holder) holder = scene_->findNodeByName("master_cutscene_dummy-node");
        if (holder) {
            sceneHolder_ = holder;
            sceneTop_ = scene_;
        } else {
            sceneHolder_ = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
            sceneHolder_->addChild(scene_.get());
            sceneTop_ = sceneHolder_;
        }
        for (const CinematicBinding& b : bindings_)
            if (b.model) {
                scene_->addChild(b.model.get());
                PlaceBinding(b);
            }
    }

    anchorObject_ = objects->FindObject(anchorName ? anchorName : "", false);
    if (scene_) PlaceCinematicScene();

    TableReader triggers((name + kCinematicTriggerSuffix).c_str(), TableReader::Path::kWholeFile);
    if (!ReadCinematicTriggers(triggers, triggerFrames_, triggerScripts_))
        kzf::Println("{push:red}timeline %s does not exist!!!{pop}", (name + kCinematicTriggerSuffix).c_str());

    kzf::Println("ScriptManager: the cinematic %s starts at %s", name.c_str(),
                 anchorName && *anchorName ? anchorName : "its place");
    timeline_ = nullptr;
    if (scene_ && !scene_->getAnimators().empty()) timeline_ = quarra::RefPtr<quarra::ISceneNodeAnimator>(*scene_->getAnimators().begin());
    if (quarra::IClipTimelineController* controller = ControllerOf(timeline_.get())) {
        controller->setTime(0.0f);
        controller->setEndCallback(&TimelineEnded, this);
    }

    if (scene_) {
        if (quarra::ISceneNode* camera = FindCinematicCamera(scene_.get())) {
            cine::SetCameraSceneNode(camera);
            CameraManager::GetInstance()->SetCamera(6, nullptr, 0.0f, 0);
            // A scene plays at the engine's normal speed, whatever the clock was set to before.
            if (quarra::IDevice* device = Application::GetDevice())
                if (quarra::CTimer* timer = device->getTimer()) timer->setSpeed(1.0f);
        }
    }

    if (LevelObject* vehicle = GetPlayerVehicle()) cine::VehicleStopEngine(vehicle);
    RandomEncountersDisable(1);

    tapToSkipAllowed_ = false;
    nextTrigger = 0;
    scenePlaying.store(true);
    SetCinematicSceneLoaded(scene_ != nullptr);
    if (!IsMenuBackground()) SetCinematicState(1);

    waitForStreaming.store(true);
    EnterMapMode();
    SetCinematicTimelineSpeed(0.0f);
    NativeMenuMgr::GetInstance()->ClearInGameTexts();
    if (quarra::IClipTimelineController* controller = ControllerOf(timeline_.get()))
        controller->setTime(controller->Start);
    SetCinematicLightsEnabled(cine::IsDayLightingOn());
}

quarra::ISceneNode* FindCinematicCamera(quarra::ISceneNode* scene) {
    if (!scene) return nullptr;
    quarra::RefPtr<quarra::ISceneNode> camera = scene->findNodeByType(NodeType('d', 'a', 'e', 'C'));
    if (!camera) camera = scene->findNodeByType(NodeType('d', 'a', 'e', 'c'));
    // The scene holds the node.
    return camera.get();
}

void ScriptManager::BindCinematicNodes() {
    std::vector<quarra::RefPtr<quarra::ISceneNode>> nodes;
    CollectPostOrder(scene_.get(), nodes);
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (const quarra::RefPtr<quarra::ISceneNode>& node : nodes) {
        const char* nodeName = node->getName();
        if (!nodeName) continue;
        if (std::strstr(nodeName, "marker_")) {
            const char* underscore = std::strchr(nodeName, '_');
            const std::string model = underscore + 1;
            std::string suffix;
            quarra::RefPtr<quarra::ISceneNode> loaded = Application::LoadSceneNode((model + ".bdae").c_str());
            // A name of fewer than two characters after the underscore has no shorter form.
            if (!loaded && model.size() >= 2) {
                suffix = model.substr(model.size() - 2);
                loaded = Application::LoadSceneNode((model.substr(0, model.size() - 2) + ".bdae").c_str());
            }
            quarra::ISceneNode* bone = loaded ? FindByNamePart(loaded.get(), "Bip01_") : nullptr;
            quarra::RefPtr<quarra::ISceneNode> follows =
                bone ? scene_->findNodeByName((std::string(bone->getName()) + suffix).c_str()) : nullptr;
            if (!follows) continue;
            CinematicBinding b;
            b.model = loaded;
            b.node = follows;
            b.bone = bone;
            b.markerParent = quarra::RefPtr<quarra::ISceneNode>(node->getParent());
            if (std::strstr(nodeName, "maincharacter")) {
                cine::PlayerSetCinematicBody(loaded.get());
                b.player = true;
            }
            bindings_.push_back(std::move(b));
        } else if (std::strncmp(nodeName, "go_", 3) == 0) {
            LevelObject* object = objects->FindObject(nodeName + 3, false);
            if (!object) continue;
            CinematicBinding b;
            b.node = node;
            b.object = object;
            b.objectNode = object->sceneNode;
            b.objectVisible = object->sceneNode && object->sceneNode->isVisible();
            b.objectList = ListIndexOf(object);
            if (object->sceneNode) {
                b.objectParent = quarra::RefPtr<quarra::ISceneNode>(object->sceneNode->getParent());
                object->sceneNode->remove();
            }
            object->MoveToList(2);
            bindings_.push_back(std::move(b));
        }
    }
}

quarra::ISceneNode* ScriptManager::CinematicWorldRoot() {
    if (World* world = World::GetIfMade())
        if (quarra::ISceneNode* root = world->GetRootNode()) return root;
    quarra::CSceneManager* manager = Application::GetGameSceneManager();
    return manager ? manager->getRootSceneNode() : nullptr;
}

void ScriptManager::PlaceCinematicScene() {
    quarra::ISceneNode* world = CinematicWorldRoot();
    quarra::RefPtr<quarra::ISceneNode> marker = scene_->findNodeByName("marker_scene_position-node");
    if (marker) {
        // The scene stands where its position marker stands; the marker itself keeps its place
        // in the world.
        sceneTop_->updateAbsoluteTransformation(1);
        const quarra::matrix4 placed = marker->getAbsoluteTransformation();
        sceneTop_->setPosition(placed.getTranslation());
        quarra::quaternion rotation;
        rotation.fromMatrix(placed);
        sceneTop_->setRotation(rotation);
        if (world) {
            world->addChild(marker.get());
            marker->setAbsoluteTransformation(placed);
            WorldMarker() = marker;
        }
    } else if (anchorObject_) {
        sceneTop_->setPosition(anchorObject_->GetPosition());
        sceneTop_->setRotation(anchorObject_->GetRotation());
    }
    if (world) world->addChild(sceneTop_.get());
    sceneTop_->updateAbsoluteTransformation(1);
}

void ScriptManager::CinematicFrame() {
    if (waitForStreaming.load(std::memory_order_relaxed) || IsInMapMode()) return;
    if (hasSound && !soundStarted) {
        SoundManager::GetInstance()->playEx(nullptr, soundName, nullptr, true, 0.0f);
        soundStarted = true;
    }
    quarra::IClipTimelineController* controller = ControllerOf(timeline_.get());
    if (!timelineEnded && controller) cinematicTime = controller->Time;
    while (nextTrigger < int32_t(triggerFrames_.size()) &&
           float(int32_t(cinematicTime)) / kFrameMs + 1.0f >= float(triggerFrames_[size_t(nextTrigger)])) {
        const size_t at = size_t(nextTrigger);
        Script* script = at < triggerScripts_.size() ? GetScript(triggerScripts_[at], kStoryScript) : nullptr;
        if (script) {
            script->isCinematic = 1;
            script->Start();
            script->Update(0);
        }
        ++nextTrigger;
    }
    StepCinematicPlayback();
}

void ScriptManager::StepCinematicPlayback() {
    // The timeline's debug scrub with a hardware keyboard (framework key codes).
    Application* app = Application::GetInstance();
    const kzf::InputDevice* keyboard = app ? app->GetInputManager().GetKeyboard(0) : nullptr;
    auto down = [keyboard](int32_t key) { return keyboard && kzf::ButtonState::IsDown(keyboard->GetButton(key)); };
    auto pressed = [keyboard](int32_t key) {
        return keyboard && kzf::ButtonState::WasPressed(keyboard->GetButton(key));
    };
    quarra::IClipTimelineController* controller = ControllerOf(timeline_.get());
    const float before = controller ? controller->Time : 0.0f;
    float time = before;
    const bool stepForward = pressed(73), stepBack = pressed(75);
    if (stepForward || stepBack) {
        time += float(stepForward ? debugStep : -debugStep);
        debugScrubbing = true;
    }
    if (down(129)) {
        if (pressed(74)) debugScrubbing = false;
    } else {
        if (pressed(76)) debugStep = std::max(0, debugStep - 1);
        if (pressed(74)) debugStep += 1;
    }
    if (!debugScrubbing) {
        SetCinematicTimelineSpeed(1.0f);
        modelSyncRequest = true;
        return;
    }
    SetCinematicTimelineSpeed(0.0f);
    if (controller) controller->setTime(time);
    if (time != before) modelSyncRequest = true;
}

void ScriptManager::SyncCinematicModels() {
    if (!modelSyncRequest) return;
    if (sceneTop_) sceneTop_->updateAbsoluteTransformation(1);
    for (const CinematicBinding& b : bindings_) {
        if (!b.model) continue;
        PlaceBinding(b);
        if (b.player && b.model->isVisible()) cine::PlayerTakeCinematicPose(b.model.get());
    }
    if (sceneTop_) sceneTop_->updateAbsoluteTransformation(1);
    modelSyncRequest = false;
}

void ScriptManager::StopCinematicSound() {
    timelineEnded = true;
    if (hasSound && soundStarted) SoundManager::GetInstance()->stop(soundName, 1.0f);
}

void ScriptManager::JumpCinematicToEnd() {
    if (quarra::IClipTimelineController* controller = ControllerOf(timeline_.get())) controller->setTime(controller->End);
}

float ScriptManager::GetCinematicLength() const {
    const quarra::IClipTimelineController* controller = ControllerOf(timeline_.get());
    return controller ? controller->End : 0.0f;
}

void ScriptManager::SetCinematicTimelineSpeed(float speed) {
    if (quarra::IClipTimelineController* controller = ControllerOf(timeline_.get())) controller->setSpeed(speed);
}

float ScriptManager::GetCinematicTimelineSpeed() const {
    const quarra::IClipTimelineController* controller = ControllerOf(timeline_.get());
    return controller ? controller->getSpeed() : 0.0f;
}

void ScriptManager::SetCinematicLightsEnabled(bool enabled) {
    if (!scene_) return;
    quarra::SSceneNodeArray meshes;
    scene_->findNodesByType(NodeType('d', 'a', 'e', 'm'), meshes);
    scene_->findNodesByType(NodeType('d', 'a', 'e', 's'), meshes);
    cine::SetSceneMeshLighting(int32_t(meshes.size()), enabled);
}

void ScriptManager::UnloadCinematic() {
    if (HasCinematicScene() || scene_) {
        SpawnMgr::GetInstance()->spawnSuspended = false;
        const bool skipped = skipCount.load() > 0 || skipPending;
        CinematicFrame();
        kzf::Println("ScriptManager: the cinematic ends%s", skipped ? ", skipped" : "");
    }
    for (int32_t index : triggerScripts_)
        if (Script* script = GetScript(index, kStoryScript)) {
            script->isCinematic = 0;
            script->Stop();
        }

    // The characters and vehicles the scene names come back where the scene left them, or go
    // when the scene hid them for good.
    GameObjectManager* objects = GameObjectManager::GetInstance();
    std::vector<LevelObject*> named;
    for (int32_t list = 0; list <= 2; ++list)
        objects->ForEachInList(
            list,
            [](LevelObject* o, int32_t&) { return o->IsNamedOrAliased() && (IsCharacterObject(o) || IsVehicleObject(o)); },
            [&named](LevelObject* o, int32_t) { named.push_back(o); });
    LevelObject* player = GetPlayerObject();
    if (player && std::find(named.begin(), named.end(), player) == named.end()) named.push_back(player);
    for (size_t i = 0; i < named.size(); ++i) {
        LevelObject* o = named[i];
        quarra::RefPtr<quarra::ISceneNode> node =
            scene_ && !o->name.empty() ? scene_->findNodeByName(o->name.c_str()) : quarra::RefPtr<quarra::ISceneNode>();
        if (!node) continue;
        auto hidden = std::find(hiddenObjects_.begin(), hiddenObjects_.end(), o);
        const bool wasHidden = hidden != hiddenObjects_.end();
        if (wasHidden) hiddenObjects_.erase(hidden);
        if (node->isVisible()) {
            objects->EnableObject(o);
            node->updateAbsoluteTransformation(0);
            const quarra::matrix4 placed = node->getAbsoluteTransformation();
            quarra::quaternion rotation;
            rotation.fromMatrix(placed);
            o->SetPosition(placed.getTranslation());
            o->SetRotation(rotation);
        } else if (wasHidden && o != player) {
            objects->DestroyObject(o, false);
        }
    }
    for (LevelObject* o : hiddenObjects_) o->ShowNode();
    hiddenObjects_.clear();
    if (LevelObject* vehicle = GetPlayerVehicle()) cine::VehicleStartEngine(vehicle);

    tapToSkipAllowed_ = true;
    if (skipCount.load() > 0) {
        if (skipCount.load() == 1) CurrentMission()->Update(0);
        skipCount.fetch_sub(1);
    }
    timelineEnded = false;

    if (!StoryManager::GetInstance()->IsMissionRunning()) RandomEncountersEnable();
    if (player) player->flags &= ~kInCinematicFlag;

    if (!IsMenuBackground()) {
        SetCinematicState(3);
        ResetPlayerCamera();
        cine::SetCameraSceneNode(nullptr);
        if (player) player->ShowNode();
        CHudManager::GetInstance()->ShowHud();
    }
    ReleaseCinematicScene();
    if (IsMenuBackground()) scenePlaying.store(false);
    cine::RestoreDayLights();
}

void ScriptManager::ReleaseCinematicScene() {
    for (CinematicBinding& b : bindings_) {
        if (b.model) b.model->remove();
        if (b.object) {
            if (b.objectNode) {
                if (b.objectParent) b.objectParent->addChild(b.objectNode.get());
                b.objectNode->setVisible(b.objectVisible);
            }
            if (b.objectList >= 0) b.object->MoveToList(b.objectList);
        }
    }
    bindings_.clear();
    cine::ClearCinematicLights();
    if (WorldMarker()) {
        WorldMarker()->remove();
        WorldMarker() = nullptr;
    }
    if (scene_) {
        if (sceneTop_) sceneTop_->remove();
        if (quarra::IClipTimelineController* controller = ControllerOf(timeline_.get()))
            controller->setEndCallback(nullptr, nullptr);
        scene_ = nullptr;
        sceneHolder_ = nullptr;
        sceneTop_ = nullptr;
        timeline_ = nullptr;
    }
    SetCinematicSceneLoaded(false);
    soundName.clear();
}

void ScriptManager::ForgetCinematicObject(const LevelObject* object) {
    hiddenObjects_.erase(std::remove(hiddenObjects_.begin(), hiddenObjects_.end(), object), hiddenObjects_.end());
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                   [object](const CinematicBinding& b) { return b.object == object; }),
                    bindings_.end());
    if (anchorObject_ == object) anchorObject_ = nullptr;
}

// --- skip ----------------------------------------------------------------------------------------

void ScriptManager::SkipCinematic() {
    if (skipCount.load() >= 1) return;
    if (HasCinematicScene()) {
        JumpCinematicToEnd();
        for (int32_t index : triggerScripts_)
            if (Script* script = GetScript(index, kStoryScript)) script->Rewind(-1, false);
        skipCount.fetch_add(1);
        skipPending = true;
        for (int32_t index : triggerScripts_)
            if (Script* script = GetScript(index, kStoryScript)) {
                script->Start();
                script->Update(0);
            }
        // Every trigger has just run in skip mode: the frames left must not fire the ones the
        // jump to the end passed over a second time (the dialogue spoke again, an explosion went
        // off twice).
        nextTrigger = int32_t(triggerFrames_.size());
        return;
    }
    if (skipPending || cinematicState.load() != 2) return;
    SoundManager::GetInstance()->playEx("sfx_menu_cutscene_skip", 1.0f, 1.0f, false);
    fadeRemaining.store(kNoFade);
    fadeAlpha.store(kNoFade);
    const int32_t character = GetCurrentCharacter();
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts) {
        if (s->ownerCharacter != character || !s->isCinematic) continue;
        if (s->state == kScriptWaitingForCall) {
            s->Rewind(kCmdCineStart, false);
            s->SetState(kScriptRunning, -1);
        } else if (s->state == kScriptRunning) {
            s->RewindUntil(kCmdCineStart);
        }
    }
    skipCount.fetch_add(1);
    skipPending = true;
    CurrentMission()->Update(0);
    EnterMapMode();
}
