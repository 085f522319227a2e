/*
 * Loads scene files, keeps them in a map keyed by absolute path, and turns the indexes and
 * references in their records into pointers. A lookup that misses runs load(), which picks the
 * payload, reads it, enters the file in the map and lets postLoad() resolve effects, images, morph
 * targets and emitter nodes. One lock guards the map and the stack of loads in progress. A
 * material's external file is fetched through get() on the thread that already holds that lock for
 * writing, so the lock must admit re-entry.
 */
#include "quarra/collada/CColladaResFileManager.h"

#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/IAnimationTrackHandler.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/Log.h"
#include "quarra/io/CZipReader.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaResFileManager";
constexpr const char* kExpectedVersion = "0,0,0,826";

// The manager constructed last wins. A destructor clears the pointer only while it still
// designates its own object, so destroying an older manager leaves the newer one reachable.
std::atomic<CColladaResFileManager*> g_instance{nullptr};

// Byte-wise over the shorter length, then the shorter first.
bool pathBefore(const EngineString& a, const EngineString& b) {
    // For "a/b" and "a/bc" the three common bytes are equal, so c is 0 and the sizes 3 and 4 put
    // "a/b" first.
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

// The text after a reference's leading '#' (the text itself without one).
const char* referenceId(const char* reference) {
    if (!reference) return nullptr;
    return reference[0] == '#' ? reference + 1 : reference;
}

// A sampler parameter's image: index -1 is none, an index within the images designates that
// image, anything else is none.
void resolveSampler(SColladaParameter& p, const SColladaRoot& root) {
    if (!isColladaSamplerType(p.ValueType)) return;
    p.Image = p.ImageIndex >= 0 && uint32_t(p.ImageIndex) < root.Images.Count ? &root.Images[uint32_t(p.ImageIndex)]
                                                                                : nullptr;
}

} // namespace

// Either argument may be null: a given file system is grabbed until the destructor drops it,
// otherwise the device's is asked for on each use. Files receive Link instead of the manager's
// address, so one store into Link cuts them all off.
CColladaResFileManager::CColladaResFileManager(IDevice* device, IFileSystem* fileSystem)
    : Device(device), FileSystem(fileSystem), Link(new CColladaResFile::SCacheLink) {
    if (FileSystem) FileSystem->grab();
    Link->Manager.store(this, std::memory_order_release);
    g_instance.store(this, std::memory_order_release);
}

CColladaResFileManager::~CColladaResFileManager() {
    CColladaResFileManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // Files that outlive the cache in some handle no longer reach it.
    Link->Manager.store(nullptr, std::memory_order_release);
    FileMap files;
    {
        // The map is emptied under the lock, but its references are let go by files.clear() after
        // the guard has ended, and before the file system is dropped.
        kzf::WriteLockGuard guard(Lock);
        files.swap(Files);
        TotalBdaeSize.store(0, std::memory_order_relaxed);
    }
    files.clear();
    if (FileSystem) FileSystem->drop();
}

CColladaResFileManager* CColladaResFileManager::getInstance() {
    return g_instance.load(std::memory_order_acquire);
}

IFileSystem* CColladaResFileManager::getFileSystem() const {
    if (FileSystem) return FileSystem;
    return Device ? Device->getFileSystem() : nullptr;
}

// Makes the cache key. Spellings that resolve to the same absolute path share one entry; without a
// file system the text is used as it stands.
EngineString CColladaResFileManager::absolutePath(const char* path) const {
    IFileSystem* fs = getFileSystem();
    return fs ? fs->getAbsolutePath(path) : EngineString(path);
}

// The caller must hold Lock, for reading at least. The reference returned is taken under it, which
// keeps the file alive once the lock is released.
RefPtr<CColladaResFile> CColladaResFileManager::find(const EngineString& absolutePath) {
    auto it = Files.find(absolutePath);
    if (it == Files.end()) return nullptr;
    // Addresses of the file's bank designate the file handed out last.
    it->second->getResFile().registerBank();
    return it->second;
}

