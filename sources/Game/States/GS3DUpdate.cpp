// The in-game state's per-frame update: frame time, the streaming transition, the story's
// pending menu and penalties, the objects (invisible ones every fourth frame, visible ones with
// vehicles and characters after the rest), physics in fixed steps with the camera, the input
// listener registration and world streaming, in that order, each step under its profiler label.
//
// STAND-IN: the owners that do not exist yet (day time and sun occlusion, the scene-node pool,
// environment zones, the NPC budget, characters and vehicles beyond their Update, trains, static
// collisions, proximity beyond pickups, the random encounters, the wanted level, trails, spawns,
// the target lock, destructibles) are skipped; their steps keep their labels.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "kzf/debugger/PerfCounters.h"
#include "Game/World/World.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/WorldReadiness.h"
#include "Game/Menus/GSBustedMenu.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/memory/MappedFile.h"
#include "physics/World.h"
#include "quarra/debugger/Tweakable.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

class InGameTweakPage : public quarra::Tweakable {
public:
    InGameTweakPage() : Tweakable("InGame") {
        InGameTweaks& t = GetInGameTweaks();
        AddFloat("Dt divider", &t.dtDivider);
        SetRangeAndDesc("Dt divider", "[0.1,10]", "");
        AddInt("Fixed Time Step", &t.fixedTimeStep);
        AddBool("flushMemoryMap", &t.flushMemoryMap);
        AddInt("flushMemoryMapFrameInterval", &t.flushMemoryMapFrameInterval);
        AddBool("gTogglePhysic", &t.togglePhysic);
        AddBool("useTrain", &t.useTrain);
        AddBool("Random encounter", &t.randomEncounter);
        AddBool("g_MatrixPerfTest", &t.matrixPerfTest);
        AddInt("g_MatrixPerfTestCount", &t.matrixPerfTestCount);
        SetRangeAndDesc("g_MatrixPerfTestCount", "[1,100000]", "");
    }
};

quarra::Tweakable* CreateInGameTweakPage(void*) {
    return new InGameTweakPage();
}

const bool g_inGamePageRegistered = TweakRegistry::Register("InGame", &CreateInGameTweakPage);

// The story's timers (-9999 idle) and the fee.
constexpr int32_t kIdle = -9999;
struct StoryTimers {
    int32_t bustedMenuDelay = kIdle;
    int32_t arrestPenalty = kIdle;
    int32_t deathPenalty = kIdle;
    int32_t fee = 500;
    bool charged = false;
};
StoryTimers& Timers() {
    static StoryTimers timers;
    return timers;
}

// Physics stepping.
struct PhysicsClock {
    float accumulator = 0.0f;
    int32_t steps = 0;
    float clock = 0.0f;
};
PhysicsClock& Clock() {
    static PhysicsClock clock;
    return clock;
}

int32_t g_flushFrames = 0;
uint32_t g_invisibleFrames = 0;
uint32_t g_despawnFrames = 0;
float g_dt = 0.0f;

std::vector<LevelObject*>& VisibleVehicles() {
    static std::vector<LevelObject*> list;
    return list;
}
std::vector<LevelObject*>& VisibleNpcs() {
    static std::vector<LevelObject*> list;
    return list;
}
std::vector<LevelObject*>& VisiblePlayers() {
    static std::vector<LevelObject*> list;
    return list;
}

bool IsCharacter(const LevelObject* object) {
    return object->metaType && object->metaType->HasKind(1);
}

bool IsVehicle(const LevelObject* object) {
    return object->metaType && object->metaType->isVehicle;
}

// A penalty timer's frame: charges once at 1699 ms or less, then counts down to idle.
void RunPenalty(int32_t& timer, int32_t charge, int32_t text) {
    StoryTimers& t = Timers();
    if (timer <= 1699) {
        if (!t.charged) {
            Player::GetInstance()->cash -= charge;
            t.charged = true;
        }
        // The death text only with the in-game text layout.
        if (text != 12525 || CHudManager::GetInstance()->IsLayoutShown()) CHudManager::GetInstance()->ShowText(text);
    }
    timer -= int32_t(g_dt);
    if (timer < 0) {
        timer = kIdle;
        t.charged = false;
    }
}

} // namespace

float GetFrameDt() {
    return g_dt;
}

int32_t GetPhysicsStepCount() {
    return Clock().steps;
}

float GetPhysicsAccumulator() {
    return Clock().accumulator;
}

InGameTweaks& GetInGameTweaks() {
    static InGameTweaks tweaks;
    return tweaks;
}

void ResetPhysicsClock() {
    Clock() = PhysicsClock();
}

LevelObject* GS3DStuff::checkForDespawn(LevelObject* object) {
    // STAND-IN: the despawn rules need the characters, vehicles and spawn centres; until they
    // exist every object stays.
    return object;
}

