/*
 * Assembles one skinned mesh from parts chosen slot by slot, so that parts with equivalent
 * materials share a buffer. A stored record lists the categories and their parts; setPart
 * instantiates a part, updateBuffers groups the parts' buffers into output records, and
 * buildMerged lays out the shared storage and copies what skinning does not touch. When drawing,
 * onPrepareBufferForRendering binds that storage and skinOutputRecord has each part skin into its
 * own range. Records refer to slots by number, so a change of parts calls for updateBuffers before
 * the records are used again. The scene node at the end offers the selection, stores it as
 * attributes and runs a warm-up that supplies prebuilt buffers.
 */
#include "quarra/collada/CColladaModularSkinnedMesh.h"

#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFile.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/Log.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/MaterialComparison.h"
#include "quarra/video/SBatchRecord.h"

#include <cstring>

namespace quarra {

namespace {

// Attributes that the part skinning writes, and those copied once per rebuild.
constexpr uint32_t kSkinnedAttributes = 0x0FF20001u;
// The exact complement of kSkinnedAttributes: each attribute bit belongs to one of the two masks,
// so buildMerged places it in either the static or the skinned buffer and never in both. A change
// to one mask must be mirrored in the other.
constexpr uint32_t kStaticAttributes = 0xF00DFFFEu;
// What materials may differ in and still share a merged buffer.
constexpr uint64_t kMergeExclusions = 0x22000;
// Shown for an empty slot when the node's attributes are written. When read back, findPart finds
// no part of this name and answers -1, which empties the slot again.
constexpr const char* kNotUsed = "not used (-1)";

const matrix4 kIdentity;
const box3d kNoBox;

uint32_t firstPassMask(const CMaterial* material) {
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* pass = renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
    // Bit 0 is set whatever the shader asks for, and it is the whole mask when there is no
    // material, renderer, pass or shader.
    return pass && pass->Shader ? pass->Shader->getVertexAttributeMask() | 1u : 0x1u;
}

bool equivalent(CMaterial* a, CMaterial* b) {
    // Two missing materials count as equal, a missing and a present one do not. Beyond that the
    // passes of the current techniques decide, so different material objects can share a merged
    // buffer.
    if (a == b) return true;
    if (!a || !b) return false;
    return materialPassesEqual(a, a->getTechnique(), b, b->getTechnique(), kMergeExclusions);
}

uint32_t vertexCountOf(const CMeshBuffer* buffer) {
    if (!buffer) return 0;
    const SPrimitiveDescription& p = buffer->PrimitiveStream;
    // An inverted or empty range counts as 0 instead of wrapping: first 10 and end 4 give 0, first
    // 10 and end 14 give 4.
    return p.EndVertex > p.FirstVertex ? p.EndVertex - p.FirstVertex : 0;
}

// Whether the buffer's indices are 16-bit and lie in their index buffer.
const uint8_t* indices16(const CMeshBuffer* buffer) {
    const SPrimitiveDescription& p = buffer->PrimitiveStream;
    if (p.IndexType != EIT_16BIT || !p.IndexBuffer || !p.IndexBuffer->Data) return nullptr;
    // The end is computed in 64 bits so that it cannot wrap. An offset of 100 with 50 indices ends
    // at byte 200 and fits a buffer of 200 bytes, but not one of 199.
    if (uint64_t(p.IndexOffset) + 2ull * p.IndexCount > p.IndexBuffer->Size) return nullptr;
    return static_cast<const uint8_t*>(p.IndexBuffer->Data) + p.IndexOffset;
}

// Follows the database to its file, the file's cache and the cache's device. A break anywhere in
// that chain gives null, and the mesh then works without a driver unless one was passed to its
// constructor.
IVideoDriver* deviceDriver(const CColladaDatabase& db) {
    CColladaResFile* file = db.getFile();
    CColladaResFileManager* cache = file ? file->getCache() : nullptr;
    IDevice* device = cache ? cache->getDevice() : nullptr;
    return device ? device->getVideoDriver() : nullptr;
}

} // namespace

// --- the stored record -------------------------------------------------------------------------

bool SColladaModularData::read(const CColladaDatabase& db, SResView record) {
    // Emptied first, and again on the later failures, so that a failed read leaves a record with
    // no categories and no further slots, never a half-filled one.
    Categories.clear();
    FurtherSlots = 0;
    if (!record.has(0, 12)) {
        printLogf(ELL_ERROR, "database %s: a modular record does not fit", db.getFileName());
        return false;
    }
    const uint32_t n = record.u32(0);
    const SResView categories = db.target(record.at(4));
    // The record holds the category count at byte 0, a link to the categories at byte 4 and the
    // number of further slots at byte 8. The whole array is checked once here, at 16 bytes a
    // category, before its size is used to allocate.
    if (n && !categories.has(0, uint64_t(n) * 16)) {
        printLogf(ELL_ERROR, "database %s: %u modular categories do not fit their record", db.getFileName(), n);
        return false;
    }
    Categories.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Category 2 starts at byte 32. Inside a category lie the links to its name and its
        // default part, the part count and the link to the part list, 4 bytes each.
        const SResView c = categories.from(16 * i);
        SCategory& out = Categories[i];
        out.Name = db.text(c.at(0));
        // Replaced by an empty name so that findCategory can compare names without testing for
        // null. DefaultPart may stay null, which means no default.
        if (!out.Name) out.Name = "";
        out.DefaultPart = db.text(c.at(4));
        const uint32_t parts = c.u32(8);
        const SResView list = db.target(c.at(12));
        if (parts && !list.has(0, uint64_t(parts) * 8)) {
            printLogf(ELL_ERROR, "database %s: the %u parts of category \"%s\" do not fit", db.getFileName(), parts,
                      out.Name);
            Categories.clear();
            return false;
        }
        // A list entry has 8 bytes and its second half links to the part's instance: the link of
        // part 3 lies at byte 28.
        for (uint32_t k = 0; k < parts; ++k) out.Parts.push_back(db.target(list.at(8 * k + 4)));
    }
    const uint32_t further = record.u32(8);
    // Bounded because the number goes straight into the count of slots the mesh allocates.
    if (further > kMaxFurtherSlots) {
        printLogf(ELL_ERROR, "database %s: a modular record asks for %u further slots, more than %u", db.getFileName(),
                  further, kMaxFurtherSlots);
        Categories.clear();
        return false;
    }
    FurtherSlots = further;
    return true;
}

