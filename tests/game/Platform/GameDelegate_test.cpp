/*
 * Steps the game delegate by hand and checks, through recording doubles, which links, alerts,
 * movies, posts and state changes come out. Each drawView call is one step of the main-loop state,
 * so a request usually takes two: one sets or takes the state, the next shows that it is not
 * repeated. The last two tests instead use one drawView to get frames going and then watch the
 * update thread run on by itself. Flags, singletons and system UI values live as long as the
 * process, so the fixture resets them before and after every test.
 */
#include "GameTestKit.h"
#include "PlatformDoubles.h"

#include "Core/Application.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Persistence/TrackingLog.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/SystemCommands.h"
#include "Game/Social/KZLiveControllers.h"
#include "sonra/SonraEngine.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/AppNotifications.h"
#include "Platform/MoviePlayer.h"
#include "Platform/SystemUI.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/States/GSMain.h"
#include "kzf/thread/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using gametest::GameRig;
using gametest::KindState;
using platformtest::LogCapture;

namespace {

// The payload shared by the promotion tests. The delegate takes the message from alert.body, the
// second button from action-loc-key, the cancel button from button_ignore, and the promoted code
// from the key that has the same name as the type.
PushPayload PromotionPush() {
    PushPayload alert;
    alert.Set("body", "Try our new game").Set("action-loc-key", "Show");
    PushPayload aps;
    aps.Set("alert", alert);
    PushPayload push;
    push.Set("aps", aps).Set("type", "qrbcode").Set("qrbcode", "GAME42").Set("button_ignore", "Later");
    return push;
}

// Puts the shared state back to a common start. NativeMenuMgr's worldLoaded and ScriptManager's
// streamingWaitShown are not written here, so a test that changes them has to leave them off
// itself.
void ResetWorld() {
    GameDelegateFlags& f = GetGameDelegateFlags();
    // Walks over addresses because atomics cannot be copied into the list. A flag added to the
    // struct has to be added here too, or its value carries over into the next test.
    for (std::atomic<bool>* flag : {&f.promotedGamePending, &f.pushAlert, &f.launchedFromNotification,
                                    &f.notificationReceived, &f.userInfoRequest, &f.socialRequest, &f.socialActive,
                                    &f.promotionShown, &f.userMusicInterrupted})
        flag->store(false);
    StateMachine::GetInstance()->Clear();
    ScriptManager::GetInstance()->Clear();
    kzliveViewController::sharedSingleton()->reset();
    kzliveViewControllerIPad::sharedSingleton()->reset();
    TrackingLog::GetInstance()->OnServerReply("");
    SoundManager::GetInstance()->resumeAll();
    SoundManager::GetInstance()->StopMenuMusic();
    SystemUI::ResetUserInterfaceIdiom();
    SystemUI::SetStatusBarOrientation(1);
    SystemUI::SetStatusBarHidden(false);
}

class GameDelegateTest : public testing::Test {
protected:
    GameDelegateTest() {
        ResetWorld();
        // No frame driver: the test steps the main loop itself.
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    }
    // The body runs before the members are destroyed, so the reset happens while the doubles and
    // the rig still exist.
    ~GameDelegateTest() override { ResetWorld(); }

    // The game's own application in place of the recording one, started up to its text
    // manager (made by its first frame on the update thread).
    Application* ActivateGame() {
        // Must be set before Activate, which takes the application it starts from this factory.
        kzftest::NextApp() = [] { return static_cast<kzf::App*>(Application::Create(0, nullptr)); };
        rig.Activate();
        rig.delegate.stopAnimation();
        // Null when the delegate holds some other kind of application. The helper then returns
        // null, and the callers assert on that.
        auto* app = dynamic_cast<Application*>(rig.delegate.application());
        if (!app) return nullptr;
        // Setting the state by hand passes over the start state, whose step would queue the intro
        // movie.
        rig.delegate.setMainLoopState(GameDelegate::kStateRunning);
        rig.delegate.drawView();
        // The manager is made on the update thread, so it may not exist yet when drawView returns.
        // After ten seconds without it the helper gives up and returns null.
        if (!kztest::waitFor([&] { return app->GetTextManager() != nullptr; }, std::chrono::seconds(10))) return nullptr;
        return app;
    }
    // Runs with the recording application, which has no text manager. Anything that waits for one,
    // such as a pending promotion, stays pending, and the language is reported as 0.
    void ActivateRunning() {
        rig.Activate();
        rig.delegate.setMainLoopState(GameDelegate::kStateRunning);
    }
    // Gives -1 when there is no view, so a missing view cannot be taken for one that has drawn
    // nothing yet.
    int32_t ViewDraws() { return rig.delegate.gameView() ? rig.delegate.gameView()->drawCalls() : -1; }

