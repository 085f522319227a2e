#pragma once
// The in-game state (the city): the state object with its operations and input face, the
// streaming transition (the fade to black while the world streams in after a jump), the
// gameplay query, and the services other code calls before or besides the state.
#include "Core/EventDispatcher.h"
#include "Game/States/DebugDraw.h"
#include "StateMachine/StateMachine.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class LevelObject;

// The in-game state's type record, "GS3DStuff" under the states' root record.
const RttiRecord& GS3DStuffRtti();

class GS3DStuff : public GameState, public InputListener {
public:
    // --- the city's load phases --------------------------------------------------------------
    // Phases 0..16 run one per frame; 17 means loaded. A city that cannot run ends the loading
    // with kLoadFailed and its reason (GetLoadFailureReason): no city part after the world's load
    // (phase 2) or damaged city data (phase 2: World::GetLoadProblem), no irradiance work file
    // (phase 6), no player placement (phase 12); a log line
    // names the phase and the cause, and no later phase runs until a new in-game state starts a
    // new load.
    static constexpr int32_t kLoadPhaseLast = 16;
    static constexpr int32_t kLoadDone = 17;
    static constexpr int32_t kLoadFailed = -1;
    // The level data's name of the player's placement.
    static constexpr const char* kPlayerPlacementName = "Player";
    enum class LoadFailure { kNone, kNoCityPart, kNoIrradianceRegion, kNoPlayerPlacement, kDamagedCityData };
    // Runs the phase after adding its progress weight to *counter (each weight once per process:
    // a phase run again adds nothing); answers the next phase, kLoadDone after phase 16 and for
    // phases outside 0..16.
    static int32_t InitStep(int32_t phase, int32_t* counter);
    static LoadFailure GetLoadFailure();
    static const char* GetLoadFailureReason();
    // The phase's timer label ("" outside 0..16).
    static const char* GetLoadPhaseLabel(int32_t phase);
    // The frame time counts from now (load phase 1 does it for the in-game state on the stack).
    void StartFrameTime();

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
    // The frame's update (see its source for the 28 steps in order).
    void Update(StateMachine&) override;
    // Whether the object stays: it or, after destroying it, the object that followed it.
    LevelObject* checkForDespawn(LevelObject* object);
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

