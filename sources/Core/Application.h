#pragma once
#include "kzf/app/App.h"

namespace quarra {
class IDevice;
}

// The running game. For now it fills the view settings, opens the view, handles no event and
// draws each frame as one clear to kClearColour.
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

    // Drops the engine device.
    ~Application() override;

    bool OnEvent(kzf::Event& event) override;
    // Fills the creation settings, then opens the view with them.
    int Init(kzf::CreationSettings& settings) override;
    // The framework's frame step, then the clear (when a context is current).
    void Update() override;

protected:
    Application(int argc, char** argv);
    // The application keeps one counted reference to its engine device (null drops it).
    void SetDevice(quarra::IDevice* device);

private:
    int argc_;
    char** argv_;
    quarra::IDevice* device_ = nullptr;
};
