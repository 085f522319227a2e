#pragma once
// The base of everything placed in or spawned into the city: characters, vehicles, props,
// markers, zones and paths. An object carries its name, spawn flags, metatype, scene node and
// physics attributes, sits in one of the game-object manager's five lists, and is driven by the
// manager, the world and the game through the operations of ILevelObject.
#include "Game/Render/SceneNodeManager.h"
#include "Game/World/LevelObjectData.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PooledNode.h"

#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterial.h"

#include <cstdint>
#include <string>
#include <vector>

class GameObjectManager;
class LevelObject;
class Script;
class ObjectList;
namespace ph {
class phBody;
class phFixture;
} // namespace ph
class PhysicAttributes;
struct MetaType;
struct PhysicPart;

// The materials of an object's node whose renderer has "SunOcclusionFactor", with that
// parameter's index in each; owned by the subclass that hands it out.
struct SunOcclusionParams {
    std::vector<quarra::RefPtr<quarra::CMaterial>> materials;
    std::vector<int32_t> paramIndices;
    int32_t count = 0;
};

// The three mesh node types whose parents make up an object's LOD node groups ("daem",
// "daes" and "daeM" in memory byte order).
inline constexpr uint32_t kMeshNodeTypes[3] = {0x6D656164, 0x73656164, 0x4D656164};
inline constexpr int32_t kLodGroupCount = 6;

// The switch "cull character particles" (on at start): ReleaseEffectNodes shows an effect
// node's children by their alpha only while it is on.
bool CullCharacterParticles();
void SetCullCharacterParticles(bool on);

// Told of events on watched objects (event 1: the watched object is being destroyed).
class IObjectListener {
public:
    virtual void OnObjectEvent(int32_t event, LevelObject* object) = 0;

protected:
    ~IObjectListener() = default;
};

// The operations through which the game drives a level object, in their interface order.
class ILevelObject {
public:
    // The root of the class type records: no parent.
    static const RttiRecord kTypeRecord;

    virtual const RttiRecord* GetTypeRecord() const = 0;
    virtual quarra::ISceneNode* CreateSceneNode(int32_t a, void* out, int32_t b) = 0;
    virtual void ReleaseSceneNode() = 0;
    virtual NodeCallback GetNodeCallback() const = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual ~ILevelObject() = default;
    virtual void Unload() = 0;
    virtual int32_t GetProperty(int32_t id) const = 0;
    virtual void SetProperty(int32_t id, int32_t value) = 0;
    virtual int32_t GetStateFlag() const = 0;
    virtual void OnNotify(void* data) = 0;
    virtual int32_t GetRatingValue() const = 0;
    virtual void loadSceneNode(void* data) = 0;
    virtual void PostLoad() = 0;
    virtual void onspawn() = 0;
    virtual void OnDespawn() = 0;
    virtual void SetKind(int32_t kind) = 0;
    virtual int32_t GetKind() const = 0;
    virtual int32_t GetAuxValue() const = 0;
    virtual float GetMarkerHeight() const = 0;
    virtual int32_t GetGroundSector() const = 0;
    virtual int32_t GetGroundLayer() const = 0;
    virtual int32_t GetGroundTriangle() const = 0;
    virtual PhysicPart* GetGroundRecord() const = 0;
    virtual bool IsSceneNodeVisible() const = 0;
    virtual quarra::vector3d GetPosition() const = 0;
    virtual quarra::quaternion GetRotation() const = 0;
    virtual quarra::vector3d GetNegXAxis() const = 0;
    virtual quarra::vector3d GetNegYAxis() const = 0;
    virtual void SetPosition(const quarra::vector3d& position) = 0;
    virtual void SetRotationEuler(const quarra::vector3d& degrees) = 0;
    virtual void SetRotation(const quarra::quaternion& rotation) = 0;
    virtual void MoveTo(LevelObject* other) = 0;
    virtual ph::phBody* GetBody() const = 0;
    virtual int32_t GetMaxHealth() const = 0;
    virtual int32_t GetHealth() const = 0;
    virtual bool IsDestroyed() const = 0;
    virtual bool IsInWorld() const = 0;
    virtual float GetSpeed() const = 0;
    virtual quarra::vector3d GetVelocity() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetFactorA() const = 0;
    virtual float GetFactorB() const = 0;
    virtual void SetOption(int32_t a, int32_t b) = 0;
    // The node whose box stands for the object's in the frustum test; null for the scene node's.
    virtual quarra::ISceneNode* GetAltBoxSource() const = 0;
    virtual quarra::box3d GetBoundingBox() const = 0;
    virtual float Update() = 0;
    virtual void Reset() = 0;
    virtual void Init() = 0;
    virtual void DestroyPhysics() = 0;
    virtual int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) = 0;
    virtual void DrawDebug(void* context) = 0;
    virtual int32_t PlaySound(int32_t sound, int32_t a, int32_t b) = 0;
    virtual void HideNode() = 0;
    virtual void ShowNode() = 0;
    virtual void OnObjectRemoved(LevelObject* other) = 0;
    virtual SunOcclusionParams* GetSunOcclusionParams() const = 0;
    virtual float PostUpdate() = 0;
    virtual int32_t SelectNodeGroup(int32_t group) = 0;
    virtual bool HasNodeGroups() const = 0;
    virtual bool CanBeDeleted() const = 0;
    virtual void CreateDebugPage() = 0;
    virtual void ReleaseDebugPage() = 0;
};

