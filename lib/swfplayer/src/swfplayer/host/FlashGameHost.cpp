/*
 * Joins a movie's scripts to the game: the constructor registers the natives by name, and a native
 * called from script finds its host through the calling environment's player, converts the
 * arguments and passes them to the host method behind it. Cursor presses reach script both ways,
 * pushed as onReceiveCursorState when they change and read through getCursorState. The cursor
 * objects and interned names are cached for one player, so loading, unloading and destruction drop
 * them.
 */
#include "swfplayer/host/FlashGameHost.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/Globals.h"

namespace swfplayer {

namespace {

// Each native finds its host anew at every call: natives stay registered for the whole process,
// and the movie that calls one may belong to a player whose host is gone, or to none at all.

void native_play_sound(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    SoundRequest request;
    // A field whose argument is missing keeps the request's default. Without a host the native has
    // already returned, leaving the script's result untouched.
    if (fn.argCount > 0) request.name = fn.arg(0).toCString();
    if (fn.argCount > 1) request.volume = float(fn.arg(1).toNumber());
    if (fn.argCount > 2) request.loop = fn.arg(2).toBool() ? 1 : 0;
    const bool answer = host->playSound(request);
    if (fn.result) fn.result->setBool(answer);
}

void native_stop_sound(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    SoundRequest request;
    if (fn.argCount > 0) request.name = fn.arg(0).toCString();
    const bool answer = host->stopSound(request);
    if (fn.result) fn.result->setBool(answer);
}

void native_get_string(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    const char* first = nullptr;
    const char* second = nullptr;
    // A single argument is the second one to the host, with null as the first; two go in their
    // order. Any other count asks with two nulls.
    if (fn.argCount == 1) {
        second = fn.arg(0).toCString();
    } else if (fn.argCount == 2) {
        first = fn.arg(0).toCString();
        second = fn.arg(1).toCString();
    }
    const char* answer = host->getString(first, second);
    // The text must outlive the call: the script keeps it in a counted holder.
    SwfPtr<SwfStringObject> holder(new SwfStringObject(answer ? answer : ""));
    if (fn.result) fn.result->setSharedString(holder.get());
}

void native_set_language(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    // False stands as the answer until the end, so a wrong argument count or a refusal by the host
    // leaves it in place.
    if (fn.result) fn.result->setBool(false);
    if (fn.argCount != 1) return;
    // A copy: the handlers the notification runs may change the stack the argument lives on.
    const SwfString language(fn.arg(0).toCString());
    if (!host->setLanguage(language.c_str())) return;
    // Clips are told only once the host has accepted the language.
    host->notifyLanguage(language.c_str());
    if (fn.result) fn.result->setBool(true);
}

void native_preload_glyphs(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    DisplayCharacter* character = nullptr;
    if (fn.argCount == 1) {
        ASObject* object = fn.arg(0).getObject();
        // The isA test is what makes the static_cast valid. Any other argument, or a count other
        // than one, passes a handle of null, and the script is still answered true.
        if (object && object->isA(CLASS_DISPLAY_CHARACTER)) character = static_cast<DisplayCharacter*>(object);
    }
    host->preloadGlyphs(CharacterHandle(character));
    if (fn.result) fn.result->setBool(true);
}

void native_get_key_state(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    KeyStateRequest request;
    if (fn.argCount > 0) request.first = fn.arg(0).toInt32();
    if (fn.argCount > 1) request.second = fn.arg(1).toInt32();
    const int32_t answer = host->getKeyState(request);
    if (fn.result) fn.result->setNumber(answer);
}

void native_get_cursor_state(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    // Any argument count but one means cursor 0. An index outside the cursors yields a null
    // object.
    const int32_t index = fn.argCount == 1 ? fn.arg(0).toInt32() : 0;
    ASObject* state = host->getCursorState(index);
    if (fn.result) fn.result->setObject(state);
}

void native_force_flash_input_behavior(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host || fn.argCount != 1) return;
    host->forceFlashInputBehavior(fn.arg(0).toBool());
}

void native_get_game_data(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    const SwfString name(fn.argCount > 0 ? fn.arg(0).toCString() : "");
    ASValue value;
    if (fn.argCount > 1) value = fn.arg(1);
    // A null name tells the host that the script gave none. The name is a copy and does not depend
    // on the argument's place on the stack while the host runs.
    const bool answer = host->getGameData(fn.argCount > 0 ? name.c_str() : nullptr, value);
    if (fn.result) fn.result->setBool(answer);
}

void native_set_game_data(const NativeCallInfo& fn) {
    FlashGameHost* host = FlashGameHost::hostOf(fn);
    if (!host) return;
    const SwfString name(fn.argCount > 0 ? fn.arg(0).toCString() : "");
    ASValue value;
    if (fn.argCount > 1) value = fn.arg(1);
    const bool answer = host->setGameData(fn.argCount > 0 ? name.c_str() : nullptr, value);
    if (fn.result) fn.result->setBool(answer);
}

// Paired with kNativeNames by index: entry 3, native_set_language, is registered as "setLanguage".
// A new native needs its place in both tables and a higher kNativeCount; an entry left out would
// still compile and register a null function.
constexpr NativeEntry kNativeEntries[FlashGameHost::kNativeCount] = {
    native_play_sound,    native_stop_sound,      native_get_string,
    native_set_language,  native_preload_glyphs,  native_get_key_state,
    native_get_cursor_state, native_force_flash_input_behavior, native_get_game_data,
    native_set_game_data,
};

} // namespace

const char* const FlashGameHost::kNativeNames[kNativeCount] = {
    "playSound",   "stopSound",      "getString",      "setLanguage",           "preloadGlyphs",
    "getKeyState", "getCursorState", "forceFlashInputBehavior", "getGameData", "setGameData",
};

