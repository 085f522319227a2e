/*
 * Answers a script's read of the movie's size by walking from the player to its root movie and on
 * to that movie's definition, so no size is stored here that could go stale.
 */
#include "swfplayer/host/Stage.h"

#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"

namespace swfplayer {

Stage::Stage(SwfPlayer* player) : ASObject(player) {
    // Ordinary members that reads never return: width and height come from the movie.
    ASObject::setMember("width", ASValue(1.0));
    ASObject::setMember("height", ASValue(1.0));
}

bool Stage::getMember(const SwfString& name, ASValue* result) {
    const bool width = name.equalsNoCase("width");
    if (!width && !name.equalsNoCase("height")) return false;
    SwfPlayer* player = getPlayer();
    RootMovie* root = player ? player->getRootMovie() : nullptr;
    MovieDefinitionSub* definition = root ? root->getMovieDefinition() : nullptr;
    if (!definition) return false;
    float pixels = width ? definition->getWidthPixels() : definition->getHeightPixels();
    // The cast cuts the fraction toward zero, so 550.5 pixels reads as 550. A null result still
    // gets the true that says the member exists.
    if (result) result->setNumber(double(int32_t(pixels)));
    return true;
}

} // namespace swfplayer
