#include "Platform/GameDelegate.h"

#include "Platform/GameView.h"

kzf::GenericGLView* GameDelegate::NewGLView(bool mainScreen) {
    if (!mainScreen) return AppDelegate::NewGLView(false);
    gameView_ = new GameView;
    return gameView_;
}