// --- construction ------------------------------------------------------------------------------

CColladaModularSkinnedMesh::CColladaModularSkinnedMesh(const CColladaDatabase& database, SResView modularRecord,
                                                       CRootSceneNode* root, int32_t allocationFlag, int32_t build,
                                                       IVideoDriver* driver)
    : IColladaSkinnedMesh(&database), Root(root), Allocation(allocationFlag == 0 ? EA_EXACT : EA_GROW),
      Driver(driver ? driver : deviceDriver(database)) {
    // The result needs no test: a failed read leaves no categories and no further slots, so the
    // mesh ends up with no slots and no output records.
    Modular.read(database, modularRecord);
    // Slots below the category count belong to the category of the same number; the further slots
    // come after them. With 3 categories and 2 further slots, slots 3 and 4 have no category.
    Slots.resize(Modular.Categories.size() + size_t(Modular.FurtherSlots));
    for (uint32_t i = 0; i < Slots.size(); ++i) {
        const char* name = i < Modular.Categories.size() ? Modular.Categories[i].DefaultPart : nullptr;
        // Further slots take their default only when it names a part of the selectable ones.
        setPart(int32_t(i), name ? findPart(name) : -1, false);
    }
    // The parts above were set without a rebuild, so the buffers are built once for all slots and
    // not once for each.
    updateBuffers(build);
}

CColladaModularSkinnedMesh::~CColladaModularSkinnedMesh() {
    // The records and the spare buffers go first, then the part meshes in the slots, and last the
    // root that those parts were instantiated with.
    Records.clear();
    Spare.clear();
    Slots.clear();
    Root = nullptr;
}

// --- part selection ----------------------------------------------------------------------------

const char* CColladaModularSkinnedMesh::getCategoryName(int32_t category) const {
    // Further slots have no category and so no name; their numbers answer null here.
    return category >= 0 && category < getCategoryCount() ? Modular.Categories[size_t(category)].Name : nullptr;
}

int32_t CColladaModularSkinnedMesh::findCategory(const char* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < getCategoryCount(); ++i)
        if (std::strcmp(Modular.Categories[size_t(i)].Name, name) == 0) return i;
    return -1;
}

int32_t CColladaModularSkinnedMesh::getPartCount(int32_t category) const {
    return category >= 0 && category < getCategoryCount() ? int32_t(Modular.Categories[size_t(category)].Parts.size())
                                                           : 0;
}

const char* CColladaModularSkinnedMesh::getPartName(int32_t category, int32_t part) const {
    if (part < 0 || part >= getPartCount(category)) return nullptr;
    const SResView instance = Modular.Categories[size_t(category)].Parts[size_t(part)];
    // The instance needs at least 8 bytes, since the link to its name lies at byte 4. A shorter
    // one has no name, and findPart passes over it.
    return instance.has(0, 8) ? Database->text(instance.at(4)) : nullptr;
}

// Searches the categories in order and returns the index within the category where the name is
// found first, without telling which category that was. Part names therefore have to be unique
// across the categories for the index to fit the slot it is used with.
int32_t CColladaModularSkinnedMesh::findPart(const char* name) const {
    if (!name) return -1;
    for (int32_t c = 0; c < getCategoryCount(); ++c)
        for (int32_t p = 0; p < getPartCount(c); ++p) {
            const char* part = getPartName(c, p);
            if (part && std::strcmp(part, name) == 0) return p;
        }
    return -1;
}

int32_t CColladaModularSkinnedMesh::getCurrentPart(int32_t slot) const {
    return slot >= 0 && size_t(slot) < Slots.size() ? Slots[size_t(slot)].Part : -1;
}

IColladaMesh* CColladaModularSkinnedMesh::getPartMesh(int32_t slot) const {
    return slot >= 0 && size_t(slot) < Slots.size() ? Slots[size_t(slot)].Mesh.get() : nullptr;
}

IColladaSkinnedMesh* CColladaModularSkinnedMesh::partOf(int32_t slot) const {
    // Null for an empty slot and also for a mesh that is not skinned. Such a mesh gets no output
    // record in updateBuffers, though it still counts for the bounding box and is animated.
    return dynamic_cast<IColladaSkinnedMesh*>(getPartMesh(slot));
}

