#pragma once
// The game's application delegate. Besides the framework's lifecycle handling it plays the
// intro movie, registers for remote notifications and handles the promoted-game pushes,
// starts link-outs and the social service's screens, and sends the tracking and game-info
// data as the application changes state. All of it is stepped by one main-thread state
// machine, the main-loop state, in drawView; other code asks for a link-out or the social
// service through the plain functions below, from any thread.
#include "Platform/Alerts.h"
#include "kzf/app/AppDelegate.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GameView;
class PushPayload;

// The delegate's process-wide flags. Any thread.
struct GameDelegateFlags {
    // Raised by promoted-game pushes, consumed by the normal frame.
    std::atomic<bool> promotedGamePending{false};
    // A push alert of a promoted game was raised while inactive; never cleared. It keeps the
    // normal frame from opening the promotion by itself.
    std::atomic<bool> pushAlert{false};
    // The application was launched from a notification (read by the main menu).
    std::atomic<bool> launchedFromNotification{false};
    // A notification arrived (read by the application's resume handling).
    std::atomic<bool> notificationReceived{false};
    // The device has a notification token: the user info is to be sent.
    std::atomic<bool> userInfoRequest{false};
    std::atomic<bool> socialRequest{false};
    std::atomic<bool> socialActive{false};
    // The in-game promotion screen was asked for (cleared by ResetPromotionRequest).
    std::atomic<bool> promotionShown{false};
    // The intro found the user's own music playing and paused it.
    std::atomic<bool> userMusicInterrupted{false};
    // The online service's minimum version is above this one (the main menu offers the
    // update once and clears it).
    std::atomic<bool> newVersionAvailable{false};
};
GameDelegateFlags& GetGameDelegateFlags();

class GameDelegate : public kzf::AppDelegate, public AlertDelegate {
public:
    enum MainLoopState : int {
        kStateStart = 1,
        kStateRunning = 2,
        kStateTwitterLink = 3,
        kStateFacebookLink = 4,
        kStateReviewLink = 5,
        kStatePromotionLink = 6,
        kStateRunningToo = 7,
        kStateSocialService = 8,
        kStateStoreLink = 9,
        kStateSupportLink = 10,
        kStatePrivacyLink = 11,
    };

    // The activity indicator shown while a link-out request runs (white, large).
    struct ActivityIndicator {
        bool inWindow = false;
        bool visible = false;
        bool animating = false;
        float alpha = 0.0f;
    };

    // Deployment values: the product codes for phones and tablets and the title of push
    // alerts.
    static constexpr const char* kPhoneProductCode = "VARKON3";
    static constexpr const char* kTabletProductCode = "VARKON3HD";
    static constexpr const char* kGameTitle = "Varkon 3";
    // The identifiers' text when the device has none.
    static constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";

    // Main-loop state 1, not in a link, rendering; records the instance for the plain
    // functions.
    GameDelegate();
    ~GameDelegate() override;

    // The instance the plain functions act on, or null.
    static GameDelegate* GetInstance();

    // A GameView for the main screen (recorded), the framework's view elsewhere.
    kzf::GenericGLView* NewGLView(bool mainScreen) override;
    GameView* gameView() const { return gameView_; }

    // The main-loop step, once per frame on the main thread.
    void drawView() override;
    bool isRunningOnIPad() const;

    // --- lifecycle ------------------------------------------------------------------------
    // The superclass's launch with the launch options given by setLaunchNotification.
    bool didFinishLaunchingWithOptions() override;
    // The launch, with the remote notification the application was launched from (or null).
    bool didFinishLaunchingWithOptions(const PushPayload* remoteNotification);
    // Registers for remote notifications of the types badge, sound and alert.
    void applicationDidFinishLaunching();
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillResignActive() override;
    void applicationDidBecomeActive() override;
    // The remote notification in the launch options of the next didFinishLaunchingWithOptions.
    void setLaunchNotification(const PushPayload& payload);

    // --- remote notifications and alerts --------------------------------------------------
    void didRegisterForRemoteNotificationsWithDeviceToken(const uint8_t* bytes, size_t size);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    void didReceiveRemoteNotification(const PushPayload& payload);
    void alertViewClickedButtonAtIndex(int alert, int buttonIndex) override;
    // Title, message and cancel button (the social service's screens use it).
    void showAlert(const std::string& title, const std::string& message, const std::string& cancelButton);

