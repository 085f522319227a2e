/*
 * Routes file access to one of two back ends, chosen from the name each time Open runs: the
 * framework file for work files, the engine read file for other names. A non-null engine file
 * pointer is what reading, seeking and size queries test to pick the back end, so opening a work
 * file has to clear it. Whole-file reading and deletion are built on a temporary stream of the
 * same class.
 */
#include "IO/DataStream/FileStream.h"

#include "kzf/console/Console.h"
#include "kzf/io/FileFlags.h"
#include "kzf/io/FileSystem.h"
#include "quarra/io/IReadFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The match is case-sensitive and may fall anywhere in the path: "slot.sav.bak" matches ".sav",
// "slot.SAV" does not.
bool containsAny(const char* path, std::initializer_list<const char*> extensions) {
    for (const char* extension : extensions)
        if (std::strstr(path, extension)) return true;
    return false;
}

} // namespace

FileStream::FileStream(const char* path, uint32_t mode) {
    Open(path, mode);
}

FileStream::~FileStream() {
    Close();
    if (engineFile_) engineFile_->drop();
}

uint32_t FileStream::TranslateMode(uint32_t mode) {
    uint32_t flags = 0;
    if (mode & kModeRead) flags |= kzf::kFileRead;
    if (mode & kModeWrite) flags |= kzf::kFileWrite;
    if (mode & kModeAtEnd) flags |= kzf::kFileAppend;
    if (mode & kModeTruncate) flags |= kzf::kFileTruncate;
    // Create brings write access with it, so kModeCreate alone still yields both flags.
    if (mode & kModeCreate) flags |= kzf::kFileWrite | kzf::kFileCreate;
    flags |= (mode & kModeDocuments) ? kzf::kFileLocationDocuments : kzf::kFileLocationAlternate;
    return flags;
}

bool FileStream::IsWorkFileName(const char* path) {
    return path && containsAny(path, {".sav", ".preferences", ".lzb", ".lzl", ".soc", ".ird"});
}

bool FileStream::HasDocumentsFolder() {
    const kzf::FileSystem* root = kzf::GetFileSystemRoot();
    const char* folder = root ? root->GetLocationFolder(kzf::kFileLocationDocuments) : nullptr;
    // A null name and an empty one both count as no folder.
    return folder && folder[0];
}

bool FileStream::Open(const char* path, uint32_t mode) {
    if (IsWorkFileName(path)) {
        if ((mode & kModeDocuments) && !HasDocumentsFolder()) {
            // Closing first means a refused open does not leave the previous file readable through
            // this stream.
            Close();
            kzf::Println("FileStream: no documents folder; %s is not opened", path);
            return false;
        }
        open_ = file_.Open(path, TranslateMode(mode)) == 1;
        if (engineFile_) engineFile_->drop();
        // With the pointer null, Read, Write, Seek and Tell go to file_ from here on.
        engineFile_ = nullptr;
        return open_;
    }
    file_.Close();
    // release() hands the counted reference over to engineFile_, which then owes one drop: in
    // Close, in the destructor or at the next Open.
    quarra::IReadFile* file = quarra::createReadFile(path ? path : "").release();
    if (engineFile_) engineFile_->drop();
    engineFile_ = file;
    open_ = engineFile_ != nullptr;
    return open_;
}

int32_t FileStream::Close() {
    if (open_ && engineFile_) {
        engineFile_->drop();
        // Cleared together with the drop: the destructor calls Close and then tests the pointer
        // again, so a stale one would be dropped twice.
        engineFile_ = nullptr;
    }
    file_.Close();
    open_ = false;
    return 0;
}

int32_t FileStream::Read(void* buffer, int32_t length) {
    if (!buffer || length <= 0) return 0;
    const int32_t got = engineFile_ ? engineFile_->read(buffer, uint32_t(length)) : file_.Read(buffer, uint32_t(length));
    // A negative result becomes 0, since callers take the return value as a byte count.
    return got > 0 ? got : 0;
}

int32_t FileStream::Write(const void* buffer, int32_t length) {
    if (engineFile_ || !buffer || length <= 0) return 0;
    const int32_t written = file_.Write(buffer, uint32_t(length));
    return written > 0 ? written : 0;
}

int32_t FileStream::Seek(int32_t offset, int32_t origin) {
    if (engineFile_) {
        // The engine seek is either absolute or relative, so an offset from the end is turned into
        // an absolute position: size 100 and offset -10 go to 90.
        if (origin == 2) engineFile_->seek(engineFile_->getSize() + offset, false);
        else engineFile_->seek(offset, origin == 1);
    } else {
        // An origin other than 1 or 2 counts as from the start.
        file_.Seek(offset, origin == 1 || origin == 2 ? origin : 0);
    }
    return Tell();
}

int32_t FileStream::Tell() {
    return engineFile_ ? engineFile_->getPos() : int32_t(file_.Tell());
}

bool FileStream::ReadWhole(const char* path, int32_t maxBytes, std::vector<uint8_t>& out, const char* who) {
    FileStream file(path, kModeRead);
    if (!file.IsOpen()) return false;
    const int32_t size = file.GetSize();
    if (size < 0 || size > maxBytes) {
        kzf::Println("%s: %s: size %d not read", who, path, size);
        return false;
    }
    out.resize(size_t(size));
    int32_t got = 0;
    // One read may bring fewer bytes than asked, so reading goes on until the size is reached or
    // nothing more comes.
    while (got < size) {
        const int32_t n = file.Read(out.data() + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    // Drops the unread tail: if 60 of 100 bytes came, out holds 60 and the result is still true.
    out.resize(size_t(got));
    return true;
}

int32_t FileStream::GetSize() {
    return engineFile_ ? engineFile_->getSize() : int32_t(file_.GetSize());
}

bool FileStream::Delete(const char* path, uint32_t mode) {
    if (!path) return true;
    // Without a documents folder there is no documents file to remove (and the data folder
    // is no place to remove one from).
    if ((mode & kModeDocuments) && !HasDocumentsFolder()) return true;
    // ".ird" is left out here although IsWorkFileName accepts it, so such a file is not removed
    // and the answer is true.
    const bool removable = containsAny(path, {".sav", ".preferences", ".lzb", ".lzl", ".soc"});
    FileStream target(path, mode | kModeWrite);
    if (!removable) return true;

    char full[kzf::kMaxPath] = {};
    if (target.IsOpen()) {
        // The full path is fetched while the file is still open; the file is then closed before it
        // is removed.
        target.file_.GetPath(full, sizeof full);
        target.Close();
        // Removed once; the repetition finds it gone.
        int removed = 0;
        while (removed < 4 && full[0] && std::remove(full) == 0) ++removed;
        if (removed > 0) return true;
        kzf::ReportError("FileStream::Delete: cannot remove %s (errno %d)\n", full, errno);
        return false;
    }
    // Not opened for writing: nothing is removed. Missing is fine; present is a failure.
    kzf::ResolveFilePath(path, TranslateMode(mode | kModeWrite), full, sizeof full);
    struct stat st;
    if (full[0] && stat(full, &st) == 0) {
        kzf::ReportError("FileStream::Delete: cannot open %s for removal\n", full);
        return false;
    }
    return true;
}