    // The proximity passes, each at most every 250 ms of device time on a clock of its own that
    // starts at its first call. Item pickups: the active items the player is within reach of
    // (300 units driving, else 100 for spawned items, measured 75 lower, and 200 for placed
    // ones) are taken, except weapons, of which only the nearest goes to the weapon manager
    // (none: the player's pickup candidate is cleared). The nearest highlight: the interaction
    // record nearest to the player within its range gets its marker and hint text, the one
    // before loses them.
    static void CheckItemPickups(uint32_t nowMs);
    static void UpdateNearestHighlight(uint32_t nowMs);
    // Both clocks start again at their next call (a new game, tests).
    static void ResetProximityClocks();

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

// --- the per-frame update ------------------------------------------------------------------------
// The update's tweakable values (the "InGame" page).
struct InGameTweaks {
    float dtDivider = 1.0f;
    int32_t fixedTimeStep = 0;
    bool flushMemoryMap = false;
    int32_t flushMemoryMapFrameInterval = -1;
    bool togglePhysic = true;
    bool useTrain = true;
    bool randomEncounter = true;
    bool matrixPerfTest = false;
    int32_t matrixPerfTestCount = 10000;
};
InGameTweaks& GetInGameTweaks();
// The visible vehicles of the frame's object pass (in list order).
const std::vector<LevelObject*>& GetVisibleVehicles();
// The nearest visible vehicle the character may enter becomes its proximity vehicle: radius -1
// measures to the vehicle's nearest door point against its entry radius (squared), radius -2
// takes it when the character sees it, any other radius is a squared distance to the door
// point. At most once every 250 ms of device time per character (a call inside the interval
// changes nothing and answers false); a driving or locked character, or no visible vehicle,
// clears it.
bool UpdateProximityVehicle(LevelObject* character, int32_t radius);
// In a vehicle with the driving flag set (the player: Player's vehicle and driving bit; another
// character: its ground state's).
bool IsCharacterDriving(const LevelObject* character);
// The frame's dt in ms, the physics steps it ran and the time left in the accumulator (s).
float GetFrameDt();
int32_t GetPhysicsStepCount();
float GetPhysicsAccumulator();
void ResetPhysicsClock();
// Back to the start: tweaks, timers, clocks, counters (tests).
void ResetInGameUpdate();
// The story's busted-menu delay and the arrest and death penalty timers (ms; -9999 idle), armed
// by the story and the failure states.
void SetBustedMenuDelay(int32_t ms);
int32_t GetBustedMenuDelay();
void SetPenaltyTimers(int32_t arrest, int32_t death);
// The text with its first two integer conversions (%d, %i or %u) replaced by the two numbers
// and "%%" by a percent sign; anything else stays as it stands, so that a text from the packs
// never acts as a format of its own (the pursuit reward's text 12823).
std::string FormatTextCounts(const char* text, int32_t first, int32_t second);
int32_t GetArrestPenaltyTimer();
int32_t GetDeathPenaltyTimer();

// A new load for the state (no failure yet; phase 1 starts its frame time), and its end.
void StartNewLoad(GS3DStuff* state);
void EndLoadOf(GS3DStuff* state);
// The load starts as a new process's first: every phase's weight counts again, the tables read
// once per process are read again and no earlier load's failure stops it (tests).
void ResetLoadPhaseWeights();
// The work files the load looks in (null: the process's GameDataFilesMgr).
class GameDataFilesMgr;
void SetLoadDataFiles(GameDataFilesMgr* files);

// Recomputes the render distances: the profile's high- and low-resolution far distances A and
// B, pulled in towards 0.4 A and out towards 1.8 B, with a flight factor from 3 to 15, as a
// player flying an aeroplane or a flying vehicle climbs from 5000 to 20000 units (below 5000 the
// factor keeps its value).
void UpdateRenderDistances();
float GetSecondRenderDistance();
float GetFlightRenderFactor();

// Builds (or rebuilds, releasing the slot's texture) the look-up texture `name` of size x size
// (radial: alpha (1 - d / c)^power around the centre c = size / 2) or size x 1 (linear: alpha
// (i / size)^power), black, clamped on every axis with filter 1.
namespace quarra {
class ITexture;
class CMaterialRenderer;
class ISceneNode;
class CImage;
} // namespace quarra
// The look-up ramp's pixels in an A8 image of size x size (radial) or size x 1.
void FillSpecularLut(quarra::CImage& image, int32_t size, float power, bool radial);
void GenerateSpecularLut(quarra::RefPtr<quarra::ITexture>& slot, int32_t size, float power, const char* name, bool radial);
// Loads the eleven textures vehicles and pedestrians share, keeps them for the process, with
// anisotropy 4, magnification filter 1 and minification filter 5 (1 without mip levels).
void PreloadSharedTextures();
const std::vector<quarra::RefPtr<quarra::ITexture>>& GetSharedTextures();
// Removes, children first, every node named "..._PIVOT" that has no children (left).
void RemoveEmptyPivots(quarra::ISceneNode* node);
// What the load keeps: the water and ocean scenes, the road (false) and car (true) look-up
// textures, the multi-light renderers.
quarra::ISceneNode* GetWaterNode();
quarra::ISceneNode* GetOceanNode();
quarra::ITexture* GetSpecularLut(bool car);
quarra::CMaterialRenderer* GetMultilightRenderer(bool withScaleOffset);
// Lets go of what the load keeps that the video device made (scenes, renderers, textures, the
// bullet traces) and of the driver's irradiance volumes: the application calls it before its
// device goes, as the kept objects would otherwise be released through a destroyed driver, and
// the volumes through the lighting work file after it closed.
void ReleaseLoadDeviceObjects();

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
// The state's world-streaming switch (on at start; the scripts' streaming command and the
// mission start write it): while it is off neither the update nor the transition streams the
// world. Any thread.
bool IsWorldStreamingOn();
void SetWorldStreamingOn(bool on);
// Advances the transition by ms (the in-game update calls it while the state is not 0).
void UpdateStreamingTransition(int32_t ms);
// The transition's fade alpha for the current state (0 when nothing is drawn).
int32_t GetTransitionFadeAlpha();

// --- objects the loading keeps ----------------------------------------------------------------
class BulletTraceManager;
class TrailPool;
// The bullet-trace manager and the tyre-mark trails made by the load (null before and after the city).
BulletTraceManager* GetBulletTraceManager();
TrailPool* GetTrailSet();
// Replaces the kept object (the old one is released or deleted); null clears the holder.
void SetBulletTraceManager(BulletTraceManager* manager);
void SetTrailSet(TrailPool* trails);

// Two operations that do nothing and hand back their first argument; object and vehicle code
// call them where the game keeps an empty hook.
void* EmptyFunction(void* first);
void* EmptyFunction(void* first, int32_t second);

// The point a camera aims at for a target: zero without a target; the target's position when it
// is not in a vehicle or the player has none; else the target's anchor point turned by the
// rotation that brings the vehicle's facing onto its horizontal projection, added to the
// vehicle's position.
void GetCameraTargetPoint(quarra::vector3d& out, LevelObject* target);

// Pushes the water values into the ocean's materials: every mesh node's first material takes
// technique 1 with the profile's "useHDWaterShaders" (else 0) and the wave values of its kind
// of device. Counts its calls.
void ApplyWaterTweaks();
int32_t GetWaterTweakApplications();

// The effective far distance of the high-resolution city (the profile's farPlaneHighResDist
// until UpdateRenderDistances first runs).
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