void ResetInGameUpdate() {
    GetInGameTweaks() = InGameTweaks();
    Timers() = StoryTimers();
    Clock() = PhysicsClock();
    g_flushFrames = 0;
    g_invisibleFrames = g_despawnFrames = 0;
    g_dt = 0.0f;
    VisibleVehicles().clear();
    VisibleNpcs().clear();
    VisiblePlayers().clear();
}

void SetBustedMenuDelay(int32_t ms) {
    Timers().bustedMenuDelay = ms;
}
int32_t GetBustedMenuDelay() {
    return Timers().bustedMenuDelay;
}
void SetPenaltyTimers(int32_t arrest, int32_t death) {
    Timers().arrestPenalty = arrest;
    Timers().deathPenalty = death;
}
int32_t GetArrestPenaltyTimer() {
    return Timers().arrestPenalty;
}
int32_t GetDeathPenaltyTimer() {
    return Timers().deathPenalty;
}

void GS3DStuff::Update(StateMachine& machine) {
    (void)g_inGamePageRegistered;
    InGameTweaks& tweaks = GetInGameTweaks();
    ScriptManager* scripts = ScriptManager::GetInstance();
    GameObjectManager* objects = GameObjectManager::GetInstance();
    Player* player = Player::GetInstance();
    LevelObject* playerObject = GetPlayerObject();

    // 1. The navigation work file to disk, on request or every so many frames.
    if (tweaks.flushMemoryMapFrameInterval >= 1) ++g_flushFrames;
    if (tweaks.flushMemoryMap || (tweaks.flushMemoryMapFrameInterval >= 1 && g_flushFrames >= tweaks.flushMemoryMapFrameInterval)) {
        kzf::ProfileScope scope("flush memory map");
        if (MappedFile* region = PhysicMgr::GetInstance().GetMappedRegion()) MemSyncMappedFile(region);
        tweaks.flushMemoryMap = false;
        g_flushFrames = 0;
    }
    { kzf::ProfileScope scope("trimAllInOnes"); }

    // 3. The frame time: the device timer is 32-bit, so the difference is taken unsigned.
    const uint32_t now = Application::GetDeviceTimeMs();
    lastFrameTime_ = frameTimeStarted_ ? now - frameTimeBase_ : 0;
    frameTimeStarted_ = true;
    g_dt = float(lastFrameTime_) / (tweaks.dtDivider > 0.0f ? tweaks.dtDivider : 1.0f);
    if (tweaks.fixedTimeStep >= 1) g_dt = float(1000 / tweaks.fixedTimeStep);
    const float dt = g_dt;

    // 4. The streaming transition.
    if (GetStreamingTransition().state.load(std::memory_order_relaxed) != 0) {
        kzf::ProfileScope scope("streaming update");
        UpdateStreamingTransition(int32_t(std::min(dt, float(INT32_MAX))));
    }
    { kzf::ProfileScope scope("sm::Update init"); }

    // 6. The busted menu the story asked for.
    StoryTimers& timers = Timers();
    const bool cinematic = scripts->IsCinematicPlaying();
    if (!cinematic && timers.bustedMenuDelay != kIdle) {
        if (timers.bustedMenuDelay > 0) {
            timers.bustedMenuDelay -= int32_t(dt);
        } else {
            machine.PushState(CreateBustedMenuState());
            timers.bustedMenuDelay = kIdle;
        }
    }
    // 7. Penalties: the arrest first, the death only while the arrest is idle.
    if (!playerObject || player->infiniteMoney) {
        timers.arrestPenalty = timers.deathPenalty = kIdle;
    } else if (!cinematic && !scripts->HoldsPlayer() && IsWorldReady()) {
        if (timers.arrestPenalty != kIdle)
            RunPenalty(timers.arrestPenalty, timers.fee + player->equippedWeaponValue, 12527);
        else if (timers.deathPenalty != kIdle)
            RunPenalty(timers.deathPenalty, timers.fee, 12525);
    }

    // 9. The broad phase.
    if (ph::phWorld* world = PhysicMgr::GetWorld()) {
        kzf::ProfileScope scope("physics dynamic tree rebalance");
        world->GetTree().Rebalance(10);
    }
    { kzf::ProfileScope scope("EnvZoneMgr update"); }

    // 12. Invisible objects, every fourth frame.
    {
        kzf::ProfileScope scope("UpdateInvisible");
        int32_t updated = 0;
        if (g_invisibleFrames++ % 4 == 3)
            for (LevelObject* object = objects->lists[1].first; object;) {
                LevelObject* next = object->next;
                object->Update();
                ++updated;
                object = next;
            }
        SetDebugCounter("LevelObject.NumJustUpdate", updated);
    }

    // 13. Visible objects: vehicles and characters are kept for their own steps.
    {
        kzf::ProfileScope scope("UpdateVisible");
        VisibleVehicles().clear();
        VisibleNpcs().clear();
        VisiblePlayers().clear();
        int32_t visited = 0;
        if (!scripts->IsCinematicSceneLoaded()) {
            const bool despawnFrame = g_despawnFrames++ % 4 == 3;
            for (LevelObject* object = objects->lists[0].first; object;) {
                if (despawnFrame) {
                    LevelObject* kept = checkForDespawn(object);
                    if (kept != object) {
                        object = kept;
                        continue;
                    }
                }
                LevelObject* next = object->next;
                ++visited;
                if (!IsCharacter(object) && !object->IsSceneNodeVisible()) {
                } else if (IsVehicle(object)) {
                    VisibleVehicles().push_back(object);
                } else if (IsCharacter(object)) {
                    (object == playerObject ? VisiblePlayers() : VisibleNpcs()).push_back(object);
                } else {
                    object->Update();
                }
                object = next;
            }
        }
        SetDebugCounter("LevelObject.UpdateAndDraw", visited);
        kzf::ProfileScope purge("purge");
        objects->PurgeDeleted();
    }

    const bool frozen = scripts->paused.load() || IsWaitingForWorld();
    // 14. Characters.
    if (!frozen) {
        kzf::ProfileScope scope("UpdateCharacters");
        {
            kzf::ProfileScope npcs("UpdateNpc");
            for (LevelObject* npc : VisibleNpcs()) npc->Update();
        }
        {
            kzf::ProfileScope players("UpdatePlayers");
            for (LevelObject* p : VisiblePlayers()) p->Update();
        }
        if (!GetStateStackFlags().mainMenuOverCity) {
            kzf::ProfileScope scope2("UpdatePlayer");
            // STAND-IN: the world's city-preset flag is not read yet, so preset 2 is not forced.
        }
    }
    // 16. Vehicles.
    if (!frozen) {
        kzf::ProfileScope scope("UpdateVehicules");
        for (LevelObject* vehicle : VisibleVehicles()) vehicle->Update();
    }

    // 17. Physics steps of 1/60 s (scaled by the divider); a long frame adds at most 1/15 s.
    PhysicsClock& clock = Clock();
    clock.steps = 0;
    const float step = (1.0f / 60.0f) / (tweaks.dtDivider > 0.0f ? tweaks.dtDivider : 1.0f);
    clock.accumulator += dt > 66.666664f ? 0.06666666f : dt / 1000.0f;
    const int32_t n = int32_t(std::floor(clock.accumulator / step));
    clock.clock += step;
    clock.accumulator = std::max(0.0f, clock.accumulator - float(n) * step);
    if (tweaks.useTrain) { kzf::ProfileScope scope("UpdateTrain"); }
    { kzf::ProfileScope scope("UpdateStaticCollisions"); }

    // 21. Physics, or the camera alone.
    CameraManager* camera = CameraManager::GetInstance();
    const bool driving = player->inVehicle;
    if (tweaks.togglePhysic && !frozen) {
        kzf::ProfileScope scope("AllPhysics");
        for (int32_t i = 0; i < n; ++i) {
            { kzf::ProfileScope vehicles("VehiculePhysics"); }
            {
                kzf::ProfileScope worldScope("WorldPhysic");
                if (ph::phWorld* world = PhysicMgr::GetWorld()) world->Step(step, 10, 10);
            }
            { kzf::ProfileScope vehicles("VehiculeStepPhysics"); }
            {
                kzf::ProfileScope cam("cam");
                if (driving) camera->Update(step);
            }
            ++clock.steps;
        }
    } else {
        camera->Update(dt * 0.001f);
    }
    { kzf::ProfileScope scope("misc updates"); }

    // 23. Proximity, scripts, wanted level and trails.
    {
        kzf::ProfileScope scope("sm::update misc end");
        {
            kzf::ProfileScope proximity("proximity");
            CheckItemPickups(lastFrameTime_);
        }
        {
            // STAND-IN: the random encounters and the script manager's update come with them.
            kzf::ProfileScope scriptScope("scripts");
        }
        {
            kzf::ProfileScope wanted("wanted + trail");
            if (!driving) camera->Update(dt * 0.001f);
        }
        { kzf::ProfileScope lock("update lock"); }
        { kzf::ProfileScope destructible("destructible"); }
    }

    // 24. The input events from the second update on.
    if (updateCount_ >= 1 && !listenerRegistered_) {
        GetEventDispatcher()->AddListener(kInputEventType, this);
        listenerRegistered_ = true;
    }
    ++updateCount_;

    // 25. World streaming around the camera.
    if (IsWorldStreamingOn()) {
        const quarra::vector3d p = camera->GetPosition();
        const PerformanceProfile* profile = GetPerformanceProfile();
        UpdateWorldStreaming(p.X, p.Y, p.Z, profile ? float(profile->streamingRadiusInner) : 0.0f,
                             profile ? float(profile->streamingRadiusOuter) : 0.0f);
    }
    // 28.
    frameTimeBase_ = now;
}
