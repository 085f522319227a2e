#pragma once
// The Sound class: a script object that attaches a sound a movie exports or loads a sound file,
// and starts, stops and sets the volume of it through the process's sound handler. No handler
// is installed in this game (its menus play their sounds through the host natives), so every
// step that needs one is skipped: the object keeps its state and reports only wrong argument
// counts, and movies that use it run unchanged.
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class DisplayCharacter;

class ASSound : public ASObject {
public:
    // The members are hidden: attachSound, start, stop, setVolume, loadSound and the read-only
    // property position.
    ASSound(SwfPlayer* player, DisplayCharacter* target);
    // Deletes a loaded sound the object owns (when a handler exists).
    ~ASSound() override;

    bool isA(int32_t classId) const override { return classId == CLASS_SOUND || ASObject::isA(classId); }

    // The character the sound belongs to, or null once it died (the link is then dropped).
    DisplayCharacter* target();
    int32_t soundHandle() const { return soundHandle_; }
    bool ownsSound() const { return ownsSound_; }
    // Takes the handle; a sound the object loaded before is deleted by the handler.
    void setSound(int32_t handle, bool owned);

private:
    int32_t soundHandle_ = -1;
    bool ownsSound_ = false;
    SwfWeakPtr<DisplayCharacter> target_;
};

// new Sound([target]): the target is a character or a path from the caller's target; anything
// else leaves the sound without one.
void as_global_sound_ctor(const NativeCallInfo& fn);

// The members; called on anything but a Sound they do nothing.
void sound_attach_sound(const NativeCallInfo& fn);
void sound_start(const NativeCallInfo& fn);
void sound_stop(const NativeCallInfo& fn);
void sound_set_volume(const NativeCallInfo& fn);
void sound_load_sound(const NativeCallInfo& fn);
void sound_get_position(const NativeCallInfo& fn);

} // namespace swfplayer
