/*
 * Keeps the state current until its movie is missing or finished; because Enter clears the
 * pointer, a movie set before entry is forgotten and Update moves straight on.
 */
#include "Game/States/GSMoviePlayer.h"

#include "Core/FullScreenMovie.h"
#include "Game/Menus/GSSpaceCheckAtStartup.h"

const RttiRecord& GSMoviePlayerRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSMoviePlayer"};
    return record;
}

void GSMoviePlayer::Enter(StateMachine&) {
    movie_ = nullptr;
}

void GSMoviePlayer::Exit(StateMachine&) {
    if (movie_ && !movie_->IsFinished()) movie_->Stop();
}

void GSMoviePlayer::Update(StateMachine& machine) {
    if (!movie_ || movie_->IsFinished()) machine.SwitchState(new GSSpaceCheckAtStartup);
}
