#pragma once
// An ActionScript 3 byte-code block of a DoABC tag. So far it keeps the block's bytes as the
// file holds them; its pools, methods, classes and traits are read from them later.
#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfRefCounted.h"

namespace swfplayer {

class SwfPlayer;
class SwfStream;

class AbcDefinition : public SwfRefCounted {
public:
    explicit AbcDefinition(SwfPlayer* player);
    ~AbcDefinition() override;

    // Takes the rest of the stream's current tag.
    void read(SwfStream* stream);
    const SwfByteBuffer& bytes() const { return bytes_; }

private:
    SwfWeakPtr<SwfPlayer> player_;
    SwfByteBuffer bytes_;
};

} // namespace swfplayer
