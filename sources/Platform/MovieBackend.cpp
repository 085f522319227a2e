/*
 * Turns a file name into a path, and a path that exists into a controller that shows nothing but
 * reports its playback through closures queued on the main run loop. Each closure reaches its
 * controller through a small shared state block, so the controller can be destroyed with reports
 * still waiting. The back end in use sits behind an atomic pointer, and a built-in one serves
 * while that pointer is null.
 */
#include "Platform/MovieBackend.h"

#include "Platform/MainRunLoop.h"
#include "kzf/app/PlatformShell.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/RunLoop.h"

#include <atomic>
#include <sys/stat.h>

namespace {

// A player without video. What it reports is queued on the main run loop; a report that
// comes after the player is gone, or after it finished, is dropped.
class SilentMovieController : public MovieController {
public:
    SilentMovieController() : state_(std::make_shared<State>()) { state_->owner = this; }
    ~SilentMovieController() override { state_->owner = nullptr; }

    void presentInWindow() override {
        inWindow_ = true;
        play();
    }
    bool hasView() const override { return true; }
    void setViewHidden(bool) override {}
    void bringViewToFront() override {}
    void removeViewFromSuperview() override { inWindow_ = false; }
    void play() override {
        // The order matters: the finish sets finished_, so a playing report that ran after it
        // would be dropped.
        Post([](SilentMovieController& c) { c.StateChanged(kMoviePlaybackPlaying); });
        Post([](SilentMovieController& c) { c.Finished(kMovieFinishEnded); });
    }
    void pause() override {
        Post([](SilentMovieController& c) { c.StateChanged(kMoviePlaybackPaused); });
    }
    void stop() override {
        Post([](SilentMovieController& c) { c.Finished(kMovieFinishEnded); });
    }

private:
    struct State {
        SilentMovieController* owner = nullptr;
    };

    template <class Report>
    void Post(Report report) {
        kzf::RunLoop* loop = MainRunLoop::Get();
        if (!loop) return;
        // A weak reference, so a waiting report does not keep the state alive; capturing this
        // alone would leave a dangling pointer once the controller is deleted.
        std::weak_ptr<State> weak = state_;
        loop->PerformOnMainThread([weak, report] {
            std::shared_ptr<State> state = weak.lock();
            if (state && state->owner) report(*state->owner);
        });
    }
    void StateChanged(int playbackState) {
        if (finished_) return;
        if (MovieObserver* o = observer()) o->moviePlayBackStateChange(playbackState);
    }
    void Finished(int reason) {
        if (finished_) return;
        // Set before the observer hears of it, so nothing it triggers can report again. It is
        // never reset: play on a finished controller reports nothing, and a replay needs a new
        // one.
        finished_ = true;
        if (MovieObserver* o = observer()) o->moviePlayBackDidFinish(reason);
    }

    std::shared_ptr<State> state_;
    bool inWindow_ = false;
    bool finished_ = false;
};

LinuxMovieBackend g_linuxBackend;
std::atomic<MovieBackend*> g_backend{nullptr};

} // namespace

std::string LinuxMovieBackend::ResolveDataFile(const std::string& fileName) {
    if (fileName.empty()) return std::string();
    std::string bundle = kzf::GetShell().GetBundleFolder();
    if (bundle.empty()) return std::string();
    std::string path = bundle + "/" + fileName;
    struct stat info;
    // A folder passes stat but fails S_ISREG. With bundle /data, intro.mp4 resolves to
    // /data/intro.mp4 only if that is a regular file.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    return path;
}

std::unique_ptr<MovieController> LinuxMovieBackend::CreatePlayer(const std::string& fileName) {
    if (ResolveDataFile(fileName).empty()) return nullptr;
    return std::make_unique<SilentMovieController>();
}

MovieBackend* GetMovieBackend() {
    MovieBackend* backend = g_backend.load(std::memory_order_acquire);
    return backend ? backend : &g_linuxBackend;
}

// Only the pointer is kept, so the object must outlive its use here.
void SetMovieBackend(MovieBackend* backend) {
    g_backend.store(backend, std::memory_order_release);
}
