#include "swfplayer/movie/MovieDefinition.h"

namespace swfplayer {

MovieDefinitionSub::MovieDefinitionSub(SwfPlayer* player) : CharacterDefinition(player) {}

MovieDefinitionSub::~MovieDefinitionSub() {
    abortLoading_ = 1;
    // No sound handler exists in this system to hand the stream handle back to.
    lastMatrixByDepth_.clear();
    lastCxformByDepth_.clear();
}

} // namespace swfplayer
