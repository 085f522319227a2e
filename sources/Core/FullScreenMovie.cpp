/*
 * Forwards playback calls to an owned platform player, if there is one; a missing player reads as
 * finished, so waiting for the end does not hang.
 */
#include "Core/FullScreenMovie.h"

#include "Platform/FullScreenMoviePlayer.h"

FullScreenMovie::FullScreenMovie() : player_(std::make_unique<MP>()) {}

FullScreenMovie::FullScreenMovie(std::unique_ptr<MP> player) : player_(std::move(player)) {}

FullScreenMovie::FullScreenMovie(std::nullptr_t) {}

// Defined here because unique_ptr needs the complete MP to delete it.
FullScreenMovie::~FullScreenMovie() = default;

void FullScreenMovie::Play(const char* path) {
    if (player_) player_->playMovie(path);
}

void FullScreenMovie::Play() {
    if (player_) player_->playMovie();
}

void FullScreenMovie::Stop() {
    if (player_) player_->stopMovie();
}

void FullScreenMovie::Pause() {
    if (player_) player_->pauseMovie();
}

bool FullScreenMovie::IsFinished() {
    return !player_ || player_->isFinish();
}