    platformtest::ScriptedAlerts alerts;
    platformtest::RecordingLinks links;
    platformtest::RecordingGameInfo gameInfo;
    platformtest::RecordingTracking tracking;
    platformtest::ScriptedMovies movies;
    // Declared last and therefore destroyed first, so the delegate is gone before the doubles it
    // reports to.
    GameRig rig;
};

// --- the main loop ----------------------------------------------------------------------------

TEST_F(GameDelegateTest, TheFirstStepQueuesTheIntroForTheScreenThenRuns) {
    struct Case {
        kzf::SizeF bounds;
        const char* movie;
    };
    // Width alone does not choose the movie: 768 x 1024 gets the large one although it is narrower
    // than 959 x 640, which gets the small one. The last case sits one unit below the 960 x 640
    // that is enough for the large movie.
    const Case cases[] = {
        {{480.0f, 320.0f}, "kzogo.m4v"},
        {{960.0f, 640.0f}, "kzogo_960x640.mov"},
        {{768.0f, 1024.0f}, "kzogo_960x640.mov"},
        {{959.0f, 640.0f}, "kzogo.m4v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        // A new rig for each size, because the bounds have to be set before Activate and the
        // delegate must be in its start state again.
        GameRig local;
        local.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
        local.ws.main.bounds = c.bounds;
        local.Activate();
        movies.created.clear();
        // Kept short because the queued intro is played out inside the single RunOnce below; the
        // shared player is expected to be gone when that call returns.
        movies.scripts[c.movie].playSeconds = 0.02;
        EXPECT_EQ(local.delegate.mainLoopState(), GameDelegate::kStateStart);
        local.delegate.drawView();
        // Queued, not run: the step returns to the normal frame at once.
        EXPECT_EQ(local.delegate.mainLoopState(), GameDelegate::kStateRunning);
        EXPECT_TRUE(movies.created.empty());
        local.delegate.GetRunLoop().RunOnce(0);
        EXPECT_EQ(movies.created, std::vector<std::string>{c.movie});
        EXPECT_TRUE(sonra::SonraEngine::GetInstance()->IsInitialized());
        // This platform has no user music to pause.
        EXPECT_FALSE(GetGameDelegateFlags().userMusicInterrupted.load());
        EXPECT_EQ(MoviePlayer::GetSharedInstance(), nullptr);
    }
}

TEST_F(GameDelegateTest, WithTheLinuxBackEndTheIntroStepReturnsWithinASecond) {
    // Takes the fixture's scripted movies out, so the platform's own back end answers. It finds no
    // file and makes no player, and the log line checked below proves that this path really ran.
    SetMovieBackend(nullptr);
    LogCapture log;
    rig.Activate();
    rig.delegate.drawView();
    // The clock starts after drawView, since that call only queues the intro and the time to
    // measure is spent in RunOnce.
    auto start = std::chrono::steady_clock::now();
    rig.delegate.GetRunLoop().RunOnce(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The test's data folder has no intro.
    EXPECT_TRUE(log.contains("[Debug]initWithFile m_pMoviePlayer == nil \n"));
    SetMovieBackend(&movies);
}

TEST_F(GameDelegateTest, LinkStatesOpenOneLinkOutInTheCurrentLanguageThenRun) {
    Application* app = ActivateGame();
    ASSERT_NE(app, nullptr);
    // An index other than 0 shows that the link-out asks the text manager for the language and
    // does not fall back to the default.
    app->GetTextManager()->SetLanguageIndex(7);
    // Pairs of main-loop state and kind of link-out. States 3 to 6 give kinds 0 to 3, and after a
    // gap 9 to 11 give kinds 4 to 6; state 8 belongs to the social service, which opens no
    // link-out.
    const std::pair<int, int> cases[] = {{3, 0}, {4, 1}, {5, 2}, {6, 3}, {9, 4}, {10, 5}, {11, 6}};
    for (auto [state, kind] : cases) {
        SCOPED_TRACE(state);
        size_t before = links.calls().size();
        rig.delegate.setMainLoopState(state);
        rig.delegate.drawView();
        EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStateRunning);
        // A second step with no new request: the count below must still have grown by one only.
        rig.delegate.drawView();
        std::vector<platformtest::RecordingLinks::Call> calls = links.calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().kind, kind);
        EXPECT_EQ(calls.back().language, 7);
    }
}

TEST_F(GameDelegateTest, RequestFunctionsSetTheirStates) {
    ActivateRunning();
    // No frame runs between the requests, so each one simply replaces the state left by the one
    // before.
    const std::pair<void (*)(), int> cases[] = {
        {&RequestTwitterLink, 3},  {&RequestFacebookLink, 4}, {&RequestReviewLink, 5},  {&RequestSocialService, 8},
        {&RequestAppStoreLink, 9}, {&RequestSupportLink, 10}, {&RequestPrivacyLink, 11},
    };
    for (auto [request, state] : cases) {
        request();
        EXPECT_EQ(rig.delegate.mainLoopState(), state);
    }
    EXPECT_TRUE(GetGameDelegateFlags().socialRequest.load());
}

// --- the social service -------------------------------------------------------------------------

TEST_F(GameDelegateTest, TheSocialServiceOpensWaitsWhileShowingAndClosesBackToTheGame) {
    struct Case {
        bool mainMenuOnTop;
        bool musicAfter;
    };
    // The world counts as loaded in both cases, so the state on top alone decides the music: it
    // returns over the main menu and stays silent over the city.
    for (Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.mainMenuOnTop);
        // The controllers are shared by both cases and count their starts and quits, so they must
        // begin at zero again for the checks against 1 to hold.
        ResetWorld();
        GameRig local;
        local.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
        local.Activate();
        local.delegate.setMainLoopState(GameDelegate::kStateRunning);
        StateMachine::GetInstance()->SwitchState(new KindState(c.mainMenuOnTop ? GSMainRtti() : GS3DStuffRtti()));
        // The menu music comes back over a loaded city.
        NativeMenuMgr::GetInstance()->worldLoaded = true;
        kzliveViewController* phone = kzliveViewController::sharedSingleton();
        phone->setHoldOpen(true);
        // Taken before the request, so the check further down covers the step that opens the
        // service as well as the three that wait.
        int32_t draws = local.delegate.gameView()->drawCalls();

        RequestSocialService();
        local.delegate.drawView();
        EXPECT_EQ(local.delegate.mainLoopState(), GameDelegate::kStateSocialService);
        EXPECT_TRUE(SoundManager::GetInstance()->IsAllPaused());
        EXPECT_TRUE(GetGameDelegateFlags().socialActive.load());
        EXPECT_FALSE(local.delegate.useEventPump());
        EXPECT_EQ(phone->record().starts, 1);
        EXPECT_EQ(phone->record().language, 0);
        EXPECT_EQ(phone->record().view, local.delegate.mainView());
        EXPECT_EQ(kzliveViewControllerIPad::sharedSingleton()->record().starts, 0);
        EXPECT_EQ(SystemUI::GetStatusBarOrientation(), 1);

        // Nothing while the screens show, not even a frame.
        for (int i = 0; i < 3; ++i) local.delegate.drawView();
        EXPECT_EQ(phone->record().starts, 1);
        EXPECT_EQ(phone->record().quits, 0);
        EXPECT_EQ(local.delegate.gameView()->drawCalls(), draws);

        phone->closeScreens();
        // One step notices the closed screens and undoes everything: it quits the controller,
        // clears both flags, resumes the sound, turns the event pump back on and returns to the
        // running state.
        local.delegate.drawView();
        EXPECT_EQ(phone->record().quits, 1);
        EXPECT_EQ(phone->record().lastQuitFlag, 0);
        EXPECT_FALSE(GetGameDelegateFlags().socialActive.load());
        EXPECT_FALSE(GetGameDelegateFlags().socialRequest.load());
        EXPECT_FALSE(SoundManager::GetInstance()->IsAllPaused());
        EXPECT_EQ(SoundManager::GetInstance()->IsMenuMusicPlaying(), c.musicAfter);
        EXPECT_TRUE(local.delegate.useEventPump());
        EXPECT_EQ(local.delegate.mainLoopState(), GameDelegate::kStateRunning);
    }
    // ResetWorld does not touch this value, so it is put back here; left on, it would reach the
    // later tests.
    NativeMenuMgr::GetInstance()->worldLoaded = false;
}

