#include "Core/Application.h"

#include "Batching/SegmentExt.h"
#include "Batching/StreamedBatchMesh.h"
#include "Core/AccelerometerHandler.h"
#include "Core/EventDispatcher.h"
#include "Core/FrameEffects.h"
#include "Game/PostEffects/PostEffects.h"
#include "Core/GameQueries.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Core/TouchTracker.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/HUD/MapView.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Persistence/TrackingLog.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/World.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/Audio/CharacterSFXManager.h"
#include "IO/Audio/SoundManager.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Platform/GameDelegate.h"
#include "Platform/Senders.h"
#include "StateMachine/StateMachine.h"
#include "kzot/TrackingManager.h"
#include "Utils/DeviceUtils.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/Console.h"
#include "kzf/console/StringUtils.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"
#include "kzf/thread/ThreadRegistry.h"
#include "kzf/thread/Time.h"
#include "quarra/CKzfDevice.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <GLES2/gl2.h>

namespace {
std::atomic<Application*> g_application{nullptr};
// The stepped clock's frames a second (0: the real clock), and where it starts: the same in
// every run (the real clock's reading at the first frame is not), and not 0, which some readers
// take for "never".
std::atomic<int32_t> g_steppedClock{0};
constexpr uint32_t kSteppedClockStart = 1000;
std::atomic<bool> g_writeLastFrame{false};
// What the city is drawn over until the game's sky is drawn.
const quarra::color kCitySkyColour(120, 160, 220, 255);
// The process's start, as near as the program's own code sees it: the first city frame's
// report counts from here.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();
// The drawn frames written as they are drawn: the first, and every Nth when N > 0.
std::atomic<bool> g_writeDrawnFrames{false};
std::atomic<int64_t> g_writeEvery{0};
// Where in-game frames report their CPU time (empty: nowhere); read by the frame thread.
std::mutex g_frameTimesMutex;
std::string g_frameTimesPath;

// The calling thread's CPU time in nanoseconds.
int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The monotonic clock in nanoseconds.
int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether a frame times file is set: asked once a frame, so kept apart from the path's lock.
std::atomic<bool> g_frameTimesWanted{false};

bool FrameTimesWanted() { return g_frameTimesWanted.load(std::memory_order_acquire); }

// The frame times' profiler: it times, per thread, the scope the GL driver opens around each
// glDraw* call, so that the frame times can tell the draw calls' own CPU time (on llvmpipe the
// vertex stage and binning run in them, on the calling thread) from the rest of the frame.
class DrawCallTimer : public kzf::Profiler {
public:
    static constexpr const char* kDrawScope = "[Quarra] glDraw*";

    void Begin(const kzf::ProfilerScopeRecord& scope) override {
        Scopes& s = scopes();
        const bool draw = scope.name && std::strcmp(scope.name, kDrawScope) == 0;
        if (s.depth < kDepth) s.starts[s.depth] = draw ? ThreadCpuNs() : -1;
        ++s.depth;
    }
    void End() override {
        Scopes& s = scopes();
        if (s.depth == 0) return;
        --s.depth;
        if (s.depth < kDepth && s.starts[s.depth] >= 0) s.drawNs += ThreadCpuNs() - s.starts[s.depth];
    }
    // The calling thread's draw call time since the last call.
    static int64_t TakeDrawNs() {
        Scopes& s = scopes();
        const int64_t ns = s.drawNs;
        s.drawNs = 0;
        return ns;
    }

private:
    static constexpr int kDepth = 64;
    struct Scopes {
        int depth = 0;
        int64_t starts[kDepth];
        int64_t drawNs = 0;
    };
    static Scopes& scopes() {
        thread_local Scopes s;
        return s;
    }
};
DrawCallTimer g_drawCallTimer;
bool g_settingsChangeRequested = false;
bool g_settingsChangePulse = false;
bool g_skipFrames = false;
uint32_t (*g_frameClock)() = nullptr;
void (*g_frameSleep)(uint32_t) = nullptr;

int32_t g_orientationMode = 1;
std::mutex g_modelMutex;
std::string g_modelName;
bool g_modelKnown = false;

std::string DeviceModelName() {
    std::lock_guard<std::mutex> guard(g_modelMutex);
    if (!g_modelKnown) {
        GetDeviceModelName(g_modelName);
        g_modelKnown = true;
    }
    return g_modelName;
}

uint32_t DeviceNowMs() {
    quarra::IDevice* device = Application::GetDevice();
    if (device && device->getTimer()) return device->getTimer()->getTime();
    return uint32_t(kzf::GetTimeMs());
}

// The load windows' microsecond clock: the monotonic clock, which reads cheaper than the time of
// day and does not jump.
int64_t LoadClockUs() {
    return MonotonicNs() / 1000;
}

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
    // Installed before any device is made: the device's scene manager is the game's.
    factory_ = std::make_unique<CCustomQuarraFactory>();
}

Application::~Application() {
    // Whatever Shutdown did not run for: the timed actions, the owned objects, the device and
    // the second screen's target; the lists hold no objects of their own. The HUD built for
    // this application holds this device's texture and material: it goes first.
    if (CHudManager::GetInstance()->GetOwner() == this) CHudManager::GetInstance()->Clear();
    // So do the maps' textures and materials and the GPS's material and buffers.
    MapView::Clear();
    GPS::GetInstance()->ReleaseDeviceObjects();
    // And the boats' shared clipping material, made with this device's driver.
    Boat::ReleaseClippingMaterial();
    timedActions_.clear();
    if (frameTimes_ && std::fclose(frameTimes_) != 0) kzf::Println("Application: the frame times file could not be closed");
    frameTimes_ = nullptr;
    touchTracker_.reset();
    gameFileSystem_.reset();
    accelerometerHandler_.reset();
    motionListener_.reset();
    gameSceneManager_ = nullptr;
    secondScreenTarget_ = nullptr;
    // The world outlives the application: what it made with this device goes first.
    if (World* world = World::GetIfMade()) world->ReleaseDeviceObjects();
    ReleaseLoadDeviceObjects();
    ReleaseRenderTargets();
    postEffects_.reset();
    if (startedWorker_) {
        startedWorker_ = false;
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
    }
    SetDevice(nullptr);
    factory_.reset();
    if (graphicsHeld_) {
        graphicsHeld_ = false;
        CCustomQuarraFactory::GetGraphicsMutex().unlock();
    }
    delete textManager_.exchange(nullptr, std::memory_order_acq_rel);
    updatables_.clear();
    sceneDrawables_.clear();
    drawables_.clear();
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
    // Streamed textures open their files as the device's other files are opened, and stop using
    // them before the device goes.
    if (device != device_) CStreamTextureManager::GetInstance()->SetFileSystem(device ? device->getFileSystem() : nullptr);
    if (device) device->grab();
    if (device_) device_->drop();
    device_ = device;
}

