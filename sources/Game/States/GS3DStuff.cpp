/*
 * Runs the city as a state of the state machine and holds the process-wide values shared with
 * other systems. Enter shows the HUD and switches the camera's listener on, Exit takes the city
 * apart in a fixed order, and both resume paths restart the frame clock. SelectWorldPreset
 * switches maps, camera mode and followers for a location. A jump runs through transition states
 * 3, 2, 1 and 0: EnterMapMode starts it, UpdateStreamingTransition advances it and Draw2D paints
 * its fade. The shared values live at file level, so they outlast a single state object.
 */
#include "Game/ControlHandlers/ControlModes.h"
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Game/Render/SceneNodeManager.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/NPC.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Trail/Trail.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "kzf/console/Console.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/World.h"
#include "Game/HUD/MapView.h"
#include "IO/Audio/SoundManager.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "Core/PerfTweak.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"

#include "quarra/IDevice.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <climits>
#include <string>

namespace {

int32_t g_waterTweakApplications = 0;

// Calls f on every mesh node ("daem") at or beneath node.
template <class F>
void ForEachMeshNode(quarra::ISceneNode* node, F&& f) {
    if (!node) return;
    // A match does not end the walk: the children of a mesh node are visited too, after their
    // parent.
    if (node->getType() == quarra::makeSceneNodeType('d', 'a', 'e', 'm')) f(node);
    for (quarra::ISceneNode* child : node->getChildren()) ForEachMeshNode(child, f);
}
float g_groundSpecFactor = 1.0f;
bool g_dataSaveEnabled = false;

// The performance page is registered with the in-game state, which the registry's pages
// belong to.
const bool g_perfTweakRegistered = TweakRegistry::Register("PerfTweak", &CreatePerfTweak);

} // namespace

// --- objects the loading keeps ----------------------------------------------------------------

namespace {
quarra::RefPtr<BulletTraceManager> g_bulletTraces;
// Owned outright by this holder, while the bullet traces above are reference-counted and may have
// other holders.
std::unique_ptr<TrailPool> g_trailSet;
} // namespace

BulletTraceManager* GetBulletTraceManager() {
    return g_bulletTraces.get();
}

TrailPool* GetTrailSet() {
    return g_trailSet.get();
}

void SetBulletTraceManager(BulletTraceManager* manager) {
    g_bulletTraces = quarra::RefPtr<BulletTraceManager>(manager);
}

void SetTrailSet(TrailPool* trails) {
    // Takes ownership and deletes the set held before, so pointers from an earlier GetTrailSet
    // call must not be used after this.
    g_trailSet.reset(trails);
}

void* EmptyFunction(void* first) {
    return first;
}

void* EmptyFunction(void* first, int32_t) {
    return first;
}

void GetCameraTargetPoint(quarra::vector3d& out, LevelObject* target) {
    out = quarra::vector3d(0, 0, 0);
    // out is already zero here, so a caller without a target still gets a defined point.
    if (!target) return;
    // A Character's vehicle while it sits in it is its own; the camera anchor is the table's.
    const GroundOwnerState* state = FindGroundState(target);
    // Stays null for a target that is not in a vehicle, which leads to the plain position below.
    LevelObject* vehicle = nullptr;
    if (const Character* c = AsCharacter(target))
        vehicle = c->isSeated() ? c->m_currentVehicle : nullptr;
    else if (state && (state->vehicleFlags & 1))
        vehicle = state->vehicle;
    // The anchor counts only while the player has a vehicle as well; otherwise the target's own
    // position is the answer, even for a seated target.
    if (!vehicle || !PlayerVehicle()) {
        out = target->GetPosition();
        return;
    }
    // The rotation about d x h by the angle between the vehicle's facing d and its horizontal
    // projection h (none for a level or an upright facing), by Rodrigues' formula.
    quarra::vector3d d = vehicle->GetNegYAxis();
    quarra::vector3d anchor = state ? state->anchor : quarra::vector3d();
    quarra::vector3d h(d.X, d.Y, 0);
    // A facing straight up or down has a zero horizontal projection that cannot be normalized, so
    // the anchor is then used unturned.
    if (d.getLengthSQ() > 0 && h.getLengthSQ() > 0) {
        d.normalize();
        h.normalize();
        quarra::vector3d axis = d.crossProduct(h);
        // Both vectors have unit length, so the cross product's length is the sine of the angle
        // and the dot product its cosine.
        const float s = axis.getLength(), c = d.dotProduct(h);
        // For a level facing d and h coincide and the axis has almost no length; dividing by it
        // would give a meaningless direction.
        if (s > 1e-7f) {
            axis = axis / s;
            // Example: d = (0.8, 0, 0.6) gives h = (1, 0, 0), s = 0.6, c = 0.8 and the axis (0, 1,
            // 0). An anchor of (0, 0, 100) becomes (0, 0, 80) + (60, 0, 0) = (60, 0, 80), the same
            // turn that brings d onto h.
            anchor = anchor * c + axis.crossProduct(anchor) * s + axis * (axis.dotProduct(anchor) * (1 - c));
        }
    }
    out = vehicle->GetPosition() + anchor;
}

