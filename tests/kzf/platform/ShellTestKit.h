#pragma once
// The application delegate on a real headless OpenGL ES context (SDL's offscreen driver on
// Mesa), with the screens and the system version scripted by the test.
#include "kzf/app/App.h"
#include "kzf/app/AppDelegate.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/event/Event.h"
#include "kzf/platform/LinuxShell.h"

#include "../KzfTestKit.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kzftest {

// SDL's offscreen window system with scripted screens, system version and drawable storage.
class ScriptedWindowSystem : public kzf::SdlWindowSystem {
public:
    struct Screen {
        kzf::SizeF bounds;
        std::optional<float> scale;
        std::optional<kzf::SizeF> mode;
        std::vector<kzf::SizeF> modes;
    };

    // A 480 x 320 point screen at scale 2 (a 960 x 640 mode).
    Screen main{{480.0f, 320.0f}, 2.0f, kzf::SizeF{960.0f, 640.0f}, {}};
    std::optional<Screen> second;
    std::string version = "6.0";
    int selectedMode = -1;
    // Drawable storage of 0 x 0 pixels, as a window without a drawable would give.
    bool zeroStorage = false;
    // A window that is gone: a context can no longer be made current on it.
    std::atomic<bool> windowGone{false};

    ScriptedWindowSystem() : SdlWindowSystem(HeadlessOptions()) {}

    static kzf::LinuxShellOptions HeadlessOptions() {
        kzf::LinuxShellOptions options;
        options.headless = true;
        return options;
    }

    bool MakeCurrent(kzf::GraphicsContext* context, kzf::PlatformWindow* window) override {
        if (context && windowGone.load()) return false;
        return SdlWindowSystem::MakeCurrent(context, window);
    }
    int GetScreenCount() override { return second ? 2 : 1; }
    kzf::SizeF GetScreenBounds(int screen) override {
        if (screen == 0) return main.bounds;
        if (screen != 1 || !second) return kzf::SizeF{};
        if (selectedMode >= 0 && size_t(selectedMode) < second->modes.size()) return second->modes[size_t(selectedMode)];
        return second->bounds;
    }
    std::optional<float> GetScreenScale(int screen) override {
        if (screen == 0) return main.scale;
        return screen == 1 && second ? second->scale : std::nullopt;
    }
    std::optional<kzf::SizeF> GetScreenCurrentMode(int screen) override {
        if (screen == 0) return main.mode;
        return screen == 1 && second ? second->mode : std::nullopt;
    }
    std::vector<kzf::SizeF> GetScreenModes(int screen) override {
        if (screen == 0) return main.mode ? std::vector<kzf::SizeF>{*main.mode} : std::vector<kzf::SizeF>{};
        return screen == 1 && second ? second->modes : std::vector<kzf::SizeF>{};
    }
    void SetScreenMode(int screen, int index) override {
        if (screen == 1) selectedMode = index;
    }
    std::string GetSystemVersion() override { return version; }
    bool StorageFromDrawable(kzf::PlatformWindow* window, uint32_t format, int& width, int& height) override {
        if (!zeroStorage) return SdlWindowSystem::StorageFromDrawable(window, format, width, height);
        width = height = 0;
        glRenderbufferStorage(GL_RENDERBUFFER, format, 0, 0);
        return false;
    }
};

// An application that records what it hears and can accept a display offer.
class RecordingApp : public kzf::App {
public:
    struct Heard {
        int type;
        int code;
    };

    std::function<void(kzf::CreationSettings&)> fill;
    std::function<void()> onUpdate;
    // Called as the application goes (its releases at the end of the run).
    std::function<void()> onDestroy;
    ~RecordingApp() override {
        if (onDestroy) onDestroy();
    }
    // Told of every lifecycle and orientation event (type, code).
    std::function<void(int, int)> onSystem;
    // Accept an offered display, choosing this mode (or keeping the offered one when -1).
    bool acceptDisplay = false;
    int chooseMode = -1;

