#pragma once
// An engine device drawing into an offscreen frame buffer on the tests' headless GL context, for
// the GL benchmark programs (they compile in tests/support/GLTestContext.cpp): the shell hands
// the engine that frame buffer and the context; the application only carries the settings the
// device is made from.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"

#include "GLTestContext.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace kzbench {

// The data folder: KZ_SOURCE_DIR's when set, else the one of the tree the program was built from.
inline std::string sourceDataDir() {
    if (const char* dir = std::getenv("KZ_SOURCE_DIR"); dir && *dir) return std::string(dir) + "/data";
    return std::string(KZ_BUILT_SOURCE_DIR) + "/data";
}

class GLOffscreenDevice {
public:
    // A device of width x height pixels reading the data folder; device() is null when the
    // context or the driver could not be made.
    GLOffscreenDevice(int width, int height) {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        if (!context.ok()) return;
        kzf::AppPlatform::Get()->SetShell(&shell_);
        app_ = std::make_unique<App>();
        target_ = std::make_unique<kztest::GLOffscreenTarget>(width, height);
        shell_.framebuffer = target_->framebuffer();
        app_->GetCreationSettings().driverType = 2;
        app_->GetCreationSettings().windowWidth = width;
        app_->GetCreationSettings().windowHeight = height;
        quarra::RefPtr<quarra::CKzfDevice> device(new quarra::CKzfDevice(app_.get()));
        if (!device->getVideoDriver()) return;
        device->getFileSystem()->addFolderFileArchive(sourceDataDir().c_str(), false, false);
        device_ = device;
    }
    GLOffscreenDevice(const GLOffscreenDevice&) = delete;
    GLOffscreenDevice& operator=(const GLOffscreenDevice&) = delete;

    const quarra::RefPtr<quarra::CKzfDevice>& device() const { return device_; }
    kztest::GLOffscreenTarget* target() const { return target_.get(); }

private:
    class Shell : public kzf::HeadlessShell {
    public:
        kzf::GraphicsContext* GetCurrentContext() override {
            return static_cast<kzf::GraphicsContext*>(kztest::GLTestContext::currentContext());
        }
        int GetFrameBuffer(int screen) override { return screen == 0 ? int(framebuffer) : -1; }
        GLuint framebuffer = 0;
    };
    class App : public kzf::App {
    public:
        bool OnEvent(kzf::Event&) override { return false; }
    };

    // Torn down device first, the shell last.
    Shell shell_;
    std::unique_ptr<App> app_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    quarra::RefPtr<quarra::CKzfDevice> device_;
};

} // namespace kzbench
