#pragma once
// STAND-IN: the mesh cache as far as the scene manager makes one and looks meshes up by name:
// meshes held under names, found by name and named by mesh. The mesh cache with its
// procedural shapes replaces this file and its source.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/IMesh.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IVideoDriver;

class CMeshCache : public IRefCounted {
public:
    explicit CMeshCache(IVideoDriver* driver) : Driver(driver) {}
    ~CMeshCache() override;

    // Keeps the mesh (counted) under the name; a null mesh is ignored.
    void addMesh(const char* name, IMesh* mesh);
    // False when the mesh is not held.
    bool removeMesh(IMesh* mesh);
    uint32_t getMeshCount() const { return uint32_t(Entries.size()); }
    // The first mesh of that name, or null.
    RefPtr<IMesh> getMeshByName(const char* name) const;
    // The mesh's name, or null when it is not held.
    const char* getMeshName(const IMesh* mesh) const;
    void clear();
    IVideoDriver* getVideoDriver() const { return Driver; }

private:
    struct SEntry {
        EngineString Name;
        IMesh* Mesh;
    };
    IVideoDriver* Driver;
    std::vector<SEntry, EngineAllocator<SEntry>> Entries;
};

} // namespace quarra
