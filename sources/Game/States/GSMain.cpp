/*
 * Runs the main menu as a game state, together with the controller that works beneath it.
 * GSMain::Update first deals with alerts and the work due once per visit, then updates the menu,
 * and steps the controller last because that step may end the state. The loader drives the city's
 * load phases and raises worldLoaded on the shared NativeMenuMgr; alerts, tracking and music all
 * wait for that flag. The reentry controller takes over the scripts, HUD, camera and listener in
 * its constructor, and its destructor hands control back to the game. Those two must stay paired,
 * since nothing else here undoes the constructor's work.
 */
#include "Game/States/GSMain.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/TouchTracker.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Menus/MainMenu.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/TableReader.h"
#include "Platform/GameDelegate.h"
#include "Platform/ProcessExit.h"
#include "Utils/DeviceUtils.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/console/Console.h"
#include "kzot/TrackingManager.h"

#include <cmath>
#include <cstdio>

const RttiRecord& GSMainRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSMain"};
    return record;
}

namespace {

// Phases index the array directly, so the last phase number needs one slot more than its value.
constexpr int32_t kPhaseCount = GS3DStuff::kLoadPhaseLast + 1;
int32_t g_phaseTimes[kPhaseCount] = {};

// Once per process: the new-version confirmation and the start-of-play work.
bool g_confirmShown = false;
// Cleared by the first Update that finds the world loaded, so later visits reload the preferences
// but send no start-of-play events.
bool g_firstVisit = true;

// Does nothing when there is no touch tracker. Used wherever control changes hands, so a finger
// still down from one screen is not read by the next.
void ClearTouches() {
    if (TouchTracker* touches = GetTouchTracker()) touches->Reset();
}

// The start-of-play events. The country goes as a text; every other value takes the type of
// its kind of quantity (times as reals, counters unsigned, codes and counts as integers).
constexpr int32_t kFirstLaunchEvent = 20961;
constexpr int32_t kNotificationLaunchEvent = 9181;
// The type lists below follow the order of the values passed at the TrackEvent calls: seven for
// the notification launch, starting with its code, and six for the plain launch. A value added to
// one side has to be added at the same place on the other.
constexpr int32_t kLaunchEvent = 9171;
using kzot::TrackType;
using NotificationLaunchValues = kzot::TrackVariant<TrackType::Integer, TrackType::Real, TrackType::Real, TrackType::Unsigned,
                                                    TrackType::Unsigned, TrackType::Text, TrackType::Integer>;
using LaunchValues = kzot::TrackVariant<TrackType::Real, TrackType::Unsigned, TrackType::Unsigned, TrackType::Real,
                                        TrackType::Text, TrackType::Integer>;

// Halves go up: 2.5 gives floor(3.0) = 3, and 2.4 gives floor(2.9) = 2.
double RoundedHalfUp(double x) {
    return std::floor(x + 0.5);
}

} // namespace

// --- the loader ---------------------------------------------------------------------------------

MainMenuLoader::MainMenuLoader() : MainMenuLoader(&GS3DStuff::InitStep, &GS3DStuff::GetLoadFailureReason) {}

MainMenuLoader::MainMenuLoader(PhaseRunner runner, FailureReason reason) : runner_(runner), reason_(reason) {
    ScriptManager::GetInstance()->SetCityLoading(true);
    HudSprites* hud = HudSprites::GetInstance();
    hud->HideHud();
    hud->BlockInput(true);
    startTime_ = Application::GetDeviceTimeMs();
    // Progress and failure live in the menu manager, which outlives the loader, so results left by
    // an earlier load are wiped before the first Step.
    NativeMenuMgr* menu = NativeMenuMgr::GetInstance();
    menu->loadProgress = 0;
    menu->loadFailed = false;
}

// The HUD stays hidden and its input blocked when the loader goes; only the reentry controller's
// destructor shows and unblocks it.
MainMenuLoader::~MainMenuLoader() {
    ClearTouches();
    ScriptManager::GetInstance()->SetCityLoading(false);
}

// Any phase outside the table answers 0, as does one that has not run yet.
int32_t MainMenuLoader::GetPhaseTime(int32_t phase) {
    return phase >= 0 && phase < kPhaseCount ? g_phaseTimes[phase] : 0;
}

