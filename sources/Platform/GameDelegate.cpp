/*
 * Steps the game's main-thread state machine and reacts to lifecycle events, pushes and alerts. A
 * request function stores a state through the recorded instance; the next drawView acts on it and
 * returns to running by compare-and-swap, so that a newer request is not overwritten. Flags shared
 * with other code are atomics in one static struct, and the token and identifier texts sit behind
 * a mutex. The social service spans several frames: its step opens the screens, waits while they
 * show and then runs the closing sequence.
 */
#include "Platform/GameDelegate.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Persistence/TrackingLog.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Social/KZLiveControllers.h"
#include "sonra/SonraEngine.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/AppNotifications.h"
#include "Platform/GameView.h"
#include "Platform/MainRunLoop.h"
#include "Platform/MoviePlayer.h"
#include "Platform/PushNotifications.h"
#include "Platform/Senders.h"
#include "Platform/SystemUI.h"
#include "Game/States/GS3DStuff.h"
#include "Game/States/GSMain.h"
#include "StateMachine/StateMachine.h"
#include "Utils/DeviceUtils.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <time.h>

namespace {

std::atomic<GameDelegate*> g_delegate{nullptr};
// Guards the three strings below; their getters return copies made under the lock.
std::mutex g_textsMutex;
std::string g_deviceToken;
std::string g_advertisingId = GameDelegate::kZeroIdentifier;
std::string g_vendorId = GameDelegate::kZeroIdentifier;
std::atomic<int64_t> g_backgroundTime{0};
std::atomic<int> g_linkLanguage{0};
// Missing services are reported once, not every frame.
std::atomic<bool> g_noTrackingSenderLogged{false};

bool IsTabletDeviceClass(int deviceClass) {
    // Both ends count: classes 6 and 10 are tablets, 5 and 11 are not.
    return deviceClass >= 6 && deviceClass <= 10;
}

KZLiveControllerBase* SocialControllerForDeviceClass() {
    if (IsTabletDeviceClass(GetDeviceClass())) return kzliveViewControllerIPad::sharedSingleton();
    return kzliveViewController::sharedSingleton();
}

// Does nothing without a delegate. There is one state and no queue, so of two requests stored
// before the same frame only the later is served.
void Request(int state) {
    if (GameDelegate* d = GameDelegate::GetInstance()) d->setMainLoopState(state);
}

} // namespace

GameDelegateFlags& GetGameDelegateFlags() {
    // Built on the first call, which C++ makes thread-safe, so the flags can be used before any
    // delegate exists.
    static GameDelegateFlags flags;
    return flags;
}

// ---------------------------------------------------------------------------------------
// Construction

GameDelegate::GameDelegate() {
    activity_ = ActivityIndicator();
    g_delegate.store(this, std::memory_order_release);
}

