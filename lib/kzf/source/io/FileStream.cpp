/*
 * Reads and writes files through two layers. FileStream checks the lock and keeps the 32-bit
 * position, size and error state, while StdioFileBackend owns the FILE and fills in the stream's
 * size and position when it opens. Open tries the alternate folders, then the resolved path, and
 * finishes with the checksum check. Positioned reads leave the stream position alone, which lets
 * the asynchronous reader use them, and closing first waits for such reads. The IOStream base
 * versions do nothing and return 0.
 */
#include "kzf/io/FileStream.h"

#include "FileProfiling.h"
#include "kzf/console/Console.h"
#include "kzf/console/StringUtils.h"
#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileSystem.h"
#include "kzf/io/HeaderCorrection.h"
#include "kzf/memory/Memory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kzf {

namespace {

// Byte counts are returned as int32_t with negative values for errors, so one call moves at most
// this many bytes.
constexpr uint32_t kMaxCount = uint32_t(std::numeric_limits<int32_t>::max());
// The checksum check reads the file in pieces of this size.
constexpr size_t kChecksumPiece = 256 * 1024;

} // namespace

// --- base --------------------------------------------------------------------------------

int32_t IOStream::Read(void*, uint32_t) {
    return 0;
}

int32_t IOStream::ReadAt(void*, uint32_t, uint32_t) {
    return 0;
}

int32_t IOStream::Write(const void*, uint32_t) {
    return 0;
}

int IOStream::ReadASync(void*, uint32_t, uint32_t, ReadASyncCallback, void*) {
    return 0;
}

int IOStream::Seek(int32_t, int) {
    return 0;
}

int32_t IOStream::Peek(void*, uint32_t) {
    return 0;
}

// --- standard I/O back end ---------------------------------------------------------------

StdioFileBackend::~StdioFileBackend() {
    Close();
}

