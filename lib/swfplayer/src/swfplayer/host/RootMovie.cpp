/*
 * Turns host time into movie frames and maps the movie's frame onto the screen. Time enters
 * through advance, which serves listeners and connections, runs due frames through runFrame and
 * then gives the collector its slice. Placement enters through setViewport or setDisplayViewport;
 * the fitted rectangle they leave is what display, screenToMovie and publishViewport calculate
 * with. Scripts run during a frame may end the player or swap the root clip, so the player is held
 * weakly and asked for again after such calls, and a local reference keeps the clip in use alive.
 */
#include "swfplayer/host/RootMovie.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfRandom.h"
#include "swfplayer/base/SwfTime.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/swf/RenderHandler.h"

#include <cmath>
#include <cstring>

namespace swfplayer {

RootMovie::RootMovie(SwfPlayer* player, MovieDefinitionSub* definition) : definition_(definition), player_(player) {
    const int32_t w = int32_t(getMovieWidth());
    const int32_t h = int32_t(getMovieHeight());
    if (viewport_[0] != 0 || viewport_[1] != 0 || viewport_[2] != w || viewport_[3] != h) {
        viewport_[2] = w;
        viewport_[3] = h;
        // This already publishes the Viewport through player_, which the initialiser list has set
        // by now.
        setDisplayViewport(0, 0, w, h, 0);
    }
    const float rate = definition ? definition->getFrameRate() : 0.0f;
    // A missing, zero, negative or non-finite rate keeps the default of 1/30 second; 25 frames per
    // second gives 0.04.
    if (rate > 0.0f && std::isfinite(rate)) frameDuration_ = 1.0f / rate;
    // Comes last, so the player receives a root whose viewport and frame duration are settled.
    if (player) player->setRootMovie(this);
}

RootMovie::~RootMovie() {
    // Released by hand while the listener lists and the link to the player still exist. The
    // definition goes last, so it outlasts this object's hold on the clip.
    focus_.reset();
    rootClip_.reset();
    definition_.reset();
}

void RootMovie::setRootClip(DisplayCharacter* clip) {
    // firstFrameDone_ is left alone: a clip set after the first frame gets no init actions,
    // constructOnce or load event from runFrame.
    rootClip_ = clip;
}

int32_t RootMovie::getMovieVersion() const {
    return definition_ ? definition_->getVersion() : 0;
}

float RootMovie::getMovieWidth() const {
    return definition_ ? definition_->getWidthPixels() : 0.0f;
}

float RootMovie::getMovieHeight() const {
    return definition_ ? definition_->getHeightPixels() : 0.0f;
}

// --- viewport ------------------------------------------------------------------------------------

namespace {

// Orientations 1 and 3 exchange width and height. Without a render handler the display counts as
// upright.
bool isTurned() {
    RenderHandler* handler = swf_get_render_handler();
    const int32_t orientation = handler ? handler->getOrientation() : 0;
    return orientation == 1 || orientation == 3;
}

// The frame rectangle in twips: the file's, or the pixel size from the origin for definitions
// that do not keep one.
SwfRect frameRect(MovieDefinitionSub* definition) {
    SwfRect rect;
    if (!definition) return rect;
    if (definition->isA(DEF_MOVIE_IMPL)) return static_cast<MovieDefImpl*>(definition)->getFrameRect();
    // A pixel is 20 twips, so a width of 550 pixels ends at 11000.
    rect.xmax = definition->getWidthPixels() * 20.0f;
    rect.ymax = definition->getHeightPixels() * 20.0f;
    return rect;
}

} // namespace

// Answers twips, which is why callers divide by 20. A frame of 11000 by 8000 is reported as 8000
// by 11000 on a turned display.
void RootMovie::movieExtents(float* width, float* height) const {
    const SwfRect rect = frameRect(definition_.get());
    float w = rect.xmax - rect.xmin;
    float h = rect.ymax - rect.ymin;
    if (isTurned()) {
        const float t = w;
        w = h;
        h = t;
    }
    *width = w;
    *height = h;
}

void RootMovie::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Repeating the same viewport leaves a fit chosen through setDisplayViewport alone; a changed
    // one replaces that fit with a plain stretch.
    if (viewport_[0] == x && viewport_[1] == y && viewport_[2] == width && viewport_[3] == height) return;
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    setDisplayViewport(x, y, width, height, 0);
}

