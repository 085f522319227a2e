#include "swfplayer/host/RootMovie.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

RootMovie::RootMovie(SwfPlayer* player) : player_(player) {}

RootMovie::~RootMovie() = default;

void RootMovie::setMovie(ASObject* movie) {
    movie_ = movie;
}

} // namespace swfplayer
