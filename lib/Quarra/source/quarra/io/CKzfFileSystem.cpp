/*
 * Resolves file names for the engine across mounted archives and the framework's own file system,
 * and loads the lists that map logical names to stored files. A lookup tries zips, then paks, then
 * folders, each in the order they were added, and falls back to the plain file. Plain files come
 * back into this code through openStream, which applies the name table and the checksum registry
 * that loadChecksumList fills. ArchiveLock guards the three archive lists and the name table has
 * its own lock; where both are held, ArchiveLock is taken first.
 */
#include "quarra/io/CKzfFileSystem.h"

#include "quarra/core/Log.h"
#include "quarra/io/CAttributes.h"
#include "quarra/io/CFileList.h"
#include "quarra/io/CPakReader.h"
#include "quarra/io/CXMLReaderImpl.h"
#include "quarra/io/CXMLWriter.h"
#include "quarra/io/CZipReader.h"
#include "quarra/io/ChecksumListFormat.h"

#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unistd.h>

namespace quarra {

namespace {

// The working directory: at most 1023 characters, empty at start. Set during start-up; not
// locked.
constexpr size_t kWorkingDirectorySize = 1024;
char g_workingDirectory[kWorkingDirectorySize] = {};

// Logical name to stored name, filled by checksum lists; it only grows. It has a lock of its
// own because engine files are opened on any thread, also without going through a file
// system's archive lock.
struct NameTable {
    kzf::ReadWriteLock lock;
    std::map<EngineString, EngineString> names;
};

NameTable& nameTable() {
    static NameTable table;
    return table;
}

// The stored name of a requested name, when the table has one.
bool lookUpStoredName(const char* name, EngineString* stored) {
    NameTable& table = nameTable();
    kzf::ReadLockGuard guard(table.lock);
    if (table.names.empty()) return false;
    // The table is keyed without "./" and without the working directory. With "data" as working
    // directory, "./data/tex/a.png" loses "./", then "data", then one more character, and is
    // looked up as "tex/a.png".
    const char* key = name;
    if (key[0] == '.' && (key[1] == '/' || key[1] == '\\')) key += 2;
    if (const size_t n = std::strlen(g_workingDirectory); n && std::strncmp(key, g_workingDirectory, n) == 0) {
        key += n;
        // A name equal to the working directory is already at its terminator here, and stepping on
        // would read past the string.
        if (*key) ++key;
    }
    auto it = table.names.find(EngineString(key));
    if (it == table.names.end()) return false;
    *stored = it->second;
    return true;
}

constexpr uint32_t kVerifyPiece = 256 * 1024;

// The CRC-32 of the whole stream, read with positioned reads so that the position stays.
bool streamCrc(kzf::FileStream& stream, uint32_t* out) {
    const uint32_t size = stream.GetSize();
    // An empty stream succeeds with a CRC of 0 and needs no buffer.
    uint32_t crc = 0;
    if (size > 0) {
        uint8_t* piece = static_cast<uint8_t*>(MemAllocTagged(kVerifyPiece, "quarra/io/CKzfFileSystem"));
        if (!piece) return false;
        for (uint32_t done = 0; done < size;) {
            // The last piece is cut to what remains: 600 KiB is read as 256, 256 and 88 KiB. The
            // CRC so far goes into the next call, so the result equals one pass over the whole
            // stream.
            const uint32_t want = size - done < kVerifyPiece ? size - done : kVerifyPiece;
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

bool isListSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal CRC-32: unsigned, or the negative form of its signed 32-bit reading.
bool parseChecksum(const EngineString& token, uint32_t* out) {
    const char* p = token.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    // Demands a digit after the optional sign, so an empty token and a lone "-" are refused.
    if (*p < '0' || *p > '9') return false;
    uint64_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        // Tested after every digit, which keeps value far from overflowing 64 bits however long
        // the token is.
        if (value > 0xFFFFFFFFull) return false;
    }
    if (negative) {
        // The negative form goes down to -2147483648. "-1" becomes 0x100000000 - 1 = 0xFFFFFFFF,
        // and the mask brings "-0" from 0x100000000 back to 0.
        if (value > 0x80000000ull) return false;
        value = (0x100000000ull - value) & 0xFFFFFFFFull;
    }
    *out = uint32_t(value);
    return true;
}

// Fields stand in the order of the tokens in the list text. Since white space separates tokens,
// neither name can contain any.
struct SListEntry {
    EngineString stored;
    EngineString logical;
    uint32_t checksum;
};

// The triples of a restored list (marker cut); false, with a log line, for a list that does
// not split into whole triples with decimal checksums.
bool parseList(const char* text, size_t size, const char* listName, std::vector<SListEntry>* out) {
    EngineString tokens[3];
    int count = 0;
    for (size_t i = 0; i < size;) {
        while (i < size && isListSpace(text[i])) ++i;
        if (i == size) break;
        const size_t start = i;
        while (i < size && !isListSpace(text[i])) ++i;
        tokens[count++].assign(text + start, i - start);
        // A triple is complete only at the third token; line breaks count as ordinary white space,
        // so a triple may span lines.
        if (count < 3) continue;
        count = 0;
        SListEntry entry{tokens[0], tokens[1], 0};
        // Entries appended before a bad one stay in the output vector, so the caller has to
        // discard it on failure.
        if (!parseChecksum(tokens[2], &entry.checksum)) {
            printLogWithHint("checksum list: bad checksum", listName, ELL_ERROR);
            return false;
        }
        out->push_back(std::move(entry));
    }
    // One or two tokens are left over, so the last triple is cut short. A list with no tokens at
    // all passes and yields no entries.
    if (count != 0) {
        printLogWithHint("checksum list: incomplete entry", listName, ELL_ERROR);
        return false;
    }
    return true;
}

// The full path of a path the framework resolves for data files, made absolute against the
// process's working directory when the data folder left it relative.
EngineString fullPath(const kzf::FileSystem& root, const char* path) {
    char resolved[kzf::kMaxPath];
    root.ResolvePath(path, kzf::kFileRead | kzf::kFileLocationAlternate, resolved, sizeof resolved);
    if (!resolved[0]) return EngineString();
    if (resolved[0] == '/') return EngineString(resolved);
    char cwd[kzf::kMaxPath];
    char joined[kzf::kMaxPath];
    char normal[kzf::kMaxPath];
    // With "/app" as the process's directory, "data/a.png" becomes "/app/data/a.png". If any of
    // the three steps fails, the relative path is returned instead of an empty one.
    if (!getcwd(cwd, sizeof cwd) || kzf::JoinPath(joined, sizeof joined, 2, cwd, resolved) < 0 ||
        kzf::NormalizePath(normal, sizeof normal, joined) == 0)
        return EngineString(resolved);
    return EngineString(normal);
}

} // namespace

// --- file system ---------------------------------------------------------------------------

CKzfFileSystem::CKzfFileSystem(kzf::FileSystem* dataRoot) : DataRoot(dataRoot) {
    // The buffer belongs to the process, not to the object, so constructing another file system
    // also clears the directory an existing one uses.
    g_workingDirectory[0] = '\0';
}

CKzfFileSystem::~CKzfFileSystem() = default;

const kzf::FileSystem& CKzfFileSystem::root() const {
    if (DataRoot) return *DataRoot;
    if (const kzf::FileSystem* platformRoot = kzf::GetFileSystemRoot()) return *platformRoot;
    static const kzf::FileSystem none(false);
    return none;
}

RefPtr<IReadFile> CKzfFileSystem::createAndOpenFile(const char* name) {
    // Held through the whole search, so no archive can be added or removed in between. The first
    // reader that delivers the file wins, which lets an archive hide a plain file of the same
    // name; existFile and getAbsolutePath search in the same order and should change together with
    // this.
    kzf::WriteLockGuard guard(ArchiveLock);
    for (const RefPtr<CZipReader>& zip : ZipArchives)
        if (RefPtr<IReadFile> file = zip->createAndOpenFile(name)) return file;
    for (const RefPtr<CPakReader>& pak : PakArchives)
        if (RefPtr<IReadFile> file = pak->createAndOpenFile(name)) return file;
    for (const RefPtr<CZipReader>& folder : FolderArchives)
        if (RefPtr<IReadFile> file = folder->createAndOpenFile(name)) return file;
    return createReadFile(name);
}

RefPtr<IReadFile> CKzfFileSystem::createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                                       bool deleteWhenDone) {
    if (!memory) return nullptr;
    // The qualification selects the free function. Unqualified, the name would find this member
    // and call itself without end.
    return quarra::createMemoryReadFile(memory, size, name, deleteWhenDone);
}

RefPtr<IWriteFile> CKzfFileSystem::createAndWriteFile(const char* name, bool append, bool checksummed) {
    return createWriteFile(name, append, checksummed);
}

bool CKzfFileSystem::addZipFileArchive(const char* name, bool ignoreCase, bool ignorePaths, int32_t handleCount) {
    // The lock is taken again inside createAndOpenFile, so it has to allow nested write locking by
    // one thread. Opening through that method also means an archive can itself lie inside one
    // added earlier.
    kzf::WriteLockGuard guard(ArchiveLock);
    RefPtr<IReadFile> file = createAndOpenFile(name);
    if (!file) {
        printLogWithHint("Could not open archive", name ? name : "", ELL_ERROR);
        return false;
    }
    RefPtr<CZipReader> zip(new CZipReader(file.get(), ignoreCase, ignorePaths, handleCount));
    // An archive whose entries are all refused serves nothing (the reader said why).
    if (zip->isUnreadable()) return false;
    ZipArchives.push_back(zip);
    return true;
}

bool CKzfFileSystem::addFolderFileArchive(const char* path, bool ignoreCase, bool ignorePaths) {
    kzf::WriteLockGuard guard(ArchiveLock);
    // The folder is not checked here: one that does not exist is still added and simply finds no
    // files.
    FolderArchives.push_back(RefPtr<CZipReader>(new CFolderReader(this, path, ignoreCase, ignorePaths)));
    return true;
}

bool CKzfFileSystem::addPakFileArchive(const char* name, bool ignoreCase, bool ignorePaths) {
    kzf::WriteLockGuard guard(ArchiveLock);
    RefPtr<IReadFile> file = createAndOpenFile(name);
    if (!file) {
        printLogWithHint("Could not open archive", name ? name : "", ELL_ERROR);
        return false;
    }
    PakArchives.push_back(RefPtr<CPakReader>(new CPakReader(file.get(), ignoreCase, ignorePaths)));
    return true;
}

bool CKzfFileSystem::removeFileArchive(const char* name) {
    // Removes at most one archive per call, the first match among zips, then paks, then folders.
    // Names must match exactly, including case, so an archive added twice has to be removed twice.
    if (!name) return false;
    kzf::WriteLockGuard guard(ArchiveLock);
    for (auto it = ZipArchives.begin(); it != ZipArchives.end(); ++it)
        if (std::strcmp((*it)->getArchiveName(), name) == 0) {
            ZipArchives.erase(it);
            return true;
        }
    for (auto it = PakArchives.begin(); it != PakArchives.end(); ++it)
        if (std::strcmp((*it)->getArchiveName(), name) == 0) {
            PakArchives.erase(it);
            return true;
        }
    // A folder is named by its path as added, with or without the "/" the reader appends.
    const size_t length = std::strlen(name);
    for (auto it = FolderArchives.begin(); it != FolderArchives.end(); ++it) {
        const char* folder = (*it)->getArchiveName();
        // The comparison of the first length characters comes before folder[length] is read,
        // because it proves the folder name is at least that long. "data" matches "data/" as
        // folder[4] is '/' and folder[5] ends the string; "dat" fails as folder[3] is 'a'.
        if (std::strcmp(folder, name) == 0 ||
            (std::strncmp(folder, name, length) == 0 && folder[length] == '/' && folder[length + 1] == '\0')) {
            FolderArchives.erase(it);
            return true;
        }
    }
    return false;
}

void CKzfFileSystem::removeAllFileArchives() {
    kzf::WriteLockGuard guard(ArchiveLock);
    ZipArchives.clear();
    PakArchives.clear();
    FolderArchives.clear();
}

int32_t CKzfFileSystem::releaseSpareHandles() {
    kzf::WriteLockGuard guard(ArchiveLock);
    int32_t dropped = 0;
    for (const RefPtr<CZipReader>& zip : ZipArchives) dropped += zip->releaseSpareHandles();
    return dropped;
}

int32_t CKzfFileSystem::releaseSpareHandles(const char* archiveName) {
    if (!archiveName) return 0;
    kzf::WriteLockGuard guard(ArchiveLock);
    // Stops at the first zip of that name; a second one added under the same name keeps its spare
    // handles.
    for (const RefPtr<CZipReader>& zip : ZipArchives)
        if (std::strcmp(zip->getArchiveName(), archiveName) == 0) return zip->releaseSpareHandles();
    return 0;
}

int32_t CKzfFileSystem::getZipArchiveCount() const {
    kzf::ReadLockGuard guard(ArchiveLock);
    return int32_t(ZipArchives.size());
}

int32_t CKzfFileSystem::getPakArchiveCount() const {
    kzf::ReadLockGuard guard(ArchiveLock);
    return int32_t(PakArchives.size());
}

int32_t CKzfFileSystem::getFolderArchiveCount() const {
    kzf::ReadLockGuard guard(ArchiveLock);
    return int32_t(FolderArchives.size());
}

// --- paths ---------------------------------------------------------------------------------

const char* CKzfFileSystem::getWorkingDirectory() {
    // Hands out the shared buffer itself, so the text behind the pointer changes with the next
    // successful changeWorkingDirectory.
    return g_workingDirectory;
}

bool CKzfFileSystem::changeWorkingDirectory(const char* path) {
    if (!path) return false;
    const size_t length = std::strlen(path);
    // 1023 characters are the most that fit beside the terminator. A refused path leaves the
    // previous directory in place, and an accepted one is stored as given, without a check that it
    // exists.
    if (length >= kWorkingDirectorySize) {
        printLogf(ELL_ERROR, "changeWorkingDirectory: path of %zu bytes is too long", length);
        return false;
    }
    std::memcpy(g_workingDirectory, path, length + 1);
    return true;
}

EngineString CKzfFileSystem::getAbsolutePath(const char* name) const {
    // Archives are asked with forward slashes and a normalized path. A hit in a zip or pak returns
    // the entry's key, which is a name inside the archive and not a path on disk.
    EngineString slashed(name ? name : "");
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    char normal[kzf::kMaxPath];
    if (kzf::NormalizePath(normal, sizeof normal, slashed.c_str()) == 0) return EngineString();

    kzf::ReadLockGuard guard(ArchiveLock);
    for (const RefPtr<CZipReader>& zip : ZipArchives)
        if (const int32_t index = zip->findFile(normal); index >= 0) return zip->getFileInfo(index)->key;
    for (const RefPtr<CPakReader>& pak : PakArchives)
        if (const int32_t index = pak->findFile(normal); index >= 0) return pak->getFileInfo(index)->key;
    // Folder readers report a hit without a usable index, so the path is built from the folder
    // name, which already ends in a separator.
    for (const RefPtr<CZipReader>& folder : FolderArchives)
        if (folder->findFile(normal) >= 0)
            return fullPath(root(), (EngineString(folder->getArchiveName()) + normal).c_str());
    // Reached when no archive has the file; the path is returned whether or not the file exists.
    return fullPath(root(), normal);
}

EngineString CKzfFileSystem::getFileDir(const EngineString& path) const {
    // Accepts both separators and drops the last one: "a/b.txt" gives "a", while a bare "b.txt"
    // gives ".".
    const size_t separator = path.find_last_of("/\\");
    if (separator == EngineString::npos) return EngineString(".");
    return path.substr(0, separator);
}

EngineString CKzfFileSystem::getFileBasename(const EngineString& path, bool keepExtension) const {
    const size_t separator = path.find_last_of("/\\");
    EngineString base = separator == EngineString::npos ? path : path.substr(separator + 1);
    if (!keepExtension) {
        // Searched after the folders are cut off, so a dot in a folder name does not count:
        // "v1.2/readme" stays "readme". Only the last extension goes, so "a.tar.gz" becomes
        // "a.tar".
        const size_t dot = base.rfind('.');
        if (dot != EngineString::npos) base.erase(dot);
    }
    return base;
}

RefPtr<CFileList> CKzfFileSystem::createFileList() {
    // The list copies the directory, so a later change does not affect it. An empty working
    // directory lists ".".
    return RefPtr<CFileList>(new CFileList(g_workingDirectory));
}

bool CKzfFileSystem::existFile(const char* name) const {
    if (!name || !*name) return false;
    {
        // The inner block releases the lock before the file system is asked, so a slow disk check
        // does not hold up threads that want to change the archives.
        kzf::ReadLockGuard guard(ArchiveLock);
        for (const RefPtr<CZipReader>& zip : ZipArchives)
            if (zip->findFile(name) >= 0) return true;
        for (const RefPtr<CPakReader>& pak : PakArchives)
            if (pak->findFile(name) >= 0) return true;
        for (const RefPtr<CZipReader>& folder : FolderArchives)
            if (folder->findFile(name) >= 0) return true;
    }
    return root().FileExists(name);
}

bool CKzfFileSystem::existFile(const EngineString& name) const {
    return existFile(name.c_str());
}

// --- XML -----------------------------------------------------------------------------------

RefPtr<IXMLReader> CKzfFileSystem::createXMLReader(const char* name) {
    RefPtr<IReadFile> file = createAndOpenFile(name);
    // A failed open arrives as null and comes out as null from the overload below. The same holds
    // for the UTF-8 reader and the writer.
    return createXMLReader(file.get());
}

RefPtr<IXMLReader> CKzfFileSystem::createXMLReader(IReadFile* file) {
    if (!file) return nullptr;
    return RefPtr<IXMLReader>(new CXMLReaderImpl<wchar_t>(file));
}

RefPtr<IXMLReaderUTF8> CKzfFileSystem::createXMLReaderUTF8(const char* name) {
    RefPtr<IReadFile> file = createAndOpenFile(name);
    return createXMLReaderUTF8(file.get());
}

RefPtr<IXMLReaderUTF8> CKzfFileSystem::createXMLReaderUTF8(IReadFile* file) {
    if (!file) return nullptr;
    return RefPtr<IXMLReaderUTF8>(new CXMLReaderImpl<char>(file));
}

RefPtr<IXMLWriter> CKzfFileSystem::createXMLWriter(const char* name) {
    RefPtr<IWriteFile> file = createAndWriteFile(name, false, false);
    return createXMLWriter(file.get());
}

RefPtr<IXMLWriter> CKzfFileSystem::createXMLWriter(IWriteFile* file) {
    if (!file) return nullptr;
    return RefPtr<IXMLWriter>(new CXMLWriter(file));
}

RefPtr<CAttributes> CKzfFileSystem::createEmptyAttributes(IVideoDriver* driver) {
    return RefPtr<CAttributes>(new CAttributes(driver));
}

// --- checksum lists ------------------------------------------------------------------------

void CKzfFileSystem::descrambleList(uint8_t* data, size_t size, int32_t key) {
    // Key 0 leaves the data as it is, and must be caught here because the key is a divisor below.
    if (!data || key == 0) return;
    // 64-bit arithmetic: the first steps work with the key itself, which may be any int32.
    int64_t value = key;
    int8_t history[3] = {0, 0, 0};
    for (size_t i = 0; i < size; ++i) {
        // With key 5 and a first byte of 70, e is 65 and 'A' is stored. Then f = (32 * 1) % 5 = 2
        // and t = 65 / 3 = 21, so value becomes 5 - 2 + 21 = 24, which is subtracted from the
        // second byte.
        int64_t e = int64_t(int8_t(data[i])) - value;
        if (e < 0) e += 256;
        data[i] = uint8_t(e);
        // Keeps the last three restored bytes as signed values, with unfilled slots counting as 0.
        // Each step depends on the bytes restored before it, so the data must be processed from
        // its start, in order and in one call.
        history[i % 3] = int8_t(uint8_t(e));
        const int64_t f = ((e / 2) * (e % 2)) % key;
        const int64_t t = (int64_t(history[0]) + history[1] + history[2]) / 3;
        // The weight of f runs through -1, 0 and 1 with the position. The remainder may be
        // negative in C++, hence the wrap into 0 to 255 below.
        value = (value + f * (int64_t(i % 3) - 1) + t) % 256;
        if (value < 0) value += 256;
    }
}

bool CKzfFileSystem::loadChecksumList(const char* name, int32_t key) {
    if (!name || !*name) return false;
    kzf::WriteLockGuard guard(ArchiveLock);

    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    const EngineString base(name);
    // Both companion lists are loaded before anything can fail, so what they load stays even when
    // this call returns false. Coming first also lets the entries of the main list replace their
    // checksums.
    registry.LoadChecksumList((base + ".crc").c_str(), false);
    registry.LoadChecksumList((base + ".dyn.crc").c_str(), true);

    RefPtr<IReadFile> file = createAndOpenFile(name);
    if (!file) {
        printLogWithHint("checksum list: cannot open", name, ELL_ERROR);
        return false;
    }
    if (key == 0) {
        printLogWithHint("checksum list: the key is 0", name, ELL_ERROR);
        return false;
    }
    const int32_t size = file->getSize();
    // Keeps the subtraction for bodySize from going below zero.
    if (size < kChecksumListMarkerLength) {
        printLogWithHint("checksum list: too short", name, ELL_ERROR);
        return false;
    }
    char* text = static_cast<char*>(MemAllocTagged(size_t(size) + 1, "quarra/io/CKzfFileSystem"));
    if (!text) {
        printLogWithHint("checksum list: out of memory", name, ELL_ERROR);
        return false;
    }
    const int32_t got = file->read(text, uint32_t(size));
    file = nullptr;
    if (got != size) {
        MemFree(text);
        printLogWithHint("checksum list: read error", name, ELL_ERROR);
        return false;
    }
    text[size] = '\0';
    descrambleList(reinterpret_cast<uint8_t*>(text), size_t(size), key);

    const size_t bodySize = size_t(size - kChecksumListMarkerLength);
    // The list is parsed in full before the table is touched, so a damaged one adds none of its
    // entries.
    std::vector<SListEntry> entries;
    // The marker can only be recognized after descrambling, so it also serves as a test of the
    // key: a wrong key or a cut list normally fails here.
    const bool marked = std::memcmp(text + bodySize, kChecksumListMarker, kChecksumListMarkerLength) == 0;
    if (!marked) printLogWithHint("checksum list: no end marker", name, ELL_ERROR);
    const bool parsed = marked && parseList(text, bodySize, name, &entries);
    MemFree(text);
    if (!parsed) return false;

    NameTable& table = nameTable();
    // Taken only now because opening the list may itself call lookUpStoredName, which needs the
    // read lock of this table.
    kzf::WriteLockGuard tableGuard(table.lock);
    for (const SListEntry& entry : entries) {
        // A logical name that occurs again takes the later stored name and checksum.
        table.names[entry.logical] = entry.stored;
        if (registry.HasChecksum(entry.logical.c_str()))
            registry.SetChecksum(entry.logical.c_str(), entry.checksum, false);
        else
            registry.AddChecksum(entry.logical.c_str(), entry.checksum, false);
    }
    return true;
}

// --- the open routine ----------------------------------------------------------------------

bool CKzfFileSystem::openStream(kzf::FileStream& stream, const char* name, uint32_t mode, bool* outRedirected,
                                bool verify) {
    // Set before any return, so the caller can read it after a failure too.
    if (outRedirected) *outRedirected = false;
    if (!name) name = "";
    const char* requested = name;
    // Declared outside the branch because name points into it until the stream is open.
    EngineString stored;
    if (lookUpStoredName(name, &stored)) {
        name = stored.c_str();
        if (outRedirected) *outRedirected = true;
    }
    if (!stream.Open(name, mode)) return false;

    kzf::ChecksumRegistry::Entry entry;
    // The checksum is filed under the logical name, so the name as requested is used, not the
    // stored one. A file without an entry opens unchecked.
    if (verify && kzf::ChecksumRegistry::Get().GetChecksum(requested, &entry)) {
        uint32_t crc = 0;
        // A read error counts as corruption. The CRC covers the bytes as stored, before a reader
        // restores a scrambled header, so list checksums must be made from the stored file.
        if (!streamCrc(stream, &crc) || crc != entry.checksum) {
            printLogWithHint("Corrupted file", requested, ELL_ERROR);
            stream.Close();
            return false;
        }
    }
    return true;
}

} // namespace quarra
