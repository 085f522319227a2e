/*
 * Lets code outside the movie refer to a display character that may be removed or replaced at any
 * time. Every operation goes through resolve, which answers the remembered character while it is
 * still placed and otherwise looks its stored path up on the host. The answer is cached in
 * target_, so even const calls can change what the handle points at. Script calls go on to
 * callMethod, which passes the arguments over the environment's stack.
 */
#include "swfplayer/display/CharacterHandle.h"

#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/FlashMovieHost.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/text/EditTextCharacter.h"

namespace swfplayer {

// trackPath_ is still false here, so a new handle stores no path. Tracking has to be turned on
// before the set call that is to record one.
CharacterHandle::CharacterHandle(DisplayCharacter* character) {
    set(character);
}

CharacterHandle::CharacterHandle(const CharacterHandle& other) {
    *this = other;
}

CharacterHandle& CharacterHandle::operator=(const CharacterHandle& other) {
    if (this == &other) return *this;
    // The other handle is resolved first, so the copy starts from its current character. The path
    // and the tracking flag come along, which lets the copy look the character up by itself later.
    DisplayCharacter* character = other.resolve();
    host_ = other.host_;
    target_ = character;
    path_ = other.path_;
    trackPath_ = other.trackPath_;
    return *this;
}

void CharacterHandle::set(DisplayCharacter* character) {
    DisplayCharacter* current = target_.get();
    if (character == current) return;
    if (character) {
        SwfPlayer* player = character->getPlayer();
        host_ = player ? player->getHost() : nullptr;
        target_ = character;
    } else {
        host_ = nullptr;
        target_ = nullptr;
    }
    // The path is taken once, at this moment; a later rename or move of the character does not
    // change it.
    if (character && trackPath_) character->getTargetPath(&path_);
    else path_ = "";
}

DisplayCharacter* CharacterHandle::resolve() const {
    if (DisplayCharacter* character = target_.get()) {
        // On a display list: the answer.
        if (character->depth != 0) return character;
        // Depth 0 without a parent is the top clip of a loaded movie when its id is -1; with a
        // live parent the character was taken off its parent's list.
        if (!character->getParent() && character->id == -1) return character;
    } else {
        target_ = nullptr;
    }
    // Reached when the character is dead or off its display list. With a path, the lookup replaces
    // target_ even when it finds nothing, so a removed clip that a script keeps alive is then
    // forgotten. Without a path, target_ stays and that removed clip is still the answer.
    if (!path_.empty() && host_) target_ = host_->findCharacter(path_.c_str(), nullptr);
    DisplayCharacter* answer = target_.get();
    if (!answer) target_ = nullptr;
    return answer;
}

void CharacterHandle::setMember(const char* name, const ASValue& value) {
    if (DisplayCharacter* character = resolve()) character->setMember(SwfString(name ? name : ""), value);
}

bool CharacterHandle::invokeMethod(const char* name, const ASValue* arguments, int32_t count) {
    DisplayCharacter* character = resolve();
    return character ? callMethod(character, name, arguments, count) : false;
}

void CharacterHandle::setDisplayCallback(DisplayCallback callback, void* userData) {
    if (DisplayCharacter* character = resolve()) character->setDisplayCallback(callback, userData);
}

bool CharacterHandle::gotoLabelAndPlay(const char* label) {
    DisplayCharacter* character = resolve();
    if (!character || !character->isA(CLASS_SPRITE)) return false;
    // The label is tried first, so a missing one leaves the play state as it was.
    if (!character->gotoLabel(SwfString(label ? label : ""))) return false;
    character->setPlayState(sprite::PLAYING);
    return true;
}

bool CharacterHandle::isVisible() const {
    DisplayCharacter* character = resolve();
    return character && character->visible;
}

bool CharacterHandle::isEnabled() const {
    DisplayCharacter* character = resolve();
    return character && character->isEnabled();
}

bool CharacterHandle::setText(const ASValue& value) {
    DisplayCharacter* character = resolve();
    if (!character || !character->isA(CLASS_EDIT_TEXT)) return false;
    // Keeps the field alive while setText runs.
    SwfPtr<DisplayCharacter> hold(character);
    SwfString scratch;
    const SwfString text(value.toString(scratch));
    static_cast<EditTextCharacter*>(character)->setText(text, false);
    return true;
}

bool CharacterHandle::preloadGlyphs() {
    DisplayCharacter* character = resolve();
    if (!character || !character->isA(CLASS_EDIT_TEXT)) return false;
    static_cast<EditTextCharacter*>(character)->preloadGlyphs();
    return true;
}

bool callMethod(DisplayCharacter* character, const char* name, const ASValue* arguments, int32_t count) {
    // A character that outlived its player (a pending click kept across an unload) runs no
    // script: its member names lived in the player's string table.
    if (!character || !name || !character->getPlayer()) return false;
    ASEnvironment* environment = nullptr;
    // A character that is not a clip, such as a text field or button, borrows the environment of
    // its parent clip.
    if (character->isA(CLASS_SPRITE)) {
        environment = character->getEnvironment();
    } else if (DisplayCharacter* parent = character->getParent()) {
        if (parent->isA(CLASS_SPRITE)) environment = parent->getEnvironment();
    }
    if (!environment) return false;
    // The called script may remove the character, which is still needed as this.
    SwfPtr<DisplayCharacter> hold(character);
    if (count < 0 || !arguments) count = 0;
    const int32_t base = environment->stackSize();
    // Pushed last to first, so that the first argument ends on top. With 5 values on the stack and
    // 3 arguments, they land at 5, 6 and 7, and the call is told that the first one is at 7.
    for (int32_t i = count - 1; i >= 0; --i) environment->push(arguments[i]);
    ASValue function;
    // The outcome of the lookup is not checked: for an unknown name function stays a default
    // value.
    character->getMember(SwfString(name), &function);
    ASValue thisValue;
    thisValue.setObject(character);
    ASValue result;
    call_function_value(&result, function, environment, thisValue, count, environment->stackSize() - 1, name);
    // Takes the arguments off again, leaving the stack at the height it had on entry.
    environment->dropTo(base);
    return true;
}

} // namespace swfplayer