FlashGameHost::FlashGameHost() {
    setListener(this);
    setInputFlags(FLASH_BUTTONS);
    // Starts at 1, so cursor 0 is left as the base class set it up and the others start disabled.
    for (int32_t i = 1; i < kCursorCount; ++i) setCursorEnabled(i, false);
    // The functions carry no pointer to this host, so it does not matter which instance registered
    // them.
    for (int32_t i = 0; i < kNativeCount; ++i) registerNativeFunction(kNativeNames[i], kNativeEntries[i]);
}

FlashGameHost::~FlashGameHost() {
    dropCursorObjects();
}

// Null when the environment, player or host is missing, and also when the player's host is of
// another type, which the dynamic_cast turns into null.
FlashGameHost* FlashGameHost::hostOf(const NativeCallInfo& fn) {
    SwfPlayer* player = fn.environment ? fn.environment->getPlayer() : nullptr;
    FlashMovieHost* host = player ? player->getHost() : nullptr;
    return dynamic_cast<FlashGameHost*>(host);
}

// Array and names go together: getCursorState makes both anew only when it finds the array empty.
void FlashGameHost::dropCursorObjects() {
    cursorObjects_.clear();
    nameX_ = nameY_ = nameState_ = nullptr;
}

void FlashGameHost::loadMovie(const char* path, PlayerContext* context) {
    // The cursor objects and names belong to the player the load replaces.
    dropCursorObjects();
    FlashMovieHost::loadMovie(path, context);
}

void FlashGameHost::unload() {
    // Done before the base class unloads, while the player these objects were made for is still in
    // place.
    dropCursorObjects();
    FlashMovieHost::unload();
}

void FlashGameHost::receiveCursorState(const FlashCursorState& state, int32_t cursorIndex) {
    if (cursorIndex < 0 || cursorIndex >= kCursorCount) return;
    // Read before and after the base class takes the new state in, to tell a press or release from
    // mere movement. The index check above guards these reads.
    const uint8_t before = cursors_[cursorIndex].pressed;
    FlashMovieHost::receiveCursorState(state, cursorIndex);
    const uint8_t now = cursors_[cursorIndex].pressed;
    // Any change of the value counts: cursor 1 going from 0 to 1 calls the handler with (1, true),
    // and going back to 0 with (1, false).
    if (now == before) return;
    ASValue arguments[2];
    arguments[0].setNumber(cursorIndex);
    arguments[1].setBool(now != 0);
    getRootHandle().invokeMethod("onReceiveCursorState", arguments, 2);
}

bool FlashGameHost::playSound(const SoundRequest&) {
    return false;
}

bool FlashGameHost::stopSound(const SoundRequest&) {
    return false;
}

const char* FlashGameHost::getString(const char*, const char*) {
    return nullptr;
}

// With this answer the setLanguage native stops early: the script gets false and no clip hears
// onChangeLanguage.
bool FlashGameHost::setLanguage(const char*) {
    return false;
}

int32_t FlashGameHost::getKeyState(const KeyStateRequest&) {
    return 0;
}

bool FlashGameHost::getGameData(const char*, const ASValue&) {
    return false;
}

bool FlashGameHost::setGameData(const char*, const ASValue&) {
    return false;
}

ASObject* FlashGameHost::getCursorState(int32_t index) {
    if (index < 0 || index >= kCursorCount || !player_) return nullptr;
    // Made once for all cursors and then reused, so a script that keeps the object sees its values
    // change at the next call for that index.
    if (cursorObjects_.empty()) {
        for (int32_t i = 0; i < kCursorCount; ++i) cursorObjects_.pushBack(SwfPtr<ASObject>(new ASObject(player_.get())));
        nameX_ = player_->internString("x");
        nameY_ = player_->internString("y");
        nameState_ = player_->internString("state");
    }
    ASObject* object = index < cursorObjects_.size() ? cursorObjects_[index].get() : nullptr;
    if (!object || !nameX_ || !nameY_ || !nameState_) return nullptr;
    const Cursor& c = cursors_[index];
    // Copies, because screenToMovie converts in place and cursors_ must keep the position it was
    // given. Without a root movie the position goes out unconverted.
    float x = c.x;
    float y = c.y;
    if (rootMovie_) rootMovie_->screenToMovie(&x, &y);
    object->setMember(*nameX_, ASValue(double(x)));
    object->setMember(*nameY_, ASValue(double(y)));
    object->setMember(*nameState_, ASValue(c.pressed != 0));
    return object;
}

void FlashGameHost::forceFlashInputBehavior(bool force) {
    if (force) {
        savedInputFlags_ = getInputFlags();
        setInputFlags(FLASH_BUTTONS);
    } else if (savedInputFlags_ != 0) {
        setInputFlags(savedInputFlags_);
        // Zero means nothing is saved, so a further release, or one without a force before it,
        // changes no flags.
        savedInputFlags_ = 0;
    }
}

void FlashGameHost::notifyLanguage(const char* language) {
    // One counted string serves all the calls; the holder keeps it alive until the last handler
    // has returned.
    SwfPtr<SwfStringObject> holder(new SwfStringObject(language ? language : ""));
    ASValue value;
    value.setSharedString(holder.get());
    SwfArray<CharacterHandle> clips;
    // The clips are gathered before any handler runs, so handlers that add or remove clips do not
    // disturb the loop, and a clip made by one of them is not told.
    collectCharacters(&clips, getRootHandle(), nullptr, COLLECT_SPRITES);
    for (CharacterHandle& clip : clips) clip.invokeMethod("onChangeLanguage", &value, 1);
}

} // namespace swfplayer
