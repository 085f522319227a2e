#pragma once
#include "IO/DataStream/Stream.h"

#include "kzf/io/FileStream.h"

#include <cstdint>
#include <vector>

namespace quarra {
class IReadFile;
}

// A file on disk for the save, preferences and tracking code. Names with one of the game's
// work-file extensions (".sav", ".preferences", ".lzb", ".lzl", ".soc", ".ird", anywhere in the
// name) go through the framework file layer with the game's mode bits translated; every other
// name is opened read-only as an engine read file, whatever the mode.
class FileStream : public Stream {
public:
    // Game mode bits.
    static constexpr uint32_t kModeRead = 0x01;
    static constexpr uint32_t kModeWrite = 0x02;
    static constexpr uint32_t kModeAtEnd = 0x08;
    static constexpr uint32_t kModeTruncate = 0x10;
    static constexpr uint32_t kModeCreate = 0x20;
    // The documents folder. Without one (no user folder could be made) such files are neither
    // opened nor removed: the location would fall back to the working directory, which is the
    // data folder.
    static constexpr uint32_t kModeDocuments = 0x80;

    FileStream() = default;
    FileStream(const char* path, uint32_t mode);
    ~FileStream() override;

    // Returns the open flag.
    bool Open(const char* path, uint32_t mode);
    int32_t Close() override;
    int32_t Read(void* buffer, int32_t length) override;
    // 0 for an engine read file.
    int32_t Write(const void* buffer, int32_t length) override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override;
    int32_t GetSize();

    // Removes a ".sav", ".preferences", ".lzb", ".lzl" or ".soc" file (opened with the mode
    // plus write to find it). True when it was removed, and for any other name or a file that
    // does not exist; false (logged) when an existing file could not be removed.
    static bool Delete(const char* path, uint32_t mode);

    // The whole file read for reading into out (as much as could be read). False when it does
    // not open, or when its size is negative or above maxBytes (a line names the file, after
    // `who`); out is then left as it was.
    static bool ReadWhole(const char* path, int32_t maxBytes, std::vector<uint8_t>& out, const char* who);

    // The framework open flags of game mode bits.
    static uint32_t TranslateMode(uint32_t mode);
    static bool IsWorkFileName(const char* path);
    // Whether the file system names a documents folder.
    static bool HasDocumentsFolder();

private:
    kzf::FileStream file_;
    quarra::IReadFile* engineFile_ = nullptr;   // one counted reference
};
