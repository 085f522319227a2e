/*
 * Opens files by name, either from disk or as read-only windows into one archive, and sends all
 * input and output through a replaceable table of callbacks. A name is joined with the path pushed
 * last, then looked up in the archive and on disk in the order chosen with the archive. Each
 * opened file has its own handle, and an archive entry turns its own positions into offsets in the
 * archive. Files must be given back through Close, which releases both handle and object. Creating
 * the file system resets the callback table, so custom callbacks have to be installed after the
 * first GetInstance call.
 */
#include "sonra/io/SonraFileSystem.h"

#include "sonra/io/ArchiveIndex.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sonra {

namespace {

// Indexed by the mode number, so the order must match the mode constants.
const char* const kModeStrings[kModeCount] = {"r", "w", "a", "r+", "w+", "a+", "rb", "wb", "ab", "r+b", "w+b", "a+b"};

FileHandle StdOpen(const char* name, int mode) {
    if (!name || mode < 0 || mode >= kModeCount) return nullptr;
    return std::fopen(name, kModeStrings[mode]);
}
int StdClose(FileHandle handle) {
    return std::fclose(static_cast<FILE*>(handle));
}
size_t StdRead(void* buffer, size_t elementSize, size_t count, FileHandle handle) {
    return std::fread(buffer, elementSize, count, static_cast<FILE*>(handle));
}
size_t StdWrite(const void* buffer, size_t elementSize, size_t count, FileHandle handle) {
    return std::fwrite(buffer, elementSize, count, static_cast<FILE*>(handle));
}
int StdSeek(FileHandle handle, long offset, int origin) {
    // An origin other than end or current counts as the start, while SonraArchiveFile::Seek
    // refuses an unknown one.
    int whence = origin == kSeekEnd ? SEEK_END : origin == kSeekCur ? SEEK_CUR : SEEK_SET;
    return std::fseek(static_cast<FILE*>(handle), offset, whence);
}
long StdTell(FileHandle handle) {
    return std::ftell(static_cast<FILE*>(handle));
}

std::mutex g_instanceMutex;
SonraFileSystem* g_instance = nullptr;

} // namespace

FileCallbacks DefaultFileCallbacks() {
    return FileCallbacks{&StdOpen, &StdClose, &StdRead, &StdWrite, &StdSeek, &StdTell};
}

// Read at each call and not stored per file. A handle therefore goes to whatever functions are
// installed at that moment, so the table should change only while no file is open.
FileCallbacks g_fileCallbacks = DefaultFileCallbacks();

// --- plain files -----------------------------------------------------------------------------

SonraFile::SonraFile(const char* name, FileHandle handle) : name_(CopyText(name)), handle_(handle) {}

// Frees the name but leaves the handle open; SonraFileSystem::Close closes it before the delete.
SonraFile::~SonraFile() {
    SonraFree(name_);
}

// Returns whole elements, not bytes. Bad arguments and a missing callback give 0, the same as the
// end of the file.
int32_t SonraFile::Read(void* buffer, int32_t elementSize, int32_t count) {
    if (!buffer || !handle_ || !g_fileCallbacks.read || elementSize <= 0 || count <= 0) return 0;
    return int32_t(g_fileCallbacks.read(buffer, size_t(elementSize), size_t(count), handle_));
}

int SonraFile::Seek(long offset, int origin) {
    if (!handle_ || !g_fileCallbacks.seek) return -1;
    return g_fileCallbacks.seek(handle_, offset, origin);
}

long SonraFile::Tell() {
    if (!handle_ || !g_fileCallbacks.tell) return -1;
    return g_fileCallbacks.tell(handle_);
}

int32_t SonraFile::Write(const void* buffer, int32_t elementSize, int32_t count) {
    if (!buffer || !handle_ || !g_fileCallbacks.write || elementSize <= 0 || count <= 0) return 0;
    return int32_t(g_fileCallbacks.write(buffer, size_t(elementSize), size_t(count), handle_));
}

// --- archive entries -------------------------------------------------------------------------

SonraArchiveFile::SonraArchiveFile(const char* name, FileHandle handle, int32_t offset, int32_t size)
    : SonraFile(name, handle), offset_(offset), size_(size) {}

// Cuts the request to the whole elements left in the entry, so a read cannot run into the next
// member. With size_ 10, position_ 4 and elements of 4 bytes, a request for 3 reads 1 and leaves
// position_ at 8.
int32_t SonraArchiveFile::Read(void* buffer, int32_t elementSize, int32_t count) {
    if (!buffer || !handle_ || !g_fileCallbacks.read || elementSize <= 0 || count <= 0) return 0;
    // A failed seek before the start leaves the position at -1 while the handle stayed where
    // it was: reading then would take bytes from outside the entry.
    if (position_ < 0 || position_ > size_) return 0;
    int32_t whole = (size_ - position_) / elementSize;
    if (count > whole) count = whole;
    if (count <= 0) return 0;
    size_t read = g_fileCallbacks.read(buffer, size_t(elementSize), size_t(count), handle_);
    position_ += int32_t(read) * elementSize;
    return int32_t(read);
}

