/*
 * Turns the primitive groups of a geometry into entries of mesh buffer, material and attribute
 * map, all addressed by group index. The source data comes from the resource file or, when the
 * root asks for it, from an on-demand block that the constructor acquires and the destructor
 * releases. Meshes built with share set to 1 use one buffer per group, kept in the group itself.
 * Because buffers may point into a block about to go, the destructor first makes those used
 * elsewhere own their data.
 */
#include "quarra/collada/CColladaMesh.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMeshDataRecord.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/COnDemandFileReader.h"
#include "quarra/collada/SColladaMeshData.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"

#include "kzf/memory/Memory.h"
#include "kzf/thread/SpinLock.h"

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaMesh";

// Around the making of a group's shared mesh buffer: one process-wide lock for every mesh.
constinit kzf::SpinLock g_meshCacheLock;

SBufferOptions bufferOptions(const SColladaBufferOptions& o) {
    SBufferOptions out;
    out.Usage = o.Hint;
    out.CommitOnBuild = o.Flag != 0;
    out.CommitFlags = o.Value;
    return out;
}

// The destructor counts on each stream holding one reference to the vertex buffer.
uint32_t streamCount(const CMeshBuffer* buffer) {
    return buffer && buffer->VertexStreams ? buffer->VertexStreams->StreamCount : 0;
}

} // namespace

CColladaMesh::CColladaMesh(const CColladaDatabase& database, IVideoDriver* driver, const SColladaGeometry* geometry,
                           const SColladaBufferOptions& vertexOptions, const SColladaBufferOptions& indexOptions,
                           int32_t share)
    : IColladaMesh(&database), Geometry(geometry) {
    if (!geometry) return;
    setId(geometry->Name);
    SColladaMeshData* data = nullptr;
    if (keepsGeometriesOnDemand()) {
        data = acquireOnDemand();
    } else if (CColladaResFile* file = database.getFile()) {
        data = file->getMeshData(geometry);
        if (!data) printLogf(ELL_ERROR, "geometry \"%s\": no mesh data; the mesh has no buffers", getId());
    }
    if (!data) return;

    const SBufferOptions vertices = bufferOptions(vertexOptions), indices = bufferOptions(indexOptions);
    Entries.reserve(data->GroupCount);
    for (uint32_t i = 0; i < data->GroupCount; ++i) {
        RefPtr<CMeshBuffer> buffer;
        if (share == 1) {
            SColladaPrimitiveGroup& group = data->Groups[i];
            // Held from the test to the store, so that two meshes built at once cannot both create
            // the group's buffer. A failed creation leaves the pointer null, and the next sharing
            // mesh tries again.
            kzf::SpinLockGuard guard(g_meshCacheLock);
            if (!group.SharedMeshBuffer)
                group.SharedMeshBuffer = CMeshBuffer::create(driver, *data, i, vertices, indices);
            buffer = group.SharedMeshBuffer;
        } else {
            buffer = CMeshBuffer::create(driver, *data, i, vertices, indices);
        }
        // A group the builder refused keeps its place (materials bind by index) without a buffer.
        Entries.push_back(SMeshEntry{std::move(buffer), nullptr, nullptr});
    }
    Box = data->BoundingBox;
}

// A clone shares the buffers and materials by reference but has its own entry list, so setMaterial
// on one does not affect the other. OnDemand is not copied, as the clone has acquired nothing to
// release.
CColladaMesh::CColladaMesh(const CColladaMesh& source)
    : IColladaMesh(source.getDatabase()), Entries(source.Entries), Geometry(source.Geometry), Box(source.Box) {}

bool CColladaMesh::keepsGeometriesOnDemand() const {
    const SColladaRoot* root = Database ? Database->getRoot() : nullptr;
    return root && root->GeometriesOnDemand > 0;
}

