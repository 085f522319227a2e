#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/io/IReadFile.h"

namespace quarra {

// A window on another read file: the archive readers hand these out for stored entries.
// Positions are kept as absolute offsets in the underlying file, which is sought to the
// window's position before each read, so windows sharing one file still read their own bytes.
class CLimitReadFile : public IReadFile {
public:
    // The window starts at file's current position and holds size bytes. Without a full name
    // it is file's full path, "/" and name. With cloneFile the window reads a private clone.
    CLimitReadFile(IReadFile* file, int32_t size, const char* name, const char* fullName, bool cloneFile);

    int32_t read(void* buffer, uint32_t size) override;
    int32_t readAt(void* buffer, uint32_t size, int32_t offset) const override;
    bool readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) override;
    bool readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback, void* userData) override;
    bool seek(int32_t position, bool relative) override;
    RefPtr<IReadFile> clone(bool keepPosition) const override;
    int32_t getSize() const override { return areaEnd_ - areaStart_; }
    int32_t getPos() const override { return pos_ - areaStart_; }
    const char* getFileName() const override { return fileName_.c_str(); }
    void setFileName(const char* name) override { fileName_ = name ? name : ""; }
    const char* getFullPath() const override { return fullName_.c_str(); }
    const void* getMemory(int32_t*) const override { return nullptr; }
    bool isMemoryFile() const override { return false; }

    // False when the underlying file was missing or the window does not lie inside it.
    bool isValid() const { return valid_; }

    // Checks the window's bytes against a CRC-32 once they have been read in order up to the
    // end (in one read or several, re-reads and seeks back included): on a mismatch the read
    // that reaches the end, and every read after it, gives 0, and a line naming the archive
    // and the entry is logged. Clones check too.
    void expectCrc(uint32_t crc, const char* archiveName);

protected:
    EngineString fileName_;
    EngineString fullName_;
    int32_t areaStart_ = 0;
    int32_t areaEnd_ = 0;
    RefPtr<IReadFile> file_;
    int32_t pos_ = 0;
    bool valid_ = false;

private:
    // Runs the CRC over the part of [at, at + count) that continues the bytes summed so far.
    void sumRead(const void* buffer, int32_t at, int32_t count);

    bool checkCrc_ = false;
    bool crcFailed_ = false;
    uint32_t expectedCrc_ = 0;
    uint32_t crc_ = 0;
    // Bytes from the window's start already summed.
    int32_t summed_ = 0;
    EngineString archiveName_;

    CLimitReadFile() = default;
};

} // namespace quarra