GameDelegate::~GameDelegate() {
    // The views and the application go first, while the instance is still known.
    Shutdown();
    MainRunLoop::Detach(&GetRunLoop());
    GameDelegate* self = this;
    // Clears the pointer only if it still names this object; another delegate that has recorded
    // itself since stays known.
    g_delegate.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

GameDelegate* GameDelegate::GetInstance() {
    return g_delegate.load(std::memory_order_acquire);
}

kzf::GenericGLView* GameDelegate::NewGLView(bool mainScreen) {
    if (!mainScreen) return AppDelegate::NewGLView(false);
    gameView_ = new GameView;
    return gameView_;
}

bool GameDelegate::isRunningOnIPad() const {
    std::optional<int> idiom = SystemUI::GetUserInterfaceIdiom();
    // An unknown idiom counts as not a tablet. This goes by the interface idiom, whereas
    // ProductCode and SocialControllerForDeviceClass go by the device class.
    return idiom && *idiom == SystemUI::kIdiomTablet;
}

int GameDelegate::currentLanguageIndex() const {
    auto* app = dynamic_cast<Application*>(application());
    TextManager* text = app ? app->GetTextManager() : nullptr;
    return text ? text->GetLanguageIndex() : 0;
}

const char* GameDelegate::ProductCode() {
    return IsTabletDeviceClass(GetDeviceClass()) ? kTabletProductCode : kPhoneProductCode;
}

// ---------------------------------------------------------------------------------------
// The main loop

void GameDelegate::FinishStep(int state) {
    // Swaps only while the state is still the one just served. If state 9 was served and another
    // thread stored 3 meanwhile, the exchange fails and 3 is taken at the next frame.
    m_mainLoopState.compare_exchange_strong(state, kStateRunning, std::memory_order_acq_rel);
}

void GameDelegate::drawView() {
    // Read once, so that the step and its FinishStep work on the same value even if another thread
    // stores a new state in between.
    int state = mainLoopState();
    switch (state) {
    case kStateStart:
        GetRunLoop().PerformOnMainThread([this] { playIntroMovie(); });
        FinishStep(state);
        return;
    case kStateTwitterLink:
    case kStateFacebookLink:
    case kStateReviewLink:
    case kStatePromotionLink:
        // The link kinds follow the state order from 0: Twitter 3 - 3 = 0, Facebook 1, review 2,
        // promotion 3.
        enterLink(currentLanguageIndex(), state - kStateTwitterLink);
        FinishStep(state);
        return;
    case kStateStoreLink:
    case kStateSupportLink:
    case kStatePrivacyLink:
        // The kinds go on from 4, stepping over states 7 and 8: store 9 - 9 + 4 = 4, support 5,
        // privacy 6.
        enterLink(currentLanguageIndex(), state - kStateStoreLink + 4);
        FinishStep(state);
        return;
    case kStateSocialService:
        SocialServiceStep();
        return;
    // States 2 and 7, and values not listed above, draw a normal frame.
    default:
        break;
    }

    // The normal frame. Tracking goes out even while a page outside the game is open.
    TrackingLog* log = TrackingLog::GetInstance();
    if (log->IsPending()) sendPOST(log->GetServerUrl(), log->GetPendingText());
    // Drawing pauses while a link page is open or the application is in the background.
    // applicationDidBecomeActive ends the first condition, applicationWillEnterForeground the
    // second.
    if (!hasEnteredLink() && isRenderEnabled()) AppDelegate::drawView();
    GameDelegateFlags& flags = GetGameDelegateFlags();
    auto* app = dynamic_cast<Application*>(application());
    // Waits for the text manager because enterLink is given its language index, which would read
    // as 0 before then.
    if (flags.promotedGamePending.load() && app && app->GetTextManager() && !flags.pushAlert.load()) {
        // The pending flag falls only if the swap succeeds. When another request replaced the
        // state during this frame, that request is served first and the promotion stays pending
        // for a later normal frame.
        if (m_mainLoopState.compare_exchange_strong(state, kStatePromotionLink, std::memory_order_acq_rel))
            flags.promotedGamePending.store(false);
    }
}

// Works in phases over successive frames, told apart by socialActive. While it is down the screens
// are opened, and startKZLive raises it; after that each step returns early until the screens are
// gone, then closes and leaves the state.
void GameDelegate::SocialServiceStep() {
    GameDelegateFlags& flags = GetGameDelegateFlags();
    if (!flags.socialActive.load()) {
        SoundManager::GetInstance()->pauseAll();
        MainRunLoop::Perform([this] { startKZLive(); }, true);
        // The event pump stays off while the screens are open and is turned on again after the
        // close below.
        setUseEventPump(false);
        return;
    }
    if (IsSocialServiceShowing()) return;
    CloseSocialService();
    setUseEventPump(true);
    FinishStep(kStateSocialService);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void GameDelegate::setLaunchNotification(const PushPayload& payload) {
    launchNotification_ = std::make_unique<PushPayload>(payload);
}

bool GameDelegate::didFinishLaunchingWithOptions() {
    // Moved out, so one stored notification serves one launch; without one, the pointer passed on
    // is null.
    std::unique_ptr<PushPayload> launch = std::move(launchNotification_);
    return didFinishLaunchingWithOptions(launch.get());
}

bool GameDelegate::didFinishLaunchingWithOptions(const PushPayload* remoteNotification) {
    // The qualified name reaches the framework's version. An unqualified call would pick the
    // override above, which calls back into this method without end.
    AppDelegate::didFinishLaunchingWithOptions();
    // Makes the launching delegate the current one, even if another was constructed after it.
    g_delegate.store(this, std::memory_order_release);
    MainRunLoop::Attach(&GetRunLoop());
    applicationDidFinishLaunching();
    {
        std::lock_guard<std::mutex> guard(g_textsMutex);
        g_advertisingId = SystemUI::GetAdvertisingIdentifier().value_or(kZeroIdentifier);
        g_vendorId = SystemUI::GetIdentifierForVendor().value_or(kZeroIdentifier);
    }
    if (remoteNotification) {
        GameDelegateFlags& flags = GetGameDelegateFlags();
        flags.launchedFromNotification.store(true);
        if (remoteNotification->Text({"type"}) == "qrbcode") {
            promotedGameCode_ = remoteNotification->Text({"qrbcode"});
            // Differs from the category set by didReceiveRemoteNotification, so the two ways a
            // promotion arrives can be told apart.
            promotionCategory_ = "PUSH_R";
            // pushAlert is not raised on this path, so it does not hold back the normal frame from
            // opening the promotion once the text manager exists.
            flags.promotedGamePending.store(true);
        }
    }
    return true;
}

void GameDelegate::applicationDidFinishLaunching() {
    GetPushSource()->RegisterForRemoteNotifications(kNotificationBadge | kNotificationSound | kNotificationAlert, *this);
}

void GameDelegate::applicationDidEnterBackground() {
    // Built at the first move to the background and reused at later ones.
    static TrackParamsFile params;
    params.Save();
    TrackingLog::GetInstance()->Save();
    g_backgroundTime.store(GetTimeSince1970Ms(), std::memory_order_release);
    b_enableRender.store(false, std::memory_order_release);
    AppDelegate::applicationDidEnterBackground();
}

void GameDelegate::applicationWillEnterForeground() {
    b_enableRender.store(true, std::memory_order_release);
    SendGameInfo(1);
    AppDelegate::applicationWillEnterForeground();
}

void GameDelegate::applicationWillResignActive() {
    AppDelegate::applicationWillResignActive();
    // Observers run synchronously on this thread, so they have all reacted by the time this method
    // returns.
    AppNotifications::Post(AppNotification::kWillResignActive);
}

void GameDelegate::applicationDidBecomeActive() {
    AppDelegate::applicationDidBecomeActive();
    // Returning to the application ends the link-out; if the flag stayed up, drawView would go on
    // skipping the drawing.
    b_isInLink.store(false, std::memory_order_release);
    windowInteraction_ = true;
    // The frame interval request is dropped: the update thread drives the game's frames, and
    // restarting the event pump from inside one of its own events would nest the pump.
    AppNotifications::Post(AppNotification::kDidBecomeActive);
}

// ---------------------------------------------------------------------------------------
// Remote notifications and alerts

void GameDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const uint8_t* bytes, size_t size) {
    std::string token = HexToken(bytes, size);
    PlatformLog("Notifications Register succeed; data=<%s>\n", token.c_str());
    {
        std::lock_guard<std::mutex> guard(g_textsMutex);
        g_deviceToken = token;
    }
    // Raised after the token is stored, so code that reacts to the flag finds the new token.
    GetGameDelegateFlags().userInfoRequest.store(true);
}

void GameDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    PlatformLog("Notifications Register failed: %s\n", error.c_str());
    GetGameDelegateFlags().userInfoRequest.store(false);
}

