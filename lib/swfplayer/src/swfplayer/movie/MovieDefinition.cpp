#include "swfplayer/movie/MovieDefinition.h"

#include "swfplayer/swf/SoundHandler.h"

namespace swfplayer {

MovieDefinitionSub::MovieDefinitionSub(SwfPlayer* player) : CharacterDefinition(player) {}

MovieDefinitionSub::~MovieDefinitionSub() {
    abortLoading_ = 1;
    // A handler would take the stream's handle back (even -1); none is ever installed here.
    if (SoundHandler* sounds = getSoundHandler()) sounds->deleteSound(getSoundStreamHandle());
    lastMatrixByDepth_.clear();
    lastCxformByDepth_.clear();
}

} // namespace swfplayer
