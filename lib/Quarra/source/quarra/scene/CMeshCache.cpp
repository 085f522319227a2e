/*
 * Keeps an array of named meshes sorted by lower-cased name, so a lookup by name is a binary
 * search while a lookup by mesh pointer scans the array. Names are lower-cased both when stored
 * and when searched for, which makes them case-insensitive for A to Z. The mesh builders look for
 * the name first and have GeometryCreator build a mesh only on a miss; the result then joins the
 * same array. Each entry holds a counted reference, so a cached mesh lives at least until its
 * entry goes. An index is just a position in the sorted array and shifts with adds, removals and
 * renames.
 */
#include "quarra/scene/CMeshCache.h"

#include "quarra/scene/GeometryCreator.h"

#include <algorithm>

namespace quarra {

namespace {

// Only A-Z change; every other byte (UTF-8 included) stays as it is.
EngineString lowerCased(const char* name) {
    EngineString s(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The cache's usage code for the vertex and index data it builds.
constexpr uint8_t kBuildUsage = 4;

} // namespace

CMeshCache::~CMeshCache() {
    clear();
}

// Gives the first position whose name is not less than the given one, or the array size if there
// is none. The name must be lower-cased already and the array sorted. With "box" and "tree"
// stored, "cat" and "tree" both give 1 and "zoo" gives 2.
size_t CMeshCache::lowerBound(const EngineString& name) const {
    // std::string compares its bytes as unsigned chars, then the shorter first.
    return size_t(std::lower_bound(Entries.begin(), Entries.end(), name,
                                   [](const SNamedMesh& e, const EngineString& n) { return e.Name.compare(n) < 0; }) -
                  Entries.begin());
}

void CMeshCache::sortByName() {
    std::sort(Entries.begin(), Entries.end(),
              [](const SNamedMesh& a, const SNamedMesh& b) { return a.Name.compare(b.Name) < 0; });
}

void CMeshCache::addMesh(const char* name, IMesh* mesh) {
    if (!name || !mesh) return;
    EngineString lower = lowerCased(name);
    const size_t at = lowerBound(lower);
    // Inserting at the lower bound keeps the order without a new sort. Duplicate names are not
    // refused: the newer mesh lands in front of the older one, and getMeshByName then finds the
    // newer.
    Entries.insert(Entries.begin() + ptrdiff_t(at), SNamedMesh{std::move(lower), RefPtr<IMesh>(mesh)});
}

void CMeshCache::removeMesh(const IMesh* mesh) {
    if (!mesh) return;
    // A mesh stored under several names loses only its first entry here.
    const int32_t index = getMeshIndex(mesh);
    if (index < 0) return;
    // The entry leaves the array before its reference goes.
    SNamedMesh gone = std::move(Entries[size_t(index)]);
    Entries.erase(Entries.begin() + index);
}

int32_t CMeshCache::getMeshIndex(const IMesh* mesh) const {
    for (size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].Mesh.get() == mesh) return int32_t(i);
    return -1;
}

RefPtr<IMesh> CMeshCache::getMeshByIndex(uint32_t index) const {
    return index < Entries.size() ? Entries[index].Mesh : nullptr;
}

RefPtr<IMesh> CMeshCache::getMeshByName(const char* name) const {
    if (!name) return nullptr;
    const EngineString lower = lowerCased(name);
    const size_t at = lowerBound(lower);
    // The lower bound is merely where the name would stand, so the entry there must still be
    // compared.
    return at < Entries.size() && Entries[at].Name == lower ? Entries[at].Mesh : nullptr;
}

// The pointer leads into the entry's own string, so it must not be held across a change to the
// array.
const char* CMeshCache::getMeshNameByIndex(uint32_t index) const {
    return index < Entries.size() ? Entries[index].Name.c_str() : nullptr;
}

const char* CMeshCache::getMeshName(const IMesh* mesh) const {
    const int32_t index = getMeshIndex(mesh);
    return index < 0 ? nullptr : Entries[size_t(index)].Name.c_str();
}

bool CMeshCache::setMeshNameByIndex(uint32_t index, const char* name) {
    if (index >= Entries.size() || !name) return false;
    // The new string is complete before the old one is replaced, so the argument may point into
    // this very entry's name.
    Entries[index].Name = lowerCased(name);
    // The rename can move the entry: with "a", "b", "c", renaming index 0 to "d" leaves that mesh
    // at index 2. Callers must not reuse the index afterwards.
    if (Entries.size() >= 2) sortByName();
    return true;
}

bool CMeshCache::setMeshName(const IMesh* mesh, const char* name) {
    const int32_t index = getMeshIndex(mesh);
    return index >= 0 && setMeshNameByIndex(uint32_t(index), name);
}

bool CMeshCache::isMeshLoaded(const char* name) const {
    return getMeshByName(name) != nullptr;
}

void CMeshCache::clear() {
    // Meshes are let go after the array is empty: a mesh's destruction may reach the cache.
    auto entries = std::move(Entries);
    Entries.clear();
}

void CMeshCache::clearOrphanedMeshes() {
    for (size_t i = 0; i < Entries.size();) {
        // A count of 1 means the entry holds the sole reference. A mesh cached under two names has
        // at least 2 and stays.
        if (Entries[i].Mesh->getReferenceCount() == 1) {
            SNamedMesh gone = std::move(Entries[i]);
            Entries.erase(Entries.begin() + ptrdiff_t(i));
            // The next entry is now at i.
        } else {
            ++i;
        }
    }
}

RefPtr<IMesh> CMeshCache::cacheBuilt(const char* name, IMesh* mesh) {
    // A failed build caches nothing, so the next call with that name tries again.
    if (!mesh) return nullptr;
    addMesh(name, mesh);
    return RefPtr<IMesh>(mesh);
}

RefPtr<IMesh> CMeshCache::addHillPlaneMesh(const char* name, uint32_t attributeMask, const dimension2df& tileSize,
                                           const dimension2du& tileCount, CMaterial* material,
                                           CMaterialVertexAttributeMap* attributeMap, float hillHeight,
                                           const dimension2df& countHills, const dimension2df& textureRepeatCount) {
    if (!name) return nullptr;
    // The name alone is the key: on a hit the cached mesh is returned even if the other arguments
    // differ from those it was built with. The other builders work the same way.
    if (RefPtr<IMesh> cached = getMeshByName(name)) return cached;
    RefPtr<CMesh> mesh;
    GeometryCreator::createHillPlaneMesh(mesh, attributeMask, Driver, tileSize, tileCount, material, attributeMap,
                                         hillHeight, countHills, textureRepeatCount);
    return cacheBuilt(name, mesh.get());
}

RefPtr<IMesh> CMeshCache::addTerrainMesh(const char* name, CImage* texture, CImage* heightmap,
                                         const dimension2df& stretchSize, float maxHeight,
                                         const dimension2du& blockSize) {
    if (!name) return nullptr;
    if (RefPtr<IMesh> cached = getMeshByName(name)) return cached;
    RefPtr<CMesh> mesh;
    GeometryCreator::createTerrainMesh(mesh, texture, heightmap, stretchSize, maxHeight, Driver, blockSize, false);
    return cacheBuilt(name, mesh.get());
}

RefPtr<IMesh> CMeshCache::addArrowMesh(const char* name, uint32_t attributeMask, color colourCylinder,
                                       color colourCone, uint32_t tesselationCylinder, uint32_t tesselationCone,
                                       float height, float cylinderHeight, float widthCylinder, float widthCone) {
    if (!name) return nullptr;
    if (RefPtr<IMesh> cached = getMeshByName(name)) return cached;
    RefPtr<CMesh> mesh;
    // The creator takes its arguments in another order than this method: tessellations and sizes
    // come first, the two colours after them.
    GeometryCreator::createArrowMesh(mesh, attributeMask, Driver, tesselationCylinder, tesselationCone, height,
                                     cylinderHeight, widthCylinder, widthCone, colourCylinder, colourCone,
                                     kBuildUsage);
    return cacheBuilt(name, mesh.get());
}

RefPtr<IMesh> CMeshCache::addSphereMesh(const char* name, uint32_t attributeMask, float radius, uint32_t polyCountX,
                                        uint32_t polyCountY) {
    if (!name) return nullptr;
    if (RefPtr<IMesh> cached = getMeshByName(name)) return cached;
    RefPtr<CMesh> mesh;
    GeometryCreator::createSphereMesh(mesh, attributeMask, Driver, radius, polyCountX, polyCountY, kBuildUsage);
    return cacheBuilt(name, mesh.get());
}

} // namespace quarra
