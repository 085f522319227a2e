#pragma once
// A whole audio engine for the tests: the facade and the platform core on SDL's dummy device,
// with the update passes driven by the test.
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"

#include <cstdlib>

namespace sonratest {

// A fresh engine, initialised on SDL's dummy device, whose passes the test drives itself.
struct Engine {
    sonra::SonraEngine* facade;
    sonra::SonraEngineInternalSDL* core;

    explicit Engine(bool stopThread = true) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        facade = sonra::SonraEngine::GetInstance();
        facade->Initialize();
        if (stopThread) facade->StopUpdateThread();
        core = static_cast<sonra::SonraEngineInternalSDL*>(sonra::SonraEngineInternal::GetInstance());
    }
    ~Engine() { sonra::SonraEngine::DestroyInstance(); }
    sonra::SonraOutputDriverSDL* driver() const {
        return static_cast<sonra::SonraOutputDriverSDL*>(core->GetDriver());
    }
    // One pass as the update thread makes it.
    void pass(float dt) {
        core->PreUpdate();
        core->Update(dt);
    }
    // Update passes of dt until the predicate holds; the time it took, or -1.
    template <class Done>
    float updateUntil(float dt, float limit, Done done) {
        for (float t = 0.0f; t <= limit; t += dt) {
            if (done()) return t;
            pass(dt);
        }
        return -1.0f;
    }
};

} // namespace sonratest