// Hits need the read lock alone. A miss opens the file by the path as given, while the entry is
// filed under the absolute key; with create false a miss stays a miss.
RefPtr<CColladaResFile> CColladaResFileManager::get(const char* path, bool create) {
    if (!path || !*path) return nullptr;
    const EngineString key = absolutePath(path);
    if (key.empty()) return nullptr;
    {
        kzf::ReadLockGuard guard(Lock);
        if (RefPtr<CColladaResFile> hit = find(key)) return hit;
    }
    kzf::WriteLockGuard guard(Lock);
    // Between the two locks another thread may have loaded the same file, so the lookup is
    // repeated before anything is opened.
    if (RefPtr<CColladaResFile> hit = find(key)) return hit;
    if (!create) return nullptr;
    IFileSystem* fs = getFileSystem();
    RefPtr<IReadFile> file = fs ? fs->createAndOpenFile(path) : nullptr;
    if (!file) return nullptr;
    return load(key, file.get());
}

// Takes the key from the open file's name. On a hit the stream is not read at all and the cached
// file is returned.
RefPtr<CColladaResFile> CColladaResFileManager::getFromFile(IReadFile* file, bool create, int32_t mode) {
    (void)mode; // files are always read through the stream
    if (!file) return nullptr;
    const EngineString key = absolutePath(file->getFileName());
    if (key.empty()) return nullptr;
    kzf::WriteLockGuard guard(Lock);
    if (RefPtr<CColladaResFile> hit = find(key)) return hit;
    if (!create) return nullptr;
    return load(key, file);
}

// Needs Lock held for writing, as it changes Loading, Files and the size total. Any failure before
// the entry is made returns null and leaves no entry for this key.
RefPtr<CColladaResFile> CColladaResFileManager::load(const EngineString& key, IReadFile* file) {
    // A file that depends on itself, directly or through others, would load without end.
    if (std::find(Loading.begin(), Loading.end(), key) != Loading.end()) {
        printLogf(ELL_ERROR, "Scene file %s depends on itself", key.c_str());
        return nullptr;
    }
    RefPtr<IReadFile> payload = openPayload(file);
    if (!payload) {
        printLogf(ELL_ERROR, "Scene file %s: the container holds neither \"%s\" nor \"%s\"", key.c_str(),
                  kQuantizedEntry, kNotQuantizedEntry);
        return nullptr;
    }
    RefPtr<CColladaResFile> res(new (0, 0, kSourceTag, __LINE__) CColladaResFile(Link.get(), key));
    if (!res || !res->Res) return nullptr;
    Loading.push_back(key);
    CResReadFileStream stream(payload.get());
    const bool loaded = res->Res->load(stream, this) == 0;
    Loading.pop_back();
    if (!loaded) {
        printLogf(ELL_ERROR, "Scene file %s was not loaded", key.c_str());
        return nullptr;
    }
    // The entry exists before postLoad() runs. When the materials of two files name each other,
    // the inner get() therefore finds the first file here instead of loading it again.
    RefPtr<CColladaResFile>& entry = Files[key];
    if (entry) TotalBdaeSize.fetch_sub(entry->getFileSize(), std::memory_order_relaxed);
    entry = res;
    TotalBdaeSize.fetch_add(res->getFileSize(), std::memory_order_relaxed);
    // Files of bank 1 are never fixed up. The fix-ups run before the lock goes, so that other
    // threads never see a file whose records are still being resolved.
    const SResFileHeader* header = res->Res->getHeader();
    if (header && header->Base == 0) postLoad(res.get(), payload.get());
    return res;
}

