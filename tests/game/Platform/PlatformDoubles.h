#pragma once
// Doubles of the game's platform services for the delegate and movie tests: a log capture,
// a scripted alert presenter, recording link-outs and senders, and a scripted movie back end.
#include "Game/Persistence/TrackingLog.h"
#include "Platform/Alerts.h"
#include "Platform/MainRunLoop.h"
#include "Platform/MovieBackend.h"
#include "Platform/PushNotifications.h"
#include "Platform/Senders.h"
#include "kzf/app/RunLoop.h"
#include "kzf/console/Console.h"

#include "../LogCapture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platformtest {

using gametest::LogCapture;

// Records the alerts and presses their buttons when told.
class ScriptedAlerts : public AlertPresenter {
public:
    struct Shown {
        int id;
        AlertRequest request;
    };
    std::vector<Shown> shown;

    ScriptedAlerts() { SetAlertPresenter(this); }
    ~ScriptedAlerts() override { SetAlertPresenter(nullptr); }

    int Show(const AlertRequest& request) override {
        shown.push_back(Shown{next_++, request});
        return shown.back().id;
    }
    // Presses a button of the n-th alert shown.
    void Press(size_t n, int button) {
        Shown& s = shown.at(n);
        if (s.request.delegate) s.request.delegate->alertViewClickedButtonAtIndex(s.id, button);
    }

private:
    int next_ = 100;
};

// Records link-outs with what the delegate held for the promotion at the time.
class RecordingLinks : public LinkOutService {
public:
    struct Call {
        int language;
        int kind;
        std::string code;
        std::string category;
    };
    std::function<void(Call&)> fill;

    RecordingLinks() { Senders::SetLinkOutService(this); }
    ~RecordingLinks() override { Senders::SetLinkOutService(nullptr); }

