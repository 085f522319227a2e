#pragma once
// Embedded video streams. The player has no video decoder: it reads a stream's header so that
// movies with video load and their video objects can be placed, scripted and measured, keeps
// no frame data, and a placed video draws nothing of its own.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/script/ASValue.h"

namespace swfplayer {

class MovieDefinitionSub;
struct NativeCallInfo;

class VideoStreamDefinition : public CharacterDefinition {
public:
    explicit VideoStreamDefinition(SwfPlayer* player) : CharacterDefinition(player) {}

    bool isA(int32_t classId) const override { return classId == DEF_VIDEO || CharacterDefinition::isA(classId); }
    // Twips: 0..width x 20 by 0..height x 20.
    void getBound(SwfRect* out) override;
    DisplayCharacter* createCharacterInstance(DisplayCharacter* parent, int32_t id) override;
    // The body of DefineVideoStream (60) after the id, or of VideoFrame (61) after the stream
    // id; other tags read nothing.
    void read(SwfStream* in, int tagCode);

    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t deblocking = 0;
    bool smoothing = false;
    uint8_t codec = 0;
    // Frames of the stream. Frame data is not kept, so there is nothing to hold per frame (a table
    // of 65,535 empty entries for a ten-byte tag would make memory out of all proportion to the file).
    int32_t frameCount = 0;
};

class VideoCharacter : public DisplayCharacter {
public:
    VideoCharacter(SwfPlayer* player, VideoStreamDefinition* definition, DisplayCharacter* parent, int32_t id);
    ~VideoCharacter() override;

    bool isA(int32_t classId) const override { return classId == CLASS_VIDEO || DisplayCharacter::isA(classId); }
    bool getMember(const SwfString& name, ASValue* result) override;
    // There is no video source to show.
    void display() override {}
    CharacterDefinition* getDefinition() override { return definition_.get(); }

    ASObject* attached() const { return attached_.get(); }
    void setAttached(ASObject* object) { attached_ = object; }

private:
    SwfPtr<VideoStreamDefinition> definition_;
    SwfPtr<ASObject> attached_;
};

// attachVideo(source) of a video character.
void video_attach(const NativeCallInfo& fn);

void defineVideoStreamLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void videoFrameLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
