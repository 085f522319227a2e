#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// A file the engine reads from: a file through the framework's streams, a block in memory or
// a window on another file. Positions and sizes are 32-bit, as in the engine's stored formats.
// A read file is used by one thread at a time.
class IReadFile : public IRefCounted {
public:
    // Receives (bytes read, failed flag, the file that did the read, the caller's data).
    using AsyncCallback = void (*)(int32_t bytesRead, bool failed, IReadFile* file, void* userData);

    // Reads up to size bytes at the current position and advances; returns the bytes read.
    virtual int32_t read(void* buffer, uint32_t size) = 0;
    // A read at the current position whose completion is reported through the callback.
    virtual bool readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) = 0;
    // The same at an offset.
    virtual bool readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback,
                             void* userData) = 0;
    // Moves to position (from the start, or from the current position when relative).
    virtual bool seek(int32_t position, bool relative = false) = 0;
    // A new, independent file on the same content; with keepPosition it starts at this
    // file's position.
    virtual RefPtr<IReadFile> clone(bool keepPosition) const = 0;
    virtual int32_t getSize() const = 0;
    virtual int32_t getPos() const = 0;
    // The name the file was created with.
    virtual const char* getFileName() const = 0;
    virtual void setFileName(const char* name) = 0;
    virtual const char* getFullPath() const = 0;
    // The whole content of a memory file, with the current position through outPosition;
    // null for files that are not in memory.
    virtual const void* getMemory(int32_t* outPosition) const = 0;
    // Kept for the interface's layout: every read file answers 0.
    virtual int32_t getReserved() const { return 0; }
    virtual bool isMemoryFile() const = 0;
    // Reads up to size bytes at offset without using or moving this file's position; returns
    // the bytes read. Unlike the other operations it may run on several threads at once, also
    // while one thread reads the file through its position. This default reads through a
    // private clone; files that can read in place do so.
    virtual int32_t readAt(void* buffer, uint32_t size, int32_t offset) const;
};

// Opens a file for reading through the framework's file streams (with the engine's name table
// and checksum check); null when it cannot be opened.
RefPtr<IReadFile> createReadFile(const char* name);

// A file over a block in memory. With deleteWhenDone the file owns the block, which must
// come from new uint8_t[], and frees it when the last file sharing it goes.
RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                       bool deleteWhenDone);

// A window of size bytes on file, starting at its current position, over a private clone of
// it. Its full name is file's full path, "/" and name.
RefPtr<IReadFile> createLimitReadFile(const char* name, IReadFile* file, int32_t size);
// The same with an explicit full name; without cloneFile the window reads file itself.
RefPtr<IReadFile> createLimitReadFile(const char* name, const char* fullName, IReadFile* file,
                                      int32_t size, bool cloneFile);

} // namespace quarra
