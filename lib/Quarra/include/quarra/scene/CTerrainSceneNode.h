#pragma once
// A square height field built from a greyscale image and drawn in patches whose level of
// detail follows the camera. The node keeps two vertex copies: the local grid (the mesh's
// buffer, vertex (r, c) at (r, height, c)) and the render copy that carries the terrain's own
// position, rotation and scale, so that a transformation change rewrites positions without
// reloading the image. The terrain is drawn with the identity world transformation.
//
// Every registration with an active camera picks a level per patch (only when the camera
// moved, turned or zoomed past its thresholds, or the terrain changed) and rebuilds the index
// list of the visible patches into storage sized at load time for all patches at full detail;
// edges shared with a coarser patch snap onto the coarser grid so that no cracks open.
//
// Used on the thread that builds and draws the scene.
#include "quarra/core/Color.h"
#include "quarra/core/EngineString.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IFileSystem;
class IReadFile;
class IVideoDriver;

struct STerrainPatch {
    // -1 while the patch is outside the view.
    int32_t CurrentLod = -1;
    box3d BoundingBox;
    vector3d Center;
    // Null at the terrain's edge; top is the patch row above (pr - 1), left the column before.
    STerrainPatch* Top = nullptr;
    STerrainPatch* Bottom = nullptr;
    STerrainPatch* Right = nullptr;
    STerrainPatch* Left = nullptr;
};

class CTerrainSceneNode : public ISceneNode {
public:
    // Both buffers get vertex streams for the mask (Position always; TexCoord0 added when the
    // mask holds TexCoord1 without it), no index buffer and triangles. maxLod is capped by the
    // patch size when a heightmap loads.
    CTerrainSceneNode(IFileSystem* fileSystem, int32_t id, uint32_t vertexAttributeMask, int32_t maxLod,
                      int32_t patchSize, const vector3d& position, const quaternion& rotation, const vector3d& scale);
    ~CTerrainSceneNode() override;

    // --- scene node ----------------------------------------------------------------------------
    // The node's attributes, then "Heightmap", "TextureScale1" and "TextureScale2".
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    // A new "Heightmap" name loads (opaque white, no smoothing); a texture scale of 0 means 1;
    // the node's position, rotation and scale go through the terrain setters.
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    // With an active camera: registers in the automatic pass, picks the patch levels and
    // rebuilds the indices. Always 1.
    int32_t onRegisterSceneNode(intptr_t context) override;
    // Draws the render copy with the identity world transformation and the material of mesh
    // entry 0; data 0 only sets the transformation.
    void render(uint32_t data) override;
    const box3d& getBoundingBox() const override { return TerrainBox; }
    void getCullingData(ICullingVisitor* visitor) override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override;
    // The terrain's own transformation; the node's stays as constructed.
    const vector3d& getScale() const override { return TerrainScale; }
    void setScale(const vector3d& scale) override;
    const quaternion& getRotation() const override { return TerrainRotation; }
    void setRotation(const quaternion& rotation) override;
    const vector3d& getPosition() const override { return TerrainPosition; }
    void setPosition(const vector3d& position) override;
    uint32_t getType() const override { return ESNT_TERRAIN; }
    // Same file system, id, layout, level settings, transformation, heightmap (reopened by
    // name), texture scales and materials; in no scene.
    RefPtr<ISceneNode> clone() override;

    // --- terrain data --------------------------------------------------------------------------
    // Decodes the image through the scene's video driver and rebuilds the whole terrain from
    // it. False without a file, for an image that does not decode, for widths below 2 and for
    // sizes whose vertex or index storage does not fit 32 bits; the terrain then stays as it
    // was.
    bool loadHeightmap(IReadFile* file, color vertexColour, int32_t smoothingPasses);
    // The render copy's texture coordinates repeat s1 (and s2 for the second set, s1 when s2 is
    // 0) times across the terrain; nothing when the layout has no texture coordinates.
    void setTextureScales(float scale1, float scale2);
    // Rewrites the render positions from the local grid, then the level distances and the
    // patch bounds. Nothing before a heightmap is loaded.
    void transformVertices();
    // The patch boxes, centres and neighbours from the render positions; every patch back at
    // level 0.
    void computePatchBounds();

