#pragma once
// One writer for every save file of the documents folder (progress, missions, preferences,
// tracking): the bytes go to a temporary file beside the target, every write is checked, the
// file is synced and closed, renamed over the target, and the folder is synced. A crash or a
// kill at any moment leaves the old file or the new one, whole; a failed step leaves the old
// file as it was.
#include <cstddef>
#include <string>

// The file operations the writer goes through (the default is the framework's file layer and
// the system's rename and folder sync); another layer can be put in its place.
class AtomicFileLayer {
public:
    virtual ~AtomicFileLayer() = default;
    // Creates or truncates the file at a full path for writing.
    virtual bool Open(const char* path);
    // The count written.
    virtual size_t Write(const void* data, size_t size);
    // The data on the disk.
    virtual bool Sync();
    virtual bool Close();
    virtual bool Rename(const char* from, const char* to);
    virtual bool SyncFolder(const char* folder);
    virtual bool Remove(const char* path);

private:
    struct Open_;
    Open_* file_ = nullptr;
};

// The layer in use; null puts the default back.
void SetAtomicFileLayer(AtomicFileLayer* layer);

// The full path of a file name in the documents folder; empty when there is no documents
// folder.
std::string DocumentFilePath(const char* name);

// Replaces the documents file of that name by the bytes, atomically. False (logged) when a step
// up to the rename failed; the target is then as it was and no temporary file is left. A failed
// sync of the folder after the rename is logged only: the new file is whole in its place.
bool WriteDocumentFile(const char* name, const void* data, size_t size);

// Renames a documents file to its name plus ".damaged" (replacing an older one), logging both
// names; false when it could not be moved.
bool SetDamagedDocumentFileAside(const char* name);
