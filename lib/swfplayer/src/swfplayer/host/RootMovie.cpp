#include "swfplayer/host/RootMovie.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

RootMovie::RootMovie(SwfPlayer* player, MovieDefinitionSub* definition) : player_(player), definition_(definition) {}

RootMovie::~RootMovie() = default;

void RootMovie::setMovie(ASObject* movie) {
    movie_ = movie;
}

void RootMovie::addKeyListener(ASObject* listener) {
    if (!listener) return;
    int32_t free = -1;
    for (int32_t i = 0; i < keyListeners_.size(); ++i) {
        ASObject* present = keyListeners_[i].get();
        if (present == listener) return;
        if (!present && free < 0) free = i;
    }
    if (free >= 0) keyListeners_[free] = listener;
    else keyListeners_.pushBack(SwfWeakPtr<ASObject>(listener));
}

void RootMovie::removeKeyListener(ASObject* listener) {
    for (SwfWeakPtr<ASObject>& slot : keyListeners_)
        if (slot.get() == listener) slot.reset();
}

int32_t RootMovie::keyListenerCount() const {
    int32_t count = 0;
    for (const SwfWeakPtr<ASObject>& slot : keyListeners_)
        if (slot.get()) ++count;
    return count;
}

void RootMovie::setMouseState(int32_t x, int32_t y, int32_t buttons) {
    mouseX_ = x;
    mouseY_ = y;
    mouseButtons_ = buttons;
}

void RootMovie::getMouseState(int32_t* x, int32_t* y, int32_t* buttons) const {
    if (x) *x = mouseX_;
    if (y) *y = mouseY_;
    if (buttons) *buttons = mouseButtons_;
}

void RootMovie::setDragState(const DragState& state) {
    dragState_ = state;
    dragState_.offsetTaken = false;
    for (DisplayCharacter* c = state.character; c; c = c->getParent()) c->needsAdvance = true;
}

} // namespace swfplayer
