#pragma once
// The scene manager's meshes by name. Names are kept lower-cased (A-Z only) and in byte order,
// so a lookup is a bisection and is blind to the case of A-Z. The add operations build a
// procedural shape only when its name is not cached yet, and cache what they build.
#include "quarra/core/Color.h"
#include "quarra/core/Dimension2.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/IMesh.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CImage;
class CMaterial;
class CMaterialVertexAttributeMap;
class IVideoDriver;

class CMeshCache : public IRefCounted {
public:
    // The driver the add operations build on; not counted.
    explicit CMeshCache(IVideoDriver* driver) : Driver(driver) {}
    ~CMeshCache() override;

    // Keeps the mesh (counted) under the lower-cased name, in name order. A name added twice
    // gives two entries. A null mesh or name is refused (nothing is added).
    void addMesh(const char* name, IMesh* mesh);
    // Drops the first entry holding the mesh; nothing for null or a mesh not held.
    void removeMesh(const IMesh* mesh);
    uint32_t getMeshCount() const { return uint32_t(Entries.size()); }
    // The index of the first entry holding the mesh, or -1.
    int32_t getMeshIndex(const IMesh* mesh) const;
    // Null for an index at or past the count.
    RefPtr<IMesh> getMeshByIndex(uint32_t index) const;
    // The mesh of that name (any case of A-Z), or null.
    RefPtr<IMesh> getMeshByName(const char* name) const;
    // Valid while the entry exists; null for an index at or past the count.
    const char* getMeshNameByIndex(uint32_t index) const;
    // The name of the first entry holding the mesh, or null.
    const char* getMeshName(const IMesh* mesh) const;
    // Renames the entry (lower-cased) and keeps the order; false for an index past the count
    // or a null name.
    bool setMeshNameByIndex(uint32_t index, const char* name);
    // The same for the first entry holding the mesh; false when none does.
    bool setMeshName(const IMesh* mesh, const char* name);
    bool isMeshLoaded(const char* name) const;
    void clear();
    // Drops every mesh nobody else holds.
    void clearOrphanedMeshes();

    // The cached mesh of the name, or the shape built (usage 4) and cached under it; null for
    // a null name or a shape the builder refuses (nothing is cached then).
    RefPtr<IMesh> addHillPlaneMesh(const char* name, uint32_t attributeMask, const dimension2df& tileSize,
                                   const dimension2du& tileCount, CMaterial* material,
                                   CMaterialVertexAttributeMap* attributeMap, float hillHeight,
                                   const dimension2df& countHills, const dimension2df& textureRepeatCount);
    // Terrains are built by their scene node: only a cached mesh is ever returned.
    RefPtr<IMesh> addTerrainMesh(const char* name, CImage* texture, CImage* heightmap,
                                 const dimension2df& stretchSize, float maxHeight, const dimension2du& blockSize);
    RefPtr<IMesh> addArrowMesh(const char* name, uint32_t attributeMask, color colourCylinder, color colourCone,
                               uint32_t tesselationCylinder, uint32_t tesselationCone, float height,
                               float cylinderHeight, float widthCylinder, float widthCone);
    RefPtr<IMesh> addSphereMesh(const char* name, uint32_t attributeMask, float radius, uint32_t polyCountX,
                                uint32_t polyCountY);

    IVideoDriver* getVideoDriver() const { return Driver; }

private:
    struct SNamedMesh {
        EngineString Name;
        RefPtr<IMesh> Mesh;
    };
    // The first entry whose name is not less than `name`.
    size_t lowerBound(const EngineString& name) const;
    // After a rename: back into name order.
    void sortByName();
    // addMesh for a built mesh; the result the add operations return.
    RefPtr<IMesh> cacheBuilt(const char* name, IMesh* mesh);

    std::vector<SNamedMesh, EngineAllocator<SNamedMesh>> Entries;
    IVideoDriver* Driver;
};

} // namespace quarra