// The runner's return value decides the next phase, so the runner, not this method, sets the
// order. When phase 16 returns 17, the loaded-city block runs in that same call. The next call
// finds 17 out of range, counts to 18 and marks the menu ready, one frame after worldLoaded.
void MainMenuLoader::Step(GSMain& state) {
    if (IsLanguageChoicePending() || failed_) return;
    NativeMenuMgr* menu = state.GetMenu();
    if (phase_ >= 0 && phase_ <= GS3DStuff::kLoadPhaseLast) {
        const int32_t ran = phase_;
        int32_t next;
        {
            Application::ScopedTimer timer(GS3DStuff::GetLoadPhaseLabel(ran));
            next = runner_(ran, &counter_);
            // Read while the timer is still in scope, and before the result is checked, so a
            // failed phase leaves its time too.
            g_phaseTimes[ran] = timer.Elapsed();
        }
        if (next == GS3DStuff::kLoadFailed) {
            // The city is not there: no later phase, and nothing that tells the game or the
            // player it loaded. The menu and its music go on, showing the failure.
            failed_ = true;
            const char* why = reason_ ? reason_() : nullptr;
            kzf::Println("MainMenuLoader: the city's load failed in phase %d (%s): %s", ran, GS3DStuff::GetLoadPhaseLabel(ran),
                         why && *why ? why : "no reason given");
            // The red bar says that it failed, not why: the player reads that here, whether the
            // log is on or not.
            std::fprintf(stderr, "varkon: the city could not be loaded (phase %d, %s): %s\n", ran,
                         GS3DStuff::GetLoadPhaseLabel(ran), why && *why ? why : "no reason given");
            // The counter is passed on here as well because the early return skips the usual
            // update; the bar stays where the load stopped.
            menu->loadProgress = counter_;
            menu->loadFailed = true;
            // With nobody to see the bar the run ends, failed, once this frame has drawn it.
            if (Application::EndsRunOnLoadFailure()) ProcessExit::Quit(1);
            return;
        }
        phase_ = next;
    } else {
        ++phase_;
    }
    menu->loadProgress = counter_;

    // Entered once, since the next Step moves the phase past this value. worldLoaded must be set
    // before StartMenuMusic, which returns without playing while it is false.
    if (phase_ == GS3DStuff::kLoadDone) {
        menu->worldLoaded = true;
        SetStartupLoading(false);
        ClearTouches();
        if (Application* application = Application::GetInstance()) application->InitSound();
        StartMenuMusic(state);
    }
    // The phase goes on counting every frame after this, so finished_ keeps menuReady from being
    // raised again.
    if (phase_ > GS3DStuff::kLoadDone && !finished_) {
        finished_ = true;
        menu->menuReady = true;
    }
}

// --- the reentry controller ---------------------------------------------------------------------

MainMenuReentry::MainMenuReentry() {
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->IsMenuMusicPlaying()) sound->StopMenuMusic();
    ClearTouches();
    HideStatusBar();
    Application::SetPendingMenuAction(0);
    Application::SetPendingMenuAction(1);

    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->SuspendCharacterScripts();
    // The script is optional. It gets its first update here, before this controller's first Step.
    if (Script* looping = scripts->GetScriptByName("MainMenuLooping0_Script", kLoopingScriptCategory)) {
        looping->Start();
        looping->Update(0);
    }

    scripts->SetMenuFlag(true);
    HudSprites* hud = HudSprites::GetInstance();
    hud->HideHud();
    hud->BlockInput(true);
    GetStateStackFlags().mainMenuOverCity = true;
    CameraManager::GetInstance()->SetInputEnabled(false);

    sound->setListener(kListenerPosition, kListenerForward, kListenerUp);

    const std::string stored = PreferencesVersionText();
    char current[kGameVersionSize];
    GetGameVersion(current, sizeof current);
    // An empty stored version reads no alerts. With storage low or the alert flag set, the stored
    // version is left as it is, so the same alerts can still be found on a later return to the
    // menu.
    if (!stored.empty() && stored.compare(current) < 0 && !GameDataFilesMgr::GetInstance().IsNotEnoughSpace() &&
        !Application::IsAlertFlagSet()) {
        pendingAlerts_ = ReadVersionAlerts("./VersionAlert.gmap", stored);
        SetPreferencesVersionText(current);
    }

    // Comes after the version text may have changed, and runs whether or not alerts were read.
    PreferencesFile().Save();
}

// Keeps the rows strictly newer than the stored version. With "1.2.0" stored, rows for "1.1.0" and
// "1.2.0" are dropped and "1.3.0" gives its text id.
std::vector<int32_t> MainMenuReentry::ReadVersionAlerts(const char* path, const std::string& storedVersion) {
    std::vector<int32_t> alerts;
    TableReader reader(path, TableReader::Path::kWholeFile);
    // A row is at least its two numbers and the version's count.
    const int32_t rows = reader.ReadCount(12);
    for (int32_t i = 0; i < rows; ++i) {
        // The row's first number is not used, but it has to be passed over to reach the text id.
        reader.Skip(4);
        const int32_t textId = reader.ReadInt();
        std::string version;
        reader.ReadString(version);
        if (version.compare(storedVersion) > 0) alerts.push_back(textId);
    }
    return alerts;
}

