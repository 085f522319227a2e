// The scene factory's default operations. Those that build objects whose classes do not exist
// yet answer null; the database then skips what they would have made.
#include "quarra/collada/CColladaFactory.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/particlesystem/IParticleForceSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/ITexture.h"

#include "kzf/memory/Memory.h"

namespace quarra {

namespace {
constexpr const char* kSourceTag = "collada/CColladaFactory";
}

CColladaFactory* CColladaFactory::getDefault() {
    static CColladaFactory factory;
    return &factory;
}

RefPtr<ISceneNodeAnimator> CColladaFactory::createAnimatorSet(CColladaDatabase&) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createLightSceneNode(CColladaDatabase&, SResView) {
    return nullptr;
}

int32_t CColladaFactory::usesImageNameAsTextureName(CColladaDatabase&, const SColladaImage*) {
    return 0;
}

RefPtr<ITexture> CColladaFactory::getTexture(CColladaDatabase&, IVideoDriver*, const SColladaImage*) {
    return nullptr;
}

void CColladaFactory::onBuildEffectRenderer(CColladaDatabase&, const SColladaEffect*, SColladaEffectBuildContext*) {}

const char* CColladaFactory::getMaterialRendererName(CColladaDatabase&, const char* effectName, const char*) {
    return effectName;
}

int32_t CColladaFactory::getPreferredTechnique(CColladaDatabase&, const SColladaTechniqueTable*) {
    return 0;
}

void CColladaFactory::getTechniqueMap(CColladaDatabase&, const SColladaEffect*, const SColladaTechniqueTable*,
                                      SColladaTechniqueMap&) {}

RefPtr<CMaterialRenderer> CColladaFactory::createMaterialFromEffect(CColladaDatabase&, IVideoDriver*,
                                                                   const SColladaEffect*, const char*, const char*,
                                                                   CRootSceneNode*) {
    return nullptr;
}

RefPtr<CMaterial> CColladaFactory::createMaterial(CColladaDatabase&, IVideoDriver*, const SColladaMaterial*,
                                                  CRootSceneNode*) {
    return nullptr;
}

RefPtr<CMaterial> CColladaFactory::applyMaterialParameters(CColladaDatabase&, CMaterialRenderer*,
                                                           const SColladaMaterial*, CRootSceneNode*) {
    return nullptr;
}

RefPtr<CMaterialVertexAttributeMap> CColladaFactory::getVertexAttributeMap(CColladaDatabase&, SResView,
                                                                           IColladaMesh*, CMaterial*, uint32_t,
                                                                           int32_t) {
    return nullptr;
}

SColladaBufferOptions CColladaFactory::getVertexBufferOptions(CColladaDatabase&, const SColladaGeometry*, uint32_t) {
    return SColladaBufferOptions{4, 0, 6};
}

SColladaBufferOptions CColladaFactory::getIndexBufferOptions(CColladaDatabase&, const SColladaGeometry*) {
    return SColladaBufferOptions{4, 0, 6};
}

int32_t CColladaFactory::getMeshOption(CColladaDatabase&, const SColladaGeometry*) {
    return 1;
}

int32_t CColladaFactory::getSkinOption(CColladaDatabase&, const SColladaController*) {
    return 1;
}

int32_t CColladaFactory::getMorphOption(CColladaDatabase&, const SColladaController*) {
    return 1;
}

RefPtr<IColladaMesh> CColladaFactory::createMesh(CColladaDatabase&, IVideoDriver*, const SColladaGeometry*) {
    return nullptr;
}

RefPtr<IColladaMesh> CColladaFactory::createMorphingMesh(CColladaDatabase&, IVideoDriver*, const SColladaController*,
                                                         CRootSceneNode*) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createNode(CColladaDatabase&, const SColladaNode*) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createCameraFacingNode(CColladaDatabase&, const SColladaNode*) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createCameraSceneNode(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createMeshSceneNode(CColladaDatabase&, IColladaMesh*, SResView, int32_t) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createSkinnedMeshSceneNode(CColladaDatabase&, IColladaMesh*, SResView, int32_t) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createModularSkinnedMeshSceneNode(CColladaDatabase&, IColladaMesh*, SResView) {
    return nullptr;
}

RefPtr<CRootSceneNode> CColladaFactory::createRootSceneNode(CColladaDatabase& db) {
    return RefPtr<CRootSceneNode>(new (0, 0, kSourceTag, __LINE__) CRootSceneNode(db));
}

RefPtr<IColladaMesh> CColladaFactory::createSkinnedMesh(CColladaDatabase&, IVideoDriver*, const SColladaController*,
                                                        CRootSceneNode*) {
    return nullptr;
}

RefPtr<ILODSelector> CColladaFactory::createLODSelector(CColladaDatabase&, const SColladaController*) {
    return nullptr;
}

RefPtr<IColladaMesh> CColladaFactory::createModularSkinnedMesh(CColladaDatabase&, SResView, CRootSceneNode*) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::createBillboardSceneNode(CColladaDatabase&, SResView, SResView, CRootSceneNode*) {
    return nullptr;
}

RefPtr<IColladaParticleSystemSceneNode> CColladaFactory::createExtendedParticleSystemSceneNode(
    CColladaDatabase&, IVideoDriver*, SResView, SResView, CRootSceneNode*) {
    return nullptr;
}

RefPtr<IColladaParticleSystemSceneNode> CColladaFactory::createParticleSystemSceneNode(CColladaDatabase&,
                                                                                       IVideoDriver*, SResView,
                                                                                       SResView, CRootSceneNode*) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce0(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce1(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce2(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce3(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::findMaterialLight(CColladaDatabase&, CRootSceneNode*, const char*) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::findRendererLight(CColladaDatabase&, CRootSceneNode*, const char*) {
    return nullptr;
}

void CColladaFactory::getPassShaderDefines(CColladaDatabase&, const SColladaEffect*, const SColladaTechnique*,
                                           const SColladaPass* pass, const char*& vertexDefines,
                                           const char*& fragmentDefines) {
    vertexDefines = pass ? pass->VertexDefines : nullptr;
    fragmentDefines = pass ? pass->FragmentDefines : nullptr;
}

} // namespace quarra
