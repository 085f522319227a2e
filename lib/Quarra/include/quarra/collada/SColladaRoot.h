#pragma once
// The records of a loaded scene file in native form. The loader builds them from the resolved
// image once, checking every count and offset against the region it lies in; they live as long
// as the file. Texts and plain arrays stay in the image (texts end inside their region); each
// record keeps a view of its stored bytes (Record) so that fields without a native member are
// read in place, their slots through SResFile::target. Members marked "run time" are 0 after
// loading and are set by the file's users (the scene file cache's fix-ups, the meshes).
//
// Stored sizes of the records: root 180, keyed animation 32, channel 16, clip 12, camera 52,
// light 48, image 16, effect 260, material 36, parameter 24, technique 12, pass 116, binding
// 16, geometry 16, controller 12, particle system 144, extended particle system 312, particle
// force 16, billboard 36, visual scene 16, node 80, instance 8, scene instance 8, on-demand 28.
#include "quarra/collada/SResFile.h"
#include "quarra/collada/SResOnDemand.h"

#include <cstdint>

namespace quarra {

class IAnimationTrackHandler;

// A native array: Count items.
template <class T>
struct SResArray {
    T* Items = nullptr;
    uint32_t Count = 0;

    T* begin() const { return Items; }
    T* end() const { return Items + Count; }
    T& operator[](uint32_t i) const { return Items[i]; }
    uint32_t size() const { return Count; }
    bool empty() const { return Count == 0; }
};

// A table without a native form yet: Count stored records of Stride bytes laid end to end.
struct SResTable {
    uint32_t Count = 0;
    uint32_t Stride = 0;
    SResView Records; // the first record onwards (Count * Stride bytes checked)

