// The in-game state's per-frame update: frame time, the streaming transition, the story's
// pending menu and penalties, the objects (invisible ones every fourth frame, visible ones with
// vehicles and characters after the rest, the despawn check every fourth frame), physics in
// fixed steps with the camera, the pursuit reward, the input listener registration, the world's
// LOD mode and streaming, the scripts' pending work and the matrix benchmark, in that order,
// each step under its profiler label.
//
// The owners that are not built yet (character caches, day time and sun occlusion, the HUD's
// touch zones, the scene-node pool, environment zones, the NPC budget, the control manager, the
// side missions' vehicle mission, trains, the watched-object groups, the characters' animation,
// the vehicles' physics steps, random encounters, the script interpreter, the wanted level,
// spawns, the target lock, destructibles) are reached through their stand-ins, which record
// each call.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "kzf/debugger/PerfCounters.h"
#include "Game/World/World.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Lock.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Trail/Trail.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/ControlHandlers/VehicleControls.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/SunOcclusionManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Story/SideMissions.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/States/DebugDraw.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"
#include "Game/States/MatrixPerfTest.h"
#include "Core/GameQueries.h"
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
    // The wanted level's pursuit time as last seen (a drop ends a pursuit).
    int32_t lastPursuitTime = 0;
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

// The player's state flags: driving (in a vehicle) and the drive move.
constexpr uint32_t kDrivingFlag = 0x100;
constexpr uint32_t kMoveDriveFlag = 0x800000;

// A character object steps with the frame's time; other objects of the character kind have
// only the level object's step.
void UpdateCharacter(LevelObject* object, float dt) {
    if (Character* c = AsCharacter(object))
        c->Update(int32_t(std::clamp(dt, 0.0f, 1.0e9f)));
    else
        object->Update();
}

// A character whose animation goes onto its node after physics: not driving a vehicle, not in a
// ragdoll, not ignored.
bool TakesAnimation(const LevelObject* character) {
    const ActorState* state = FindActorState(character);
    return !IsCharacterDriving(character) && !(state && (state->ragdoll || state->ignored));
}

// A character object takes its node to where the solver moved its body and its body stops;
// other objects of the character kind go through the stand-in.
void SettleCharacter(LevelObject* character) {
    if (Character* c = AsCharacter(character)) {
        c->placeShadow();
        // The body's velocity is the frame's: the animation's root motion (and the world's edge)
        // give it anew each frame, which would otherwise add up frame by frame.
        c->setVelocity(quarra::vector2d(0.0f, 0.0f));
    } else
        character::ApplyAnimation(character);
    if (character->physicAttributes) character->physicAttributes->ResetGroundNormal();
}

// Each watched object's vehicle (a vehicle itself, a character the one it sits in) is measured
// from the group's centre to the centre of the vehicle's box; an object without a vehicle, and a
// member whose vehicle left the radius, leave the group with both their flags cleared.
void UpdateWatchedGroups() {
    const bool draw = GetPhysicsDebugSwitches().collisionAABB;
    for (WatchedGroup& group : GetWatchedGroups()) {
        std::vector<LevelObject*>& watched = group.objects;
        for (size_t i = 0; i < watched.size();) {
            LevelObject* object = watched[i];
            LevelObject* vehicle = IsVehicle(object) ? object : CurrentVehicleOf(object);
            ActorState& flags = ActorStateTable()[object];
            bool leaves = !vehicle;
            float d2 = 0.0f;
            quarra::vector3d low, high;
            if (vehicle) {
                const quarra::box3d box = vehicle->GetBoundingBox();
                const quarra::vector3d scale = vehicle->sceneNode ? vehicle->sceneNode->getScale() : quarra::vector3d(1, 1, 1);
                const quarra::vector3d size = box.isEmpty() ? quarra::vector3d() : box.MaxEdge - box.MinEdge;
                const quarra::vector3d at = vehicle->GetPosition();
                const quarra::vector3d centre = at + quarra::vector3d(size.X * scale.X, size.Y * scale.Y, size.Z * scale.Z) * 0.5f;
                d2 = (centre - group.centre).getLengthSQ();
                leaves = flags.watchedMember && d2 >= group.radiusSq;
                if (!box.isEmpty()) {
                    low = at + quarra::vector3d(box.MinEdge.X * scale.X, box.MinEdge.Y * scale.Y, box.MinEdge.Z * scale.Z);
                    high = at + quarra::vector3d(box.MaxEdge.X * scale.X, box.MaxEdge.Y * scale.Y, box.MaxEdge.Z * scale.Z);
                } else {
                    low = high = at;
                }
            }
            if (leaves) {
                flags.watchedMember = flags.watchedFlag = false;
                watched.erase(watched.begin() + std::ptrdiff_t(i));
                continue;
            }
            if (draw && d2 < group.radiusSq) DebugDraw::AddBoxEdges(low, high, 0xFF00FF00u);
            ++i;
        }
    }
}

