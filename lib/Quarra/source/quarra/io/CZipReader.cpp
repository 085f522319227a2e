#include "quarra/io/CZipReader.h"

#include "ArchiveNames.h"
#include "CLimitReadFile.h"
#include "quarra/core/Log.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>

namespace quarra {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndOfCentralSignature = 0x06054b50;
constexpr int32_t kLocalHeaderSize = 30;
constexpr int32_t kCentralHeaderSize = 46;
constexpr int32_t kEndOfCentralSize = 22;
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr size_t kMaxNameLength = 1023;
// No deflate stream expands its input more than this (a run of 258 bytes per 2 bits).
constexpr uint64_t kMaxDeflateRatio = 1032;

SZipFileHeader parseLocalHeader(const uint8_t* b) {
    SZipFileHeader h;
    h.signature = detail::readU32(b);
    h.versionNeeded = detail::readU16(b + 4);
    h.generalFlags = detail::readU16(b + 6);
    h.compressionMethod = detail::readU16(b + 8);
    h.lastModTime = detail::readU16(b + 10);
    h.lastModDate = detail::readU16(b + 12);
    h.crc32 = detail::readU32(b + 14);
    h.compressedSize = detail::readU32(b + 18);
    h.uncompressedSize = detail::readU32(b + 22);
    h.fileNameLength = detail::readU16(b + 26);
    h.extraFieldLength = detail::readU16(b + 28);
    return h;
}

struct SCentralSizes {
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
};

// The CRC and sizes of every entry the central directory lists, by the file offset of its
// local header. Empty when the archive has no readable central directory (logged, unless
// quietWithoutEnd and there is no end record at all: foundEnd says whether there is one). Data
// before the archive (a self-extractor's stub) shifts every offset the directory records unless
// the tool that added it corrected them: the directory's own place tells the shift.
std::map<uint32_t, SCentralSizes> readCentralDirectory(IReadFile* file, const char* archive,
                                                       bool quietWithoutEnd = false, bool* foundEnd = nullptr) {
    std::map<uint32_t, SCentralSizes> sizes;
    if (foundEnd) *foundEnd = false;
    const int64_t fileSize = file->getSize();
    if (fileSize < kEndOfCentralSize) return sizes;
    // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
    const int32_t tailSize = int32_t(std::min<int64_t>(fileSize, kEndOfCentralSize + 0xFFFF));
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    if (!file->seek(int32_t(fileSize - tailSize), false) || file->read(tail.data(), uint32_t(tailSize)) != tailSize)
        return sizes;
    int32_t end = -1;
    for (int32_t i = tailSize - kEndOfCentralSize; i >= 0; --i) {
        if (detail::readU32(&tail[size_t(i)]) == kEndOfCentralSignature &&
            i + kEndOfCentralSize + detail::readU16(&tail[size_t(i) + 20]) <= tailSize) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        if (!quietWithoutEnd) printLogf(ELL_ERROR, "%s: no central directory", archive);
        return sizes;
    }
    if (foundEnd) *foundEnd = true;
    const uint8_t* e = &tail[size_t(end)];
    const uint32_t directorySize = detail::readU32(e + 12);
    const uint32_t directoryOffset = detail::readU32(e + 16);
    const int64_t endOffset = fileSize - tailSize + end;
    if (int64_t(directoryOffset) + directorySize > endOffset) {
        printLogf(ELL_ERROR, "%s: central directory lies outside the archive", archive);
        return sizes;
    }
    // The directory ends where the end record starts.
    const int64_t directoryStart = endOffset - directorySize;
    const int64_t shift = directoryStart - int64_t(directoryOffset);
    std::vector<uint8_t> directory(directorySize);
    if (!file->seek(int32_t(directoryStart), false) ||
        file->read(directory.data(), directorySize) != int32_t(directorySize))
        return sizes;
    size_t p = 0;
    while (p + kCentralHeaderSize <= directory.size()) {
        const uint8_t* c = &directory[p];
        if (detail::readU32(c) != kCentralHeaderSignature) break;
        const int64_t local = int64_t(detail::readU32(c + 42)) + shift;
        if (local >= 0 && local <= int64_t(UINT32_MAX))
            sizes[uint32_t(local)] =
                SCentralSizes{detail::readU32(c + 16), detail::readU32(c + 20), detail::readU32(c + 24)};
        p += size_t(kCentralHeaderSize) + detail::readU16(c + 28) + detail::readU16(c + 30) + detail::readU16(c + 32);
    }
    return sizes;
}

// Where the next local header starts after a data descriptor (CRC and both sizes, 32- or
// 64-bit, after an optional signature): the next entry the central directory lists when it
// follows closely, else the first descriptor size after which a header signature stands.
int64_t skipDescriptor(IReadFile* f, const std::map<uint32_t, SCentralSizes>& central, uint32_t dataPosition,
                       int64_t dataEnd) {
    auto next = central.upper_bound(dataPosition);
    if (next != central.end() && next->first >= dataEnd && next->first <= dataEnd + 24) return next->first;
    for (int64_t size : {16, 24, 12}) {
        uint8_t sig[4];
        if (!f->seek(int32_t(dataEnd + size), false) || f->read(sig, 4) != 4) continue;
        uint32_t value = detail::readU32(sig);
        if (value == kLocalHeaderSignature || value == kCentralHeaderSignature) return dataEnd + size;
    }
    return dataEnd + 16;
}

} // namespace

