#pragma once
// The object scripts reach as Stage: its width and height are the pixel size of the movie the
// player plays, read from the root movie's definition each time.
#include "swfplayer/script/ASObject.h"

namespace swfplayer {

class Stage : public ASObject {
public:
    explicit Stage(SwfPlayer* player);

    bool isA(int32_t classId) const override { return classId == CLASS_STAGE || ASObject::isA(classId); }
    // "width" and "height" in any letter case; every other name is not found, and so are both
    // when the player or its root movie is gone.
    bool getMember(const SwfString& name, ASValue* result) override;
};

} // namespace swfplayer
