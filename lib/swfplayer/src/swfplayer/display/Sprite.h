#pragma once
// The movie clip: a character with a timeline and a display list of its own. So far only the
// base the timeline's control tags act on; its frames, goto and advance, members and display
// build on it.
#include "swfplayer/display/DisplayCharacter.h"

namespace swfplayer {

class sprite : public DisplayCharacter {
public:
    sprite(SwfPlayer* player, DisplayCharacter* parent, int32_t id) : DisplayCharacter(player, parent, id, CLASS_SPRITE) {}
    bool isA(int32_t classId) const override { return classId == CLASS_SPRITE || DisplayCharacter::isA(classId); }
};

} // namespace swfplayer
