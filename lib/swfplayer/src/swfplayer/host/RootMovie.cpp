#include "swfplayer/host/RootMovie.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

RootMovie::RootMovie(SwfPlayer* player, MovieDefinitionSub* definition) : player_(player), definition_(definition) {}

RootMovie::~RootMovie() = default;

void RootMovie::setMovie(ASObject* movie) {
    movie_ = movie;
}

} // namespace swfplayer
