#include "kzf/app/App.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Thread.h"

#include <atomic>

namespace kzf {

namespace {
std::atomic<App*> g_app{nullptr};
}

App::App() {
    if (AppPlatform* platform = AppPlatform::Get()) platform->application = this;
    g_app.store(this, std::memory_order_release);
}

App::~App() {
    if (attached_) ReleaseMainThread();
    App* self = this;
    g_app.compare_exchange_strong(self, nullptr);
    if (AppPlatform* platform = AppPlatform::Get())
        if (platform->application == this) platform->application = nullptr;
}

AppPlatform* App::GetPlatform() {
    return AppPlatform::Get();
}

App* App::GetInstance() {
    return g_app.load(std::memory_order_acquire);
}

int App::Start() {
    if (ThreadRegistry* registry = GetThreadRegistry()) {
        registry->AttachMainThread();
        attached_ = true;
    }
    if (Init() != 1) return 0;
    // Hooks and thread-local variables registered during Init reach the main thread too.
    OnThreadStart();
    return 1;
}

int App::Init() {
    return 1;
}

void App::ReleaseMainThread() {
    if (ThreadRegistry* registry = GetThreadRegistry()) registry->ReleaseMainThread();
    attached_ = false;
}

bool App::IsContextThread() {
    ThreadRegistry* registry = GetThreadRegistry();
    return registry && registry->IsContextThread();
}

bool App::ReleaseSharedContext() {
    // No shared graphics contexts exist without a view.
    return false;
}

} // namespace kzf
