#include "swfplayer/host/ExternalPlacement.h"

#include "swfplayer/display/DisplayCharacter.h"

namespace swfplayer {

void ExternalPlacement::getMouse(int32_t* x, int32_t* y) const {
    if (x) *x = int32_t(mappedX);
    if (y) *y = int32_t(mappedY);
}

void ExternalPlacement::getLocalMouse(DisplayCharacter* character, float* x, float* y) const {
    float px = mappedX * 20.0f;
    float py = mappedY * 20.0f;
    if (DisplayCharacter* parent = character ? character->getParent() : nullptr) {
        SwfMatrix inverse;
        inverse.setInverse(parent->getWorldMatrix());
        inverse.transformPoint(px, py, &px, &py);
    }
    if (x) *x = px;
    if (y) *y = py;
}

} // namespace swfplayer