void RootMovie::setDisplayViewport(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fitMode) {
    float movieW = 0, movieH = 0;
    movieExtents(&movieW, &movieH);
    // A movie without a size cannot be fitted or scaled: the rectangle is kept as given.
    const bool sized = movieW > 0 && movieH > 0;
    if (sized && width > 0 && height > 0) {
        // Single precision, as the fitted sizes are truncated: 400 x 300 covering 800 x 400
        // is 600 high, where doubles give 599.
        const float sx = float(width) / (movieW / 20.0f);
        // The vertical scale over the horizontal one: 1 or more means the rectangle is taller than
        // the movie's proportions. A 400 x 300 movie in 800 x 400 has scales 2 and 1.333, so u is
        // about 0.667.
        const float u = (float(height) / (movieH / 20.0f)) / sx;
        const bool taller = u >= 1.0f;
        // Here the width stands and the height follows the movie. Covering 800 x 400 with that
        // movie makes it 600 high and moves y up by 100.
        if ((fitMode == 2 && taller) || (fitMode == 1 && !taller)) {
            const int32_t h = int32_t(float(height) / u);
            y -= (h - height) / 2;
            height = h;
        } else if (fitMode == 2 || fitMode == 1) {
            // Here the height stands. Showing all of the same movie gives a width of 533, and x
            // moves right by 133 to centre it.
            const int32_t w = int32_t(float(width) * u);
            x -= (w - width) / 2;
            width = w;
        }
    }
    // Compared after fitting, so a request that ends in the same rectangle neither rescales nor
    // publishes again.
    if (displayViewport_[0] == x && displayViewport_[1] == y && displayViewport_[2] == width &&
        displayViewport_[3] == height)
        return;
    displayViewport_[0] = x;
    displayViewport_[1] = y;
    displayViewport_[2] = width;
    displayViewport_[3] = height;
    // The divisions below need a size. Without one, scale_ and the published Viewport keep their
    // earlier values.
    if (!sized) return;
    const float sx = float(width) / (movieW / 20.0f);
    const float sy = float(height) / (movieH / 20.0f);
    scale_ = sx > sy ? sx : sy;
    publishViewport();
}

void RootMovie::publishViewport() {
    SwfPlayer* player = getPlayer();
    ASObject* global = player ? player->getGlobal() : nullptr;
    if (!global) return;
    float movieW = 0, movieH = 0;
    movieExtents(&movieW, &movieH);
    // The edges are turned from screen pixels into movie pixels, so margins show up as values
    // outside the frame. With a viewport of 0 to 800 and the movie fitted at x 133, 533 wide, a
    // 400 pixel movie gets an xMin of about -100 and an xMax of about 501.
    const float sx = float(displayViewport_[2]) / (movieW / 20.0f);
    const float sy = float(displayViewport_[3]) / (movieH / 20.0f);
    const float dx = float(displayViewport_[0]);
    const float dy = float(displayViewport_[1]);
    // A new object each time: a script that kept the previous Viewport goes on seeing the old
    // numbers.
    SwfPtr<ASObject> area(new ASObject(player));
    if (!area) return;
    area->setMember(SwfString("xMin"), ASValue(double((0.0f - dx) / sx)));
    area->setMember(SwfString("yMin"), ASValue(double((0.0f - dy) / sy)));
    area->setMember(SwfString("xMax"), ASValue(double((float(viewport_[0] + viewport_[2]) - dx) / sx)));
    area->setMember(SwfString("yMax"), ASValue(double((float(viewport_[1] + viewport_[3]) - dy) / sy)));
    global->setMember(SwfString("Viewport"), ASValue(area.get()));
}

void RootMovie::screenToMovie(float* x, float* y) const {
    if (!x || !y) return;
    float movieW = 0, movieH = 0;
    movieExtents(&movieW, &movieH);
    const float sx = float(displayViewport_[2]) / (movieW / 20.0f);
    const float sy = float(displayViewport_[3]) / (movieH / 20.0f);
    // A movie without a size makes the scales infinite or NaN, and an empty rectangle makes them
    // 0. In these cases both coordinates stay as they were passed in.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
    const float dx = float(displayViewport_[0]);
    const float dy = float(displayViewport_[1]);
    if (isTurned()) {
        // Saved first, because *x is overwritten before *y is worked out from it.
        const float sourceX = *x;
        *x = (*y - dy) / sy;
        *y = (sourceX - dx) / sx;
        return;
    }
    *x = (*x - dx) / sx;
    *y = (*y - dy) / sy;
}

// --- time ------------------------------------------------------------------------------------------

void RootMovie::setFrameRate(float fps) {
    // The negated range turns NaN away as well.
    if (!(fps >= 1.0f && fps <= 120.0f)) return;
    frameDuration_ = 1.0f / fps;
    if (definition_ && definition_->isA(DEF_MOVIE_IMPL)) static_cast<MovieDefImpl*>(definition_.get())->setFrameRate(fps);
}

