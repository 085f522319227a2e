#pragma once
#include "Core/Drawable.h"
#include "Core/Updatable.h"
#include "kzf/app/App.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kzf/event/Event.h"

#include "kzf/debugger/Profiler.h"
#include "quarra/core/IRefCounted.h"

namespace quarra {
class CColladaFactory;
class CMaterial;
class CSceneManager;
class CTextureManager;
class IDevice;
class IRenderBuffer;
class IRenderTarget;
class ITexture;
class ISceneNode;
class IVideoDriver;
}
class AccelerometerHandler;
class DataFileSystem;
class CCustomQuarraFactory;
class EventDispatcher;
class GameState;
class PostEffects;
class TextManager;
class TouchTracker;

// Something the frame runs after a delay: UpdateAll takes each frame's time off remaining and
// fires the action once it reaches 0; an action that sets remaining above 0 again stays, the
// others are deleted. The application owns its timed actions.
class TimedAction {
public:
    virtual ~TimedAction() = default;
    virtual void Fire() = 0;
    int32_t remaining = 0;
};

// The frame's tweak values (frames per second for the cap and the fixed step, milliseconds for
// the sleep, a rate for the sleep after drawing). Game thread.
struct FrameTweaks {
    int32_t frameRateCap = 0;
    int32_t fixedStep = 0;
    int32_t sleepPerFrame = 0;
    float afterDrawSleepRate = 0.0f;
    bool draw2D = true;
    bool debugNumbers = false;
    bool showPosition = false;
    // Sleep 5 ms after the scene manager drew the scene.
    bool sleepAfterScene = false;
    // The view-port tweak: the main target's view port (and the post effects) take the size of
    // the selected entry of kViewportSizes.
    bool viewportTweak = false;
    int32_t viewportSize = 0;
    static constexpr int32_t kViewportSizeCount = 4;
    static constexpr int32_t kViewportSizes[kViewportSizeCount][2] = {{480, 320}, {960, 640}, {1024, 768}, {2048, 1536}};
};
FrameTweaks& GetFrameTweaks();

// What the start-up measures and reads once (process-wide; the game thread writes it during
// the first frame, everything else reads it).
struct StartUpValues {
    // One of "ipad", "iphone4", "3gs", "androidWXGA", "androidWVGA854", "androidWVGA800",
    // "androidWQVGA432", "androidWQVGA400", "androidQVGA".
    std::string profileName;
    bool highDensityTablet = false;
    float contentScale = 1.0f;
    int32_t longSide = 0;
    int32_t shortSide = 0;
    bool tallPhone = false;
    // Up to kVersionTextMax characters of "version.txt".
    std::string versionText;
    // The 2D sprites' transform (column-major 4 x 4, translation in elements 12 to 14).
    float spriteTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool spriteTransformIdentity = true;
    static constexpr size_t kVersionTextMax = 31;
};

// The running game: fills the view settings and opens the view; its first frame runs the
// start-up (engine device, data folders, device profile, managers, first state); every frame
// then runs the game's update and drawing; the framework's events reach OnEvent.
class Application : public kzf::App {
public:
    // Prints "<label> took <n> ms" when it goes: real milliseconds of the monotonic clock (the
    // device timer stands still within a frame, and a headless run steps it by a fixed time).
    class ScopedTimer {
    public:
        explicit ScopedTimer(const char* label);
        ~ScopedTimer();
        ScopedTimer(const ScopedTimer&) = delete;
        ScopedTimer& operator=(const ScopedTimer&) = delete;
        // Milliseconds so far.
        int32_t Elapsed() const;

    private:
        const char* label_;
        int64_t startUs_;
    };
    // A named scope on the engine profiler for the rest of the enclosing block.
    using ProfileScope = kzf::ProfileScope;

    // Builds the application from the launch arguments. Never fails.
    static Application* Create(int argc, char** argv);
    // The running application (the one made last), or null.
    static Application* GetInstance();
    // The engine device of the running application; null before it has one.
    static quarra::IDevice* GetDevice();
    // --- engine accessors (null, 0 or false without a device or driver) ------------------------
    static quarra::IVideoDriver* GetVideoDriver();
    static quarra::CTextureManager* GetTextureManager();
    // The main render target's size plus the offset it keeps in the screen.
    static int32_t GetScreenWidth();
    static int32_t GetScreenHeight();
    // The render target on top of the driver's stack, and half of it.
    static void GetRenderTargetSize(int32_t& width, int32_t& height);
    static void GetHalfRenderTargetSize(int32_t& width, int32_t& height);
    static void GetScreenScale(float& x, float& y);
    static void GetSecondScreenMargins(int32_t& x, int32_t& y);
    static bool HasSecondScreen();
    static bool IsDrawingSecondScreen();
    // The screen is turned to orientation 8 (the in-game orientation code 1).
    static bool IsScreenRotated90();
    static void SetPendingMenuAction(uint8_t value);
    static uint8_t GetPendingMenuAction();
    // The first high-density tablet (device class 8), rendered at a reduced scale.
    static bool IsReducedScaleTablet();

