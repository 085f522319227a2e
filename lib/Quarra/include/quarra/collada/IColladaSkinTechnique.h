#pragma once
// The two ways a skinned mesh deforms a mesh buffer by its bones: the shader technique hands the
// bone matrices to the vertex shader, the software technique deforms the vertices on the CPU into
// the entry's output buffer. The software technique deforms by the process-wide bone palette
// (skinning runs on the one thread that draws; it recomputes it for every buffer); the shader
// technique keeps a palette of its own, since it recomputes only when the bones moved and hands
// the palette on at every draw. Both share the building of the output buffer's streams. The
// engine object factory makes one of each per skinned mesh
// (CQuarraFactory::createSkinTechniqueA/B).
#include "quarra/collada/CColladaSkinDataRecord.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CDriverBinding.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace quarra {

class IColladaSkinTechnique;
class ISceneNode;
class IVideoDriver;
struct STechnique;

// The bones of one skinned mesh: pointers to the joints' absolute transformations.
struct SColladaBoneTable {
    enum EFlags : uint32_t {
        // The shader technique recomputes the palette before it hands it on.
        EBF_PALETTE_STALE = 1u << 0,
        // The mesh's box is rebuilt when next asked for.
        EBF_BOX_STALE = 1u << 3,
        // The joints are looked up again below the skeleton root.
        EBF_LOOK_UP_BONES = 1u << 16,
        // What an animation step sets.
        EBF_ANIMATED = 0xFFFFu,
    };
    uint32_t Flags = 0;
    // One per bone; null for a joint without a node (it counts as the identity).
    std::vector<const matrix4*> Bones;
};

// One buffer of a skinned mesh: its output buffer, material and the technique drawing it.
struct SColladaSkinnedBufferEntry {
    RefPtr<CMeshBuffer> Output;
    RefPtr<CMaterial> Material;
    RefPtr<CMaterialVertexAttributeMap> AttributeMap;
    IColladaSkinTechnique* Technique = nullptr;
    // The material technique the choice was made for, and the one the entry was bound for.
    uint8_t SeenTechnique = 255;
    uint8_t BoundTechnique = 255;
    uint8_t Spare = 255;
    // The source group's first vertex in the skin's bone data.
    uint32_t FirstVertex = 0;
    // The index of the skin-index stream in the output's streams.
    uint32_t IndexStream = 0;
    // The driver's storage for the software technique's output streams.
    RefPtr<CDriverBinding> Binding;
};

class IColladaSkinTechnique {
public:
    // The skin record and the mesh's bone table outlive the technique.
    IColladaSkinTechnique(SColladaSkinData* skin, SColladaBoneTable* bones) : Skin(skin), Bones(bones) {}
    virtual ~IColladaSkinTechnique() = default;
    IColladaSkinTechnique(const IColladaSkinTechnique&) = delete;
    IColladaSkinTechnique& operator=(const IColladaSkinTechnique&) = delete;

    virtual bool isSoftware() const = 0;
    // Fills the process-wide palette.
    virtual void computeBoneMatrices();
    // Readies the entry's output streams; 1 when nothing needs preparing before each draw.
    virtual uint32_t bindBuffer(SColladaSkinnedBufferEntry& entry, CMeshBuffer* source, IVideoDriver* driver,
                                int32_t bindFlag) = 0;
    // Deforms or parameterises one buffer now.
    virtual void skin(uint32_t index, SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) = 0;
    // Whether this technique can run the skin with that material technique.
    virtual bool supports(const STechnique* technique, uint32_t boneCount) const = 0;
    virtual void setSkeletonRoot(ISceneNode* root) { SkeletonRoot = root; }
    // The per-draw preparation; its answer is the mesh's answer to the draw preparation.
    virtual uint32_t prepareBuffer(uint32_t pass, uint32_t index, IVideoDriver* driver,
                                   SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) = 0;

    // Looks the joints up below the skeleton root when the bone table asks for it. A joint
    // without a node is logged once per skin and counts as the identity.
    void bindBones();
    // The output buffer over the source's attributes plus the skin's bone indices and weights
    // (the indices and weights from the skin's GPU buffer, made on first need); false, with one
    // log line per skin, for a skin that cannot be used or a source it does not cover.
    bool makeSkinnedStreams(CMeshBuffer* source, SColladaSkinnedBufferEntry& entry, IVideoDriver* driver);

    // The process-wide palette: entry i skins by bone i.
    static std::vector<matrix4>& getBonePalette();