TEST_F(GameDelegateTest, OnATabletTheSocialScreensTakeTheInterfaceOrientation) {
    SystemUI::SetUserInterfaceIdiom(SystemUI::kIdiomTablet);
    Application* app = ActivateGame();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(rig.delegate.isRunningOnIPad());
    // The social service numbers Spanish and Italian the other way round.
    app->GetTextManager()->SetLanguageIndex(3);
    // Pairs of the orientation given to the application and the interface number the controller
    // must receive.
    const std::pair<int32_t, int> cases[] = {{kzf::kLandscapeHomeRight, 3}, {kzf::kLandscapeHomeLeft, 4}};
    for (auto [orientation, interface] : cases) {
        ASSERT_EQ(app->SetOrientation(orientation), 1);
        // Clears the record of the round before, so that one start is expected in each round.
        kzliveViewControllerIPad::sharedSingleton()->reset();
        GetGameDelegateFlags().socialActive.store(false);
        RequestSocialService();
        rig.delegate.drawView();
        KZLiveControllerBase::Record r = kzliveViewControllerIPad::sharedSingleton()->record();
        EXPECT_EQ(r.starts, 1);
        EXPECT_EQ(r.orientation, interface) << orientation;
        // The game's index 3 arrives as 4 because of the swap.
        EXPECT_EQ(r.language, 4);
        EXPECT_EQ(r.app, app);
        EXPECT_EQ(kzliveViewController::sharedSingleton()->record().starts, 0);
        // Nothing keeps the stand-in screens open: the next frame closes them.
        rig.delegate.drawView();
        EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStateRunning);
    }
    // Without an answer to the idiom question the device counts as a phone.
    SystemUI::SetUserInterfaceIdiom(std::nullopt);
    EXPECT_FALSE(rig.delegate.isRunningOnIPad());
}

