#pragma once
#include "kzf/app/App.h"

#include <atomic>

namespace quarra {
class IDevice;
}
class TextManager;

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

    // Drops the engine device and the text manager.
    ~Application() override;

    bool OnEvent(kzf::Event& event) override;
    // Fills the creation settings, then opens the view with them.
    int Init(kzf::CreationSettings& settings) override;
    // The framework's frame step, then the clear (when a context is current).
    void Update() override;

    // The localised text system; null until the first frame has made it. Any thread.
    TextManager* GetTextManager() const { return textManager_.load(std::memory_order_acquire); }
    // The text manager's language index with 3 and 4 exchanged (the social service's
    // numbering); 0 without a text manager, and for an index of 8 or more when flag is 0.
    int GetSocialServiceLanguage(int flag) const;

protected:
    Application(int argc, char** argv);
    // The application keeps one counted reference to its engine device (null drops it).
    void SetDevice(quarra::IDevice* device);

private:
    int argc_;
    char** argv_;
    quarra::IDevice* device_ = nullptr;
    std::atomic<TextManager*> textManager_{nullptr};
};