void GameDelegate::didReceiveRemoteNotification(const PushPayload& payload) {
    PlatformLog("Notification Received! Dict: %s\n", payload.Describe().c_str());
    GameDelegateFlags& flags = GetGameDelegateFlags();
    flags.notificationReceived.store(true);
    AlertRequest alert;
    alert.title = kGameTitle;
    alert.message = payload.Text({"aps", "alert", "body"});
    if (payload.Text({"type"}) == "qrbcode") {
        // In the foreground no promotion is marked pending, and button 1 of the alert is the way
        // into it. Otherwise pushAlert is raised as well, which leaves the opening to the alert
        // here too.
        if (!isForeground()) {
            flags.promotedGamePending.store(true);
            flags.pushAlert.store(true);
        }
        promotedGameCode_ = payload.Text({"qrbcode"});
        promotionCategory_ = "PUSH";
        alert.cancelButton = payload.Text({"button_ignore"});
        alert.otherButton = payload.Text({"aps", "alert", "action-loc-key"});
        alert.delegate = this;
        // The id is kept so that the click handler can tell this alert from others; a later
        // promotion alert replaces it.
        promotionAlert_ = GetAlertPresenter()->Show(alert);
    } else {
        alert.cancelButton = payload.Text({"button_ok"});
        GetAlertPresenter()->Show(alert);
    }
    // The game pauses behind the alert; the menu script starts between frames.
    WithContext([] {
        // With another kind of state on top, or gameplay not interactive, the alert is shown but
        // no menu script starts.
        if (StateMachine::GetInstance()->IsTopStateOfKind(GS3DStuffRtti()) && IsGameplayInteractive()) {
            if (Script* script = ScriptManager::GetInstance()->GetScriptByName("OpenInGameMenu", ScriptManager::kStoryScripts)) {
                script->Start();
                script->Update(0);
            }
        }
    });
}

