#pragma once
// STAND-IN: the audio engine facade as the application shell meets it around the intro
// movie: the singleton, its initialisation and the user's own music. This belongs to the
// audio engine library (lib/sonra); the facade built there replaces this file. This platform
// has no player of the user's own music, so its state is always 3 (unavailable).
#include <atomic>
#include <cstdint>

// User-music states: 0 playing, 1 paused, 2 stopped, 3 unavailable.
class SonraEngine {
public:
    static SonraEngine* GetInstance();

    virtual ~SonraEngine() = default;
    // Starts the engine once (the shell calls it right before the intro movie).
    virtual void Initialize();
    virtual void PauseUserMusic();
    virtual int GetUserMusicState();

    bool IsInitialized() const { return initialized_.load(std::memory_order_acquire); }
    // The output stops while the application is suspended and comes back on resume.
    void SuspendOutput() { outputSuspended_.store(true, std::memory_order_release); }
    void ResumeOutput() { outputSuspended_.store(false, std::memory_order_release); }
    bool IsOutputSuspended() const { return outputSuspended_.load(std::memory_order_acquire); }

protected:
    SonraEngine() = default;

private:
    std::atomic<bool> initialized_{false};
    std::atomic<bool> outputSuspended_{false};
};

// The user-music state as the audio engine reports it.
int GetUserMusicState();