    // --- scene loading ----------------------------------------------------------------------
    // Only paths containing ".bdae" are opened, as scene databases made with the factory (the
    // engine's when null); the whole scene is built for the video driver (with an animator set
    // when asked), textures first. Null when nothing was built.
    static quarra::RefPtr<quarra::ISceneNode> LoadScene(const char* path, bool withAnimations,
                                                        quarra::CColladaFactory* factory = nullptr);
    static quarra::RefPtr<quarra::ISceneNode> LoadSceneNode(const char* path, quarra::CColladaFactory* factory = nullptr);
    // The node tree of the node with that id in the file's first visual scene, with an animator
    // set over the file when the file has animations.
    static quarra::RefPtr<quarra::ISceneNode> LoadSceneWithAnimations(const char* path, const char* nodeId);

    // The framework's profiling points open and close engine profiler events.
    void ProfileBegin(const char* name) override;
    void ProfileEnd() override;

    // Deletes the timed actions, drops the engine device and the second screen's target, and
    // deletes what Shutdown did not (the owned input objects and the text manager).
    ~Application() override;

    // The framework's events: display events (while the display events are on), then, once the
    // engine device exists, every listener first and the application's own handling: lifecycle,
    // orientation, pointer, wheel, keys, acceleration and touches. True when consumed (or when
    // a listener answered so).
    bool OnEvent(kzf::Event& event) override;
    // Lifecycle code 2: pauses the scripts of a cinematic and the sound, returns the controls,
    // skips the frames, blacks out the external display, stops the display events. False
    // before the start-up ran.
    bool OnSuspend();
    // Lifecycle code 1 after a suspend (nothing otherwise): sound, the in-game state, the frame
    // clock, then by the top state the in-game menu, the menu music or the state's own resume;
    // the external display's status; the resume tracking.
    bool OnResume();
    // The external display's states (screen index 1 only): choosing its mode, sizing the second
    // screen at "connected" and clearing it when it goes. True when handled.
    bool OnDisplayEvent(kzf::DisplayEvent& event);
    // A touch in view points to screen pixels (x low 16 bits, y high 16 bits), by the
    // orientation mode: see TransformTouch in the source.
    uint32_t ConvertTouchPosition(float x, float y) override;
    uint32_t TransformTouch(float x, float y) { return ConvertTouchPosition(x, y); }
    // Whether the view is a portrait view turned by quarter turns (the phones' layout); this
    // platform's window already has the landscape shape of orientation 4 (the default).
    static void SetPortraitView(bool portrait);
    // The framework listeners offered every event before the application's own handling (the
    // caller keeps them).
    void AddEventListener(kzf::EventListener* listener);
    void RemoveEventListener(kzf::EventListener* listener);
    // The system events' flags.
    static bool IsSuspended();
    static bool AreDisplayEventsOn();
    // Whether the background handler holds the graphics mutex.
    bool HoldsGraphicsMutex() const { return graphicsHeld_; }
    // Shutdown, then the object is deleted (the framework's termination).
    void Destroy() override;
    // The writes and releases of the end of the run: the preferences; the progress (while
    // saving is enabled, unless the mission's state is 5 or the main menu is over the city); the
    // tracking parameters and log; the menu music and the sound pack; the achievements' tables;
    // every state popped; the story; the owned objects (accelerometer handler, touch tracker,
    // text system); the game's scene manager and the characters' shared scene templates.
    void Shutdown();
    // The start-up started the menu music (shutdown stops it).
    void SetMusicStarted(bool started) { musicStarted_ = started; }
    bool IsMusicStarted() const { return musicStarted_; }
    // Starts the sound manager once (safe to call again), then marks the music started.
    void InitSound();
    bool IsSoundInitPending() const { return soundInitPending_; }

