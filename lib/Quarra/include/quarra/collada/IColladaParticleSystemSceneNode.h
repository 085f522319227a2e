#pragma once
// The base of the particle system scene nodes built from scene files: it keeps the database
// handle (which keeps the file loaded), the instance data (the node's force list), the root that
// built the scene (whose particle system list the node joins when it is made), the materials the
// database attaches, the render mesh serving as particle prototype, the addresses of the
// system's "ViewMatrix" and "BBox" parameters and the render material's colour and texture
// matrix parameters. Its own culling value starts at 2. The concrete nodes make and drive the
// particle system through the four slots createSystem, setupRenderBuffers, bindAnimation and
// attachForces.
//
// Instance data: +0 a 32-bit count, +4 a pointer to that many text pointers, each "#" and the
// UID of a node whose force children act on the system.
#include "quarra/collada/IColladaMaterialHolder.h"
#include "quarra/collada/SResFile.h"
#include "quarra/core/EngineString.h"
#include "quarra/scene/ISceneNode.h"

#include <memory>
#include <vector>

namespace quarra {

class CColladaDatabase;
class CMaterial;
class CMeshBuffer;
class CParticleSystem;
class CRootSceneNode;
class IVideoDriver;

class IColladaParticleSystemSceneNode : public ISceneNode, public IColladaMaterialHolder {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'p');

    // Takes a handle of its own on `database` (null: none) and joins the root's particle system
    // list (null: none). `name` is the node's UID.
    IColladaParticleSystemSceneNode(const CColladaDatabase* database, SResView instance, CRootSceneNode* root,
                                    const char* name);
    // Without a database or instance data.
    IColladaParticleSystemSceneNode(CRootSceneNode* root, const char* name)
        : IColladaParticleSystemSceneNode(nullptr, SResView{}, root, name) {}
    ~IColladaParticleSystemSceneNode() override;

    // Appends a material (one reference; null is ignored).
    void addMaterial(CMaterial* material) override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override { return uint32_t(Materials.size()); }
    // Replaces the first material (appends one to a node without materials).
    virtual void setMaterial(CMaterial* material);

    // --- the concrete node's slots ------------------------------------------------------------
    // Makes the particle system and copies the record into its parameters; `generatedMesh`
    // asks for a render mesh of the vertex format word, else `mesh` is the prototype.
    virtual void createSystem(IVideoDriver* driver, bool generatedMesh, uint32_t vertexFormat, CMeshBuffer* mesh) {
        (void)driver, (void)generatedMesh, (void)vertexFormat, (void)mesh;
    }
    // Gives the system its render mesh and index buffer.
    virtual void setupRenderBuffers(IVideoDriver* driver) { (void)driver; }
    // Connects the materials and the animation tracks that colour and animate the particles.
    virtual void bindAnimation() {}
    // Links the particle forces named by the node's force list (the root's finish runs it).
    virtual void attachForces(CRootSceneNode* root) { (void)root; }
    virtual uint32_t getParticleCount() const { return 0; }
    // The storage of a named parameter of the system, null without one.
    virtual void* getSystemParameter(const char* name) { (void)name; return nullptr; }
    // The particle system, null without one (its flags tell which parameters animation may drive).
    virtual CParticleSystem* getParticleSystem() const { return nullptr; }

    // The same under the names the scene factory and the root use.
    void initParticleSystem(IVideoDriver* driver, bool generatedMesh, uint32_t vertexFormat, CMeshBuffer* mesh) {
        createSystem(driver, generatedMesh, vertexFormat, mesh);
    }
    void buildRenderBuffers(IVideoDriver* driver) { setupRenderBuffers(driver); }
    void bindMaterialsAndTracks() { bindAnimation(); }
    void linkForceNodes(CRootSceneNode* root) { attachForces(root); }

    const char* getUID() const override { return UID.c_str(); }
    uint32_t getType() const override { return kType; }
    void setAutomaticCulling(uint32_t mode) override { CullingMode = mode; }
    uint32_t getAutomaticCulling() const override { return CullingMode; }
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    const CColladaDatabase* getDatabase() const { return Database.get(); }
    SResView getInstance() const { return Instance; }
    CRootSceneNode* getRoot() const { return Root; }
    CMeshBuffer* getRenderMesh() const { return RenderMesh.get(); }

protected:
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
    std::unique_ptr<CColladaDatabase> Database;
    RefPtr<CMeshBuffer> RenderMesh;
    // The last animation time, milliseconds.
    float FrameTime = 0;
    float* ViewMatrixParameter = nullptr;
    float* BBoxParameter = nullptr;
    SResView Instance;
    CRootSceneNode* Root;
    std::vector<RefPtr<CMaterial>> Materials;
    bool HasTextureTransformTrack = false;
    uint16_t ColorParameterIndex = 0xFFFF;
    uint16_t TextureMatrixParameterIndex = 0xFFFF;
    uint32_t CullingMode = 2;

private:
    EngineString UID;
};

} // namespace quarra
