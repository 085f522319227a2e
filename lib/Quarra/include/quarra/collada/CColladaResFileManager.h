#pragma once
// The process-wide cache of loaded binary scene files. Every database handle gets its file here
// by absolute path, so that a file opened by many handles is read, relocated and fixed up once
// and shared. Missing files are loaded on request (zip containers are unpacked), the one-time
// fix-ups run once per file, a file's address bank is registered again whenever it is handed
// out, and a file goes when its last database handle does.
//
// Locking: one kzf::ReadWriteLock. Hits take the read lock only; loading, unloading and the
// fix-ups run under the write lock, which is recursive for its writer, so a load that loads
// further files (a dependency, an external effect file) re-enters the cache on its thread.
// Unlike hits, a load runs its fix-ups before the write lock is released, so that no other
// thread ever sees a file whose records are still being resolved.
#include "quarra/collada/CColladaResFile.h"
#include "quarra/collada/SResFile.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include "kzf/thread/ReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarra {

class CColladaDatabase;
class IDevice;
class IFileSystem;
class IReadFile;

class CColladaResFileManager : public IRefCounted, public IResDependencyLoader {
public:
    // The entries of a zip container holding a scene file.
    static constexpr const char* kQuantizedEntry = "little_endian_quantized.bdae";
    static constexpr const char* kNotQuantizedEntry = "little_endian_not_quantized.bdae";

    // Becomes the process-wide instance. Files are opened through `fileSystem`, or when it is
    // null through the device's file system (which the device makes after the cache).
    explicit CColladaResFileManager(IDevice* device, IFileSystem* fileSystem = nullptr);
    // Stops being the instance (when it still is) and lets go of every cached file; files that
    // handles still hold live on without the cache.
    ~CColladaResFileManager() override;

    // The manager made last and still alive, or null.
    static CColladaResFileManager* getInstance();

    IDevice* getDevice() const { return Device; }
    IFileSystem* getFileSystem() const;

    // Options: probe for zip containers (on at construction); stop probing once a file that is
    // not a container was read (off); prefer the quantized payload of a container (off; the
    // device sets it when its driver is a fixed-function one).
    bool getZipProbing() const { return ProbeZip.load(std::memory_order_relaxed); }
    void setZipProbing(bool on) { ProbeZip.store(on, std::memory_order_relaxed); }
    bool getStopProbing() const { return StopProbing.load(std::memory_order_relaxed); }
    void setStopProbing(bool on) { StopProbing.store(on, std::memory_order_relaxed); }
    bool getPreferQuantized() const { return PreferQuantized.load(std::memory_order_relaxed); }
    void setPreferQuantized(bool on) { PreferQuantized.store(on, std::memory_order_relaxed); }
    bool getDriverFlag() const { return getPreferQuantized(); }
    void setDriverFlag(bool value) { setPreferQuantized(value); }

    // The cached file of the path made absolute; with `create` a missing file is loaded (null
    // when it cannot be opened or does not load; a load failure is logged and keeps no entry).
    RefPtr<CColladaResFile> get(const char* path, bool create);
    // The same for an open read file, cached under its name made absolute. `mode` is kept for
    // the file's construction (0: read through the stream).
    RefPtr<CColladaResFile> getFromFile(IReadFile* file, bool create, int32_t mode = 0);
    // get() with the folder of the database's file searched too.
    RefPtr<CColladaResFile> getRelative(const CColladaDatabase& database, const char* path, bool create);
    // 3: not cached; 2: used elsewhere and not forced (kept); 0: removed, only the cache held
    // it; 1: removed by force while used elsewhere.
    int32_t unload(const char* path, bool force);

    // The stream to read for a file: the file itself, or the preferred payload entry of the zip
    // container it is (the other entry when that one is missing; null when neither is there).
    RefPtr<IReadFile> openPayload(IReadFile* file);
    // The one-time fix-ups of a newly loaded file (nothing for a file that did not load, has no
    // root, or was fixed up already).
    void postLoad(CColladaResFile* file, IReadFile* payload);
    // The cached file of an absolute path, its bank registered again; the caller holds the lock.
    RefPtr<CColladaResFile> find(const EngineString& absolutePath);

    // Drops a database handle's reference; when the cache then holds the file alone, the file
    // goes from the cache.
    void releaseHandleFile(RefPtr<CColladaResFile>& file);

    // The path of the first cached file, in path order, that defines an effect of that id;
    // empty when none does.
    EngineString findFileDefiningEffect(const char* effectName) const;
    // The sum of the cached files' sizes ("totalBdaeSize").
    uint64_t getTotalBdaeSize() const;
    uint32_t getFileCount() const;

    // The reader's dependency loads: the file is loaded and kept by the cache.
    void loadDependency(const char* path) override;

private:
    struct SPathHash {
        size_t operator()(const EngineString& s) const { return std::hash<std::string_view>()(std::string_view(s)); }
    };
    using FileMap = std::unordered_map<EngineString, RefPtr<CColladaResFile>, SPathHash>;

    EngineString absolutePath(const char* path) const;
    // Opens, loads and fixes up a file under the write lock; null on failure.
    RefPtr<CColladaResFile> load(const EngineString& key, IReadFile* file);

    IDevice* Device;
    IFileSystem* FileSystem;
    std::atomic<bool> ProbeZip{true};
    std::atomic<bool> StopProbing{false};
    std::atomic<bool> PreferQuantized{false};
    RefPtr<CColladaResFile::SCacheLink> Link;
    mutable kzf::ReadWriteLock Lock;
    FileMap Files;
    // The sum of the cached files' sizes, kept as files come and go under the write lock: the
    // frame reads it every time, and a walk of the cache costs a miss or more a file.
    std::atomic<uint64_t> TotalBdaeSize{0};
    // The files being loaded on the writer thread (a dependency chain), under the write lock.
    std::vector<EngineString> Loading;
};

} // namespace quarra
