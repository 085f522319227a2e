#pragma once
// A binary scene file as the scene file cache keeps it: the loaded image with its native records
// (SResFile), the absolute path it is cached under, the files whose effects its materials use,
// and the run-time objects that users hung on its records. Shared by every database handle of
// the path; the last reference frees it in a fixed order: the run-time objects first (they may
// still read the records), then the image, then the files it depends on, then its names.
#include "quarra/collada/SResFile.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarra {

class CColladaMeshDataRecord;
class CColladaSkinDataRecord;
class CColladaResFileManager;
struct SColladaGeometry;
struct SColladaMeshData;
struct SColladaSkinData;
struct SColladaController;
struct SColladaInstance;
struct SColladaRoot;

class CColladaResFile : public IRefCounted {
public:
    // The path the file is cached under (absolute).
    const EngineString& getPath() const { return Path; }
    const char* getPathText() const { return Path.c_str(); }

    bool isLoaded() const { return Res && Res->isLoaded(); }
    // The native root; null unless loaded, and for a file stored without one.
    SColladaRoot* getRoot() const { return Res ? Res->getRoot() : nullptr; }
    SResFile& getResFile() { return *Res; }
    const SResFile& getResFile() const { return *Res; }
    // The header's file size (0 unless loaded).
    uint32_t getFileSize() const;

    // The cache the file is kept in (null once that cache is gone).
    CColladaResFileManager* getCache() const;

    // The files whose effects this file's materials use (kept while this one lives).
    const std::vector<RefPtr<CColladaResFile>>& getDependencies() const { return Dependencies; }
    // The name on-demand data is read from again ("" when the file keeps none).
    const char* getStreamFileName() const { return StreamFileName.c_str(); }

    // Keeps a counted object until the file goes; released before the image. Any thread.
    void addRuntimeObject(IRefCounted* object);
    uint32_t getRuntimeObjectCount() const;

    // The vertex-attribute map cached for a material binding record (null when none); setting
    // one keeps it until the file goes. The caller serialises use of one binding's slot.
    CMaterialVertexAttributeMap* getBindingMap(const void* binding) const;
    void setBindingMap(const void* binding, CMaterialVertexAttributeMap* map);

    // The native mesh data record of a geometry of this file kept in the resident data: read on
    // the first request and kept until the file goes (its run-time buffers with it). Null for a
    // geometry kept on demand and for one whose record does not read (logged). Any thread.
    SColladaMeshData* getMeshData(const SColladaGeometry* geometry);
    // The native skin data of a resident skin controller, read on first need and kept with the
    // file; null (logged) when it cannot be read.
    SColladaSkinData* getSkinData(const SColladaController* controller);

private:
    friend class CColladaResFileManager;
    // The cache a file came from, shared by its files: the cache clears it when it goes, so that
    // files outliving it no longer reach it.
    struct SCacheLink : IRefCounted {
        std::atomic<CColladaResFileManager*> Manager{nullptr};
    };

    CColladaResFile(SCacheLink* link, EngineString path);
    ~CColladaResFile() override;

    // Fills the run-time fields of the native records that the cache's fix-ups resolve.
    void allocateFixUpStorage();

    RefPtr<SCacheLink> Link; // the cache that made it (cleared when the cache goes)
    EngineString Path;
    std::unique_ptr<SResFile> Res;
    std::vector<RefPtr<CColladaResFile>> Dependencies;
    EngineString StreamFileName;
    // Storage of run-time arrays of the native records (morph targets, particle node instances).
    std::vector<const SColladaGeometry*> MorphTargetStore;
    std::vector<const SColladaInstance*> ParticleNodeStore;

    mutable kzf::SpinLock RuntimeLock;
    std::vector<RefPtr<IRefCounted>> RuntimeObjects;
    std::unordered_map<const void*, RefPtr<CMaterialVertexAttributeMap>> BindingMaps;
    std::unordered_map<const SColladaGeometry*, RefPtr<CColladaMeshDataRecord>> MeshData;
    std::unordered_map<const SColladaController*, RefPtr<CColladaSkinDataRecord>> SkinData;
};

} // namespace quarra
