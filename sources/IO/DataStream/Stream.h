#pragma once
#include <cstdint>

// The game's byte stream. Counts are signed 32-bit; a negative length moves nothing. No
// operation reports errors other than through its counts and the open flag.
class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Clears the open flag; returns 0.
    virtual int32_t Close();
    // Reads up to length bytes at the position and moves past them; the count read.
    virtual int32_t Read(void* buffer, int32_t length) = 0;
    // The count written.
    virtual int32_t Write(const void* buffer, int32_t length) = 0;
    // origin 0 from the start, 1 from the position, 2 from the end. Returns the position after.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual int32_t Tell() = 0;
    // Copies up to length bytes from the source, 1024 at a time, and stops at the first short
    // read or write. Returns the count copied.
    virtual int32_t CopyFrom(Stream* source, int32_t length);
    // Reads without moving the position; the count read.
    virtual int32_t Peek(void* buffer, int32_t length);

    bool IsOpen() const { return open_; }

protected:
    bool open_ = false;
};
