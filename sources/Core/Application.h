#pragma once
#include "kzf/app/App.h"

// The running game. For now it fills the view settings, opens the view and handles no event.
class Application : public kzf::App {
public:
    // Builds the application from the launch arguments. Never fails.
    static Application* Create(int argc, char** argv);

    bool OnEvent(kzf::Event& event) override;
    // Fills the creation settings, then opens the view with them.
    int Init(kzf::CreationSettings& settings) override;

protected:
    Application(int argc, char** argv);

private:
    int argc_;
    char** argv_;
};
