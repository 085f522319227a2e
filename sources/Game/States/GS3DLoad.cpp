// Loading the city: seventeen load phases, one per frame while the main menu runs above the
// state, each adding its progress weight once; the objects the phases keep; the render
// distances, the specular look-up textures, the shared textures and the empty pivots.
//
// A city that cannot run (no city part after the world's load, no irradiance work file, no
// player placement) ends the loading with a failed result and its reason: reporting it as
// loaded would leave the menu at 100 % over a city without player, scripts or HUD.
//
// STAND-IN: the owners that do not exist yet (the application's start stage, the
// sun-occlusion load, far view, environment zones, side
// missions, random encounters, the player's set-up beyond its placement, HUD, control
// handlers, the camera's reference point) are recorded by name as "load: ...".
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Lights/LightsManager.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Trail/Trail.h"
#include "Game/HUD/Minimap.h"
#include "Game/Scripts/RandomEncounterManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/Render/SunOcclusionManager.h"
#include "Game/Render/CGameFactory.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/States/StatueFarModel.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/CharacterShading.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/LevelObject.h"
#include "Game/World/World.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/console/Console.h"
#include "kzf/memory/Memory.h"
#include "kzf/memory/MappedFile.h"
#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using quarra::RefPtr;

namespace {

constexpr int32_t kInitialWeights[GS3DStuff::kLoadDone] = {0, 1, 1, 18, 4, 1, 53, 1, 12, 1, 1, 1, 1, 1, 3, 1, 1};
int32_t g_loadPhaseWeights[GS3DStuff::kLoadDone] = {0, 1, 1, 18, 4, 1, 53, 1, 12, 1, 1, 1, 1, 1, 3, 1, 1};
const char* const kLoadPhaseLabels[GS3DStuff::kLoadDone] = {
    "SceneNodeManager", "Driver",    "City1",       "City2",   "City3_0",             "City3_1",
    "City3_2",          "GameObjects", "PhysicAttributes", "SkyBox", "SunGlow",        "PlayerStep",
    "RegisterGameObjects", "Scripts", "Managers",   "Misc",    "End",
};
// The failure of the current load, and the in-game state it loads for.
GS3DStuff::LoadFailure g_loadFailure = GS3DStuff::LoadFailure::kNone;
GS3DStuff* g_loadingState = nullptr;

// What the phases keep for the rest of the process.
struct Kept {
    RefPtr<quarra::CMaterialRenderer> multilight, multilightScaleOffset;
    RefPtr<quarra::ISceneNode> water, ocean, ground, landmark;
    MappedFile* irradianceRegion = nullptr;
    RefPtr<quarra::ITexture> roadSpecLut, carSpecLut;
    std::vector<RefPtr<quarra::ITexture>> sharedTextures;
};
Kept& TheKept() {
    static Kept kept;
    return kept;
}

// The render distances.
float g_firstDistance = 0.0f, g_secondDistance = 0.0f, g_flightFactor = 0.0f;
bool g_distancesComputed = false;

// The work files the lighting phase looks in (null: the process's).
GameDataFilesMgr* g_loadDataFiles = nullptr;

// The tables of the scripts and the story are read once per process.
bool g_scriptTablesRead = false;

quarra::IVideoDriver* Driver() {
    return Application::GetVideoDriver();
}

quarra::CGlobalMaterialParameterManager* Globals() {
    quarra::IVideoDriver* driver = Driver();
    return driver ? driver->getGlobalMaterialParameterManager() : nullptr;
}

void SetGlobalTexture(const char* name, quarra::ITexture* texture) {
    if (quarra::CGlobalMaterialParameterManager* globals = Globals()) globals->setParameterTexture(globals->getParameterID(name), 0, texture);
}

// The renderer of an effect of a scene file, the file closed again; null when either is missing.
RefPtr<quarra::CMaterialRenderer> RendererOfEffect(const char* file, const char* effect) {
    quarra::IVideoDriver* driver = Driver();
    if (!driver) return nullptr;
    quarra::CColladaDatabase database(file);
    if (!database.isLoaded()) {
        kzf::Println("GS3DStuff: %s does not open", file);
        return nullptr;
    }
    // The database would hand out its pink wireframe for a missing effect; the renderer stays
    // null instead, so that the materials asking for it can tell.
    if (!database.getEffect(effect)) {
        kzf::Println("GS3DStuff: %s holds no effect %s", file, effect);
        return nullptr;
    }
    return database.createMaterialFromEffect(driver, effect);
}

// Calls f on every node of type beneath node (node included), depth first.
template <class F>
void ForEachOfType(quarra::ISceneNode* node, uint32_t type, F&& f) {
    if (!node) return;
    if (node->getType() == type) f(node);
    for (quarra::ISceneNode* child : node->getChildren()) ForEachOfType(child, type, f);
}

// The game-object type table's class of flying vehicles.
constexpr int32_t kFlyingVehicleClass = 7;

constexpr uint32_t kMeshNodeType = quarra::makeSceneNodeType('d', 'a', 'e', 'm');

// The item type whose pickups get their mini-map marker as the city loads.
constexpr int32_t kMapMarkedItemType = 367;

// Loads a scene file as the node of a kept slot (null when it is missing). The node a slot held
// leaves its parent first: a phase run again replaces what it added instead of adding it twice.
void LoadKeptScene(RefPtr<quarra::ISceneNode>& slot, const char* file, quarra::CColladaFactory* factory = nullptr) {
    if (slot) slot->remove();
    slot = Application::LoadScene(file, false, factory);
}

// The city's water through the water factory, which gives its water material the wave effect.
void LoadWaterScene(RefPtr<quarra::ISceneNode>& slot, const char* file) {
    static CGameWaterFactory factory;
    if (slot) slot->remove();
    slot = nullptr;
    std::unique_ptr<quarra::CColladaDatabase> database;
    {
        Application::ProfileScope scope("db");
        database = std::make_unique<quarra::CColladaDatabase>(file, &factory);
    }
    if (!database->isLoaded()) return;
    Application::ProfileScope scope("construct");
    quarra::RefPtr<quarra::CRootSceneNode> root =
        database->constructScene(Application::GetVideoDriver(), quarra::CColladaDatabase::ECF_TEXTURES_FIRST);
    slot = quarra::RefPtr<quarra::ISceneNode>(root.get());
}

// The device's scene manager when it is the game's.
CCustomSceneManager* GameScene() {
    quarra::IDevice* device = Application::GetDevice();
    return dynamic_cast<CCustomSceneManager*>(device ? device->getSceneManager() : nullptr);
}

void PhaseZero() {
    Kept& kept = TheKept();
    // The memory monitor's "wasted" category (once per process).
    MemInitStats();
    kept.multilight = RendererOfEffect("./CustomEffects.bdae", "Multiligh-fx");
    kept.multilightScaleOffset = RendererOfEffect("./CustomEffectsWithScaleOffset.bdae", "MultilightWithScaleOffset-fx");
    UpdateRenderDistances();
    GameObjectManager::GetInstance()->Init();
}

void PhaseOne() {
    if (quarra::IVideoDriver* driver = Driver()) {
        driver->setOption(2, true);
        driver->setOption(1, true);
    }
    if (quarra::IVideoDriver* driver = Driver()) driver->getTextureManager()->Flags &= ~uint32_t(quarra::ETMF_KEEP_CLIENT_DATA);
    if (g_loadingState) g_loadingState->StartFrameTime();
    RecordStandInCall("load: start stage 100");
}

void PhaseThree() {
    PreloadVehicleEffects(SpawnManager::GetInstance()->vehicleSlots);
    PreloadSharedTextures();
}

void PhaseFive() {
    Kept& kept = TheKept();
    quarra::ISceneNode* root = World::GetInstance()->GetRootNode();
    if (quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode())
        camera->setFarValue(GetRenderDistanceSetting());
    // Water: foam under the rest of the water.
    LoadWaterScene(kept.water, "./tarsa_water.bdae");
    if (kept.water) {
        if (root) root->addChild(kept.water.get());
        ForEachOfType(kept.water.get(), kMeshNodeType, [](quarra::ISceneNode* node) {
            const quarra::ISceneNode* parent = node->getParent();
            const char* name = parent ? parent->getName() : nullptr;
            node->setRenderingLayer(name && std::strstr(name, "foam") ? -151 : -150);
        });
    }
    LoadKeptScene(kept.ocean, "./ocean.bdae");
    if (kept.ocean) {
        kept.ocean->setAutomaticCulling(2);
        ForEachOfType(kept.ocean.get(), kMeshNodeType, [](quarra::ISceneNode* node) { node->setRenderingLayer(1); });
        if (root) root->addChild(kept.ocean.get());
    }
    if (CCustomSceneManager* scene = GameScene()) scene->SetSeaNode(kept.ocean.get());
    ApplyWaterTweaks();
    DayTime::GetInstance()->CreateDebugPage();
}

// False when the irradiance work file is missing: the city cannot be lit.
bool PhaseSix() {
    Kept& kept = TheKept();
    LightsManager::GetInstance();
    RecordStandInCall("load: sunOcclusion.soc");
    GameDataFilesMgr& files = g_loadDataFiles ? *g_loadDataFiles : GameDataFilesMgr::GetInstance();
    kept.irradianceRegion = files.Find(GameDataFilesMgr::kIrradianceFile);
    if (!kept.irradianceRegion) return false;
    auto* programmable = dynamic_cast<quarra::CProgrammableGLDriver*>(Driver());
    if (quarra::CIrradianceManager* irradiance = programmable ? programmable->getIrradianceManager() : nullptr) {
        // The arena starts again at the region's start: the volumes of an earlier run live there
        // and go before their memory is handed out anew (the manager would keep them besides the
        // new ones, over overwritten memory).
        irradiance->clear();
        MemArenaScope arena("irradiance.ird", kept.irradianceRegion);
        irradiance->load("irradiance.ird");
        MemSyncMappedFile(kept.irradianceRegion);
    }
    if (quarra::IVideoDriver* driver = Driver()) {
        RefPtr<quarra::ITexture> cube = driver->getTextureManager()->getTexture("city_cube.tga");
        SetGlobalTexture("CubeMapSampler", cube.get());
    }
    GenerateSpecularLut(kept.roadSpecLut, 256, 5.0f, "roadSpecLUT", true);
    SetGlobalTexture("SpecularLUTSampler", kept.roadSpecLut.get());
    const PerformanceProfile* profile = GetPerformanceProfile();
    SetGroundSpecFactor(profile && profile->usePostEffects ? 1.5f : 3.0f);
    return true;
}

void PhaseSeven() {
    Kept& kept = TheKept();
    // The far view's scenes through the streaming factory, as the city's: their atlases and
    // lightmaps are the streamed textures' low-resolution copies, which the far scene marks as
    // used once it is made.
    static CStreamingColladaFactory factory;
    LoadKeptScene(kept.ground, "./ground_lowres.bdae", &factory);
    LoadKeptScene(kept.landmark, "./far_pelvor.bdae", &factory);
    StatueFarModel() = nullptr;
    if (!kept.ground) return;
    CCustomSceneManager* scene = GameScene();
    if (!scene) {
        // STAND-IN for the far scene's own pass while the device draws through the engine's
        // scene manager: the low ground lies in the world under the streamed parts, so that
        // where a part has no ground yet (across the city box's edge, before the other part
        // streams) the camera sees ground and not the sky below the horizon.
        if (quarra::ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(kept.ground.get());
        RecordStandInCall("load: far view scene");
        if (kept.landmark) RecordStandInCall("load: far view landmark");
        return;
    }
    // The far scene is made once; a load run again puts its new ground into it.
    if (CLowResSceneManager* low = scene->getLowResSceneManager()) low->getRootSceneNode()->addChild(kept.ground.get());
    else scene->createLowResSceneManager(kept.ground.get());
    CLowResSceneManager* low = scene->getLowResSceneManager();
    low->setLowResFarDistance(computeLowResFarDistance());
    if (kept.landmark) {
        low->getRootSceneNode()->addChild(kept.landmark.get());
        StatueFarModel() = kept.landmark;
    }
}

// A step of phase 8, timed and logged ("<label> took <n> ms").
template <class F>
void TimedStep(const char* label, F&& f) {
    Application::ScopedTimer timer(label);
    f();
}

void PhaseEight() {
    Kept& kept = TheKept();
    TimedStep("envzone", [] {
        // The level's zones join the manager as they load. Until its first update finds the
        // camera's zone, the sky-light scene comes with the first light zone.
        EnvZoneMgr* zones = EnvZoneMgr::Create();
        LightsManager* lights = LightsManager::GetInstance();
        const LightZone* zone = lights->zones.empty() ? nullptr : &lights->zones[0];
        DayTime* day = DayTime::GetInstance();
        day->AttachSkyScene(zones->skyLightScene.get(), zone);
        day->SelectEnvLightZone(zone);
        // The world's scene manager (the device's) renders the sky.
        day->CreateSkyBox(GameScene());
        SunOcclusionManager::GetInstance()->Load("sunOcclusion.soc");
    });
    TimedStep("weapons", [] {});
    TimedStep("behaviors & anims", [] {
        // The tables are this data's: ones an earlier load left behind (its teardown never ran)
        // may come from other files or none, and a character loaded against an empty behaviour
        // table has no behaviour at all: hurt to death it never enters Die and stands on.
        BehaviorManager::Destroy();
        BehaviorManager::Load();
        AnimationManager::destroy();
        AnimationManager::GetInstance();
        LoadCharacterAnimationFiles();
    });
    TimedStep("load locations", [] { World::GetInstance()->LoadLocations("./Locations.gmap"); });
    // The level's objects load their models through their factories (LevelObject::Load).
    TimedStep("load gameplay", [] { World::GetInstance()->LoadGameplay(); });
    // The spawn points and zones came with the world's parts; their pools are set up with them.
    TimedStep("spawn instances", [] { SpawnMgr::GetInstance()->Init(); });
    TimedStep("side missions", [] { SideMissionManager::Create(); });
    TimedStep("random encounters", [] {
        RecordStandInCall("load: random encounters");
        RandomEncounterManager::GetInstance()->Load();
        // The jumps resolve their zones and count themselves once the level's objects are
        // there: without it no jump arms and a save drops the jumps' records.
        JumpParentMarker::SetUpAll();
    });
    TimedStep("generate lut", [&kept] {
        GenerateSpecularLut(kept.carSpecLut, 256, 6.0f, "carSpecLUT", false);
        SetGlobalTexture("CarSpecLUTSampler", kept.carSpecLut.get());
    });
}

// False when the player's placement is missing.
bool PhaseTwelve() {
    CameraManager::GetInstance()->SetMode(0);
    SelectWorldPreset(2);
    LevelObject* placement = GameObjectManager::GetInstance()->FindObject(GS3DStuff::kPlayerPlacementName, false);
    if (!placement) return false;
    placement->Activate();
    charactershading::SetLambertPower(Globals());
    const quarra::vector3d at = placement->GetPosition();
    PlayerStandIn* standIn = Player::GetInstance();
    standIn->position[0] = at.X;
    standIn->position[1] = at.Y;
    standIn->position[2] = at.Z;
    standIn->inWorld = true;
    if (Player* player = Player::GetMainPlayer()) {
        // The level's player character is the player: it stands at the placement, facing as the
        // placement does, with every weapon it may carry and counted ammunition.
        player->makeCurrent();
        player->MoveTo(placement);
        // Its model stands in the world, under the world's root, and its body (which the record's
        // load leaves inactive) takes part in the physics.
        player->updateAbsolutePosition(false);
        player->enableBody();
        SetPlayerObject(player);
        if (player->m_weapons) {
            WeaponManager::GetInstance()->UnlockAllWeapons(*player->m_weapons);
            WeaponManager::SetUnlimitedAmmo(*player->m_weapons, false);
        }
        const quarra::vector3d stands = player->GetPosition();
        kzf::Println("GS3DStuff: the player stands at its placement (%.0f, %.0f, %.0f) as the level's player character",
                     double(stands.X), double(stands.Y), double(stands.Z));
        RecordStandInCall("load: player set up");
        return true;
    }
    // STAND-IN for the player character in a level without one: the player stands at its
    // placement, in the world.
    SetPlayerObject(placement);
    kzf::Println("GS3DStuff: the player stands at its placement (%.0f, %.0f, %.0f)", double(at.X), double(at.Y), double(at.Z));
    RecordStandInCall("load: player set up");
    return true;
}

void PhaseThirteen() {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (int32_t list : {0, 1, 2})
        for (LevelObject* object = manager->lists[list].first; object; object = object->next) {
            if (object->GetKind() == 10) object->Init();
            // The pickups of that type show on the mini map from the start, with their icon.
            if (object->GetKind() == Item::kTypeId && object->metaTypeIndex == kMapMarkedItemType)
                if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(object, object->GetMapIcon());
            RemoveEmptyPivots(object->sceneNode.get());
        }
}

void PhaseFourteen() {
    SetDataSaveEnabled(true);
    if (!g_scriptTablesRead) {
        g_scriptTablesRead = true;
        StoryManager* story = StoryManager::GetInstance();
        story->GetMission()->LoadRecords("./Missions.gmap");
        story->LoadReputationLevels("./ReputationLevels.array");
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->LoadScriptNames();
        scripts->LoadAllScripts();
        scripts->LoadDialogSounds();
        scripts->LoadInterruptConditions();
        scripts->LoadProps();
    }
    GameObjectManager::GetInstance()->LoadHighlights("./Highlights.array");
    Character::LoadParticles();
    // The behaviours' actions are AI scripts, loaded just before.
    BehaviorManager::ResolveScripts();
}

void PhaseFifteen() {
    // The traces of an earlier run leave the root with their holder.
    if (BulletTraceManager* old = GetBulletTraceManager()) old->remove();
    BulletTraceManager* traces = new BulletTraceManager();
    traces->setAutomaticCulling(1);
    if (quarra::ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(traces);
    SetBulletTraceManager(traces);
    auto* trails = new TrailPool();
    // 60 points a wheel, fading over ten seconds at 60 frames a second.
    trails->Init(60, 0, 600, 25.0f, 0.15f);
    SetTrailSet(trails);
    WantedLevelManager::GetInstance();
}

void PhaseSixteen() {
    if (EnvZoneMgr* zones = EnvZoneMgr::GetInstance()) {
        if (const EnvZone* current = zones->GetCurrentZone()) {
            const PerformanceProfile* profile = GetPerformanceProfile();
            DayTime::GetInstance()->SelectEnvLightZone(current->SelectLightZone(profile && profile->usePostEffects));
        }
        zones->PlayCurrentAmbience();
    }
    RecordStandInCall("load: HUD touch element");
    Application::SetPendingMenuAction(1);
    RecordStandInCall("load: control handlers");
    if (GetInGameTweaks().useTrain) TrainManager::GetInstance()->LoadPaths();
    RecordStandInCall("load: HUD post-load");
    RecordStandInCall("load: camera reference unset");
    TweakRegistry::CreateAll(Application::GetDevice());
}

} // namespace

const char* GS3DStuff::GetLoadPhaseLabel(int32_t phase) {
    return phase >= 0 && phase < kLoadDone ? kLoadPhaseLabels[phase] : "";
}

GS3DStuff::LoadFailure GS3DStuff::GetLoadFailure() {
    return g_loadFailure;
}

void StartNewLoad(GS3DStuff* state) {
    g_loadFailure = GS3DStuff::LoadFailure::kNone;
    g_loadingState = state;
}

void EndLoadOf(GS3DStuff* state) {
    if (g_loadingState == state) g_loadingState = nullptr;
}

void SetLoadDataFiles(GameDataFilesMgr* files) {
    g_loadDataFiles = files;
}

void ResetLoadPhaseWeights() {
    std::copy(std::begin(kInitialWeights), std::end(kInitialWeights), g_loadPhaseWeights);
    g_loadFailure = GS3DStuff::LoadFailure::kNone;
    g_scriptTablesRead = false;
}

void GS3DStuff::StartFrameTime() {
    frameTimeBase_ = Application::GetDeviceTimeMs();
    frameTimeStarted_ = true;
}

int32_t GS3DStuff::InitStep(int32_t phase, int32_t* progress) {
    LoadFailure& loadFailure_ = g_loadFailure;
    if (loadFailure_ != LoadFailure::kNone) return kLoadFailed;
    if (phase < 0 || phase >= kLoadDone) return kLoadDone;
    if (phase >= 1) {
        if (progress) *progress += g_loadPhaseWeights[phase];
        g_loadPhaseWeights[phase] = 0;
    }
    bool ok = true;
    switch (phase) {
    case 0: PhaseZero(); break;
    case 1: PhaseOne(); break;
    case 2:
        World::GetInstance()->Init("world.gmap");
        if (World::GetInstance()->GetParts().empty())
            loadFailure_ = LoadFailure::kNoCityPart;
        else if (!World::GetInstance()->GetLoadProblem().empty())
            loadFailure_ = LoadFailure::kDamagedCityData;
        break;
    case 3: PhaseThree(); break;
    case 5: PhaseFive(); break;
    case 6:
        if (!PhaseSix()) loadFailure_ = LoadFailure::kNoIrradianceRegion;
        break;
    case 7: PhaseSeven(); break;
    case 8: PhaseEight(); break;
    case 9: SpawnMgr::GetInstance()->PrepareZones(); break;
    case 12:
        if (!PhaseTwelve()) loadFailure_ = LoadFailure::kNoPlayerPlacement;
        break;
    case 13: PhaseThirteen(); break;
    case 14: PhaseFourteen(); break;
    case 15: PhaseFifteen(); break;
    case 16: PhaseSixteen(); break;
    default: break;   // 4, 10 and 11 do nothing
    }
    ok = loadFailure_ == LoadFailure::kNone;
    if (!ok) {
        kzf::Println("GS3DStuff: loading failed in phase %d (%s): %s", phase, kLoadPhaseLabels[phase], GetLoadFailureReason());
        return kLoadFailed;
    }
    return phase == 16 ? kLoadDone : phase + 1;
}

const char* GS3DStuff::GetLoadFailureReason() {
    switch (g_loadFailure) {
    case LoadFailure::kNoCityPart: return "the world holds no city part";
    case LoadFailure::kNoIrradianceRegion: return "the irradiance work file is missing";
    case LoadFailure::kNoPlayerPlacement: return "the player's placement is not found";
    case LoadFailure::kDamagedCityData: {
        static std::string reason;
        reason = "the city data is damaged: " + World::GetInstance()->GetLoadProblem();
        return reason.c_str();
    }
    default: return "";
    }
}

// --- render distances --------------------------------------------------------------------------

void UpdateRenderDistances() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    const float a = profile ? float(profile->farPlaneHighResDist) : 0.0f;
    const float b = profile ? float(profile->farPlaneLowResDist) : 0.0f;
    const float low = 0.4f * a, high = 1.8f * b;
    float h = 0.0f;
    if (LevelObject* vehicle = PlayerVehicle()) {
        const MetaType* type = vehicle->metaType;
        GameObjectManager* manager = GameObjectManager::GetInstance();
        if (manager->IsAirplaneType(vehicle->metaTypeIndex) || (type && type->kind == kFlyingVehicleClass))
            h = Player::GetInstance()->getPosition().Z;
    }
    g_firstDistance = a;
    g_secondDistance = b;
    const float height = std::min(h, 20000.0f);
    if (height >= 5000.0f) {
        const float t = (height - 5000.0f) / 15000.0f;
        g_flightFactor = 3.0f + 12.0f * t;
        g_firstDistance = low + (1.0f - t * t) * (a - low);
        g_secondDistance = b + std::sqrt(t) * (high - b);
    }
    g_distancesComputed = true;
}

float GetRenderDistanceSetting() {
    if (!g_distancesComputed) {
        const PerformanceProfile* profile = GetPerformanceProfile();
        return profile ? float(profile->farPlaneHighResDist) : 0.0f;
    }
    return g_firstDistance;
}

float GetSecondRenderDistance() {
    return g_secondDistance;
}

float GetFlightRenderFactor() {
    return g_flightFactor;
}

// --- textures --------------------------------------------------------------------------------

void FillSpecularLut(quarra::CImage& image, int32_t size, float power, bool radial) {
    // Black, the value in the alpha channel.
    auto alpha = [](float value) { return uint8_t(std::min(int(value * 255.0f), 255)); };
    if (radial) {
        const int32_t c = size / 2;
        for (int32_t i = 0; i < size; ++i)
            for (int32_t j = 0; j < size; ++j) {
                const float d = std::sqrt(float((i - c) * (i - c) + (j - c) * (j - c)));
                const float v = c > 0 ? std::max(0.0f, 1.0f - d / float(c)) : 0.0f;
                image.setPixel(uint32_t(j), uint32_t(i), quarra::color(0, 0, 0, alpha(std::pow(v, power))));
            }
    } else {
        float base = 0.0f;
        for (int32_t i = 0; i < size; ++i, base += 1.0f / float(size))
            image.setPixel(uint32_t(i), 0, quarra::color(0, 0, 0, alpha(std::pow(base, power))));
    }
}

void GenerateSpecularLut(RefPtr<quarra::ITexture>& slot, int32_t size, float power, const char* name, bool radial) {
    quarra::IVideoDriver* driver = Driver();
    if (!driver || size <= 0) return;
    quarra::CTextureManager* textures = driver->getTextureManager();
    if (slot) {
        textures->removeTexture(slot.get());
        slot = nullptr;
    }
    const uint32_t height = radial ? uint32_t(size) : 1u;
    RefPtr<quarra::CImage> image(new quarra::CImage(quarra::video::EPF_A8, uint32_t(size), height));
    FillSpecularLut(*image, size, power, radial);
    driver->setOption(1, false);
    slot = textures->addTextureFromImage(name, image.get());
    driver->setOption(1, true);
    if (!slot) return;
    for (uint32_t axis = 0; axis < 3; ++axis) slot->setWrap(axis, 2);
    slot->setMagFilter(1);
    slot->setMinFilter(1);
}

void PreloadSharedTextures() {
    static const char* const kFiles[] = {
        "car_body_reflection.tga",       "car_cops_texture_d.tga",          "car_cops_texture_damage_d.tga",
        "car_poor_texture_d.tga",        "car_poor_texture_damage_d.tga",   "car_update_texture_d.tga",
        "car_update_texture_damage_d.tga", "car_interior_d.tga",          "char_pedestrians.tga",
        "heli_jetpack_texture.tga",      "heli_jetpack_texture_damage_d.tga",
    };
    quarra::IVideoDriver* driver = Driver();
    // A second run replaces the kept references; the old ones go after the new are taken, so
    // that the manager hands out the same textures instead of loading them again.
    std::vector<RefPtr<quarra::ITexture>> kept;
    if (driver) {
        for (const char* file : kFiles) {
            RefPtr<quarra::ITexture> texture = driver->getTextureManager()->getTexture(file);
            if (!texture) continue;
            if (texture->getAnisotropy() != 4.0f) texture->setAnisotropy(4.0f);
            texture->setMagFilter(1);
            texture->setMinFilter(texture->getMipCount() > 1 ? 5 : 1);
            kept.push_back(texture);
        }
    }
    TheKept().sharedTextures.swap(kept);
}

const std::vector<RefPtr<quarra::ITexture>>& GetSharedTextures() {
    return TheKept().sharedTextures;
}

void RemoveEmptyPivots(quarra::ISceneNode* node) {
    if (!node) return;
    // A copy: children may leave the list while it is walked.
    std::vector<quarra::ISceneNode*> children;
    for (quarra::ISceneNode* child : node->getChildren()) children.push_back(child);
    for (quarra::ISceneNode* child : children) RemoveEmptyPivots(child);
    const char* name = node->getName();
    if (name && std::strstr(name, "_PIVOT") && node->getChildren().empty() && node->getParent()) node->remove();
}

quarra::ISceneNode* GetWaterNode() {
    return TheKept().water.get();
}

quarra::ISceneNode* GetOceanNode() {
    return TheKept().ocean.get();
}

quarra::ITexture* GetSpecularLut(bool car) {
    return car ? TheKept().carSpecLut.get() : TheKept().roadSpecLut.get();
}

quarra::CMaterialRenderer* GetMultilightRenderer(bool withScaleOffset) {
    return withScaleOffset ? TheKept().multilightScaleOffset.get() : TheKept().multilight.get();
}

void ReleaseLoadDeviceObjects() {
    Kept& kept = TheKept();
    if (CCustomSceneManager* scene = GameScene()) scene->SetSeaNode(nullptr);
    StatueFarModel() = nullptr;
    // The zones' manager holds the sky-light scene too; both go with the world, before its
    // scene manager and driver.
    EnvZoneMgr::Destroy();
    // The sky-light scene hangs in the world that goes now.
    DayTime::GetInstance()->DetachSkyScene();
    // Nodes leave the world's root first: the root may outlive them.
    for (RefPtr<quarra::ISceneNode>* node : {&kept.water, &kept.ocean, &kept.ground, &kept.landmark}) {
        if (*node) (*node)->remove();
        *node = nullptr;
    }
    kept.multilight = nullptr;
    kept.multilightScaleOffset = nullptr;
    kept.roadSpecLut = nullptr;
    kept.carSpecLut = nullptr;
    kept.sharedTextures.clear();
    if (BulletTraceManager* traces = GetBulletTraceManager()) traces->remove();
    SetBulletTraceManager(nullptr);
    ExplosionEffects::ReleaseAll();
    // The driver's irradiance volumes lie in the lighting work file, which closes at the
    // process's end: the driver may be there still (held by what it handed out).
    auto* programmable = dynamic_cast<quarra::CProgrammableGLDriver*>(Driver());
    if (quarra::CIrradianceManager* irradiance = programmable ? programmable->getIrradianceManager() : nullptr)
        irradiance->clear();
    kept.irradianceRegion = nullptr;
}