// --- the normal frame -----------------------------------------------------------------------------

TEST_F(GameDelegateTest, PendingTrackingIsPostedEvenInALinkWhereNoFrameIsDrawn) {
    ActivateRunning();
    // One ordinary frame first, so that the unchanged draw count later means drawing was held back
    // and not that it had never begun.
    rig.delegate.drawView();
    int32_t draws = ViewDraws();
    EXPECT_GT(draws, 0);

    rig.delegate.setInLink(true);
    TrackingLog::GetInstance()->QueueText("events=1&b=2");
    rig.delegate.drawView();
    // The second step has nothing left to post; the single entry below shows that queued text is
    // sent once, not on every frame.
    rig.delegate.drawView();
    ASSERT_EQ(tracking.posts.size(), 1u);
    EXPECT_EQ(tracking.posts[0].url, TrackingLog::GetInstance()->GetServerUrl());
    EXPECT_EQ(tracking.posts[0].content, "events=1&b=2");
    EXPECT_EQ(ViewDraws(), draws);

    // Becoming active again leaves the link; the movie player hears of it after the delegate.
    std::vector<AppNotification> heard;
    // The check inside the callback fixes the order: by the time an observer hears of the
    // activation, the delegate must already have left the link.
    int observer = AppNotifications::AddObserver([&](AppNotification n) {
        heard.push_back(n);
        if (n == AppNotification::kDidBecomeActive) {
            EXPECT_FALSE(rig.delegate.hasEnteredLink());
        }
    });
    rig.delegate.applicationWillResignActive();
    rig.delegate.applicationDidBecomeActive();
    // The observer holds references to locals of this test, so it has to go before they do.
    AppNotifications::RemoveObserver(observer);
    EXPECT_EQ(heard, (std::vector<AppNotification>{AppNotification::kWillResignActive, AppNotification::kDidBecomeActive}));
    EXPECT_FALSE(rig.delegate.hasEnteredLink());
    rig.delegate.drawView();
    EXPECT_EQ(ViewDraws(), draws + 1);
}

TEST_F(GameDelegateTest, BackgroundSavesTrackingStoresTheTimeAndStopsDrawingUntilTheForeground) {
    ActivateRunning();
    rig.delegate.drawView();
    int32_t draws = ViewDraws();
    // The log is shared by the whole process and its count goes on from earlier tests, so only the
    // difference is compared.
    int32_t logSaves = TrackingLog::GetInstance()->SaveCount();

    int64_t before = GetTimeSince1970Ms();
    rig.delegate.applicationDidEnterBackground();
    int64_t after = GetTimeSince1970Ms();
    // Read after the first entry into the background, which is when the object exists at the
    // latest. An earlier test may have made it already, so the total is compared with this value
    // and not with a fixed number.
    const int32_t made = TrackParamsFile::Constructed();
    EXPECT_GE(GetBackgroundTimeMs(), before);
    EXPECT_LE(GetBackgroundTimeMs(), after);
    EXPECT_FALSE(rig.delegate.isRenderEnabled());
    EXPECT_FALSE(rig.delegate.isForeground());
    rig.delegate.drawView();
    EXPECT_EQ(ViewDraws(), draws);
    // Entering the background again without a foreground in between still saves the log, which
    // makes two saves in all.
    rig.delegate.applicationDidEnterBackground();
    EXPECT_EQ(TrackingLog::GetInstance()->SaveCount(), logSaves + 2);
    // The delegate's parameters file object is made once in the process.
    EXPECT_EQ(TrackParamsFile::Constructed(), made);
    EXPECT_GE(TrackParamsFile::Constructed(), 1);

    rig.delegate.applicationWillEnterForeground();
    EXPECT_TRUE(rig.delegate.isRenderEnabled());
    ASSERT_EQ(gameInfo.calls.size(), 1u);
    EXPECT_EQ(gameInfo.calls[0].resume, 1);
    // The version text is written out here, so this line has to change whenever the game's version
    // does.
    EXPECT_EQ(gameInfo.calls[0].version, "1.4.1c");
    EXPECT_EQ(gameInfo.calls[0].productCode, GameDelegate::ProductCode());
    EXPECT_EQ(gameInfo.calls[0].language, 0);
    rig.delegate.drawView();
    EXPECT_EQ(ViewDraws(), draws + 1);

    SendGameInfo(0);
    ASSERT_EQ(gameInfo.calls.size(), 2u);
    EXPECT_EQ(gameInfo.calls[1].resume, 0);
}

