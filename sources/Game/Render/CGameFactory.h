#pragma once
// The game's scene-file factory: the engine's, but mip-mapped textures get trilinear filtering
// and anisotropy 4, and morphing meshes start marked for a blend. Vehicles, characters and
// weapons load through the actor variant, which getFactoryForFile picks by file name; the
// morph-weight functions let vehicles deform their morphing bodies.
//
// The level objects also ask the process-wide instance whether it takes a model as one of its
// special models, and set its load option for each load.
#include "quarra/collada/CColladaFactory.h"
#include "quarra/video/IBuffer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarra {
class CColladaMorphingMesh;
}

class CGameFactory : public quarra::CColladaFactory {
public:
    explicit CGameFactory(int32_t option = 0) : loadOption(option != 0) {}
    ~CGameFactory() override = default;

    // The instance the level objects load their special models with.
    static CGameFactory* GetInstance();
    // The actor factory when the name holds "car_", "char_", "boat_", "bike_", "heli_", "gun_",
    // "metro_", "atv", "bus", "plane", "tank" or "train_" (tested in this order, each at its
    // first occurrence) at its start or right after a '/'; otherwise null.
    static CGameFactory* getFactoryForFile(const char* fileName);

    // The engine's texture; with two or more mip levels, trilinear filtering and anisotropy 4.
    quarra::RefPtr<quarra::ITexture> getTexture(quarra::CColladaDatabase& db, quarra::IVideoDriver* driver,
                                                const quarra::SColladaImage* image) override;
    // The engine's mesh. A mesh whose name holds "car_body" gets mesh buffers of its own and
    // the second vertex stream of its first buffer copied into a buffer of its own (packed), so
    // that one car's body can change it without touching another's.
    quarra::RefPtr<quarra::IColladaMesh> createMesh(quarra::CColladaDatabase& db, quarra::IVideoDriver* driver,
                                                    const quarra::SColladaGeometry* geometry) override;
    // The engine's morphing mesh, marked to blend at its first draw.
    quarra::RefPtr<quarra::IColladaMesh> createMorphingMesh(quarra::CColladaDatabase& db, quarra::IVideoDriver* driver,
                                                            const quarra::SColladaController* controller,
                                                            quarra::CRootSceneNode* root) override;

    bool IsSpecialModel(const std::string& file) const;
    // Objects may be loaded on workers: the option is atomic.
    void SetLoadOption(bool on) { loadOption.store(on, std::memory_order_relaxed); }
    bool GetLoadOption() const { return loadOption.load(std::memory_order_relaxed); }

    // Tests: files the factory does not take as special.
    std::vector<std::string> ordinaryModels;
    std::atomic<bool> loadOption{false};
};

// The factory of vehicles, characters and weapons. Their meshes' vertex and index buffers are
// static GPU buffers, made and uploaded at their first draw (the engine's default keeps them in
// client memory, which the driver sends again with every draw).
class CGameActorFactory : public CGameFactory {
public:
    CGameActorFactory() : CGameFactory(0) {}

    quarra::SColladaBufferOptions getVertexBufferOptions(quarra::CColladaDatabase&, const quarra::SColladaGeometry*,
                                                         uint32_t) override {
        return StaticBuffers();
    }
    quarra::SColladaBufferOptions getIndexBufferOptions(quarra::CColladaDatabase&, const quarra::SColladaGeometry*) override {
        return StaticBuffers();
    }

private:
    // The engine's buffer options with static usage, the rest as the engine gives them.
    static quarra::SColladaBufferOptions StaticBuffers() {
        quarra::SColladaBufferOptions options;
        options.Hint = quarra::EBU_STATIC;
        return options;
    }
};

// The city's water: a material whose effect name holds "tarsa_water" is made from the "wave-fx" effect
// of kWaveEffectFile instead of the scene file's own effect. When that file or effect is
// missing the scene file's effect is kept (logged).
class CGameWaterFactory : public CGameActorFactory {
public:
    static constexpr const char* kWaveEffectFile = "./_packRes/ProfileCommonHijack.bdae";

    quarra::RefPtr<quarra::CMaterialRenderer> createMaterialFromEffect(quarra::CColladaDatabase& db,
                                                                       quarra::IVideoDriver* driver,
                                                                       const quarra::SColladaEffect* effect,
                                                                       const char* name, const char* path,
                                                                       quarra::CRootSceneNode* root) override;
};

// Morph weights of a morphing mesh: target 1 is the front deformation, 2 the back, 3 a third.
// Setters store min(w, 1.0) (no lower bound) and mark the mesh to blend again when the weight
// changed; a target the mesh does not have (fewer than target + 1 entries) is left alone, and
// a null mesh does nothing.
void setMorphWeight1(quarra::CColladaMorphingMesh* mesh, float w);
void setMorphWeight2(quarra::CColladaMorphingMesh* mesh, float w);
void setMorphWeight3(quarra::CColladaMorphingMesh* mesh, float w);
// weight = min(weight + d, 1.0), same rules.
void addMorphWeight1(quarra::CColladaMorphingMesh* mesh, float d);
void addMorphWeight2(quarra::CColladaMorphingMesh* mesh, float d);
void addMorphWeight3(quarra::CColladaMorphingMesh* mesh, float d);
// The target's weight; 0 when the mesh does not have it.
float getMorphWeight1(const quarra::CColladaMorphingMesh* mesh);
float getMorphWeight2(const quarra::CColladaMorphingMesh* mesh);
// The base shape's weight (pair 0), which the vehicles' crush and repair write as it stands
// (no cap), marking the mesh to blend again when it changed.
void setMorphBaseWeight(quarra::CColladaMorphingMesh* mesh, float w);
