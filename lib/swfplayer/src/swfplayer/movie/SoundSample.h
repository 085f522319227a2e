#pragma once
// A sound a movie defines. Nothing plays in this system; the sample is kept for lookups.
#include "swfplayer/movie/CharacterDefinition.h"

namespace swfplayer {

class SoundSample : public CharacterDefinition {
public:
    explicit SoundSample(SwfPlayer* player) : CharacterDefinition(player) {}
    bool isA(int32_t classId) const override { return classId == DEF_SOUND || CharacterDefinition::isA(classId); }

    // The sound handler's handle of the sound; negative for none.
    int32_t soundHandle = -1;
};

} // namespace swfplayer