void GameDelegate::alertViewClickedButtonAtIndex(int alert, int buttonIndex) {
    // The test for 0 matters because promotionAlert_ is 0 until a promotion alert has been shown,
    // and an id of 0 would match it. Any button other than 1 leaves the state alone.
    if (alert != 0 && alert == promotionAlert_ && buttonIndex == 1) setMainLoopState(kStatePromotionLink);
}

void GameDelegate::showAlert(const std::string& title, const std::string& message, const std::string& cancelButton) {
    // The indicator comes into the window for an instant and is taken out again.
    activity_.inWindow = false;
    AlertRequest alert;
    alert.title = title;
    alert.message = message;
    alert.cancelButton = cancelButton;
    GetAlertPresenter()->Show(alert);
}

// ---------------------------------------------------------------------------------------
// Main-thread steps

void GameDelegate::playIntroMovie() {
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    audio->Initialize();
    // Only state 0 is treated as the user's music playing; for other values neither the flag nor
    // the music is touched.
    if (audio->GetUserMusicState() == 0) {
        GetGameDelegateFlags().userMusicInterrupted.store(true);
        audio->PauseUserMusic();
    }
    kzf::PlatformWindow* window = mainWindow();
    MoviePlayer::setDisplayWindow(window);
    // The phone's screen bounds are portrait: its longer side is the height.
    const char* file = "kzogo.m4v";
    if (window && GetWindowSystem()) {
        kzf::SizeF bounds = GetWindowSystem()->GetScreenBounds(0);
        // A 640 by 960 screen reaches the limit and gets the second file, while 320 by 480 keeps
        // the first. Without a window or window system the first file stays as well.
        if (std::max(bounds.width, bounds.height) >= 960.0f) file = "kzogo_960x640.mov";
    }
    MoviePlayer::addMovieObject(file, 0);
    MoviePlayer::startMoviePlay();
}

void GameDelegate::startKZLive() {
    auto* app = dynamic_cast<Application*>(application());
    int language = app ? app->GetSocialServiceLanguage(1) : 0;
    if (isRunningOnIPad()) {
        // The && binds before the ?:, so application orientation 4 gives 3, and any other
        // orientation, or no application, gives 4.
        int orientation = application() && application()->GetOrientation() == 4 ? 3 : 4;
        kzliveViewControllerIPad::sharedSingleton()->startKZLIVE(language, mainView(), application(), orientation);
    } else {
        kzliveViewController::sharedSingleton()->startKZLIVE(language, mainView(), application());
        SystemUI::SetStatusBarOrientation(1);
    }
    // Moves SocialServiceStep from opening to waiting; while this is down, each step would start
    // the screens again.
    GetGameDelegateFlags().socialActive.store(true);
}

void GameDelegate::enterLink(int languageIndex, int kind) {
    if (LinkOutService* links = Senders::GetLinkOutService()) {
        links->enterLink(languageIndex, kind);
        return;
    }
    // The request is dropped, not kept for later: drawView leaves the link state whether or not a
    // service took it.
    PlatformLog("[GameDelegate] link-out %d: no link-out service\n", kind);
}

void GameDelegate::sendPOST(const std::string& url, const std::string& content) {
    TrackingSenderFactory* factory = Senders::GetTrackingSenderFactory();
    if (!factory) {
        // The exchange returns the earlier value, so just the first caller logs, even if several
        // threads arrive together.
        if (!g_noTrackingSenderLogged.exchange(true)) PlatformLog("[GameDelegate] no tracking sender: nothing posted\n");
        return;
    }
    // The sender keeps itself alive while its request runs when it needs to.
    std::shared_ptr<TrackingSender> sender = factory->CreateTrackingSender();
    if (sender) sender->getContentLink(nullptr, url, content);
}

void GameDelegate::createQRB() {
    GetGameDelegateFlags().promotionShown.store(true);
    SystemUI::SetStatusBarOrientation(1);
}

void GameDelegate::startQRB() {
    GetGameDelegateFlags().promotionShown.store(true);
}

// ---------------------------------------------------------------------------------------
// Process-wide values