void ApplyWaterTweaks() {
    // Counts calls, not changed materials: it goes up even when there is no ocean node to change.
    ++g_waterTweakApplications;
    const PerformanceProfile* profile = GetPerformanceProfile();
    // Without a profile the values of the "other" column and technique 0 apply.
    const bool hd = profile && profile->useHDWaterShaders;
    struct Value {
        const char* name;
        float hd, other;
    };
    static const Value kValues[] = {
        {"WaveUSpeed", 0.0f, -0.01f},       {"WaveVSpeed", 0.03f, 0.0f},     {"WaterNormalTiling", 30.0f, 5.0f},
        {"WaveUSpeed2", 0.0f, 0.02f},       {"WaveVSpeed2", -0.08f, 0.0f},   {"WaterNormalTiling2", 200.0f, 25.0f},
        {"DistortionFactor", 0.03f, 0.03f}, {"Glossiness", 50.0f, 50.0f},
    };
    ForEachMeshNode(GetOceanNode(), [hd](quarra::ISceneNode* node) {
        // The count is checked first because a mesh node may have no material; such a node is
        // skipped.
        quarra::RefPtr<quarra::CMaterial> material = node->getMaterialCount() > 0 ? node->getMaterial(0) : nullptr;
        if (!material) return;
        material->setTechnique(hd ? 1 : 0);
        // Parameter ids are asked from each material's own renderer, as nodes need not share one.
        // WaveVSpeed2, for example, becomes -0.08 with the HD shaders and 0 without them.
        for (const Value& v : kValues) material->setParameterFloat(material->getRenderer()->getParameterID(v.name), 0, hd ? v.hd : v.other);
    });
}

int32_t GetWaterTweakApplications() {
    return g_waterTweakApplications;
}

void SetGroundSpecFactor(float factor) {
    // Stored before the push, because ReapplyGroundSpecFactor reads the stored value; without a
    // driver the factor waits here for a later reapply.
    g_groundSpecFactor = factor;
    ReapplyGroundSpecFactor();
}

float GetGroundSpecFactor() {
    return g_groundSpecFactor;
}

void ReapplyGroundSpecFactor() {
    (void)g_perfTweakRegistered;
    quarra::IDevice* device = Application::GetDevice();
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    quarra::CGlobalMaterialParameterManager* globals = driver ? driver->getGlobalMaterialParameterManager() : nullptr;
    if (!globals) return;
    globals->setParameterFloat(globals->getParameterID("GroundSpecFactor"), 0, g_groundSpecFactor);
}

bool IsDataSaveEnabled() {
    return g_dataSaveEnabled;
}

void SetDataSaveEnabled(bool enabled) {
    g_dataSaveEnabled = enabled;
}

namespace {
std::atomic<int32_t> g_screenOrientation{3};
}

void SetScreenOrientation(int32_t code) {
    g_screenOrientation.store(code, std::memory_order_release);
    // The driver may not exist yet; the code is kept regardless. Code 3 maps to 0 and every other
    // code to 2.
    if (quarra::IVideoDriver* driver = Application::GetVideoDriver()) driver->setScreenOrientation(code == 3 ? 0 : 2);
}

int32_t GetScreenOrientation() {
    return g_screenOrientation.load(std::memory_order_acquire);
}

