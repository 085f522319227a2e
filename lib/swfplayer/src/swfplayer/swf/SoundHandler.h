#pragma once
// The process-wide sound handler slot. A host could install a handler that decodes and plays
// the sounds of movies; this system never does (the game plays its menu sounds itself), so
// the sound tags only consume their bytes and every user of the slot receives null.
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace swfplayer {

class SoundHandler : public SwfAllocated {
public:
    virtual ~SoundHandler() = default;

    // Handles are the handler's own numbers; negative means none.
    virtual int32_t createSound(const void* data, int32_t byteCount, int32_t sampleCount, int32_t format,
                                int32_t sampleRate, bool stereo) = 0;
    virtual int32_t loadSoundFile(const char* path) = 0;
    virtual void appendStreamData(int32_t handle, const void* data, int32_t byteCount) = 0;
    virtual void play(int32_t handle, int32_t loopCount) = 0;
    virtual void setVolume(int32_t handle, int32_t volume) = 0;
    virtual void stop(int32_t handle) = 0;
    virtual void stopAllSounds() = 0;
    virtual void deleteSound(int32_t handle) = 0;
    // Five operations the player never calls.
    virtual void reserved9() {}
    virtual void reserved10() {}
    virtual void reserved11() {}
    virtual void reserved12() {}
    virtual void reserved13() {}
    virtual bool isUsable() = 0;
    virtual void setStreamState(int32_t handle, int32_t flag) = 0;
    virtual int32_t getPosition(int32_t handle) = 0;
};

// The slot's handler when one is installed and usable, else null.
SoundHandler* getSoundHandler();
// Puts a handler in the slot (null empties it); only tests do, to see that nothing asks it.
void setSoundHandlerForTests(SoundHandler* handler);

// The sample rate in hertz of the 2-bit rate index of DefineSound and SoundStreamHead.
int32_t soundSampleRate(uint32_t rateIndex);

// DefineSound (14) and StartSound (15).
class MovieDefinitionSub;
class SwfStream;
void defineSoundLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void startSoundLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
