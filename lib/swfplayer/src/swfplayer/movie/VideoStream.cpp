#include "swfplayer/movie/VideoStream.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"

#include <cstring>

namespace swfplayer {

void VideoStreamDefinition::getBound(SwfRect* out) {
    if (!out) return;
    out->xmin = 0;
    out->xmax = float(width) * 20.0f;
    out->ymin = 0;
    out->ymax = float(height) * 20.0f;
}

DisplayCharacter* VideoStreamDefinition::createCharacterInstance(DisplayCharacter* parent, int32_t id) {
    return new VideoCharacter(getPlayer(), this, parent, id);
}

void VideoStreamDefinition::read(SwfStream* in, int tagCode) {
    // A VideoFrame (61) keeps nothing: its frame number and encoded frame are skipped with the
    // rest of the tag.
    if (tagCode == 60) {
        frameCount = in->readU16();
        width = in->readU16();
        height = in->readU16();
        in->readUInt(5);
        deblocking = uint8_t(in->readUInt(2));
        smoothing = in->readUInt(1) != 0;
        codec = in->readU8();
    }
}

VideoCharacter::VideoCharacter(SwfPlayer* player, VideoStreamDefinition* definition, DisplayCharacter* parent,
                               int32_t id)
    : DisplayCharacter(player, parent, id, CLASS_VIDEO), definition_(definition) {
    needsAdvance = false;
}

VideoCharacter::~VideoCharacter() = default;

bool VideoCharacter::getMember(const SwfString& name, ASValue* result) {
    if (DisplayCharacter::getMember(name, result)) return true;
    if (std::strcmp(name.c_str(), "attachVideo") != 0) return false;
    if (result) *result = ASValue::nativeFunction(video_attach);
    return true;
}

void video_attach(const NativeCallInfo& fn) {
    if (!fn.thisObject || !fn.thisObject->isA(CLASS_VIDEO)) return;
    auto* video = static_cast<VideoCharacter*>(fn.thisObject);
    if (fn.argCount != 1) {
        swf_log("attachVideo needs 1 arg\n");
        return;
    }
    video->setAttached(fn.arg(0).isObject() ? fn.arg(0).getObject() : nullptr);
}

void defineVideoStreamLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    SwfPtr<VideoStreamDefinition> video(new VideoStreamDefinition(definition->getPlayer()));
    video->read(in, tagCode);
    definition->addCharacter(id, video.get());
}

void videoFrameLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    // A frame for an id that is no video stream belongs to nothing: the tag is skipped.
    CharacterDefinition* character = definition->getCharacterDef(id);
    if (!character || !character->isA(DEF_VIDEO)) return;
    static_cast<VideoStreamDefinition*>(character)->read(in, tagCode);
}

} // namespace swfplayer