// --- engine accessors --------------------------------------------------------------------------

quarra::IVideoDriver* Application::GetVideoDriver() {
    quarra::IDevice* device = GetDevice();
    return device ? device->getVideoDriver() : nullptr;
}

quarra::CTextureManager* Application::GetTextureManager() {
    quarra::IVideoDriver* driver = GetVideoDriver();
    return driver ? driver->getTextureManager() : nullptr;
}

int32_t Application::GetScreenWidth() {
    quarra::IVideoDriver* driver = GetVideoDriver();
    quarra::IRenderTarget* target = driver ? driver->getMainRenderTarget() : nullptr;
    if (!target) return 0;
    const quarra::SScreenPlacement* placement = target->getScreenPlacement();
    return target->getWidth() + (placement ? placement->OriginX : 0);
}

int32_t Application::GetScreenHeight() {
    quarra::IVideoDriver* driver = GetVideoDriver();
    quarra::IRenderTarget* target = driver ? driver->getMainRenderTarget() : nullptr;
    if (!target) return 0;
    const quarra::SScreenPlacement* placement = target->getScreenPlacement();
    return target->getHeight() + (placement ? placement->OriginY : 0);
}

void Application::GetRenderTargetSize(int32_t& width, int32_t& height) {
    quarra::IVideoDriver* driver = GetVideoDriver();
    quarra::IRenderTarget* target = driver ? driver->getCurrentRenderTarget() : nullptr;
    width = target ? target->getWidth() : 0;
    height = target ? target->getHeight() : 0;
}

void Application::GetHalfRenderTargetSize(int32_t& width, int32_t& height) {
    GetRenderTargetSize(width, height);
    width >>= 1;
    height >>= 1;
}

void Application::GetScreenScale(float& x, float& y) {
    x = 1.0f;
    y = 1.0f;
}

void Application::GetSecondScreenMargins(int32_t& x, int32_t& y) {
    Application* application = GetInstance();
    x = application ? application->secondScreenMarginX_ : 0;
    y = application ? application->secondScreenMarginY_ : 0;
}

bool Application::HasSecondScreen() {
    Application* application = GetInstance();
    return application && application->secondScreenTarget_;
}

bool Application::IsDrawingSecondScreen() {
    Application* application = GetInstance();
    return application && application->drawingSecondScreen_;
}

bool Application::IsScreenRotated90() {
    return GetScreenOrientation() == 1;
}

void Application::SetPendingMenuAction(uint8_t value) {
    if (Application* application = GetInstance()) application->pendingMenuAction_ = value;
}

namespace {
std::atomic<bool> g_alertFlag{false};
std::atomic<bool> g_quitForStore{false};
} // namespace

void Application::SetAlertFlag(bool set) {
    g_alertFlag.store(set, std::memory_order_release);
}

bool Application::IsAlertFlagSet() {
    return g_alertFlag.load(std::memory_order_acquire);
}

void Application::SetQuitForStore(bool set) {
    g_quitForStore.store(set, std::memory_order_release);
}

bool Application::IsQuitForStore() {
    return g_quitForStore.load(std::memory_order_acquire);
}

void Application::InitSound() {
    if (soundInitPending_) {
        // The description and the sounds are read from the pack folder, the current folder now.
        SoundManager::GetInstance()->init();
        AddUpdatable(SoundManager::GetInstance());
        soundInitPending_ = false;
    }
    if (!musicStarted_) musicStarted_ = true;
}

uint8_t Application::GetPendingMenuAction() {
    Application* application = GetInstance();
    return application ? application->pendingMenuAction_ : 0;
}

bool Application::IsReducedScaleTablet() {
    return GetDeviceClass() == 8;
}

void Application::SetSecondScreen(bool active, int32_t width, int32_t height) {
    secondScreenActive_ = active;
    secondScreenWidth_ = width;
    secondScreenHeight_ = height;
    secondScreenMarginX_ = int32_t(float(width) * 0.025f);
    secondScreenMarginY_ = int32_t(float(height) * 0.025f);
}

void Application::SetPostEffects(PostEffects* effects) {
    postEffects_.reset(effects);
}

// --- scene loading and profiling ------------------------------------------------------------

namespace {

// Opens the path as a scene database when it names a scene file; null otherwise.
std::unique_ptr<quarra::CColladaDatabase> OpenSceneDatabase(const char* path, quarra::CColladaFactory* factory = nullptr) {
    Application::ProfileScope scope("db");
    if (!path || !std::strstr(path, ".bdae")) return nullptr;
    auto database = std::make_unique<quarra::CColladaDatabase>(path, factory);
    if (!database->isLoaded()) return nullptr;
    return database;
}

} // namespace

quarra::RefPtr<quarra::ISceneNode> Application::LoadScene(const char* path, bool withAnimations,
                                                          quarra::CColladaFactory* factory) {
    std::unique_ptr<quarra::CColladaDatabase> database = OpenSceneDatabase(path, factory);
    if (!database) return nullptr;
    ProfileScope scope("construct");
    const uint32_t flags = withAnimations ? quarra::CColladaDatabase::ECF_ANIMATOR_SET | quarra::CColladaDatabase::ECF_TEXTURES_FIRST
                                          : quarra::CColladaDatabase::ECF_TEXTURES_FIRST;
    quarra::RefPtr<quarra::CRootSceneNode> root = database->constructScene(GetVideoDriver(), flags);
    return quarra::RefPtr<quarra::ISceneNode>(root.get());
}

quarra::RefPtr<quarra::ISceneNode> Application::LoadSceneNode(const char* path, quarra::CColladaFactory* factory) {
    return LoadScene(path, true, factory);
}

quarra::RefPtr<quarra::ISceneNode> Application::LoadSceneWithAnimations(const char* path, const char* nodeId) {
    std::unique_ptr<quarra::CColladaDatabase> database = OpenSceneDatabase(path);
    if (!database || !nodeId) return nullptr;
    ProfileScope scope("construct");
    quarra::RefPtr<quarra::CRootSceneNode> root = database->constructNodeTree(GetVideoDriver(), database->findNode(nodeId));
    if (root) {
        quarra::RefPtr<quarra::ISceneNodeAnimator> animators = database->createAnimatorSet(path, database->getFactory());
        if (animators) root->addAnimator(animators.get());
    }
    return quarra::RefPtr<quarra::ISceneNode>(root.get());
}