// --- the state object --------------------------------------------------------------------------

const RttiRecord& GS3DStuffRtti() {
    // Built on the first call and kept at one address, so other records can point to it as their
    // parent just as this one points to the root record.
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GS3DStuff"};
    return record;
}

GS3DStuff::GS3DStuff() {
    objects_.reserve(1);
    // A new in-game state is a new load of the city.
    StartNewLoad(this);
}

GS3DStuff::~GS3DStuff() {
    EndLoadOf(this);
    // The dispatcher was given this object's address, so it has to be taken off before the object
    // is gone. The call does not depend on whether the listener was ever registered.
    GetEventDispatcher()->RemoveListener(kInputEventType, this);
}

void GS3DStuff::Enter(StateMachine&) {
    HudSprites::GetInstance()->shown = true;
    CHudManager::GetInstance()->RegisterElements();
    CHudManager::GetInstance()->SetHudShown(true);
    // Touches begun in the previous state must not carry over into the city.
    if (TouchTracker* touches = GetTouchTracker()) touches->Reset();
    CameraManager::GetInstance()->SetListenerEnabled(true);
}

void GS3DStuff::Exit(StateMachine&) {
    // The city goes in this order: what holds scene nodes before the pools and factories that
    // made them. STAND-IN: the owners that do not exist yet are recorded by name.
    CameraManager::GetInstance()->DropCinematicCamera();
    CameraManager::GetInstance()->SetListenerEnabled(false);
    // The order of the names is the order of the teardown, and the checks in the loop refer to
    // them by index: a name inserted here shifts every later index.
    static const char* const kTeardown[] = {
        "game objects unload their five lists",
        "player releases its resources",
        "spawn slots cleared",
        "scene node pool emptied",
        "behaviours release their data",
        "character sound effects deleted",
        "vehicle effects released",
        "day time reset",
        "wanted level deleted",
        "water and ocean nodes removed",
        "target lock marker released",
        "side missions deleted",
        "physics static bodies dropped",
        "scripts unloaded",
        "trail set deleted",
        "highlights cleared",
        "environment zones destroyed",
        "scene factory cache emptied",
    };
    for (const char* step : kTeardown) {
        RecordStandInCall(std::string("teardown: ") + step);
        // Compares pointers, not text: step is the very array element, so equality holds for
        // exactly one index. Steps without a matching check are just recorded.
        if (step == kTeardown[2]) {
            SpawnMgr::GetInstance()->Reset();
        }
        if (step == kTeardown[3]) {
            // The NPCs' binding records name pooled nodes: forgotten before the pool lets go.
            NPC::ForgetNodeRecords();
            SceneNodeManager::GetInstance()->clear();
        }
        if (step == kTeardown[4]) BehaviorManager::Destroy();
        if (step == kTeardown[6]) ReleaseVehicleEffects();
        if (step == kTeardown[8]) WantedLevelManager::Destroy();
        if (step == kTeardown[10]) Lock::Destroy();
        if (step == kTeardown[11]) SideMissionManager::Destroy();
        if (step == kTeardown[14]) SetTrailSet(nullptr);
        if (step == kTeardown[16]) EnvZoneMgr::Destroy();
        // The animation tables go after the environment zones, before the factory's cache.
        if (step == kTeardown[16]) AnimationManager::destroy();
    }
    // Drops the pointers only; the vector does not own the objects.
    objects_.clear();
}

void GS3DStuff::Pause(StateMachine&) {
    SoundManager::GetInstance()->pauseAll();
}

void GS3DStuff::RestartFrameTime() {
    // One millisecond back, so that an update in the same millisecond still measures 1 and not 0.
    // With the clock at 5000 the base is 4999, and an update at 5016 measures 17 ms, however long
    // the pause was.
    frameTimeBase_ = Application::GetDeviceTimeMs() - 1;
    frameTimeStarted_ = true;
    if (TouchTracker* touches = GetTouchTracker()) touches->Reset();
}

void GS3DStuff::Resume(StateMachine&) {
    RestartFrameTime();
    SoundManager::GetInstance()->resumeAll();
}

