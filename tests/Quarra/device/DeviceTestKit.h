#pragma once
// Helpers of the engine device tests: a framework application, a way to give its view a size,
// and a hook that records engine starts and stops.
#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"

namespace devicetest {

// An application that consumes nothing.
class TestApp : public kzf::App {
public:
    bool OnEvent(kzf::Event&) override { return false; }
};

// Gives the application's main view a size in pixels, as the platform shell would on start-up.
inline void setViewSize(kzf::App& app, int width, int height) {
    kzf::HeadlessShell shell(width, height, 1.0f);
    kzf::AppPlatform::Get()->SetShell(&shell);
    kzf::CreationSettings settings = app.GetCreationSettings();
    app.InitView(settings);
    kzf::AppPlatform::Get()->SetShell(nullptr);
}

} // namespace devicetest
