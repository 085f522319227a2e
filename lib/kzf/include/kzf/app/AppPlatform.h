#pragma once
#include "kzf/app/HeadlessShell.h"
#include "kzf/thread/SpinLock.h"
#include "kzf/thread/ThreadRegistry.h"

#include <atomic>

namespace kzf {

class App;
class FileSystem;

// The one process-wide platform object, made by the process entry before anything else and
// kept until exit. Constructing it turns the console output on when the environment holds
// KZF_CONSOLE=1.
class AppPlatform {
public:
    AppPlatform(int argc, char** argv);
    virtual ~AppPlatform();
    AppPlatform(const AppPlatform&) = delete;
    AppPlatform& operator=(const AppPlatform&) = delete;

    // The platform object, or null before the entry made it.
    static AppPlatform* Get();

    ThreadRegistry& Threads() { return threads_; }
    SpinLock& ConsoleLock() { return consoleLock_; }

    // The shell in use: the one installed, else the built-in headless shell.
    PlatformShell& Shell() { return *shell_.load(std::memory_order_acquire); }
    // Installs a shell (kept by the caller, who keeps it alive while installed); null goes
    // back to the headless shell. Install it before the application is created.
    void SetShell(PlatformShell* shell);
    HeadlessShell& Headless() { return headless_; }

    App* application = nullptr;
    FileSystem* fileSystemRoot = nullptr;
    int argc = 0;
    char** argv = nullptr;

private:
    ThreadRegistry threads_;
    SpinLock consoleLock_;
    HeadlessShell headless_;
    std::atomic<PlatformShell*> shell_{&headless_};
};

// The shell of the platform object, or a process-wide headless shell before it exists.
PlatformShell& GetShell();

} // namespace kzf