bool StdioFileBackend::Open(const char* path, uint32_t flags) {
    if (!(flags & (kFileRead | kFileWrite)) || !path) return false;
    Close();
    // Opening with "a+b" creates a missing file without harming an existing one. It is needed
    // because the "r+b" mode below fails when there is no file.
    if (flags & kFileCreate) {
        FILE* made = std::fopen(path, "a+b");
        if (!made) return false;
        std::fclose(made);
    }
    const char* mode = (flags & kFileWrite) ? ((flags & kFileTruncate) ? "wb" : "r+b") : "rb";
    FILE* f = std::fopen(path, mode);
    if (!f) return false;
    struct stat st;
    // A folder opens for reading on Linux, yet is no file.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    off_t end = ftello(f);
    if (end < 0 || uint64_t(end) > std::numeric_limits<uint32_t>::max()) {
        if (end > 0) ReportError("%s: files of 4 GiB or more are not supported\n", path);
        std::fclose(f);
        return false;
    }
    stream_->size_ = uint32_t(end);
    // Append only sets the starting position. The mode is not an append mode, so a later Seek can
    // move writes elsewhere.
    if (flags & kFileAppend) {
        stream_->position_ = uint32_t(end);
    } else {
        if (fseeko(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            return false;
        }
        stream_->position_ = 0;
    }
    file_ = f;
    return true;
}

bool StdioFileBackend::Close() {
    if (!file_) return true;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

bool StdioFileBackend::Seek(int64_t offset, int whence) {
    return file_ && fseeko(file_, off_t(offset), whence) == 0;
}

int64_t StdioFileBackend::Tell() {
    return file_ ? int64_t(ftello(file_)) : -1;
}

int32_t StdioFileBackend::Read(void* buffer, uint32_t size) {
    if (!file_) return -1;
    size_t n = std::fread(buffer, 1, size, file_);
    // An error counts only if no byte arrived; otherwise the bytes read so far are returned.
    if (n == 0 && std::ferror(file_)) {
        std::clearerr(file_);
        return -1;
    }
    return int32_t(n);
}

// pread leaves the FILE position untouched. The loop continues after short reads and interrupted
// calls, so a count below size means the end of the file. It also bypasses the stdio buffer, so
// bytes just written may not show up before a Flush.
int32_t StdioFileBackend::ReadAt(void* buffer, uint32_t size, uint32_t offset) {
    if (!file_) {
        // FileStream::ReadAt prints errno on failure, so it is given a meaningful value here.
        errno = EBADF;
        return -1;
    }
    int fd = fileno(file_);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, off_t(offset) + off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

int32_t StdioFileBackend::Write(const void* buffer, uint32_t size) {
    if (!file_) return -1;
    size_t n = std::fwrite(buffer, 1, size, file_);
    if (n == 0 && size > 0) return -1;
    return int32_t(n);
}

bool StdioFileBackend::Flush(bool toDisk) {
    // fflush has to come first: fsync covers only what has already left the stdio buffer.
    if (!file_ || std::fflush(file_) != 0) return false;
    return !toDisk || fsync(fileno(file_)) == 0;
}

// --- file stream -------------------------------------------------------------------------

FileStream::FileStream() = default;

FileStream::FileStream(const char* path, uint32_t flags) {
    Open(path, flags);
}

FileStream::~FileStream() {
    Close();
}

int FileStream::Open(const char* path, uint32_t flags) {
    if (locked_) {
        error_ = kStreamLocked;
        return 0;
    }
    Close();
    if (!path) path = "";
    detail::FileProfileScope scope("[kzf] FileStream::Open", path);

    if ((flags & kFileLocationAlternate) && GetAlternateFolderCount() > 0) {
        char joined[kMaxPath];
        // The first folder in which the file opens decides the result. If its checksum does not
        // match, Open fails without trying the next folder or the normal location.
        for (int i = 0; i < kAlternateFolderCount; ++i) {
            const char* folder = GetAlternateFolder(i);
            if (!*folder || JoinPath(joined, sizeof joined, 2, folder, path) < 0) continue;
            if (backend_->Open(joined, flags)) {
                StrCopy(path_, sizeof path_, joined);
                flags_ = flags;
                error_ = kStreamOk;
                open_ = true;
                return VerifyChecksum(path);
            }
        }
    }

    char full[kMaxPath];
    uint32_t resolved = ResolveFilePath(path, flags, full, sizeof full);
    if (!full[0] || !backend_->Open(full, resolved)) {
        error_ = kStreamOpenFailed;
        return 0;
    }
    StrCopy(path_, sizeof path_, full);
    flags_ = resolved;
    error_ = kStreamOk;
    open_ = true;
    return VerifyChecksum(path);
}

// Returns 1 if the flag is not set, no entry exists for the path, or the checksum matches. The
// lookup uses the path as given to Open, not the resolved one. On a mismatch or a failed read the
// stream is closed again.
int FileStream::VerifyChecksum(const char* path) {
    if (!(flags_ & kFileChecksum)) return 1;
    ChecksumRegistry& registry = ChecksumRegistry::Get();
    ChecksumRegistry::Entry entry;
    if (!registry.GetChecksum(path, &entry)) return 1;

    // Piece by piece with positioned reads: no whole-file buffer, and the position stays.
    bool readable = true;
    uint32_t crc = 0;
    if (size_ > 0) {
        uint8_t* piece = static_cast<uint8_t*>(MemAllocTagged(kChecksumPiece, "kzf/io/FileStream"));
        if (!piece) {
            readable = false;
        } else {
            uint32_t done = 0;
            // Each CRC seeds the next, so the result equals one pass over the whole file. A file
            // of 600000 bytes is read as 262144, 262144 and 75712. The backend is read directly,
            // so the sum covers the bytes as stored, before any header correction.
            while (done < size_) {
                uint32_t want = size_ - done < kChecksumPiece ? size_ - done : uint32_t(kChecksumPiece);
                int32_t n = backend_->ReadAt(piece, want, done);
                if (n != int32_t(want)) {
                    readable = false;
                    break;
                }
                crc = Crc32(crc, piece, want);
                done += want;
            }
            MemFree(piece);
        }
    }
    if (readable && crc == entry.checksum) return 1;
    Println("Corrupted file : %s", path);
    Close();
    error_ = kStreamChecksumMismatch;
    return 0;
}

void FileStream::Close() {
    CloseChecked();
}

bool FileStream::CloseChecked() {
    // Queued requests point to this stream and its pending count, so they must be finished before
    // the file goes. The wait has no time limit. Inside a read callback it drops the stream's
    // queued requests instead of waiting for itself.
    WaitForPendingReads(this, -1);
    if (!backend_->IsOpen() && !open_) return true;
    detail::FileProfileScope scope("[kzf] FileStream::Close");
    // fclose writes out buffered data, so a false result can mean that earlier writes were lost.
    // Close ignores this result; callers who need it use CloseChecked.
    const bool closed = backend_->Close();
    open_ = false;
    return closed;
}

int32_t FileStream::Read(void* buffer, uint32_t size) {
    if (locked_) {
        error_ = kStreamLocked;
        return -1;
    }
    detail::FileProfileScope scope("[kzf] FileStream::Read");
    uint32_t start = position_;
    // Seek may leave the position past the end, where the plain difference would wrap around;
    // nothing is available there. With size 10 and position 8, a request for 5 bytes reads 2.
    uint32_t available = size_ > position_ ? size_ - position_ : 0;
    if (size > available) size = available;
    if (size > kMaxCount) size = kMaxCount;
    int32_t n = size ? backend_->Read(buffer, size) : 0;
    if (n < 0) return -1;
    position_ += uint32_t(n);
    error_ = kStreamOk;
    // Only reads that begin within the first four bytes are corrected. The saved start is passed
    // because position_ has already moved on.
    if ((flags_ & kFileScrambledHeader) && start < 4) CorrectHeader(buffer, size_t(n), start);
    return n;
}

// Touches neither position_ nor error_ and does not look at the lock, since the reader thread
// calls it while the owner may be using the stream.
int32_t FileStream::ReadAt(void* buffer, uint32_t size, uint32_t offset) {
    if (size > kMaxCount) size = kMaxCount;
    int32_t n = backend_->ReadAt(buffer, size, offset);
    if (n < 0) ReportError("ReadWithOffset error: %d\n", errno);
    return n;
}

int32_t FileStream::Write(const void* buffer, uint32_t size) {
    if (locked_) {
        error_ = kStreamLocked;
        return -1;
    }
    // The size and position records are 32-bit.
    if (size > kMaxCount || uint64_t(position_) + size > std::numeric_limits<uint32_t>::max()) return -1;
    detail::FileProfileScope scope("[kzf] FileStream::Write");
    int32_t n = backend_->Write(buffer, size);
    if (n < 0) return -1;
    position_ += uint32_t(n);
    // Only writing past the end grows the file: at size 100, 20 bytes written at 90 give 110,
    // while 20 written at 10 leave 100.
    if (position_ > size_) size_ = position_;
    error_ = kStreamOk;
    return n;
}

int FileStream::Seek(int32_t offset, int whence) {
    if (locked_) {
        error_ = kStreamLocked;
        return 0;
    }
    int64_t base = whence == 0 ? 0 : (whence == 1 ? int64_t(position_) : int64_t(size_));
    if (whence < 0 || whence > 2) return 0;
    // Computed in 64 bits so that a target outside the 32-bit range is refused instead of
    // wrapping. For size 100, Seek(-10, 2) gives 90. Targets beyond the size are allowed: a Read
    // there returns 0 and a Write extends the file.
    int64_t target = base + offset;
    error_ = kStreamOk;
    if (target < 0 || target > int64_t(std::numeric_limits<uint32_t>::max())) return 0;
    if (!backend_->Seek(target, SEEK_SET)) return 0;
    position_ = uint32_t(target);
    return 1;
}

uint32_t FileStream::Tell() const {
    int64_t at = const_cast<FileStream*>(this)->backend_->Tell();
    // The backend returns -1 when no file is open; the last recorded position then stands in.
    return at < 0 ? position_ : uint32_t(at);
}

int32_t FileStream::Peek(void* buffer, uint32_t size) {
    if (locked_) {
        error_ = kStreamLocked;
        return -1;
    }
    int32_t n = Read(buffer, size);
    // Steps back by the bytes delivered, not by those asked for: a Peek of 16 with 5 left returns
    // 5 and seeks by -5.
    if (n > 0) Seek(-n, 1);
    return n;
}

int FileStream::Flush() {
    return backend_->Flush(false) ? 1 : 0;
}

int FileStream::Sync() {
    return backend_->Flush(true) ? 1 : 0;
}

// The location flags are returned in every case, so success shows only in the buffer, which is
// left empty when the stream is not open. GetPath differs: it still gives the last opened path
// after Close.
uint32_t FileStream::GetFullPath(char* buffer, size_t size) const {
    const uint32_t location = flags_ & kFileLocationMask;
    if (!buffer || size == 0) return location;
    buffer[0] = 0;
    if (!open_ || !path_[0]) return location;
    char resolved[PATH_MAX];
    if (realpath(path_, resolved)) {
        StrCopy(buffer, size, resolved);
    } else if (path_[0] == '/') {
        // The file went after it was opened: its path as opened is still absolute.
        StrCopy(buffer, size, path_);
    } else {
        char cwd[PATH_MAX];
        char joined[kMaxPath];
        if (getcwd(cwd, sizeof cwd) && JoinPath(joined, sizeof joined, 2, cwd, path_) >= 0) {
            StrCopy(buffer, size, joined);
        } else {
            StrCopy(buffer, size, path_);
        }
    }
    return location;
}

uint32_t FileStream::GetPath(char* buffer, size_t size) const {
    StrCopy(buffer, size, path_);
    return flags_ & kFileLocationMask;
}

const char* FileStream::GetPath(uint32_t* location) const {
    if (location) *location = flags_ & kFileLocationMask;
    return path_;
}

} // namespace kzf
