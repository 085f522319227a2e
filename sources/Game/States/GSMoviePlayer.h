#pragma once
// The intro state: the first state of a normal start. It waits for its movie (none unless one
// is given: the intro itself plays before the frames begin) and then hands over to the start-up
// storage check.
#include "StateMachine/StateMachine.h"

#include <string>

class FullScreenMovie;

// "GSMoviePlayer" under the states' root record.
const RttiRecord& GSMoviePlayerRtti();

class GSMoviePlayer : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSMoviePlayerRtti(); }
    // Forgets the movie.
    void Enter(StateMachine&) override;
    // Stops a movie that has not finished.
    void Exit(StateMachine&) override;
    // Without a movie, or once it finished, switches the stack to the storage check.
    void Update(StateMachine& machine) override;
    void Draw2D(StateMachine&) override {}

    // The movie waited for (not owned); set after Enter.
    void SetMovie(FullScreenMovie* movie) { movie_ = movie; }
    FullScreenMovie* GetMovie() const { return movie_; }

private:
    std::string name_;
    FullScreenMovie* movie_ = nullptr;
    uint8_t flag_ = 0;
    void* extra_ = nullptr;
};