Application::ScopedTimer::ScopedTimer(const char* label) : label_(label ? label : ""), startUs_(LoadClockUs()) {}

Application::ScopedTimer::~ScopedTimer() {
    kzf::Println("%s took %d ms", label_, Elapsed());
}

int32_t Application::ScopedTimer::Elapsed() const {
    return int32_t(std::min<int64_t>((LoadClockUs() - startUs_) / 1000, INT32_MAX));
}

void Application::ProfileBegin(const char* name) {
    if (kzf::Profiler* profiler = kzf::getProfiler()) profiler->Begin(kzf::ProfilerScopeRecord{name, nullptr});
}

void Application::ProfileEnd() {
    if (kzf::Profiler* profiler = kzf::getProfiler()) profiler->End();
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
    std::stable_sort(drawables_.begin(), drawables_.end(),
                     [](Drawable* a, Drawable* b) { return a->GetDrawOrder() < b->GetDrawOrder(); });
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

uint32_t Application::GetDeviceTimeMs() {
    if (g_frameClock) return g_frameClock();
    return DeviceNowMs();
}

void Application::SleepMs(uint32_t ms) {
    FrameSleep(ms);
}

void Application::RestartFrameClock() {
    frameStart_ = FrameNow() - 1;
}

void Application::OneFrame() {
    ProfileScope scope("OneFrame");
    // A notification token came: the user information goes out once the network is there.
    std::atomic<bool>& userInfoRequest = GetGameDelegateFlags().userInfoRequest;
    if (userInfoRequest.load(std::memory_order_acquire)) {
        if (IsNetworkReachable()) Senders::SendUserInfo();
        userInfoRequest.store(false, std::memory_order_release);
    }
    SoundManager::GetInstance();
    if (g_skipFrames) {
        kzf::App::Update();
        return;
    }
    const int32_t orientation = GetOrientation();
    if (orientation != lastOrientation_) {
        lastOrientation_ = orientation;
        if (orientation == 1 || orientation == 2 || orientation == 4 || orientation == 8) ApplyOrientation(orientation);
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
    if (device_) device_->run();
    PollInput();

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

    if (tweaks.frameRateCap > 0 && g_steppedClock.load(std::memory_order_acquire) > 0) {
        // The stepped clock says nothing of how long a frame took, and a frame drawn faster than
        // its step ran the game ahead of the sound output, which plays at the device's pace: a
        // recording's stream then heard the game's seconds squeezed together. Here the cap holds
        // the frames to its rate on the wall clock (in microseconds, scheduled from the last
        // frame's start, so that 1000 / 30 ms steps do not drift); a frame that came late starts
        // the schedule anew instead of hurrying the next ones.
        const int64_t nowUs = g_frameClock ? int64_t(g_frameClock()) * 1000 : LoadClockUs();
        int64_t startUs = nowUs;
        if (cappedStartUs_ > nowUs) {
            FrameSleep(uint32_t((cappedStartUs_ - nowUs + 999) / 1000));
            startUs = cappedStartUs_;
        }
        cappedStartUs_ = startUs + 1000000 / tweaks.frameRateCap;
    } else if (tweaks.frameRateCap > 0) {
        const int32_t target = 1000 / tweaks.frameRateCap;
        if (frameTime_ < target) {
            FrameSleep(uint32_t(target - frameTime_));
            frameTime_ = target;
        }
    } else if (!ScriptManager::GetInstance()->HasCinematicScene()) {
        frameTime_ = std::min(frameTime_, 50);
    }
    if (tweaks.fixedStep > 0) frameTime_ = 1000 / tweaks.fixedStep;

    // The load windows time the two passes here, one clock read between them.
    const int64_t updateStart = LoadClockUs();
    UpdateAll(frameTime_);
    const int64_t updateEnd = LoadClockUs();
    windowUpdateUs_ += updateEnd - updateStart;
    if (machine->GetTopState() == topBefore) {
        DrawAll();
        windowDrawUs_ += LoadClockUs() - updateEnd;
        if (tweaks.afterDrawSleepRate > 0.0f) FrameSleep(uint32_t(1000.0f / tweaks.afterDrawSleepRate));
    }
    frameStart_ = now;
    if (!IsSocialServiceShowing()) SetStatusBarLandscape(GetScreenOrientation() == 3 ? 1 : 0);
    g_settingsChangePulse = false;
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance()) tracker->Update(double(frameTime_));
}

void Application::UpdateAll(int32_t frameMs) {
    ProfileScope scope("UpdateAll");
    for (auto it = timedActions_.begin(); it != timedActions_.end();) {
        TimedAction& action = **it;
        action.remaining -= frameMs;
        if (action.remaining <= 0) action.Fire();
        if (action.remaining <= 0) it = timedActions_.erase(it);
        else ++it;
    }
    {
        ProfileScope scope("Updatable");
        if (Player* player = Player::GetCurrent(); player && player->m_currentVehicle &&
            (player->m_stateFlags & Player::kStateFlagsClearingVehicleRecord) == Player::kStateFlagsClearingVehicleRecord)
            player->m_currentVehicle->m_recordedPosition[0] = 0.0f;
        for (size_t i = 0; i < updatables_.size(); ++i)
            if (updatables_[i]->IsActive() == 1) updatables_[i]->Update(double(frameMs));
    }
    {
        ProfileScope scope("UpdateMenu");
        FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
        const int32_t stateTime = int32_t(StateMachine::GetInstance()->GetFrameTime());
        menus->Update(stateTime);
        if (FlashMenuHost* overlay = menus->GetOverlayHost()) overlay->Update(stateTime);
        if (FlashMenuHost* main = menus->GetMainHost()) main->Update(stateTime);
    }
    StateMachine::GetInstance()->Update(double(frameMs));
}

void Application::DrawAll() {
    // Read once for the frame's dozen phase scopes.
    kzf::Profiler* const profiler = kzf::getProfiler();
    ProfileScope drawAllScope(profiler, "DrawAll");
    StateMachine* machine = StateMachine::GetInstance();
    if (machine->IsTopSceneReady() != 1) return;
    ++drawnFrames_;
    const FrameTweaks& tweaks = GetFrameTweaks();
    quarra::IVideoDriver* driver = GetVideoDriver();
    quarra::IRenderTarget* mainTarget = driver ? driver->getMainRenderTarget() : nullptr;
    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    HudSprites* hud = HudSprites::GetInstance();
    ScriptManager* scripts = ScriptManager::GetInstance();
    const StateStackFlags& flags = GetStateStackFlags();
    const bool inGameMenuOpen = menus->inGameMenuOpen;
    const bool fullScreenMenu = NativeMenuMgr::GetInstance()->fullScreenMenu;
    const quarra::color transparent = quarra::color::fromWord(0);

    // The second screen, or the main one.
    {
        ProfileScope scope(profiler, "prepare");
        // A screen without a view answers frame buffer -1: no target is made for it (as a GL
        // name it would bind a frame buffer that does not exist), and the frame draws the main
        // screen until the view is there.
        if (secondScreenActive_ && !secondScreenTarget_ && driver) {
            const int framebuffer = GetFrameBuffer(1);
            if (framebuffer >= 0) {
                secondScreenTarget_ = driver->createScreenRenderTarget(uint32_t(secondScreenWidth_), uint32_t(secondScreenHeight_),
                                                                       uint32_t(framebuffer));
                if (postEffects_) postEffects_->SetSize(secondScreenWidth_, secondScreenHeight_);
            }
        }
        if (secondScreenActive_ && secondScreenTarget_) {
            Prepare(1);
            drawingSecondScreen_ = true;
            if (driver) driver->setClearColor(transparent);
            if (mainTarget && mainTarget->getWidth() > 0 && mainTarget->getHeight() > 0)
                hud->SetScale(float(secondScreenWidth_) / float(mainTarget->getWidth()),
                              float(secondScreenHeight_) / float(mainTarget->getHeight()));
            if (driver) driver->pushRenderTarget(secondScreenTarget_);
        } else {
            Prepare(0);
            drawingSecondScreen_ = false;
            hud->SetScale(1.0f, 1.0f);
            if (secondScreenTarget_) {
                secondScreenTarget_ = nullptr;
                if (postEffects_ && mainTarget) postEffects_->SetSize(mainTarget->getWidth(), mainTarget->getHeight());
            }
            if (driver) driver->setClearColor(transparent);
        }
    }
    if (driver) driver->setClearColor(quarra::color::fromWord(0xFF000000u));

    bool postEffectsStarted = false;
    const PerformanceProfile* profile = GetPerformanceProfile();
    if (profile && profile->useRenderTarget && !inGameMenuOpen) {
        ProfileScope scope(profiler, "predraw");
        if (postEffects_) {
            postEffects_->BeginFrame();
            postEffectsStarted = true;
            if (tweaks.viewportTweak && mainTarget && tweaks.viewportSize >= 0 &&
                tweaks.viewportSize < FrameTweaks::kViewportSizeCount) {
                const int32_t* size = FrameTweaks::kViewportSizes[tweaks.viewportSize];
                mainTarget->setViewport(quarra::rect(0, 0, size[0], size[1]));
                postEffects_->SetSize(size[0], size[1]);
            }
        }
    }
    {
        ProfileScope scope(profiler, "beginScene");
        if (driver) {
            driver->beginScene();
            if (menus->shopPreviewShown || inGameMenuOpen || flags.mainMenuOverCity) driver->clearBuffers(1 | 2);
        }
    }
    {
        ProfileScope scope(profiler, "SceneManagerUpdate");
        if (inGameMenuOpen || menus->shopPreviewShown) {
            if (quarra::CSceneManager* game = GetGameSceneManager()) game->animate(-123456.0f, 0);
        } else if (device_ && device_->getSceneManager()) {
            device_->getSceneManager()->animate(float(frameTime_), 0);
        }
    }

    const bool sceneHidden = scripts->worldDrawOff || fullScreenMenu || scripts->screenFade >= 255 ||
                             (flags.mainMenuOverCity && menus->hasMain && scripts->HasCinematicScene());
    const bool blurredMenu = fullScreenMenu && menus->blurredBackground;
    const bool sceneDrawn = !sceneHidden;
    if (sceneDrawn) {
        if (!(profile && profile->useRenderTarget && blurredMenu) && pendingMenuAction_ != 0) {
            ProfileScope scope(profiler, "SceneManagerDrawAll");
            // The city's draw pass, once a city part streams: the billboards turn towards the
            // camera, and the vertices the streaming and the billboards changed since the last
            // frame go to the buffer.
            World* world = World::GetIfMade();
            if (StreamedBatchMesh* mesh = world ? world->GetActiveBatchMesh() : nullptr) {
                cityFrameDrawn_ = machine->IsTopStateOfKind(GS3DStuffRtti()) && !IsInMapMode();
                mesh->flushVertexUploads();
                // The game's scene manager clears to it (no sky box is drawn yet); not while the
                // loading screen shows, whose background stays as it is until the fade.
                if (driver && !scripts->IsCityLoading()) driver->setClearColor(kCitySkyColour);
            }
            if (device_ && device_->getSceneManager()) device_->getSceneManager()->drawAll(nullptr, false, true);
            if (tweaks.sleepAfterScene) FrameSleep(5);
        }
        ProfileScope scope(profiler, "DrawableSceneList");
        for (Drawable* drawable : sceneDrawables_) drawable->DrawScene();
    }
    DebugConsole::Collect();

    if (blurredMenu && postEffectsStarted) {
        menus->DrawBlurredBackground();
    } else if (sceneDrawn && machine->IsTopStateOfKind(GS3DStuffRtti())) {
        DrawPhysicsDebug();
        DebugDraw::Flush();
    }
    // A frame begun in a target goes back to the screen before the 2D pass, whatever state is
    // on top (a loading screen, a menu): left there, the menus and the HUD would draw into the
    // target, never shown, and every such frame would stack the target once more.
    if (postEffectsStarted) {
        if (blurredMenu)
            postEffects_->LeaveFrame();
        else
            postEffects_->EndFrame();
    }

    if (secondScreenTarget_ && tweaks.draw2D && sceneDrawn) {
        ProfileScope scope(profiler, "drawable HUD Second Screen");
        hud->BeginBatch();
        if (driver) driver->begin2DMode();
        for (size_t i = 0; i < drawables_.size(); ++i)
            if (drawables_[i]->IsForSecondScreen()) drawables_[i]->Draw();
        hud->FlushBatch();
        if (driver) driver->end2DMode();
    }
    if (secondScreenTarget_) {
        if (driver) {
            // The driver's swap presents the main screen on this platform, which has not been
            // drawn yet: the second screen is flushed and presented by itself.
            driver->flushBatch();
            CallDisplay(1);
            driver->popRenderTarget();
            driver->setClearColor(quarra::color::fromWord(0x80808080u));
        }
        Prepare(0);
        drawingSecondScreen_ = false;
        hud->SetScale(1.0f, 1.0f);
        if (driver) driver->clearBuffers(1 | 2 | 4);
    }

    if (tweaks.draw2D) {
        ProfileScope scope(profiler, "Draw2d");
        if (FlashMenuHost* overlay = menus->GetOverlayHost()) overlay->Draw();
        hud->BeginBatch();
        if (driver) driver->begin2DMode();
        {
            ProfileScope consoleScope(profiler, "debug console");
            DebugConsole::Draw();
        }
        if (!fullScreenMenu) {
            {
                ProfileScope drawableScope(profiler, "drawable");
                const bool secondScreen = bool(secondScreenTarget_);
                for (size_t i = 0; i < drawables_.size(); ++i) {
                    Drawable* drawable = drawables_[i];
                    if (drawable->IsVisible() == 1 && (!secondScreen || drawable->IsForMainScreen())) drawable->Draw();
                }
            }
            ProfileScope restScope(profiler, "rest");
            // The mission's HUD parts are drawn with the scripts' overlays.
            scripts->DrawOverlays();
            machine->Draw2D();
            if (menus->clearTextSlot9Request) {
                menus->clearTextSlot9Request = false;
                RecordStandInCall("menu clear text slot 9");
            }
        } else if (driver) {
            driver->setClearColor(quarra::color::fromWord(0xFF000000u));
            driver->clearBuffers(1);
        }
        if (tweaks.debugNumbers && hud->hasSpriteFont) {
            ProfileScope spriteScope(profiler, "dbg sprite");
            int32_t fps = 0, primitives = 0, calls = 0;
            if (driver) {
                fps = driver->getFPS();
                primitives = int32_t(driver->getPrimitiveCountDrawn(0));
                calls = int32_t(driver->getDrawCallCount3D());
            }
            DebugDigits("%.02f", updateLoad_, -1, -1);
            DebugDigits("%.02f", updateLoad_ + drawLoad_, 0, -1);
            DebugDigits("%.02f", drawLoad_, 1, -1);
            DebugDigits("%02d", fps, -1, 1);
            DebugDigits("%05d", primitives, 0, 1);
            DebugDigits("%05d", calls, 1, 1);
            // STAND-IN: no player yet, so its height is 0.
            DebugDigits("%04d", 0, 1, 0);
        }
        if (tweaks.showPosition) {
            // STAND-IN: no player yet; the position is the origin.
            if (FlashMenuHost* main = menus->GetMainHost()) main->SetDebugText("x: 0.00, y:0.00, z:0.00");
        }
        hud->FlushBatch();
        if (driver) driver->end2DMode();
        if (FlashMenuHost* main = menus->GetMainHost()) main->Draw();
    }

    if (menus->weaponShopPreview && menus->shopActive && !menus->customShop &&
        (pendingMenuAction_ != 0 || menus->shopPreviewRequest)) {
        if (driver) driver->clearBuffers(2);
        // STAND-IN: the weapon shop state holds no previewed node yet.
    }
    // STAND-IN: the car rental state holds no previewed vehicle yet.

    {
        ProfileScope scope(profiler, "endScene");
        if (driver) driver->endScene();
    }
    if (driver) {
        frameDraws_ = driver->getDrawCallCount3D();
        frameTriangles_ = driver->getPrimitiveCountDrawn(0);
    }
    // What follows is not the frame's own work: the frames written, and the present, which
    // waits for the rasteriser. Frame times leave it out.
    if (timingFrame_) frameDrawCallNs_ += DrawCallTimer::TakeDrawNs();
    const int64_t uncountedStart = timingFrame_ ? ThreadCpuNs() : 0;
    // Read back before anything presents it (the switch tested here: the common frame writes none).
    if (drawingLastFrame_) WriteFrame();
    else if (g_writeDrawnFrames.load(std::memory_order_acquire)) WriteDrawnFrame();
    if (!cityFrameReported_ && driver) ReportFirstCityFrame(driver);
    {
        ProfileScope scope(profiler, "swapBuffers");
        if (driver) driver->swapBuffers(0);
    }
    if (timingFrame_) {
        uncountedCpuNs_ += ThreadCpuNs() - uncountedStart;
        DrawCallTimer::TakeDrawNs();
    }
    {
        // The game view presents the main screen when the frame returns (its frame thread holds
        // the context and the frame mutex until then).
        ProfileScope scope(profiler, "present");
    }
}

void Application::DebugDigits(const char* format, double value, int32_t horizontal, int32_t vertical) {
    HudSprites* hud = HudSprites::GetInstance();
    char text[32];
    if (std::strstr(format, "d")) std::snprintf(text, sizeof text, format, int(value));
    else std::snprintf(text, sizeof text, format, value);
    auto frameOf = [](char c) { return c >= '0' && c <= '9' ? 65 + (c - '0') : 75; };
    int32_t width = 0;
    for (const char* c = text; *c; ++c) width += hud->GetFrameWidth(frameOf(*c));
    int32_t targetWidth = 0, targetHeight = 0;
    GetRenderTargetSize(targetWidth, targetHeight);
    const int32_t height = hud->GetFrameHeight(65);
    int32_t x = horizontal < 0 ? 4 : horizontal == 0 ? (targetWidth - width) / 2 : targetWidth - width - 4;
    const int32_t y = vertical < 0 ? 4 : vertical == 0 ? (targetHeight - height) / 2 : targetHeight - height - 4;
    for (const char* c = text; *c; ++c) {
        hud->DrawFrame(frameOf(*c), x, y);
        x += hud->GetFrameWidth(frameOf(*c));
    }
}

namespace {

// The developer jump: onto the checkpoint a story script waits at (the player's vehicle when it
// sits in one), into the vehicle a script waits to see stolen, or (seated) onto the story race's
// next marker. False when none applies or there is no player character.
bool DeveloperJump() {
    Character* player = AsCharacter(GetPlayerObject());
    if (!player) return false;
    ScriptManager* scripts = ScriptManager::GetInstance();
    Vehicle* vehicle = player->isSeated() ? player->m_currentVehicle : nullptr;
    if (LevelObject* checkpoint = scripts->GetActiveCheckpoint()) {
        if (vehicle) {
            vehicle->MoveTo(checkpoint);
        } else {
            player->MoveTo(checkpoint);
            player->setMoveTarget(nullptr);
        }
    } else if (Vehicle* stolen = AsVehicle(scripts->GetVehicleToSteal())) {
        player->putInVehicle(stolen, true);
        player->setMoveTarget(nullptr);
    } else if (LevelObject* marker = vehicle ? StoryManager::GetInstance()->GetRace().GetTarget() : nullptr) {
        vehicle->MoveTo(marker);
    } else {
        return false;
    }
    EnterMapMode();
    return true;
}

void OpenInGameMenu() {
    if (Player::GetInstance()->isAiming()) {
        CControlManager::GetInstance()->SwitchToDefault(true);
        return;
    }
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (!scripts->IsScriptRunning("OpenInGameMenu") && !scripts->IsScriptRunning("CloseInGameMenu"))
        scripts->RunScript("OpenInGameMenu");
}

} // namespace

// The game names keys by character code: 'a' to 'z' are the letter keys without shift, 'A' to
// 'Z' the same keys with shift held, and 91 is the device's back key, Escape on this platform.
// Codes without a key here (such as 94) never act.
static int32_t GameKeyIndex(int32_t code, bool& shifted) {
    shifted = code >= 'A' && code <= 'Z';
    if (code >= 'a' && code <= 'z') return kzf::kKeyA + (code - 'a');
    if (shifted) return kzf::kKeyA + (code - 'A');
    if (code == 91) return kzf::kKeyEscape;
    return -1;
}

void Application::PollInput() {
    using kzf::ButtonState;
    kzf::InputManager& input = GetInputManager();
    // The keyboard poll: every key goes to the control modes (and the tweak-page switcher). Without
    // a dispatcher of its own the process's dispatcher polls the keys alone, since the pointer
    // and the wheel already reach it as framework events.
    if (eventDispatcher_) eventDispatcher_->TranslateDeviceInput(input);
    else GetEventDispatcher()->TranslateDeviceInput(nullptr, input.GetKeyboard(0));

    // The developer keys: the first one down ends the poll. Keys count in the frame they go
    // down, so a held key acts once.
    const kzf::InputDevice* keyboard = input.GetKeyboard(0);
    const bool shiftDown = keyboard && (ButtonState::IsDown(keyboard->GetButton(kzf::kKeyLeftShift)) ||
                                        ButtonState::IsDown(keyboard->GetButton(kzf::kKeyRightShift)));
    auto matches = [shiftDown](int32_t code, int32_t& index) {
        bool shifted = false;
        index = GameKeyIndex(code, shifted);
        return index >= 0 && (code == 91 || shifted == shiftDown);
    };
    auto pressed = [keyboard, &matches](int32_t code) {
        int32_t index = -1;
        return keyboard && matches(code, index) && ButtonState::WasPressed(keyboard->GetButton(index));
    };
    auto released = [keyboard, &matches](int32_t code) {
        int32_t index = -1;
        return keyboard && matches(code, index) && ButtonState::WasReleased(keyboard->GetButton(index));
    };
    for (int32_t key : {109, 89, 102, 101, 121, 122, 120, 117, 118, 94}) {
        if (!pressed(key)) continue;
        if (key == 121 || key == 122) {
            WantedLevelManager* wanted = WantedLevelManager::GetInstance();
            if (key == 121 && wanted->level + 1 <= WantedLevelManager::kMaxLevel)
                wanted->SetWantedLevel(wanted->level + 1);
            if (key == 122 && wanted->level >= 1) wanted->SetWantedLevel(wanted->level - 1);
        }
        if (key == 118) ScriptManager::GetInstance()->RestartScripts(-1);
        if (key == 120 && !DeveloperJump()) {
            ScriptManager* scripts = ScriptManager::GetInstance();
            if (scripts->HasCinematicScene() || scripts->IsCinematicPlaying()) scripts->SkipCinematic();
        }
        return;
    }

    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    const bool overCity = GetStateStackFlags().mainMenuOverCity;
    if (released(91)) {
        if (menus->GetMainHost() && overCity) {
            menus->GetMainHost()->SendEvent("release_device_btn_back");
        } else if (menus->GetMainHost() && IsGameplayInteractive() && !menus->inGameMenuOpen) {
            OpenInGameMenu();
        } else if (menus->GetInGameHost() && !IsGameplayInteractive() && menus->inGameMenuOpen) {
            const bool backPending = menus->pendingBack;
            menus->GetInGameHost()->SendEvent("release_device_btn_back");
            if (backPending) menus->pendingBack = false;
        }
        return;
    }
    if (released(117)) {
        if (overCity) return;
        if (menus->GetMainHost() && IsGameplayInteractive() && !menus->inGameMenuOpen) {
            OpenInGameMenu();
        } else if (menus->GetMainHost() && !IsGameplayInteractive() && menus->inGameMenuOpen) {
            ScriptManager* scripts = ScriptManager::GetInstance();
            if (!scripts->IsScriptRunning("CloseInGameMenu") && !scripts->IsScriptRunning("OpenInGameMenu"))
                scripts->RunScript("CloseInGameMenu");
            pendingMenuAction_ = 1;
        }
        return;
    }
    const kzf::InputDevice* pointer = input.GetMouse(0);
    if (!pointer || !menus->inGameMenuOpen || !menus->GetInGameHost()) return;
    if (ButtonState::WasPressed(pointer->GetButton(3))) menus->GetInGameHost()->ZoomMap(2000);
    else if (ButtonState::WasPressed(pointer->GetButton(4))) menus->GetInGameHost()->ZoomMap(-2000);
}

void Application::ApplyOrientation(int32_t orientation) {
    if (g_orientationMode != 1) return;
    // Phones do not turn during play.
    if (StateMachine::GetInstance()->IsTopStateOfKind(GS3DStuffRtti()) && IsGameplayInteractive() &&
        DeviceModelName().find("iPad") == std::string::npos)
        return;
    if (orientation == 8) SetScreenOrientation(1);
    else if (orientation == 4) SetScreenOrientation(3);
    else return;
    SetOrientation(orientation);
}

void Application::SetOrientationMode(int32_t mode) {
    g_orientationMode = 1;
    if (mode == 0) ApplyOrientation(4);
    else if (mode == 2) ApplyOrientation(8);
    else if (mode == 1) ApplyOrientation(GetOrientation());
    g_orientationMode = mode;
}

std::string Application::GetDeviceModelName() {
    return DeviceModelName();
}

int32_t Application::GetOrientationMode() {
    return g_orientationMode;
}

void Application::SetDeviceModelName(const char* name) {
    std::lock_guard<std::mutex> guard(g_modelMutex);
    g_modelName = name ? name : "";
    g_modelKnown = name != nullptr;
}

quarra::CSceneManager* Application::GetGameSceneManager() {
    Application* application = GetInstance();
    return application ? application->gameSceneManager_.get() : nullptr;
}

void Application::SetGameSceneManager(quarra::CSceneManager* manager) {
    gameSceneManager_ = manager;
}

void Application::SetAccelerometerHandler(AccelerometerHandler* handler) {
    accelerometerHandler_.reset(handler);
}

void Application::SetTouchTracker(TouchTracker* tracker) {
    touchTracker_.reset(tracker);
}

void Application::Destroy() {
    Shutdown();
    kzf::App::Destroy();
}

void Application::Shutdown() {
    // A copy that found another running on its user folder never started: the files there are
    // the other copy's.
    if (!anotherCopyRuns_) {
        PreferencesFile().Save();
        const Mission* mission = StoryManager::GetInstance()->GetMission();
        if (IsDataSaveEnabled() && !(mission && mission->state == 5) && !GetStateStackFlags().mainMenuOverCity)
            SaveFile().Save(GetSaveFileName());
        TrackParamsFile().Save();
        TrackingLog::GetInstance()->Save();
    }
    if (musicStarted_) {
        SoundManager::GetInstance()->StopMenuMusic();
        musicStarted_ = false;
    }
    SoundManager::GetInstance()->UnloadSoundPack();
    CharacterSFXManager::destroyInstance();
    Achievements::GetInstance()->Release();
    StateMachine::GetInstance()->Clear();
    StoryManager::GetInstance()->Reset();
    // The owned objects, in the order they go: the input objects, then the text system (the
    // movie player, the control manager, the shop and the menus' buffers are not made yet).
    // The updatables list still names the input objects: they leave it with them.
    auto forget = [this](Updatable* gone) {
        updatables_.erase(std::remove(updatables_.begin(), updatables_.end(), gone), updatables_.end());
    };
    forget(accelerometerHandler_.get());
    accelerometerHandler_.reset();
    forget(touchTracker_.get());
    touchTracker_.reset();
    forget(motionListener_.get());
    motionListener_.reset();
    delete textManager_.exchange(nullptr, std::memory_order_acq_rel);
    gameSceneManager_ = nullptr;
    // The level's objects (some with models loaded from the data, such as the parked car) and
    // the character pool's instances hold engine objects: they go with the game data, while the
    // engine is still there, not at the process's exit; the objects first, the characters among
    // them still use their pooled models as they go.
    // The cameras follow level objects and hang their anchor in their scene graphs.
    CameraManager::Destroy();
    GameObjectManager::GetInstance()->ClearAll();
    TweakRegistry::DestroyAll();
    // The pooled models (loaded scene files, whose materials are the driver's) before the
    // character pool, which takes back the character nodes among them.
    SceneNodeManager::GetInstance()->clear();
    ReleaseCharacterModels();
    SceneAnimationSet::ReleaseSharedTemplates();
    // The start-up's engine worker ends with the game (the process joins its threads).
    if (startedWorker_) {
        startedWorker_ = false;
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
    }
}


void Application::RemoveEarlierFrames() {
    if (!g_writeLastFrame.load(std::memory_order_acquire) && !g_writeDrawnFrames.load(std::memory_order_acquire)) return;
    const char* folder = GetDataRoot().GetTemporaryPath();
    if (!folder || !*folder || !GameDataFilesMgr::GetInstance().TakeLock()) return;
    DIR* listing = opendir(folder);
    if (!listing) return;
    auto isFrame = [](const char* name) {
        if (std::strcmp(name, "frame.png") == 0) return true;
        const size_t length = std::strlen(name);
        if (length < 15 || std::strncmp(name, "frame_", 6) != 0 || std::strcmp(name + length - 4, ".png") != 0) return false;
        for (size_t i = 6; i + 4 < length; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        return true;
    };
    std::vector<std::string> frames;
    while (const dirent* entry = readdir(listing))
        if (isFrame(entry->d_name)) frames.push_back(std::string(folder) + "/" + entry->d_name);
    closedir(listing);
    for (const std::string& path : frames)
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            std::fprintf(stderr, "varkon: an earlier run's frame %s could not be removed (%s)\n", path.c_str(), std::strerror(errno));
}

int Application::Init(kzf::CreationSettings& settings) {
    RemoveEarlierFrames();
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
    const int32_t stepped = g_steppedClock.load(std::memory_order_acquire);
    if (stepped > 0) StepClock(stepped);
    if (!gameInitialised_) {
        gameInitialised_ = true;
        InitGame();
    }
    timingFrame_ = FrameTimesWanted();
    // A frame the view never presented (ended between the draw and the swap) has no line.
    frameTimePending_ = false;
    if (timingFrame_) frameWallStartNs_ = MonotonicNs();
    const int64_t cpuStart = timingFrame_ ? ThreadCpuNs() : 0;
    if (timingFrame_) DrawCallTimer::TakeDrawNs();
    frameDrawCallNs_ = 0;
    uncountedCpuNs_ = 0;
    cityFrameDrawn_ = false;
    // The cached scene files' bytes, under the cache's read lock.
    if (quarra::CColladaResFileManager* cache = quarra::CColladaResFileManager::getInstance())
        SetDebugCounter("totalBdaeSize", int32_t(std::min<uint64_t>(cache->getTotalBdaeSize(), INT32_MAX)));
    if (stepped <= 0 && device_ && device_->getTimer()) device_->getTimer()->tick();
    OneFrame();
    const int32_t instances = SegmentExt::gNumInst.load(std::memory_order_relaxed);
    const int32_t segments = SegmentExt::gNum.load(std::memory_order_relaxed);
    const int32_t groups = SegmentExt::gNumGroup.load(std::memory_order_relaxed);
    const int32_t levels = SegmentExt::gNumGroupLod.load(std::memory_order_relaxed);
    SetDebugCounter("seg.gNumInst", instances);
    SetDebugCounter("seg.gNum", segments);
    SetDebugCounter("seg.gNumGroup", groups);
    SetDebugCounter("seg.gNumGroupLod", levels);
    SetDebugCounter("seg.total", segments + groups + levels);
    if (timingFrame_ && cityFrameDrawn_) {
        pendingCpuNs_ = ThreadCpuNs() - cpuStart - uncountedCpuNs_;
        pendingDrawCallNs_ = frameDrawCallNs_ + DrawCallTimer::TakeDrawNs();
        pendingPlayerX_ = pendingPlayerY_ = 0.0f;
        if (Character* player = AsCharacter(GetPlayerObject())) {
            const LevelObject* at = player->isSeated() && player->m_currentVehicle ? static_cast<const LevelObject*>(player->m_currentVehicle) : player;
            const quarra::vector3d p = at->GetPosition();
            pendingPlayerX_ = p.X;
            pendingPlayerY_ = p.Y;
        }
        frameTimePending_ = true;
        // The frame's wall time counts the raster, which llvmpipe does on threads of its own.
        if (HasCurrentContext()) glFinish();
    }
    timingFrame_ = false;
}

void Application::OnFramePresented() {
    if (!frameTimePending_) return;
    frameTimePending_ = false;
    WriteFrameTime(pendingCpuNs_, pendingDrawCallNs_, MonotonicNs() - frameWallStartNs_);
}

void Application::SetFrameTimesFile(const std::string& path, bool timeDrawCalls) {
    std::lock_guard<std::mutex> guard(g_frameTimesMutex);
    g_frameTimesPath = path;
    g_frameTimesWanted.store(!path.empty(), std::memory_order_release);
    // The timer lives as long as the process: scopes opened under it end on it.
    kzf::setProfiler(path.empty() || !timeDrawCalls ? nullptr : &g_drawCallTimer);
}

void Application::WriteFrameTime(int64_t cpuNs, int64_t drawCallNs, int64_t wallNs) {
    if (frameTimesFailed_) return;
    if (!frameTimes_) {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(g_frameTimesMutex);
            path = g_frameTimesPath;
        }
        frameTimes_ = std::fopen(path.c_str(), "w");
        if (!frameTimes_ || std::fputs("# drawn_frame cpu_us gl_draw_us draws triangles wall_us player_x player_y\n", frameTimes_) < 0) {
            kzf::Println("Application: frame times cannot be written to %s", path.c_str());
            frameTimesFailed_ = true;
            return;
        }
    }
    // A line per frame, flushed, so that a run that does not end cleanly still leaves its frames.
    if (std::fprintf(frameTimes_, "%d %.1f %.1f %u %u %.1f %.0f %.0f\n", int(drawnFrames_), double(cpuNs) / 1000.0,
                     double(drawCallNs) / 1000.0, frameDraws_, frameTriangles_, double(wallNs) / 1000.0,
                     double(pendingPlayerX_), double(pendingPlayerY_)) < 0 ||
        std::fflush(frameTimes_) != 0) {
        kzf::Println("Application: frame times could not be written");
        frameTimesFailed_ = true;
    }
}

void Application::SetWriteLastFrame(bool write) {
    g_writeLastFrame.store(write, std::memory_order_release);
}

void Application::SetWriteDrawnFrames(bool write, int64_t every) {
    g_writeEvery.store(every > 0 ? every : 0, std::memory_order_release);
    g_writeDrawnFrames.store(write, std::memory_order_release);
}

namespace {
std::atomic<bool> g_endRunOnLoadFailure{false};
} // namespace

void Application::SetSteppedClock(int32_t framesPerSecond) {
    g_steppedClock.store(framesPerSecond > 0 ? framesPerSecond : 0, std::memory_order_release);
}

void Application::StepClock(int32_t framesPerSecond) {
    if (steppedFrames_ < 0) {
        // The engine's timer stands still from here on but for the steps below (its own stops
        // and starts nest inside this one).
        quarra::Timer::stop();
        steppedFrames_ = 0;
        World::GetInstance()->SetAwaitsEveryPass(true);
    }
    quarra::Timer::setTime(kSteppedClockStart + uint32_t(uint64_t(steppedFrames_) * 1000u / uint32_t(framesPerSecond)));
    ++steppedFrames_;
}

void Application::SetEndRunOnLoadFailure(bool end) {
    g_endRunOnLoadFailure.store(end, std::memory_order_release);
}

bool Application::EndsRunOnLoadFailure() {
    return g_endRunOnLoadFailure.load(std::memory_order_acquire);
}

void Application::WriteLastFrame() {
    if (frameWritten_ || !g_writeLastFrame.load(std::memory_order_acquire) || !gameInitialised_) return;
    if (!device_ || !device_->getVideoDriver() || !HasCurrentContext()) return;
    // The frames have stopped and the last one has been presented: it is drawn once more as a
    // frame of its own with no time passing (the scene as the last frame showed it), and read
    // back inside the draw, before the swap (after it the back buffer holds no frame). A frame
    // of its own for the engine: drawn within the last frame's tick, the nodes that register
    // once a frame (the city's batches) would count themselves registered already and draw
    // nothing, leaving only the sky; and the graphics work queued for the frame thread runs.
    drawingLastFrame_ = true;
    const int32_t frameTime = frameTime_;
    frameTime_ = 0;
    device_->run();
    DrawAll();
    frameTime_ = frameTime;
    drawingLastFrame_ = false;
    // A frame that drew nothing (no scene ready) still leaves its picture.
    if (!frameWritten_) WriteFrame();
}

void Application::ReportFirstCityFrame(quarra::IVideoDriver* driver) {
    // The city is on screen once the in-game state is on top and its streaming fade is over.
    World* world = World::GetIfMade();
    if (!StateMachine::GetInstance()->IsTopStateOfKind(GS3DStuffRtti()) || IsInMapMode() || !world ||
        !world->GetActiveBatchMesh())
        return;
    cityFrameReported_ = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_processStart);
    kzf::Println("Application: the first city frame (drawn frame %d) %lld ms after the start: %u draws, %u primitives",
                 int(drawnFrames_), static_cast<long long>(ms.count()), driver->getDrawCallCount3D(),
                 driver->getPrimitiveCountDrawn(0));
}

