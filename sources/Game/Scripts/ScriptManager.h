#pragma once
// The script manager: the one owner of every compiled script, with the tables that come with them
// (names, start lists, interrupt conditions, props, dialogue sounds), their loading from the
// compiled files, the lookups by index, name and saved id, the starts of the story for a new game,
// a continued game and a reload, and the 92 script variables.
//
// Scripts are known by their index within their category's file (0 story, 1 AI, 2 timelines);
// only story scripts have names. Game thread only: the main thread reaches the manager only inside
// the application's frame lock.
//
// STAND-IN (until the manager's frame, mission control and cinematics land): the per-frame update,
// the holds, the cinematic and menu values and the restart of the story beyond rewinding the
// current character's scripts are kept or recorded as below.
#include "Game/Scripts/Script.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LevelObject;

// A prop a character can hold: its model's node (null when the model did not load), the node of
// the character it is attached to, and the node used while the character already holds it.
struct ScriptProp {
    quarra::RefPtr<quarra::ISceneNode> node;
    std::string attachNode;
    std::string heldNode;
};

class ScriptManager {
public:
    static constexpr int kStoryScripts = 0;
    static constexpr int kCategories = 3;
    static constexpr int32_t kVariableCount = 92;
    // The names older missions files number their scripts by.
    static constexpr int32_t kLegacyNameCount = 937;

    // Inline: commands reach the manager from their Start, once per command run.
    static ScriptManager* GetInstance() {
        static ScriptManager instance;
        return &instance;
    }

    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // --- loading ---------------------------------------------------------------------------
    // One compiled script file into a category; true when every script the file announces was
    // loaded. A missing file changes nothing. Scripts the category held before are destroyed
    // first (after the objects they own are let go).
    bool LoadScripts(const char* path, int category);
    // The three script files (story, AI, timelines), then the unlocked and startup lists.
    void LoadAllScripts();
    // The story scripts' names; only when none are loaded yet.
    void LoadScriptNames();
    void LoadChapterStartupScripts();
    void LoadInterruptConditions();
    void LoadProps();
    // The dialogue sound table: kept, used by nothing.
    void LoadDialogSounds();
    // Appends a script to its category as loading does (story scripts take the name); the
    // manager owns it.
    Script* AddScript(std::unique_ptr<Script> script, const char* name);
    // An empty script of the category, appended the same way.
    Script* AddScript(const char* name, int category);
    // Forgets every script (the objects they owned let go first) and every table, and the
    // variables and run-time values go back to their start.
    void Clear();

    // --- lookups ---------------------------------------------------------------------------
    // The script at that index of the category; null outside 0..count-1.
    Script* GetScript(int32_t index, int category) const;
    int32_t GetScriptCount(int category) const;
    // The index of a script within its category; -1 when the manager does not hold it.
    int32_t GetScriptIndex(const Script* script) const;
    // The first script of the category whose name is exactly this (scripts other than story
    // scripts have the empty name); null when none.
    Script* GetScriptByName(const char* name, int category) const;
    // A story script's name; empty for any other script.
    const std::string& GetScriptName(const Script* script) const;
    const std::string& GetScriptNameByIndex(int32_t index) const;
    int32_t GetScriptNameCount() const { return int32_t(scriptNames_.size()); }
    // The id a missions file names a script by (SaveNameId of its name).
    uint32_t GetScriptNameHash(const Script* script) const;
    // The story script a missions file names: by name id with file format 2, else by number in
    // the legacy name table (which is empty here, so the loaded names stand in for it).
    Script* FindScriptBySaveId(uint32_t id, int32_t fileVersion) const;
    bool IsChapterStartupScript(const Script* script) const;
    // The values of interrupt condition `index` and their count; null (count 0) outside the
    // table.
    const int32_t* GetInterruptCondition(int32_t index, int32_t& count) const;
    // Prop record `index`; null outside the table.
    const ScriptProp* GetProp(int32_t index) const;
    int32_t GetPropCount() const { return int32_t(props_.size()); }
    const std::vector<int32_t>& GetStartupScripts() const { return startupScripts_; }
    const std::vector<int32_t>& GetUnlockedScripts() const { return unlockedScripts_; }
    const std::vector<int32_t>& GetChapterStartupScripts() const { return chapterStartupScripts_; }
    const std::vector<int32_t>& GetDialogSounds() const { return dialogSounds_; }
    int32_t GetInterruptConditionCount() const { return int32_t(interruptConditions_.size()); }

