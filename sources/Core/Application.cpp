#include "Core/Application.h"

#include "Core/LaunchSettings.h"
#include "Core/StandInFrame.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Persistence/TrackingLog.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/GameDelegate.h"
#include "StateMachine/StateMachine.h"
#include "kzot/TrackingManager.h"
#include "Utils/DeviceUtils.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/StringUtils.h"
#include "kzf/memory/Memory.h"
#include "kzf/thread/ThreadRegistry.h"
#include "kzf/thread/Time.h"
#include "quarra/CKzfDevice.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <GLES2/gl2.h>

namespace {
std::atomic<Application*> g_application{nullptr};
std::atomic<bool> g_writeFirstFrame{false};
bool g_settingsChangeRequested = false;
bool g_settingsChangePulse = false;
bool g_skipFrames = false;
uint32_t (*g_frameClock)() = nullptr;
void (*g_frameSleep)(uint32_t) = nullptr;

void FrameSleep(uint32_t ms) {
    if (g_frameSleep) g_frameSleep(ms);
    else kzf::Sleep(ms);
}

// The renderer kind the debugger reports as "OpenGL GLSL".
constexpr int32_t kDriverType = 8;
} // namespace

FrameTweaks& GetFrameTweaks() {
    static FrameTweaks tweaks;
    return tweaks;
}

// STAND-IN for the first state of the start-up sequence (the intro movie): its overlay pass
// draws the stand-in frame while a context is current.
const RttiRecord& StandInFirstStateRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "StandInFirstState"};
    return record;
}

class StandInFirstState : public GameState {
public:
    explicit StandInFirstState(Application& application) : application_(application) {}
    const RttiRecord& GetRtti() const override { return StandInFirstStateRtti(); }
    void Draw2D(StateMachine&) override {
        if (application_.HasCurrentContext()) application_.DrawFrame();
    }

private:
    Application& application_;
};

Application* Application::Create(int argc, char** argv) {
    // The views ask the device class while the application opens them.
    kzf::SetDeviceClassQuery(&GetDeviceClass);
    ParseLaunchOptions(argc, argv);
    return new Application(argc, argv);
}

Application::Application(int argc, char** argv) : argc_(argc), argv_(argv) {
    // Before any loader pushes an arena: the allocator's statistics and its release at exit.
    MemInitStats();
    g_application.store(this, std::memory_order_release);
}

Application::~Application() {
    // The first state draws through this object.
    StateMachine* machine = StateMachine::GetInstance();
    for (size_t i = 0; i < machine->StateCount(); ++i) {
        if (auto* first = dynamic_cast<StandInFirstState*>(machine->GetState(i))) {
            (void)first;
            machine->Clear();
            break;
        }
    }
    frame_.reset();
    SetDevice(nullptr);
    delete textManager_.exchange(nullptr, std::memory_order_acq_rel);
    Application* self = this;
    g_application.compare_exchange_strong(self, nullptr);
}

Application* Application::GetInstance() {
    return g_application.load(std::memory_order_acquire);
}

quarra::IDevice* Application::GetDevice() {
    Application* application = GetInstance();
    return application ? application->device_ : nullptr;
}

void Application::SetDevice(quarra::IDevice* device) {
    if (device) device->grab();
    if (device_) device_->drop();
    device_ = device;
}

int Application::GetSocialServiceLanguage(int flag) const {
    TextManager* text = GetTextManager();
    int index = text ? text->GetLanguageIndex() : 0;
    if (index == 3) return 4;
    if (index == 4) return 3;
    if (flag == 0 && index >= 8) return 0;
    return index;
}

void Application::RequestSettingsChange() {
    g_settingsChangeRequested = true;
}

bool Application::IsSettingsChangeRequested() {
    return g_settingsChangeRequested;
}

void Application::ClearSettingsChangeRequest() {
    g_settingsChangeRequested = false;
}

bool Application::IsSettingsChangePulse() {
    return g_settingsChangePulse;
}

void Application::SetSkipFrames(bool skip) {
    g_skipFrames = skip;
}

bool Application::IsSkippingFrames() {
    return g_skipFrames;
}

void Application::SetFrameClock(uint32_t (*nowMs)()) {
    g_frameClock = nowMs;
}

void Application::SetFrameSleep(void (*sleepMs)(uint32_t)) {
    g_frameSleep = sleepMs;
}

// --- the lists -----------------------------------------------------------------------------------

void Application::AddUpdatable(Updatable* updatable) {
    if (updatable) updatables_.push_back(updatable);
}

