#pragma once
// The classes that bring movies in and let movies talk: MovieClipLoader loads a movie file into
// a target clip and tells its listeners how the load goes; LocalConnection sends a method call
// to the connections of that name in every movie the players run, delivered on their next
// frame; NetConnection and NetStream stand for network video, which the player does not play;
// the Selection object moves the input focus.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"
#include "swfplayer/script/ListenerList.h"

#include <cstdint>

namespace swfplayer {

class DisplayCharacter;
class MovieDefinitionSub;

class ASMovieClipLoader : public ASObject {
public:
    // The five methods are hidden members.
    explicit ASMovieClipLoader(SwfPlayer* player);
    ~ASMovieClipLoader() override;

    bool isA(int32_t classId) const override { return classId == CLASS_MOVIE_CLIP_LOADER || ASObject::isA(classId); }

    // Takes a listener (a null one is ignored) and joins the root movie's per-frame list.
    void addListener(ASObject* listener);
    ListenerList& listeners() { return listeners_; }
    // Reads the movie at the URL (relative to the player's base directory) and, when it is a
    // movie, keeps it to be put in the target's place, joins the per-frame list and tells the
    // listeners onLoadStart; otherwise tells them onLoadError with "URLNotFound". Whether the
    // movie was found.
    bool loadClip(ASEnvironment* environment, const ASValue& url, const ASValue& target);
    int32_t pendingCount() const { return pending_.size(); }

    // Once a frame: each pending movie with a frame in puts its clip in its target's place
    // (onLoadInit), then reports its bytes (onLoadProgress) and, when all are in, completes
    // (onLoadComplete) and is done. Loads started by the listeners meanwhile wait for the next
    // frame. With nothing pending the loader leaves the per-frame list.
    void advance(float seconds) override;

private:
    void joinFrameList();

    struct PendingLoad {
        SwfPtr<MovieDefinitionSub> definition;
        SwfWeakPtr<DisplayCharacter> target;
        // The clip made from the definition; weak, as the display list owns it.
        SwfWeakPtr<DisplayCharacter> instance;
        bool made = false;
    };

    ListenerList listeners_;
    SwfArray<PendingLoad> pending_;
};

class ASLocalConnection : public ASObject {
public:
    // connect and send are ordinary members.
    explicit ASLocalConnection(SwfPlayer* player);

    bool isA(int32_t classId) const override { return classId == CLASS_LOCAL_CONNECTION || ASObject::isA(classId); }

    // Empty until the first connect.
    SwfString connectionName;
};

class ASNetConnection : public ASObject {
public:
    explicit ASNetConnection(SwfPlayer* player);
    bool isA(int32_t classId) const override { return classId == CLASS_NET_CONNECTION || ASObject::isA(classId); }
};

class ASSelection : public ASObject {
public:
    explicit ASSelection(SwfPlayer* player);
    bool isA(int32_t classId) const override { return classId == CLASS_SELECTION || ASObject::isA(classId); }
};

// The constructors and the Selection object of a player's globals.
void as_global_movieclip_loader_ctor(const NativeCallInfo& fn);
void as_global_local_connection_ctor(const NativeCallInfo& fn);
void as_global_net_connection_ctor(const NativeCallInfo& fn);
// Logs that video needs a decoder the player does not have, and makes nothing.
void as_global_net_stream_ctor(const NativeCallInfo& fn);
ASValue createSelectionObject(SwfPlayer* player);

// MovieClipLoader's methods: false (or null) for a wrong argument count or another this.
void moviecliploader_add_listener(const NativeCallInfo& fn);
void moviecliploader_remove_listener(const NativeCallInfo& fn);
void moviecliploader_load_clip(const NativeCallInfo& fn);
void moviecliploader_unload_clip(const NativeCallInfo& fn);
void moviecliploader_get_progress(const NativeCallInfo& fn);

// connect(name) once per connection; send(name, method, ...) queues the call, object
// arguments made undefined, on the root movie of every player.
void localconnection_connect(const NativeCallInfo& fn);
void localconnection_send(const NativeCallInfo& fn);
// True only for exactly one null argument.
void netconnection_connect(const NativeCallInfo& fn);
// Tells the character it names onSetFocus; whether it named one.
void selection_set_focus(const NativeCallInfo& fn);

} // namespace swfplayer