// Puts a part into a slot, or empties the slot with -1. With rebuild false the output records
// still pair the slot with buffers of its earlier part, so updateBuffers has to follow before they
// are used, as it does in the constructor.
void CColladaModularSkinnedMesh::setPart(int32_t slot, int32_t part, bool rebuild) {
    if (slot < 0 || size_t(slot) >= Slots.size()) return;
    SSlot& s = Slots[size_t(slot)];
    if (s.Part == part) return;
    // findPart answers indexes of any category: one this slot's category lacks is refused.
    const int32_t category = slot < getCategoryCount() ? slot : -1;
    if (part != -1 && (category < 0 || part < 0 || part >= getPartCount(category))) {
        printLogf(ELL_WARNING, "modular mesh \"%s\": slot %d has no part %d; the part stays", getId(), slot, part);
        return;
    }
    // Cleared before the new part is instantiated: if that fails, the slot is empty with Part at
    // -1, and a later call for the same part tries again instead of returning early.
    s.Mesh = nullptr;
    s.Prebuilt = nullptr;
    s.Part = -1;
    if (part != -1) {
        const SResView instance = Modular.Categories[size_t(category)].Parts[size_t(part)];
        RefPtr<IColladaMesh> mesh = Database->instantiateController(Driver, instance, Root.get());
        if (mesh) {
            s.Mesh = mesh;
            s.Part = part;
            const RefPtr<CMaterial> first = mesh->getMeshBufferCount() ? mesh->getMaterial(0) : nullptr;
            // The prebuilt buffer goes with the material of the part's first buffer. The lookup is
            // by pointer, so a material that is merely equivalent finds nothing.
            const auto it = s.PrebuiltByMaterial.find(first.get());
            if (it != s.PrebuiltByMaterial.end()) s.Prebuilt = it->second;
        }
    }
    State |= ESB_BOX_STALE;
    // isBufferPrepared is asked before updateBuffers clears PreparedBufferMask. A mesh already in
    // use binds its new storage at once, another leaves that to its next preparation.
    if (rebuild) updateBuffers(isBufferPrepared(0) ? 0 : 1);
}

// --- output records ----------------------------------------------------------------------------

bool CColladaModularSkinnedMesh::batched(const SSlot& slot) const {
    // A prebuilt buffer alone is not enough: until it has a batch record, the slot's vertices are
    // copied into the merged buffer like any others.
    return slot.Prebuilt && slot.Prebuilt->BatchRecord;
}

// Regroups the buffers of all parts into output records and builds the merged ones. Returns 0, or
// kAllocationFailed when a merged buffer does not fit its storage. Building stops at that record,
// and onPrepareBufferForRendering answers 0 for it because it has no streams.
uint32_t CColladaModularSkinnedMesh::updateBuffers(int32_t defer) {
    // Merged buffers are taken again in order by the new merged records.
    for (SOutputRecord& r : Records)
        if (r.IsMerged) Spare.push_back(std::move(r));
    Records.clear();
    for (uint32_t slot = 0; slot < Slots.size(); ++slot) {
        IColladaSkinnedMesh* part = partOf(int32_t(slot));
        if (!part) continue;
        const bool software = part->usesSoftwareSkinning();
        for (uint32_t b = 0; b < part->getMeshBufferCount(); ++b) {
            RefPtr<CMaterial> material = part->getMaterial(b);
            if (software) {
                // Software-skinned buffers with equivalent materials join one record; a
                // hardware-skinned buffer keeps a record of its own. If slot 0 has software
                // buffers with materials A and B and slot 1 one with A, the result is A with pairs
                // (0,0) and (1,0), then B with pair (0,1). A hardware-skinned buffer with A would
                // add a third record.
                auto same = std::find_if(Records.begin(), Records.end(), [&](const SOutputRecord& r) {
                    return r.IsMerged && equivalent(r.Material.get(), material.get());
                });
                if (same != Records.end()) {
                    same->Pairs.emplace_back(int32_t(slot), b);
                    continue;
                }
            }
            SOutputRecord r;
            r.Material = material;
            r.AttributeMap = part->getMaterialVertexAttributeMap(b);
            r.Pairs.emplace_back(int32_t(slot), b);
            r.IsMerged = software;
            Records.push_back(std::move(r));
        }
    }
    State &= ~uint32_t(ESB_MERGED);
    // The buffer indexes may now stand for other records, so what was prepared under the old
    // numbers no longer counts.
    PreparedBufferMask = 0;
    uint32_t answer = 0;
    size_t spare = 0;
    for (uint32_t i = 0; i < Records.size(); ++i) {
        SOutputRecord& r = Records[i];
        if (!r.IsMerged) continue;
        // Storage passes to the new merged records in order, whatever materials it served before;
        // buildMerged adapts its size. Records beyond the spares create their own, and spares left
        // over are dropped after the loop.
        if (spare < Spare.size()) {
            r.StaticBuffer = std::move(Spare[spare].StaticBuffer);
            r.Merged = std::move(Spare[spare].Merged);
            r.Binding = std::move(Spare[spare].Binding);
            ++spare;
        }
        if (!buildMerged(i, defer)) {
            answer = kAllocationFailed;
            break;
        }
    }
    Spare.clear();
    State |= ESB_BOX_STALE;
    return answer;
}