TEST_F(GameDelegateTest, APendingPromotionOpensOnceWhenTheTextManagerExistsAndNoPushAlertWasShown) {
    // Without the game's text manager nothing happens.
    ActivateRunning();
    // The recording application has no text manager. The frame must leave the flag set and not use
    // it up, because the second rig below depends on it.
    GetGameDelegateFlags().promotedGamePending.store(true);
    rig.delegate.drawView();
    EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStateRunning);
    EXPECT_TRUE(GetGameDelegateFlags().promotedGamePending.load());

    // A second delegate with the game's own application. The flags belong to the process, so the
    // promotion it opens is the one the first delegate left pending.
    GameRig game;
    game.fill = rig.fill;
    kzftest::NextApp() = [] { return static_cast<kzf::App*>(Application::Create(0, nullptr)); };
    game.Activate();
    game.delegate.stopAnimation();
    auto* app = dynamic_cast<Application*>(game.delegate.application());
    ASSERT_NE(app, nullptr);
    game.delegate.setMainLoopState(GameDelegate::kStateRunning);
    // A push alert keeps the frame from opening it by itself.
    GetGameDelegateFlags().pushAlert.store(true);
    game.delegate.drawView();
    ASSERT_TRUE(kztest::waitFor([&] { return app->GetTextManager() != nullptr; }, std::chrono::seconds(10)));
    // The text manager exists by now, so the push alert flag is the only thing still holding the
    // promotion back in this frame.
    game.delegate.drawView();
    EXPECT_EQ(game.delegate.mainLoopState(), GameDelegate::kStateRunning);

    GetGameDelegateFlags().pushAlert.store(false);
    game.delegate.drawView();
    EXPECT_EQ(game.delegate.mainLoopState(), GameDelegate::kStatePromotionLink);
    EXPECT_FALSE(GetGameDelegateFlags().promotedGamePending.load());
    // The frame before only changed the state. This one opens the link-out, and the next shows
    // that it is not opened again, hence one call in total.
    game.delegate.drawView();
    game.delegate.drawView();
    ASSERT_EQ(links.calls().size(), 1u);
    EXPECT_EQ(links.calls()[0].kind, 3);
}

// --- pushes ----------------------------------------------------------------------------------------

TEST_F(GameDelegateTest, APromotionPushWhileRunningOpensThePromotionAfterButtonOne) {
    ActivateRunning();
    // Adds to each recorded link-out the code and category the delegate holds at that moment.
    links.fill = [this](platformtest::RecordingLinks::Call& call) {
        call.code = rig.delegate.promotedGameCode();
        call.category = rig.delegate.promotionCategory();
    };
    LogCapture log;
    rig.delegate.didReceiveRemoteNotification(PromotionPush());
    EXPECT_TRUE(log.contains("Notification Received! Dict: "));
    EXPECT_TRUE(GetGameDelegateFlags().notificationReceived.load());
    // Active: the alert decides, not the frame.
    EXPECT_FALSE(GetGameDelegateFlags().promotedGamePending.load());
    ASSERT_EQ(alerts.shown.size(), 1u);
    const AlertRequest& shown = alerts.shown[0].request;
    EXPECT_EQ(shown.title, GameDelegate::kGameTitle);
    EXPECT_EQ(shown.message, "Try our new game");
    EXPECT_EQ(shown.cancelButton, "Later");
    EXPECT_EQ(shown.otherButton, "Show");

    // Button 0 is the cancel button, here "Later", and must open nothing even after a further
    // frame.
    alerts.Press(0, 0);
    rig.delegate.drawView();
    EXPECT_TRUE(links.calls().empty());
    // Button 1 only sets the state; the link-out itself opens in the next drawView.
    alerts.Press(0, 1);
    EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStatePromotionLink);
    rig.delegate.drawView();
    ASSERT_EQ(links.calls().size(), 1u);
    EXPECT_EQ(links.calls()[0].kind, 3);
    EXPECT_EQ(links.calls()[0].code, "GAME42");
    EXPECT_EQ(links.calls()[0].category, "PUSH");
}