    // The alert flag (a blocking alert is to be shown over the main menu; cleared at start) and
    // the quit-for-store flag (the player's answer to such an alert: leave for the store).
    // Any thread.
    static void SetAlertFlag(bool set);
    static bool IsAlertFlagSet();
    static void SetQuitForStore(bool set);
    static bool IsQuitForStore();
    // The tracking events' clock now (milliseconds since 1970).
    static double GetTrackingTime();
    // Fills the creation settings, then opens the view with them.
    int Init(kzf::CreationSettings& settings) override;
    // The framework's frame step, then the frame (when a context is current).
    void Update() override;

    // Whether the last frame is written as a PNG when the run ends (the program does so when it
    // runs without a window): at the end of the run (lifecycle code 3, the frames stopped) the
    // frame is drawn once more and read back. The file is "frame.png" in the temporary folder,
    // and its path is printed.
    static void SetWriteLastFrame(bool write);
    void WriteLastFrame();
    // Whether drawn frames are written as PNGs as they are drawn (the program does so when it
    // runs without a window): the first drawn frame, and every `every`th one when every > 0, as
    // "frame_NNNNN.png" (the drawn frame's number) in the temporary folder, each path printed.
    static void SetWriteDrawnFrames(bool write, int64_t every);
    // When frames are written: removes the frames an earlier run left in the temporary folder
    // ("frame.png", "frame_NNNNN.png"), so that a run that ends before it draws leaves none to
    // be taken for its own. Only while this process holds the work files' lock (another copy on
    // the same folder keeps its frames). Init runs it.
    void RemoveEarlierFrames();
    // A run whose every clock steps (frames a second; 0 for the real clock, the default): the
    // engine's timer, and with it the game's frame times, the in-game time and the fades,
    // stands still between frames and moves exactly 1/fps from one frame to the next, from
    // the same start in every run; and every streaming pass is waited for in the frame that
    // starts it. Two runs with the same options then draw the same frames (the program does
    // so without a window).
    static void SetSteppedClock(int32_t framesPerSecond);
    // Whether a failed load of the city ends the run with status 1 once the failure has been
    // drawn (the program does so when it runs without a window: nobody sees the red bar).
    static void SetEndRunOnLoadFailure(bool end);
    static bool EndsRunOnLoadFailure();
    // The file each in-game frame of the city is reported to, a line per frame (none when
    // empty): the drawn frame's number, the CPU time of the frame on the thread that runs it in
    // microseconds (from the start of Update to its end, without the swap and the frames read
    // back and written), the part of it spent inside the GL driver's draw calls, the frame's 3D
    // draws and triangles, and the frame's wall time on that thread in microseconds from the
    // start of Update through the swap, with the GL work finished first (glFinish: llvmpipe
    // rasterises on threads of its own after the draw calls have returned). The file is made
    // anew. The draw calls' part is timed only with timeDrawCalls (0 without): the process
    // profiler is then the one that times them, reading the thread's CPU clock (a system call)
    // around each draw, which weighs on a frame by its draws and its profiler scopes.
    static void SetFrameTimesFile(const std::string& path, bool timeDrawCalls = false);
    // The view presented the frame Update drew: a frame being timed gets its line now, with
    // the swap in its wall time.
    void OnFramePresented();
    // The file the frame went to; empty until it is written.
    std::string GetFramePath() const;

    // The localised text system; null until the first frame has made it. Any thread.
    TextManager* GetTextManager() const { return textManager_.load(std::memory_order_acquire); }
    // The text manager's language index with 3 and 4 exchanged (the social service's
    // numbering); 0 without a text manager, and for an index of 8 or more when flag is 0.
    int GetSocialServiceLanguage(int flag) const;

    // A tweak page or a menu asks the vehicles to re-read their settings (car shaders); the
    // frame turns the request into a pulse that lasts one frame. Game thread.
    static void RequestSettingsChange();
    static bool IsSettingsChangeRequested();
    static void ClearSettingsChangeRequest();
    static bool IsSettingsChangePulse();

    // --- the lists (the callers keep their objects, except the timed actions) --------------------
    // Updated every frame in list order; null is passed over.
    void AddUpdatable(Updatable* updatable);
    // Kept in ascending draw order; equal orders stay in the order they were added.
    void AddDrawable(Drawable* drawable);
    // Drawn in the frame's scene pass.
    void AddSceneDrawable(Drawable* drawable);
    // Takes the action.
    void AddTimedAction(TimedAction* action);
    const std::vector<Updatable*>& GetUpdatables() const { return updatables_; }
    const std::vector<Drawable*>& GetDrawables() const { return drawables_; }
    size_t GetTimedActionCount() const { return timedActions_.size(); }

