#include "quarra/collada/CColladaResFile.h"

#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaMeshDataRecord.h"
#include "quarra/collada/CColladaSkinDataRecord.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SColladaRoot.h"

#include <utility>

namespace quarra {

CColladaResFile::CColladaResFile(SCacheLink* link, EngineString path)
    : Link(link), Path(std::move(path)), Res(new SResFile) {}

CColladaResFile::~CColladaResFile() {
    // 0. Animation key data that the streaming cache keeps of this file (the cache does not hold
    // the file, and the key blocks go with the records).
    if (CColladaAnimationStreamingManager* streaming = CColladaAnimationStreamingManager::getInstance())
        streaming->removeFile(this);
    // 1. What users hung on the records, while the records are still there.
    if (SColladaRoot* root = getRoot()) root->StreamFileName = nullptr;
    StreamFileName.clear();
    std::vector<RefPtr<IRefCounted>> objects;
    std::unordered_map<const void*, RefPtr<CMaterialVertexAttributeMap>> maps;
    std::unordered_map<const SColladaGeometry*, RefPtr<CColladaMeshDataRecord>> meshData;
    {
        kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
        objects.swap(RuntimeObjects);
        maps.swap(BindingMaps);
        meshData.swap(MeshData);
    }
    objects.clear();
    maps.clear();
    // The geometries' buffers: one still used elsewhere takes its own copy of the data first.
    meshData.clear();
    // 2. The image, its blocks and the native records.
    Res.reset();
    // 3. The files this one depended on: one that only the cache holds besides this list goes
    // from the cache too.
    CColladaResFileManager* cache = Link ? Link->Manager.load(std::memory_order_acquire) : nullptr;
    std::vector<RefPtr<CColladaResFile>> dependencies;
    dependencies.swap(Dependencies);
    for (RefPtr<CColladaResFile>& dependency : dependencies) {
        if (cache)
            cache->releaseHandleFile(dependency);
        else
            dependency = nullptr;
    }
    // 4. The names go with the members.
}

CColladaResFileManager* CColladaResFile::getCache() const {
    return Link ? Link->Manager.load(std::memory_order_acquire) : nullptr;
}

uint32_t CColladaResFile::getFileSize() const {
    const SResFileHeader* header = Res ? Res->getHeader() : nullptr;
    return header ? header->FileSize : 0;
}

void CColladaResFile::addRuntimeObject(IRefCounted* object) {
    if (!object) return;
    kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
    RuntimeObjects.emplace_back(object);
}

uint32_t CColladaResFile::getRuntimeObjectCount() const {
    kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
    return uint32_t(RuntimeObjects.size());
}

CMaterialVertexAttributeMap* CColladaResFile::getBindingMap(const void* binding) const {
    kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
    auto it = BindingMaps.find(binding);
    return it == BindingMaps.end() ? nullptr : it->second.get();
}

void CColladaResFile::setBindingMap(const void* binding, CMaterialVertexAttributeMap* map) {
    RefPtr<CMaterialVertexAttributeMap> old;
    {
        kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
        RefPtr<CMaterialVertexAttributeMap>& slot = BindingMaps[binding];
        old = std::move(slot);
        slot = map;
    }
}

SColladaMeshData* CColladaResFile::getMeshData(const SColladaGeometry* geometry) {
    if (!geometry || !geometry->Data) return nullptr;
    {
        kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
        auto it = MeshData.find(geometry);
        if (it != MeshData.end()) return &it->second->get();
    }
    const SResFile& res = *Res;
    RefPtr<CColladaMeshDataRecord> read = CColladaMeshDataRecord::read(
        geometry->Data, [&res](const void* slot) { return res.target(slot); }, geometry->Name);
    if (!read) return nullptr;
    kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
    // Another thread may have read it meanwhile: the first one kept wins.
    RefPtr<CColladaMeshDataRecord>& slot = MeshData[geometry];
    if (!slot) slot = read;
    return &slot->get();
}

SColladaSkinData* CColladaResFile::getSkinData(const SColladaController* controller) {
    if (!controller || controller->Kind != 0 || !controller->Data) return nullptr;
    {
        kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
        auto it = SkinData.find(controller);
        if (it != SkinData.end()) return &it->second->get();
    }
    const SResFile& res = *Res;
    RefPtr<CColladaSkinDataRecord> read = CColladaSkinDataRecord::read(
        controller->Data, [&res](const void* slot) { return res.target(slot); }, controller->Name);
    if (!read) return nullptr;
    kzf::LockGuard<kzf::SpinLock> guard(RuntimeLock);
    RefPtr<CColladaSkinDataRecord>& slot = SkinData[controller];
    if (!slot) slot = read;
    return &slot->get();
}

void CColladaResFile::allocateFixUpStorage() {
    SColladaRoot* root = getRoot();
    if (!root) return;
    ParticleNodeStore.assign(size_t(root->ParticleSystems.Count) + root->ExtendedParticleSystems.Count, nullptr);
    root->ParticleSystemNodeInstances = {ParticleNodeStore.data(), root->ParticleSystems.Count};
    root->ExtendedParticleSystemNodeInstances = {ParticleNodeStore.data() + root->ParticleSystems.Count,
                                                 root->ExtendedParticleSystems.Count};
}

} // namespace quarra
