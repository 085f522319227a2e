#pragma once
#include "kzf/app/AppDelegate.h"

class GameView;

// The game's application delegate. For now it only gives the framework the game's view for
// the main screen.
class GameDelegate : public kzf::AppDelegate {
public:
    // A GameView for the main screen (recorded), the framework's view elsewhere.
    kzf::GenericGLView* NewGLView(bool mainScreen) override;
    GameView* gameView() const { return gameView_; }

private:
    GameView* gameView_ = nullptr;
};