// The reward for a pursuit that ended after 15 s or more: 50 respect points a minute.
void RewardEndedPursuit() {
    StoryTimers& t = Timers();
    const int32_t pursuit = WantedLevelManager::GetInstance()->timeWanted;
    if (pursuit < t.lastPursuitTime && t.lastPursuitTime >= 15001) {
        const int32_t s = t.lastPursuitTime / 1000;
        const int32_t p = int32_t(float(s) / 60.0f * 50.0f);
        Player::GetInstance()->addRespect(p);
        TextManager* texts = TextManager::GetInstance();
        const char* text = texts ? texts->GetString(12823) : nullptr;
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (menus->inGameTextLayout) menus->SetInGameText(11, FormatTextCounts(text ? text : "", s, p));
    }
    t.lastPursuitTime = pursuit;
}

constexpr int32_t kPenaltyTextMs = 4000;

// A penalty timer's frame: charges once at 1699 ms or less, then counts down to idle.
void RunPenalty(int32_t& timer, int32_t charge, int32_t text) {
    StoryTimers& t = Timers();
    if (timer <= 1699) {
        if (!t.charged) {
            Player::GetInstance()->chargeCash(charge);
            t.charged = true;
        }
        // The death text only while the menus have their in-game text layout; 4 s each frame.
        if (text != 12525 || NativeMenuMgr::GetInstance()->inGameTextLayout)
            CHudManager::GetInstance()->SetInGameText(text, kPenaltyTextMs);
    }
    timer -= int32_t(g_dt);
    if (timer < 0) {
        timer = kIdle;
        t.charged = false;
    }
}

} // namespace