// Lays out and fills the merged buffer of one record. With defer set, the binding of the skinned
// range is left to onPrepareBufferForRendering. False means that storage of fixed size was too
// small.
bool CColladaModularSkinnedMesh::buildMerged(uint32_t index, int32_t defer) {
    SOutputRecord& r = Records[index];
    State |= ESB_MERGED;
    State &= ~uint32_t(ESB_BATCHED_PART | ESB_COPIED_PART);
    const uint32_t mask = firstPassMask(r.Material.get());
    if (!r.StaticBuffer && Driver) r.StaticBuffer = Driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
    // Without a driver, and with no buffer taken over from a spare, nothing can be built; this
    // does not count as a failed allocation.
    if (!r.StaticBuffer) return true;

    uint32_t vertices = 0, indices = 0;
    for (const auto& [slot, b] : r.Pairs) {
        const SSlot& s = Slots[size_t(slot)];
        // s.Mesh needs no test: updateBuffers makes pairs only for slots whose part it found.
        // Batched slots add nothing to the totals, because the merged buffer reserves no room for
        // them.
        const RefPtr<CMeshBuffer> buffer = s.Mesh->getMeshBuffer(b);
        if (batched(s)) {
            State |= ESB_BATCHED_PART;
        } else if (buffer) {
            vertices += vertexCountOf(buffer.get());
            indices += buffer->PrimitiveStream.IndexCount;
            State |= ESB_COPIED_PART;
        }
    }

    // The streams: static attributes interleaved in the static buffer, skinned ones in a
    // buffer of their own.
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate(mask);
    if (!streams) return true;
    streams->VertexCount = vertices;
    RefPtr<IBuffer> indexBuffer = r.Merged ? r.Merged->PrimitiveStream.IndexBuffer : nullptr;
    // Like the static buffer, the index buffer is kept from a taken-over merged buffer and created
    // only when there is none.
    if (!indexBuffer && Driver) indexBuffer = Driver->createBuffer(EBT_INDEX, EBU_CLIENT, 0, nullptr, true);
    if (!r.Merged) r.Merged = RefPtr<CMeshBuffer>(new CMeshBuffer());
    r.Merged->RuntimeFilled = 1;
    SPrimitiveDescription& p = r.Merged->PrimitiveStream;
    p.IndexBuffer = indexBuffer;
    p.IndexOffset = 0;
    p.IndexCount = indices;
    p.FirstVertex = 0;
    p.EndVertex = vertices;
    p.IndexType = EIT_16BIT;
    p.PrimitiveType = EPT_TRIANGLES;

    // Storage of the static attributes and the indices.
    const uint32_t staticStride = streams->setInterleavedStreams(r.StaticBuffer.get(), mask & kStaticAttributes, true, true);
    // Computed in 64 bits, ahead of the limit test in resize. 300 vertices with a stride of 24
    // need 7200 bytes, and 900 indices need 1800.
    const uint64_t vertexBytes = uint64_t(vertices) * staticStride, indexBytes = 2ull * indices;
    auto resize = [&](IBuffer* buffer, uint64_t bytes) {
        if (!buffer || bytes > UINT32_MAX) return;
        // Storage is replaced when there is none yet, when it is too small, or, for EA_EXACT, when
        // its size differs at all. A buffer of 4000 bytes asked for 3000 is reallocated under
        // EA_EXACT and kept under EA_GROW.
        const bool needed = (!buffer->Data && bytes) || buffer->Size < bytes ||
                            (Allocation == EA_EXACT && buffer->Size != bytes);
        if (!needed) return;
        uint8_t* data = bytes ? new (std::nothrow) uint8_t[size_t(bytes)] : nullptr;
        // The last argument is true because nothing here deletes the array; warmUp passes false
        // for memory that it frees itself.
        buffer->setData(uint32_t(bytes), data, true);
    };
    if (Allocation == EA_GROW || Allocation == EA_EXACT) {
        resize(r.StaticBuffer.get(), vertexBytes);
        resize(indexBuffer.get(), indexBytes);
    } else if (Allocation == EA_FIXED) {
        // Fixed storage is never resized, so both buffers must already be large enough. If both
        // are too small, the message reports the vertex buffer.
        const bool vertexShort = r.StaticBuffer->Size < vertexBytes;
        if (vertexShort || !indexBuffer || indexBuffer->Size < indexBytes) {
            char text[128];
            std::snprintf(text, sizeof text, "failed to allocate buffer of size %u (max set to %u)",
                          unsigned(vertexShort ? vertexBytes : indexBytes),
                          unsigned(vertexShort ? r.StaticBuffer->Size : indexBuffer ? indexBuffer->Size : 0));
            printLogWithHint(text, "updateBuffer", ELL_ERROR);
            // Without streams the record is passed over when prepared and skinned, so the
            // undersized storage is not written to.
            r.Merged->VertexStreams = nullptr;
            return false;
        }
    }
    // The skinned attributes' own interleaved buffer.
    if (const uint32_t skinned = mask & kSkinnedAttributes) {
        // Created anew at each build, unlike the static and index buffers, which are carried over
        // from the spares.
        RefPtr<IBuffer> own = Driver ? Driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true) : nullptr;
        if (own) {
            const uint32_t stride = streams->setInterleavedStreams(own.get(), skinned, true, true);
            const uint64_t bytes = uint64_t(vertices) * stride;
            if (bytes && bytes <= UINT32_MAX) own->setData(uint32_t(bytes), new (std::nothrow) uint8_t[size_t(bytes)], true);
            // setInterleavedStreams with onlyMask kept the static streams.
        }
    }
    streams->updateFlags(true);
    r.Merged->VertexStreams = streams;
    // Replaces the map that updateBuffers took from the first part, since that one describes the
    // part's own streams and not the merged layout.
    r.AttributeMap = r.Material ? CMaterialVertexAttributeMap::allocateFromStreams(r.Material->getRenderer(), *streams)
                                : nullptr;
    if (!defer && Driver)
        Driver->bindProcessedVertices(1, 0, vertices, mask & kSkinnedAttributes, streams.get(), &r.Binding, true);

    // The copy: each part's static attributes after those copied before, its indices moved by
    // the vertices before it.
    uint8_t* out = indexBuffer && indexBuffer->Data ? static_cast<uint8_t*>(indexBuffer->Data) : nullptr;
    // v counts vertices and at counts indices copied so far. skinOutputRecord walks the same pairs
    // in the same order and passes over the same batched slots; that is what makes the static and
    // the skinned half of a vertex meet at the same number. A change to one loop has to be made in
    // the other.
    uint32_t v = 0, at = 0;
    for (const auto& [slot, b] : r.Pairs) {
        const SSlot& s = Slots[size_t(slot)];
        if (batched(s)) continue; // drawn through its prebuilt buffer's batch
        const RefPtr<CMeshBuffer> buffer = s.Mesh->getMeshBuffer(b);
        if (!buffer || !buffer->VertexStreams) continue;
        const uint32_t n = vertexCountOf(buffer.get());
        streams->copyVertexData(*buffer->VertexStreams, buffer->PrimitiveStream.FirstVertex,
                                buffer->PrimitiveStream.EndVertex, v, mask & kStaticAttributes);
        const uint8_t* in = indices16(buffer.get());
        const uint32_t count = buffer->PrimitiveStream.IndexCount;
        if (out && in && uint64_t(at + count) * 2 <= indexBuffer->Size) {
            for (uint32_t k = 0; k < count; ++k) {
                uint16_t x;
                // Copied by bytes because the index offset need not be aligned. The added v moves
                // the index to where its part begins in the merged buffer: after a first part of
                // 300 vertices, index 5 of the second becomes 305.
                std::memcpy(&x, in + 2 * k, 2);
                x = uint16_t(x + v);
                std::memcpy(out + 2 * size_t(at + k), &x, 2);
            }
        }
        at += count;
        v += n;
    }
    // The contents were written through the data pointers, so the buffers have to be told that
    // they changed.
    if (indexBuffer) indexBuffer->markDirty();
    r.StaticBuffer->markDirty();
    return true;
}

