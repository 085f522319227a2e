#include "Core/Application.h"

#include "Game/Persistence/TextManager.h"
#include "Utils/DeviceUtils.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/StringUtils.h"
#include "kzf/memory/Memory.h"
#include "quarra/IDevice.h"

#include <atomic>

#include <GLES2/gl2.h>

namespace {
std::atomic<Application*> g_application{nullptr};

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
    g_application.store(this, std::memory_order_release);
}

Application::~Application() {
    SetDevice(nullptr);
    delete textManager_.exchange(nullptr, std::memory_order_acq_rel);
    Application* self = this;
    g_application.compare_exchange_strong(self, nullptr);
}

Application* Application::GetInstance() {
    return g_application.load(std::memory_order_acquire);
}

quarra::IDevice* Application::GetDevice() {
    Application* application = GetInstance();
    return application ? application->device_ : nullptr;
}

void Application::SetDevice(quarra::IDevice* device) {
    if (device) device->grab();
    if (device_) device_->drop();
    device_ = device;
}

int Application::GetSocialServiceLanguage(int flag) const {
    TextManager* text = GetTextManager();
    int index = text ? text->GetLanguageIndex() : 0;
    if (index == 3) return 4;
    if (index == 4) return 3;
    if (flag == 0 && index >= 8) return 0;
    return index;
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
    // STAND-IN for the start-up sequence of the first frame: of its managers only the text
    // manager exists yet.
    if (!GetTextManager()) textManager_.store(new TextManager, std::memory_order_release);
    MemPublishStats();
    if (!HasCurrentContext()) return;
    glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}
