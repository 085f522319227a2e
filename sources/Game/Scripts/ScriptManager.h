#pragma once
// STAND-IN: the script manager as far as the application shell, the save code and the script
// runner meet it: its scripts (Game/Scripts/Script) kept in a plain table with their names, looked
// up by name, by name hash, by place in the name table or by index within their category; the
// command creator table; the 92 script variables; the save-on-finish script; whether a cinematic
// scene is loaded or being skipped. The compiled script files' loading and the story's frame come
// with the script manager itself, which replaces this file.
#include "Game/Scripts/Script.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LevelObject;

class ScriptManager {
public:
    static constexpr int kStoryScripts = 0;

    static ScriptManager* GetInstance();

    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // The first script of the category with exactly this name; null when none.
    Script* GetScriptByName(const char* name, int category);
    // Adds an empty script (what loading the script files does); the manager owns it.
    Script* AddScript(const char* name, int category);
    // Adds a script with its commands under its name; the manager owns it.
    Script* AddScript(std::unique_ptr<Script> script, const char* name);
    // Forgets every script (the objects they owned let go first), the name table, the variables
    // and the save-on-finish script.
    void Clear();

    static constexpr int32_t kVariableCount = 92;
    // The scripts in load order (game thread).
    const std::vector<std::unique_ptr<Script>>& GetScripts() const { return scripts_; }
    // The name of a story script; empty for any other script.
    const std::string& GetScriptName(const Script* script) const;
    // The id a saved game names a script by: Adler-32 of the name's bytes, started at 0.
    uint32_t GetScriptNameHash(const Script* script) const;
    Script* GetScriptById(uint32_t id);
    // The script named by entry index of the name table, or null.
    Script* GetScriptByNameIndex(int32_t index);
    // Stops the player characters' running scripts for a restart.
    void SuspendCharacterScripts();
    // The script variables; an index outside 0..91 reads 0 and writes nothing.
    int32_t GetVariable(int32_t index) const { return index >= 0 && index < kVariableCount ? vars[index] : 0; }
    void SetVariable(int32_t index, int32_t value);

    int32_t vars[kVariableCount] = {};
    // The command creators by id: every class's, filled once at construction.
    ScriptCommandCreator creators[kScriptCommandIds] = {};
    // When this script finishes, the progress and missions files are written.
    Script* GetSaveOnFinishScript() const { return saveOnFinishScript_; }
    void SetSaveOnFinishScript(Script* script) { saveOnFinishScript_ = script; }
    // The names of "./ScriptNames.pyarray" in order.
    std::vector<std::string> nameTable;

    // Whether a script holds the player (cut-scenes, forced walks); gameplay is then not
    // interactive.
    bool HoldsPlayer() const;
    void SetHoldsPlayer(bool held);
    // Whether a cinematic scene is loaded (the frame time is not clamped then).
    bool HasCinematicScene() const { return cinematicSceneLoaded_.load(std::memory_order_relaxed); }
    void SetCinematicSceneLoaded(bool loaded) { cinematicSceneLoaded_.store(loaded, std::memory_order_relaxed); }
    // Whether a cinematic is being skipped (running scripts skip their commands then).
    bool IsSkippingCinematic() const { return skippingCinematic_.load(std::memory_order_relaxed); }
    void SetSkippingCinematic(bool skipping) { skippingCinematic_.store(skipping, std::memory_order_relaxed); }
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
    ScriptManager();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Script>> scripts_;
    std::vector<std::string> names_;
    Script* saveOnFinishScript_ = nullptr;
    bool holdsPlayer_ = false;
    std::atomic<bool> cinematicSceneLoaded_{false};
    std::atomic<bool> skippingCinematic_{false};
    std::atomic<bool> cinematicPlaying_{false};
    std::atomic<bool> menuFlag_{false};
    std::atomic<bool> cityLoading_{false};
};