// Needs Geometry and Database to be set, which the constructor has checked by the time it calls.
SColladaMeshData* CColladaMesh::acquireOnDemand() {
    SResOnDemand* record = Geometry->OnDemand;
    if (!record) {
        printLogf(ELL_ERROR, "geometry \"%s\": no on-demand record; the mesh has no buffers", getId());
        return nullptr;
    }
    if (!acquireOnDemandBlock(*record, Database->getFile())) {
        CColladaResFile* file = Database->getFile();
        printLogf(ELL_ERROR, "geometry \"%s\": its data cannot be read from \"%s\"; the mesh has no buffers", getId(),
                  file ? file->getStreamFileName() : "");
        return nullptr;
    }
    // Set once the block is acquired, and before parsing, so the destructor releases it even if
    // the parse fails.
    OnDemand = record;
    // The parsed data hangs on the on-demand record: the first mesh reads it and later ones find
    // it here.
    auto* kept = static_cast<CColladaMeshDataRecord*>(record->getAttachment());
    if (!kept) {
        RefPtr<CColladaMeshDataRecord> read = CColladaMeshDataRecord::read(
            record->getDataView(), [record](const void* slot) { return record->target(slot); }, Geometry->Name);
        kept = static_cast<CColladaMeshDataRecord*>(record->attach(read.get()));
    }
    return kept ? &kept->get() : nullptr;
}

// In on-demand mode this looks up data that is already attached; it does not load the block, and
// returns null if nothing is there.
SColladaMeshData* CColladaMesh::getMeshData() const {
    if (!Geometry || !Database) return nullptr;
    if (keepsGeometriesOnDemand()) {
        // A clone holds no user of the block: it sees the data while others keep it loaded.
        auto* kept = Geometry->OnDemand ? static_cast<CColladaMeshDataRecord*>(Geometry->OnDemand->getAttachment())
                                        : nullptr;
        return kept ? &kept->get() : nullptr;
    }
    CColladaResFile* file = Database->getFile();
    return file ? file->getMeshData(Geometry) : nullptr;
}

CColladaMesh::~CColladaMesh() {
    SColladaMeshData* data = keepsGeometriesOnDemand() && !Entries.empty() ? getMeshData() : nullptr;
    if (data) {
        // The block may go with this mesh: buffers others still use take their own data first.
        const uint32_t groups = std::min<uint32_t>(data->GroupCount, uint32_t(Entries.size()));
        for (uint32_t i = 0; i < groups; ++i) {
            RefPtr<IBuffer>& indexBuffer = data->Groups[i].IndexBuffer;
            if (!indexBuffer) continue;
            // Two references are expected, the group's and that of this mesh's buffer; a third
            // means another user, who would be left pointing into the block.
            if (indexBuffer->getReferenceCount() > 2 && !(indexBuffer->Flags & EBF_OWNS_DATA)) {
                printLog("Dynamic Index Data is used somewhere else, clone the data", ELL_INFORMATION);
                indexBuffer->ensureOwnData();
            }
            indexBuffer = nullptr;
        }
        if (data->VertexBuffer) {
            // One reference for the data itself plus one per stream of each entry: two entries
            // with three streams each make 7, so a count of 8 means someone else uses the buffer.
            int32_t expected = 1;
            for (const SMeshEntry& entry : Entries) expected += int32_t(streamCount(entry.MeshBuffer.get()));
            if (data->VertexBuffer->getReferenceCount() > expected && !(data->VertexBuffer->Flags & EBF_OWNS_DATA)) {
                printLog("Dyanmic Source Data is used somewhere else, clone the data", ELL_INFORMATION);
                data->VertexBuffer->ensureOwnData();
            }
            data->VertexBuffer = nullptr;
        }
    }
    // The entries go before the block: the block's last user lets its shared mesh buffers go
    // with it, and they should then be held by nobody but the record.
    Entries.clear();
    if (OnDemand) OnDemand->release();
    OnDemand = nullptr;
}

RefPtr<IMesh> CColladaMesh::clone() {
    return RefPtr<IMesh>(new (0, 0, kSourceTag, __LINE__) CColladaMesh(*this));
}

// Null means an index out of range or a group whose buffer could not be created.
RefPtr<CMeshBuffer> CColladaMesh::getMeshBuffer(uint32_t index) const {
    return index < Entries.size() ? Entries[index].MeshBuffer : nullptr;
}

RefPtr<CMaterial> CColladaMesh::getMaterial(uint32_t index) const {
    return index < Entries.size() ? Entries[index].Material : nullptr;
}

RefPtr<CMaterialVertexAttributeMap> CColladaMesh::getMaterialVertexAttributeMap(uint32_t index) const {
    return index < Entries.size() ? Entries[index].AttributeMap : nullptr;
}

// An index out of range is ignored, and null pointers clear the entry's material or map.
void CColladaMesh::setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) {
    if (index >= Entries.size()) return;
    // The new references are taken before the old ones go.
    Entries[index].Material = material;
    Entries[index].AttributeMap = attributeMap;
}

} // namespace quarra
