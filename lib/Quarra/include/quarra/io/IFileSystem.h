#pragma once
// STAND-IN: the least of the engine file system that the engine device needs (its factory
// makes one and hands it to the GUI environment and the scene manager): opening files for
// reading. The engine file system (archives, write files, checksum lists, paths, listings,
// XML readers and writers) replaces this file.
#include "quarra/core/IRefCounted.h"
#include "quarra/io/IReadFile.h"

#include <cstdint>

namespace quarra {

class IFileSystem : public IRefCounted {
public:
    // Opens a file for reading; null when it cannot be opened.
    virtual RefPtr<IReadFile> createAndOpenFile(const char* name) = 0;
    // A read file over a block in memory (see quarra::createMemoryReadFile).
    virtual RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                                   bool deleteWhenDone) = 0;
    virtual bool existFile(const char* name) = 0;
};

} // namespace quarra
