/*
 * Spreads a movie load over a script call and later frames: loadClip finds the definition and
 * queues it, and advance, run from the root movie's frame listeners, swaps the clip in and reports
 * bytes until the load is done. A queued load moves only while its loader is on that frame list,
 * so loadClip joins it and advance leaves it once nothing is pending. Local connection calls go
 * the same indirect way, as messages queued on root movies. Because listeners and event handlers
 * can run script that drops objects or starts more loads, the code holds strong references around
 * those calls.
 */
#include "swfplayer/builtins/ASMovieClipLoader.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/MovieLoading.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/EventRecord.h"

namespace swfplayer {

namespace {

// The environment's player wins over the receiver's. The answer may be null, which the
// constructors are given as it is and the other callers test for.
SwfPlayer* playerOf(const NativeCallInfo& fn) {
    if (fn.environment) return fn.environment->getPlayer();
    return fn.thisObject ? fn.thisObject->getPlayer() : nullptr;
}

// The cast is unchecked, so classId must be the id that T itself answers to. A method called on
// some other object gets null here instead of a wrongly typed pointer.
template <typename T>
T* thisAs(const NativeCallInfo& fn, int32_t classId) {
    ASObject* object = fn.thisObject;
    return object && object->isA(classId) ? static_cast<T*>(object) : nullptr;
}

void setResultBool(const NativeCallInfo& fn, bool value) {
    if (fn.result) fn.result->setBool(value);
}

// Null both when the value names nothing and when it names an object that is not a display
// character, so callers need a single test.
DisplayCharacter* characterOf(ASEnvironment* environment, const ASValue& value) {
    ASObject* found = resolveTargetFromEnvironment(environment, value);
    return found && found->isA(CLASS_DISPLAY_CHARACTER) ? static_cast<DisplayCharacter*>(found) : nullptr;
}

// A movie's bytes as read so far and as its header counts them; other definitions have none.
void movieBytes(MovieDefinitionSub* definition, int32_t* loaded, int32_t* total) {
    *loaded = 0;
    *total = 0;
    // Leaving both counts at 0 makes the loaded < total test in advance false, so such a load
    // would complete at once rather than stay pending.
    if (!definition || !definition->isA(DEF_MOVIE_IMPL)) return;
    const auto* movie = static_cast<const MovieDefImpl*>(definition);
    *loaded = movie->getLoadedBytes();
    *total = movie->getFileEnd();
}

} // namespace

// --- MovieClipLoader -------------------------------------------------------------------------

ASMovieClipLoader::ASMovieClipLoader(SwfPlayer* player) : ASObject(player) {
    setHiddenMember("addListener", ASValue::nativeFunction(moviecliploader_add_listener));
    setHiddenMember("removeListener", ASValue::nativeFunction(moviecliploader_remove_listener));
    setHiddenMember("loadClip", ASValue::nativeFunction(moviecliploader_load_clip));
    setHiddenMember("unloadClip", ASValue::nativeFunction(moviecliploader_unload_clip));
    setHiddenMember("getProgress", ASValue::nativeFunction(moviecliploader_get_progress));
}

// Defined here, where the full types of definitions and characters are included; the header only
// forward-declares them.
ASMovieClipLoader::~ASMovieClipLoader() = default;

// Joining does not depend on a load: with nothing pending, the next advance takes the loader off
// again, and loadClip puts it back.
void ASMovieClipLoader::addListener(ASObject* listener) {
    listeners_.add(listener);
    joinFrameList();
}

// Without a player or a root movie there is no frame list to join, and queued loads do not move.
void ASMovieClipLoader::joinFrameList() {
    SwfPlayer* player = getPlayer();
    if (RootMovie* root = player ? player->getRootMovie() : nullptr) root->frameListeners().add(this);
}

bool ASMovieClipLoader::loadClip(ASEnvironment* environment, const ASValue& url, const ASValue& target) {
    SwfPlayer* player = getPlayer();
    // A listener's script may drop the last reference to this loader; the hold keeps its members
    // valid until the function returns.
    SwfPtr<ASMovieClipLoader> hold(this);
    SwfArray<ASValue> args;
    // No clip exists yet, so the first event argument is undefined; a failed load adds its message
    // as the second.
    args.pushBack(ASValue());
    SwfString scratch;
    const SwfString path =
        makeFullPath(player ? player->getBaseDirectory() : SwfString(), url.toString(scratch).c_str());
    SwfPtr<MovieDefinitionSub> definition(player ? player->loadDefinition(path.c_str()) : nullptr);
    if (!definition || !definition->isA(DEF_MOVIE_IMPL)) {
        args.pushBack(ASValue("URLNotFound"));
        listeners_.notifyEvent(EVENT_LOAD_ERROR, &args);
        return false;
    }
    PendingLoad load;
    load.definition = definition;
    // A target that names no character leaves this link null. The load is queued all the same, and
    // advance then reports on it without replacing anything.
    load.target = characterOf(environment, target);
    // Queued before onLoadStart goes out, so a listener already finds the load counted in
    // pendingCount. If the array cannot grow, the call answers false and no event is sent.
    if (!pending_.pushBack(static_cast<PendingLoad&&>(load))) return false;
    // A loader without listeners, or one that left the list when its last load completed,
    // would otherwise keep this load pending for ever.
    joinFrameList();
    listeners_.notifyEvent(EVENT_LOAD_START, &args);
    return true;
}

void ASMovieClipLoader::advance(float) {
    // Leaving the frame list, like a listener's script, may drop the last reference while this
    // function still uses the members.
    SwfPtr<ASMovieClipLoader> hold(this);
    if (pending_.empty()) {
        SwfPlayer* player = getPlayer();
        if (RootMovie* root = player ? player->getRootMovie() : nullptr) root->frameListeners().remove(this);
        return;
    }
    // Listeners may start loads: those join the end and wait for the next frame, so that a
    // listener that loads again whenever a load completes gets one load a frame, not a frame
    // that never ends. The record is read by its index again after every notification.
    int32_t left = pending_.size();
    // The counter left covers the loads present at the start, and i moves only past a load that
    // stays. With three pending and the second complete, i goes 0, 1, then stays at 1, where
    // removeAt has moved the third load.
    for (int32_t i = 0; left > 0 && i < pending_.size(); --left) {
        SwfArray<ASValue> args;
        DisplayCharacter* instance = pending_[i].instance.get();
        args.pushBack(instance ? ASValue(instance) : ASValue(static_cast<ASObject*>(nullptr)));
        // A strong copy, so the definition outlives any change the listeners cause to the pending
        // array.
        SwfPtr<MovieDefinitionSub> definition(pending_[i].definition);
        // The first frame must be in before a clip can be made, and the made flag keeps a later
        // frame from replacing the target again.
        if (definition && definition->getLoadingFrame() >= 1 && !pending_[i].made) {
            if (DisplayCharacter* target = pending_[i].target.get()) {
                // Being replaced may take away the last reference to the target while its own
                // method is still running.
                SwfPtr<DisplayCharacter> holdTarget(target);
                DisplayCharacter* made = target->replaceWithMovie(definition.get());
                pending_[i].instance = made;
                // A null clip leaves made false, so a load that is still pending tries again on
                // the next frame.
                pending_[i].made = made != nullptr;
            } else {
                pending_[i].target.reset();
            }
            // The clip just made is not in the arguments yet: the listeners see null.
            listeners_.notifyEvent(EVENT_LOAD_INIT, &args);
        }
        int32_t loaded = 0;
        int32_t total = 0;
        movieBytes(definition.get(), &loaded, &total);
        // The same array serves both events, so onLoadProgress and onLoadComplete receive the
        // clip, the bytes loaded and the total.
        args.pushBack(ASValue(double(loaded)));
        args.pushBack(ASValue(double(total)));
        listeners_.notifyEvent(EVENT_LOAD_PROGRESS, &args);
        // At 300 of 1000 bytes the load stays for the next frame; at 1000 of 1000 it falls through
        // and completes.
        if (loaded < total) {
            ++i;
            continue;
        }
        // Told before the removal: a load started by a listener is added at the end, so index i
        // still means this one.
        listeners_.notifyEvent(EVENT_LOAD_COMPLETE, &args);
        pending_.removeAt(i);
    }
}

void as_global_movieclip_loader_ctor(const NativeCallInfo& fn) {
    SwfPtr<ASMovieClipLoader> loader(new ASMovieClipLoader(playerOf(fn)));
    if (fn.result) fn.result->setObject(loader.get());
}

void moviecliploader_add_listener(const NativeCallInfo& fn) {
    auto* loader = thisAs<ASMovieClipLoader>(fn, CLASS_MOVIE_CLIP_LOADER);
    if (!loader || fn.argCount != 1) {
        setResultBool(fn, false);
        return;
    }
    // The answer covers the receiver and the argument count, so a null listener is ignored yet
    // still answers true.
    loader->addListener(fn.arg(0).getObject());
    setResultBool(fn, true);
}

void moviecliploader_remove_listener(const NativeCallInfo& fn) {
    auto* loader = thisAs<ASMovieClipLoader>(fn, CLASS_MOVIE_CLIP_LOADER);
    if (!loader || fn.argCount != 1) {
        setResultBool(fn, false);
        return;
    }
    // The frame list is not touched, so pending loads go on even when no listener is left.
    if (ASObject* listener = fn.arg(0).getObject()) loader->listeners().remove(listener);
    setResultBool(fn, true);
}

void moviecliploader_load_clip(const NativeCallInfo& fn) {
    auto* loader = thisAs<ASMovieClipLoader>(fn, CLASS_MOVIE_CLIP_LOADER);
    setResultBool(fn, loader && fn.argCount == 2 && loader->loadClip(fn.environment, fn.arg(0), fn.arg(1)));
}

void moviecliploader_unload_clip(const NativeCallInfo& fn) {
    auto* loader = thisAs<ASMovieClipLoader>(fn, CLASS_MOVIE_CLIP_LOADER);
    if (!loader || fn.argCount != 1) {
        setResultBool(fn, false);
        return;
    }
    // The loader's own queue is left alone: a load still pending for the same clip goes on.
    loadMovie(fn.environment, "", fn.arg(0));
    setResultBool(fn, true);
}

void moviecliploader_get_progress(const NativeCallInfo& fn) {
    // Null is set first so that each early return below already has its answer.
    if (fn.result) fn.result->setNull();
    auto* loader = thisAs<ASMovieClipLoader>(fn, CLASS_MOVIE_CLIP_LOADER);
    if (!loader || fn.argCount != 1) return;
    ASObject* object = fn.arg(0).getObject();
    if (!object || !object->isA(CLASS_SPRITE)) return;
    auto* clip = static_cast<sprite*>(object);
    SwfPtr<ASObject> progress(new ASObject(playerOf(fn)));
    // The counts come from the clip itself, not from the pending loads, so a sprite this loader
    // never handled can be asked about too.
    progress->setMember(SwfString("bytesLoaded"), ASValue(double(clip->getBytesLoaded())));
    progress->setMember(SwfString("bytesTotal"), ASValue(double(clip->getBytesTotal())));
    if (fn.result) fn.result->setObject(progress.get());
}

// --- LocalConnection -------------------------------------------------------------------------

ASLocalConnection::ASLocalConnection(SwfPlayer* player) : ASObject(player) {
    // Ordinary members, so for-in lists them, unlike the hidden methods of MovieClipLoader.
    ASObject::setMember(SwfString("connect"), ASValue::nativeFunction(localconnection_connect));
    ASObject::setMember(SwfString("send"), ASValue::nativeFunction(localconnection_send));
}

void as_global_local_connection_ctor(const NativeCallInfo& fn) {
    SwfPtr<ASLocalConnection> connection(new ASLocalConnection(playerOf(fn)));
    if (fn.result) fn.result->setObject(connection.get());
}

void localconnection_connect(const NativeCallInfo& fn) {
    auto* connection = thisAs<ASLocalConnection>(fn, CLASS_LOCAL_CONNECTION);
    // A connection keeps its first name: after connect("a"), connect("b") does nothing.
    if (!connection || fn.argCount != 1 || !connection->connectionName.empty()) return;
    SwfPlayer* player = playerOf(fn);
    RootMovie* root = player ? player->getRootMovie() : nullptr;
    // Tested before the name is stored, so a connect without a root movie leaves the name empty
    // and can be tried again.
    if (!root) return;
    SwfString scratch;
    connection->connectionName = fn.arg(0).toString(scratch);
    root->localConnections().addReceiver(connection, connection->connectionName);
}

// The receiver is not examined, since the message carries the target name and method and nothing
// of the sending connection.
void localconnection_send(const NativeCallInfo& fn) {
    if (fn.argCount < 2) return;
    SwfString scratch;
    const SwfString connectionName = fn.arg(0).toString(scratch);
    const SwfString methodName = fn.arg(1).toString(scratch);
    SwfArray<ASValue> arguments;
    // The first two arguments are the names. For send("c", "m", 1, object, 2) room is made for
    // three values, queued as 1, undefined, 2, so positions are kept; if the reserve fails,
    // nothing is sent.
    if (!arguments.reserve(fn.argCount - 2)) return;
    // Objects belong to the sender's heap and do not cross to another movie.
    for (int32_t i = 2; i < fn.argCount; ++i) arguments.pushBack(fn.arg(i).isObject() ? ASValue() : fn.arg(i));
    SwfPlayer* sender = playerOf(fn);
    PlayerContext* context = sender ? sender->getContext() : nullptr;
    if (!context) {
        // A player outside the context (only tests make one) reaches its own movie.
        if (RootMovie* root = sender ? sender->getRootMovie() : nullptr)
            root->localConnections().queueLocalConnectionMessage(connectionName, methodName, arguments);
        return;
    }
    // The sender's own player is among those visited if the context lists it. Names are not
    // matched here; each root's local connections receive the message whatever names they hold.
    for (SwfPlayer* player : context->players()) {
        if (RootMovie* root = player ? player->getRootMovie() : nullptr)
            root->localConnections().queueLocalConnectionMessage(connectionName, methodName, arguments);
    }
}

// --- NetConnection, NetStream ----------------------------------------------------------------

ASNetConnection::ASNetConnection(SwfPlayer* player) : ASObject(player) {
    ASObject::setMember(SwfString("connect"), ASValue::nativeFunction(netconnection_connect));
}

void as_global_net_connection_ctor(const NativeCallInfo& fn) {
    SwfPtr<ASNetConnection> connection(new ASNetConnection(playerOf(fn)));
    if (fn.result) fn.result->setObject(connection.get());
}

void netconnection_connect(const NativeCallInfo& fn) {
    setResultBool(fn, fn.argCount == 1 && fn.arg(0).isNull());
}

// The result slot is left as the caller set it.
void as_global_net_stream_ctor(const NativeCallInfo&) {
    swf_log("video requires FFMPEG library\n");
}

// --- Selection -------------------------------------------------------------------------------

ASSelection::ASSelection(SwfPlayer* player) : ASObject(player) {
    setHiddenMember("setFocus", ASValue::nativeFunction(selection_set_focus));
}

ASValue createSelectionObject(SwfPlayer* player) {
    SwfPtr<ASSelection> selection(new ASSelection(player));
    return ASValue(selection.get());
}

void selection_set_focus(const NativeCallInfo& fn) {
    // False stands for the early returns below; the last line replaces it.
    setResultBool(fn, false);
    if (!thisAs<ASSelection>(fn, CLASS_SELECTION) || fn.argCount < 1) return;
    DisplayCharacter* character = characterOf(fn.environment, fn.arg(0));
    if (!character) return;
    // The handler may run script that removes the character, so it is held until the call is over.
    SwfPtr<DisplayCharacter> hold(character);
    EventRecord event;
    event.id = EVENT_SET_FOCUS;
    character->callEventHandler(event);
    // True means a character was found; what the handler answered is not looked at.
    setResultBool(fn, true);
}

} // namespace swfplayer
