#pragma once
// A font a movie defines. So far only what the movie reader itself touches: the name and the
// style flags that DefineFontName replaces; glyphs, metrics and the glyph providers follow.
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/CharacterDefinition.h"

namespace swfplayer {

class FontDefinition : public CharacterDefinition {
public:
    explicit FontDefinition(SwfPlayer* player) : CharacterDefinition(player) {}
    bool isA(int32_t classId) const override { return classId == DEF_FONT || CharacterDefinition::isA(classId); }

    SwfString name;
    bool italic = false;
    bool bold = false;
};

} // namespace swfplayer
