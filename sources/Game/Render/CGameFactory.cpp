#include "Game/Render/CGameFactory.h"

#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/video/ITexture.h"

#include <algorithm>
#include <cstring>

using namespace quarra;

namespace {

constexpr const char* kActorPatterns[] = {"car_", "char_", "boat_", "bike_", "heli_", "gun_",
                                          "metro_", "atv", "bus", "plane", "tank", "train_"};

void markChanged(CColladaMorphingMesh* mesh) {
    mesh->setDirtyMask(0xFFFFFFFFu);
}

void setWeight(CColladaMorphingMesh* mesh, uint32_t target, float w) {
    if (!mesh || mesh->getMorphEntryCount() <= target) return;
    float& weight = mesh->getMorphEntry(target).Weight;
    const float next = std::min(w, 1.0f);
    if (weight == next) return;
    weight = next;
    markChanged(mesh);
}

void addWeight(CColladaMorphingMesh* mesh, uint32_t target, float d) {
    if (!mesh || mesh->getMorphEntryCount() <= target) return;
    setWeight(mesh, target, mesh->getMorphEntry(target).Weight + d);
}

float getWeight(const CColladaMorphingMesh* mesh, uint32_t target) {
    if (!mesh || mesh->getMorphEntryCount() <= target) return 0.0f;
    return const_cast<CColladaMorphingMesh*>(mesh)->getMorphEntry(target).Weight;
}

} // namespace

CGameFactory* CGameFactory::GetInstance() {
    static CGameFactory instance;
    return &instance;
}

CGameFactory* CGameFactory::getFactoryForFile(const char* fileName) {
    if (!fileName) return nullptr;
    for (const char* pattern : kActorPatterns) {
        const char* at = std::strstr(fileName, pattern);
        if (at && (at == fileName || at[-1] == '/')) {
            static CGameActorFactory actors;
            return &actors;
        }
    }
    return nullptr;
}

RefPtr<ITexture> CGameFactory::getTexture(CColladaDatabase& db, IVideoDriver* driver, const SColladaImage* image) {
    RefPtr<ITexture> texture = CColladaFactory::getTexture(db, driver, image);
    if (texture && texture->getMipCount() >= 2) {
        texture->setMagFilter(ETFT_LINEAR);
        texture->setMinFilter(ETFT_LINEAR_MIPMAP_LINEAR);
        if (texture->getAnisotropy() != 4.0f) texture->setAnisotropy(4.0f);
    }
    return texture;
}

RefPtr<IColladaMesh> CGameFactory::createMorphingMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                      const SColladaController* controller, CRootSceneNode* root) {
    RefPtr<IColladaMesh> mesh = CColladaFactory::createMorphingMesh(db, driver, controller, root);
    if (auto* morphing = dynamic_cast<CColladaMorphingMesh*>(mesh.get())) markChanged(morphing);
    return mesh;
}

bool CGameFactory::IsSpecialModel(const std::string& file) const {
    return std::find(ordinaryModels.begin(), ordinaryModels.end(), file) == ordinaryModels.end();
}

void setMorphWeight1(CColladaMorphingMesh* mesh, float w) { setWeight(mesh, 1, w); }
void setMorphWeight2(CColladaMorphingMesh* mesh, float w) { setWeight(mesh, 2, w); }
void setMorphWeight3(CColladaMorphingMesh* mesh, float w) { setWeight(mesh, 3, w); }
void addMorphWeight1(CColladaMorphingMesh* mesh, float d) { addWeight(mesh, 1, d); }
void addMorphWeight2(CColladaMorphingMesh* mesh, float d) { addWeight(mesh, 2, d); }
void addMorphWeight3(CColladaMorphingMesh* mesh, float d) { addWeight(mesh, 3, d); }
float getMorphWeight1(const CColladaMorphingMesh* mesh) { return getWeight(mesh, 1); }
float getMorphWeight2(const CColladaMorphingMesh* mesh) { return getWeight(mesh, 2); }