void Application::WriteDrawnFrame() {
    if (!device_ || !device_->getVideoDriver()) return;
    const int64_t every = g_writeEvery.load(std::memory_order_acquire);
    if (drawnFrames_ != 1 && !(every > 0 && drawnFrames_ % every == 0)) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", int(drawnFrames_));
    WriteFrameFile(name);
}

std::string Application::GetFramePath() const {
    return framePath_;
}

void Application::WriteFrame() {
    frameWritten_ = true;
    const std::string path = WriteFrameFile("frame.png");
    if (!path.empty()) framePath_ = path;
}

std::string Application::WriteFrameFile(const char* name) {
    const char* folder = GetDataRoot().GetTemporaryPath();
    // The working directory is the data folder, which is no place for the program's output.
    if (!folder || !*folder) {
        std::fprintf(stderr, "varkon: no temporary folder; the frame is not written\n");
        return std::string();
    }
    quarra::IVideoDriver* driver = device_->getVideoDriver();
    quarra::CImage* image = driver->createScreenShot();
    if (!image) {
        std::fprintf(stderr, "varkon: the frame could not be read back\n");
        return std::string();
    }
    std::string path = std::string(folder) + "/" + name;
    quarra::RefPtr<quarra::IWriteFile> file = quarra::createWriteFile(path.c_str(), false);
    const bool written = file && quarra::createImageWriterPNG()->writeImage(file.get(), image);
    image->drop();
    file = nullptr;
    if (!written) {
        std::fprintf(stderr, "varkon: the frame could not be written to %s\n", path.c_str());
        return std::string();
    }
    std::printf("varkon: frame written to %s\n", path.c_str());
    std::fflush(stdout);
    return path;
}