// Lets a path be found beside the database's own file by mounting that folder for the length of
// one get(). The write lock spans mounting, loading and unmounting, and get() locks again inside
// it.
RefPtr<CColladaResFile> CColladaResFileManager::getRelative(const CColladaDatabase& database, const char* path,
                                                            bool create) {
    IFileSystem* fs = getFileSystem();
    if (!fs) return get(path, create);
    kzf::WriteLockGuard guard(Lock);
    EngineString folder = fs->getFileDir(EngineString(database.getFileName()));
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    const bool added = !folder.empty() && fs->addFolderFileArchive(folder.c_str(), true, true);
    RefPtr<CColladaResFile> file = get(path, create);
    // Only a folder that this call mounted is removed; an archive for which addFolderFileArchive()
    // reported no success is left alone.
    if (added) fs->removeFileArchive(folder.c_str());
    return file;
}

// Returns 3 for a null or uncached path, 2 when others hold the file and force is false, 1 when it
// left the cache but others still hold it, and 0 when the cache had the last reference. The count
// includes the cache's own reference: a count of 3 with force gives 1.
int32_t CColladaResFileManager::unload(const char* path, bool force) {
    if (!path) return 3;
    const EngineString key = absolutePath(path);
    kzf::WriteLockGuard guard(Lock);
    auto it = Files.find(key);
    if (it == Files.end()) return 3;
    const int32_t count = it->second->getReferenceCount();
    if (count >= 2 && !force) return 2;
    // Moving the reference out keeps the file alive past the erase, so its size can still be read
    // for the total.
    RefPtr<CColladaResFile> cached = std::move(it->second);
    Files.erase(it);
    TotalBdaeSize.fetch_sub(cached->getFileSize(), std::memory_order_relaxed);
    cached = nullptr;
    return count > 1 ? 1 : 0;
}

void CColladaResFileManager::releaseHandleFile(RefPtr<CColladaResFile>& file) {
    if (!file) return;
    kzf::WriteLockGuard guard(Lock);
    // Under the write lock no hit can take a reference meanwhile: a count of 2 is this holder
    // and the cache.
    auto it = Files.find(file->getPath());
    // The pointer is compared as well as the path, because after a forced unload() the same path
    // may be cached again as a different object.
    if (it != Files.end() && it->second.get() == file.get() && file->getReferenceCount() == 2) {
        // Declared after the guard, `cached` is destroyed before it, which is what keeps the final
        // release under the lock.
        RefPtr<CColladaResFile> cached = std::move(it->second);
        Files.erase(it);
        TotalBdaeSize.fetch_sub(cached->getFileSize(), std::memory_order_relaxed);
        file = nullptr;
        return; // the last reference goes with `cached`, still under the lock
    }
    file = nullptr;
}

// Chooses the stream to parse. For a zip it is the preferred entry, else the other one, and null
// if the zip has neither; any other file is returned itself.
RefPtr<IReadFile> CColladaResFileManager::openPayload(IReadFile* file) {
    if (!file) return nullptr;
    if (getZipProbing() && CZipReader::isZipFile(file)) {
        file->seek(0);
        RefPtr<CZipReader> zip(new (0, 0, kSourceTag, __LINE__) CZipReader(file, true, true));
        if (!zip) return nullptr;
        const char* preferred = getPreferQuantized() ? kQuantizedEntry : kNotQuantizedEntry;
        const char* other = getPreferQuantized() ? kNotQuantizedEntry : kQuantizedEntry;
        if (zip->findFile(preferred) >= 0) return zip->createAndOpenFile(preferred);
        if (zip->findFile(other) >= 0) return zip->createAndOpenFile(other);
        return nullptr;
    }
    // With stop-probing set, the first file that is not a zip turns zip probing off, so later
    // files are taken as plain ones without a check.
    if (getStopProbing() && getZipProbing()) setZipProbing(false);
    return RefPtr<IReadFile>(file);
}

