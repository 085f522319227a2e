/*
 * Keeps what definitions share: weak links to the player and to a script class, which hold neither
 * alive, and the making of plain display characters.
 */
#include "swfplayer/movie/CharacterDefinition.h"

#include "swfplayer/display/DisplayCharacter.h"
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

void CharacterDefinition::setRegisteredClass(ASObject* function) {
    boundClass_ = function;
}

DisplayCharacter* CharacterDefinition::createCharacterInstance(DisplayCharacter* parent, int32_t id) {
    // The player makes the instance while it lives; afterwards one is built without a player.
    if (SwfPlayer* player = getPlayer()) return player->createGenericCharacter(this, parent, id);
    return new GenericCharacter(nullptr, this, parent, id);
}

} // namespace swfplayer
