/*
 * Finds stored members of an archive by name and gives their offset and size in the archive file.
 * The constructor opens the archive through the file system, walks the local headers from front to
 * back and copies headers and names into two growing arrays. The entries are then sorted by key
 * and cut to one per key, which the binary search in the lookup relies on. The case and path
 * options shape the keys, so a lookup must shape its name the same way. The file system must
 * outlive the index, whose destructor closes the file through it.
 */
#include "sonra/io/ArchiveIndex.h"
#include "../util/LittleEndian.h"

#include "sonra/io/SonraFileSystem.h"

#include <algorithm>
#include <cstring>

namespace sonra {

namespace {

constexpr uint32_t kDescriptorSignature = 0x08074B50u;
constexpr int kHeaderSize = 30;
constexpr uint16_t kFlagDescriptor = 1u << 3;

// Folds ASCII letters only and ignores the locale, so indexed names and looked-up names fold alike
// on any system.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
// Keys carry a length and no terminator. When one is a prefix of the other, the shorter sorts
// first: "ab" comes before "abc".
int CompareKeys(const char* a, uint32_t an, const char* b, uint32_t bn) {
    int c = std::memcmp(a, b, std::min(an, bn));
    if (c) return c;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

} // namespace

// A null file_ marks failure. An archive that opens but yields no members still keeps its file and
// simply finds nothing.
ArchiveIndex::ArchiveIndex(SonraFileSystem* fileSystem, const char* path, bool ignoreCase, bool ignorePaths)
    : fileSystem_(fileSystem), ignoreCase_(ignoreCase), ignorePaths_(ignorePaths) {
    if (!fileSystem_ || !path) return;
    file_ = fileSystem_->Open(path, kModeReadBinary);
    if (!file_) return;
    path_ = CopyText(file_->GetName());
    if (!path_) {
        fileSystem_->Close(file_);
        file_ = nullptr;
        return;
    }
    ReadMembers(file_);
}

ArchiveIndex::~ArchiveIndex() {
    if (file_) fileSystem_->Close(file_);
    SonraFree(path_);
    SonraFree(entries_);
    SonraFree(names_);
}

// Both arrays grow by allocate, copy and free, and the old block is released only once the new one
// exists. A failed allocation therefore leaves the members added so far intact.
bool ArchiveIndex::Append(const Entry& entry, const char* name) {
    if (count_ == capacity_) {
        int32_t capacity = capacity_ ? capacity_ * 2 : 64;
        Entry* grown = static_cast<Entry*>(SonraAlloc(sizeof(Entry) * size_t(capacity)));
        if (!grown) return false;
        if (count_) std::memcpy(grown, entries_, sizeof(Entry) * size_t(count_));
        SonraFree(entries_);
        entries_ = grown;
        capacity_ = capacity;
    }
    if (namesUsed_ + entry.nameLength > namesCapacity_) {
        // The slack keeps short names from forcing a new block each time: a first name of 10 bytes
        // gives a capacity of 4106, and the next growth at least doubles that.
        uint32_t capacity = std::max<uint32_t>(namesCapacity_ * 2, namesUsed_ + entry.nameLength + 4096);
        char* grown = static_cast<char*>(SonraAlloc(capacity));
        if (!grown) return false;
        if (namesUsed_) std::memcpy(grown, names_, namesUsed_);
        SonraFree(names_);
        names_ = grown;
        namesCapacity_ = capacity;
    }
    Entry& added = entries_[count_++];
    added = entry;
    // An offset rather than a pointer, because names_ moves when it grows.
    added.name = namesUsed_;
    std::memcpy(names_ + namesUsed_, name, entry.nameLength);
    namesUsed_ += entry.nameLength;
    return true;
}

// Sorting, removing duplicates and searching all take their key from here, so they agree on what a
// name is. The result points into names_, has no terminator and is valid until the next Append.
const char* ArchiveIndex::KeyOf(const Entry& entry, uint32_t* length) const {
    const char* name = names_ + entry.name;
    if (ignorePaths_) {
        *length = uint32_t(entry.nameLength - entry.baseStart);
        return name + entry.baseStart;
    }
    *length = entry.nameLength;
    return name;
}

void ArchiveIndex::ReadMembers(SonraFile* file) {
    const char* archive = GetPath();
    // Every length read below is held against the bytes the archive has.
    if (file->Seek(0, kSeekEnd) != 0) return;
    long fileSize = file->Tell();
    // Offsets and sizes are kept as int32_t, so a larger archive is not indexed at all.
    if (fileSize < 0 || fileSize > INT32_MAX || file->Seek(0, kSeekSet) != 0) return;
    long position = 0;
    char name[kMaxNameLength];
    for (int32_t sequence = 0;; ++sequence) {
        uint8_t header[kHeaderSize] = {};
        // The walk ends quietly at a short read or at a signature other than the two accepted
        // ones. Members indexed before that point stay usable.
        if (file->Read(header, 1, kHeaderSize) != kHeaderSize) break;
        uint32_t signature = LoadU32(header);
        if (signature != kSignature && signature != kAltSignature) break;
        // The signed cast turns lengths above 32767 negative, and the check below refuses them:
        // 0x8001 becomes -32767.
        int nameLength = int16_t(LoadU16(header + 26));
        int extraLength = int16_t(LoadU16(header + 28));
        position += kHeaderSize;
        if (nameLength < 0 || nameLength >= kMaxNameLength || extraLength < 0 ||
            position + nameLength + extraLength > fileSize) {
            Log("%s: member %d has a name of %d and an extra field of %d bytes; the index ends there",
                archive, sequence, nameLength, extraLength);
            break;
        }
        // An empty name passes, since a read of 0 elements returns 0.
        if (file->Read(name, 1, nameLength) != nameLength) break;
        position += nameLength + extraLength;
        if (extraLength && file->Seek(position, kSeekSet) != 0) break;
        if (ignoreCase_)
            for (int i = 0; i < nameLength; ++i) name[i] = Lower(name[i]);

        // The data follows the extra field; a descriptor (with or without its signature)
        // follows the data and holds the member's checksum and sizes.
        const long dataOffset = position;
        const uint32_t stored = LoadU32(header + 18);
        // The check on the name and extra lengths keeps dataOffset within the file, so the
        // difference is not negative and the unsigned comparison holds.
        if (stored > uint64_t(fileSize - dataOffset)) {
            Log("%s: member %.*s claims %u bytes past the archive's end; the index ends there", archive, nameLength,
                name, stored);
            break;
        }
        position = dataOffset + long(stored);
        if (LoadU16(header + 6) & kFlagDescriptor) {
            if (stored == 0 && LoadU32(header + 22) == 0) {
                // Streamed without sizes: where its data ends is not in the local header.
                Log("%s: member %.*s gives its size only after its data; the index ends there", archive, nameLength,
                    name);
                break;
            }
            uint8_t descriptor[16];
            if (file->Seek(position, kSeekSet) != 0 || file->Read(descriptor, 1, 12) != 12) break;
            const uint8_t* values = descriptor;
            // Without the signature the 12 bytes already read are the values themselves. With it
            // they start 4 bytes later, so 4 more are needed, and position moves on by 16 instead
            // of 12.
            if (LoadU32(descriptor) == kDescriptorSignature) {
                if (file->Read(descriptor + 12, 1, 4) != 4) break;
                values = descriptor + 4;
            }
            // Overwrites the checksum and both sizes in the header copy. The variable stored keeps
            // the local header's value, which is what the data was skipped by and what the size
            // check below compares against.
            std::memcpy(header + 14, values, 12);
            position += values - descriptor + 12;
        }
        if (file->Seek(position, kSeekSet) != 0) break;

        Entry entry{};
        entry.nameLength = uint16_t(nameLength);
        // Finds where the last path component starts: "a/b.txt" gives 2. A name that ends in a
        // slash gives its full length, so its key is empty when paths are ignored.
        int base = nameLength;
        while (base > 0 && name[base - 1] != '/') --base;
        entry.baseStart = uint16_t(base);
        entry.dataOffset = int32_t(dataOffset);
        entry.sequence = sequence;
        std::memcpy(entry.header, header, kHeaderSize);
        if (LoadU16(header + 8) == 0 && LoadU32(header + 22) != stored) {
            // A stored member whose two sizes disagree would read past its own bytes: it is
            // kept out of reach as a compressed one is.
            Log("%s: stored member %.*s has %u data bytes but claims %u", archive, nameLength, name, stored,
                LoadU32(header + 22));
            entry.unreadable = 1;
        }
        if (!Append(entry, name)) {
            Log("%s: out of memory after %d members", archive, sequence);
            break;
        }
    }

    // Sorted by key, the later of two members with one key last; then the earlier ones go.
    std::sort(entries_, entries_ + count_, [this](const Entry& a, const Entry& b) {
        uint32_t an, bn;
        const char* ak = KeyOf(a, &an);
        const char* bk = KeyOf(b, &bn);
        int c = CompareKeys(ak, an, bk, bn);
        // std::sort does not keep the order of equal elements, so the sequence number has to
        // decide between equal keys.
        return c ? c < 0 : a.sequence < b.sequence;
    });
    // Keeps the last entry of each run of equal keys. Keys a(0), a(3), b(1) become a(3), b(1).
    // Since kept never passes i, no entry is overwritten before it is read.
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i) {
        if (i + 1 < count_) {
            uint32_t an, bn;
            const char* ak = KeyOf(entries_[i], &an);
            const char* bk = KeyOf(entries_[i + 1], &bn);
            if (CompareKeys(ak, an, bk, bn) == 0) continue;
        }
        entries_[kept++] = entries_[i];
    }
    count_ = kept;
}

// Returns true only for a member that can be read straight from the archive. Either output may be
// null, and both stay untouched on failure.
bool ArchiveIndex::Find(const char* name, int32_t* offset, int32_t* size) const {
    if (!name || !count_) return false;
    const char* key = name;
    if (ignorePaths_) {
        for (const char* p = name; *p; ++p)
            if ((*p == '/' || *p == '\\') && p != name) key = p + 1;
    }
    size_t length = std::strlen(key);
    // ReadMembers accepts no name this long, so nothing can match, and the check also keeps the
    // copy inside lowered.
    if (length >= size_t(kMaxNameLength)) return false;
    char lowered[kMaxNameLength];
    if (ignoreCase_) {
        for (size_t i = 0; i < length; ++i) lowered[i] = Lower(key[i]);
        key = lowered;
    }
    // The match, if there is one, lies in the half-open range from low to high, which is empty
    // when the two meet.
    int32_t low = 0, high = count_;
    while (low < high) {
        int32_t mid = low + (high - low) / 2;
        uint32_t n;
        const char* k = KeyOf(entries_[mid], &n);
        int c = CompareKeys(k, n, key, uint32_t(length));
        if (c == 0) {
            const Entry& e = entries_[mid];
            // A compressed or unreadable member counts as not found. It also hides an earlier
            // stored member with the same key, because that one was dropped when the index was
            // built.
            if (LoadU16(e.header + 8) != 0 || e.unreadable) return false;
            if (offset) *offset = e.dataOffset;
            // The cast cannot overflow: a member that gets here has equal sizes, and the stored
            // size was checked against a file of at most INT32_MAX bytes.
            if (size) *size = int32_t(LoadU32(e.header + 22));
            return true;
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return false;
}

} // namespace sonra