// Called by load() with the write lock held. Each step replaces an index or a reference by a
// pointer, or by null where it designates nothing, so readers need no range checks of their own.
void CColladaResFileManager::postLoad(CColladaResFile* file, IReadFile* payload) {
    // A file that did not load, or holds no root, has nothing to fix up.
    if (!file || !file->isLoaded()) return;
    SColladaRoot* root = file->getRoot();
    if (!root) return;
    CColladaDatabase database(file, nullptr);
    if (root->FixedUp) return;

    // 1. Version check: a warning, loading goes on.
    const char* version = root->Version ? root->Version : "";
    // The whole string must match, and a missing version counts as an empty one, so it warns too.
    if (std::strcmp(version, kExpectedVersion) != 0) {
        printLog("- Error - Collada binary version check failed -----", ELL_WARNING);
        printLogf(ELL_WARNING, "- Expected versions : %s", kExpectedVersion);
        printLog(file->getPathText(), ELL_WARNING);
        printLog(version, ELL_WARNING);
        printLog("- The file will be loaded                            -", ELL_WARNING);
        printLog("- see CColladaDatabase::setVersionCheckBehavior(...) -", ELL_WARNING);
        printLog("------------------------------------------------------", ELL_WARNING);
    }

    // 2. The name on-demand data is read from again.
    if (file->getResFile().getStreamAreaSize() != 0 && payload) {
        const char* name = payload->getFullPath();
        if (!name || !*name) name = payload->getFileName();
        file->StreamFileName = name ? name : "";
        // The root borrows the string's buffer: file->StreamFileName must not be changed while the
        // root's pointer is in use.
        root->StreamFileName = file->StreamFileName.c_str();
    } else {
        root->StreamFileName = nullptr;
    }

    // 3. Track handlers.
    for (SColladaAnimation& animation : root->Animations) animation.Handler = selectTrackHandler(animation);

    // 4. Materials: their effect and their samplers' images.
    for (SColladaMaterial& material : root->Materials) {
        for (SColladaParameter& p : material.Parameters) resolveSampler(p, *root);
        material.Effect = nullptr;
        // An index of 0 or more selects an effect of this file, and one past the end leaves null.
        // Only -1 together with a file name leads to another file; other negative values also
        // leave null.
        if (material.EffectIndex >= 0) {
            if (uint32_t(material.EffectIndex) < root->Effects.Count)
                material.Effect = &root->Effects[uint32_t(material.EffectIndex)];
        } else if (material.EffectIndex == -1 && material.ExternalFile && *material.ExternalFile) {
            RefPtr<CColladaResFile> opened = get(material.ExternalFile, true);
            CColladaDatabase external(opened.get(), nullptr);
            opened = nullptr;
            if (CColladaResFile* other = external.getFile()) {
                // The effect pointer set below lies in the other file's records, so that file is
                // held in Dependencies, once however many materials use it. The file itself is
                // left out, since a reference to itself would keep its count from reaching zero.
                if (other != file) {
                    auto& list = file->Dependencies;
                    if (std::none_of(list.begin(), list.end(),
                                     [other](const RefPtr<CColladaResFile>& d) { return d.get() == other; }))
                        list.emplace_back(other);
                }
                material.Effect = external.getEffect(referenceId(material.EffectReference));
            } else {
                printLogf(ELL_ERROR, "File : [%s] not found", material.ExternalFile);
            }
        }
    }

    // 5. Effects: the samplers of all five parameter lists.
    for (SColladaEffect& effect : root->Effects) {
        for (SColladaParameter& p : effect.Parameters) resolveSampler(p, *root);
        for (SColladaTechniqueSet& set : effect.Sets)
            for (SColladaParameter& p : set.Parameters) resolveSampler(p, *root);
    }

    // 6. Morph controllers: their geometry index lists. The lists are read in two passes, so
    // that the storage is made once and its arrays stay where they are.
    const SResFile& res = file->getResFile();
    struct SList {
        SColladaController* Controller;
        SResView Indexes;
        uint32_t Count;
    };
    std::vector<SList> lists;
    size_t total = 0;
    for (SColladaController& c : root->Controllers) {
        c.MorphTargets = {};
        // Eight bytes from offset 16 are needed: the count at 16 and the reference to the index
        // list at 20.
        if (c.Kind != 1 || !c.Data.has(16, 8)) continue;
        const SResView indexes = res.target(c.Data.at(20));
        // The count is limited to what the list really holds: a stored count of 5 over a list of
        // 12 bytes gives 3.
        const uint32_t count = std::min<uint32_t>(c.Data.u32(16), indexes.Size / 4);
        if (count == 0) continue;
        lists.push_back({&c, indexes, count});
        total += count;
    }
    // Sized once for all controllers. With counts 3 and 2 the store has 5 slots, and the second
    // controller's array starts at slot 3; growing it later would leave the earlier arrays
    // dangling.
    file->MorphTargetStore.assign(total, nullptr);
    size_t at = 0;
    for (const SList& l : lists) {
        const SColladaGeometry** targets = file->MorphTargetStore.data() + at;
        for (uint32_t k = 0; k < l.Count; ++k) {
            const uint32_t index = l.Indexes.u32(4 * k);
            // A bad index becomes a null slot and is not skipped, so the targets keep their
            // positions in the list.
            targets[k] = index < root->Geometries.Count ? &root->Geometries[index] : nullptr;
        }
        l.Controller->MorphTargets = {targets, l.Count};
        at += l.Count;
    }

    // 7. Particle systems emitting from a node's mesh: the first instance of the node their
    // reference names (none when it names no node or a node without instances).
    file->allocateFixUpStorage();
    // Follows two steps: the record's field leads to a reference, whose first word leads to the
    // text naming the node. A leading '#' is dropped before the search.
    auto resolveNode = [&](SResView record, uint32_t at) -> const SColladaInstance* {
        const SResView reference = res.target(record.at(at));
        if (!reference.has(0, 4)) return nullptr;
        const SColladaNode* node = database.findNode(referenceId(res.text(reference.at(0))));
        return node && node->Instances.Count ? &node->Instances[0] : nullptr;
    };
    // The two kinds of record differ in layout: here the selector is at 80 and the reference at
    // 84, in the extended ones they are at 40 and 44.
    for (uint32_t i = 0; i < root->ParticleSystems.Count; ++i) {
        const SResView record = root->ParticleSystems.record(i);
        if (record.i32(80) == 2) root->ParticleSystemNodeInstances[i] = resolveNode(record, 84);
    }
    for (uint32_t i = 0; i < root->ExtendedParticleSystems.Count; ++i) {
        const SResView record = root->ExtendedParticleSystems.record(i);
        if (record.u8(40) == 1) root->ExtendedParticleSystemNodeInstances[i] = resolveNode(record, 44);
    }

    // 8. Done once.
    root->FixedUp = 1;
}

EngineString CColladaResFileManager::findFileDefiningEffect(const char* effectName) const {
    if (!effectName) return EngineString();
    kzf::ReadLockGuard guard(Lock);
    const EngineString* best = nullptr;
    for (const auto& [path, file] : Files) {
        const SColladaRoot* root = file->getRoot();
        // The smallest path wins, so the answer does not depend on the map's order. Files that
        // could not beat the current best are passed over without scanning their effects.
        if (!root || (best && !pathBefore(path, *best))) continue;
        for (const SColladaEffect& effect : root->Effects)
            if (effect.Id && std::strcmp(effect.Id, effectName) == 0) {
                best = &path;
                break;
            }
    }
    return best ? *best : EngineString();
}

uint64_t CColladaResFileManager::getTotalBdaeSize() const {
    return TotalBdaeSize.load(std::memory_order_relaxed);
}

uint32_t CColladaResFileManager::getFileCount() const {
    kzf::ReadLockGuard guard(Lock);
    return uint32_t(Files.size());
}

void CColladaResFileManager::loadDependency(const char* path) {
    // The cache keeps the file, and with it its bank registration.
    RefPtr<CColladaResFile> file = get(path, true);
}

} // namespace quarra
