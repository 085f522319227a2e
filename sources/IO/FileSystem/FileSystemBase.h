#pragma once
#include <cstdint>

namespace quarra {
class IReadFile;
}

// A game data file opened through the engine file system: one engine read file, or none when
// the name could not be opened (every query then answers 0 or false).
class DataFile {
public:
    // Takes one counted reference to the file (which may be null).
    explicit DataFile(quarra::IReadFile* file);
    virtual ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    virtual int64_t GetSize();
    virtual bool IsReadable() { return true; }
    virtual bool IsWritable() { return false; }
    // Reads up to count bytes (the low 32 bits of it); the count read.
    virtual int64_t Read(void* buffer, int64_t count);
    // Data files are read-only: nothing is written.
    virtual int64_t Write(const void*, int64_t) { return 0; }
    // Moves to an absolute position (its low 32 bits); false when the file cannot go there.
    virtual bool Seek(int64_t position);
    virtual int64_t Tell();

    bool IsOpen() const { return file_ != nullptr; }

private:
    quarra::IReadFile* file_;
};

// How the script, behaviour and table loaders open their packed files. One is current at a
// time (Get); making a DataFileSystem makes it current and destroying it clears that.
class FileSystemBase {
public:
    FileSystemBase() = default;
    virtual ~FileSystemBase();
    FileSystemBase(const FileSystemBase&) = delete;
    FileSystemBase& operator=(const FileSystemBase&) = delete;

    virtual const char* GetRootPath() = 0;
    // The start-up makes it the engine file system's working directory.
    virtual const char* GetDataPath() = 0;
    virtual const char* GetDocumentsPath() = 0;
    // Destroys the file and clears the caller's pointer; returns 0.
    virtual int32_t CloseFile(DataFile*& file) = 0;
    // The three open operations behave alike; loaders use Open. Never null.
    virtual DataFile* OpenFile(const char* name) = 0;
    virtual DataFile* Open(const char* name) = 0;
    virtual DataFile* OpenRead(const char* name) = 0;
    virtual int32_t IsAvailable() = 0;

    // The current file system, or null.
    static FileSystemBase* Get();

protected:
    static void SetCurrent(FileSystemBase* fileSystem);
};

// Opens everything through the engine file system of the application's device.
class DataFileSystem : public FileSystemBase {
public:
    DataFileSystem();

    const char* GetRootPath() override { return ""; }
    const char* GetDataPath() override { return ""; }
    const char* GetDocumentsPath() override { return ""; }
    int32_t CloseFile(DataFile*& file) override;
    DataFile* OpenFile(const char* name) override;
    DataFile* Open(const char* name) override;
    DataFile* OpenRead(const char* name) override;
    int32_t IsAvailable() override { return 1; }
};
