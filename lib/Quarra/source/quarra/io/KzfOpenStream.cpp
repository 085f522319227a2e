// STAND-IN: the engine file system's open routine, until the file system itself exists.
#include "quarra/io/KzfOpenStream.h"

#include "quarra/core/EngineString.h"
#include "quarra/core/Log.h"

#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"
#include "kzf/memory/Memory.h"

#include <map>
#include <mutex>

namespace quarra {

namespace {

// Maps a requested name to the name that is really opened. The functions here hold the mutex
// whenever they touch the map.
struct NameTable {
    std::mutex mutex;
    std::map<EngineString, EngineString> names;
};

// The table is built on the first call, so it is ready even when that call comes from another
// static's constructor.
NameTable& table() {
    static NameTable t;
    return t;
}

// Upper limit in bytes for one read: a stream of 600 KiB is read as 256, 256 and 88 KiB.
constexpr uint32_t kVerifyPiece = 256 * 1024;

// The CRC-32 of the whole stream, read with positioned reads so that the position stays.
bool streamCrc(kzf::FileStream& stream, uint32_t* out) {
    uint32_t size = stream.GetSize();
    uint32_t crc = 0;
    if (size > 0) {
        uint8_t* piece = static_cast<uint8_t*>(MemAllocTagged(kVerifyPiece, "quarra/io/KzfOpenStream"));
        if (!piece) return false;
        uint32_t done = 0;
        while (done < size) {
            uint32_t want = size - done < kVerifyPiece ? size - done : kVerifyPiece;
            // A short read fails the whole check, since a CRC over part of the data would mean
            // nothing.
            if (stream.ReadAt(piece, want, done) != int32_t(want)) {
                MemFree(piece);
                return false;
            }
            crc = kzf::Crc32(crc, piece, want);
            done += want;
        }
        MemFree(piece);
    }
    *out = crc;
    return true;
}

} // namespace

bool openStream(kzf::FileStream& stream, const char* name, uint32_t mode, bool* outRedirected, bool verify) {
    if (outRedirected) *outRedirected = false;
    if (!name) name = "";
    // Kept because name may be replaced below: checksums and the log go by the requested name.
    const char* requested = name;
    // name will point into this local, not into a table entry that another thread may erase once
    // the lock is released.
    EngineString stored;
    {
        NameTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!t.names.empty()) {
            const char* key = name;
            // One leading "./" or ".\" is dropped for the lookup, so "./a/b" finds the entry
            // "a/b". Without a match the name is opened as it was given.
            if (key[0] == '.' && (key[1] == '/' || key[1] == '\\')) key += 2;
            auto it = t.names.find(EngineString(key));
            if (it != t.names.end()) stored = it->second;
        }
    }
    if (!stored.empty()) {
        name = stored.c_str();
        // Set before the open, so it can be true even when the function returns false.
        if (outRedirected) *outRedirected = true;
    }
    if (!stream.Open(name, mode)) return false;

    kzf::ChecksumRegistry::Entry entry;
    // A file without a registered checksum is accepted unchecked.
    if (verify && kzf::ChecksumRegistry::Get().GetChecksum(requested, &entry)) {
        uint32_t crc = 0;
        if (!streamCrc(stream, &crc) || crc != entry.checksum) {
            printLogWithHint("Corrupted file", requested, ELL_ERROR);
            stream.Close();
            return false;
        }
    }
    return true;
}

void setStoredName(const char* logicalName, const char* storedName) {
    if (!logicalName || !storedName) return;
    NameTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.names[EngineString(logicalName)] = EngineString(storedName);
}

void clearStoredNames() {
    NameTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.names.clear();
}

} // namespace quarra
