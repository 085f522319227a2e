/*
 * Supplies the stream operations that can be built from the virtual Read, Write, Seek and Tell of
 * the derived class.
 */
#include "IO/DataStream/Stream.h"

int32_t Stream::Close() {
    open_ = false;
    return 0;
}

int32_t Stream::CopyFrom(Stream* source, int32_t length) {
    if (!source) return 0;
    uint8_t chunk[1024];
    int32_t done = 0;
    while (done < length) {
        // A length of 2500 is copied as 1024, 1024 and 452 bytes.
        const int32_t want = length - done < int32_t(sizeof chunk) ? length - done : int32_t(sizeof chunk);
        const int32_t got = source->Read(chunk, want);
        if (got <= 0) break;
        const int32_t written = Write(chunk, got);
        if (written > 0) done += written;
        if (got < want || written != got) break;
    }
    return done;
}

int32_t Stream::Peek(void* buffer, int32_t length) {
    const int32_t position = Tell();
    const int32_t got = Read(buffer, length);
    // Goes back to the saved absolute position, however many bytes the read moved.
    Seek(position, 0);
    return got;
}
