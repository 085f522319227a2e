#pragma once
#include "quarra/io/IFileSystem.h"

#include "kzf/thread/ReadWriteLock.h"

#include <cstdint>
#include <vector>

namespace kzf {
class FileStream;
class FileSystem;
} // namespace kzf

namespace quarra {

class CPakReader;
class CZipReader;

// The framework modes the engine's files open with.
inline constexpr uint32_t kOpenModeRead = 2049;   // read, alternate folders first
inline constexpr uint32_t kOpenModeAppend = 6;    // write, append
inline constexpr uint32_t kOpenModeCreate = 26;   // write, truncate, create

// The engine file system over the framework's files. Opening asks the zip archives in the
// order they were added, then the PACK archives, then the folder archives, and falls back to
// the plain file. One lock guards the three archive lists; its writer side is recursive, so an
// archive can be opened through the file system while archives are being added.
//
// The working directory and the name table that checksum lists fill are process-wide: engine
// read and write files made without a file system find them too.
class CKzfFileSystem : public IFileSystem {
public:
    // The framework root answers existence and full-path questions; without one the
    // platform's root is asked (or, with none, names are taken as they stand). Clears the
    // working directory.
    explicit CKzfFileSystem(kzf::FileSystem* dataRoot);
    ~CKzfFileSystem() override;

    RefPtr<IReadFile> createAndOpenFile(const char* name) override;
    RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                           bool deleteWhenDone) override;
    RefPtr<IWriteFile> createAndWriteFile(const char* name, bool append, bool checksummed = false) override;

    bool addZipFileArchive(const char* name, bool ignoreCase, bool ignorePaths, int32_t handleCount = 0) override;
    bool addFolderFileArchive(const char* path, bool ignoreCase, bool ignorePaths) override;
    bool addPakFileArchive(const char* name, bool ignoreCase, bool ignorePaths) override;
    bool loadChecksumList(const char* name, int32_t key) override;
    bool removeFileArchive(const char* name) override;
    void removeAllFileArchives() override;
    int32_t releaseSpareHandles() override;
    int32_t releaseSpareHandles(const char* archiveName) override;

    const char* getWorkingDirectory() override;
    bool changeWorkingDirectory(const char* path) override;
    EngineString getAbsolutePath(const char* name) const override;
    EngineString getFileDir(const EngineString& path) const override;
    EngineString getFileBasename(const EngineString& path, bool keepExtension = true) const override;
    RefPtr<CFileList> createFileList() override;
    bool existFile(const char* name) const override;
    bool existFile(const EngineString& name) const override;

    RefPtr<IXMLReader> createXMLReader(const char* name) override;
    RefPtr<IXMLReader> createXMLReader(IReadFile* file) override;
    RefPtr<IXMLReaderUTF8> createXMLReaderUTF8(const char* name) override;
    RefPtr<IXMLReaderUTF8> createXMLReaderUTF8(IReadFile* file) override;
    RefPtr<IXMLWriter> createXMLWriter(const char* name) override;
    RefPtr<IXMLWriter> createXMLWriter(IWriteFile* file) override;
    RefPtr<CAttributes> createEmptyAttributes(IVideoDriver* driver) override;

    kzf::FileSystem* getDataRoot() const { return DataRoot; }
    int32_t getZipArchiveCount() const;
    int32_t getPakArchiveCount() const;
    int32_t getFolderArchiveCount() const;

    // Opens a plain file for the engine's read and write files. When the name table is not
    // empty, a leading "./" (or ".\") and a leading working directory with the character after
    // it are stripped from the name, and a logical name found in the table opens its stored file
    // instead (outRedirected tells). With verify, a file that the framework's checksum registry
    // lists under the requested name must match its CRC-32, else "Corrupted file" is logged, the
    // stream closed and false returned.
    static bool openStream(kzf::FileStream& stream, const char* name, uint32_t mode, bool* outRedirected,
                           bool verify);

    // The list descrambling routine: restores size bytes in place with the (non-zero) key.
    static void descrambleList(uint8_t* data, size_t size, int32_t key);

protected:
    // The framework root that answers for plain files.
    const kzf::FileSystem& root() const;

    kzf::FileSystem* DataRoot;

private:
    mutable kzf::ReadWriteLock ArchiveLock;
    std::vector<RefPtr<CZipReader>> ZipArchives;
    std::vector<RefPtr<CPakReader>> PakArchives;
    std::vector<RefPtr<CZipReader>> FolderArchives;
};

} // namespace quarra