TEST_F(GameDelegateTest, APromotionPushThatLaunchedTheGameOpensThePromotionOnceReady) {
    links.fill = [this](platformtest::RecordingLinks::Call& call) {
        call.code = rig.delegate.promotedGameCode();
        call.category = rig.delegate.promotionCategory();
    };
    // Has to come before the activation, which is when the delegate looks at what launched the
    // game.
    rig.delegate.setLaunchNotification(PromotionPush());
    ASSERT_NE(ActivateGame(), nullptr);
    EXPECT_TRUE(GetGameDelegateFlags().launchedFromNotification.load());
    // A launch by push is told apart from a push in the running game, whose category is "PUSH"
    // without the ending.
    EXPECT_EQ(rig.delegate.promotionCategory(), "PUSH_R");
    // The next frame finds the text manager and asks for the promotion; the one after opens it.
    for (int i = 0; i < 3; ++i) rig.delegate.drawView();
    ASSERT_EQ(links.calls().size(), 1u);
    EXPECT_EQ(links.calls()[0].kind, 3);
    EXPECT_EQ(links.calls()[0].code, "GAME42");
    EXPECT_EQ(links.calls()[0].category, "PUSH_R");
    // On this path the frame opens the promotion by itself and no alert asks first.
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(GameDelegateTest, APromotionPushWhileInactiveLeavesItToTheAlert) {
    ActivateRunning();
    rig.delegate.applicationWillResignActive();
    rig.delegate.didReceiveRemoteNotification(PromotionPush());
    // Unlike in the active game the promotion is marked as pending, but the alert flag is set
    // beside it, and that flag keeps a frame from opening the promotion without the player's
    // answer.
    EXPECT_TRUE(GetGameDelegateFlags().promotedGamePending.load());
    EXPECT_TRUE(GetGameDelegateFlags().pushAlert.load());
    ASSERT_EQ(alerts.shown.size(), 1u);
    rig.delegate.applicationDidBecomeActive();
    rig.delegate.drawView();
    EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStateRunning);
}

TEST_F(GameDelegateTest, OtherPushesShowAnOkAlertAndIncompletePayloadsGiveEmptyTexts) {
    ActivateRunning();
    PushPayload alert;
    alert.Set("body", "Double cash weekend");
    PushPayload aps;
    aps.Set("alert", alert);
    PushPayload news;
    news.Set("aps", aps).Set("button_ok", "Fine").Set("type", "news");
    rig.delegate.didReceiveRemoteNotification(news);

    // No keys at all; an "aps" that is a text; a "qrbcode" push without its code.
    PushPayload textAps;
    textAps.Set("aps", "plain");
    PushPayload bareCode;
    bareCode.Set("type", "qrbcode");
    rig.delegate.didReceiveRemoteNotification(PushPayload());
    rig.delegate.didReceiveRemoteNotification(textAps);
    rig.delegate.didReceiveRemoteNotification(bareCode);

    // Even the three incomplete pushes show an alert each, at positions 1 to 3 after the news at
    // 0.
    ASSERT_EQ(alerts.shown.size(), 4u);
    EXPECT_EQ(alerts.shown[0].request.message, "Double cash weekend");
    // An ordinary push labels its only button from button_ok. With no second button and no
    // delegate, pressing it leads nowhere.
    EXPECT_EQ(alerts.shown[0].request.cancelButton, "Fine");
    EXPECT_EQ(alerts.shown[0].request.otherButton, "");
    EXPECT_EQ(alerts.shown[0].request.delegate, nullptr);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(alerts.shown[i].request.message, "");
        EXPECT_EQ(alerts.shown[i].request.cancelButton, "");
        EXPECT_EQ(alerts.shown[i].request.title, GameDelegate::kGameTitle);
    }
    EXPECT_EQ(rig.delegate.promotedGameCode(), "");
    // Only the promotion's alert (the last qrbcode push) opens the promotion.
    alerts.shown[0].request.delegate = &rig.delegate;
    // This alert was given the delegate by hand just now, so the press really arrives there; the
    // delegate itself must see that the alert is not the promotion's and stay in the running
    // state.
    alerts.Press(0, 1);
    EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStateRunning);
    alerts.Press(3, 1);
    EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStatePromotionLink);
}