// Positions are relative to the entry, and only the callback sees archive offsets. With offset_
// 500 and size_ 100, a seek of -20 from the end gives target 80 and moves the handle to 580.
int SonraArchiveFile::Seek(long offset, int origin) {
    long target;
    switch (origin) {
    case kSeekSet: target = offset; break;
    case kSeekCur: target = long(position_) + offset; break;
    case kSeekEnd: target = long(size_) + offset; break;
    default: return -1;
    }
    // The end itself is a valid target. Beyond it the handle stays put, but position_ at size_
    // makes the following reads return 0.
    if (target > size_) {
        position_ = size_;
        return -1;
    }
    if (target < 0) {
        position_ = -1;
        return -1;
    }
    if (!handle_ || !g_fileCallbacks.seek) return -1;
    int result = g_fileCallbacks.seek(handle_, long(offset_) + target, kSeekSet);
    // position_ changes only after the handle has moved, so the two stay in step when the callback
    // fails.
    if (result != 0) return result;
    position_ = int32_t(target);
    return 0;
}

// --- the file system -------------------------------------------------------------------------

SonraFileSystem* SonraFileSystem::GetInstance() {
    // The lock keeps two threads from each creating an instance. After DestroyInstance the next
    // call builds a new one with no archive and no paths.
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new SonraFileSystem();
    return g_instance;
}

void SonraFileSystem::DestroyInstance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

SonraFileSystem::SonraFileSystem() {
    g_fileCallbacks = DefaultFileCallbacks();
}

SonraFileSystem::~SonraFileSystem() {
    // Deleting the index calls back into Close on this object, so it has to happen while the file
    // system is still whole.
    delete archive_;
    for (int i = 0; i < pathCount_; ++i) SonraFree(paths_[i]);
    SonraFree(paths_);
}

// Each entry gets a fresh handle on the archive, so several open entries keep separate positions
// and go on working after the archive is replaced.
SonraFile* SonraFileSystem::OpenEntry(const char* fullName) {
    int32_t offset = 0, size = 0;
    if (!archive_ || !g_fileCallbacks.open || !archive_->Find(fullName, &offset, &size)) return nullptr;
    // Entries are read-only whatever mode was asked: opening the archive itself for writing
    // would cut it to nothing.
    FileHandle handle = g_fileCallbacks.open(archive_->GetPath(), kModeReadBinary);
    if (!handle) return nullptr;
    SonraArchiveFile* file = nullptr;
    // SonraArchiveFile::Read does not seek, so the handle must stand on the entry's first byte
    // before it is handed over.
    if (!g_fileCallbacks.seek || g_fileCallbacks.seek(handle, offset, kSeekSet) == 0)
        file = new SonraArchiveFile(fullName, handle, offset, size);
    if (!file) {
        // No file object has taken the handle at this point, so it has to be closed here.
        if (g_fileCallbacks.close) g_fileCallbacks.close(handle);
        return nullptr;
    }
    return file;
}

SonraFile* SonraFileSystem::OpenPlain(const char* fullName, int mode) {
    if (!g_fileCallbacks.open) return nullptr;
    FileHandle handle = g_fileCallbacks.open(fullName, mode);
    if (!handle) return nullptr;
    SonraFile* file = new SonraFile(fullName, handle);
    if (!file && g_fileCallbacks.close) g_fileCallbacks.close(handle);
    return file;
}

// Only the path pushed last is used; the ones below it are not tried. The archive is searched with
// the same joined name as the disk, so a member must carry that path unless the index ignores
// paths.
SonraFile* SonraFileSystem::Open(const char* name, int mode) {
    if (!name) return nullptr;
    char* fullName = JoinTexts(pathCount_ ? paths_[pathCount_ - 1] : nullptr, name);
    if (!fullName) return nullptr;
    SonraFile* file = nullptr;
    if (archive_ && archiveFirst_) file = OpenEntry(fullName);
    if (!file) file = OpenPlain(fullName, mode);
    if (!file && archive_ && !archiveFirst_) file = OpenEntry(fullName);
    SonraFree(fullName);
    return file;
}

// The object is deleted whatever the close callback returns, and that result is not passed on. The
// pointer must not be used afterwards.
int SonraFileSystem::Close(SonraFile* file) {
    if (!file) return -1;
    if (file->GetHandle() && g_fileCallbacks.close) g_fileCallbacks.close(file->GetHandle());
    delete file;
    return 0;
}

// On failure no archive is set, because the previous one is already gone. The name goes through
// Open and so is joined with the path pushed last.
int SonraFileSystem::SetArchive(const char* name, bool ignoreCase, bool ignorePaths, bool archiveFirst) {
    // The old index goes first, so that the new archive's own file is looked up in the folder.
    delete archive_;
    archive_ = nullptr;
    archiveFirst_ = false;
    ArchiveIndex* index = new ArchiveIndex(this, name, ignoreCase, ignorePaths);
    if (!index || !index->HasFile()) {
        delete index;
        return -1;
    }
    archive_ = index;
    archiveFirst_ = archiveFirst;
    return 0;
}

// Stores a copy, so the caller may release its text. The array grows 4, 8, 16 and so on, and the
// count rises only once the copy exists.
int SonraFileSystem::PushPath(const char* path) {
    if (!path) return -1;
    if (pathCount_ == pathCapacity_) {
        int capacity = pathCapacity_ ? pathCapacity_ * 2 : 4;
        char** grown = static_cast<char**>(SonraAlloc(sizeof(char*) * size_t(capacity)));
        if (!grown) return -1;
        if (pathCount_) std::memcpy(grown, paths_, sizeof(char*) * size_t(pathCount_));
        SonraFree(paths_);
        paths_ = grown;
        pathCapacity_ = capacity;
    }
    char* copy = CopyText(path);
    if (!copy) return -1;
    paths_[pathCount_++] = copy;
    return 0;
}

int SonraFileSystem::PopPath() {
    if (pathCount_ == 0) return -1;
    SonraFree(paths_[--pathCount_]);
    return 0;
}

} // namespace sonra