class LevelObject : public ILevelObject, public IObjectListener {
public:
    // Flag bits of `flags` that this base and the manager use; the others come from the spawn
    // record for the classes that own them.
    enum : uint32_t {
        kFlagActive = 0x1,
        kFlagNodeWanted = 0x2,
        kFlagMinimapMarker = 0x20,
        kFlagSpawned = 0x80,
        kFlagSpawnPool = 0x100,
        kFlagPooledModel = 0x400,
        kFlagHidden = 0x800,
        kFlagSpawnClear = 0x1000,
        kFlagCover = 0x2000,
    };

    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 0;
    using Record = LevelObjectData;

    explicit LevelObject(bool deleteOnUnload);
    // Counted while alive (the manager's statistics); not copied.
    LevelObject(const LevelObject&) = delete;
    LevelObject& operator=(const LevelObject&) = delete;
    // Frees the effect-node storage (not the handles), the name, and the marker and scene
    // node references.
    ~LevelObject() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // With a metatype of a pool slot and no node: takes a node of the slot (this object its
    // owner), puts it at the parent's origin, refreshes it and shows it. Returns the node.
    quarra::ISceneNode* CreateSceneNode(int32_t a, void* out, int32_t b) override;
    // With a metatype of a pool slot and a node: drops the marker, hides the node and gives it
    // back; when the pool takes it, the reference and the LOD groups go.
    void ReleaseSceneNode() override;
    NodeCallback GetNodeCallback() const override;
    // Shows the object and moves it to list 0; on an active object only clears the hidden flag.
    void Activate() override;
    // Only on an active object: removal notice, node hidden and detached (back to the pool when
    // pooled), the object moved to list 2.
    void Deactivate() override;
    // Gives back the marker, detaches or releases the node, deletes the physics attributes and,
    // for an object made with deleteOnUnload, deletes the object: do not use it afterwards.
    void Unload() override;
    int32_t GetProperty(int32_t) const override { return 0; }
    void SetProperty(int32_t, int32_t) override {}
    int32_t GetStateFlag() const override { return 0; }
    void OnNotify(void*) override {}
    int32_t GetRatingValue() const override { return 0; }
    void loadSceneNode(void*) override {}
    void PostLoad() override {}
    void onspawn() override;
    void OnDespawn() override;
    void SetKind(int32_t) override {}
    // The metatype's object kind; -1 without a metatype.
    int32_t GetKind() const override;
    int32_t GetAuxValue() const override { return 0; }
    float GetMarkerHeight() const override { return 0.0f; }
    // Parts of the current ground record's triangle id; -1 without physics attributes.
    int32_t GetGroundSector() const override;
    int32_t GetGroundLayer() const override;
    int32_t GetGroundTriangle() const override;
    PhysicPart* GetGroundRecord() const override;
    bool IsSceneNodeVisible() const override;
    // The node's; the origin and the identity without a node.
    quarra::vector3d GetPosition() const override;
    quarra::quaternion GetRotation() const override;
    // The negated first and second axes of the node's absolute transformation (of the identity
    // without a node).
    quarra::vector3d GetNegXAxis() const override;
    quarra::vector3d GetNegYAxis() const override;
    void SetPosition(const quarra::vector3d& position) override;
    void SetRotationEuler(const quarra::vector3d& degrees) override;
    void SetRotation(const quarra::quaternion& rotation) override;
    // Only when active: takes the other object's rotation and position, and places the
    // physics attributes there with the height of the bounding box.
    void MoveTo(LevelObject* other) override;
    ph::phBody* GetBody() const override { return nullptr; }
    int32_t GetMaxHealth() const override { return 0; }
    int32_t GetHealth() const override { return 0; }
    bool IsDestroyed() const override { return true; }
    bool IsInWorld() const override { return (flags & kFlagActive) != 0; }
    float GetSpeed() const override { return 0.0f; }
    quarra::vector3d GetVelocity() const override { return {}; }
    float GetHeight() const override { return GetPosition().Z; }
    float GetFactorA() const override { return 1.0f; }
    float GetFactorB() const override { return 100.0f; }
    void SetOption(int32_t, int32_t) override {}
    quarra::ISceneNode* GetAltBoxSource() const override { return nullptr; }
    // The node's local box; the empty box without a node.
    quarra::box3d GetBoundingBox() const override;
    // Keeps a pooled node in step with the node-wanted flag, then the presentation update.
    float Update() override;
    void Reset() override {}
    void Init() override {}
    void DestroyPhysics() override {}
    int32_t TakeDamage(float, int32_t, LevelObject*, int32_t) override { return 0; }
    void DrawDebug(void*) override {}
    int32_t PlaySound(int32_t, int32_t, int32_t) override { return 0; }
    void HideNode() override;
    void ShowNode() override;
    void OnObjectRemoved(LevelObject*) override {}
    SunOcclusionParams* GetSunOcclusionParams() const override { return nullptr; }
    // The sun-occlusion refresh: the factor of the object's place (a recomputed one every
    // eighth update) written to its materials; 1.0 without a parameter set.
    float PostUpdate() override;
    // Shows the group, or the nearest lower one that has nodes (group 0 at the least), and
    // hides every other group; returns the group shown. Without groups returns `group`.
    int32_t SelectNodeGroup(int32_t group) override;
    bool HasNodeGroups() const override { return lodGroups != nullptr; }
    bool CanBeDeleted() const override { return holder == nullptr; }
    void CreateDebugPage() override {}
    void ReleaseDebugPage() override {}
    // The target lock marker's size and height above the object, for lockable objects that are
    // neither characters nor vehicles.
    virtual float GetLockScale() const { return 1.0f; }
    virtual float GetLockHeight() const { return 100.0f; }
    // Before the object waits in a spawn pool for its next use.
    virtual void PrepareForReuse() {}

