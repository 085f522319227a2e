#pragma once
// A character assembled from interchangeable parts: the scene file groups the parts into
// categories, each slot of the mesh holds at most one part (a skinned mesh of a controller
// instance), and the game swaps parts at run time. The mesh lists the buffers of the current
// parts as its own; parts skinned in software whose materials can share a batch are merged into
// one output buffer, into which their skinning writes directly, and drawn with one draw call.
// Only the skinned attributes live in per-frame storage; the others are copied once per rebuild
// into a static buffer.
//
// The node ("daeM") exposes the part choice as attributes and warms the drawing up by drawing
// every category material once with a buffer of the largest size a part needs.
#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/collada/SResFile.h"

#include <map>
#include <utility>
#include <vector>

namespace quarra {

// The modular record of a scene file in native form (texts of the file).
struct SColladaModularData {
    struct SCategory {
        const char* Name = "";
        const char* DefaultPart = nullptr;
        // The controller instance records of the parts.
        std::vector<SResView> Parts;
    };
    std::vector<SCategory> Categories;
    uint32_t FurtherSlots = 0;
    // Further slots have no data of their own in the file, so their count alone would size the
    // slots: more than this is refused.
    static constexpr uint32_t kMaxFurtherSlots = 256;

    // False, with a log line, when the record or what it designates does not fit, or it asks
    // for more further slots than kMaxFurtherSlots.
    bool read(const CColladaDatabase& db, SResView record);
};

class CColladaModularSkinnedMesh : public IColladaSkinnedMesh {
public:
    // Allocation modes of the merged buffers.
    enum EAllocation : int32_t { EA_GROW = 0, EA_EXACT = 1, EA_FIXED = 2 };
    // Answer of updateBuffers after a fixed-size allocation that was too small.
    static constexpr uint32_t kAllocationFailed = 2;

    // `allocationFlag` 0 allocates exactly, otherwise grow-only; `build` is the defer flag of
    // the first updateBuffers. The modular record comes from the instance record's +8. Parts are
    // instantiated with `driver`, or without one with the engine device's video driver.
    CColladaModularSkinnedMesh(const CColladaDatabase& database, SResView modularRecord, CRootSceneNode* root,
                               int32_t allocationFlag, int32_t build, IVideoDriver* driver = nullptr);
    ~CColladaModularSkinnedMesh() override;

    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override { return uint32_t(Records.size()); }
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const override;
    // Replaces the record's material and map; the parts are not told.
    void setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) override;
    const box3d& getBoundingBox() const override;
    void setBoundingBox(const box3d&) override {}
    uint32_t getMeshType() const override { return 3; }
    SColladaMeshData* getMeshData() const override { return nullptr; }

