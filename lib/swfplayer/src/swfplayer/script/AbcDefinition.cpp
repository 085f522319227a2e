/*
 * Copies what is left of the stream's current tag into a byte buffer, reading the underlying file
 * directly in chunks of at most 4096 bytes, and decodes none of it.
 */
#include "swfplayer/script/AbcDefinition.h"

#include "swfplayer/base/SwfFile.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/SwfStream.h"

namespace swfplayer {

AbcDefinition::AbcDefinition(SwfPlayer* player) : player_(player) {}

AbcDefinition::~AbcDefinition() = default;

void AbcDefinition::read(SwfStream* stream) {
    // The tag's length is the file's word: take what the data really holds, chunk by chunk.
    int32_t left = stream->bytesLeftInTag();
    stream->align();
    SwfFile* file = stream->getFile();
    while (left > 0 && file) {
        int32_t chunk = left < 4096 ? left : 4096;
        int32_t used = bytes_.size();
        if (bytes_.capacity() < used + chunk) {
            int32_t grown = bytes_.capacity() * 2;
            if (!bytes_.resize(grown > used + chunk ? grown : used + chunk)) return;
        }
        int32_t got = file->readBytes(bytes_.data() + used, chunk);
        if (got <= 0) break;
        // The size grows only by what arrived, so a short read never leaves unfilled bytes counted
        // as data.
        bytes_.setSize(used + got);
        left -= got;
    }
}

} // namespace swfplayer
