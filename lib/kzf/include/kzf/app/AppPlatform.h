#pragma once
#include "kzf/thread/SpinLock.h"
#include "kzf/thread/ThreadRegistry.h"

namespace kzf {

class App;
class FileSystem;

// The one process-wide platform object, made by the process entry before anything else and
// kept until exit.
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

    App* application = nullptr;
    FileSystem* fileSystemRoot = nullptr;
    int argc = 0;
    char** argv = nullptr;

private:
    ThreadRegistry threads_;
    SpinLock consoleLock_;
};

} // namespace kzf
