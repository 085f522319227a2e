#pragma once
// A counted handle on an image the render handler draws. The handle's texture and sizes come
// with the render handler; movie definitions only keep and count them.
#include "swfplayer/base/SwfRefCounted.h"

namespace swfplayer {

class BitmapInfo : public SwfRefCounted {
public:
    BitmapInfo() = default;
};

} // namespace swfplayer
