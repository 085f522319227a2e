#pragma once
// One per player above the root movie clip. So far it holds the top movie clip that paths
// starting with "/" resolve from and the movie definition it plays; the viewport, frame timing
// and display follow.
#include "swfplayer/base/SwfRefCounted.h"

namespace swfplayer {

class ASObject;
class MovieDefinitionSub;
class SwfPlayer;

class RootMovie : public SwfRefCounted {
public:
    explicit RootMovie(SwfPlayer* player, MovieDefinitionSub* definition = nullptr);
    ~RootMovie() override;

    SwfPlayer* getPlayer() const { return player_.get(); }
    // The top movie clip.
    ASObject* getMovie() const { return movie_.get(); }
    void setMovie(ASObject* movie);
    // The movie the root clip plays.
    MovieDefinitionSub* getMovieDefinition() const { return definition_.get(); }

private:
    SwfWeakPtr<SwfPlayer> player_;
    SwfPtr<ASObject> movie_;
    SwfPtr<MovieDefinitionSub> definition_;
};

} // namespace swfplayer
