#include "Core/Application.h"
#include "Platform/GameDelegate.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/platform/LinuxShell.h"

#include <cstdio>
#include <string>

namespace {

kzf::AppDelegate* MakeGameDelegate() {
    return new GameDelegate;
}

kzf::App* CreateApplication(int argc, char** argv) {
    return Application::Create(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    kzf::LinuxShellOptions options;
    std::string error;
    if (!kzf::ParseLinuxShellOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "varkon: %s\n%s", error.c_str(), kzf::LinuxShellUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(kzf::LinuxShellUsage(), stdout);
        return 0;
    }
    // Without a window the frame is written out, so that a run on a server shows something.
    Application::SetWriteFirstFrame(options.headless);
    return kzf::ApplicationMain(options, &MakeGameDelegate, &CreateApplication);
}
