#include "Core/Application.h"

#include "Utils/DeviceUtils.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/StringUtils.h"
#include "kzf/memory/Memory.h"

#include <GLES2/gl2.h>

namespace {
// The renderer kind the debugger reports as "OpenGL GLSL".
constexpr int32_t kDriverType = 8;
} // namespace

Application* Application::Create(int argc, char** argv) {
    // The views ask the device class while the application opens them.
    kzf::SetDeviceClassQuery(&GetDeviceClass);
    return new Application(argc, argv);
}

Application::Application(int argc, char** argv) : argc_(argc), argv_(argv) {
    // Before any loader pushes an arena: the allocator's statistics and its release at exit.
    MemInitStats();
}

bool Application::OnEvent(kzf::Event&) {
    return false;
}

int Application::Init(kzf::CreationSettings& settings) {
    settings.windowWidth = kzf::CreationSettings::kUnset;
    settings.windowHeight = kzf::CreationSettings::kUnset;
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
    kzf::App::Update();
    MemPublishStats();
    if (!HasCurrentContext()) return;
    glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}
