/*
 * Keeps one engine object for the process, whose initialisation just sets a flag and whose
 * user-music state is constantly 3.
 */
#include "IO/Audio/SonraEngine.h"

SonraEngine* SonraEngine::GetInstance() {
    static SonraEngine instance;
    return &instance;
}

void SonraEngine::Initialize() {
    initialized_.store(true, std::memory_order_release);
}

void SonraEngine::PauseUserMusic() {}

int SonraEngine::GetUserMusicState() {
    return 3;
}

int GetUserMusicState() {
    return SonraEngine::GetInstance()->GetUserMusicState();
}
