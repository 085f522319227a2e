#pragma once
#include <cstdint>

namespace kzf {

class AppPlatform;

// The framework application base that the game's application derives from.
class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    static AppPlatform* GetPlatform();
    // The application made last, or null before one exists.
    static App* GetInstance();

    // Attaches the calling (main) thread and runs Init; 1 when Init succeeded.
    int Start();
    virtual int Init();
    // Ends the main thread's attachment: end hooks, its thread-local values, the context thread.
    virtual void ReleaseMainThread();

    // Whether the calling thread owns the main graphics context.
    static bool IsContextThread();
    bool ReleaseSharedContext();

private:
    bool attached_ = false;
};

} // namespace kzf
