#include "Core/Application.h"

Application* Application::Create(int argc, char** argv) {
    return new Application(argc, argv);
}

Application::Application(int argc, char** argv) : argc_(argc), argv_(argv) {}

int Application::Init() {
    return kzf::App::Init();
}