    // --- main-thread steps ----------------------------------------------------------------
    void playIntroMovie();
    // Opens the social service's screens over the main view.
    void startKZLive();
    bool hasEnteredLink() const { return b_isInLink.load(std::memory_order_acquire); }
    void enterLink(int languageIndex, int kind);
    void sendPOST(const std::string& url, const std::string& content);
    // Entry points of the in-game promotion screen.
    void createQRB();
    void startQRB();

    // --- state ----------------------------------------------------------------------------
    int mainLoopState() const { return m_mainLoopState.load(std::memory_order_acquire); }
    // Any thread: the main thread takes the new state at its next frame.
    void setMainLoopState(int state) { m_mainLoopState.store(state, std::memory_order_release); }
    // Set by the link-outs once a page outside the game is open.
    void setInLink(bool inLink) { b_isInLink.store(inLink, std::memory_order_release); }
    bool isRenderEnabled() const { return b_enableRender.load(std::memory_order_acquire); }
    // Main thread.
    const std::string& promotedGameCode() const { return promotedGameCode_; }
    const std::string& promotionCategory() const { return promotionCategory_; }
    ActivityIndicator& activity() { return activity_; }
    bool isWindowInteractionEnabled() const { return windowInteraction_; }
    void setWindowInteractionEnabled(bool enabled) { windowInteraction_ = enabled; }
    // The body of the link-out request.
    std::vector<uint8_t>& receivedData() { return receivedData_; }
    // The text manager's current language index (0 without one).
    int currentLanguageIndex() const;
    // The product code for the device class.
    static const char* ProductCode();

private:
    void SocialServiceStep();
    // Leaves a one-shot state for state 2, unless another request replaced it meanwhile.
    void FinishStep(int state);

    std::atomic<bool> b_isInLink{false};
    std::atomic<bool> b_enableRender{true};
    std::string promotedGameCode_;
    std::string promotionCategory_;
    ActivityIndicator activity_;
    std::vector<uint8_t> receivedData_;
    std::atomic<int> m_mainLoopState{kStateStart};
    bool windowInteraction_ = true;
    int promotionAlert_ = 0;
    std::unique_ptr<PushPayload> launchNotification_;
    GameView* gameView_ = nullptr;
};

// --- process-wide values --------------------------------------------------------------------
// The device token of remote notifications as lower-case hexadecimal ("" before one came).
std::string GetDeviceTokenText();
// Two lower-case hexadecimal digits per byte.
std::string HexToken(const uint8_t* bytes, size_t size);
std::string GetAdvertisingIdentifierText();
std::string GetIdentifierForVendorText();
// Milliseconds since 1970 when the application last entered the background (0 before).
int64_t GetBackgroundTimeMs();
// The language index the last link-out used.
int GetLinkLanguageIndex();
void SetLinkLanguageIndex(int index);

// --- plain functions for other code (any thread unless noted) ------------------------------
void RequestSocialService();
void RequestTwitterLink();
void RequestFacebookLink();
void RequestReviewLink();
void RequestAppStoreLink();
void RequestSupportLink();
void RequestPrivacyLink();
// Sends the game info as returning to the foreground does, with the resume flag given.
void SendGameInfo(int resume);
bool IsSocialServiceShowing();
// The closing sequence of the social service's screens.
void CloseSocialService();
void NotifySocialTrophy(int trophy);
bool IsStatusBarLandscapeRight();
bool AreRemoteNotificationsEnabled();
// Status bar orientation 3 for side 1, else 4.
void SetStatusBarLandscape(int side);
void HideStatusBar();
// The first preferred language of the locale, cut to the buffer.
void GetPreferredLanguage(char* out, size_t size);
void DisableGameViewGyroscope();
void NSLogString(const char* text);
int64_t GetTimeSince1970Ms();
// Always false: the in-game promotion never holds the game here.
bool IsPromotionFinished();
void ResetPromotionRequest();
int PassThrough(int value);