// --- drawing -----------------------------------------------------------------------------------

uint32_t CColladaModularSkinnedMesh::onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index) {
    // A new choice of prebuilt buffers changes which slots are batched, and so the sizes and
    // offsets of the merged buffers. The rebuild has to come before index is looked up, because it
    // replaces the records.
    if (State & ESB_PREBUILT_CHOSEN) {
        updateBuffers(isBufferPrepared(0) ? 0 : 1);
        State &= ~uint32_t(ESB_PREBUILT_CHOSEN);
    }
    if (!Skinning) return 16;
    if (index >= Records.size()) return 0;
    SOutputRecord& r = Records[index];
    if (!r.IsMerged) {
        // A record that is not merged is skinned by its part into the part's own buffer, and only
        // when it is about to be drawn.
        if (pass == 1) skinOutputRecord(index, 1, driver, false);
        return 16;
    }
    if (!r.Merged || !r.Merged->VertexStreams || !driver) return 0;
    const SPrimitiveDescription& p = r.Merged->PrimitiveStream;
    // The record's binding goes along only in pass 0; the later pass asks for the range without
    // it.
    const uint32_t answer = driver->bindProcessedVertices(pass == 0 ? 1 : 0, p.FirstVertex, p.EndVertex,
                                                          firstPassMask(r.Material.get()) & kSkinnedAttributes,
                                                          r.Merged->VertexStreams.get(),
                                                          pass == 0 ? &r.Binding : nullptr, false);
    if (answer & EBPV_READY) {
        // Marked as prepared so that drawBuffer does not skin the same buffer a second time.
        setBufferPrepared(index, true);
        skinOutputRecord(index, pass, driver, false);
        return answer;
    }
    // Batched parts have storage of their own and can be skinned even though the merged range is
    // not ready. If no part was copied into a merged buffer there is nothing to draw from it, and
    // the answer makes the node read the box and register nothing.
    if (State & ESB_BATCHED_PART) {
        skinOutputRecord(index, pass, driver, true);
        if (!(State & ESB_COPIED_PART)) return ECP_READ_BOX;
    }
    return answer;
}

// Has the parts of a record write their skinned vertices. For a merged record, each part's output
// streams are pointed at its range for the length of one call. With batchedOnly set, the copied
// parts are passed over and only the batched ones are skinned.
void CColladaModularSkinnedMesh::skinOutputRecord(uint32_t index, uint32_t pass, IVideoDriver* driver,
                                                  bool batchedOnly) {
    if (index >= Records.size()) return;
    SOutputRecord& r = Records[index];
    if (!r.IsMerged) {
        for (const auto& [slot, b] : r.Pairs)
            if (IColladaSkinnedMesh* part = partOf(slot)) part->updateSkinnedBuffer(b);
        return;
    }
    if (!r.Merged || !r.Merged->VertexStreams) return;
    CVertexStreams& merged = *r.Merged->VertexStreams;
    SVertexStream* position = merged.findStream(EVA_POSITION);
    if (position == merged.getStreamsEnd() || !position->Buffer) return;
    // One stride serves for all skinned attributes, because buildMerged interleaves them in a
    // single buffer; a stride of 0 is read as packed positions of 12 bytes.
    const uint32_t positionStride = position->Stride ? position->Stride : 12;
    const uint32_t skinnedMask = (1u << EVA_POSITION) | (1u << EVA_NORMAL) | (1u << EVA_TANGENT0) | (1u << EVA_BINORMAL0);
    // Kept mapped while all parts write, and unmapped after the loop if the mapping succeeded. The
    // loop must therefore not return early.
    void* mapped = position->Buffer->map(EBA_CLIENT_WRITE);
    uint32_t offset = 0;
    for (const auto& [slot, b] : r.Pairs) {
        IColladaSkinnedMesh* part = partOf(slot);
        if (!part) continue;
        // Comes before the question about software skinning and before the output buffer is
        // fetched, so that both are asked with the buffer's technique bound.
        part->bindBufferTechnique(b);
        const RefPtr<CMeshBuffer> output = part->getMeshBuffer(b);
        const SSlot& s = Slots[size_t(slot)];
        if (!part->usesSoftwareSkinning() || !output || !output->VertexStreams) {
            part->updateSkinnedBuffer(b);
            continue;
        }
        if (batched(s)) {
            // A batched slot is skinned at registration, not at the draw. It leaves offset as it
            // is, since buildMerged gave it no room in the merged buffer.
            if (pass == 1 || !Skinning) continue;
            // Skinned into the prebuilt buffer's own storage when the driver asks for it.
            CMeshBuffer* prebuilt = s.Prebuilt.get();
            if (!prebuilt->VertexStreams || !driver) continue;
            const uint32_t answer = driver->bindProcessedVertices(
                1, prebuilt->PrimitiveStream.FirstVertex, prebuilt->PrimitiveStream.EndVertex,
                prebuilt->VertexStreams->AttributeMask & skinnedMask, prebuilt->VertexStreams.get(), nullptr, true);
            if (!(answer & EBPV_READY)) continue;
            CVertexStreams& out = *output->VertexStreams;
            // The part's stream descriptions are saved, pointed at the prebuilt storage for one
            // updateSkinnedBuffer call and then put back, so that the part's buffer refers to its
            // own storage again. The copy back writes as many entries as were saved, so the number
            // of streams must not change in between.
            std::vector<SVertexStream> kept(out.getStreams(), out.getStreamsEnd());
            out.copyStreams(*prebuilt->VertexStreams, skinnedMask, 0, false);
            part->updateSkinnedBuffer(b);
            std::copy(kept.begin(), kept.end(), out.getStreams());
            continue;
        }
        if (batchedOnly) {
            // The offset still moves past the range of the part that is left out, so that it stays
            // in step with the layout of buildMerged.
            offset += vertexCountOf(output.get()) * positionStride;
            continue;
        }
        // The part's skinning writes straight into the merged streams at the running offset.
        CVertexStreams& out = *output->VertexStreams;
        std::vector<SVertexStream> kept(out.getStreams(), out.getStreamsEnd());
        out.copyStreams(merged, skinnedMask, int32_t(offset), false);
        part->updateSkinnedBuffer(b);
        std::copy(kept.begin(), kept.end(), out.getStreams());
        // Counted in bytes: after parts of 300 and 200 vertices with a stride of 24, the third
        // part starts at byte 12000.
        offset += vertexCountOf(output.get()) * positionStride;
    }
    if (mapped) position->Buffer->unmap();
}