void Application::AddDrawable(Drawable* drawable) {
    if (!drawable) return;
    drawables_.push_back(drawable);
    // std::list::sort is a stable merge sort.
    drawables_.sort([](Drawable* a, Drawable* b) { return a->GetDrawOrder() < b->GetDrawOrder(); });
}

void Application::AddSceneDrawable(Drawable* drawable) {
    if (drawable) sceneDrawables_.push_back(drawable);
}

void Application::AddTimedAction(TimedAction* action) {
    if (action) timedActions_.emplace_back(action);
}

// --- the frame -----------------------------------------------------------------------------------

uint32_t Application::FrameNow() const {
    if (g_frameClock) return g_frameClock();
    if (device_ && device_->getTimer()) return device_->getTimer()->getTime();
    return uint32_t(kzf::GetTimeMs());
}

void Application::RestartFrameClock() {
    frameStart_ = FrameNow() - 1;
}

void Application::OneFrame() {
    if (g_skipFrames) {
        kzf::App::Update();
        return;
    }
    if (IsSocialServiceShowing()) {
        musicInterrupted_ = true;
        return;
    }
    if (g_settingsChangeRequested) {
        g_settingsChangeRequested = false;
        g_settingsChangePulse = true;
    }
    if (musicInterrupted_) {
        SoundManager::GetInstance()->resumeAll();
        musicInterrupted_ = false;
    }
    MemPublishStats();
    const FrameTweaks& tweaks = GetFrameTweaks();
    if (tweaks.sleepPerFrame > 0) FrameSleep(uint32_t(tweaks.sleepPerFrame));
    kzf::App::Update();

    const uint32_t now = FrameNow();
    StateMachine* machine = StateMachine::GetInstance();
    GameState* topBefore = machine->GetTopState();
    // The timer is 32-bit: the difference taken unsigned survives its wrap.
    const uint32_t elapsed = now - frameStart_;
    frameTime_ = rawFrameTime_ = int32_t(std::min<uint32_t>(elapsed, INT32_MAX));

    ++windowFrames_;
    windowMs_ += frameTime_;
    if (windowMs_ > 1000) {
        updateLoad_ = float(double(windowUpdateUs_) / windowFrames_ / double(windowMs_));
        drawLoad_ = float(double(windowDrawUs_) / windowFrames_ / double(windowMs_));
        windowFrames_ = 0;
        windowMs_ = windowUpdateUs_ = windowDrawUs_ = 0;
    }

    if (tweaks.frameRateCap > 0) {
        const int32_t target = 1000 / tweaks.frameRateCap;
        if (frameTime_ < target) {
            FrameSleep(uint32_t(target - frameTime_));
            frameTime_ = target;
        }
    } else if (!ScriptManager::GetInstance()->IsCinematicSceneLoaded()) {
        frameTime_ = std::min(frameTime_, 50);
    }
    if (tweaks.fixedStep > 0) frameTime_ = 1000 / tweaks.fixedStep;

    UpdateAll(frameTime_);
    if (machine->GetTopState() == topBefore) {
        DrawAll();
        if (tweaks.afterDrawSleepRate > 0.0f) FrameSleep(uint32_t(1000.0f / tweaks.afterDrawSleepRate));
    }
    frameStart_ = now;
    g_settingsChangePulse = false;
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance()) tracker->Update(double(frameTime_));
}

void Application::UpdateAll(int32_t frameMs) {
    const int64_t start = kzf::GetTimeUs();
    for (auto it = timedActions_.begin(); it != timedActions_.end();) {
        TimedAction& action = **it;
        action.remaining -= frameMs;
        if (action.remaining <= 0) action.Fire();
        if (action.remaining <= 0) it = timedActions_.erase(it);
        else ++it;
    }
    for (Updatable* updatable : updatables_)
        if (updatable->IsActive() == 1) updatable->Update(double(frameMs));
    StateMachine::GetInstance()->Update(double(frameMs));
    windowUpdateUs_ += kzf::GetTimeUs() - start;
}

void Application::DrawAll() {
    StateMachine* machine = StateMachine::GetInstance();
    if (machine->IsTopSceneReady() != 1) return;
    const int64_t start = kzf::GetTimeUs();
    ++drawnFrames_;
    // STAND-IN for the frame's drawing phases: the drawable-scene list, then the 2D drawables
    // of the main screen and the top state's overlay.
    for (Drawable* drawable : sceneDrawables_) drawable->DrawScene();
    if (GetFrameTweaks().draw2D) {
        for (Drawable* drawable : drawables_)
            if (drawable->IsVisible() == 1 && drawable->IsForMainScreen()) drawable->Draw();
        machine->Draw2D();
    }
    windowDrawUs_ += kzf::GetTimeUs() - start;
}