    // --- the frame ------------------------------------------------------------------------------
    // One frame: events, the frame time, the update and, unless the update changed the top
    // state, the drawing.
    void OneFrame();
    // The timed actions, the updatables that answer IsActive 1, the state stack.
    void UpdateAll(int32_t frameMs);
    // The frame's drawing (nothing unless the top state's scene is ready).
    void DrawAll();
    // Prints a value with the format in the HUD's digit frames: 65 + digit for '0' to '9',
    // 75 for any other character. Placement -1, 0, 1: left (top), centre, right (bottom).
    void DebugDigits(const char* format, double value, int32_t horizontal, int32_t vertical);
    // The engine input turned into game events, the developer keys and the menu keys.
    void PollInput();
    // The input event dispatcher that PollInput feeds (the start-up makes it); null for none.
    void SetEventDispatcher(EventDispatcher* dispatcher) { eventDispatcher_ = dispatcher; }
    // Orientation 4 or 8 applied to the screen (only while following the device; not on a phone
    // during interactive play).
    void ApplyOrientation(int32_t orientation);
    // 0 fixed orientation 4, 1 follow the device, 2 fixed orientation 8.
    void SetOrientationMode(int32_t mode);
    static int32_t GetOrientationMode();
    // The device's model name, as the orientation rules read it; null reads the machine's again.
    static void SetDeviceModelName(const char* name);
    static std::string GetDeviceModelName();
    // The game's own scene manager (shop previews, the in-game menu), which the start-up
    // sequence makes; null until then. The application keeps a counted reference.
    static quarra::CSceneManager* GetGameSceneManager();
    void SetGameSceneManager(quarra::CSceneManager* manager);
    // The input objects the start-up makes; the application owns them (null deletes).
    void SetAccelerometerHandler(AccelerometerHandler* handler);
    void SetTouchTracker(TouchTracker* tracker);
    AccelerometerHandler* GetAccelerometerHandler() const { return accelerometerHandler_.get(); }
    TouchTracker* GetOwnedTouchTracker() const { return touchTracker_.get(); }
    // The external display (the system events set it): active with its pixel size; margins are
    // 2.5 per cent of each side.
    void SetSecondScreen(bool active, int32_t width, int32_t height);
    // The post effects; null while the start-up made none.
    void SetPostEffects(PostEffects* effects);
    // The load statistics of the last full second.
    float GetUpdateLoad() const { return updateLoad_; }
    float GetDrawLoad() const { return drawLoad_; }
    // The time given to the last UpdateAll, and the measured time before the clamp.
    int32_t GetFrameTime() const { return frameTime_; }
    int32_t GetRawFrameTime() const { return rawFrameTime_; }
    // Frames that reached DrawAll with a ready scene.
    int32_t GetDrawnFrameCount() const { return drawnFrames_; }
    // While set (the application is suspended), frames only dispatch the queued events.
    static void SetSkipFrames(bool skip);
    static bool IsSkippingFrames();
    // The frame's millisecond clock (the device timer's) and its sleep; null restores them.
    static void SetFrameClock(uint32_t (*nowMs)());
    static void SetFrameSleep(void (*sleepMs)(uint32_t));
    // Resume sets the frame start 1 ms before now, so the first frame back measures 1 ms.
    void RestartFrameClock();
    // The frame's clock (the device timer's milliseconds, or the clock SetFrameClock gave) and
    // its sleep, for the game code that measures or waits within a frame.
    static uint32_t GetDeviceTimeMs();
    static void SleepMs(uint32_t ms);

    // --- the application's tracking events (nothing before the tracker exists) ---------------
    // The launch event (48435): the device's model identifier, the system version text
    // ("version (model name)") and the preferred language code ("en" when empty).
    static void TrackLaunch(const std::string& model, const std::string& systemVersion, const std::string& language);
    // The launch event with this device's texts.
    static void TrackLaunch();
    // The application resigns active (9172).
    static void TrackSuspend();
    // A counted resume: loads the tracking parameters and raises the activation count, then
    // sends 20972 (the first resume after a remote notification, clearing its flag) or 9173,
    // then 20971 when the notification permission differs from the last one seen.
    static void TrackResume();
    // The external display connected (20977 with 20978), and disconnecting or disconnected
    // (20977 with 20979 and the seconds since the connection).
    static void TrackDisplayConnected();
    static void TrackDisplayDisconnected();
    // When tracking started in this run (the main menu first ready), milliseconds since 1970.
    static void SetTrackingStartTime(double ms);
    // The clock of the tracking events (milliseconds since 1970); null for the platform's.
    static void SetTrackingClock(double (*nowMs)());
    // Forgets the start time, the connection time and the permission seen (tests).
    static void ResetTrackingState();

