// The application's own tracking events: launch, suspend, resume, notification permission and
// the external display. Suspend, resume and the display events come from the lifecycle and
// display handlers on the main thread; the launch from the start-up on the frame thread.
#include "Core/Application.h"

#include "Game/Persistence/TrackParamsFile.h"
#include "Platform/GameDelegate.h"
#include "Utils/DeviceUtils.h"
#include "kzot/TrackingManager.h"

#include <atomic>
#include <cmath>

namespace {

// While null, Now() uses the device time in milliseconds; a clock set through SetTrackingClock()
// must count milliseconds too, since the differences below are divided by 1000 and 60000.
std::atomic<double (*)()> g_clock{nullptr};
std::atomic<double> g_startTime{0.0};
std::atomic<double> g_connectTime{0.0};
// The permission as the last tracked resume saw it. It starts false, so a first resume with
// notifications allowed sends an event and one with them denied sends none.
std::atomic<bool> g_permissionSeen{false};

constexpr int32_t kLaunch = 48435;
constexpr int32_t kSuspend = 9172;
constexpr int32_t kResumeAfterNotification = 20972;
constexpr int32_t kResume = 9173;
constexpr int32_t kPermission = 20971;
constexpr int32_t kDisplay = 20977;

double Now() {
    // The pointer is loaded once and then called from the local, so a store of null between the
    // test and the call cannot matter.
    if (double (*clock)() = g_clock.load(std::memory_order_acquire)) return clock();
    return double(GetTimeSince1970Ms());
}

// x + 0.5 rounded down.
double Rounded(double x) {
    // Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
    return std::floor(x + 0.5);
}

} // namespace

void Application::TrackLaunch(const std::string& model, const std::string& systemVersion, const std::string& language) {
    kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance();
    if (!tracker) return;
    tracker->TrackEvent(kLaunch, 0, model, systemVersion, 56563, language.empty() ? std::string("en") : language,
                        GetTrackedPlayerLevel());
}

void Application::TrackLaunch() {
    DeviceInfo info;
    FillDeviceInfo(info);
    std::string modelName;
    ::GetDeviceModelName(modelName);
    // Zeroed, so a buffer that is left unfilled reads as an empty string, which the three-argument
    // overload sends as "en".
    char language[16] = {};
    GetPreferredLanguage(language, sizeof language);
    TrackLaunch(info.machineName, GetSystemBuild() + " (" + modelName + ")", language);
}

void Application::TrackSuspend() {
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        tracker->TrackEvent<kzot::C>(kSuspend, 0, GetTrackedPlayerLevel());
}

void Application::TrackResume() {
    kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance();
    // Without a tracker nothing below runs: the activation count is not raised, and the
    // notification flag stays set for a later resume.
    if (!tracker) return;
    TrackParamsFile file;
    file.Load();
    // Copied before the count is raised, so the test below sees the count as loaded. A count of 0,
    // or a stored time not earlier than now, gives 0 minutes; a gap of 150000 ms is 2.5 minutes
    // and is sent as 3.
    const TrackParams stored = TrackParamsFile::Values();
    const int32_t resumes = TrackParamsFile::RaiseActivationCount();
    const double now = Now();
    const double minutesAway =
        stored.activationCount != 0 && stored.lastTimeMs < now ? Rounded((now - stored.lastTimeMs) / 60000.0) : 0.0;
    const double seconds = Rounded((now - g_startTime.load(std::memory_order_acquire)) / 1000.0);
    const uint32_t level = GetTrackedPlayerLevel();

    GameDelegateFlags& flags = GetGameDelegateFlags();
    if (flags.notificationReceived.load()) {
        const int32_t source = flags.pushAlert.load() ? 9195 : 20876;
        // The two resume events order their values differently: here the minutes away come before
        // the game parameter, in the plain resume they follow the level.
        tracker->TrackEvent<kzot::H>(kResumeAfterNotification, 1, source, seconds, minutesAway, stored.gameParameter, level,
                                     resumes);
        // Cleared once the event is out, so the next resume counts as a plain one unless the flag
        // is set again.
        flags.notificationReceived.store(false);
    } else {
        tracker->TrackEvent<kzot::G>(kResume, 0, seconds, stored.gameParameter, level, minutesAway, resumes);
    }

    const bool allowed = AreRemoteNotificationsEnabled();
    // Only a change since the last tracked resume is sent: false to true sends 25532, a further
    // true sends nothing, and a return to false sends 25533.
    if (allowed != g_permissionSeen.load(std::memory_order_acquire))
        tracker->TrackEvent<kzot::F>(kPermission, 0, allowed ? 25532 : 25533, level);
    g_permissionSeen.store(allowed, std::memory_order_release);
}

void Application::TrackDisplayConnected() {
    // Stored before the tracker is looked up, so the connection time is right even if a tracker
    // exists only by the time of the disconnect.
    g_connectTime.store(Now(), std::memory_order_release);
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        tracker->TrackEvent<kzot::E>(kDisplay, 0, 20978, 0, GetTrackedPlayerLevel());
}

void Application::TrackDisplayDisconnected() {
    kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance();
    if (!tracker) return;
    // Not rounded, unlike the resume times: 1500 ms is sent as 1.5.
    const double seconds = (Now() - g_connectTime.load(std::memory_order_acquire)) / 1000.0;
    tracker->TrackEvent<kzot::D>(kDisplay, 0, 20979, seconds, GetTrackedPlayerLevel());
}

double Application::GetTrackingTime() {
    return Now();
}

void Application::SetTrackingStartTime(double ms) {
    g_startTime.store(ms, std::memory_order_release);
}

void Application::SetTrackingClock(double (*nowMs)()) {
    g_clock.store(nowMs, std::memory_order_release);
}

// The clock set by SetTrackingClock() stays in place; only the two times and the remembered
// permission go back to their initial values.
void Application::ResetTrackingState() {
    g_startTime.store(0.0);
    g_connectTime.store(0.0);
    g_permissionSeen.store(false);
}
