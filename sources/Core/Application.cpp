#include "Core/Application.h"

#include "Core/StandInFrame.h"
#include "Game/Persistence/TextManager.h"
#include "Utils/DeviceUtils.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/StringUtils.h"
#include "kzf/memory/Memory.h"
#include "kzf/thread/ThreadRegistry.h"
#include "quarra/CKzfDevice.h"
#include "quarra/IDevice.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/IVideoDriver.h"

#include <atomic>
#include <cstdio>

#include <GLES2/gl2.h>

namespace {
std::atomic<Application*> g_application{nullptr};
std::atomic<bool> g_writeFirstFrame{false};
bool g_settingsChangeRequested = false;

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
    frame_.reset();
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

void Application::RequestSettingsChange() {
    g_settingsChangeRequested = true;
}

bool Application::IsSettingsChangeRequested() {
    return g_settingsChangeRequested;
}

void Application::ClearSettingsChangeRequest() {
    g_settingsChangeRequested = false;
}

bool Application::InitRenderTargets() {
    // STAND-IN: see the header.
    renderTargets_ = true;
    return true;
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
    DrawFrame();
}

void Application::SetWriteFirstFrame(bool write) {
    g_writeFirstFrame.store(write, std::memory_order_release);
}

std::string Application::GetFramePath() const {
    return framePath_;
}

void Application::DrawFrame() {
    // STAND-IN for the game's start-up and screens: an engine device of the application's
    // settings on the first frame, and the stand-in frame drawn through it. The thread that runs
    // the frames owns the context: GL work of other threads comes here through the frame queue.
    if (kzf::ThreadRegistry* registry = kzf::GetThreadRegistry()) registry->SetContextThread();
    if (!frameTried_) {
        frameTried_ = true;
        if (!device_) {
            quarra::RefPtr<quarra::CKzfDevice> device = quarra::createKzfDevice(this);
            SetDevice(device.get());
        }
        if (device_ && device_->getVideoDriver()) {
            // The window already has the screen's shape: the engine draws unturned.
            device_->getVideoDriver()->setScreenOrientation(0);
            frame_ = std::make_unique<StandInFrame>(device_);
        }
    }
    if (frame_ && frame_->draw()) {
        if (!frameWritten_ && g_writeFirstFrame.load(std::memory_order_acquire)) WriteFrame();
        return;
    }
    glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Application::WriteFrame() {
    frameWritten_ = true;
    quarra::IVideoDriver* driver = device_->getVideoDriver();
    quarra::CImage* image = driver->createScreenShot();
    if (!image) {
        std::fprintf(stderr, "varkon: the frame could not be read back\n");
        return;
    }
    const char* folder = GetDataRoot().GetTemporaryPath();
    std::string path = std::string(folder && *folder ? folder : ".") + "/frame.png";
    quarra::RefPtr<quarra::IWriteFile> file = quarra::createWriteFile(path.c_str(), false);
    const bool written = file && quarra::createImageWriterPNG()->writeImage(file.get(), image);
    image->drop();
    file = nullptr;
    if (written) {
        framePath_ = path;
        std::printf("varkon: frame written to %s\n", path.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "varkon: the frame could not be written to %s\n", path.c_str());
    }
}
