#pragma once
// The audio engine for tests that mix their own blocks: its update thread stopped and its device
// paused, so that each pass and each mixed block is the test's. The tests after it get a fresh
// engine, started when this test found one started.
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"
#include "sonra/platform/SonraOutputDriverSDL.h"

#include <cstdlib>

namespace gametest {

struct SuspendedAudio {
    sonra::SonraEngine* audio = nullptr;
    sonra::SonraEngineInternal* core = nullptr;
    bool wasStarted = false;

    // False when the engine found no output device to pause.
    bool Start() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        audio = sonra::SonraEngine::GetInstance();
        wasStarted = audio->IsInitialized();
        audio->Initialize();
        audio->StopUpdateThread();
        core = sonra::SonraEngineInternal::GetInstance();
        if (core->GetDriver() == nullptr) return false;
        core->GetDriver()->Suspend();
        return true;
    }
    void Stop() {
        sonra::SonraEngine::DestroyInstance();
        if (wasStarted) sonra::SonraEngine::GetInstance()->Initialize();
    }
};

} // namespace gametest
