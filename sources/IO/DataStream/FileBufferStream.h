#pragma once
#include "IO/DataStream/BufferStream.h"

#include <cstdint>

// Reads the whole file through the engine file system of the application's device into a
// block from the tagged allocation (tagged with the path) and returns it; the size goes to
// outSize when given. Null (outSize untouched) when the file cannot be opened or read whole.
// An empty file gives a block of one byte and size 0. Release the block with MemFree.
void* LoadFileToMemory(const char* path, int32_t* outSize);

// A buffer stream over a whole file loaded with LoadFileToMemory. The open flag tells whether
// the file was found; a missing file gives no data (length and capacity 0). The stream owns the
// loaded block.
class FileBufferStream : public BufferStream {
public:
    FileBufferStream(const char* path, uint32_t mode);
    ~FileBufferStream() override;
};
