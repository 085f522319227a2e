#pragma once
// Scene file contents as records: the root record and its tables, effects (technique sets,
// techniques, passes, parameters, bindings, technique tables), materials, images, node trees,
// keyed animations, clips, events, on-demand records, geometries and controllers, written
// through a CSceneFileWriter.
//
//     scenefile::CSceneFileWriter w;
//     scenefile::CColladaFileBuilder b(w);
//     b.setVersion("0,0,0,826");
//     scenefile::SEffectDesc e;
//     e.Id = e.Name = "Unlit";
//     ... e.Sets[0].Techniques.push_back(...);
//     b.addEffect(e);
//     b.finish();               // tables written, root set
//     scenefile::SSceneFile file;
//     w.build(file);
//
// Texts are written once each (the same text is shared); an empty text is written as no
// pointer (0). Tables are written end to end in the resident data at finish(), in the order of
// the root's fields; records of later kinds can be added by other code through writer() and
// setTable(). Everything the builder writes lies in the resident data; blocks and on-demand
// data are made through the writer and referred to by SPlace.
#include "SceneFileWriter.h"

#include "quarra/video/SRenderState.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scenefile {

// A parameter entry. Effects store value type, declared type, the dimension count and the
// dimension sizes; materials store the key text, the value type and the element count
// (Dimensions[0]). A sampler (value types 12 to 16) stores a value word that points at a
// sampler record holding ImageIndex; other types store Value.
struct SParameterDesc {
    std::string Name;
    std::string Key;                       // materials only
    uint32_t ValueType = 0;
    uint32_t ParameterType = 0;            // effects only
    std::vector<uint32_t> Dimensions{1};
    std::vector<uint8_t> Value;
    int32_t ImageIndex = -1;               // samplers
};

struct SBindingDesc {
    std::string Name;          // the pass input
    uint8_t Source = 0;        // 1: a global parameter
    uint8_t Group = 0;
    std::string GlobalName;    // source 1
    uint32_t ParameterIndex = 0; // other sources: index in the first set's parameter list
};

// A pass's 80-byte render-state block for a render state: the description the material system
// packs back into exactly `state` (the last 20 bytes are 0).
std::array<uint8_t, 80> renderStateBlock(const quarra::SRenderState& state);

struct SPassDesc {
    std::string VertexShader, VertexDefines, FragmentShader, FragmentDefines;
    std::array<uint8_t, 80> RenderState{};
    std::vector<SBindingDesc> Bindings;
};

struct STechniqueDesc {
    std::string Name;
    std::vector<SPassDesc> Passes;
};

struct STechniqueTableDesc {
    std::vector<std::string> Variants;
    std::vector<std::string> Slots;
    uint32_t InUse = 0;
    std::vector<uint8_t> Rows; // Variants.size() rows of Slots.size() technique indexes
};

struct STechniqueSetDesc {
    std::vector<STechniqueDesc> Techniques;
    std::vector<SParameterDesc> Parameters;
    STechniqueTableDesc Table;
};

struct SEffectDesc {
    std::string Id, Name;
    std::vector<SParameterDesc> Parameters;
    STechniqueSetDesc Sets[4];
};

struct SMaterialDesc {
    std::string Name, ExternalFile, EffectReference;
    std::vector<SParameterDesc> Parameters;
    int32_t EffectIndex = -1;
};

struct SInstanceDesc {
    uint32_t Type = 0;
    SPlace Record;
};

struct SNodeDesc {
    std::string Id, Name, ScopeId;
    std::array<float, 3> Position{0, 0, 0};
    std::array<float, 4> Rotation{0, 0, 0, 1};
    std::array<float, 3> Scale{1, 1, 1};
    uint32_t Visible = 1;
    std::vector<SNodeDesc> Children;
    std::vector<SInstanceDesc> Instances;
    SPlace Extra;
    SPlace Facing;
};

struct SRangeDesc {
    std::string Name;
    int32_t Start = 0, End = 0;
};

struct SChannelDesc {
    std::string TargetName;
    int32_t Type = 0;
    std::string SubTargetName; // a text sub-target (material parameters), or
    uint32_t SubTarget = 0;    // a plain one (morph weight indexes) when the text is empty
};

struct SAnimationDesc {
    std::string Name;
    std::vector<std::array<uint8_t, 32>> Samplers; // one per channel
    std::vector<SChannelDesc> Channels;
    SPlace TargetInfo, Quantization;
};

struct SEventsDesc {
    int32_t KeyTimeFormat = 4;
    uint32_t KeyTimeCount = 0;
    std::vector<uint8_t> KeyTimes;
    std::vector<std::vector<std::string>> Keys; // event names per key
};