    // --- level of detail -----------------------------------------------------------------------
    // One squared distance per level: patchSize^2 * scale.x * scale.z * (n + n/2 + 1)^2.
    void computeLodDistances();
    // Registers the node, then, unless the camera stayed within its thresholds, gives every
    // patch the level of its distance, or -1 outside the camera's view box.
    void selectPatchLods();
    // The grid index of patch vertex (x, z) (x along the columns, z along the rows), snapped
    // onto a coarser neighbour's grid on a shared edge.
    uint32_t getPatchVertexIndex(int32_t patchColumn, int32_t patchRow, int32_t patchIndex, uint32_t x,
                                 uint32_t z) const;
    // Writes the triangles of every visible patch into the index storage.
    void buildIndices();

    // --- state ---------------------------------------------------------------------------------
    int32_t getGridSize() const { return GridSize; }
    int32_t getPatchSize() const { return PatchSize; }
    int32_t getPatchCount() const { return PatchCount; }
    int32_t getMaxLod() const { return MaxLod; }
    const vector3d& getTerrainCenter() const { return TerrainCenter; }
    const vector3d& getRotationPivot() const { return RotationPivot; }
    const std::vector<double, EngineAllocator<double>>& getLodDistances() const { return LodDistances; }
    // PatchCount^2 records, row-major; null before a load.
    STerrainPatch* getPatches() const { return Patches; }
    IMesh* getMesh() const { return Mesh.get(); }
    CMeshBuffer* getRenderBuffer() const { return RenderBuffer.get(); }
    int32_t getIndicesToRender() const { return IndicesToRender; }
    bool getForceRecalculation() const { return ForceRecalculation; }
    const vector3d& getLastCameraPosition() const { return LastCameraPosition; }
    // (pitch, yaw, 0) in degrees, each in [0, 360).
    const vector3d& getLastCameraRotation() const { return LastCameraRotation; }
    float getLastCameraFov() const { return LastCameraFov; }
    float getTextureScale1() const { return TextureScale1; }
    float getTextureScale2() const { return TextureScale2; }
    const EngineString& getHeightmapName() const { return HeightmapName; }

    static constexpr float kCameraMoveThreshold = 10.0f;
    static constexpr float kCameraTurnThreshold = 1.0f;
    static constexpr float kCameraFovThreshold = 0.1f;

private:
    bool loadHeightmapWith(IVideoDriver* driver, IReadFile* file, color vertexColour, int32_t smoothingPasses);
    void smoothHeights(int32_t passes);
    void computeNormals();
    void fillTextureCoordinates(float scale1, float scale2);
    // The index list into storage of `capacity` indices of type T.
    template <class T>
    void writePatchIndices(uint8_t* storage, uint64_t capacity);

    int32_t GridSize = 0;
    vector3d TerrainPosition;
    quaternion TerrainRotation;
    vector3d RotationPivot;
    vector3d TerrainScale;
    vector3d TerrainCenter;
    int32_t PatchSize;
    int32_t PatchQuads;
    int32_t PatchCount = 0;
    int32_t MaxLod;
    box3d TerrainBox{vector3d(99999.9f, 99999.9f, 99999.9f), vector3d(-99999.9f, -99999.9f, -99999.9f)};
    std::vector<double, EngineAllocator<double>> LodDistances;
    STerrainPatch* Patches = nullptr;
    RefPtr<CMesh> Mesh;
    RefPtr<CMeshBuffer> RenderBuffer;
    int32_t IndicesToRender = 0;
    bool ForceRecalculation = false;
    vector3d LastCameraPosition{-99999.9f, -99999.9f, -99999.9f};
    vector3d LastCameraRotation{-99999.9f, -99999.9f, -99999.9f};
    float LastCameraFov = 0;
    float TextureScale1 = 1.0f;
    float TextureScale2 = 1.0f;
    EngineString HeightmapName;
    RefPtr<IFileSystem> FileSystem;
    // Two rows of vertex indices for the index generation, sized at load time.
    std::vector<uint32_t, EngineAllocator<uint32_t>> RowScratch;
};

} // namespace quarra
