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

protected:
    EngineString fileName_;
    EngineString fullName_;
    int32_t areaStart_ = 0;
    int32_t areaEnd_ = 0;
    RefPtr<IReadFile> file_;
    int32_t pos_ = 0;
    bool valid_ = false;

private:
    CLimitReadFile() = default;
};

} // namespace quarra