void CColladaModularSkinnedMesh::onBufferRendered(IVideoDriver* driver, uint32_t index) {
    if (index >= Records.size()) return;
    // For a record that is not merged no merged buffer is handed on, since the vertices lie in the
    // part's own buffer.
    finishSkinnedBuffer(driver, index, Records[index].IsMerged ? Records[index].Merged.get() : nullptr,
                        Records[index].Material.get());
}

// --- mesh --------------------------------------------------------------------------------------

RefPtr<CMeshBuffer> CColladaModularSkinnedMesh::getMeshBuffer(uint32_t index) const {
    if (index >= Records.size()) return nullptr;
    const SOutputRecord& r = Records[index];
    if (r.IsMerged) return r.Merged;
    // updateBuffers gives each record at least one pair, and one that is not merged exactly one,
    // so the first pair names the buffer.
    const IColladaMesh* part = getPartMesh(r.Pairs[0].first);
    return part ? part->getMeshBuffer(r.Pairs[0].second) : nullptr;
}

RefPtr<CMaterial> CColladaModularSkinnedMesh::getMaterial(uint32_t index) const {
    return index < Records.size() ? Records[index].Material : nullptr;
}

RefPtr<CMaterialVertexAttributeMap> CColladaModularSkinnedMesh::getMaterialVertexAttributeMap(uint32_t index) const {
    return index < Records.size() ? Records[index].AttributeMap : nullptr;
}

// Holds until the next updateBuffers, which makes the records anew and takes the materials from
// the parts again.
void CColladaModularSkinnedMesh::setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* map) {
    if (index >= Records.size()) return;
    Records[index].Material = material;
    Records[index].AttributeMap = map;
}

const box3d& CColladaModularSkinnedMesh::getBoundingBox() const {
    // Computed on demand: changes of parts and animation only mark the box as stale, and the next
    // query joins the boxes of all filled slots. Several changes between two queries thus cost one
    // pass.
    if (State & ESB_BOX_STALE) {
        Box.makeEmpty();
        for (const SSlot& s : Slots)
            if (s.Mesh) Box.addInternalBox(s.Mesh->getBoundingBox());
        State &= ~uint32_t(ESB_BOX_STALE);
    }
    return Box;
}

void CColladaModularSkinnedMesh::onAnimate(float timeMs) {
    for (SSlot& s : Slots)
        if (s.Mesh) s.Mesh->onAnimate(timeMs);
    // The parts' boxes may have moved with the animation, so the joined box is marked even if no
    // part was replaced.
    State |= ESB_BOX_STALE;
}

void CColladaModularSkinnedMesh::bindBufferTechnique(uint32_t index) {
    if (index >= Records.size()) return;
    for (const auto& [slot, b] : Records[index].Pairs)
        if (IColladaSkinnedMesh* part = partOf(slot)) part->bindBufferTechnique(b);
}

void CColladaModularSkinnedMesh::setSkinning(bool on) {
    // Has no effect until buffer 0 has been prepared; a call before that is dropped and not
    // remembered. After it, the parts and the mesh are switched together, so that they agree on
    // who places the vertices.
    if (!isBufferPrepared(0)) return;
    for (uint32_t i = 0; i < Slots.size(); ++i)
        if (IColladaSkinnedMesh* part = partOf(int32_t(i))) part->setSkinning(on);
    Skinning = on ? 1 : 0;
}

void CColladaModularSkinnedMesh::getWorldTransform(matrix4& out, const matrix4& nodeMatrix) const {
    // With skinning on, or once buffer 0 is prepared, the vertices are drawn with the identity and
    // the node's matrix is not applied to them.
    out = Skinning || isBufferPrepared(0) ? kIdentity : nodeMatrix;
}

