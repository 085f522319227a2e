/*
 * Saves go out through a replaceable layer of file operations, which WriteDocumentFile drives in a
 * fixed order: open, write, sync, close, rename, then folder sync. DocumentFilePath supplies the
 * target, and an empty path stops the work before any file is touched. The layer is shared by all
 * callers and keeps one open file between calls, with no locking here, so one write must finish
 * before another starts.
 */
#include "Game/Persistence/AtomicFile.h"

#include "IO/DataStream/FileStream.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileFlags.h"
#include "kzf/io/FileStream.h"
#include "kzf/io/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct AtomicFileLayer::Open_ {
    kzf::FileStream stream;
};

namespace {

AtomicFileLayer& defaultLayer() {
    static AtomicFileLayer layer;
    return layer;
}

// Not owned: nothing here deletes it, so a replacement must outlive its use or be taken out with
// SetAtomicFileLayer(nullptr).
AtomicFileLayer* g_layer = nullptr;

AtomicFileLayer& layer() {
    return g_layer ? *g_layer : defaultLayer();
}

} // namespace

bool AtomicFileLayer::Open(const char* path) {
    // A file left open by an earlier Open is dropped first. After a failure file_ is null again,
    // and Write, Sync and Close rely on that to report failure.
    delete file_;
    file_ = new Open_;
    const uint32_t flags = kzf::kFileWrite | kzf::kFileCreate | kzf::kFileTruncate | kzf::kFileLocationNone;
    if (file_->stream.Open(path, flags) == 1) return true;
    delete file_;
    file_ = nullptr;
    return false;
}

size_t AtomicFileLayer::Write(const void* data, size_t size) {
    if (!file_) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    // The framework writes at most 32 bits of a count at once.
    while (done < size) {
        // Pieces of at most 1 GiB also keep the signed 32-bit result positive. 2.5 GiB goes out as
        // 1, 1 and 0.5 GiB.
        const uint32_t piece = uint32_t(std::min<size_t>(size - done, 1u << 30));
        const int32_t written = file_->stream.Write(bytes + done, piece);
        if (written <= 0) break;
        done += size_t(written);
        // A short piece ends the loop, and the caller sees the failure as a count below size.
        if (uint32_t(written) < piece) break;
    }
    return done;
}

bool AtomicFileLayer::Sync() {
    return file_ && file_->stream.Sync() == 1;
}

bool AtomicFileLayer::Close() {
    if (!file_) return false;
    // Close reports nothing: what was not flushed before is caught by Sync.
    file_->stream.Close();
    delete file_;
    file_ = nullptr;
    return true;
}

bool AtomicFileLayer::Rename(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

bool AtomicFileLayer::SyncFolder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // Syncing a folder makes its entries durable, which syncing the renamed file alone doesn't
    // promise.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool AtomicFileLayer::Remove(const char* path) {
    return std::remove(path) == 0;
}

void SetAtomicFileLayer(AtomicFileLayer* replacement) {
    g_layer = replacement;
}

std::string DocumentFilePath(const char* name) {
    // Without a documents folder the location would resolve against the working directory,
    // which is the data folder: no path at all instead.
    if (!FileStream::HasDocumentsFolder()) return std::string();
    char full[kzf::kMaxPath] = {};
    kzf::ResolveFilePath(name ? name : "", kzf::kFileWrite | kzf::kFileLocationDocuments, full, sizeof full);
    return full;
}

bool WriteDocumentFile(const char* name, const void* data, size_t size) {
    const std::string target = DocumentFilePath(name);
    if (target.empty()) {
        kzf::Println("WriteDocumentFile: no documents folder; %s is not written", name ? name : "");
        return false;
    }
    // The temporary file sits in the target's own folder, since a rename replaces atomically only
    // within one file system.
    const std::string temporary = target + ".tmp";
    const size_t slash = target.rfind('/');
    // "/docs/a.sav" gives "/docs", "/a.sav" gives "/", and a path without a slash gives ".".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    AtomicFileLayer& files = layer();

    const char* failed = nullptr;
    if (!files.Open(temporary.c_str())) {
        failed = "create";
    } else {
        // Sync is tried only after a full write. A size of 0 passes the check and leaves an empty
        // file.
        if (files.Write(data, size) != size)
            failed = "write";
        else if (!files.Sync())
            failed = "sync";
        // Close runs even after a failed write or sync, to release the file, but the first failure
        // keeps its name for the log. The rename waits for the close and for every step before it.
        if (!files.Close() && !failed) failed = "close";
        if (!failed && !files.Rename(temporary.c_str(), target.c_str())) failed = "rename";
    }
    if (failed) {
        // Logged before the Remove, which could change errno.
        kzf::Println("WriteDocumentFile: %s of %s failed (errno %d); %s is unchanged", failed, temporary.c_str(),
                     errno, target.c_str());
        files.Remove(temporary.c_str());
        return false;
    }
    // The rename itself is on the disk once the folder is. The new file is in place and whole
    // either way; only its name may not survive a power cut, so the write still counts.
    if (!files.SyncFolder(folder.c_str()))
        kzf::Println("WriteDocumentFile: sync of the folder %s failed (errno %d)", folder.c_str(), errno);
    return true;
}

bool SetDamagedDocumentFileAside(const char* name) {
    const std::string from = DocumentFilePath(name);
    const std::string to = from + ".damaged";
    // The empty check comes first, so without a documents folder no rename to a bare ".damaged" is
    // tried.
    if (from.empty() || !layer().Rename(from.c_str(), to.c_str())) {
        kzf::Println("%s could not be moved to %s (errno %d)", from.c_str(), to.c_str(), errno);
        return false;
    }
    kzf::Println("%s kept as %s", from.c_str(), to.c_str());
    return true;
}