    std::vector<Heard> HeardEvents() {
        std::lock_guard<std::mutex> guard(mutex_);
        return heard_;
    }
    std::vector<kzf::DisplayEvent> Displays() {
        std::lock_guard<std::mutex> guard(mutex_);
        return displays_;
    }
    std::vector<kzf::TouchEvent> Touches() {
        std::lock_guard<std::mutex> guard(mutex_);
        return touches_;
    }
    std::vector<int> SystemCodes() {
        std::vector<int> codes;
        for (const Heard& h : HeardEvents())
            if (h.type == kzf::AET_SYSTEM) codes.push_back(h.code);
        return codes;
    }
    int64_t Updates() const { return updates_.load(); }

    bool OnEvent(kzf::Event& event) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (event.type == kzf::AET_SYSTEM || event.type == kzf::AET_ORIENTATION) {
            heard_.push_back(Heard{event.type, static_cast<kzf::SystemEvent&>(event).code});
            if (onSystem) onSystem(event.type, static_cast<kzf::SystemEvent&>(event).code);
        } else if (event.type == kzf::AET_DISPLAY) {
            auto& display = static_cast<kzf::DisplayEvent&>(event);
            displays_.push_back(display);
            if (display.status == kzf::kDisplayOffered && acceptDisplay) {
                if (chooseMode >= 0) display.selectedMode = uint8_t(chooseMode);
                return true;
            }
        } else if (event.type >= kzf::IET_TOUCHPAD_BEGAN && event.type <= kzf::IET_TOUCHPAD_ENDED) {
            touches_.push_back(static_cast<kzf::TouchEvent&>(event));
        }
        return false;
    }
    int Init(kzf::CreationSettings& settings) override {
        if (fill) fill(settings);
        return InitView(settings);
    }
    void Update() override {
        App::Update();
        updates_.fetch_add(1);
        if (onUpdate) onUpdate();
    }

private:
    std::mutex mutex_;
    std::vector<Heard> heard_;
    std::vector<kzf::DisplayEvent> displays_;
    std::vector<kzf::TouchEvent> touches_;
    std::atomic<int64_t> updates_{0};
};

// The application the next delegate makes: the factory is a plain function.
inline std::function<kzf::App*()>& NextApp() {
    static std::function<kzf::App*()> make;
    return make;
}
inline kzf::App* MakeNextApp(int, char**) {
    return NextApp() ? NextApp()() : nullptr;
}

// A delegate over a scripted window system, installed as the platform shell, with a
// RecordingApp made on activation. Everything goes in reverse order at the end, and the test
// executable's main thread is attached again.
template <class Delegate = kzf::AppDelegate>
class DelegateRig {
public:
    DelegateRig() {
        ok = ws.Init();
        delegate.SetWindowSystem(&ws);
        delegate.SetFolders("", "", "");
        delegate.SetApplicationFactory(&MakeNextApp);
        kzf::AppPlatform::Get()->SetShell(&delegate);
        NextApp() = [this] {
            app = new RecordingApp;
            app->fill = fill;
            return app;
        };
    }
    ~DelegateRig() {
        delegate.Shutdown();
        kzf::AppPlatform::Get()->SetShell(nullptr);
        NextApp() = nullptr;
    }

    // Launches and activates: the application is made and started, the view set up.
    RecordingApp* Activate() {
        delegate.didFinishLaunchingWithOptions();
        delegate.applicationDidBecomeActive();
        return app;
    }
    // Runs the main loop's pending sources until the predicate holds (at most ms).
    bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
        double end = kzf::RunLoop::Now() + ms / 1000.0;
        while (!done()) {
            if (kzf::RunLoop::Now() > end) return false;
            delegate.GetRunLoop().RunOnce(5);
        }
        return true;
    }

    MainThreadRestore restore;
    ScriptedWindowSystem ws;
    Delegate delegate;
    std::function<void(kzf::CreationSettings&)> fill;
    RecordingApp* app = nullptr;
    bool ok = false;
};

// The colour at a pixel of the window's own frame buffer (bottom-left origin).
inline std::vector<uint8_t> WindowPixel(int x, int y) {
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<uint8_t> rgba(4, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    return rgba;
}

} // namespace kzftest
