#pragma once
#include "kzf/app/App.h"

#include <atomic>
#include <memory>
#include <string>

namespace quarra {
class IDevice;
}
class StandInFrame;
class TextManager;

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
    void DrawFrame();
    void WriteFrame();

    int argc_;
    char** argv_;
    quarra::IDevice* device_ = nullptr;
    std::atomic<TextManager*> textManager_{nullptr};
    // The frame's device and drawing, made and used on the frame thread.
    std::unique_ptr<StandInFrame> frame_;
    bool frameTried_ = false;
    bool renderTargets_ = false;
    bool frameWritten_ = false;
    std::string framePath_;
};
