#include "swfplayer/swf/SoundHandler.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"

namespace swfplayer {

namespace {

SoundHandler* g_soundHandler = nullptr;

} // namespace

SoundHandler* getSoundHandler() {
    return g_soundHandler && g_soundHandler->isUsable() ? g_soundHandler : nullptr;
}

void setSoundHandlerForTests(SoundHandler* handler) {
    g_soundHandler = handler;
}

int32_t soundSampleRate(uint32_t rateIndex) {
    static const int32_t rates[4] = {5512, 11025, 22050, 44100};
    return rates[rateIndex & 3];
}

void defineSoundLoader(SwfStream* in, int, MovieDefinitionSub*) {
    in->readU16();       // id
    in->readUInt(4);     // format
    in->readUInt(2);     // rate index
    in->readUInt(1);     // 16-bit samples
    in->readUInt(1);     // stereo
    in->readU32();       // sample count
    // Without a handler no sample is defined; the sound data is skipped with the rest of the
    // tag, and the movie's sound dictionary stays empty.
    if (!getSoundHandler()) return;
}

void startSoundLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    // No sample is ever defined, so nothing is added to the frame; the sound info record is
    // skipped with the rest of the tag. Only a player that could play it reports the miss.
    if (definition->getSoundSample(id)) return;
    if (getSoundHandler()) swf_log("start_sound_loader: sound_id %d is not defined\n", id);
}

} // namespace swfplayer
