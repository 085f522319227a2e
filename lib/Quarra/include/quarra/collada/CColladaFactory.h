#pragma once
// The object factory through which a scene database makes every engine object from the records
// of a scene file: meshes, scene nodes, lights, cameras, materials and their renderers,
// textures, particle objects and animator sets. It has no state; every operation is virtual so
// that a game replaces what is built by deriving from it (game factories live on the stack
// around a load; what they make outlives them). A process-wide default factory serves databases
// opened without one.
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class CColladaDatabase;
class CMaterial;
class CMaterialRenderer;
class CMaterialRendererManager;
class matrix4;
class CMaterialVertexAttributeMap;
class CRootSceneNode;
class IColladaMesh;
class IColladaParticleSystemSceneNode;
class ILODSelector;
class IParticleForceSceneNode;
class ISceneNode;
class ISceneNodeAnimator;
class ITexture;
class IVideoDriver;
struct SParticleOrientation;

// How a mesh's vertex or index buffer is made (read by the mesh builder).
struct SColladaBufferOptions {
    uint32_t Hint = 4;
    uint8_t Flag = 0;
    uint32_t Value = 6;
};

// The technique map of an effect's technique table: the slot names (a scratch copy released by
// Release), the selected row of technique indexes (one byte per slot) and the row length. An
// empty map is all zero.
struct SColladaTechniqueMap {
    const char** SlotNames = nullptr;
    void (*Release)(void*) = nullptr;
    uint32_t Reserved0 = 0;
    const uint8_t* Row = nullptr;
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    uint32_t RowLength = 0;

    SColladaTechniqueMap() = default;
    ~SColladaTechniqueMap() {
        if (Release && SlotNames) Release(SlotNames);
    }
    SColladaTechniqueMap(const SColladaTechniqueMap&) = delete;
    SColladaTechniqueMap& operator=(const SColladaTechniqueMap&) = delete;
    bool empty() const { return RowLength == 0; }
};

// What the renderer build of an effect runs in: a list of one entry holding a handle on the
// database, the factory and the effect (defined with the database).
struct SColladaEffectBuildContext;

class CColladaFactory {
public:
    CColladaFactory() = default;
    virtual ~CColladaFactory() = default;
    CColladaFactory(const CColladaFactory&) = delete;
    CColladaFactory& operator=(const CColladaFactory&) = delete;

    // The process-wide factory of databases opened without one.
    static CColladaFactory* getDefault();