// A stored entry on one of the reader's pooled handles; gives the handle back when it goes.
class CZipPooledEntryFile final : public CLimitReadFile {
public:
    CZipPooledEntryFile(CZipReader* reader, int32_t handleNumber, IReadFile* handle, int32_t size, const char* name)
        : CLimitReadFile(handle, size, name, nullptr, false), reader_(reader), handleNumber_(handleNumber) {}
    ~CZipPooledEntryFile() override {
        if (registered_) reader_->handleClosed(this);
    }

private:
    friend class CZipReader;
    RefPtr<CZipReader> reader_;
    // Changed by the reader, under its pool lock, when handles are exchanged.
    int32_t handleNumber_;
    // Set once the reader counts the handle as taken.
    bool registered_ = false;
};

CZipReader::CZipReader(IReadFile* file, bool ignoreCase, bool ignorePaths, int32_t handleCount)
    : file_(file) {
    flags_ = (ignoreCase ? kIgnoreCase : 0) | (ignorePaths ? kIgnorePaths : 0) | (handleCount != 0 ? kPooledHandles : 0);
    if (file_) archiveName_ = file_->getFileName();
    if (handleCount > 1) {
        pool_.reserve(size_t(handleCount - 1));
        users_.reserve(size_t(handleCount));
    }
    scan();
}

CZipReader::CZipReader(bool ignoreCase, bool ignorePaths) {
    flags_ = (ignoreCase ? kIgnoreCase : 0) | (ignorePaths ? kIgnorePaths : 0);
}

CZipReader::~CZipReader() = default;

