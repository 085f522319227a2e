#pragma once
// The top node of every scene built from a scene file ("daer"). It keeps the file's database
// handle and the registries that building the scene fills: materials by name (built once per
// name), lights, cameras, skinned and morphing meshes, particle systems, level-of-detail
// selectors keyed by their record, and the light bindings of material and renderer parameters;
// it finishes the scene once it is built and drives the animation of its tree: in animation
// mode 1 (the default) when the root is animated, in mode 0 when it is registered for drawing.
//
// The material list holds one reference per listed material and makes itself the material's
// root: a material held by the list and one other holder leaves the list when that holder lets
// go (CMaterial's release protocol), and a root that goes first clears the link of what it
// still lists.
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaSceneNode.h"
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace quarra {

class CMaterial;
class CMaterialRenderer;
class IColladaMesh;
class IColladaParticleSystemSceneNode;
class IVideoDriver;
struct SColladaMaterial;

class CRootSceneNode : public CColladaNodeBase {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'r');

    // A root without a scene file (materials only).
    CRootSceneNode();
    // A root of the database's file; keeps a handle of its own.
    explicit CRootSceneNode(const CColladaDatabase& database);
    // Removes the children, clears the root link of every listed material, then empties the
    // registries and lets the handle go.
    ~CRootSceneNode() override;

    // --- material list --------------------------------------------------------------------------
    // Lists the material (once) under its record (null: none) with a reference of the list's
    // own, and makes this node its root.
    void addMaterial(CMaterial* material, const SColladaMaterial* record = nullptr);
    // Unhooks the material from the list and clears its root link first, then releases the
    // list's reference, so that the release finds it listed no more. False when not listed.
    bool removeMaterial(CMaterial* material);
    // The first listed material of that name, or null.
    RefPtr<CMaterial> findMaterial(const char* name) const;
    // The listed material of that record name; when there is none and a driver is given, the
    // database's material record of that name is built and listed. Null otherwise.
    RefPtr<CMaterial> getMaterialByName(const char* name, IVideoDriver* driver);
    // The same keyed by a material record (of this file or another).
    RefPtr<CMaterial> getMaterialForRecord(const SColladaMaterial* record, IVideoDriver* driver);
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override { return uint32_t(Materials.size()); }

    // --- registries ----------------------------------------------------------------------------
    void addCamera(ISceneNode* camera);
    void addLight(ISceneNode* light);
    void addMorphingMesh(IColladaMesh* mesh, const char* name);
    // A mesh added after finish() gets this root as its skeleton root at once.
    void addSkinnedMesh(IColladaMesh* mesh);
    void addParticleSystem(IColladaParticleSystemSceneNode* node);
    // Queues the binding of a light to a material parameter (kind 0) or a renderer parameter
    // (kind 1), resolved by resolveLightBindings; the binding holds the material or renderer.
    void addLightBinding(CMaterial* material, uint16_t parameter, uint16_t element, const char* text);
    void addLightBinding(CMaterialRenderer* renderer, uint16_t parameter, uint16_t element, const char* text);
    size_t getLightBindingCount() const { return LightBindings.size(); }
    // Keeps another object as long as the root lives (for example the handle of a file whose
    // material records the scene uses).
    void keepObject(IRefCounted* object);

    // Lights by exact UID; cameras and particle systems by UID ignoring case; morphing meshes by
    // name. Null when none.
    RefPtr<ISceneNode> findLight(const char* uid) const;
    RefPtr<ISceneNode> findCamera(const char* uid) const;
    RefPtr<IColladaParticleSystemSceneNode> findParticleSystem(const char* uid) const;
    RefPtr<IColladaMesh> findMorphingMesh(const char* name) const;

    const std::vector<RefPtr<ISceneNode>>& getCameras() const { return Cameras; }
    const std::vector<RefPtr<ISceneNode>>& getLights() const { return Lights; }
    const std::vector<RefPtr<IColladaParticleSystemSceneNode>>& getParticleSystems() const { return ParticleSystems; }
    size_t getSkinnedMeshCount() const { return SkinnedMeshes.size(); }

    // Level-of-detail selectors keyed by the selector record's name (compared as a pointer).
    RefPtr<ILODSelector> getSelector(const void* key) const;
    void putSelector(const void* key, ILODSelector* selector);

    // After construction: skinned meshes get this root as their skeleton root, cameras follow
    // the nodes their target texts name, particle systems link their force nodes, the subtree's
    // transformations are refreshed, the box is computed, and the root is finished.
    void finish();
    bool isFinished() const { return Finished; }
    // Binds each queued light binding to its light: by UID in the light list for a text "#uid",
    // else (or when none is there) the one the factory finds for the text. A light without a
    // parent becomes a child of the root and joins the light list. A binding whose light is
    // found nowhere is logged ("failed to resolve light parameter") and its parameter keeps its
    // value. The queue is empty afterwards.
    void resolveLightBindings();

    // 1: the tree animates in onAnimate; 0: in onRegisterSceneNode, with the last time.
    void setAnimationMode(uint32_t mode) { AnimationMode = mode; }
    uint32_t getAnimationMode() const { return AnimationMode; }
    float getLastAnimationTime() const { return LastAnimationTime; }

    // --- scene node ------------------------------------------------------------------------------
    // The base attributes, then "Source": the database file's path.
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    // In mode 0 animates the whole subtree with the last animation time; returns 1.
    int32_t onRegisterSceneNode(intptr_t context) override;
    // In mode 1, when active, runs the root's own animators; keeps the time.
    void onAnimate(float timeMs) override;
    // In mode 0 hands the root to the visitor (argument 0).
    void getCullingData(ICullingVisitor* visitor) override;
    uint32_t getType() const override { return kType; }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    // The database file's path ("" without one).
    const char* getUID() const override;
    const char* getScopeID() const override { return ""; }
    // The root keeps a culling value of its own.
    void setAutomaticCulling(uint32_t mode) override { CullingValue = mode; }
    uint32_t getAutomaticCulling() const override { return CullingValue; }

private:
    struct SMaterialEntry {
        const SColladaMaterial* Record;
        CMaterial* Material; // one reference
    };
    struct SMorphEntry {
        const char* Name;
        RefPtr<IColladaMesh> Mesh;
    };

    std::vector<RefPtr<IColladaParticleSystemSceneNode>> ParticleSystems;
    std::vector<RefPtr<IColladaMesh>> SkinnedMeshes;
    std::vector<SMorphEntry> MorphingMeshes;
    std::vector<RefPtr<ISceneNode>> Cameras;
    std::vector<SMaterialEntry> Materials;
    std::vector<RefPtr<ISceneNode>> Lights;
    std::map<const void*, RefPtr<ILODSelector>> Selectors;
    bool Finished = false;
    uint32_t AnimationMode = 1;
    uint32_t CullingValue = 0;
    float LastAnimationTime = 0.0f;
    bool AnimatingSubtree = false;
    std::vector<RefPtr<IRefCounted>> Kept;
    struct SLightBinding {
        uint32_t Kind;
        EngineString Text;
        CMaterial* Material;         // kind 0, one reference
        CMaterialRenderer* Renderer; // kind 1, one reference
        uint16_t Parameter;
        uint16_t Element;
    };
    void dropLightBindings();
    std::vector<SLightBinding> LightBindings;
};

} // namespace quarra