void Application::Destroy() {
    Shutdown();
    kzf::App::Destroy();
}

void Application::Shutdown() {
    PreferencesFile().Save();
    const Mission* mission = StoryManager::GetInstance()->GetMission();
    if (IsDataSaveEnabled() && !(mission && mission->state == 5) && !GetStateStackFlags().mainMenuOverCity)
        SaveFile().Save(GetSaveFileName());
    TrackParamsFile().Save();
    TrackingLog::GetInstance()->Save();
    if (musicStarted_) {
        SoundManager::GetInstance()->StopMenuMusic();
        musicStarted_ = false;
    }
    Achievements::GetInstance()->Release();
    StateMachine::GetInstance()->Clear();
    StoryManager::GetInstance()->Reset();
    delete textManager_.exchange(nullptr, std::memory_order_acq_rel);
}

void Application::InitGame() {
    if (!GetTextManager()) textManager_.store(new TextManager, std::memory_order_release);
    AddSceneDrawable(StateMachine::GetInstance());
    StateMachine* machine = StateMachine::GetInstance();
    if (machine->StateCount() == 0) machine->SwitchState(new StandInFirstState(*this));
}

bool Application::InitRenderTargets() {
    // STAND-IN: see the header.
    renderTargets_ = true;
    return true;
}

bool Application::OnEvent(kzf::Event&) {
    return false;
}

int Application::Init(kzf::CreationSettings& settings) {
    // Unset (the framework measures the screen) unless a launch option set them.
    settings.windowWidth = GetLaunchSettings().width;
    settings.windowHeight = GetLaunchSettings().height;
    settings.createWindow = true;
    settings.waitVSync = false;
    settings.useStencilbuffer = false;
    settings.isFullScreen = false;
    settings.updateMode = 4;
    settings.deviceName = "iphone4";
    settings.driverType = kDriverType;
    settings.pixelSize = 16;
    settings.zBufferSize = 24;
    settings.extraContexts = 1;
    settings.defaultOrientation = 4;
    settings.supportedOrientations = kzf::kLandscapeHomeRight | kzf::kLandscapeHomeLeft;
    kzf::StrCopy(settings.appName, sizeof settings.appName, "varkon 3");
    return InitView(settings);
}

void Application::Update() {
    if (!gameInitialised_) {
        gameInitialised_ = true;
        InitGame();
    }
    if (device_ && device_->getTimer()) device_->getTimer()->tick();
    OneFrame();
}

void Application::SetWriteFirstFrame(bool write) {
    g_writeFirstFrame.store(write, std::memory_order_release);
}

std::string Application::GetFramePath() const {
    return framePath_;
}

void Application::DrawFrame() {
    // STAND-IN for the game's start-up and screens: an engine device of the application's
    // settings on the first frame, and the stand-in frame drawn through it. The thread that runs
    // the frames owns the context: GL work of other threads comes here through the frame queue.
    if (kzf::ThreadRegistry* registry = kzf::GetThreadRegistry()) registry->SetContextThread();
    if (!frameTried_) {
        frameTried_ = true;
        if (!device_) {
            quarra::RefPtr<quarra::CKzfDevice> device = quarra::createKzfDevice(this);
            SetDevice(device.get());
        }
        if (device_ && device_->getVideoDriver()) {
            // The window already has the screen's shape: the engine draws unturned.
            device_->getVideoDriver()->setScreenOrientation(0);
            frame_ = std::make_unique<StandInFrame>(device_);
        }
    }
    if (frame_ && frame_->draw()) {
        if (!frameWritten_ && g_writeFirstFrame.load(std::memory_order_acquire)) WriteFrame();
        return;
    }
    glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Application::WriteFrame() {
    frameWritten_ = true;
    const char* folder = GetDataRoot().GetTemporaryPath();
    // The working directory is the data folder, which is no place for the program's output.
    if (!folder || !*folder) {
        std::fprintf(stderr, "varkon: no temporary folder; the frame is not written\n");
        return;
    }
    quarra::IVideoDriver* driver = device_->getVideoDriver();
    quarra::CImage* image = driver->createScreenShot();
    if (!image) {
        std::fprintf(stderr, "varkon: the frame could not be read back\n");
        return;
    }
    std::string path = std::string(folder) + "/frame.png";
    quarra::RefPtr<quarra::IWriteFile> file = quarra::createWriteFile(path.c_str(), false);
    const bool written = file && quarra::createImageWriterPNG()->writeImage(file.get(), image);
    image->drop();
    file = nullptr;
    if (written) {
        framePath_ = path;
        std::printf("varkon: frame written to %s\n", path.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "varkon: the frame could not be written to %s\n", path.c_str());
    }
}