std::string FormatTextCounts(const char* text, int32_t first, int32_t second) {
    std::string out;
    int used = 0;
    for (const char* c = text; *c; ++c) {
        if (c[0] == '%' && c[1] == '%') {
            out += '%';
            ++c;
        } else if (c[0] == '%' && (c[1] == 'd' || c[1] == 'i' || c[1] == 'u') && used < 2) {
            out += std::to_string(used++ == 0 ? first : second);
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

const std::vector<LevelObject*>& GetVisibleVehicles() {
    return VisibleVehicles();
}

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

namespace {

float Distance2(const quarra::vector3d& a, const quarra::vector3d& b) {
    return (a - b).getLengthSQ();
}

bool HasNameOrAlias(const LevelObject* object) {
    return !object->name.empty() || object->manager->HasAlias(object);
}

// Squared 3-D distance below 15000 units.
constexpr float kNear2 = 15000.0f * 15000.0f;

// What the despawn rules read of the player: its three vehicle references (the rented vehicles)
// with the spawn records it holds for their classes (the rentals' return points; a missing one
// counts as radius 0), its target, the vehicle it is near and the one it last used. The current
// player's own; without one, the character standing for the player (a mission's, or the
// level's when it has no player) keeps a target and vehicles of its own but rents nothing.
struct PlayerVehicleFacts {
    const LevelObject* held[3] = {};
    bool present[3] = {};
    int32_t radius[3] = {};
    const LevelObject* target = nullptr;
    const LevelObject* proximity = nullptr;
    const LevelObject* last = nullptr;
};

PlayerVehicleFacts FactsOfPlayer() {
    PlayerVehicleFacts facts;
    if (const Player* current = Player::GetCurrent()) {
        for (int32_t k = 0; k < 3; ++k) {
            facts.held[k] = current->m_rentalVehicle[k];
            const LevelObject* held = current->m_rentalPoint[k];
            if (held && IsOfType(held->GetTypeRecord(), &SpawnPoint::kTypeRecord)) {
                const auto* point = static_cast<const SpawnPoint*>(held);
                facts.present[k] = true;
                facts.radius[k] = int32_t(std::clamp(point->GetRadius(), 0.0f, float(INT32_MAX / 2)));
            }
        }
        facts.target = current->m_target;
        facts.proximity = current->m_candidateVehicle;
        facts.last = current->m_previousVehicle;
        return facts;
    }
    if (const Character* character = AsCharacter(GetPlayerObject())) {
        facts.target = character->m_target;
        facts.proximity = character->m_candidateVehicle;
        facts.last = character->m_previousVehicle;
    }
    return facts;
}

// The radius of the spawn record the player holds for the vehicle's class.
int32_t PlayerSpawnRadius(const PlayerVehicleFacts& player, const LevelObject* vehicle) {
    const int32_t kind = vehicle->GetKind();
    int32_t record = -1;
    if (kind == 4 || kind == 5 || vehicle->metaTypeIndex == 5)
        record = 0;
    else if (kind == 6 && player.present[0])
        record = 1;
    else if (kind == 7)
        record = 2;
    return record >= 0 && player.present[record] ? player.radius[record] : 0;
}

// The vehicle rules: whether something the player does or holds keeps it.
bool VehicleStays(const Vehicle* vehicle, const quarra::vector3d& at, const quarra::vector3d& playerAt) {
    const PlayerVehicleFacts player = FactsOfPlayer();
    const float d2 = Distance2(at, playerAt);
    for (const LevelObject* held : player.held)
        if (held == vehicle && int64_t(d2) < int64_t(PlayerSpawnRadius(player, vehicle))) return true;
    LevelObject* occupant = VehicleDriverOf(vehicle);
    if (occupant) {
        if (HasNameOrAlias(occupant) && !(occupant->flags & 0x0800)) return true;
        const ActorState* o = FindActorState(occupant);
        if (o && (o->ragdoll || o->ignored) && occupant->IsSceneNodeVisible()) return true;
    }
    if (vehicle->m_nearFlag && d2 > 0.0f && d2 < 100000000.0f) return true;
    if (occupant && WantedLevelManager::IsPolice(vehicle) && d2 < kNear2) return true;
    if (vehicle == player.target || vehicle == player.proximity || vehicle == player.last) return true;
    const LevelObject* linked = vehicle->m_linkedCharacter;
    if (linked && linked->IsActive() && Distance2(at, linked->GetPosition()) < kNear2)
        return true;
    return false;
}

} // namespace

LevelObject* GS3DStuff::checkForDespawn(LevelObject* object) {
    // Only spawned objects go: unnamed spawned ones and those of the two spawn kinds.
    const bool candidate = ((object->flags & LevelObject::kFlagSpawned) && !HasNameOrAlias(object)) ||
                           (object->flags & 0x0010) || (object->flags & 0x0800);
    if (!candidate) return object;
    const quarra::vector3d at = object->GetPosition();
    const quarra::vector3d playerAt = Player::GetInstance()->getPosition();
    const ActorState* state = FindActorState(object);
    const bool vehicleType = IsVehicle(object);

    // 1. A character about its own business stays while it drives, or, in a pursuit, near the
    // player while it is marked.
    if (object->GetKind() == 10 && !(state && state->busy)) {
        if (IsCharacterDriving(object)) return object;
        if (WantedLevelManager::IsPolice(object) && WantedLevelManager::GetInstance()->level >= 1 && state &&
            (state->marker || (state->flagByte & 0x10)) && Distance2(at, playerAt) < kNear2)
            return object;
    } else if (const Vehicle* vehicle = vehicleType ? AsVehicle(object) : nullptr; vehicle && !vehicle->m_keep) {
        // 2. A vehicle the player or its occupant keeps.
        if (VehicleStays(vehicle, at, playerAt)) return object;
    }
    // 3. Near the spawn centre of its kind, unless of kind 20.
    const SpawnMgr* spawns = SpawnMgr::GetInstance();
    const quarra::vector3d& centre = vehicleType ? spawns->GetSpawnCenter() : spawns->GetCivilianSpawnCenter();
    const float limit = vehicleType ? 36000000.0f : 9000000.0f;
    if (!(object->flags & LevelObject::kFlagSpawnClear) && Distance2(at, centre) < limit && object->GetKind() != 20)
        return object;
    // 4.
    kzf::ProfileScope scope("GS3DStuff::checkForDespawn::disable");
    return object->manager->DestroyObject(object, true);
}

void ResetInGameUpdate() {
    GetInGameTweaks() = InGameTweaks();
    Timers() = StoryTimers();
    Clock() = PhysicsClock();
    g_flushFrames = 0;
    g_invisibleFrames = g_despawnFrames = 0;
    g_dt = 0.0f;
    GS3DStuff::ResetProximityClocks();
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
    PlayerStandIn* player = Player::GetInstance();
    LevelObject* playerObject = GetPlayerObject();

    // 1. The navigation work file to disk, on request or every so many frames.
    if (tweaks.flushMemoryMapFrameInterval >= 1) ++g_flushFrames;
    if (tweaks.flushMemoryMap || (tweaks.flushMemoryMapFrameInterval >= 1 && g_flushFrames >= tweaks.flushMemoryMapFrameInterval)) {
        kzf::ProfileScope scope("flush memory map");
        if (MappedFile* region = PhysicMgr::GetInstance().GetMappedRegion()) MemSyncMappedFile(region);
        tweaks.flushMemoryMap = false;
        g_flushFrames = 0;
    }
    {
        kzf::ProfileScope scope("trimAllInOnes");
        trimAllInOnes();
    }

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
    // 5. The sun occlusion, then the day time; the HUD's full-screen touch zones.
    {
        kzf::ProfileScope scope("sm::Update init");
        SunOcclusionManager::GetInstance()->Update(int32_t(std::min(dt, float(INT32_MAX))));
        DayTime::GetInstance()->Update(dt);
        CHudManager::GetInstance()->UpdateScreenTouchZones(Application::GetScreenWidth(), Application::GetScreenHeight());
    }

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
    if (!playerObject || player->hasInfiniteMoney()) {
        timers.arrestPenalty = timers.deathPenalty = kIdle;
    } else if (!cinematic && !scripts->streamingWaitShown.load() && World::GetInstance()->IsReady()) {
        if (timers.arrestPenalty != kIdle)
            RunPenalty(timers.arrestPenalty, timers.fee + player->getEquippedWeaponValue(), 12527);
        else if (timers.deathPenalty != kIdle)
            RunPenalty(timers.deathPenalty, timers.fee, 12525);
    }

    // 8. The scene-node pool.
    SceneNodeManager::GetInstance()->update(machine.GetFrameTime());
    // 9. The broad phase.
    if (ph::phWorld* world = PhysicMgr::GetWorld()) {
        kzf::ProfileScope scope("physics dynamic tree rebalance");
        world->GetTree().Rebalance(10);
    }
    CameraManager* camera = CameraManager::GetInstance();
    {
        kzf::ProfileScope scope("EnvZoneMgr update");
        if (EnvZoneMgr* envZones = EnvZoneMgr::GetInstance())
            envZones->Update(int32_t(std::min(dt, float(INT32_MAX))), camera->GetPosition());
    }
    // 11. The non-player characters' update budget.
    NPCRoundRobinManager::GetInstance()->Update();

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
        SetDebugCounter("LevelObject.TotalSize",
                        int32_t(std::min<int64_t>(GameObjectManager::GetLiveObjectBytes(), INT32_MAX)));
        SetDebugCounter("LevelObject.NumInstances", GameObjectManager::GetLiveObjectCount());
    }

    // 13. Visible objects: vehicles and characters are kept for their own steps.
    {
        kzf::ProfileScope scope("UpdateVisible");
        VisibleVehicles().clear();
        VisibleNpcs().clear();
        VisiblePlayers().clear();
        int32_t visited = 0;
        if (!scripts->HasCinematicScene()) {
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

    const bool frozen = scripts->fadeRemaining.load() > 0 || scripts->paused.load() || IsWaitingForWorld();
    // 14. Characters.
    if (!frozen) {
        kzf::ProfileScope scope("UpdateCharacters");
        {
            kzf::ProfileScope npcs("UpdateNpc");
            for (LevelObject* npc : VisibleNpcs()) UpdateCharacter(npc, dt);
        }
        {
            kzf::ProfileScope players("UpdatePlayers");
            // The current player runs its update once, after the controls below.
            const Player* current = GetStateStackFlags().mainMenuOverCity ? nullptr : Player::GetCurrent();
            for (LevelObject* p : VisiblePlayers())
                if (p != current) UpdateCharacter(p, dt);
        }
        if (!GetStateStackFlags().mainMenuOverCity) {
            kzf::ProfileScope scope2("UpdatePlayer");
            CControlManager::GetInstance()->Update();
            if (Application* app = Application::GetInstance())
                VehicleControls::GetInstance()->Update(Player::GetCurrent(), float(app->GetFrameTime()) * 0.001f);
            // The city's map comes back once the player may act again outside an area.
            if (World::GetInstance()->cityPresetFlag && GetWorldPreset() != 2 && IsGameplayInteractive())
                SelectWorldPreset(2);
            if (playerObject) player->Update(dt);
        }
    }
    // 15. The side missions' vehicle mission, while the player drives one of its vehicles with
    // the driving and drive-move bits.
    const uint32_t playerFlags = player->getStateFlags();
    if (playerObject && (playerFlags & kDrivingFlag) && (playerFlags & kMoveDriveFlag) && !IsWaitingForWorld() &&
        !scripts->paused.load()) {
        const LevelObject* vehicle = player->getVehicle();
        const int32_t type = vehicle ? vehicle->metaTypeIndex : -1;
        if (type == 11 || type == 404 || type == 496) {
            kzf::ProfileScope scope("UpdateSideMissions");
            SideMissionManager::Update(int32_t(std::max(dt, 0.0f)));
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
    // 18. Trains, by the physics time of the frame.
    if (tweaks.useTrain) {
        kzf::ProfileScope scope("UpdateTrain");
        TrainManager::GetInstance()->Update(float(n) * step);
    }
    // 19. The ground's wall triangles around the camera.
    {
        const quarra::vector3d c = CameraManager::GetInstance()->GetPosition();
        const float box[6] = {c.X - 100.0f, c.Y - 100.0f, c.Z - 100.0f, c.X + 100.0f, c.Y + 100.0f, c.Z + 100.0f};
        QueryAABBKdTree(nullptr, int32_t(dt), box);
        kzf::ProfileScope scope("UpdateStaticCollisions");
        PhysicAttributes::UpdateStaticCollisions();
    }

    // 20. The watched-object groups keep the objects whose vehicles stay within their radius.
    UpdateWatchedGroups();

    // 21. Physics, or the camera alone.
    const bool driving = player->drivesVehicle();
    if (tweaks.togglePhysic && !frozen) {
        kzf::ProfileScope scope("AllPhysics");
        for (int32_t i = 0; i < n; ++i) {
            {
                kzf::ProfileScope vehicles("VehiculePhysics");
                for (LevelObject* vehicle : VisibleVehicles()) vehicle::PhysicsPreStep(vehicle, step);
            }
            {
                kzf::ProfileScope worldScope("WorldPhysic");
                if (ph::phWorld* world = PhysicMgr::GetWorld()) world->Step(step, 10, 10);
            }
            {
                kzf::ProfileScope vehicles("VehiculeStepPhysics");
                for (LevelObject* vehicle : VisibleVehicles()) vehicle::PhysicsPostStep(vehicle);
            }
            {
                kzf::ProfileScope cam("cam");
                if (driving) camera->Update(step);
            }
            ++clock.steps;
        }
    } else {
        camera->Update(dt * 0.001f);
    }
    // 22. Animations onto the nodes after physics, then the vehicles' and trains' post-physics.
    {
        kzf::ProfileScope scope("misc updates");
        for (const std::vector<LevelObject*>* characters : {&VisibleNpcs(), &VisiblePlayers()})
            for (LevelObject* character : *characters)
                if (character->IsActive() && character->sceneNode && TakesAnimation(character)) SettleCharacter(character);
        if (playerObject && TakesAnimation(playerObject)) SettleCharacter(playerObject);
        for (LevelObject* vehicle : VisibleVehicles()) {
            vehicle::PostPhysicsUpdate(vehicle);
            if (vehicle->physicAttributes) vehicle->physicAttributes->ResetGroundNormal();
        }
        if (tweaks.useTrain) TrainManager::GetInstance()->UpdatePostPhysics();
    }

    // 23. Proximity, scripts, wanted level and trails.
    {
        kzf::ProfileScope scope("sm::update misc end");
        {
            kzf::ProfileScope proximity("proximity");
            const ActorState* playerState = playerObject ? FindActorState(playerObject) : nullptr;
            if (!(playerState && playerState->busy)) {
                UpdateProximityVehicle(playerObject, -1);
                CheckItemPickups(now);
                UpdateNearestHighlight(now);
            }
        }
        {
            kzf::ProfileScope scriptScope("scripts");
            if (scripts->reloadRequest) scripts->ReloadStoryScripts();
            if (tweaks.randomEncounter) RandomEncountersUpdate(dt);
            scripts->Update(int32_t(dt));
        }
        {
            kzf::ProfileScope wanted("wanted + trail");
            if (!driving) camera->Update(dt * 0.001f);
            WantedLevelManager::GetInstance()->Update(dt);
            RewardEndedPursuit();
            if (TrailPool* trails = GetTrailSet()) trails->UpdateAll();
            SpawnMgr::GetInstance()->Update(int32_t(std::min(dt, float(INT32_MAX))));
        }
        {
            kzf::ProfileScope lock("update lock");
            Lock::GetInstance()->Update();
        }
        {
            kzf::ProfileScope destructible("destructible");
            UpdateDestructibles(int32_t(std::min(dt, float(INT32_MAX))));
        }
    }

    // 24. The input events from the second update on.
    if (updateCount_ >= 1 && !listenerRegistered_) {
        GetEventDispatcher()->AddListener(kInputEventType, this);
        listenerRegistered_ = true;
    }
    ++updateCount_;

    // 25. The world's LOD tables for walking or driving, the active camera's own step, and the
    // world streamed around the camera.
    World* world = World::GetInstance();
    world->SetDrivingMode(driving);
    quarra::RefPtr<quarra::ICameraSceneNode> activeCamera(camera->GetActiveCameraNode());
    camera->RunActiveCamera();
    if (IsWorldStreamingOn()) {
        const quarra::vector3d p = activeCamera ? activeCamera->getAbsolutePosition() : camera->GetPosition();
        const PerformanceProfile* profile = GetPerformanceProfile();
        world->UpdateStreaming(p, profile ? float(profile->streamingRadiusInner) : 0.0f,
                               profile ? float(profile->streamingRadiusOuter) : 0.0f);
    }
    // 26. The cinematic's bound models follow their nodes.
    if (scripts->modelSyncRequest) scripts->SyncCinematicModels();
    // 27. The matrix benchmark, on request.
    if (tweaks.matrixPerfTest) RunMatrixPerfTest(std::clamp(tweaks.matrixPerfTestCount, 1, 100000));
    // 28.
    frameTimeBase_ = now;
    activeCamera = nullptr;
}
