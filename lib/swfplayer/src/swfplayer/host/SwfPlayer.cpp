#include "swfplayer/host/SwfPlayer.h"

#include "swfplayer/host/RootMovie.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/Globals.h"

namespace swfplayer {

SwfPlayer::SwfPlayer() {
    global_ = new ASObject(this);
    initGlobals(this);
}

SwfPlayer::~SwfPlayer() {
    rootMovie_.reset();
    stage_.reset();
    global_.reset();
    // Objects still held elsewhere outlive the player and find its link dead.
    heap_.clear();
}

void SwfPlayer::addToHeap(ASObject* object) {
    if (!object) return;
    object->setGeneration(generation_);
    heap_.pushBack(SwfPtr<ASObject>(object));
}

RootMovie* SwfPlayer::getRootMovie() const {
    return rootMovie_.get();
}

void SwfPlayer::setRootMovie(RootMovie* root) {
    rootMovie_ = root;
}

} // namespace swfplayer
