#pragma once
// Small helpers shared by the framework application, event, input and console tests.
#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/console/Console.h"
#include "kzf/thread/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace kzftest {

// Switches the console output on and captures standard output for its lifetime; the colour
// state starts fresh.
class CapturedConsole {
public:
    CapturedConsole() : wasOn_(kzf::IsConsoleOutputOn()) {
        kzf::ResetConsoleColors();
        kzf::SetConsoleOutput(true);
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    ~CapturedConsole() {
        if (!taken_) Text();
        kzf::SetConsoleOutput(wasOn_);
        kzf::ResetConsoleColors();
    }
    // Ends the capture and returns what was written.
    std::string Text() {
        if (!taken_) {
            std::fflush(stdout);
            text_ = testing::internal::GetCapturedStdout();
            taken_ = true;
        }
        return text_;
    }

private:
    bool wasOn_;
    bool taken_ = false;
    std::string text_;
};

// An application that records the events it is offered and never consumes them.
class TestApp : public kzf::App {
public:
    std::vector<int> seen;
    std::function<int(kzf::CreationSettings&)> init;

    bool OnEvent(kzf::Event& event) override {
        seen.push_back(event.type);
        return false;
    }
    int Init(kzf::CreationSettings& settings) override { return init ? init(settings) : App::Init(settings); }
};

// Installs a shell for a scope, then goes back to the headless one.
class ShellInstall {
public:
    explicit ShellInstall(kzf::PlatformShell* shell) { kzf::AppPlatform::Get()->SetShell(shell); }
    ~ShellInstall() { kzf::AppPlatform::Get()->SetShell(nullptr); }
};

// App::Start attaches the calling thread as the main thread and the application's end
// releases it; the test executable attached the real main thread itself, so it is attached
// again afterwards.
class MainThreadRestore {
public:
    ~MainThreadRestore() { kzf::GetThreadRegistry()->AttachMainThread(); }
};

} // namespace kzftest
