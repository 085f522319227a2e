#pragma once
// The mesh of a morph controller: the base mesh's buffers drawn with blended positions and
// normals. Each output buffer shares the base buffer's indices and every other attribute; its
// positions and normals are the weighted sum of the base and the targets' buffers of the same
// index, recomputed when the driver hands out fresh storage or a weight changed (dirty mask).
//
// Weights are the owner's: change them in place (getMorphEntry) and set the dirty mask to all
// ones. With the normalized method the base weighs 1 minus the targets' weights; with the
// relative method 1, the targets holding offsets.
#include "quarra/collada/IColladaMesh.h"
#include "quarra/scene/CMesh.h"
#include "quarra/video/CDriverBinding.h"

#include <vector>

namespace quarra {

class CRootSceneNode;
struct SColladaController;

class CColladaMorphingMesh : public IColladaMesh {
public:
    // No per-frame work, nor in any class below (the hook is final): the nodes drawing the mesh
    // leave the call out.
    void onAnimate(float) final {}
    bool animatesEachFrame() const final { return false; }
    struct SMorphEntry {
        RefPtr<IColladaMesh> Mesh; // null for a target that could not be built
        float Weight = 0;
    };

    // Entry 0 the base mesh (weight 1), then the targets with the file's weights. Without a base
    // the mesh has no buffers.
    CColladaMorphingMesh(const CColladaDatabase& database, IVideoDriver* driver, const SColladaController* controller,
                         CRootSceneNode* root);
    ~CColladaMorphingMesh() override;

    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override;
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const override;
    // The base mesh's entry first, then the output entry's.
    void setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) override;
    const box3d& getBoundingBox() const override;
    void setBoundingBox(const box3d&) override {}
    uint32_t getMeshType() const override { return 1; }
    SColladaMeshData* getMeshData() const override;

    // Makes the output buffers: `lazy` 1 asks for their storage at draw time; otherwise the
    // driver keeps storage for them from now on.
    void bindToDriver(IVideoDriver* driver, int32_t lazy) override;
    uint32_t onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index) override;
    void onBufferRendered(IVideoDriver* driver, uint32_t index) override;

    uint32_t getMorphEntryCount() const { return uint32_t(Morphs.size()); }
    SMorphEntry& getMorphEntry(uint32_t i) { return Morphs[i]; }
    // 0: normalized, otherwise relative.
    uint32_t getMethod() const { return Method; }
    uint32_t getDirtyMask() const { return DirtyMask; }
    void setDirtyMask(uint32_t mask) { DirtyMask = mask; }

    // Writes the blended positions and normals of output buffer `index` now.
    void blend(uint32_t index);

private:
    struct SOutput {
        RefPtr<CMeshBuffer> Buffer;
        RefPtr<CMaterial> Material;
        RefPtr<CMaterialVertexAttributeMap> AttributeMap;
        RefPtr<CDriverBinding> Binding;
    };
    // Position and normal, as far as the output material's first pass and the streams use them.
    uint32_t requestMask(uint32_t index) const;
    // Whether a morph entry's buffer can be read over the base range (logs once when not).
    bool readable(uint32_t entry, uint32_t index, uint32_t end);

    // A source of one blend, mapped (reused between blends).
    struct SSource {
        float Weight;
        SVertexStream* Position;
        SVertexStream* Normal;
        const uint8_t* Positions;
        const uint8_t* Normals;
    };

    std::vector<SOutput> Outputs;
    std::vector<SSource> Sources;
    std::vector<SMorphEntry> Morphs;
    uint32_t Method = 0;
    uint32_t DirtyMask = 0xFFFFFFFFu;
    bool LoggedUnreadable = false;
};

} // namespace quarra
