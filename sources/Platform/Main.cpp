#include "Core/Application.h"
#include "kzf/app/AppPlatform.h"

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    Application* app = Application::Create(argc, argv);
    int started = app->Start();
    if (started == 1) app->Update();
    app->ReleaseMainThread();
    app->Destroy();
    return started == 1 ? 0 : 1;
}
