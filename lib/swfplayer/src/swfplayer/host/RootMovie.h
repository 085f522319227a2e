#pragma once
// One per player above the root movie clip (_root). It knows the movie definition and the root
// clip, where the host shows the movie (the viewport) and the part of it the movie's frame
// fills once fitted (the display viewport, published to scripts as the global Viewport), the
// pointer, drag and focus state and the background colour.
//
// It turns the host's time steps into frames at the movie's rate, advances the per-frame
// listeners, delivers LocalConnection messages, sets the flash variables before the first frame
// and gives the player's incremental collector a slice of time after every step, starting a
// new marking every two seconds of movie time. It draws a frame through the render handler.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/display/DragState.h"
#include "swfplayer/script/ListenerList.h"

#include <cstdint>

namespace swfplayer {

class ASObject;
class DisplayCharacter;
class MovieDefinitionSub;
class SwfPlayer;

class RootMovie : public SwfRefCounted {
public:
    // Seconds of movie time between two markings, and the collector's time per step.
    static constexpr float kCollectionInterval = 2.0f;
    static constexpr int32_t kCollectionBudgetMs = 10;
    static constexpr float kFieldOfView = 55.0f;

    // Fits the movie's own size (fit mode 0) and registers with the player as its root movie.
    explicit RootMovie(SwfPlayer* player, MovieDefinitionSub* definition = nullptr);
    ~RootMovie() override;

    SwfPlayer* getPlayer() const { return player_.get(); }
    DisplayCharacter* getRootClip() const { return rootClip_.get(); }
    void setRootClip(DisplayCharacter* clip);
    MovieDefinitionSub* getMovieDefinition() const { return definition_.get(); }
    int32_t getMovieVersion() const;
    // The definition's frame size in pixels (0 without a definition).
    float getMovieWidth() const;
    float getMovieHeight() const;

    // --- where the movie is shown ---
    // A changed viewport is stored and fitted exactly (mode 0).
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    // Fits the movie into the rectangle: 2 shows it all centred, 1 covers the rectangle
    // centred, any other mode stretches it. A changed result updates the scale and the
    // script-visible Viewport (the visible area in movie pixels).
    void setDisplayViewport(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fitMode);
    // Screen pixels to movie pixels.
    void screenToMovie(float* x, float* y) const;
    const int32_t* viewport() const { return viewport_; }
    const int32_t* displayViewport() const { return displayViewport_; }
    // Screen pixels per movie pixel: the larger of the two axis scales.
    float getScale() const { return scale_; }

    // --- time ---
    // Runs the frames the accumulated time holds (all of them with catchUp, else at most one,
    // timed with the whole step), then lets the collector work for its budget.
    void advance(float seconds, bool catchUp);
    // 1 to 120 frames per second; anything else is ignored.
    void setFrameRate(float fps);
    float getFrameDuration() const { return frameDuration_; }
    float getTimeRemainder() const { return timeRemainder_; }
    bool isFirstFrameDone() const { return firstFrameDone_; }
    // How long the collector worked in the last advance (milliseconds of swf_ticks_ms): its
    // slice, and the start of a collection with the marking when one began.
    int64_t lastCollectorStepMs() const { return lastCollectorStepMs_; }

    // --- drawing ---
    // Draws the root clip between the render handler's beginDisplay and endDisplay; before the
    // first frame it runs that frame first. Without a render handler, a visible root clip or a
    // live player nothing is drawn.
    void display();
    // Nothing in the player queues displays after the main pass: the list stays empty.
    void displayPending() {}

    // --- pointer, drag, focus, colour ---
    void setMouseState(int32_t x, int32_t y, int32_t buttons);
    void getMouseState(int32_t* x, int32_t* y, int32_t* buttons) const;
    // The pointer as the host reported it, in screen pixels, and its number.
    void setScreenPointer(float x, float y, int32_t index);
    float getScreenX() const { return screenX_; }
    float getScreenY() const { return screenY_; }
    int32_t getPointerIndex() const { return pointerIndex_; }
    void setBackgroundColor(const SwfColor& color) { backgroundColor_ = color; }
    // Degrees; scripts change it through a clip's _fov.
    float fieldOfView = kFieldOfView;
    const SwfColor& getBackgroundColor() const { return backgroundColor_; }
    float getBackgroundAlpha() const { return float(backgroundColor_.a) / 255.0f; }
    // The character starts being dragged (offset not taken yet); it and its live ancestors are
    // woken for the next advance.
    void setDragState(const DragState& state);
    void clearDragState() { dragState_.character = nullptr; }
    DragState& dragState() { return dragState_; }
    void setFocus(DisplayCharacter* character);
    DisplayCharacter* getFocus() const { return focus_.get(); }

    // --- lists ---
    // Text fields that take keys; objects advanced every step; LocalConnection receivers and
    // their queue.
    ListenerList& keyListeners() { return keyListeners_; }
    ListenerList& frameListeners() { return frameListeners_; }
    LocalConnectionQueue& localConnections() { return localConnections_; }

private:
    void runFrame(float seconds);
    void setFlashVariables();
    void publishViewport();
    // The movie's frame size in twips, exchanged when the render handler turns the display.
    void movieExtents(float* width, float* height) const;

    SwfPtr<MovieDefinitionSub> definition_;
    SwfPtr<DisplayCharacter> rootClip_;
    int32_t viewport_[4] = {0, 0, 1, 1};
    int32_t displayViewport_[4] = {0, 0, 0, 0};
    float scale_ = 1.0f;
    SwfColor backgroundColor_{0, 0, 0, 255};
    int32_t mouseX_ = 0;
    int32_t mouseY_ = 0;
    int32_t mouseButtons_ = 0;
    float screenX_ = 0;
    float screenY_ = 0;
    int32_t pointerIndex_ = 0;
    DragState dragState_;
    bool firstFrameDone_ = false;
    bool deadPlayerLogged_ = false;
    SwfPtr<DisplayCharacter> focus_;
    float timeRemainder_ = 0;
    float frameDuration_ = 1.0f / 30.0f;
    float collectionCountdown_ = 0;
    int64_t lastCollectorStepMs_ = 0;
    ListenerList keyListeners_;
    ListenerList frameListeners_;
    LocalConnectionQueue localConnections_;
    SwfWeakPtr<SwfPlayer> player_;
};

} // namespace swfplayer