MainMenuReentry::~MainMenuReentry() {
    CameraManager* camera = CameraManager::GetInstance();
    camera->FollowPlayer();
    Application::SetPendingMenuAction(0);
    Application::SetPendingMenuAction(1);
    ClearTouches();
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->SuspendCharacterScripts();
    // Cleared between the suspend and the resume, so the character's scripts start again with the
    // menu flag already off.
    scripts->SetMenuFlag(false);
    scripts->ResumeCharacterScripts();
    scripts->fadeRemaining = ScriptManager::kNoFade;
    scripts->fadeAlpha = ScriptManager::kNoFade;
    StoryManager::GetInstance()->Resume();
    GetStateStackFlags().mainMenuOverCity = false;
    HudSprites* hud = HudSprites::GetInstance();
    hud->BlockInput(false);
    hud->ShowHud();
    // The city fades in once the world around the camera is there.
    EnterMapMode();
    camera->SetInputEnabled(true);
}

void MainMenuReentry::Step(GSMain& state) {
    NativeMenuMgr* menu = state.GetMenu();
    MainMenu* main = menu->mainMenu.get();
    // An open pop-up or confirmation holds the queue back. With ids 5 and 8 waiting, 5 is shown
    // and removed, and 8 waits until the menu reports nothing open.
    if (!pendingAlerts_.empty() && main && !main->IsPopupShown() && !main->IsConfirmShown()) {
        main->ShowAlert(pendingAlerts_.front());
        pendingAlerts_.erase(pendingAlerts_.begin());
    }
    // Last: popping the state deletes this controller.
    if (menu->leave) StateMachine::GetInstance()->PopState();
}

// --- the state ----------------------------------------------------------------------------------

GSMain::GSMain() : menu_(NativeMenuMgr::GetInstance()) {
    // The flag is shared and may still be true from the last visit. Left set, it would stop the
    // menu's updates and make the reentry controller pop the state on its first Step.
    menu_->leave = false;
}

GSMain::~GSMain() = default;

void GSMain::ResetOncePerProcess() {
    g_confirmShown = false;
    g_firstVisit = true;
}

// A main menu that already exists is kept. The three flags belong to the visit, unlike the two
// process-wide ones.
void GSMain::Enter(StateMachine&) {
    if (menu_->inGameTextLayout) menu_->ClearInGameTexts();
    if (!menu_->mainMenu) menu_->mainMenu = std::make_unique<MainMenu>("./main.abc", "MainMenu");
    alertShown_ = false;
    alertAcknowledged_ = false;
    trackingDone_ = false;
}

void GSMain::Exit(StateMachine&) {
    menu_->inGameTextLayout = false;
    menu_->secondaryMenu.reset();
    menu_->ReleaseIdleTextures();
    menu_->mainMenu.reset();
    menu_->ReleaseIdleTextures();
    // The controller goes after the menus, so a controller's destructor must not use the main
    // menu.
    controller_.reset();
}

// The new controller is already built when the old one is destroyed, so the old destructor's
// effects come last. Replacing one loader with another, for example, would leave the city-loading
// mark cleared. Null just removes the current controller.
void GSMain::SetController(MenuController* controller) {
    controller_.reset(controller);
}

// Meant to be called every frame while its condition holds. The first call shows the text and
// returns false; later calls poll for the store answer. Both alert texts share the same flags, so
// once one has been shown in a visit, a call for the other shows nothing and only polls.
bool GSMain::BlockingAlert(int32_t textId) {
    if (!alertShown_) {
        alertShown_ = true;
        alertAcknowledged_ = true;
        if (menu_->mainMenu) menu_->mainMenu->ShowAlert(textId);
        return false;
    }
    if (!alertAcknowledged_ || !Application::IsQuitForStore()) return false;
    // Through the shell's orderly stop: the other threads end before the process does.
    ProcessExit::Quit(1);
    return true;
}