std::string HexToken(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Null bytes give an empty text whatever the size says.
    if (!bytes) return text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high half comes first: byte 0xA5 gives "a" from 0xA5 >> 4 = 10, then "5" from 0xA5 &
        // 15 = 5.
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

std::string GetDeviceTokenText() {
    std::lock_guard<std::mutex> guard(g_textsMutex);
    return g_deviceToken;
}

std::string GetAdvertisingIdentifierText() {
    std::lock_guard<std::mutex> guard(g_textsMutex);
    return g_advertisingId;
}

std::string GetIdentifierForVendorText() {
    std::lock_guard<std::mutex> guard(g_textsMutex);
    return g_vendorId;
}

int64_t GetBackgroundTimeMs() {
    return g_backgroundTime.load(std::memory_order_acquire);
}

int GetLinkLanguageIndex() {
    return g_linkLanguage.load(std::memory_order_acquire);
}

void SetLinkLanguageIndex(int index) {
    g_linkLanguage.store(index, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// Plain functions

void RequestSocialService() {
    // Raised even when there is no delegate to take the state; CloseSocialService lowers it.
    GetGameDelegateFlags().socialRequest.store(true);
    Request(GameDelegate::kStateSocialService);
}

void RequestTwitterLink() {
    Request(GameDelegate::kStateTwitterLink);
}

void RequestFacebookLink() {
    Request(GameDelegate::kStateFacebookLink);
}

void RequestReviewLink() {
    Request(GameDelegate::kStateReviewLink);
}

void RequestAppStoreLink() {
    Request(GameDelegate::kStateStoreLink);
}

void RequestSupportLink() {
    Request(GameDelegate::kStateSupportLink);
}

void RequestPrivacyLink() {
    Request(GameDelegate::kStatePrivacyLink);
}

void SendGameInfo(int resume) {
    GameDelegate* delegate = GameDelegate::GetInstance();
    GameInfoSender* sender = Senders::GetGameInfoSender();
    if (!sender) {
        PlatformLog("[GameDelegate] no game-info sender: nothing sent\n");
        return;
    }
    char version[kGameVersionSize];
    GetGameVersion(version, sizeof version);
    // Works without a delegate too, sending language index 0; ProductCode is static and needs no
    // instance.
    sender->QRBSendGameInfo(delegate ? delegate->currentLanguageIndex() : 0, version, GameDelegate::ProductCode(), resume);
}

bool IsSocialServiceShowing() {
    return SocialControllerForDeviceClass()->isInKZLive();
}

void CloseSocialService() {
    GameDelegateFlags& flags = GetGameDelegateFlags();
    flags.socialRequest.store(false);
    SocialControllerForDeviceClass()->quitKZLIVE(0);
    // While this is up, SocialServiceStep takes the service as already open, so it has to fall
    // before a later request can open the screens again.
    flags.socialActive.store(false);
    SoundManager::GetInstance()->resumeAll();
    // The menu music is started only when the main state is on top; elsewhere resuming the paused
    // sounds is enough.
    if (StateMachine::GetInstance()->IsTopStateOfKind(GSMainRtti())) StartMenuMusic();
}

void NotifySocialTrophy(int trophy) {
    SocialControllerForDeviceClass()->NotifyTrophy(trophy);
}

bool IsStatusBarLandscapeRight() {
    // Orientation 3 is the one SetStatusBarLandscape(1) sets.
    return SystemUI::GetStatusBarOrientation() == 3;
}

bool AreRemoteNotificationsEnabled() {
    int types = GetPushSource()->EnabledRemoteNotificationTypes();
    // A mask without the alert bit counts as disabled, whatever other types it holds, unless it is
    // exactly 7.
    return (types & kNotificationAlert) != 0 || types == 7;
}

void SetStatusBarLandscape(int side) {
    SystemUI::SetStatusBarOrientation(side == 1 ? 3 : 4);
}

void HideStatusBar() {
    SystemUI::SetStatusBarHidden(true);
}

void GetPreferredLanguage(char* out, size_t size) {
    if (!out || size == 0) return;
    std::string language = SystemUI::GetPreferredLanguage();
    // One byte is kept for the terminator: with size 3, "en-US" is cut to "en". The check above
    // rules out size 0, for which size - 1 would wrap to a huge value.
    size_t n = std::min(language.size(), size - 1);
    std::memcpy(out, language.data(), n);
    out[n] = '\0';
}

void DisableGameViewGyroscope() {
    // Does nothing while no game view exists.
    if (GameView* view = GameView::GetInstance()) view->disableGyroscope();
}

void NSLogString(const char* text) {
    // The text is an argument to a fixed format, so percent signs in it print as they are; null
    // prints an empty line.
    PlatformLog("%s\n", text ? text : "");
}

int64_t GetTimeSince1970Ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds are widened before the multiplication so that it cannot overflow a 32-bit time_t.
    // The remainder is cut, not rounded: 2 s and 1,999,999 ns give 2001. This is wall-clock time,
    // so it can jump when the device's clock is set.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool IsPromotionFinished() {
    return false;
}

void ResetPromotionRequest() {
    GetGameDelegateFlags().promotionShown.store(false);
}

int PassThrough(int value) {
    return value;
}
