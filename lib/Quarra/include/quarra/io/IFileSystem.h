#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/io/IReadFile.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/io/IXMLReader.h"

#include <cstdint>

namespace quarra {

class CAttributes;
class CFileList;
class IVideoDriver;
class IXMLWriter;

// The engine's file system: files for reading from archives (zip, PACK, folders used as
// archives) and plain files, write files, a working directory, path questions, directory
// listings, XML readers and writers, and checksum lists that redirect logical names to stored
// files and verify files on opening. Any thread may use it.
class IFileSystem : public IRefCounted {
public:
    // The file from the first zip, then PACK, then folder archive that has it, else the plain
    // file; null when none has it.
    virtual RefPtr<IReadFile> createAndOpenFile(const char* name) = 0;
    // A read file over a block in memory (see quarra::createMemoryReadFile); null without a
    // block.
    virtual RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                                   bool deleteWhenDone) = 0;
    // See quarra::createWriteFile.
    virtual RefPtr<IWriteFile> createAndWriteFile(const char* name, bool append, bool checksummed = false) = 0;

    // Appends a zip archive opened through createAndOpenFile (so it may lie inside an archive
    // added earlier). A non-zero handleCount turns pooled handles on. False when the file does
    // not open.
    virtual bool addZipFileArchive(const char* name, bool ignoreCase, bool ignorePaths, int32_t handleCount = 0) = 0;
    // Appends a folder served as an archive. Always true.
    virtual bool addFolderFileArchive(const char* path, bool ignoreCase, bool ignorePaths) = 0;
    // Appends a PACK archive opened through createAndOpenFile. False when the file does not open.
    virtual bool addPakFileArchive(const char* name, bool ignoreCase, bool ignorePaths) = 0;
    // Loads the plain lists name + ".crc" and name + ".dyn.crc" into the framework's checksum
    // registry, then the scrambled list name itself: its entries redirect logical names to
    // stored ones and give the logical names their checksums. False when the scrambled list does
    // not open or does not end with the list marker.
    virtual bool loadChecksumList(const char* name, int32_t key) = 0;
    // Removes the first zip or PACK archive whose file has that name, or else the first folder
    // archive with that path. True when one went.
    virtual bool removeFileArchive(const char* name) = 0;
    virtual void removeAllFileArchives() = 0;
    // Drops the spare pooled handles of every zip archive; the number dropped.
    virtual int32_t releaseSpareHandles() = 0;
    // The same for the zip archive whose file has that name; 0 when there is none.
    virtual int32_t releaseSpareHandles(const char* archiveName) = 0;

    virtual const char* getWorkingDirectory() = 0;
    // Sets the working directory (it need not exist). A path of more than 1023 bytes is
    // refused: false, logged, unchanged.
    virtual bool changeWorkingDirectory(const char* path) = 0;
    // The key of the entry in the archive that has the name, or the framework's full path of
    // the file.
    virtual EngineString getAbsolutePath(const char* name) const = 0;
    // The text before the last "/" or "\"; "." when there is none.
    virtual EngineString getFileDir(const EngineString& path) const = 0;
    // The text after the last "/" or "\"; without keepExtension also without its last
    // extension.
    virtual EngineString getFileBasename(const EngineString& path, bool keepExtension = true) const = 0;
    // The entries of the working directory: folders first, then by name regardless of case.
    virtual RefPtr<CFileList> createFileList() = 0;
    // Whether an archive or the plain file system has the name.
    virtual bool existFile(const char* name) const = 0;
    virtual bool existFile(const EngineString& name) const = 0;

    // Readers over the file's XML, with wide or 8-bit characters; null without a file.
    virtual RefPtr<IXMLReader> createXMLReader(const char* name) = 0;
    virtual RefPtr<IXMLReader> createXMLReader(IReadFile* file) = 0;
    virtual RefPtr<IXMLReaderUTF8> createXMLReaderUTF8(const char* name) = 0;
    virtual RefPtr<IXMLReaderUTF8> createXMLReaderUTF8(IReadFile* file) = 0;
    // A writer into a new (emptied) file; null without a file.
    virtual RefPtr<IXMLWriter> createXMLWriter(const char* name) = 0;
    virtual RefPtr<IXMLWriter> createXMLWriter(IWriteFile* file) = 0;
    // A new, empty attribute container bound to the driver (which may be null).
    virtual RefPtr<CAttributes> createEmptyAttributes(IVideoDriver* driver) = 0;
};

} // namespace quarra
