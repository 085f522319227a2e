// STAND-IN for the mesh cache: see the header.
#include "quarra/scene/CMeshCache.h"

#include <cstring>

namespace quarra {

CMeshCache::~CMeshCache() {
    clear();
}

void CMeshCache::addMesh(const char* name, IMesh* mesh) {
    if (!mesh) return;
    mesh->grab();
    Entries.push_back(SEntry{EngineString(name ? name : ""), mesh});
}

bool CMeshCache::removeMesh(IMesh* mesh) {
    for (auto it = Entries.begin(); it != Entries.end(); ++it) {
        if (it->Mesh != mesh) continue;
        Entries.erase(it);
        mesh->drop();
        return true;
    }
    return false;
}

RefPtr<IMesh> CMeshCache::getMeshByName(const char* name) const {
    if (!name) return nullptr;
    for (const SEntry& e : Entries)
        if (e.Name == name) return RefPtr<IMesh>(e.Mesh);
    return nullptr;
}

const char* CMeshCache::getMeshName(const IMesh* mesh) const {
    for (const SEntry& e : Entries)
        if (e.Mesh == mesh) return e.Name.c_str();
    return nullptr;
}

void CMeshCache::clear() {
    auto entries = std::move(Entries);
    Entries.clear();
    for (SEntry& e : entries) e.Mesh->drop();
}

} // namespace quarra
