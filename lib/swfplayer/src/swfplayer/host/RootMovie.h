#pragma once
// One per player above the root movie clip. So far it holds the top movie clip that paths
// starting with "/" resolve from, the movie definition it plays and the characters that listen
// to keys; the viewport, frame timing and display follow.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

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

    // The characters told about keys, held weakly: each once, a dead slot taken before the
    // list grows.
    void addKeyListener(ASObject* listener);
    void removeKeyListener(ASObject* listener);
    // Live listeners.
    int32_t keyListenerCount() const;

private:
    SwfWeakPtr<SwfPlayer> player_;
    SwfPtr<ASObject> movie_;
    SwfPtr<MovieDefinitionSub> definition_;
    SwfArray<SwfWeakPtr<ASObject>> keyListeners_;
};

} // namespace swfplayer