void GS3DStuff::OnApplicationResume(StateMachine&) {
    // Restarts the frame clock and the touches but leaves the sound alone, unlike Resume.
    RestartFrameTime();
}

int GS3DStuff::HandleEvent(GameEvent* event, EventDispatcher*) {
    // The handling runs twice per event, so with the handler below one event raises the handled
    // count by 2.
    HandleInputEvent(event);
    HandleInputEvent(event);
    return 1;
}

void GS3DStuff::HandleInputEvent(GameEvent*) {
    ++handledEvents_;
}

void GS3DStuff::Draw2D(StateMachine&) {
    // The keyboard modes' hooks over the scene, under the fade.
    ControlModes::GetInstance()->Draw3D();
    ControlModes::GetInstance()->Draw2D();
    const int32_t alpha = GetTransitionFadeAlpha();
    if (alpha <= 0) return;
    quarra::IDevice* device = Application::GetDevice();
    quarra::C2DHelper* helper = device ? device->get2DHelper() : nullptr;
    if (!helper) return;
    // The alpha is between 1 and 255 at this point, so the narrowing cast loses nothing.
    const quarra::color black(0, 0, 0, uint8_t(alpha));
    helper->draw2DRectangle(black, quarra::rect(0, 0, Application::GetScreenWidth(), Application::GetScreenHeight()), nullptr);
}

// --- world presets ----------------------------------------------------------------------------

namespace {
std::atomic<int32_t> g_worldPreset{-1};
// The city's location, whose map is always on the map view.
constexpr int32_t kCityLocation = 2;
} // namespace

void SelectWorldPreset(int32_t index) {
    // Also catches -1 while nothing is selected, which then returns without a log line.
    if (index == g_worldPreset.load(std::memory_order_relaxed)) return;
    World* world = World::GetInstance();
    // The index comes from data: one outside the table changes nothing (the table logs it).
    const LocationRecord* location = index >= 0 ? world->GetLocation(uint32_t(index)) : nullptr;
    if (!location) {
        kzf::Println("SelectWorldPreset: no location %d in a table of %zu", index, world->GetLocationCount());
        return;
    }
    // The map records are built before SetCurrentMap makes the location current.
    BuildMapRecord(index);
    if (world->GetLocation(kCityLocation)) BuildMapRecord(kCityLocation);
    SetCurrentMap(index);
    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    if (location->interior) {
        CameraManager::GetInstance()->SetMode(1);
        DayTime::GetInstance()->areaFlag = true;
        // If the anchor object is not found, the menus' area map values stay as they were; the
        // camera mode and area flag are set either way.
        if (LevelObject* anchor = GameObjectManager::GetInstance()->FindObject(location->anchorName.c_str(), false)) {
            const quarra::vector3d centre = anchor->GetPosition();
            menus->areaMap[0] = menus->areaMap[1] = true;
            menus->areaMapCentre[0] = centre.X;
            menus->areaMapCentre[1] = centre.Y;
            menus->areaMapCentre[2] = centre.Z;
        }
    } else {
        CameraManager::GetInstance()->SetMode(0);
        DayTime::GetInstance()->areaFlag = false;
        menus->areaMap[0] = menus->areaMap[1] = false;
        menus->areaMapCentre[0] = menus->areaMapCentre[1] = menus->areaMapCentre[2] = 0.0f;
    }
    // Stored only after the location was found and applied, so a rejected index leaves the former
    // preset active.
    g_worldPreset.store(index, std::memory_order_relaxed);
    // The followers come along into the city and wait outside enclosed areas.
    if (Player* player = Player::GetCurrent()) player->setFollowersHeld(location->playerMode);
}

int32_t GetWorldPreset() {
    return g_worldPreset.load(std::memory_order_relaxed);
}

void ResetWorldPreset() {
    // With -1 stored, selecting the former index again is carried out in full instead of returning
    // early.
    g_worldPreset.store(-1, std::memory_order_relaxed);
}

// --- the streaming transition ------------------------------------------------------------------

namespace {
std::atomic<bool> g_waitingForWorld{false};
} // namespace

StreamingTransition& GetStreamingTransition() {
    static StreamingTransition transition;
    return transition;
}

