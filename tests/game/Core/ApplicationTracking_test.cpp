// The application's own tracking events: launch, suspend, the resume values and the permission
// change, the external display; with an injected clock and stored tracking parameters.
#include "Core/Application.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Varkon/Player.h"
#include "Platform/GameDelegate.h"
#include "Platform/PushNotifications.h"
#include "kzot/TrackingManager.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace {

double g_now = 0.0;
double clockNow() {
    return g_now;
}

// Push source whose permission mask a test sets directly through types. It starts at 0, so nothing
// is enabled until a test changes it, and registering does nothing.
class AllowingPushSource : public PushSource {
public:
    void RegisterForRemoteNotifications(int, GameDelegate&) override {}
    int EnabledRemoteNotificationTypes() override { return types; }
    int types = 0;
};

// Application, TrackParamsFile and the delegate flags keep their state outside the fixture, so
// both the constructor and the destructor put it back to defaults; otherwise one test's level,
// activation count or flags would reach the next.
class AppTracking : public ::testing::Test {
protected:
    AppTracking() {
        tracker_ = kzot::TrackingManager::Create("1.4.1c", 1, 1);
        // As many parameters as each event has values.
        const std::pair<int32_t, size_t> counts[] = {{48435, 5}, {9172, 1}, {20972, 6}, {9173, 5}, {20971, 2}, {20977, 3}};
        for (const auto& [id, count] : counts) {
            kzot::EventDefinition d;
            for (size_t i = 1; i <= count; ++i) d.parameters.push_back("v" + std::to_string(i));
            tracker_->SetDefinition(id, d);
        }
        g_now = 1.7e12;
        Application::SetTrackingClock(&clockNow);
        TrackParamsFile::SetClock(&clockNow);
        Application::ResetTrackingState();
        TrackParamsFile::SetValues(TrackParams());
        SetPushSource(&push_);
        GetGameDelegateFlags().notificationReceived.store(false);
        GetGameDelegateFlags().pushAlert.store(false);
    }
    // The push source is detached first because push_ is a member and dies right after this body.
    // The null clocks take clockNow out of use again.
    ~AppTracking() override {
        SetPushSource(nullptr);
        Application::SetTrackingClock(nullptr);
        TrackParamsFile::SetClock(nullptr);
        Application::ResetTrackingState();
        TrackParamsFile::SetValues(TrackParams());
        SetTrackedPlayerLevel(1, false);
        GetGameDelegateFlags().notificationReceived.store(false);
        GetGameDelegateFlags().pushAlert.store(false);
        kzot::TrackingManager::Destroy();
    }

    // The events since the last call as "id/kind: value value ..." in the JSON writer's form.
    std::vector<std::string> events() {
        // Taking the collected events also empties the tracker's list, so each call in a test sees
        // just what happened since the previous one.
        std::vector<std::string> out;
        Json::StreamWriterBuilder writer;
        // Without indentation each value stays on one line. Strings keep their quotes and doubles
        // their decimal point, so the expected texts also tell 12.0 from 12.
        writer["indentation"] = "";
        for (const kzot::CollectedEvent& e : tracker_->TakeCollected()) {
            Json::Value root;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            EXPECT_TRUE(reader->parse(e.text.data(), e.text.data() + e.text.size(), &root, &errors)) << e.text;
            std::string line = std::to_string(e.eventId) + "/" + std::to_string(e.kind) + ":";
            // The fixed key list sets the order of the values and must reach the largest parameter
            // count, six for 20972; keys an event lacks are skipped.
            for (const char* key : {"v1", "v2", "v3", "v4", "v5", "v6"})
                if (root["data"].isMember(key)) line += " " + Json::writeString(writer, root["data"][key]);
            out.push_back(line);
        }
        return out;
    }

    kzot::TrackingManager* tracker_ = nullptr;
    AllowingPushSource push_;
};