// --- prebuilt buffers --------------------------------------------------------------------------

void CColladaModularSkinnedMesh::setPrebuiltBuffer(int32_t slot, CMaterial* material, CMeshBuffer* buffer) {
    if (slot < 0 || size_t(slot) >= Slots.size()) return;
    // Only stores the buffer, replacing an earlier one for the same material. It takes effect when
    // selectPrebuiltBuffers or setPart picks it for the slot.
    Slots[size_t(slot)].PrebuiltByMaterial[material] = buffer;
}

void CColladaModularSkinnedMesh::selectPrebuiltBuffers() {
    // The records are not rebuilt here; the bit makes the next onPrepareBufferForRendering do it,
    // so several choices before a draw cost one rebuild.
    State |= ESB_PREBUILT_CHOSEN;
    for (SSlot& s : Slots) {
        const RefPtr<CMaterial> first = s.Mesh && s.Mesh->getMeshBufferCount() ? s.Mesh->getMaterial(0) : nullptr;
        const auto it = first ? s.PrebuiltByMaterial.find(first.get()) : s.PrebuiltByMaterial.end();
        // A slot whose first material has no entry loses its earlier choice, so no prebuilt buffer
        // of another material stays behind.
        s.Prebuilt = it != s.PrebuiltByMaterial.end() ? it->second : nullptr;
    }
}

std::vector<CColladaModularSkinnedMesh::SMaterialSize>
CColladaModularSkinnedMesh::collectPartMaterialSizes(int32_t category) {
    std::vector<SMaterialSize> out;
    for (int32_t p = 0; p < getPartCount(category); ++p) {
        const SResView instance = Modular.Categories[size_t(category)].Parts[size_t(p)];
        // Each part of the category is instantiated just to be measured and let go at the end of
        // its turn, while the slots keep their own parts. That makes the call costly for a
        // category with many parts.
        RefPtr<IColladaMesh> mesh = Database->instantiateController(Driver, instance, Root.get());
        if (!mesh) continue;
        for (uint32_t b = 0; b < mesh->getMeshBufferCount(); ++b) {
            RefPtr<CMaterial> material = mesh->getMaterial(b);
            const RefPtr<CMeshBuffer> buffer = mesh->getMeshBuffer(b);
            const uint32_t vertices = vertexCountOf(buffer.get()), indices = buffer ? buffer->PrimitiveStream.IndexCount : 0;
            auto same = std::find_if(out.begin(), out.end(),
                                     [&](const SMaterialSize& m) { return equivalent(m.Material.get(), material.get()); });
            if (same == out.end()) {
                out.push_back(SMaterialSize{material, vertices, indices});
            } else {
                // A slot holds one part at a time, so the largest need is enough and no sum is
                // formed. Parts with 300 vertices and 900 indices and with 500 and 600 give 500
                // and 900; the two maxima may come from different parts.
                same->Vertices = std::max(same->Vertices, vertices);
                same->Indices = std::max(same->Indices, indices);
            }
        }
    }
    return out;
}

// --- node --------------------------------------------------------------------------------------

CColladaModularSkinnedMeshSceneNode::CColladaModularSkinnedMeshSceneNode(IColladaMesh* mesh,
                                                                         const SColladaNode* record, int32_t id,
                                                                         const vector3d& position,
                                                                         const quaternion& rotation,
                                                                         const vector3d& scale)
    : CColladaSkinnedMeshSceneNode(mesh, record, id, position, rotation, scale) {}

CColladaModularSkinnedMesh* CColladaModularSkinnedMeshSceneNode::getModularMesh() const {
    // Null when the node has no mesh or one of another kind; the methods of the node test for this
    // before they use the mesh.
    return dynamic_cast<CColladaModularSkinnedMesh*>(Mesh.get());
}

void CColladaModularSkinnedMeshSceneNode::serializeAttributes(CAttributes* attributes,
                                                              const SAttributeOptions* options) const {
    CColladaSkinnedMeshSceneNode::serializeAttributes(attributes, options);
    const CColladaModularSkinnedMesh* mesh = getModularMesh();
    if (!mesh || !attributes) return;
    for (int32_t c = 0; c < mesh->getCategoryCount(); ++c) {
        // The names stand in the order of the part indexes, so the current part indexes the list
        // directly. The text for an empty slot follows, then a null that ends the list: with 3
        // parts they are entries 3 and 4.
        std::vector<const char*> literals;
        for (int32_t p = 0; p < mesh->getPartCount(c); ++p) {
            const char* name = mesh->getPartName(c, p);
            literals.push_back(name ? name : "");
        }
        literals.push_back(kNotUsed);
        literals.push_back(nullptr);
        const int32_t current = mesh->getCurrentPart(c);
        attributes->addEnum(mesh->getCategoryName(c), current < 0 ? kNotUsed : literals[size_t(current)],
                            literals.data());
    }
}

void CColladaModularSkinnedMeshSceneNode::deserializeAttributes(CAttributes* attributes,
                                                                const SAttributeOptions* options) {
    CColladaSkinnedMeshSceneNode::deserializeAttributes(attributes, options);
    CColladaModularSkinnedMesh* mesh = getModularMesh();
    if (!mesh || !attributes) return;
    for (int32_t c = 0; c < mesh->getCategoryCount(); ++c) {
        const char* literal = attributes->getEnumLiteral(mesh->getCategoryName(c));
        // A category missing from the attributes keeps its part. Setting the part that is already
        // there returns early, so only real changes cost a rebuild.
        if (literal) mesh->setPart(c, mesh->findPart(literal), true);
    }
}