    void OnObjectEvent(int32_t, LevelObject*) override {}

    // Whether the segment from + t·delta (t in [0, 1]) is free (1) or blocked (0). Three layers
    // in turn, each only before the nearest hit so far: with withObjects the active characters,
    // vehicles and props other than the caller (vehicles with a collision mesh by that mesh with
    // preciseVehicles; other bodies fixture by fixture for segments inside a fixture's
    // footprint), then the physics world in casts of at most 2000 units (delta is shortened to
    // the object hit in place; knock-over props skipped with skipProps); then the level
    // triangles (every one with allTriangles, else the walls). The outputs given are written
    // whenever a layer finds a nearer hit. A null caller ignores nothing.
    static int32_t TestRay(LevelObject* caller, const quarra::vector3d& from, quarra::vector3d& delta,
                           bool preciseVehicles, bool allTriangles, bool skipProps, bool withObjects,
                           quarra::vector3d* outHit, quarra::vector3d* outNormal, ph::phFixture** outFixture,
                           int32_t* outChild);

    // Applies a common spawn record: name, list, icon, flags, metatype, LOD class, model,
    // position and rotation. Every class's load operation calls it first.
    void Load(const LevelObjectData& record);

    bool IsActive() const { return (flags & kFlagActive) != 0; }
    bool IsSpawned() const { return (flags >> 7) != 0; }
    void MoveToList(int32_t index);
    uint8_t GetMapIcon() const { return mapIcon; }
    void SetMapIcon(uint8_t icon) { mapIcon = icon; }
    uint8_t GetListIndex() const { return listIndex; }
    void SetMetaType(int32_t index);
    // Whether the metatype takes its model from the scene-node pool, and its slot.
    bool HasSceneNode() const;
    uint8_t GetSceneNodeSlot() const;
    bool IsNamedOrAliased() const;
    void SetName(const char* text) { name = text ? text : ""; }
    void SetMetaTypeFlag(int32_t bit);
    // Every object of lists 0, 2, 4, 1 and 3 and the player are told this object leaves the
    // world; the side mission forgets it.
    void NotifyObjectRemoved();

