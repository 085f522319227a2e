#pragma once
// The media player under the movie player: a back end makes a player for a movie file of the
// data folder; the player plays, pauses and stops, and tells its observer of state changes,
// of the end of playback (with a reason) and of touches on its view. Notifications arrive on
// the main thread, never from inside a call made on the player.
//
// This platform's back end has no video: a player exists for every file that is there, and
// once started it reports playing, then finished (reason 0). Without a main run loop it
// reports nothing.
#include "kzf/app/WindowSystem.h"

#include <memory>
#include <string>

// Playback states as the players report them.
enum MoviePlaybackState : int {
    kMoviePlaybackStopped = 0,
    kMoviePlaybackPlaying = 1,
    kMoviePlaybackPaused = 2,
    kMoviePlaybackInterrupted = 3,
    kMoviePlaybackSeekingForward = 4,
    kMoviePlaybackSeekingBackward = 5,
};

// Why playback finished.
enum MovieFinishReason : int {
    kMovieFinishEnded = 0,
    kMovieFinishPlaybackError = 1,
    kMovieFinishUserExited = 2,
};

enum MovieControlStyle : int {
    kMovieControlNone = 0,
    kMovieControlEmbedded = 1,
    kMovieControlFullscreen = 2,
};

class MovieObserver {
public:
    virtual ~MovieObserver() = default;
    virtual void moviePreloadDidFinish() = 0;
    virtual void moviePlayBackDidFinish(int reason) = 0;
    virtual void moviePlayBackStateChange(int state) = 0;
    // A touch on the player's view (only while touches are enabled).
    virtual void movieViewTouched() = 0;
};

// How the movie is shown; the movie player fills it before presenting.
struct MoviePresentation {
    int controlStyle = kMovieControlNone;
    bool touchEnabled = false;
    float initialPlaybackTime = -1.0f;
    float endPlaybackTime = -1.0f;
    int scalingMode = 1;   // aspect fit
    bool fullscreen = false;
    bool useApplicationAudioSession = false;
    // Where the view is: its window, frame, centre and rotation (radians).
    kzf::PlatformWindow* window = nullptr;
    kzf::RectF frame;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float rotation = 0.0f;
};

class MovieController {
public:
    virtual ~MovieController() = default;

    MoviePresentation& presentation() { return presentation_; }
    const MoviePresentation& presentation() const { return presentation_; }
    // The notifications' receiver; null stops them.
    void setObserver(MovieObserver* observer) { observer_ = observer; }
    MovieObserver* observer() const { return observer_; }

    // Adds the view to the presentation's window; playback then starts by itself.
    virtual void presentInWindow() = 0;
    virtual bool hasView() const = 0;
    virtual void setViewHidden(bool hidden) = 0;
    virtual void bringViewToFront() = 0;
    virtual void removeViewFromSuperview() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

private:
    MoviePresentation presentation_;
    MovieObserver* observer_ = nullptr;
};

class MovieBackend {
public:
    virtual ~MovieBackend() = default;
    // A player for the file (a name in the data folder, no type added); null when the file
    // is not there or cannot be played.
    virtual std::unique_ptr<MovieController> CreatePlayer(const std::string& fileName) = 0;
};

class LinuxMovieBackend : public MovieBackend {
public:
    std::unique_ptr<MovieController> CreatePlayer(const std::string& fileName) override;
    // The path of a data-folder file when it is a regular file, else "".
    static std::string ResolveDataFile(const std::string& fileName);
};

// The back end in use (this platform's unless replaced; null restores it).
MovieBackend* GetMovieBackend();
void SetMovieBackend(MovieBackend* backend);