    // The operations in slot order. Records are the file's own (native records, or the stored
    // record for tables without a native form); "db" is the database asking.
    virtual int32_t extensionHookA() { return 0; }
    virtual RefPtr<ISceneNodeAnimator> createAnimatorSet(CColladaDatabase& db);
    virtual RefPtr<ISceneNode> createLightSceneNode(CColladaDatabase& db, SResView light);
    virtual int32_t usesImageNameAsTextureName(CColladaDatabase& db, const SColladaImage* image);
    virtual RefPtr<ITexture> getTexture(CColladaDatabase& db, IVideoDriver* driver, const SColladaImage* image);
    virtual void onBuildEffectRenderer(CColladaDatabase& db, const SColladaEffect* effect,
                                       SColladaEffectBuildContext* context);
    virtual const char* getMaterialRendererName(CColladaDatabase& db, const char* effectName, const char* path);
    virtual int32_t getPreferredTechnique(CColladaDatabase& db, const SColladaTechniqueTable* table);
    virtual void getTechniqueMap(CColladaDatabase& db, const SColladaEffect* effect,
                                 const SColladaTechniqueTable* table, SColladaTechniqueMap& map);
    virtual int32_t extensionHookB() { return 0; }
    virtual RefPtr<CMaterialRenderer> createMaterialFromEffect(CColladaDatabase& db, IVideoDriver* driver,
                                                               const SColladaEffect* effect, const char* name,
                                                               const char* path, CRootSceneNode* root);
    virtual RefPtr<CMaterial> createMaterial(CColladaDatabase& db, IVideoDriver* driver,
                                             const SColladaMaterial* material, CRootSceneNode* root);
    virtual RefPtr<CMaterial> applyMaterialParameters(CColladaDatabase& db, CMaterialRenderer* renderer,
                                                      const SColladaMaterial* material, CRootSceneNode* root);
    virtual RefPtr<CMaterialVertexAttributeMap> getVertexAttributeMap(CColladaDatabase& db, SResView binding,
                                                                       IColladaMesh* mesh, CMaterial* material,
                                                                       uint32_t bufferIndex, int32_t rebuild);
    virtual SColladaBufferOptions getVertexBufferOptions(CColladaDatabase& db, const SColladaGeometry* geometry,
                                                         uint32_t flags);
    virtual SColladaBufferOptions getIndexBufferOptions(CColladaDatabase& db, const SColladaGeometry* geometry);
    virtual int32_t getMeshOption(CColladaDatabase& db, const SColladaGeometry* geometry);
    virtual int32_t getSkinOption(CColladaDatabase& db, const SColladaController* controller);
    virtual int32_t getMorphOption(CColladaDatabase& db, const SColladaController* controller);
    virtual RefPtr<IColladaMesh> createMesh(CColladaDatabase& db, IVideoDriver* driver,
                                            const SColladaGeometry* geometry);
    virtual RefPtr<IColladaMesh> createMorphingMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                    const SColladaController* controller, CRootSceneNode* root);
    virtual RefPtr<ISceneNode> createNode(CColladaDatabase& db, const SColladaNode* node);
    virtual RefPtr<ISceneNode> createCameraFacingNode(CColladaDatabase& db, const SColladaNode* node);
    virtual RefPtr<ISceneNode> createCameraSceneNode(CColladaDatabase& db, SResView camera);
    virtual RefPtr<ISceneNode> createMeshSceneNode(CColladaDatabase& db, IColladaMesh* mesh, SResView extra,
                                                   int32_t flag);
    virtual RefPtr<ISceneNode> createSkinnedMeshSceneNode(CColladaDatabase& db, IColladaMesh* mesh, SResView extra,
                                                          int32_t flag);
    virtual RefPtr<ISceneNode> createModularSkinnedMeshSceneNode(CColladaDatabase& db, IColladaMesh* mesh,
                                                                 SResView extra);
    virtual RefPtr<CRootSceneNode> createRootSceneNode(CColladaDatabase& db);
    virtual RefPtr<IColladaMesh> createSkinnedMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                   const SColladaController* controller, CRootSceneNode* root);
    virtual RefPtr<ILODSelector> createLODSelector(CColladaDatabase& db, const SColladaController* controller);
    virtual RefPtr<IColladaMesh> createModularSkinnedMesh(CColladaDatabase& db, SResView instance,
                                                          CRootSceneNode* root);
    virtual RefPtr<ISceneNode> createBillboardSceneNode(CColladaDatabase& db, SResView billboard, SResView instance,
                                                        CRootSceneNode* root);
    virtual RefPtr<IColladaParticleSystemSceneNode> createExtendedParticleSystemSceneNode(
        CColladaDatabase& db, IVideoDriver* driver, SResView record, SResView instanceData, CRootSceneNode* root);
    virtual RefPtr<IColladaParticleSystemSceneNode> createParticleSystemSceneNode(CColladaDatabase& db,
                                                                                  IVideoDriver* driver, SResView record,
                                                                                  SResView instanceData,
                                                                                  CRootSceneNode* root);
    virtual RefPtr<IParticleForceSceneNode> createParticleForce0(CColladaDatabase& db, SResView force);
    virtual RefPtr<IParticleForceSceneNode> createParticleForce1(CColladaDatabase& db, SResView force);
    virtual RefPtr<IParticleForceSceneNode> createParticleForce2(CColladaDatabase& db, SResView force);
    virtual RefPtr<IParticleForceSceneNode> createParticleForce3(CColladaDatabase& db, SResView force);
    virtual RefPtr<ISceneNode> findMaterialLight(CColladaDatabase& db, CRootSceneNode* root, const char* name);
    virtual RefPtr<ISceneNode> findRendererLight(CColladaDatabase& db, CRootSceneNode* root, const char* name);
    virtual void getPassShaderDefines(CColladaDatabase& db, const SColladaEffect* effect,
                                      const SColladaTechnique* technique, const SColladaPass* pass,
                                      const char*& vertexDefines, const char*& fragmentDefines);
    virtual int32_t loadsInstancedNodeAnimations() { return 1; }

    // Sets an effect parameter entry as the default value of the renderer's parameter `index`,
    // with the checks and conversions materials get (light references are queued on `root`).
    void applyParameterValue(CColladaDatabase& db, CMaterialRenderer* renderer, uint16_t index,
                             const SColladaParameter& entry, CRootSceneNode* root);
    // The emitter setups of the particle system nodes, which call them once their particle
    // system is initialised:
    // - a particle system record's emitter shape (the record designated at record +84): for shape
    //   kinds 3 and 4 with a nonzero flag word (+4), the orientation settings of its mode (+8):
    //   3 sets flag A and clears B, 2 clears A and sets B (both clear the first-axis flag and set
    //   the second-axis flag), 1 takes the first half-axis from +12 with flag bit 2 (0x4) and the
    //   second from +24 with flag bit 4 (0x10), each normalised and halved (a zero vector stays
    //   zero). False when the shape is missing or of another kind: the system then gets no
    //   generated render mesh.
    static bool applyEmitterShape(SResView shape, SParticleOrientation& orientation);
    // - an extended record (312 bytes): unless it emits from a mesh, the shape embedded at +44
    //   (byte +0 nonzero: byte +1 is the mode: 1 sets A and clears B, 0 clears A and sets B, with
    //   the axis flags as above; 2 takes the half-axes from the floats at +8 and +20 when bytes
    //   +3 and +4 are nonzero and sets flag C to byte +2 != 0); then, in every case, flag D from
    //   bit 1 of record byte +40.
    static void applyExtendedEmitterShape(SResView record, bool fromMesh, SParticleOrientation& orientation);
    // The instance an extended record emits from: with bit 0 of byte +40, the first instance of
    // the node its reference (+44) names, as the scene file cache resolved it. The cache
    // resolves it only when the byte is exactly 1; a record with further bits set has no
    // resolved instance, is logged, and emits from the generated mesh (null).
    static const SColladaInstance* extendedEmitterInstance(CColladaDatabase& db, SResView record);

    // The matrix of a texture transform (offsets, rotation in degrees, scales), flagged as the
    // identity when it is one within 1e-6.
    static matrix4 textureTransform(float offsetU, float offsetV, float degrees, float scaleU, float scaleV);

private:
    struct SValueTarget;
    RefPtr<CMaterialRenderer> buildEffectRenderer(CColladaDatabase& db, CMaterialRendererManager& manager,
                                                  IVideoDriver* driver, const SColladaEffect* effect, const char* name,
                                                  CRootSceneNode* root);
    void applyValue(CColladaDatabase& db, const SValueTarget& target, uint16_t index, const SColladaParameter& entry,
                    CRootSceneNode* root);
    static bool nearIdentity(const matrix4& m);
};

} // namespace quarra