    SResView record(uint32_t i) const {
        return i < Count ? SResView{Records.Data + size_t(i) * Stride, Records.Size - i * Stride} : SResView{};
    }
};

// A name and a time range in whole milliseconds (clips, the default range).
struct SColladaRange {
    SResView Record;
    const char* Name = nullptr;
    int32_t Start = 0;
    int32_t End = 0;
};

struct SColladaImage {
    SResView Record;
    const char* Name = nullptr;
    const char* FileName = nullptr; // +8
};

// A parameter entry of an effect or a material (24 bytes; the two layouts differ).
// Effect: +0 name, +4 value type, +8 declared parameter type, +12 dimension count, +16 pointer
// to the dimension sizes (the first is the element count), +20 value.
// Material: +0 name, +4 key text (animated material parameters), +8 value type, +16 pointer to
// the element count, +20 value.
struct SColladaParameter {
    SResView Record;
    const char* Name = nullptr;
    const char* Key = nullptr;     // materials only
    uint32_t ValueType = 0;
    uint32_t ParameterType = 0;    // effects only
    uint32_t DimensionCount = 0;   // effects only
    uint32_t ElementCount = 0;     // 0 when the entry gives none
    SResView Value;                // the elements laid end to end (in place)
    // Samplers (value types 12-16): the value's first word designates a sampler record whose
    // first word is an image index (-1: none).
    SResView Sampler;
    int32_t ImageIndex = -1;
    const SColladaImage* Image = nullptr; // run time
};

inline bool isColladaSamplerType(uint32_t valueType) { return valueType >= 12 && valueType <= 16; }

// An input binding of a pass (16 bytes).
struct SColladaBinding {
    SResView Record;
    const char* Name = nullptr;       // +4 the pass input
    uint8_t Source = 0;               // +8 1: a global material parameter; else an effect parameter
    uint8_t Group = 0;                // +9
    const char* GlobalName = nullptr; // +12 for source 1
    uint32_t ParameterIndex = 0;      // +12 otherwise: index in the first set's parameter list
};

// A pass (116 bytes).
struct SColladaPass {
    SResView Record;
    const char* VertexShader = nullptr;    // +0
    const char* VertexDefines = nullptr;   // +12
    const char* FragmentShader = nullptr;  // +16
    const char* FragmentDefines = nullptr; // +24
    const uint8_t* RenderState = nullptr;  // +28, 80 bytes in place
    SResArray<SColladaBinding> Bindings;   // +108/+112
};

inline constexpr uint32_t kColladaRenderStateSize = 80;

struct SColladaTechnique {
    SResView Record;
    const char* Name = nullptr;
    SResArray<SColladaPass> Passes;
};

// The technique table of a set (24 bytes at set +28).
struct SColladaTechniqueTable {
    SResArray<const char*> Variants;     // +0/+4
    SResArray<const char*> Slots;        // +8/+12
    uint32_t InUse = 0;                  // +16
    const uint8_t* Rows = nullptr;       // +20: Variants.Count rows of Slots.Count bytes (in place)
};

// A technique set (52 bytes at effect +52, +104, +156, +208).
struct SColladaTechniqueSet {
    SResArray<SColladaTechnique> Techniques; // +4/+8
    SResArray<SColladaParameter> Parameters; // +12/+16
    SColladaTechniqueTable Table;            // +28
};

// An effect (260 bytes).
struct SColladaEffect {
    SResView Record;
    const char* Id = nullptr;
    const char* Name = nullptr;
    SResArray<SColladaParameter> Parameters; // +16/+20
    SColladaTechniqueSet Sets[4];
};

// A material (36 bytes).
struct SColladaMaterial {
    SResView Record;
    const char* Name = nullptr;
    const char* ExternalFile = nullptr;    // +8
    const char* EffectReference = nullptr; // +12: '#' and the effect's id
    SResArray<SColladaParameter> Parameters;
    int32_t EffectIndex = -1;              // +24
    const SColladaEffect* Effect = nullptr; // run time
};

struct SColladaLodLevel;

// An instance entry of a node (8 bytes): its type and the record it designates.
struct SColladaInstance {
    uint32_t Type = 0;
    SResView Record;
    // Level-of-detail node instances (type 15): the level record in native form.
    const SColladaLodLevel* Level = nullptr;
    // Level-of-detail mesh instances (type 14): the level entries (record +4/+8, 8 bytes each:
    // instance type 2 or 3 and the controller or geometry instance record of that level).
    SResArray<SColladaInstance> LodEntries;
};

// A node (80 bytes).
struct SColladaNode {
    SResView Record;
    const char* Id = nullptr;
    const char* Name = nullptr;
    const char* ScopeId = nullptr;
    float Position[3] = {0, 0, 0};
    float Rotation[4] = {0, 0, 0, 1}; // x, y, z, w
    float Scale[3] = {1, 1, 1};
    uint32_t Visible = 0;
    SResArray<SColladaNode> Children;
    SResArray<SColladaInstance> Instances;
    SResView Extra;  // +72, empty when none
    SResView Facing; // +76, empty for an ordinary node (32 bytes checked otherwise)
};

// A level record of a level-of-detail node instance: +0 the controller's reference text, +4 the
// embedded node of the level, +84/+88 further 80-byte nodes of the level, +92/+96 nested
// entries of 8 bytes whose word at +4 designates a nested level record of the same layout.
struct SColladaLodLevel {
    SResView Record;
    const char* Controller = nullptr; // +0 ('#' and the controller's name)
    SColladaNode Node;
    SResArray<SColladaNode> Nodes;
    SResArray<SColladaLodLevel> Nested;
};

inline constexpr uint32_t kColladaLodLevelSize = 100;

struct SColladaVisualScene {
    SResView Record;
    const char* Id = nullptr;
    const char* Name = nullptr;
    SResArray<SColladaNode> Nodes;
    // The scene nodes, instances and levels its construction makes (every path through records
    // that several others share counted).
    uint64_t Construction = 0;
};

struct SColladaSceneInstance {
    int32_t Kind = 0;         // 6: a visual scene
    SResView Record;
    const char* Url = nullptr; // the record's +4 text
};

// A channel of a keyed animation (16 bytes).
struct SColladaAnimationChannel {
    SResView Record;
    const char* TargetName = nullptr; // +4
    int32_t Type = 0;                 // +8
    uint32_t SubTarget = 0;           // +12 as stored (an index for morph weights)
    const char* SubTargetName = nullptr; // +12 when it is a text slot (material parameters)
};

// A keyed animation (32 bytes).
struct SColladaAnimation {
    SResView Record;
    const char* Name = nullptr;
    SResView Samplers;                          // +8: ChannelCount records of 32 bytes (checked)
    int32_t ChannelCount = 0;                   // +12
    SResArray<SColladaAnimationChannel> Channels; // +16
    const IAnimationTrackHandler* Handler = nullptr; // run time (+20)
    SResView TargetInfo;                        // +24 (12 bytes checked), may be empty
    SResView Quantization;                      // +28 (12 bytes checked), may be empty
    SResView DefaultValue;                      // target info +8: the target's stored value, may be empty
    SResView QuantizationScale;                 // quantization +4: per-component scales, may be empty
    SResView QuantizationOffset;                // quantization +8: per-component offsets, may be empty
};

struct SColladaEventKey {
    SResArray<const char*> Names;
};

// The animation events table.
struct SColladaEvents {
    SResView Record;
    int32_t KeyTimeFormat = 0; // 1: 8-bit frames, 3: 16-bit frames, 4: 32-bit milliseconds
    uint32_t KeyTimeCount = 0; // +8
    SResView KeyTimes;         // +12 (checked for the known formats)
    SResArray<SColladaEventKey> Keys; // +16/+20
};

struct SColladaGeometry {
    SResView Record;
    const char* Name = nullptr;
    uint32_t NotInstantiable = 0; // +8
    SResView Data;                // +12: the mesh data record (empty when kept on demand)
    SResOnDemand* OnDemand = nullptr; // when the root keeps geometries on demand
};

struct SColladaController {
    SResView Record;
    int32_t Kind = 0;             // 0 skin, 1 morph, 3 level-of-detail selector
    const char* Name = nullptr;   // +4
    SResView Data;                // +8: the controller data (empty when kept on demand)
    SResOnDemand* OnDemand = nullptr; // when the root keeps controllers on demand
    // Morph controllers: the geometries of the data's index list (+16/+20), null for an index
    // that names none (run time).
    SResArray<const SColladaGeometry*> MorphTargets;
};

struct SColladaRoot {
    SResView Record;
    const char* Version = nullptr;
    const char* StreamFileName = nullptr; // run time
    void* RuntimeListHead = nullptr;      // run time
    uint32_t UpAxis = 0;
    uint32_t FixedUp = 0;                 // run time
    uint32_t SharedKeyTimes = 0;
    SColladaRange DefaultRange;
    SResArray<SColladaAnimation> Animations;
    SColladaEvents* Events = nullptr;
    SResArray<SResOnDemand*> OnDemand;
    SResArray<SColladaRange> Clips;
    SResTable Cameras;
    SResTable Lights;
    SResArray<SColladaImage> Images;
    SResArray<SColladaEffect> Effects;
    SResArray<SColladaMaterial> Materials;
    int32_t GeometriesOnDemand = 0;
    SResArray<SColladaGeometry> Geometries;
    int32_t ControllersOnDemand = 0;
    SResArray<SColladaController> Controllers;
    SResTable ParticleSystems;
    SResTable ExtendedParticleSystems;
    SResTable ParticleForces;
    SResTable Billboards;
    SResArray<SColladaVisualScene> VisualScenes;
    SResArray<SColladaSceneInstance> SceneInstances;
    // What constructions from the file may make in all (see SColladaVisualScene::Construction),
    // in proportion to the file's size.
    uint64_t ConstructionLimit = UINT64_MAX;
    // Per record of the particle system and extended particle system tables: the first instance
    // of the node their node reference names, null when unresolved (run time).
    SResArray<const SColladaInstance*> ParticleSystemNodeInstances;
    SResArray<const SColladaInstance*> ExtendedParticleSystemNodeInstances;
};

// Offsets of the root's fields.
enum EColladaRootField : uint32_t {
    ECRF_VERSION = 0,
    ECRF_UP_AXIS = 12,
    ECRF_SHARED_KEY_TIMES = 20,
    ECRF_DEFAULT_RANGE = 24,
    ECRF_ANIMATIONS = 36,
    ECRF_EVENTS = 44,
    ECRF_ON_DEMAND = 48,
    ECRF_CLIPS = 52,
    ECRF_CAMERAS = 68,
    ECRF_LIGHTS = 76,
    ECRF_IMAGES = 84,
    ECRF_EFFECTS = 92,
    ECRF_MATERIALS = 100,
    ECRF_GEOMETRIES_ON_DEMAND = 108,
    ECRF_GEOMETRIES = 112,
    ECRF_CONTROLLERS_ON_DEMAND = 120,
    ECRF_CONTROLLERS = 124,
    ECRF_PARTICLE_SYSTEMS = 132,
    ECRF_EXTENDED_PARTICLE_SYSTEMS = 140,
    ECRF_PARTICLE_FORCES = 148,
    ECRF_BILLBOARDS = 156,
    ECRF_VISUAL_SCENES = 164,
    ECRF_SCENE_INSTANCES = 172,
    ECRF_SIZE = 180,
};

} // namespace quarra
