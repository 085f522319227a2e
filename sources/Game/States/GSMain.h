#pragma once
// The main-menu state: the main menu (a Flash movie of the menu bridge) over the in-game state
// beneath it. It owns one menu controller: the loader, which loads the city one load phase a
// frame while the menu shows the progress, or the reentry controller, which runs the menu's
// background script and version alerts when the player comes back from the game and pops the
// state when the menu leaves. It also starts the menu music, shows the blocking alerts (the
// application's alert, low storage) and sends the start-of-play tracking events once a run.
// Game thread.
#include "StateMachine/StateMachine.h"

#include <cstdint>
#include <memory>
#include <vector>

class GSMain;
class NativeMenuMgr;

// "GSMain" under the states' root record.
const RttiRecord& GSMainRtti();

// A per-frame step that GSMain owns.
class MenuController {
public:
    virtual ~MenuController() = default;
    virtual void Step(GSMain& state) = 0;
};

// Loads the city through the in-game state's load phases, one a frame.
class MainMenuLoader : public MenuController {
public:
    // The load phase runner and the reason of its failure (the in-game state's by default).
    using PhaseRunner = int32_t (*)(int32_t phase, int32_t* counter);
    using FailureReason = const char* (*)();

    // Marks the city loading for the scripts, hides the HUD and blocks its input.
    MainMenuLoader();
    MainMenuLoader(PhaseRunner runner, FailureReason reason);
    // Clears the touches and the city-loading mark.
    ~MainMenuLoader() override;

    // Nothing while the language choice is open, or after a failed phase. Runs the phase (0 to
    // 16) under its timer, or counts on past 16; at 17 the city is loaded (world-loaded flag,
    // first-load flag cleared, touches cleared, sound started, menu music); from 18 the loader
    // is finished and the menu ready. A failed phase stops the loading: logged, the menus'
    // progress answers the failure, and none of the flags of a loaded city is set.
    void Step(GSMain& state) override;

    int32_t GetPhase() const { return phase_; }
    int32_t GetCounter() const { return counter_; }
    bool IsFinished() const { return finished_; }
    bool HasFailed() const { return failed_; }
    uint32_t GetStartTime() const { return startTime_; }
    // The milliseconds each phase took the last time it ran (process-wide, by phase 0..16).
    static int32_t GetPhaseTime(int32_t phase);

private:
    PhaseRunner runner_;
    FailureReason reason_;
    int32_t phase_ = 0;
    int32_t counter_ = 0;
    bool finished_ = false;
    bool failed_ = false;
    uint32_t startTime_ = 0;
};

// The main menu again after the game: see the constructor, Step and the destructor.
class MainMenuReentry : public MenuController {
public:
    static constexpr int32_t kLoopingScriptCategory = 0;
    // The listener's place while the menu is up, far from the city.
    static constexpr float kListenerPosition[3] = {-1000000.0f, 1000000.0f, 0.0f};
    static constexpr float kListenerForward[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float kListenerUp[3] = {0.0f, 0.0f, 1.0f};

    // Stops the menu music, clears the touches, hides the status bar, pulses the pending menu
    // action (0, then 1); suspends the player's scripts and starts "MainMenuLooping0_Script"
    // when there is one; the scripts' menu flag, HUD hidden and blocked, the city running
    // beneath the menu, no camera input; the listener far away; the version alerts; the
    // preferences saved.
    MainMenuReentry();
    // Back to the game, in this order: the camera on the player, the pending menu action
    // pulsed, touches cleared, the player's scripts suspended, the menu flag cleared and the
    // character's scripts resumed, the freeze counter and control marker to -999, the story
    // resumed, the city no longer beneath the menu, HUD unblocked and shown, the streaming
    // transition started, the camera input back.
    ~MainMenuReentry() override;

    // One pending version alert a frame while the menu shows no pop-up or confirmation; pops
    // the state when the menu leaves.
    void Step(GSMain& state) override;

    const std::vector<int32_t>& GetPendingAlerts() const { return pendingAlerts_; }

    // The text ids of "./VersionAlert.gmap" whose version compares above the stored one, in
    // file order (a missing file has none). Version texts compare byte by byte.
    static std::vector<int32_t> ReadVersionAlerts(const char* path, const std::string& storedVersion);

private:
    int32_t unused_[3] = {};
    std::vector<int32_t> pendingAlerts_;
};

class GSMain : public GameState {
public:
    static constexpr int32_t kAlertText = 16391;
    static constexpr int32_t kLowStorageText = 16389;
    static constexpr int32_t kNewVersionText = 16390;

    // Clears the menu bridge's leave flag.
    GSMain();
    ~GSMain() override;

    const RttiRecord& GetRtti() const override { return GSMainRtti(); }
    // Clears the in-game texts, makes the main menu ("./main.abc", "MainMenu") when there is
    // none, and starts the visit: no alert shown, the start-of-play work not done.
    void Enter(StateMachine&) override;
    // The in-game text layout off, the secondary and main menus deleted with the idle textures
    // released after each, the controller deleted.
    void Exit(StateMachine&) override;
    void Update(StateMachine& machine) override;
    // Draws the main menu.
    void Draw2D(StateMachine&) override;

    // Takes the controller, deleting the one it replaces.
    void SetController(MenuController* controller);
    MenuController* GetController() const { return controller_.get(); }
    NativeMenuMgr* GetMenu() const { return menu_; }
    bool IsAlertShown() const { return alertShown_; }
    bool IsTrackingDone() const { return trackingDone_; }

    // Forgets what a process does once: the new-version confirmation and the start-of-play
    // events (tests).
    static void ResetOncePerProcess();

private:
    // Step 1 of the update for one alert: shown once, then the quit on the store answer (true
    // when it asked for the quit).
    bool BlockingAlert(int32_t textId);
    void StartOfPlay();

    std::unique_ptr<MenuController> controller_;
    NativeMenuMgr* menu_;
    bool alertShown_ = false;
    bool alertAcknowledged_ = false;
    bool trackingDone_ = false;
};

// Starts the menu music ("menu", looped) once the city has loaded, unless the player's own
// music plays; stops it while the social service's screen is open. True when it started it.
// The sound manager is made when missing.
bool StartMenuMusic(GSMain& state);
bool StartMenuMusic();
// Makes sure the menu music plays (the sound-value native); always true.
bool EnsureMenuMusic();
// The main menu's music after the player's own music changed: "menu" plays while the player's
// music does not (started when it is not playing, never restarted), and stops while it does.
void RefreshMenuMusic();
