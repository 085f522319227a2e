#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// A file the engine writes to. Positions are 32-bit, as in the engine's stored formats.
class IWriteFile : public IRefCounted {
public:
    // Writes size bytes at the current position; returns the bytes written.
    virtual int32_t write(const void* buffer, uint32_t size) = 0;
    // Does nothing in the engine's write files; writers call it where a stream may settle
    // what it holds (after a closing tag, for instance).
    virtual void flush() = 0;
    // Moves to position (from the start, or from the current position when relative).
    virtual bool seek(int32_t position, bool relative = false) = 0;
    virtual int32_t getPos() const = 0;
    // The name the file was created with.
    virtual const char* getFileName() const = 0;
    virtual const char* getFullPath() const = 0;
};

// Opens a file for writing through the framework's file streams: appended to when append is
// set (the file must exist), otherwise created or emptied. A checksummed file keeps its entry
// in the framework's checksum registry equal to the CRC-32 of what it holds. Null when the
// file cannot be opened.
RefPtr<IWriteFile> createWriteFile(const char* name, bool append, bool checksummed = false);

} // namespace quarra