    void onAnimate(float timeMs) override;
    uint32_t onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index) override;
    void onBufferRendered(IVideoDriver* driver, uint32_t index) override;
    void bindToDriver(IVideoDriver*, int32_t) override {}

    void bindBufferTechnique(uint32_t index) override;
    void updateSkinnedBuffer(uint32_t) override {}
    bool usesSoftwareSkinning() override { return (State & ESB_MERGED) != 0; }
    void setSkinning(bool on) override;
    void getWorldTransform(matrix4& out, const matrix4& nodeMatrix) const override;

    // Part selection.
    int32_t getCategoryCount() const { return int32_t(Modular.Categories.size()); }
    const char* getCategoryName(int32_t category) const;
    int32_t findCategory(const char* name) const;
    int32_t getPartCount(int32_t category) const;
    const char* getPartName(int32_t category, int32_t part) const;
    // The index within its category of the first part of that reference text, -1 when none.
    int32_t findPart(const char* name) const;
    int32_t getCurrentPart(int32_t slot) const;
    // Instantiates part `part` of the slot's category (-1: none) and, with `rebuild`, rebuilds
    // the output records. The current part does nothing; a part index the category lacks is
    // ignored with a log line.
    void setPart(int32_t slot, int32_t part, bool rebuild);

    // Rebuilds the output records; 0, or kAllocationFailed when a fixed-size buffer was too
    // small (the records after it are not built). With `defer` the driver is asked for the
    // skinned storage at draw time only.
    uint32_t updateBuffers(int32_t defer);
    // Merges the part skinning of one output record into its buffers (every part, or only
    // those drawn through a prebuilt batch).
    void skinOutputRecord(uint32_t index, uint32_t pass, IVideoDriver* driver, bool batchedOnly);

    // The prebuilt buffer of a slot's category for a material (made by the warm-up).
    void setPrebuiltBuffer(int32_t slot, CMaterial* material, CMeshBuffer* buffer);
    // Every slot takes the prebuilt buffer of its part's first material; the records are
    // rebuilt before the next registration.
    void selectPrebuiltBuffers();
    // For the warm-up: per distinct material of the category's parts, the largest vertex and
    // index counts of its buffers.
    struct SMaterialSize {
        RefPtr<CMaterial> Material;
        uint32_t Vertices = 0;
        uint32_t Indices = 0;
    };
    std::vector<SMaterialSize> collectPartMaterialSizes(int32_t category);

    int32_t getAllocationMode() const { return Allocation; }
    void setAllocationMode(int32_t mode) { Allocation = mode; }
    uint32_t getSlotCount() const { return uint32_t(Slots.size()); }
    IColladaMesh* getPartMesh(int32_t slot) const;
    // State bits: 0 a merged record exists, 1 box stale, 2 prebuilt buffers chosen (rebuild
    // first), 3 a merged part draws through a prebuilt batch, 4 a merged part is copied.
    enum EStateBits : uint32_t {
        ESB_MERGED = 1u << 0,
        ESB_BOX_STALE = 1u << 1,
        ESB_PREBUILT_CHOSEN = 1u << 2,
        ESB_BATCHED_PART = 1u << 3,
        ESB_COPIED_PART = 1u << 4,
    };
    uint32_t getState() const { return State; }

    struct SOutputRecord {
        RefPtr<IBuffer> StaticBuffer;
        RefPtr<CMeshBuffer> Merged;
        RefPtr<CMaterial> Material;
        RefPtr<CMaterialVertexAttributeMap> AttributeMap;
        std::vector<std::pair<int32_t, uint32_t>> Pairs;
        bool IsMerged = false;
        // The driver's storage of the merged buffer's skinned streams.
        RefPtr<CDriverBinding> Binding;
    };
    const SOutputRecord& getRecord(uint32_t index) const { return Records[index]; }

private:
    struct SSlot {
        int32_t Part = -1;
        RefPtr<IColladaMesh> Mesh;
        RefPtr<CMeshBuffer> Prebuilt;
        std::map<const CMaterial*, RefPtr<CMeshBuffer>> PrebuiltByMaterial;
    };
    IColladaSkinnedMesh* partOf(int32_t slot) const;
    bool batched(const SSlot& slot) const;
    // Builds merged record `index`; false when a fixed-size allocation was too small.
    bool buildMerged(uint32_t index, int32_t defer);

    SColladaModularData Modular;
    RefPtr<CRootSceneNode> Root;
    std::vector<SSlot> Slots;
    std::vector<SOutputRecord> Records;
    // The buffers of earlier merged records, taken again by the records of the next rebuild in
    // order (so that fixed-size buffers keep their storage).
    std::vector<SOutputRecord> Spare;
    int32_t Allocation = EA_EXACT;
    mutable box3d Box;
    mutable uint32_t State = ESB_BOX_STALE;
    IVideoDriver* Driver = nullptr;
};

class CColladaModularSkinnedMeshSceneNode : public CColladaSkinnedMeshSceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'M');

    CColladaModularSkinnedMeshSceneNode(IColladaMesh* mesh, const SColladaNode* record, int32_t id,
                                        const vector3d& position, const quaternion& rotation, const vector3d& scale);

    // The node's attributes, then per selectable category an enumeration named after it: the
    // parts' reference texts and "not used (-1)", valued by the current part.
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    // The node's attributes, then each category's part looked up by name and set (rebuilding).
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    // Registered once in the warm-up pass; answers 1.
    virtual int32_t onRegisterForWarmUp(intptr_t context);
    // Draws every category material once with a zeroed buffer of the largest size a part of the
    // category needs, keeps those buffers as the mesh's prebuilt buffers and selects them.
    void warmUp();
    void render(uint32_t id) override;
    uint32_t getType() const override { return kType; }

    CColladaModularSkinnedMesh* getModularMesh() const;
    int32_t getCategoryCount() const;
    int32_t getPartCount(int32_t category) const;
    const char* getPartName(int32_t category, int32_t part) const;
    const char* getCategoryName(int32_t category) const;
    int32_t getCurrentPart(int32_t slot) const;
    void setPart(int32_t slot, int32_t part, bool rebuild);
    int32_t findPart(const char* name) const;
    int32_t findCategory(const char* name) const;
};

} // namespace quarra