void CZipReader::scan() {
    IReadFile* f = file_.get();
    if (!f) return;
    const char* archive = archiveName_.c_str();
    const int64_t archiveSize = f->getSize();
    std::map<uint32_t, SCentralSizes> central;
    bool centralRead = false;
    std::vector<char> name;
    int32_t headersSeen = 0;

    int64_t at = 0;
    // Whether the file is an archive at all, and whether the scan got past the last entry to
    // whatever follows the entries (the central directory).
    bool isArchive = false;
    bool pastEntries = false;
    {
        // An archive with data before it (a self-extracting stub): its entries are found
        // through the central directory.
        uint8_t sig[4];
        const bool local = archiveSize >= 4 && f->seek(0, false) && f->read(sig, 4) == 4 &&
                           detail::readU32(sig) == kLocalHeaderSignature;
        isArchive = local;
        if (!local && archiveSize > 0) {
            bool foundEnd = false;
            central = readCentralDirectory(f, archive, true, &foundEnd);
            centralRead = true;
            if (!central.empty()) {
                isArchive = true;
                at = central.begin()->first;
                printLogf(ELL_INFORMATION, "%s: %lld bytes before the first entry", archive, (long long)at);
            } else if (!foundEnd) {
                printLogf(ELL_WARNING, "%s: not a zip archive (no entry at its start, no central directory)", archive);
            }
        }
    }
    for (;;) {
        uint8_t raw[kLocalHeaderSize];
        if (at + kLocalHeaderSize > archiveSize) {
            if (at + 4 <= archiveSize && f->seek(int32_t(at), false) && f->read(raw, 4) == 4 &&
                detail::readU32(raw) == kLocalHeaderSignature)
                printLogf(ELL_ERROR, "%s: local header cut at offset %lld", archive, (long long)at);
            break;
        }
        if (!f->seek(int32_t(at), false) || f->read(raw, kLocalHeaderSize) != kLocalHeaderSize) break;
        SZipFileHeader header = parseLocalHeader(raw);
        // The central directory (or anything else) after the last local header ends the scan.
        if (header.signature != kLocalHeaderSignature) {
            pastEntries = true;
            break;
        }
        ++headersSeen;

        name.resize(header.fileNameLength);
        if (header.fileNameLength &&
            f->read(name.data(), header.fileNameLength) != int32_t(header.fileNameLength)) {
            printLogf(ELL_ERROR, "%s: entry name cut at offset %lld", archive, (long long)at);
            break;
        }
        size_t nameLength = 0;
        while (nameLength < name.size() && name[nameLength] != '\0') ++nameLength;
        // Log lines show at most 64 bytes of a name.
        const int nameShown = int(std::min<size_t>(nameLength, 64));
        const char* shown = name.empty() ? "" : name.data();

        const int64_t dataPosition = at + kLocalHeaderSize + header.fileNameLength + header.extraFieldLength;
        if (header.generalFlags & kFlagDataDescriptor) {
            // The sizes follow the data: take them from the central directory.
            if (!centralRead) {
                central = readCentralDirectory(f, archive);
                centralRead = true;
            }
            auto it = central.find(uint32_t(at));
            if (it == central.end()) {
                printLogf(ELL_ERROR, "%s: %.*s: entry sizes follow its data and the central directory does not list it",
                          archive, nameShown, shown);
                break;
            }
            header.crc32 = it->second.crc32;
            header.compressedSize = it->second.compressedSize;
            header.uncompressedSize = it->second.uncompressedSize;
        }
        if (header.compressedSize == 0xFFFFFFFFu || header.uncompressedSize == 0xFFFFFFFFu) {
            printLogf(ELL_ERROR, "%s: %.*s: 64-bit entry sizes are not supported", archive, nameShown, shown);
            break;
        }
        const int64_t dataEnd = dataPosition + header.compressedSize;
        if (dataEnd > archiveSize) {
            printLogf(ELL_ERROR, "%s: %.*s: entry data lies outside the archive", archive, nameShown, shown);
            break;
        }

        if (nameLength > kMaxNameLength) {
            printLogf(ELL_ERROR, "%s: %.*s...: entry name longer than %d bytes skipped", archive, nameShown,
                      shown, int(kMaxNameLength));
        } else {
            addEntry(shown, nameLength, int32_t(dataPosition), header);
        }

        at = dataEnd;
        if (header.generalFlags & kFlagDataDescriptor) at = skipDescriptor(f, central, uint32_t(dataPosition), dataEnd);
    }

    // Stopped inside the entries (a header, a name or data cut off, sizes that cannot be
    // followed) or at the file's end before any directory: the entries after the stop are lost.
    incomplete_ = isArchive && !pastEntries;
    if (incomplete_) printLogf(ELL_ERROR, "%s: the archive ends inside its entries (cut or damaged)", archive);
    if (headersSeen > 0 && entries_.empty()) {
        unreadable_ = true;
        printLogf(ELL_ERROR, "%s: none of its entries can be read", archive);
    }

    // Equal keys keep archive order, and lookups find the first of them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const SZipFileEntry& a, const SZipFileEntry& b) { return a.key < b.key; });
}