    // --- starting the story ----------------------------------------------------------------
    // A new game: "GAME_END" when variable 53 is set, else the startup list.
    void StartInitialScripts();
    // A continued game: the unlocked list's scripts not running yet; variable 91 follows 16.
    void StartUnlockedScripts();
    // Every story script back to its start and stopped; the one at startIndex running; then,
    // unless noStart, the new game's scripts.
    void ResetStoryScripts(bool noStart, int32_t startIndex);
    // The story scripts read again from their file and started as for a new game (asked for
    // through reloadRequest, which the in-game update watches).
    void ReloadStoryScripts();
    // Rewinds the current character's story scripts back to the last command of that id (all
    // the way for -1) and lets them run again. STAND-IN for the rest of the restart (the
    // mission, the fade, the holds and the camera): recorded "ScriptManager::RestartScripts <id>".
    void RestartScripts(int32_t commandId);
    // Stops the player characters' running scripts for a restart.
    void SuspendCharacterScripts();

    // --- variables -------------------------------------------------------------------------
    // The script variables; an index outside 0..91 reads 0 and writes nothing.
    int32_t GetVariable(int32_t index) const { return index >= 0 && index < kVariableCount ? vars[index] : 0; }
    void SetVariable(int32_t index, int32_t value) {
        if (index >= 0 && index < kVariableCount) vars[index] = value;
    }
    int32_t vars[kVariableCount] = {};

    // The command creators by id: every class's, filled once at construction.
    ScriptCommandCreator creators[kScriptCommandIds] = {};
    // When this script finishes, the progress and missions files are written.
    Script* GetSaveOnFinishScript() const { return saveOnFinishScript_; }
    void SetSaveOnFinishScript(Script* script) { saveOnFinishScript_ = script; }
    // Set by the "Scripts" debug page; the in-game update then reloads the story scripts.
    bool reloadRequest = false;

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

    // STAND-IN for the script system's drawing values until the script interpreter lands:
    // scripts set the world-draw-off flag while the city must not be drawn and drive the screen
    // fade (255 is black); their 2D drawing is counted.
    bool worldDrawOff = false;
    int32_t screenFade = 0;
    void Draw2D() { ++draw2DCount; }
    int32_t draw2DCount = 0;
    // A running script waits at a checkpoint, or for a vehicle to be stolen; the checkpoint
    // race's target. The cinematic skip is recorded as a stand-in call.
    bool waitsAtCheckpoint = false;
    float checkpoint[3] = {};
    bool waitsForVehicleToSteal = false;
    bool hasRaceTarget = false;
    float raceTarget[3] = {};
    void SkipCinematic();
    // The story script whose mission runs (its MissionStart names it; the skip fast-forwards it).
    Script* missionScript = nullptr;
    // STAND-IN for the touch input's tap that ends the mission's wait for its script: a tap given
    // is taken once.
    bool screenTapped = false;
    bool PollScreenTap() { return std::exchange(screenTapped, false); }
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

    struct Category {
        std::vector<std::unique_ptr<Script>> scripts;
        // The script count the file announced (bounded by its bytes).
        int32_t capacity = 0;
    };
    // Destroys the category's scripts once nothing points at them any more.
    void DestroyScripts(int category);
    // Starts the story scripts of an index list (those running already too, unless skipRunning);
    // an entry naming no script is logged and skipped.
    void StartListed(const std::vector<int32_t>& list, const char* what, bool skipRunning);

    Category categories_[kCategories];
    std::vector<std::string> scriptNames_;
    std::vector<int32_t> startupScripts_;
    std::vector<int32_t> unlockedScripts_;
    std::vector<int32_t> chapterStartupScripts_;
    std::vector<std::vector<int32_t>> interruptConditions_;
    std::vector<ScriptProp> props_;
    std::vector<int32_t> dialogSounds_;
    Script* saveOnFinishScript_ = nullptr;
    mutable std::mutex mutex_;
    bool holdsPlayer_ = false;
    std::atomic<bool> cinematicSceneLoaded_{false};
    std::atomic<bool> skippingCinematic_{false};
    std::atomic<bool> cinematicPlaying_{false};
    std::atomic<bool> menuFlag_{false};
    std::atomic<bool> cityLoading_{false};
};
