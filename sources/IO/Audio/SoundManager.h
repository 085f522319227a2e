#pragma once
// STAND-IN: the game sound manager as the application shell uses it: made on first use,
// everything paused and resumed around the social screens, the menu music. Sound banks,
// groups and playback come with the sound manager itself, which replaces this file.
#include <mutex>

class SoundManager {
public:
    // The one instance, made when missing.
    static SoundManager* GetInstance();
    // Whether the instance has been made.
    static bool Exists();

    // Pause and resume the music, effect and voice groups and the user's music.
    void pauseAll();
    void resumeAll();
    bool IsAllPaused() const;
    void PlayMenuMusic();
    void StopMenuMusic();
    bool IsMenuMusicPlaying() const;

private:
    SoundManager() = default;

    mutable std::mutex mutex_;
    bool paused_ = false;
    bool menuMusic_ = false;
};