// The stored mesh data record of a geometry (88 bytes; layout in
// lib/Quarra/include/quarra/collada/CColladaMeshDataRecord.h) with what it designates.
struct SVertexArrayDesc {
    uint32_t Stride = 12;
    uint32_t DataOffset = 0;
    uint16_t Format = 6; // 32-bit float
    uint16_t ComponentCount = 3;
    bool Dequantized = false;
    std::array<float, 3> Scale{1, 1, 1};
    std::array<float, 3> Offset{0, 0, 0};
};

struct SPrimitiveGroupDesc {
    uint8_t PrimitiveCode = 0; // triangles
    int8_t Position = 0, Normal = -1, Color0 = -1, Color1 = -1, SkinWeights = -1, SkinIndices = -1;
    std::array<int8_t, 4> TexCoords{-1, -1, -1, -1};
    std::array<int8_t, 4> Tangents{-1, -1, -1, -1};
    std::array<int8_t, 4> Binormals{-1, -1, -1, -1};
    uint32_t FirstVertex = 0, LastVertex = 0;
    uint32_t IndexCount = 0;   // as stored (the indices' own count is not checked)
    std::vector<uint8_t> Indices; // the stored index bytes (16-bit or 32-bit indices)
};

struct SMeshDataDesc {
    bool Interleaved = false;
    uint32_t VertexCount = 0;
    std::vector<SVertexArrayDesc> Arrays;
    std::vector<uint8_t> VertexData;
    std::vector<SPrimitiveGroupDesc> Groups;
    std::array<float, 6> Box{0, 0, 0, 0, 0, 0}; // minimum x, y, z, maximum x, y, z
};

// 16-bit indices as stored bytes.
std::vector<uint8_t> indices16(const std::vector<uint16_t>& indices);

// The stored skin data record of a skin controller (112 bytes; layout in
// lib/Quarra/include/quarra/collada/CColladaSkinDataRecord.h) with what it designates. Its texts
// are written into the record's own region, so that a skin kept on demand carries them.
struct SSkinDataDesc {
    std::array<float, 16> BindShape{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string Source; // '#' and the source geometry's or controller's id
    std::vector<std::string> Joints;
    std::vector<std::array<float, 16>> InverseBind; // one per joint, column order
    uint8_t Influences = 4;
    uint32_t VertexCount = 0;
    std::vector<uint8_t> BoneData; // per vertex: 4 bone index bytes, Influences float weights
    std::vector<std::array<float, 6>> BoneBoxes; // empty: none; else one per joint
};

// A skin whose vertices each follow one joint alone, their places given in that joint's own
// frame (the identity binds every joint): vertex v goes with joint vertexJoints[v]. Each joint's
// box in its frame, when given (one per joint), lets the skinned mesh's box follow the joints.
SSkinDataDesc rigidSkin(const std::string& source, const std::vector<std::string>& joints,
                        const std::vector<uint8_t>& vertexJoints,
                        const std::vector<std::array<float, 6>>& jointBoxes = {});

// The modular record of a modular skinned mesh (12 bytes): its selectable categories (16 bytes
// each: name, default part's reference text, part count, parts) whose parts (8 bytes each) point
// at controller instance records at +4, and the count of further slots.
struct SModularCategoryDesc {
    std::string Name;
    std::string DefaultPart; // a part's reference text ('#' and the controller's id)
    std::vector<SPlace> Parts; // controller instance records
};

struct SModularDesc {
    std::vector<SModularCategoryDesc> Categories;
    uint32_t FurtherSlots = 0;
};

struct SGeometryDesc {
    std::string Name;
    uint32_t NotInstantiable = 0;
    SPlace Data;    // the mesh data record, or the on-demand record when kept on demand
};

struct SControllerDesc {
    int32_t Kind = 0;
    std::string Name;
    SPlace Data;    // the controller data, or the on-demand record when kept on demand
};

class CColladaFileBuilder {
public:
    explicit CColladaFileBuilder(CSceneFileWriter& writer);

    CSceneFileWriter& writer() { return W; }
    // The root record (180 bytes).
    SPlace root() const { return Root; }
    // A text, written once (empty: no place).
    SPlace text(const std::string& s);

    void setVersion(const std::string& version) { Version = version; }
    void setUpAxis(uint32_t axis) { UpAxis = axis; }
    void setSharedKeyTimes(uint32_t shared) { SharedKeyTimes = shared; }
    void setDefaultRange(const SRangeDesc& range) { DefaultRange = range; }
    void setGeometriesOnDemand(int32_t flag) { GeometriesOnDemand = flag; }
    void setControllersOnDemand(int32_t flag) { ControllersOnDemand = flag; }

