#pragma once
// The game's face of full-screen movie playback: play a file, play, stop, pause, and whether
// the movie has finished. Behind it the platform's player (MP); without one the movie counts
// as finished and the other operations do nothing. Game thread.
#include <cstddef>
#include <memory>

class MP;

class FullScreenMovie {
public:
    // With a new platform player, whose flag starts at 0 (not finished).
    FullScreenMovie();
    // With the player given; null makes a movie without player.
    explicit FullScreenMovie(std::unique_ptr<MP> player);
    explicit FullScreenMovie(std::nullptr_t);
    // Releases the platform player.
    virtual ~FullScreenMovie();
    FullScreenMovie(const FullScreenMovie&) = delete;
    FullScreenMovie& operator=(const FullScreenMovie&) = delete;

    virtual void Play(const char* path);
    virtual void Play();
    virtual void Stop();
    virtual void Pause();
    // True without a player, else the player's finished flag.
    virtual bool IsFinished();

    MP* GetPlayer() const { return player_.get(); }

private:
    std::unique_ptr<MP> player_;
};