    SColladaSkinData* getSkin() const { return Skin; }
    SColladaBoneTable* getBoneTable() const { return Bones; }
    ISceneNode* getSkeletonRoot() const { return SkeletonRoot; }

protected:
    // Whether the skin can be bound over this source (logs a refusal once per skin).
    bool usableFor(const CMeshBuffer* source, uint32_t firstVertex) const;
    // Entry i = bone i's absolute transformation times its inverse bind matrix.
    void fillPalette(std::vector<matrix4>& palette);

    SColladaSkinData* Skin;
    SColladaBoneTable* Bones;
    ISceneNode* SkeletonRoot = nullptr;
};

class CColladaShaderSkinTechnique : public IColladaSkinTechnique {
public:
    using IColladaSkinTechnique::IColladaSkinTechnique;

    bool isSoftware() const override { return false; }
    // Recomputes the technique's own palette while the bone table says it is stale (or it was
    // never computed). Another mesh's skinning in between leaves it as it was.
    void computeBoneMatrices() override;
    // The output streams; pending bone data goes to the driver. Answers 0.
    uint32_t bindBuffer(SColladaSkinnedBufferEntry& entry, CMeshBuffer* source, IVideoDriver* driver,
                        int32_t bindFlag) override;
    // Sets the material's bone palette and influence mask.
    void skin(uint32_t index, SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) override;
    // A bone palette parameter (type 13) of at least boneCount matrices in the first pass's
    // shader, and every pass reading both skin attributes.
    bool supports(const STechnique* technique, uint32_t boneCount) const override;
    // Skins at pass 1; answers 16.
    uint32_t prepareBuffer(uint32_t pass, uint32_t index, IVideoDriver* driver, SColladaSkinnedBufferEntry& entry,
                           CMeshBuffer* source) override;

    const std::vector<matrix4>& getPalette() const { return Palette; }

private:
    // Per renderer id: its palette parameter and its influence mask parameter (0xFFFF: none).
    std::map<uint16_t, std::pair<uint16_t, uint16_t>> Parameters;
    std::vector<matrix4> Palette;
};

class CColladaSoftwareSkinTechnique : public IColladaSkinTechnique {
public:
    using IColladaSkinTechnique::IColladaSkinTechnique;

    // The attributes this technique writes: position, normal, first tangent and binormal, and
    // colour 0 with the flag member.
    static constexpr uint32_t kSkinnedMask = (1u << 0) | (1u << 17) | (1u << 20) | (1u << 24);

    bool isSoftware() const override { return true; }
    // The output gets positions (and normals, tangents and binormals when the source has them)
    // of its own; without the bind flag the driver keeps storage for them and the answer is 1.
    uint32_t bindBuffer(SColladaSkinnedBufferEntry& entry, CMeshBuffer* source, IVideoDriver* driver,
                        int32_t bindFlag) override;
    // Writes the skinned positions and directions of the source into the output.
    void skin(uint32_t index, SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) override;
    bool supports(const STechnique*, uint32_t) const override { return true; }
    // Asks the driver for storage of the output streams and skins when it is to be filled;
    // answers the driver's answer.
    uint32_t prepareBuffer(uint32_t pass, uint32_t index, IVideoDriver* driver, SColladaSkinnedBufferEntry& entry,
                           CMeshBuffer* source) override;

    // Colour 0 is skinned as a direction too.
    void setSkinsColor(bool on) { SkinsColor = on; }
    bool getSkinsColor() const { return SkinsColor; }
    // The attributes of the output that the driver provides storage for.
    uint32_t outputMask(const CMeshBuffer* output, const CMaterial* material) const;

    // The skinning loop over plain arrays (the benchmark's entry too): vertices [0, n) of float
    // positions (and, when not null, normals), bone data of `boneStride` bytes a vertex, into
    // float outputs with their own strides. Influences are taken in order up to the first weight
    // of exactly 0; neither the weights nor the normals are renormalised.
    static void skinVertices(uint32_t n, const uint8_t* positions, uint32_t positionStride, const uint8_t* normals,
                             uint32_t normalStride, const uint8_t* boneData, uint32_t boneStride,
                             uint32_t influences, const matrix4* palette, uint8_t* outPositions,
                             uint32_t outPositionStride, uint8_t* outNormals, uint32_t outNormalStride);
    // The same for a further direction attribute (no translation).
    static void skinDirections(uint32_t n, const uint8_t* directions, uint32_t stride, const uint8_t* boneData,
                               uint32_t boneStride, uint32_t influences, const matrix4* palette, uint8_t* out,
                               uint32_t outStride);

private:
    bool SkinsColor = false;
};

} // namespace quarra
