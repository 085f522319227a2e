#pragma once
#include "Core/Drawable.h"
#include "Core/Updatable.h"
#include "kzf/app/App.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace quarra {
class IDevice;
}
class GameState;
class StandInFrame;
class TextManager;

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
};
FrameTweaks& GetFrameTweaks();

// The running game. For now it fills the view settings, opens the view, handles no event and
// draws each frame as the stand-in frame through an engine device it makes on its first frame
// (a clear to kClearColour where no engine driver can be made).
class Application : public kzf::App {
public:
    // The colour every frame clears to (red, green, blue, alpha).
    static constexpr float kClearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    // Builds the application from the launch arguments. Never fails.
    static Application* Create(int argc, char** argv);
    // The running application (the one made last), or null.
    static Application* GetInstance();
    // The engine device of the running application; null before it has one.
    static quarra::IDevice* GetDevice();

    // Drops the engine device and the text manager.
    ~Application() override;

    bool OnEvent(kzf::Event& event) override;
    // Shutdown, then the object is deleted (the framework's termination).
    void Destroy() override;
    // The writes and releases of the end of the run: the preferences; the progress (while
    // saving is enabled, unless the mission's state is 5 or the main menu is over the city); the
    // tracking parameters and log; the menu music; the achievements' tables; every state popped;
    // the story; the text system.
    void Shutdown();
    // The start-up started the menu music (shutdown stops it).
    void SetMusicStarted(bool started) { musicStarted_ = started; }
    // Fills the creation settings, then opens the view with them.
    int Init(kzf::CreationSettings& settings) override;
    // The framework's frame step, then the frame (when a context is current).
    void Update() override;

    // Whether the first drawn frame is written as a PNG (the program does so when it runs
    // without a window); set before the first frame. The file is "frame.png" in the temporary
    // folder, and its path is printed.
    static void SetWriteFirstFrame(bool write);
    // The file the first frame went to; empty until it is written.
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
    const std::list<Updatable*>& GetUpdatables() const { return updatables_; }
    const std::list<Drawable*>& GetDrawables() const { return drawables_; }
    size_t GetTimedActionCount() const { return timedActions_.size(); }

    // --- the frame ------------------------------------------------------------------------------
    // One frame: events, the frame time, the update and, unless the update changed the top
    // state, the drawing.
    void OneFrame();
    // The timed actions, the updatables that answer IsActive 1, the state stack.
    void UpdateAll(int32_t frameMs);
    // The frame's drawing (nothing unless the top state's scene is ready).
    void DrawAll();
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

    // STAND-IN for the start-up's render targets (two colour textures with depth buffers and
    // their copy materials): the start-up sequence builds them; until it exists this only
    // records that they were asked for. True when they exist afterwards.
    bool InitRenderTargets();
    bool HasRenderTargets() const { return renderTargets_; }

protected:
    Application(int argc, char** argv);
    // The application keeps one counted reference to its engine device (null drops it).
    void SetDevice(quarra::IDevice* device);

private:
    // STAND-IN for the start-up sequence: the text manager and the first state, which draws the
    // stand-in frame.
    void InitGame();
    uint32_t FrameNow() const;
    void DrawFrame();
    void WriteFrame();
    friend class StandInFirstState;

    int argc_;
    char** argv_;
    quarra::IDevice* device_ = nullptr;
    std::atomic<TextManager*> textManager_{nullptr};
    // The frame's device and drawing, made and used on the frame thread.
    std::unique_ptr<StandInFrame> frame_;
    bool frameTried_ = false;
    bool renderTargets_ = false;
    bool frameWritten_ = false;
    bool gameInitialised_ = false;
    std::string framePath_;

    std::list<Updatable*> updatables_;
    std::list<Drawable*> sceneDrawables_;
    std::list<Drawable*> drawables_;
    std::list<std::unique_ptr<TimedAction>> timedActions_;
    bool musicInterrupted_ = false;
    bool musicStarted_ = false;
    uint32_t frameStart_ = 0;
    int32_t frameTime_ = 0;
    int32_t rawFrameTime_ = 0;
    int32_t drawnFrames_ = 0;
    // The load statistics of the last full second.
    int32_t windowFrames_ = 0;
    int64_t windowMs_ = 0;
    int64_t windowUpdateUs_ = 0;
    int64_t windowDrawUs_ = 0;
    float updateLoad_ = 0.0f;
    float drawLoad_ = 0.0f;
};