    // --- presentation -----------------------------------------------------------------------
    // The LOD node groups of the node's meshes, by their parents' "_lod<n>" suffixes (no
    // suffix: group 0); only for LOD classes 1 to 254 and only when some suffix is found.
    void BuildNodeGroups();
    // Chooses the group by the camera distance and the LOD class's switch distances.
    void UpdateLod();
    void ForceNodeGroup(int32_t group);
    // Shows the marker of that variant of "./Highlights.array" above the object; -1 removes it.
    void SetMarker(int32_t variant);
    void ShowMarker(bool show);
    void HideMarker() { ShowMarker(false); }
    // Rebuilds the subclass's sun-occlusion parameter set from the node.
    void ApplySunOcclusion();
    static void RebuildSunOcclusion(SunOcclusionParams& params, quarra::ISceneNode* node);
    static float QuerySunOcclusion(SunOcclusionParams& params, const quarra::vector3d& position, bool isPlayer,
                                   void*& cell, float& value, bool recompute);
    // Switches the node's "Multilight-fx" materials between their one-light (level other than
    // 1) and two-light (level 1) techniques; returns the node's material count.
    int32_t ApplyMultilight(int32_t level);
    // Whether the object's box lies in the active camera's frustum.
    bool IsInFrustum() const;
    // Gives the held effect nodes back to their pool slots; while "cull character particles"
    // is on, a shown effect node's children are shown by their "Object_Alpha".
    void ReleaseEffectNodes();

    uint32_t flags = 0;
    GameObjectManager* manager;
    LevelObject* prev = nullptr;
    LevelObject* next = nullptr;
    void* sunOcclusionCell = nullptr;
    // Unset in the class's description; 1.0 here, the factor of an unoccluded object.
    float sunOcclusionValue = 1.0f;
    uint8_t sunOcclusionCountdown = 8;
    quarra::RefPtr<quarra::ISceneNode> sceneNode;
    quarra::RefPtr<quarra::ISceneNode> markerNode;
    PhysicAttributes* physicAttributes = nullptr;
    std::string name;
    ObjectList* list = nullptr;
    uint8_t listIndex = 255;
    uint8_t mapIcon = 255;
    uint8_t markerPoolSlot = 255;
    int8_t markerVariant = -1;
    uint8_t lodClass = 255;
    float cameraDistance = 0.0f;
    void* holder = nullptr;
    void* gridCell = nullptr;
    // The script that made or took the object for itself; let go when that script ends.
    Script* ownerScript = nullptr;
    // What scripts switch on an object: whether it can be locked on and targeted (a character
    // keeps this in its flags instead), whether it takes no damage, whether the script has let
    // go of it (the world may despawn it like any ambient object; EnableObject clears it),
    // whether it goes once dead, and the script switch the object's own update reads.
    bool targetable = true;
    bool indestructible = false;
    bool released = false;
    bool releaseWhenDead = false;
    bool scriptFlag20 = false;
    MetaType* metaType = nullptr;
    int32_t metaTypeIndex = -1;
    uint8_t lodGroup = 255;
    // Nodes the NPC update budget holds for this object, so that objects it never took (most of
    // them) are forgotten at destruction without a walk of its rotation.
    uint16_t roundRobinNodes = 0;
    // Six node lists when the object has LOD node groups.
    std::vector<quarra::ISceneNode*>* lodGroups = nullptr;
    std::vector<PooledNode*> effectNodes;
    bool deleteOnUnload;

protected:
    // Frees the LOD node groups.
    void FreeLodGroups();
    // The metatype's blip rule: a non-empty list whose first value is 0 or more, on a metatype
    // that is not a vehicle's.
    bool HasMinimapBlip() const;
};

// The quaternion of Euler angles in degrees, computed in double precision and normalised.
quarra::quaternion QuaternionFromEulerDegrees(const quarra::vector3d& degrees);
// A record's stored rotation (w, x, y, z scaled by 2147483647) as a quaternion.
quarra::quaternion QuaternionFromRecord(const int32_t rotation[4]);

// The two registry factories of a class T: T(deleteOnUnload), and T's spawn record
// (T::Record, read by its Read) applied by T::Load, then PostLoad.
template <class T>
LevelObject* CreateObjectOf(int32_t deleteOnUnload) {
    return new T(deleteOnUnload != 0);
}

template <class T>
LevelObject* CreateObjectFromStream(DataStream& stream, int32_t deleteOnUnload) {
    typename T::Record record;
    record.Read(stream);
    T* object = new T(deleteOnUnload != 0);
    object->Load(record);
    object->PostLoad();
    return object;
}

// Whether the box lies in the frustum: it overlaps the frustum's box, and for each plane the box
// corner furthest against the plane's normal is not in front of it.
struct CameraFrustum;
bool BoxInFrustum(const quarra::box3d& box, const CameraFrustum& frustum);