void CZipReader::addEntry(const char* name, size_t nameLength, int32_t dataPosition, const SZipFileHeader& header) {
    detail::SArchiveNames names = detail::deriveNames(name, nameLength, ignoresCase(), ignoresPaths());
    SZipFileEntry entry;
    entry.fullName = std::move(names.fullName);
    entry.key = std::move(names.key);
    entry.path = std::move(names.path);
    entry.dataPosition = dataPosition;
    entry.header = header;
    entries_.push_back(std::move(entry));
}

EngineString CZipReader::lookupKey(const char* name) const {
    return detail::lookupName(name, ignoresCase(), ignoresPaths());
}

int32_t CZipReader::findFile(const char* name) const {
    EngineString key = lookupKey(name);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const SZipFileEntry& e, const EngineString& k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return -1;
    return int32_t(it - entries_.begin());
}

const SZipFileEntry* CZipReader::getFileInfo(int32_t index) const {
    return index >= 0 && index < getFileCount() ? &entries_[size_t(index)] : nullptr;
}

RefPtr<IReadFile> CZipReader::createAndOpenFile(const char* name) {
    int32_t index = findFile(name);
    return index < 0 ? nullptr : openFile(index);
}

RefPtr<IReadFile> CZipReader::openFile(int32_t index) {
    const SZipFileEntry* entry = getFileInfo(index);
    if (!entry) return nullptr;  // (entries exist only with an archive file)
    const SZipFileHeader& h = entry->header;
    if (h.generalFlags & kFlagEncrypted) {
        printLogf(ELL_ERROR, "%s: %s: encrypted entries are not supported", archiveName_.c_str(), entry->key.c_str());
        return nullptr;
    }
    switch (h.compressionMethod) {
    case kMethodDeflated: return openDeflated(*entry);
    case kMethodStored: return openStored(*entry);
    default: printLogWithHint("file has unsupported compression method.", entry->key.c_str(), ELL_ERROR); return nullptr;
    }
}

RefPtr<IReadFile> CZipReader::openDeflated(const SZipFileEntry& entry) {
    const char* archive = archiveName_.c_str();
    const SZipFileHeader& h = entry.header;
    const uint32_t packed = h.compressedSize;
    const uint32_t size = h.uncompressedSize;
    if (size > uint32_t(INT32_MAX) || uint64_t(size) > uint64_t(packed) * kMaxDeflateRatio + 64) {
        printLogf(ELL_ERROR, "%s: %s: entry sizes are damaged", archive, entry.key.c_str());
        return nullptr;
    }
    // One byte more than recorded, so that a stream that would give more shows it.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(size) + 1]);
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[packed ? packed : 1]);
    if (!out || !in) {
        printLogWithHint("Not enough memory for decompressing", entry.key.c_str(), ELL_ERROR);
        return nullptr;
    }
    // The archive's own file may be the handle of a stored entry being read on another thread:
    // a positioned read leaves its position alone.
    RefPtr<IReadFile> archiveFile;
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        archiveFile = file_;
    }
    if (archiveFile->readAt(in.get(), packed, entry.dataPosition) != int32_t(packed)) {
        printLogf(ELL_ERROR, "%s: %s: read error", archive, entry.key.c_str());
        return nullptr;
    }
    z_stream z{};
    z.next_in = in.get();
    z.avail_in = packed;
    z.next_out = out.get();
    z.avail_out = size + 1;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        printLogWithHint("Error decompressing", entry.key.c_str(), ELL_ERROR);
        return nullptr;
    }
    int result = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (result != Z_STREAM_END || produced != size) {
        printLogf(ELL_ERROR, "%s: %s: damaged compressed data", archive, entry.key.c_str());
        return nullptr;
    }
    if (crc32(0, out.get(), size) != h.crc32) {
        printLogf(ELL_ERROR, "%s: %s: CRC mismatch", archive, entry.key.c_str());
        return nullptr;
    }
    in.reset();
    RefPtr<IReadFile> memory = createMemoryReadFile(out.get(), int32_t(size), entry.fullName.c_str(), true);
    if (memory) out.release();
    return memory;
}