    // Each returns the record's index in its table.
    uint32_t addImage(const std::string& name, const std::string& fileName);
    uint32_t addEffect(const SEffectDesc& effect);
    uint32_t addMaterial(const SMaterialDesc& material);
    uint32_t addVisualScene(const std::string& id, const std::string& name, const std::vector<SNodeDesc>& nodes);
    // A scene instance of `kind` whose record's +4 text is `url`.
    uint32_t addSceneInstance(int32_t kind, const std::string& url);
    uint32_t addAnimation(const SAnimationDesc& animation);
    // A keyed animation `name` of one three-float track of the node (`channelType` 1 its
    // position, 10 its scale): linear keys at whole-millisecond times (three values a key), kept
    // in one on-demand block (the key times, then the values) over the first to the last time.
    uint32_t addNodeVectorTrack(const std::string& name, const std::string& node, int32_t channelType,
                                const std::vector<int32_t>& times, const std::vector<float>& values);
    uint32_t addClip(const SRangeDesc& clip);
    void setEvents(const SEventsDesc& events);
    // An on-demand record of the root's list, for `stream`'s data.
    uint32_t addOnDemand(RegionId stream, int32_t firstKey, int32_t lastKey);
    // A free-standing on-demand record (for geometries and controllers kept on demand).
    SPlace onDemandRecord(RegionId stream, int32_t firstKey = 0, int32_t lastKey = 0);
    uint32_t addGeometry(const SGeometryDesc& geometry);
    uint32_t addController(const SControllerDesc& controller);
    // A mesh data record and everything it designates, written into a region (the resident
    // data, a block, or an on-demand record's data for geometries kept on demand).
    SPlace writeMeshData(RegionId region, const SMeshDataDesc& mesh);
    // A skin data record and everything it designates, written into a region (the resident
    // data, or an on-demand record's data for controllers kept on demand).
    SPlace writeSkinData(RegionId region, const SSkinDataDesc& skin);
    // A modular record in the resident data, and a modular skinned mesh instance record over it
    // (+4 reference text, +8 the modular record, +16 the rendering layer).
    SPlace writeModular(const SModularDesc& modular);
    SPlace modularInstance(SPlace modular, const std::string& reference, int32_t layer);
    // A table whose records are written elsewhere: count and first record at a root field.
    void setTable(uint32_t rootField, uint32_t count, SPlace first);

    // Writes the tables and sets the file's root.
    void finish();

    // An 80-byte node record (with its instances, children, extra data and facing record) at a
    // place of a record written elsewhere, for example the node a level record embeds; and a
    // count and pointer pair at `countAt` for a list of them.
    void writeNode(SPlace at, const SNodeDesc& node);
    void writeNodes(SPlace countAt, const std::vector<SNodeDesc>& nodes);

private:
    void writeParameters(SPlace at, const std::vector<SParameterDesc>& parameters, bool material);
    void writeEffect(SPlace at, const SEffectDesc& effect);
    void pointTo(SPlace slot, SPlace target) {
        if (target.isSet()) W.setPointer(slot, target);
    }
    void setText(SPlace slot, const std::string& s) { pointTo(slot, text(s)); }
    SPlace array(const void* data, uint32_t bytes);

    CSceneFileWriter& W;
    SPlace Root;
    std::map<std::string, SPlace> Texts;
    std::string Version;
    uint32_t UpAxis = 1;
    uint32_t SharedKeyTimes = 0;
    SRangeDesc DefaultRange;
    int32_t GeometriesOnDemand = 0;
    int32_t ControllersOnDemand = 0;
    std::vector<std::pair<std::string, std::string>> Images;
    std::vector<SEffectDesc> Effects;
    std::vector<SMaterialDesc> Materials;
    struct SScene {
        std::string Id, Name;
        std::vector<SNodeDesc> Nodes;
    };
    std::vector<SScene> Scenes;
    std::vector<std::pair<int32_t, std::string>> SceneInstances;
    std::vector<SAnimationDesc> Animations;
    std::vector<SRangeDesc> Clips;
    bool HasEvents = false;
    SEventsDesc Events;
    struct SOnDemand {
        RegionId Stream;
        int32_t First, Last;
    };
    std::vector<SOnDemand> OnDemand;
    std::vector<SGeometryDesc> Geometries;
    std::vector<SControllerDesc> Controllers;
    std::map<uint32_t, std::pair<uint32_t, SPlace>> RawTables;
};

} // namespace scenefile
