#pragma once
// The drag record the root movie keeps and movie clips copy in and out: which character the
// pointer drags, whether it is centred on the pointer and kept within bounds.
#include <cstdint>

namespace swfplayer {

class DisplayCharacter;

struct DragState {
    DisplayCharacter* character = nullptr;   // not counted: the root movie drops it on stopDrag
    bool offsetTaken = false;
    bool lockCenter = false;
    bool constrained = false;
    // In the units the script gave: xmin, ymin, xmax, ymax.
    float bounds[4] = {};
    // The pointer's offset from the clip's translation (twips), taken at the first drag step.
    float grabOffsetX = 0;
    float grabOffsetY = 0;
};

} // namespace swfplayer
