#pragma once
// The in-game state (the city): the state object with its operations and input face, the
// streaming transition (the fade to black while the world streams in after a jump), the
// gameplay query, and the services other code calls before or besides the state.
//
// STAND-IN: the city's loading and the state's per-frame update beyond the transition come with
// their own work; the water values and the render distances are least functions here until
// then.
#include "Core/EventDispatcher.h"
#include "Game/States/DebugDraw.h"
#include "StateMachine/StateMachine.h"
#include "quarra/core/Vector.h"

#include <atomic>
#include <cstdint>
#include <vector>

class LevelObject;

// The in-game state's type record, "GS3DStuff" under the states' root record.
const RttiRecord& GS3DStuffRtti();

class GS3DStuff : public GameState, public InputListener {
public:
    // The input events the state listens to.
    static constexpr int32_t kInputEventType = 4;

    GS3DStuff();
    // Takes the state off the input dispatcher's listeners of its event type.
    ~GS3DStuff() override;

    const RttiRecord& GetRtti() const override { return GS3DStuffRtti(); }
    // Shows the HUD and clears the touch tracker.
    void Enter(StateMachine&) override;
    // Tears the city down (see the source for the order).
    void Exit(StateMachine&) override;
    // Pauses the sound (the sound manager is made when missing).
    void Pause(StateMachine&) override;
    // The next frame counts from 1 ms before now; the touch tracker is cleared and the sound
    // resumed.
    void Resume(StateMachine&) override;
    // Advances the streaming transition, registers for the input events on the second update
    // and keeps the frame-time base.
    void Update(StateMachine&) override;
    // The transition's fade.
    void Draw2D(StateMachine&) override;
    void OnApplicationResume(StateMachine&) override;
    // 1 once the state listens to its input events (from its second update): the city is
    // drawn from then on.
    int IsSceneReady() override { return listenerRegistered_ ? 1 : 0; }
    // Runs the event's handling twice in a row.
    int HandleEvent(GameEvent* event, EventDispatcher* dispatcher) override;

    // The milliseconds of the last update (now minus the frame-time base) and the base.
    uint32_t GetLastFrameTime() const { return lastFrameTime_; }
    uint32_t GetFrameTimeBase() const { return frameTimeBase_; }
    int32_t GetUpdateCount() const { return updateCount_; }
    int32_t GetHandledEventCount() const { return handledEvents_; }

    // --- the city's load phases --------------------------------------------------------------
    // Phases 0..16 run one per frame; 17 means loaded. A phase that cannot go on answers
    // kLoadFailed, with its reason in GetLoadFailureReason, and no later phase may run.
    static constexpr int32_t kLoadPhaseLast = 16;
    static constexpr int32_t kLoadDone = 17;
    static constexpr int32_t kLoadFailed = -1;
    // Runs the phase, adding its progress weight to *counter; answers the next phase.
    // STAND-IN (Game/States/LoadPhases.cpp) until the city's loading lands: the phases only
    // add their weights, and none fails.
    static int32_t InitStep(int32_t phase, int32_t* counter);
    static const char* GetLoadFailureReason();
    // The phase's timer label ("" outside 0..16).
    static const char* GetLoadPhaseLabel(int32_t phase);

    // The item pickup check, every 250 ms of the frame times given: the active items the
    // player is within reach of (300 units driving, else 100 for spawned items, measured 75
    // lower, and 200 for placed ones) are taken, except weapons, of which only the nearest goes
    // to the weapon manager. The state's object update calls it once it updates the objects.
    static void CheckItemPickups(uint32_t elapsedMs);
    // The 250 ms start again (a new game, tests).
    static void ResetItemPickupClock();

protected:
    // One handling of an input event (the per-frame update gives it its work).
    virtual void HandleInputEvent(GameEvent* event);

private:
    void RestartFrameTime();

    std::vector<LevelObject*> objects_;
    int32_t counterA_ = 0;
    int32_t counterB_ = 0;
    bool listenerRegistered_ = false;
    int32_t updateCount_ = 0;
    uint32_t frameTimeBase_ = 0;
    uint32_t lastFrameTime_ = 0;
    bool frameTimeStarted_ = false;
    int32_t handledEvents_ = 0;
};

// --- world presets ----------------------------------------------------------------------------
// Makes location index of the world's location table the active preset: its map (and the
// city's, location 2) on the map view, the mini map and the GPS route; for an enclosed area the
// camera mode 1, the day time's area flag and, when its anchor object exists, the menus' area
// map centred on it; else camera mode 0 and no area map. The location's first flag goes to the
// player. The active index changes nothing; an index outside the table changes nothing and is
// logged.
void SelectWorldPreset(int32_t index);
// The active preset, -1 before the first selection.
int32_t GetWorldPreset();
// Forgets the active preset (tests).
void ResetWorldPreset();

