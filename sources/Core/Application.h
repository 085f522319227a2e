#pragma once
#include "kzf/app/App.h"

// The running game. For now it only starts the framework.
class Application : public kzf::App {
public:
    // Builds the application from the launch arguments. Never fails.
    static Application* Create(int argc, char** argv);

    int Init() override;

protected:
    Application(int argc, char** argv);

private:
    int argc_;
    char** argv_;
};
