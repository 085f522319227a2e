#pragma once
// STAND-IN: the script manager and scripts as far as the application shell and the save code
// meet them: a story script looked up by name (or by its id, or by its place in the name
// table), started and run for one frame; each script's mission id, finished and idle flags,
// state, bound character and command index; the manager's 92 saved values; whether a cinematic
// scene is loaded. Compiled scripts,
// their commands and the story's frame come with the script manager itself, which replaces
// this file (Game/Scripts/Script and Game/Scripts/ScriptManager).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LevelObject;

class Script {
public:
    Script(std::string name, int category) : name_(std::move(name)), category_(category) {}

    const std::string& GetName() const { return name_; }
    int GetCategory() const { return category_; }
    // Marks the script running for the player's current character.
    void Start();
    // Runs the script for one frame (elapsed milliseconds; 0 right after Start).
    void Update(int elapsed);
    bool IsRunning() const;
    int32_t StartCount() const;
    int32_t UpdateCount() const;

    // Adler-32 of the name, started at 0.
    uint32_t GetId() const;
    int32_t GetMissionId() const { return missionId; }
    // State 2 is running, for the character.
    void SetState(int32_t state, int32_t character);

    int32_t missionId = -1;
    bool finished = false;
    bool idle = false;
    int32_t state = 0;
    int32_t boundCharacter = 0;
    int32_t commandIndex = 0;

private:
    std::string name_;
    int category_;
    mutable std::mutex mutex_;
    bool running_ = false;
    int32_t starts_ = 0;
    int32_t updates_ = 0;
};

class ScriptManager {
public:
    static constexpr int kStoryScripts = 0;

    static ScriptManager* GetInstance();

    // The first script of the category with exactly this name; null when none.
    Script* GetScriptByName(const char* name, int category);
    // Adds a script (what loading the script files does); the manager owns it.
    Script* AddScript(const char* name, int category);
    // Forgets every script, the name table and the saved values.
    void Clear();

    static constexpr int32_t kSavedValues = 92;
    // The scripts in load order (game thread).
    const std::vector<std::unique_ptr<Script>>& GetScripts() const { return scripts_; }
    Script* GetScriptById(uint32_t id);
    // The script named by entry index of the name table, or null.
    Script* GetScriptByNameIndex(int32_t index);
    // Stops the player characters' running scripts for a restart.
    void SuspendCharacterScripts();
    void SetSavedValue(int32_t index, int32_t value);

    int32_t savedValues[kSavedValues] = {};
    // The names of "./ScriptNames.pyarray" in order.
    std::vector<std::string> nameTable;

    // Whether a script holds the player (cut-scenes, forced walks); gameplay is then not
    // interactive.
    bool HoldsPlayer() const;
    void SetHoldsPlayer(bool held);
    // Whether a cinematic scene is loaded (the frame time is not clamped then).
    bool IsCinematicSceneLoaded() const;
    void SetCinematicSceneLoaded(bool loaded);
    // Whether a cinematic is playing (the level objects show their nearest LOD group then).
    bool IsCinematicPlaying() const;
    void SetCinematicPlaying(bool playing);
    // The script of that number among the category's scripts in load order; null when there
    // is none.
    Script* GetScript(int32_t index, int category);

    // STAND-IN for the script system's drawing values until the script interpreter lands:
    // scripts set the world-draw-off flag while the city must not be drawn and drive the screen
    // fade (255 is black); their 2D drawing is counted.
    bool worldDrawOff = false;
    int32_t screenFade = 0;
    void Draw2D() { ++draw2DCount; }
    int32_t draw2DCount = 0;
    // A running script waits at a checkpoint, or for a vehicle to be stolen; the checkpoint
    // race's target. The cinematic skip and the restart of the current character's scripts are
    // recorded as stand-in calls.
    bool waitsAtCheckpoint = false;
    float checkpoint[3] = {};
    bool waitsForVehicleToSteal = false;
    bool hasRaceTarget = false;
    float raceTarget[3] = {};
    void SkipCinematic();
    void RestartCharacterScripts(int32_t character);
    // The level object a script names (the game-object manager's search, aliases included);
    // null when none.
    LevelObject* FindObjectByName(const char* name);
    // Whether the script of that name (story scripts) is in state 2.
    bool IsScriptRunning(const char* name);
    // Starts the script of that name when it exists.
    void RunScript(const char* name);
    // STAND-IN for the scripts' control values as the gameplay query reads them (any thread):
    // the control marker (255 takes the controls away) and the pause flag. The script
    // interpreter's notices of the world transition are recorded as stand-in calls.
    std::atomic<int32_t> controlMarker{0};
    std::atomic<bool> paused{false};
    // STAND-IN for the scripts' menu values: the menu flag (the main menu is up), the
    // city-loading flag (the main menu loads the city), and the freeze counter (positive
    // freezes the world, -999 none). Changes of the first two are recorded ("scripts menu
    // flag <0|1>", "scripts city loading <0|1>").
    void SetMenuFlag(bool on);
    bool GetMenuFlag() const { return menuFlag_.load(); }
    void SetCityLoading(bool on);
    bool IsCityLoading() const { return cityLoading_.load(); }
    std::atomic<int32_t> freezeCounter{-999};
    // STAND-IN for the interpreter's deferred work: set when some is pending; RunPendingWork
    // runs it (recorded "ScriptManager::RunPendingWork") and clears the flag.
    bool pendingWork = false;
    void RunPendingWork();
    // The interpreter's frame (recorded "ScriptManager::Update <ms>").
    void Update(float ms);
    // Lets the player's character's scripts run again (recorded).
    void ResumeCharacterScripts();
    void NotifyWorldTransitionOver();
    void NotifyLongWorldWait();
    // STAND-IN for the scripts' count of tracked objects: a tracked prop that is destroyed,
    // deactivated or loses tracking takes one off (recorded "scripts tracked object removed").
    int32_t trackedObjects = 0;
    void OnTrackedObjectRemoved();

private:
    ScriptManager() = default;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Script>> scripts_;
    bool holdsPlayer_ = false;
    bool cinematicSceneLoaded_ = false;
    std::atomic<bool> cinematicPlaying_{false};
    std::atomic<bool> menuFlag_{false};
    std::atomic<bool> cityLoading_{false};
};
