/*
 * Reads an archive whose 12-byte header points at a directory of fixed 64-byte records, and opens
 * its files as length-limited views of the archive's own stream. The constructor scans the
 * directory once into entries_ and sorts it by key, and lookups rely on that order for a binary
 * search. Stored and requested names both become keys under the same two flags, ignoreCase_ and
 * ignorePaths_, so a change to one side has to be made on the other.
 */
#include "quarra/io/CPakReader.h"

#include "ArchiveNames.h"
#include "quarra/core/Log.h"

#include <algorithm>

namespace quarra {

namespace {

constexpr int32_t kHeaderSize = 12;
constexpr int32_t kRecordSize = 64;
constexpr size_t kNameSize = 56;

// A value with its top bit set comes out negative, 0xFFFFFFFF as -1, and the range checks in
// scan() turn it away.
int32_t readI32(const uint8_t* p) {
    return int32_t(detail::readU32(p));
}

} // namespace

CPakReader::CPakReader(IReadFile* file, bool ignoreCase, bool ignorePaths)
    : file_(file), ignoreCase_(ignoreCase), ignorePaths_(ignorePaths) {
    if (!file_) return;
    archiveName_ = file_->getFileName();
    // Entries read before a failure stay in the list and are sorted like a complete directory.
    scan();
    // Equal keys keep directory order, and lookups find the first of them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const SPakFileEntry& a, const SPakFileEntry& b) { return a.key < b.key; });
}

bool CPakReader::scan() {
    const char* archive = archiveName_.c_str();
    uint8_t header[kHeaderSize];
    if (!file_->seek(0, false) || file_->read(header, kHeaderSize) != kHeaderSize) return false;
    if (header[0] != 'P' || header[1] != 'A') return false;
    const int32_t directoryOffset = readI32(header + 4);
    const int32_t directoryLength = readI32(header + 8);
    const int64_t archiveSize = file_->getSize();
    // The sum is taken in 64 bits because 2000000000 + 2000000000 does not fit int32_t. As the
    // directory has to fit the archive, the reserve below is bounded by the archive size too.
    if (directoryOffset < 0 || directoryLength < 0 || int64_t(directoryOffset) + directoryLength > archiveSize) {
        printLogf(ELL_ERROR, "%s: directory (offset %d, length %d) lies outside the archive of %lld bytes", archive,
                  directoryOffset, directoryLength, (long long)archiveSize);
        return false;
    }
    if (!file_->seek(directoryOffset, false)) return false;
    if (directoryLength < kRecordSize) return true;

    // A partial record at the end is ignored: a length of 200 gives 3 records and leaves 8 bytes
    // unread.
    const int32_t count = directoryLength / kRecordSize;
    entries_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t record[kRecordSize];
        if (file_->read(record, kRecordSize) != kRecordSize) {
            printLogf(ELL_ERROR, "%s: directory cut at entry %d", archive, i);
            return false;
        }
        const char* name = reinterpret_cast<const char*>(record);
        // A name that fills all 56 bytes has no terminator, so its length is counted here and
        // passed along.
        size_t nameLength = 0;
        while (nameLength < kNameSize && name[nameLength] != '\0') ++nameLength;
        const int32_t offset = readI32(record + kNameSize);
        const int32_t length = readI32(record + kNameSize + 4);
        if (offset < 0 || length < 0 || int64_t(offset) + length > archiveSize) {
            printLogf(ELL_ERROR, "%s: %.*s: entry (offset %d, length %d) lies outside the archive", archive,
                      int(nameLength), name, offset, length);
            continue;
        }
        detail::SArchiveNames names = detail::deriveNames(name, nameLength, ignoreCase_, ignorePaths_);
        SPakFileEntry entry;
        entry.fullName = std::move(names.fullName);
        entry.key = std::move(names.key);
        entry.path = std::move(names.path);
        entry.dataOffset = offset;
        entry.dataLength = length;
        entries_.push_back(std::move(entry));
    }
    return true;
}

int32_t CPakReader::findFile(const char* name) const {
    EngineString key = detail::lookupName(name, ignoreCase_, ignorePaths_);
    // With keys a, b, b, c a search for b stops at index 1; one for bb stops at c, fails the
    // comparison below and gives -1.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const SPakFileEntry& e, const EngineString& k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return -1;
    return int32_t(it - entries_.begin());
}

const SPakFileEntry* CPakReader::getFileInfo(int32_t index) const {
    return index >= 0 && index < getFileCount() ? &entries_[size_t(index)] : nullptr;
}

RefPtr<IReadFile> CPakReader::createAndOpenFile(const char* name) {
    const SPakFileEntry* entry = getFileInfo(findFile(name));
    // A name that is not found arrives here as index -1 and so as a null entry. The seek comes
    // first because the call below gets a length but no offset.
    if (!entry || !file_->seek(entry->dataOffset, false)) return nullptr;
    return createLimitReadFile(entry->key.c_str(), file_.get(), entry->dataLength);
}

} // namespace quarra