void RootMovie::setFlashVariables() {
    SwfPlayer* player = getPlayer();
    DisplayCharacter* clip = rootClip_.get();
    if (!player || !clip) return;
    const SwfString& variables = player->flashVariables();
    const char* text = variables.c_str();
    const char* end = text + std::strlen(text);
    for (const char* p = text; p < end;) {
        // Reads "a=1,b=x" as member a with "1" and member b with "x"; values are always strings
        // and may be empty. A rest without '=' ends the parse, and so does a trailing comma.
        const char* equals = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
        if (!equals) break;
        const char* value = equals + 1;
        const char* comma = static_cast<const char*>(std::memchr(value, ',', size_t(end - value)));
        const char* valueEnd = comma ? comma : end;
        const SwfString valueText(value, int32_t(valueEnd - value));
        clip->setMember(SwfString(p, int32_t(equals - p)), ASValue(valueText.c_str()));
        if (!comma) break;
        p = comma + 1;
    }
}

void RootMovie::runFrame(float seconds) {
    // The frame stays with the clip it began with, even if a script sets another root clip
    // meanwhile.
    SwfPtr<DisplayCharacter> clip(rootClip_);
    if (clip && !firstFrameDone_) {
        // Init actions and construction must precede the first advance, and they happen for the
        // first frame only.
        if (clip->isA(CLASS_SPRITE)) static_cast<sprite*>(clip.get())->executeInitActions();
        clip->constructOnce();
    }
    if (clip) clip->advance(seconds);
    if (firstFrameDone_) return;
    // Set before the load event goes out, so a handler that leads to display does not start the
    // first frame again. It is set even when there is no clip.
    firstFrameDone_ = true;
    if (clip) {
        // The clip told itself on its first advance; the root tells it again once it is done.
        EventRecord event;
        event.id = EVENT_LOAD;
        clip->callEventHandler(event);
    }
}

void RootMovie::advance(float seconds, bool catchUp) {
    // A step of no length makes no frames; one without end would never stop making them.
    if (!std::isfinite(seconds)) seconds = 0.0f;
    // Listeners and scripts may drop the last outside reference to this root; this one keeps the
    // members valid to the end of the step.
    SwfPtr<RootMovie> hold(this);
    // Listeners and connection messages are served on every step, also when too little time has
    // gathered for a frame.
    frameListeners_.advanceAll(seconds);
    localConnections_.dispatchLocalConnectionMessages(getPlayer());

    timeRemainder_ += seconds;
    collectionCountdown_ -= seconds;
    int64_t collectorStart = swf_ticks_ms();
    int64_t deadline = collectorStart + kCollectionBudgetMs;
    const bool ranFrame = timeRemainder_ >= frameDuration_;
    if (ranFrame) {
        swf_random();
        // Set ahead of the first frame, so its scripts already find the variables on the clip.
        if (!firstFrameDone_) setFlashVariables();
        if (catchUp) {
            // With frames of 0.04 and a step of 0.1 this runs two frames and leaves 0.02. The
            // duration is read anew each time, so a rate changed by a frame's script already
            // counts in the subtraction after that frame.
            while (timeRemainder_ >= frameDuration_) {
                runFrame(frameDuration_);
                timeRemainder_ -= frameDuration_;
            }
        } else {
            // One frame takes the whole step, so motion keeps pace while frames are skipped. A
            // step of 0.1 leaves 0.06 here, which the fmod below cuts to 0.02 so that the backlog
            // does not pile up.
            runFrame(seconds);
            timeRemainder_ -= frameDuration_;
        }
        // The frames' own time is not the collector's.
        collectorStart = swf_ticks_ms();
        deadline = collectorStart + kCollectionBudgetMs;
        SwfPlayer* player = getPlayer();
        // A collection still walking the heap is left to finish in its slices: starting anew
        // would finish it at once, past the budget.
        if (collectionCountdown_ <= 0 && player && player->getCollectorState() == SwfPlayer::COLLECTOR_IDLE) {
            // The start comes first, so that the marks count for the new collection. They set out
            // from the frame listeners, the connection receivers, the root clip and the global
            // object.
            player->startCollection();
            frameListeners_.markAll();
            ListenerList::markEach(localConnections_.receivers());
            if (DisplayCharacter* clip = rootClip_.get()) clip->mark();
            if (ASObject* global = player->getGlobal()) global->mark();
            // Set afresh rather than added to, so a late start does not bring the next one nearer.
            // The countdown starts at 0, which makes the first frame begin a collection if the
            // collector is idle.
            collectionCountdown_ = kCollectionInterval;
        }
        timeRemainder_ = float(std::fmod(double(timeRemainder_), double(frameDuration_)));
    }
    // Asked for again, since the frames may have ended the player. The step runs without a frame
    // too, and any marking done above has already used part of its deadline.
    if (SwfPlayer* player = getPlayer()) {
        player->collectStep(deadline);
        lastCollectorStepMs_ = swf_ticks_ms() - collectorStart;
    }
}

