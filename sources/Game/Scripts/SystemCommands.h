#pragma once
// The commands that reach the game's systems from a script: music and sound effects, menus and
// shops, random values, the population spawner, world streaming and world presets, light zones,
// the HUD, and skipping the current mission.
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>

// --- music and sound: the sound starts or stops in the first update, not at the start ---------

class SystemPlayMusic : public ScriptCommandOf<SystemPlayMusicParams> {
public:
    explicit SystemPlayMusic(Script* owner) : ScriptCommandOf(owner) {}
    // Plays the label, looping only for loop 1.
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;
};

class SystemStopMusic : public ScriptCommandOf<SystemStopMusicParams> {
public:
    explicit SystemStopMusic(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

class SystemPlaySfx : public ScriptCommandOf<SystemPlaySfxParams> {
public:
    explicit SystemPlaySfx(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    // A cinematic skip stops the effect only while a cinematic scene is loaded.
    void Skip() override;
    void Rewind() override;
};

class SystemStopSfx : public ScriptCommandOf<SystemStopSfxParams> {
public:
    explicit SystemStopSfx(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

// --- menus and shops ---------------------------------------------------------------------------

// 1 pushes the clothes shop menu, 0 the weapon shop menu, any other value nothing.
class SystemPushMenu : public ScriptCommandOf<SystemPushMenuParams> {
public:
    explicit SystemPushMenu(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Opens the shop menu the shop object's name calls for (the first pattern it contains).
class SystemOpenShop : public ScriptCommandOf<SystemOpenShopParams> {
public:
    explicit SystemOpenShop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The shops menu off; the player on foot and not busy is brought to rest.
class SystemCloseShop : public ScriptCommandOf<SystemCloseShopParams> {
public:
    explicit SystemCloseShop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Only "InGameMenu" opens (the in-game menu) and closes (when it, or a state derived from it,
// is on top).
class SystemOpenMenu : public ScriptCommandOf<SystemOpenMenuParams> {
public:
    explicit SystemOpenMenu(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class SystemCloseMenu : public ScriptCommandOf<SystemCloseMenuParams> {
public:
    explicit SystemCloseMenu(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Off hides the HUD and blocks its input; on shows it again only when a menu asked for the HUD
// back and no cinematic overlay is up.
class SystemActivateHud : public ScriptCommandOf<SystemActivateHudParams> {
public:
    explicit SystemActivateHud(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// --- random values -----------------------------------------------------------------------------

// minimum + rand() % (maximum - minimum); the minimum, without drawing, when maximum <= minimum
// (there is no range to draw from).
int32_t ScriptRandomValue(int32_t maximum, int32_t minimum);

// A random value into the subject's property.
class SystemRandom : public ScriptCommandOf<SystemRandomParams> {
public:
    explicit SystemRandom(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// A random value into the subject's property 0 at its first update and then whenever its
// countdown (ten times the elapsed milliseconds a frame) has run out; the countdown is kept
// between passes of a looping script.
class SystemRepeatRandom : public ScriptCommandOf<SystemRepeatRandomParams> {
public:
    explicit SystemRepeatRandom(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    int32_t countdown = 0;
};

// --- population, streaming, world --------------------------------------------------------------

// A fast-forward or rewind over it switches spawning back on, whatever it asked.
class SystemSpawnEnable : public ScriptCommandOf<SystemSpawnEnableParams> {
public:
    explicit SystemSpawnEnable(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void FastForward() override;
    void Rewind() override;
};

class SystemActivateSpawn : public ScriptCommandOf<SystemActivateSpawnParams> {
public:
    explicit SystemActivateSpawn(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class SystemPreventSpawnInFrontOfVehicle : public ScriptCommandOf<SystemPreventSpawnInFrontOfVehicleParams> {
public:
    explicit SystemPreventSpawnInFrontOfVehicle(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class SystemActivateStreaming : public ScriptCommandOf<SystemActivateStreamingParams> {
public:
    explicit SystemActivateStreaming(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Waits for the world around the camera to stream in, in three phases: five frames to settle
// (then every character drops its driving and movement), the wait itself (the in-game state
// holds the world meanwhile; the wait text shows after two seconds; four ready frames in a row
// end it) and eleven frames to finish, after which the player counts as streamed in. With hold
// scripts the script manager holds the other scripts until the world is ready as well.
class SystemWaitForStreaming : public ScriptCommandOf<SystemWaitForStreamingParams> {
public:
    explicit SystemWaitForStreaming(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;

    static constexpr int32_t kSettleFrames = 5;
    static constexpr int32_t kReadyFrames = 4;
    static constexpr int32_t kFinishFrames = 11;
    static constexpr int32_t kShowWaitAfterMs = 2000;
    static constexpr uint32_t kNotReadySleepMs = 16;

    int32_t phase = 0;
    int32_t phaseFrames = 0;
    int32_t phaseTime = 0;
    int32_t totalTime = 0;
    bool showingWait = false;
};

// What the streaming wait sleeps with while the world is not ready (kzf::Sleep unless a test
// gives another; null gives kzf::Sleep back).
using StreamingWaitSleep = void (*)(uint32_t ms);
void SetStreamingWaitSleep(StreamingWaitSleep sleep);

// The active preset again selects preset 2 (the city); any other is selected.
class SystemSwitchLocation : public ScriptCommandOf<SystemSwitchLocationParams> {
public:
    explicit SystemSwitchLocation(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    static constexpr int32_t kCityPreset = 2;
};

class SystemSetLightZone : public ScriptCommandOf<SystemSetLightZoneParams> {
public:
    explicit SystemSetLightZone(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// --- the mission -------------------------------------------------------------------------------

// Stops its own script, skips the current mission (with the "menu_ok" sound) when there is one,
// prepares the player for a mission start and holds the scripts until streaming is idle.
class SystemSkipCurrentMission : public ScriptCommandOf<SystemSkipCurrentMissionParams> {
public:
    explicit SystemSkipCurrentMission(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // The player comes back at spawn points of this kind.
    static constexpr int32_t kMissionSpawnKind = 386;
};

// Writes the creators of the commands above where the table has none yet (SystemDebug keeps the
// default, which does nothing).
void RegisterSystemCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