TEST_F(AppTracking, LaunchSuspendAndTheLevelTheyCarry) {
    // The tracked level is one above the level set here: 3 is sent as 4, and 8 below reads back as
    // 9.
    Player::GetInstance()->setLevel(3, true);
    Application::TrackLaunch("iPhone3,1", "6.1 (iPhone)", "");
    Application::TrackSuspend();
    EXPECT_EQ(events(), (std::vector<std::string>{R"x(48435/0: "iPhone3,1" "6.1 (iPhone)" 56563 "en" 4)x", "9172/0: 4"}));
    // The level kept in the parameters comes back with their load; without store it is not kept.
    Player::GetInstance()->setLevel(8, false);
    EXPECT_EQ(GetTrackedPlayerLevel(), 9u);
    TrackParamsFile().Load();
    EXPECT_EQ(GetTrackedPlayerLevel(), 4u);
    // This device's own texts.
    Application::TrackLaunch();
    const std::vector<std::string> launch = events();
    ASSERT_EQ(launch.size(), 1u);
    // The device's own texts differ between machines, so just the fixed third value is checked,
    // with its surrounding spaces.
    EXPECT_NE(launch[0].find(" 56563 "), std::string::npos) << launch[0];
    // No tracker, no event and no crash.
    kzot::TrackingManager::Destroy();
    Application::TrackSuspend();
    Application::TrackResume();
    Application::TrackDisplayConnected();
    // Destroy left tracker_ dangling, and events() reads through it, so a new manager is needed
    // before checking that the three calls left nothing behind.
    tracker_ = kzot::TrackingManager::Create("1.4.1c", 1, 1);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppTracking, ResumesAfterNotificationsAndAway) {
    TrackParams stored;
    // Above 2147483647, so a signed 32-bit conversion on the way to the event would show up as a
    // negative number.
    stored.gameParameter = 4000000000u;
    stored.playerLevel = 6;
    TrackParamsFile::SetValues(stored);
    Application::SetTrackingStartTime(g_now - 12400.0);

    struct Step {
        const char* what;
        bool notified;
        bool promoted;
        double lastSaveOffsetMs;   // the stored time of the last save, relative to now
        std::vector<std::string> expected;
    };
    // The steps run in order on shared state: the last value of each event is the activation
    // count, 1 to 6, so moving or adding a step changes the ones after it. Away time is in whole
    // minutes: 29 s is 0.48 and gives 0.0, 31 s is 0.52 and gives 1.0, and a stored time in the
    // future gives 0.0 rather than a negative value.
    const Step steps[] = {
        // The first activation: away 0 whatever the stored time; the seconds rounded from 12.4.
        {"first, notified", true, false, -600000.0, {"20972/1: 20876 12.0 0.0 4000000000 6 1"}},
        // Then 9173, away (90 s) rounded to 2 minutes.
        {"plain", false, false, -90000.0, {"9173/0: 12.0 4000000000 6 2.0 2"}},
        {"stored time in the future", false, false, 5000.0, {"9173/0: 12.0 4000000000 6 0.0 3"}},
        {"stored time now", false, false, 0.0, {"9173/0: 12.0 4000000000 6 0.0 4"}},
        {"promotion while inactive", true, true, -29000.0, {"20972/1: 9195 12.0 0.0 4000000000 6 5"}},
        {"away 31 s", false, false, -31000.0, {"9173/0: 12.0 4000000000 6 1.0 6"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Changing a copy of the current values keeps the activation count that earlier resumes
        // have built up; a fresh TrackParams would lose it.
        TrackParams values = TrackParamsFile::Values();
        values.lastTimeMs = g_now + s.lastSaveOffsetMs;
        TrackParamsFile::SetValues(values);
        GetGameDelegateFlags().notificationReceived.store(s.notified);
        GetGameDelegateFlags().pushAlert.store(s.promoted);
        Application::TrackResume();
        EXPECT_EQ(events(), s.expected);
        EXPECT_FALSE(GetGameDelegateFlags().notificationReceived.load()) << "the flag is cleared";
    }
    EXPECT_EQ(TrackParamsFile::Values().activationCount, 6);
    // A save stamps the time.
    g_now += 1000.0;
    TrackParamsFile().Save();
    EXPECT_EQ(TrackParamsFile::Values().lastTimeMs, g_now);
}

TEST_F(AppTracking, PermissionChangesAreSentOnce) {
    const int allowAlerts = 4, allowAll = 7, badgesAndSounds = 3;
    struct Step {
        int types;
        std::vector<std::string> expected;
    };
    // Only bit 4 of the mask, alerts, decides whether 20971 is sent. Going from 0 to 4 sends
    // 25532, from 4 to 7 nothing as the bit stays set, from 7 to 3 sends 25533, and from 3 to 0
    // nothing as it was already clear.
    const Step steps[] = {
        {0, {"9173/0: 0.0 0 1 0.0 1"}},
        {allowAlerts, {"9173/0: 0.0 0 1 0.0 2", "20971/0: 25532 1"}},
        {allowAll, {"9173/0: 0.0 0 1 0.0 3"}},
        {badgesAndSounds, {"9173/0: 0.0 0 1 0.0 4", "20971/0: 25533 1"}},
        {0, {"9173/0: 0.0 0 1 0.0 5"}},
    };
    // Start time and last save both equal the current time, so the seconds and away values stay
    // 0.0 and just the activation count varies in 9173.
    Application::SetTrackingStartTime(g_now);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.types);
        push_.types = s.types;
        TrackParams values = TrackParamsFile::Values();
        values.lastTimeMs = g_now;
        TrackParamsFile::SetValues(values);
        Application::TrackResume();
        EXPECT_EQ(events(), s.expected);
    }
}

TEST_F(AppTracking, ADisplayConnectingAndDisconnectingSendsThreeEvents) {
    // Sets the tracked level itself, without the added one of Player::setLevel, so the events
    // carry 2.
    SetTrackedPlayerLevel(2, false);
    Application::TrackDisplayConnected();
    g_now += 2500.0;
    Application::TrackDisplayDisconnected();
    g_now += 250.0;
    Application::TrackDisplayDisconnected();
    // Both disconnects measure from the one connection, in unrounded seconds: 2500 ms gives 2.5,
    // and 250 ms more gives 2.75, so the first disconnect does not restart the timing.
    EXPECT_EQ(events(), (std::vector<std::string>{"20977/0: 20978 0 2", "20977/0: 20979 2.5 2", "20977/0: 20979 2.75 2"}));
}

} // namespace
