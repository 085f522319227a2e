#pragma once
// A bitmap a movie defines, with the render handler's handle on its image.
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/swf/BitmapInfo.h"

namespace swfplayer {

class BitmapCharacter : public CharacterDefinition {
public:
    BitmapCharacter(SwfPlayer* player, BitmapInfo* info) : CharacterDefinition(player), bitmapInfo_(info) {}
    bool isA(int32_t classId) const override { return classId == DEF_BITMAP || CharacterDefinition::isA(classId); }
    BitmapInfo* getBitmapInfo() const { return bitmapInfo_.get(); }

private:
    SwfPtr<BitmapInfo> bitmapInfo_;
};

} // namespace swfplayer