void GSMain::StartOfPlay() {
    TrackParamsFile file;
    file.Load();
    TrackParams values = TrackParamsFile::Values();
    const double now = Application::GetTrackingTime();
    Application::SetTrackingStartTime(now);
    // Raised before the first-launch test below: a stored count of 0 becomes 1, which marks the
    // first launch.
    ++values.launchCount;
    TrackParamsFile::SetValues(values);
    const bool notificationsAllowed = AreRemoteNotificationsEnabled();
    double elapsed = now - values.lastTimeMs;
    // Written as a negated comparison so that NaN becomes 0 along with negative spans. If the
    // clock was set back, say now 5000 and last 8000, the result is 0 and not -3000.
    if (!(elapsed > 0.0)) elapsed = 0.0;

    DeviceInfo device;
    FillDeviceInfo(device);
    const std::string country = device.countryCode.empty() ? std::string("XX") : device.countryCode;

    const bool firstLaunch = values.launchCount == 1;
    const int32_t permission = notificationsAllowed ? 25532 : 25533;
    kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance();
    GameDelegateFlags& flags = GetGameDelegateFlags();
    if (flags.launchedFromNotification.load()) {
        const int32_t code = flags.pushAlert.load() ? 9195 : 20876;
        if (tracker) {
            if (firstLaunch) tracker->TrackEvent<kzot::A>(kFirstLaunchEvent, 0, permission);
            // Play time and elapsed time go out here in milliseconds, unrounded, unlike in the
            // plain launch event.
            tracker->TrackEvent<NotificationLaunchValues>(kNotificationLaunchEvent, 1, code, double(values.playTimeMs), elapsed,
                                                          values.trackedCounters[0], values.trackedCounters[1], country,
                                                          values.launchCount);
        }
        // Cleared even without a tracker, so the notification is used up by this launch.
        flags.launchedFromNotification.store(false);
    } else {
        if (firstLaunch) {
            if (tracker) tracker->TrackEvent<kzot::A>(kFirstLaunchEvent, 0, permission);
            // A first launch has no earlier one to measure from.
            elapsed = 0.0;
        }
        if (tracker)
            tracker->TrackEvent<LaunchValues>(kLaunchEvent, 0, RoundedHalfUp(double(values.playTimeMs) / 1000.0),
                                              values.trackedCounters[0], values.trackedCounters[1],
                                              RoundedHalfUp(elapsed / 60000.0), country, values.launchCount);
    }
}

void GSMain::Update(StateMachine& machine) {
    if (menu_->worldLoaded) {
        const bool quitting = Application::IsAlertFlagSet() && BlockingAlert(kAlertText);
        // Skipped once the first alert has asked for the quit, so the quit is not requested twice
        // in a frame.
        if (!quitting && GameDataFilesMgr::GetInstance().IsNotEnoughSpace()) BlockingAlert(kLowStorageText);
    }

    GameDelegateFlags& flags = GetGameDelegateFlags();
    if (menu_->worldLoaded && flags.newVersionAvailable.load() && !Application::IsAlertFlagSet() && !alertShown_) {
        // The flag is lowered only when the confirmation is really shown. While the city is still
        // loading under the first menu it stays raised, and is tried again each frame until the
        // menu is back over the city.
        if (GetStateStackFlags().mainMenuOverCity && menu_->mainMenu && !g_confirmShown) {
            menu_->mainMenu->ShowConfirm(kNewVersionText);
            flags.newVersionAvailable.store(false);
            g_confirmShown = true;
        }
    }

    if (menu_->worldLoaded && !trackingDone_) {
        // The preferences are loaded once per visit, before the start-of-play work.
        PreferencesFile().Load(false);
        trackingDone_ = true;
        if (g_firstVisit) {
            StartOfPlay();
            g_firstVisit = false;
        }
    }

    // Runs before the controller, so a leave flag raised in this update is acted on in the same
    // frame.
    if (!menu_->leave && menu_->mainMenu) menu_->mainMenu->Update(int32_t(machine.GetFrameTime()));

    // Last: the controller may pop this state, which deletes the controller.
    if (MenuController* controller = controller_.get()) controller->Step(*this);
}

void GSMain::Draw2D(StateMachine&) {
    if (menu_->mainMenu) menu_->mainMenu->Draw();
}

// --- the menu music -----------------------------------------------------------------------------

bool StartMenuMusic(GSMain&) {
    return StartMenuMusic();
}

// The social screen is checked first, so its stop applies even before the city has loaded.
// Otherwise playing music is stopped and started again from a fresh call, unlike in
// EnsureMenuMusic.
bool StartMenuMusic() {
    SoundManager* sound = SoundManager::GetInstance();
    if (IsSocialServiceShowing()) {
        sound->StopMenuMusic();
        return false;
    }
    if (!NativeMenuMgr::GetInstance()->worldLoaded) return false;
    const bool userMusic = sound->isUserMusicPlaying();
    sound->StopMenuMusic();
    if (userMusic) return false;
    sound->PlayMenuMusic("menu", true);
    return true;
}

// Checks neither the player's own music nor whether the world has loaded; a caller that cares must
// test them first, as RefreshMenuMusic does.
bool EnsureMenuMusic() {
    SoundManager* sound = SoundManager::GetInstance();
    if (!sound->IsMenuMusicPlaying()) sound->PlayMenuMusic("menu", true);
    return true;
}

// Before the city has loaded this can stop the music but not start it.
void RefreshMenuMusic() {
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->isUserMusicPlaying() || IsSocialServiceShowing()) {
        if (sound->IsMenuMusicPlaying()) sound->StopMenuMusic();
        return;
    }
    if (NativeMenuMgr::GetInstance()->worldLoaded) EnsureMenuMusic();
}
