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
// The frame and mission control (ScriptManagerFrame.cpp): the per-frame update, the holds that
// stop the story (menus, streaming, a mission vehicle left behind, a wanted level below a
// required one), the mission's end, the overlays, and the queries over waiting scripts. The
// cinematic machinery (Cinematics.cpp): the cinematic state, the scene, its triggers, the skip and
// the fade.
#include "Game/Scripts/Script.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Aborts and restarts the current character's story: the mission reset, the fade and both
    // holds cancelled, every story script of the character rewound back to its last command of
    // that id (all the way for -1) and let run again, the player's camera reset.
    void RestartScripts(int32_t commandId);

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

    // --- cinematics (Cinematics.cpp) --------------------------------------------------------
    // The cinematic state: 0 idle, 1 starting, 2 playing, 3 ending; a cinematic plays in 1 to 6.
    // Also read from the main thread (the gameplay query): atomic.
    std::atomic<int32_t> cinematicState{0};
    // Scripts hold the player's input: the control handlers ignore it.
    bool inputBlocked = false;
    bool IsCinematicPlaying() const {
        const int32_t s = cinematicState.load(std::memory_order_relaxed);
        return s >= 1 && s <= 6;
    }
    // A new state runs its actions, then is stored; the state it already has runs nothing.
    void SetCinematicState(int32_t state);
    // Stores the state as it is, without its actions (a test's or a tool's setting).
    void SetCinematicPlaying(bool playing) { cinematicState.store(playing ? 2 : 0, std::memory_order_relaxed); }
    // Whether a cinematic scene is loaded (the frame time is not clamped then).
    bool HasCinematicScene() const { return sceneLoaded_.load(std::memory_order_relaxed); }
    // Marks a scene as loaded or not without loading one (tests).
    void SetCinematicSceneLoaded(bool loaded) { sceneLoaded_.store(loaded, std::memory_order_relaxed); }
    // Skips in progress: running scripts skip their commands while one is.
    bool IsSkippingCinematic() const { return skipCount.load(std::memory_order_relaxed) > 0; }
    void SetSkippingCinematic(bool skipping) { skipCount.store(skipping ? 1 : 0, std::memory_order_relaxed); }
    std::atomic<int32_t> skipCount{0};
    // A skip of the current cutscene has started and the cutscene has not ended yet.
    bool skipPending = false;
    // The frame holds until the world around the camera is loaded (the wait for streaming).
    std::atomic<bool> waitForStreaming{false};

    // The scene: loaded from "<scene>.bdae" (".bdae" kept when the name has it), placed at the
    // anchor object (or its "marker_scene_position-node"), its "marker_" models and "go_" objects
    // bound to its nodes, its camera made the camera manager's, its trigger file read, its sound
    // played once the world is streamed in.
    void LoadCinematic(const char* sceneName, const char* anchorName, const char* soundName);
    // Late triggers fire, the trigger scripts stop, the objects come back, the game returns to
    // play; then the scene is released.
    void UnloadCinematic();
    // The bindings and the scene let go; the sound's name forgotten.
    void ReleaseCinematicScene();
    // A skip: with a scene, the timeline to its end and its trigger scripts run again in skip
    // mode; without one, the running cutscene's scripts back to their CineStart.
    void SkipCinematic();
    void JumpCinematicToEnd();
    // The timeline's end: the sound stops.
    void StopCinematicSound();
    // The timeline's time and length (ms); 0 without a timeline.
    float GetCinematicTime() const { return cinematicTime; }
    float GetCinematicLength() const;
    // The scene's frame: the sound, the triggers by the timeline's time, the timeline's speed.
    void CinematicFrame();
    // Moves the bound models to their nodes before the draw, when asked for.
    void SyncCinematicModels();
    // The light switch of every mesh of the scene.
    void SetCinematicLightsEnabled(bool enabled);
    // Every other Running story script is held for the cinematic; the release lets them run.
    void HoldOtherScripts(const Script* except);
    void ReleaseHeldScripts();
    // The scene's root, holder and timeline (null without a scene).
    quarra::ISceneNode* GetCinematicScene() const { return scene_.get(); }
    quarra::ISceneNode* GetCinematicSceneHolder() const { return sceneHolder_.get(); }
    quarra::ISceneNodeAnimator* GetCinematicTimeline() const { return timeline_.get(); }
    // The timeline's speed (the streaming wait holds it at 0; 0 without a timeline).
    void SetCinematicTimelineSpeed(float speed);
    float GetCinematicTimelineSpeed() const;

    // A binding of a loaded model or of a level object to a node of the scene.
    struct CinematicBinding {
        quarra::RefPtr<quarra::ISceneNode> model;  // null for an object binding
        quarra::RefPtr<quarra::ISceneNode> node;   // the scene node followed
        quarra::ISceneNode* bone = nullptr;        // the model's bone node (the model holds it)
        quarra::RefPtr<quarra::ISceneNode> markerParent;
        LevelObject* object = nullptr;
        quarra::RefPtr<quarra::ISceneNode> objectNode;
        quarra::RefPtr<quarra::ISceneNode> objectParent;  // where the object's node hung before
        int32_t objectList = -1;                          // the object's list before
        bool objectVisible = false;
        bool player = false;
    };
    const std::vector<CinematicBinding>& GetCinematicBindings() const { return bindings_; }
    const std::vector<LevelObject*>& GetHiddenObjects() const { return hiddenObjects_; }
    const std::vector<int32_t>& GetTriggerFrames() const { return triggerFrames_; }
    const std::vector<int32_t>& GetTriggerScripts() const { return triggerScripts_; }
    LevelObject* GetCinematicAnchor() const { return anchorObject_; }

    int32_t nextTrigger = 0;
    float cinematicTime = 0.0f;
    std::string soundName;
    bool hasSound = false;
    bool soundStarted = false;
    bool timelineEnded = false;
    // A scene was loaded and the game has not returned to play since (the renderer and CinePlay
    // read it).
    std::atomic<bool> scenePlaying{false};
    // The bound models are to be moved to their nodes before the next draw.
    bool modelSyncRequest = false;

    // The full-screen fade: alpha -999 draws nothing, else 0 clear to 255 black; the time left
    // of a running fade (-999 none). Read by the gameplay query and the in-game update from any
    // thread.
    static constexpr int32_t kNoFade = -999;
    std::atomic<int32_t> fadeAlpha{kNoFade};
    std::atomic<int32_t> fadeRemaining{kNoFade};
    int32_t fadeTotal = 0;
    // 0 none, 1 from black, 2 to black.
    int32_t fadeMode = 0;
    void StartFadeIn(int32_t ms);
    void StartFadeOut(int32_t ms);
    bool IsFading() const { return fadeMode != 0; }
    void UpdateFade(int32_t elapsedMs);

    // Stored by CineStart: handed to the control manager when a cinematic takes the controls.
    uint8_t controlSwitchFlag = 1;
    bool cineTutorialShown = false;
    // The timeline's debug scrub with a keyboard.
    int32_t debugStep = 10;
    bool debugScrubbing = false;

    // --- the frame and mission control (ScriptManagerFrame.cpp) ----------------------------
    // Once at the application's start-up: the manager listens for input events of type 13 at
    // the event dispatcher (ScriptKeyEvent).
    void Init();
    // Key 37 pressed skips the cinematic and forgets the screen tap (0); any other event is left
    // unhandled (non-zero).
    int32_t OnEvent(const class GameEvent* event);
    // The in-game state's update and draw: the per-frame steps, and the cinematic overlay, the
    // fade and the mission's HUD parts (0 when paused).
    void Update(int32_t elapsedMs);
    int32_t DrawOverlays();
    // Menu states pause the manager while they are up: nothing advances or draws.
    void Pause() { paused.store(true, std::memory_order_release); }
    void Resume() { paused.store(false, std::memory_order_release); }
    std::atomic<bool> paused{false};
    // The streaming wait's text is up (gameplay is not interactive then); the main menu's
    // background shows none.
    void ShowStreamingWait();
    void HideStreamingWait();
    std::atomic<bool> streamingWaitShown{false};
    // Stores the wait for streaming and puts the HUD into its map mode.
    void SetWaitForStreaming(bool wait);

    // The vehicle a mission requires the player to stay in; leaving it holds the story.
    void SetMissionVehicle(LevelObject* vehicle);
    LevelObject* GetMissionVehicle() const { return missionVehicle_; }
    bool IsMissionVehicleLeft() const { return missionVehicleLeft_; }
    static int32_t GetReturnToVehicleText(const LevelObject* vehicle);
    void MarkMissionVehicle(LevelObject* vehicle);
    void UnmarkMissionVehicle(LevelObject* vehicle);
    // The story holds while the wanted level is below the threshold, then keeps it for delay ms.
    void LockWantedLevel(int32_t threshold, int32_t delay, bool on);
    struct WantedLock {
        int32_t threshold = 0;
        int32_t lastLevel = 0;
        int32_t countdown = 0;
        int32_t delay = 0;
        bool waiting = false;
        bool on = false;
        bool firstCheck = false;
    };
    const WantedLock& GetWantedLock() const { return wantedLock_; }

    // The mission's end: bits 1 failed, 2 busted, 4 (with 1) died, 8 protected object lost, 0x20
    // arrested; the failure and busted states read and clear them.
    int32_t GetMissionEndFlags() const { return missionEndFlags; }
    void SetMissionEndFlags(int32_t flags) { missionEndFlags = flags; }
    int32_t missionEndFlags = 0;
    // A story script run before the failure is shown (-1 none).
    void SetFailScript(int32_t index) { failScriptIndex = index; }
    int32_t failScriptIndex = -1;
    Script* runningFailScript = nullptr;
    // Set by the mission menu's skip.
    bool missionSkipRequest = false;
    // The busted end was handled; the failure and busted states clear it.
    bool bustedHandled = false;

    // Whether the whole screen was tapped since the touch tracker's last reset (the tracker is
    // reset either way).
    bool PollScreenTap();
    bool screenTapped = false;

    // The counter text: a script variable shown through a localised format with one integer
    // (in-game text slot 8).
    void SetCounterText(int32_t varIndex, const char* format);
    void ClearCounterText();
    const char* GetCounterText() const { return counterText_; }

    // The dialogue line showing and whether a tap may skip it now.
    ScriptCommand* GetCurrentDialog() const { return currentDialog_; }
    void SetCurrentDialog(ScriptCommand* dialog) { currentDialog_ = dialog; }
    void SetTapToSkipAllowed(bool allowed) { tapToSkipAllowed_ = allowed; }
    bool CanTapToSkip() const { return !HasCinematicScene() && tapToSkipAllowed_; }
    void SetReleaseVarWaits(bool release) { releaseVarWaits_ = release; }
    bool GetReleaseVarWaits() const { return releaseVarWaits_; }

    // A placed object, vehicle or character that scripts watched has gone.
    void OnTrackedObjectRemoved();
    int32_t trackedObjectCount = 0;
    // The object manager removes an object: the manager lets go of it.
    void OnObjectRemoved(const LevelObject* object);
    // The level object a script names: "Player", never "Me", else the object manager's object
    // of that name, else the main player or the player by their names; null when none.
    LevelObject* FindObjectByName(const char* name);

    // Every Running story script of the character (-1: the current one) but `except` is
    // suspended back to its last command of stopAtId (-1: to its start); the current
    // character's Suspended ones run again.
    void SuspendCharacterScripts(Script* except = nullptr, int32_t character = -1, int32_t stopAtId = -1);
    void ResumeCharacterScripts();
    // Pauses every Running story script; resumes every Paused one.
    void PauseAll();
    void ResumeAll();
    // A hold of the story: pauses every Running story script and keeps them; its release resumes
    // exactly those that are still Paused, so that a script another hold paused stays paused.
    void HoldStory(std::vector<Script*>& held);
    void ReleaseStory(std::vector<Script*>& held);
    // The camera of the player's vehicle kind, else the follow camera on the player.
    void ResetPlayerCamera();
    // The player played another character than the main player when the mission ended.
    void HandleSwitchedCharacterFailure(int32_t flags);
    // The waiting story scripts: mission offers (and the running mission's), the chapter-end
    // scripts, the checkpoint waited at, the vehicle to steal.
    int32_t CollectMissionScripts(std::vector<Script*>& list, bool includeCurrent);
    int32_t CollectChapterEndScripts(std::vector<Script*>& list);
    LevelObject* GetActiveCheckpoint() const;
    LevelObject* GetVehicleToSteal() const;
    void StopScript(Script* script);
    void ShowTaskText(int32_t textId);
    // The mission id of a story script, computed once per loaded script.
    int32_t GetStoryMissionId(int32_t index);
    int32_t achievementCooldown = 0;
    // The saved objective shown again after a temporary one.
    int32_t savedObjective = -1;

    // Whether the script of that name (story scripts) is in state 2.
    bool IsScriptRunning(const char* name);
    // Starts the script of that name when it exists.
    void RunScript(const char* name);
    // STAND-IN for the scripts' menu values: the menu flag (the main menu is up over the city)
    // and the city-loading flag (the main menu loads the city). Changes are recorded ("scripts
    // menu flag <0|1>", "scripts city loading <0|1>").
    void SetMenuFlag(bool on);
    bool GetMenuFlag() const { return menuFlag_.load(); }
    void SetCityLoading(bool on);
    bool IsCityLoading() const { return cityLoading_.load(); }
    void NotifyWorldTransitionOver();
    void NotifyLongWorldWait();

    // STAND-IN for the script system's drawing values: scripts set the world-draw-off flag while
    // the city must not be drawn and the screen fade (255 is black).
    bool worldDrawOff = false;
    int32_t screenFade = 0;
    // The story script whose mission runs (its MissionStart names it; the skip fast-forwards it).
    Script* missionScript = nullptr;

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
    // The cinematic scene (Cinematics.cpp).
    std::atomic<bool> sceneLoaded_{false};
    quarra::RefPtr<quarra::ISceneNode> scene_;
    quarra::RefPtr<quarra::ISceneNode> sceneHolder_;
    quarra::RefPtr<quarra::ISceneNodeAnimator> timeline_;
    LevelObject* anchorObject_ = nullptr;
    std::vector<int32_t> triggerFrames_;
    std::vector<int32_t> triggerScripts_;
    std::vector<LevelObject*> hiddenObjects_;
    std::vector<CinematicBinding> bindings_;
    // The node put into the world: the holder when it was made for the scene, else the scene.
    quarra::RefPtr<quarra::ISceneNode> sceneTop_;
    void ResetCinematics();
    void StepCinematicPlayback();
    void BindCinematicNodes();
    void PlaceCinematicScene();
    static quarra::ISceneNode* CinematicWorldRoot();
    // An object leaving the world is forgotten by the scene (hidden objects, bindings, anchor).
    void ForgetCinematicObject(const LevelObject* object);
    std::atomic<bool> menuFlag_{false};
    std::atomic<bool> cityLoading_{false};

    // The frame's steps (ScriptManagerFrame.cpp).
    bool UpdateStreamingWait();
    void UpdateMissionVehicle();
    void UpdateMissionSkip();
    void UpdateWantedLock(int32_t elapsedMs);
    void UpdateCounterText();
    void StepCinematicState();
    // False while the mission end holds the mission and the scripts.
    bool UpdateMissionEnd(int32_t elapsedMs);
    bool TestMissionEnd();
    void EndMission();
    void UpdateAchievements(int32_t elapsedMs);
    void UpdateWeaponTutorial();
    void StepCinematicScene();
    void OfferMissions();
    // Start and a first update of the story script of that name, when there is one.
    Script* StartNamedScript(const char* name);

    LevelObject* missionVehicle_ = nullptr;
    bool missionVehicleLeft_ = false;
    WantedLock wantedLock_;
    const char* counterFormat_ = nullptr;
    int32_t counterVar_ = -1;
    int32_t counterShown_ = -1;
    char counterText_[256] = {};
    ScriptCommand* currentDialog_ = nullptr;
    bool tapToSkipAllowed_ = true;
    bool releaseVarWaits_ = false;
    // Per story script: its mission id and the command count it was computed at, and the id of
    // the command at cursor position `at` (a script's commands do not change once loaded).
    struct MissionIdEntry {
        const Script* script = nullptr;
        int32_t count = -1;
        int32_t id = -1;
        int32_t at = -1;
        int32_t commandId = -1;
    };
    std::vector<MissionIdEntry> missionIds_;
    bool failScriptTaken_ = false;
    // The scripts the mission-vehicle hold and the wanted-level hold paused.
    std::vector<Script*> vehicleHeld_;
    std::vector<Script*> wantedHeld_;
    // The frame's run-time values back to their start (Clear).
    void ResetFrame();
};
