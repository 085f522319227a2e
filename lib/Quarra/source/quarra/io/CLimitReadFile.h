#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/io/IReadFile.h"

#include <atomic>
#include <memory>
#include <mutex>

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

    // Checks the window's bytes against a CRC-32 before any of them is served: a read of the
    // whole window from its start checks what it read; a first read of a piece reads a window
    // of up to kHoldLimit bytes into memory at once, checks it and serves the pieces from there
    // until the end is reached (a larger window is checked first with positioned reads, as is
    // the window of a first positioned or asynchronous read). On a mismatch that read and every read after it give 0 (or false),
    // and a line naming the archive and the entry is logged: a damaged entry serves no bytes,
    // so a reader in pieces cannot take a short or damaged file for a good one. Clones keep
    // the outcome (or check for themselves when there is none yet).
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
    enum ECrcState : uint8_t { ECS_NONE, ECS_PENDING, ECS_GOOD, ECS_BAD };

    // Windows up to this size read in pieces are checked and served from one read into memory.
    static constexpr int32_t kHoldLimit = 8 * 1024 * 1024;

    // Whether the window's bytes may be served: checks them first while the outcome is open.
    bool crcPassed() const;
    // Reads the whole window into held_ and checks it there (held_ is kept when it passed).
    bool holdAndCheck();
    // Records the outcome of a check (the first one to finish decides); true when it passed.
    bool settleCrc(uint32_t crc) const;

    uint32_t expectedCrc_ = 0;
    EngineString archiveName_;
    // Positioned reads may check from several threads at once.
    mutable std::atomic<uint8_t> crcState_{ECS_NONE};
    mutable std::mutex crcLock_;
    // The checked window, while a reader in pieces has not reached its end.
    std::unique_ptr<uint8_t[]> held_;

    CLimitReadFile() = default;
};

} // namespace quarra