TEST_F(GameDelegateTest, APushDuringInteractiveGameplayOpensTheInGameMenuOnce) {
    ActivateRunning();
    // Two scripts share one name in different groups. Only the one among the story scripts may be
    // started, and the other has to be idle at the end.
    Script* menu = ScriptManager::GetInstance()->AddScript("OpenInGameMenu", ScriptManager::kStoryScripts);
    Script* other = ScriptManager::GetInstance()->AddScript("OpenInGameMenu", 1);
    struct Case {
        const RttiRecord* top;
        bool held;
        int starts;
    };
    // The menu opens only with the city on top and no streaming wait on screen. The main menu or
    // an empty stack is not gameplay, so a push starts nothing there. The last case also leaves
    // the wait flag off for later tests.
    const Case cases[] = {
        {&GS3DStuffRtti(), false, 1},
        {&GS3DStuffRtti(), true, 0},
        {&GSMainRtti(), false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // The menu script holds no command: started and run for a frame, it finishes.
        int before = menu->finishCount;
        StateMachine::GetInstance()->Clear();
        if (c.top) StateMachine::GetInstance()->SwitchState(new KindState(*c.top));
        ScriptManager::GetInstance()->streamingWaitShown = c.held;
        rig.delegate.didReceiveRemoteNotification(PromotionPush());
        PushPayload plain;
        plain.Set("type", "news");
        rig.delegate.didReceiveRemoteNotification(plain);
        // Every case sends two pushes, a promotion and a plain one, and both take the same way to
        // the script. The first case therefore expects 2 finishes and the others 0.
        EXPECT_EQ(menu->finishCount - before, 2 * c.starts);
    }
    EXPECT_EQ(other->finishCount, 0);
    EXPECT_EQ(other->state, kScriptIdle);
    // Without the script nothing runs and nothing breaks.
    ScriptManager::GetInstance()->Clear();
    StateMachine::GetInstance()->SwitchState(new KindState(GS3DStuffRtti()));
    rig.delegate.didReceiveRemoteNotification(PromotionPush());
}

// The story's OpenInGameMenu (as the default story writes it: the in-game menu by name) run by
// the alert path pushes the in-game menu over the city.
TEST_F(GameDelegateTest, TheAlertPathsMenuScriptPushesTheInGameMenu) {
    ActivateRunning();
    // Unlike the bare script of the test before, this one carries a command, so its run can be
    // seen on the state stack: the city plus the menu pushed over it makes two states.
    auto script = std::make_unique<Script>(1, ScriptManager::kStoryScripts);
    auto* open = new SystemOpenMenu(script.get());
    open->id = SystemOpenMenu::kId;
    const std::string name = "InGameMenu";
    open->menuName.Assign(name.data(), name.size());
    script->AddCommand(open);
    Script* menu = ScriptManager::GetInstance()->AddScript(std::move(script), "OpenInGameMenu");
    StateMachine::GetInstance()->SwitchState(new KindState(GS3DStuffRtti()));
    rig.delegate.didReceiveRemoteNotification(PromotionPush());
    EXPECT_EQ(menu->finishCount, 1);
    EXPECT_EQ(StateMachine::GetInstance()->StateCount(), 2u);
    EXPECT_TRUE(StateMachine::GetInstance()->IsTopStateOfKind(GSInGameMenuRtti()));
    // With the menu above the city a second push opens no second menu.
    rig.delegate.didReceiveRemoteNotification(PromotionPush());
    EXPECT_EQ(StateMachine::GetInstance()->StateCount(), 2u);
}

// --- registration and identity -----------------------------------------------------------------------

TEST_F(GameDelegateTest, OnLinuxRegistrationFailsAtOnceAndClearsTheUserInfoRequest) {
    LogCapture log;
    // Set beforehand, so that the failed registration can be seen to clear it. The failure arrives
    // within Activate, with no loop step in between.
    GetGameDelegateFlags().userInfoRequest.store(true);
    rig.Activate();
    EXPECT_TRUE(log.contains("Notifications Register failed: "));
    EXPECT_FALSE(GetGameDelegateFlags().userInfoRequest.load());
    EXPECT_FALSE(AreRemoteNotificationsEnabled());
    EXPECT_EQ(GetAdvertisingIdentifierText(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(GetIdentifierForVendorText(), "00000000-0000-0000-0000-000000000000");
}

TEST_F(GameDelegateTest, ATokenIsKeptAsLowerCaseHexAndAsksForTheUserInfo) {
    // Must be in place before Activate, which registers once. This source gives no answer by
    // itself, so the test delivers the token.
    platformtest::ScriptedPushSource source;
    rig.Activate();
    EXPECT_EQ(source.registrations, 1);
    // Bytes below 0x10 are included on purpose: 0x0f must come out as "0f", so that six bytes
    // always give twelve digits.
    const uint8_t token[] = {0x00, 0x0f, 0xab, 0x7f, 0xff, 0x10};
    LogCapture log;
    rig.delegate.didRegisterForRemoteNotificationsWithDeviceToken(token, sizeof token);
    EXPECT_EQ(GetDeviceTokenText(), "000fab7fff10");
    EXPECT_TRUE(log.contains("Notifications Register succeed; data="));
    EXPECT_TRUE(GetGameDelegateFlags().userInfoRequest.load());
    // A null token gives an empty text whatever length is passed with it.
    EXPECT_EQ(HexToken(nullptr, 4), "");

    // Only the bit of value 4 counts: 3 is made of the two lower bits and stays disabled, while 5
    // is 4 + 1 and is enabled.
    const std::pair<int, bool> types[] = {{0, false}, {3, false}, {4, true}, {5, true}, {7, true}};
    for (auto [mask, enabled] : types) {
        source.types = mask;
        EXPECT_EQ(AreRemoteNotificationsEnabled(), enabled) << mask;
    }
}

TEST_F(GameDelegateTest, SmallPlainFunctions) {
    SetStatusBarLandscape(1);
    EXPECT_TRUE(IsStatusBarLandscapeRight());
    SetStatusBarLandscape(2);
    EXPECT_FALSE(IsStatusBarLandscapeRight());
    EXPECT_EQ(SystemUI::GetStatusBarOrientation(), 4);
    HideStatusBar();
    EXPECT_TRUE(SystemUI::IsStatusBarHidden());

    // Room for one character and the terminator, filled with other letters first. The text must be
    // cut to fit and still be closed, or strlen would read past the array.
    char language[2] = {'x', 'x'};
    GetPreferredLanguage(language, sizeof language);
    EXPECT_EQ(std::strlen(language), 1u);
    char full[32];
    GetPreferredLanguage(full, sizeof full);
    EXPECT_EQ(std::string(full), SystemUI::GetPreferredLanguage());

    EXPECT_FALSE(IsPromotionFinished());
    ActivateRunning();
    rig.delegate.startQRB();
    EXPECT_TRUE(GetGameDelegateFlags().promotionShown.load());
    ResetPromotionRequest();
    EXPECT_FALSE(GetGameDelegateFlags().promotionShown.load());
    EXPECT_EQ(PassThrough(-17), -17);
    NotifySocialTrophy(12);
    EXPECT_EQ(kzliveViewController::sharedSingleton()->record().trophies, std::vector<int>{12});
    // The two clock readings are taken one after the other, so they may differ by up to a second.
    EXPECT_NEAR(double(GetTimeSince1970Ms()), double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count()),
                1000.0);
}

} // namespace

// --- frames on the update thread --------------------------------------------------------------

// Lifecycle and orientation events come from the main thread while the update thread runs
// frames: each reaches the game between two frames, never inside one.
TEST_F(GameDelegateTest, LifecycleEventsReachTheGameBetweenFrames) {
    kzftest::RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    rig.delegate.setMainLoopState(GameDelegate::kStateRunning);
    // Atomic because the update thread changes these while the main thread reads them.
    std::atomic<bool> inFrame{false};
    std::atomic<int> inside{0}, heard{0};
    app->onUpdate = [&] {
        inFrame = true;
        // Stretches the frame by a millisecond, so that an event delivered in the middle of one is
        // likely to be caught.
        kzf::Sleep(1);
        inFrame = false;
    };
    app->onSystem = [&](int, int) {
        if (inFrame) ++inside;
        ++heard;
    };
    rig.delegate.drawView();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    // Waits until frames really run; events sent before that could not collide with one.
    ASSERT_TRUE(kztest::waitFor([&] { return view->framesRun() >= 2; }, std::chrono::seconds(10)));
    // The activation may already have sent system events, so only those after this point are
    // counted.
    const int before = heard.load();
    for (int i = 0; i < 200; ++i) {
        switch (i % 3) {
        case 0: rig.delegate.applicationWillResignActive(); break;
        case 1: rig.delegate.applicationDidBecomeActive(); break;
        // Reached for i = 2, 5, 8 and so on, which gives the orientations 3, 4, 3 in turn, so each
        // rotation differs from the one before.
        default: rig.delegate.didRotate(3 + i % 2); break;
        }
    }
    // Read without waiting, so each event must have reached the game by the time its call
    // returned.
    EXPECT_EQ(heard.load() - before, 200);
    EXPECT_EQ(inside.load(), 0);
    const int64_t frames = view->framesRun();
    // Three more frames are needed, which shows that the update thread is not left blocked after
    // the last event.
    EXPECT_TRUE(kztest::waitFor([&] { return view->framesRun() > frames + 2; }, std::chrono::seconds(10)))
        << "frames go on";
    // The callbacks use locals of this test by reference, so no frame may run once the body is
    // left.
    rig.delegate.StopFrames();
}

// In the background and while a link-out page is open the update thread runs no frames
// (counted frames of the thread, not the view's draw calls), and it runs them again after.
TEST_F(GameDelegateTest, FramesStopInTheBackgroundAndInALink) {
    kzftest::RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    rig.delegate.setMainLoopState(GameDelegate::kStateRunning);
    rig.delegate.drawView();
    GameView* view = rig.delegate.gameView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(kztest::waitFor([&] { return view->framesRun() >= 3; }, std::chrono::seconds(10)));

    auto stopped = [&](const char* what) {
        SCOPED_TRACE(what);
        kzf::Sleep(50);   // a frame under way when it began finishes
        // Two counts are held against each other: the view's frames and the application's updates.
        // Neither may move during the 300 ms that follow.
        const int64_t frames = view->framesRun();
        const int64_t updates = app->Updates();
        kzf::Sleep(300);
        EXPECT_EQ(view->framesRun(), frames);
        EXPECT_EQ(app->Updates(), updates);
    };
    auto resumed = [&](const char* what) {
        SCOPED_TRACE(what);
        const int64_t frames = view->framesRun();
        // More than two new frames are asked for, so a single frame left over from before would
        // not pass for a running loop.
        EXPECT_TRUE(kztest::waitFor([&] { return view->framesRun() > frames + 2; }, std::chrono::seconds(10)));
    };
    rig.delegate.applicationDidEnterBackground();
    stopped("background");
    rig.delegate.applicationWillEnterForeground();
    resumed("foreground");
    rig.delegate.setInLink(true);
    stopped("link");
    rig.delegate.setInLink(false);
    resumed("back from the link");
    rig.delegate.StopFrames();
}
