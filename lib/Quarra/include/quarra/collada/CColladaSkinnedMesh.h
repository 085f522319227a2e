#pragma once
// The mesh of a skin controller: a source mesh (a geometry's, or a morph controller's) deformed by
// a skeleton of joint nodes. It deforms nothing itself: every buffer of the source gets an output
// entry and one of two skin techniques, the shader technique (the vertex shader skins) when the
// entry material's current technique can run the skin, else the software technique (skinned on
// the CPU into the output). The bones are world-space matrices, so a skinned mesh in use is
// drawn with the identity world transformation and its box is already a world box.
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/IColladaSkinTechnique.h"

#include <memory>
#include <vector>

namespace quarra {

class CRootSceneNode;
struct SColladaController;
struct SResOnDemand;

// What the skinned and the modular skinned mesh share.
class IColladaSkinnedMesh : public IColladaMesh {
public:
    using IColladaMesh::IColladaMesh;

    // Refreshes the buffer's technique choice and binds the buffer again when it changed.
    virtual void bindBufferTechnique(uint32_t index) = 0;
    // The same, then the technique skins the buffer now.
    virtual void updateSkinnedBuffer(uint32_t index) = 0;
    // Whether any buffer is skinned in software.
    virtual bool usesSoftwareSkinning() = 0;
    // Off: the mesh is drawn in its bind pose at the node's place.
    virtual void setSkinning(bool on) = 0;
    // The matrix the mesh is drawn with: the identity while skinning (or buffer 0 prepared);
    // else the node's matrix applied after the bind shape.
    virtual void getWorldTransform(matrix4& out, const matrix4& nodeMatrix) const = 0;

    bool isSkinning() const { return Skinning != 0; }

    // The driver's world transformation: the identity while skinning or with buffer 0
    // prepared, else the matrix.
    void setWorldTransform(IVideoDriver* driver, const matrix4& matrix) override;

protected:
    // The finish after a skinned draw: the driver's one-draw storage of the buffer's position and
    // normal streams goes back, and the buffer is no longer prepared. With skinning off it runs
    // as if skinning were on.
    void finishSkinnedBuffer(IVideoDriver* driver, uint32_t index, CMeshBuffer* output, const CMaterial* material);

    uint8_t Skinning = 1;
};

class CColladaSkinnedMesh : public IColladaSkinnedMesh {
public:
    // The source and the techniques are made here; a skin whose data or source cannot be had
    // gives a mesh without buffers (logged).
    CColladaSkinnedMesh(const CColladaDatabase& database, IVideoDriver* driver, const SColladaController* controller,
                        CRootSceneNode* root);
    ~CColladaSkinnedMesh() override;

    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override;
    // Null past the last buffer.
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const override {
        return index < Entries.size() ? Entries[index].Output : nullptr;
    }
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const override {
        return index < Entries.size() ? Entries[index].AttributeMap : nullptr;
    }
    // Resets the entry's technique choice and passes the call on to the source.
    void setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* attributeMap) override;
    // Rebuilt first after an animation step (see rebuildBox).
    const box3d& getBoundingBox() const override;
    void setBoundingBox(const box3d&) override {}
    uint32_t getMeshType() const override { return 2; }
    SColladaMeshData* getMeshData() const override;

    void onAnimate(float timeMs) override;
    uint32_t onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index) override;
    void onBufferRendered(IVideoDriver* driver, uint32_t index) override;
    void bindToDriver(IVideoDriver* driver, int32_t flag) override;
    void setSkeletonRoot(ISceneNode* root) override;

    void bindBufferTechnique(uint32_t index) override;
    void updateSkinnedBuffer(uint32_t index) override;
    bool usesSoftwareSkinning() override;
    void setSkinning(bool on) override;
    void getWorldTransform(matrix4& out, const matrix4& nodeMatrix) const override;

    IColladaMesh* getSourceMesh() const { return Source.get(); }
    SColladaSkinData* getSkinData() const { return Skin; }
    SColladaBoneTable& getBoneTable() { return Bones; }
    IColladaSkinTechnique* getShaderTechnique() const { return ShaderTechnique.get(); }
    IColladaSkinTechnique* getSoftwareTechnique() const { return SoftwareTechnique.get(); }
    const SColladaSkinnedBufferEntry& getEntry(uint32_t index) const { return Entries[index]; }

private:
    SColladaSkinData* acquireOnDemand(const SColladaController* controller);
    void refreshTechnique(uint32_t index);
    void bindEntry(uint32_t index, IVideoDriver* driver);
    IVideoDriver* driverOf(uint32_t index) const;
    // The box of the bones: their positions, or their boxes when the skin has them (at most the
    // first bone count modulo 256 bones).
    void rebuildBox() const;

    SColladaSkinData* Skin = nullptr;
    std::vector<SColladaSkinnedBufferEntry> Entries;
    RefPtr<IColladaMesh> Source;
    ISceneNode* SkeletonRoot = nullptr;
    int32_t BindFlag = 0;
    bool SourceNeedsFinish = false;
    mutable box3d Box;
    std::unique_ptr<IColladaSkinTechnique> ShaderTechnique;
    std::unique_ptr<IColladaSkinTechnique> SoftwareTechnique;
    SResOnDemand* OnDemand = nullptr;
    mutable SColladaBoneTable Bones;
    IVideoDriver* Driver = nullptr;
};

} // namespace quarra
