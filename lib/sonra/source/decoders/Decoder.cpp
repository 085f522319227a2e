/*
 * Shared decoder defaults: cursors are deleted, and in-place decoding fills the buffer the caller
 * supplies.
 */
#include "sonra/decoders/Decoder.h"

namespace sonra {

void DecoderFactory::DestroyCursor(DecoderCursor* cursor) {
    delete cursor;
}

int32_t DecoderCursor::DecodeInPlace(void** data, int32_t bytes) {
    return data && *data ? Decode(*data, bytes) : 0;
}

} // namespace sonra