    // --- the start-up (the first Update runs InitGame once) ----------------------------------
    // The input objects, the main context, the engine device and factory, the pack folder as
    // the current folder, the audio engine, InitSubsystems, the animation cache's limit.
    void InitGame();
    // Makes the pack folder under the data folder (kPackFolder, where the game's files lie) the
    // current folder and the data folder, the data folder itself staying reachable through the
    // device's file system (the shader configuration and shaders lie there). False, logged, when
    // there is no pack folder to enter: the data folder stays current.
    bool EnterPackFolder(quarra::IDevice* device);
    // The device run once, the profile, the version text, tracking, the managers, sound, the
    // work files, InitManagers and the first state (GSTestSwf with a Flash test file, else the
    // intro GSMoviePlayer).
    void InitSubsystems(quarra::IDevice* device);
    // The screen's sides give the profile name (and the tablet flags); the profile table, the
    // texture family folder and _packRes mounted, "rest.pak" with the zip flag and use-zip.
    void ChooseDeviceProfile();
    // Mounts folder/profileName, folder/lowmem (with the flag) and folder from the slot on, in
    // the data folder table and the engine file system; returns the next slot.
    int32_t MountPackFolder(const char* folder, int32_t slot, const char* profileName, bool lowMemory);
    // The texts, the shader pack, HUD and scripts, the lists, the clock, the achievements, the
    // render targets (or their release), the game's scene manager.
    void InitManagers();
    // Two colour textures with depth buffers at the current target's size, their targets and
    // copy materials; post effects when the driver can. False without a video driver.
    bool InitRenderTargets();
    void ReleaseRenderTargets();
    bool HasRenderTargets() const { return bool(renderTargets_[0]); }
    quarra::IRenderTarget* GetRenderTarget(int index) const;
    quarra::ITexture* GetRenderTargetTexture(int index) const;
    quarra::CMaterial* GetRenderTargetMaterial(int index) const;
    PostEffects* GetPostEffects() const { return postEffects_.get(); }
    // The used part of the render targets (x0, y0, x1, y1): the post effects' source rectangle.
    int32_t* GetFrameBufferRect() { return postEffectsViewport_; }
    // The start-up's values.
    static const StartUpValues& GetStartUpValues();
    // The version text of a version file's bytes: every byte in order but the third '.',
    // at most StartUpValues::kVersionTextMax of them.
    static std::string VersionTextOf(const std::string& bytes);
    // The profile name and tablet flags for a render target (by its longer side).
    static void ClassifyScreen(int32_t width, int32_t height, StartUpValues& values);
    // The engine log level the start-up sets, the tracking identifier it reports, the folder
    // it enters under the data folder, the texture family folders.
    static constexpr int32_t kTrackingGameId = 2153;
    static constexpr const char* kPackFolder = "_pack";
    // The texture family folder of an index ("" for none).
    static const char* TextureFamilyFolder(int32_t family);
    // The first state after the start-up (tests; the start-up ran when non-zero).
    bool IsGameInitialised() const { return gameInitialised_; }
    // The start-up's stage (20 once the managers are up).
    int32_t GetStartStage() const { return startStage_; }
    bool AreWorkFilesReady() const { return workFilesReady_; }

protected:
    Application(int argc, char** argv);
    // The application keeps one counted reference to its engine device (null drops it).
    void SetDevice(quarra::IDevice* device);

private:
    uint32_t FrameNow() const;
    void WriteFrame();
    // The frame just drawn, when it is one to write (SetWriteDrawnFrames); the caller has checked
    // that the switch is on and that this is not the last frame.
    void WriteDrawnFrame();
    // Reads the frame back and writes it as the PNG `name` in the temporary folder; its path,
    // or "" (with a line on standard error) when it could not be written.
    std::string WriteFrameFile(const char* name);
    bool drawingLastFrame_ = false;
    // Logs, once, the first frame that shows the city: its number, the milliseconds since the
    // process started, and its draws and primitives.
    void ReportFirstCityFrame(quarra::IVideoDriver* driver);
    bool cityFrameReported_ = false;
    // Frame times (SetFrameTimesFile): the thread's CPU time this frame spent on what is not
    // counted and in the counted draw calls, whether the frame drew the city in game, and its
    // draws and triangles.
    void WriteFrameTime(int64_t cpuNs, int64_t drawCallNs, int64_t wallNs);
    bool timingFrame_ = false;
    // A timed city frame waiting for its swap: its start on the monotonic clock and its CPU
    // figures.
    bool frameTimePending_ = false;
    int64_t frameWallStartNs_ = 0;
    int64_t pendingCpuNs_ = 0;
    int64_t pendingDrawCallNs_ = 0;
    // Where the player was (its vehicle's place when seated), so that a timed run can tell that
    // it went the way its key script meant it to.
    float pendingPlayerX_ = 0.0f, pendingPlayerY_ = 0.0f;
    int64_t uncountedCpuNs_ = 0;
    int64_t frameDrawCallNs_ = 0;
    bool cityFrameDrawn_ = false;
    uint32_t frameDraws_ = 0;
    uint32_t frameTriangles_ = 0;
    FILE* frameTimes_ = nullptr;
    bool frameTimesFailed_ = false;
    // The background handler: waits for the graphics mutex, then releases the caches.
    void EnterBackground();
    void ReleaseMemory();

