#pragma once
// A bitmap a movie defines: the render handler's handle on its image, drawn as a rectangle of
// the image's size in twips. Shapes fill with it and exported bitmaps may show the host's image.
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/swf/BitmapInfo.h"

namespace swfplayer {

class BitmapCharacter : public CharacterDefinition {
public:
    // Without bounds the rectangle is the handle's logical size in twips.
    BitmapCharacter(SwfPlayer* player, BitmapInfo* info, const SwfRect* bounds = nullptr);
    ~BitmapCharacter() override;

    bool isA(int32_t classId) const override { return classId == DEF_BITMAP || CharacterDefinition::isA(classId); }
    void display(DisplayCharacter* character) override;
    bool pointTestLocal(float x, float y) override;
    void getBound(SwfRect* out) override;
    BitmapInfo* getBitmapInfo() const { return bitmapInfo_.get(); }

private:
    SwfPtr<BitmapInfo> bitmapInfo_;
    SwfRect bounds_;
};

} // namespace swfplayer