void ResetStreamingTransition() {
    StreamingTransition& t = GetStreamingTransition();
    t.state = 0;
    t.countdown = t.fade = t.readyFrames = t.waited = t.placementChecks = 0;
    t.skipFadeIn = t.checkPlacement = false;
    t.target[0] = t.target[1] = t.target[2] = 0.0f;
    g_waitingForWorld = false;
}

void EnterMapMode() {
    StreamingTransition& t = GetStreamingTransition();
    // A countdown of 0 in state 3 means full black at once (255 - 0 * 255 / 200 = 255), and the
    // first update with a positive time moves on to state 2.
    t.countdown = 0;
    t.fade = 200;
    // Set after countdown and fade, so a thread that sees the new state also sees the values
    // belonging to it.
    t.state = 3;
    HudSprites* hud = HudSprites::GetInstance();
    hud->screenTouchEnabled = false;
    hud->inputBlocked = true;
}

bool IsInMapMode() {
    return GetStreamingTransition().state.load(std::memory_order_acquire) != 0;
}

bool IsWaitingForWorld() {
    return g_waitingForWorld.load(std::memory_order_acquire);
}

void SetWaitingForWorld(bool waiting) {
    g_waitingForWorld.store(waiting, std::memory_order_release);
}

int32_t GetTransitionFadeAlpha() {
    const StreamingTransition& t = GetStreamingTransition();
    // A fade value of 0 would divide by zero; nothing is drawn with it.
    int32_t alpha = 0;
    switch (t.state.load(std::memory_order_relaxed)) {
    // Fades from black to clear: with fade 500, a countdown of 250 gives 250 * 255 / 500 = 127 in
    // whole numbers.
    case 1: alpha = t.fade != 0 ? t.countdown * 255 / t.fade : 0; break;
    case 2: alpha = 255; break;
    // The opposite direction: the screen darkens as the countdown falls. With fade 200 and
    // countdown 100 the alpha is 255 - 127 = 128.
    case 3: alpha = t.fade != 0 ? 255 - t.countdown * 255 / t.fade : 0; break;
    default: break;
    }
    // Drawn from 1 on; the colour takes the low eight bits.
    return alpha >= 1 ? alpha & 0xFF : 0;
}

namespace {

// The player's position against the placement target, and the player moved into view when it
// is still far off (the world then streams around it). True when the transition may end.
bool PlacementSettled(StreamingTransition& t, float* streamAround) {
    // Ends the matter at once when no check was asked for, when five checks are used up, or when
    // another state is on top. The limit of five keeps a player who stays far off from holding the
    // transition forever.
    if (!t.checkPlacement || t.placementChecks >= 5 || !StateMachine::GetInstance()->IsTopStateOfKind(GS3DStuffRtti())) return true;
    ++t.placementChecks;
    PlayerStandIn* player = Player::GetInstance();
    const quarra::vector3d at = player->getPosition();
    const float dx = at.X - t.target[0], dy = at.Y - t.target[1];
    // 2250000 is 1500 squared, which saves the root; height is ignored. Offsets of 900 and 1200
    // give exactly 2250000 and still count as settled.
    if (dx * dx + dy * dy <= 2250000.0f) return true;
    // Visibility is switched on just for the camera and streaming calls below, and the earlier
    // value is put back afterwards.
    const bool wasVisible = player->isNodeVisible();
    player->setNodeVisible(true);
    CameraManager::GetInstance()->FollowPlayer();
    CameraManager::GetInstance()->Update(1000.0f);
    const PerformanceProfile* profile = GetPerformanceProfile();
    World::GetInstance()->UpdateStreaming(quarra::vector3d(at.X, at.Y, 0.0f),
                                          profile ? float(profile->streamingRadiusInner) : 0.0f,
                                          profile ? float(profile->streamingRadiusOuter) : 0.0f);
    player->setNodeVisible(wasVisible);
    // The world must prove itself ready again after streaming around the new place, so the count
    // of ready updates starts over before the next check.
    t.readyFrames = 0;
    // Hands the player's place back to the caller, whose own streaming call in this same update
    // then uses it instead of the camera's position.
    streamAround[0] = at.X;
    streamAround[1] = at.Y;
    streamAround[2] = 0.0f;
    return false;
}

} // namespace

