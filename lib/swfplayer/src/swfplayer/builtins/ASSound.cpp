/*
 * Connects script Sound objects to the player's sound handler. An ASSound stores a handle, and
 * start, stop, setVolume and position pass it on to the handler, doing nothing when there is none.
 * The handle is either borrowed from a sample exported by a movie (attachSound) or owned after
 * reading a file (loadSound), and setSound is where one replaces the other. Ownership decides
 * whether the handle is deleted when the object lets go of it.
 */
#include "swfplayer/builtins/ASSound.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/MovieLoading.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/SoundSample.h"
#include "swfplayer/swf/SoundHandler.h"

namespace swfplayer {

namespace {

// May be null; loadSound then builds its path from an empty base directory.
SwfPlayer* playerOf(const NativeCallInfo& fn) {
    if (fn.environment) return fn.environment->getPlayer();
    return fn.thisObject ? fn.thisObject->getPlayer() : nullptr;
}

// Scripts can call these methods on any object, so the class is tested before the unchecked cast.
ASSound* thisSound(const NativeCallInfo& fn) {
    ASObject* object = fn.thisObject;
    return object && object->isA(CLASS_SOUND) ? static_cast<ASSound*>(object) : nullptr;
}

} // namespace

ASSound::ASSound(SwfPlayer* player, DisplayCharacter* target) : ASObject(player), target_(target) {
    setHiddenMember("attachSound", ASValue::nativeFunction(sound_attach_sound));
    setHiddenMember("start", ASValue::nativeFunction(sound_start));
    setHiddenMember("stop", ASValue::nativeFunction(sound_stop));
    setHiddenMember("setVolume", ASValue::nativeFunction(sound_set_volume));
    setHiddenMember("loadSound", ASValue::nativeFunction(sound_load_sound));
    // Read-only: a property with a getter and no setter.
    SwfPtr<ASProperty> position(new ASProperty(ASValue::nativeFunction(sound_get_position), ASValue()));
    ASValue value;
    value.setProperty(position.get(), nullptr);
    // Each read of position runs sound_get_position, so the value is asked from the handler anew
    // rather than stored in the object.
    setHiddenMember("position", value);
}

// A borrowed handle is left alone, because the movie's sample and other Sound objects may still
// use it.
ASSound::~ASSound() {
    if (ownsSound_ && soundHandle_ >= 0) {
        if (SoundHandler* handler = getSoundHandler()) handler->deleteSound(soundHandle_);
    }
    soundHandle_ = -1;
    ownsSound_ = false;
}

// A dead link is released as soon as it is noticed, and attachSound then falls back to the calling
// script's character.
DisplayCharacter* ASSound::target() {
    DisplayCharacter* character = target_.get();
    if (!character) target_.reset();
    return character;
}

// Frees the previous owned sound first, which would otherwise leak. Handle 0 counts as a real
// sound; negative values mean none. The new handle must not be the one already owned, as that one
// is deleted here.
void ASSound::setSound(int32_t handle, bool owned) {
    if (ownsSound_ && soundHandle_ >= 0) {
        if (SoundHandler* handler = getSoundHandler()) handler->deleteSound(soundHandle_);
    }
    soundHandle_ = handle;
    ownsSound_ = owned;
}

// An argument that names no character is not an error: the sound is made without a target.
void as_global_sound_ctor(const NativeCallInfo& fn) {
    DisplayCharacter* target = nullptr;
    if (fn.argCount >= 1) {
        ASObject* found = resolveTargetFromEnvironment(fn.environment, fn.arg(0));
        if (found && found->isA(CLASS_DISPLAY_CHARACTER)) target = static_cast<DisplayCharacter*>(found);
    }
    SwfPtr<ASSound> sound(new ASSound(playerOf(fn), target));
    if (fn.result) fn.result->setObject(sound.get());
}

void sound_attach_sound(const NativeCallInfo& fn) {
    ASSound* sound = thisSound(fn);
    if (!sound) return;
    if (fn.argCount < 1) {
        swf_log("attach sound needs one argument\n");
        return;
    }
    // The sound's own character while it lives, else the character the calling script runs in.
    DisplayCharacter* character = sound->target();
    if (!character && fn.environment) {
        ASObject* current = fn.environment->getCurrentCharacter();
        character = static_cast<DisplayCharacter*>(current);
    }
    if (!character) return;
    // Keeps the character alive through the argument's conversion and the lookup.
    SwfPtr<DisplayCharacter> hold(character);
    SwfString scratch;
    // Every exported resource is a definition.
    auto* definition = static_cast<CharacterDefinition*>(character->findExportedResource(fn.arg(0).toString(scratch)));
    // An unknown name leaves the sound with whatever it held before.
    if (!definition) return;
    if (!definition->isA(DEF_SOUND)) {
        swf_log("sound sample is NULL\n");
        return;
    }
    // Passed as not owned, since the handle stays with the sample. Two Sound objects attached to
    // the same export therefore share one handle, and stop or setVolume on either acts on that
    // same handle.
    sound->setSound(static_cast<SoundSample*>(definition)->soundHandle, false);
}

void sound_start(const NativeCallInfo& fn) {
    ASSound* sound = thisSound(fn);
    if (!sound) return;
    int32_t loops = 0;
    if (fn.argCount >= 1) static_cast<void>(fn.arg(0).toNumber());   // the start offset is read, not used
    // start() passes 0 loops and start(0, 3) passes 3; the value goes to the handler unchecked.
    if (fn.argCount >= 2) loops = fn.arg(1).toInt32();
    if (SoundHandler* handler = getSoundHandler()) handler->play(sound->soundHandle(), loops);
}

void sound_stop(const NativeCallInfo& fn) {
    ASSound* sound = thisSound(fn);
    if (!sound) return;
    if (SoundHandler* handler = getSoundHandler()) handler->stop(sound->soundHandle());
}

void sound_set_volume(const NativeCallInfo& fn) {
    ASSound* sound = thisSound(fn);
    if (!sound) return;
    if (fn.argCount < 1) {
        swf_log("set volume of sound needs one argument\n");
        return;
    }
    const int32_t volume = fn.arg(0).toInt32();
    // Values out of range are ignored, not clamped: setVolume(150) keeps the current volume, while
    // 0 and 100 are both accepted.
    if (volume < 0 || volume > 100) return;
    if (SoundHandler* handler = getSoundHandler()) handler->setVolume(sound->soundHandle(), volume);
}

void sound_load_sound(const NativeCallInfo& fn) {
    ASSound* sound = thisSound(fn);
    // Two arguments are required although the second is never read.
    if (!sound || fn.argCount < 2) return;
    SoundHandler* handler = getSoundHandler();
    if (!handler) return;
    SwfPlayer* player = playerOf(fn);
    SwfString scratch;
    const SwfString path = makeFullPath(player ? player->getBaseDirectory() : SwfString(),
                                        fn.arg(0).toString(scratch).c_str());
    // The streaming flag makes no difference: the handler loads the whole file.
    const int32_t handle = handler->loadSoundFile(path.c_str());
    // Replaced only after the file has loaded, so a failed load keeps the earlier sound playable.
    if (handle >= 0) sound->setSound(handle, true);
}

void sound_get_position(const NativeCallInfo& fn) {
    ASSound* sound = thisSound(fn);
    if (!sound || !fn.result) return;
    // Without a handler the result keeps what the caller put there.
    if (SoundHandler* handler = getSoundHandler()) fn.result->setNumber(handler->getPosition(sound->soundHandle()));
}

} // namespace swfplayer
