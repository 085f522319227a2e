#pragma once
// A movie clip shown on a 3D surface of the game's world: the pointer is mapped onto that
// surface, and positions for the clip and its descendants come from here.
//
// Until the root movie maps the pointer itself this record only carries the last mapped
// position (movie pixels), which whoever owns the surface fills in.
#include <cstdint>

namespace swfplayer {

class DisplayCharacter;

struct ExternalPlacement {
    float mappedX = 0;
    float mappedY = 0;

    // The mapped pointer in whole movie pixels.
    void getMouse(int32_t* x, int32_t* y) const;
    // The mapped pointer in twips in the space of the character's parent (the stage's when the
    // parent is gone, whose link is then dropped).
    void getLocalMouse(DisplayCharacter* character, float* x, float* y) const;
};

} // namespace swfplayer
