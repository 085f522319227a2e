/*
 * Serves a plain folder through the archive reader interface: names are joined to the folder path,
 * checked against the framework's file system root and opened as ordinary read files.
 */
#include "quarra/io/CZipReader.h"

#include "kzf/io/FileSystem.h"

namespace quarra {

CFolderReader::CFolderReader(IFileSystem* fileSystem, const char* folderPath, bool ignoreCase, bool ignorePaths)
    : CZipReader(ignoreCase, ignorePaths), fileSystem_(fileSystem), folderPath_(folderPath ? folderPath : "") {
    if (folderPath_.empty() || (folderPath_.back() != '/' && folderPath_.back() != '\\')) folderPath_ += '/';
    archiveName_ = folderPath_;
}

bool CFolderReader::exists(const EngineString& path) const {
    if (const kzf::FileSystem* root = kzf::GetFileSystemRoot()) return root->FileExists(path.c_str());
    static const kzf::FileSystem none(false);
    return none.FileExists(path.c_str());
}

RefPtr<IReadFile> CFolderReader::createAndOpenFile(const char* name) {
    if (!name || !*name) return nullptr;
    EngineString path = folderPath_ + name;
    if (!exists(path)) return nullptr;
    RefPtr<IReadFile> file = createReadFile(path.c_str());
    if (file) file->setFileName(name);
    return file;
}

// A hit is 1 for any file, not an entry index, so callers may test only the sign and must not pass
// it to getFileInfo.
int32_t CFolderReader::findFile(const char* name) const {
    if (!name || !*name) return -1;
    return exists(folderPath_ + name) ? 1 : -1;
}

} // namespace quarra
