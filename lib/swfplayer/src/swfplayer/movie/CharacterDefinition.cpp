#include "swfplayer/movie/CharacterDefinition.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

CharacterDefinition::CharacterDefinition(SwfPlayer* player) {
    if (player) player_ = player;
}

CharacterDefinition::~CharacterDefinition() {
    boundClass_.reset();
    player_.reset();
}

DisplayCharacter* CharacterDefinition::createCharacterInstance(ASObject*, int32_t) {
    return nullptr;
}

} // namespace swfplayer
