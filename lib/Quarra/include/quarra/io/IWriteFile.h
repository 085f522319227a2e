#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// A file the engine writes to. Positions are 32-bit, as in the engine's stored formats.
class IWriteFile : public IRefCounted {
public:
    // Writes size bytes at the current position; returns the bytes written (taken by the
    // file: a buffered file may still fail to store them, which flush or the close reports).
    virtual int32_t write(const void* buffer, uint32_t size) = 0;
    // Pushes what the file holds to its storage. False when that, or an earlier write, failed:
    // then not everything written has landed, and the engine's write files have logged
    // "writing <name> failed" once and take no more writes. Writers call it where the data
    // must have landed (after a closing tag, at the end of an image).
    virtual bool flush() = 0;
    // Moves to position (from the start, or from the current position when relative).
    virtual bool seek(int32_t position, bool relative = false) = 0;
    virtual int32_t getPos() const = 0;
    // The name the file was created with.
    virtual const char* getFileName() const = 0;
    virtual const char* getFullPath() const = 0;
};

// Opens a file for writing through the framework's file streams: appended to when append is
// set (the file must exist), otherwise created or emptied. A checksummed file keeps its entry
// in the framework's checksum registry equal to the CRC-32 of what it holds; once a write,
// flush or close fails the entry is dropped, since the content it would describe is not there.
// Closing (on the last release) pushes buffered data and logs a failure. Null when the file
// cannot be opened.
RefPtr<IWriteFile> createWriteFile(const char* name, bool append, bool checksummed = false);

} // namespace quarra