    int argc_;
    char** argv_;
    quarra::IDevice* device_ = nullptr;
    std::atomic<TextManager*> textManager_{nullptr};
    std::unique_ptr<CCustomQuarraFactory> factory_;
    std::unique_ptr<Updatable> motionListener_;
    quarra::RefPtr<quarra::ITexture> renderTargetTextures_[2];
    quarra::RefPtr<quarra::IRenderBuffer> renderTargetDepth_[2];
    quarra::RefPtr<quarra::IRenderTarget> renderTargets_[2];
    quarra::RefPtr<quarra::CMaterial> renderTargetMaterials_[2];
    int32_t postEffectsViewport_[4] = {};
    // The stepped clock's time for the frame about to run (see SetSteppedClock); the frames it
    // has stepped (-1 before the first).
    void StepClock(int32_t framesPerSecond);
    int64_t steppedFrames_ = -1;
    bool frameWritten_ = false;
    bool gameInitialised_ = false;
    bool graphicsHeld_ = false;
    bool workFilesReady_ = false;
    // The work files were held by another copy of the game on the same user folder: this one
    // ends without writing there.
    bool anotherCopyRuns_ = false;
    bool startedWorker_ = false;
    int32_t startStage_ = 0;
    std::vector<kzf::EventListener*> listeners_;
    std::string framePath_;

    // Arrays walked by index, so that an entry added during a pass is safe (and is reached).
    std::vector<Updatable*> updatables_;
    std::list<Drawable*> sceneDrawables_;
    std::vector<Drawable*> drawables_;
    std::list<std::unique_ptr<TimedAction>> timedActions_;
    bool musicInterrupted_ = false;
    bool musicStarted_ = false;
    bool soundInitPending_ = true;
    uint32_t frameStart_ = 0;
    // The earliest start of the next frame under a frame rate cap with the stepped clock (on
    // the wall clock, in microseconds; 0 before the first such frame).
    int64_t cappedStartUs_ = 0;
    int32_t frameTime_ = 0;
    int32_t rawFrameTime_ = 0;
    int32_t drawnFrames_ = 0;
    bool secondScreenActive_ = false;
    bool drawingSecondScreen_ = false;
    int32_t secondScreenWidth_ = 0;
    int32_t secondScreenHeight_ = 0;
    int32_t secondScreenMarginX_ = 0;
    int32_t secondScreenMarginY_ = 0;
    quarra::RefPtr<quarra::IRenderTarget> secondScreenTarget_;
    std::unique_ptr<PostEffects> postEffects_;
    int32_t lastOrientation_ = 0;
    uint8_t pendingMenuAction_ = 0;
    quarra::RefPtr<quarra::CSceneManager> gameSceneManager_;
    std::unique_ptr<AccelerometerHandler> accelerometerHandler_;
    std::unique_ptr<TouchTracker> touchTracker_;
    // The game's file system, through which the table loaders open their files (current while
    // it lives).
    std::unique_ptr<DataFileSystem> gameFileSystem_;
    EventDispatcher* eventDispatcher_ = nullptr;
    // The load statistics of the last full second.
    int32_t windowFrames_ = 0;
    int64_t windowMs_ = 0;
    int64_t windowUpdateUs_ = 0;
    int64_t windowDrawUs_ = 0;
    float updateLoad_ = 0.0f;
    float drawLoad_ = 0.0f;
};