// --- drawing -------------------------------------------------------------------------------------

void RootMovie::display() {
    DisplayCharacter* clip = rootClip_.get();
    if (!clip || !clip->visible) return;
    SwfPlayer* player = getPlayer();
    if (!player) {
        // The glyph caches and the script world went with the player: nothing to draw from.
        if (!deadPlayerLogged_) swf_log("root movie: display without a player skipped\n");
        deadPlayerLogged_ = true;
        return;
    }
    SwfPtr<RootMovie> hold(this);
    // One second holds at least one frame at every rate setFrameRate accepts, and without catchUp
    // no more than one is run.
    if (!firstFrameDone_) advance(1.0f, false);
    SwfPtr<DisplayCharacter> drawn(rootClip_);
    RenderHandler* handler = swf_get_render_handler();
    // That first frame can replace the clip or end the player, so both are looked at again before
    // drawing.
    if (!drawn || !handler || !getPlayer()) return;

    const SwfRect rect = frameRect(definition_.get());
    float movieW = 0, movieH = 0;
    movieExtents(&movieW, &movieH);
    const float dw = float(displayViewport_[2]);
    const float dh = float(displayViewport_[3]);
    // A movie of no size, or fitted into nothing, shows nothing.
    if (!(movieW > 0) || !(movieH > 0) || !(dw > 0) || !(dh > 0)) return;
    const float sx = dw / (movieW / 20.0f);
    const float sy = dh / (movieH / 20.0f);
    const float vw = float(viewport_[2]);
    const float vh = float(viewport_[3]);
    const float shiftX = float(displayViewport_[0] - viewport_[0]) * 20.0f / sx;
    const float shiftY = float(displayViewport_[1] - viewport_[1]) * 20.0f / sy;
    // The frame's range is widened to what the whole viewport shows, in twips. A frame of 0 to
    // 8000 fitted at x 133, 533 wide, in an 800 pixel viewport gives about -1996 to 10011, which
    // puts twip 0 at pixel 133.
    const float x0 = rect.xmin * vw / dw - shiftX;
    const float x1 = rect.xmax * vw / dw - shiftX;
    const float y0 = rect.ymin * vh / dh - shiftY;
    const float y1 = rect.ymax * vh / dh - shiftY;

    const int32_t size[2] = {int32_t(rect.xmax), int32_t(rect.ymax)};
    handler->setPerspective(fieldOfView, size);
    handler->pixelScale = scale_;
    handler->setBlendMode(0);
    // Lent for this pass only and taken back after endDisplay, so the handler keeps no pointer to
    // a context that may go away.
    handler->setGlyphContext(getPlayer()->getContext());
    handler->beginDisplay(backgroundColor_, viewport_[0], viewport_[1], viewport_[2], viewport_[3], x0, x1, y0, y1);
    drawn->display();
    displayPending();
    handler->endDisplay();
    handler->setGlyphContext(nullptr);
}

// --- pointer, drag, focus ------------------------------------------------------------------------

void RootMovie::setMouseState(int32_t x, int32_t y, int32_t buttons) {
    // Only stored: no event is sent from here, and readers fetch the state through getMouseState,
    // where any of the three pointers may be null.
    mouseX_ = x;
    mouseY_ = y;
    mouseButtons_ = buttons;
}

void RootMovie::getMouseState(int32_t* x, int32_t* y, int32_t* buttons) const {
    if (x) *x = mouseX_;
    if (y) *y = mouseY_;
    if (buttons) *buttons = mouseButtons_;
}

void RootMovie::setScreenPointer(float x, float y, int32_t index) {
    screenX_ = x;
    screenY_ = y;
    pointerIndex_ = index;
}

void RootMovie::setDragState(const DragState& state) {
    dragState_ = state;
    // Cleared even if the caller's copy has it set, so every new drag takes its offset afresh.
    dragState_.offsetTaken = false;
    // The walk begins at the character itself and climbs through its parents; a null character
    // wakes nobody.
    for (DisplayCharacter* c = state.character; c; c = c->getParent()) c->needsAdvance = true;
}

void RootMovie::setFocus(DisplayCharacter* character) {
    // A counted reference: the character stays alive while it has the focus. Null takes the focus
    // away, and no focus event is sent from here.
    focus_ = character;
}

} // namespace swfplayer