    void enterLink(int language, int kind) override {
        Call call{language, kind, "", ""};
        if (fill) fill(call);
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(call);
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class RecordingGameInfo : public GameInfoSender {
public:
    struct Call {
        int language;
        std::string version;
        std::string productCode;
        int resume;
    };
    std::vector<Call> calls;

    RecordingGameInfo() { Senders::SetGameInfoSender(this); }
    ~RecordingGameInfo() override { Senders::SetGameInfoSender(nullptr); }

    void QRBSendGameInfo(int language, const std::string& version, const std::string& productCode, int resume) override {
        calls.push_back(Call{language, version, productCode, resume});
    }
};

// Makes senders that record each post and, as the real sender does, take the pending text
// from the tracking log.
class RecordingTracking : public TrackingSenderFactory {
public:
    struct Post {
        std::string url;
        std::string content;
    };
    std::vector<Post> posts;
    int made = 0;

    RecordingTracking() { Senders::SetTrackingSenderFactory(this); }
    ~RecordingTracking() override { Senders::SetTrackingSenderFactory(nullptr); }

    std::unique_ptr<TrackingSender> CreateTrackingSender() override {
        ++made;
        return std::make_unique<Sender>(this);
    }

private:
    class Sender : public TrackingSender {
    public:
        explicit Sender(RecordingTracking* owner) : owner_(owner) {}
        int getContentLink(void*, const std::string& url, const std::string& content) override {
            owner_->posts.push_back(Post{url, content});
            TrackingLog::GetInstance()->SetPending(false);
            return 0;
        }

    private:
        RecordingTracking* owner_;
    };
};

// A push source that answers as told.
class ScriptedPushSource : public PushSource {
public:
    int types = 0;
    int registrations = 0;
    ScriptedPushSource() { SetPushSource(this); }
    ~ScriptedPushSource() override { SetPushSource(nullptr); }
    void RegisterForRemoteNotifications(int, GameDelegate&) override { ++registrations; }
    int EnabledRemoteNotificationTypes() override { return types; }
};

// A movie back end whose players follow a script per file. Reports go through the main run
// loop, as a real player's notifications do.
class ScriptedMovies : public MovieBackend {
public:
    struct Script {
        // Seconds a play lasts before it finishes by itself; negative: never.
        double playSeconds = 0.05;
        // Reasons of the first finishes, in order; afterwards kMovieFinishEnded.
        std::vector<int> finishReasons;
        // Called when the player reports playing.
        std::function<void()> onPlaying;
    };

    class Player : public MovieController {
    public:
        Player(ScriptedMovies* owner, std::string file) : owner_(owner), file_(std::move(file)), alive_(std::make_shared<bool>(true)) {}
        ~Player() override {
            *alive_ = false;
            CancelTimer();
            if (owner_->current == this) owner_->current = nullptr;
        }
        const std::string& file() const { return file_; }
        void presentInWindow() override {
            ++owner_->presented;
            play();
        }
        bool hasView() const override { return true; }
        void setViewHidden(bool hidden) override { hidden_ = hidden; }
        void bringViewToFront() override {}
        void removeViewFromSuperview() override {}
        void play() override {
            owner_->events.push_back("play " + file_);
            Report([this] {
                if (MovieObserver* o = observer()) o->moviePlayBackStateChange(kMoviePlaybackPlaying);
                const Script& s = owner_->scripts[file_];
                if (s.onPlaying) s.onPlaying();
            });
            double seconds = owner_->scripts[file_].playSeconds;
            if (seconds >= 0.0) {
                CancelTimer();
                std::shared_ptr<bool> alive = alive_;
                timer_ = MainRunLoop::Get()->AddTimer(seconds, false, [this, alive] {
                    if (!*alive) return;
                    timer_ = 0;
                    Finish(owner_->NextReason(file_));
                });
            }
        }
        void pause() override {
            owner_->events.push_back("pause " + file_);
            CancelTimer();
            Report([this] {
                if (MovieObserver* o = observer()) o->moviePlayBackStateChange(kMoviePlaybackPaused);
            });
        }
        void stop() override {
            owner_->events.push_back("stop " + file_);
            CancelTimer();
            Report([this] {
                if (MovieObserver* o = observer()) o->moviePlayBackStateChange(kMoviePlaybackStopped);
            });
        }
        // The end of playback now (on the main thread, as a notification).
        void Finish(int reason) {
            Report([this, reason] {
                if (MovieObserver* o = observer()) o->moviePlayBackDidFinish(reason);
            });
        }
        void Touch() {
            if (!presentation().touchEnabled) return;
            Report([this] {
                if (MovieObserver* o = observer()) o->movieViewTouched();
            });
        }
        bool hidden() const { return hidden_; }

    private:
        void CancelTimer() {
            if (timer_ != 0 && MainRunLoop::Get()) MainRunLoop::Get()->InvalidateTimer(timer_);
            timer_ = 0;
        }
        template <class F>
        void Report(F report) {
            std::shared_ptr<bool> alive = alive_;
            MainRunLoop::Get()->PerformOnMainThread([alive, report] {
                if (*alive) report();
            });
        }

        ScriptedMovies* owner_;
        std::string file_;
        std::shared_ptr<bool> alive_;
        int timer_ = 0;
        bool hidden_ = false;
    };

    std::map<std::string, Script> scripts;
    std::vector<std::string> created;
    std::vector<std::string> events;
    Player* current = nullptr;
    int presented = 0;

    ScriptedMovies() { SetMovieBackend(this); }
    ~ScriptedMovies() override { SetMovieBackend(nullptr); }

    std::unique_ptr<MovieController> CreatePlayer(const std::string& file) override {
        if (!scripts.count(file)) return nullptr;
        created.push_back(file);
        auto player = std::make_unique<Player>(this, file);
        current = player.get();
        return player;
    }
    int NextReason(const std::string& file) {
        std::vector<int>& reasons = scripts[file].finishReasons;
        if (reasons.empty()) return kMovieFinishEnded;
        int reason = reasons.front();
        reasons.erase(reasons.begin());
        return reason;
    }
    size_t CreatedCount(const std::string& file) const {
        size_t n = 0;
        for (const std::string& f : created) n += f == file;
        return n;
    }
};

// A main run loop of its own, attached for the test's lifetime.
class AttachedLoop {
public:
    AttachedLoop() { MainRunLoop::Attach(&loop); }
    ~AttachedLoop() { MainRunLoop::Detach(&loop); }
    // Runs the loop until the predicate holds (at most ms); true when it held.
    bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
        double end = kzf::RunLoop::Now() + ms / 1000.0;
        while (!done()) {
            if (kzf::RunLoop::Now() > end) return false;
            loop.RunOnce(5);
        }
        return true;
    }
    // Runs work on this thread; a watcher stops the loop when it takes longer than the limit,
    // so that a playback that would never end comes back. True when it ended in time.
    bool Bounded(const std::function<void()>& work, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool stopped = false;
        std::thread watcher([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done.wait_for(lock, limit, [&] { return finished; })) {
                stopped = true;
                loop.Stop();
            }
        });
        work();
        {
            std::lock_guard<std::mutex> guard(mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
        loop.ClearStop();
        return !stopped;
    }
    kzf::RunLoop loop;
};

} // namespace platformtest