// --- the streaming transition ------------------------------------------------------------------
// States: 0 none, 3 starting, 2 waiting for the world, 1 finishing.
struct StreamingTransition {
    // Read by the gameplay query from other threads.
    std::atomic<int32_t> state{0};
    int32_t countdown = 0;
    int32_t fade = 0;
    int32_t readyFrames = 0;
    int32_t waited = 0;
    bool skipFadeIn = false;
    bool checkPlacement = false;
    int32_t placementChecks = 0;
    float target[3] = {};
};
// Game thread; IsInMapMode may be asked from any thread.
StreamingTransition& GetStreamingTransition();
// Back to no transition (tests).
void ResetStreamingTransition();
// Starts a transition (state 3, countdown 0, fade 200): the HUD's screen touch goes off and its
// input is blocked until the transition ends.
void EnterMapMode();
bool IsInMapMode();
// While set the in-game update holds characters, vehicles and physics (the scripts' wait for
// the world sets it too).
bool IsWaitingForWorld();
void SetWaitingForWorld(bool waiting);
// Advances the transition by ms (the in-game update calls it while the state is not 0).
void UpdateStreamingTransition(int32_t ms);
// The transition's fade alpha for the current state (0 when nothing is drawn).
int32_t GetTransitionFadeAlpha();

// --- objects the loading keeps ----------------------------------------------------------------
class BulletTraceManager;
class TrailSet;
// The bullet-trace manager and the trail set made by the load (null before and after the city).
BulletTraceManager* GetBulletTraceManager();
TrailSet* GetTrailSet();
// Replaces the kept object (the old one is released or deleted); null clears the holder.
void SetBulletTraceManager(BulletTraceManager* manager);
void SetTrailSet(TrailSet* trails);

// Two operations that do nothing and hand back their first argument; object and vehicle code
// call them where the game keeps an empty hook.
void* EmptyFunction(void* first);
void* EmptyFunction(void* first, int32_t second);

// The point a camera aims at for a target: zero without a target; the target's position when it
// is not in a vehicle or the player has none; else the target's anchor point turned by the
// rotation that brings the vehicle's facing onto its horizontal projection, added to the
// vehicle's position.
void GetCameraTargetPoint(quarra::vector3d& out, LevelObject* target);

// Pushes the water values into the ocean's materials (here: counted).
void ApplyWaterTweaks();
int32_t GetWaterTweakApplications();

// The effective far distance of the high-resolution city. Until the in-game state computes it
// every frame, the current performance profile's farPlaneHighResDist.
float GetRenderDistanceSetting();

// The stored ground specular factor (1.0 at start), written to the global shader parameter
// "GroundSpecFactor" by SetGroundSpecFactor and again by ReapplyGroundSpecFactor. Without a
// video driver, or while no shader declares the parameter, only the stored value changes.
void SetGroundSpecFactor(float factor);
float GetGroundSpecFactor();
void ReapplyGroundSpecFactor();

// Set when the city's loading reaches its gameplay phase (player, weapons and missions exist):
// nothing is saved before, and a load applies the player's values only after.
bool IsDataSaveEnabled();
void SetDataSaveEnabled(bool enabled);

// The screen orientation code: 3 (orientation 4) until set, 1 for orientation 8. The window of
// this platform already has the shape of orientation 4, so the video driver's turn is taken
// relative to it: code 3 no turn, code 1 the half turn between 4 and 8. Any thread may read it.
void SetScreenOrientation(int32_t code);
int32_t GetScreenOrientation();

// The developer overlay: fills the debug line batch from the switches of the "Physic" page (see
// its source for the order). Counts its calls.
void DrawPhysicsDebug();
int32_t GetPhysicsDebugDrawCount();
// The game's running time in seconds, which the in-game state advances every frame (STAND-IN:
// until the state runs, whoever sets it).
float GetGameRunningTime();
void SetGameRunningTime(float seconds);
// Game frame time = real frame time / this divisor: 1.0 normally, 3.0 during a stunt jump.
float GetTimeDivisor();
void SetTimeDivisor(float divisor);

struct PhysicsDebugSwitches {
    bool collisionShape = false, collisionAABB = false, collisionFatAABB = false, collisionContactPair = false;
    bool allHeightmap = false, wrongWay = false, intersectionQueue = false, boundingBoxes = false;
    bool pathFinding = false, currentTriangle = false, jumpMarkers = false, drawDebugOnMap = false;
    bool heightmapKind[9] = {};
    bool debugLookAt = false, debugCopPosition = false;
};
PhysicsDebugSwitches& GetPhysicsDebugSwitches();
// Binds the overlay's switches to the page (the "Physic" page makes them tweakable): the named
// switches and one "show <kind>" per height-map kind, described as "heightmap".
namespace quarra {
class Tweakable;
}
void BindPhysicsDebugSwitches(quarra::Tweakable& page);
// The distances of the player's probes ahead and above, which the overlay draws.
extern float g_collisionFrontDistance;
extern float g_collisionUpperDistance;