namespace {
std::atomic<bool> g_worldStreaming{true};
}

bool IsWorldStreamingOn() {
    return g_worldStreaming.load(std::memory_order_acquire);
}

void SetWorldStreamingOn(bool on) {
    g_worldStreaming.store(on, std::memory_order_release);
}

void UpdateStreamingTransition(int32_t ms) {
    StreamingTransition& t = GetStreamingTransition();
    // Runs in every state, but state 2 does not read the countdown; it is set afresh when the
    // fade-in starts.
    t.countdown -= ms;
    const int32_t state = t.state.load(std::memory_order_relaxed);
    if (state == 3) {
        // Zero is not enough here, while state 1 below ends at zero.
        if (t.countdown < 0) {
            t.state = 2;
            t.waited = 0;
            t.readyFrames = 0;
        }
        return;
    }
    if (state == 1) {
        if (t.countdown > 0) return;
        t.state = 0;
        t.waited = 0;
        t.fade = 1;
        t.countdown = 0;
        return;
    }
    if (state != 2) return;

    SetWaitingForWorld(true);
    bool mayEnd = false;
    if (World::GetInstance()->IsReady()) {
        // Tested before the increment, so the fifth ready update in a row is the first that may
        // end the wait; a single update that is not ready sets the count back to 0.
        mayEnd = t.readyFrames > 3;
        ++t.readyFrames;
    } else {
        t.readyFrames = 0;
    }
    // Gives up the game thread for 10 ms in each waiting update, leaving time to other threads.
    Application::SleepMs(10);
    const quarra::vector3d camera = CameraManager::GetInstance()->GetPosition();
    float around[3] = {camera.X, camera.Y, camera.Z};
    // The order of the operands matters: PlacementSettled uses up one of its five checks and may
    // move the camera, so it must run only once the world has been ready long enough.
    if (mayEnd && PlacementSettled(t, around)) {
        t.checkPlacement = false;
        t.placementChecks = 0;
        SetWaitingForWorld(false);
        // The request to skip the fade holds for one transition and is cleared when used.
        if (t.skipFadeIn) {
            t.state = 0;
            t.skipFadeIn = false;
        } else {
            t.countdown = 500;
            t.fade = 500;
            t.state = 1;
        }
        // Called once the state and the waiting flag have their new values, so scripts that ask
        // for them see the wait as over.
        ScriptManager::GetInstance()->NotifyWorldTransitionOver();
        HudSprites* hud = HudSprites::GetInstance();
        hud->screenTouchEnabled = true;
        hud->inputBlocked = false;
        return;
    }
    // The camera position was read before this call, so streaming in this update uses the place
    // the camera had before it runs.
    CameraManager::GetInstance()->RunActiveCamera();
    if (IsWorldStreamingOn()) {
        const PerformanceProfile* profile = GetPerformanceProfile();
        World::GetInstance()->UpdateStreaming(quarra::vector3d(around[0], around[1], around[2]),
                                              profile ? float(profile->streamingRadiusInner) : 0.0f,
                                              profile ? float(profile->streamingRadiusOuter) : 0.0f);
    }
    kzf::ProfileScope scope("texture streaming");
    t.waited += ms;
    // Reports on every update from 2000 ms of waiting on, not just once. With updates of 500 ms
    // the fourth is the first to report.
    if (t.waited > 1999) ScriptManager::GetInstance()->NotifyLongWorldWait();
}

namespace {
// Relaxed access is enough because the value stands alone and no other data is published through
// it.
std::atomic<float> g_runningTime{0.0f};
}

float GetGameRunningTime() {
    return g_runningTime.load(std::memory_order_relaxed);
}

void SetGameRunningTime(float seconds) {
    g_runningTime.store(seconds, std::memory_order_relaxed);
}

namespace {
// Starts at 1 so that game time equals real time; a divisor of 3 turns a 30 ms frame into 10 ms of
// game time.
std::atomic<float> g_timeDivisor{1.0f};
}

float GetTimeDivisor() {
    return g_timeDivisor.load(std::memory_order_relaxed);
}

void SetTimeDivisor(float divisor) {
    g_timeDivisor.store(divisor, std::memory_order_relaxed);
}