RefPtr<IReadFile> CZipReader::openStored(const SZipFileEntry& entry) {
    const SZipFileHeader& h = entry.header;
    if (h.compressedSize != h.uncompressedSize || h.uncompressedSize > uint32_t(INT32_MAX)) {
        printLogf(ELL_ERROR, "%s: %s: entry sizes are damaged", archiveName_.c_str(), entry.key.c_str());
        return nullptr;
    }
    const int32_t size = int32_t(h.uncompressedSize);
    if (size == 0 && h.crc32 != 0) {
        printLogf(ELL_ERROR, "%s: %s: CRC mismatch", archiveName_.c_str(), entry.key.c_str());
        return nullptr;
    }
    if (!(flags_ & kPooledHandles)) {
        // A window on a clone of its own, placed without moving the archive's file, which a
        // deflated open may be reading at the same time.
        RefPtr<IReadFile> own;
        {
            std::lock_guard<std::mutex> lock(poolMutex_);
            own = file_->clone(false);
        }
        if (!own || !own->seek(entry.dataPosition, false)) return nullptr;
        RefPtr<CLimitReadFile> window(new CLimitReadFile(own.get(), size, entry.key.c_str(), nullptr, false));
        if (!window->isValid()) return nullptr;
        window->expectCrc(h.crc32, archiveName_.c_str());
        return RefPtr<IReadFile>(window.get());
    }

    std::lock_guard<std::mutex> lock(poolMutex_);
    const int32_t n = openCount_;
    if (n > 0 && pool_.size() == size_t(n - 1)) {
        RefPtr<IReadFile> fresh = file_->clone(false);
        if (!fresh) {
            printLogf(ELL_ERROR, "%s: %s: cannot open another handle on the archive", archiveName_.c_str(),
                      entry.key.c_str());
            return nullptr;
        }
        pool_.push_back(std::move(fresh));
    }
    RefPtr<IReadFile>& h0 = handle(n);
    if (!h0->seek(entry.dataPosition, false)) return nullptr;
    RefPtr<CZipPooledEntryFile> file(new CZipPooledEntryFile(this, n, h0.get(), size, entry.key.c_str()));
    if (!file->isValid()) return nullptr;
    file->expectCrc(h.crc32, archiveName_.c_str());
    if (users_.size() <= size_t(n)) users_.resize(size_t(n) + 1);
    users_[size_t(n)] = file.get();
    file->registered_ = true;
    ++openCount_;
    return RefPtr<IReadFile>(file.get());
}

void CZipReader::handleClosed(CZipPooledEntryFile* file) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    const int32_t k = file->handleNumber_;
    // The handles in use stay 0 .. open count - 1: the last one in use takes the freed place.
    const int32_t last = openCount_ - 1;
    if (k < 0 || k > last) return;
    if (k != last) {
        std::swap(handle(k), handle(last));
        users_[size_t(k)] = users_[size_t(last)];
        users_[size_t(k)]->handleNumber_ = k;
    }
    users_[size_t(last)] = nullptr;
    --openCount_;
}

int32_t CZipReader::releaseSpareHandles() {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (openCount_ <= 1) return 0;
    const size_t keep = size_t(openCount_ - 1);
    if (pool_.size() <= keep) return 0;
    const int32_t dropped = int32_t(pool_.size() - keep);
    pool_.resize(keep);
    return dropped;
}

int32_t CZipReader::getPooledHandleCount() const {
    std::lock_guard<std::mutex> lock(poolMutex_);
    return int32_t(pool_.size());
}

int32_t CZipReader::getOpenCount() const {
    std::lock_guard<std::mutex> lock(poolMutex_);
    return openCount_;
}

bool CZipReader::isZipFile(IReadFile* file) {
    if (!file) return false;
    const int32_t pos = file->getPos();
    uint8_t sig[4];
    bool zip = file->seek(0, false) && file->read(sig, 4) == 4 && detail::readU32(sig) == kLocalHeaderSignature;
    file->seek(pos, false);
    return zip;
}

} // namespace quarra
