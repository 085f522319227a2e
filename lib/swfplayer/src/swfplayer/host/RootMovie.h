#pragma once
// One per player above the root movie clip. So far it holds the top movie clip that paths
// starting with "/" resolve from, the movie definition it plays, the characters that listen
// to keys, the pointer state the host gives, the background colour and the drag record movie
// clips copy in and out; the viewport, frame timing and display follow.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/display/DragState.h"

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

    // The pointer in movie pixels and its buttons.
    void setMouseState(int32_t x, int32_t y, int32_t buttons);
    void getMouseState(int32_t* x, int32_t* y, int32_t* buttons) const;
    void setBackgroundColor(const SwfColor& color) { backgroundColor_ = color; }
    const SwfColor& getBackgroundColor() const { return backgroundColor_; }
    float getBackgroundAlpha() const { return float(backgroundColor_.a) / 255.0f; }
    // The character starts being dragged (offset not taken yet); it and its live ancestors are
    // woken for the next advance.
    void setDragState(const DragState& state);
    void clearDragState() { dragState_.character = nullptr; }
    DragState& dragState() { return dragState_; }

private:
    SwfWeakPtr<SwfPlayer> player_;
    SwfPtr<ASObject> movie_;
    SwfPtr<MovieDefinitionSub> definition_;
    SwfArray<SwfWeakPtr<ASObject>> keyListeners_;
    SwfColor backgroundColor_;
    int32_t mouseX_ = 0;
    int32_t mouseY_ = 0;
    int32_t mouseButtons_ = 0;
    DragState dragState_;
};

} // namespace swfplayer