int32_t CColladaModularSkinnedMeshSceneNode::onRegisterForWarmUp(intptr_t context) {
    ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr;
    // This id cannot be mistaken for a buffer, as those are numbered from 1 up to the buffer
    // count. render recognizes it and runs the warm-up in place of a draw.
    if (target) target->registerNodeForRendering(this, context, nullptr, 0xFFFFFFFFu, ESNRP_AUTOMATIC, nullptr, 0x7FFFFFFF);
    return 1;
}

void CColladaModularSkinnedMeshSceneNode::render(uint32_t id) {
    if (id == 0xFFFFFFFFu) {
        warmUp();
        return;
    }
    CColladaSkinnedMeshSceneNode::render(id);
}

// Draws each material of each category once with a zeroed mesh of the largest size that its parts
// need, and keeps the emptied buffers as prebuilt ones. Categories and slots share their numbers,
// so c serves for both.
void CColladaModularSkinnedMeshSceneNode::warmUp() {
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    CColladaModularSkinnedMesh* mesh = getModularMesh();
    if (!driver || !mesh) return;
    for (int32_t c = 0; c < mesh->getCategoryCount(); ++c) {
        for (const CColladaModularSkinnedMesh::SMaterialSize& m : mesh->collectPartMaterialSizes(c)) {
            if (!m.Material) continue;
            RefPtr<CVertexStreams> streams = CVertexStreams::allocate(firstPassMask(m.Material.get()));
            if (!streams) continue;
            RefPtr<IBuffer> vertices = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, false);
            RefPtr<IBuffer> indices = driver->createBuffer(EBT_INDEX, EBU_CLIENT, 0, nullptr, false);
            if (!vertices || !indices) continue;
            const uint32_t stride = streams->setInterleavedStreams(vertices.get(), streams->AttributeMask, true, true);
            const size_t vertexBytes = size_t(stride) * m.Vertices, indexBytes = 2 * size_t(m.Indices);
            void* vertexData = vertexBytes ? allocProcessBuffer(vertexBytes) : nullptr;
            void* indexData = indexBytes ? allocProcessBuffer(indexBytes) : nullptr;
            // Either allocation may have failed alone, so the one that succeeded is freed before
            // the material is skipped.
            if ((vertexBytes && !vertexData) || (indexBytes && !indexData)) {
                if (vertexData) freeProcessBuffer(vertexData);
                if (indexData) freeProcessBuffer(indexData);
                continue;
            }
            if (vertexData) std::memset(vertexData, 0, vertexBytes);
            // With all indices at 0, the corners of each triangle are the same vertex, so the draw
            // covers no pixels.
            if (indexData) std::memset(indexData, 0, indexBytes);
            // The buffers only borrow the scratch memory, hence the false; it has to stay alive
            // until the draw below is done.
            vertices->setData(uint32_t(vertexBytes), vertexData, false);
            indices->setData(uint32_t(indexBytes), indexData, false);
            streams->VertexCount = m.Vertices;
            RefPtr<CMeshBuffer> buffer(new CMeshBuffer());
            buffer->VertexStreams = streams;
            buffer->PrimitiveStream.IndexBuffer = indices;
            buffer->PrimitiveStream.IndexCount = m.Indices;
            buffer->PrimitiveStream.EndVertex = m.Vertices;
            buffer->PrimitiveStream.IndexType = EIT_16BIT;
            buffer->PrimitiveStream.PrimitiveType = EPT_TRIANGLES;
            driver->setMaterial(m.Material.get(), m.Material->getTechnique(), nullptr);
            driver->drawPrimitives(streams.get(), buffer->PrimitiveStream);
            // The scratch data goes; the buffer stays as the category's prebuilt buffer.
            streams->VertexCount = 0;
            // The buffers let go of the scratch memory before it is freed, so that the kept
            // buffers do not point into it. The primitive stream keeps its vertex range, which
            // skinOutputRecord later passes to the driver for a batched slot.
            vertices->setData(0, nullptr, false);
            indices->setData(0, nullptr, false);
            if (vertexData) freeProcessBuffer(vertexData);
            if (indexData) freeProcessBuffer(indexData);
            mesh->setPrebuiltBuffer(c, m.Material.get(), buffer.get());
        }
    }
    // Comes after the loops so that the slots choose among all the buffers made here.
    mesh->selectPrebuiltBuffers();
}

// This and the methods below pass the call on to the modular mesh. Without one, counts are 0,
// names are null and indexes are -1, the same answers the mesh gives for numbers out of range;
// setPart then does nothing.
int32_t CColladaModularSkinnedMeshSceneNode::getCategoryCount() const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->getCategoryCount() : 0;
}
int32_t CColladaModularSkinnedMeshSceneNode::getPartCount(int32_t category) const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->getPartCount(category) : 0;
}
const char* CColladaModularSkinnedMeshSceneNode::getPartName(int32_t category, int32_t part) const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->getPartName(category, part) : nullptr;
}
const char* CColladaModularSkinnedMeshSceneNode::getCategoryName(int32_t category) const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->getCategoryName(category) : nullptr;
}
int32_t CColladaModularSkinnedMeshSceneNode::getCurrentPart(int32_t slot) const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->getCurrentPart(slot) : -1;
}
void CColladaModularSkinnedMeshSceneNode::setPart(int32_t slot, int32_t part, bool rebuild) {
    if (CColladaModularSkinnedMesh* m = getModularMesh()) m->setPart(slot, part, rebuild);
}
int32_t CColladaModularSkinnedMeshSceneNode::findPart(const char* name) const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->findPart(name) : -1;
}
int32_t CColladaModularSkinnedMeshSceneNode::findCategory(const char* name) const {
    const CColladaModularSkinnedMesh* m = getModularMesh();
    return m ? m->findCategory(name) : -1;
}

} // namespace quarra
